// The sample file's and the WAVE reader's fuzz corpora, replayed through
// their harnesses.

#include "fuzz/harnesses/smp_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sound_smp_fuzz_test {
namespace {

// Every seed of the first corpus runs under both the file and the chunk harness, the wave seeds
// under the wave harness alone. The harnesses answer 0 for damaged input too, so a seed fails here
// by another result, a crash or an overrun deadline.
TEST(SmpFuzzCorpus, ReplaysEverySeedAsAFileAChunkAndAWave) {
    // The export is a side task: the replay below takes its seeds from memory, so it runs the same
    // with or without the variable.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeSmpSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::smpSeedCorpus();
    ASSERT_GE(seeds.size(), 30u);
    for (int harness : {testsupport::kSmpFuzzFile, testsupport::kSmpFuzzChunk})
        for (size_t i = 0; i < seeds.size(); ++i) {
            // Made anew for each run, so the time of one seed does not count against the next.
            testsupport::ReplayDeadline deadline("smp seed " + std::to_string(i));
            EXPECT_EQ(testsupport::runSmpFuzzHarness(
                          harness, reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()),
                      0)
                << "harness " << harness << " seed " << i;
        }
    const std::vector<std::string> wavs = testsupport::wavSeedCorpus();
    ASSERT_GE(wavs.size(), 10u);
    for (size_t i = 0; i < wavs.size(); ++i)
        EXPECT_EQ(testsupport::runSmpFuzzHarness(testsupport::kSmpFuzzWav,
                                                 reinterpret_cast<const uint8_t*>(wavs[i].data()),
                                                 wavs[i].size()),
                  0)
            << "wav seed " << i;
}

} // namespace
} // namespace sound_smp_fuzz_test
