// The game's sound on its sample disc: the start-up starts the audio device
// (its library calls and the sound mode in the event log), the audio frames run
// every 3 ms of virtual time while nothing plays, and the power-off stops the
// device; the same run gives the same event log. On the lake the cues of the
// disc's sound bank are mixed: the catch timeline is heard in the main mix.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

namespace app_sample_disc_sound_test {
namespace {

// Frames enough for the start-up screens and the device's start.
constexpr int kFrames = 1300;
// Frames enough for the catch timeline on the test lake.
constexpr int kCatchFrames = 13600;

class SampleDiscSound : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("sound"); }
    // A run of that many frames with the further settings; the event log.
    std::string soundRun(const std::string& tag, int frames, const std::vector<std::string>& more = {}) {
        return run(tag, std::to_string(frames), "", more);
    }
    // The frames the run mixed, from its last "ax" line; -1 when none.
    static long framesMixed(const std::string& log, int* peak = nullptr) {
        const std::string key = "ax       ";
        const size_t at = log.rfind(key);
        if (at == std::string::npos) return -1;
        char* end = nullptr;
        const long frames = std::strtol(log.c_str() + at + key.size(), &end, 10);
        if (std::string(end, 15) != " frames mixed, ") return -1;
        if (peak) *peak = std::atoi(log.c_str() + log.find("peak ", at) + 5);
        return frames;
    }
};

TEST_F(SampleDiscSound, TheDeviceStartsMixesSilenceAndStopsAtPowerOff) {
    const std::string log = soundRun("a", kFrames);
    // Started once, in the device's order, in the console's default stereo.
    size_t at = log.find("Starting up the application...");
    ASSERT_NE(at, std::string::npos);
    for (const char* line : {"main      ai       init", "main      ax       init 96 voices",
                             "main      mix      init", "main      axart    init",
                             "main      ax       mode stereo", "main      mix      sound mode stereo"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    // Stopped at the power-off, before the program exits.
    for (const char* line :
         {"power    power button pressed", "main      ai       reset", "main      axart    quit",
          "main      mix      quit", "exit     0 OSShutdownSystem"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    int peak = -1;
    const long frames = framesMixed(log, &peak);
    EXPECT_GT(frames, 1000) << "a frame every 3 ms from the device's start";
    EXPECT_EQ(peak, 0) << "nothing plays yet";

    // A longer run mixes more frames; the same run gives the same log.
    const std::string longer = soundRun("b", kFrames + 120);
    EXPECT_GT(framesMixed(longer), frames + 600) << "two seconds more are 666 frames more";
    EXPECT_EQ(soundRun("c", kFrames), log);
}

TEST_F(SampleDiscSound, TheMainMixGoesToTheWavFileWhole) {
    const std::string log = soundRun("wav", kFrames, {"KELVANE_AUDIO_WAV=sound\\mix.wav"});
    const long frames = framesMixed(log);
    ASSERT_GT(frames, 0);
    const std::string wav = testsupport::readFile(folder + "/out-wav/sound/mix.wav");
    ASSERT_EQ(wav.size(), 44u + static_cast<size_t>(frames) * 96 * 4) << "every frame mixed, 16-bit stereo";
    const auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(wav[at + static_cast<size_t>(i)]);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4), wav.size() - 8) << "the header completed at the power-off";
    EXPECT_EQ(le32(40), wav.size() - 44);
    EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos) << "silence";
}

// A WAV file of the main mix read in windows of 0.1 s: how many there are,
// how many have sound in the left channel (RMS above 100), how many samples
// of either channel sit at full scale, and a hash of all the samples.
struct WavWindows {
    int windows = 0, loud = 0;
    long fullScale = 0;
    uint64_t hash = 14695981039346656037ull;
};

int16_t wavSample(const std::vector<char>& bytes, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

WavWindows wavWindows(const std::string& path) {
    WavWindows out;
    std::ifstream in(path, std::ios::binary);
    in.seekg(44);
    constexpr size_t kWindow = 3200;
    std::vector<char> bytes(kWindow * 4);
    while (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        double sum = 0;
        for (size_t i = 0; i < kWindow; ++i) {
            const int16_t v = wavSample(bytes, 4 * i);
            sum += double(v) * v;
            for (const int16_t s : {v, wavSample(bytes, 4 * i + 2)})
                out.fullScale += s == 32767 || s == -32768;
        }
        for (char c : bytes) out.hash = (out.hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        ++out.windows;
        if (std::sqrt(sum / kWindow) > 100.0) ++out.loud;
    }
    return out;
}

// The catch on the test lake with its sound: the reel, the lure's splash, the
// boat and the fight's music reach the main mix, whose record (the WAV file)
// has sound in many windows while the engine runs and never reaches full
// scale, the fight included (the bank's levels leave it headroom); two runs
// give the same event log and the same WAV file.
TEST_F(SampleDiscSound, TheCatchIsHeardInTheMainMixTheSameTwice) {
    const std::string input = folder + "/catch_input.txt";
    const std::vector<std::string> more = {"KELVANE_INPUT=" + input, "KELVANE_AUDIO_WAV=sound\\catch.wav"};
    const std::string log = soundRun("catch-a", kCatchFrames, more);
    ASSERT_NE(log.find("Claimed Large Mouth Bass"), std::string::npos) << "the whole catch ran";
    int peak = 0;
    ASSERT_GT(framesMixed(log, &peak), 0);
    EXPECT_GT(peak, 1000) << "the mix is no longer silent";
    EXPECT_LT(peak, 32767) << "the mix's loudest sample, before the device's clamp, is below full scale";
    // The file is minutes long: read a window at a time.
    const WavWindows a = wavWindows(folder + "/out-catch-a/sound/catch.wav");
    ASSERT_GT(a.windows, 0);
    EXPECT_GT(a.loud, 50) << "of " << a.windows << " windows";
    EXPECT_EQ(a.fullScale, 0) << "no sample is clipped";
    EXPECT_EQ(soundRun("catch-b", kCatchFrames, more), log);
    const WavWindows b = wavWindows(folder + "/out-catch-b/sound/catch.wav");
    EXPECT_EQ(b.windows, a.windows);
    EXPECT_EQ(b.hash, a.hash) << "the same mix";
}

TEST_F(SampleDiscSound, TheConsolesMonoSettingMixesMono) {
    const std::string log = soundRun("mono", kFrames, {"KELVANE_SOUND_MODE=mono"});
    EXPECT_NE(log.find("main      ax       mode stereo"), std::string::npos);
    EXPECT_NE(log.find("main      mix      sound mode mono"), std::string::npos);
}

} // namespace
} // namespace app_sample_disc_sound_test
