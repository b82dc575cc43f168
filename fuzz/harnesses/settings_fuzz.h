// The settings file's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as the file named by KELVANE_SETTINGS. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runSettingsFuzzHarness(const uint8_t* data, size_t size);

// Files of every known setting, comments, blank and overlong lines, with
// truncations and flipped bytes.
std::vector<std::string> settingsSeedCorpus();
// Writes the seeds as files dir/settings_file/seed-<n>.
void writeSettingsSeedCorpus(const std::string& dir);

} // namespace testsupport
