// The fish: the actor of one fish in a lake. It carries what makes one fish
// differ from another (species, weight, length, stamina, body size class, the
// legendary and reward marks), runs the fish's share of a catch (noticing the
// lure, the bite, the fight, being landed and claimed) and hosts the fish's AI
// controller, which decides where it swims. Every placed or spawned fish is one
// of the thirteen species classes over this one.
//
// Fish.cpp holds the actor and its life, Fish_locomotion.cpp its swimming and
// animation, Fish_body.cpp its physics body and capsule, Fish_effects.cpp its
// effects and sounds, Fish_claim.cpp the claim and its scoring.
#pragma once

#include <cstdint>

#include "angler/castinggame.h"
#include "animation/animset.h"
#include "animation/skeleton_modelinstance.h"
#include "characters/character.h"
#include "core/spline.h"
#include "entity/entity_ref.h"
#include "fish/FishTables.h"
#include "game/SfxData.h"

class CFishAiController;
class CLure;
class CTerritoryNode;
class IAnimalSpawner;
struct SAnimationVarDef;

// What a fish is doing as far as the rest of the game cares; the AI's goals set
// it (the values are fixed: other parts compare them).
enum EFishGoalType : int32_t {
    eFishStateLure = 0,  // approaching the lure
    eFishStateJump = 3,  // jumping at a node
    eFishStateSwim = 4,  // swimming freely
    eFishStateOther = 6, // counted with swimming by the glide rhythm; no goal sets it
    eFishStateFight = 7, // hooked
    eFishStateFeed = 8,  // feeding at a node
};

// The recorded attributes of a fish, copied whole into the player profile's
// trophy records and back: ten 4-byte fields.
struct FishAttributes {
    int32_t species = eFishSpeciesNone; // EFishSpecies
    float weight = 0.0f;                // pounds, rounded to hundredths
    float fullStamina = 0.0f;           // stamina of a rested fish
    float recoveryTerm1 = 0.0f;         // the swimming goal's stamina recovery
    float recoveryTerm2 = 0.0f;
    float hookEscapeChance = 0.0f; // per escape check of the fight
    float sizeFraction = 0.0f;     // 0..1, whence weight and length; 1 for a legendary fish
    float length = 0.0f;           // feet
    float modelLength = 0.0f;      // feet: the larger of the model's depth and width
    float modelScale = 0.0f;       // length / model length: the scale the model is drawn at

    // The nine floats after the species, in record order (for the byte images).
    static constexpr int kFloatCount = 9;
    static constexpr float FishAttributes::*kFloatFields[kFloatCount] = {
        &FishAttributes::weight,        &FishAttributes::fullStamina,      &FishAttributes::recoveryTerm1,
        &FishAttributes::recoveryTerm2, &FishAttributes::hookEscapeChance, &FishAttributes::sizeFraction,
        &FishAttributes::length,        &FishAttributes::modelLength,      &FishAttributes::modelScale,
    };
};
static_assert(sizeof(FishAttributes) == 40);

class CFish : public CCharacter {
public:
    // The body size class: 1 to 3 grow with the size fraction, 4 is legendary.
    enum EBodySize : int32_t {
        eBodySizeSmall = 1,
        eBodySizeMedium = 2,
        eBodySizeLarge = 3,
        eBodySizeLegendary = kLegendaryBodySize,
    };

    // The fish animation list the character info binds (getAni's positions).
    static constexpr int kFishAnimationCount = 12;
    static const char* const kFishAnimationNames[kFishAnimationCount];
    // The motion set's names, slot by slot.
    static const char* const kMotionNames[CAnimSetFish::kSlots];
    enum EMotion : int32_t {
        eMotionIdle = 0,
        eMotionSlowSwim = 1,
        eMotionFastSwim = 2,
        eMotionTurnL = 3,
        eMotionTurnR = 4,
        eMotionTurnLFast = 5,
        eMotionTurnRFast = 6,
        eMotionFightSwim = 10,
        eMotionIdleAboveWater = 11,
        eMotionSlowGlide = 12,
        eMotionFastGlide = 13,
        eMotionJumpFirst = 14,
        eMotionFight = 20,
        eMotionStrike = 22,
        eMotionEscapeHook = 26,
        eMotionFeedSurface = 27,
    };
    // The navigation animation table: 9 x 7 x 2 x 6 entries.
    static constexpr int kNavAnimationCount = 9 * 7 * 2 * 6;
    static constexpr int kStandAnimationCount = 14;
    static constexpr int kBoneNameSize = 16;
    // Display names by species, "None" last.
    static constexpr const SFishNameEnum* kFishNameEnum = ::kFishNameEnum;

