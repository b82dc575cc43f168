// The game's script globals: the game-wide functions level scripts call.
#pragma once

class GameGlobals {
public:
    // Exports every global function to the script machine.
    static void initClass_IMPL();
};
