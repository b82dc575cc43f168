// The game base's per-frame actor lists: the set, display and character lists,
// the process candidates and the process list, deletion at the frame's safe
// point, network sync and the collision notification queue.

#include <algorithm>
#include <cstring>
#include <functional>

#include "actors/wind_actor.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "game/gameview.h"
#include "game/water_actor_base.h"
#include "physics/collision_kernel.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"
#include "platform/network.h"
#include "world/portal.h"
#include "world/portal_sim.h"

namespace {

// The storage is fixed, so queueing a record allocates nothing, and queueCollisionNotify drops
// whatever comes after the last slot is taken.
SCollisionNotify theCollisionNotifyQueue[CGameBase::kCollisionQueueSize];

// Compares by the type's hash through the entity cast; a null result means the actor is not of
// that type.
bool isA(CActor* actor, const CEntityClassType& type) {
    return CEntity::cast(actor, type.hash) != nullptr;
}

bool processing(const CActor* actor) {
    return (actor->actorFlags & CActorBase::eFlagProcessing) != 0;
}

} // namespace

// Queueing, sorting and delivery all go through this pointer and the count below, not through the
// array itself.
SCollisionNotify* collisionNotifyQueueList = theCollisionNotifyQueue;
int32_t collisionNotifyQueueCount = 0;

// Takes every actor in the linked list, whatever its enableWord, and puts each into the BSP. The
// character, water and wind lists are drawn from setActorList, so they are rebuilt last.
void CGameBase::buildSetActorList() {
    setActorCount = 0;
    for (CActor* a = actorListHead; a; a = a->nextActor) {
        if (setActorCount >= kMaxActors)
            GTFO("CGameBase::buildSetActorList - Too many actors in current set!");
        setActorList[setActorCount++] = a;
        a->insertIntoBsp();
    }
    buildCharacterList();
}

// Lists the enabled actors only, and the drawn ones among them a second time for display. A
// disabled actor leaves the BSP if it is in it; an actor whose enableWord is neither value is left
// out of the lists and its place in the BSP is not touched.
void CGameBase::buildActiveSetActorList() {
    setActorCount = 0;
    displayActorCount = 0;
    for (CActor* a = actorListHead; a; a = a->nextActor) {
        if (a->enableWord == CActorBase::kEnabled) {
            if (setActorCount >= kMaxActors)
                GTFO("CGameBase::buildActiveSetActorList - Too many actors in current set!");
            setActorList[setActorCount++] = a;
            if (a->actorFlags & CActorBase::eFlagDrawn) displayActorList[displayActorCount++] = a;
            // A negative leafIndex marks an actor outside the BSP, so one already inserted is not
            // inserted again each time the lists are built.
            if (a->leafIndex < 0) a->insertIntoBsp();
        } else if (a->enableWord == CActorBase::kDisabled && a->leafIndex >= 0) {
            a->removeFromBsp();
        }
    }
    buildCharacterList();
}

// Sorts setActorList into the typed lists, with the first matching type winning. It also zeroes
// processCount, so after any rebuild of the set list nothing is processed or synced until
// buildActorProcessList has run.
void CGameBase::buildCharacterList() {
    characterCount = waterActorCount = windActorCount = processCount = 0;
    for (int i = 0; i < setActorCount; ++i) {
        CActor* a = setActorList[i];
        if (isA(a, CCharacter::registryEntry)) {
            characterList[characterCount++] = a;
        } else if (isA(a, CWaterActorBase::registryEntry)) {
            if (waterActorCount >= kMaxWaterActors) GTFO("Too many water actors in the set.");
            waterActorList[waterActorCount++] = a;
        } else if (isA(a, CWindActor::registryEntry)) {
            if (windActorCount >= kMaxWindActors) GTFO("Too many wind actors in the set.");
            windActorList[windActorCount++] = a;
        }
    }
}

// Clears every slot, not just those in use. The huge distance makes an empty slot rank as farther
// than any real actor.
void CGameBase::resetProcessCandidates() {
    processCandidateCount = 0;
    for (SProcessCandidate& c : processCandidates) c = {nullptr, 1e30f};
}

