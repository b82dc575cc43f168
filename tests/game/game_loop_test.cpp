// The level loop's request rules, the frame loop's ending rules, frame time
// through the time factor, and the start-up screens.

#include <gtest/gtest.h>

#include "actors/mirror_gizmo.h"
#include "characters/character.h"
#include "tests/support/test_character.h"
#include "core/timefact.h"
#include "entity/VeskaInputEvents.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "game/TourneyAI.h"
#include "game/game.h"
#include "game/gameview.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "game/player_profile.h"
#include "platform/qelnetwork.h"
#include "platform/wiicont.h"
#include "platform/wiimu.h"
#include "render/editor_tools.h"
#include "render/light_info.h"
#include "render/decal.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/host_input.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/input_timeline.h"
#include "tests/support/render_support.h"
#include "tests/support/test_dirs.h"
#include "tests/support/veska_assembler.h"
#include "ui/InGameMenu.h"
#include "tools/formats/texture_writers.h"
#include "ui/overlay.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace game_game_loop_test {
namespace {

// --- the level loop -----------------------------------------------------------------------------

// Loads nothing: records each pass and plays the test's part of the frame loop.
class CLevelLoopGame : public CGame {
public:
    bool loadLevel(const char* name, String&) override {
        parseGameMode(name);
        loaded.push_back(name);
        indexes.push_back(levelIndex);
        titles.push_back(gLevelIndicator->levelTitle);
        return loadResult;
    }
    bool getReady(CStrList&, CStrList&) override { return true; }
    void unloadLevel() override { ++unloads; }
    void gameLoop() override {
        if (wiiIsThreadedLoadIndicatorRunning()) wiiEndThreadedLoadIndicator();
        const size_t pass = loaded.size() - 1;
        if (pass < afterPass.size()) afterPass[pass]();
    }

    std::vector<std::string> loaded, titles;
    std::vector<int> indexes;
    std::vector<std::function<void()>> afterPass; // what each level asks for when it ends
    int unloads = 0;
    bool loadResult = true;
};

class LevelLoop : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        // The loading indicator caches its textures from the disc.
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        disc.mount();
        gLevelToLoad[0] = 0;
        gSaveGameId = gCheckpointId = -1;
    }
    void TearDown() override {
        gLevelToLoad[0] = 0;
        gSaveGameId = gCheckpointId = -1;
    }
    testsupport::TestDisc disc;
};

TEST_F(LevelLoop, RequestsAreTakenInOrderAndStaleOnesEndTheLoop) {
    CLevelLoopGame game;
    std::snprintf(game.checkpointDefinitions[1].level, sizeof game.checkpointDefinitions[1].level, "%s",
                  "FORK");
    game.afterPass = {
        // A restart from the in-memory image: the previous path again.
        [] {
            gLevelToLoad[0] = 0;
            gSaveGameId = 7;
        },
        // A checkpoint names its level; a name request would win over it.
        [] { gCheckpointId = 1; },
        // Nothing but a stale restart id: the loop returns.
        [] {
            gCheckpointId = -1;
            gSaveGameId = 5;
        },
    };
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "MAINMENU_OUTDOOR.lvl");
    game.firstLevel = true;
    game.loadStateAndRun();
    const std::vector<std::string> expected = {"MAINMENU_OUTDOOR.lvl", "MAINMENU_OUTDOOR.lvl", "FORK.LVL"};
    EXPECT_EQ(game.loaded, expected);
    EXPECT_EQ(gSaveGameId, 5);
    // Nothing on the first pass, twice on each later one, once before returning.
    EXPECT_EQ(game.unloads, 0 + 2 + 2 + 1);
    // The loading screen's texts for each level, before it loads.
    EXPECT_EQ(game.titles[0], "Loading Main Menu");
    EXPECT_EQ(game.titles[2], "Loading LAKE FORK");
    EXPECT_EQ(game.indexes[0], -1);
    EXPECT_EQ(game.indexes[2], 2);
    EXPECT_FALSE(game.firstLevel);
}

TEST_F(LevelLoop, ANameRequestWinsOverACheckpointAndARestart) {
    CLevelLoopGame game;
    std::snprintf(game.checkpointDefinitions[0].level, sizeof game.checkpointDefinitions[0].level, "%s",
                  "WYLIE");
    gCheckpointId = 0;
    gSaveGameId = 7;
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "TESTLAKE_QUICK.lvl");
    game.afterPass = {[] { gLevelToLoad[0] = 0; }, [] { gCheckpointId = -1; }};
    game.firstLevel = true;
    game.loadStateAndRun();
    // Then the checkpoint; then the restart id 7 reloads the checkpoint's path.
    const std::vector<std::string> expected = {"TESTLAKE_QUICK.lvl", "WYLIE.LVL", "WYLIE.LVL"};
    EXPECT_EQ(game.loaded, expected);
    EXPECT_EQ(gSaveGameId, -1);
}

