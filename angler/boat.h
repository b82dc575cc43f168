// The fishing boat: the vehicle that the angler drives, trolls from and
// fishes in, and that the computer anglers race. Its catalogue type and
// tuning, the hull's collision boxes and body, the hull points, the state
// machine, the driving controls, the engine and water sounds, the wake
// effects, bumps against boats, buoys and the shore, and the stuck hint.
#pragma once

#include <cstdint>

#include "angler/vehicle_base.h"
#include "angler/vehicle_def_boat.h"
#include "core/qearray.h"
#include "game/FxData.h"
#include "sound/st_sound_engine.h"

class CItemBoat;
struct SAnimationVarDef;
class dxGeom;
struct dxJointContactGroup;

// One of the hull's collision boxes, in the model's frame.
struct SHullBox {
    CVector size;
    CVector centre;
    float heading; // radians
};

// The engine loops' volumes and pitches from one blend value.
class EngineSoundBlender {
public:
    class EngineThrottleLagger {
    public:
        static constexpr float kRate = 0.9f;
        float lagThrottle(float target, float dt);
        float value = 0.0f;
    };
    static constexpr int kMaxInstances = 4;
    // Pitch rise per unit of blend distance from a loop's centre.
    static constexpr float kPitchSlope = 0.4f;

    // The first count of the instances that follow: each loop is loudest at
    // the centre of its share of the blend range and silent a width away.
    void processBlend(float dt, float width, float value, int count, ...);
    // What processBlend gave instance i the last time (volume, pitch factor).
    float volumes[kMaxInstances] = {};
    float pitches[kMaxInstances] = {1.0f, 1.0f, 1.0f, 1.0f};

    EngineThrottleLagger lagger;
};

class CBoat : public CVehicleBase {
public:
    enum EBoatType : int32_t {
        eBoatType0 = 0,
        eBoatType1,
        eBoatType2,
        eBoatType3,
        eBoatType4,
        eBoatType5,
        eBoatType6,
        eBoatType7,
        eBoatType8,
        eBoatTypeCount
    };
    enum EBoatState : int32_t {
        eBoatOff = 0,
        eBoatStarting = 1,
        eBoatStartingFromTrolling = 2,
        eBoatIdling = 3,
        eBoatForward = 4,
        eBoatReverse = 5,
        eBoatTrolling = 6,
        eBoatStoppingIntoTrolling = 7,
        eBoatStopping = 8,
    };
    enum EEffect : int32_t {
        eFxTail,
        eFxTailSpray,
        eFxTailReverse,
        eFxCut,
        eFxCutShadow,
        eFxMotor,
        eFxCutSlow,
        eFxIdle,
        eFxRipple,
        eFxCount
    };
    enum EEngineCue : int32_t {
        eCueIdle,
        eCueStart,
        eCueStop,
        eCueRPMLow,
        eCueRPMMed,
        eCueRPMHigh,
        eCueReverse,
        eEngineCueCount
    };
    // Per boat type.
    struct STypeInfo {
        int32_t engineSoundIndex;
        float waterlineOffset, floatOffset;
        float engineX, engineZ;
        bool topLowered; // the model's top lowered by kLoweredTop
    };
    static const STypeInfo kTypeInfo[eBoatTypeCount];
    static const char* const kEffectNames[eFxCount];
    static const char* const kEngineCueNames[eEngineCueCount];
    static constexpr int kGeomCount = 7;
    static constexpr float kHullMassLbs = 4000.0f;
    static constexpr uint32_t kCategoryBits = 0x40000;
    static constexpr uint32_t kCollideBits = 0x40085;
    static constexpr uint32_t kDrifterCollideBit = 4;
    static constexpr float kLoweredTop = 0.7f;
    static constexpr float kEngineHeight = 4.0f;
    // Contacts: the pause between pushes, the push's length, the buoy's hold.
    static constexpr float kHitPause = 0.2f;
    static constexpr float kPushTime = 0.25f;
    static constexpr float kBuoyHoldTime = 0.75f;
    static constexpr float kBuoyResistance = 2000.0f;
    static constexpr float kCollisionSoundPause = 0.5f;
    static constexpr float kBuoySoundPause = 1.0f;
    static constexpr int kStuckHits = 200;
    static constexpr float kStuckDistance = 1.5f;

    CBoat();
    ~CBoat() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessingSounds() override;
    void stopProcessingSounds() override;
    void setupBasedOnModel() override;
    void setupODE() override;
    void ProcessSounds(float dt, float, float) override;
    void SetState(int s) override;
    int GetState() const override { return boatState; }
    void ProcessControls(float dt) override;

