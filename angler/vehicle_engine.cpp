// The vehicle's drive train: gears, the automatic shift, the torque curve
// calibrated from the catalogue record, and form drag.

#include "angler/vehicle_engine.h"

#include <cmath>

#include "angler/vehicle_base.h"
#include "angler/vehicle_def.h"
#include "angler/vehicle_state.h"
#include "core/mathutil.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "game/game.h"

namespace {

// Turns throttle and forward speed into the boat's torque and adds form drag to its state. prepare
// fills the top speeds and low-speed torques from a catalogue record, while the high-speed end of
// the curve is worked out again at a torque request from the owner's size. process shifts before
// it asks for torque, so the lagged value heads for the new gear's curve. calculateFM needs none
// of this, just the state's velocity and mass.
constexpr float kMphToFps = 1.4666667f; // 22/15
constexpr float kFpsToMph = 15.0f / 22.0f;
// 550 ft-lb/s per horsepower times 9500.
constexpr float kPowerConstant = 5225000.0f;
constexpr float kReverseTorqueShare = 0.065f;
constexpr float kForwardTorqueShare = 0.08f;
// Air density (slug per cubic foot) and the drag coefficient.
constexpr float kAirDensity = 0.002377f;
constexpr float kDragCoefficient = 0.5f;
constexpr float kForceScale = 0.01f;

// The low-speed torque of a top speed; a top speed of 0 gives none (a
// catalogue without a speed must not divide by it).
float lowTorqueFor(float topSpeedMph, float share) {
    if (topSpeedMph == 0.0f) return 0.0f;
    // For 50 mph and a share of 0.08, 5225000 / 73.33 is about 71250 and the result 5700; a lower
    // top speed gives more torque.
    return kPowerConstant / (kMphToFps * topSpeedMph) * share;
}

} // namespace

CVehicleEngine::CVehicleEngine() {
    prepare(nullptr);
}

void CVehicleEngine::prepare(CItemBoat* item) {
    if (gGame && gGame->getGameMode() == eGameModeOutdoor) return;
    // A given record replaces the remembered one; the garage is asked only when neither exists.
    if (item) boatItem = item;
    if (!boatItem) {
        if (!gInvManager) return;
        CItem* active = gInvManager->getActiveItem("Garage", "Boats");
        if (!active || active->getKind() != eItemBoat) return;
        boatItem = static_cast<CItemBoat*>(active);
    }
    const float* v = boatItem->speeds;
    topSpeed[0] = v[0];
    topSpeed[1] = v[1];
    topSpeed[2] = v[2];
    highSpeedTorque[0] = highSpeedTorque[1] = highSpeedTorque[2] = 0.0f;
    lowTorqueScale = v[3] / 10.0f;
    // The sign is turned because the record holds the reverse speed as a negative number, which
    // the ratios in engineTorqueFx also count on.
    lowSpeedTorque[0] = lowTorqueFor(-v[0], kReverseTorqueShare);
    lowSpeedTorque[1] = lowTorqueFor(v[1], kForwardTorqueShare);
    lowSpeedTorque[2] = lowTorqueFor(v[2], kForwardTorqueShare);
}

float CVehicleEngine::whatsSpeedGain() const {
    return owner && owner->owner && owner->owner->speedBoost ? kSpeedBoost : 1.0f;
}

bool CVehicleEngine::hasCurve() const {
    if (gear == eGearPark) return false;
    // Gear -1 with a forward throttle names no forward curve: it counts as park.
    return throttle < 0.0f || gear >= eGearFirst;
}

void CVehicleEngine::calibrateHighSpeedTorque() {
    if (!hasCurve()) return;
    int index;
    float top;
    if (throttle < 0.0f) {
        index = 0;
        top = topSpeed[0];
    } else {
        index = gear;
        top = topSpeed[gear] * whatsSpeedGain();
    }
    const CVector size = owner ? owner->getSize() : CVector(0.0f, 0.0f, 0.0f);
    // The upper end of the curve equals the form drag at top speed, so full-throttle torque and
    // drag meet there.
    highSpeedTorque[index] = calibrateFormDrag(size.x * size.y, kMphToFps * top);
}

