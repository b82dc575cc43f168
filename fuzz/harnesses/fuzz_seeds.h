// Helpers of every fuzz seed corpus: damaged copies of valid inputs, and the
// seed files that a libFuzzer run starts from. No test framework here.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The files, followed for each of them by its first half and by a copy with one
// byte (three quarters in) flipped.
std::vector<std::string> withDamage(std::vector<std::string> files);

// Writes the seeds as files dir/<name>/seed-<n>.
void writeSeedFiles(const std::string& dir, const char* name, const std::vector<std::string>& seeds);

} // namespace testsupport
