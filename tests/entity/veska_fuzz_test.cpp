// The script loader's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/veska_fuzz.h"
#include "tests/support/replay_deadline.h"

#include "core/qestream_memory.h"
#include "entity/VeskaList.h"
#include "entity/veska.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace entity_veska_fuzz_test {
namespace {

TEST(VeskaFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeVeskaLoaderSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::veskaLoaderSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("veska_loader seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runVeskaLoaderFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                         seeds[i].size()),
                  0)
            << "seed " << i << "\n"
            << seeds[i];
    }
}

TEST(VeskaFuzzCorpus, TheFullSeedIsAValidProgram) {
    VeskaVirtualMachine::init();
    IntList::initClass();
    const std::string seed = testsupport::veskaLoaderSeedCorpus()[0];
    FastString error;
    VeskaProgram* p = VeskaVirtualMachine::createProgram("fuzz", nullptr, error);
    CInStreamMemory in(seed.data(), static_cast<int>(seed.size()));
    EXPECT_TRUE(p->load(in, error)) << error.c_str();
    EXPECT_EQ(p->stringCount, 2);
    EXPECT_EQ(p->codeSize, 15);
    VeskaVirtualMachine::kill();
}

// Every byte of the full program, changed one at a time to anything, is loaded
// or refused cleanly.
TEST(VeskaFuzzCorpus, SingleByteDamageIsLoadedOrRefusedCleanly) {
    std::mt19937 random(7);
    const std::string seed = testsupport::veskaLoaderSeedCorpus()[0];
    for (size_t at = 0; at < seed.size(); ++at) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(testsupport::runVeskaLoaderFuzzHarness(reinterpret_cast<const uint8_t*>(damaged.data()),
                                                         damaged.size()),
                  0)
            << "byte " << at;
    }
}

} // namespace
} // namespace entity_veska_fuzz_test