    CFish();
    ~CFish() override;

    // --- the bases' operations the fish replaces, in their slot order ----------------
    CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool enabled) override { CCharacter::onEnabled(enabled); }
    void setPos(const CVector* p, const CMatrix* o) override;
    void warpTo(const CVector& p, const CMatrix& o) override { CCharacter::warpTo(p, o); }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void processAutonomy(float dt) override;
    void startProcessing() override { CCharacter::startProcessing(); }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& info) override;
    const char* getTagNameForCarryHand(int) override { return "Claim"; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    void spawn(const CVector& p, const CEulerAngles& orient) override;
    void processPresentationPostPose(float dt) override { CCharacter::processPresentationPostPose(dt); }
    void poseModel() override;
    void renderShadow() override { CCharacter::renderShadow(); }
    void setSimPos() override { CCharacter::setSimPos(); }
    bool shouldAddGravity() override { return false; }
    bool verifyCapsuleSetup(CStrList&) override { return true; }
    void getCapsule(CVector* a, CVector* b, float* radius) override;
    bool shouldTurnoffCollision() override { return false; }
    void collisionDetection(CVector& move) override;
    void computeCog() override { cog = vzero; }
    void createBody() override;
    void createGeom() override;
    void createBallGeom() override;
    void updateGeom() override;
    void assignMotions() override;
    int getAni(int animation) override;
    void clearPendingAction() override { CCharacter::clearPendingAction(); }
    void findAniRanges() override { CCharacter::findAniRanges(); }
    void setPhysicsMode(EPhysicsMode mode) override { CCharacter::setPhysicsMode(mode); }
    void processAnimationSignal(const SAnimationEvent* event) override;
    int getPosture() override;
    void dieNow() override { CCharacter::dieNow(); }
    CVector getEyeWPos() override;
    int calcDisplacement(float dt, CVector& move) override;
    float filterWalkRunPct(float pct) override;
    bool processCurrentAction(float dt) override;
    void updateTimers(float dt) override;

    // --- the fish's own virtual operations, in slot order ----------------------------
    virtual bool shouldSimMovement() { return false; }
    virtual void doLegendaryDetermination();
    virtual void despawn();
    virtual bool findBones(char* error);
    virtual bool findAnimationVariables(String& error);
    virtual void processAnimationVariables(float dt);
    virtual int getMouthBone() { return mouthBone; }
    void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) override;
    virtual bool poseWalkRunBlend(const CDeformableModelInstance& instance, const SGetPoseInfo& info);
    virtual void getWalkRunBlendPct(float& slow, float& fast);
    virtual void processAIControls(float dt);
    virtual bool getIsThreatened() { return getThreat() != nullptr; }
    virtual CFish* getThreat();
    virtual int getNavAnimation();
    virtual void applyNavAnimation();
    virtual void setupNavAnimationTable();
    virtual void setupStandAnimationTable();
    virtual void setState(EFishGoalType s) { fishState = s; }
    virtual EFishGoalType getState() { return fishState; }
    virtual int getCarryItemType() { return 0; }
    virtual CLure* getLure();
    virtual void setTheHook();
    virtual int getStanceType() { return 0; }
    virtual float calculateWeight(float low, float high);
    // The species chooses the model files. A bare fish keeps the default model.
    virtual bool getModel() { return true; }
    virtual bool getLegendaryModel() { return legendary; }
    virtual const char* getClaimAnimation() { return "claim"; }
    virtual const char* getClaimTagName() { return "hook"; }

    // What the casting game reads of a hooked fish.
    // Unit vector toward the AI's current destination; zero when it is there.
    virtual CVector getDesiredHeading();
    // World position of the mouth bone, where the lure hangs in a fight.
    virtual CVector getMouthPos();
    // What the line does to the fish this fight frame; the fish only keeps it.
    virtual void receiveFightFeedback(SFishFightFeedback feedback) { lastFeedback = feedback; }
    // True when the fish is small and close enough to the hero to be landed at once.
    virtual bool submitSmall();

    // --- registration and script ------------------------------------------------------
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    static CEntityClassType registryEntry;
    static int fileVersion;

    // --- for the spawner and the trophy prop -----------------------------------------
    void allowLegendary(bool allow) { legendaryAllowed = allow; }
    void setLegendarySpawnChance(float percent) { legendarySpawnChance = percent; }
    // Copies a recorded attribute block; the set-up then keeps its sizes.
    void setAttributes(const FishAttributes* given);
    // At most one legendary fish of a species spawns until the flags are reset.
    static void SetLegendarySpawned(EFishSpecies species, bool spawned);
    static bool isLegendarySpawned(EFishSpecies species);
    static void ResetLegendary();
    // Weight (rounded to hundredths) and length of a fish of the species at a
    // size fraction; also used for the computer opponents' catches.
    static void generateRandomWeightLength(EFishSpecies species, float fraction, float& weight,
                                           float& length) {
        ::generateRandomWeightLength(species, fraction, weight, length);
    }
    int getDepthType() const { return 1; }

    // --- for the AI -------------------------------------------------------------------
    void EnterLure();
    void LeaveLure();
    void setTurnBlendWeight(float w);
    void setBendBlendWeight(float w);
    void setSchoolCollision(const CVector& v);
    void clearAlphaStatus();
    float getLureGoalCeiling();
    bool canFightJump(bool checkSpace);
    float getStaminaPercent() const { return fullStamina() > 0.0f ? stamina / fullStamina() : 0.0f; }

    // --- for the angler and the casting game ------------------------------------------
    void EnterFight();
    void processFight();
    void LeaveFight();
    void ResetSpitLure();
    void pickUp();

    // --- effects and sounds (Fish_effects.cpp) ----------------------------------------
    // Caches the fish's effects (one missing draws nothing) and its two
    // sounds; a sound whose sample file cannot be read is named in warnings.
    void cacheEffects(CStrList& warnings);
    void processEffects(float dt);
    void playSplash();
    void playTrail(bool withSound);
    void positionTrail(bool withOrientation);
    void playMagic();
    void positionMagic();
    void playLegendary();
    void playOutOfWater();
    void positionOutOfWaterFx();
    void playDisturb();
    void stopDisturb();
    void playJump();
    void playTopwaterStrikeSplash();
    void killEffects();

    // --- claim and scoring (Fish_claim.cpp) --------------------------------------------
    void displayClaimInformation();
    void onClaim(CActor* angler, bool recordOnly);

    // --- locomotion (Fish_locomotion.cpp) ----------------------------------------------
    void processControls(float dt);
    void processAI(float dt);
    bool needToBlendNavAni(int animation);
    bool needToUsePrevMotions(int animation);
    // The forward speeds (feet per second) of the motion set's swims: slow, fast.
    // A swim's root-motion speeds (feet per second) and cycle length (seconds).
    struct SSwimSpeed {
        float forward = 0.0f, backward = 0.0f, duration = 0.0f;
    };
    bool swimSpeed(int slot, SSwimSpeed& speed);
    // The motion set's animation in a slot, -1 for none.
    int motion(int slot) const;
    // The animation's root rotation of the frame turned into the fish's own.
    void applyRootRotation(const CQuat& rootTurn);
    // A landed fish sits in the angler's hand by its "LrgClaim" tag: placed
    // so that the tag lies at the given position and orientation.
    void holdInHand(const CVector& at, const CMatrix& orientation);
    // Whether a bitten fish backing into a wall should slide along it.
    bool backsIntoWall(const CVector& move, const CVector& normal);
    // Whether the AI is running the fish up to a leap.
    bool onJumpApproach();
    // Far under water and out of the camera's sight.
    bool isCulled() const;

    // --- housekeeping ------------------------------------------------------------------
    // Clears every raw pointer the hero's angler, rod, casting game and lure keep
    // to this fish, so that a fish that goes mid-catch leaves none dangling.
    void releaseReferences();
    // The set-up and spawn call the setup event with the fish (one reference).
    bool callWithFish(const CEventCommand& event);
    // The fish's own AI controller, made once and handed to the character layer.
    void createAiController();
    // The frame's steps of process.
    void processLureInterest();
    void processGlide();

    // The capsule from the fish's length and the model's bounding box.
    void computeCapsule(const CBoundingBox3D& box);
    // At the end of processAutonomy: a pending bite goes to the hero's angler.
    void handleBite();
    void deleteAiController();
    void releaseSchoolRecord();
    // Whether a world ray straight down from 10 ft to -1 ft at p hits nothing
    // but fish and snag volumes.
    bool clearAbove(const CVector& p);
    void showClaimPanel();
    void killEffect(int32_t& handle);

    // --- the species ------------------------------------------------------------------
    // The species' choices: bones, species number, the fight-jump flag.
    void takeSpecies(const SFishSpeciesInfo& info);
    // The species' set-up of size and fight, before the fish's own.
    void sizeForSpecies(const SFishSpeciesInfo& info);
    // Sets the model and character info: the legendary ones when asked for a
    // legendary fish of a species that has them (body size class 4), else the
    // ordinary ones. Answers what getModel / getLegendaryModel answer.
    bool modelForSpecies(const SFishSpeciesInfo& info, bool legendaryAsked);
    EFishSpecies getSpecies() const { return static_cast<EFishSpecies>(attributes.species); }
    const char* getSpeciesName() const { return getFishSpeciesName(attributes.species); }
    float fullStamina() const { return attributes.fullStamina; }
    float length() const { return attributes.length; }

    // --- fields, in order ---------------------------------------------------------------
    FishAttributes attributes;
    EBodySize bodySize = eBodySizeSmall;
    bool legendary = false;
    bool legendaryAllowed = false;
    float legendarySpawnChance = 0.0f; // percent
    bool rewardFish = false;
    bool attributesGiven = false;
    // Every fish starts swimming: a lure is noticed only outside states 0 and 7.
    EFishGoalType fishState = eFishStateSwim;
    CFishAiController* fishAi = nullptr; // owned; also the character's controller
    CTerritoryNode* territory = nullptr;
    TEntityRef<CLure> lure; // the lure the fish has noticed; null once the lure is deleted
    float stamina = 100.0f;
    float weight = 1.0f; // pounds; the attribute record's weight, kept where the line reads it
    bool fightJumping = false;
    bool hungry = false;
    bool bitten = false;
    bool hookSet = false;
    bool lureInterest = false;
    bool exhausted = false;
    bool bitePending = false;
    bool landed = false;
    bool claimShown = false;
    bool schoolLeader = false;
    bool pinned = false;             // held in place by the line at the angler's feet
    IAnimalSpawner* owner = nullptr; // cleared by the spawner as it goes; the fish leaves it as it goes
    bool canFightJumpFlag = false;   // the species may leap in a fight
    int32_t threatRank = 0;
    int32_t scoreTier = 1;
    int32_t trophyLevel = -1;
    float depthTop = 0.0f, depthBottom = -5.0f;
    float hungerTimer = 0.0f;
    float jumpTimer = 0.0f;
    float thrashTimer = 0.0f;
    bool glide = false;
    float glideTime = 0.0f;
    float glideSwitchTimer = 2.0f;
    // Kept for the AI's goals.
    float interestTimer = 0.0f;
    float splineParam = 0.0f;
    float splineHoldTime = 0.0f;
    CVector splineEnd{0, 0, 0};
    CEulerAngles currentFacing{0, 0, 0};
    CEulerAngles desiredFacing{0, 0, 0};
    C3DCubicSpline swimSpline{};
    bool followingSpline = true;
    bool freeSwimmer = true;
    CAINode* schoolRecord = nullptr; // the leader's own (it deletes it); followers' copies cleared with it
    CVector schoolCollision{0, 0, 0};
    bool schoolCollisionFlag = false;
    int32_t requestedAnimation = -1;
    float jumpStartFacing = 0.0f; // heading, radians
    bool rollMirrored = false;
    int32_t jumpAnimationChoice = 0;
    SFishFightFeedback lastFeedback;
    CEventCommand setupEvent{"void setupANewFish(@CFish fish)", 4};
    CEventCommand claimEvent{"void <actor>_onClaim(@CFish fish)", 4};
    char headBoneName[kBoneNameSize] = "Head_01";
    char mouthBoneName[kBoneNameSize] = "Mouth_01";
    int32_t headBone = -1;
    int32_t mouthBone = -1;
    CDeformableModelInstance modelInstance;

    // Locomotion and animation.
    CAnimSetFish motions;
    CAnimSetFish previousMotions;
    int16_t navAnimations[kNavAnimationCount];
    int16_t standAnimations[kStandAnimationCount];
    float slowWeight = 1.0f, fastWeight = 0.0f;
    float animationSpeedFactor = 1.0f;
    float headingTarget = 0.0f, headingCurrent = 0.0f;
    float bendTarget = 0.0f, bendCurrent = 0.0f;
    float twistTarget = 1.0f, twistCurrent = 0.0f;
    float dummyValue = 0.0f;
    bool animationVariablesFound = false;
    const SAnimationVarDef* headingVar = nullptr;
    const SAnimationVarDef* bendVar = nullptr;
    const SAnimationVarDef* twistVar = nullptr;
    const SAnimationVarDef* dummyVar = nullptr;
    bool aboveWater = false;
    bool setUp = false;             // set-up succeeded
    bool stoppedByObstacle = false; // the last setPos hit something
    float turnTimer = 0.0f;         // a turn animation holds this long
    CVector pendingVelocity{0, 0, 0};
    bool pendingVelocityFlag = false;

    // The capsule: radius and length (feet), and where its centre sits along
    // the body axis (negative: behind the origin).
    float capsuleRadius = 0.0f, capsuleLength = 0.0f, capsuleOffset = 0.0f;

    // Effects and sounds.
    int32_t splashFx = -1, trailFx = -1, rewardFx = -1, legendaryFx = -1;
    int32_t outOfWaterFx = -1, disturbFx = -1, jumpFx = -1, topwaterStrikeFx = -1;
    SFxData splashSound{"fish_takenoutofwater"};
    HSound underwaterSound;

    static bool legendarySpawned[kFishSpeciesCount];
};

