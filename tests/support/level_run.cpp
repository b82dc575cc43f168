// The in-process level run.

#include "tests/support/level_run.h"

#include <gtest/gtest.h>

#include "animation/skeleton.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "game/game_main.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sound/st_sound_engine.h"
#include "tests/support/render_support.h"

namespace testsupport {

LevelRun::LevelRun(const std::string& disc) {
    host::setSetting("DISC", disc.c_str());
    DVDInit();
    fileSystem.emplace();
    bindRenderer();
    // Characters pose from the scratch stack the program makes at start-up,
    // and their models go to the skeletal caches it readies, which the level
    // change empties.
    if (!gScratchMemory) initScratchMemory();
    initSkeletalSystem();
    VeskaVirtualMachine::init();
    gSweepObjects->init();
    gPhysics->init();
    registerClasses();
    // The sound bank, whose menu cue every level's dialog caches.
    gSound->init("Tolvane", false);
    // The levels load the disc's packages, whose chunks go to the handlers
    // the program registers at start-up (once: the table is process-wide).
    static const bool handlers = (game.registerPackageLoadHandlers(), true);
    (void)handlers;
    saved = gGame;
    gGame = &game;
    // Each level run draws from the shared generator seeded afresh, as the
    // program's start seeds it, so that no run depends on the runs before it
    // in the same process.
    gRandomNumber = kLevelRunSeed;
}

LevelRun::~LevelRun() {
    game.unloadLevel();
    game.unloadEverything();
    // As the game's level change does: what the level cached goes, so that
    // no later test of the process finds its models still holding their
    // materials.
    game.resetCaches();
    gGame = saved;
    gSound->kill();
    gPhysics->kill();
    VeskaVirtualMachine::kill();
}

void LevelRun::run(const char* level, int frames, const char* expectedWarning) {
    game.frameLimit = frames;
    DynamicString error;
    ASSERT_TRUE(game.loadLevel(level, error)) << error.c_str();
    CStrList errors, warnings;
    ASSERT_TRUE(game.getReady(errors, warnings)) << (errors.count ? errors.get(0) : "");
    EXPECT_EQ(errors.count, 0);
    if (expectedWarning) {
        ASSERT_EQ(warnings.count, 1);
        EXPECT_STREQ(warnings.get(0), expectedWarning);
    } else {
        EXPECT_EQ(warnings.count, 0) << (warnings.count ? warnings.get(0) : "");
    }
    game.gameLoop();
    EXPECT_EQ(game.frames, frames);
}

} // namespace testsupport
