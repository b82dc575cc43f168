// The boat's hull: calibration of the four points, the command filters and
// the hull-wide forces.

#include "angler/boat_suspension.h"

#include <cmath>

#include "angler/simmath.h"
#include "angler/vehicle_base.h"
#include "angler/vehicle_def_boat.h"
#include "angler/vehicle_state.h"
#include "core/mathutil.h"

namespace {

// Computes the forces on the whole hull and drives its four contact points. Calibrate splits the
// weight over the point springs and has to run before the forces; process then smooths the
// commands each frame, and calculateFM adds the forces of one substep to the vehicle state. Inside
// calculateFM the hull-wide turning comes first, then buoyancy at all points, then grip, thrust
// and resistance, which read the load and water normal that buoyancy left behind, and last the
// damping of rotation.
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = 0.01745329f;
constexpr float kRadToDeg = 57.29578f;
// The reference point lies this far below the mean attachment height.
constexpr float kReferenceDepth = 5.0f;
constexpr float kFrontGrip = 0.9f, kRearGrip = 0.95f;
constexpr float kTrollingYaw = 400.0f;
constexpr float kLeanMoment = -3000.0f;
constexpr float kLateralDamping = -25.0f;

} // namespace

CBoatSuspension::CBoatSuspension() {
    for (int i = 0; i < kPoints; ++i) {
        points[i].index = i;
        points[i].frame.identity();
        // These pointers lead into this same object, which is why it must stay where it was built.
        points[i].axle = i < 2 ? &front : &rear;
    }
    front.left = &points[0];
    front.right = &points[1];
    front.position = 0.0f;
    front.lateralGrip = kFrontGrip;
    rear.left = &points[2];
    rear.right = &points[3];
    rear.position = 1.0f;
    rear.lateralGrip = kRearGrip;
}

void CBoatSuspension::setOwner(CBoatDef* def) {
    owner = def;
    for (CBoatWheel& p : points) {
        p.owner = def;
        p.hull = this;
    }
}

void CBoatSuspension::setSteer(float s) {
    steer = limit(-1.0f, s, 1.0f);
}

void CBoatSuspension::setBrake(float b) {
    brake = limit(0.0f, b, 1.0f);
}

CVector CBoatSuspension::getMidpoint() const {
    CVector sum(0.0f, 0.0f, 0.0f);
    for (const CBoatWheel& p : points) sum += p.reference;
    return sum * 0.25f;
}

void CBoatSuspension::Calibrate(CBoatDef* def, float mass, float gravity) {
    // The owner is set first because getLocation reads the reference through each point's hull
    // pointer.
    setOwner(def);
    reference = getMidpoint();
    float attachmentHeight = 0.0f;
    for (const CBoatWheel& p : points) attachmentHeight += p.attachment.y;
    // Only the height is replaced: attachments averaging 2 ft put the reference at 2 - 5 = -3.
    reference.y = attachmentHeight * 0.25f - kReferenceDepth;
    const float wheelbase = points[0].getLocation().z - points[2].getLocation().z;
    // A hull without length splits its weight evenly.
    const float a = wheelbase != 0.0f ? std::fabs(points[2].getLocation().z) / wheelbase : 0.5f;
    for (CBoatWheel& p : points) {
        // Lever rule: the pair nearer the reference carries more. With the front at z 6 and the
        // rear at -4, a is 4 / 10 = 0.4, so each front point takes 0.2 and each rear point 0.3;
        // the four shares sum to 1.
        const float share = p.index < 2 ? 0.5f * a : 0.5f * (1.0f - a);
        p.spring.travel = CBoatWheel::kTravel;
        p.spring.dampingRatio = CBoatWheel::kDampingRatio;
        p.spring.maxDisplacement = CBoatWheel::kTravel;
        p.calibrateSpring(mass * share, gravity);
        p.inverseLoadShare = share != 0.0f ? 1.0f / share : 0.0f;
    }
}

