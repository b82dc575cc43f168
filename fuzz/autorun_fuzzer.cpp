// libFuzzer entry of the automation file: arbitrary bytes read as a command
// line (harness 0) or obeyed as the whole "autorun.txt" (harness 1), the
// harness number chosen at build time. The harness bodies are shared with the
// ordinary test run, which replays the seed corpora through them.

#include "fuzz/harnesses/autorun_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = KELVANE_FUZZ_HARNESS == 0 ? testsupport::runAutorunParserFuzzHarness(data, size)
                                                 : testsupport::runAutorunFileFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "%s harness: check %d failed\n",
                     KELVANE_FUZZ_HARNESS == 0 ? "autorun_parser" : "autorun_file", status);
        __builtin_trap();
    }
    return 0;
}
