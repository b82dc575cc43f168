// Wind sources.

#include "actors/wind_actor.h"

#include <cmath>

int CWindActor::fileVersion = 1;
CEntityClassType CWindActor::registryEntry("CWindActor", nullptr, &CWindActor::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CWindActor));

namespace {
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
CWindActor ourWind;
} // namespace

CWindActor* gWind = &ourWind;

void CWindActor::setHeading(float angle) {
    if (angle > 360.0f || angle < 0.0f) return;
    heading = angle;
    setupForce();
}

void CWindActor::setPitch(float angle) {
    if (angle > 180.0f || angle < -180.0f) return;
    pitch = angle;
    setupForce();
}

void CWindActor::setMagnitudeMax(float mag) {
    if (mag < 0.0f) return;
    magMax = mag;
    setupForce();
}

void CWindActor::setMagnitudeMin(float mag) {
    if (mag < 0.0f) return;
    magMin = mag;
    setupForce();
}

void CWindActor::setupForce() {
    const float h = heading * kDegreesToRadians, p = pitch * kDegreesToRadians;
    const CVector d(std::sin(h) * std::cos(p) * magMax, -std::sin(p) * magMax,
                    std::cos(h) * std::cos(p) * magMax);
    force = dirMat.xformB2I(d);
}

void CWindActor::process(float) {}
