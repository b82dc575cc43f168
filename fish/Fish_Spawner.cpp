// Fish spawners.

#include "fish/Fish_Spawner.h"

#include <cmath>

#include "angler/Angler.h"
#include "animation/character_info.h"
#include "animation/skeleton_modelinstance.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/Fish.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_local.h"
#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "sound/st_sound_engine.h"
#include "world/navmesh.h"

// The index is the species number of EFishSpecies (2 is CLMBass, eLMBass), and kFishFilenameEnum
// runs in the same order, so a change to one table needs the same change in the other.
const char* const kFishClassEnum[kFishClassCount] = {
    "CBlack_Crappie", "CCatfish", "CLMBass",  "CMusky",         "CNorthern_Pike", "CSMBass", "CSpotted_Bass",
    "CStriped_Bass",  "CSunfish", "CWalleye", "CWhite_Crappie", "CTrout",         "CEel",
};
// Base names only: cacheFiles adds ".dfm" and ".cit", and setup puts "_lg" or "_xl" between for
// the variants. The spelling follows no pattern from the class names, so it cannot be derived from
// them.
const char* const kFishFilenameEnum[kFishClassCount] = {
    "BLACK_CRAPPIE", "CATFISH",     "LargeMouthBass", "MUSKY",   "Northern_Pikepose", "SMOUTH_BASS",
    "SPOTTED_BASS",  "StripedBass", "Sunfish",        "WALLEYE", "WHITE_CRAPPIE",     "Trout",
    "EEL",
};
const char kLegendaryHintFxName[] = "fx_unlock_legendary.pyl";

namespace {

void* createSpawner() {
    return new CFishSpawner;
}

// The effects every fish of a spawner may play, cached with the spawner.
const char* const kFishEffects[] = {
    "fx_fish_fight.pyl",
    "fx_water_fish_trail.pyl",
    "fx_item_unlock.pyl",
    "fx_unlock_fishtrail.pyl",
    "fx_unlock_legendary.pyl",
    "fx_fish_pullout.pyl",
    "fx_water_fish_disturbance_trail.pyl",
    "fx_fish_jump.pyl",
};
const char* const kFishSounds[] = {"fish_takenoutofwater", "underwaterSplash"};

// The classes whose models come in a large variant too.
bool hasLargeModel(int fishClass) {
    // Largemouth, smallmouth and striped bass and the trout, by their index in kFishClassEnum.
    // Setup looks for "_lg" files for these four alone.
    return fishClass == 2 || fishClass == 5 || fishClass == 7 || fishClass == 11;
}

// The navigation mesh's terrain bit of the fish's water.
constexpr int kFishWaterMask = 2;

float waterHeight() {
    return gWater->surfaceHeight;
}

} // namespace

int CFishSpawner::fileVersion = 3;
CEntityClassType CFishSpawner::registryEntry("CFishSpawner", createSpawner, &CFishSpawner::fileVersion, 3,
                                             &CActor::registryEntry, sizeof(CFishSpawner));

CFishSpawner::CFishSpawner() = default;

CFishSpawner::~CFishSpawner() {
    // The slot and the fish's owner are cleared before the delete, so the dying fish has no way
    // back into removeRefToSpawnling while the spawner itself is being destroyed.
    for (CFish*& fish : spawns) {
        if (!fish) continue;
        CFish* f = fish;
        fish = nullptr;
        f->owner = nullptr;
        deleteActor(f, true);
    }
    // -1 stands for no effect, as processHint leaves it after each pulse.
    if (hintEffect != -1) gFx->killEffect(hintEffect);
    releaseHeldModels();
}

void CFishSpawner::releaseHeldModels() {
    // Each slot is nulled after its delete, so setup can run again and refill the array, and the
    // destructor can follow without deleting a model twice.
    for (CDeformableModelInstance*& model : heldModels) {
        delete model;
        model = nullptr;
    }
}

// --- script --------------------------------------------------------------------------

