// The fishing rod the angler carries. It owns the tackle: the reel, the line,
// the lure, the point mass at its tip and the cast-and-fight simulation. It
// runs the cast state machine the angler drives, keeps the tip mass on the tip
// bone of its skinned model, bends the model, plays the casting and reeling
// sounds, colours the line by tension, records cast statistics and feeds the
// casting challenge.
#pragma once

#include "angler/castinggame.h"
#include "angler/luresim.h"
#include "animation/skeleton_modelinstance.h"
#include "entity/actor.h"
#include "entity/entity_ref.h"
#include "sound/st_sound_engine.h"

class CFish;
class CFishingReel;
class CFishingRod;
class CItemLine;
class CItemLure;
class CItemReel;
class CItemRod;
class CLine;
class CLure;

// Poses the rod's model: every pose request is answered with the bend
// animation's last frame, and the channel weight decides how much shows.
class CFishingRodPoser : public IDeformableModelPoser {
public:
    explicit CFishingRodPoser(CFishingRod* rod) : rod(rod) {}
    void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) override;

    CFishingRod* rod;
};

class CFishingRod : public CActor {
public:
    // The hand tags the carrier holds the rod by, and the model's own names.
    static constexpr const char* kHandRightTagname = "HandR";
    static constexpr const char* kCastTagname = "Cast";
    static constexpr const char* kTipBoneName = "Bone_Tip";
    static constexpr const char* kReelTagName = "Reel";
    static constexpr const char* kBendAnimationName = "rod_bend_forward";
    static constexpr uint32_t kDefaultLineColor = 0x80108010u; // half-transparent green
    static constexpr float kTipMass = 10.0f;
    // Above this reeling rate the reel is heard.
    static constexpr float kReelSoundRate = 0.1f;
    // Wii Remote 1 and only the remotes: the cast is heard in the player's hand.
    static constexpr int kCastSoundSpeakers = 34;

    CFishingRod();
    ~CFishingRod() override;
    CFishingRod(const CFishingRod&) = delete;
    CFishingRod& operator=(const CFishingRod&) = delete;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Creates the reel, the line, the lure, the tip mass and the casting game;
    // false with error set (a missing or wrong rod item sets none), and then
    // nothing the set-up made is left.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    // Collision: the actor base answers only box queries (kind 7), with the
    // rod's box, which is all the rod asks.
    // Processed right after its carrier, which places it in its hand first.
    void startBeingCarried(CActor* c) override;
    void stopBeingCarried(CVector*) override { carrier = nullptr; }
    // Hand 9 is the tip; otherwise the casting grip while the lure flies.
    const char* getTagNameForCarryHand(int hand) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    CActor* whoIsCarryingMe() override { return carrier; }
    bool canCarryMe() override { return true; }

    // Deletes the casting game, the line, the lure, the tip mass and the reel;
    // every pointer becomes null.
    void FreeMemory();
    // Changes the cast state with its entry actions; nothing when unchanged.
    void SetState(ECastState s);
    // Starts a cast, only from idle.
    void Cast();
    // Back to the start of a cast: idle, the lure reeled in, the rumble off.
    void Reset();
    void ProcessCast(float dt);
    void processFishing(float dt);
    // The reel sounds while it turns faster than kReelSoundRate and the
    // carrier is not claiming a fish.
    void UpdateReelingSound(float dt);

    // The player's controls: the reel input times the reel's speed goes on to
    // the casting game.
    void setInputs(SFishingInputs in);
    // The gauge as 0 (slack) to 1 (about to break).
    float getLineTension() const {
        return castingGame ? 0.5f * castingGame->getGameplayTension() + 0.5f : 0.5f;
    }
    void setFishHooked(CFish* fish);
    float getReelingRate() const { return reelingRate; }
    // 0 without a line.
    int getLineStrength() const;
    // Whether the reel fits the rod (null: this rod's own item). The tests are
    // on words in the names.
    bool reelCompatibility(CItemReel* reelItem, CItemRod* rod) const;
    // The tip bone's origin in world space.
    CVector getRodTipPosition();
    void switchRod(CItemRod* item);
    void switchReel(CItemReel* item);
    void switchLine(CItemLine* item);
    void switchLure(CItemLure* item);
    // Shows or hides the rod with its line and reel. Shown stops processing and
    // hidden starts it: inverted, and kept so, since the game base's process
    // list decides which actors run each frame.
    void SetVisible(bool on);
    // The pose request answered with the bend animation's last frame.
    void GetModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) const;

    // The line's colour for a gauge value and blink phase: green at rest,
    // pulsing toward opaque red at 2 t^2 Hz from |t| 0.5 (twice as fast from 0.95).
    static uint32_t lineColorFor(float tension, float blinkPhase);

    ECastState getCastState() const { return castState; }
    void setCastState(ECastState s) { castState = s; }
    // From construction until FreeMemory.
    CCastingGame& getCastingGame() { return *castingGame; }
    // The rod tip's height the cast measures from (feet).
    float getRodPosition() const { return rodPosition; }

    CDeformableModelInstance model;
    CLine* line = nullptr;  // owned: the rod makes it, takes it off the level's list and deletes it
    TEntityRef<CLure> lure; // null once the lure is deleted
    PhysicsNode* tipNode = nullptr;
    CCastingGame* castingGame = nullptr;
    float blinkTime = 0.0f;       // phase of the tension warning's pulse (seconds)
    CFishingReel* reel = nullptr; // owned like the line
    float reelingRate = 0.0f;
    ECastState castState = eCastIdle;
    int32_t tipBone = -1;
    int32_t bendAnimation = -1;
    TEntityRef<CActor> carrier; // null once the carrier is destroyed
    bool heroRod = false;       // carried by the local player's angler
    CFishingRodPoser poser{this};
    // Added to the angles the carrier gives the rod each frame.
    CEulerAngles orientationOffset{0.0f, 0.0f, 1.2f};
    TEntityRef<CFish> hookedFish; // null once the fish is deleted
    CItemRod* rodItem = nullptr;
    int32_t challengeCasts = 0; // casts counted for the casting challenge
    HSound reelBaitSound;       // cached, never started
    HSound reelSpinSound;
    HSoundInstance reelSoundInstance;
    HSound castSound;
    HSound castSound2; // cached, never started
    HSoundInstance castSoundInstance;

    // Until set-up gives the rod a lure, the casting game moves this node, so a
    // rod without tackle still runs its states.
    LureNode lureNode;
    uint32_t lineColor = kDefaultLineColor; // handed to the line each frame
    float rodPosition = 0.0f;
    int32_t resets = 0; // how often it was reset

    static CEntityClassType registryEntry;
    static int fileVersion;
    // The class with no properties of its own, declared to the script VM.
    static void initClass(CEntityClassTypeRegistry* registry);

private:
    void leaveState() {}
    void enterState();
    void updateLineColor(float dt);
    // The carrier as an angler, or null.
    CAngler* carryingAngler() const;
    void recordLanding();
    void placeTipNode();
};
