// Small helpers of the vehicle simulation: signs, component-wise products,
// dead zones and the inertia of a solid box.
#pragma once

#include "core/dirmat.h"

// -1 for a negative value, else 1 (so Sign(0) is 1).
inline float Sign(float x) {
    return x < 0.0f ? -1.0f : 1.0f;
}

// The component-wise product of two vectors.
inline CVector multiplyBy(const CVector& a, const CVector& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// A dead zone of half-width d: 0 inside it, and the distance beyond its edge
// (with the sign of x) outside.
inline float defernater(float x, float d) {
    if (x > d) return x - d;
    if (x < -d) return x + d;
    return 0.0f;
}

// The angle of a velocity (x sideways, z forward) from the forward axis,
// with velocities along the axes answered exactly.
float driftAngle(float x, float z);

// The diagonal moments of inertia of a solid box of the given mass and size.
CVector calculateMomentOfInertia(float mass, const CVector& size);