namespace {

void CFishSpawner_disableSpawner_proxy(void* block) {
    VeskaArgs args(block);
    CFishSpawner* spawner = args.object<CFishSpawner>();
    if (!spawner) return veskaNullObjectException("CFishSpawner", "disableSpawner");
    spawner->disableSpawner();
}

void CFishSpawner_enableSpawner_proxy(void* block) {
    VeskaArgs args(block);
    CFishSpawner* spawner = args.object<CFishSpawner>();
    if (!spawner) return veskaNullObjectException("CFishSpawner", "enableSpawner");
    spawner->enableSpawner();
}

void CFishSpawner_setFishType_proxy(void* block) {
    VeskaArgs args(block);
    CFishSpawner* spawner = args.object<CFishSpawner>();
    // Arguments come off the block in the order of the script signature, the object first and then
    // the string.
    const String& name = args.getString();
    if (!spawner) return veskaNullObjectException("CFishSpawner", "setFishType");
    spawner->setFishType(name.c_str());
}

} // namespace

void CFishSpawner::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeInt, "Which Fish?", "FishClass", ENTITY_MEMBER_OFFSET(CFishSpawner, fishClass), true,
          4);
    // The key and the member differ in name: "averageSpawnDelay" fills minSpawnDelay, the lower
    // bound of the random delay.
    t.add(P::eDataTypeInt, "Minumum Spawn Delay", "averageSpawnDelay",
          ENTITY_MEMBER_OFFSET(CFishSpawner, minSpawnDelay), true, 4);
    t.add(P::eDataTypeFloat, "Maximum Spawn Delay", "m_maxSpawnDelay",
          ENTITY_MEMBER_OFFSET(CFishSpawner, maxSpawnDelay), true, 4);
    // This limits the fish alive at once, not the total ever made, since process compares it with
    // spawnCount, which falls when a fish goes. A value above ten gains nothing, because makeSpawn
    // has only ten slots.
    t.add(P::eDataTypeInt, "Max number of spawns (10 max)", "numSpawnsBeforeStop",
          ENTITY_MEMBER_OFFSET(CFishSpawner, maxSpawnCount), true, 4);
    t.add(P::eDataTypeInt, "Initial spawn count", "m_initSpawnCount",
          ENTITY_MEMBER_OFFSET(CFishSpawner, initSpawnCount), true, 4);
    t.add(P::eDataTypeHActor, "Territory Node", "m_hTerritoryNode",
          ENTITY_MEMBER_OFFSET(CFishSpawner, territoryHandle), true, 4);
    t.add(P::eDataTypeEventCommand, "On Claim Event", "claimEvent",
          ENTITY_MEMBER_OFFSET(CFishSpawner, claimEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeEventCommand, "Legendary Claim Event", "legendaryClaimEvent",
          ENTITY_MEMBER_OFFSET(CFishSpawner, legendaryClaimEvent), true, sizeof(CEventCommand));
    t.add(P::eDataTypeBool, "Can spawn Legendary", "m_bCanSpawnLegendary",
          ENTITY_MEMBER_OFFSET(CFishSpawner, canSpawnLegendary), true, sizeof(bool));
    using VM = VeskaVirtualMachine;
    VM::exportClass("CFishSpawner", "CActor", -1);
    VM::exportNativeFunction("CFishSpawner", "void disableSpawner()", CFishSpawner_disableSpawner_proxy);
    VM::exportNativeFunction("CFishSpawner", "void enableSpawner()", CFishSpawner_enableSpawner_proxy);
    VM::exportNativeFunction("CFishSpawner", "void setFishType(string fishType)",
                             CFishSpawner_setFishType_proxy);
}

// --- set-up --------------------------------------------------------------------------

bool CFishSpawner::cacheFiles(const char* name, String& error, CStrList& warnings,
                              CDeformableModelInstance** held) {
    DynamicString modelName;
    modelName.printf("%s.dfm", name);
    CDeformableModelInstance* model = new CDeformableModelInstance;
    model->setModelName(modelName.c_str());
    bool ok = model->cache(error, warnings, true);
    CDeformableModelInstance* variantModel = nullptr;
    if (ok) {
        DynamicString infoName;
        infoName.printf("%s.cit", name);
        const CCharacterInfo* info =
            theCharacterInfoManager.getCharacterInfo(infoName.c_str(), nullptr, 0, error, warnings);
        ok = info != nullptr;
        // The fish binds its character info's model, which may be named apart
        // from the species' file: held too, it stays cached as well.
        if (ok && held && info->variantCount > 0 &&
            __qel_stricmp(info->variants[0].getModelName(), modelName.c_str()) != 0) {
            // A second instance is made only when the character info names a different model and
            // the caller wants to hold it, so variantModel stays null whenever held is null.
            variantModel = new CDeformableModelInstance;
            variantModel->setModelName(info->variants[0].getModelName());
            // Failing to cache this second model does not fail the call: its error text is
            // dropped, ok stays true and held[1] ends up null.
            DynamicString ignored;
            if (!variantModel->cache(ignored, warnings, true)) {
                delete variantModel;
                variantModel = nullptr;
            }
        }
    }
    // On success with held, ownership of both instances passes to the caller, which must delete
    // them. Otherwise the model is deleted here and held is left untouched, so slots nulled
    // beforehand stay null.
    if (ok && held) {
        held[0] = model;
        held[1] = variantModel;
    } else {
        delete model;
    }
    return ok;
}

