// The class every placed actor class derives from, and creating and deleting
// actors while the game runs.

#include "entity/actor.h"

#include <cstdio>
#include <cstring>

#include "animation/skeleton_modelinstance.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "render/display_list.h"

// Abstract to the class registry: only its subclasses are created by name.
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       sizeof(CActor));
int CActor::fileVersion = 1;

void CActor::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CActor", "CActorBase", -1);
}

// The two passes use the same options except for the flags: pass 0 asks for the opaque parts, pass
// 1 for the transparent ones. Either pass may give no node, and the callback is then not run for
// it.
CDisplayListNode* CActor::addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance* model,
                                                      void (*callback)(CDisplayList&, CDisplayListNode*,
                                                                       SDeformableModelDisplayListData*,
                                                                       void*),
                                                      void* userData) {
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* nodes[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        SDeformableModelRenderOptions one = options;
        one.opaque = pass == 0;
        one.transparent = pass == 1;
        nodes[pass] = model->addToDisplayList(list, one);
        if (nodes[pass] && callback)
            callback(list, nodes[pass], static_cast<SDeformableModelDisplayListData*>(nodes[pass]->userData),
                     userData);
    }
    // The link runs from the transparent node back to the opaque one. When only one pass gave a
    // node, that node is returned unlinked.
    if (!nodes[0]) return nodes[1];
    if (nodes[1]) nodes[1]->partner = nodes[0];
    return nodes[0];
}

CEntity* createActorOfType(const char* className, String& error) {
    return gActorClassRegistry->createByClassName(className, error);
}

// errorOut must have room for kCreateActorErrorSize bytes. A null message is written as an empty
// string, since %s needs a real pointer.
CEntity* createActorOfType(const char* className, char* errorOut) {
    FastString error;
    CEntity* entity = createActorOfType(className, static_cast<String&>(error));
    if (errorOut)
        std::snprintf(errorOut, kCreateActorErrorSize, "%s", entity || !error.c_str() ? "" : error.c_str());
    return entity;
}

CActor* createActorOfType(const char* className, CVector worldPos) {
    FastString error;
    // The cast is unchecked, so className has to name a class derived from CActor.
    CActor* actor = static_cast<CActor*>(createActorOfType(className, static_cast<String&>(error)));
    if (!actor) return nullptr;
    if (gGameBase) {
        gGameBase->giveActorUniqueName(actor);
        gGameBase->addActorToList(actor);
    }
    CStrList warnings;
    // The actor is already named and listed here, so a failed set-up has to tell the game base
    // before deleting it.
    if (!actor->setupGracefully(error, warnings)) {
        deleteActor(actor, true);
        return nullptr;
    }
    // Placing comes after set-up, which files an enabled actor in the BSP, so that the move can
    // refile it there.
    actor->warpToEulerAngles(worldPos, CEulerAngles(0.0f, 0.0f, 0.0f));
    return actor;
}

void deleteActor(CActor* actor, bool tellTheGame) {
    if (!actor) return;
    // The game base hears of the removal while the actor is still whole.
    if (tellTheGame && gGameBase) gGameBase->aboutToRemoveActor(actor);
    actor->deleteThis();
}
