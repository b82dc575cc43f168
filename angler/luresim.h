// The lure's point mass. So far what the line reads of it: a point mass.
#pragma once

#include "physics/physics.h"

class CLure;

class LureNode : public PhysicsNode {
public:
    LureNode(CLure* owner, float nodeMass) : PhysicsNode(nodeMass), lure(owner) {}

    CVector facing{0.0f, 0.0f, 0.0f}; // where the lure points, length 5 once steered
    CLure* lure;
};
