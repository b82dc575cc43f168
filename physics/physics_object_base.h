// The breakable physics object: an actor built from a physics definition
// (physics/physics_object_def.h) as one rigid body with one geom per collision
// part, whose damage components lose hit points, change stage and break off as
// chunk objects or burst into debris gibs.
#pragma once

#include <cstdint>

#include "core/addr32.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "physics/physics.h"
#include "physics/physics_object_def.h"
#include "platform/packet.h"
#include "sound/st_sound_handles.h"

class CStrList;
class String;
class CPhysicsObject;
struct dxBody;
class dxGeom;
struct dxJoint;

// The kinds of joint a script asks for.
enum EPhysicsJointType : int32_t {
    ePhysicsJointBasic = 0,
    ePhysicsJointUniversal = 1,
    ePhysicsJointBall = 2,
    ePhysicsJointHinge = 3,
    ePhysicsJointSlider = 4,
    ePhysicsJointFixed = 5,
    ePhysicsJointHinge2 = 6,
    ePhysicsJointMax = 7,
};

// A script's description of a joint from an actor to another actor or the
// world. Scripts allocate it by value, so its layout is fixed.
struct SJointData {
    // Defaults: a basic joint to the world with firm stops.
    void setDefaults();
    // wPos becomes the tag's point on the actor in the world; with no actor or
    // an unknown tag, a script exception and false.
    bool setPosFromTag(CActor* actor, const char* tagName);
    // Exports the script structure "SJointData" and binds its methods.
    static void initClass();
    static void initClass_IMPL();

    int32_t type; // EPhysicsJointType
    CVector axis; // hinge or slider axis in the object's space
    float loStop; // degrees for hinges
    float hiStop;
    float stopERP;
    float stopCFM;
    CVector wPos;        // anchor in the world
    Ptr32<CActor> actor; // the other party, or null for the world
};

// The joint a record describes, between `body` and `otherBody` (null for the
// world), anchored at the record's world point: the universal joint's two axes
// are the x and y axes of the frame `universalFrame` turns to, the hinge's and
// the slider's axis is `worldAxis`, the stops come from the record (a hinge's
// in degrees). Types 0 to 4 are made for every caller, the fixed and hinge-2
// joints only with `allowFixedAndHinge2`; another type answers null, for the
// caller to report. A joint the world cannot make is fatal with `failure`.
dxJoint* createJointFromData(dxWorld* world, dxBody* body, dxBody* otherBody, const SJointData& data,
                             const CEulerAngles& universalFrame, const CVector& worldAxis,
                             bool allowFixedAndHinge2, const char* failure);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(SJointData) == 48);
static_assert(offsetof(SJointData, type) == 0);
static_assert(offsetof(SJointData, axis) == 4);
static_assert(offsetof(SJointData, loStop) == 16);
static_assert(offsetof(SJointData, hiStop) == 20);
static_assert(offsetof(SJointData, stopERP) == 24);
static_assert(offsetof(SJointData, stopCFM) == 28);
static_assert(offsetof(SJointData, wPos) == 32);
static_assert(offsetof(SJointData, actor) == 44);
#pragma GCC diagnostic pop

void SJointData_constructor_proxy(void* block);
void SJointData_destructor_proxy(void* block);
void SJointData_setPosFromTag_proxy(void* block);

// The script enumeration "EPhysicsJointType".
class PhysicsJointGlobals {
public:
    static void initClass();
};

class CPhysicsObjectBase : public CActor {
public:
    struct SComponentStatus {
        int16_t attached = 0; // 1 while the component belongs to this object
        int16_t stage = 0;    // current damage stage, 0 intact
        float hitPoints = 0.0f;
    };
    struct ChildGeom {
        dxGeom* geom = nullptr; // owned
    };

    // Live flags of a logical part (0: not present).
    static constexpr uint32_t kPartRender = 1, kPartCollision = 2, kPartGone = 4, kPartInactive = 8;
    // Component marks of the break passes.
    static constexpr int32_t kMarkUnvisited = 0, kMarkSkipped = 1, kMarkKept = 2, kMarkToss = 4,
                             kMarkPending = 8;
    static constexpr int kMaxJoints = 4;
    static constexpr int kWorkListSize = 100;
    // The actor flag that makes the object take part in collision queries.
    static constexpr uint32_t kFlagCollides = 4;
    static constexpr float kRollRateThreshold = 0.5235988f;
    static constexpr float kRollTimerFull = 0.25f;
    static constexpr float kChunkLifetime = 10.0f;
    static constexpr float kLostHeight = -1000.0f;
    static constexpr int32_t kDamageSilent = 108;
    static constexpr int32_t kDamageGeneric = 100;

    CPhysicsObjectBase();
    ~CPhysicsObjectBase() override;

