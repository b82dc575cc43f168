// The claim aboard: the angler puts the rod down, lifts the landed fish out of
// the water, lets it drip, shows it to the player and sits back down to fish;
// a reward fish also wins a prize. The prize lures' models and materials are
// held for the whole level.

#include <cstdio>
#include <cstring>
#include <optional>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "core/mathutil.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "particles/particle_fx.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "ui/InGameMenu.h"

const char* const CAngler::kMagicFishPrizes[kMagicFishPrizeCount] = {
    "Surface Walker Shad",   "Deep Diver Crank",    "Shallow Runner Crank",
    "Silver Flutter Spoon",  "Inline Spinner",      "Tandem Spinnerbait",
    "Jointed Minnow",        "Ribbon Tail Worm",    "Tube Jig",
    "Hollow Body Frog",      "Chartreuse Buzzbait", "$5 Orvanta Gift Card",
    "$10 Orvanta Gift Card", "5 Reputation Points", "10 Reputation Points",
    "15 Reputation Points",
};

namespace {

// The claim's schedule in frames of the claim animation.
constexpr float kRodDownFrame = 25.0f;
constexpr float kFishGrabbedFrame = 55.0f;
constexpr float kShowToCameraFrame = 150.0f;
constexpr float kSmallDripFrame = 65.0f;  // "CLAIM" and "CLAIM_TWOHANDS"
constexpr float kLargeDripFrame = 112.0f; // "CLAIM_LRG_CATCH"
constexpr float kPrizeDelay = 4.75f;      // seconds from the grab to the prize
constexpr float kPrizeShownFor = 6.0f;    // seconds the prize stays on show
constexpr float kCameraLookDrop = 1.0f;   // feet below the camera the angler looks
constexpr uint32_t kFlagFrozen = 0x80;    // the lifted fish is out of the simulation

// The prize rows by kind.
constexpr int kFirstGiftCard = 11, kFirstReputation = 13;
// Quick fishing, tournaments and invitationals draw only lures and gift cards.
constexpr int kLastPrizeWithoutReputation = 12, kLastPrize = 15;

constexpr float kMessageScale = 0.5f;
constexpr float kPrizeMessageTime = 6.0f;
constexpr float kPointsMessageTime = 3.0f;
constexpr int kPointsMessageX = 64, kPointsMessageY = 190;
constexpr unsigned int kWhite = 0xFFFFFFFFu;

enum EPrizeKind { ePrizeLure, ePrizeGiftCard, ePrizeReputation };

EPrizeKind prizeKind(int row) {
    return row < kFirstGiftCard ? ePrizeLure : row < kFirstReputation ? ePrizeGiftCard : ePrizeReputation;
}

// The "Lures" inventory of the "Tackle Box", or null.
CInventory* tackleBoxLures() {
    if (!gInvManager) return nullptr;
    const int system = gInvManager->getSystemIndex("Tackle Box");
    return gInvManager->getInventory(system, gInvManager->getInventoryIndex(system, "Lures"));
}

CItemLure* prizeLureItem(int row, int* index) {
    CInventory* lures = tackleBoxLures();
    const int i = lures ? lures->getItemIndex(CAngler::kMagicFishPrizes[row]) : -1;
    CItem* item = i >= 0 ? lures->getItem(i) : nullptr;
    if (index) *index = i;
    return item && item->getKind() == eItemLure ? static_cast<CItemLure*>(item) : nullptr;
}

bool sameName(const char* a, const char* b) {
    return __qel_stricmp(a, b) == 0;
}

} // namespace

// --- the claim sequence ----------------------------------------------------------------------

float CAngler::getDrippingTriggerFrame() {
    if (state != eAnglerClaiming) return -1.0f;
    const char* current = nullptr;
    if (modelInstance.hasSkeleton()) {
        const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
        const int animation = modelInstance.channels[0].animation;
        if (animation > 0 && animation < skeleton->animationCount)
            current = skeleton->animations[animation].name.c_str();
    }
    if (!current) return -1.0f;
    if (sameName(current, "CLAIM") || sameName(current, "CLAIM_TWOHANDS")) return kSmallDripFrame;
    if (sameName(current, "CLAIM_LRG_CATCH")) return kLargeDripFrame;
    return -1.0f;
}

