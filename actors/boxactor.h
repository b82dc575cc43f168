// Rigid-body box actors: a model that becomes one rigid body with geoms built
// from the model, optionally floating on the lake, reporting its hard impacts.
// The base of buoys and drifting props. It can be anchored to the world or to
// another actor by a joint, takes script joints, pushes and freezes, damps its
// spin, plays a tumble sound while it rolls and keeps its body in checkpoints.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "core/timefact.h"
#include "entity/actor.h"
#include "entity/entity_ref.h"
#include "entity/entity_replication.h"
#include "physics/physics_object_base.h"
#include "render/model.h"
#include "sound/st_sound_engine.h"

class CGeomContainer;
struct dxJoint;

// One hard contact, as handed to impactNotify.
struct SImpactInfo {
    CVector position;             // of the contact, world space
    float strength;               // squared speed at the contact
    int32_t groundType;           // of the other side
    CVector otherLinearVelocity;  // zero when the other side has no body
    CVector otherAngularVelocity; // zero when the other side has no body
    CVector normal;
    CActor* otherActor; // null for the world's set; the record lives for one notification
};

class CBoxActor : public CActor {
public:
    // A warp sent to the other machines, as the actor base's, under the box
    // actor's own property.
    class CRPC_warpTo : public CActorBase::CRPC_warpTo {
    public:
        explicit CRPC_warpTo(CBoxActor* owner) : CActorBase::CRPC_warpTo(owner) {}
        // Records the warp for sending, only in a session of more than one
        // host and with no replication lock held.
        void exec_remote(const CVector& pos, const CMatrix& orient);
        static int propertyIndex;
    };

    // Floating on the water.
    struct SBuoyData {
        int32_t enabled = 0;
        int32_t side = 0;       // 1: kept upright by its four upper corners
        float waterline = 0.0f; // feet above the centre of mass, body space
    };

    // Contacts slower than this (squared speed) are not impacts.
    static constexpr float kImpactStrength = 25.0f;
    // Seconds after an impact effect before the next one.
    static constexpr float kImpactQuietTime = 0.25f;
    // Rolling time after which the tumble sound plays, and its ceiling.
    static constexpr float kTumbleTime = 0.25f;
    // Spin (rad/s) above which a round body counts as rolling: 30 degrees.
    static constexpr float kTumbleSpin = 0.5235988f;
    // Bytes the box adds to the actor's checkpoint record.
    static constexpr int kBoxSaveStateSize = 96;

