// libFuzzer entry of the physics object definition file: arbitrary bytes read
// as a ".phys2b" file. The harness body is shared with the ordinary test run,
// which replays the seed corpus through it.

#include "fuzz/harnesses/phys_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runPhysFileFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "phys_file harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
