// The invisible rider of the front end: it carries the camera along camera
// paths from station to station. So far the ride's state that the game writes
// when it sends the camera back to the profiles, and the front-end flags.
#pragma once

#include "entity/actor.h"

class CMenuActor;

class CMenuHero : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuHero; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    // The player skipped the camera path being ridden: the ride is over.
    void skipCameraPath() { rideTimer = 0.0f; }

    float rideTimer = 0.0f;               // seconds left of the running ride; 0 when at rest
    CMenuActor* currentStation = nullptr; // the station the hero stands at or rides to
};

// Set by the returns from play to the outdoor front-end level that skip the
// start screens: the main menu comes up at once.
extern bool g_go_straight_to_mainmenu;
// With the go-straight-to-main-menu flag, the next front-end level starts at
// the lake chooser.
extern bool gGoToTourLevelSelection;
