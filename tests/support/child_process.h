// Runs a piece of a test in a forked copy of the process (the console main
// thread alone), for runs that end the process on purpose, such as a power
// cut, after which the parent looks at what was left on the host.
#pragma once

#include <functional>

namespace testsupport {

// Runs body in a child process and returns its exit status (the status of
// whatever ended it; 0 is returned by a body that returns). -1 when the child
// died by a signal.
int runInChild(const std::function<void()>& body);

} // namespace testsupport
