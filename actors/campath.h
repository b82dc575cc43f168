// Key-framed paths and the camera paths built on them. So far the class
// records, the line colour that the actor-name overlay draws a camera path's
// name in, the keys' timing and pose, the straight segment from each key to
// the next, the key in force at a path time, the point of the path at a time
// (along the straight segments) and the time closest to a point.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/spline.h"
#include "entity/actor.h"

class CSplinePath : public CActor {
public:
    // The size of a key record of the plain path; a derived path's records
    // are at least this large.
    static constexpr int kBasicKeySize = 156;

    // A record size below the basic one is fatal.
    explicit CSplinePath(int keyRecordSize = kBasicKeySize);

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The class and the script class; no property of its own yet.
    static void initClass(CEntityClassTypeRegistry* registry);
    // The path's own set-up, then the path is computed; a bare path is never
    // drawn in the active set, collided with or processed.
    bool setup(String& error, CStrList& warnings) override;
    uint32_t getRenderLineColor() const { return renderLineColor; }

    // One key's timing: its duration is the path time to the next key.
    struct SSplineKey {
        float duration = 1.0f;
        float startTime = 0.0f;                     // the sum of the durations before it
        CVector position{0.0f, 0.0f, 0.0f};         // in the path's body space
        CEulerAngles orientation{0.0f, 0.0f, 0.0f}; // in the path's body space
        C3DCubicSpline segment{};                   // from this key to the next, body space
    };
    // Recomputes the start times and segments; the last key's duration
    // becomes 0 and its segment a single point.
    void setupPath();
    // The last key's start time plus its duration; 0 without keys.
    float getTotalTime() const;
    // The index of the key in force at path time t: the last key starting at
    // or before t (the first key before the start); -1 without keys.
    int getKeyInForce(float t) const;
    // The segment that starts at the key (body space); a bad index gives a
    // segment at the origin.
    const C3DCubicSpline& getSplineFromKey(int key) const;
    // Takes effect at the next setupPath.
    void setKeyDuration(int key, float seconds);
    // The path time of the point of the path closest to a world point; the key
    // and segment parameter of that point when asked for. 0 without keys.
    float findClosestTimeToPoint(const CVector& worldPoint, int* key, float* param) const;

    static CEntityClassType registryEntry;
    static int fileVersion;

    uint32_t renderLineColor = 0xC037FFFFu; // ARGB of the path's debug line
    Array<SSplineKey> keys;
    int32_t keyRecordSize = kBasicKeySize;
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
    // The class and the script class (which scripts hand to the game view).
    static void initClass(CEntityClassTypeRegistry* registry);

    // The path at time t in world space: the position along the segment of
    // the key in force, by the share of the key's duration gone, and that
    // key's orientation; a path without keys gives a default key.
    void wEval(float t, CameraPathSKey* out) const;
    // The camera the path holds at time t; any of the pointers may be null.
    void evalCamera(float t, CVector* pos, CEulerAngles* orient, float* focalLength) const;

    // What a cinematic does past the path's end: 0 stops at the end, 1 and 2
    // start again from the beginning.
    int32_t loopType = 0;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
