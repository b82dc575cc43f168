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

// Root passes every permission check, so a test of a folder that cannot be
// read or written takes an ordinary user's rights (the "nobody" user's) in its
// death test's own process. Whether such a user reaches the path at all (the
// test has nothing to show otherwise), asked without changing this process.
bool reachableWithOrdinaryRights(const std::string& path);
// Gives up root's rights for the rest of the process (nothing without them).
void takeOrdinaryRights();

} // namespace testsupport
