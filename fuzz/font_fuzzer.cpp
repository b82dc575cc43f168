// libFuzzer entry of the ".fnt" reader: arbitrary text read as a font
// that then measures and wraps text. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/font_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runFontFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "font harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
