// The game on its sample disc, as a program: the start-up screens, the
// front-end level, the lake level and back as "autorun.txt" asks, and the
// power-off at the frame limit; the same run gives the same event log.

#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "characters/ainode.h"
#include "angler/Angler.h"
#include "actors/boxactor.h"
#include "angler/boat.h"
#include "angler/buoy.h"
#include "angler/vehicle_entry_node.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "game/InventoryItems.h"
#include "entity/actor.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "fish/drifter.h"
#include "fish/grass.h"
#include "fish/snagvol.h"
#include "fish/wiiwater.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/TourneyAI.h"
#include "game/game_main.h"
#include "game/player_profile.h"
#include "frontend/CMS_BCreateProfile.h"
#include "frontend/CMenuActor.h"
#include "frontend/CMenuHero.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/model.h"
#include "sdk/dvd.h"
#include "sound/st_sound_engine.h"
#include "sdk/host.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/level_run.h"
#include "tests/support/program_run.h"
#include "tests/support/render_support.h"
#include "tests/support/singleton_scopes.h"
#include "tests/support/test_dirs.h"
#include "tests/support/veska_assembler.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_sample_disc_test {
namespace {

constexpr uint64_t kFnvBasis = 1469598103934665603ull;

uint64_t fnv1a(const void* data, size_t size, uint64_t h = kFnvBasis) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
uint64_t fnv1a(const std::string& bytes) {
    return fnv1a(bytes.data(), bytes.size());
}

// Frames enough for the start-up screens, every level of the automation (the
// lake runs two and a half minutes, the race three seconds, the props level
// ten seconds, the tournament two) and the return.
constexpr const char* kFrames = "23200";
// Frames enough for the lake's visit and the start of the next level (the
// catch, the crates, the cameras), and for the props level after it.
constexpr const char* kLakeFrames = "13600";
constexpr const char* kPropsFrames = "14800";

class SampleDisc : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("sample"); }
    // Makes the built disc the console's and reads its equipment catalogue.
    void readCatalogue(CInventoryManager& catalogue) {
        const std::string disc = folder + "/disc";
        host::setSetting("DISC", disc.c_str());
        DVDInit();
        fileSystem.emplace();
        // Skinned models pose on the scratch stack as they set up.
        if (!gScratchMemory) initScratchMemory();
        ASSERT_EQ(catalogue.LoadBinary("tolvane.inb", "data"), 1u);
    }
    std::optional<testsupport::FileSystemScope> fileSystem;
};

TEST_F(SampleDisc, TheGameGoesToTheLakeAndBackAndPowersOff) {
    const std::string log = run("a", kFrames);
    // The start-up, then the front end, the lake, the race, the props (twice:
    // its script loads its checkpoint, which reloads it), the tournament and
    // the front end again, each through the loading indicator, and the
    // power-off at the frame limit.
    const size_t start = log.find("Starting up the application...");
    ASSERT_NE(start, std::string::npos) << log.substr(0, 2000);
    size_t at = start;
    for (int level = 0; level < 7; ++level) {
        at = log.find("Starting loading indicator.", at);
        ASSERT_NE(at, std::string::npos) << level;
        at = log.find("Setting up actors", at);
        ASSERT_NE(at, std::string::npos) << level;
        at = log.find("All done with loading indicator", at);
        ASSERT_NE(at, std::string::npos) << level;
    }
    EXPECT_EQ(log.find("Starting loading indicator.", at), std::string::npos);
    // The road, from the log alone: each level's load by its file, its start,
    // each request and each unload, in order; each loading screen is drawn by
    // a thread of its own, named in the frames it draws.
    const char* road[] = {"main      report   Loading level MAINMENU_OUTDOOR.lvl",
                          "main      report   Starting level MAINMENU_OUTDOOR",
                          "main      report   Level request: TESTLAKE_QUICK.lvl (autorun)",
                          "main      report   Unloading level MAINMENU_OUTDOOR",
                          "main      thread   thread2 made by main, priority 15",
                          "main      report   Loading level TESTLAKE_QUICK.lvl",
                          "thread2   frame    ",
                          "main      report   Starting level TESTLAKE_QUICK",
                          "thread2   thread   thread2 ends",
                          "main      report   Level request: TESTLAKE_RACE.lvl (autorun)",
                          "main      report   Unloading level TESTLAKE_QUICK",
                          "main      report   Loading level TESTLAKE_RACE.lvl",
                          "main      report   Starting level TESTLAKE_RACE",
                          "main      report   Level request: SAMPLE_PROPS.lvl (autorun)",
                          "main      report   Unloading level TESTLAKE_RACE",
                          "main      report   Loading level SAMPLE_PROPS.lvl",
                          "main      report   Starting level SAMPLE_PROPS",
                          "main      report   Level request: SAMPLE_PROPS (checkpoint Pier)",
                          "main      report   Unloading level SAMPLE_PROPS",
                          "main      report   Loading level SAMPLE_PROPS.LVL",
                          "main      report   Starting level SAMPLE_PROPS",
                          "main      report   Level request: TESTLAKE_TOURNAMENT.lvl (autorun)",
                          "main      report   Unloading level SAMPLE_PROPS",
                          "main      report   Loading level TESTLAKE_TOURNAMENT.lvl",
                          "main      report   Starting level TESTLAKE_TOURNAMENT",
                          "main      report   Tournament over: place 4, reward $200",
                          "main      report   Standing 1 of 4: ",
                          "main      report   Standing 4 of 4: (no name)",
                          "main      report   Level request: MAINMENU_OUTDOOR.lvl (autorun)",
                          "main      report   Unloading level TESTLAKE_TOURNAMENT",
                          "main      report   Loading level MAINMENU_OUTDOOR.lvl",
                          "main      report   Starting level MAINMENU_OUTDOOR",
                          "interrupt power    power button pressed"};
    at = start;
    for (const char* line : road) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(log.find("Unloading level", at), std::string::npos) << "the power-off unloads nothing";
    // The standings: one event line a standing, best first, the points in one
    // column; the player's row, nameless without a profile, says whose it is.
    size_t pointsColumn = std::string::npos;
    for (int place = 1; place <= 4; ++place) {
        const std::string head = "main      report   Standing " + std::to_string(place) + " of 4: ";
        const size_t at = log.find(head, start);
        ASSERT_NE(at, std::string::npos) << place;
        const std::string text = log.substr(at, log.find('\n', at) - at);
        const size_t points = text.find(" points");
        ASSERT_NE(points, std::string::npos) << text;
        if (pointsColumn == std::string::npos) pointsColumn = points;
        EXPECT_EQ(points, pointsColumn) << text;
        if (place == 4) {
            EXPECT_EQ(text, head + "(no name)" + std::string(25, ' ') + "    0 points, the player");
        }
    }
    EXPECT_EQ(log.find("Rank    Name"), std::string::npos) << "no text block in the log";
    EXPECT_NE(log.find("power    power button pressed", at), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    // The start-up screens (20 s of wrist-strap pages, the movie, 40 s of
    // legal screens) come before the first level.
    const size_t firstLevel = log.find("Starting loading indicator.");
    EXPECT_NE(log.find("     61.", start), std::string::npos);
    EXPECT_LT(log.find("     61."), firstLevel);
    const std::string autorun = testsupport::readFile(folder + "/out-a/automation/autorun.log");
    EXPECT_NE(autorun.find("Loading level->TESTLAKE_QUICK.lvl"), std::string::npos) << autorun;
    EXPECT_NE(autorun.find("Loading level->MAINMENU_OUTDOOR.lvl"), std::string::npos) << autorun;
    EXPECT_NE(autorun.find("Loading level->TESTLAKE_RACE.lvl"), std::string::npos) << autorun;
    EXPECT_NE(autorun.find("Loading level->SAMPLE_PROPS.lvl"), std::string::npos) << autorun;
    EXPECT_NE(autorun.find("Autorun log closed"), std::string::npos) << autorun;
    // On arrival at the lake the automation's memory report lists the sample
    // of the common package, cached whole by the package's sample chunk:
    // 8,000 samples in 572 ADPCM frames of 8 bytes; then the tones of the cues
    // the dialog's menu look and the lake's actors cached from the sound bank.
    // (The report is a text file, its lines ended as the console ends them.)
    std::string memory = testsupport::readFile(folder + "/out-a/automation/mem_TESTLAKE_QUICK.txt");
    std::erase(memory, '\r');
    EXPECT_NE(memory.find("-- Sample Cache -----------------------------------\n"
                          "Name                                          Bytes\n"
                          "--------------------------------------------------\n"
                          "chime.smp                                     4.47k\n"
                          "menu_scroll_tone.smp                          1.79k\n"
                          "fight_music_tone.smp                         17.86k\n"),
              std::string::npos)
        << memory;
    EXPECT_NE(memory.find("reel_spin_tone.smp                            8.93k\n"), std::string::npos)
        << memory;
    EXPECT_NE(memory.find("Total for   22 sample (.smp) files          158.98k\n"), std::string::npos)
        << memory;
    // The same run again gives the same log, byte for byte.
    EXPECT_EQ(run("b", kFrames), log);
}

// The lake's rooms stream from its set file as the camera looks at them: with
// the disc's reads in the event log, each room's stream is read whole once,
// the streams one after another in the file (the lake bed's 4096 bytes, the
// bank's 2048, the planks' 1024, as the set source gives them).
TEST_F(SampleDisc, TheLakesRoomsStreamFromItsSetFile) {
    const std::string log = run("streams", "4300", "", {"KELVANE_DISC_LOG=1"});
    const size_t lake = log.find("Loading level TESTLAKE_QUICK.lvl");
    ASSERT_NE(lake, std::string::npos);
    // "interrupt disc     read 'WIISET.POD' at 10656, 4096 bytes"
    const std::string prefix = "disc     read 'WIISET.POD' at ";
    auto readOf = [&](uint32_t length) {
        const std::string tail = ", " + std::to_string(length) + " bytes\n";
        std::vector<uint32_t> offsets;
        for (size_t at = log.find(prefix, lake); at != std::string::npos; at = log.find(prefix, at + 1)) {
            const size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end + 1 - at);
            if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                offsets.push_back(static_cast<uint32_t>(std::stoul(line.substr(prefix.size()))));
        }
        return offsets;
    };
    // The basin's stream also holds the rock's and the reeds' packets, 128
    // bytes each.
    const uint32_t basin = 4096 + 2 * 128;
    // The dock's: its planks and the ten pieces of the crate on it, 64 bytes each.
    const std::vector<uint32_t> bed = readOf(basin), bank = readOf(2048), planks = readOf(1024 + 10 * 64);
    ASSERT_EQ(bed.size(), 1u) << log.substr(lake, 6000);
    ASSERT_EQ(bank.size(), 1u);
    ASSERT_EQ(planks.size(), 1u);
    EXPECT_EQ(bank[0], bed[0] + basin);
    EXPECT_EQ(planks[0], bank[0] + 2048);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", lake), std::string::npos);
    EXPECT_EQ(run("streams-b", "4300", "", {"KELVANE_DISC_LOG=1"}), log);
}

