// The loaded world: its bounds, its rooms and the spatial index actors are
// filed in. So far the bounds the broadphase's partition covers, a room table
// (filled by whoever loads the world) and one leaf that holds every filed actor.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/qearray.h"

class CActor;

// One room of the world.
struct CRoom {
    CBoundingBox3D bounds; // the room's extent in world space
};

class CPortalSet {
public:
    CPortalSet();

    // Files or re-files the actor from its world centre: leaf 0, the first room
    // whose bounds hold the centre (-1 for none), linked at the head of the
    // leaf's actor list.
    void putActorIntoBsp(CActor* actor);

    // Union of the room boxes; ±8191.75 on every axis while the set has no rooms.
    CBoundingBox3D bounds;
    Array<CRoom> rooms;           // numbered from 0 in list order
    CActor* leafActors = nullptr; // the actors filed in leaf 0
};

extern CPortalSet thePortalSet;
extern CPortalSet* gPortalSet;