TEST_F(LevelLoop, ARestartWithNoPreviousLevelAndAFailedLoadEndTheLoop) {
    CLevelLoopGame game;
    gSaveGameId = 7; // nothing was loaded before
    game.firstLevel = true;
    game.loadStateAndRun();
    EXPECT_TRUE(game.loaded.empty());

    CLevelLoopGame failing;
    failing.loadResult = false;
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "MISSING.lvl");
    failing.afterPass = {[] { FAIL() << "a level that did not load ran"; }};
    failing.firstLevel = true;
    failing.loadStateAndRun();
    EXPECT_EQ(failing.loaded.size(), 1u);
    EXPECT_FALSE(wiiIsThreadedLoadIndicatorRunning());
}

// A checkpoint's level with ".LVL" must fit the path: one that does is loaded
// whole, a longer one ends the loop rather than loading a cut name.
TEST_F(LevelLoop, ACheckpointsLevelNameTooLongForThePathEndsTheLoop) {
    for (const size_t length : {sizeof gLevelToLoad - 5, sizeof gLevelToLoad - 4}) {
        CLevelLoopGame game;
        const std::string level(length, 'W');
        std::snprintf(game.checkpointDefinitions[0].level, sizeof game.checkpointDefinitions[0].level, "%s",
                      level.c_str());
        gCheckpointId = 0;
        game.afterPass = {[] { gCheckpointId = -1; }};
        game.firstLevel = true;
        game.loadStateAndRun();
        if (length + 4 < sizeof gLevelToLoad) {
            ASSERT_EQ(game.loaded.size(), 1u);
            EXPECT_EQ(game.loaded[0], level + ".LVL");
        } else {
            EXPECT_TRUE(game.loaded.empty()) << length;
        }
        gCheckpointId = -1;
    }
}

TEST_F(LevelLoop, ChainingSetsTheRequestAndQuitsNowOrLater) {
    CGame game;
    gSaveGameId = 7;
    quitLevel = false;
    game.chainToNextLevel("FORK_QUICK.lvl", 2.5f);
    EXPECT_STREQ(gLevelToLoad, "FORK_QUICK.lvl");
    EXPECT_EQ(gSaveGameId, -1);
    EXPECT_FALSE(quitLevel);
    EXPECT_EQ(game.chainDelay, 2.5f);
    game.chainToNextLevel("WYLIE_QUICK.lvl", 0);
    EXPECT_TRUE(quitLevel);
    quitLevel = false;
}

// --- the frame loop -----------------------------------------------------------------------------

class CProbe : public CActor {
public:
    void process(float) override { ++processed; }
    int processed = 0;
};

// Counts frames and plays the test's requests at given frames.
class CFrameLoopGame : public CGame {
public:
    bool processGameMenu() override {
        ++frames;
        if (onFrame) onFrame(frames);
        return CGame::processGameMenu();
    }
    int frames = 0;
    std::function<void(int)> onFrame;
};

class FrameLoop : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        VeskaVirtualMachine::init();
        // The frame steps the physics, which start-up would have made.
        gSweepObjects->init();
        gPhysics->init();
        saved = gGame;
        gGame = &game;
        gHeroList[0] = &hero;
        gHeroCount = 1;
        quitLevel = restartLevel = false;
        gLevelToLoad[0] = 0;
        gSaveGameId = gCheckpointId = -1;
        gInGameDialog->buildTree(); // the dialog's widgets, without their textures
    }
    void TearDown() override {
        gGame = saved;
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        quitLevel = restartLevel = false;
        gLevelToLoad[0] = 0;
        gInGameMenu->reset();
        gInGameDialog->reset();
        gTimeFactor->setCheatTimeFactor(1.0f);
        gPhysics->kill();
        VeskaVirtualMachine::kill();
    }
    CFrameLoopGame game;
    CProbe hero;
    CGame* saved = nullptr;
};

TEST_F(FrameLoop, AChainWithoutDelayEndsTheSameFrame) {
    game.onFrame = [this](int frame) {
        if (frame == 3) game.chainToNextLevel("FORK_QUICK.lvl", 0);
    };
    game.gameLoop();
    EXPECT_EQ(game.frames, 3);
    EXPECT_FALSE(quitLevel);
    EXPECT_STREQ(gLevelToLoad, "FORK_QUICK.lvl");
    EXPECT_FALSE(game.gameLoopRunning);
}