// The lake's set on every frame: the opaque set node's lit pass draws the
// rock on the lake bed, then the reeds' own node draws them; their vertex
// bytes (0x5E and 0x7A, data/sample/sets/testlake.txt) mark their packets in
// the GX log.
TEST_F(SampleDisc, EveryLakeFrameDrawsTheSetsOpaqueAndTransparentParts) {
    const std::string gx = folder + "/set.txt";
    // A hundred frames: the record of each (with the sound engine's debug
    // panel) is large for the test's own heap.
    const std::string log = run("set", "2400", "", {"KELVANE_GX_LOG=" + gx, "KELVANE_GX_FRAMES=2100-2199"});
    // The frames asked for are the lake's.
    const size_t start = log.find("Starting level TESTLAKE_QUICK");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(log.find("main      frame    2100, ", start), std::string::npos);
    ASSERT_EQ(log.find("Unloading level TESTLAKE_QUICK"), std::string::npos);
    // The record is read a line at a time: the test's heap holds little.
    std::ifstream in(gx);
    ASSERT_TRUE(in.good()) << gx;
    int frames = 0;
    long rock = -1, reeds = -1, line = 0;
    std::string header, text;
    const auto endFrame = [&] {
        if (header.empty()) return;
        EXPECT_NE(rock, -1) << header;
        EXPECT_NE(reeds, -1) << header;
        EXPECT_LT(rock, reeds) << "the opaque set comes before its transparent parts";
        ++frames;
    };
    while (std::getline(in, text)) {
        ++line;
        if (text.rfind("frame ", 0) == 0) {
            endFrame();
            header = text;
            rock = reeds = -1;
        } else if (rock < 0 && text.find("0x5e5e5e5e") != std::string::npos) {
            rock = line;
        } else if (reeds < 0 && text.find("0x7a7a7a7a") != std::string::npos) {
            reeds = line;
        }
    }
    endFrame();
    EXPECT_EQ(frames, 100);
}

