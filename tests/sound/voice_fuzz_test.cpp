// The console voice's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/voice_fuzz.h"
#include "sound/st_sound_device.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sound_voice_fuzz_test {
namespace {

TEST(VoiceFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeVoiceSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::voiceSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("voice seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runVoiceFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                   seeds[i].size()),
                  0)
            << "seed " << i;
    }
    killSoundImmediately();
}

} // namespace
} // namespace sound_voice_fuzz_test
