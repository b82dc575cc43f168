// Rigid-body box actors: a model that becomes one rigid body with geoms built
// from the model, optionally floating on the lake, reporting its hard impacts.
// The base of buoys and drifting props. Anchoring and script joints, damping,
// the tumble sound, the script methods and the checkpoint record are not built
// yet.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "core/timefact.h"
#include "entity/actor.h"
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
    CActor* otherActor; // null for the world's set
};

class CBoxActor : public CActor {
public:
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

    CBoxActor();
    ~CBoxActor() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBoxActor; }
    static void initClass(CEntityClassTypeRegistry* registry);

    int getMemorySizeInBytes() const override;
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    bool collideWithMe(CCollisionInfo& query) override;
    dxBody* getODEBody(CVector*) override { return body; }
    CVector getBodyCog() override { return cog; }
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    CVector getInertialVelocity() override;

    // --- added virtual operations, in slot order ----------------------------------------
    virtual void breakIt(CVector) {}
    virtual void impactNotify(const SImpactInfo& impact);
    // The body's moved callback: the actor follows the body.
    virtual void simUpdate();
    // Destroys the joints, the body and the geoms.
    virtual void freeMemory();
    virtual CVector getPhysicalCenter() const { return b2w(cog); }
    virtual void setMyBoundingBox();
    virtual void computeAndSetCog() { cog = boundingBox.center(); }

    // ORs the bits into the geoms' collide bits.
    void setCollideBitsOn(int bits);
    // The buoyant force and torque on the body this step (world axes).
    void calculateBuoyantFM(CVector& force, CVector& torque);

    // Callbacks the body and geoms are given.
    static void fetchFM(void* context, float* force, float* torque, float step);
    static void notifyContactFunc(void* context, const dxJointContactGroup* group);
    static void simUpdateCallback(void* context);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------------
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
    CActor* carrier = nullptr;
    float weightLBS = 32.0f;
    int32_t groundType = 0;
    int32_t geomType = 1; // EGeomType
    int32_t anchorType = 0;
    CVector bAnchorPos{0.0f, 0.0f, 0.0f};
    CVector cog{0.0f, 0.0f, 0.0f}; // the body's centre of mass from the actor's origin, body space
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
};
