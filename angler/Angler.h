// The angler: the person who fishes, the level's hero or a computer angler.
// One state machine organises everything it does; the controls of each state
// live in their own files.
#pragma once

#include <cstdint>
#include <optional>

#include "animation/customized_skeletal_modelinstance.h"
#include "characters/human.h"
#include "core/qearray.h"
#include "entity/entity_ref.h"
#include "entity/eventobj.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/st_sound_engine.h"

class CBoat;
class CFish;
class CFishingRod;
class CGrass;
class CLure;
class CNPCAiController;
class CVehicleEntryNode;

class CAngler : public CHuman {
public:
    // The numbers are fixed: the HUD and the pause menu compare them.
    enum EAnglerState : int32_t {
        eAnglerRoaming = 0,   // on foot, walking
        eAnglerDriving = 1,   // at the boat's wheel
        eAnglerTrolling = 2,  // in the boat's fishing seat, aiming
        eAnglerAiming = 3,    // standing, aiming
        eAnglerCasting = 4,   // the cast gesture and the lure's flight
        eAnglerReeling = 7,   // lure in the water
        eAnglerFighting = 8,  // a fish is hooked
        eAnglerClaiming = 10, // lifting a landed fish into the boat
        eAnglerSnagged = 11,
    };

    // Looks of a computer angler, by its type (0 to 7).
    struct SNPCLooks {
        const char* softBody;
        const char* model;
        const char* characterInfo;
    };
    static constexpr int kNPCTypes = 8;
    static const SNPCLooks kNPCLooks[kNPCTypes];

    // The animations the character info binds, in this order.
    static constexpr int kAnimationCount = 21;
    static const char* const kAnimationNames[kAnimationCount];
    // The keyboard keys of the game (movement, jump, actions).
    static constexpr int kKeyboardKeyCount = 8;
    static const int kKeyboardKeys[kKeyboardKeyCount];
    // The wrong-species dialog cues, in species order.
    static constexpr int kDialogCueCount = 11;
    static const char* const kDialogCues[kDialogCueCount];
    static constexpr int kSoundHandles = 12; // the cast sound, then the dialog cues

    CAngler();
    ~CAngler() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    // --- the actor's and character's operations the angler overrides ------------------
    void onEnabled(bool enabled) override;
    bool setup(String& error, CStrList& warnings) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override { CCharacter::stopProcessing(reason); }
    void onCinematApplied() override { CCharacter::onCinematApplied(); }
    bool collideWithMe(CCollisionInfo& info) override;
    void processPresentationPostPose(float dt) override;
    void setMaterialVariables() override {}
    void handleCollisionDetection(float dt, bool noGravity) override;
    const char* getVoiceBaseName() override;
    void assignMotions() override;
    float getWeaponInaccuracyInDeg() override { return 0.0f; }
    const char* getTagNameForAiming(int) override { return "weapon_rifle_R"; }
    int processControlOverride(float dt) override { return CCharacter::processControlOverride(dt); }
    bool findParts(String&) override { return true; }
    bool findBones(char* error) override;
    const char* getSoftBodyFilename() override { return softBodyFilename; }
    bool poseStrafingBlend(const SGetPoseInfo&) override { return false; }
    bool poseLookAtBlend(const SGetPoseInfo&) override { return false; }
    void processPlayerControls(float dt, bool notBusy) override;
    void processAIControls(float dt) override;
    void setQuickLookAssistPitch(float pitch) override { quickLookPitch = pitch; }
    float getQuickLookAssistPitch() override { return quickLookPitch; }
    float getAimPitch() override { return aimPitch; }
    float getAimHeading() override { return aimHeading; }
    int getNavAnimation() override;
    int getStanceType() override { return 0; }

    // --- the angler's own virtual operations, in slot order ---------------------------
    virtual void equipDefaultItem() {}
    // The poser interface's own entry; the angler keeps its default.
    void applyChannelToModel(CDeformableModelInstance& model, int channel) override {
        IDeformableModelPoser::applyChannelToModel(model, channel);
    }
    virtual bool TryToEnterVehicle();
    virtual bool TryToExitVehicle();

