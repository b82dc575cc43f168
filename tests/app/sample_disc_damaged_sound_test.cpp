// Damaged sound files in a copy of the sample disc are named where the user
// reads: a sample of the bank's (cut to half, zeroed, or with 16 bytes
// flipped) in the event log, as the lake's get-ready warning that names the
// boat's cue, the disc file and the reason, and the run goes on without it
// (the flipped one no longer drives the mix to full scale); the rod's, the
// hero's, the water's and the fish's cues on a damaged sample are named the
// same way; a zeroed bank and
// a movie whose frame does not decode stop the program, naming the file on
// stderr.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/file_damage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/snb_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace app_sample_disc_damaged_sound_test {
namespace {

// The front end and the lake's get-ready, where the boat caches its cues, and
// the boat's idle motor playing for a while.
constexpr const char* kLakeFrames = "3600";
// The start-up, which reads the bank and plays the logo movie.
constexpr const char* kStartFrames = "1000";
constexpr int kFatal = 70;
constexpr int kFullScale = 32767;

using Damage = testsupport::FileDamage;
using testsupport::cutToHalf;
using testsupport::flip16InTheMiddle;
constexpr Damage zero = testsupport::zeroAll;

class SampleDiscDamagedSound : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("damaged-sound"); }

    // The disc's sound archive made again from the sample's bank source, with
    // one of its files damaged.
    void damageSoundFile(const std::string& name, Damage damage) { damageSoundFiles({name}, damage); }
    void damageSoundFiles(const std::vector<std::string>& names, Damage damage) {
        testsupport::SnbSource bank;
        std::string error;
        ASSERT_TRUE(testsupport::parseSnbSource(
            testsupport::readFile(std::string(KELVANE_SAMPLE_SOURCES) + "/sound/Tolvane.txt"), bank, error))
            << error;
        std::vector<testsupport::PodEntry> entries = testsupport::snbSourceFiles(bank, "Tolvane");
        for (const std::string& name : names) {
            const auto file = std::find_if(entries.begin(), entries.end(),
                                           [&](const testsupport::PodEntry& e) { return e.name == name; });
            ASSERT_NE(file, entries.end()) << name;
            damage(file->data);
        }
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const testsupport::PodEntry& a, const testsupport::PodEntry& b) { return a.name < b.name; });
        const std::string pod = testsupport::buildPod(entries);
        testsupport::writeFile(folder + "/disc/WIISOUND.POD", pod.data(), pod.size());
    }

    // Runs the program on the disc for that many frames, its stderr alone
    // into `errors` and its status into `status`; returns the event log.
    std::string runReadingStderr(const std::string& name, const char* frames) {
        const std::string log = folder + "/" + name + ".log";
        const testsupport::ProgramRun r = testsupport::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", KELVANE_PROGRAM},
            {"KELVANE_DISC=" + folder + "/disc", std::string("KELVANE_FRAMES=") + frames,
             "KELVANE_OUT=" + folder + "/out-" + name, "KELVANE_LOG=" + log});
        status = r.status;
        errors = r.output;
        return testsupport::readFile(log);
    }

    std::string errors;

    // The main mix's peak from the run's last "ax" line; -1 when none.
    static int mixPeak(const std::string& log) {
        const size_t at = log.rfind("frames mixed, main mix peak ");
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 28);
    }
};

TEST_F(SampleDiscDamagedSound, ADamagedSampleIsNamedAndLeftOutOfTheMix) {
    const struct {
        const char* what;
        Damage damage;
        const char* reason;
    } cases[] = {
        {"cut to half", cutToHalf,
         "its data (9144 bytes from byte 160) runs past the file's end (4652 bytes)"},
        {"zeroed", zero, "Wrong sample binary version 0, should be 6"},
        {"16 bytes flipped", flip16InTheMiddle,
         "packet 562 of its data names predictor 12 of 8 (header 0xCF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        damageSoundFile("sound\\motor_idle_tone.smp", c.damage);
        const std::string log = runReadingStderr("smp", kLakeFrames);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "") << "a get-ready warning, not an error";
        const std::string warning =
            std::string("Actor 'Boat1': Can't cache sound 'boatMotorIdle': Corrupt sample "
                        "'sound\\motor_idle_tone.smp': ") +
            c.reason;
        const size_t at = log.find("report   " + warning + "\n");
        ASSERT_NE(at, std::string::npos) << log.substr(0, 3000);
        EXPECT_NE(log.rfind("report   Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n", at),
                  std::string::npos);
        const int peak = mixPeak(log);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kFullScale);
    }
}

// The tackle, the hero, the water and the fish cache their cues as the lake
// gets ready: a cue whose sample is damaged is named with the file among the
// lake's get-ready warnings (the report shows the first three).
TEST_F(SampleDiscDamagedSound, EveryCallerThatCachesADamagedSampleNamesIt) {
    const struct {
        const char* file;
        std::vector<const char*> warnings;
    } cases[] = {
        {"reel_spin_tone", {"Actor 'Rod': Can't cache sound 'reel_spin'"}},
        {"splash_tone", {"Actor 'Angler': Can't cache sound 'lure_splash'"}},
        {"fight_music_tone", {"Actor 'Angler': Can't cache sound 'ph_an_attk_an'"}},
        {"underwater_tone", {"Can't cache sound 'underwater_loop'"}},
        // The lake's bass, then its spawner.
        {"fish_out_tone",
         {"Actor 'Bass1': Can't cache sound 'fish_takenoutofwater'",
          "Actor 'Spawner2': Can't cache sound 'fish_takenoutofwater'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = std::string("sound\\") + c.file + ".smp";
        damageSoundFile(file, zero);
        const std::string log = runReadingStderr(c.file, kLakeFrames);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "") << "a get-ready warning, not an error";
        size_t at = log.find("report   Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n");
        ASSERT_NE(at, std::string::npos);
        for (const char* warning : c.warnings) {
            const std::string line = std::string("report   ") + warning + ": Corrupt sample '" + file +
                                     "': Wrong sample binary version 0, should be 6\n";
            const size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << log.substr(at, 1200);
            if (found != std::string::npos) at = found;
        }
    }
}

TEST_F(SampleDiscDamagedSound, AZeroedBankStopsTheProgramNamingItsFile) {
    damageSoundFile("sound\\Tolvane.snb", zero);
    runReadingStderr("bank", kStartFrames);
    EXPECT_EQ(status, kFatal);
    EXPECT_NE(
        errors.find("Msg: Corrupt sound bank 'sound\\Tolvane.snb': Wrong sound binary version 0, should "
                    "be 10\nFile: st_sound_engine\nLine: 1384\n"),
        std::string::npos)
        << errors;
}

TEST_F(SampleDiscDamagedSound, AMovieFrameThatDoesNotDecodeStopsTheProgramNamingTheMovie) {
    // The fourth frame's record holds another frame's number.
    const std::string movie = folder + "/disc/video/brasque.thp";
    std::string bytes = testsupport::readFile(movie);
    ASSERT_GT(bytes.size(), 32u + 4 * 32u);
    bytes[32 + 3 * 32 + 3] ^= 0x10;
    testsupport::writeFile(movie, bytes.data(), bytes.size());
    runReadingStderr("movie", kStartFrames);
    EXPECT_EQ(status, kFatal);
    EXPECT_NE(errors.find("Msg: Corrupt movie 'video/brasque.thp': Fail to decode video data (frame 3 of "),
              std::string::npos)
        << errors;
}

} // namespace
} // namespace app_sample_disc_damaged_sound_test
