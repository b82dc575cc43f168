// The equipment catalogue's fuzz harness body, shared by the libFuzzer program
// and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes read as "tolvane.inb", then every entry looked up, equipped,
// dumped and applied again. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runCatalogueFuzzHarness(const uint8_t* data, size_t size);

// The sample catalogue, a wrong version, every corrupt variant the reader
// refuses, and damaged copies.
std::vector<std::string> catalogueSeedCorpus();
// Writes the seeds as files dir/catalogue/seed-<n>.
void writeCatalogueSeedCorpus(const std::string& dir);

} // namespace testsupport
