// One hull contact point of the boat: buoyancy, lateral grip, thrust and
// water resistance.

#include "angler/boat_wheel.h"

#include <cmath>

#include "angler/boat_axel.h"
#include "angler/boat_suspension.h"
#include "angler/simmath.h"
#include "angler/vehicle_base.h"
#include "angler/vehicle_def_boat.h"
#include "angler/vehicle_state.h"
#include "core/mathutil.h"

namespace {

// Works out what the water does to one hull point and adds it to the vehicle state as body forces
// and moments. springFM has to run first in a substep: it samples the surface and leaves the load,
// the water normal and the acting location that the other force methods use. TractiveFM then turns
// torque into thrust and records slip and spin, which weaken the sideways grip in lateralFM, while
// rollResistFM slows the point along its heading.
constexpr float kRadToDeg = 57.29578f;
constexpr float kFpsToMph = 15.0f / 22.0f;
constexpr float kMphToFps = 1.4666667f;
constexpr float kForceScale = 0.01f;
// Planing lifts the bow above this speed (mph).
constexpr float kPlaningSpeed = 10.0f;
constexpr float kPlaningBias = 0.25f;
constexpr float kMinPlaningShare = 0.15f;
// Grip is kept only while the water normal's body y exceeds this.
constexpr float kGripNormalY = 0.8f;
constexpr float kLostGrip = 0.01f;

} // namespace

// Rises from 0 through about 0.54 at 10 degrees to about 1.01 at 30, where lookupLateralCf takes
// over with a straight line to 1 at 90.
float solveLateralCfZeroToThirty(float a) {
    return 0.066f * a - 0.001312f * a * a + 0.000007783f * a * a * a;
}

void CBoatWheel::calibrateSpring(float mass, float gravity) {
    spring.travel = kTravel;
    spring.dampingRatio = kDampingRatio;
    spring.maxDisplacement = kTravel;
    spring.calibrate(mass, gravity);
}

void CBoatWheel::process(CVehicleState&, float dt) {
    spinLag = spinning ? lag(1.0f, 10.0f, spinLag, dt) : 0.0f;
}

void CBoatWheel::genMatrix() {
    steeringAngle = 0.0f;
    frame.identity();
}

CVector CBoatWheel::getLocation() const {
    return location - hull->reference;
}

float CBoatWheel::lookupLateralCf(float slipAngle) const {
    float a = std::fabs(slipAngle) * kRadToDeg;
    // Slip past a right angle is folded back, so 170 degrees grips like 10; this needs slipAngle
    // within half a turn either way.
    if (a > 90.0f) a = 180.0f - a;
    if (a <= 30.0f) return solveLateralCfZeroToThirty(a);
    const float c30 = solveLateralCfZeroToThirty(30.0f);
    return c30 + (a - 30.0f) / 60.0f * (1.0f - c30);
}

void CBoatWheel::springFM(CVehicleState& state) {
    // Cleared first so that a point out of the water reports no load to TractiveFM.
    load = 0.0f;
    CVector p = attachment;
    p.y += drop - radius;
    surface.point = state.position + state.orientation.xformB2I(p);
    surface.down = -state.orientation.getBodyYAxisInInertialSpace();
    owner->updateSurfaceInfo(surface);
    waterNormal = state.i2b(surface.surfaceNormal);

    // Depth 0 gives x = 5, half the travel; at depth -5 or less x is not positive and the point is
    // clear of the water.
    const float x = surface.depth + 0.5f * spring.travel;
    if (x <= 0.0f) {
        spring.lastDisplacement = x;
        return;
    }
    location = attachment;
    location.y += x > spring.travel ? 0.5f * spring.travel : x - 0.5f * spring.travel;
    const float vn = state.getLocalVelocity(reference) * waterNormal;
    float f = spring.calculateForce(x, vn);
    load = std::fabs(f);

    const float t = hull->throttle;
    const float maxFps = kMphToFps * owner->getMaxSpeed();
    float planing = 0.0f;
    // At a top speed of 88 ft/s, 44 ft/s ahead gives 0.25 * 0.5 = 0.125: the rear points lose an
    // eighth and the front ones gain it. The load was taken before this shift, so thrust and slip
    // do not see it.
    if (t > 0.0f && state.inertialVelocity.length() * kFpsToMph > kPlaningSpeed)
        planing = kPlaningBias * max(kMinPlaningShare, (maxFps - state.bodyVelocity.z) / maxFps);
    else if (t < 0.0f && owner->owner->GetState() != 6)
        planing = kPlaningBias;
    if (index >= 2)
        f *= 1.0f - planing;
    else if (t > 0.0f)
        f *= 1.0f + planing;

    const float bank = state.orientation.extractPBH().bank;
    const CVector force(f * std::sin(bank), f * std::cos(bank), 0.0f);
    state.addBodyForce(force);
    state.addBodyMoment(getLocation().crossProduct(force));
}

void CBoatWheel::lateralFM(CVehicleState& state) {
    // A point out of the water has no grip.
    if (spring.lastDisplacement <= 0.0f) return;
    // calculateFM calls this before TractiveFM, so slipRatio and spinning come from an earlier
    // substep.
    const float s = limit(-1.0f, slipRatio, 1.0f);
    lateralAvailability = 1.0f - s;
    CVector u = state.getLocalVelocity(attachment);
    if (std::fabs(u.z) < 1.0f) u.z = kSpeedBias * Sign(u.z);
    const float cf = lookupLateralCf(driftAngle(u.x, u.z));
    float f = -Sign(u.x) * cf * axle->lateralGrip * kForceScale * kLateral * state.mass;
    f *= spinning ? 0.9f - 0.25f * spinLag : 1.0f - 0.1f * s;
    f *= waterNormal.y > kGripNormalY ? waterNormal.y : kLostGrip;
    const CVector force(f, 0.0f, 0.0f);
    state.addBodyForce(force);
    CVector moment = getLocation().crossProduct(force) * 0.25f;
    // Without its z part this moment cannot roll the hull.
    moment.z = 0.0f;
    state.addBodyMoment(moment);
}

void CBoatWheel::TractiveFM(CVehicleState& state) {
    if (owner->owner->GetState() == 6) {
        TrollingTractiveFM(state);
        return;
    }
    float f = kForceScale * torqueAvailable * state.mass;
    // More thrust than load breaks the point loose: with load 1000, a push of 1200 is halved to
    // 600 and slipRatio becomes 0.6.
    spinning = std::fabs(f) > load;
    if (spinning) f *= 0.5f;
    slipRatio = load == 0.0f ? 0.0f : limit(-1.0f, std::fabs(f) / load, 1.0f);
    state.addBodyForce(CVector(0.0f, 0.0f, f));
    state.addBodyMoment(getLocation().crossProduct(CVector(0.0f, 0.0f, -f)) * 0.25f);
}

void CBoatWheel::TrollingTractiveFM(CVehicleState& state) {
    const float t = hull->throttle;
    const float k = t >= 0.0f ? 50.0f : 300.0f;
    state.addBodyForce(CVector(0.0f, 0.0f, kForceScale * k * state.mass * t));
}

void CBoatWheel::rollResistFM(CVehicleState& state) {
    const float w = state.getLocalVelocity(attachment).z;
    const float k = w * kFpsToMph >= 2.5f ? -25.0f : -75.0f;
    // Resistance fades as throttle is applied: half is left at 0.45, none from 0.9 up.
    const float fade = 1.0f - limit(0.0f, hull->filteredThrottle / 0.9f, 1.0f);
    state.addBodyForce(CVector(0.0f, 0.0f, kForceScale * k * w * state.mass * fade));
}
