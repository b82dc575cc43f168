// The game's main program. So far it starts nothing and returns.

#include "game/game.h"

int mainProgram(int, char**) {
    return 0;
}