// A lake frame as the main view draws it: the window cleared to the fog
// behind everything (a quad over the whole window at the far clip, which the
// world's 200-foot set keeps at its least, 2,048 feet), then the lit passes:
// the set's opaque part before its transparent ones.
TEST_F(SampleDisc, ALakeFrameIsClearedAtTheFarClipThenDrawnOpaqueThenTransparent) {
    const std::string gx = folder + "/frame.txt";
    const std::string log = run("frame", "2302", "", {"KELVANE_GX_LOG=" + gx, "KELVANE_GX_FRAMES=2300-2300"});
    ASSERT_NE(log.find("Starting level TESTLAKE_QUICK"), std::string::npos);
    const std::string text = testsupport::readFile(gx);
    ASSERT_EQ(text.rfind("frame 2300 ", 0), 0u) << text.substr(0, 200);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    size_t clear = std::string::npos, rock = std::string::npos, reeds = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (rock == std::string::npos && lines[i].find("0x5e5e5e5e") != std::string::npos) rock = i;
        if (reeds == std::string::npos && lines[i].find("0x7a7a7a7a") != std::string::npos) reeds = i;
        if (clear != std::string::npos || lines[i] != "  GXBegin(128, 0, 4)" || i + 12 >= lines.size())
            continue;
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f, minZ = 1e9f;
        for (int c = 0; c < 4; ++c) {
            float x = 0, y = 0, z = 0;
            if (std::sscanf(lines[i + 1 + 3 * c].c_str(), "  GXPosition3f32(%f, %f, %f)", &x, &y, &z) != 3)
                break;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            minZ = std::min(minZ, z);
        }
        if (minX == 0 && minY == 0 && maxX == 640 && maxY == 480 && minZ > 2047.0f && minZ < 2048.0f)
            clear = i;
    }
    ASSERT_NE(clear, std::string::npos) << "the window cleared at the far clip";
    ASSERT_NE(rock, std::string::npos);
    ASSERT_NE(reeds, std::string::npos);
    EXPECT_LT(clear, rock);
    EXPECT_LT(rock, reeds);
}

// The catch timeline the disc tool writes beside the disc, played on the test
// lake: the same run twice, and in its log the whole catch. The hero boards
// at the entry node, sits down to fish and casts from the rod in his hand
// into the water within reach of "Bass1"; the bass bites, a jerk sets the
// hook, the reel wins the fight and the claim hands the angler back to
// trolling.
TEST_F(SampleDisc, TheCatchTimelineRunsTheSameTwice) {
    const std::string input = folder + "/catch_input.txt";
    ASSERT_FALSE(testsupport::readFile(input).empty()) << input;
    const std::string log = run("catch-a", kLakeFrames, input);
    // The head follows the lure in flight, the fish the angler lifts and then,
    // showing it, the camera.
    const char* trace[] = {"Angler state roaming -> driving",   "Angler state driving -> trolling",
                           "Angler state trolling -> casting",  "Angler looks at the lure",
                           "Angler state casting -> reeling",   "Angler state reeling -> fighting",
                           "Hook is set: Large Mouth Bass",     "Fight won: Large Mouth Bass",
                           "Angler state fighting -> claiming", "Angler looks at the fish",
                           "Angler looks at the camera",        "Claimed Large Mouth Bass",
                           "Angler state claiming -> trolling"};
    size_t at = log.find("Setting up actors", log.find("Setting up actors") + 1);
    ASSERT_NE(at, std::string::npos) << "the lake";
    ASSERT_TRUE(testsupport::findInOrder(log, trace, at));
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    // The claim animation plays to its end: its 200 frames at 30 a second
    // (less the frame the fight ends on) lie between taking the fish and
    // going back to trolling; without it the claim ends at once.
    const auto secondsAt = [&](const char* line) { return testsupport::secondsAtLine(log, line); };
    const double claim =
        secondsAt("Angler state claiming -> trolling") - secondsAt("Angler state fighting -> claiming");
    EXPECT_GE(claim, 6.5) << "the claim plays through";
    EXPECT_LT(claim, 8.0);
    // The fish is shown to the camera from frame 151 of the claim animation.
    const double shown =
        secondsAt("Angler looks at the camera") - secondsAt("Angler state fighting -> claiming");
    EXPECT_GE(shown, 150.0 / 30.0);
    EXPECT_LT(shown, 153.0 / 30.0);
    // The lake's animals: the mallard flaps in place from the lake's first
    // frames; the alligator, lying at the surface, is roused and dives as the
    // hero's boat passes it.
    const size_t lake = log.find("Setting up actors", log.find("Setting up actors") + 1);
    const size_t boarded = log.find("Angler state roaming -> driving", lake);
    EXPECT_NE(log.find("Mallard1 flaps in place", lake), std::string::npos);
    const size_t roused = log.find("Alligator1 is roused", boarded);
    ASSERT_NE(roused, std::string::npos);
    EXPECT_NE(log.find("Alligator1 dives", roused), std::string::npos);
    EXPECT_EQ(log.find("Alligator1 is roused", lake), roused) << "not before the boat came";
    EXPECT_EQ(run("catch-b", kLakeFrames, input), log);
}

// The main view's cameras on the catch timeline, as the event log records
// their changes: the hero's own camera until he takes the fishing seat, the
// casting stance's camera, the lure camera from the cast (the cast's own
// view, the floating lure's landing, the surface view, the bass's interest,
// the fight, the bass's jump and back to the fight, the tired fish, the
// claim), then the casting camera again.
TEST_F(SampleDisc, TheMainViewFollowsTheCatchWithItsCameraModes) {
    const std::string input = folder + "/catch_input.txt";
    const std::string log = run("cameras", kLakeFrames, input);
    const size_t lake = log.find("Setting up actors", log.find("Setting up actors") + 1);
    ASSERT_NE(lake, std::string::npos);
    const char* sequence[] = {
        "Angler state driving -> trolling",
        "Camera mode 2 -> 11",
        "Angler state trolling -> casting",
        "Camera mode 11 -> 10",
        "Lure camera 3 -> 7",
        "Lure camera 7 -> 9",
        "Lure camera 9 -> 11",
        "Lure camera 11 -> 13",
        "Hook is set: Large Mouth Bass",
        "Lure camera 13 -> 16",
        "Lure camera 16 -> 13",
        "Lure camera 13 -> 12",
        "Lure camera 12 -> 15",
        "Claimed Large Mouth Bass",
        "Camera mode 10 -> 11",
    };
    size_t at = lake;
    for (const char* line : sequence) {
        const size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << line;
        at = next + 1;
    }
    // Every camera change of the lake is one of these, in this order.
    const size_t lakeEnd = log.find("Unloading level TESTLAKE", lake);
    ASSERT_NE(lakeEnd, std::string::npos);
    int changes = 0;
    for (const char* kind : {" camera ", "Camera mode "})
        for (size_t c = lake; (c = log.find(kind, c)) < lakeEnd; ++c) ++changes;
    EXPECT_EQ(changes, 11);
    // Until the seat the hero's own camera runs: no change is logged.
    const size_t seat = log.find("Angler state driving -> trolling", lake);
    EXPECT_EQ(log.find("Camera mode", lake), log.find("Camera mode 2 -> 11", seat));
}

