// The start station: a resting place for the front end's camera, with no
// panel of its own.
#pragma once

#include "frontend/CMenuActor.h"

class CMS_BStart : public CMenuActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);
    bool setup(String& error, CStrList& warnings) override;

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The class levels place.
class CMenuStation_Start : public CMS_BStart {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_Start; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};
