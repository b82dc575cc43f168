// The one temporary folder of a run, under the system's temporary folder, that
// holds every temporary file the tests, fuzz harnesses and benchmarks make.
// It goes when the run ends normally; one left by a run that died is removed
// when the next run starts. Processes started by the run (death tests re-run
// the test program) find it in KELVANE_RUN_FOLDER and share it.
#pragma once

#include <string>

namespace testsupport {

// The run's folder, made on first use.
const std::string& runFolder();

// Removes the run's folder now, if this process made it. For a process that
// ends through the console's exit path, which runs no clean-up of its own.
void removeRunFolder();

} // namespace testsupport
