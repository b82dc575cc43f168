// The lure at the end of the line: the equipped lure item's model (skinned or
// static) with, for a drop-shot rig, a sinker on a short line; its point mass,
// which the cast moves; the landing splash, the wake, and what a cast hits: the
// shore, a buoy, an obstacle, a fish, or a snag volume that holds it.
#pragma once

#include <cstdint>

#include "angler/castinggame.h"
#include "angler/luresim.h"
#include "animation/skeleton_modelinstance.h"
#include "entity/actor.h"
#include "entity/entity_ref.h"
#include "game/FxData.h"
#include "game/InventoryItems.h"
#include "game/SfxData.h"
#include "render/model.h"

class CFish;
class CDisplayList;

// The lure's effects, sounds and sinker.
extern const char* const kLureSplashFxName;
extern const char* const kLureSplashSfxName;
extern const char* const kSinkerModelName;
extern const char* const LURE_TIP_TAG;
// The wakes of the far and the close lure views.
extern const char* const kLureWakeFxName;
extern const char* const kLureWakeCloseFxName;

class CLure : public CActor {
public:
    static constexpr int kMessageSize = 64; // the longest of the cast's messages
    static constexpr float kSplashRaise = 0.16f;

    CLure();
    ~CLure() override;
    CLure(const CLure&) = delete;
    CLure& operator=(const CLure&) = delete;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    CModelInstance* getModelInstancePtr() override;
    CDeformableModelInstance* getDFMInstancePtr() override;

    // Back at p, idle, with nothing hooked, no message and no snag.
    void reset(const CVector& p);
    // The cast: the lure item's attraction for this rod and reel, then state 2.
    void cast(CItemLure::EWaterCondition water, CItemLure::EWeatherCondition weather, ERodAction rodAction,
              EReelType reelType);
    bool setState(ECastState s);
    void setHooked() { setState(eCastHooked); }
    // The fish now on the hook (null for none); a fish rumbles and hides the lure.
    void setFishHooked(CFish* fish);
    // How hard the hook set rumbles: a heavier fish harder, from half strength
    // at 4 lbs and below to full strength at 8 lbs and above.
    float hookRumbleStrength() const;
    // Whether the lure lies at or below the water surface.
    bool isInWater() const;
    void switchLure(CItemLure* item);
    // Clears the message and the bottom contact (every fishing frame).
    void ResetCollisionVars();
    // Shows or hides the lure. Shown, it stops processing and hidden it starts:
    // the rod works the same way, and its process list decides what runs.
    void setVisible(bool on);
    bool getVisible() const { return (actorFlags & eFlagDrawn) != 0; }
    bool isVisible() const { return getVisible(); }

    // Places the lure at p (checking what the move hits unless snap) with its
    // model's "Tip" tag on the actor's position.
    void syncPosition(const CVector& p, const CEulerAngles& a, bool snap);
    // As syncPosition, with the sinker at sinker (kept in the lure's body space).
    void syncSinkerPosition(const CVector& p, const CVector& sinker, const CEulerAngles& a, bool snap);
    // A sphere slid from from toward to, at most four sweeps in all; where it stops.
    CVector collideMovement(const CVector& from, const CVector& to, int* sweeps);
    // What the move from the actor's position to p hits.
    void collisionDetect(const CVector& p);
    void handleActorCollision(CActor* actor);
    void animateLure(float step);
    void getInverseTip();
    // Picks the wake for the current lure view.
    void setSurfaceEffect();

    CDeformableModelInstance m_deformableModelInstance;
    CModelInstance modelInstance;
    CModelInstance sinkerModel;
    bool sinkerLoaded = false;
    LureNode node;
    CVector sinkerPosition{0.0f, 0.0f, 0.0f}; // in the lure's body space
    bool messageFlag = false;
    char messageText[kMessageSize] = {};
    TEntityRef<CFish> hookedFish; // null once the fish is deleted
    // A fish has chosen the lure and swims at it: one fish at a time.
    bool claimed = false;
    bool snagged = false;
    bool bottomFlag = false;
    float bottomHeight = 0.0f;
    float bottomRumbleTimer = 0.0f;
    TEntityRef<CActor> lastSnagVolume; // cannot snag the lure again until reset; null once deleted
    ECastState lureState = eCastIdle;
    CVector previousPosition{0.0f, 0.0f, 0.0f};
    CItemLure* lureItem = nullptr;
    int splashEffect = -1;
    SFxData splashSound{kLureSplashSfxName};
    FxData* currentWake = nullptr;
    FxData wakeFar{kLureWakeFxName, nullptr};
    FxData wakeClose{kLureWakeCloseFxName, nullptr};
    FxData wakePopper{kPopperWakeFxName, nullptr};
    int lureAnimation = -1;
    CXForm inverseTip;
    bool drawSinker = true;

    static CEntityClassType registryEntry;
    static int fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

private:
    void setMessage(const char* text);
    void rumble(float strength, float duration);
    bool usesSkinnedModel() const { return lureItem && lureItem->isSkinned(); }
};
