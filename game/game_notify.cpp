// The game's side of what the platform tells it: the lost-Remote and
// missing-Nunchuk messages, shown in the game's message slots while the game
// waits paused for the Remote; and the load thread and the sound, stopped
// while the platform's own screens wait for the player.

#include "game/game.h"

#include "entity/game_base.h"

#include "platform/system_screen.h"
#include "platform/wiicont.h"
#include "render/bitfont.h"
#include "sound/st_sound_engine.h"
#include "ui/InGameMenu.h"

namespace {

constexpr float kForever = 1e14f; // a message duration that never runs out

const char* const kRemoteLostText = "Communications with the Wii Remote have been interrupted.";
const char* const kConnectNunchukText = "Connect Nunchuk to the Wii Remote.";

void showControllerMessage(const char* text, bool& flag) {
    gGame->displayMessage2(text, kForever, 0, -1, -1, eTextAlignCenter, true, 0xFFFFFFFFu, nullptr, 0.5f);
    flag = true;
}

void pauseForController() {
    gGame->gameLoopPause(false, false);
    gGame->pausedByController = true;
}

void resumeFromController() {
    if (gInGameMenu->enabled || gInGameDialog->shown) return;
    gGame->pausedByController = false;
    gGame->gameLoopGo(false, false);
}

void remoteLost() {
    if (!gGame->screenFadeDone || gGame->remoteMessageShown) return;
    showControllerMessage(kRemoteLostText, gGame->remoteMessageShown);
    if (gGame->screenFadeTime == 0) pauseForController();
}

void nunchukConnected() {
    if (!gGame->screenFadeDone || !(gGame->remoteMessageShown || gGame->nunchukMessageShown)) return;
    gGame->resetMessages2();
    gGame->remoteMessageShown = gGame->nunchukMessageShown = false;
    gForceFeedback->disable(0);
    resumeFromController();
    gForceFeedback->enable(0);
}

// The Remote alone, or an extension the game cannot use: ask for the Nunchuk.
void nunchukMissing() {
    if (gGame->screenFadeTime != 0 || !gGame->screenFadeDone) return;
    showControllerMessage(kConnectNunchukText, gGame->nunchukMessageShown);
    pauseForController();
}

void remoteConnected() {
    if (!gGame->screenFadeDone || !gGame->remoteMessageShown) return;
    gGame->resetMessages2();
    gGame->remoteMessageShown = false;
    resumeFromController();
}

bool vibrationEnabled() {
    return gPlayerVibrationEnabled != 0;
}

int32_t frameTicks() {
    return deltaT;
}

} // namespace

void registerControllerNotifications() {
    gControllerNotifications = {remoteLost,      nunchukConnected, nunchukMissing,
                                remoteConnected, vibrationEnabled, frameTicks};
}

void registerSystemScreenGame() {
    gSystemScreenGame = {
        [] {
            if (gGame->isLoadThreadActive()) gGame->killLoadThread();
        },
        [](bool on) { gSound->pause(on, true); },
        [](bool on) {
            if (on)
                gGame->gameLoopPause(false, false);
            else
                gGame->gameLoopGo(false, false);
        },
        [] { gGame->homeIconFrame = -1; },
        [](char* title, char* description) {
            gGame->getLevelTitleForLoadScreen(title, gLevelToLoad);
            gGame->getLevelDescriptionForLoadScreen(description, gLevelToLoad);
        },
    };
}
