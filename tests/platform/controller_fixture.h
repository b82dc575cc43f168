// A controller fixture: the host's Remotes back to their start state, the game
// object's message and pause state cleared, the controls started.
#pragma once

#include "entity/game_base.h"
#include "game/game.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "sdk/host_input.h"
#include "ui/InGameMenu.h"

#include <gtest/gtest.h>

class ControllerTest : public testing::Test {
protected:
    void SetUp() override {
        host::resetInput();
        resetGame();
        initControls();
    }
    void TearDown() override {
        killControls();
        host::resetInput();
        resetGame();
    }

    static void resetGame() {
        gGame->resetMessages2();
        gGame->gameLoopPaused = false;
        gGame->remoteMessageShown = gGame->nunchukMessageShown = false;
        gGame->screenFadeDone = true;
        gGame->screenFadeTime = 0;
        gGame->pausedByController = false;
        gInGameMenu->enabled = 0;
        gInGameDialog->shown = 0;
        gPlayerVibrationEnabled = 1;
        wiiUsePointer = false;
        disableControlPolling = false;
        setMenuControlMode(0);
        clearInput();
        gKey->disabled = 0;
        deltaT = 2184;
        videoDeltaT = 1.0f / 30.0f;
    }

    static SController& remote() { return gController[0]; }
    // The second set's warning (slot 0), or "" when it shows none.
    static const char* lastMessage() {
        return gGame->messages2[0].isShowing() ? gGame->messages2[0].text : "";
    }
    // How many messages of the second set show.
    static int messages2Showing() {
        int n = 0;
        for (const SOnScreenMessage& m : gGame->messages2) n += m.isShowing();
        return n;
    }
};
