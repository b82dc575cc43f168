// The game's script globals: the game-wide functions level scripts call, and
// the free functions behind them.
#pragma once

#include <cstdint>

class GameGlobals {
public:
    // Exports the message slots' enumeration and every global function, in
    // the order of kGameGlobalExports.
    static void initClass_IMPL();
};

// One exported global function: its prototype and its proxy.
struct SGameGlobalExport {
    const char* prototype;
    void (*proxy)(void*);
};
extern const SGameGlobalExport kGameGlobalExports[];
extern const int kGameGlobalExportCount;

// A message in the dialog slot at a depth of the screen, while subtitles are on.
void displayDialog(const char* text, float duration, int slot, float yDepthPercent);
// "<text> <weight> pound <species>." near the top of the screen.
void displayWeight(const char* text, float weight, const char* species, float duration, int slot);
// Every character's walk orders cancelled.
void cancelWalkToOnAllCharacters();
// Restarts the level at the checkpoint of that name (without regard to case);
// an unknown name leaves the level running.
void loadCheckpoint(const char* name);
// Unlocks the item of that name in every inventory of the shop.
void unlockItem(const char* name);
// In the "Tackle Box" (or the "Garage" for a boat), every inventory holding an
// item of that name unlocks it and holds one more.
void winItem(const char* name, bool isBoat);
void enableFishing(bool on);
// The career's challenges are over: the front end goes to the credits.
void endOrvantaChallenges();
// The hero's boat speed in miles per hour; 0 without an angler hero or a boat.
float getBoatSpeed();
void startCastingScoreEffect(int points);
// Locks (or unlocks) the local player's controls and the keyboard: presses
// are not seen while locked.
void ignorePlayerInput(bool on);
// The profile saves after the next finished fade.
void setNeedToSave();
// The gift card at a depth of the screen, for an angler hero.
void displayGiftCard2(float yDepthPercent);
// Back to the outdoor front end, at the lake chooser.
void gotoMainMenuOutDoor();

// Front-end state the game and its pause menu read (the front end defines and
// keeps them): the next front-end level goes straight to the main menu; the
// store's chosen lake, -1 when the lake was entered from the lake chooser.
extern bool g_go_straight_to_mainmenu;
extern int32_t g_orvanta_selected_level_index;