// Chooses who is simulated this frame. Heroes take the first candidate slots, the closest living
// characters fill the rest, and the remaining actors in range follow in priority order. Without a
// hero only the candidates are cleared, and the process list is left as it was.
void CGameBase::buildActorProcessList() {
    resetProcessCandidates();
    if (gHeroCount == 0) return;
    for (CActor* hero : gHeroList)
        if (hero && isA(hero, CCharacter::registryEntry))
            processCandidates[processCandidateCount++] = {hero, 0.0f};

    // The reset stands outside the hero loop, so the second hero's update cannot wipe out what the
    // first one's produced.
    if (gPortalSet) {
        gPortalSet->resetSimDistances();
        // A hero slot may be empty (slot 1 set while slot 0 is not).
        for (CActor* hero : gHeroList)
            if (hero) gPortalSet->updateSimDistancesFromPoint(hero->pos.get());
        // Whatever a view showed last frame lives, however far from a hero.
        for (int v = 0; v < gGameViewCount && v < kMaxGameViews; ++v) {
            const CGameView* view = gGameViewList[v];
            if (!view) continue;
            // The view's count is capped to the size of its room array, and each room index is
            // checked below against the loaded set before it is used.
            const int seen = std::min<int>(view->visibleRoomCount, CBaseView::kMaxVisibleRooms);
            for (int r = 0; r < seen; ++r) {
                const int room = view->visibleRooms[r];
                if (room >= 0 && room < gPortalSet->rooms.count)
                    gPortalSet->rooms[room].simulationDistance = 0.0f;
            }
        }
    }

    // The ordinary actors of this frame, before they are sorted by priority.
    static CActor* ordinary[kMaxActors];
    // The array is static to keep kMaxActors pointers off the stack. It still holds last frame's
    // pointers, so only the first ordinaryCount entries may be read.
    int ordinaryCount = 0;
    for (int i = 0; i < setActorCount; ++i) {
        CActor* a = setActorList[i];
        // An actor that is not processable is passed over entirely: neither its sounds nor its
        // processing state change here.
        if (!(a->actorFlags & CActorBase::eFlagProcessable)) continue;
        // Sounds follow the camera, whether or not the actor is simulated.
        const bool nearCamera = gMainView && (a->pos.get() - gMainView->position).length() < a->processRadius;
        // This comes before the range test, so an actor too far from the heroes to be simulated
        // can still be heard near the camera. With no main view, sounds are stopped.
        if (nearCamera)
            a->startProcessingSounds();
        else
            a->stopProcessingSounds();
        // The distance belongs to the actor's room, not to its own position, so a room zeroed
        // above brings in every actor there whose radius is not negative. Without a portal set
        // only actors flagged as always in range pass.
        const bool inRange =
            (a->actorFlags & CActorBase::eFlagAlwaysInRange) ||
            (gPortalSet && roomSimulationDistance(*gPortalSet, a->roomIndex) <= a->processRadius);
        if (!inRange) {
            if (processing(a)) a->stopProcessing(eStopProcessingOutOfRange);
            continue;
        }
        const bool character = isA(a, CCharacter::registryEntry);
        const bool hero = isHero(a);
        // A character whose dead state is 2 or more competes for no candidate slot unless it is a
        // hero; it falls through to the ordinary actors. Living heroes and dead ones alike stop
        // here, as they were entered before the loop.
        if (character && !(a->getDeadState() >= 2 && !hero)) {
            if (hero) continue;
            // The distance stays squared because it is only compared with other squared distances:
            // 3 units away is stored as 9.
            const float d = getDistanceSqToClosestHero(a->pos.get());
            if (processCandidateCount < kMaxProcessCandidates) {
                processCandidates[processCandidateCount++] = {a, d};
                continue;
            }
            // The table is full, so look for the farthest candidate that is strictly farther than
            // this actor, starting past the hero slots and sparing those always in range. With
            // 100, 400 and 225 in the table, a newcomer at 150 takes the place of 400, while one
            // at 500 finds no slot and stays off this frame's list.
            int farthest = -1;
            for (int c = gHeroCount; c < processCandidateCount; ++c) {
                const SProcessCandidate& candidate = processCandidates[c];
                if (candidate.actor && (candidate.actor->actorFlags & CActorBase::eFlagAlwaysInRange))
                    continue;
                if (candidate.distanceSq > d &&
                    (farthest < 0 || candidate.distanceSq > processCandidates[farthest].distanceSq))
                    farthest = c;
            }
            if (farthest >= 0) {
                CActor* replaced = processCandidates[farthest].actor;
                processCandidates[farthest] = {a, d};
                // The loser may still be processing from an earlier frame. One that was not is
                // simply dropped, since candidates are started only after the choice is final.
                if (replaced && processing(replaced)) replaced->stopProcessing(eStopProcessingOutOfRange);
            }
            continue;
        }
        if (!processing(a)) a->startProcessing();
        ordinary[ordinaryCount++] = a;
    }
    // Lower processPriority runs first. The sort is stable, so actors of equal priority keep their
    // setActorList order from frame to frame.
    std::stable_sort(ordinary, ordinary + ordinaryCount, [](const CActor* x, const CActor* y) {
        return x->processPriority < y->processPriority;
    });

    // Candidates go ahead of every ordinary actor, whatever its priority, and are started only now
    // that none can be replaced any more.
    processCount = 0;
    for (int c = 0; c < processCandidateCount; ++c) {
        CActor* a = processCandidates[c].actor;
        if (!processing(a)) a->startProcessing();
        processList[processCount++] = a;
    }
    for (int i = 0; i < ordinaryCount; ++i) processList[processCount++] = ordinary[i];
}