    // Seats the driver (or, without one, stops the engine); the vehicle's
    // own form only seats.
    using CVehicleBase::setDriver;
    bool setDriver(CActor* driver, EBoatState s);
    bool setFishing(CActor* angler, int seat);
    bool setClaiming(CActor* angler);
    void stopBoat();
    float GetSpeed() const;
    float GetSpeedSq() const;
    float GetForwardSpeed() const;
    void switchBoat(CItemBoat* item);
    void getBoat();
    void disableDrifterCollision();
    void hitBuoy();
    void hitBoat(const CVector& v);
    void playCollisionSound();
    void doStuckCheck(dxGeom* geom);
    static void ODENotifyContact(void* boat, const dxJointContactGroup* group);
    void rotateEngineCollisionGeom(const CEulerAngles& angles);
    bool findAnimationVariables(String& errors, CStrList& warnings);
    void processAnimationVariables(float dt);
    // Looks up the eleven cues (a missing one leaves its handle empty; one
    // whose sample file cannot be read is named in the warnings).
    void cacheCues(CStrList& warnings);
    static CVector getEngineSize(EBoatType type);

    // The seven boxes of a hull of size S (its height already raised by 2 ft)
    // centred at C with engine box E.
    static void computeHullBoxes(const CVector& S, const CVector& C, const CVector& E,
                                 SHullBox out[kGeomCount]);

    // The definition, for the angler's reads of the steering.
    CBoatDef* getBoatDef() { return &def; }
    // The trolling angler's seat turn (degrees).
    void setFishingSeatTurn(float degrees) { fishingSeatTurn = degrees; }
    float getFishingSeatTurn() const { return fishingSeatTurn; }

    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    // The engine, steering and propeller bones follow the steering and
    // throttle; the engine's heading.
    float animateEngine(float dt);
    void processEffects(float engineHeading);
    HSoundInstance startEngineCue(EEngineCue cue);
    void setAnimation(int animation);
    // The hull's geoms from the seven boxes; writes the centre-of-mass offset.
    bool buildHullGeoms(const SHullBox* boxes);
    void attachHullGeoms();
    int hullGeomCount() const;
    dxGeom* hullGeom(int i) const;

public:
    // --- fields, in order ----------------------------------------------------------
    CBoatDef def;
    const char* fishingSeatTags[1] = {"Fishing"};
    int32_t engineBone = -1, steeringBone = -1, propellerBone = -1;
    float propellerAngle = 0.0f;
    int32_t trollingAnimation = -1, trollingUpAnimation = -1;
    float engineAngle = 0.0f; // the definition's steering, smoothed
    float waterlineOffset = 0.0f, floatOffset = 0.0f;
    float stuckTimer = 0.0f;
    CVector pushVector{0.0f, 0.0f, 0.0f}; // body frame
    float pushTimer = 0.0f;
    int32_t bowHits = 0, sternHits = 0;
    Array<dxGeom*> bowGeoms, sternGeoms;
    CVector lastStuckCheckPos{0.0f, 0.0f, 0.0f};
    int32_t boatState = eBoatOff;
    FxData effects[eFxCount] = {
        {kEffectNames[0], nullptr}, {kEffectNames[1], nullptr}, {kEffectNames[2], nullptr},
        {kEffectNames[3], nullptr}, {kEffectNames[4], nullptr}, {kEffectNames[5], nullptr},
        {kEffectNames[6], nullptr}, {kEffectNames[7], nullptr}, {kEffectNames[8], nullptr},
    };
    EngineSoundBlender engineSoundBlender;
    int32_t boatType = eBoatType1; // EBoatType
    HSound engineCues[eEngineCueCount];
    HSound trollingMotorCue;
    HSound wakeCue;
    HSoundInstance wakeLoop;
    HSound waveSlapCue;
    HSoundInstance waveSlapLoop;
    HSoundInstance oneShot; // the start or stop sound
    // 0 idle or trolling motor, 1 low or reverse, 2 medium, 3 high.
    HSoundInstance engineSlots[4];
    HSound collisionCue;
    float timeSinceLastHit = 10000.0f;
    int32_t engineSoundIndex = 0;
    bool soundsActive = false;
    int32_t aimingAnimation = -1;
    float fishingSeatTurn = 0.0f; // degrees, within +-20
    const SAnimationVarDef* fishingSweep = nullptr;
};
