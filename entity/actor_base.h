// The base of every actor placed in a level: its name, level section, enable
// state and flags, its pose (position, Euler orientation and the matrix derived
// from them) with its bounding box, its links into the game base's actor list
// and the world index, set-up and processing, and its attach and rest
// relations to other actors.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/xform.h"
#include "entity/entity.h"
#include "entity/entity_replication.h"
#include "entity/eventobj.h"
#include "render/mini3d.h"

class CActor;
class CBreaker;
class CCollisionInfo;
class CDevMenuNode;
class CDisplayList;
class CDisplayListNode;
class CInStream;
class CModelInstance;
class CDeformableModelInstance;
class COutStream;
class CStrList;
struct dxBody;
struct dxJointContactGroup;
struct CRoom;
struct SCollisionNotify;
struct SDamageInfo;
struct SDisplayListCallbackInfo;

// Why an actor stops processing (subclasses tell the reasons apart).
enum EStopProcessingReason : int32_t { eStopProcessingDisabled = 0, eStopProcessingOutOfRange = 2 };
// How much texture detail an actor wants.
enum EMipDemand : int32_t { eMipDemandNormal = 0 };

// What a resting actor is told: the actor under it stopped carrying it (type
// 0) or moved (type 1).
struct SRestingOnActorNotify {
    int32_t type;
    CVector moverOldPos;
    CMatrix moverOldOrient;
    CVector newPos;
    CMatrix newOrient;
};

// A box tested as 12 triangles, each a triple of CBoundingBox3D::corner indices.
extern const uint8_t kBoxTriangleCorners[12][3];

// The world-space range in which actors may stand (feet on each axis).
bool isValidPosition(const CVector& v);
// No component is a NaN or an infinity.
bool isVectorOk(const CVector& v);

class CActorBase : public CEntity {
public:
    // The enable word.
    static constexpr uint32_t kEnabled = 0x0078A123u;
    static constexpr uint32_t kDisabled = 0x06F3874Eu;
    static constexpr uint32_t kDestroyed = 0x0495FD67u;
    // Bytes of the base's save-state record.
    static constexpr int kSaveStateSize = 128;
    // Characters of a name field of that record, its terminator included.
    static constexpr int kSaveStateNameSize = 32;

    // Bits of the actor flags.
    enum EActorFlags : uint32_t {
        eFlagDrawn = 1,
        eFlagProcessable = 8,
        eFlagProcessing = 16,
        eFlagAlwaysInRange = 32,
        eFlagNoCheckpoint = 64,
        eFlagCinematic = 128,
        eFlagMarkedForDeletion = 256,
    };

    // Set-up status.
    enum ESetupStatus : int32_t {
        eSetupFailed = -1,
        eSetupNotDone = 0,
        eSetupRunning = 1,
        eSetupDone = 2,
    };

    // The replicated position: storing a different value marks its row dirty.
    class CNetVar_pos {
    public:
        operator const CVector&() const { return value; }
        const CVector& get() const { return value; }
        void assign(CEntity& owner, const CVector& v);
        static int propertyIndex;
        CVector value{0.0f, 0.0f, 0.0f};
    };
    // The replicated orientation: marked dirty only when a component changes.
    class CNetVar_orient {
    public:
        operator const CEulerAngles&() const { return value; }
        const CEulerAngles& get() const { return value; }
        void assign(CEntity& owner, const CEulerAngles& a);
        static int propertyIndex;
        CEulerAngles value{0.0f, 0.0f, 0.0f};
    };
    // The histories of the two, with the time since the value was last sent.
    class Cpos_NetHistory : public CNetHistoryOf<CVector> {
    public:
        float timeSinceSent = 0.0f;
    };
    class Corient_NetHistory : public CNetHistoryOf<CEulerAngles> {
    public:
        float timeSinceSent = 0.0f;
    };
    // A warp sent to the other machines: position (12 bytes) and matrix (36).
    class CRPC_warpTo : public CRPC {
    public:
        static constexpr int kPayloadSize = 48;
        explicit CRPC_warpTo(CActorBase* owner) : CRPC(payload), actor(owner) {}
        // Records the warp for sending, only in a session of more than one
        // host and with no replication lock held.
        void exec_remote(const CVector& pos, const CMatrix& orient);
        void unpack_exec_local(void* data) override;
        static int propertyIndex;
        uint8_t payload[kPayloadSize] = {};
        CActorBase* actor; // the actor holding the record
    };

