// The event log's form: one line an event, each with its time, retrace,
// thread and kind, whatever the text carries.

#include <gtest/gtest.h>

#include "sdk/host.h"

#include <sstream>
#include <string>
#include <vector>

namespace sdk_event_log_test {
namespace {

// The lines the log gets for one event, read from its copy on stderr.
std::vector<std::string> linesOf(const char* kind, const char* text) {
    testing::internal::CaptureStderr();
    host::setLogToStderr(true);
    host::logEventAs("main", kind, "%s", text);
    host::setLogToStderr(false);
    std::istringstream out(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

// The text after the line's prefix (time, retrace, thread and kind).
std::string textOf(const std::string& line) {
    const size_t at = line.find("report   ");
    return at == std::string::npos ? "<no prefix: " + line + ">" : line.substr(at + 9);
}

TEST(EventLog, ATextOfSeveralLinesGivesEachItsOwnPrefixedLine) {
    struct SRow {
        const char* text;
        std::vector<std::string> want;
    };
    const SRow rows[] = {
        {"Starting level LAKE", {"Starting level LAKE"}},
        {"", {""}},
        {"Warning\nUnable to get ready\n\nActor 'A': no part",
         {"Warning", "Unable to get ready", "Actor 'A': no part"}},
        {"Failed to load X\n.", {"Failed to load X", "."}},
        {"Trailing\n", {"Trailing"}},
    };
    for (const SRow& row : rows) {
        const std::vector<std::string> lines = linesOf("report", row.text);
        ASSERT_EQ(lines.size(), row.want.size()) << row.text;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(textOf(lines[i]), row.want[i]) << row.text;
            // Every line carries the same prefix as the first.
            EXPECT_EQ(lines[i].substr(0, lines[i].size() - row.want[i].size()),
                      lines[0].substr(0, lines[0].size() - row.want[0].size()))
                << row.text;
        }
    }
}

} // namespace
} // namespace sdk_event_log_test
