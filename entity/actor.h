// The class every placed actor class derives from, and the functions that
// create and delete actors while the game runs.
#pragma once

#include "entity/actor_base.h"

class CDisplayList;
class CDisplayListNode;
class CDeformableModelInstance;
struct SDeformableModelDisplayListData;

class CActor : public CActorBase {
public:
    CActor() = default;
    ~CActor() override = default;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Death, spawning, carrying and sounds: answered by the classes that can.
    virtual int getDeadState() { return 1; }
    virtual bool canSpawn() { return false; }
    virtual void spawn(const CVector& pos, const CEulerAngles& orient) {}
    virtual bool canCarryMe() { return false; }
    virtual void startProcessingSounds() {}
    virtual void stopProcessingSounds() {}

    // Queues the skinned model in two passes, one per part-selection flag,
    // calling back for each node; returns the first node (linked to the second).
    static CDisplayListNode* addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance* model,
                                                         void (*callback)(CDisplayList&, CDisplayListNode*,
                                                                          SDeformableModelDisplayListData*,
                                                                          void*),
                                                         void* userData);

    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;
};

// A complete actor made while the game runs: named, listed, set up and placed;
// null when it cannot be made or set up.
CActor* createActorOfType(const char* className, CVector worldPos);
// The size of the error buffer of createActorOfType's character form.
constexpr int kCreateActorErrorSize = 1024;
// The entity of that class, or null with the registry's message (copied into
// errorOut, empty on success, when given; cut to kCreateActorErrorSize).
CEntity* createActorOfType(const char* className, char* errorOut);
CEntity* createActorOfType(const char* className, String& error);
// Deletes the actor, telling the game base first when asked to.
void deleteActor(CActor* actor, bool tellTheGame);
