// The fish's physics body and capsule: a presence in the world that other
// actors and queries collide with, which neither falls nor tips.

#include "fish/Fish.h"

void CFish::createBody() {}

void CFish::createGeom() {}

void CFish::createBallGeom() {}

void CFish::updateGeom() {}

void CFish::setSimPos() {}

void CFish::getCapsule(CVector* a, CVector* b, float* radius) {
    CCharacter::getCapsule(a, b, radius);
}

bool CFish::collideWithMe(CCollisionInfo& info) {
    return CCharacter::collideWithMe(info);
}

void CFish::collisionDetection(CVector& move) {
    CCharacter::collisionDetection(move);
}
