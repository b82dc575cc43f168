// The base of every actor placed in a level. So far the name by which level
// data and scripts find an actor, and its link in the game base's actor list.
#pragma once

#include "entity/entity.h"

class CActor;

class CActorBase : public CEntity {
public:
    CActorBase() = default;
    ~CActorBase() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;

    const char* getName() const { return name; }

    // Leaves any list, then links the actor at the end of the list at head.
    void addToEndOfList(CActor** head);
    // Unlinks the actor from its list.
    void detachFromList();

    char name[32] = {};          // at most 31 characters; empty until named
    CActor* nextActor = nullptr; // the next actor of the actor list
    CActor** prevLink = nullptr; // the link that points at this actor; null when on no list
};