    // Whether any of the game's keyboard keys is held; false without a keyboard.
    static bool anyKeyboardButtonPressedInGame();
    // Set while a keyboard key is held, for every angler (there is one local player).
    static bool _keyboardDebounced;

    // Changes state: leave the old one, enter the new. Trolling and aiming
    // from roaming or driving need a rod; without one nothing happens.
    void setState(EAnglerState s);
    EAnglerState getState() const { return state; }
    // The state's name in the event log's trace.
    static const char* getStateName(EAnglerState s);
    // Back to fishing after a cast: trolling aboard a boat, aiming on foot.
    void backToAiming();
    // The carried rod, found in the first hand and kept once found.
    CFishingRod* GetFishingRod();
    // The hooked fish's stamina, 0 without one.
    float getFightingFishStaminaPercent() const;

    // The per-frame steps after the character's own.
    void process(float dt) override;

    // Takes the looks of the table for a computer angler's type; other types
    // (the player's -1 among them) keep their own.
    bool getNPCModel();

    bool isPlayerAngler() const { return npcType == -1; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    // Draws or holsters the rod: false when it is already so, or for a
    // computer angler whose drive has not started.
    bool holsterWeapon(bool holster) override;
    // 1 while the rod is in the first hand, else 0.
    int getCarryItemType() override;

    // A weed patch of the angler's own at its feet (player anglers outside
    // menu levels, and only when it does not follow).
    void spawnGrass(int pieceCount, const char* name, int min, int max, bool follow, bool collision);

    // Every fish spawner within 500 ft off, or those within 100 ft on (player
    // anglers only).
    void enableSpawners() { switchSpawners(true); }
    void disableSpawners() { switchSpawners(false); }
    static constexpr float kSpawnerSearchRadius = 500.0f;
    static constexpr float kSpawnerOnRadius = 100.0f;
    static constexpr int kMaxSpawnersNear = 50;

    // --- the control routines of the states (Angler_controls.cpp) ---------------------
    // On foot, driving and trolling (Angler_driving.cpp).
    void processRoamingControls(float dt);
    void processDrivingControls(float dt);
    void processTrollingControls(float dt);
    // The turn rate of the frame and the quick look, then the human's frame.
    void processAutonomy(float dt) override;
    // Turns the heading by the turn input at the frame's turn rate.
    void processPlayerHeading(float dt, float turn);
    // The aim pitch follows the pitch input; the aim direction and the
    // look-at point follow the aim.
    void processPlayerAim(float dt);
    // The aim direction from the eyes to the look-at point.
    void updateAimDir() override;
    // The movement and turn inputs from the sticks: on foot the movement, aboard
    // the camera's look.
    void interpretAxes(float dt);
    // Bends a control value by the input curve (local players only).
    void filterPlayerControls(float dt, float& value, bool precision);
    // The free boat lying at an entry node, or null.
    CBoat* GetVehicleinRange(CVehicleEntryNode* node);
    // At the wheel: the steering animation and the head's look.
    bool poseDriving(const SGetPoseInfo& info);
    // The walking animations by gait, action, hand and direction, and the
    // standing ones by action and hand, looked up in the skeleton.
    void setupNavAnimationTable() override;
    void setupStandAnimationTable() override;
    // Aboard, the fishing seat turns toward the lure.
    void orientTowardsLure(float dt);
    // The cast style and drag controls, shared by aiming and trolling.
    void processStanceAndDrag();
    void processDragControls();

    // Aiming and casting.
    // Nearest a cast may land, by rod tier; farthest, by cast style and rod tier (feet).
    static constexpr float kMinAnglerCastingDistance[3] = {20.0f, 15.0f, 10.0f};
    static constexpr float kMaxAnglerCastingDistance[3][3] = {
        {120.0f, 130.0f, 150.0f}, // overhand
        {40.0f, 50.0f, 60.0f},    // underhand
        {90.0f, 100.0f, 120.0f},  // sideways
    };
    // The equipped rod's tier (0 to 2); 0 without a catalogue rod.
    int getRodTier() const;
    float getMinAnglerCastingDistance() const;
    float getMaxAnglerCastingDistance() const;
    // Straight ahead by the reticle distance (clamped to [0, 200] and stored
    // back), at the water's height.
    CVector getTargetReticlePos();
    // The farthest the reticle may go: the max distance, or where the line of
    // sight at water level first meets the shore or an obstacle.
    float getCurrentMaxDistanceOfTargetReticle();
    // Not shallow, nothing above the point, nothing between the angler and it.
    bool isValidTargetReticlePos(const CVector& p);
    // Cycles the cast style (above 2 gives 0, below 0 gives 2) with its camera
    // and swing animations.
    void setCastingStance(int style);
    // The rod-pitch control mapped from -1..1 to 0..1.
    float getRodPosition();
    // The local player's rod-pitch control, -1 to 1.
    static float getRodPitchControl();
    // This frame's gesture events.
    void getCastingInputs(bool* pulledBack, bool* pushedForward, bool* released);
    // The gesture failed: back to aiming, and unless silent "Bad cast!".
    void castingMiscast(bool silent);
    // Throws the lure at the reticle, graded by the swing's timing.
    void cast();
    // The launch velocity toward the reticle, spoilt by the grades.
    CVector getCastVector(int rear, int front);
    void processFishingControls(float dt, bool notBusy);
    void processCastingControls(float dt, bool notBusy);
    // The swing's pose while casting; false leaves the normal pose.
    bool poseCasting(const SGetPoseInfo& info);
    // The carried objects held by the "Cast" tag of the swing at that frame.
    void poseHandsCasting(int animation, float frame);
    // The pose dispatch: the cast's swing first while casting.
    void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) override;
    // Puts the trigger edges of aiming and trolling (program-wide, since one
    // local angler casts) back to released.
    static void resetControlGlobals();

