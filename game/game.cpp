// The game's main program and the game object. So far the program starts
// nothing and returns, no level-load thread is ever started, and the second
// message set only keeps its texts.

#include "game/game.h"
#include "render/bitfont.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"

#include <cstdio>
#include <cstring>

namespace {
CGame ourGame;
} // namespace

CGame* gGame = &ourGame;
uint8_t gPlayerVibrationEnabled = 1;

int mainProgram(int, char**) {
    return 0;
}

void CGame::killLoadThread() {
    if (!loadThreadMutex) return; // never started
    for (;;) {
        lockMutex(loadThreadMutex);
        loadThreadQuit = true;
        if (!loadThreadActive) break;
        unlockMutex(loadThreadMutex);
        sleepThread(0.1);
    }
    unlockMutex(loadThreadMutex);
}

void CGame::displayMessage2(const char* text, float duration, int, int, int, ETextAlignX, bool, unsigned int,
                            CBitFont*, float) {
    if (messages2Count == kMaxMessages2) {
        std::memmove(&messages2[0], &messages2[1], sizeof messages2[0] * (kMaxMessages2 - 1));
        --messages2Count;
    }
    SMessage2& m = messages2[messages2Count++];
    std::snprintf(m.text, sizeof m.text, "%s", text ? text : "");
    m.duration = duration;
}

SController* CGame::getPlayerPhysicalController(int player) {
    return player >= 0 && player <= 3 ? &gController[player] : nullptr;
}

void CGame::resetMessages2() {
    messages2Count = 0;
}

void CGame::gameLoopPause(bool, bool) {
    gameLoopPaused = true;
}

void CGame::gameLoopGo(bool, bool) {
    gameLoopPaused = false;
    resetIdleControlTimers();
    setMenuControlMode(0);
}

void CGame::getLevelTitleForLoadScreen(char* out, char* level) {
    std::snprintf(out, kMessage2Length, "%s", level ? level : "");
}

void CGame::getLevelDescriptionForLoadScreen(char* out, char*) {
    out[0] = 0;
}
