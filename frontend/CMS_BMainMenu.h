// The main-menu station. So far its three outgoing camera paths.
#pragma once

#include "frontend/CMenuActor.h"

class CMS_BMainMenu : public CMenuActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    // "Back to profiles", "To level select", "To minigame select", in this order.
    Array<menupath_t> listAllPaths() const override;

    static CEntityClassType registryEntry;
    static int fileVersion;

    CMenuCameraPath* pathCancel = nullptr;         // cancel on the main window rides it
    CMenuCameraPath* pathLevelSelect = nullptr;    // to the lake chooser
    CMenuCameraPath* pathMinigameSelect = nullptr; // to the mini-game chooser
};

// The class levels place.
class CMenuStation_MainMenu : public CMS_BMainMenu {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_MainMenu; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// Set when the career's challenges end: the next front end goes straight to
// the credits.
extern bool g_go_straight_to_credits;