// The main view's camera as the GX record shows it: the first matrix a lake
// frame loads is the camera's view. Seated, before the cast, the casting
// stance's camera is above the water behind the hero; in the fight the
// fish-fight camera is under it beside the fish.
TEST_F(SampleDisc, TheGXRecordShowsTheCameraAboveTheWaterThenUnderItInTheFight) {
    const std::string input = folder + "/catch_input.txt";
    struct Frame {
        const char* number;
        bool underWater;
    };
    for (const Frame& f : {Frame{"2100", false}, Frame{"2800", true}}) {
        const std::string gx = folder + "/gx-" + f.number + ".txt";
        const std::string frames = std::to_string(std::stoi(f.number) + 2);
        run(std::string("camera-") + f.number, frames.c_str(), input,
            {"KELVANE_GX_LOG=" + gx, std::string("KELVANE_GX_FRAMES=") + f.number});
        const std::string text = testsupport::readFile(gx);
        const size_t at = text.find("  GXLoadPosMtxImm(");
        ASSERT_NE(at, std::string::npos) << f.number;
        float m[12];
        const char* p = text.c_str() + at + std::strlen("  GXLoadPosMtxImm(");
        for (float& v : m) {
            char* end = nullptr;
            v = std::strtof(p, &end);
            ASSERT_NE(end, p) << f.number;
            p = end + 1;
        }
        // The view is [R | t] by rows: the camera is at -R^T t.
        float camera[3];
        for (int j = 0; j < 3; ++j) camera[j] = -(m[j] * m[3] + m[4 + j] * m[7] + m[8 + j] * m[11]);
        if (f.underWater)
            EXPECT_LT(camera[1], -0.5f) << "the fight camera stays half a foot under the water";
        else
            EXPECT_GT(camera[1], 0.5f) << "the casting camera stands above the water";
    }
}

// The props level after the lake, on the lake's set: its trophy prop shows
// the bass the hero caught on the lake, its attached model, arrow, physics
// test stack and map device (with the lake's map) set up with it, and it runs
// its ten seconds; without a catch the prop shows nothing.
TEST_F(SampleDisc, ThePropsLevelShowsTheBassCaughtOnTheLake) {
    const std::string input = folder + "/catch_input.txt";
    const std::string log = run("props-a", kPropsFrames, input);
    const char* trace[] = {"Claimed Large Mouth Bass",
                           "main      report   Loading level SAMPLE_PROPS.lvl",
                           "main      report   Setting up actors",
                           "main      report   Trophy prop Trophy1 shows CLMBass, size ",
                           "main      report   Physics test stack Stack1: 20 bodies",
                           "main      report   Map device Gps1: map equipment\\GPSMAP_testlake, zoomed in",
                           "main      report   Starting level SAMPLE_PROPS",
                           "main      report   Unloading level SAMPLE_PROPS"};
    size_t at = 0;
    ASSERT_TRUE(testsupport::findInOrder(log, trace, at));
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);
    EXPECT_EQ(testsupport::withoutThePropsLevelsWarning(log).find("Unable to get ready"), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    // Ten seconds of the level's frames, its checkpoint's reload among them,
    // lie between its first start and the next level's request.
    const auto secondsAt = [&](const char* line) { return testsupport::secondsAtLine(log, line); };
    const double stay = secondsAt("Level request: TESTLAKE_TOURNAMENT.lvl (autorun)") -
                        secondsAt("Starting level SAMPLE_PROPS");
    EXPECT_GE(stay, 9.5);
    EXPECT_EQ(run("props-b", kPropsFrames, input), log);
    // Without the catch's input no bass was caught: no trophy.
    const std::string plain = run("props-c", kPropsFrames);
    EXPECT_NE(plain.find("main      report   Trophy prop Trophy1 shows nothing"), std::string::npos);
}

// The lake's effects on the catch timeline: the boat's wake while the hero
// drives, then the lure's splash and the water about it once the cast lands.
// Every effect of the disc is born in its own colour (0xC43A9FD0, written by
// the disc tool), so its quads stand out in the GX log: each batch a quad
// list of whole quads, every corner in that colour. The loading screen before
// the lake draws none.
TEST_F(SampleDisc, TheLakesEffectsDrawTheirQuadsOnTheCatchTimeline) {
    const std::string input = folder + "/catch_input.txt";
    const std::string gx = folder + "/effects.txt";
    // The logged frames: from the loading screen to a second and more after the cast.
    constexpr int kFirst = 2000, kLast = 2480;
    const std::vector<std::string> logged = {
        "KELVANE_GX_LOG=" + gx, "KELVANE_GX_FRAMES=" + std::to_string(kFirst) + "-" + std::to_string(kLast)};
    const std::string log = run("effects-a", "4900", input, logged);
    // The first frame the main thread presents after a line of the event log.
    const auto frameAfter = [&](const char* line) {
        const size_t found = log.find(line);
        if (found == std::string::npos) return -1;
        const std::string event = "main      frame    ";
        const size_t at = log.find(event, found);
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + event.size());
    };
    const int lake = frameAfter("Starting level TESTLAKE_QUICK");
    const int driving = frameAfter("Angler state roaming -> driving");
    const int trolling = frameAfter("Angler state driving -> trolling");
    const int reeling = frameAfter("Angler state casting -> reeling");
    ASSERT_GT(lake, kFirst) << "the loading screen's frames are logged too";
    ASSERT_LE(lake, driving);
    ASSERT_LT(driving, trolling);
    ASSERT_LT(trolling, reeling);
    ASSERT_LT(reeling + 40, kLast);

    // Per logged frame, its corners in the effects' colour.
    const std::string tint = "  GXColor4u8(58, 159, 208, 196)";
    std::map<int, int> corners;
    // The log is read a frame at a time: a whole run's log is larger than
    // the test's heap.
    int frame = -1;
    int tintLines = 0;
    std::vector<std::string> lines;
    const auto scanFrame = [&] {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("  GXBegin(", 0) != 0 || i + 2 >= lines.size() || lines[i + 2] != tint)
                continue;
            // A batch of the effects' quads: GX_QUADS (0x80) in the first vertex
            // format, four corners a quad, each a position, the colour and a
            // texture coordinate.
            int type = 0, format = -1, count = 0;
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "  GXBegin(%d, %d, %d)", &type, &format, &count), 3)
                << lines[i];
            EXPECT_EQ(type, 0x80) << frame;
            EXPECT_EQ(format, 0) << frame;
            ASSERT_GT(count, 0);
            EXPECT_EQ(count % 4, 0) << frame;
            ASSERT_LT(i + 3 * static_cast<size_t>(count), lines.size());
            for (int c = 0; c < count; ++c) {
                EXPECT_EQ(lines[i + 1 + 3 * c].rfind("  GXPosition3f32(", 0), 0u) << frame;
                EXPECT_EQ(lines[i + 2 + 3 * c], tint) << frame << ", corner " << c;
                EXPECT_EQ(lines[i + 3 + 3 * c].rfind("  GXTexCoord2f32(", 0), 0u) << frame;
            }
            EXPECT_EQ(lines[i + 1 + 3 * count], "  GXEnd()") << frame;
            corners[frame] += count;
        }
        tintLines += static_cast<int>(std::count(lines.begin(), lines.end(), tint));
        lines.clear();
    };
    std::ifstream in(gx);
    ASSERT_TRUE(in) << gx;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame ", 0) == 0) {
            scanFrame();
            frame = std::atoi(line.c_str() + 6);
            corners[frame] += 0;
            continue;
        }
        lines.push_back(line);
    }
    scanFrame();
    ASSERT_EQ(corners.size(), static_cast<size_t>(kLast - kFirst + 1)) << "every frame asked for is logged";
    int tinted = 0;
    for (const auto& [f, n] : corners) tinted += n;
    ASSERT_EQ(tinted, tintLines) << "every corner in the effects' colour lies in a batch of their quads";
    for (int f = kFirst; f < lake; ++f) EXPECT_EQ(corners[f], 0) << "loading screen frame " << f;
    // The wake follows the boat from the first frame the hero drives.
    for (int f = driving; f < trolling; ++f) EXPECT_GT(corners[f], 0) << "driving, frame " << f;
    // The lure lands within a second of the cast's end, and the water about
    // it draws on every frame after.
    int landed = reeling;
    while (landed < reeling + 30 && corners[landed] == 0) ++landed;
    ASSERT_LT(landed, reeling + 30) << "the lure's splash";
    for (int f = landed; f <= kLast; ++f) EXPECT_GT(corners[f], 0) << "reeling, frame " << f;

    EXPECT_EQ(run("effects-b", "4900", input, logged), log);
}

