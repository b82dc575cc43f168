// Collision results and notifications: who was hit, where, and how a contact is
// answered. Damage records and the game base's notification queue hold these
// by value, and scripts see them inside damage records, so every address is a
// 32-bit word and the layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/collide_primitive.h"
#include "core/addr32.h"
#include "core/dirmat.h"

class CActor;
class dxGeom;

// The party that a hit belongs to.
struct SCollisionEntity {
    SCollisionEntity() { reset(); }
    void reset();

    Ptr32<CActor> actor; // the actor hit
    int32_t room;        // index of the world room hit, -1 for none
    int32_t breaker;     // index of the breakable world part hit, -1 for none
};

// What is being tested; a query holds the current one and every result copies
// it whole.
struct SCollisionContext {
    SCollisionContext() { reset(); }
    void reset();
    SCollisionContext& operator=(const SCollisionContext&) = default;

    SCollisionEntity entity;
    int32_t part;       // model or room collision part of the hit, -1 for none
    int32_t groundType; // ground type of the surface (6: water)
    uint32_t partFlags; // flags of the room part; all bits set when none
    int32_t face;       // triangle within the list or leaf under test, -1 for none
    Ptr32<void> leaf;   // the bounding-volume leaf under test
    Ptr32<dxGeom> geom; // the physics geom of this side of a contact
};

// The copy of a hit triangle kept in a result, with one word of its own.
struct SResultTri {
    SCollisionTri tri;
    uint32_t extra;
};

// One hit or contact.
struct SCollisionResult {
    static constexpr float kFltMax = 3.4028235e38f;

    // Leaves the record as it is: result lists are reset slot by slot as they fill.
    SCollisionResult() {}
    SCollisionResult(const SCollisionResult&) = default;
    SCollisionResult& operator=(const SCollisionResult&) = default;
    void reset();

    SCollisionContext context;
    CVector point;
    CVector normal; // unit, from what was hit toward the query's shape
    float depth;
    Ptr32<const SCollisionTri> sourceTri; // the triangle that produced the result, or null
    int32_t meshFace;                     // query mesh triangle of a moving collide-mesh contact
    int32_t pointCount;                   // contact points found for that triangle pair
    bool unsharedEdge;                    // cleared for contacts on an edge shared by coplanar triangles
    float t;                              // fraction of the motion at which the contact begins
    float tEnd;                           // fraction of the motion at which the contact ends
    SResultTri triCopy;
};

// A collision notification queued for an actor.
struct SCollisionNotify : SCollisionResult {
    SCollisionNotify() { reset(); }
    SCollisionNotify(const SCollisionNotify&) = default;
    SCollisionNotify& operator=(const SCollisionNotify&) = default;
    void reset();

    SCollisionEntity other;     // the other party of the collision
    CVector pointVelocity;      // velocity of this party at the point
    CVector otherPointVelocity; // velocity of the other party at the point
    float otherInvMass;         // inverse effective mass of the other party (0: immovable)
    float restitution;          // bounce coefficient of the response
    bool causesDamage;          // the notification may be turned into damage
    bool wantsResponse;         // the receiver applies a collision impulse for it
};

// The layout scripts and damage records rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(SCollisionEntity) == 12);
static_assert(sizeof(SCollisionContext) == 36);
static_assert(sizeof(SResultTri) == 56);
static_assert(sizeof(SCollisionResult) == 144);
static_assert(offsetof(SCollisionResult, point) == 36);
static_assert(offsetof(SCollisionResult, unsharedEdge) == 76);
static_assert(offsetof(SCollisionResult, t) == 80);
static_assert(offsetof(SCollisionResult, triCopy) == 88);
static_assert(sizeof(SCollisionNotify) == 192);
static_assert(offsetof(SCollisionNotify, other) == 144);
static_assert(offsetof(SCollisionNotify, otherInvMass) == 180);
static_assert(offsetof(SCollisionNotify, causesDamage) == 188);
static_assert(offsetof(SCollisionNotify, wantsResponse) == 189);
#pragma GCC diagnostic pop
