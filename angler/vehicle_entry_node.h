// Vehicle entry nodes: invisible points where an angler on foot boards a boat
// and where one leaving a boat is put ashore. The angler finds them by name
// ("VehicleEntryNode*") and uses their radii and pose.
#pragma once

#include "entity/actor.h"

class CVehicleEntryNode : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CVehicleEntryNode; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    // Draws nothing: the node is invisible in the game.
    void basicDisplayListCallback(SDisplayListCallbackInfo*, void*) override {}

    static CEntityClassType registryEntry;
    static int fileVersion;

    float m_entryRadius = 1.0f; // feet from the node within which an angler boards
    float m_exitRadius = 5.0f;  // feet from the node within which an angler leaves a boat here
};
