// Key-framed paths and the camera paths built on them. So far the class
// records and the line colour that the actor-name overlay draws a camera
// path's name in.
#pragma once

#include <cstdint>

#include "entity/actor.h"

class CSplinePath : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    uint32_t getRenderLineColor() const { return renderLineColor; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    uint32_t renderLineColor = 0xC037FFFFu; // ARGB of the path's debug line
};

class CCameraPathActor : public CSplinePath {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CCameraPathActor; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
