// Temporary directories for fixtures (disc, NAND and output roots).
#pragma once

#include <string>

namespace testsupport {

// Makes a fresh, empty directory under the system's temporary folder and
// returns its path. The directory is removed at the end of the run.
std::string makeTempDir(const char* tag);

// Writes a file (creating its folders) with the given bytes.
void writeFile(const std::string& path, const void* data, size_t size);

} // namespace testsupport
