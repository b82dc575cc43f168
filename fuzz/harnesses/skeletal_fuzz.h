// The skeletal readers' fuzz harness bodies, shared by the libFuzzer programs
// and the ordinary test run, which replays the seed corpus through them:
// arbitrary bytes read as a skeleton (then every descriptor posed, timed and
// moved), as an animation file (then every list sampled), or as a skinned
// model's header (read, read again, then its part tests run). No test
// framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum ESkeletalFuzzHarness {
    kFuzzSkeleton = 0,
    kFuzzAnimationFile = 1,
    kFuzzSkinnedModel = 2,
    kSkeletalFuzzHarnessCount = 3,
};
const char* skeletalFuzzHarnessName(int harness);

// 0 when every check held, else a number naming the broken one.
int runSkeletalFuzzHarness(int harness, const uint8_t* data, size_t size);

// Files written by the writers, the formats' edge cases, and damaged copies.
std::vector<std::string> skeletalSeedCorpus(int harness);
// Writes every harness's seeds as files dir/<name>/seed-<n>.
void writeSkeletalSeedCorpus(const std::string& dir);

} // namespace testsupport
