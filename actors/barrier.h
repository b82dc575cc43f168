// Barriers and waypoints. A barrier is an invisible box that blocks: rigid
// bodies meet its physics geom and game queries (movement, sight, optionally
// the camera) meet its bounding box, with filters that let chosen actors
// through. A waypoint is a named, invisible marker that scripts look up.
#pragma once

#include "core/qestring.h"
#include "entity/actor.h"

class CGeomContainer;
class dxGeom;

class CBarrier : public CActor {
public:
    // The physics weight of the barrier's geoms, in pounds.
    static constexpr float kWeightLbs = 32.0f;
    // The geom's category, and every category but the first to collide with.
    static constexpr int kCategoryBits = 0x80;
    static constexpr unsigned kCollideBits = 0xFFFFFFFEu;

    CBarrier() = default;
    ~CBarrier() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CBarrier; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    bool collideWithMe(CCollisionInfo& query) override;
    void onEnabled(bool enabled) override;

    // Builds the physics geom (once) and places it; false with the geom's
    // message in error.
    bool initODE(String& error);
    void updateGeom(bool enable);
    // Asked before a geom meets the barrier's: true lets them collide.
    static bool collideFilter(void* barrier, dxGeom* geom, dxGeom* other);

    // --- fields, in order ----------------------------------------------------------------
    CVector size{5.0f, 5.0f, 5.0f}; // width (x), height (y), depth (z)
    CGeomContainer* geomContainer = nullptr;
    DynamicString filterIgnoredClasses; // class expression
    DynamicString filterBaseName;       // wildcard pattern on actor names
    bool ignoreHeroes = false;
    int32_t pushCamera = 0;               // camera queries hit the barrier when not 0
    CVector geomOffset{0.0f, 0.0f, 0.0f}; // the geom's centre, body space

private:
    void placeGeom();
};

class CWayPoint : public CActor {
public:
    CWayPoint() = default;
    ~CWayPoint() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new CWayPoint; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
};
