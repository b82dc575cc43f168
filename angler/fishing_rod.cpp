// The fishing rod: set-up of its tackle, the cast states, the per-frame step,
// the sounds, the statistics of a landing and the line's colour.

#include "angler/fishing_rod.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "angler/Angler.h"
#include "angler/fishing_reel.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "platform/wiicont.h"
#include "render/display_list.h"

namespace {
// Builds a rod's tackle and runs a cast from the throw to the hooked fish. setup makes the reel,
// line, lure, tip mass and casting game, which hold pointers to one another, and FreeMemory takes
// them down together. Each frame, process turns the rod, puts the tip mass on the tip bone and
// then steps the simulation as castState asks. SetState changes that state together with its entry
// actions. A lure that drops below the water surface ends the throw, and recordLanding books it in
// the statistics and the challenge.
void* createRod() {
    return new CFishingRod;
}

// The model shown before set-up gives the rod its catalogue item.
constexpr const char* kDefaultRodModel = "RODS\\SAMPLE_ROD.dfm";
// The lure of the player's rod goes by this name, for the scripts.
constexpr const char* kPlayerLureName = "LurePlayer";
// A sub-actor: made and deleted by its owner, never saved in a checkpoint.
constexpr uint32_t kSubActorFlag = 0x40;

constexpr float kMessageSeconds = 2.0f;
constexpr float kMessageScale = 0.5f;
constexpr const char* kPerfectCastFormat = "@@color0xFFFFBA00@@Perfect cast!@@nl@@ %d feet";
constexpr int kCastingChallenge = 4; // the script challenge type of the casting challenge

// Lure-view modes of a landing (a lure type 2 gets the close view) and a hook-up.
constexpr int kLureViewInWater = 6;
constexpr int kLureViewInWaterClose = 7;
constexpr int kLureViewHooked = 13;
constexpr uint32_t kLureTypeCloseView = 2;

// Whether the angler's last cast was graded perfect at both ends of the swing.
// The flag belongs to the angler's aiming and casting; until the angler keeps
// it no cast counts as perfect.
template <typename Angler>
bool castWasPerfect(const Angler& angler) {
    // The test depends on the template parameter, so an angler class without this member takes the
    // other branch instead of failing to compile. A plain function would lose that.
    if constexpr (requires { angler.perfectCast; })
        return angler.perfectCast;
    else
        return false;
}

void showMessage(const char* text, int slot) {
    if (gGame)
        gGame->displayMessage(text, kMessageSeconds, slot, -1, -1, eTextAlignCenter, false, 0xFFFFFFFFu,
                              nullptr, kMessageScale);
}

// A new actor of the class, named uniquely; null when it cannot be made.
template <typename T>
T* createSubActor(const char* className) {
    // The creation error is dropped, because setup writes its own text when it gets null back.
    DynamicString ignored;
    auto* actor = static_cast<T*>(createActorOfType(className, static_cast<String&>(ignored)));
    if (actor && gGameBase) gGameBase->giveActorUniqueName(actor);
    return actor;
}

void addToGame(CActor* actor) {
    actor->actorFlags |= kSubActorFlag;
    if (gGameBase) gGameBase->addActorToList(actor);
}
} // namespace

int CFishingRod::fileVersion = 2;
CEntityClassType CFishingRod::registryEntry("CFishingRod", createRod, &CFishingRod::fileVersion, 2,
                                            &CActor::registryEntry, sizeof(CFishingRod));

void CFishingRod::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CFishingRod", "CActor", -1);
}

void CFishingRodPoser::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) {
    rod->GetModelPoseFrame(instance, info);
}

// The tip mass is declared before the casting game in the class, so it exists when its address is
// passed on; keep that order. lureNode is declared later and is not constructed yet, so only its
// address may be used here.
CFishingRod::CFishingRod()
    : tipNode(new PhysicsNode(kTipMass)), castingGame(new CCastingGame(&lureNode, tipNode, nullptr)) {
    model.setModelName(kDefaultRodModel);
}

