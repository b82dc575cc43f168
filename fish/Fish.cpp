// The fish actor: its birth and size, the legendary roll, lure interest, the
// bite hand-off, the lure and fight states, landing, leaving the lake, and the
// class's registration and script methods.

#include "fish/Fish.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cfloat>

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/Fish_Spawner.h"
#include "fish/fish_ai_controller.h"
#include "fish/fish_ai_local.h"
#include "fish/wiiwater.h"
#include "game/CStatistics.h"
#include "collision/collide_main.h"
#include "core/scratch.h"
#include "platform/wiicont.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "physics/velocity.h"
#include "ui/overlay.h"
#include "world/navmesh.h"
#include "animation/character_info.h"
#include "world/portal.h"

// Carries a fish from its random size at construction through setup, the frame-by-frame process
// and its final removal. The state moves from swimming to the lure and on to the fight through the
// Enter and Leave methods, which swap the AI controller's goals along with it. Angler, rod, lure,
// casting game and school mates may hold plain pointers to the fish, so releaseReferences and
// clearAlphaStatus undo these before it goes. The legendary flags are shared by the fish of all
// species, and the species classes feed their tables in through takeSpecies, sizeForSpecies and
// modelForSpecies.
int CFish::fileVersion = 1;
CEntityClassType CFish::registryEntry("CFish", nullptr, &CFish::fileVersion, 1, &CCharacter::registryEntry,
                                      sizeof(CFish));

// One flag per species, shared by all fish: once set, doLegendaryDetermination makes no second
// legendary of that species until the flag is cleared. Deleting the fish does not clear it.
bool CFish::legendarySpawned[kFishSpeciesCount] = {};

const char* const CFish::kFishAnimationNames[kFishAnimationCount] = {
    "NULL",     "gulp",   "idle",      "Jump",      "nibble",   "slow_strike",
    "SlowSwim", "strike", "thrash_01", "thrash_02", "TurnLeft", "FastSwim",
};

const char* const CFish::kMotionNames[CAnimSetFish::kSlots] = {
    "Idle",          "SlowSwim",      "FastSwim",         "TurnL",
    "TurnR",         "TurnL_Fast",    "TurnR_Fast",       "SlowSwim_Cirle",
    "SlowSwim_Feed", "FastSwim_Feed", "FightSwim",        "Idle_AboveWater",
    "Slow_Glide",    "Fast_Glide",    "Jump_01_FastSwim", "Jump_02_FastSwim",
    "Jump_03",       "JumpFight",     "JumpFight_01",     "JumpFight_02",
    "Fight",         "Fight_02",      "Strike_01",        "Strike_02",
    "Nibble",        "Ignore",        "Escape_Hook",      "Feed_Surface",
};

namespace {

float waterHeight() {
    return gWater ? gWater->surfaceHeight : 0.0f;
}

// The rod's lure: its own once set up, else the one its bare node stands for.
CLure* lureOf(CFishingRod* rod) {
    return rod->lure ? rod->lure.get() : rod->lureNode.lure;
}

// True only on the AMISTAD level, whatever the case of its name, with a profile present whose
// tutorial is unfinished.
bool inTutorial() {
    const bool amistad = gGameBase && strcasecmp(gGameBase->levelName, "AMISTAD") == 0;
    return amistad && gPlayerProfile && !gPlayerProfile->tutorialFinished;
}

} // namespace

// The model and character file set here are defaults that modelForSpecies replaces, and -1 marks
// the animation tables as unfilled.
CFish::CFish() {
    attributes.sizeFraction = fRand(0.0f, 1.0f);
    bodySize = static_cast<EBodySize>(fishBodySizeForFraction(attributes.sizeFraction));
    depthTop = waterHeight();
    depthBottom = depthTop - 5.0f;
    modelInstance.setModelName("SmallMouthBass.dfm");
    charInfoFilename = "fish.cit";
    for (int16_t& a : navAnimations) a = -1;
    for (int16_t& a : standAnimations) a = -1;
}

// The school is released while the fish's position is still valid for the search, and the owner is
// told only if despawn has not already done so and cleared the pointer.
CFish::~CFish() {
    releaseReferences();
    clearAlphaStatus();
    deleteAiController();
    if (owner) owner->removeRefToSpawnling(this);
    owner = nullptr;
    killEffects();
}

