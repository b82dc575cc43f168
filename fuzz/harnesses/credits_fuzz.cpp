// Fuzz harness body and seeds of the credits file.

#include "fuzz/harnesses/credits_fuzz.h"

#include "core/qestream_memory.h"
#include "frontend/CreditsDisplay.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/frontend_writers.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

// Reads raw bytes as a credits text through a memory stream and returns the number of the first
// broken check, while the seed functions supply inputs from the shared writer and by hand and
// store them as files.
int runCreditsFuzzHarness(const uint8_t* data, size_t size) {
    CreditsDisplay display;
    CInStreamMemory in(data, static_cast<int>(size));
    display.readLines(in);
    // A text with n line feeds splits into at most n + 1 lines, the last one unterminated: "a\nb"
    // has one feed and may give two.
    const auto ends = std::count(data, data + size, static_cast<uint8_t>('\n'));
    if (display.lines.count < 0 || display.lines.count > ends + 1) return 1;
    for (int i = 0; i < display.lines.count; ++i) {
        const CreditsDisplay::CreditLine& line = display.lines[i];
        // strnlen stops at the array's size, so a missing terminator shows as length == sizeof
        // instead of a read past the end.
        const size_t length = strnlen(line.text, sizeof line.text);
        if (length >= sizeof line.text) return 2;
        if (std::memchr(line.text, '\r', length)) return 3;
    }
    return 0;
}

std::vector<std::string> creditsSeedCorpus() {
    // The explicit length 5 on the binary seed keeps its leading zero byte, which would otherwise
    // end the string at once.
    return withDamage({
        buildCreditsFile(sampleCredits()),
        buildCreditsFile(sampleCredits(), "\n"),
        buildCreditsFile({std::string(63, 'a'), std::string(64, 'b'), std::string(500, 'c')}),
        "",
        "\r\r\r\n\n\n",
        "no line end",
        std::string("\0\x01\xff\n\x80", 5),
    });
}

void writeCreditsSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "credits", creditsSeedCorpus());
}

} // namespace testsupport
