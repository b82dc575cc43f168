// Key-framed paths and the camera paths built on them. So far the class
// records, the line colour that the actor-name overlay draws a camera path's
// name in, and the keys' timing.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "entity/actor.h"

class CSplinePath : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    uint32_t getRenderLineColor() const { return renderLineColor; }

    // One key's timing: its duration is the path time to the next key.
    struct SSplineKey {
        float duration = 1.0f;
        float startTime = 0.0f; // the sum of the durations before it
    };
    // Recomputes the start times; the last key's duration becomes 0.
    void setupPath();
    // The last key's start time plus its duration; 0 without keys.
    float getTotalTime() const;

    static CEntityClassType registryEntry;
    static int fileVersion;

    uint32_t renderLineColor = 0xC037FFFFu; // ARGB of the path's debug line
    Array<SSplineKey> keys;
};

class CCameraPathActor : public CSplinePath {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CCameraPathActor; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
