// The physics object definition file's fuzz harness body, shared by the
// libFuzzer program and the ordinary test run, which replays the seed corpus
// through it: arbitrary bytes read as a ".phys2b" file. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Reads the bytes as a physics file without the fatal stop, then computes its
// bounding boxes: 0 when every check held (a refusal has a message, every
// index a record keeps lies inside its array, neighbour counts stay within
// 27, chunk definitions point into the file), else a number naming the
// broken check.
int runPhysFileFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: files from the shared writer (one object with a chunk
// definition, gib sets and convex parts; an empty file), cut short and with
// flipped bytes.
std::vector<std::string> physFileSeedCorpus();
// Writes the seeds as files dir/phys_file/seed-<n>.
void writePhysFileSeedCorpus(const std::string& dir);

} // namespace testsupport