    // Reeling, the hook set and the fight.
    void processReelingControls(float dt);
    // This frame's reel and rod steering, passed to the rod.
    void setRodInputs();
    void processFightFish(float dt);
    // How attractive the retrieve is to the fish near the lure (the HUD's meter).
    void processLureAttraction(float dt);
    void processAnimationVariables(float dt);
    // Called by the fish when it bites: the fight starts.
    void EnterFightFish(CFish* fish);
    // The fish is gone from the line: it is despawned, back to aiming.
    void LeaveFightFish();
    // The fish got off: back to reeling with the message in the centre.
    void LostFightFish(const char* message);
    // Called by a fish that goes away (despawned or deleted) while it may be on
    // the line: when it is the hooked fish, the angler lets go of it as
    // LostFightFish does, without a message.
    void hookedFishGone(CFish* fish);
    // The lost lure leaves the tackle box (not in "Arcade"); true when it did.
    bool removeActiveLure();
    // The claim and its prizes.
    void processClaim(float dt);
    // The claim's look-at at frame f of the claim animation.
    void lookAtClaimedFish(float dt, float f);
    struct SHeadLook;
    // The frame's look-at (findSomethingToLookAt) with the point, or none;
    // the hero's event log tells each change of what the head follows.
    void turnHead(float dt, const SHeadLook* look);
    void cacheMagicPrizes();
    void derefMagicPrizes();
    // The claim animation's frame from which the lifted fish drips: -1 outside
    // the claim or for an animation without one.
    float getDrippingTriggerFrame();
    // Draws one reward prize by the game mode and gives it, with its message
    // and effect beside the angler.
    void claimMagicPrize();
    // The prizes a reward fish may win: rows 0 to 10 name catalogue lures,
    // 11 and 12 gift cards ("$%d"), 13 to 15 reputation points ("%d").
    static constexpr int kMagicFishPrizeCount = 16;
    static constexpr int kMagicPrizeLures = 11;
    static const char* const kMagicFishPrizes[kMagicFishPrizeCount];
    bool rodStowed = false;   // the claim has put the rod down
    bool fishGrabbed = false; // the claim has lifted the fish
    // Materials of the prize lures, referenced while the level runs.
    Array<class CMaterial*> prizeMaterials;
    // The casting meter and its effects.
    void drawCastingMeter();
    void processCastingScoreFx(float dt);
    void cacheReticleModels();
    // The meter's ribbon beside the angler in the cast style's frame, and the
    // ribbon itself; the casting challenge's score effects over the lure
    // (CastingPowerIndicator.cpp).
    void renderCastingPowerMeter();
    void renderSegment();
    void playCastingScoreFx(int points);
    void _playCastingScoreFx(int points);
    void positionCastingScoreFx();
    textureStruct hudElementsTexture; // "ui\hud_elements.tga": the meter's marker
    // The angler's drawing (Angler_draw.cpp): its skinned model, and a node of
    // its own whose callback draws the target reticle on the water and the
    // casting meter beside it.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;
    // Draws a reticle model flat at the reticle position (inside the angler's instance).
    void renderSimpleModelOnWaterSurface(CModelInstance& model);
    // Where a cast may land, and where it may not; cached by the hero.
    CModelInstance reticleValidModel, reticleInvalidModel;
    // Kills the casting challenge's score ring and number, when they run.
    void killCastingScoreFx();
    float scoreFxTimer = 0.0f; // seconds until the score effects start
    int32_t scoreFxPoints = 0;
    int32_t scoreRingEffect = -1, scorePointsEffect = -1; // effect handles

