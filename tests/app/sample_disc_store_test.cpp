// The store's road on the sample disc: on a copy of the disc without its
// automation, the Remote takes the player from the main menu through
// "Career" and the first lake to the store level, into the boat garage and
// back, out of the store to the main menu, into the trophy room and back.
// The event log shows each level and each station in turn; the run ends
// with status 0.

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/timeline_writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::kStoreRoad;
using testsupport::runProgram;

// Game frames (two retraces each) to a rest at the main menu after the road.
const std::string kFrames = std::to_string(kStoreRoad.end / 2);

TEST(SampleDiscStore, TheRemoteVisitsTheStoreTheGarageAndTheTrophyRoom) {
    const std::string folder = testsupport::makeTempDir("store");
    const testsupport::ProgramRun built =
        runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_EQ(std::remove((folder + "/disc/autorun.txt").c_str()), 0);
    const std::string timeline = folder + "/store_road.txt";
    {
        std::ofstream out(timeline, std::ios::binary);
        out << testsupport::sampleStoreTimeline();
    }
    const std::string log = folder + "/store.log";
    const std::vector<std::string> settings = {"KELVANE_DISC=" + folder + "/disc",
                                               "KELVANE_FRAMES=" + kFrames, "KELVANE_OUT=" + folder + "/out",
                                               "KELVANE_LOG=" + log, "KELVANE_INPUT=" + timeline};
    const testsupport::ProgramRun r = runProgram(KELVANE_PROGRAM, {}, settings);
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    const std::string events = testsupport::readFile(log);

    // The road, in order.
    const char* road[] = {"report   Menu station MenuStation_LevelSelect0 selected",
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
    for (const char* step : road) {
        at = events.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n"
                                         << events.substr(events.size() > 6000 ? events.size() - 6000 : 0);
    }
    // Every level readied whole: no picture or texture was missing.
    EXPECT_EQ(events.find("Unable to get ready"), std::string::npos);
    EXPECT_EQ(events.find("Can't load level"), std::string::npos);
    // The store, left by cancel, went straight to the main menu: the hero
    // never stood at another station of the outdoor level in between.
    const size_t leftStore = events.find("report   Level request: MAINMENU_OUTDOOR.lvl");
    const size_t atMenu = events.find("report   Menu station MenuStation_MainMenu0 selected", leftStore);
    EXPECT_EQ(events.find("report   Menu station", events.find("Starting level MAINMENU_OUTDOOR", leftStore)),
              atMenu);
}

} // namespace
