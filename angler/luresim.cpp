// The lure's point mass.

#include "angler/luresim.h"

void LureNode::init() {
    PhysicsNode::init();
    alignForce = vzero;
}

void LureNode::reset() {
    PhysicsNode::reset();
    alignForce = vzero;
}

void LureNode::simulate(float dt) {
    facing += alignForce * dt;
    // A zero facing (never steered) stays zero: there is no way to face.
    const float len = facing.length();
    if (len > 0.0f) facing *= kFacingLength / len;
    PhysicsNode::simulate(dt);
}
