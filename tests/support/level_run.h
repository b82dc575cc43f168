// A sample-disc level run inside the test process: the disc mounted, the
// renderer, the VM, physics, the classes and the sound bank up as the
// program's start-up makes them; a level read, made ready and run through the
// frame loop for a fixed number of frames; everything taken down at the end.
// The run has a fresh NAND of its own: a level that loads or saves the player
// profile finds none, and leaves nothing beside the test binaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/game.h"
#include "tests/support/nand_fixture.h"
#include "tests/support/singleton_scopes.h"

namespace testsupport {

// Ends the frame loop after a fixed number of frames.
class CFrameLimitedGame : public CGame {
public:
    bool processGameMenu() override {
        if (++frames == frameLimit) quitLevel = true;
        return CGame::processGameMenu();
    }
    int frames = 0, frameLimit = 0;
};

class LevelRun {
public:
    static constexpr uint32_t kLevelRunSeed = 12345;
    explicit LevelRun(const std::string& disc);
    ~LevelRun();
    LevelRun(const LevelRun&) = delete;
    LevelRun& operator=(const LevelRun&) = delete;

    // Loads the level, makes it ready (no error; no warning, or the one warning
    // given) and runs it for that many frames; fails the test otherwise.
    void run(const char* level, int frames, const char* expectedWarning = nullptr);

    // The program's classes are registered afresh for each run (the script VM
    // is made anew with them) and unregistered after it, so that runs in one
    // process never fill the class table.
    ClassRegistryScope classes;
    TestNand nand;
    std::optional<FileSystemScope> fileSystem;
    CFrameLimitedGame game;
    CGame* saved = nullptr;
};

} // namespace testsupport
