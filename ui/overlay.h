// The HUD overlay and the loading screen's level indicator. So far the calls
// the game shell makes on them: the overlay draws no element yet, and the
// indicator keeps the texts it is given.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "game/TournamentWell.h"

class CStrList;
class String;

// The kinds of message the overlay shows.
enum EHudMessage : int32_t { eHudMessageContext = 1 };

class COverlay {
public:
    void init() {}
    void kill() {}
    void reset() {}
    bool cache(String&, CStrList&) { return true; }
    void process(float) {}
    void render() {}
    // Where the player's angler stood when it was set up: the fish finder
    // measures from there.
    void setStartPosition(const CVector& p) { startPosition = p; }
    const CVector& getStartPosition() const { return startPosition; }
    // A message of a kind for some seconds (-1: until replaced); the overlay
    // shows no message in this game.
    void displayMessage(EHudMessage, const char*, float) {}

    // The player's live well and the fish classes that count in the current
    // tournament.
    TournamentWell tournamentWell;

    // The claim panel a landed fish puts up in the mode without a tag; so far
    // only whether it is raised and shown.
    struct SClaimPanel {
        bool raised = false;
        bool shown = false;
    } claimPanel;

private:
    CVector startPosition{0.0f, 0.0f, 0.0f};
};
extern COverlay* gOverlay;

class CLevelIndicator {
public:
    static constexpr int kTextSize = 256;

    void setBackgroundTexture(const char* name);
    void setLevelTitle(const char* title);
    void setLevelDescription(const char* description);
    // The progress text of the level being loaded.
    void update(const char* text, int);
    void done() { active = false; }
    void cleanUp() { active = false; }

    int32_t lakeIndex = -1; // the lake of the level being loaded, -1 for none
    bool active = false;
    char backgroundTexture[kTextSize] = {};
    char levelTitle[kTextSize] = {};
    char levelDescription[kTextSize] = {};
    char lastUpdate[kTextSize] = {};
};
extern CLevelIndicator* gLevelIndicator;
