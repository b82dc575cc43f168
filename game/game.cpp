// The game's main program and the game object. So far the program starts
// nothing and returns.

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

void CGame::gameLoopPause(bool, bool) {
    gameLoopPaused = true;
}

void CGame::gameLoopGo(bool, bool) {
    gameLoopPaused = false;
    resetIdleControlTimers();
    setMenuControlMode(0);
}

SController* CGame::getPlayerPhysicalController(int player) {
    return player >= 0 && player <= 3 ? &gController[player] : nullptr;
}

void CGame::getLevelTitleForLoadScreen(char* out, char* level) {
    std::snprintf(out, SOnScreenMessage::kTextSize, "%s", level ? level : "");
}

void CGame::getLevelDescriptionForLoadScreen(char* out, char*) {
    out[0] = 0;
}
