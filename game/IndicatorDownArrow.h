// The floating arrow that points the player at something: it spins about the
// vertical axis, bobs and, asked to, bounces once.
#pragma once

#include "core/dirmat.h"
#include "entity/actor.h"
#include "render/model.h"

class CEntityClassTypeRegistry;

class CIndicatorDownArrow : public CActor {
public:
    static constexpr const char* kModelName = "ui\\bluearrow.smf";
    static constexpr float kNoBounce = 2.0f * kPi + 1.0f;

    CIndicatorDownArrow();
    ~CIndicatorDownArrow() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CIndicatorDownArrow; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    // Fails with the actor base or the model's cache; the arrow never collides
    // nor goes into a checkpoint, and is hidden when invisible by default.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    // Draws the model in the display list's first pass.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo&) override { return false; }
    // Restarts the bob and starts one bounce.
    virtual void bob();

    float spinRate = 1.0f; // radians per second
    CVector basePosition{0.0f, 0.0f, 0.0f};
    CModelInstance model;
    bool defaultInvisible = true;
    float bobPhase = 0.0f;         // radians
    float bouncePhase = kNoBounce; // radians; 2 pi or more: no bounce running
};
