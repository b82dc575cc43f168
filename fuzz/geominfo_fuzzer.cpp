// libFuzzer entry of the stored geom description: arbitrary bytes read as one
// description, whose geom is made and weighed. The harness body is
// shared with the ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/geominfo_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runGeomInfoFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "geom_info harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
