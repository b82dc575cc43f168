// The cast-and-fight simulation each rod owns: the lure's flight, its landing,
// the retrieve (sinking, rising, running depth, tugs, drift and the topwater
// wiggle), the snag and, with a fish on, the line-tension fight that decides
// whether the fish is landed or lost.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "entity/entity_ref.h"

class CActor;
class CAngler;
class CFish;
class CItemLure;
class CLine;
class LureNode;
class PhysicsNode;

// Where the cast stands; shared by the rod, the lure, the casting game and
// the angler.
enum ECastState : int32_t {
    eCastIdle = 0,
    eCastCasting = 2,
    eCastInWater = 3,
    eCastHooked = 4,
    eCastSnagged = 5,
    eCastLureMessage = 6, // the cast ended against the shore, a buoy or an obstacle
};

// One frame's fishing controls, passed from the angler through the rod.
struct SFishingInputs {
    bool tugsGiven = false; // the caller set the tug flags itself: no filtering
    float reel = 0.0f;      // reeling input already times the reel's speed; 0 when not reeling
    float rodX = 0.0f;      // sideways rod steering, -1 to 1
    float rodY = 0.0f;      // forward and back, -1 to 1 (negative: pulled back)
    bool tugLeft = false;
    bool tugRight = false;
    bool tugForward = false;
    bool tugBack = false;
};

// What the line does to a hooked fish in one fight frame.
struct SFishFightFeedback {
    enum EType : int32_t {
        eSlack = 0,   // pull is zero
        eTaut = 1,    // pull: toward the angler times the drag tension
        eReeling = 2, // pull: unit direction toward the angler
        eMaxed = 3,   // the line is out to its full length; pull as eReeling
    };
    int32_t type = eSlack;
    CVector pull{0.0f, 0.0f, 0.0f};
    bool tugLeft = false;
    bool tugRight = false;
    bool tugBack = false;
};

// One axis of the tug filter: a flick from below 0.2 to above 0.9 within 0.1 s
// is a tug, reported for one frame; the axis must come back below 0.2 before
// the next.
struct TugFilterChannel {
    enum EState : int32_t { eIdle = 0, eRising = 1, eHeld = 2 };
    void process(float dt);

    int32_t state = eIdle;
    float value = 0.0f; // the axis value fed in
    float timer = 0.0f; // seconds left for a rising flick
    bool triggered = false;
    const char* name = "";
};

// Turns the rod's two axes into the four tug flags.
class TugFilter final {
public:
    enum EChannel { eLeft, eRight, eBack, eForward, kChannels };

    TugFilter();
    // Feeds the axes in and copies the channels' tugs out.
    virtual void filter(SFishingInputs* inputs);
    // Runs the channels in the order left, right, forward, back.
    virtual void process(float dt);

    TugFilterChannel channels[kChannels];
};

class CCastingGame {
public:
    static constexpr float kMaxLineLength = 200.0f; // feet
    static constexpr float kRodSteerFactor = 4.0f;
    static constexpr float kTugForwardAmount = 10.0f; // ft/s toward the angler on a back tug
    static constexpr float kTugLiftAmount = 5.0f;     // ft/s up on a tug of a lifting lure
    static constexpr float kTugMaxDrift = 2.0f;       // feet beside the cast line
    static constexpr float kTensionRodDragging = 4.0f;
    static constexpr float kTensionRodMaxed = 4.0f;
    static constexpr float kTensionRodTaught = 4.0f;
    static constexpr float kSlackUptakeRodBoost = 4.0f;
    static constexpr float kGravity = 32.0f;      // ft/s^2 on the flying lure
    static constexpr float kDisplayOffset = 7.0f; // feet between the angler and distance 0
    static constexpr float kDrawnToDistance =
        6.5f; // the point everything is pulled to, in front of the angler

    CCastingGame(LureNode* lureNode, PhysicsNode* rodTip, CLine* line);
    ~CCastingGame();
    CCastingGame(const CCastingGame&) = delete;
    CCastingGame& operator=(const CCastingGame&) = delete;

    // Starts a flight from the rod tip with the given velocity.
    void cast(CAngler* caster, const CVector& velocity);
    // One frame in every state.
    void process(float dt);
    // This frame's controls; the tug flags are filtered unless given.
    void setInputs(SFishingInputs in);
    // Only the water, hooked and snagged states are entered this way.
    bool setState(ECastState s);
    ECastState getState() const { return state; }
    void setFishHooked(CFish* hooked);
    void reset();
    void release();

    bool isFinished() const { return finished; }
    // 1 the line broke, -1 the fish spat the lure (hooked); the snag's result
    // when snagged; else 0.
    int getFightLossState() const;
    // The gauge, -1 to 1.
    float getGameplayTension() const;
    bool checkForFightWon();

    float getLureDistance() const;
    float getDisplayDistancef() const;
    int getDisplayDistance() const;
    float getDepth() const;
    bool isLureInShallows() const;
    CVector getPointFishDrawnTo() const;

