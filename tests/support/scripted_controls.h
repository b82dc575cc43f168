// The first player's logical controls scripted by tests: each control is
// written into the controller record its mapping reads (a button held or
// let go, an axis value), so the game reads it as it would a Remote's.
#pragma once

#include "game/game.h"

namespace testsupport {

// Puts the first player on port 0 with the chosen scheme and an empty record;
// the destructor empties the record again and restores the default scheme.
class ScriptedControls {
public:
    explicit ScriptedControls(bool defaultScheme = true);
    ~ScriptedControls();
    ScriptedControls(const ScriptedControls&) = delete;
    ScriptedControls& operator=(const ScriptedControls&) = delete;

    // An axis takes the value; a button is held while the value is above 0
    // (a change from let go to held is a new press).
    void set(ELogicalControl control, float value);
    // Every button let go and every axis at 0.
    void releaseAll();

private:
    int savedPort;
};

} // namespace testsupport