// --- registration and script -------------------------------------------------------------

void CFish::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties();
    VeskaVirtualMachine::exportClass("CFish", "CCharacter", -1);
    initFishScriptMethods();
}

void CFish::initProperties() {
    CEntityClassType& t = registryEntry;
    using P = CEntityProperty;
    t.add(P::eDataTypeDFMInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CFish, modelInstance), true,
          sizeof(CDeformableModelInstance));
    t.add(P::eDataTypeEventCommand, "Setup Event", "setupEvent", ENTITY_MEMBER_OFFSET(CFish, setupEvent),
          true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "On Claim Event", "claimEvent", ENTITY_MEMBER_OFFSET(CFish, claimEvent),
          true, sizeof(CEventCommand));
}

namespace {

// The fish a method is called on; a null one raises the script exception
// named after the method.
CFish* fishOf(VeskaArgs& args, const char* method) {
    CFish* fish = args.object<CFish>();
    if (!fish) veskaNullObjectException("CFish", method);
    return fish;
}

// A null fish raises the script exception, yet the result is still written, here as 0, so the
// script's result slot does not keep an old value.
void CFish_getFishWeight_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CFish* fish = fishOf(args, "getFishWeight");
    VeskaArgs::setFloat(result, fish ? fish->weight : 0.0f);
}

void CFish_getFishSize_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CFish* fish = fishOf(args, "getFishSize");
    VeskaArgs::setInt(result, fish ? fish->bodySize : 0);
}

void CFish_getFishSpecies_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CFish* fish = fishOf(args, "getFishSpecies");
    VeskaArgs::setString(result, fish ? fish->getSpeciesName() : "");
}

void CFish_getFishType_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CFish* fish = fishOf(args, "getFishType");
    VeskaArgs::setInt(result, fish ? fish->attributes.species : 0);
}

void CFish_setOnClaimEvent_proxy(void* block) {
    VeskaArgs args(block);
    CFish* fish = fishOf(args, "setOnClaimEvent");
    const uint32_t function = args.getFunction();
    if (fish) fish->claimEvent.setFunctionAddress(function);
}

} // namespace

void initFishScriptMethods() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("CFish", "float getFishWeight()", CFish_getFishWeight_proxy);
    VM::exportNativeFunction("CFish", "int getFishSize()", CFish_getFishSize_proxy);
    VM::exportNativeFunction("CFish", "string getFishSpecies()", CFish_getFishSpecies_proxy);
    VM::exportNativeFunction("CFish", "int getFishType()", CFish_getFishType_proxy);
    VM::exportNativeFunction("CFish", "void setOnClaimEvent((void(@CFish)) eventFunction)",
                             CFish_setOnClaimEvent_proxy);
}

// --- size, weight and the legendary fish -------------------------------------------------

void CFish::setAttributes(const FishAttributes* given) {
    // A null pointer keeps the random attributes. Once real ones are given, attributesGiven stops
    // setup from working out the stamina, model length and scale anew.
    if (!given) return;
    attributes = *given;
    weight = attributes.weight;
    attributesGiven = true;
}

float CFish::calculateWeight(float low, float high) {
    // A legendary fish gets -1 in place of a random weight, so a caller must not use the result as
    // a weight without checking.
    return bodySize == eBodySizeLegendary ? -1.0f : fRand(low, high);
}

void CFish::SetLegendarySpawned(EFishSpecies species, bool spawned) {
    if (species >= 0 && species < kFishSpeciesCount) legendarySpawned[species] = spawned;
}

bool CFish::isLegendarySpawned(EFishSpecies species) {
    return species >= 0 && species < kFishSpeciesCount && legendarySpawned[species];
}

void CFish::ResetLegendary() {
    for (bool& flag : legendarySpawned) flag = false;
}