// The lake's crate on the dock: the level's script knocks three pieces off it
// with a blow two minutes into the visit, once the sample's catch is done (the
// debris draws from the shared random generator the fish use), with one chunk
// sound, and breaks it three seconds later; each time its debris flies, then
// settles. Before that, at the level's start, the floating crates' impacts
// are traced as the dropped one lands on the floating one. Two runs give the
// same log.
TEST_F(SampleDisc, TheLakesScriptBreaksTheCrateOnTheDockAndItsDebrisSettles) {
    const std::string log = run("crate-a", kLakeFrames);
    const char* trace[] = {
        "main      report   Starting level TESTLAKE_QUICK",
        "main      report   Impact Crate2 Crate1 ",
        "main      report   Impact Crate1 Crate2 ",
        ("main      report   Breaker crate: 3 pieces knocked off, chunk sound 'crate_chunk', "
         "3 chunks flying"),
        "main      report   Debris settled",
        "main      report   Breaker crate broken: 7 pieces sent off, 7 chunks flying",
        "main      report   Debris settled",
        "main      report   Unloading level TESTLAKE_QUICK"};
    size_t at = 0;
    ASSERT_TRUE(testsupport::findInOrder(log, trace, at));
    // Once: the crate stays broken for the rest of the visit.
    EXPECT_EQ(log.find("Breaker crate", log.find("broken: 7 pieces") + 1), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    EXPECT_EQ(run("crate-b", kLakeFrames), log);
}

// The readable GX log of the running program: the frames asked for (the first
// two of the first loading screen, drawn by the loading indicator's thread),
// each under a line with its command count and hash as the event log gives
// them, then one call a line, as many as it counts; no other frame.
TEST_F(SampleDisc, TheGXLogWritesTheChosenFramesReadably) {
    const std::string gx = folder + "/gx.txt";
    const std::string log = run("gx", "1950", "", {"KELVANE_GX_LOG=" + gx, "KELVANE_GX_FRAMES=1908-1909"});
    const std::string text = testsupport::readFile(gx);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends";
        lines.push_back(text.substr(at, end - at));
    }
    size_t line = 0;
    for (const char* frame : {"1908", "1909"}) {
        // "thread1   frame    1908, 3274 commands, hash 8a3a6ed7" in the event log.
        const std::string event = std::string("thread1   frame    ") + frame + ", ";
        const size_t at = log.find(event);
        ASSERT_NE(at, std::string::npos) << event;
        const std::string counted = log.substr(at + event.size(), log.find('\n', at) - at - event.size());
        ASSERT_LT(line, lines.size());
        EXPECT_EQ(lines[line], std::string("frame ") + frame + " (thread1): " + counted);
        const size_t commands = std::stoul(counted);
        ASSERT_GT(commands, 100u) << counted;
        ASSERT_LE(line + commands, lines.size() - 1);
        for (size_t i = line + 1; i <= line + commands; ++i)
            ASSERT_TRUE(lines[i].rfind("  GX", 0) == 0 && lines[i].back() == ')') << i << ": " << lines[i];
        EXPECT_EQ(lines[line + commands].rfind("  GXCopyDisp(0x", 0), 0u) << "a frame ends with its copy";
        line += commands + 1;
    }
    EXPECT_EQ(line, lines.size()) << "nothing but the two frames";
    // The loading screen's palette, from the program's static data: its
    // entries, not its place in the host's memory.
    EXPECT_NE(text.find("  GXLoadTlut(0, 0x00000000, 2, 16, 0x"), std::string::npos);
}

// A golden run of the front end alone: the start-up screens and the first
// frames of "MAINMENU_OUTDOOR.lvl", the event log hashed.
TEST_F(SampleDisc, GoldenFrontEndRun) {
    std::string log = run("golden", "3800");
    EXPECT_NE(log.find("Setting up actors"), std::string::npos);
    // The disc's folder is this run's own. The frames' hashes stay in: they
    // depend on what the game sends to the graphics processor, never on the
    // build, so every build gives this hash.
    const std::string disc = folder + "/disc";
    for (size_t at; (at = log.find(disc)) != std::string::npos;) log.replace(at, disc.size(), "<disc>");
    EXPECT_EQ(fnv1a(log), 17972091480655689129ull) << "log of " << log.size() << " bytes";
}

// The renderer's stock materials, built from the disc's model sources, load at
// start-up as their names say; the sample model loads from the model archive.
TEST_F(SampleDisc, HoldsTheStockMaterialsAndTheSampleModel) {
    const std::string disc = folder + "/disc";
    host::setSetting("DISC", disc.c_str());
    DVDInit();
    fileSystem.emplace();
    bindRenderer();
    CMaterialCache::init();
    const struct {
        EStockMaterial which;
        uint32_t flags;
    } stock[] = {{eStockMaterial_WhiteDiffuse, 0},
                 {eStockMaterial_WhiteSelfIlluminated, 0x1},
                 {eStockMaterial_Black, 0},
                 {eStockMaterial_Heinous, 0x200001},
                 {eStockMaterial_TextureDiffuse, 0}};
    for (const auto& s : stock) {
        const CMaterial* m = CMaterialCache::getStockMaterial(s.which);
        ASSERT_NE(m, nullptr) << s.which;
        EXPECT_EQ(m->flags, s.flags) << CMaterialCache::getStockMaterialName(s.which);
        EXPECT_EQ(m->transparencyMode, 0) << CMaterialCache::getStockMaterialName(s.which);
    }

    CModel crate;
    DynamicString error;
    ASSERT_TRUE(crate.load("sample_crate", error, nullptr)) << error.c_str();
    ASSERT_EQ(crate.getRenderPartCount(), 1);
    EXPECT_EQ(crate.parts[0].mesh->triangleCount, 12);
    EXPECT_EQ(crate.collisionPartCount, 1);
    EXPECT_EQ(crate.findTagPartByName("lid"), 2);
    EXPECT_EQ(crate.bbox.min.y, 0.0f);
    EXPECT_EQ(crate.bbox.max.y, 1.0f);
    crate.freeMemory();
    CMaterialCache::kill();
}