// What each of the thirteen species classes is: a fish over its species
// record, adding no data.
template <const SFishSpeciesInfo& Info>
class CFishOfSpecies : public CFish {
public:
    CFishOfSpecies() { takeSpecies(Info); }
    bool setup(String& error, CStrList& warnings) override {
        sizeForSpecies(Info);
        return CFish::setup(error, warnings);
    }
    bool getModel() override { return modelForSpecies(Info, false); }
    bool getLegendaryModel() override { return modelForSpecies(Info, true); }
    const char* getClaimAnimation() override { return fishClaimAnimation(Info, length(), weight); }
    const char* getClaimTagName() override { return fishClaimTagName(Info, length(), weight); }
    const char* getTagNameForCarryHand(int) override { return fishCarryTagName(Info, length(), weight); }
};

// Registers a species class under CFish, for the entity registry and scripts.
void registerFishSpecies(CEntityClassTypeRegistry* registry, CEntityClassType& entry);
// The fish's effect files and its underwater sound cue.
extern const char kSplashFxName[];
extern const char kTrailFxName[];
extern const char kMagicFishTrailFxName[];
extern const char kMagicFishHookedFxName[];
extern const char kLegendaryFxName[];
extern const char kFishOutOfWaterFxName[];
extern const char kDisturbFxName[];
extern const char kFishJumpDripFxName[];
extern const char kTopwaterStrikeSplashFxName[];
extern const char kUnderwaterSfxName[];

// The script's view of a fish: "float getFishWeight()", "int getFishSize()",
// "string getFishSpecies()", "int getFishType()", "void setOnClaimEvent(...)".
void initFishScriptMethods();
