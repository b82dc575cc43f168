// The disc the harnesses that read files put their input on: a folder of the
// process's own inside the run's folder (a fuzzer's workers share that folder),
// which goes when the run ends. No test framework here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The process's disc folder, made on first use.
const std::string& fuzzDiscFolder();

// Empties the disc folder, writes the files (disc names, '\' or '/'
// separators, and their bytes), makes it the console's disc and indexes it.
// False when a file cannot be written.
bool mountFuzzDisc(const std::vector<std::pair<std::string, std::string>>& files);

} // namespace testsupport