void CFish::doLegendaryDetermination() {
    if (gGame && gGame->challengeStarted()) return;
    const EFishSpecies species = getSpecies();
    // The Sunfish and the eel have no legendary stats to give such a fish.
    if (!fishSpeciesHasLegendary(species)) return;
    if (!legendaryAllowed || isLegendarySpawned(species)) return;
    // A nonzero statistic for this species also rules out a legendary fish.
    if (gStats && gStats->intStatistics[species + 12] != 0) return;
    // The chance is a percentage: at 25 about one roll in four succeeds, at 0 none does, and at
    // 100 each one does because the roll stops at 99.9.
    if (!(fRand(0.0f, 99.9f) < legendarySpawnChance)) return;
    bodySize = eBodySizeLegendary;
    legendary = true;
    SetLegendarySpawned(species, true);
}

// --- the catch ----------------------------------------------------------------------------

void CFish::EnterLure() {
    setState(eFishStateLure);
    if (!aiController) return;
    aiController->removeAllGoals();
    aiController->addGoal(eGoalLure);
    if (fishAi) fishAi->goalsChanged = true;
}

void CFish::LeaveLure() {
    setState(eFishStateSwim);
    if (!aiController) return;
    aiController->removeAllGoals();
    aiController->setup();
}

void CFish::EnterFight() {
    setState(eFishStateFight);
    if (aiController) {
        aiController->removeAllGoals();
        aiController->addGoal(eGoalFight);
        if (fishAi) fishAi->goalsChanged = true;
    }
    thrashTimer = fRand(0.5f, 1.0f);
    // Keeps the fish in range for the length of the fight; LeaveFight clears the flag again.
    actorFlags |= eFlagAlwaysInRange;
    // The rare reward fish, never a legendary one, nor in a challenge or the tutorial.
    if (legendary || (gGame && gGame->challengeStarted()) || inTutorial()) return;
    // Passes for the top 0.02857 of the range, about one fish in 35.
    if (fRand(0.0f, 1.0f) > 0.97143f) rewardFish = true;
}

void CFish::processFight() {
    // Turns the target to the other side once the current twist is within 0.01 of it in size: a
    // target of 0.5 with a current twist of 0.495 becomes -0.5.
    if (std::fabs(twistTarget) < std::fabs(twistCurrent) + 0.01f) twistTarget = -twistTarget;
}

void CFish::LeaveFight() {
    setState(eFishStateSwim);
    pinned = false;
    hookSet = false;
    if (aiController) {
        aiController->removeAllGoals();
        aiController->setup();
    }
    // An exhausted fish has been played out, so it keeps its reward; one that ends the fight
    // otherwise loses it.
    if (!exhausted) rewardFish = false;
    killEffect(rewardFx);
    stopDisturb();
    if (gForceFeedback) gForceFeedback->kill();
    actorFlags &= ~eFlagAlwaysInRange;
}

void CFish::setTheHook() {
    hookSet = true;
    if (legendary)
        playLegendary();
    else if (rewardFish)
        playMagic();
}

void CFish::ResetSpitLure() {
    // A request of -1 means no animation, so a model without the escape motion simply gets none.
    requestedAnimation =
        motions.slots[eMotionEscapeHook] == kNoAnimation ? -1 : motions.slots[eMotionEscapeHook];
    followingSpline = true;
    bitten = false;
    hookSet = false;
    fightJumping = false;
    LeaveFight();
}

// Without a mouth bone or a skeleton the fish's own position stands in, so callers get a usable
// point either way.
CVector CFish::getMouthPos() {
    if (mouthBone < 0 || !modelInstance.hasSkeleton()) return pos.get();
    return getBoneWorldPos(mouthBone);
}

CVector CFish::getDesiredHeading() {
    if (!aiController) return vzero;
    CVector to = aiController->desiredDestination - pos.get();
    const float d = to.length();
    // Already at the destination, the zero vector is returned, which avoids dividing by zero;
    // otherwise the result has length 1.
    return d > 0.0f ? to * (1.0f / d) : vzero;
}

bool CFish::submitSmall() {
    CActor* hero = fishai::hero();
    if (!hero || !fishai::heroAngler()) return false;
    CVector at = hero->pos.get();
    at.y = waterHeight();
    // The distance runs to the point on the water surface at the hero, so depth counts too: a fish
    // 3 units away and 4 deep is exactly 5 away and still passes.
    return weight <= 2.0f && (pos.get() - at).length() <= 5.0f;
}

