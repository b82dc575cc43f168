// The entity readers' fuzz seeds, replayed through the harness bodies; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/entity_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace entity_entity_fuzz_test {
namespace {

using testsupport::runEntityFuzzHarness;

int run(int harness, const std::string& s) {
    return runEntityFuzzHarness(harness, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(EntityFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeEntityFuzzSeedCorpus(dir);
    for (int harness : {testsupport::eEntityFuzzPropertyBlock, testsupport::eEntityFuzzClassTypeExpression}) {
        const std::vector<std::string> seeds = testsupport::entityFuzzSeedCorpus(harness);
        for (size_t i = 0; i < seeds.size(); ++i) {
            const testsupport::ReplayDeadline deadline("harness " + std::to_string(harness) + " seed " +
                                                       std::to_string(i));
            EXPECT_EQ(run(harness, seeds[i]), 0) << "harness " << harness << " seed " << i << "\n"
                                                 << seeds[i];
        }
    }
}

// Every byte of the full property block and of a long expression, changed one
// at a time to anything, is read or refused cleanly.
TEST(EntityFuzzCorpus, SingleByteDamageIsHandled) {
    std::mt19937 random(11);
    const std::string inputs[] = {
        testsupport::entityFuzzSeedCorpus(testsupport::eEntityFuzzPropertyBlock)[0],
        std::string(70, '(') + "CTestEntity & !(CEntity | ~*)" + std::string(70, ')'),
    };
    for (int harness = 0; harness < 2; ++harness) {
        const std::string& seed = inputs[harness];
        for (size_t at = 0; at < seed.size(); ++at) {
            std::string damaged = seed;
            damaged[at] = static_cast<char>(random());
            ASSERT_EQ(run(harness, damaged), 0) << "harness " << harness << " byte " << at;
        }
    }
}

} // namespace
} // namespace entity_entity_fuzz_test
