// The profile stations on the sample disc, driven by the Remote alone: on a
// copy of the disc without its automation, the tour timeline written beside
// the disc ("front_end_tour.txt") cancels from the main menu to the profiles
// station, starts a new game, opens the keyboard, types "AB", confirms it and
// chooses "Arcade"; the new profile is saved to NAND and the hero rides back
// to the main menu.

#include "game/savegame.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::runProgram;

// Frames enough for the tour, its save and the ride back to the main menu.
constexpr const char* kFrames = "1100";
// Where the first slot's name starts in the save file: the NAND file's
// header, then the payload's version word.
constexpr size_t kFirstSlotName = 2560 + 4;
// The game's home folder in the NAND.
constexpr const char* kNandHome = "/title/00010000/4b4c564e/data/";

class SampleDiscProfiles : public testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::makeTempDir("profiles");
        const testsupport::ProgramRun built =
            runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
        ASSERT_EQ(built.status, 0) << built.output;
        ASSERT_EQ(std::remove((folder + "/disc/autorun.txt").c_str()), 0);
    }
    std::string folder;
};

TEST_F(SampleDiscProfiles, ANewProfileIsMadeOnTheKeyboardAndSaved) {
    const std::string log = folder + "/tour.log";
    const std::vector<std::string> settings = {"KELVANE_DISC=" + folder + "/disc",
                                               std::string("KELVANE_FRAMES=") + kFrames,
                                               "KELVANE_OUT=" + folder + "/out",
                                               "KELVANE_NAND=" + folder + "/nand",
                                               "KELVANE_LOG=" + log,
                                               "KELVANE_INPUT=" + folder + "/front_end_tour.txt"};
    const testsupport::ProgramRun r = runProgram(KELVANE_PROGRAM, {}, settings);
    ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    const std::string events = testsupport::readFile(log);

    // The road, in order.
    const char* road[] = {"report   Starting level MAINMENU_OUTDOOR",
                          "report   Menu station MenuStation_MainMenu0 selected",
                          "report   Menu station MenuStation_MainMenu0 left",
                          "report   Menu station MenuStation_Profiles0 selected",
                          "report   Menu station MenuStation_Profiles0 left",
                          "report   Menu station MenuStation_CreateProfile0 selected",
                          "report   Menu station MenuStation_CreateProfile0 left",
                          "report   --->I'm going to save now",
                          "report   Menu station MenuStation_MainMenu0 selected",
                          "exit     0 OSShutdownSystem"};
    size_t at = 0;
    for (const char* step : road) {
        at = events.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n"
                                         << events.substr(events.size() > 6000 ? events.size() - 6000 : 0);
    }
    // Neither the load-and-delete station nor the "Warning" dialog came up,
    // and no level failed to load.
    EXPECT_EQ(events.find("MenuStation_LoadDeleteProfile0 selected"), std::string::npos);
    EXPECT_EQ(events.find("Can't load level"), std::string::npos);

    // The save file holds the typed name in its first slot.
    const std::string file = testsupport::readFile(folder + "/nand" + kNandHome + kSaveGameFileName);
    ASSERT_GT(file.size(), kFirstSlotName + 3);
    EXPECT_STREQ(file.c_str() + kFirstSlotName, "AB");
}

} // namespace
