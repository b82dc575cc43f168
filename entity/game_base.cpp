// The game base.

#include "entity/game_base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_path_manip.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "platform/gtfo.h"
#include "render/mini3d.h"

// Keeps the running game's actors, their names, the heroes and the record of recent attacks.
// Actors live in a linked list; name lookups use a sorted array built from it on demand, so code
// that changes the list or a name sets nameIndexStale and the next lookup rebuilds the array.
// Groups and the hero list hold plain actor pointers, which must be dropped when an actor goes
// away. The constructor publishes the object through gGameBase, and the destructor withdraws it.
CGameBase* gGameBase = nullptr;
bool gNonInteractiveMode = false;
CActor* gHeroList[2];
int32_t gHeroCount;
TEntityRef<CActor> gSimActor;
char CGameBase::levelSections[kMaxLevelSections][kLevelSectionSize];

CGameBase::CGameBase()
    : setActorList(new CActor*[kMaxActors]), displayActorList(new CActor*[kMaxActors]),
      characterList(new CActor*[kMaxActors]), waterActorList(new CActor*[kMaxWaterActors]),
      windActorList(new CActor*[kMaxWindActors]), processList(new CActor*[kMaxActors]),
      nameIndex(new CActor*[kMaxActors]) {
    gGameBase = this;
    // The section names are static and outlive the object, so a new game base has to wipe those of
    // the one before.
    std::memset(levelSections, 0, sizeof(levelSections));
    gLevelToLoad[0] = 0;
    resetProcessCandidates();
    resetCheats();
}

// Actors are detached, not deleted; each detach moves the list head on, which ends the loop. The
// arrays hold only pointers, so freeing them leaves the actors untouched.
CGameBase::~CGameBase() {
    while (actorListHead) actorListHead->detachFromList();
    deleteAllCinemats();
    delete[] nameIndex;
    delete[] processList;
    delete[] windActorList;
    delete[] waterActorList;
    delete[] characterList;
    delete[] displayActorList;
    delete[] setActorList;
    // Another game base may have taken over the global since; it is then left alone.
    if (gGameBase == this) gGameBase = nullptr;
}

void CGameBase::resetCheats() {
    std::memset(cheatFlags, 0, sizeof(cheatFlags));
    std::memset(cheatCodes, 0, sizeof(cheatCodes));
}

void CGameBase::reportScriptException(String& text) {
    // Keeps the first report: one failure often brings on others, and later texts must not
    // overwrite it.
    if (scriptExceptionReported) return;
    scriptExceptionReported = true;
    scriptExceptionText = text;
}

// --- enabling ------------------------------------------------------------------------

void CGameBase::enableActor(CActor* actor, bool enable) {
    // Enabling an enabled actor only renews its frame stamp, and disabling a disabled one does
    // nothing, so onEnabled runs on real changes alone.
    if (!actor) return;
    if (actor->enableWord == CActorBase::kEnabled) {
        if (enable)
            actor->lastFrameEnabled = gFrameNumber;
        else
            actor->onEnabled(false);
    } else if (actor->enableWord == CActorBase::kDisabled && enable) {
        // Stamped before onEnabled, so the callback already sees the current frame.
        actor->lastFrameEnabled = gFrameNumber;
        actor->onEnabled(true);
    }
}

void CGameBase::enableActorsInLevelSection(const char* section, bool enable) {
    int number = -1;
    for (int i = 0; section && i < kMaxLevelSections; ++i)
        if (__qel_strnicmp(levelSections[i], section, sizeof(levelSections[i])) == 0 &&
            std::strlen(section) <= sizeof(levelSections[i])) {
            // Sections are numbered from 1: the name in entry 0 belongs to actors whose
            // levelSection is 1.
            number = i + 1;
            break;
        }
    for (CActor* a = actorListHead; a;) {
        // Read before the enable call, which may change the actor's place in the list.
        CActor* const next = a->nextActor;
        if (a->levelSection == number) a->enable(enable);
        a = next;
    }
}

// --- the actor list and names --------------------------------------------------------

