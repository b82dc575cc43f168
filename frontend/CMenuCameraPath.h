// A camera path of the front end, leading to the station named as its target.
#pragma once

#include "actors/campath.h"

class CMenuActor;

class CMenuCameraPath : public CCameraPathActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuCameraPath; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CMenuActor* target = nullptr; // the station at the path's end
};