CFishingRod::~CFishingRod() {
    // The actors leave the game's list before FreeMemory deletes them, so the list keeps no
    // pointers to deleted actors.
    if (gGameBase) {
        gGameBase->removeActorFromList(line);
        gGameBase->removeActorFromList(lure);
        gGameBase->removeActorFromList(reel);
    }
    // Only the pointer is dropped. The item came from the inventory, and the rod does not delete
    // it.
    rodItem = nullptr;
    FreeMemory();
}

// --- set-up ------------------------------------------------------------------------------

bool CFishingRod::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    FreeMemory(); // a repeated set-up starts clean
    if (gInvManager && gInvManager->isLoaded()) {
        CItem* item = gInvManager->getActiveItem("Tackle Box", "Rods");
        // Returns without setting error. FreeMemory has already run by now, so castingGame is null
        // and process returns at once.
        if (!item || item->getKind() != eItemRod) return false;
        rodItem = static_cast<CItemRod*>(item);
        model.setModelName(rodItem->getModelName());
    }
    if (!model.cache(error, warnings, false)) return false;
    setBoundingBox(model.getGoodBoundingBox());
    model.setPoser(&poser);
    // A negative index is not treated as an error; getRodTipPosition then answers with the rod's
    // own position.
    tipBone = model.getSkeletonPtr()->findBoneByName(kTipBoneName, nullptr);

    // From here on whatever was made goes again when a step fails.
    const auto fail = [this](String& why, const char* text) {
        // A null text keeps the message that a sub-actor's own set-up has left in error.
        if (text) why = text;
        FreeMemory();
        return false;
    };
    // FreeMemory deleted the constructor's tip mass, so a new one must exist before the casting
    // game and the line are given its address.
    tipNode = new PhysicsNode(kTipMass);

    reel = createSubActor<CFishingReel>("CFishingReel");
    if (!reel) return fail(error, "Could not create the Reel for the fishing rod.");
    // The reel's set-up hangs it on the owner's tag, so the owner has to be known first.
    reel->ownerRod = this;
    if (!reel->setupGracefully(error, warnings)) return fail(error, nullptr);
    addToGame(reel);

    line = createSubActor<CLine>("CLine");
    if (!line) return fail(error, "Line for fishing rod cannot be created.");
    if (gGameBase) gGameBase->addActorToList(line);
    line->setPosEulerAngles(&pos.get(), &orient.get());
    if (!line->setupGracefully(error, warnings)) return fail(error, nullptr);
    addToGame(line); // moves it to the end of the list

    lure = createSubActor<CLure>("CLure");
    if (!lure) return fail(error, "Could not create lure for fishing rod.");
    lure->setVisible(false);
    // This must be settled before the branch below, since only a hero rod gets the named lure and
    // the sounds. Without a carrier the flag keeps its earlier value.
    if (carrier) heroRod = gHeroList[0] == carrier;
    if (heroRod) {
        std::snprintf(lure->name, sizeof lure->name, "%s", kPlayerLureName);
        // The name was written straight into the actor's buffer, so the game base has to be told
        // that its name index is out of date.
        if (gGameBase) gGameBase->nameIndexStale = true;
        reelBaitSound.cache("reel_bait", warnings);
        reelSpinSound.cache("reel_spin", warnings);
        castSound.cache("rodcasting", warnings);
        // The second cast cue is the same cue: looked up once, and a sample
        // that cannot be read is named once.
        castSound2 = castSound;
    }
    if (!lure->setupGracefully(error, warnings)) return fail(error, nullptr);
    addToGame(lure);

    // Replaces the constructor's game, which worked on the rod's own lureNode and had no line. The
    // lure, the line and the tip mass must all exist by now. The game needs the line and the line
    // needs the game, so the line gets its half of the link afterwards through initialize.
    castingGame = new CCastingGame(&lure->node, tipNode, line);
    line->initialize(castingGame, &lure->node, tipNode);

    bendAnimation = model.getSkeletonPtr()->findAnimationByName(kBendAnimationName, nullptr);
    // This check comes last, so a model without the bend animation fails with all the tackle made,
    // and fail takes it down again.
    if (bendAnimation < 0) return fail(error, "Cannot load animations required to work correctly");
    return true;
}