void CGameBase::addActorToList(CActor* actor) {
    if (!actor) return;
    // Named before it is linked in, so the search for a free name does not meet the actor itself.
    if (!actor->name[0]) giveActorUniqueName(actor);
    actor->addToEndOfListAt(&actorListEnd);
    nameIndexStale = true;
}

void CGameBase::removeActorFromList(CActor* actor) {
    if (!actor) return;
    nameIndexStale = true;
    // An actor without a prevLink is in no list and must not be detached.
    if (actor->prevLink) actor->detachFromList();
}

void CGameBase::aboutToRemoveActor(CActor* actor) {
    removeFromGroups(actor);
}

void CGameBase::removeFromGroups(CActor* actor) {
    for (int i = 0; i < actorGroups.count; ++i) actorGroups[i].removeByPointer(actor);
    for (int i = 0; i < scriptActorGroups.count; ++i) scriptActorGroups[i]->removeByPointer(actor);
}

void CGameBase::forgetActor(CActor* actor) {
    // Not through the virtual aboutToRemoveActor: only the actor's base part is
    // left, which an override must not be handed.
    removeHero(actor);
    removeFromGroups(actor);
    nameIndexStale = true;
}

void CGameBase::giveActorUniqueName(CActor* actor) {
    // Emptied first so that an old name of this actor, if it is already listed, does not push the
    // number up.
    actor->name[0] = 0;
    const char* base = actor->getClassName();
    if (base[0] == 'C') ++base;
    makeUniqueActorName(actor->name, base);
}

// Continues after the highest number in use: with "Door0", "Door7" and "Door7b" present, base
// "Door" gives "Door8", as "7b" is not a pure number. With no match numbering starts at 0. The
// buffer at out needs 32 bytes.
void CGameBase::makeUniqueActorName(char* out, const char* base) {
    int n = static_cast<int>(std::strlen(base));
    if (n > 30) n = 30;
    long highest = -1;
    for (CActor* a = actorListHead; a; a = a->nextActor) {
        if (__qel_strnicmp(a->name, base, static_cast<size_t>(n)) != 0) continue;
        const char* digits = a->name + n;
        if (*digits < '0' || *digits > '9') continue;
        char* end = nullptr;
        const long number = std::strtol(digits, &end, 10);
        // Very large numbers are passed over, so one odd name does not make all later ones long.
        if (*end == 0 && number > highest && number < kMaxActors * 2L) highest = number;
    }
    nameIndexStale = true;
    char candidate[64];
    // At most one name per actor is taken, so a free number comes within
    // kMaxActors tries.
    for (long number = highest + 1;; ++number) {
        int used = n;
        for (;;) {
            std::snprintf(candidate, sizeof(candidate), "%.*s%ld", used, base, number);
            // The base gives way to the number: 30 characters plus "12" make 32, so the base is
            // cut to 29 and the name fits in 31.
            if (std::strlen(candidate) <= 31 || used == 0) break;
            --used;
        }
        if (std::strlen(candidate) <= 31 && !findActorByName(candidate)) break;
    }
    std::strcpy(out, candidate);
    // The buffer may be the name of a listed actor, which would put the sorted array out of order.
    nameIndexStale = true;
}

namespace {

// Must order names just as findActorByName compares them, or its binary search would miss actors.
int compareNames(const void* a, const void* b) {
    return __qel_strnicmp((*static_cast<CActor* const*>(a))->name, (*static_cast<CActor* const*>(b))->name,
                          32);
}

} // namespace

void CGameBase::updateNameIndex() {
    // Cheap when nothing changed, so each lookup can call it first.
    if (!nameIndexStale) return;
    nameIndexCount = 0;
    for (CActor* a = actorListHead; a; a = a->nextActor) {
        if (nameIndexCount >= kMaxActors) GTFO("Too many actors in situation (max is %d)", kMaxActors);
        nameIndex[nameIndexCount++] = a;
    }
    std::qsort(nameIndex, static_cast<size_t>(nameIndexCount), sizeof(CActor*), compareNames);
    nameIndexStale = false;
}