    // The cast gesture's accuracy zones and grades: 0 inside the inner zone,
    // 1 between the zones, 2 outside (rear: signed by the side missed).
    static void getFrontTargetZone(float* outerMin, float* innerMin, float* innerMax, float* outerMax);
    static void getRearTargetZone(float* outerMin, float* innerMin, float* innerMax, float* outerMax);
    static int getFrontAccuracy(float v);
    static int getRearAccuracy(float v);

    // The steps, open for tests.
    void setForward();
    void processFishing(float dt);
    void processTug(float dt);
    float getDriftFactor(float sign) const;
    float getLateralSlope(float s) const;
    void processConstraints(float dt);
    void processWiggle(const CVector& v, const CVector& tugVector, float dt);
    void syncLurePosition(bool snap);
    CVector traceLineBackwards(float distance) const;
    float getRawReel() const;
    void processSnag(float dt);

    // The fight.
    void processFighting(float dt);
    void processDragging(float taken, float reeled, float run, float dt);
    void processMaxedLine(float excess);
    void processTaughtLine(float taken);
    void processSimpleSlackChange(float reeled, float slackChange);
    CVector moveFishTowardAngler(float amount);
    int checkForFightLoss(float dt);
    float getDragTension() const;
    float getRodPull() const;
    float getRawTension() const;
    void updateSmoothedTension(float target, float dt);
    void addTension(float amount, const char* label);
    static bool isActorNearSurface(CActor* actor);

    // Puts the program-wide values of the cast (rod steering, the fishing
    // step's previous lure position, the wiggle's angular speed) back to
    // their start.
    static void resetGlobals();

    // --- fields, in order -------------------------------------------------------
    TEntityRef<CAngler> angler;        // who cast; null once the angler is deleted
    LureNode* lureNode;                // owned by the lure
    PhysicsNode* rodTipNode;           // owned by the rod
    CVector forward{0.0f, 0.0f, 1.0f}; // from the angler to the lure, horizontal only by chance
    CVector right{1.0f, 0.0f, 0.0f};   // up x forward
    ECastState state = eCastIdle;
    SFishingInputs inputs, previousInputs;
    TugFilter* tugFilter;

    // The lure's retrieve, copied from its catalogue record at every cast.
    float restVerticalSpeed = 1.0f; // above 0 the lure rises to restHeight; else it moves at this speed
    float restHeight = -2.0f;       // below the surface
    float runSpeed = 2.0f;
    float slowRunHeight = -2.0f;  // running height at raw reel 0
    float fastRunHeight = -10.0f; // at raw reel 1
    float reelFlatDistance = 20.0f;
    float tugSideSpeed = 5.0f;
    float tugPullSpeed = 0.0f;
    float tugDecayRate = 8.0f;
    float swimAnimRate = 0.2f;
    bool isDropShot = false;
    bool isTopwater = false;
    bool isLiftOnTug = false;
    bool isFlatReel = false;

    float tugSide = 0.0f, tugLift = 0.0f, tugPull = 0.0f; // along right, up, along forward
    bool nearBottom = false;
    TEntityRef<CFish> fish; // null once the fish is deleted

    // The fight.
    CVector fishForce{0.0f, 0.0f, 0.0f}; // desired heading times weight
    float lossTimer = 0.0f;
    int32_t lossState = 0;  // 1 broke, -1 spat
    int32_t snagResult = 0; // 1 freed, -1 broke
    float snagGrace = 0.0f, snagValue = 0.0f, snagRate = 0.0f;
    int32_t snagSwingsLeft = 0;
    bool slackOn = false;
    float slack = 0.0f;   // feet of line given beyond taut
    float tension = 0.0f; // pounds, summed this frame
    float smoothedTension = 0.0f;
    CVector lastFishPosition{0.0f, 0.0f, 0.0f};

    CLine* line; // the rod's line; the rod deletes this game before its line
    float settleTimer = 0.0f;
    CVector sinkerOffset{0.0f, 0.0f, 0.0f};
    float fightTime = 0.0f;
    bool finished = false;

private:
    void copyLureParameters(const CItemLure& item);
    void fightFeedbackTo(int type, const CVector& pull);
    CVector toPointDrawnTo(const CVector& from) const;
    float reelSpeed() const;
    int lineStrength() const;
    // The line follows the lure in the water, in a fight and in a snag.
    void updateLine(float dt);
    void aimLureAt(const CVector& v);
};

// Halves away from zero.
int roundAwayFromZero(float x);
// The ground under p, searched from a foot above the water.
float getGroundHeight(const CVector& p);
// Ground within 2.5 ft of the surface.
bool isShallowWater(const CVector& p);
// Walks *remaining feet from `from` toward `to`: the point reached, or `to`
// with *remaining reduced by the segment when it is shorter.
CVector traceSegment(const CVector& from, const CVector& to, float* remaining);

// The rod steering factor of the current cast.
extern float rodSteer;
// The rounded distance and depth of the last processed cast (the lure HUD).
extern int g_iDistance;
extern int g_iDepth;