// The casting game goes first because it points at the line, the lure's node and the tip mass. The
// reel hangs on the rod and is detached before it is deleted. Every pointer is nulled, so a second
// call finds nothing to delete twice; setup relies on this when it calls here before making
// anything and again on failure.
void CFishingRod::FreeMemory() {
    delete castingGame;
    castingGame = nullptr;
    deleteActor(line, true);
    line = nullptr;
    deleteActor(lure, true);
    lure = nullptr;
    delete tipNode;
    tipNode = nullptr;
    if (reel) {
        reel->detachMe();
        deleteActor(reel, true);
        reel = nullptr;
    }
}

// --- carrying, drawing, collision ----------------------------------------------------------

void CFishingRod::startBeingCarried(CActor* c) {
    carrier = c;
    // A null carrier only clears the pointer; heroRod and the priority keep their last values.
    if (!c) return;
    heroRod = gHeroList[0] == c;
    processPriority = c->processPriority + 1;
}

const char* CFishingRod::getTagNameForCarryHand(int hand) {
    if (hand == 9) return kTipBoneName;
    return castState == eCastCasting ? kCastTagname : kHandRightTagname;
}

CDisplayListNode* CFishingRod::addToDisplayList(CDisplayList& list) {
    if (!model.hasSkeleton()) return nullptr;
    instance(list);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = model.addToDisplayList(list, options);
    // Pairs with the instance call above. A return placed between the two would leave the rod's
    // instance on the list.
    list.popInstance();
    return node;
}

void CFishingRod::SetVisible(bool on) {
    for (CActor* a : {static_cast<CActor*>(this), static_cast<CActor*>(line), static_cast<CActor*>(reel)}) {
        if (!a) continue;
        if (on) {
            a->actorFlags |= eFlagDrawn;
            a->stopProcessing(static_cast<EStopProcessingReason>(2));
        } else {
            a->actorFlags &= ~eFlagDrawn;
            a->startProcessing();
        }
    }
}

// Works on a copy of the request and changes only the animation and the frame. Frames count from
// 0, so an animation of 30 frames is held at frame 29. When the index does not fit this instance's
// skeleton, the request is answered as it came.
void CFishingRod::GetModelPoseFrame(const CDeformableModelInstance& instance,
                                    const SGetPoseInfo& info) const {
    SGetPoseInfo bent = info;
    const CSkeleton* skeleton = instance.getSkeletonPtr();
    if (skeleton && bendAnimation >= 0 && bendAnimation < skeleton->animationCount) {
        bent.animation = bendAnimation;
        bent.frame = static_cast<float>(skeleton->animations[bendAnimation].frameCount - 1);
    }
    instance.getPoseFrameRaw(bent);
}

CVector CFishingRod::getRodTipPosition() {
    if (tipBone < 0 || !model.hasSkeleton()) return pos.get();
    // The bone's origin is in the rod's body space, so the result depends on the rod's position
    // and angles at the moment of the call.
    return b2w(model.getBoneOrgInBodySpace(tipBone));
}

void CFishingRod::placeTipNode() {
    if (tipNode) tipNode->position = getRodTipPosition();
}

// --- equipment -----------------------------------------------------------------------------

bool CFishingRod::reelCompatibility(CItemReel* reelItem, CItemRod* rod) const {
    if (!reelItem) return false;
    if (!rod) rod = rodItem;
    const char* rodName = rod ? rod->getName() : "";
    const char* reelName = reelItem->getName();
    // The first word that matches decides: a "Baitcast" reel needs a "Trigger" rod, even if its
    // name also says "Spinning". A reel with neither word fits no rod, and without a rod item the
    // empty name matches nothing.
    if (std::strstr(reelName, "Baitcast")) return std::strstr(rodName, "Trigger") != nullptr;
    if (std::strstr(reelName, "Spinning")) return std::strstr(rodName, "Spinning") != nullptr;
    return false;
}

void CFishingRod::switchRod(CItemRod* item) {
    if (!item) return;
    rodItem = item;
    model.setModelName(item->getModelName());
    DynamicString error;
    CStrList warnings;
    if (!model.cache(error, warnings, false)) return;
    model.setPoser(&poser);
    if (model.channels[0].animation != 1) model.setAnimation(1, 0.0f, -1.0f, 0);
    model.poseToAnimation();
}

