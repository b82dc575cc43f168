// The input timeline's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/input_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sdk_input_fuzz_test {
namespace {

TEST(InputFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeInputSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::inputSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("input seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runInputFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                   seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace sdk_input_fuzz_test
