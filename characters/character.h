// Characters: the abstract actor under every creature of the game. It joins an
// actor with a posed skinned model (the character is its own model's poser) and
// a capsule that moves through the world, and holds the state every creature
// shares: animation ranges and control sources, look-at and carrying, script
// walking orders, hit points and death, and the hooks its AI controller steers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "core/addr32.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/entity_ref.h"
#include "entity/entity_replication.h"
#include "entity/eventobj.h"
#include "sound/st_sound_engine.h"

class CAiControllerBase;
class CAINode;
class CBasicLightInfo;
class CCameraPathActor;
class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CDialogDatabaseEntry;
class CGameView;
class CSoftBodySim;
struct Contact;
class dxGeom;
struct dxJoint;
struct SAnimationEvent;

// One script walking order (a script class of the same layout): where to go,
// how to stand there and whom to tell. The script sees every member at its
// offset, so the layout is fixed.
struct SScriptWalkInfo {
    CVector wDest;                // destination point
    CEulerAngles orient;          // orientation wanted at the destination
    Ptr32<CActor> destActor;      // an order without one is empty
    float atDestTol;              // arrival tolerance, feet
    float runDistTol;             // run distance
    float facingTol;              // degrees as given, radians once queued
    uint32_t eventFunction;       // the VM's function value; 0 = none
    uint32_t cancelScriptControl; // the script's 4-byte bool

    SScriptWalkInfo() { reset(); }
    void reset();
    static void veska_constructor(SScriptWalkInfo* info) { info->reset(); }
};
static_assert(sizeof(SScriptWalkInfo) == 48);
static_assert(offsetof(SScriptWalkInfo, wDest) == 0);
static_assert(offsetof(SScriptWalkInfo, orient) == 12);
static_assert(offsetof(SScriptWalkInfo, destActor) == 24);
static_assert(offsetof(SScriptWalkInfo, atDestTol) == 28);
static_assert(offsetof(SScriptWalkInfo, runDistTol) == 32);
static_assert(offsetof(SScriptWalkInfo, facingTol) == 36);
static_assert(offsetof(SScriptWalkInfo, eventFunction) == 40);
static_assert(offsetof(SScriptWalkInfo, cancelScriptControl) == 44);

// One hand that can carry an actor.
struct SCarryHand {
    static constexpr int kTagSize = 32;
    SCarryHand() = default;
    char carryTagName[kTagSize] = {};
    char secondTagName[kTagSize] = {};
    int32_t partIndex = -1;          // model part of the hand, -1 = none
    TEntityRef<CActor> carriedActor; // null once the carried actor is destroyed
};

// Damage effects per body part (heritage: nothing in this game bleeds).
enum EBleedType : int32_t { eBleedTypeNone = -1 };
enum EPartFxType : int32_t { ePartFxTypeNone = 0 };

// Script postures of the AI commands.
enum ECommandPosture : int32_t {
    eCommandPostureStand = 0,
    eCommandPostureCrouch = 1,
    eCommandPostureProne = 2,
};

// Which hand: the script's "EInvSlot".
enum EInvSlot : int32_t { HAND_RIGHT = 0, HAND_LEFT = 1 };

// The navigation animation sets of animationForControls.
enum ENavigationAnimationSet : int32_t {
    eNavSetForward = 0,
    eNavSetForwardBackward = 1,
    eNavSetFourWays = 2,
    eNavSetEightWays = 3,
};

class CCharacter : public CActor, public IDeformableModelPoser {
public:
    // How the character's body moves (see setPhysicsMode).
    enum EPhysicsMode : int32_t {
        ePhysicsModeMotors = 0,    // the body is driven by the two motors
        ePhysicsModeKinematic = 1, // body locked, the capsule swept with collision detection
        ePhysicsModeFree = 2,      // the body is left to the physics step
    };

    // The named frame ranges of the skeleton, in findAniRanges' order.
    enum EAniRange : int32_t {
        eRangeStand,
        eRangeWalk,
        eRangeTurn,
        eRangeDodge,
        eRangeJump,
        eRangeNoGravity,
        eRangeNoCollision,
        eRangeHurt,
        eRangeBigHurt,
        eRangeProne,
        eRangeGetup,
        eRangeFiring,
        eRangeRecoil,
        eRangeAimed,
        eRangeLockedTrans,
        eRangeNoCodeLookAt,
        kAniRangeCount
    };