float CVehicleEngine::forwardTorque(float mph) const {
    const int g = gear;
    const float top = topSpeed[g] * whatsSpeedGain();
    // With a low end of 2850, a high end of 1000 and half the top speed, the result is 1925.
    const float r = top != 0.0f ? limit(0.0f, mph / top, 1.0f) : 1.0f;
    const float low = lowSpeedTorque[g] * lowTorqueScale;
    return low + r * (highSpeedTorque[g] - low);
}

float CVehicleEngine::reverseTorque(float r) const {
    return lowSpeedTorque[0] + r * (highSpeedTorque[0] - lowSpeedTorque[0]);
}

float CVehicleEngine::engineTorqueFx(float mph) {
    if (!hasCurve()) return 0.0f;
    calibrateHighSpeedTorque();
    if (throttle >= 0.0f) return throttle * forwardTorque(mph);
    // Under reverse throttle the boat may still run forward, and r then spans first gear's top
    // speed. Running backward it spans 3.5 times the reverse one: topSpeed[0] = -10 and mph = -7
    // give 0.2.
    float r;
    if (mph > topSpeed[1])
        r = 1.0f;
    else if (mph > 0.0f)
        r = mph / topSpeed[1];
    else
        r = topSpeed[0] != 0.0f ? limit(0.0f, mph / (3.5f * topSpeed[0]), 1.0f) : 1.0f;
    return throttle * reverseTorque(r);
}

float CVehicleEngine::maxEngineTorqueFx(float mph) {
    if (!hasCurve()) return 0.0f;
    calibrateHighSpeedTorque();
    if (throttle >= 0.0f) return forwardTorque(mph);
    return -reverseTorque(topSpeed[0] != 0.0f ? limit(0.0f, mph / topSpeed[0], 1.0f) : 1.0f);
}

void CVehicleEngine::autoShift(float mph) {
    if (gear == eGearPark || throttle < 0.0f) return;
    const float s = mph > 0.0f ? mph : 0.0f;
    int next = gear;
    // With top speeds of 40 and 60, first gear holds below 35 mph and second below 55; from 55 up
    // neither matches and the current gear stays.
    for (int g = eGearFirst; g <= eGearSecond; ++g) {
        if (s < topSpeed[g] + kShiftSpeedBias) {
            next = g;
            break;
        }
    }
    if (next == gear) return;
    gear = next;
    updateGear();
}

void CVehicleEngine::process(CVehicleState& state, float dt) {
    const float mph = state.bodyVelocity.z * kFpsToMph;
    autoShift(mph);
    torqueAvailable = lag(engineTorqueFx(mph), torqueLagRate, torqueAvailable, dt);
    const float drag = calculateFormDrag(state.bodyVelocity, 0.0f).z;
    excessForce = kForceScale * state.mass * (maxEngineTorqueFx(mph) - drag);
}

void CVehicleEngine::calculateFM(CVehicleState& state) {
    // Dividing this force by the mass cancels the mass factor, so drag slows light and heavy boats
    // alike.
    state.addBodyForce(calculateFormDrag(state.bodyVelocity, 0.0f) * (kForceScale * state.mass));
}

CVector CVehicleEngine::calculateFormDrag(const CVector& v, float area) const {
    const float speed = v.length();
    if (speed < 0.01f) return {0.0f, 0.0f, 0.0f};
    if (area <= 0.0f) {
        const CVector size = owner ? owner->getSize() : CVector(0.0f, 0.0f, 0.0f);
        area = size.x * size.y;
    }
    const float magnitude = kDragCoefficient * (0.5f * kAirDensity * speed * speed * area);
    return v * (-magnitude / speed);
}

float CVehicleEngine::calibrateFormDrag(float area, float speed) {
    // 0.0011885 is half of kAirDensity and 0.5 equals kDragCoefficient, so this agrees with
    // calculateFormDrag; change them together.
    return 0.5f * (area * 0.0011885f * speed * speed);
}