    // --- overridden, in slot order ----------------------------------------------------
    CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool enabled) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    void warpTo(const CVector& pos, const CMatrix& orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    bool convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    dxBody* getODEBody(CVector*) override { return body; }
    CVector getBodyCog() override { return centreOfMass; }
    void receiveImpulseForce(const CVector& impulse, const CVector* worldPoint) override;

    // --- new virtual operations, in slot order ----------------------------------------
    virtual bool needsToProcess();
    // The first model of the definition's file that knows the tag answers.
    virtual bool getTagToBodyMatrix(const char* tag, CXForm* out);
    // A fading object draws its node at its opacity.
    virtual void setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node);
    virtual void calculateFM(CVector& force, CVector& torque, float dt);
    virtual void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage);
    virtual void die();
    virtual bool blocksLineOfSight() { return false; }
    virtual void notifyBodyMoved();
    virtual void onDamageChangedGeometry(const SDamageInfo*) { computeMassDistribution(); }
    virtual dxJoint* addJoint(SJointData* data);
    virtual void removeJoint(dxJoint* joint);
    virtual void removeAllJoints();

    // --- the body and its geoms ---------------------------------------------------------
    bool setupDefinition(String& error);
    void setupContactNotify();
    void freeSimStuff();
    void positionBody();
    void beStill();
    void wakeUp();
    void enableBodyAndGeoms();
    void computeBoundingBox();
    void computeMassDistribution();
    static void derivativeCallback(void* object, float* force, float* torque, float dt);
    static void bodyMovedCallback(void* object);
    // Draws the chained node with the renderer's constant alpha scaled by the
    // opacity it was queued with.
    static void physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info);
    // The scene bits an object's box is tested for: with the properties'
    // scene-four flag the shadow scenes too.
    static constexpr int kSceneMask = 0x803, kSceneMaskFour = 0x807;
    // Node flags: unlit (every material self-illuminated), opaque, translucent.
    static constexpr int kNodeUnlit = 0x40, kNodeOpaque = 1, kNodeTranslucent = 2;
    dxJoint* createJoint(SJointData* data);

    // --- damage and breaking ------------------------------------------------------------
    bool damageComponents(const SDamageInfo& damage);
    void updatePartStatus();
    void tossMarkedComponents(const SDamageInfo* damage);
    void tossComponent(int index, const SDamageInfo* damage);
    void isolationCheck();
    void floodfillEnabledComponents(int index, int32_t mark);
    void gibObject(const CPhysicsObjectDefinition* def, const SDamageInfo* damage);
    void gibComponent(const CPhysicsObjectDefinition* def, int index, const SDamageInfo* damage);
    // A chunk of the class (null: "CPhysicsObject") with the definition, set up
    // and placed; null when the class cannot be made.
    static CPhysicsObjectBase* createTransient(const CPhysicsObjectDefinition* def, const CVector& pos,
                                               const CMatrix& orient, const char* className);
    static void setTransferGeomsFromParentDuringSetup(CPhysicsObjectBase* parent);

    // The update packet's state: sent after every damage step that leaves hit
    // points (in a network game, by the session master).
    void sendUpdate(bool recomputeMass);

    // Forgets every object's state from the previous level (a game loop starts).
    static void reset();

    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;
    static int nextTransientID;
    static bool multiplayer_tossMarkedComponents;

    // --- fields, in order ----------------------------------------------------------
    DynamicString definitionName;
    Array<SComponentStatus> componentStatus{4, 0, 0x7FFFFFFF};
    Array<uint32_t> partStatus{4, 0, 0x7FFFFFFF};
    const CPhysicsObjectDefinition* definition = nullptr;
    Array<ChildGeom> childGeoms{4, 0, 0x7FFFFFFF};
    float fade = 1.0f;
    float hitPoints = 0.0f;
    float damagePool = 0.0f;
    float lifetime = 0.0f;
    HSoundInstance impactSoundInstance;
    HSoundInstance slideSoundInstance;
    HSoundInstance rollSoundInstance;
    dxBody* body = nullptr;
    dxJoint* joints[kMaxJoints] = {};
    int32_t anchored = 0;
    int32_t rollGeomIndex = -1;
    float rollTimer = 0.0f;
    int32_t contactState = 0; // since the last process: 0 none, 1 touching, 2 sliding
    CEventCommand breakEvent{"void <actor>_onBreak(@CPhysicsObject obj)", 4};
    CVector impulseAccumulator{0.0f, 0.0f, 0.0f};
    CVector angularImpulseAccumulator{0.0f, 0.0f, 0.0f};
    CVector centreOfMass{0.0f, 0.0f, 0.0f};

private:
    void playBreakSound(const CVector& at) const;
};

// False hides every physics object.
extern bool gRenderPhysicsObjects;
// The object whose geoms a chunk being set up takes over; normally null.
extern CPhysicsObjectBase* transferGeomsFromParentDuringSetup; // set only around one chunk's set-up

// The concrete class of physics objects and of every chunk broken off one:
// it tells a script of new chunks and shrugs off small hits while undamaged.
class CPhysicsObject : public CPhysicsObjectBase {
public:
    // The class's own physics file (the loader reads it as ".phys2b").
    static constexpr const char* kDefaultDefinitionName = "50Gallondrumgreen.phys2";