    // The control source of a frame (processControlOverride).
    enum EControlSource : int32_t {
        eControlAI = 0,
        eControlLocalPlayer = 1,
        eControlScriptWalk = 2,
        eControlScriptAnimation = 3,
        eControlCinematic = 4,
        eControlAnimationSync = 5,
        eControlFollowSpline = 6,
    };

    // Bits of the per-frame flags.
    enum EFrameFlags : int32_t {
        eFrameFlagWalk = 2,      // walk rather than run
        eFrameFlagNoTurning = 8, // no turning in place
    };

    static constexpr int kMaxPartInfos = 100;
    static constexpr int kMaxContacts = 5;
    static constexpr int kMaxIgnoredCharacters = 8;
    static constexpr int kWalkQueueSize = 32;
    static constexpr float kInvalidFloorHeight = 9999.0f;
    // Characters in the game's list of processed characters.
    static constexpr int kMaxProcessedCharacters = 20;

    // A particle effect tied to the current animation.
    struct STrackedAnimationEffect {
        int32_t handle = 0;
        FastString name;
    };

    // One model part's damage effect record.
    struct SPartInfo {
        int32_t nubPart; // the part named "<part>_nub", -1 when absent
        EBleedType bleedType;
        float timer;
        int32_t int1, int2;
        EPartFxType fxType;
        int32_t effectGiven; // 0 when an effect name is given, -666 when not
        FastString effectName;
    };

    // One collision contact of this frame's movement.
    struct SContact {
        int32_t identifier; // from the hit's collision context
        CVector normal;
        CVector triangle[3];
        CVector motion; // the attempted motion
    };

    // The network data of the model: inactive on this console, kept opaque.
    class CNetVar_modelNetData {
    public:
        static constexpr int kSize = 48;
        static int propertyIndex;
        uint8_t bytes[kSize] = {};
    };
    class CmodelNetData_NetHistory : public CNetHistoryOf<CNetVar_modelNetData> {};

    CCharacter();
    CCharacter(const CCharacter&) = delete;
    CCharacter& operator=(const CCharacter&) = delete;

