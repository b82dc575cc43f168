// Every choice the sample disc's menus offer can be played. Each level the
// career's level list and the Challenges station's contest cards name loads
// and starts; every angler profile creation can make has its character file
// and model on the disc; a new player with a woman angler picks the Test Lake
// at the level select and fishes there; and a boat race and a casting contest
// chosen at the Challenges station play to their final scores and back to the
// main menu. The program runs go on copies of the disc without its automation
// (the levels' run has an automation of its own), each with its own NAND.

#include "animation/character_info.h"
#include "core/dosio.h"
#include "core/qestring.h"
#include "frontend/CMS_BMiniGameSelect.h"
#include "game/game.h"
#include "game/savegame.h"
#include "game/tolvane.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/singleton_scopes.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/level_list_writer.h"
#include "tools/formats/timeline_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace app_sample_disc_menu_levels_test {
namespace {

class SampleDiscMenuLevels : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("menulevels");
        ASSERT_EQ(std::remove((folder + "/disc/autorun.txt").c_str()), 0);
    }
    // The level files the built disc's level list names: each lake's level
    // and tournament, each invitational, as the game reads the list.
    std::vector<std::string> levelListFiles() {
        host::setSetting("DISC", (folder + "/disc").c_str());
        DVDInit();
        testsupport::FileSystemScope fileSystem;
        g_tolvane_num_levels = g_tolvane_num_inv_levels = 0;
        loadLevelsFile();
        std::vector<std::string> files;
        for (int i = 0; i < g_tolvane_num_levels; ++i)
            for (const char* file : {g_tolvane_levels[i].filename, g_tolvane_levels[i].tfilename})
                if (file[0]) files.push_back(file);
        for (int i = 0; i < g_tolvane_num_inv_levels; ++i) files.push_back(g_tolvane_inv_levels[i].filename);
        return files;
    }
    // Runs the timeline on the disc with a NAND of the run's own and the
    // further settings.
    std::string play(const std::string& name, const std::string& frames, const std::string& timeline,
                     std::vector<std::string> more = {}) {
        const std::string input = folder + "/" + name + ".txt";
        testsupport::writeFile(input, timeline.data(), timeline.size());
        more.push_back("KELVANE_NAND=" + folder + "/nand-" + name);
        return run(name, frames, input, more);
    }
};

// The level's name as "Starting level" gives it.
std::string stem(const std::string& file) {
    return file.substr(0, file.size() - 4);
}

TEST_F(SampleDiscMenuLevels, EveryLevelTheLevelListAndTheContestCardsNameLoadsAndStarts) {
    std::vector<std::string> levels = levelListFiles();
    ASSERT_EQ(levels.size(), 3u) << "the lake, its tournament and the invitational";
    for (const MiniGameCard& card : kMiniGameCards) levels.push_back(card.level);

    // The automation loads each in turn and stays a second.
    std::string autorun;
    for (const std::string& level : levels) autorun += "loadLevel(levelname=" + level + ")\nwait(time=1)\n";
    testsupport::writeFile(folder + "/disc/autorun.txt", autorun.data(), autorun.size());
    const std::string log = run("levels", "4200");

    // Each starts, and in its first second a card's level plays as its kind,
    // as the card's title says: the hero boards the race's boat, or stands
    // aiming in the casting contest.
    std::vector<std::string> road;
    for (const std::string& level : levels) {
        road.push_back("report   Starting level " + stem(level));
        for (const MiniGameCard& card : kMiniGameCards)
            if (level == card.level)
                road.push_back(std::string(card.title).starts_with("Bass Boat Challenge\n")
                                   ? "report   Angler state roaming -> driving"
                                   : "report   Angler state roaming -> aiming");
    }
    road.push_back("exit     0 OSShutdownSystem");
    std::vector<const char*> texts;
    for (const std::string& line : road) texts.push_back(line.c_str());
    size_t at = 0;
    EXPECT_TRUE(testsupport::findInOrder(log, texts, at)) << outputTail();
    EXPECT_EQ(log.find(" error "), std::string::npos) << outputTail();
    EXPECT_EQ(log.find("Unable to get ready"), std::string::npos);
}

TEST(MenuLevelNames, EachLevelANameGivesPlaysAsItsKind) {
    // The game takes a level's mode from the tag its name carries: a card's
    // title says its contest, and the level list's lake is free fishing, its
    // tournament and its invitational their own kinds.
    CGame game;
    for (const MiniGameCard& card : kMiniGameCards) {
        const std::string title = card.title;
        const bool race = title.starts_with("Bass Boat Challenge\n");
        EXPECT_TRUE(race || title.starts_with("Casting Contest\n")) << title;
        game.parseGameMode(card.level);
        EXPECT_EQ(game.getGameMode(), race ? eGameModeRace : eGameModeCasting) << card.level;
    }
    const struct {
        bool invitational;
        bool tournament;
        int mode;
    } kinds[] = {{false, false, eGameModeNone},
                 {false, true, eGameModeTournament},
                 {true, false, eGameModeInvitational}};
    for (const testsupport::LevelListEntry& e : testsupport::sampleLevelList())
        for (const auto& kind : kinds) {
            if (kind.invitational != e.invitational) continue;
            const std::string& file = kind.tournament ? e.tfilename : e.filename;
            if (file.empty()) continue;
            game.parseGameMode(file.c_str());
            EXPECT_EQ(game.getGameMode(), kind.mode) << file;
        }
}

