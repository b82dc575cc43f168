// The fishing rod the angler carries. So far the least the angler and the line
// simulation ask of it: its cast state, its casting game with the lure's and
// the tip's point masses, its reel, being reset and shown or hidden.
#pragma once

#include "angler/castinggame.h"
#include "angler/luresim.h"
#include "entity/actor.h"

class CFishingReel;

class CFishingRod : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Back to the start of a cast: idle, the lure reeled in.
    void Reset();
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
    CFishingReel* reel = nullptr;
    bool visible = true;
    float rodPosition = 0.0f;
    int32_t resets = 0; // how often it was reset

    static CEntityClassType registryEntry;
    static int fileVersion;
};
