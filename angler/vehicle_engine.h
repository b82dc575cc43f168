// The drive train that vehicle definitions embed: two forward gears and one
// reverse, an automatic shift, a torque curve calibrated from the boat's
// catalogue record, and form drag.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CItemBoat;
class CVehicleDef;
class CVehicleState;

class CVehicleEngine {
public:
    enum EGear : int32_t { eGearPark = -2, eGearReverse = -1, eGearFirst = 1, eGearSecond = 2 };
    // The shift happens this far (mph) below a gear's top speed.
    static constexpr float kShiftSpeedBias = -5.0f;
    // Forward top speeds with the racers' speed boost.
    static constexpr float kSpeedBoost = 1.3f;

    CVehicleEngine();
    virtual ~CVehicleEngine() = default;
    CVehicleEngine(const CVehicleEngine&) = delete;
    CVehicleEngine& operator=(const CVehicleEngine&) = delete;

    void setOwner(CVehicleDef* def) { owner = def; }
    void setThrottle(float t) { throttle = t; }
    void setReverse() { gear = eGearReverse; }
    void setPark() { gear = eGearPark; }
    void setDrive() {
        if (gear < eGearFirst) gear = eGearFirst;
    }
    bool isReverse() const { return throttle < 0.0f; }
    bool isDrive() const { return throttle >= 0.0f; }
    bool isPark() const { return gear == eGearPark; }
    // Reads the top speeds and torques from a catalogue record (the
    // remembered one, or the garage's active boat, when none is given).
    void prepare(CItemBoat* item);
    // Per frame: shift, lag the torque toward the curve.
    void process(CVehicleState& state, float dt);
    // Per substep: the form drag as a body force.
    void calculateFM(CVehicleState& state);
    float getTorqueAvailable() const { return torqueAvailable; }
    void autoShift(float mph);
    float engineTorqueFx(float mph);
    float maxEngineTorqueFx(float mph);
    void calibrateHighSpeedTorque();
    float whatsSpeedGain() const;
    CVector calculateFormDrag(const CVector& velocity, float area) const;
    static float calibrateFormDrag(float area, float speed);
    // Called when autoShift changes the gear.
    virtual void updateGear() {}

    float throttle = 0.0f; // -1..1
    float steer = 0.0f;    // a copy of the definition's steering
    int32_t gear = eGearPark;
    CVehicleDef* owner = nullptr;
    // Index 0 reverse, 1 first gear, 2 second gear.
    float topSpeed[3] = {100.0f, 100.0f, 100.0f}; // mph
    float lowSpeedTorque[3] = {1.0f, 1.0f, 1.0f};
    float highSpeedTorque[3] = {1.0f, 1.0f, 1.0f};
    float torqueLagRate = 10000.0f; // per second
    float lowTorqueScale = 0.0f;
    float torqueAvailable = 0.0f;
    float excessForce = 0.0f; // kept for the record; nothing reads it
    CItemBoat* boatItem = nullptr;

private:
    // True when the gear and throttle name a curve (not park, not gear -1
    // with a forward throttle).
    bool hasCurve() const;
    // The full-throttle forward curve of the current gear at a speed, and the
    // reverse curve at a fraction r of its range.
    float forwardTorque(float mph) const;
    float reverseTorque(float r) const;
};
