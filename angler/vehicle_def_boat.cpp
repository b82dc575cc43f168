// The boat's vehicle definition and the box buoyancy of floating bodies.

#include "angler/vehicle_def_boat.h"

#include "angler/simmath.h"
#include "angler/vehicle_base.h"
#include "angler/vehicle_state.h"
#include "core/mathutil.h"
#include "fish/wiiwater.h"
#include "physics/physics.h"
#include "physics/velocity.h"

namespace {

constexpr float kSelfRighting = 7.0f;
constexpr float kFloatTravel = 1.0f;
constexpr float kFloatGravity = 32.0f;
constexpr float kFloatDrag = -0.01f;
constexpr float kFloatSpin = -0.05f;

} // namespace

// Engine and hull point back at this definition, which cannot be copied, so the pointers hold for
// its lifetime.
CBoatDef::CBoatDef() {
    engine.setOwner(this);
    hull.setOwner(this);
}

void CBoatDef::setOwner(CVehicleBase* vehicle) {
    CVehicleDef::setOwner(vehicle);
    engine.setOwner(this);
    hull.setOwner(this);
}

// The value is limited before it is shared, so engine and hull get the same steer: 2.5 reaches
// both as 1.
void CBoatDef::setSteer(float s) {
    steer = limit(-1.0f, s, 1.0f);
    engine.steer = steer;
    hull.setSteer(steer);
}

// Unlike steer and throttle, the brake has no negative range and goes to the hull alone.
void CBoatDef::setBrake(float b) {
    brake = limit(0.0f, b, 1.0f);
    hull.setBrake(brake);
}

void CBoatDef::setThrottle(float t) {
    throttle = limit(-1.0f, t, 1.0f);
    engine.setThrottle(throttle);
    hull.setThrottle(throttle);
}

void CBoatDef::setAccelerationAnalog(float accel, float brakeValue, CVehicleState&, float) {
    // Reverse is tested last and so wins: accel 1 with brake 0.6 ends on setReverse. Without
    // accel, a brake of 0.5 or less leaves the gear alone.
    if (accel != 0.0f) setDrive();
    if (brakeValue > 0.5f) setReverse();
    setThrottle(accel);
    setBrake(brakeValue);
}

void CBoatDef::setSteeringAnalog(float x, CVehicleState&, float) {
    setSteer(bender(0.0f, x));
}

void CBoatDef::calibrate(float mass, float gravity) {
    hull.Calibrate(this, mass, gravity);
}

void CBoatDef::process(CVehicleState& state, float dt) {
    engine.process(state, dt);
    hull.process(state, dt);
}

void CBoatDef::calculateFM(CVehicleState& state, float dt) {
    // The engine must run before the hull, which is handed the engine's available torque for its
    // own forces.
    commonFM(state);
    engine.calculateFM(state);
    hull.setTorqueAvailable(engine.getTorqueAvailable());
    maxSpeedCopy = getMaxSpeed();
    hull.calculateFM(state);
    levelingFM(state, dt);
}

void CBoatDef::levelingFM(CVehicleState& state, float) {
    const CVector up(0.0f, 1.0f, 0.0f);
    // World up seen in body axes; its cross product with body up is zero when level and grows with
    // the sine of the tilt. Scaling by inertia makes the angular acceleration independent of the
    // boat's size: a 30 degree tilt gives 3.5 times the inertia. There is no yaw part.
    const CVector u = state.i2b(up);
    state.addBodyMoment(multiplyBy(state.inertia, up.crossProduct(u)) * kSelfRighting);
}

// --- box buoyancy --------------------------------------------------------------------------

bool makeBoxFloat(dxBody* body, const CVector& size, float dampingRatio, float offset, CVector& force,
                  CVector& torque, const CVector& point) {
    if (!body) return false;
    const float* p = BodyGetPosition(body);
    const CVector at(p[0], p[1], p[2]);
    float h;
    // A zero point means the water is sampled at the body, which can fail; otherwise the height
    // comes from the given point.
    if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f) {
        if (!gWater->getHeight(at, &h)) return false;
    } else {
        h = gWater->getDynamicHeight(&point);
    }
    // Water at 0, centre at -0.5 and offset 0.25 give 0.75. A centre at 0.5 gives -0.25, so
    // nothing applies and the outputs stay unwritten.
    const float x = offset + (h - at.y);
    if (x <= 0.0f) return false;
    const float m = BodyGetMassValue(body);
    CSpring spring;
    spring.calibrate(m, kFloatGravity, dampingRatio, kFloatTravel);
    const float* lv = BodyGetLinearVel(body);
    const CVector v(lv[0], lv[1], lv[2]);
    force = v;
    // The negative length turns the force against the motion. The spring then replaces y, leaving
    // drag only on x and z.
    force.setLength(kFloatDrag * m * v.lengthSq());
    force.y = spring.calculateForce(x, v.y);
    const float* av = BodyGetAngularVel(body);
    torque = CVector(av[0], av[1], av[2]) * (0.25f * m * size.lengthSq()) * kFloatSpin;
    return true;
}

void makeBoxFloat(dxBody* body, const CVector& size, const CVector& point, float dampingRatio, float offset) {
    CVector force, torque;
    // Force and torque are filled only on success, so a failure must add nothing.
    if (!makeBoxFloat(body, size, dampingRatio, offset, force, torque, point)) return;
    BodyAddExternalForce(body, force.x, force.y, force.z);
    BodyAddExternalTorque(body, torque.x, torque.y, torque.z);
}