// Only a failure of the base set-up makes this return false. Old models are released before new
// ones are cached, because cacheFiles overwrites the held slots without deleting what was in them.
bool CFishSpawner::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    stopActorsRestingOnMe();
    actorFlags &= ~(1u | 4u);
    boundingBox = CBoundingBox3D{{-2, 0, -2}, {2, 2, 2}};

    // Missing assets are reported and the spawner still works: its fish fail
    // their own set-up instead.
    releaseHeldModels();
    // fishClass comes from a level property and indexes the tables, so it is checked first;
    // makeSpawn repeats the check before it uses the index.
    if (fishClass >= 0 && fishClass < kFishClassCount) {
        const char* base = kFishFilenameEnum[fishClass];
        DynamicString why;
        // Each call fills a pair of heldModels: 0 and 1 for the plain model, 2 and 3 for the large
        // one, 4 and 5 for the legendary one.
        if (!cacheFiles(base, why, warnings, &heldModels[0])) warnings.add(why.c_str());
        DynamicString variant;
        if (hasLargeModel(fishClass)) {
            variant.printf("%s_lg", base);
            if (!cacheFiles(variant.c_str(), why, warnings, &heldModels[2])) warnings.add(why.c_str());
        }
        if (canSpawnLegendary) {
            variant.printf("%s_xl", base);
            if (!cacheFiles(variant.c_str(), why, warnings, &heldModels[4])) warnings.add(why.c_str());
        }
    } else {
        warnings.addf("%s: fish class %d is not one of the %d species", getName(), fishClass,
                      kFishClassCount);
    }

    CActor* node = territoryHandle.ptr();
    // Without a usable node this is null: isInRange then answers false and generateRandomPos falls
    // back to the origin.
    territoryNode = static_cast<CTerritoryNode*>(CEntity::cast(node, CTerritoryNode::registryEntry.hash));
    angler = fishai::heroAngler();
    spawnCountdown = fRand(static_cast<float>(minSpawnDelay), maxSpawnDelay);

    for (const char* fx : kFishEffects) gFx->cacheEffect(fx, warnings);
    for (const char* cue : kFishSounds) {
        HSound sound;
        sound.cache(cue, warnings);
    }
    return true;
}

// --- switching -----------------------------------------------------------------------

void CFishSpawner::enableSpawner() {
    spawning = true;
    // Stops at the count, when the slots are full, or when the territory keeps
    // giving nothing (off the fish's water, in full view, a class that cannot
    // be made): the loop must not hang the game.
    int fruitless = 0;
    // spawnCount counts live fish, so switching on again only tops up: with an initial count of 4
    // and 3 fish alive, one is made. maxSpawnCount is not consulted here, and an initial count of
    // 12 still ends at ten.
    while (spawnCount < initSpawnCount && spawnCount < kMaxSpawns && fruitless < kMaxFruitlessSpawns) {
        if (makeSpawn())
            fruitless = 0;
        else
            ++fruitless;
    }
}

void CFishSpawner::disableSpawner() {
    // Cleared before the fish are sent away, so that process makes no replacements for them.
    spawning = false;
    // Each despawn empties its own slot through removeRefToSpawnling, so the
    // walk runs over a copy.
    CFish* fish[kMaxSpawns];
    for (int i = 0; i < kMaxSpawns; ++i) fish[i] = spawns[i];
    for (CFish* f : fish)
        if (f) f->despawn();
}