using testsupport::CFrameLimitedGame;
using testsupport::LevelRun;

// Every actor's state, in the actor list's order: what it is, its switches and
// set-up, where it stands and how it is filed in the world.
uint64_t hashActors(const CActor* head) {
    uint64_t h = kFnvBasis;
    for (const CActor* a = head; a; a = a->nextActor) {
        const char* cls = a->getClassType()->name;
        h = fnv1a(cls, std::strlen(cls) + 1, h);
        h = fnv1a(a->name, std::strlen(a->name) + 1, h);
        const int32_t words[] = {static_cast<int32_t>(a->actorFlags),
                                 static_cast<int32_t>(a->enableWord),
                                 a->setupStatus,
                                 a->processPriority,
                                 a->levelSection,
                                 a->roomIndex,
                                 a->leafIndex};
        h = fnv1a(words, sizeof words, h);
        const CVector p = a->pos.get();
        const CEulerAngles o = a->orient.get();
        const float floats[] = {p.x,
                                p.y,
                                p.z,
                                o.pitch,
                                o.heading,
                                o.bank,
                                a->boundingSphereRadius,
                                a->worldCentre.x,
                                a->worldCentre.y,
                                a->worldCentre.z,
                                a->boundingBox.min.x,
                                a->boundingBox.min.y,
                                a->boundingBox.min.z,
                                a->boundingBox.max.x,
                                a->boundingBox.max.y,
                                a->boundingBox.max.z};
        h = fnv1a(floats, sizeof floats, h);
    }
    return h;
}

using testsupport::CFrameLimitedGame;
using testsupport::LevelRun;

// A golden run of the sample front-end level inside this process: read from
// the sample disc, made ready and run through the frame loop for a fixed
// number of frames; then every actor's state is hashed. The program's event
// log of the same level is pinned by the run above.
TEST_F(SampleDisc, GoldenFrontEndLevelActors) {
    LevelRun level(folder + "/disc");
    CFrameLimitedGame& game = level.game;
    level.run("MAINMENU_OUTDOOR.lvl", 300);

    ASSERT_NE(game.actorListHead, nullptr);
    // The menu hero rests at the main menu's station.
    const CMenuHero* hero = static_cast<const CMenuHero*>(game.findActorByName("MenuHero"));
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(hero->started);
    EXPECT_EQ(static_cast<CActor*>(hero->currentStation), game.findActorByName("MenuStation_MainMenu0"));
    EXPECT_EQ(gHeroList[0], hero);
    // Profile creation's station holds the angler the player dresses, which
    // stands in the level beside it.
    ASSERT_NE(gCreateProfileMenu, nullptr);
    const CActor* angler = game.findActorByName("Angler");
    ASSERT_NE(angler, nullptr);
    EXPECT_EQ(static_cast<const CActor*>(gCreateProfileMenu->angler), angler);
    EXPECT_EQ(hashActors(game.actorListHead), 7230035765528400364ull) << hashActors(game.actorListHead);
}

// Each level may roll its legendary fish anew: a species marked in an earlier
// level (the muskie, which the test lake does not stock) is forgotten when the
// lake gets ready.
TEST_F(SampleDisc, ALevelForgetsTheLegendaryFishOfTheLastOne) {
    LevelRun level(folder + "/disc");
    CFish::SetLegendarySpawned(eMusky, true);
    level.run("TESTLAKE_QUICK.lvl", 1);
    EXPECT_FALSE(CFish::isLegendarySpawned(eMusky));
}

// The test lake's hero is an angler who starts on the dock, at the entry node,
// and boards the player's boat on the lake's first frame.
TEST_F(SampleDisc, TheTestLakesAnglerBoardsFromTheDock) {
    LevelRun level(folder + "/disc");
    CFrameLimitedGame& game = level.game;
    level.run("TESTLAKE_QUICK.lvl", 300);
    const CActor* hero = game.findActorByName("Angler");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(gHeroList[0], hero);
    ASSERT_EQ(gPlayerAngler, hero);
    EXPECT_EQ(gPlayerAngler->npcType, -1);
    ASSERT_NE(gPlayerAngler->prizeLure, nullptr);
    EXPECT_FALSE(gPlayerAngler->prizeLure->isVisible());
    EXPECT_TRUE(gWater->isEnabled());
    // The hero's own model holds a landed fish at its claim tag, and its
    // skeleton has the three claims.
    const CDeformableModel* model = gPlayerAngler->modelInstance.getModelPtr();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, &gPlayerAngler->modelInstance.ownModel) << "the player's model is its own";
    EXPECT_GE(model->findTagByName("Claim"), 0);
    for (const char* claim : {"claim", "claim_twohands", "claim_lrg_catch"})
        EXPECT_GT(gPlayerAngler->modelInstance.getSkeletonPtr()->findAnimationByName(claim, nullptr), 0)
            << claim;
    // In hand the rod the level places, set up with its reel, line and lure.
    // The level's actors set up before the catalogue is first read, so the
    // rod and reel show their default models, the sample's own.
    CFishingRod* rod = gPlayerAngler->GetFishingRod();
    ASSERT_NE(rod, nullptr);
    ASSERT_NE(rod->reel, nullptr);
    ASSERT_NE(rod->line, nullptr);
    ASSERT_NE(rod->lure, nullptr);
    ASSERT_NE(rod->castingGame, nullptr);
    EXPECT_STREQ(rod->model.getModelName(), "RODS\\SAMPLE_ROD.dfm");
    EXPECT_TRUE(rod->model.hasSkeleton());
    EXPECT_TRUE(rod->reel->staticModel.hasModel()) << rod->reel->staticModel.getModelName();
    EXPECT_TRUE(rod->lure->sinkerLoaded) << "LURES\\DRP_SINKER.smf";
    EXPECT_GE(rod->tipBone, 0);
    EXPECT_GE(rod->bendAnimation, 0);
    EXPECT_EQ(rod->castState, eCastIdle);
    // Carried by the hero: the player's lure by its script name, processed after the hero.
    EXPECT_EQ(rod->whoIsCarryingMe(), hero);
    EXPECT_TRUE(rod->heroRod);
    EXPECT_STREQ(rod->lure->getName(), "LurePlayer");
    EXPECT_EQ(game.findActorByName("LurePlayer"), rod->lure);
    EXPECT_GT(rod->processPriority, hero->processPriority);
    // The entry node the hero starts at lies on the dock's floor, which spans
    // x 180 to 220 and z -20 to 20 at height 1.
    const CActor* node = game.findActorByName("VehicleEntryNode1");
    ASSERT_NE(node, nullptr);
    const CVector start = node->pos.get();
    EXPECT_GE(start.x, 180.0f);
    EXPECT_LE(start.x, 220.0f);
    EXPECT_GE(start.z, -20.0f);
    EXPECT_LE(start.z, 20.0f);
    EXPECT_NEAR(start.y, 1.0f, 0.5f) << "the dock's boards";
    // Aboard at the wheel: the driver of the player's boat, in its seat.
    auto* boat = static_cast<CBoat*>(game.findActorByName("Boat1"));
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(gPlayerAngler->state, CAngler::eAnglerDriving);
    EXPECT_EQ(gPlayerAngler->boat, boat);
    EXPECT_EQ(hero->attachParent, boat);
    EXPECT_STREQ(hero->attachTag.c_str(), "Seat");
    EXPECT_LT(hero->pos.get().distanceSqTo(boat->pos.get()), 8.0f * 8.0f) << "in the boat";
}

