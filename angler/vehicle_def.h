// The vehicle definition: the part of a vehicle that takes the driving
// commands and computes the force and moment on its body. The base answers
// every command and query with nothing; the boat's definition fills them in.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CVehicleBase;
class CVehicleState;

// Ground type of water under a hull point.
constexpr int32_t kGroundTypeWater = 6;

// What lies under one point of a vehicle: the water surface for a boat.
struct SSurfaceInfo {
    CVector point;         // world
    CVector down;          // world: minus the hull's up axis
    CVector surfacePoint;  // world
    CVector surfaceNormal; // world
    float depth;           // surface above the point; positive under water
    int32_t word;
    int32_t zero;
    int32_t groundType;
};

class CVehicleDef {
public:
    // The slow-hull waterline correction applies below this forward speed (ft/s).
    static constexpr float kSlowSpeed = 0.2f;
    static constexpr float kSlowWaterlineRise = 0.25f;
    // The push force is applied at this multiple of what the owner stored.
    static constexpr float kPushScale = 100.0f;

    CVehicleDef() = default;
    virtual ~CVehicleDef() = default;
    CVehicleDef(const CVehicleDef&) = delete;
    CVehicleDef& operator=(const CVehicleDef&) = delete;

    virtual void setSteer(float) {}
    virtual void setBrake(float) {}
    virtual void setThrottle(float) {}
    virtual void setReverse() {}
    virtual void setDrive() {}
    virtual void setPark() {}
    virtual void setOwner(CVehicleBase* vehicle) { owner = vehicle; }
    // Per physics substep: add this vehicle's forces and moments to the state.
    virtual void calculateFM(CVehicleState&, float) {}
    // Per frame: the command filters and the engine.
    virtual void process(CVehicleState&, float) {}
    virtual void setAccelerationAnalog(float, float, CVehicleState&, float) {}
    virtual void setSteeringAnalog(float, CVehicleState&, float) {}
    virtual void setHandBrake(float) {}
    virtual float getSteer() const { return 0.0f; }
    virtual float getBrake() const { return 0.0f; }
    virtual float getHandBrake() const { return 0.0f; }
    virtual float getThrottle() const { return 0.0f; }
    virtual bool isReverse() const { return false; }
    virtual bool isDrive() const { return false; }
    virtual bool isPark() const { return false; }
    virtual float getYawControl() const { return 0.0f; }
    virtual float getRollControl() const { return 0.0f; }
    virtual float getPitchControl() const { return 0.0f; }
    // Top speed, miles per hour.
    virtual float getMaxSpeed() const { return 0.0f; }
    // The water under the record's point; the ground type.
    virtual int updateSurfaceInfo(SSurfaceInfo& s);
    virtual bool isColliding() const { return flags[2] != 0; }
    virtual bool inContact() const { return flags[2] != 0; }
    virtual bool isProne() const { return flags[3] != 0; }
    virtual void resetColliding() { flags[2] = flags[3] = 0; }
    virtual float getMaxStop() { return 0.0f; }
    virtual float getMaxGo() { return 0.0f; }

    // The owner's bounding box size.
    CVector getSize() const;
    // What every vehicle feels: the heading resistance and the push.
    void commonFM(CVehicleState& state);
    // The nine command values and steering, brake and throttle to 0.
    void resetCommands();

    CVehicleBase* owner = nullptr; // the vehicle that owns this definition
    float commands[9] = {};
    CVector vectors[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    // The third: colliding or in contact; the fourth: prone; the fifth is
    // cleared when the simulation resets.
    uint8_t flags[5] = {};
    float unused = 0.0f;
    float waterlineOffset = 0.0f;        // feet below the surface the hull points float
    float headingResistance = 0.0f;      // pounds against the heading when positive
    CVector pushForce{0.0f, 0.0f, 0.0f}; // body frame, applied when not zero
};