void CAngler::processClaim(float dt) {
    CFish* fish = hookedFish;
    const char* claimName = fish ? fish->getClaimAnimation() : "CLAIM";

    // The claim animation plays on the model: f is its frame, L its last one.
    // Without the animation L is -1, so the claim ends as soon as it may.
    float f = 0.0f, last = -1.0f;
    if (modelInstance.hasSkeleton()) {
        const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
        const int animation = skeleton->findAnimationByName(claimName, nullptr);
        if (animation > 0) {
            if (modelInstance.channels[0].animation != animation) setAnimation(animation, 0.0f, 0.0f, 0);
            last = static_cast<float>(skeleton->animations[animation].frameCount - 1);
            f = modelInstance.channels[0].frame;
        }
    }
    const float drip = getDrippingTriggerFrame();

    // The prize: due when the timer, stopped at 0, is exactly 0.
    prizeTimer -= dt;
    if (prizeTimer < 0.0f) prizeTimer = 0.0f;
    if (prizePending && prizeTimer == 0.0f) {
        claimMagicPrize();
        prizePending = false;
        prizeTimer = kPrizeShownFor;
    }

    if (f >= last) {
        // Back to the seat only once any prize has been shown and the seat
        // takes the angler; otherwise wait, still showing the fish, and try
        // again next frame.
        if (prizePending || prizeTimer != 0.0f || !boat || !boat->setFishing(this, 0)) {
            lookAtClaimedFish(dt, f);
            return;
        }
        // The catch is counted as the claim ends, before the angler turns back
        // to fishing: nothing in either step reads the other, and the event
        // log then tells them in the order the player sees them.
        if (fish) {
            if (gStats) gStats->RecordFishStats(fish);
            fish->onClaim(this, false);
        }
        setState(eAnglerTrolling);
        if (rod) {
            rod->SetVisible(true);
            pickupObjectNow(0, rod, nullptr);
        }
        LeaveFightFish();
        rodStowed = false;
        fishGrabbed = false;
        if (rod) rod->Reset();
        return;
    }

    if (f > kRodDownFrame && !rodStowed) {
        if (CFishingRod* r = GetFishingRod()) r->SetVisible(false);
        CVector still(0.0f, 0.0f, 0.0f);
        dropObjectNow(0, &still);
        rodStowed = true;
    } else if (f > kFishGrabbedFrame && !fishGrabbed) {
        if (fish) {
            if (gMainView) gMainView->setLureClaimFishGrabbed();
            fish->pickUp();
            if (fish->aiController) fish->aiController->setAIState(eAiStateFrozen, 0.0f);
            fish->actorFlags |= kFlagFrozen;
            // Held by its carry tag, with its claim tag as the hand's second.
            pickupObjectNow(0, fish, fish->getClaimTagName());
            fish->displayClaimInformation();
            if (fish->rewardFish && isHero()) {
                prizePending = true;
                prizeTimer = kPrizeDelay;
            }
        }
        fishGrabbed = true;
    } else if (f > drip) {
        if (fish) fish->playOutOfWater();
    }

    lookAtClaimedFish(dt, f);
}

void CAngler::lookAtClaimedFish(float dt, float f) {
    // He looks at the fish, then shows it to the player.
    std::optional<SHeadLook> look;
    if (f > kShowToCameraFrame && gMainView)
        look = SHeadLook{gMainView->position - CVector(0.0f, kCameraLookDrop, 0.0f), "the camera"};
    else if (hookedFish)
        look = SHeadLook{hookedFish->pos.get(), "the fish"};
    turnHead(dt, look ? &*look : nullptr);
}

// --- the prize -----------------------------------------------------------------------------

