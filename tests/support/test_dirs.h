// Temporary directories for fixtures (disc, NAND and output roots).
#pragma once

#include <string>

namespace testsupport {

// Makes a fresh, empty directory in the run's temporary folder and returns its
// path. The directory goes with the run's folder.
std::string makeTempDir(const char* tag);

// Writes a file (creating its folders) with the given bytes.
void writeFile(const std::string& path, const void* data, size_t size);

// A whole file's bytes (empty when it cannot be read).
std::string readFile(const std::string& path);

} // namespace testsupport
