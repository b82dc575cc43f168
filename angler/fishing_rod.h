// The fishing rod the angler carries: the cast state machine the angler
// drives, the casting game it steps each frame, the reel whose speed turns
// cranking into line, the line's tension colour and being carried. So far
// without its set-up: the rod keeps the tip's and the lure's point masses
// itself until the lure and the line carry them.
#pragma once

#include "angler/castinggame.h"
#include "angler/luresim.h"
#include "entity/actor.h"

class CFish;
class CFishingReel;

class CFishingRod : public CActor {
public:
    // The hand tags the carrier holds the rod by, and the tip bone.
    static constexpr const char* kHandRightTagname = "HandR";
    static constexpr const char* kCastTagname = "Cast";
    static constexpr const char* kTipBoneName = "Bone_Tip";
    static constexpr uint32_t kDefaultLineColor = 0x80108010u; // half-transparent green

    CEntityClassType* getClassType() const override { return &registryEntry; }

    void process(float dt) override;
    bool canCarryMe() override { return true; }
    // Processed right after its carrier, which places it in its hand first.
    void startBeingCarried(CActor* c) override;
    void stopBeingCarried(CVector*) override { carrier = nullptr; }
    CActor* whoIsCarryingMe() override { return carrier; }
    // Hand 9 is the tip; otherwise the casting grip while the lure flies.
    const char* getTagNameForCarryHand(int hand) override;

    // Changes the cast state with its entry actions; nothing when unchanged.
    void SetState(ECastState s);
    // Starts a cast, only from idle.
    void Cast();
    // Back to the start of a cast: idle, the lure reeled in, the rumble off.
    void Reset();
    void ProcessCast(float dt);
    void processFishing(float dt);

    // The player's controls: the reel input times the reel's speed goes on to
    // the casting game.
    void setInputs(SFishingInputs in);
    // The gauge as 0 (slack) to 1 (about to break).
    float getLineTension() const { return 0.5f * castingGame.getGameplayTension() + 0.5f; }
    void setFishHooked(CFish* fish);
    float getReelingRate() const { return reelingRate; }
    // 0 without a line.
    int getLineStrength() const;
    // The line's colour for a gauge value and blink phase: green at rest,
    // pulsing toward opaque red at 2 t^2 Hz from |t| 0.5 (twice as fast from 0.95).
    static uint32_t lineColorFor(float tension, float blinkPhase);

    void SetVisible(bool on) { visible = on; }
    ECastState getCastState() const { return castState; }
    void setCastState(ECastState s) { castState = s; }
    CCastingGame& getCastingGame() { return castingGame; }
    // The rod tip's height the cast measures from (feet).
    float getRodPosition() const { return rodPosition; }

    ECastState castState = eCastIdle;
    PhysicsNode tipNode{10.0f};
    LureNode lureNode; // the lure's own once the lure carries it
    CCastingGame castingGame{&lureNode, &tipNode, nullptr};
    float blinkTime = 0.0f; // phase of the tension warning's pulse (seconds)
    CFishingReel* reel = nullptr;
    float reelingRate = 0.0f;
    CActor* carrier = nullptr;
    bool heroRod = false; // carried by the local player's angler
    CFish* hookedFish = nullptr;
    uint32_t lineColor = kDefaultLineColor; // handed to the line each frame
    bool visible = true;
    float rodPosition = 0.0f;
    int32_t resets = 0; // how often it was reset

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    void enterState();
    void updateLineColor(float dt);
};