// The cheap tests come first, and checkSpace adds the depth and overhead tests. Without a hero
// there is no direction to test, so the answer is no.
bool CFish::canFightJump(bool checkSpace) {
    if (!canFightJumpFlag) return false;
    CActor* hero = fishai::hero();
    if (!hero) return false;
    const CVector here = pos.get();
    CVector toHero = hero->pos.get() - here;
    toHero.y = 0.0f;
    const float apart = toHero.length();
    if (apart < 15.0f) return false;
    if (!checkSpace) return true;
    if (gWater && gWater->findWaterDepthAtLocation(here.x, here.z) < 4.0f) return false;
    // Each step is half a unit towards the hero: at a distance of 20 the factor is 0.025. The 21
    // samples cover 0 to 10 units, which stays short of the hero because nearer than 15 was
    // refused above; that test also rules out a zero divisor.
    const CVector step = toHero * (0.5f / apart);
    for (int i = 0; i <= 20; ++i) {
        const CVector at = here + step * static_cast<float>(i);
        if (!clearAbove(at)) return false;
    }
    return true;
}

void CFish::pickUp() {
    if (aiController) aiController->setAIState(eAiStateFrozen, 0.0f);
    landed = true;
    actorFlags |= eFlagCinematic;
    if (modelInstance.hasSkeleton()) {
        const int above = modelInstance.getSkeletonPtr()->findAnimationByName("IDLE_ABOVEWATER", nullptr);
        // Models lacking this animation keep the one they have.
        if (above >= 0) selectAnimation(above, 0);
    }
    showClaimPanel();
    pinned = false;
}

// Detaches the fish at once and leaves the deletion for later. Clearing owner keeps the destructor
// from removing the same spawnling twice.
void CFish::despawn() {
    releaseReferences();
    if (owner) owner->removeRefToSpawnling(this);
    owner = nullptr;
    killEffects();
    markForDeletion();
}

// Each pointer is cleared only if it names this fish, so removing a bystander leaves another
// fish's catch alone.
void CFish::releaseReferences() {
    CAngler* angler = fishai::heroAngler();
    CFishingRod* rod = angler ? angler->GetFishingRod() : nullptr;
    if (rod) {
        // A rod whose set-up failed has no casting game.
        if (CCastingGame* game = rod->castingGame; game && game->fish == this) game->fish = nullptr;
        CLure* heroLure = lureOf(rod);
        // Mere interest also sets the fish's lure pointer, so the claim is given up only by a fish
        // that has bitten or is in the lure state.
        if (heroLure && heroLure->hookedFish == this) heroLure->hookedFish = nullptr;
        if (heroLure && lure == heroLure && (bitten || fishState == eFishStateLure))
            heroLure->claimed = false;
    }
    if (!angler) return;
    angler->hookedFishGone(this);
    if (angler->hookedFish == this) angler->hookedFish = nullptr;
}

// Does nothing for a follower. The leader deletes the school record first, then finds the fish
// nearby that school with it and clears their pointers to both.
void CFish::clearAlphaStatus() {
    if (!schoolLeader) return;
    schoolLeader = false;
    releaseSchoolRecord();
    if (!gPortalSet) return;
    CActor* found[100];
    const int n = gPortalSet->findActorsInVicinity(pos.get(), 2000.0f, found, 100, "CFish", 0xFFFFFFFFu);
    for (int i = 0; i < n; ++i) {
        CFish* other = static_cast<CFish*>(CEntity::cast(found[i], registryEntry.hash));
        CAiControllerBase* c = other && other != this ? other->aiController : nullptr;
        const int at = c ? c->findGoal(eGoalSchool) : -1;
        if (at < 0) continue;
        // Also a school goal that is not current: it would look for its
        // leader again through this fish on its next enter.
        CSchoolGoal* school = static_cast<CSchoolGoal*>(c->goalList.goals[at]);
        if (school->leader != this) continue;
        school->leader = nullptr;
        // The follower may share the record that was just deleted, so its pointer must go along
        // with the leader.
        other->schoolRecord = nullptr;
    }
}

CLure* CFish::getLure() {
    return lure;
}