    CActorBase();
    CActorBase(const CActorBase&) = delete;
    CActorBase& operator=(const CActorBase&) = delete;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    bool writePropertyText(const char* tag, COutStream& value, String& error) override;

    // --- the actor's own virtual operations, in slot order ---------------------------
    virtual void onEnabled(bool enabled);
    virtual void setPos(const CVector* pos, const CMatrix* orient);
    virtual void warpTo(const CVector& pos, const CMatrix& orient);
    virtual bool setup(String& error, CStrList& warnings);
    virtual void process(float dt) {}
    virtual void processAutonomy(float dt) {}
    // Applies the received histories of a replica.
    virtual void processInterpolation(float dt);
    virtual void startProcessing() { actorFlags |= eFlagProcessing; }
    virtual void stopProcessing(EStopProcessingReason reason) { actorFlags &= ~eFlagProcessing; }
    virtual int getDefaultProcessPriority() const { return 100; }
    virtual void beginCinematControl() { actorFlags |= eFlagCinematic; }
    virtual void endCinematControl() { actorFlags &= ~eFlagCinematic; }
    virtual void onCinematApplied() {}
    virtual int getLocalPlayerIndex() const { return -1; }
    virtual void setLocalPlayerIndex(int) {}
    virtual void prepareRender(bool) {}
    virtual void setMipDemand(EMipDemand) {}
    virtual CDisplayListNode* addToDisplayList(CDisplayList&) { return nullptr; }
    virtual void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) {}
    // Collision and damage. The base answers box queries (kind 7) with its
    // bounding box, turns notifications that ask for it into impulses and
    // passes damage to its script filter.
    virtual float getFloorHeight();
    virtual bool collideWithMe(CCollisionInfo& info);
    virtual bool collisionNotify(int count, SCollisionNotify* notifies);
    virtual bool getHurt(SDamageInfo& damage);
    virtual bool computeCollisionResponse(const SCollisionNotify& notify, CVector* impulse);
    virtual bool convertDamageToCollision(SDamageInfo& damage);
    virtual bool convertCollisionToDamage(int, SCollisionNotify*) { return false; }
    virtual bool isAIObstacle(CActor*) { return false; }
    virtual void notifySetGeometryChanged(const CVector&, float) {}
    virtual void notifyYouHurtMe(CActor*, const SDamageInfo&) {}
    virtual void notifyYouHurtMe(CBreaker*, const SDamageInfo&) {}
    virtual void addDebugVars(CDevMenuNode*) {}
    // Carrying: hooks for characters and the items they carry.
    virtual void startBeingCarried(CActor*) {}
    virtual void stopBeingCarried(CVector*) {}
    virtual void stopCarryingObject(CActor*, CVector*) {}
    virtual const char* getTagNameForCarryHand(int) { return "unknown"; }
    // Attaching and resting.
    virtual void attachActor(CActor* child);
    virtual void attachNotify() {}
    virtual void detachNotify(CActor*) {}
    virtual void attachParentMovedNotify(const CXForm& parentLocalToWorld);
    virtual void restOnActor(CActor* other, int part);
    virtual void stopRestingOnActor();
    virtual void restingOnActorNotify(SRestingOnActorNotify& notify);
    // The checkpoint record: kSaveStateSize bytes; subclasses append theirs.
    virtual int getSaveStateSize() { return kSaveStateSize; }
    virtual bool saveState(COutStream& out);
    virtual bool loadState(CInStream& in, String& error);
    virtual dxBody* getODEBody(CVector*) { return nullptr; }
    virtual CVector getBodyCog();
    virtual CVector getAngularVelocity();
    virtual CVector getPointVelocity(const CVector&);
    virtual float getMass();
    virtual void setInertialVelocity(const CVector&) {}
    virtual void receiveImpulseForce(const CVector&, const CVector*) {}
    virtual CVector getLookAtPoint() { return pos.get(); }
    // Aim points in world space: out receives them, the count is returned.
    virtual int getAimPointList(CVector* out) { return 0; }
    virtual bool isMoving() { return false; }
    virtual CVector getFocusPoint() { return worldCentre; }
    virtual void debugAimPoints();
    virtual bool callEventCommandPassingThis(const CEventCommand& command);
    // The condition's answer when the call succeeds, -1 when it fails: only a
    // positive answer is true.
    virtual int callEventConditionPassingThis(const CEventCondition& condition);
    virtual void setTagToBodyMatrix(CActor* other, const char* tag, CXForm);
    virtual CModelInstance* getModelInstancePtr() { return nullptr; }
    virtual CDeformableModelInstance* getDFMInstancePtr() { return nullptr; }
    virtual void deleteThis() { delete this; }
    virtual int startTrackedEffect(const char* effectName);
    virtual void attachToActor(CActor* parent);
    virtual void detachMe();
    virtual CActor* whoIsCarryingMe() { return nullptr; }
    virtual bool isHidden() const { return false; }
    virtual CVector getInertialVelocity();
    virtual void positionAttachedActors();
    virtual int startSfxTracked(const char* sampleName);
    virtual void setProcessRadius(float radius);
    ~CActorBase() override = 0;

    // --- non-virtual ------------------------------------------------------------------
    // Building blocks of collideWithMe: each true when it added a hit.
    bool collideWithMyBoundingBox(CCollisionInfo& info);
    bool collideWithMyModel(CCollisionInfo& info, const CModelInstance& model);
    bool collideWithMyModelCollisionMeshes(CCollisionInfo& info, const CModelInstance& model);
    bool collideWithMySkeletalModel(CCollisionInfo& info, const CDeformableModelInstance& model);
    // The contact callback that actors with rigid bodies give their geoms.
    static void standardActorODEContactNotify(void* actor, const dxJointContactGroup* group);
    CVector getBodyVelocity() { return i2b(getInertialVelocity()); }
    CVector getWorldCog() { return b2w(getBodyCog()); }
    // getHurt for scripts: a fresh attack id first.
    void veska_getHurt(SDamageInfo* damage);

    bool isEnabled() const { return enableWord == kEnabled; }
    // Through the game base, which stamps the frame and tells the actor.
    void enable(bool on);
    // Set-up with the status kept; a failure leaves a 6-foot box.
    bool setupGracefully(String& error, CStrList& warnings);
    // Set-up whose failure is fatal.
    void setupUngracefully();
    void markForDeletion();
    // Leaves any list, then links the actor at the end of the list at head,
    // walking the list to find its end.
    void addToEndOfList(CActor** head);
    // Leaves any list, then links the actor at the end of a list that keeps its
    // end link in *end (the last actor's nextActor, or the head while the list
    // is empty) and moves *end to the actor: constant time. Such a list is only
    // ever appended to this way; detachFromList keeps *end.
    void addToEndOfListAt(CActor*** end);
    void detachFromList();
    const char* getName() const { return name; }
    void updateLastFrameNumberVisible();
    bool wasVisible(int frames) const;
    // Pushes the actor's transform on the list's stack; the caller pops it.
    void instance(CDisplayList& list) const;
    void instance() const;
    void instanceRestore() const;
    CDisplayListNode* addBasicCallbackToDisplayList(CDisplayList& list, int sortKey, int userDataSize,
                                                    void* userData, bool trivialReject);
    void addMyBoxToDisplayList(CDisplayList& list, unsigned argb);
    CVector getWTargetPos();

    // Placement.
    void setPosEulerAngles(const CVector* pos, const CEulerAngles* angles);
    void warpToEulerAngles(const CVector& pos, const CEulerAngles& angles);
    void setPosObjectToWorld(const CXForm& objectToWorld);
    void warpToActor(CActor* destination);
    void computeDirMat();
    void setBoundingBox(const CBoundingBox3D& box);
    CVector b2w(const CVector& v) const { return dirMat.xformB2I(v) + pos.get(); }
    CVector w2b(const CVector& v) const { return dirMat.xformI2B(v - pos.get()); }
    CVector b2i(const CVector& v) const { return dirMat.xformB2I(v); }
    CVector i2b(const CVector& v) const { return dirMat.xformI2B(v); }
    CVector veska_b2w(const CVector& v) const;
    CVector veska_w2b(const CVector& v) const;
    CVector veska_b2i(const CVector& v) const;
    CVector veska_i2b(const CVector& v) const;
    CVector veska_i2w(const CVector& v) const;
    CVector veska_w2i(const CVector& v) const;
    CXForm getBodyToWorldMatrix() const;
    CXForm getWorldToBodyMatrix() const;
    void insertIntoBsp();
    void removeFromBsp();
    void reinsertIntoBsp();
    CRoom* veska_getRoom();

    // Attaching and resting.
    void attachActorToTag(CActor* child, const char* tag, bool useCurrentRelativePosition);
    void attachToActorTag(CActor* parent, const char* tag, bool useCurrentRelativePosition);
    bool getTagToBodyMatrix(const char* tag, CXForm* out);
    void stopActorsRestingOnMe();
    void notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldOrient);

    static void initClass(CEntityClassTypeRegistry* registry);
    // Binds the methods scripts call on every actor.
    static void initClass_IMPL();
    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- fields, in order ----------------------------------------------------------
    uint8_t followLock = 0; // while set the actor ignores its attach parent's moves
    char name[32] = {};     // at most 31 characters
    int32_t levelSection = 0;
    uint32_t actorFlags = eFlagDrawn | eFlagProcessable;
    uint32_t enableWord = kEnabled;
    CNetVar_pos pos;
    Cpos_NetHistory posHistory;
    CNetVar_orient orient;
    Corient_NetHistory orientHistory;
    CMatrix dirMat; // columns: the body axes in world space; always generated from orient
    CRPC_warpTo warpToRPC{this};
    int32_t setupStatus = eSetupNotDone;
    int32_t processPriority = 100;
    float processRadius = 250.0f;
    SRenderStats renderStats;
    float boundingSphereRadius = 0.0f;
    CVector worldCentre{0.0f, 0.0f, 0.0f};
    // The world index's links; the destructor unlinks the actor from every list below.
    int32_t leafIndex = -1; // -1 when not in the index
    CActor** leafPrevLink = nullptr;
    CActor* leafNext = nullptr;
    int32_t roomIndex = -1;
    // The rooms the actor overlaps, at most eight.
    int32_t bspRoomCount = 0;
    int32_t bspRooms[8] = {};
    uint32_t portalWord = 0;
    // Set while the world's display pass has called prepareRender(true).
    uint8_t renderPrepared = 0;
    CEventCommand damageFilterEvent{"void <actor>_preGetHurt(@CActor actor, @SDamageInfo damage)", 8};
    // Attach relation.
    CActor* firstAttached = nullptr;
    CActor* nextAttachedSibling = nullptr;
    CActor* attachParent = nullptr;
    FastString attachTag; // empty for a body attachment
    CXForm relativeXForm; // pose relative to the parent's body or tag
    // Rest relation.
    uint8_t restOnActorValid = 1; // other actors may rest on this one
    CActor* restingOn = nullptr;
    int32_t restPart = -1;
    CActor* firstResting = nullptr;
    CActor* nextResting = nullptr;
    CBoundingBox3D boundingBox; // body space
    // The game base's actor list.
    CActor* nextActor = nullptr;
    CActor** prevLink = nullptr; // the link that points at this actor; null when on no list
    CActor*** listEnd = nullptr; // where the actor's list keeps its end link; null when it keeps none
    uint32_t lastFrameVisible;
    uint32_t lastFrameEnabled = 0;
};

// The global script function that creates actors: "createActorOfType".
class ActorBaseGlobals {
public:
    static void initClass();
};

// The row functions of the replicated position and orientation.
void CActorBase_pos_interp(CEntity* entity, CEntityProperty* row, float dt);
void CActorBase_orient_interp(CEntity* entity, CEntityProperty* row, float dt);
void CActorBase_pos_send(CEntity* entity, CEntityProperty* row, void* value);
void CActorBase_orient_send(CEntity* entity, CEntityProperty* row, void* value);
bool CActorBase_pos_shouldUpdate(CEntity* entity, CEntityProperty* row, float dt);
bool CActorBase_orient_shouldUpdate(CEntity* entity, CEntityProperty* row, float dt);