    CBoxActor();
    ~CBoxActor() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBoxActor; }
    static void initClass(CEntityClassTypeRegistry* registry);

    int getMemorySizeInBytes() const override;
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    void warpTo(const CVector& pos, const CMatrix& orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    bool isAIObstacle(CActor*) override { return obsType == 3; }
    void notifySetGeometryChanged(const CVector& point, float radius) override;
    void startBeingCarried(CActor* by) override { carrier = by; }
    void stopBeingCarried(CVector*) override { carrier = nullptr; }
    const char* getTagNameForCarryHand(int) override { return "unknown"; }
    void attachNotify() override;
    void attachParentMovedNotify(const CXForm& parentLocalToWorld) override;
    int getSaveStateSize() override { return CActor::getSaveStateSize() + kBoxSaveStateSize; }
    bool saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    dxBody* getODEBody(CVector*) override { return body; }
    CVector getBodyCog() override { return cog; }
    void setInertialVelocity(const CVector& v) override;
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    void detachMe() override;
    CActor* whoIsCarryingMe() override { return carrier; }
    CVector getInertialVelocity() override;

    // --- added virtual operations, in slot order ----------------------------------------
    virtual void breakIt(CVector) {}
    virtual void impactNotify(const SImpactInfo& impact);
    virtual void addVelocity(const CVector& dv) { setInertialVelocity(getInertialVelocity() + dv); }
    // Makes the anchor joint from anchorJointData into slot 0 (fatal for anchor
    // type 2 without an anchor actor).
    virtual dxJoint* createAnchorJoint();
    // A joint in the first free slot of 1 to 3; null when all are taken.
    virtual dxJoint* addJoint(SJointData* data);
    // Destroys the joint when it is one of slots 1 to 3.
    virtual void removeJoint(dxJoint* joint);
    // Turns the body into static collision where it lies, and back.
    virtual void immobilize();
    virtual void mobilize();
    // The body's moved callback: the actor follows the body.
    virtual void simUpdate();
    // Destroys the joints, the body and the geoms.
    virtual void freeMemory();
    virtual CVector getPhysicalCenter() const { return b2w(cog); }
    virtual void setMyBoundingBox();
    virtual void computeAndSetCog() { cog = boundingBox.center(); }

    // A joint between the body and the data's actor (or the world) by the
    // data's type; null data gives null.
    dxJoint* createJoint(SJointData* data);
    // Pushes the body away from the other actor (or along its forward axis).
    void addForceFromActor(float force, CActor* actor);
    void addForceFromActorAtPos(float force, CActor* actor);
    // Freezes (off) or wakes (on, only when mobile) the body and its geoms.
    void scriptActivate(bool on);
    bool removeAnchor();
    bool enableAnchor(bool enable);
    // ORs the bits into the geoms' collide bits.
    void setCollideBitsOn(int bits);
    // The buoyant force and torque on the body this step (world axes).
    void calculateBuoyantFM(CVector& force, CVector& torque);

    // Callbacks the body and geoms are given.
    static void fetchFM(void* context, float* force, float* torque, float step);
    static void notifyContactFunc(void* context, const dxJointContactGroup* group);
    static void simUpdateCallback(void* context);

    // Declares the script class's methods.
    static void initClass_IMPL();
    // The script's natives.
    static void addForceFromActor_proxy(void* block);
    static void addForceFromActorAtPos_proxy(void* block);
    static void veska_addVelocity(void* block);
    static void veska_setVelocity(void* block);
    static void veska_activate(void* block);
    static void veska_removeAnchor(void* block);
    static void veska_enableAnchor(void* block);
    static void veska_mobilize(void* block);
    static void veska_immobilize(void* block);
    static void veska_createJoint(void* block);
    static void veska_addJoint(void* block);
    static void veska_removeJoint(void* block);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------------
    CRPC_warpTo warpToRPC{this};
    CModelInstance modelInstance;
    int32_t mobile = 1;
    int32_t isHeavy = 0;         // kept with the level; nothing depends on it
    int32_t castShadows = 0;     // kept with the level; nothing depends on it
    float nonImpactTimer = 0.0f; // seconds since the last impact or scrape effect
    float tumbleTimer = 0.0f;
    int32_t contactCount = 0; // contact groups since the last process
    dxJoint* joints[4] = {};  // slot 0: the anchor
    dxBody* body = nullptr;
    CGeomContainer* geomContainer = nullptr;
    int32_t simMaterial = 0;
    int32_t activeFlag = 1;
    TEntityRef<CActor> carrier; // null once the carrier is destroyed
    float weightLBS = 32.0f;
    int32_t groundType = 0;
    int32_t geomType = 1; // EGeomType
    int32_t anchorType = 0;
    CVector bAnchorPos{0.0f, 0.0f, 0.0f};
    CVector cog{0.0f, 0.0f, 0.0f}; // the body's centre of mass from the actor's origin, body space
    SJointData anchorJointData = defaultJointData();
    CEntityHandle<CActor> hAnchorActor;
    SBuoyData buoyData;
    CLocalTimeFactor localTimeFactor;
    int32_t anchorJointCreated = 0;
    HSound impactSfx, scrapeSfx, tumbleSfx;
    HSoundInstance tumbleInstance;
    DynamicString impactSound, scrapeSound, tumbleSound, impactPfxFilename, scrapePfxFilename;
    int32_t obsType = 0;
    uint32_t odeCollideFlags = 0x50D6;
    CVector pendingImpulse{0.0f, 0.0f, 0.0f};
    CVector pendingAngularImpulse{0.0f, 0.0f, 0.0f};

private:
    static SJointData defaultJointData() {
        SJointData d;
        d.setDefaults();
        return d;
    }
    void wakeBodyAndGeoms();
};
