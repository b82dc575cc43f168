// The reel on the rod: it shows the equipped reel item's model at the rod's
// "Reel" tag and answers the reel's speed and type.
#pragma once

#include "animation/skeleton_modelinstance.h"
#include "entity/actor.h"
#include "render/model.h"

class CFishingRod;
class CItemReel;

class CFishingReel : public CActor {
public:
    CFishingReel();

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Takes the tackle box's equipped reel, caches its model and hangs itself
    // on the owner rod's "Reel" tag; false when the item is no reel or the
    // model cannot be cached.
    bool setup(String& error, CStrList& warnings) override;
    void process(float) override {}
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    CModelInstance* getModelInstancePtr() override { return skinned() ? nullptr : &staticModel; }
    CDeformableModelInstance* getDFMInstancePtr() override { return skinned() ? &model : nullptr; }

    void switchReel(CItemReel* item);
    // Feet of line per unit of reeling input (the item's; reelSpeed without one).
    float getReelSpeed() const;
    // The item's reel type (EReelType), 0 without one.
    int getType() const;

    // The reel item's model, skinned or static as the item says.
    CDeformableModelInstance model;
    CModelInstance staticModel;
    CItemReel* reelItem = nullptr;
    CFishingRod* ownerRod = nullptr; // set by the rod before the set-up; the rod owns the reel
    float reelSpeed = 1.0f;          // the speed of a reel without an item

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    bool skinned() const;
    // Caches the current item's model; false with the cache's error.
    bool cacheModel(String& error, CStrList& warnings);
    // The model's palette with the item's materials in place of those whose
    // names match; false when the item has no materials to draw with.
    bool itemPalette(CMaterial** palette, int count, CMaterial* const* modelPalette) const;
};
