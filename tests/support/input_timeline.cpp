// Input timelines for tests.

#include "tests/support/input_timeline.h"
#include "sdk/host_input.h"
#include "sdk/vi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace testsupport {

std::string timelineFromNow(const char* text) {
    std::string out;
    // The count is read once, so all lines move by the same amount even if a retrace passes
    // meanwhile.
    const u32 base = VIGetRetraceCount();
    for (const char* p = text; *p;) {
        const char* end = std::strchr(p, '\n');
        std::string line(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
        const size_t space = line.find(' ');
        // With a base of 100, "f3 x" becomes "f103 x". Digits must follow the 'f', since
        // std::stoul throws without them; lines of another form pass unchanged.
        if (line.size() > 1 && line[0] == 'f' && space != std::string::npos)
            line = "f" + std::to_string(base + std::stoul(line.substr(1, space - 1))) + line.substr(space);
        out += line + "\n";
        // A last line without a newline ends the loop here, though the output gains one.
        p = end ? end + 1 : p + std::strlen(p);
    }
    return out;
}

void setTimelineFromNow(const char* text) {
    char error[200] = "";
    EXPECT_TRUE(host::setInputTimeline(timelineFromNow(text).c_str(), error, sizeof error)) << error;
}

} // namespace testsupport