void CFishSpawner::setFishType(const char* name) {
    // The name must be a registered class and also stand in kFishClassEnum; failing either leaves
    // fishClass as it was. Only the index changes: fish already alive stay, and the held models
    // remain those that setup chose.
    if (!name || !name[0] || !gActorClassRegistry->findByClassName(name)) return;
    for (int i = 0; i < kFishClassCount; ++i) {
        if (__qel_stricmp(kFishClassEnum[i], name) == 0) {
            fishClass = i;
            return;
        }
    }
}

CTerritoryNode* CFishSpawner::getTerritory() const {
    return territoryNode;
}

bool CFishSpawner::isInRange(const CVector& p, float d) const {
    const CTerritoryNode* node = territoryNode;
    if (!node) return false;
    // Squares are compared to spare a root, and the test is strict: with a wander radius of 40 and
    // d of 10, a point exactly 50 from the node is out of range. Height counts in the distance.
    const float reach = d + node->getMaxWanderRadius();
    return (node->pos.get() - p).lengthSq() < reach * reach;
}

void CFishSpawner::removeRefToSpawnling(CFish* fish) {
    // A fish found in no slot changes nothing, which keeps spawnCount equal to the number of
    // filled slots even if the same fish is reported twice.
    for (CFish*& s : spawns) {
        if (s != fish) continue;
        // A legendary fish that got away may be followed by another.
        if (fish->legendary && !fish->landed) CFish::SetLegendarySpawned(fish->getSpecies(), false);
        s = nullptr;
        --spawnCount;
        return;
    }
}

// --- spawning ------------------------------------------------------------------------

CVector CFishSpawner::generateRandomPos() const {
    const CTerritoryNode* node = territoryNode;
    if (!node) return CVector(0, 0, 0);
    const float angle = 2.0f * kPi * fRand(0.0f, 1.0f);
    // Drawing the radius evenly crowds points toward the centre: half of them fall within half the
    // radius, which is only a quarter of the area.
    const float r = fRand(0.0f, node->getMaxWanderRadius());
    const CVector& centre = node->pos.get();
    // The height serves the visibility test in shouldNotSpawn; makeSpawn replaces it with the
    // fish's own depth afterwards.
    return CVector(centre.x + r * std::cos(angle), waterHeight() - 2.0f, centre.z + r * std::sin(angle));
}

bool CFishSpawner::shouldNotSpawn(const CVector& p) const {
    if (!gNavMesh->getPolyContaining(p, kFishWaterMask, true)) return true;
    const CVector& camera = gMainView->position;
    // A camera above the surface never blocks a spawn, however near the point is. Only an
    // underwater camera goes on to the range and cone tests.
    if (camera.y > waterHeight()) return false;
    CVector toPoint = p - camera;
    if (toPoint.lengthSq() >= kHiddenRange * kHiddenRange) return false;
    toPoint.normalize();
    // With both directions of unit length the product is the cosine of the angle between them: a
    // point straight ahead gives 1 and is refused, one square to the side gives 0 and is allowed.
    return toPoint.dotProduct(orient2Delta(gMainView->orientation)) > kViewConeDot;
}

// Makes, registers and sets up one fish, but does not put it in a slot or set its owner; makeSpawn
// does that once this has succeeded.
CFish* CFishSpawner::createFish(const char* className, const CVector& p) {
    DynamicString error;
    CEntity* entity = gActorClassRegistry->createByClassName(className, error);
    // The cast yields null for a class that is not a fish, so the entity is deleted through its
    // original pointer; deleting null is harmless if nothing was created.
    CFish* fish = static_cast<CFish*>(CEntity::cast(entity, CFish::registryEntry.hash));
    if (!fish) {
        delete entity;
        return nullptr;
    }
    gGameBase->giveActorUniqueName(fish);
    gGameBase->addActorToList(fish);
    fish->territory = territoryNode;
    // Permission and chance must be set before the draw, and the draw comes before set-up because
    // a fish's model and stats depend on whether it is legendary.
    fish->allowLegendary(canSpawnLegendary);
    fish->setLegendarySpawnChance(kLegendarySpawnChance);
    fish->doLegendaryDetermination();
    CStrList warnings;
    if (!fish->setupGracefully(error, warnings)) {
        // The fish is already on the game's actor list by now, so it goes through deleteActor and
        // not a plain delete.
        deleteActor(fish, true);
        return nullptr;
    }
    // A legendary fish's claim calls the spawner's legendary claim function.
    if (fish->legendary && legendaryClaimEvent.getData()[0]) {
        fish->claimEvent.setPrototype(legendaryClaimEvent.getData(), 4);
        fish->claimEvent.setData(legendaryClaimEvent.getData());
        // The result of the binding is not checked here, so a claim function that cannot be bound
        // does not stop the fish from being made.
        fish->claimEvent.bind(error);
    }
    fish->warpToEulerAngles(p, CEulerAngles(0, 0, 0));
    return fish;
}

