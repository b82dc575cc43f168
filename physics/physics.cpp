// Point masses, springs and spring-dampers; the effective mass of a body at a
// contact.

#include "physics/physics.h"

#include <cmath>

#include "collision/collide_main.h"
#include "physics/velocity.h"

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

float computeInvEffectiveMass(dxBody* body, const SCollisionResult& result) {
    const CVector& n = result.normal;
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return body->invMass;
    if (std::fabs(n.lengthSq() - 1.0f) >= 0.001f) return 1.0f;
    const float* R = body->rotation; // three rows of four
    const float* I = body->invInertia;
    const CVector r = result.point - CVector(body->position[0], body->position[1], body->position[2]);
    const CVector c = r.crossProduct(n);
    // a = R^T c (body axes), b = I^-1 a, w = R b (world axes).
    const CVector a(R[0] * c.x + R[4] * c.y + R[8] * c.z, R[1] * c.x + R[5] * c.y + R[9] * c.z,
                    R[2] * c.x + R[6] * c.y + R[10] * c.z);
    const CVector b(I[0] * a.x + I[1] * a.y + I[2] * a.z, I[4] * a.x + I[5] * a.y + I[6] * a.z,
                    I[8] * a.x + I[9] * a.y + I[10] * a.z);
    const CVector w(R[0] * b.x + R[1] * b.y + R[2] * b.z, R[4] * b.x + R[5] * b.y + R[6] * b.z,
                    R[8] * b.x + R[9] * b.y + R[10] * b.z);
    return body->invMass + w.crossProduct(r) * n;
}