void CBoatSuspension::filterBrake(float dt) {
    filteredBrake = limit(0.0f, lag(brake, brakeRate, filteredBrake, dt), 1.0f);
}

void CBoatSuspension::filterSteer(float dt) {
    filteredSteer = limit(-1.0f, lag(steer, steerRate, filteredSteer, dt), 1.0f);
}

void CBoatSuspension::filterThrottle(float dt) {
    filteredThrottle = limit(0.0f, lag(throttle, steerRate, filteredThrottle, dt), 1.0f);
}

void CBoatSuspension::process(CVehicleState& s, float dt) {
    state = &s;
    filterBrake(dt);
    filterSteer(dt);
    filterThrottle(dt);
    for (CBoatWheel& p : points) p.process(s, dt);
    state = nullptr;
}

void CBoatSuspension::calculateFM(CVehicleState& s) {
    state = &s;
    BoatFM(s);
    for (CBoatWheel& p : points) {
        p.genMatrix();
        p.springFM(s);
    }
    const bool upright = s.orientation.getBodyYAxisInInertialSpace().y > kUpright;
    for (CBoatWheel& p : points) {
        p.setTorqueAvailable(0.25f * torqueAvailable);
        p.lateralFM(s);
        // A hull tipped too far gets no thrust; its points then keep their last slipRatio and
        // spinning.
        if (upright) p.TractiveFM(s);
        p.rollResistFM(s);
    }
    stabilizeFM(s);
    state = nullptr;
}

void CBoatSuspension::BoatFM(CVehicleState& s) {
    const CVehicleBase* vehicle = owner->owner;
    if (vehicle->GetState() == 6 && vehicle->playerOwned) {
        TrollingFM(s);
        return;
    }
    const CVector& v = s.bodyVelocity;
    const float beta = driftAngle(v.x, v.z);
    const float r = limit(-kTwoPi, s.bodyRotationRate.y, kTwoPi);
    float fs = filteredSteer;
    // Going astern swings the other way at 60 percent: steer 0.5 becomes -0.3, a target of about
    // -0.63 rad/s before the speed scaling below.
    if (throttle < 0.0f || v.z < 0.0f) fs *= -0.6f;
    float q = fs * kMaxYawRate;
    if (v.z < -3.0f)
        q *= 0.5f;
    else if (std::fabs(v.z) <= 10.0f)
        q *= std::fabs(v.z) / 10.0f;
    // Drives the yaw rate r toward q at 5 per second; the inertia factor makes that rate the same
    // for a light and a heavy hull.
    s.addBodyMoment(CVector(0.0f, 5.0f * s.inertia.y * (q - r) * std::fabs(std::cos(beta)), 0.0f));
    // The hull leans into the turn (feet per second over miles per hour, as tuned).
    s.addBodyMoment(CVector(0.0f, 0.0f, kLeanMoment * steer * v.z / owner->getMaxSpeed()));
    s.addBodyForce(CVector(kLateralDamping * s.mass * limit(-5.0f, v.x, 5.0f), 0.0f, 0.0f));
}

void CBoatSuspension::TrollingFM(CVehicleState& s) {
    s.addBodyMoment(CVector(0.0f, kTrollingYaw * steer, 0.0f));
}

void CBoatSuspension::stabilizeFM(CVehicleState& s) {
    const CVector w = s.bodyRotationRate * kRadToDeg;
    // Steering takes the yaw damping away so that it does not fight the turn: at half steer its
    // factor is -2.5, at full steer 0.
    const float st = std::fabs(filteredSteer);
    const CVector m(-5.0f * defernater(w.x, 90.0f), -5.0f * (1.0f - st) * defernater(w.y, 90.0f * st),
                    -5.0f * defernater(w.z, 10.0f));
    s.addBodyMoment(multiplyBy(m * kDegToRad, s.inertia));
}