// The flag is tested again for each actor because one processed earlier in the loop may have
// stopped it. gSimActor names the actor being processed and is null between calls.
void CGameBase::processActorProcessList() {
    for (int i = 0; i < processCount; ++i) {
        CActor* a = processList[i];
        gSimActor = a;
        if (processing(a)) a->process(frameTime);
        gSimActor = nullptr;
    }
}

// Does nothing unless a deletion is pending. The pending flag covers all marked actors but is
// cleared after this one list, so the list passed in must hold every marked actor; one left out
// waits until the flag is raised again.
void CGameBase::deleteAllMarkedActorsInList(CActor** list, int count) {
    if (!actorsPendingDeletion) return;
    for (int i = 0; i < count; ++i) {
        CActor* a = list[i];
        if (!a || !(a->actorFlags & CActorBase::eFlagMarkedForDeletion)) continue;
        // Unlinking comes first, while the actor's links can still be read.
        removeActorFromList(a);
        deleteActor(a, true);
    }
    actorsPendingDeletion = false;
}

// Runs in multiplayer only, and not in a frame where no time passes. Actors in the process list
// that have since stopped are skipped; the globals are synced after the actors.
void CGameBase::processNetworkSynchronization() {
    if (!gMultiplayer || frameTime <= 0.0f) return;
    for (int i = 0; i < processCount; ++i)
        if (processing(processList[i])) processList[i]->sync(frameTime);
    theGlobals.sync(frameTime);
}

// --- collision notifications -------------------------------------------------------------

void CGameBase::queueCollisionNotify(const SCollisionNotify& record) {
    // A record without an actor, or one that finds the queue full, is dropped without notice to
    // the caller.
    if (!record.context.entity.actor.get() || collisionNotifyQueueCount >= kCollisionQueueSize) return;
    SCollisionNotify& slot = collisionNotifyQueueList[collisionNotifyQueueCount++];
    // The whole record is copied first, then pointVelocity is overwritten in the slot, so a value
    // the caller put there is not kept.
    slot = record;
    // The notified party's own velocity at the contact, from the body of its
    // geom in the record, or its actor's body; the contact senders fill in the
    // other party's side. Without a body the point is at rest.
    dxBody* body = record.context.geom ? GeomGetBody(record.context.geom.get()) : nullptr;
    if (!body) body = record.context.entity.actor->getODEBody(nullptr);
    slot.pointVelocity = CVector(0.0f, 0.0f, 0.0f);
    if (body) {
        float v[4];
        BodyGetLastPointVel(body, record.point.x, record.point.y, record.point.z, v);
        slot.pointVelocity = CVector(v[0], v[1], v[2]);
    }
}

// Sorting brings each actor's records together so that it is notified once with all of them.
// Records queued for A, B, A become A, A, B: A gets one call with two records, B one call with
// one.
void CGameBase::processCollisionNotify() {
    SCollisionNotify* first = collisionNotifyQueueList;
    // The end is fixed before any actor is notified. A record queued from inside collisionNotify
    // lies past it and goes with the reset below.
    SCollisionNotify* const last = first + collisionNotifyQueueCount;
    // Stable: each actor receives its records in the order they were queued.
    std::stable_sort(first, last, [](const SCollisionNotify& a, const SCollisionNotify& b) {
        // std::less orders unrelated pointers consistently, which the built-in comparison does not
        // guarantee and the sort depends on.
        return std::less<const CActor*>()(a.context.entity.actor.get(), b.context.entity.actor.get());
    });
    while (first < last) {
        CActor* actor = first->context.entity.actor.get();
        SCollisionNotify* run = first;
        while (run < last && run->context.entity.actor.get() == actor) ++run;
        actor->collisionNotify(static_cast<int>(run - first), first);
        first = run;
    }
    resetCollisionNotifyQueue();
}

void CGameBase::resetCollisionNotifyQueue() {
    collisionNotifyQueueCount = 0;
}
