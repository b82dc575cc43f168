// The fish actor: its birth and size, the legendary roll, lure interest, the
// bite hand-off, the lure and fight states, landing, leaving the lake, and the
// class's registration and script methods.

#include "fish/Fish.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "characters/ai_controller_base.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/Fish_Spawner.h"
#include "fish/wiiwater.h"
#include "game/CStatistics.h"
#include "collision/collide_main.h"
#include "core/scratch.h"
#include "platform/wiicont.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "world/portal.h"

int CFish::fileVersion = 1;
CEntityClassType CFish::registryEntry("CFish", nullptr, &CFish::fileVersion, 1, &CCharacter::registryEntry,
                                      sizeof(CFish));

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

// The first hero, when it is an angler; null otherwise (no hero, or a hero of
// another kind), so that the hand-offs to the angler are skipped.
CAngler* heroAngler() {
    return static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
}

bool inTutorial() {
    const bool amistad = gGameBase && strcasecmp(gGameBase->levelName, "AMISTAD") == 0;
    return amistad && gPlayerProfile && !gPlayerProfile->tutorialFinished;
}

} // namespace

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

CFish::~CFish() {
    releaseReferences();
    clearAlphaStatus();
    deleteAiController();
    if (owner) owner->animalRemoved(this);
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
    if (!given) return;
    attributes = *given;
    weight = attributes.weight;
    attributesGiven = true;
}

float CFish::calculateWeight(float low, float high) {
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
    if (gStats && gStats->intStatistics[species + 12] != 0) return;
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
    }
    thrashTimer = fRand(0.5f, 1.0f);
    actorFlags |= eFlagAlwaysInRange;
    // The rare reward fish, never a legendary one, nor in a challenge or the tutorial.
    if (legendary || (gGame && gGame->challengeStarted()) || inTutorial()) return;
    if (fRand(0.0f, 1.0f) > 0.97143f) rewardFish = true;
}

void CFish::processFight() {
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
    requestedAnimation =
        motions.slots[eMotionEscapeHook] == kNoAnimation ? -1 : motions.slots[eMotionEscapeHook];
    followingSpline = true;
    bitten = false;
    hookSet = false;
    fightJumping = false;
    LeaveFight();
}

CVector CFish::getMouthPos() {
    if (mouthBone < 0 || !modelInstance.hasSkeleton()) return pos.get();
    return getBoneWorldPos(mouthBone);
}

CVector CFish::getDesiredHeading() {
    if (!aiController) return vzero;
    CVector to = aiController->desiredDestination - pos.get();
    const float d = to.length();
    return d > 0.0f ? to * (1.0f / d) : vzero;
}

bool CFish::submitSmall() {
    CActor* hero = gHeroList[0];
    if (!hero || !heroAngler()) return false;
    CVector at = hero->pos.get();
    at.y = waterHeight();
    return weight <= 2.0f && (pos.get() - at).length() <= 5.0f;
}

bool CFish::canFightJump(bool checkSpace) {
    if (!canFightJumpFlag) return false;
    CActor* hero = gHeroList[0];
    if (!hero) return false;
    const CVector here = pos.get();
    CVector toHero = hero->pos.get() - here;
    toHero.y = 0.0f;
    const float apart = toHero.length();
    if (apart < 15.0f) return false;
    if (!checkSpace) return true;
    if (gWater && gWater->findWaterDepthAtLocation(here.x, here.z) < 4.0f) return false;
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
        if (above >= 0) selectAnimation(above, 0);
    }
    showClaimPanel();
    pinned = false;
}

void CFish::despawn() {
    releaseReferences();
    if (owner) owner->animalRemoved(this);
    owner = nullptr;
    killEffects();
    markForDeletion();
}

void CFish::releaseReferences() {
    CAngler* angler = heroAngler();
    CFishingRod* rod = angler ? angler->rod : nullptr;
    if (rod) {
        CCastingGame& game = rod->getCastingGame();
        if (game.fish == this) game.fish = nullptr;
        CLure* heroLure = rod->lureNode.lure;
        if (heroLure && heroLure->hookedFish == this) heroLure->hookedFish = nullptr;
        if (heroLure && lure == heroLure && (bitten || fishState == eFishStateLure))
            heroLure->claimed = false;
    }
    if (angler && angler->hookedFish == this) angler->hookedFish = nullptr;
}

void CFish::clearAlphaStatus() {
    if (!schoolLeader) return;
    schoolLeader = false;
    releaseSchoolRecord();
    if (!gPortalSet) return;
    CActor* found[100];
    const int n = gPortalSet->findActorsInVicinity(pos.get(), 2000.0f, found, 100, "CFish", 0);
    for (int i = 0; i < n; ++i) {
        CFish* other = static_cast<CFish*>(CEntity::cast(found[i], registryEntry.hash));
        if (other && other != this) other->releaseSchoolRecord();
    }
}

CFish* CFish::getThreat() {
    if (!gPortalSet) return nullptr;
    CActor* found[64];
    const int n = gPortalSet->findActorsInVicinity(pos.get(), 25.0f, found, 64, "CFish", 0);
    for (int i = 0; i < n; ++i) {
        CFish* other = static_cast<CFish*>(CEntity::cast(found[i], registryEntry.hash));
        if (other && other != this && other->threatRank > threatRank) return other;
    }
    return nullptr;
}

void CFish::setTurnBlendWeight(float w) {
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

namespace {

// A world query on the scratch stack, popped when the scope ends.
class CFishQuery {
public:
    CFishQuery()
        : query(static_cast<CCollisionInfo*>(pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo))))),
          cleanup(query, __FILE__, __LINE__) {
        query->constructor();
    }
    CCollisionInfo* operator->() const { return query; }
    CCollisionInfo& operator*() const { return *query; }

private:
    CCollisionInfo* query;
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup;
};

} // namespace

bool CFish::clearAbove(const CVector& p) {
    if (!gPortalSet) return true;
    CFishQuery q;
    q->setupRay(CVector(p.x, 10.0f, p.z), CVector(p.x, -1.0f, p.z));
    q->sourceActor = this;
    q->ignoreActor(this);
    q->ignoreActorType("CSnagVol");
    return !gPortalSet->collisionDetection(*q);
}

void CFish::deleteAiController() {
    // The fish's own controller is also the character's: deleted through it.
    if (!fishAi) return;
    delete aiController;
    aiController = nullptr;
    fishAi = nullptr;
}

void CFish::releaseSchoolRecord() {
    schoolRecord = nullptr;
}

void CFish::showClaimPanel() {}

// --- set-up and the frame ----------------------------------------------------------------

bool CFish::setup(String& error, CStrList& warnings) {
    if (!attributesGiven && !legendary)
        attributes.fullStamina = fishFullStamina(getSpecies(), attributes.weight);
    if (!getModel()) return false;
    if (!CCharacter::setup(error, warnings)) return false;
    findAnimationVariables(error);
    stamina = fullStamina();
    fightJumping = hungry = bitten = hookSet = lureInterest = exhausted = false;
    bitePending = landed = claimShown = pinned = rewardFish = false;
    depthTop = waterHeight();
    threatRank = 2;
    return true;
}

void CFish::spawn(const CVector& p, const CEulerAngles& orient) {
    CCharacter::spawn(p, orient);
}

void CFish::process(float dt) {
    CCharacter::process(dt);
}

void CFish::processAutonomy(float dt) {
    CCharacter::processAutonomy(dt);
    handleBite();
}

void CFish::handleBite() {
    if (!bitePending) return;
    if (CAngler* angler = heroAngler()) angler->hookedFish = this;
    EnterFight();
    bitePending = false;
}
