// The boat's hull: four contact points in a front and a rear pair, the
// filtered commands, and the hull-wide forces (turning, leaning, damping and
// the trolling motor).
#pragma once

#include "angler/boat_axel.h"
#include "angler/boat_wheel.h"

class CBoatDef;
class CVehicleState;

class CBoatSuspension {
public:
    static constexpr int kPoints = 4;
    // Target yaw rate at full steering (120 deg/s).
    static constexpr float kMaxYawRate = 2.0943952f;
    // The hull counts as upright while its up axis's world y exceeds this.
    static constexpr float kUpright = 0.5f;

    CBoatSuspension();
    CBoatSuspension(const CBoatSuspension&) = delete;
    CBoatSuspension& operator=(const CBoatSuspension&) = delete;

    void Calibrate(CBoatDef* def, float mass, float gravity);
    void setOwner(CBoatDef* def);
    void process(CVehicleState& state, float dt);
    void calculateFM(CVehicleState& state);
    void BoatFM(CVehicleState& state);
    void TrollingFM(CVehicleState& state);
    void stabilizeFM(CVehicleState& state);
    void filterBrake(float dt);
    void filterSteer(float dt);
    void filterThrottle(float dt);
    void setSteer(float s);
    void setBrake(float b);
    void setThrottle(float t) { throttle = t; }
    void setTorqueAvailable(float t) { torqueAvailable = t; }
    CVector getMidpoint() const;

    // 0 and 1 front, 2 and 3 rear; 0 and 2 on the low-x side.
    CBoatWheel points[kPoints];
    CBoatAxle front, rear;
    CBoatDef* owner = nullptr;
    CVehicleState* state = nullptr; // only while forces or the frame are computed
    float torqueAvailable = 0.0f;
    float brake = 0.0f, steer = 0.0f, spare = 0.0f, throttle = 0.0f;
    float filteredSteer = 0.0f, filteredBrake = 0.0f, filteredThrottle = 0.0f, filteredSpare = 0.0f;
    CVector reference{0.0f, 0.0f, 0.0f}; // moments of point forces are taken about it
    float steerRate = 30.0f, brakeRate = 30.0f, spareRate = 30.0f;
};
