// libFuzzer entry of the equipment catalogue: arbitrary bytes read as a catalogue,
// its entries used, dumped and applied. The harness body is shared with the
// ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/catalogue_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runCatalogueFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "catalogue harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
