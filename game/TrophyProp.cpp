// The trophy prop.

#include "game/TrophyProp.h"

#include <cstring>

#include "core/run.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/FishTables.h"
#include "fish/Territory_Node.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "sdk/os.h"

// Shows a fish from the player's profile as an actor above a prop. setup() finds the catch record
// by class name, works out a body size from it, and then removes, replaces, creates or resizes the
// fish to match; createTrophy() does the spawning. The link runs both ways, as the prop keeps the
// fish in trophy and the fish keeps the prop in owner, so trophy has to be cleared whichever of
// the two goes first.
int CTrophyProp::fileVersion = 1;
CEntityClassType CTrophyProp::registryEntry("CTrophyProp", &CTrophyProp::create, &CTrophyProp::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CTrophyProp));

namespace {

// The level's territory node nearest to a point (the first of a tie), or null.
CTerritoryNode* nearestTerritory(const CVector& at) {
    CTerritoryNode* best = nullptr;
    float bestDistance = 0.0f;
    for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor) {
        auto* node = static_cast<CTerritoryNode*>(CEntity::cast(a, CTerritoryNode::registryEntry.hash));
        if (!node) continue;
        const CVector d = node->pos.get() - at;
        // The squared distance ranks the nodes just as well as the true one, without a square
        // root.
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        // The first node found is taken whatever its distance, so the starting 0 in bestDistance
        // is never compared. After that only a strictly smaller distance replaces it.
        if (!best || distance < bestDistance) {
            best = node;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

void CTrophyProp::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeCString, "Animal Class", "animalClassName",
          ENTITY_MEMBER_OFFSET(CTrophyProp, animalClassName), true, kClassNameSize);
    t.add(P::eDataTypeBool, "Legendary Pedestal", "legendary", ENTITY_MEMBER_OFFSET(CTrophyProp, legendary),
          true, 1);
    t.add(P::eDataTypeFloat, "How far up the trophy should be from me", "animalOffset",
          ENTITY_MEMBER_OFFSET(CTrophyProp, animalOffset), true, 4);
    VeskaVirtualMachine::exportClass("CTrophyProp", "CActor", -1);
}

CTrophyProp::~CTrophyProp() {
    deleteTrophy();
}

void CTrophyProp::deleteTrophy() {
    // Forgotten first: the fish tells its spawner as it goes, and must find
    // nothing left to clear.
    CFish* fish = trophy;
    trophy = nullptr;
    if (fish) deleteActor(fish, true);
}

bool CTrophyProp::getTrophyInfo(TrophyInfo& info) const {
    // Cleared first, so a caller that gets false sees the defaults and not the values of an
    // earlier call.
    info = TrophyInfo();
    if (!trophy) return false;
    const int32_t species = trophy->attributes.species;
    // The range is tested before the table is indexed. A species outside it costs only the name:
    // the other fields are still filled and the result is true.
    info.speciesName = species >= 0 && species < kFishSpeciesCount ? kFishNameEnum[species].name : nullptr;
    info.weight = trophy->attributes.weight;
    info.lake = trophy->trophyLevel;
    info.legendary = trophy->legendary || trophy->bodySize == CFish::eBodySizeLegendary;
    return true;
}

void CTrophyProp::removeRefToSpawnling(CFish* fish) {
    // Another fish leaves the prop as it is. During deleteTrophy() trophy is already null, so the
    // call changes nothing.
    if (fish == trophy) trophy = nullptr;
}

bool CTrophyProp::setup(String& error, CStrList& warnings) {
    CActor::setup(error, warnings);
    actorFlags &= ~(eFlagDrawn | eFlagProcessable);
    // Ends the property's text inside its array: at most 31 characters count, and the lookups and
    // comparisons below stop there.
    animalClassName[kClassNameSize - 1] = 0;
    const TrophyData* record =
        gPlayerProfile ? gPlayerProfile->trophies.getTrophyData(animalClassName) : nullptr;
    // Size 0 means nothing to show. A legendary pedestal looks only at legendaryCaught, so an
    // ordinary catch alone leaves it empty; an ordinary one takes the recorded size.
    int32_t size = 0;
    if (record)
        size = legendary ? (record->legendaryCaught ? CFish::eBodySizeLegendary : 0) : record->bodySize;
    if (size == 0) {
        deleteTrophy();
    } else {
        if (trophy && std::strncmp(trophy->getClassName(), animalClassName, kClassNameSize) != 0)
            deleteTrophy();
        if (!trophy)
            createTrophy(static_cast<CFish::EBodySize>(size), record->display != 0, record);
        else if (trophy->bodySize != size)
            trophy->bodySize = static_cast<CFish::EBodySize>(size);
    }
    if (trophy)
        OSReport("Trophy prop %s shows %s, size %d\n", name, trophy->getClassName(), trophy->bodySize);
    else
        OSReport("Trophy prop %s shows nothing\n", name);
    return true;
}

void CTrophyProp::createTrophy(CFish::EBodySize size, bool, const TrophyData* record) {
    if (!animalClassName[0]) return;
    CTerritoryNode* territory = nearestTerritory(pos.get());
    CVector at = pos.get();
    at.y += animalOffset;
    DynamicString error;
    CEntity* entity = gActorClassRegistry->createByClassName(animalClassName, error);
    // Plain delete fits here because the entity is not yet in the game's actor list. Once it has
    // been added, the failure path uses deleteActor().
    if (!entity || !record) {
        delete entity;
        return;
    }
    CActor* actor = static_cast<CActor*>(entity);
    gGameBase->giveActorUniqueName(actor);
    gGameBase->addActorToList(actor);
    // Only a fish takes these; any other class stops the game below, after
    // its set-up, as every trophy class is a fish.
    CFish* fish = static_cast<CFish*>(CEntity::cast(entity, CFish::registryEntry.hash));
    if (fish) {
        // Territory, level and size are written before set-up, so that set-up already runs with
        // them.
        fish->territory = territory;
        if (size == CFish::eBodySizeLegendary) {
            fish->trophyLevel = record->legendaryLevel;
            fish->bodySize = CFish::eBodySizeLegendary;
        } else {
            fish->trophyLevel = record->level;
            fish->setAttributes(&record->heaviest);
        }
    }
    CStrList warnings;
    if (!actor->setupGracefully(error, warnings)) {
        deleteActor(actor, true);
        return;
    }
    actor->warpToEulerAngles(at, CEulerAngles(0.0f, 0.0f, 0.0f));
    if (!fish) GTFO("Assertion failed: %s", "Tried to make CTrophyPedestal spawn a non-animal trophy!");
    fish->actorFlags |= eFlagNoCheckpoint;
    const CEulerAngles facing = orient.get();
    fish->setPosEulerAngles(nullptr, &facing);
    // The two links are made last: the early returns above leave trophy null, so the prop never
    // holds a fish that was deleted.
    fish->owner = this;
    // Copied after set-up, so the species and weight that getTrophyInfo() reads are the record's,
    // whatever set-up left there.
    fish->attributes = record->heaviest;
    trophy = fish;
}
