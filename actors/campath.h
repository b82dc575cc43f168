// Key-framed paths and the camera paths built on them. So far the class
// records, the line colour that the actor-name overlay draws a camera path's
// name in, the keys' timing and pose, and the key in force at a path time
// (no interpolation between keys yet).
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
        float startTime = 0.0f;                     // the sum of the durations before it
        CVector position{0.0f, 0.0f, 0.0f};         // in the path's body space
        CEulerAngles orientation{0.0f, 0.0f, 0.0f}; // in the path's body space
    };
    // Recomputes the start times; the last key's duration becomes 0.
    void setupPath();
    // The last key's start time plus its duration; 0 without keys.
    float getTotalTime() const;
    // The index of the key in force at path time t: the last key starting at
    // or before t (the first key before the start); -1 without keys.
    int getKeyInForce(float t) const;

    static CEntityClassType registryEntry;
    static int fileVersion;

    uint32_t renderLineColor = 0xC037FFFFu; // ARGB of the path's debug line
    Array<SSplineKey> keys;
};

// A camera path's key: a spline key with the camera's focal length.
struct CameraPathSKey : CSplinePath::SSplineKey {
    float focalLength = 28.0f;
    float logFocalLength = 0.0f;
};

class CCameraPathActor : public CSplinePath {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CCameraPathActor; }

    // The key in force at path time t, its pose taken into world space; a
    // path without keys gives a default key.
    void wEval(float t, CameraPathSKey* out) const;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
