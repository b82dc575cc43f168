// The angler: the person who fishes, the level's hero or a computer angler.
// One state machine organises everything it does; the controls of each state
// live in their own files.
#pragma once

#include <cstdint>

#include "animation/customized_skeletal_modelinstance.h"
#include "characters/human.h"
#include "core/qearray.h"
#include "entity/eventobj.h"
#include "render/texture.h"
#include "sound/st_sound_engine.h"

class CBoat;
class CFish;
class CFishingRod;
class CGrass;
class CLure;
class CNPCAiController;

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
    void holsterWeapon(bool holster) override;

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
    // On foot, driving and trolling.
    void processRoamingControls(float dt);
    void processDrivingControls(float dt);
    void processTrollingControls(float dt);
    // Aiming and casting.
    void processFishingControls(float dt, bool notBusy);
    void processCastingControls(float dt, bool notBusy);
    // Reeling, the hook set and the fight.
    void processReelingControls(float dt);
    void processFightFish(float dt);
    void processLureAttraction(float dt);
    void processAnimationVariables(float dt);
    void removeActiveLure();
    // The claim and its prizes.
    void processClaim(float dt);
    void cacheMagicPrizes();
    void derefMagicPrizes();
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
    float scoreFxTimer = 0.0f;        // seconds until the score effects start
    int32_t scoreFxPoints = 0;
    int32_t scoreRingEffect = -1, scorePointsEffect = -1; // effect handles

    // --- properties ---------------------------------------------------------------------
    CustomizedDeformableModelInstance modelInstance;
    char softBodyFilename[64] = "angler.sbs";
    CEventCommand onDPadPressedEvent{"void <actor>_onPressedDPad(@CAngler angler, ELogicalControl button)",
                                     8};
    CEventCommand claimEvent{"void <actor>_onClaim(@CFish fish)", 4};
    int32_t npcType = -1;

    EAnglerState state = eAnglerRoaming;
    EAnglerState previousState = eAnglerRoaming;
    CBoat* boat = nullptr;
    CFishingRod* rod = nullptr;
    CFish* hookedFish = nullptr;                 // cleared by the catch when the fish goes
    CNPCAiController* npcAiController = nullptr; // owned
    int32_t castStyle = 0;                       // 0 overhand, 1 underhand, 2 sideways
    float reticleDistance = 10.0f;
    int32_t dragSetting = 1;
    float castTimer = 0.0f, previousRodPitch = 0.0f;
    bool badCast = false;
    float hookRiseWindow = 0.0f, hookRiseAmount = 0.0f;
    float resetGuardTimer = 0.0f;
    float challengeReelTimer = 0.0f;
    CLure* prizeLure = nullptr;
    float prizeLureSpin = 0.0f; // radians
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
    float quickLookPitch = 0.0f, aimPitch = 0.0f, aimHeading = 0.0f;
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
    void switchSpawners(bool on);
    // Takes every weed patch of the angler off the actor list and deletes it.
    void removeWeedPatches();
    // The hero's prize lure, made once: a "CLure" of the angler's own.
    bool createPrizeLure(String& error, CStrList& warnings);
    // The levels whose names turn the angler's collision off.
    bool inMenuCollisionFreeLevel() const;
};