void CAngler::claimMagicPrize() {
    const int mode = gGame ? gGame->getGameMode() : eGameModeNone;
    const bool noReputation =
        mode == eGameModeQuick || mode == eGameModeTournament || mode == eGameModeInvitational;
    const int row = iRand(0, noReputation ? kLastPrizeWithoutReputation : kLastPrize);
    const char* text = kMagicFishPrizes[row];
    const EPrizeKind kind = prizeKind(row);

    const char* effect = nullptr;
    float side = 0.0f;
    int value = 0;
    char points[32] = {};
    CItemLure* wonLure = nullptr;
    switch (kind) {
    case ePrizeLure: {
        winItem(text, false);
        int index = -1;
        wonLure = prizeLureItem(row, &index);
        if (wonLure && gInGameMenu) gInGameMenu->unlockLure(wonLure, index);
        effect = "fx_unlock_lures.pyl";
        side = -1.0f;
        break;
    }
    case ePrizeGiftCard:
        std::sscanf(text, "$%d", &value);
        if (gPlayerProfile) gPlayerProfile->AddCash(static_cast<float>(value));
        effect = "fx_unlock_giftcard.pyl";
        side = -6.0f;
        break;
    case ePrizeReputation:
        std::sscanf(text, "%d", &value);
        if (gPlayerProfile && gGameBase)
            gPlayerProfile->reputation.addReputation(gGameBase->levelName, value, 0.0f);
        effect = "fx_unlock_reputation.pyl";
        side = -5.5f;
        std::snprintf(points, sizeof points, "%d points", value);
        break;
    }

    // Placed beside the angler to suit how the claim animation holds the fish.
    float height = 1.07f, ahead = 3.0f;
    const char* claim = hookedFish ? hookedFish->getClaimAnimation() : "CLAIM";
    if (sameName(claim, "claim")) {
        if (kind == ePrizeGiftCard) side = -6.5f;
    } else if (sameName(claim, "claim_lrg_catch")) {
        ahead = 3.5f;
        if (kind == ePrizeLure) height = 1.6f;
        if (kind == ePrizeGiftCard) {
            side *= 0.8f;
            height = 1.4f;
        }
    } else if (sameName(claim, "claim_twohands")) {
        if (kind == ePrizeLure) {
            side *= 0.4f;
            height = 1.03f;
        }
        if (kind == ePrizeGiftCard) side *= 0.7f;
    }

    char message[SOnScreenMessage::kTextSize];
    std::snprintf(message, sizeof message, "Good Work! You caught a Reward Fish! You won %s%s",
                  kind == ePrizeReputation ? "an additional " : "a ", text);
    if (gGame)
        gGame->displayMessage(message, kPrizeMessageTime, eMessageSlotCustom, -1, PIXY / 10, eTextAlignCenter,
                              false, kWhite, nullptr, kMessageScale);

    if (gFx) {
        claimEffect = gFx->startEffect(effect, 0);
        gFx->setEffectDuration(claimEffect, 0.0f);
    }

    CVector forward = orient2Delta(orient.get());
    forward.normalize();
    CVector at = pos.get() + side * forward.crossProduct(CVector(0.0f, 1.0f, 0.0f));
    const float fishHeight = hookedFish ? hookedFish->pos.get().y : pos.get().y;
    at.y = height * (fishHeight + 0.5f);
    if (kind == ePrizeLure) {
        at += ahead * forward;
        if (prizeLure && wonLure) {
            prizeLure->switchLure(wonLure);
            prizeLure->setPosEulerAngles(&at, nullptr);
            prizeLure->setVisible(true);
        }
    } else if (kind == ePrizeReputation && gGame) {
        gGame->displayMessage(points, kPointsMessageTime, eMessageSlotCustom3, kPointsMessageX,
                              kPointsMessageY, eTextAlignCenter, false, kWhite, nullptr, kMessageScale);
    }
    if (gFx) gFx->setEffectPosition(claimEffect, at);
}

// --- the prize lures ---------------------------------------------------------------------

// The prize lures are ready before a reward fish is landed: each item's model is
// set up (again, when the last level freed it) and its materials are held for
// the level. The walk stops at the first item missing or without a model.
void CAngler::cacheMagicPrizes() {
    for (int row = 0; row < kMagicPrizeLures; ++row) {
        CItemLure* item = prizeLureItem(row, nullptr);
        if (!item) return;
        DynamicString ignored;
        CStrList warnings;
        if (!item->setup(ignored, warnings, item->getBaseItem()->modelFreed)) return;
        for (int i = 0; i < kItemMaxMaterials; ++i)
            if (CMaterial* material = item->getMaterial(i)) {
                CMaterialCache::addReference(material);
                prizeMaterials.add(material);
            }
    }
}

// What cacheMagicPrizes took: the materials' references and the eleven items'
// models, which the next set-up builds again.
void CAngler::derefMagicPrizes() {
    for (CMaterial* material : prizeMaterials) CMaterialCache::removeReference(material);
    prizeMaterials.empty();
    for (int row = 0; row < kMagicPrizeLures; ++row)
        if (CItemLure* item = prizeLureItem(row, nullptr)) item->getBaseItem()->releaseModel();
}
