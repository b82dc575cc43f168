// The reel on the rod.

#include "angler/fishing_reel.h"

#include "angler/fishing_rod.h"
#include "core/strlist.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "render/display_list.h"
#include "render/material.h"

namespace {
void* createReel() {
    return new CFishingReel;
}

// The model shown before set-up gives the reel its catalogue item.
constexpr const char* kDefaultReelModel = "REELS\\SAMPLE_REEL.smf";
// The most materials a model may have replaced for drawing.
constexpr int kMaxPalette = 16;
} // namespace

int CFishingReel::fileVersion = 1;
CEntityClassType CFishingReel::registryEntry("CFishingReel", createReel, &CFishingReel::fileVersion, 1,
                                             &CActor::registryEntry, sizeof(CFishingReel));

// Only names the model; nothing is cached until setup or switchReel calls cacheModel.
CFishingReel::CFishingReel() {
    staticModel.setModelName(kDefaultReelModel);
}

// Picks which of the two model members is in use: model for a skinned item, staticModel otherwise,
// including when there is no item. Caching, bounds and drawing all branch on this, so they follow
// reelItem together.
bool CFishingReel::skinned() const {
    return reelItem && reelItem->isSkinned();
}

// The item's speed wins; the reel's own field counts only while reelItem is null.
float CFishingReel::getReelSpeed() const {
    return reelItem ? reelItem->reelSpeed : reelSpeed;
}

int CFishingReel::getType() const {
    return reelItem ? static_cast<int>(reelItem->reelType) : 0;
}

bool CFishingReel::cacheModel(String& error, CStrList& warnings) {
    if (skinned()) {
        model.setModelName(reelItem->getModelName());
        return model.cache(error, warnings, false);
    }
    // Without an item the static model keeps the name it already has, at first the constructor's
    // default.
    if (reelItem) staticModel.setModelName(reelItem->getModelName());
    return staticModel.cache(error, &warnings, false);
}

// The item has to be chosen before cacheModel, which takes the model name and the skinned choice
// from it. With no loaded inventory, setup goes on with whatever reelItem already holds.
bool CFishingReel::setup(String& error, CStrList& warnings) {
    if (gInvManager && gInvManager->isLoaded()) {
        CItem* item = gInvManager->getActiveItem("Tackle Box", "Reels");
        // The kind check is what makes the static_cast below valid.
        if (!item || item->getKind() != eItemReel) return false;
        reelItem = static_cast<CItemReel*>(item);
    }
    if (!CActor::setup(error, warnings)) return false;
    if (!cacheModel(error, warnings)) return false;
    setBoundingBox(skinned() ? model.getGoodBoundingBox() : staticModel.getBoundingBox());
    // A reel without a rod still sets up successfully, just unattached.
    if (ownerRod) ownerRod->attachActorToTag(this, CFishingRod::kReelTagName, false);
    return true;
}

void CFishingReel::switchReel(CItemReel* item) {
    if (!item) return;
    reelItem = item;
    DynamicString error;
    CStrList warnings;
    if (!cacheModel(error, warnings) || !skinned()) return;
    // Animation 1 is not set again when channel 0 already has it, but the pose is applied either
    // way.
    if (model.channels[0].animation != 1) model.setAnimation(1, 0.0f, -1.0f, 0);
    model.poseToAnimation();
}

// Swaps materials by name; palette may be used only when this returns true. For example, match -1
// keeps the model's material, 2 takes the item's third, and 5 gives null.
bool CFishingReel::itemPalette(CMaterial** palette, int count, CMaterial* const* modelPalette) const {
    // Without its first material the item draws with the model's own.
    if (!reelItem || !reelItem->getMaterial(0) || count > kMaxPalette) return false;
    for (int i = 0; i < count; ++i) {
        palette[i] = modelPalette[i];
        const CMaterial* own = modelPalette[i];
        if (!own) continue;
        const int match = reelItem->getMaterialMatch(own->name);
        if (match < 0) continue;
        // A match beyond the item's four slots draws without a material.
        palette[i] = match < kItemMaxMaterials ? reelItem->getMaterial(match) : nullptr;
    }
    return true;
}

CDisplayListNode* CFishingReel::addToDisplayList(CDisplayList& list) {
    // Declared outside the branches because the options only point to it, so it must outlive the
    // addToDisplayList calls.
    CMaterial* palette[kMaxPalette];
    CDisplayListNode* node = nullptr;
    instance(list);
    if (skinned()) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        if (model.hasSkeleton()) {
            if (itemPalette(palette, model.paletteCount, model.palette)) options.materials = palette;
            node = model.addToDisplayList(list, options);
        }
    } else if (CModel* m = staticModel.getModelPtr()) {
        SModelRenderOptions options;
        options.setDefaults();
        if (itemPalette(palette, m->materialCount, m->materialPalette)) options.materialPalette = palette;
        node = staticModel.addToDisplayList(list, options);
    }
    // Reached on every path, even when nothing was drawn and node is null; an early return above
    // would leave the instance on the list.
    list.popInstance();
    return node;
}
