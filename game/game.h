// The game object and the main program.
#pragma once

// The game's main program: runs the whole game; called once by the entry.
int mainProgram(int argc, char** argv);
