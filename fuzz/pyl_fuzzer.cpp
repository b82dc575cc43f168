// libFuzzer entry of one particle-effect section harness, chosen when the
// program is built (KELVANE_FUZZ_HARNESS): a variable's data, a frame section,
// a module's common keys or a whole effect file. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/pyl_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runPylFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "%s harness: check %d failed\n",
                     testsupport::pylFuzzHarnessName(KELVANE_FUZZ_HARNESS), status);
        __builtin_trap();
    }
    return 0;
}