CActor* CGameBase::findActorByName(const char* name) {
    if (!name || !*name) return nullptr;
    updateNameIndex();
    int lo = 0;
    int hi = nameIndexCount - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = __qel_strnicmp(nameIndex[mid]->name, name, 32);
        if (c == 0) return nameIndex[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Only names sharing the text before the first wildcard are tested. For "door*" among crate0,
// door1, door3 and gate2 the search stops at index 1 and the scan ends at gate2, adding two. A
// pattern that begins with a wildcard has no such text and finds nothing.
int CGameBase::findActorsByWildcard(CActorGroup* group, const char* pattern) {
    if (!group || !pattern) return 0;
    char namePart[kFilePathSize];
    splitFilename(pattern, nullptr, nullptr, namePart, nullptr);
    const size_t prefixLength = std::strcspn(namePart, "?*");
    if (namePart[0] == 0 || prefixLength == 0) return 0;
    updateNameIndex();
    int lo = 0;
    int hi = nameIndexCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // Finds the first name not below the prefix; moving on after an equal one would skip part
        // of the run.
        if (__qel_strnicmp(nameIndex[mid]->name, namePart, prefixLength) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int added = 0;
    for (int i = lo; i < nameIndexCount && __qel_strnicmp(nameIndex[i]->name, namePart, prefixLength) == 0;
         ++i) {
        if (!simplePatternMatch(namePart, nameIndex[i]->name, false)) continue;
        group->add(nameIndex[i]);
        ++added;
    }
    return added;
}

int CGameBase::findActorGroupByName(const char* name) const {
    for (int i = 0; i < actorGroups.count; ++i)
        if (actorGroups[i].hasName(name)) return i;
    return -1;
}

// --- heroes --------------------------------------------------------------------------

bool CGameBase::setHero(CActor* actor, int slot) {
    // Taken out first, so the actor cannot stand in both slots, and a listed hero can still be
    // moved when both are filled.
    if (actor) removeHero(actor);
    if (gHeroCount >= 2) return false;
    if (slot < 0) {
        gHeroList[gHeroCount++] = actor;
    } else if (slot < 2) {
        if (actor) {
            gHeroList[slot] = actor;
            if (slot >= gHeroCount) gHeroCount = slot + 1;
        } else {
            removeHero(gHeroList[slot]);
        }
    }
    return true;
}

void CGameBase::removeHero(CActor* actor) {
    // Closes the gap as it removes: taking A from A, B leaves B in slot 0 and a count of 1.
    // Writing during the loop is sound because kept never passes the slot being read.
    int kept = 0;
    for (CActor* hero : gHeroList)
        if (hero && hero != actor) gHeroList[kept++] = hero;
    for (int i = kept; i < 2; ++i) gHeroList[i] = nullptr;
    gHeroCount = kept;
}

bool CGameBase::isHero(const CActor* actor) const {
    return actor && (gHeroList[0] == actor || gHeroList[1] == actor);
}

float CGameBase::getDistanceSqToClosestHero(const CVector& position) const {
    // Also the answer when there is no hero, and the upper limit of any result.
    float best = 1073676288.0f;
    for (const CActor* hero : gHeroList) {
        if (!hero) continue;
        const CVector d = hero->pos.get() - position;
        // Left squared to spare the root, so callers compare with a squared range: an offset of 3,
        // 4, 0 gives 25.
        const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (sq < best) best = sq;
    }
    return best;
}

// --- the attack history --------------------------------------------------------------

bool CGameBase::actorDamagedByAttack(CActor* actor, int attackId) {
    // Returns true the first time an actor meets an attack and false while that pair is
    // remembered, so one attack counts once per actor.
    for (const SActorDamageHistory& entry : actorDamageHistoryList)
        if (entry.actor == actor && entry.attackId == attackId) return false;
    actorDamageHistoryList[actorDamageHistoryPtr] = {actor, attackId};
    // The ring overwrites its oldest entry, so a pair is forgotten after kDamageHistorySize newer
    // ones.
    actorDamageHistoryPtr = (actorDamageHistoryPtr + 1) % kDamageHistorySize;
    return true;
}

void CGameBase::resetActorAttackHistory() {
    for (SActorDamageHistory& entry : actorDamageHistoryList) entry = {nullptr, 0};
    actorDamageHistoryPtr = 0;
}

int32_t deltaT = 2184; // 1/30 s
int32_t prevDeltaT = 4096;
char gLevelToLoad[256];
