// AI spline paths: spline paths timed in feet, for characters that follow
// splines: each key's duration is the length of the segment it starts.
#pragma once

#include "actors/campath.h"

class CAiSplinePath : public CSplinePath {
public:
    CAiSplinePath() : CSplinePath(kBasicKeySize) {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CAiSplinePath; }
    static void initClass(CEntityClassTypeRegistry* registry);
    // Binds the method scripts call on an AI spline path.
    static void initClass_IMPL();

    // The path's set-up, then every key timed by its segment's length.
    bool setup(String& error, CStrList& warnings) override;
    // No character holds a path to itself in this game.
    bool isOccupied() const { return false; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