TEST_F(SampleDiscMenuLevels, EveryAnglerProfileCreationCanMakeIsOnTheDisc) {
    host::setSetting("DISC", (folder + "/disc").c_str());
    DVDInit();
    testsupport::FileSystemScope fileSystem;
    for (const char* race : {"asn", "blk", "cau", "lat"})
        for (const char* gender : {"m", "f"}) {
            const std::string name = std::string("angler_") + race + "_" + gender;
            SCOPED_TRACE(name);
            CCharacterInfo info;
            DynamicString error;
            ASSERT_TRUE(info.load((name + ".cit").c_str(), error)) << error.c_str();
            ASSERT_GE(info.variantCount, 1);
            // Its model, and the skeleton the model names, under the angler's name.
            const std::string rig = std::string("Angler_") + race + "_" + gender;
            EXPECT_STREQ(info.getVariant(0)->getModelName(), (rig + ".bfm").c_str());
            for (const std::string& file : {"skeletal\\" + rig + ".bfm", "skeletal\\" + rig + ".skb"}) {
                CInStreamFile in;
                EXPECT_TRUE(in.open(file.c_str(), eFileModeBinary)) << file;
            }
        }
}

// A frame on the career lake with the hero in the fishing seat, before the cast.
constexpr int kSeatedFrame = 1600;

TEST_F(SampleDiscMenuLevels, ANewPlayerPicksTheTestLakeAtTheLevelSelectAndFishesThere) {
    const std::string log = play("career", "1800", testsupport::sampleCareerLakeTimeline(),
                                 discAndGxLog("career", std::to_string(kSeatedFrame)));
    const char* road[] = {"report   Menu station MenuStation_CreateProfile0 selected",
                          "report   --->I'm going to save now",
                          "report   Menu station MenuStation_LevelSelect0 selected",
                          "report   Level request: MAINMENU_ORVANTA.lvl (chain, 0.00 s)",
                          "report   Menu station MenuStation_Orvanta0 selected",
                          "report   Level request: TESTLAKE.lvl (chain, 0.00 s)",
                          "report   Starting level TESTLAKE",
                          "report   Angler state roaming -> driving",
                          "report   Angler state driving -> trolling",
                          "report   Angler state trolling -> casting",
                          "report   Angler state casting -> reeling",
                          "exit     0 OSShutdownSystem"};
    size_t at = 0;
    EXPECT_TRUE(testsupport::findInOrder(log, road, at)) << outputTail();
    EXPECT_EQ(log.find(" error "), std::string::npos) << outputTail();
    // The profile the lake's hero wears is the woman's.
    const std::string save =
        testsupport::readFile(folder + "/nand-career/title/00010000/4b4c564e/data/" + kSaveGameFileName);
    EXPECT_NE(save.find("angler_cau_f.cit"), std::string::npos);

    // In the seat, the hero wears what the new profile chose: the youth's head
    // and hair, the hoodie with its sleeves and the trousers, six packets of
    // the woman's model. She is the node nearest the rod in her hand (a
    // packet); the boat is the only one of four.
    const size_t seated = log.find("report   Angler state driving -> trolling");
    const size_t frame = log.find("main      frame    " + std::to_string(kSeatedFrame) + ", ");
    EXPECT_LT(seated, frame);
    EXPECT_LT(frame, log.find("report   Angler state trolling -> casting"));
    const std::vector<testsupport::SFrameRecord> records = testsupport::frameRecords(folder + "/career.gx");
    ASSERT_EQ(records.size(), 1u);
    const std::vector<testsupport::SSkinnedNode>& nodes = records[0].nodes;
    const auto count = [&nodes](int packets) {
        return std::count_if(nodes.begin(), nodes.end(),
                             [packets](const testsupport::SSkinnedNode& n) { return n.packets == packets; });
    };
    EXPECT_EQ(count(4), 1) << "the boat";
    ASSERT_EQ(count(1), 1) << "the rod";
    const testsupport::SPoint rod =
        std::find_if(nodes.begin(), nodes.end(), [](const testsupport::SSkinnedNode& n) {
            return n.packets == 1;
        })->origin;
    const auto distance = [&rod](const testsupport::SSkinnedNode& n) {
        return std::hypot(n.origin.x - rod.x, n.origin.y - rod.y, n.origin.z - rod.z);
    };
    const testsupport::SSkinnedNode* hero = nullptr;
    for (const testsupport::SSkinnedNode& n : nodes)
        if (n.packets != 1 && n.packets != 4 && (!hero || distance(n) < distance(*hero))) hero = &n;
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->packets, 6);
}

