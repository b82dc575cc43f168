// Characters: movement, the physics body and its motors, collision with the
// world and with other characters, and the floor.

#include <cmath>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "physics/collision_kernel.h"
#include "physics/velocity.h"

void CCharacter::processAutonomy(float) {}

void CCharacter::process(float dt) {
    previousPos = pos.get();
    previousOrient = orient.get();
    (void)dt;
    applyDeltaHeading();
    poseModel();
}

void CCharacter::handleCollisionDetection(float, bool) {}
void CCharacter::collisionDetection(CVector&) {}
void CCharacter::bumpAround(CVector, int) {}

void CCharacter::applyDeltaHeading() {
    deltaHeading += platformYawRate;
    platformYawRate = 0.0f;
    if (deltaHeading != 0.0f) {
        CEulerAngles o = orient.get();
        o.heading += deltaHeading;
        setPosEulerAngles(nullptr, &o);
        deltaHeading = 0.0f;
    }
}

void CCharacter::rotateToFace(const CVector&) {}

float CCharacter::getFloorHeight() {
    return floorHeight;
}

bool CCharacter::isOnGround() {
    return true;
}

void CCharacter::notifySetGeometryChanged(const CVector&, float) {}
void CCharacter::stopRestingOnActor() {
    CActor::stopRestingOnActor();
}
void CCharacter::restingOnActorNotify(SRestingOnActorNotify& notify) {
    CActor::restingOnActorNotify(notify);
}
void CCharacter::processNotifyContactCallBack(const dxJointContactGroup*) {}

void CCharacter::setPhysicsMode(EPhysicsMode mode) {
    physicsMode = mode;
    bodyLocked = mode == ePhysicsModeKinematic;
}

void CCharacter::createBody() {}
void CCharacter::createGeom() {}
void CCharacter::enableGeoms(bool) {}
void CCharacter::updateGeom() {}
void CCharacter::killBodyAndGeom() {}
void CCharacter::setSimPos() {}
void CCharacter::simUpdate() {}

void CCharacter::setPos(const CVector* p, const CMatrix* o) {
    CActor::setPos(p, o);
}

void CCharacter::warpTo(const CVector& p, const CMatrix& o) {
    CActor::warpTo(p, o);
}

void CCharacter::attachNotify() {
    setPhysicsMode(ePhysicsModeKinematic);
}

void CCharacter::detachMe() {
    CActor::detachMe();
}

dxBody* CCharacter::getODEBody(CVector* out) {
    if (out) *out = cog;
    return body;
}

void CCharacter::addGravity(float, float) {}

void CCharacter::getCapsule(CVector* a, CVector* b, float* radius) {
    *a = b2w(CVector(0.0f, collisionRadius, 0.0f));
    *b = b2w(CVector(0.0f, collisionHeight - collisionRadius, 0.0f));
    *radius = collisionRadius;
}

bool CCharacter::collideWithMe(CCollisionInfo&) {
    return false;
}

bool CCharacter::collideWithMyGeomShape(CCollisionInfo&) {
    return false;
}

CVector CCharacter::getInertialVelocity() {
    return CVector(0.0f, 0.0f, 0.0f);
}

bool CCharacter::isAIObstacle(CActor*) {
    return getDeadState() == 0 && !followingActorFlag;
}

bool CCharacter::shouldCollideWithCharacter(CCharacter*) {
    return true;
}
void CCharacter::temporarilyIgnoreCollisionWithCharacter(CCharacter*) {}
void CCharacter::processIgnoreCharacterCollision() {}
void CCharacter::disableCharacterCollision(bool disable) {
    characterCollisionDisabled = disable;
}
bool CCharacter::isIntersectingCharacter(CCharacter*) {
    return false;
}
