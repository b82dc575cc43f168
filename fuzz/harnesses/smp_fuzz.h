// The sample file's fuzz harnesses, shared by the libFuzzer programs and the
// ordinary test run, which replays the seed corpus through them: arbitrary
// bytes cached as a sample file by its name (resident, streamed and played
// through its stream, loaded in the background) and as a package's sample
// chunk of each kind; and the sample tool's reader of WAVE files. No test
// framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The harness numbers of the fuzz programs.
enum SmpFuzzHarness { kSmpFuzzFile = 0, kSmpFuzzChunk = 1, kSmpFuzzWav = 2 };

// 0 when every check held, else a number naming the broken one.
int runSmpFuzzHarness(int harness, const uint8_t* data, size_t size);

// Files written by the sample writer (resident, looping, with a dependency
// list, long enough to stream), every corrupt header the reader refuses, and
// damaged copies.
std::vector<std::string> smpSeedCorpus();
// WAVE files of the writer (short, long, with a chunk to skip), files the
// reader refuses, and damaged copies.
std::vector<std::string> wavSeedCorpus();
// Writes the seeds as files dir/smp_file/seed-<n>, dir/smp_chunk/seed-<n> and
// dir/smp_wav/seed-<n>.
void writeSmpSeedCorpus(const std::string& dir);

} // namespace testsupport
