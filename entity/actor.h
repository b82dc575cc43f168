// The class every placed actor class derives from.
#pragma once

#include "entity/actor_base.h"

class CActor : public CActorBase {
public:
    CActor() = default;
    ~CActor() override = default;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;
};
