// Whole files of the host, for the tools that read their sources from folders.
#pragma once

#include <string>

namespace testsupport {

// The file's bytes; false when it cannot be read.
bool readHostFile(const std::string& path, std::string& out);

} // namespace testsupport
