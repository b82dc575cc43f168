// libFuzzer entry of the breaker record: arbitrary bytes read as one breaker of
// the set file, then hit, broken and its debris flown. The harness body is
// shared with the ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/breaker_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runBreakerFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "breaker harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