    // --- the actor's operations the character overrides, in the actor's order ------
    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    ~CCharacter() override;
    void onEnabled(bool enabled) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    void warpTo(const CVector& pos, const CMatrix& orient) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void processAutonomy(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    void beginCinematControl() override;
    void endCinematControl() override;
    void onCinematApplied() override;
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    float getFloorHeight() override;
    bool collideWithMe(CCollisionInfo& info) override;
    bool getHurt(SDamageInfo& damage) override;
    bool isAIObstacle(CActor* asker) override;
    void notifySetGeometryChanged(const CVector& centre, float radius) override;
    void notifyYouHurtMe(CActor*, const SDamageInfo&) override {}
    using CActorBase::notifyYouHurtMe;
    void attachNotify() override;
    void stopRestingOnActor() override;
    void restingOnActorNotify(SRestingOnActorNotify& notify) override;
    int getSaveStateSize() override;
    bool saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    dxBody* getODEBody(CVector* cog) override;
    CVector getBodyCog() override { return cog; }
    CVector getLookAtPoint() override;
    int getAimPointList(CVector* out) override;
    CVector getFocusPoint() override;
    void detachMe() override;
    CVector getInertialVelocity() override;
    int getDeadState() override;
    bool canSpawn() override;
    void spawn(const CVector& pos, const CEulerAngles& orient) override;
    CDeformableModelInstance* getDFMInstancePtr() override = 0;

    // --- the character's own virtual operations, in slot order ----------------------
    virtual void init();                                                                        // 1
    virtual void processPresentationPostPose(float dt);                                         // 2
    virtual void processViewDependent(float dt);                                                // 3
    virtual void onSoftBodySimStart();                                                          // 4
    virtual void onSoftBodySimStop();                                                           // 5
    virtual void poseModel();                                                                   // 6
    virtual void posingFinished(float dt);                                                      // 7
    virtual void renderShadow();                                                                // 8
    virtual void setMaterialVariables() {}                                                      // 9
    virtual void renderModelInstance(int pass);                                                 // 10
    virtual bool rendersInLight(CBasicLightInfo*) { return true; }                              // 11
    virtual bool collideWithMyGeomShape(CCollisionInfo& info);                                  // 12
    virtual void setSimPos();                                                                   // 13
    virtual void simUpdate();                                                                   // 14
    virtual bool shouldAddGravity();                                                            // 15
    virtual bool verifyCapsuleSetup(CStrList& warnings);                                        // 16
    virtual void getCapsule(CVector* a, CVector* b, float* radius);                             // 17
    virtual bool shouldTurnoffCollision() { return false; }                                     // 18
    virtual void handleCollisionDetection(float dt, bool noGravity);                            // 19
    virtual void collisionDetection(CVector& displacement);                                     // 20
    virtual bool isCollisionDisabled();                                                         // 21
    virtual float getCollisionRadius() { return collisionRadius; }                              // 22
    virtual void computeCog() { cog = CVector(0.0f, 0.5f * collisionHeight, 0.0f); }            // 23
    virtual void createBody();                                                                  // 24
    virtual void createGeom();                                                                  // 25
    virtual void createBallGeom() {}                                                            // 26
    virtual void enableGeoms(bool enable);                                                      // 27
    virtual void updateGeom();                                                                  // 28
    virtual const char* getVoiceBaseName() { return "none"; }                                   // 29
    virtual int identifierForPart(int) { return 0; }                                            // 30
    virtual int boneForPart(int part);                                                          // 31
    virtual void assignMotions() {}                                                             // 32
    virtual int getAni(int animation) { return animation; }                                     // 33
    virtual void clearPendingAction();                                                          // 34
    virtual void findAniRanges();                                                               // 35
    virtual void setPhysicsMode(EPhysicsMode mode);                                             // 36
    virtual int getClothFidelity() { return 0; }                                                // 37
    virtual bool startSoftBodySim(CVector* impulse, CVector* point, int flags);                 // 38
    virtual void processNotifyContactCallBack(const dxJointContactGroup* group);                // 39
    virtual void processTransformGeomCollisionCallBack(Contact**, int) {}                       // 40
    virtual void processSoftBodyCollisionCallBack(const dxJointContactGroup* group);            // 41
    virtual int playFootstep(int, int) { return -1; }                                           // 42
    virtual float getSpeedForAdvanceAnimation() { return animationSpeed; }                      // 43
    virtual void advanceAnimation(float dt);                                                    // 44
    virtual void processAnimationSignal(const SAnimationEvent* event);                          // 45
    virtual int getPosture() { return 2; }                                                      // 46
    virtual int getPelvisBone() { return -1; }                                                  // 47
    virtual float getSlowedPct() const { return 1.0f; }                                         // 48
    virtual void setDeadState(int state) { deadState = state; }                                 // 49
    virtual void dieNow();                                                                      // 50
    virtual void setHitPoints(float value);                                                     // 51
    virtual void handleMyAttack(SDamageInfo&) {}                                                // 52
    virtual void evadeWindowClosed(SDamageInfo&) {}                                             // 53
    virtual CVector getEyeWPos();                                                               // 54
    virtual bool canSeeActor(CActor* actor, float fovDegrees);                                  // 55
    virtual bool canSeePoint(const CVector& point);                                             // 56
    virtual int getAlliance(CActor* other);                                                     // 57
    virtual float getWeaponInaccuracyInDeg() { return 0.0f; }                                   // 58
    virtual const char* getTagNameForAiming(int) { return "R_hand"; }                           // 59
    virtual void stopFiring() {}                                                                // 60
    virtual int calcDisplacement(float, CVector&) { return 0; }                                 // 61
    virtual void applyDeltaHeading();                                                           // 62
    virtual bool isDodging();                                                                   // 63
    virtual void dropObjectNow(int hand, CVector* velocity);                                    // 64
    virtual void stopCarryingItem(CActor* item, CVector* velocity);                             // 65
    virtual void positionObjectsIAmCarrying();                                                  // 66
    virtual void positionOneObjectIAmCarrying(int hand);                                        // 67
    virtual void dropAndDisableWeapon(int) {}                                                   // 68
    virtual void setScriptWalkTimer(float t) { scriptWalkTimer = t; }                           // 69
    virtual bool areControlsScreenRelative() { return screenRelativeFlag == 0; }                // 70
    virtual int processControlOverride(float dt);                                               // 71
    virtual float filterWalkRunPct(float pct) { return pct; }                                   // 72
    virtual bool processCurrentAction(float) { return false; }                                  // 73
    virtual void updateTimers(float dt);                                                        // 74
    virtual void unspawn();                                                                     // 75
    virtual bool startSyncingAnimation(CCharacter* host, const char* animation, String& error); // 76
    virtual void stopSyncingAnimation();                                                        // 77
    virtual void sync() {}                                                                      // 78
    using CEntity::sync;

    // --- registration and set-up --------------------------------------------------
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    // Binds the methods scripts call on a character.
    static void initClass_IMPL();
    static CEntityClassType registryEntry;
    static int fileVersion;
    void initPartInfo();
    void setupPartInfo();
    // Makes the carry-hand table of that many hands (each empty).
    void allocCarryHandList(int count);
    // Kills every tracked animation effect and empties the list.
    void killTrackedAnimationEffects();
    void SetCastMode(int mode) { castMode = mode; }

    // --- animation, control sources and presentation ---------------------------------
    void setAnimation(int animation, float startFrame, float tweenTime, int channel);
    void setAnimation(CAnimInfo& info);
    void selectAnimation(int animation, int channel);
    void selectAnimation(CAnimInfo& info);
    void setScriptAnimation(int animation, int exitFlag);
    bool isInAniRange(EAniRange range, int channel = 0) const;
    bool isJumping();
    bool isPlayingTurnAni();
    bool isPlayingGetUpAni();
    bool isPlayingLockedTransAni();
    bool isPlayingHurtAni();
    int animationForControls(ENavigationAnimationSet set) const;
    float getMovementPct() const;
    // The walk and run shares of the movement: all walk up to walkPct (or while
    // the frame asks for a walk), all run from runPct, linear between.
    void splitWalkRun(float walkPct, float runPct, float& walk, float& run) const;
    void syncAnimation(float dt);
    void handleFootSteps(int kind, int a, int b, int c, int d);
    void setBox();
    CVector getBoneWorldPos(int bone);
    bool isOnBack();
    // Speech.
    bool canSpeak();
    float startTalking(const CDialogDatabaseEntry& entry);
    float startTalking(HSound& sound);
    void shutUpNow();
    void processVoice(float dt);

    // --- movement, physics mode, collision and floor ----------------------------------
    void bumpAround(CVector motion, int iterations);
    void rotateToFace(const CVector& point);
    void invalidateFloorHeight() { floorHeight = kInvalidFloorHeight; }
    bool isOnGround();
    void killBodyAndGeom();
    // Makes the body's motors for the motor-driven physics mode: a linear motor
    // on the three world axes and an Euler angular motor whose only free angle
    // is the heading. The heading axis is given in `headingAxisFrame`
    // (kAxisRelGlobal or kAxisRelBody1): a walker's stays with its body, a
    // swimmer's with the world.
    void createMotors(int headingAxisFrame);
    void addGravity(float a, float b);
    bool shouldCollideWithCharacter(CCharacter* other);
    void temporarilyIgnoreCollisionWithCharacter(CCharacter* other);
    void processIgnoreCharacterCollision();
    void disableCharacterCollision(bool disable);
    bool isIntersectingCharacter(CCharacter* other);

    // --- carrying --------------------------------------------------------------------
    // Takes the actor into the hand (fatal for a hand the character lacks):
    // whatever the hand held is dropped, the actor is told who carries it and
    // is placed at the hand's tag. False for no actor or a hidden hand part.
    bool pickupObjectNow(int hand, CActor* object, const char* secondTag);
    // Puts the hand's actor at the hand's carry tag, now.
    void placeAtCarryTag(int hand);
    // What a dying character lets go of: nothing in this game.
    void dropEverything() {}

    // --- look-at and sight ------------------------------------------------------------
    // Chooses what the head turns to this frame and eases the head's yaw,
    // pitch and amount towards it: the script's target, else the point, else
    // the actor, else (about once a second) the best character in view. A
    // point of kStopLooking fades the look out.
    void findSomethingToLookAt(float dt, const CVector* point, CActor* actor);
    void setLookAt(float amount, float yaw, float pitch);
    // Bends the head bone by the look-at after the pose is computed.
    void applyLookAt();
    // The best character in view of the head (its parent bone's frame given
    // by toFrame), or null.
    CActor* searchForSomethingToLookAt(const CXForm& toFrame);
    // The value of the point that asks the head to stop looking: compared,
    // never read through.
    static const CVector* const kStopLooking;

    // --- orders: script walking, spline following and AI nodes --------------------------
    bool queueScriptWalkInfo(SScriptWalkInfo& info, bool clearFirst);
    bool fillScriptWalkToQueueData(SScriptWalkInfo& info);
    void resetScriptWalkQueue();
    // Sets the walk mode and timer for the first order; the timer of an order
    // to a place is bounded below by minTime.
    void timeFirstWalkOrder(float minTime);
    // Moves the queue on past the first order when another waits or the first
    // ends script control, and times the new first order.
    void updateScriptWalkQueue();
    // When the walk timer has run out: the character is put at the first
    // order's destination and the order's event is told.
    void processScriptWalkQueue();
    bool callEventCommandPassingThisAndDestName(const CEventCommand& command, const char* destName);
    bool setFollowSplineInfo(SScriptWalkInfo& info, bool shouldWalk);
    // Steers along the followed spline: the path sets the direction, the
    // animation the distance. False without a spline.
    bool processFollowSpline(float dt);
    void snagNode(CAINode* node);
    void releaseNode(bool completed);
    // Walks to, aligns at and uses the held node; whether a node is still held.
    bool processNodeInteraction(float dt);

    // --- life ---------------------------------------------------------------------------
    // A character out of hit points dies now (true) or, dying, becomes dead
    // once its delay has run out.
    bool shouldIDieNow();
    void instantDeath();
    bool isSoftBodyActive() const;
    // The soft-body start that animation signals and death ask for, made at
    // the start of the next frame.
    void processDeferredSoftBodyStart();
    // Whether every model part on the bone (nub parts aside) is hidden.
    bool allPartsOnBoneHidden(int bone);
    bool isNubPart(int part) const;
    // Steps the cloth of the character's clothes and hair at its fidelity.
    void processClothSim(float dt);

    // --- fields, in order -------------------------------------------------------------
    DynamicString charInfoFilename;
    DynamicString charInfoVariantName;
    CCharacterInfo* charInfo = nullptr;
    const CCharacterInfoVariant* charInfoVariant = nullptr;
    Array<STrackedAnimationEffect> trackedAnimationEffects;
    int32_t trackedEffectsAnimation = -1; // animation whose effects are tracked; -1 none
    float deltaHeading = 0.0f;            // heading change requested this frame, radians
    float platformYawRate = 0.0f;         // picked up from a moving platform
    CVector displacement{0, 0, 0};        // body-space movement requested this frame
    CVector externalOffset{0, 0, 0};      // world movement pushed in by a carrier, added once
    CVector velocity{0, 0, 0};            // only its vertical part is ever non-zero
    CVector platformVelocity{0, 0, 0};    // point velocity of a moving platform under us
    int32_t keepStillFlag = 0;            // while set no fall velocity is computed
    bool characterCollisionDisabled = false;
    int32_t ignoredCharacterCount = 0;
    TEntityRef<CCharacter> ignoredCharacters[kMaxIgnoredCharacters]; // null once the character is deleted
    int32_t contactCount = 0;
    SContact contacts[kMaxContacts] = {};
    float collisionRadius = 1.0f;    // capsule radius, feet
    float collisionHeight = -999.0f; // capsule height, feet; -999 until set up
    float floorHeight = kInvalidFloorHeight;
    HSound voice;
    int32_t voiceBone = -1;
    HSoundInstance voiceInstance;
    float talkTime = 0.0f;
    SPartInfo partInfos[kMaxPartInfos];
    CGameView* gameView = nullptr; // the view that follows this character, if any
    CVector aimDirection{0, 0, 1};
    int32_t castMode = 0;           // while non-zero carried objects stay where they are
    CVector cameraForward{0, 0, 0}; // the following view's third axis, copied each frame
    int32_t screenRelativeFlag = 0; // controls are screen-relative while it is 0
    int32_t aniRanges[kAniRangeCount];
    HSoundInstance animationSound; // started by the current animation
    CClothSim* cloth = nullptr;
    CSoftBodySim* softBody = nullptr;
    dxBody* body = nullptr;
    dxJoint* linearMotor = nullptr;
    dxJoint* angularMotor = nullptr;
    dxGeom* ballGeom = nullptr;
    dxGeom* cylinderGeom = nullptr;
    bool physicsCollisionEnabled = true;
    EPhysicsMode physicsMode = ePhysicsModeMotors;
    bool bodyLocked = false;
    bool softBodyRequest = false; // a soft body start deferred to the next processAutonomy
    CVector softBodyRequestVectors[3] = {};
    int32_t softBodyDamageAttackId = 0;
    float softBodyDamageAmount = 0.0f;
    int32_t softBodyDamageType = 100;
    int32_t softBodyDamageFlags = 0;
    float impactCooldown = 0.0f;
    bool impactFlag = false;
    int32_t impactContact = 0;
    CVector impactPos{0, 0, 0}, impactNormal{0, 0, 0}, impactVelocity{0, 0, 0};
    float animationSpeed = 1.0f;
    float deathDelay = 0.5f; // seconds a dying character waits before it is dead
    CVector previousPos{0, 0, 0};
    CEulerAngles previousOrient{0, 0, 0};
    float impactSpeedThreshold = 4.0f; // feet per second
    float hitPoints = 100.0f;
    float maxHitPoints = 100.0f;
    int32_t invulnerableFlag = 0;
    int32_t deadState = 0; // 0 alive, 1 dying, 2 dead
    CEventCommand deathEvent;
    float maxTurn = 0.0f;           // largest heading change allowed this frame, radians
    int32_t followingActorFlag = 0; // set while the AI follows an actor
    int32_t carryHandCount = 0;
    SCarryHand* carryHands = nullptr;
    bool scriptAnimationControl = false; // stored for scripts; nothing reads it
    float scriptWalkTimer = -1.0f;       // -1 = none
    int32_t scriptAnimation = -1;
    int32_t scriptAnimationExitFlag = 0;
    int32_t walkMode = 0;
    TEntityRef<CActor> scriptLookAtTarget;     // null once the actor is deleted
    TEntityRef<CCameraPathActor> followSpline; // null once the path is deleted
    SScriptWalkInfo walkQueue[kWalkQueueSize];
    TEntityRef<CActor> lookAtTarget; // kept between searches; null once the actor is deleted
    float lookAtYaw = 0.0f, lookAtPitch = 0.0f, lookAtAmount = 0.0f;
    int32_t lookAtHeadBone = -1;
    float lookAtTimer = 0.0f;
    int32_t lookAtAxisMask = 7;
    CVector cog{0, 0, 0};          // centre of gravity, body space
    CVector controls{0, 0, 0};     // movement input: x sideways, y vertical, z forward, each -1..1
    int32_t frameFlags = 0;        // EFrameFlags, cleared every frame
    int32_t localPlayerIndex = -1; // -1 = not a local player
    CAiControllerBase* aiController = nullptr; // not owned; null for characters without AI
    bool aliveFlag = true;
    TEntityRef<CAINode> aiNode; // null once the node is deleted
    int32_t aiNodeState = 0;
    float aiNodeTimer = 0.0f;
    CEventCommand reachedRallyPointEvent;      // (@CCharacter, String destName)
    CEventCommand reachedRallyPointPointEvent; // (@CCharacter, @CPathPoint)
    CEventCommand completedAttackEvent;
    CEventCommand requestDialogEvent;
    float navigationHoldTime = 0.0f;
    float countdown = 0.0f;           // the subclasses' countdown
    float deathCountdown = 0.0f;      // the dying state's wait
    int32_t spawnType = 2;            // 1 once spawned; 0 forbids respawning
    TEntityRef<CCharacter> syncHost;  // null once the host is deleted
    TEntityRef<CCharacter> syncGuest; // null once the guest is deleted
    int32_t savedProcessPriority = 100;
    CNetVar_modelNetData modelNetData;
    CmodelNetData_NetHistory modelNetDataHistory;
};

// The script's "SScriptWalkInfo", "EInvSlot", "ECommandPosture" and the forward
// "CWayPoint".
void initCharacterScriptTypes();

// Tells the physics which geoms' actors are characters, and how their contacts
// feel (characterContactOf).
void registerCharacterContacts();
