// Collision results and notifications.

#include "collision/collide_main.h"

void SCollisionEntity::reset() {
    actor = nullptr;
    room = -1;
    breaker = -1;
}

void SCollisionContext::reset() {
    entity.reset();
    part = -1;
    groundType = 0;
    partFlags = 0xFFFFFFFFu;
    face = -1;
    leaf = nullptr;
    geom = nullptr;
}

void SCollisionResult::reset() {
    context.reset();
    point.zero();
    normal.zero();
    depth = 0.0f;
    sourceTri = nullptr;
    meshFace = -1;
    pointCount = 0;
    unsharedEdge = true;
    t = kFltMax;
    tEnd = -kFltMax;
}

void SCollisionNotify::reset() {
    SCollisionResult::reset();
    other.reset();
    pointVelocity.zero();
    otherPointVelocity.zero();
    otherInvMass = 0.0f;
    restitution = 0.5f;
    causesDamage = true;
    wantsResponse = true;
}
