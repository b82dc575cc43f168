// Characters: the actors that walk, fall and die. So far the class record the
// game base sorts its character list by, and what contact processing reads of
// a character: where its centre of gravity sits and whether it is asked to move.
#pragma once

#include "core/dirmat.h"
#include "entity/actor.h"

class CCharacter : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The frame's presentation after the pose (no character has any yet).
    virtual void processPresentationPostPose(float) {}
    // The centre of gravity, halfway up the character.
    virtual void computeCog() { cog = CVector(0.0f, 0.5f * height, 0.0f); }

    float height = 0.0f;                 // of the collision cylinder, feet
    CVector cog = CVector(0, 0, 0);      // centre of gravity, body space
    CVector controls = CVector(0, 0, 0); // movement input: x sideways, z forward, each -1..1

    static CEntityClassType registryEntry;
    static int fileVersion;
};
