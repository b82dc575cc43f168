// The console shell's modal pieces: the HOME Button Menu, which takes over the
// screen, the Remotes and the sound until the player leaves it, and the loading
// indicator, a thread that draws the loading screen while a level loads.
#pragma once

#include "sdk/hbm.h"

// The menu's set-up record: its data files, work memory and settings.
extern HBMDataInfo hbmDataInfo;
// Once set, the menu's data files stay in memory between menus.
extern bool keepHomeButtonCached;

// Loads the menu's data files and sound and keeps them for the run.
void cacheHomeButtonAssets();
void wiiHomeButtonInitInfo(HBMDataInfo* info);
void wiiHomeButtonInitSound();
// A disc file read whole into MEM2 (size rounded up to 32, 64-byte aligned);
// null when it cannot be opened or MEM2 cannot hold it.
void* wiiHomeButtonReadDvdFile(const char* path);
// The Remotes' samples for the menu.
void wiiHomeButtonProcessControllerData(HBMControllerData* data);
// Runs the menu when HOME was pressed on a Remote (or when forced); 1 if it ran.
// Returns only when the player goes back to the game.
int wiiHandleHomeButton(bool force);

// The loading screen, drawn by its own thread at priority 15 (the caller drops
// to 16) until it is ended.
int wiiStartThreadedLoadIndicator(const char* icon, const char* homeIcon, const char* background);
// Stops it: 0, or -1 when none runs.
int wiiEndThreadedLoadIndicator();
bool wiiIsThreadedLoadIndicatorRunning();