TEST_F(SampleDiscMenuLevels, ABoatRaceAndACastingContestFromTheChallengesStationPlayToTheirScores) {
    // A player's result: whole seconds, or three casts' points.
    struct Result {
        int lowest, highest;
    };
    const struct {
        testsupport::ESampleContest contest;
        const char* name;
        std::vector<const char*> road; // from the card chosen to the final scores' heading
        const char* frames;            // the run's length
        const char* separator;         // between a player's number and result in the dialog
        std::vector<Result> players;   // each player's result, by player
    } cases[] = {
        {testsupport::ESampleContest::eBoatRace,
         "race",
         {"report   Contest chosen: AMISTAD_RACE.lvl", "report   Starting level AMISTAD_RACE",
          "report   Angler state roaming -> driving", "report   Trigger FinishGate calls finishRace",
          // The second player's turn: the level again.
          "report   Level request: AMISTAD_RACE.lvl (chain, 0.00 s)", "report   Starting level AMISTAD_RACE",
          "report   Angler state roaming -> driving", "report   Trigger FinishGate calls finishRace",
          "report   Scores: Final Times"},
         "1500",
         "      0:0",
         {{1, 9}, {1, 9}}},
        // Each player's turn three good casts, each landing on its target: at
        // the farthest the stick takes it (103 feet, the top band's 60 points
        // from 100 feet), a few feet short (98 feet, 45), just past the bottom
        // band (27 feet, 10 from 25) and at the nearest (8 feet, 5). Each
        // later turn casts again after the last one's end.
        {testsupport::ESampleContest::eCastingContest,
         "casting",
         {"report   Contest chosen: LAKE_TOHO_CASTING.lvl", "report   Starting level LAKE_TOHO_CASTING",
          "report   Angler state roaming -> aiming", "report   Angler state aiming -> casting",
          "report   Angler state casting -> reeling", "report   Angler state reeling -> aiming",
          "report   Angler state aiming -> casting", "report   Angler state reeling -> aiming",
          "report   Angler state aiming -> casting",
          // Each later player's turn: the level again, and the casts.
          "report   Level request: LAKE_TOHO_CASTING.lvl (chain, 0.00 s)",
          "report   Starting level LAKE_TOHO_CASTING", "report   Angler state aiming -> casting",
          "report   Level request: LAKE_TOHO_CASTING.lvl (chain, 0.00 s)",
          "report   Starting level LAKE_TOHO_CASTING", "report   Angler state aiming -> casting",
          "report   Level request: LAKE_TOHO_CASTING.lvl (chain, 0.00 s)",
          "report   Starting level LAKE_TOHO_CASTING", "report   Angler state aiming -> casting",
          "report   Angler state reeling -> aiming", "report   Angler state aiming -> casting",
          "report   Angler state reeling -> aiming", "report   Angler state aiming -> casting",
          "report   Scores: Final Scores"},
         "4000",
         ":    ",
         {{3 * 60, 3 * 60}, {3 * 45, 3 * 45}, {3 * 10, 3 * 10}, {3 * 5, 3 * 5}}},
    };
    ASSERT_EQ(std::size(testsupport::kSampleCastingAims), cases[1].players.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = play(c.name, c.frames, testsupport::sampleContestTimeline(c.contest));
        const char* toTheCards[] = {"report   Menu station MenuStation_MainMenu0 left",
                                    "report   Menu station MenuStation_MiniGameSelect0 selected"};
        size_t at = 0;
        ASSERT_TRUE(testsupport::findInOrder(log, toTheCards, at)) << outputTail();
        ASSERT_TRUE(testsupport::findInOrder(log, c.road, at)) << outputTail();
        // A line a player, each player once, every result in its range.
        std::vector<int> seen;
        constexpr char kLine[] = "report   Scores: Player ";
        for (size_t line = log.find(kLine, at); line != std::string::npos; line = log.find(kLine, line + 1)) {
            const std::string text =
                log.substr(line + sizeof kLine - 1, log.find('\n', line) - line - sizeof kLine + 1);
            const size_t split = text.find(c.separator);
            ASSERT_NE(split, std::string::npos) << text;
            const int player = std::stoi(text.substr(0, split));
            ASSERT_GE(player, 1) << text;
            ASSERT_LE(player, static_cast<int>(c.players.size())) << text;
            seen.push_back(player);
            const int result = std::stoi(text.substr(split + std::strlen(c.separator)));
            EXPECT_GE(result, c.players[static_cast<size_t>(player - 1)].lowest) << text;
            EXPECT_LE(result, c.players[static_cast<size_t>(player - 1)].highest) << text;
        }
        std::sort(seen.begin(), seen.end());
        std::vector<int> players;
        for (int p = 1; p <= static_cast<int>(c.players.size()); ++p) players.push_back(p);
        EXPECT_EQ(seen, players);
        const char* backToTheMenu[] = {"report   Level request: MAINMENU_OUTDOOR.lvl (chain, 0.00 s)",
                                       "report   Starting level MAINMENU_OUTDOOR",
                                       "report   Menu station MenuStation_MainMenu0 selected",
                                       "exit     0 OSShutdownSystem"};
        EXPECT_TRUE(testsupport::findInOrder(log, backToTheMenu, at)) << outputTail();
        EXPECT_EQ(log.find(" error "), std::string::npos) << outputTail();
    }
}

} // namespace
} // namespace app_sample_disc_menu_levels_test
