// The sample disc's levels run inside the test process: a game whose frame
// loop ends after a set number of frames, and the start-up and take-down
// around one level's run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/game.h"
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

// The sample disc's level run in this process: read, made ready and run
// through the frame loop for a number of frames; everything is taken down
// again at the end.
class LevelRun {
public:
    static constexpr uint32_t kLevelRunSeed = 12345;
    explicit LevelRun(const std::string& disc);
    ~LevelRun();
    LevelRun(const LevelRun&) = delete;
    LevelRun& operator=(const LevelRun&) = delete;

    void run(const char* level, int frames);

    std::optional<FileSystemScope> fileSystem;
    CFrameLimitedGame game;
    CGame* saved = nullptr;
};

} // namespace testsupport