// The test lake's boat, props and fish: the player's boat from the garage on
// its hull rig, the entry node under the hero, a buoy, a snag volume over the
// post, a weed patch, a free drifter, a bass beside its territory and a
// spawner keeping walleye in a territory of their own, every one set up.
TEST_F(SampleDisc, TheTestLakeHoldsTheBoatThePropsAndTheFish) {
    LevelRun level(folder + "/disc");
    CFrameLimitedGame& game = level.game;
    level.run("TESTLAKE_QUICK.lvl", 300);
    const auto find = [&](const char* name, const char* type) -> CActor* {
        CActor* a = game.findActorByName(name);
        EXPECT_NE(a, nullptr) << name;
        if (!a) return nullptr;
        EXPECT_TRUE(a->isOfType(type)) << name << " is a " << a->getClassType()->name;
        return a->isOfType(type) ? a : nullptr;
    };
    auto* boat = static_cast<CBoat*>(find("Boat1", "CBoat"));
    ASSERT_NE(boat, nullptr);
    EXPECT_TRUE(boat->playerOwned);
    EXPECT_EQ(boat->boatType, CBoat::eBoatType1) << "the garage's Utility 16";
    EXPECT_STREQ(boat->model.getModelName(), "SKELETAL\\BOAT.bfm");
    EXPECT_TRUE(boat->model.hasSkeleton());
    EXPECT_NE(boat->fishingSweep, nullptr);
    EXPECT_GE(boat->engineBone, 0);
    EXPECT_GE(boat->steeringBone, 0);
    EXPECT_GE(boat->propellerBone, 0);
    ASSERT_NE(boat->body, nullptr);
    EXPECT_NEAR(boat->pos.get().y, 0.0f, 2.5f) << "afloat";

    const CActor* hero = gHeroList[0];
    ASSERT_NE(hero, nullptr);
    auto* node = static_cast<CVehicleEntryNode*>(find("VehicleEntryNode1", "CVehicleEntryNode"));
    ASSERT_NE(node, nullptr);
    const CVector start(190.0f, 1.0f, 0.0f);
    EXPECT_EQ(node->pos.get(), start) << "where the hero starts";

    auto* buoy = static_cast<CBuoy*>(find("Buoy1", "CBuoy"));
    ASSERT_NE(buoy, nullptr);
    EXPECT_NE(buoy->body, nullptr);
    EXPECT_LT(buoy->pos.get().distanceSqTo(CVector(30.0f, buoy->pos.get().y, -30.0f)), 2.0f * 2.0f);
    auto* snag = static_cast<CSnagVol*>(find("SnagVol1", "CSnagVol"));
    ASSERT_NE(snag, nullptr);
    EXPECT_EQ(snag->size, CVector(5.0f, 14.0f, 5.0f)) << "from the lake bed over the post's top";
    auto* weeds = static_cast<CGrass*>(find("Weeds1", "CGrass"));
    ASSERT_NE(weeds, nullptr);
    EXPECT_GT(weeds->pieces.count, 0);
    EXPECT_LE(weeds->pieces.count, 12);
    auto* drifter = static_cast<CDrifter*>(find("Drifter1", "CDrifter"));
    ASSERT_NE(drifter, nullptr);
    EXPECT_FALSE(drifter->hasPath());
    EXPECT_TRUE(drifter->freeDrifting);

    auto* bass = static_cast<CFish*>(find("Bass1", "CLMBass"));
    ASSERT_NE(bass, nullptr);
    EXPECT_TRUE(bass->modelInstance.hasSkeleton()) << "LargeMouthBass.dfm";
    EXPECT_LT(bass->pos.get().y, 0.0f) << "under water";
    EXPECT_NE(find("Territory1", "CTerritoryNode"), nullptr);
    auto* territory = static_cast<CTerritoryNode*>(find("Territory2", "CTerritoryNode"));
    auto* spawner = static_cast<CFishSpawner*>(find("Spawner2", "CFishSpawner"));
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->getTerritory(), territory);
    EXPECT_EQ(spawner->fishClass, 9) << "walleye";
    EXPECT_EQ(spawner->initSpawnCount, 2);
    // The lake's script switches it on: its two walleye are made at once.
    EXPECT_TRUE(spawner->spawning);
    EXPECT_EQ(spawner->liveCount(), 2);
    for (int i = 0; i < spawner->liveCount(); ++i) {
        ASSERT_NE(spawner->slot(i), nullptr);
        EXPECT_TRUE(spawner->slot(i)->isOfType("CWalleye"));
    }
    EXPECT_GT((territory->pos.get() - bass->pos.get()).length(), 60.0f) << "well away from the bass";
}

// The lake's floating crates, each two feet square with a handle, their geoms
// built from the model's named collision parts (a box and a capsule): "Crate1"
// floats at the basin's edge and "Crate2" drops 4 ft onto it. Twenty seconds
// on, the dropped crate rests on the floating one's lid, box on box, instead
// of falling through.
TEST_F(SampleDisc, TheLakesDroppedCrateComesToRestOnTheFloatingOne) {
    LevelRun level(folder + "/disc");
    level.run("TESTLAKE_QUICK.lvl", 600);
    CBoxActor* crates[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string name = "Crate" + std::to_string(i + 1);
        CActor* a = level.game.findActorByName(name.c_str());
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isOfType("CBoxActor")) << name;
        crates[i] = static_cast<CBoxActor*>(a);
        ASSERT_NE(crates[i]->geomContainer, nullptr);
        ASSERT_EQ(crates[i]->geomContainer->getGeomCount(), 2) << "crate_BOX and handle_CAPSULE";
        EXPECT_EQ(GeomGetClass(crates[i]->geomContainer->getGeom(0)), kBoxClass);
        EXPECT_EQ(GeomGetClass(crates[i]->geomContainer->getGeom(1)), kCapsuleClass);
    }
    const CVector p1 = crates[0]->pos.get(), p2 = crates[1]->pos.get();
    // Afloat: its bottom under the water, its top above.
    EXPECT_LT(p1.y, 0.0f);
    EXPECT_GT(p1.y + 2.0f, 0.0f);
    // On its lid: two feet up, still over it, upright and at rest.
    EXPECT_NEAR(p2.y - p1.y, 2.0f, 0.1f);
    EXPECT_LT(CVector(p2.x - p1.x, 0, p2.z - p1.z).length(), 0.5f);
    EXPECT_GT(crates[1]->dirMat.getBodyYAxisInInertialSpace().y, 0.99f);
    const float* v = BodyGetLinearVel(crates[1]->body);
    EXPECT_LT(CVector(v[0], v[1], v[2]).length(), 0.5f);
}

