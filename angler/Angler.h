// The angler: the person who fishes, the level's hero or a computer angler.
// One state machine organises everything it does; the controls of each state
// live in their own files.
#pragma once

#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "characters/human.h"

class CBoat;
class CFish;
class CFishingRod;
class CLure;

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

    CEntityClassType* getClassType() const override { return &registryEntry; }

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

    // Every fish spawner within 500 ft off, or those within 100 ft on (player
    // anglers only).
    void enableSpawners() { switchSpawners(true); }
    void disableSpawners() { switchSpawners(false); }
    static constexpr float kSpawnerSearchRadius = 500.0f;
    static constexpr float kSpawnerOnRadius = 100.0f;
    static constexpr int kMaxSpawnersNear = 50;

    // The control routines of the states, in their own files.
    void removeActiveLure() {}
    void processLureAttraction(float) {}
    void processFightFish(float) {}
    void processClaim(float) {}

    // Properties.
    CDeformableModelInstance modelInstance; // the customized model comes with the set-up
    char softBodyFilename[64] = "angler.sbs";
    char modelName[64] = "Angler_cau_m.dfm";
    char characterInfoName[64] = "Angler_cau_m.cit";
    int32_t npcType = -1;

    EAnglerState state = eAnglerRoaming;
    EAnglerState previousState = eAnglerRoaming;
    CBoat* boat = nullptr;
    CFishingRod* rod = nullptr;
    CFish* hookedFish = nullptr; // cleared by the catch when the fish goes
    int32_t castStyle = 0;       // 0 overhand, 1 underhand, 2 sideways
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
};
