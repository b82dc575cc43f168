// The fish's physics body and capsule: a presence in the world that other
// actors and queries collide with, which neither falls nor tips. Where the
// fish is comes from the character layer and setPos, never from the body.

#include <algorithm>
#include <cmath>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "fish/Fish.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"

namespace {

constexpr int kFishMaterial = 12;
constexpr unsigned long kFishCategory = 16;
constexpr unsigned long kFishCollideBits = 0x40017;

// How far back along the body the capsule sits, as a share of the length:
// the long-bodied species carry their bulk further back.
float capsuleSetBack(EFishSpecies species) {
    switch (species) {
    case eEel:
        return 0.4f;
    case eWalleye:
        return 0.15f;
    case eMusky:
    case eNorthernPike:
        return 0.3f;
    default:
        return 0.07f;
    }
}

} // namespace

void CFish::computeCapsule(const CBoundingBox3D& box) {
    const float height = box.max.y - box.min.y;
    const float width = box.max.x - box.min.x;
    const float depth = box.max.z - box.min.z;
    const float L = length();
    capsuleRadius = depth > 0.0f ? std::max(height, width) * 0.5f * (L / depth) : 0.0f;
    // A model higher or wider than it is deep would give a negative length:
    // such a fish is a ball.
    capsuleLength = std::max(L - 2.0f * capsuleRadius, 0.0f);
    capsuleOffset = -capsuleSetBack(getSpecies()) * L;
}

void CFish::createBody() {
    if (!gPhysics || !gPhysics->world || body) return;
    body = BodyCreate(gPhysics->world);
    BodySetNotifyContext(body, this);
    BodySetActor(body, this);
    Mass m;
    MassSetCapsule(&m, 1.0f, 1, collisionRadius, 1.0f);
    MassAdjust(&m, CPhysics::convertLbsToMass(weight));
    BodySetMass(body, &m);
    CMatrix r;
    r.genMatrix(CEulerAngles(kHalfPi, 0.0f, 0.0f));
    const float rotation[12] = {r.m0, r.m1, r.m2, 0.0f, r.m3, r.m4, r.m5, 0.0f, r.m6, r.m7, r.m8, 0.0f};
    BodySetRotation(body, rotation);

    // Only the heading is free, held to the world's vertical: the body never
    // pitches or rolls.
    createMotors(kAxisRelGlobal);
}

void CFish::createGeom() {
    if (!gPhysics || cylinderGeom) return;
    cylinderGeom = CreateCapsule(gPhysics->space, capsuleRadius, capsuleLength);
    float offset[3] = {0.0f, 0.0f, capsuleOffset};
    GeomCreateTransform(cylinderGeom, offset, nullptr);
    GeomSetCategoryBits(cylinderGeom, kFishCategory);
    GeomSetMaterial(cylinderGeom, static_cast<EGeomMaterial>(kFishMaterial));
    if (body) GeomSetBody(cylinderGeom, body);
    GeomSetActor(cylinderGeom, this);
    GeomSetCollideBits(cylinderGeom, kFishCollideBits);
}

void CFish::createBallGeom() {
    if (!gPhysics || ballGeom) return;
    ballGeom = CreateSphere(gPhysics->space, collisionRadius);
    GeomSetMaterial(ballGeom, static_cast<EGeomMaterial>(kFishMaterial));
    GeomSetCategoryBits(ballGeom, 0);
    GeomSetCollideBits(ballGeom, 0);
    if (body) GeomSetBody(ballGeom, body);
    GeomSetActor(ballGeom, this);
}

void CFish::updateGeom() {
    enableGeoms(true);
    if (!body) return;
    if (BodyIsLocked(body)) BodyUnlock(body);
    if (!BodyIsEnabled(body)) BodyEnable(body);
}

void CFish::getCapsule(CVector* a, CVector* b, float* radius) {
    *radius = capsuleRadius;
    *a = b2w(CVector(0.0f, 0.0f, capsuleOffset - 0.5f * capsuleLength));
    *b = b2w(CVector(0.0f, 0.0f, capsuleOffset + 0.5f * capsuleLength));
}

bool CFish::collideWithMe(CCollisionInfo& info) {
    info.category = kFishCategory;
    const bool hit = CCharacter::collideWithMe(info);
    info.category = 0;
    return hit;
}

void CFish::collisionDetection(CVector& move) {
    if (fightJumping) move = move * 1.5f;
    CCharacter::collisionDetection(move);
}
