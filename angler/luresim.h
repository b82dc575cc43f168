// The lure's point mass: where the cast-and-fight simulation moves the lure.
// Besides the point mass it carries the way the lure faces, which the align
// force turns without ever moving the lure.
#pragma once

#include "physics/physics.h"

class CLure;

class LureNode : public PhysicsNode {
public:
    // The length the facing is kept at once it has been steered.
    static constexpr float kFacingLength = 5.0f;

    explicit LureNode(CLure* lure = nullptr, float mass = 1.0f) : PhysicsNode(mass), lure(lure) {}

    // Start of a simulation frame: no force, no align force.
    void init() override;
    // At rest at the origin, facing unchanged.
    void reset() override;
    // Turns the facing by the align force, then the point-mass step.
    void simulate(float dt) override;

    void applyAlignForce(const CVector& f) { alignForce += f; }

    CVector facing{0.0f, 0.0f, 0.0f}; // kFacingLength long once steered; zero until then
    CLure* lure;                      // the lure actor riding this node, which holds the node
    CVector alignForce{0.0f, 0.0f, 0.0f};
};
