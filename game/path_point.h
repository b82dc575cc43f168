// An invisible marker the AI finds near a position: a box standing on the
// point, type flags, a side and a rule value.
#pragma once

#include "entity/actor.h"

class CEntityClassTypeRegistry;

class CPathPoint : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CPathPoint; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    // The base's set-up; then nothing rests on it, it is not drawn, does not
    // collide and is not processed, and its box stands on its position.
    bool setup(String& error, CStrList& warnings) override;
    bool collideWithMe(CCollisionInfo&) override { return false; }

    // Properties.
    bool leftSide = true;
    uint32_t type = 0; // bits the AI's requested mask must share
    int32_t fleeCellRule = 0;
    CVector size{1, 1, 1}; // feet
};
