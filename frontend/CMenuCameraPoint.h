// Where the camera rests while a station of the front end is in use: the
// actor's position and orientation, and a focal length. The station standing
// in front of the point writes itself here at its set-up.
#pragma once

#include "entity/actor.h"

class CMenuActor;

class CMenuCameraPoint : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuCameraPoint; }
    static void initClass(CEntityClassTypeRegistry* registry);
    // Never drawn, collided with or processed; a 2-foot box.
    bool setup(String& error, CStrList& warnings) override;

    static CEntityClassType registryEntry;
    static int fileVersion;

    CMenuActor* ownerStation = nullptr; // a level actor like this one: only the level's unload deletes either
    float focalLength = 28.0f;
};
