// Point masses, springs and spring-dampers.

#include "physics/physics.h"

#include <cmath>

CVector sGravitation(0.0f, -32.0f, 0.0f);

void PhysicsNode::init() {
    force.zero();
}

void PhysicsNode::reset() {
    force.zero();
    position.zero();
    velocity.zero();
}

void PhysicsNode::simulate(float dt) {
    const CVector a = force / mass;
    velocity += a * dt;
    position += velocity * dt;
}

void PhysicsSpring::solve() {
    const CVector d = nodeA->position - nodeB->position;
    const float L = d.length();
    CVector F = vzero;
    force = 0.0f;
    if (L != 0.0f) {
        const float s = L - restLength;
        if (!oneSided || s > 0.0f) {
            F = d * (-stiffness * s / L);
            force = F.length();
        }
    }
    nodeA->force += F;
    nodeB->force -= F;
}

float CSpring::calculateForce(float x, float v) {
    float clamped = x;
    if (maxDisplacement > 0.0f)
        clamped = clamped < 0.0f ? 0.0f : clamped > maxDisplacement ? maxDisplacement : clamped;
    const float spring = clamped * stiffness;
    const float total = spring + v * damping;
    lastDisplacement = x;
    lastVelocity = v;
    return total < 0.0f ? spring : total;
}

void CSpring::calibrate(float mass, float gravity) {
    const float h = 0.5f * travel;
    // The natural frequency (hertz) of a spring that sags by h under gravity.
    const float f = h != 0.0f ? simSqrt(gravity / (39.47842f * h)) : 0.0f;
    const float omega = 6.2831855f * f;
    stiffness = mass * omega * omega;
    damping = -(2.0f * dampingRatio * mass * omega);
}

void CSpring::calibrate(float mass, float gravity, float ratio, float newTravel) {
    dampingRatio = ratio;
    travel = newTravel;
    calibrate(mass, gravity);
}

float simSqrt(float x) {
    return x > 0.0f ? std::sqrt(x) : 0.0f;
}