TEST_F(FrameLoop, QueuedDebugCallsCountDownOnceASimulatedFrame) {
    gEd->clearQueuedRenderCalls();
    std::vector<int> queued;
    game.onFrame = [&](int frame) {
        if (frame == 1) gEd->queueLine(CVector(0, 0, 0), CVector(0, 1, 0), 0xFFFFFFFFu, 2, "probe");
        queued.push_back(gEd->queuedRenderCallCount());
        if (frame == 4) quitLevel = true;
    };
    game.gameLoop();
    // Queued for two frames in the first: gone in the third.
    EXPECT_EQ(queued, (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(FrameLoop, AChainWithDelayRunsOnForThatMuchFrameTime) {
    float counted = 0;
    game.onFrame = [&](int frame) {
        if (frame == 1) game.chainToNextLevel("FORK_QUICK.lvl", 0.5f);
        if (frame > 1) counted += game.frameTime;
    };
    game.gameLoop();
    // Each frame is the 1/16-second cap at most.
    EXPECT_GE(counted + game.frameTime, 0.5f);
    EXPECT_LT(counted, 0.5f + 1.0f / 16.0f);
    EXPECT_GT(game.frames, 5);
    EXPECT_EQ(game.chainDelay, 0.0f);
}

TEST_F(FrameLoop, ARestartDropsAQuitAPendingChainAndTheMenus) {
    game.onFrame = [this](int frame) {
        if (frame != 2) return;
        game.chainToNextLevel("FORK_QUICK.lvl", 10.0f);
        quitLevel = true;
        restartLevel = true;
        gInGameMenu->enabled = 1;
        gInGameDialog->shown = 1;
    };
    game.gameLoop();
    EXPECT_EQ(game.frames, 2);
    EXPECT_FALSE(restartLevel);
    EXPECT_FALSE(quitLevel);
    EXPECT_EQ(game.chainDelay, 0.0f);
    EXPECT_EQ(gInGameMenu->enabled, 0);
    EXPECT_EQ(gInGameDialog->shown, 0);
}

TEST_F(FrameLoop, AQuitClosesTheMenusAndTheNextLevelStartsWithoutAChain) {
    game.onFrame = [](int frame) {
        if (frame == 4) {
            gInGameMenu->enabled = 1;
            quitLevel = true;
        }
    };
    game.gameLoop();
    EXPECT_EQ(game.frames, 4);
    EXPECT_EQ(gInGameMenu->enabled, 0);
    // A chain left by a previous level does not end the next one.
    game.chainDelay = 0.01f;
    game.frames = 0;
    game.onFrame = [](int frame) {
        if (frame == 3) quitLevel = true;
    };
    game.gameLoop();
    EXPECT_EQ(game.frames, 3);
}

TEST_F(FrameLoop, WithTheMenuOpenNothingIsSimulatedAndPressesAreDropped) {
    game.buildActorProcessList(); // empty: the hero is not in the level's list
    game.onFrame = [this](int frame) {
        if (frame == 1) {
            gInGameMenu->enabled = 1;
            game.simulationPaused = true;
        }
        if (frame < 5) gController[0].newPress[SController::kButtonA] = 1;
        if (frame == 5) quitLevel = true;
    };
    game.gameLoop();
    EXPECT_EQ(game.frames, 5);
    EXPECT_EQ(gController[0].newPress[SController::kButtonA], 0);
    EXPECT_EQ(gInGameMenu->enabled, 0); // the quit closed it
}

TEST_F(FrameLoop, TwoHeroesSplitTheScreenAndTheLevelsEndLetsTheViewsGo) {
    CProbe second;
    gHeroList[1] = &second;
    gHeroCount = 2;
    CDecalType* leftover = new CDecalType;
    *CDecalManager::Instance()->types.add() = leftover;
    game.onFrame = [&](int frame) {
        if (frame != 2) return;
        EXPECT_EQ(gGameViewCount, 2);
        EXPECT_EQ(gGameViewList[0]->target, &hero);
        EXPECT_EQ(gGameViewList[1]->target, &second);
        const float top[4] = {0, 0, float(PIXX), float(PIXY / 2)};
        const float bottom[4] = {0, float(PIXY / 2), float(PIXX), float(PIXY)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gGameViewList[0]->window[i], top[i]) << i;
            EXPECT_EQ(gGameViewList[1]->window[i], bottom[i]) << i;
        }
        gGameViewList[1]->setSpecialViewMode(4);
        quitLevel = true;
    };
    game.gameLoop();
    gHeroList[1] = nullptr;
    for (CGameView* view : gGameViewList) {
        EXPECT_EQ(view->target, nullptr);
        EXPECT_EQ(view->specialViewMode, 0);
    }
    EXPECT_EQ(CDecalManager::Instance()->types.count, 0);
    // One hero has the whole screen.
    gHeroCount = 1;
    game.frames = 0;
    game.onFrame = [&](int frame) {
        EXPECT_EQ(gGameViewCount, 1);
        const float whole[4] = {0, 0, float(PIXX), float(PIXY)};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gMainView->window[i], whole[i]) << i;
        quitLevel = frame == 1;
    };
    game.gameLoop();
}

// The main view's ambient sounds are off only in the front end's levels that
// are not outdoors.
TEST_F(FrameLoop, AmbientSoundsPlayOnTheLakesAndTheOutdoorFrontEnd) {
    const struct {
        int mode;
        const char* level;
        bool enabled;
    } cases[] = {
        {6, "MAINMENU_OUTDOOR", true}, {6, "MAINMENU_TROPHYROOM", false}, {9, "Profiles_Outdoor", true},
        {9, "GARAGE", false},          {0, "TESTLAKE_QUICK", true},       {5, "GARAGE", true},
    };
    const int savedMode = game.gameMode;
    for (const auto& c : cases) {
        game.gameMode = c.mode;
        std::snprintf(game.levelName, sizeof game.levelName, "%s", c.level);
        gMainView->enableAmbientSounds(!c.enabled);
        game.frames = 0;
        game.onFrame = [&](int) { quitLevel = true; };
        game.gameLoop();
        EXPECT_EQ(gMainView->ambientEnabled, c.enabled) << c.level << " mode " << c.mode;
    }
    game.gameMode = savedMode;
    game.levelName[0] = 0;
    gMainView->enableAmbientSounds(true);
}

TEST_F(FrameLoop, TournamentOpponentsPauseWithTheGameAndAWinnerIsNotOfferedARetry) {
    const int mode = game.gameMode;
    game.gameMode = eGameModeTournament;
    CTourneyAI& ai = *CTourneyAI::getInstance();
    ai.reset();
    game.tournamentOver = true;
    game.retryOffered = true;
    float elapsed = 0;
    bool offered = false;
    game.onFrame = [&](int frame) {
        // They pause only with the game, which the retry offer pauses.
        EXPECT_EQ(ai.paused, gInGameDialog->shown != 0) << frame;
        offered = offered || gInGameDialog->shown;
        // Past the retry offer's five seconds.
        elapsed += game.frameTime;
        if (elapsed > 6.0f) quitLevel = true;
    };
    game.gameLoop();
    EXPECT_TRUE(ai.paused); // the loop's end pauses them
    EXPECT_EQ(ai.getPlayerRank(), 1);
    EXPECT_FALSE(offered);
    EXPECT_EQ(game.retryDialogTimer, 0.0f);

    // In last place the offer opens.
    ai.humanPlayer->penalty = 0;
    ai.players[1].addCatch(5.0f);
    ai.sort();
    ASSERT_GT(ai.getPlayerRank(), 1);
    game.retryDialogArmed = false;
    elapsed = 0;
    gInGameDialog->buildTree(); // the last loop's quit took the dialog's widgets down, as a level's end does
    // The dialog's widgets have no textures here, so the view that would draw
    // the open question draws nothing.
    struct CUndrawnView : CGameView {
        void renderDisplayList(CDisplayList&) override {}
    } undrawn;
    CGameView* const drawn = gGameViewList[0];
    gGameViewList[0] = &undrawn;
    game.gameLoop();
    gGameViewList[0] = drawn;
    EXPECT_TRUE(offered);
    game.gameMode = mode;
    game.tournamentOver = game.retryOffered = false;
}

TEST_F(FrameLoop, AutomationEndsTheLevelOnItsLevelAndExitCommands) {
    const struct {
        const char* command;
        const char* levelAfter;
    } cases[] = {
        {"loadLevel(levelname=FORK_QUICK.lvl)", "FORK_QUICK.lvl"}, {"unloadLevel()", ""}, {"exitGame()", ""}};
    // The automation's logs go to an output folder of the test's own.
    host::setSetting("OUT", testsupport::makeTempDir("out").c_str());
    for (const auto& c : cases) {
        testsupport::TestDisc disc;
        disc.write("autorun.txt", std::string("wait(time=0.2)\n") + c.command + "\n");
        disc.mount();
        ASSERT_TRUE(game.beginAutorunIfPresent());
        game.frames = 0;
        game.onFrame = nullptr;
        game.gameLoop();
        EXPECT_GT(game.frames, 2) << c.command; // the wait ran first
        EXPECT_STREQ(gLevelToLoad, c.levelAfter) << c.command;
        game.exitAutorunMode();
        gLevelToLoad[0] = 0;
    }
    host::setSetting("OUT", nullptr);
}

TEST_F(FrameLoop, ALevelWithoutHeroesCannotStart) {
    gHeroList[0] = nullptr;
    gHeroCount = 0;
    DynamicString error;
    EXPECT_FALSE(game.gameLoopStart(false, error));
    EXPECT_STREQ(error.c_str(), "No heroes in level.");
    EXPECT_DEATH(game.gameLoop(), "Can't start game loop.  No heroes in level.");
}

TEST_F(FrameLoop, AStartSpendsTheRestartAndCheckpointRequests) {
    DynamicString error;
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str(); // takes the level's image
    gSaveGameId = 7;
    gCheckpointId = 3;
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str();
    EXPECT_EQ(gSaveGameId, -1);  // a later request cannot restore this level's image
    EXPECT_EQ(gCheckpointId, 3); // the image was restored, not the checkpoint
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str();
    EXPECT_EQ(gCheckpointId, -1);
    game.gameLoopStop(true);
    EXPECT_FALSE(game.gameLoopRunning);
}

// A checkpoint's command puts the reloaded level into its state when play
// starts; a command that cannot run is fatal, naming the checkpoint.
TEST_F(FrameLoop, ACheckpointsCommandRunsAtTheStartAndAMissingOneIsFatal) {
    VeskaAssembler a{"checkpoints"};
    const int counter = a.variable(4);
    a.function("void toTheDock()");
    a.op(EVeskaOpcode::ADDI, VeskaAssembler::var(counter), VeskaAssembler::var(counter),
         VeskaAssembler::imm16(1));
    a.op(EVeskaOpcode::RET);
    VeskaProgram* program = loadVeskaProgramOrFail(a);
    ASSERT_NE(program, nullptr);
    const auto define = [&](int id, const char* name, const char* command) {
        CGame::SCheckpointDefinition& d = game.checkpointDefinitions[id];
        std::snprintf(d.name, sizeof d.name, "%s", name);
        std::snprintf(d.level, sizeof d.level, "%s", "TESTLAKE_QUICK");
        std::snprintf(d.command, sizeof d.command, "%s", command);
    };
    define(2, "Dock", "void toTheDock()");
    define(3, "Gone", "noSuchFunction");

    DynamicString error;
    gCheckpointId = 2;
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str();
    EXPECT_EQ(veskaData<int32_t>(program, a.offsetOf(counter)), 1);
    EXPECT_EQ(gCheckpointId, -1);
    EXPECT_NE(game.checkpointData, nullptr) << "the level starts from an image of the checkpoint";
    // A level started without a checkpoint runs no command.
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str();
    EXPECT_EQ(veskaData<int32_t>(program, a.offsetOf(counter)), 1);

    gCheckpointId = 3;
    error = "";
    EXPECT_FALSE(game.gameLoopStart(false, error));
    EXPECT_NE(std::string(error.c_str()).find("Could not load checkpoint 'Gone'"), std::string::npos)
        << error.c_str();
    game.gameLoopStop(true);
    gCheckpointId = 3;
    EXPECT_DEATH(game.gameLoop(), "Can't start game loop.  .*Could not load checkpoint 'Gone'");
    gCheckpointId = -1;
}

// The end of a level's frame loop forgets the level's mirrors.
TEST_F(FrameLoop, TheEndOfTheFrameLoopForgetsTheMirrors) {
    DynamicString error;
    ASSERT_TRUE(game.gameLoopStart(false, error)) << error.c_str();
    CMirrorGizmo mirror;
    gMirrorGizmoManager->add(&mirror);
    mirror.setRenderTextureIndex(2);
    game.gameLoopStop(true);
    EXPECT_EQ(gMirrorGizmoManager->gizmoCount, 0);
    EXPECT_EQ(mirror.renderTextureIndex, -1);
}

TEST_F(FrameLoop, ATimeFactorOfZeroProcessesNoActor) {
    CProbe probe;
    probe.actorFlags |= CActorBase::eFlagProcessing;
    game.processList[0] = &probe;
    game.processCount = 1;
    game.processActors(0.0f);
    EXPECT_EQ(probe.processed, 0);
    game.processActors(1.0f / 30.0f);
    EXPECT_EQ(probe.processed, 1);
    EXPECT_EQ(game.processDeltaT, 1.0f / 30.0f);

    game.initFrameTime();
    gTimeFactor->setCheatTimeFactor(0.0f);
    EXPECT_EQ(game.computeFrameTime(60.0f), 0.0f);
    EXPECT_GT(videoDeltaT, 0.0f); // the video frame still took its time
    gTimeFactor->setCheatTimeFactor(1.0f);
    const float dt = game.computeFrameTime(60.0f);
    EXPECT_NEAR(dt, 1.0f / 60.0f, 0.002f);
    game.processCount = 0;
}

// Counts its presentations and notes how many probe frames had run by each.
class CPresentingCharacter : public testsupport::CTestCharacter {
public:
    void processPresentationPostPose(float) override {
        int ran = 0;
        for (const CProbe* p : probes) ran += p->processed;
        probeFramesBefore.push_back(ran);
    }
    std::vector<const CProbe*> probes;
    std::vector<int> probeFramesBefore;
};

// Keeps the process list the test laid out: the level has no actors to build
// one from.
class CLaidOutGame : public CFrameLoopGame {
public:
    void buildActorProcessList() override {}
};

// The characters' posing is finished once a frame, in the walk once as many
// entries as there are characters have run; with fewer entries than
// characters, after the walk.
TEST_F(FrameLoop, CharactersPresentOnceAFrameWhereTheWalkPassesTheCharacterCount) {
    const struct {
        int characterCount;
        int probesBefore; // probe frames run before the presentation
    } cases[] = {{1, 0}, {3, 2}, {4, 3}, {5, 3}};
    for (const auto& c : cases) {
        CLaidOutGame laidOut;
        gGame = &laidOut;
        CPresentingCharacter characters[5];
        CProbe probes[3];
        laidOut.processList[0] = &characters[0];
        for (int i = 0; i < 3; ++i) {
            probes[i].actorFlags |= CActorBase::eFlagProcessing;
            laidOut.processList[i + 1] = &probes[i];
            characters[0].probes.push_back(&probes[i]);
        }
        laidOut.processCount = 4;
        // The characters beyond the first are out of range: listed, not processed.
        for (int i = 0; i < c.characterCount; ++i) laidOut.characterList[i] = &characters[i];
        laidOut.characterCount = c.characterCount;
        laidOut.frameTime = 1.0f / 30.0f;
        laidOut.simStepPrePhysics();
        EXPECT_EQ(characters[0].probeFramesBefore, std::vector<int>{c.probesBefore}) << c.characterCount;
        for (int i = 1; i < c.characterCount; ++i)
            EXPECT_EQ(characters[i].probeFramesBefore.size(), 1u) << c.characterCount;
        // A frame time of 0 processes no actor, and the posing still finishes.
        laidOut.frameTime = 0.0f;
        laidOut.simStepPrePhysics();
        EXPECT_EQ(characters[0].probeFramesBefore.size(), 2u) << c.characterCount;
        EXPECT_EQ(probes[0].processed, 1) << c.characterCount;
        laidOut.processCount = laidOut.characterCount = 0;
    }
    gGame = &game;
}

// Counts the network object's polls.
class CCountingNetwork : public CQELNetwork {
public:
    void poll() override { ++polls; }
    int polls = 0;
};

// The light queue holds the lights of one frame: each simulated frame starts
// it empty, and the network is polled once a simulated frame.
TEST_F(FrameLoop, EachSimulatedFrameStartsWithAnEmptyLightQueueAndPollsTheNetwork) {
    CCountingNetwork network;
    CQELNetwork* const savedNetwork = gNetwork;
    gNetwork = &network;
    gDynamicLightQueue->count = 0;
    std::vector<int> queued;
    const CVector at(0, 2, 0);
    game.onFrame = [&](int frame) {
        queued.push_back(gDynamicLightQueue->count);
        // Two glows a frame, as the level's lit actors queue theirs (lighting
        // actors only: the test's level has no set to light).
        gDynamicLightQueue->addGlowNextFrame(&at, 4.0f, 0xFFFFFFFFu, 2, 0, 1);
        gDynamicLightQueue->addGlowNextFrame(&at, 2.0f, 0xFF0000FFu, 2, 0, 1);
        if (frame == 3) game.simulationPaused = true;
        if (frame == 5) quitLevel = true;
    };
    game.gameLoop();
    gNetwork = savedNetwork;
    // The paused fourth frame keeps the third's lights; its own go on top.
    EXPECT_EQ(queued, (std::vector<int>{0, 0, 0, 2, 4}));
    EXPECT_EQ(network.polls, 3);
    game.simulationPaused = false;
    gDynamicLightQueue->count = 0;
}

// A hero the first local player controls.
class CLocalHero : public CProbe {
public:
    int getLocalPlayerIndex() const override { return 0; }
};

TEST_F(FrameLoop, ScriptButtonBindingsAreClearedAtTheStartAndCalledWhileNoMenuIsOpen) {
    host::resetInput();
    initControls();
    CLocalHero player;
    gHeroList[0] = &player;
    VeskaAssembler a{"buttons"};
    const int counter = a.variable(4);
    a.function("void onA()");
    a.op(EVeskaOpcode::ADDI, VeskaAssembler::var(counter), VeskaAssembler::var(counter),
         VeskaAssembler::imm16(1));
    a.op(EVeskaOpcode::RET);
    VeskaProgram* program = loadVeskaProgramOrFail(a);
    ASSERT_NE(program, nullptr);
    const uint32_t onA = static_cast<uint32_t>(VeskaVirtualMachine::findExport("void onA()")->value);

    // A binding left by the previous level is gone once this one starts.
    VeskaInputEvents::eventMappings[0].command.setFunctionAddress(onA);
    // Bound in the first frame; pressed twice, the second time under the menu.
    game.onFrame = [&](int frame) {
        if (frame == 1) {
            EXPECT_EQ(VeskaInputEvents::eventMappings[0].command.getKind(), CEventBase::eEventNoOp);
            VeskaInputEvents::eventMappings[0].command.setFunctionAddress(onA);
        }
        if (frame == 12) gInGameMenu->enabled = 1;
        if (frame == 20) quitLevel = true;
    };
    testsupport::setTimelineFromNow("f10 press 0 A\nf14 release 0 A\nf30 press 0 A\nf34 release 0 A\n");
    game.gameLoop();
    EXPECT_EQ(game.frames, 20);
    EXPECT_EQ(veskaData<int32_t>(program, a.offsetOf(counter)), 1);
    FastString error;
    VeskaInputEvents::onLevelSetup(error);
    killControls();
    host::resetInput();
}

// Counts the saves the frame loop starts.
class CCountingProfile : public PlayerProfile {
public:
    uint32_t save() override { return ++saves, 1; }
    void saveNewGame() override { ++newGameSaves; }
    int saves = 0, newGameSaves = 0;
};

TEST_F(FrameLoop, ARequestedSaveWaitsForTheFadeAndRunsOnce) {
    CCountingProfile profile;
    PlayerProfile* const savedProfile = gPlayerProfile;
    gPlayerProfile = &profile;
    const struct {
        bool fadeDone, newGame;
        int saves, newGameSaves;
    } kCases[] = {{false, false, 0, 0}, {true, false, 1, 0}, {true, true, 0, 1}};
    for (const auto& c : kCases) {
        profile.saves = profile.newGameSaves = 0;
        profile.saveRequested = 1;
        profile.newGameSave = c.newGame;
        profile.saveDelayTimer = 0;
        game.screenFadeDone = c.fadeDone;
        bool simulate = true;
        game.processAnySaveIO(&simulate);
        game.processAnySaveIO(&simulate); // the request is spent by the first
        EXPECT_TRUE(simulate);
        EXPECT_EQ(profile.saves, c.saves);
        EXPECT_EQ(profile.newGameSaves, c.newGameSaves);
        EXPECT_EQ(profile.saveRequested, c.fadeDone ? 0 : 1);
        EXPECT_EQ(profile.saveDelayTimer, c.fadeDone ? 1.5f : 0.0f);
    }
    gPlayerProfile = savedProfile;
}

// --- the start-up screens ----------------------------------------------------------------------

class StartupScreens : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        disc.mount();
        CMini3D::cacheTextureUngracefully(&picture);
        host::resetInput();
        initControls();
        saved = gGame;
        gGame = &game;
        game.initFrameTime();
    }
    void TearDown() override {
        gGame = saved;
        killControls();
        host::resetInput();
        CMini3D::releaseTexture(&picture);
    }
    // Runs one page and returns the frames it presented.
    uint32_t page(int seconds, bool strap) {
        const uint32_t before = host::framesPresented();
        wiistrapreminders(picture, seconds, strap);
        return host::framesPresented() - before;
    }
    testsupport::TestDisc disc;
    textureStruct picture = {0, 0, "ui\\legal.tga"};
    CGame game;
    CGame* saved = nullptr;
};

