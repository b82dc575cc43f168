// AI nodes: placed spots in a level where a character can go and do something.
// So far the least the fish need of one: the class, creatable by name, its type
// flags, its status and its release. No character may take one yet: the use of
// a node (filters, animation list, events, rest) comes with the characters'
// node interaction.
#pragma once

#include <cstdint>

#include "entity/actor.h"

class CCharacter;

class CAINode : public CActor {
public:
    enum EAINodeStatus : int32_t {
        eAINodeFree = 0,
        eAINodeReserved = 1,
        eAINodeResting = 3,
    };

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    virtual int renderTransparent() { return 0; }
    // Hands the node back: resting after a completed use, free otherwise.
    virtual void release(bool withCompletion) { status = withCompletion ? eAINodeResting : eAINodeFree; }
    // Whether the character may take the node now; no one may yet.
    virtual bool isAvailable(const CCharacter*) const { return false; }
    // Puts the node into a status for a character; true. The computer anglers
    // reserve their fishing spots and free them with it.
    bool setStatus(EAINodeStatus newStatus, CCharacter*) {
        status = newStatus;
        return true;
    }

    uint32_t nodeFlags = 0; // "Type flags": the bits node users test
    EAINodeStatus status = eAINodeFree;
    bool m_bMustPass = false; // "Must Pass this": the node is a gate of a race course

    static CEntityClassType registryEntry;
    static int fileVersion;
};
