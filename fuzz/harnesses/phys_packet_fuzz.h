// The physics objects' network packets' fuzz harness body, shared by the
// libFuzzer program and the ordinary test run, which replays the seed corpus
// through it: arbitrary bytes received as a peer's packet. No test framework
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The first byte chooses the packet (0 an object's death, 1 its component
// update, 2 its burst, 3 the chunk factory's record); the rest is its payload,
// cut to the payload's size or padded with zeros. The packet is received on a
// small world of one breakable object whose definition file is cached (a
// factory record naming a file or definition the cache does not hold is
// fatal by design, so such a record is not received). 0 when every check
// held (the object's component table keeps its size, a made chunk stands on
// the game's actor list), else a number naming the broken check.
int runPhysPacketFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: each packet aimed at the object, a factory record making a
// chunk of it, and counts and handles beyond their ranges.
std::vector<std::string> physPacketSeedCorpus();
// Writes the seeds as files dir/phys_packet/seed-<n>.
void writePhysPacketSeedCorpus(const std::string& dir);

} // namespace testsupport
