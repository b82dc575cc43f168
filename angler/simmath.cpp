// Small helpers of the vehicle simulation.

#include "angler/simmath.h"

#include <cmath>

// Each axis uses the squares of the other two extents: mass 12 and size (1, 2, 3) give k = 1 and
// moments (13, 10, 5).
CVector calculateMomentOfInertia(float mass, const CVector& size) {
    const float k = mass / 12.0f;
    const float x2 = size.x * size.x, y2 = size.y * size.y, z2 = size.z * size.z;
    return {k * (y2 + z2), k * (x2 + z2), k * (x2 + y2)};
}

float driftAngle(float x, float z) {
    if (x == 0.0f) return z >= 0.0f ? 0.0f : 3.1415927f;
    if (z == 0.0f) return x < 0.0f ? -1.5707964f : 1.5707964f;
    return std::atan2(x, z);
}