void CFishingRod::switchReel(CItemReel* item) {
    if (reel) reel->switchReel(item);
}

void CFishingRod::switchLine(CItemLine* item) {
    if (line) line->switchLine(item);
}

void CFishingRod::switchLure(CItemLure* item) {
    if (lure) lure->switchLure(item);
}

// --- cast states ---------------------------------------------------------------------------

void CFishingRod::SetState(ECastState s) {
    // Entering the current state again must not repeat its entry actions; a second eCastCasting
    // would throw the lure again.
    if (s == castState) return;
    leaveState();
    // Assigned before enterState, which switches on castState and passes it on to the casting game
    // and the lure.
    castState = s;
    enterState();
}

void CFishingRod::enterState() {
    blinkTime = 0.0f;
    switch (castState) {
    case eCastIdle:
        castSoundInstance.stop(true);
        reelSoundInstance.stop(true);
        break;
    case eCastCasting:
        // The rod may have moved since process last placed the mass, so it is put on the tip again
        // before the lure is thrown.
        placeTipNode();
        if (line && lure) {
            // The line gets the current lure's node and is switched on again, because its reset
            // switches it off.
            line->lureNode = &lure->node;
            line->enable(true);
        }
        if (lure) {
            lure->setVisible(true);
            lure->cast(static_cast<CItemLure::EWaterCondition>(0),
                       static_cast<CItemLure::EWeatherCondition>(0),
                       static_cast<ERodAction>(rodItem ? rodItem->rodAction : 0),
                       static_cast<EReelType>(reel ? reel->getType() : 0));
        }
        break;
    case eCastInWater: {
        const CItemLure* item = lure ? lure->lureItem : nullptr;
        const int mode =
            item && item->getLureType() == kLureTypeCloseView ? kLureViewInWaterClose : kLureViewInWater;
        if (gMainView) gMainView->setLureViewMode(mode, nullptr, -1.0f, 0);
        if (castingGame) castingGame->setState(castState);
        if (lure) lure->setState(castState);
        break;
    }
    case eCastHooked:
        if (gMainView) gMainView->setLureViewMode(kLureViewHooked, nullptr, -1.0f, 0);
        if (castingGame) castingGame->setState(castState);
        if (lure) lure->setHooked();
        break;
    case eCastSnagged:
        if (castingGame) castingGame->setState(castState);
        if (lure) lure->setState(castState);
        break;
    case eCastLureMessage:
        if (lure) showMessage(lure->messageText, eMessageSlotTopCenter);
        break;
    }
}

void CFishingRod::Cast() {
    if (castState == eCastIdle) SetState(eCastCasting);
}

// Works from any state. Going idle stops both sounds, but a rod that is already idle skips that
// entry action and still has its tackle reset. The lure returns to the tip's present position, and
// every rumble channel is set to zero.
void CFishingRod::Reset() {
    SetState(eCastIdle);
    if (lure) {
        lure->setVisible(false);
        lure->reset(getRodTipPosition());
    }
    if (line) line->reset();
    if (castingGame) castingGame->reset();
    setFishHooked(nullptr);
    if (gForceFeedback)
        for (int channel = 0; channel < CForceFeedbackManager::kChannels; ++channel)
            gForceFeedback->toggle(channel, 0.0f, 0.0f, 0.0f);
    ++resets;
}

void CFishingRod::setInputs(SFishingInputs in) {
    // The inputs are passed by value, so the caller's copy stays unscaled. An input of 0.5 on a
    // reel of speed 2 reels at 1.0; without a reel the rate is 0.
    in.reel *= reel ? reel->getReelSpeed() : 0.0f;
    reelingRate = in.reel;
    if (castingGame) castingGame->setInputs(in);
}

// The rod, the casting game and the lure each keep the hooked fish, so change it here to keep them
// in step. Null lets the fish go in all three.
void CFishingRod::setFishHooked(CFish* fish) {
    hookedFish = fish;
    if (castingGame) castingGame->setFishHooked(fish);
    if (lure) lure->setFishHooked(fish);
}

