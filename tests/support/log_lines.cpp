/*
 * Searches a log held as one string, either for texts in sequence or for the number that opens a
 * line.
 */
#include "tests/support/log_lines.h"

#include <cstdlib>

namespace testsupport {

::testing::AssertionResult findInOrder(const std::string& log, std::span<const char* const> texts,
                                       size_t& at) {
    for (const char* text : texts) {
        // The position stays at the match's start, so the next text may begin at that same place.
        at = log.find(text, at);
        if (at == std::string::npos) return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

double secondsAtLine(const std::string& log, const char* text) {
    const size_t found = log.find(text);
    // On the first line rfind gives npos, and adding 1 wraps it to 0, the log's start.
    const size_t start = log.rfind('\n', found) + 1;
    return std::strtod(log.c_str() + start, nullptr);
}

} // namespace testsupport
