// Missing and damaged effect files in a copy of the sample disc are named
// where the user reads: the boat's motor and idle wakes, the hero's prize
// effect and the fish's topwater splash, each missing, cut to half, zeroed or
// with 16 bytes flipped, are named with the reason among the lake's get-ready
// warnings, on stdout and as the event log's report lines, by each actor that
// caches them; nothing goes to stderr and the run goes on without the effect
// (status 0).

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/file_damage.h"
#include "tests/support/program_run.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace app_sample_disc_damaged_effect_test {
namespace {

// The front end and the lake's get-ready, where its actors cache their effects.
constexpr const char* kLakeFrames = "3000";
constexpr testsupport::FileDamage flip = testsupport::flip16InTheMiddle;

class SampleDiscDamagedEffect : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("damaged-effect");
        for (const char* name : kFiles) originals.push_back(testsupport::readFile(path(name)));
    }

    static constexpr const char* kFiles[] = {"fx_water_boat_motor.pyl", "fx_water_boat_idle.pyl",
                                             "fx_water_splash_fish.pyl", "fx_unlock_lures.pyl"};

    std::string path(const std::string& name) const { return folder + "/disc/fx/" + name; }

    // The disc's effects as built, but the one damaged (or, without a damage,
    // left off the disc).
    void damage(int file, testsupport::FileDamage how) {
        for (int i = 0; i < static_cast<int>(originals.size()); ++i) {
            std::string bytes = originals[i];
            if (i == file && !how) {
                std::filesystem::remove(path(kFiles[i]));
                continue;
            }
            if (i == file) how(bytes);
            testsupport::writeFile(path(kFiles[i]), bytes.data(), bytes.size());
        }
    }

    // Runs the program on the disc: its stdout into `printed`, its stderr into
    // `errors`, its status into `status`; returns the event log.
    std::string runSplittingOutput(const std::string& name) {
        const std::string log = folder + "/" + name + ".log", err = folder + "/" + name + ".err";
        const testsupport::ProgramRun r = testsupport::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", KELVANE_PROGRAM, err},
            {"KELVANE_DISC=" + folder + "/disc", std::string("KELVANE_FRAMES=") + kLakeFrames,
             "KELVANE_OUT=" + folder + "/out-" + name, "KELVANE_LOG=" + log});
        status = r.status;
        printed = r.output;
        errors = testsupport::readFile(err);
        return testsupport::readFile(log);
    }

    std::vector<std::string> originals;
    std::string printed, errors;
};

TEST_F(SampleDiscDamagedEffect, EachOwnerNamesADamagedEffectInTheLakesGetReadyWarnings) {
    const struct {
        int file;
        std::vector<const char*> owners; // in the order the lake sets them up
    } files[] = {
        {0, {"Boat1"}},
        {1, {"Boat1"}},
        {2, {"Angler", "Bass1"}},
        {3, {"Angler"}},
    };
    for (const auto& f : files) {
        // The disc's effect files are the game's effect file of the tests'
        // rig, so its states give the damages and what is said of each.
        for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
            if (state.loaded) continue;
            const std::string name = kFiles[f.file];
            SCOPED_TRACE(name + " " + state.what);
            damage(f.file, state.damage);
            const std::string log = runSplittingOutput(std::to_string(f.file) + "-" + state.what);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(errors, "") << "a get-ready warning, not an error";
            size_t at = log.find("report   Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n");
            size_t printedAt = printed.find("Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n");
            if (at == std::string::npos || printedAt == std::string::npos) {
                ADD_FAILURE() << "no get-ready warning\n" << printed.substr(0, 2000);
                continue;
            }
            for (const char* owner : f.owners) {
                const std::string warning = std::string("Actor '") + owner + "': " +
                                            testsupport::gameEffectWrittenWarning(state, name.c_str()) + "\n";
                at = log.find("report   " + warning, at);
                EXPECT_NE(at, std::string::npos) << warning;
                printedAt = printed.find(warning, printedAt);
                EXPECT_NE(printedAt, std::string::npos) << warning;
                if (at == std::string::npos || printedAt == std::string::npos) break;
            }
        }
    }
}

// The flipped bytes a warning quotes are written as escapes, so the event log
// stays text: grep in a UTF-8 locale, as a user runs it, takes it for text and
// prints the warning's line that names the file after "Warning", where bytes
// that are not UTF-8 would have had it say "binary file matches" instead.
TEST_F(SampleDiscDamagedEffect, AFlippedEffectsWarningLeavesTheEventLogTextForGrep) {
    const auto flipped =
        std::find_if(std::begin(testsupport::kGameEffectStates), std::end(testsupport::kGameEffectStates),
                     [](const testsupport::GameEffectState& s) { return s.damage == flip; });
    ASSERT_NE(flipped, std::end(testsupport::kGameEffectStates));
    damage(0, flip);
    const std::string log = runSplittingOutput("flipped");
    EXPECT_EQ(status, 0);
    const std::string logPath = folder + "/flipped.log";
    const auto grep = [&](const std::string& arguments) {
        return testsupport::runProgram("/bin/sh",
                                       {"-c", "LC_ALL=C.UTF-8 exec grep " + arguments + " \"$0\"", logPath});
    };
    const testsupport::ProgramRun warning = grep("-A2 ' report   Warning$'");
    EXPECT_EQ(warning.status, 0);
    const std::vector<std::string_view> lines = testsupport::splitLines(warning.output);
    ASSERT_EQ(lines.size(), 3u) << warning.output;
    EXPECT_TRUE(lines[0].ends_with(" report   Warning")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" report   Unable to get ready for level 'TESTLAKE_QUICK.lvl'"))
        << lines[1];
    const std::string named =
        " report   Actor 'Boat1': " + testsupport::gameEffectWrittenWarning(*flipped, kFiles[0]);
    EXPECT_TRUE(lines[2].ends_with(named)) << lines[2] << "\nnot\n" << named;
    // Every line of the log is printable text and tabs, in the locale's own
    // classes: grep lists none that is not.
    const testsupport::ProgramRun notText = grep("-n -a -v '^[[:print:]\t]*$'");
    EXPECT_EQ(notText.status, 1) << notText.output;
    EXPECT_EQ(notText.output, "");
}

} // namespace
} // namespace app_sample_disc_damaged_effect_test