int CFishingRod::getLineStrength() const {
    // The constructor's casting game has no line, so the strength is 0 until set-up has run.
    const CLine* held = castingGame ? castingGame->line : nullptr;
    return held ? held->getLineStrength() : 0;
}

CAngler* CFishingRod::carryingAngler() const {
    return static_cast<CAngler*>(CEntity::cast(carrier, CAngler::registryEntry.hash));
}

// --- the frame -----------------------------------------------------------------------------

void CFishingRod::process(float dt) {
    if (!castingGame) return; // a rod whose set-up failed holds no tackle
    // Outside a running challenge the count and the game's values are zeroed each frame, so the
    // next challenge starts from nothing. Despite their names, these calls pass values in.
    if (gGame && !gGame->challengeStarted()) {
        challengeCasts = 0;
        gGame->getCastingTimes(0);
        gGame->getCastingDistance(0);
        gGame->getPerfectCast(false);
    }
    // The carrier puts the rod in its hand before each frame, so the offset
    // never accumulates on a carried rod.
    const CEulerAngles turned = orient.get() + orientationOffset;
    setPosEulerAngles(nullptr, &turned);
    // Has to follow the turn above, because the tip is worked out from the rod's new angles and
    // the simulation below starts from it.
    placeTipNode();
    if (line) line->setPosEulerAngles(&castingGame->lureNode->position, nullptr);

    switch (castState) {
    case eCastCasting:
        ProcessCast(dt);
        break;
    case eCastInWater:
        UpdateReelingSound(dt);
        processFishing(dt);
        break;
    case eCastSnagged:
        castingGame->process(dt);
        UpdateReelingSound(dt);
        break;
    case eCastHooked:
        // The fight holds still while the angler lifts the fish out.
        if (const CAngler* angler = carryingAngler()) {
            // A carrier that is no angler gets neither the simulation step nor the reel sound
            // while a fish is hooked.
            if (angler->getState() != CAngler::eAnglerClaiming) castingGame->process(dt);
            UpdateReelingSound(dt);
        }
        break;
    default:
        break;
    }
    // Comes after the switch, so the colour already suits a state entered during this frame.
    updateLineColor(dt);
    if (line) line->color = lineColor;
}

void CFishingRod::ProcessCast(float dt) {
    // A lure with a message ends the throw before the simulation steps, so it cannot also land in
    // this frame.
    if (lure && lure->messageFlag) {
        SetState(eCastLureMessage);
        return;
    }
    if (!castSoundInstance.isActive())
        castSoundInstance = castSound.start(vzero, nullptr, nullptr, 0, kCastSoundSpeakers);
    // Steps first, so the height test below sees this frame's lure position. While gWater is null
    // no cast lands.
    castingGame->process(dt);
    // Below the surface: the lure has landed.
    if (gWater && castingGame->lureNode->position.y < gWater->surfaceHeight) recordLanding();
}

void CFishingRod::recordLanding() {
    // Leaving eCastCasting first keeps ProcessCast from running for this cast again, so a landing
    // is booked once.
    SetState(eCastInWater);
    const int d = castingGame->getDisplayDistance();
    CStatistics* profile = gPlayerProfile ? gPlayerProfile->statistics : nullptr;
    if (profile) {
        profile->AddIntStat(CStatistics::kCastsLanded, 1);
        profile->AddFloatStat(CStatistics::kTotalCastDistance, static_cast<float>(d));
    }
    if (gStats) {
        gStats->AddMaxFloatStat(CStatistics::kLongestCast, static_cast<float>(d));
        gStats->AddCast();
        gStats->CalculateFavorites();
    }
    // Runs after the count and the total distance have taken in this cast, so the averages include
    // it.
    if (profile) profile->CalculateAverages();

    const bool challenge =
        gGame && gGame->challengeStarted() && gGame->whichTypeOfChallenge() == kCastingChallenge;
    const CAngler* angler = carryingAngler();
    if (angler && castWasPerfect(*angler)) {
        char text[96];
        // The longest int takes 11 characters, which makes the text 55 characters, well within the
        // buffer.
        std::snprintf(text, sizeof text, kPerfectCastFormat, d);
        const bool tutorial = gGame && gGame->getProcessingTutorial();
        showMessage(text, tutorial ? eMessageSlotTopCenter : eMessageSlotCenter);
        if (gStats) gStats->AddIntStat(CStatistics::kPerfectCasts, 1);
        if (challenge) gGame->getPerfectCast(true);
    }
    // A challenge without its script event counts nothing.
    if (challenge && !gGame->castingDataEvent.isEmpty()) {
        ++challengeCasts;
        // The count and the distance reach the game before the script event runs at the end. A
        // third landing of 40 feet passes 3 and 40.
        gGame->getCastingTimes(challengeCasts);
        gGame->getCastingDistance(d);
        gGame->castingTimes();
        gGame->castingDistance();
        gGame->perfectCast();
        gGame->castingDataEvent.executeCommand(nullptr);
    }
}

