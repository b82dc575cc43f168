// Territory nodes: circles of water in which a spawner's fish live and wander.
// A node may float a marker buoy that a tether keeps over it.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "entity/actor.h"
#include "render/model.h"

struct dxBody;
class CGeomContainer;

class CTerritoryNode : public CActor {
public:
    static constexpr float kDefaultRadius = 5.0f;

    CTerritoryNode();
    ~CTerritoryNode() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    bool collideWithMe(CCollisionInfo& query) override;
    dxBody* getODEBody(CVector*) override { return markerBody; }
    CModelInstance* getModelInstancePtr() override { return &markerModel; }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // --- the node's own virtual operations, in slot order -------------------------
    // The marker's buoyancy, drag and rotational damping for one physics substep.
    virtual void calculateBuoyantFM(CVector& force, CVector& torque);
    // Builds the marker's body and geoms; false when the geoms cannot be made.
    virtual bool setupMarkerODE();
    virtual void destroyMarkerODE();
    // After each physics move of the marker: the node follows its buoy.
    virtual void simUpdate();

    // Whether the node floats its marker: asked for, and only in "Arcade".
    bool markerShown() const;

    // How far from the node its fish may wander, in feet.
    float getMaxWanderRadius() const { return radius; }

    // The body's force and moved callbacks; the context is the node. The
    // physics passes null force and torque once a frame's steps are over.
    static void fetchFM(void* context, float* force, float* torque, float dt);
    static void notifyMovedCB(void* context);

    // The marker's mass (pounds), its collision category and what it collides with.
    static constexpr float kMarkerMassLbs = 1500.0f;
    static constexpr int kMarkerCategory = 4;
    static constexpr int kMarkerCollide = 0x450D7;
    // A marker above this height is put back on it; one below the floor limit
    // has fallen out of the world and stops.
    static constexpr float kMarkerTopHeight = 0.75f;
    static constexpr float kMarkerLostHeight = -1000.0f;

    // Properties.
    bool leftSide = true; // kept; nothing reads it
    CVector size{1.0f, 1.0f, 1.0f};
    float radius = kDefaultRadius;
    bool spawnMarker = false;

    // The marker buoy.
    CModelInstance markerModel;
    dxBody* markerBody = nullptr;
    CGeomContainer* markerGeoms = nullptr;
    CVector markerBodyCentre{0, 0, 0}; // in the model's space
    float markerLowestPoint = 0.0f;    // bottom of the buoy's collision box
    CVector anchor{0, 0, 0};           // the node's position at set-up
    CVector markerStartPos{0, 0, 0};
    CVector markerStartZero{0, 0, 0};

    // Navigation polygons around the node, shared by every fish of the
    // territory; the fish's goals fill and read them, the node never does.
    Array<int32_t> navPolys{16, 0, 0x7FFFFFFF};
    int32_t navPolyCount = 0;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
