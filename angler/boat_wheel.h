// One hull contact point of the boat: it floats on a spring-damper over the
// water and carries lateral grip, thrust and water resistance.
#pragma once

#include <cstdint>

#include "angler/vehicle_def.h"
#include "core/dirmat.h"
#include "physics/physics.h"

class CBoatAxle;
class CBoatDef;
class CBoatSuspension;
class CVehicleState;

class CBoatWheel {
public:
    // Spring travel and its half (the static deflection), feet.
    static constexpr float kTravel = 10.0f;
    static constexpr float kDampingRatio = 0.5f;
    static constexpr float kRadius = 0.25f;
    // Slip below a forward speed of 1 ft/s is measured against this speed.
    static constexpr float kSpeedBias = 30.0f;
    static constexpr float kLateral = 100.0f;

    // Spring of a point carrying mass at gravity.
    void calibrateSpring(float mass, float gravity);
    // Per frame: the spin lag.
    void process(CVehicleState& state, float dt);
    void springFM(CVehicleState& state);
    void lateralFM(CVehicleState& state);
    void TractiveFM(CVehicleState& state);
    void TrollingTractiveFM(CVehicleState& state);
    void rollResistFM(CVehicleState& state);
    float lookupLateralCf(float slipAngle) const;
    void setTorqueAvailable(float t) { torqueAvailable = t; }
    // Hull points do not steer: the frame is the identity.
    void genMatrix();
    // Location relative to the hull's reference point.
    CVector getLocation() const;
    CVector b2t(const CVector& v) const { return frame.xformI2B(v); }
    CVector t2b(const CVector& v) const { return frame.xformB2I(v); }

    CBoatDef* owner = nullptr;
    CBoatSuspension* hull = nullptr;
    CBoatAxle* axle = nullptr;
    CVector location{0.0f, 0.0f, 0.0f}; // body frame: where this substep's forces act
    CMatrix frame;
    float steeringAngle = 0.0f;
    float torqueAvailable = 0.0f;
    float load = 0.0f; // this substep's spring force
    int32_t index = 0;
    CVector waterNormal{0.0f, 1.0f, 0.0f}; // body frame
    float unused = 0.0f;
    float lateralAvailability = 1.0f;
    float slipRatio = 0.0f; // tractive, -1..1
    bool spinning = false;
    bool flag2 = false;
    float spinLag = 0.0f;
    CVector attachment{0.0f, 0.0f, 0.0f}; // body frame
    CVector reference{0.0f, 0.0f, 0.0f};
    float radius = kRadius;
    float inverseLoadShare = 1.0f;
    CSpring spring;
    float drop = 0.0f;
    SSurfaceInfo surface{};
};

// The lateral force coefficient for slip angles up to 30 degrees.
float solveLateralCfZeroToThirty(float degrees);
