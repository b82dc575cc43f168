// The game's main program and the game object. So far the program starts
// nothing and returns, and no level-load thread is ever started.

#include "game/game.h"
#include "platform/gcrun.h"

namespace {
CGame ourGame;
} // namespace

CGame* gGame = &ourGame;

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