// Returns the first higher-ranked fish found within 25 units, not necessarily the nearest. Setup
// gives fish the rank 2, and equal ranks are no threat to each other.
CFish* CFish::getThreat() {
    if (!gPortalSet) return nullptr;
    CActor* found[64];
    const int n = gPortalSet->findActorsInVicinity(pos.get(), 25.0f, found, 64, "CFish", 0xFFFFFFFFu);
    for (int i = 0; i < n; ++i) {
        CFish* other = static_cast<CFish*>(CEntity::cast(found[i], registryEntry.hash));
        if (other && other != this && other->threatRank > threatRank) return other;
    }
    return nullptr;
}

void CFish::setTurnBlendWeight(float w) {
    // Keeps the target between -1 and 1: 1.7 becomes 1, and -3 becomes -1.
    headingTarget = std::fmin(std::fmax(w, -1.0f), 1.0f);
}

void CFish::setBendBlendWeight(float w) {
    bendTarget = std::fmin(std::fmax(w, -1.0f), 1.0f);
}

void CFish::setSchoolCollision(const CVector& v) {
    if (!schoolLeader) return;
    schoolCollision = v;
    schoolCollisionFlag = true;
}

// Casts a ray straight down from height 10 to -1 at the point's x and z; its y plays no part. The
// fish itself and CSnagVol actors do not count as obstacles, and without a portal set the way
// counts as clear.
bool CFish::clearAbove(const CVector& p) {
    if (!gPortalSet) return true;
    CCollisionInfo q;
    q.setupRay(CVector(p.x, 10.0f, p.z), CVector(p.x, -1.0f, p.z));
    q.sourceActor = this;
    q.ignoreActor(this);
    q.ignoreActorType("CSnagVol");
    return !gPortalSet->collisionDetection(q);
}

void CFish::createAiController() {
    fishAi = new CFishAiController(this);
    fishAi->setMovementType(eMovementSwim);
    fishAi->swimmer = true;
    // Both pointers name one object, so it must be deleted once and both cleared, as
    // deleteAiController does.
    aiController = fishAi;
}

void CFish::deleteAiController() {
    // The fish's own controller is also the character's: deleted through it.
    if (!fishAi) return;
    delete aiController;
    aiController = nullptr;
    fishAi = nullptr;
}

void CFish::releaseSchoolRecord() {
    // The record is the leader's alone (no level list holds it): released and
    // deleted here, so a school that forms again makes a new one.
    if (!schoolRecord) return;
    schoolRecord->release(false);
    deleteActor(schoolRecord, false);
    schoolRecord = nullptr;
}

void CFish::showClaimPanel() {
    // The meter is raised only outside the special game modes, and needs both the overlay and the
    // game to exist.
    if (!gOverlay || !gGame || gGame->gameMode != eGameModeNone) return;
    // The reputation meter shows the catch's worth for a while.
    HUDReputationMeter& meter = gOverlay->root.reputationMeter;
    meter.showRequest = true;
    meter.enabled = true;
    meter.activate(1.0f);
}

// --- set-up and the frame ----------------------------------------------------------------

