// The base of every menu station of the front-end levels. So far what the
// game asks of a station: its outgoing camera paths by label and its menu hero.
#pragma once

#include "core/qearray.h"
#include "entity/actor.h"

class CMenuCameraPath;
class CMenuHero;

class CMenuActor : public CActor {
public:
    // One outgoing camera path of a station; callers find a path by comparing
    // labels without regard to case.
    struct menupath_t {
        CMenuCameraPath* path;
        const char* label;
    };

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuActor; }

    // The station's outgoing paths; a plain station has none.
    virtual Array<menupath_t> listAllPaths() const { return {}; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CMenuHero* menuHero = nullptr; // the level's menu hero, found at setup
    // Where the station's idle camera rests (the actor's position and
    // orientation) and its lens; a level may leave the point unset.
    CEntityHandle<CActor> cameraPoint;
    float cameraFocalLength = 28.0f;
};
