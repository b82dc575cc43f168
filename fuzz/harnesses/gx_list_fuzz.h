// The fuzz harness body of the sdk's display-list decoder, shared by the
// libFuzzer program and the ordinary test run, which replays the seed corpus
// through it. No test framework here.
//
// An input is a header choosing, for each of the 13 attributes the decoder
// knows (the matrix index, the position, the normal, two colours and eight
// texture coordinates, in that order), 4 bytes:
//   - the descriptor (low 2 bits: none, direct, 8- or 16-bit index) and where
//     its array lies (bits 2-3: 0 an arena block, 1 nowhere, 2 outside the
//     arenas);
//   - the component count (bits 0-1) and type (bits 2-4), alike in every
//     vertex format;
//   - the fraction bits;
//   - the array stride (low 6 bits: every index then stays inside the block);
// then a 16-bit big-endian count of array bytes, the array bytes, and the
// display list itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The attributes the header describes, in its order.
constexpr int kGXListFuzzAttributes = 13;
constexpr int kGXListFuzzHeaderBytes = kGXListFuzzAttributes * 4 + 2;

// 0 when every check held, else a number naming the broken one.
int runGXListFuzzHarness(const uint8_t* data, size_t size);

// Lists written by the shared writer against descriptors of every kind
// (direct and indexed, each component type and colour format, several vertex
// formats and primitives), arrays outside the arenas, and damaged copies.
std::vector<std::string> gxListSeedCorpus();
// Writes the seeds as files dir/gx_list/seed-<n>.
void writeGXListSeedCorpus(const std::string& dir);

} // namespace testsupport