    // --- properties ---------------------------------------------------------------------
    CustomizedDeformableModelInstance modelInstance;
    char softBodyFilename[64] = "angler.sbs";
    CEventCommand onDPadPressedEvent{"void <actor>_onPressedDPad(@CAngler angler, ELogicalControl button)",
                                     8};
    CEventCommand claimEvent{"void <actor>_onClaim(@CFish fish)", 4};
    int32_t npcType = -1;
    // The computer opponent this angler is; -1 for the player and for anglers
    // that only stand about (only an opponent drives from spot to spot).
    int32_t opponentIndex = -1;

    EAnglerState state = eAnglerRoaming;
    EAnglerState previousState = eAnglerRoaming;
    TEntityRef<CBoat> boat;                      // null once the boat is deleted
    TEntityRef<CFishingRod> rod;                 // null once the rod is destroyed
    TEntityRef<CFish> hookedFish;                // null once the fish is deleted
    CNPCAiController* npcAiController = nullptr; // owned
    // The angler's animations by use, from the character's motions (-1: none).
    enum EAnimSet : int32_t {
        eAnimIdle = 0,
        eAnimBackswing = 5,  // + cast style
        eAnimForward = 8,    // + cast style
        eAnimCastExit = 11,  // + cast style
        eAnimClaim = 14,     // three claim animations
        eAnimDriveLeft = 17, // then neutral and right
        kAnimSetEntries = 20,
    };
    // The twenty animations, indexed by EAnimSet.
    struct CAnimSetAngler {
        CAnimSetAngler() { reset(); }
        void reset() {
            for (int32_t& a : entries) a = -1;
        }
        int32_t& operator[](int i) { return entries[i]; }
        int32_t operator[](int i) const { return entries[i]; }
        int32_t entries[kAnimSetEntries];
    };
    CAnimSetAngler animSet;
    int32_t castStyle = 0; // 0 overhand, 1 underhand, 2 sideways
    float reticleDistance = 10.0f;
    int32_t dragSetting = 1;
    // The cast gesture: the timer runs up through the backswing and down
    // through the forward swing.
    float castTimer = 0.0f, previousRodPitch = 0.0f, backswingTime = 0.0f;
    bool badCast = false;     // the HUD shows the miscast
    bool perfectCast = false; // both ends of the swing graded 0; the rod reads it
    // The swing animations of the current cast style, and the weight the swing
    // is blended in with.
    int32_t backswingAnimation = -1, forwardAnimation = -1;
    float castBlendWeight = 0.0f;
    // The hook-set detector: one upward movement of the rod pitch within the window.
    float hookRiseWindow = 0.0f, hookRiseAmount = 0.0f, hookRiseLast = 0.0f;
    float attractionMeter = 0.0f; // 0 to 1, what the HUD shows while reeling
    bool fishOnLure = false;      // a fish near the lure is on its lure goal
    float resetGuardTimer = 0.0f; // the casting reset cuts the line only once at or below 0
    float crankAngle = 0.0f;      // the reel stick's angle of the previous frame
    float challengeReelTimer = 0.0f;
    bool prizePending = false; // a reward fish waits for its prize
    float prizeTimer = 0.0f;
    TEntityRef<CLure> prizeLure; // null once the lure is deleted
    float prizeLureSpin = 0.0f;  // radians
    int32_t claimEffect = -1;
    float seatTurn = 0.0f, savedSeatTurn = 0.0f; // degrees
    float steerSmoothed = 0.0f;
    // Time the casting meter stays shown after a change of cast style.
    float stanceTimer = 0.0f;
    int32_t reelChannelResets = 0; // the reel channel put back to rest
    int32_t reelChannel = -1;      // the model's "Left Arm" channel
    // The procedural animation variables "AimPitch", "AimHeading", "reelPosition".
    const SAnimationVarDef* aimPitchVar = nullptr;
    const SAnimationVarDef* aimHeadingVar = nullptr;
    const SAnimationVarDef* reelPositionVar = nullptr;
    // The smoothed values of the three variables.
    float aimPitchValue = 0.0f, aimHeadingValue = 0.0f, reelPositionValue = 0.0f;
    float quickLookPitch = 0.0f, aimPitch = 0.0f, aimHeading = 0.0f;
    float turnPitchInput = 0.0f;   // the pitch part of the turn input (the camera look)
    float turnHeadingInput = 0.0f; // the heading part of the turn input
    // The camera look while driving, smoothed (radians).
    float lookPitchSmoothed = 0.0f, lookHeadingSmoothed = 0.0f;
    // The head's look-at heading at the wheel (radians).
    float driveLookHeading = 0.0f;
    CVector lookAtPoint{0.0f, 0.0f, 0.0f}; // where the angler looks, world space
    // Where the head turns this frame (the lure, asked for by the controls);
    // without it the angler looks for someone nearby. Used up by the frame's
    // look-at.
    struct SHeadLook {
        CVector point;
        const char* subject; // what the event log calls it
    };
    std::optional<SHeadLook> headLook;
    // What the hero's head last followed, as the event log named it.
    char headLookTraced[64] = {};
    // The navigation table: gait (walk, run, turn), action, hand (empty, rod),
    // direction; the stand table: action, hand. -1 where the skeleton has none.
    static constexpr int kNavGaits = 3, kNavActions = 7, kNavHands = 2, kNavDirections = 6;
    static constexpr int kNavAnimations = kNavGaits * kNavActions * kNavHands * kNavDirections;
    static constexpr int kStandAnimations = kNavActions * kNavHands;
    int32_t navAnimations[kNavAnimations];
    int32_t standAnimations[kStandAnimations];
    Array<CGrass*> weedPatches;
    bool autoBoarded = false;
    bool boatControlsDisabled = false; // set by the script's disableHumanBoatControls
    bool npcDriveStarted = false;      // set by a computer angler's drive goal
    bool giftCardShown = false;
    HSound fightMusic;
    HSound sounds[kSoundHandles];
    char savedMusic[64] = {};
    const char* selectedAnimation = nullptr; // the last animation selected by name

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    void enterState();
    void leaveState();
    // Draws the rod and aims: the common start of trolling and aiming.
    void startAiming(int cameraMode);
    void selectAnimationByName(const char* name) { selectedAnimation = name; }
    void resetReelChannel() { ++reelChannelResets; }
    // One of the four state messages, top centre for two seconds.
    static void showMessage(const char* text);
    bool isHero() const;
    // The fight's end: won (claimed, or time up), and the fish getting off
    // with a reason for the trace and a message for the player (either may be null).
    void winFight();
    void loseFish(const char* outcome, const char* message);
    // One line in the event log for the end of the hero's fight.
    void reportFightEnd(const char* outcome) const;
    // The reticle distance from the move controls, kept within the range.
    // Returns the farthest the reticle may stand this frame.
    float processReticleDistance();
    // Where the cast flies from.
    CVector rodTipPosition();
    // A message in a slot, centred at the slot's place, scale 0.5.
    static void showMessageIn(int slot, float duration, const char* text);
    void switchSpawners(bool on);
    // Takes every weed patch of the angler off the actor list and deletes it.
    void removeWeedPatches();
    // The hero's prize lure, made once: a "CLure" of the angler's own.
    bool createPrizeLure(String& error, CStrList& warnings);
    // The levels whose names turn the angler's collision off.
    bool inMenuCollisionFreeLevel() const;
};
