// The invisible rider of the front end: it carries the camera along camera
// paths from station to station, selects the station at the end of a ride and
// hands the player's controls to the current station while no ride runs.
#pragma once

#include "entity/actor.h"
#include "game/game_globals.h"

class CMenuActor;
class CMenuCameraPath;

class CMenuHero : public CActor {
public:
    // The name of the main-menu station of the outdoor front-end level.
    static constexpr const char* kMainMenuStationName = "MenuStation_MainMenu0";

    CMenuHero();

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuHero; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    // Starts at the main menu, the lake chooser, the initial path or the
    // camera target (see the start flags below).
    void startProcessing() override;
    // Counts the running ride down and selects its station at its end.
    void process(float dt) override;
    // The first hero's player's controls to the current station, while at rest.
    void processAutonomy(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }
    void basicDisplayListCallback(SDisplayListCallbackInfo*, void*) override {}
    bool collideWithMe(CCollisionInfo& info) override;

    // Rides the path to its target; ignored before the start, during a ride,
    // and for a null path or one leading to the current station.
    void select(CMenuCameraPath* path);
    // The player skipped the camera path being ridden: the ride is over.
    void skipCameraPath();

    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    int32_t localPlayerIndex = 0;
    float rideTimer = 0.0f; // seconds left of the running ride; 0 when at rest
    // Level actors like the hero: only the level's unload deletes them.
    CMenuCameraPath* initialPath = nullptr;
    CMenuActor* currentStation = nullptr; // the station the hero stands at or rides to
    CMenuActor* cameraTarget2 = nullptr;
    CMenuActor* cameraTargetProfile = nullptr;
    CEntityHandle<CActor> hInitialPath;
    CEntityHandle<CActor> hCameraTarget;
    CEntityHandle<CActor> hCameraTarget2;
    CEntityHandle<CActor> hCameraTargetProfile;
    bool started = false;
};

// With the go-straight-to-main-menu flag, the next front-end level starts at
// the lake chooser.
extern bool gGoToTourLevelSelection;
