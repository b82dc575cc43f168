// The ".cinemat" header reader's fuzz harness bodies, shared by the libFuzzer
// programs and the ordinary test run, which replays the seed corpus through
// them: arbitrary bytes read as a cinematic's file and as a package chunk, and
// a file whose header reads played from the disc, its frames streamed onto the
// camera, a breaker, an actor and the rooms. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum ECinematFuzzHarness {
    eCinematFuzzFile = 0,   // the bytes are the whole ".cinemat" file
    eCinematFuzzChunk = 1,  // the bytes are a "_cin" package chunk
    eCinematFuzzFrames = 2, // the bytes are "cinemats\fuzz.cinemat" on the disc, played to its end
};

// 0 when every check held, else a number naming the broken one.
int runCinematFuzzHarness(int harness, const uint8_t* data, size_t size);

// Files of every version written by the writer, and their damaged copies.
std::vector<std::string> cinematSeedCorpus();
// Writes the seeds as files dir/cinemat_file/seed-<n>, dir/cinemat_chunk/seed-<n>
// and dir/cinemat_frames/seed-<n>.
void writeCinematSeedCorpus(const std::string& dir);

} // namespace testsupport
