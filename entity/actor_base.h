// The base of every actor placed in a level. So far the name by which level
// data and scripts find an actor, and its link in the game base's actor list.
#pragma once

#include "core/dirmat.h"
#include "entity/entity.h"

class CActor;

// The world-space range in which actors may stand (feet on each axis).
bool isValidPosition(const CVector& v);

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

    // Bits of the actor flags.
    enum EActorFlags : uint32_t {
        eFlagDrawn = 1,
        eFlagCollides = 4, // takes part in collision queries
        eFlagProcessable = 8,
    };

    char name[32] = {}; // at most 31 characters; empty until named
    uint32_t actorFlags = eFlagDrawn | eFlagProcessable;
    CActor* nextActor = nullptr; // the next actor of the actor list
    CActor** prevLink = nullptr; // the link that points at this actor; null when on no list
};
