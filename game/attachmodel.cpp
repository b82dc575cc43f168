// The attachment model.

#include "game/attachmodel.h"

#include "entity/veska.h"
#include "render/display_list.h"

// Registers and draws an actor that consists of one model. The constructor names the model,
// setup() caches it and gives the actor its box, and addToDisplayList() submits it between a
// pushed and a popped instance.
int CAttachmentModel::fileVersion = 1;
CEntityClassType CAttachmentModel::registryEntry("CAttachmentModel", &CAttachmentModel::create,
                                                 &CAttachmentModel::fileVersion, 1, &CActor::registryEntry,
                                                 sizeof(CAttachmentModel));

CAttachmentModel::CAttachmentModel() {
    model.setModelName(kModelName);
    // It belongs to whatever it is attached to: checkpoints never keep it.
    actorFlags |= eFlagNoCheckpoint;
}

void CAttachmentModel::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CAttachmentModel", "CActor", -1);
}

bool CAttachmentModel::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    if (!model.cache(error, &warnings, true)) return false;
    // Has to follow the caching, as the box is taken from the loaded model.
    setBoundingBox(model.getBoundingBox());
    return true;
}

CDisplayListNode* CAttachmentModel::addToDisplayList(CDisplayList& list) {
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = model.addToDisplayList(list, options);
    // Balances instance() above; without it, later additions to the list would be placed relative
    // to this actor.
    list.popInstance();
    return node;
}
