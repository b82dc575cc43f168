// Helpers private to the angler's own files: the local player's logical
// controls as the angler's control routines read them, and the trigger edges
// they keep between frames.
#pragma once

#include "angler/Angler.h"
#include "game/game.h"
#include "platform/keys.h"

namespace anglerlocal {

inline SControlInstance* localControls() {
    return gGame ? gGame->getLocalPlayerLogicalControls() : nullptr;
}

// The analogue value (1 or 0 for a button).
inline float controlValue(int control) {
    SControlInstance* c = localControls();
    return c ? c->getControlState(control) : 0.0f;
}

inline bool controlHeld(int control) {
    return controlValue(control) > 0.0f;
}

// A new press, taken (so it acts once).
inline bool controlNewlyPressed(int control) {
    SControlInstance* c = localControls();
    return c && c->debounce(control);
}

inline bool usingDefaultController() {
    return !gGame || gGame->usingDefaultController;
}

// A keyboard key acts once while the shared keyboard flag is clear.
inline bool keyboardKeyFresh(int key) {
    return gKey && gKey->pressed(key) && !CAngler::_keyboardDebounced;
}

inline bool inCastingChallenge() {
    return gGame && gGame->getGameMode() == eGameModeCasting;
}

// The cast trigger's value at the previous call of the aiming and of the
// trolling controls, each edge its own; one local angler casts, so the edges
// are program-wide.
inline float aimingTriggerLast = 0.0f;
inline float trollingTriggerLast = 0.0f;

} // namespace anglerlocal
