// The front end's tour on the sample disc, driven by the Remote alone: on a
// copy of the disc without its automation, the tour timeline written beside
// the disc ("front_end_tour.txt") cancels from the main menu to the profiles
// station, starts a new game, types "AB" on the keyboard and chooses
// "Arcade": the new profile is saved to NAND and the hero rides back to the
// main menu. Then "Career" and the first lake chain to the store level, its
// "Boat Garage" to the garage and back, cancel to the main menu, whose
// "Aquarium" chains to the trophy room and back. The event log shows each
// level and station in turn, the run ends with status 0 at the power-off,
// and a second run gives the same event log.

#include "game/savegame.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace app_sample_disc_tour_test {
namespace {

// Game frames enough for the tour to rest at the main menu: the loading
// screens take more than two retraces a frame, so this reaches well past
// the tour's last step.
constexpr const char* kFrames = "2200";
// Where the first slot's name starts in the save file: the NAND file's
// header, then the payload's version word.
constexpr size_t kFirstSlotName = 2560 + 4;
// The game's home folder in the NAND.
constexpr const char* kNandHome = "/title/00010000/4b4c564e/data/";

class SampleDiscTour : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("tour");
        ASSERT_EQ(std::remove((folder + "/disc/autorun.txt").c_str()), 0);
    }
    // One run of the tour with a NAND of its own; returns the event log.
    std::string tour(const std::string& name) {
        return run(name, kFrames, folder + "/front_end_tour.txt",
                   {"KELVANE_NAND=" + folder + "/nand-" + name});
    }
};

TEST_F(SampleDiscTour, ANewProfileIsSavedThenTheStoreTheGarageAndTheTrophyRoomAreVisited) {
    const std::string events = tour("a");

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
                          "report   Menu station MenuStation_LevelSelect0 selected",
                          "report   Level request: MAINMENU_ORVANTA.lvl (chain, 0.00 s)",
                          "report   Starting level MAINMENU_ORVANTA",
                          "report   Menu station MenuStation_Orvanta0 selected",
                          "report   Level request: MAINMENU_GARAGE.lvl (chain, 0.00 s)",
                          "report   Starting level MAINMENU_GARAGE",
                          "report   Menu station MenuStation_Garage0 selected",
                          "report   Level request: MAINMENU_ORVANTA.lvl (chain, 0.00 s)",
                          "report   Starting level MAINMENU_ORVANTA",
                          "report   Menu station MenuStation_Orvanta0 selected",
                          "report   Level request: MAINMENU_OUTDOOR.lvl (chain, 0.00 s)",
                          "report   Starting level MAINMENU_OUTDOOR",
                          "report   Menu station MenuStation_MainMenu0 selected",
                          "report   Level request: MAINMENU_AQUARIUM.lvl (chain, 0.00 s)",
                          "report   Trophy prop TrophyProp_Bass shows nothing",
                          "report   Starting level MAINMENU_AQUARIUM",
                          "report   Menu station MenuStation_Aquarium0 selected",
                          "report   Level request: MAINMENU_OUTDOOR.lvl (chain, 0.00 s)",
                          "report   Starting level MAINMENU_OUTDOOR",
                          "report   Menu station MenuStation_MainMenu0 selected",
                          "exit     0 OSShutdownSystem"};
    size_t at = 0;
    ASSERT_TRUE(testsupport::findInOrder(events, road, at))
        << events.substr(events.size() > 6000 ? events.size() - 6000 : 0);
    // Neither the load-and-delete station nor the "Warning" dialog came up,
    // and every level readied whole: no picture or texture was missing.
    EXPECT_EQ(events.find("MenuStation_LoadDeleteProfile0 selected"), std::string::npos);
    EXPECT_EQ(events.find("Can't load level"), std::string::npos);
    EXPECT_EQ(events.find("Unable to get ready"), std::string::npos);
    // The store, left by cancel, went straight to the main menu: the hero
    // never stood at another station of the outdoor level in between.
    const size_t leftStore = events.find("report   Level request: MAINMENU_OUTDOOR.lvl");
    const size_t atMenu = events.find("report   Menu station MenuStation_MainMenu0 selected", leftStore);
    EXPECT_EQ(events.find("report   Menu station", events.find("Starting level MAINMENU_OUTDOOR", leftStore)),
              atMenu);

    // The save file holds the typed name in its first slot.
    const std::string file = testsupport::readFile(folder + "/nand-a" + kNandHome + kSaveGameFileName);
    ASSERT_GT(file.size(), kFirstSlotName + 3);
    EXPECT_STREQ(file.c_str() + kFirstSlotName, "AB");

    EXPECT_EQ(tour("b"), events);
}

} // namespace
} // namespace app_sample_disc_tour_test