// The test lake's fishing spot on the dock: an AI node of the computer
// anglers' spot type, read with its animation block, set up and free.
TEST_F(SampleDisc, TheTestLakesFishingSpotIsAFreeAINode) {
    LevelRun level(folder + "/disc");
    level.run("TESTLAKE_QUICK.lvl", 300);
    CActor* a = level.game.findActorByName("FishingSpot1");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isOfType("CAINode")) << a->getClassType()->name;
    const auto* spot = static_cast<const CAINode*>(a);
    EXPECT_EQ(spot->nodeFlags, CAINode::kTypeFishingSpot);
    EXPECT_EQ(spot->idleTime, 8.0f);
    EXPECT_EQ(spot->numAnis, 2);
    EXPECT_STREQ(spot->animationNames[0][0].c_str(), "idle");
    EXPECT_STREQ(spot->animationNames[1][0].c_str(), "look_around");
    EXPECT_STREQ(spot->animationNames[1][1].c_str() ? spot->animationNames[1][1].c_str() : "", "");
    EXPECT_EQ(spot->status, CAINode::eAINodeFree);
    EXPECT_EQ(spot->boundingBox.max, CVector(0.5f, 1.0f, 0.5f)) << "set up";
    EXPECT_EQ(spot->pos.get(), CVector(210.0f, 1.0f, 12.0f));
}

// The sample catalogue: the tackle box holds one rod, reel, line and lure, each
// equipped, of the kinds the rod sets itself up from; its lures also list the
// prize lure, which the hero does not own.
TEST_F(SampleDisc, TheTackleBoxHoldsOneOfEachEquipped) {
    CInventoryManager catalogue;
    ASSERT_NO_FATAL_FAILURE(readCatalogue(catalogue));
    const struct {
        const char* inventory;
        EItemKind kind;
        int items;
    } tackle[] = {
        {"Rods", eItemRod, 1}, {"Reels", eItemReel, 1}, {"Lines", eItemLine, 1}, {"Lures", eItemLure, 2}};
    const int box = catalogue.getSystemIndex("Tackle Box");
    for (const auto& t : tackle) {
        EXPECT_EQ(catalogue.getItemCount(box, catalogue.getInventoryIndex(box, t.inventory)), t.items)
            << t.inventory;
        const CItem* item = catalogue.getActiveItem("Tackle Box", t.inventory);
        ASSERT_NE(item, nullptr) << t.inventory;
        EXPECT_EQ(item->getKind(), t.kind) << t.inventory;
    }
    EXPECT_TRUE(catalogue.getActiveItem("Tackle Box", "Rods")->isSkinned());
    EXPECT_GT(static_cast<const CItemLine*>(catalogue.getActiveItem("Tackle Box", "Lines"))->lineStrength, 0);
}

// The sample catalogue's boat: one of the nine, for sale in the shop and the
// garage's active boat; its lure draws the lake's bass strongly, its line
// holds them.
TEST_F(SampleDisc, TheGarageHoldsACatalogueBoatFromTheShop) {
    CInventoryManager catalogue;
    ASSERT_NO_FATAL_FAILURE(readCatalogue(catalogue));
    const CItem* boat = catalogue.getActiveItem("Garage", "Boats");
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->getKind(), eItemBoat);
    EXPECT_STREQ(boat->getName(), "Utility 16");
    EXPECT_TRUE(boat->isSkinned());
    const int shop = catalogue.getSystemIndex("Shop");
    const int boats = catalogue.getInventoryIndex(shop, "Boats");
    EXPECT_EQ(catalogue.getItem(shop, boats, catalogue.getItemIndex(shop, boats, "Utility 16")), boat);
    const auto* lure = static_cast<const CItemLure*>(catalogue.getActiveItem("Tackle Box", "Lures"));
    EXPECT_EQ(lure->getSpeciesAttraction(eLMBass), 5);
    EXPECT_EQ(lure->getSpeciesAttraction(eWalleye), 0);
    EXPECT_EQ(static_cast<const CItemLine*>(catalogue.getActiveItem("Tackle Box", "Lines"))->lineStrength,
              50);
}

// The sample tournament on the test lake: its script allows the lake's walleye,
// the three opponents catch by chance from the lake's spawner while the level
// runs, and the script's finish computes the standings, pays the reward for
// the player's place and shows the standings.
TEST_F(SampleDisc, TheTournamentsOpponentsCatchAndTheStandingsPayThePlace) {
    LevelRun level(folder + "/disc");
    CFrameLimitedGame& game = level.game;
    CTourneyAI& ai = *CTourneyAI::getInstance();
    ai.getTournamentScores().Reset();
    gPlayerProfile->cash = 0.0f;
    level.run("TESTLAKE_TOURNAMENT.lvl", 4500); // two and a half minutes
    EXPECT_EQ(game.getGameMode(), eGameModeTournament);
    EXPECT_TRUE(gOverlay->root.tournamentWell.isAllowed("CWalleye"));
    int caught = 0;
    for (int i = 0; i < ai.playerCount; ++i) {
        if (ai.players[i].human) continue;
        EXPECT_GT(ai.players[i].wellCount, 0) << ai.players[i].name << " catches at its first check";
        caught += ai.players[i].wellCount;
    }
    EXPECT_GT(caught, 2);
    const VeskaExport* finish = VeskaVirtualMachine::findExport("void finishTournament(@CActor who)");
    ASSERT_NE(finish, nullptr);
    DynamicString error;
    uint32_t who = 0;
    EXPECT_EQ(runVeskaFunction("void finishTournament(@CActor who)",
                               VeskaVirtualMachine::getProgramForCodeAddress(finish->value), error, &who, 4),
              eProcessTickFinished)
        << error.c_str();
    const int rank = ai.getPlayerRank();
    EXPECT_EQ(rank, 4) << "the player caught nothing";
    EXPECT_EQ(ai.getTournamentScores().count(), 4);
    EXPECT_EQ(ai.getTournamentScores().getStandingsRank(), 4);
    EXPECT_EQ(gPlayerProfile->cash, 200.0f) << "the script pays 600 less 100 a place";
    EXPECT_TRUE(gGame->retryOffered);
}

} // namespace
} // namespace app_sample_disc_test