bool CFish::setup(String& error, CStrList& warnings) {
    if (!attributesGiven && !legendary) attributes.fullStamina = fishFullStamina(getSpecies(), weight);
    if (!getModel()) return false;
    if (!fishAi) createAiController();
    depthTop = waterHeight();
    // FLT_MAX means the mesh has no lowest point to offer, so the earlier bottom depth stays.
    if (gNavMesh && gNavMesh->lowestAirBottom < FLT_MAX) depthBottom = gNavMesh->lowestAirBottom;
    if (!CCharacter::setup(error, warnings)) return false;
    findAnimationVariables(error);
    stamina = fullStamina();
    fightJumping = hungry = bitten = hookSet = lureInterest = exhausted = false;
    bitePending = landed = claimShown = pinned = rewardFish = false;
    if (!claimEvent.setup(error)) return false;
    // A fish with no setup event of its own gets the common script function.
    if (setupEvent.isEmpty() && !setupEvent.getData()[0]) setupEvent.setData("void setupANewFish(@CFish)");
    if (!setupEvent.setup(error)) return false;
    callWithFish(setupEvent);
    CDeformableModelInstance* model = &modelInstance;
    CBoundingBox3D box;
    box.min = box.max = vzero;
    if (model->hasSkeleton()) box = model->getGoodBoundingBox();
    if (!attributesGiven) {
        // The length is the longer horizontal side of the box. A box 2 units long for a fish whose
        // length() is 1 gives a scale of 0.5; an empty box keeps the scale at 1 and avoids a
        // division by zero.
        attributes.modelLength = std::max(box.max.z - box.min.z, box.max.x - box.min.x);
        attributes.modelScale = attributes.modelLength > 0.0f ? length() / attributes.modelLength : 1.0f;
    }
    collisionRadius = attributes.modelLength;
    collisionHeight = 1.0f;
    computeCapsule(box);
    computeCog();
    createBody();
    createGeom();
    updateGeom();
    setSimPos();
    if (model->hasSkeleton()) {
        setAnimation(0, 0.0f, 0.0f, 0);
        model->poseToAnimation();
    }
    requestedAnimation = -1;
    // Equal facings mean the fish starts with no turn to make.
    currentFacing = desiredFacing = orient.get();
    splineParam = 0.0f;
    splineEnd = vzero;
    splineHoldTime = 15.0f;
    jumpTimer = fRand(80.0f, 100.0f);
    hungerTimer = fRand(30.0f, 60.0f);
    followingSpline = freeSwimmer = true;
    schoolCollision = vzero;
    schoolCollisionFlag = false;
    if (charInfo &&
        !charInfo->setupAnimations(const_cast<const char**>(kFishAnimationNames), kFishAnimationCount, error))
        return false;
    setupNavAnimationTable();
    setupStandAnimationTable();
    assignMotions();
    threatRank = 2;
    setPhysicsMode(ePhysicsModeKinematic);
    // Zeroed so that it is a valid, empty string even if findBones fails without writing a
    // message.
    char boneError[256] = {};
    if (!findBones(boneError)) {
        error = boneError;
        return false;
    }
    cacheEffects(warnings);
    setUp = true;
    return true;
}

void CFish::spawn(const CVector& p, const CEulerAngles& orient) {
    CCharacter::spawn(p, orient);
    callWithFish(setupEvent);
    if (modelInstance.hasSkeleton()) setAnimation(0, 0.0f, 0.0f, 0);
    assignMotions();
    claimEvent = CEventCommand("void <actor>_onClaim(@CFish fish)", 4);
}

// The script receives the fish as a single 32-bit address. The error text is dropped here, so the
// returned value is the one sign of failure.
bool CFish::callWithFish(const CEventCommand& event) {
    uint32_t argument = toAddr32(this);
    DynamicString error;
    return event.call(&argument, sizeof argument, &error);
}

// The timers and state are brought up to date before the character's own processing, which
// therefore works with this frame's values.
void CFish::process(float dt) {
    // The body may have gone to sleep; the fish keeps it awake.
    if (body && !BodyIsEnabled(body)) BodyEnable(body);
    processLureInterest();
    if (hungerTimer <= 0.0f && fishState != eFishStateFeed && fishState != eFishStateLure &&
        fishState != eFishStateFight)
        hungry = true;
    // Stamina comes back at one unit per unit of time unless the fight goal is current, and stops
    // at the maximum: 9.9 of 10 with a dt of 0.2 gives 10, not 10.1.
    if (stamina < fullStamina() && !(aiController && aiController->getCurrentGoal(eGoalFight)))
        stamina = std::min(stamina + dt, fullStamina());
    processGlide();
    if (fishState == eFishStateFight) processFight();
    CCharacter::process(dt);
    processEffects(dt);
}

// Interest, once set, makes this return early, so it lasts until something else clears it. It
// starts when the rod's lure is between heights 0 and 4, both ends excluded.
void CFish::processLureInterest() {
    CAngler* angler = fishai::heroAngler();
    CFishingRod* rod = angler ? angler->GetFishingRod() : nullptr;
    CLure* heroLure = rod ? lureOf(rod) : nullptr;
    if (!heroLure) return;
    if (fishState == eFishStateLure || fishState == eFishStateFight || lureInterest || hookSet) return;
    const EFishSpecies species = getSpecies();
    if (species == eSunfish || species == eEel) return;
    const float height = heroLure->pos.get().y;
    if (height > 0.0f && height < 4.0f) {
        lureInterest = true;
        lure = heroLure;
    } else {
        lureInterest = false;
    }
}

