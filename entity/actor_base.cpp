// The actor base.

#include "entity/actor_base.h"

#include "entity/actor.h"

// Both classes are abstract to the class registry: only their subclasses are
// created by name.
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, nullptr, 8, &CEntity::registryEntry,
                                           sizeof(CActorBase));
CEntityClassType CActor::registryEntry("CActor", nullptr, nullptr, 1, &CActorBase::registryEntry,
                                       sizeof(CActor));

CActorBase::~CActorBase() {
    detachFromList();
}

void CActorBase::addToEndOfList(CActor** head) {
    detachFromList();
    CActor** link = head;
    while (*link) link = &(*link)->nextActor;
    *link = static_cast<CActor*>(this);
    prevLink = link;
    nextActor = nullptr;
}

void CActorBase::detachFromList() {
    if (!prevLink) return;
    *prevLink = nextActor;
    if (nextActor) nextActor->prevLink = prevLink;
    prevLink = nullptr;
    nextActor = nullptr;
}

bool isValidPosition(const CVector& v) {
    const auto ok = [](float f) { return f >= -32767.0f && f <= 32767.0f; };
    return ok(v.x) && ok(v.y) && ok(v.z);
}
