// A camera path of the front end, leading to the station named as its target.
#pragma once

#include "actors/campath.h"

class CMenuActor;

class CMenuCameraPath : public CCameraPathActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuCameraPath; }
    static void initClass(CEntityClassTypeRegistry* registry);
    // The camera path's set-up, then the target; a path without a target
    // station fails outside the editor.
    bool setup(String& error, CStrList& warnings) override;

    static CEntityClassType registryEntry;
    static int fileVersion;

    CMenuActor* target = nullptr; // the station at the path's end; only the level's unload deletes either
    CEntityHandle<CActor> hTarget;
};