// Tries a single random point per call, so null is an ordinary outcome. The callers handle it:
// enableSpawner counts it as fruitless, and process waits out another delay.
CFish* CFishSpawner::makeSpawn() {
    int free = 0;
    while (free < kMaxSpawns && spawns[free]) ++free;
    if (free == kMaxSpawns) return nullptr;
    CVector p = generateRandomPos();
    if (shouldNotSpawn(p)) return nullptr;
    if (fishClass < 0 || fishClass >= kFishClassCount) return nullptr;
    // The fish is first placed at the lowest air height, because its final depth depends on
    // depthTop and depthBottom, which are read from the finished fish.
    CFish* fish = createFish(kFishClassEnum[fishClass], CVector(p.x, gNavMesh->lowestAirBottom, p.z));
    if (!fish) return nullptr;
    ++totalSpawned;
    // Depths are negative heights here, so the larger value is the shallower one. In water 12 deep
    // the floor is -12; a fish with a depthBottom of -20 is then limited to -12 and stays above
    // the bed.
    const float floor = -gWater->findWaterDepthAtLocation(p.x, p.z);
    p.y = fRand(fish->depthTop, std::max(fish->depthBottom, floor));
    fish->warpToEulerAngles(p, CEulerAngles(0, fRand(0.0f, 2.0f * kPi), 0));
    // Slot, owner and count are set together, since removeRefToSpawnling and the destructor rely
    // on all three agreeing.
    spawns[free] = fish;
    fish->owner = this;
    fish->actorFlags |= eFlagNoCheckpoint;
    ++spawnCount;
    return fish;
}

// --- per frame -----------------------------------------------------------------------

void CFishSpawner::processHint(float dt) {
    // Height is ignored. Beyond the range the countdown stands still, so the first hint needs 600
    // seconds spent nearby in total, not in one stay.
    const CVector d = angler->pos.get() - pos.get();
    if (d.x * d.x + d.z * d.z >= kHintRange * kHintRange) return;
    hintCountdown = std::max(hintCountdown - dt, 0.0f);
    if (hintCountdown > 0.0f) return;
    // One countdown serves both phases: 3 seconds while the hint shows, then a random 120 to 600
    // seconds until the next.
    if (hintShowing) {
        gFx->killEffect(hintEffect);
        hintEffect = -1;
        hintShowing = false;
        hintCountdown = fRand(kHintMinDelay, kHintMaxDelay);
        return;
    }
    if (hintEffect == -1 || !gFx->isEffectActive(hintEffect))
        hintEffect = gFx->startEffect(kLegendaryHintFxName, 0);
    // The hint floats 3 above the surface at the spawner's own position, not at the territory
    // node's.
    gFx->setEffectPosition(hintEffect, CVector(pos.get().x, waterHeight() + 3.0f, pos.get().z));
    hintShowing = true;
    hintCountdown = kHintShowTime;
}

void CFishSpawner::process(float dt) {
    // Once the angler is gone, timed spawning stops along with the hint.
    if (!angler) return;
    if (canSpawnLegendary) processHint(dt);
    // The countdown is held, not reset, while the spawner is off or at its cap. As a new delay is
    // drawn after each attempt, a fish lost at the cap is not replaced at once.
    if (spawnCount >= maxSpawnCount || !spawning) return;
    spawnCountdown -= dt;
    if (spawnCountdown > 0.0f) return;
    makeSpawn();
    // Drawn again whether or not a fish was made. With the default delays of 10 and 15, the next
    // attempt comes 10 to 15 seconds later.
    spawnCountdown = fRand(static_cast<float>(minSpawnDelay), maxSpawnDelay);
}
