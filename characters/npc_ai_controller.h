// The computer anglers' AI controller and its drive goal: the angler drives its
// boat from fishing spot to fishing spot, fishes at each with a cycle of casts
// and reels, greets, rebuffs and challenges a player who drives up, and in a
// race follows the race nodes with a catch-up rule.
#pragma once

#include <cstdint>

#include "characters/ai_controller_base.h"
#include "core/qearray.h"
#include "entity/entity_ref.h"

class CAngler;
class CAINode;
class CBoat;

// Goal definition bits a goal may be given; the drive goal stores them only.
enum EGoalDefType : int32_t {
    eGoalDefDrive = 16,
};

class CNPCAiController : public CAiControllerBase {
public:
    // The motions, in table order.
    enum EMotion : int32_t {
        eMotionAnglerIdle = 0,
        eMotionAnglerWaiting,
        eMotionIdle,
        eMotionWave,
        eMotionBehindCounter,
        eMotionUnderhandCastLeft,
        eMotionUnderhandCastRight,
        eMotionOverhandCast,
        eMotionPullback,
        eMotionReel,
        eMotionDriveLeft,
        eMotionDriveNeutral,
        eMotionDriveRight,
        kMotionCount
    };
    static const char* const kMotionNames[kMotionCount];

    // The angler never paths over the navigation mesh: its drive goal steers
    // the boat directly.
    explicit CNPCAiController(CCharacter* owner);
    CAIGoal* createNewGoal(EGoalType type) override;
    void setDisablePathfindFlag(bool) override {}

    // Looks every motion up in the owner's skeleton (-1 when absent) and
    // selects "angler_idle".
    void assignMotions();
    // Selects the animation on the owner when it differs from the current one.
    void setCurrentMotion(int index);
    int getCurrentMotion() const { return currentMotion; }

    // --- fields, in order ------------------------------------------------------------
    int32_t motions[kMotionCount]; // the motion table (CAnimSetNPC)
    CAngler* angler = nullptr;     // the angler that owns this controller, so outlives it
    int32_t currentMotion = -1;
};

// Ascending by actor name (strcmp): the order the drive goal walks its
// fishing spots in.
int aiNPCNodeSort(CAINode* const* a, CAINode* const* b);

class CDriveGoal : public CAIGoal {
public:
    static constexpr float priority = 5.0f;
    static constexpr const char* name = "Drive";
    static constexpr uint32_t color = 0xFF800080;
    // The node type bit of fishing spots and race nodes.
    static constexpr uint32_t kNodeTypeBit = 0x10;
    // Distances, feet.
    static constexpr float kNearPlayer = 40.0f;   // look, talk; fish only when the player is farther
    static constexpr float kNearTarget = 40.0f;   // the spot is reached
    static constexpr float kWarnPlayer = 20.0f;   // "Hey, watch it!"
    static constexpr float kPlayerParked = 70.0f; // a player this close to the spot keeps the angler waiting
    static constexpr float kRaceNodeReach = 50.0f;
    static constexpr float kRaceEaseOff = 70.0f;
    static constexpr int kSpeciesCount = 12; // species indices the census counts
    static constexpr int kGreetings = 4;     // the fourth greeting is the rebuff's limit

    // The challenge type of the last offer.
    static int32_t sm_iChallengeType;

    CDriveGoal(CCharacter* owner, CNPCAiController* controller);

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override;
    void debug(CBitFont* font, STVertex& position) override { debugName(font, position); }
    const char* getName() override { return name; }
    uint32_t getPropertyColor() override { return color; }
    float getPriority() override { return priority; }
    virtual void setBitType(EGoalDefType type) { goalDefType = type; }

    // The challenge dialog's answer: yes runs the game's spot event for the
    // offered type, no allows casting again and clears the challenge.
    static void acceptChanllegeDialogCallBack();

    // --- the frame's steps ------------------------------------------------------------
    // Takes the first free spot in name order that this goal has not used yet
    // and reserves it.
    void findAINode();
    // Appends every species with at least one spawner on the lake.
    void countTotalSpawners();
    void processAcceptDialog();
    void processNPCLookAt();
    void processDialog();
    void resetProcessDialog();
    void processSpotChallenge();
    void processNPCFishing(float dt);
    void processReverseDriving();
    void processFindRacingNode();
    void processBoatRacing();
    // True while the player is within 70 ft of the target.
    bool stopNPCProcessing() const;
    // Half the head bone's yaw relative to its parent, full weight: the head
    // comes back to the front.
    void setLookStraight();
    // Whether the lake holds what the challenge of a type and goal value names.
    bool lakeHasChallengeSpecies(int type, int goal) const;

    // --- fields, in order ------------------------------------------------------------
    CNPCAiController* controller;
    TEntityRef<CAINode> currentNode; // null once the node is deleted
    CVector target{0.0f, 0.0f, 0.0f};
    // Null once the node is deleted; such a node is passed over.
    Array<TEntityRef<CAINode>> visitedNodes;
    Array<TEntityRef<CAINode>> candidateNodes;
    Array<int32_t> lakeSpecies;
    EGoalDefType goalDefType = eGoalDefDrive;
    TEntityRef<CBoat> boat;     // null once the boat is deleted
    TEntityRef<CAngler> player; // null once the player's angler is deleted
    float castDelay = 0.0f;
    float reelCycle = 1.0f;
    float reverseTimer = 0.0f;
    float challengeMessageTimer = 0.0f;
    float stuckCheckTimer = 0.0f;
    float lookAtTimer = 0.0f;
    float distanceToPlayer = 0.0f;
    float distanceToTarget = 0.0f;
    float steering = 0.0f;
    float throttle = 0.0f;
    int32_t castsToMake = 0, castStyle = 0, castsMade = 0, reelStyle = 0, greetingCount = 0;
    bool fishing = false;
    bool fishingStarted = false;
    bool nodesGathered = false;
    bool castingDone = false;
    bool dialogDone = false;
    bool warned = false;
    bool reversing = false;
    bool challengeOffered = false;
    bool acceptDialogShown = false;
    bool speciesCounted = false;
    bool lookAtArmed = false;
    bool boostDropped = false;
    bool castAnimationStarted = false;
    bool reelAnimationStarted = false;

private:
    bool fishingForbidden() const; // tournament or invitational while fishing is not allowed
    bool playerDriving() const;
    void holster(bool away);
    void stopEngine(float dt);
    bool currentAnimationEnded() const;
};