TEST_F(StartupScreens, AnUntouchedPageRunsItsTimeAndFadesByFrame) {
    game.startupFadeIn = true;
    // A frame every other retrace: 30 a second.
    const uint32_t frames = page(5, true);
    EXPECT_GE(frames, 150u);
    EXPECT_LE(frames, 152u);
    EXPECT_TRUE(game.startupScreenExpired);
    EXPECT_FALSE(game.startupSkipped);
    EXPECT_FLOAT_EQ(game.startupScreenAlpha, 1.0f); // faded in within its first half second
    game.startupFadeIn = false;
    game.startupFadeOut = true;
    page(5, true);
    EXPECT_FLOAT_EQ(game.startupScreenAlpha, 0.0f);
}

TEST_F(StartupScreens, AnEarlyPressIsDroppedAndALaterOneShortensThePage) {
    // 0.5 s into the first page, and held: ignored, and not kept for later.
    testsupport::setTimelineFromNow("f30 press 0 A\n");
    EXPECT_GE(page(5, true), 150u);
    EXPECT_FALSE(game.startupSkipped);

    // A legal screen: a press after 1.5 s leaves half a second, fading out.
    game.startupScreenExpired = false;
    game.startupFadeIn = game.startupFadeOut = true;
    testsupport::setTimelineFromNow("f1 release 0 A\nf120 press 0 A\nf122 release 0 A\n");
    const uint32_t frames = page(10, false);
    EXPECT_GE(frames, 74u); // 2 s, then half a second
    EXPECT_LE(frames, 78u);
    EXPECT_TRUE(game.startupSkipped);
    EXPECT_FLOAT_EQ(game.startupScreenAlpha, 0.0f);
}

