// The loaded world: its bounds, its rooms and the spatial index actors are
// filed in. So far the bounds the broadphase's partition covers, a room table
// (filled by whoever loads the world) with each room's collision parts and
// triangle tree, and one leaf that holds every filed actor.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/qearray.h"
#include "world/portbvt.h"

class CActor;

// A named surface of a room: what its triangles are made of and whether
// queries see them.
class CCollisionPart {
public:
    // Flags bits.
    static constexpr uint32_t kSwitchedOff = 0x1000;

    int32_t groundType = 0;
    uint32_t flags = 0;
    int32_t breaker = -1; // index of the breakable the part belongs to, -1 for none
    uint32_t nameHash = 0;
    CBoundingBox3D box{{0, 0, 0}, {0, 0, 0}};
};

// One room of the world.
struct CRoom {
    // Set and cleared by a playing cinematic's room masks.
    uint8_t cinematicVisible = 0;
    CBoundingBox3D bounds;  // the room's extent in world space
    int32_t reverbType = 0; // the sound engine's master reverb while the room holds the origin
    int32_t numCollisionParts = 0;
    CCollisionPart* collisionParts = nullptr;
    // The room's collision triangles. Its nodes name the room once it joins the
    // set tree, so the room table is not resized while a set tree stands.
    CBoundingVolumeTree bvt;
};

// A breakable piece of the world, reached by name.
struct SBreaker {
    static constexpr int kNameSize = 32;
    char name[kNameSize] = {};
};

class CCollisionInfo;

class CPortalSet {
public:
    CPortalSet();

    // Files or re-files the actor from its world centre: leaf 0, the first room
    // whose bounds hold the centre (-1 for none), linked at the head of the
    // leaf's actor list.
    void putActorIntoBsp(CActor* actor);
    // Start-up and shutdown of the run's world services (nothing to do yet).
    void init() {}
    void kill() {}
    // Drops the loaded set.
    void unload();
    // The frame's fog, water, wind and sky: nothing to animate yet.
    void process() {}
    // Streams room geometry; reads and clears the refresh flag.
    void processStreamingGeometry() { refreshStreaming = 0; }
    // The room whose bounds hold the point, or -1.
    int findRoomForPoint(const CVector& point) const;
    void saveBackBufferForWaterRender() {}

    // The index of the breaker of that name (without regard to case), or -1.
    int findBreakerByName(const char* name) const;
    // Runs a query against the world; true on a hit (the query then holds the
    // best t). No world geometry is searched yet: nothing is hit.
    bool collisionDetection(CCollisionInfo&) { return false; }

    // Union of the room boxes; ±8191.75 on every axis while the set has no rooms.
    CBoundingBox3D bounds;
    Array<CRoom> rooms;           // numbered from 0 in list order
    CActor* leafActors = nullptr; // the actors filed in leaf 0
    Array<SBreaker> breakers;
    uint8_t cinematic = 0;        // set while a cinematic drives the camera
    uint8_t refreshStreaming = 0; // the game asks for every room's geometry again
    uint8_t setLoading = 0;       // set by get-ready from the streaming heap until the set has loaded
    int32_t streamingHeapSize = 0;
};

extern CPortalSet thePortalSet;
extern CPortalSet* gPortalSet;
