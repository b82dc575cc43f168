// Input timelines for tests: retrace times counted from the next retrace.
#pragma once

#include <string>

namespace testsupport {

// The text with every "f<n>" time moved to n retraces after the current one,
// so that after k retraces the events of "f<k>" are due.
std::string timelineFromNow(const char* text);

// Installs timelineFromNow(text) as the input timeline; fails the test with
// the parser's message when it is refused.
void setTimelineFromNow(const char* text);

} // namespace testsupport