// Swaps between gliding and stroking at random intervals of 2 to 5. The eel keeps its motion
// unswitched.
void CFish::processGlide() {
    if (fishState != eFishStateSwim && fishState != eFishStateOther) {
        glideTime = 0.0f;
        return;
    }
    if (getSpecies() == eEel || glideSwitchTimer > 0.0f) return;
    glide = !glide;
    if (glide)
        glideTime = 0.0f;
    else
        glideTime = std::min(glideTime, 1.5f);
    glideSwitchTimer = fRand(2.0f, 5.0f);
}

// Acts once per pending bite. The angler enters the fight before the fish does, and without an
// angler the fish still enters its own.
void CFish::handleBite() {
    if (!bitePending) return;
    if (CAngler* angler = fishai::heroAngler()) angler->EnterFightFish(this);
    EnterFight();
    bitePending = false;
}

// --- the species --------------------------------------------------------------------------

void registerFishSpecies(CEntityClassTypeRegistry* registry, CEntityClassType& entry) {
    entry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass(entry.name, "CFish", -1);
}

void CFish::takeSpecies(const SFishSpeciesInfo& info) {
    // A name too long for the buffer is cut short but still terminated.
    std::snprintf(headBoneName, sizeof headBoneName, "%s", info.headBone);
    std::snprintf(mouthBoneName, sizeof mouthBoneName, "%s", info.mouthBone);
    attributes.species = info.species;
    canFightJumpFlag = info.canFightJump;
}

// Copies the attributes into a sizing record, lets the species rules change it, then copies it
// back. If fishSpeciesSetup returns false, the fish keeps its old values.
void CFish::sizeForSpecies(const SFishSpeciesInfo& info) {
    SFishSizing sizing;
    sizing.sizeFraction = attributes.sizeFraction;
    sizing.weight = attributes.weight;
    sizing.length = attributes.length;
    sizing.fullStamina = attributes.fullStamina;
    sizing.recoveryTerm1 = attributes.recoveryTerm1;
    sizing.recoveryTerm2 = attributes.recoveryTerm2;
    sizing.hookEscapeChance = attributes.hookEscapeChance;
    if (!fishSpeciesSetup(info.species, attributesGiven, legendary, bodySize, sizing)) return;
    attributes.sizeFraction = sizing.sizeFraction;
    // Weight is held in two places, which must stay equal.
    attributes.weight = weight = sizing.weight;
    attributes.length = sizing.length;
    attributes.fullStamina = sizing.fullStamina;
    attributes.recoveryTerm1 = sizing.recoveryTerm1;
    attributes.recoveryTerm2 = sizing.recoveryTerm2;
    attributes.hookEscapeChance = sizing.hookEscapeChance;
}

// Returns false only when a legendary model is asked for, the species has one and this fish is not
// legendary; nothing is changed then. In the other cases the model and character file are set.
bool CFish::modelForSpecies(const SFishSpeciesInfo& info, bool legendaryAsked) {
    const bool hasLegendaryModel = info.legendaryModel != nullptr;
    // A species without a legendary model answers both questions alike.
    if (legendaryAsked && hasLegendaryModel && !legendary) return false;
    const char* model = nullptr;
    const char* characterInfo = nullptr;
    if (fishModelNames(info, legendary, model, characterInfo)) bodySize = eBodySizeLegendary;
    modelInstance.setModelName(model);
    charInfoFilename = characterInfo;
    return true;
}

bool CFish::onJumpApproach() {
    return fishAi && fishAi->isOnJumpApproach();
}

float CFish::getLureGoalCeiling() {
    const CAIGoal* goal = aiController ? aiController->getCurrentGoal(eGoalLure) : nullptr;
    // The cast relies on the goal filed under eGoalLure being a CLureGoal. Without such a current
    // goal the ceiling is -2.
    return goal ? static_cast<const CLureGoal*>(goal)->getSwimCeiling() : -2.0f;
}
