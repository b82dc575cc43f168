// The game's script globals: the game-wide functions level scripts call.
#pragma once

class GameGlobals {
public:
    // Exports every global function to the script machine.
    static void initClass_IMPL();
};

// In the "Tackle Box" (or the "Garage" for a boat), every inventory holding an
// item of that name unlocks it and holds one more.
void winItem(const char* name, bool isBoat);

// Locks (or unlocks) the local player's controls and the keyboard: presses
// are not seen while locked.
void ignorePlayerInput(bool on);