// The page's picture, as the last presented frame drew it: the whole screen in
// the page's texture (16 x 16 texels, sampled from corner to corner, unlike the
// clear's quad), white at the screen's opacity, blended by its alpha.
TEST_F(StartupScreens, ThePictureCoversTheScreenAtTheScreensOpacity) {
    const struct {
        float alpha;
        int drawnAlpha; // -1: no picture is drawn
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.3f, 76}, {0.0f, -1}};
    for (const auto& c : cases) {
        game.startupScreenAlpha = c.alpha;
        game.startupFadeIn = game.startupFadeOut = false;
        page(1, false);
        std::vector<const host::GXDraw*> pictures;
        for (const host::GXDraw& d : host::gxFinishedDraws(0))
            if (d.state->texMap[0].loaded && d.state->texMap[0].obj.width == 16 && d.count == 4 &&
                d.vertices[2].tex[0][0] == 1.0f)
                pictures.push_back(&d);
        if (c.drawnAlpha < 0) {
            EXPECT_TRUE(pictures.empty()) << c.alpha;
            continue;
        }
        ASSERT_EQ(pictures.size(), 1u) << c.alpha;
        const host::GXDraw& d = *pictures[0];
        ASSERT_EQ(d.count, 4);
        EXPECT_EQ(d.vertices[0].pos[0], 0.0f);
        EXPECT_EQ(d.vertices[0].pos[1], 0.0f);
        EXPECT_EQ(d.vertices[2].pos[0], static_cast<float>(PIXX));
        EXPECT_EQ(d.vertices[2].pos[1], static_cast<float>(PIXY));
        EXPECT_EQ(d.vertices[0].tex[0][0], 0.0f);
        EXPECT_EQ(d.vertices[2].tex[0][0], 1.0f);
        for (int v = 0; v < 4; ++v) {
            const uint8_t* rgba = d.vertices[v].clr[0];
            EXPECT_EQ(rgba[0] & rgba[1] & rgba[2], 255) << c.alpha;
            EXPECT_EQ(rgba[3], c.drawnAlpha) << c.alpha;
        }
        EXPECT_EQ(d.state->blendMode, GX_BM_BLEND) << c.alpha;
    }
}

TEST_F(StartupScreens, OnceAPageHasExpiredAStrapPageTakesAPressAtOnce) {
    game.startupScreenExpired = true;
    testsupport::setTimelineFromNow("f10 press 0 A\nf12 release 0 A\n");
    const uint32_t frames = page(5, true);
    EXPECT_GE(frames, 19u); // a sixth of a second, then half a second
    EXPECT_LE(frames, 23u);
    EXPECT_TRUE(game.startupSkipped);
}

} // namespace
} // namespace game_game_loop_test
