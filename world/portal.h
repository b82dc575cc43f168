// The loaded world's set: its bounds, which the broadphase's partition covers,
// and its rooms with the collision parts and trees that queries walk.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "world/portbvt.h"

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

class CRoom {
public:
    int32_t numCollisionParts = 0;
    CCollisionPart* collisionParts = nullptr;
    CBoundingBox3D box{{0, 0, 0}, {0, 0, 0}};
    CBoundingVolumeTree bvt; // the room's collision triangles
};

class CPortalSet {
public:
    static constexpr int kMaxRooms = 512;

    CPortalSet();

    // Union of the room boxes; ±8191.75 on every axis while the set has no rooms.
    CBoundingBox3D bounds;
    int32_t numRooms = 0;
    CRoom* rooms[kMaxRooms] = {};
};

extern CPortalSet thePortalSet;
extern CPortalSet* gPortalSet;