void CFishingRod::processFishing(float dt) {
    // A snag is handled before the step, so the simulation first runs in the snagged state on the
    // next frame.
    if (lure && lure->snagged) {
        SetState(eCastSnagged);
        return;
    }
    castingGame->process(dt);
    if (castingGame->isFinished()) SetState(eCastIdle); // back at the angler's feet
    if (lure) lure->ResetCollisionVars();
}

void CFishingRod::UpdateReelingSound(float) {
    // The states that call this all come after the landing, so the casting cue ends here.
    castSoundInstance.stop(true);
    const CAngler* angler = carryingAngler();
    if (!carrier || (angler && angler->getState() == CAngler::eAnglerClaiming)) {
        reelSoundInstance.stop(false);
        return;
    }
    // The rate already includes the reel's speed: an input of 0.2 on a reel of speed 0.4 gives
    // 0.08 and stays silent.
    if (reelingRate > kReelSoundRate) {
        if (!reelSoundInstance.isActive())
            reelSoundInstance = reelSpinSound.start(vzero, nullptr, nullptr, 0, kCastSoundSpeakers);
    } else {
        reelSoundInstance.stop(false);
    }
}

// --- the line's colour ---------------------------------------------------------------------

uint32_t CFishingRod::lineColorFor(float tension, float blinkPhase) {
    // The sign is dropped, so slack and taut look alike. At 0.5 the pulse runs at 0.5 Hz; at 0.95
    // the rate of 1.805 Hz doubles to 3.61. The sine is shifted and clamped, so the line rests at
    // green for a third of each cycle, while the sine is below -0.5.
    const float t = std::fabs(tension);
    float b = 0.0f;
    if (t >= 0.5f) {
        float f = 2.0f * t * t;
        if (t >= 0.95f) f *= 2.0f;
        b = std::clamp((std::sin(2.0f * kPi * f * blinkPhase) + 0.5f) / 1.5f, 0.0f, 1.0f);
    }
    const auto channel = [b](float rest, float warn) {
        return static_cast<uint32_t>(rest * (1.0f - b) + warn * b);
    };
    // Packed as alpha, red, green, blue. At phase 0 of a warning b is 1/3, which gives 170, 95, 85
    // and 10; at b = 1 the colour is 0xFFFF0000.
    return channel(128.0f, 255.0f) << 24 | channel(16.0f, 255.0f) << 16 | channel(128.0f, 0.0f) << 8 |
           channel(16.0f, 0.0f);
}

void CFishingRod::updateLineColor(float dt) {
    if (castState != eCastHooked && castState != eCastSnagged) {
        lineColor = kDefaultLineColor;
        return;
    }
    // Tension runs from -1 to 1 here, so the warning starts at 0.25 and 0.75 on getLineTension's
    // gauge.
    const float t = std::fabs(castingGame->getGameplayTension());
    if (t < 0.5f) {
        blinkTime = 0.0f;
        lineColor = kDefaultLineColor;
        return;
    }
    // The colour is taken before the time moves on, so a warning begins at phase 0.
    lineColor = lineColorFor(t, blinkTime);
    blinkTime += dt;
}