    CPhysicsObject();
    ~CPhysicsObject() override = default;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override {
        return CPhysicsObjectBase::addToDisplayList(list);
    }
    bool getHurt(SDamageInfo& damage) override;
    void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* damage) override;

    // Caches the definition files the level's objects use: none are placed.
    static bool cache(String& error, CStrList& warnings);
    static void* CreateFunc();
    // Files the class (and its abstract parent) with the registry; the game
    // itself never does, so no level or script can make one.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    CEventCommand chunkCreatedEvent{
        "void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)", 8};
    float accumulatedDamage = 0.0f; // absorbed while undamaged
};

// The object's network messages. Their payloads are sent in the sender's byte
// order (peers share it), so swapEndian does nothing.
class CPacket_CPhysicsObjectBase_die : public CPacket {
public:
    static constexpr int kPayloadSize = 4;
    CPacket_CPhysicsObjectBase_die() : CPacket(typeInfo) {}
    void receive() override;
    void swapEndian() override {}
    const CPacketTypeInfo& getPacketTypeInfo() const override { return typeInfo; }
    static CPacketTypeInfo typeInfo;
    CEntityHandleBase object;
};

class CPacket_CPhysicsObjectBase_update : public CPacket {
public:
    static constexpr int kPayloadSize = 156;
    static constexpr int kMaxComponents = 24;
    CPacket_CPhysicsObjectBase_update() : CPacket(typeInfo) {}
    void receive() override;
    void swapEndian() override {}
    const CPacketTypeInfo& getPacketTypeInfo() const override { return typeInfo; }
    static CPacketTypeInfo typeInfo;
    struct Payload {
        CEntityHandleBase object;
        int16_t count = 0;
        int16_t attached[kMaxComponents] = {};
        uint8_t padding[2] = {};
        float hitPoints[kMaxComponents] = {};
        uint8_t recomputeMass = 0;
        uint8_t padding2[3] = {};
    } payload;
};

class CPacket_CPhysicsObjectBase_gibObject : public CPacket {
public:
    static constexpr int kPayloadSize = 4;
    CPacket_CPhysicsObjectBase_gibObject() : CPacket(typeInfo) {}
    void receive() override {}
    void swapEndian() override {}
    const CPacketTypeInfo& getPacketTypeInfo() const override { return typeInfo; }
    static CPacketTypeInfo typeInfo;
    CEntityHandleBase object;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(CEntityHandleBase) == 4);
static_assert(sizeof(CPacket_CPhysicsObjectBase_update::Payload) ==
              CPacket_CPhysicsObjectBase_update::kPayloadSize);
static_assert(offsetof(CPacket_CPhysicsObjectBase_update::Payload, count) == 4);
static_assert(offsetof(CPacket_CPhysicsObjectBase_update::Payload, attached) == 6);
static_assert(offsetof(CPacket_CPhysicsObjectBase_update::Payload, hitPoints) == 56);
static_assert(offsetof(CPacket_CPhysicsObjectBase_update::Payload, recomputeMass) == 152);
#pragma GCC diagnostic pop

// Replicates chunks made on the session master to the other machines of a
// network game: one record, sent as soon as it is filled.
class CObjectFactory {
public:
    void reset();
    // Records a new chunk and sends it (a network game's session master only).
    void addPhysicsObject(const CPhysicsObject* object, const CPhysicsObjectBase* parent);
    void sync();
    // Sets up an object made for a peer's record; a file or definition the
    // cache does not hold is fatal.
    void setupPhysicsObject(CPhysicsObject* object, const short& fileIndex, const short& definitionIndex,
                            const CVector& pos, const CEulerAngles& angles, const CPhysicsObjectBase* parent);

    uint8_t replicating = 0;
    int32_t count = 0;
    CEntityHandleBase handle;
    int32_t classHash = 0;
    int16_t fileIndex = 0;
    int16_t definitionIndex = 0;
    CVector position{0.0f, 0.0f, 0.0f};
    CEulerAngles angles{0.0f, 0.0f, 0.0f};
    CEntityHandleBase parentHandle;
};
extern CObjectFactory ourObjectFactory;
extern CObjectFactory* gObjectFactory;

class CPacket_ObjectFactorySync : public CPacket {
public:
    static constexpr int kPayloadSize = 44;
    CPacket_ObjectFactorySync() : CPacket(typeInfo) {}
    // Makes the record's object with the sender's handle; a record naming no
    // class, or whose actor cannot be made, is skipped.
    void receive() override;
    void swapEndian() override {}
    const CPacketTypeInfo& getPacketTypeInfo() const override { return typeInfo; }
    static CPacketTypeInfo typeInfo;
    struct Payload {
        int16_t count = 0;
        CEntityHandleBase handle;
        uint8_t padding[2] = {};
        int32_t classHash = 0;
        int16_t fileIndex = 0;
        int16_t definitionIndex = 0;
        float position[3] = {};
        float angles[3] = {};
        CEntityHandleBase parentHandle;
    } payload;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(CPacket_ObjectFactorySync::Payload) == CPacket_ObjectFactorySync::kPayloadSize);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, handle) == 2);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, classHash) == 8);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, fileIndex) == 12);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, definitionIndex) == 14);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, position) == 16);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, angles) == 28);
static_assert(offsetof(CPacket_ObjectFactorySync::Payload, parentHandle) == 40);
#pragma GCC diagnostic pop
