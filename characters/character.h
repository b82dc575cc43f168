// Characters: the actors that walk, fall and die. So far the class record the
// game base sorts its character list by.
#pragma once

#include "entity/actor.h"

class CCharacter : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The frame's presentation after the pose (no character has any yet).
    virtual void processPresentationPostPose(float) {}

    static CEntityClassType registryEntry;
    static int fileVersion;
};
