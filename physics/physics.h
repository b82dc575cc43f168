// The physics' small building blocks outside the rigid-body world: point
// masses that integrate their own motion, springs joining two of them, and a
// one-dimensional spring-damper tuned from a mass and a travel.
#pragma once

#include "core/dirmat.h"

// Gravity of the point-mass users (feet per second squared).
extern CVector sGravitation;

// A point mass; the owner accumulates forces, then steps it.
class PhysicsNode {
public:
    PhysicsNode() : PhysicsNode(1.0f) {}
    explicit PhysicsNode(float mass) : mass(mass), position(vzero), velocity(vzero), force(vzero) {}
    virtual ~PhysicsNode() = default;

    void applyForce(CVector f) { force += f; }
    void setPos(const CVector& p) { position = p; }

    virtual void init();
    virtual void reset();
    // Semi-implicit Euler without damping; force is left for the owner to clear.
    virtual void simulate(float dt);

    float mass;
    CVector position;
    CVector velocity;
    CVector force; // accumulated since the last init
};

// A linear spring between two point masses; the owner keeps them alive.
class PhysicsSpring {
public:
    PhysicsSpring() = default;
    virtual ~PhysicsSpring() = default;

    // Adds the spring force to both nodes.
    virtual void solve();

    PhysicsNode* nodeA = nullptr;
    PhysicsNode* nodeB = nullptr;
    float stiffness = 1.0f;
    float restLength = 1.0f;
    float unused = 0.0f;   // kept for the record's layout; solve does not read it
    bool oneSided = false; // a rope: pulls, never pushes
    float force = 0.0f;    // magnitude of the last solve's force
};

// A one-dimensional spring-damper: buoyancy of floating boxes and markers,
// the boat's wheels.
class CSpring {
public:
    // The force of displacement x moving at v; the damping never turns the
    // spring's push into a pull.
    float calculateForce(float x, float v);
    // Tunes stiffness and damping so the mass rests at half the travel.
    void calibrate(float mass, float gravity);
    void calibrate(float mass, float gravity, float dampingRatio, float travel);

    float stiffness = 0.0f;
    float damping = 0.0f; // negative once calibrated
    float travel = 0.0f;
    float dampingRatio = 0.0f;
    float maxDisplacement = 0.0f; // no clamp when 0
    float lastDisplacement = 0.0f;
    float lastVelocity = 0.0f;
};

struct dxBody;
struct SCollisionResult;

// The body's inverse effective mass at the result's point along its normal:
// the inverse mass alone for a zero normal, 1 for a normal that is not unit.
float computeInvEffectiveMass(dxBody* body, const SCollisionResult& result);

// The square root of x, 0 for x <= 0.
float simSqrt(float x);
