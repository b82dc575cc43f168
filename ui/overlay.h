// The HUD overlay and the loading screen's level indicator, which keeps the
// texts it is given.
#pragma once

#include <cstdint>

#include "game/TournamentWell.h"
#include "render/texture.h"
#include "ui/hud_attraction.h"
#include "ui/hud_boatrace.h"
#include "ui/hud_fishfinder.h"
#include "ui/hud_menuhints.h"
#include "ui/hud_meters.h"
#include "ui/hud_tournament.h"
#include "ui/overlay_element.h"

class CStrList;
class String;

// The kinds of message the overlay shows.
enum EHudMessage : int32_t { eHudMessageContext = 1 };

// The overlay's two elements that the front end switches.
enum EOverlayElement : int32_t {
    eOverlayMenuButtonHints = 0,
    eOverlayLevelSelectionHints = 1,
};

// The root of the HUD: every element of play, held by value and never made or
// destroyed during play. The list of children (made by init) is the order of
// processing and drawing: later elements draw over earlier ones.
class CHudRootElement : public CHudElement {
public:
    CHudRootElement();
    // Adds the elements as children and resets each.
    void init() override;
    // Each child takes its input, and an enabled one is processed; the root's
    // own tracks and state stand still.
    void process(float dt) override;

    HUDLureStats lureStats;
    HUDBoatSpeedometer boatSpeedometer;
    HUDAquariumInfo aquariumInfo;
    HUDMenuButtonHints menuButtonHints;
    HUDLevelSelectionHints levelSelectionHints;
    HUDLineTensionMeter lineTensionMeter;
    HUDDragAdjustment dragAdjustment;
    HUDTournamentWellDisplayWindow tournamentWellDisplayWindow;
    // The player's live well and the fish classes that count in the current
    // tournament.
    TournamentWell tournamentWell;
    HUDFishFinder fishFinder;
    HUDMiniMapBoatRace miniMapBoatRace;
    HUDReputationMeter reputationMeter;
    HUDFishStamina fishStamina;
    HUDTourneyInfo tourneyInfo;
    HUDGiftCard giftCard;
    HUDAttractionMeter attractionMeter;
};

// The heads-up display of play, one static object; the game drives it through
// gOverlay.
class COverlay {
public:
    void init() { root.init(); }
    void kill() { root.cleanUp(); }
    void reset() { root.reset(); }
    bool cache(String& error, CStrList& warnings) { return root.cache(error, warnings); }
    void process(float dt) { root.process(dt); }
    // Clears the depth buffer and draws the elements, while the overlay is
    // enabled.
    void render();
    // A message of a kind for some seconds (-1: until replaced); the overlay
    // shows no message in this game.
    void displayMessage(EHudMessage, const char*, float) {}
    // Element 0 takes on, mode and flag; element 1 takes on and, when given,
    // the text (at most 255 characters); any other element nothing.
    void switchOverlayElement(EOverlayElement element, bool on, int mode, bool flag, char* text);

    bool overlayEnabled = false; // the game's overlay switch
    CHudRootElement root;
};
extern COverlay* gOverlay;

// The level-loading indicator: it keeps the loading screen's texts, which the
// loading-indicator thread shows from the game object, and draws nothing
// itself (it is never active in this game).
class CLevelIndicator {
public:
    static constexpr int kTextSize = 256;
    static constexpr int kDescriptionSize = 1024;

    // Each copies its text, cut to fit; null leaves the field as it was.
    void setBackgroundTexture(const char* name);
    void setLevelTitle(const char* title);
    void setLevelDescription(const char* description);
    // Pumps the game's notifications; the progress text goes to the event
    // log, and nothing is drawn while the indicator is inactive.
    void update(const char* text, int);
    // Inactive; the engine time.
    int32_t done();
    // Lets go of the background texture.
    void cleanUp();

    int32_t lakeIndex = -1; // the loading-screen flag: the lake of the level being loaded, -1 for none
    int32_t progress = 0, progressMax = 0;
    int32_t active = 0; // nothing sets it
    char backgroundTexture[kTextSize] = {};
    char levelTitle[kTextSize] = {};
    char levelDescription[kDescriptionSize] = {};
    char lastUpdate[kTextSize] = {};
    textureStruct backgroundTextureHandle;
};
extern CLevelIndicator* gLevelIndicator;
