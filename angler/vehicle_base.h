// A vehicle actor: one rigid body with its collision geoms, a skinned model
// and a live kinematic state; the forces come from the vehicle definition it
// points to. The physics world calls the vehicle once per substep for its
// force and moment, and once per substep after moving it, to write the pose
// back to the actor within the vehicle's limits.
#pragma once

#include "angler/vehicle_def.h"
#include "angler/vehicle_state.h"
#include "animation/skeleton_modelinstance.h"
#include "entity/actor.h"

class CGeomContainer;
struct dxBody;

class CVehicleBase : public CActor {
public:
    // Actor flag set once the vehicle is set up.
    static constexpr uint32_t kFlagVehicleReady = 4;
    // The actor never stands above this height (the water level).
    static constexpr float kMaxActorHeight = 0.0f;
    // How far above the limited height the body may float.
    static constexpr float kBodyHeightBand = 0.25f;
    // Pitch stays within [-15 deg, 0], bank within +-15 deg.
    static constexpr float kAngleLimit = 0.2617994f;
    // The squared horizontal speed handed to the sounds as their maximum (74^2).
    static constexpr float kSoundMaxSpeedSq = 5476.0f;
    // Ground type the vehicle reports on a query's hit.
    static constexpr int32_t kVehicleGroundType = 22;

    CVehicleBase();
    ~CVehicleBase() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    void onEnabled(bool enabled) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override { CActor::stopProcessing(reason); }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override;
    void setInertialVelocity(const CVector& v) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    CVector getInertialVelocity() override { return state.inertialVelocity; }

    // --- the vehicle's own virtual operations, in slot order ---------------------------
    // Places the concrete vehicle's points and calibrates its definition.
    virtual void setupBasedOnModel() = 0;
    // Builds the geoms and body and switches the simulation on.
    virtual void setupODE() {}
    virtual void reset();
    virtual void resetSim();
    virtual void ProcessSounds(float dt, float speedSq, float maxSpeedSq) {}
    virtual int getGroundType(int) { return 1; }
    virtual bool isPlayerVehicle() const { return false; }
    virtual bool isAtRest() const { return false; }
    virtual void SetState(int) {}
    virtual int GetState() const { return -1; }
    virtual void ProcessControls(float dt) {}
    virtual bool setDriver(CActor* driver);
    virtual void onSimEnabled(bool on);

    // --- non-virtual ------------------------------------------------------------------
    const CVector& GetBodyVelocity() const { return state.bodyVelocity; }
    float getMass() const { return state.mass; }
    void setBodyVelocity(const CVector& v) { state.setBodyVelocity(v); }
    void setBodyRotationRate(const CVector& w) { state.setBodyRotationRate(w); }
    // Per frame: the actor's pose into the state, then the definition's work.
    void processSim(float dt);
    // The body's derivative callback: the force and moment of this substep.
    static void calculateFM(void* context, float* force, float* torque, float dt);
    // The body's moved callback.
    static void notifyMoved(void* context);
    void InternalNotifyMoved();
    // The body's pose and velocities into the live state.
    void updateStateOfSim();
    void killODE();

    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------
    CVehicleState setupState{CVector(0.0f, 0.0f, 0.0f), nullptr};
    bool resetDone = false;
    CDeformableModelInstance model;
    CVector hullMin{0.0f, 0.0f, 0.0f}, hullMax{0.0f, 0.0f, 0.0f}; // the model's box
    const char* seatTag = "";
    CVehicleDef* def = nullptr; // not owned
    CVehicleState state{CVector(0.0f, 0.0f, -10.0f), this};
    CGeomContainer* geoms = nullptr; // owned
    dxBody* body = nullptr;          // owned
    CVector resetPosition{0.0f, 0.0f, 0.0f};
    CVector centreOfMassOffset{0.0f, 0.0f, 0.0f}; // body frame, from the actor's origin
    bool speedBoost = false;
    bool playerOwned = false;
    bool castDistanceLimit = false; // the trolling angler's cast distance is at a limit
    bool seatTurnLimit = false;     // the trolling angler's seat turn is at a limit
};
