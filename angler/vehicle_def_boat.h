// The boat's vehicle definition: it takes the driving commands, runs the
// engine and computes the force and moment that make a rigid body behave like
// a hull on water. Also the box buoyancy applied to the hull each frame.
#pragma once

#include "angler/boat_suspension.h"
#include "angler/vehicle_def.h"
#include "angler/vehicle_engine.h"

struct dxBody;

class CBoatDef : public CVehicleDef {
public:
    CBoatDef();
    ~CBoatDef() override = default;

    void setSteer(float s) override;
    void setBrake(float b) override;
    void setThrottle(float t) override;
    void setReverse() override { engine.setReverse(); }
    void setDrive() override { engine.setDrive(); }
    void setPark() override { engine.setPark(); }
    bool isReverse() const override { return engine.isReverse(); }
    bool isDrive() const override { return engine.isDrive(); }
    bool isPark() const override { return engine.isPark(); }
    void setOwner(CVehicleBase* vehicle) override;
    void calculateFM(CVehicleState& state, float dt) override;
    void process(CVehicleState& state, float dt) override;
    void setAccelerationAnalog(float accel, float brake, CVehicleState& state, float dt) override;
    void setSteeringAnalog(float x, CVehicleState& state, float dt) override;
    float getSteer() const override { return steer; }
    float getBrake() const override { return brake; }
    float getThrottle() const override { return throttle; }
    // The second gear's top speed, mph.
    float getMaxSpeed() const override { return engine.topSpeed[2]; }

    // Springs and load shares of the hull points, once they are placed.
    void calibrate(float mass, float gravity);
    // The self-righting moment.
    void levelingFM(CVehicleState& state, float dt);

    CVehicleEngine engine;
    CBoatSuspension hull;
    float brake = 0.0f, steer = 0.0f, spare = 0.0f, throttle = 0.0f;
    float maxSpeedCopy = 0.0f;
    bool flag = false;
};

// Box buoyancy of a body: a spring on the submersion of the body's centre,
// quadratic drag and rotational damping, added to the body.
void makeBoxFloat(dxBody* body, const CVector& size, const CVector& point, float dampingRatio, float offset);
// The same, only computed: false when nothing applies.
bool makeBoxFloat(dxBody* body, const CVector& size, float dampingRatio, float offset, CVector& force,
                  CVector& torque, const CVector& point);
