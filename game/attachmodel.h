// The simplest placed model: one static model drawn where the actor is, for
// attaching to other actors. It does nothing per frame.
#pragma once

#include "entity/actor.h"
#include "render/model.h"

class CEntityClassTypeRegistry;

class CAttachmentModel : public CActor {
public:
    static constexpr const char* kModelName = "placeholder.smf";

    CAttachmentModel();
    ~CAttachmentModel() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CAttachmentModel; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    // Fails with the actor base or with the model's cache; the actor's box
    // becomes the model's.
    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    CModelInstance model;
};
