// Carousels: windows whose items stand on a ring turned with left and right,
// the item in front taking OK; and the equipment cards built on them, each a
// catalogue item shown as a slowly turning model with its name, price or
// owned count, description and warnings, bought in the store's shop mode and
// equipped in the tackle box's inventory mode.
#pragma once

#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/st_sound_handles.h"
#include "ui/CUIElement.h"

class CItem;
class CMaterial;
class CStrList;
class MenuCarouselItem;
class String;

// What the equipment cards do on OK.
enum EINVUI_MODE : int32_t {
    EINVUI_MODE_SHOP = 0,      // buy from the store's stock
    EINVUI_MODE_INVENTORY = 1, // equip from the tackle box
};

// The equipment categories, by card category number; the inventory names of
// every system.
constexpr int kItemTypeCount = 7;
extern const char* const g_itemTypeNames[kItemTypeCount];

class MenuCarousel : public CUIWindow {
public:
    // The ring's radius in UI units at scale 1, and the background square's side.
    static constexpr float kRingRadius = 20.0f;
    static constexpr float kBackgroundSize = 15.0f;
    static constexpr unsigned int kBackgroundColour = 0xFFC0C0C0u;

    explicit MenuCarousel(CUIElement* parent);
    ~MenuCarousel() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    void Process(float dt) override;
    void onCancel() override {}
    using CUIWindow::cache;
    // Caches the background (fatal when missing), then every item in list
    // order; false at the first item that fails.
    virtual bool cache(String& error, CStrList& warnings);
    virtual void onLeft();
    virtual void onRight();

    // The selected index made an item position: modulo the count, never
    // negative; 0 without items.
    int selectedPosition() const;
    // The child at a position counting every child, or null.
    CUIElement* childAt(int position) const;

    textureStruct background;
    int32_t itemCount = 0; // kept by the items themselves
    float ringPosition = 0.0f;
    int32_t selectedIndex = 0;
    MenuCarouselItem* activeItem = nullptr;
    float itemFade = 0.0f;
    // Left and right repeat on counters of their own.
    int32_t leftRepeatCounter = 0;
    int32_t rightRepeatCounter = 0;

protected:
    void processFade(float dt);
    void drawBackground(float x, float y, float z, float s) const;
};

class MenuCarouselItem : public CUIElement {
public:
    explicit MenuCarouselItem(MenuCarousel* parent);
    ~MenuCarouselItem() override;

    void Render(float, float, float, float) const override {}
    // Only the active item takes OK.
    void ProcessControls() override;
    using CUIElement::cache;
    virtual bool cache(String& error, CStrList& warnings) { return true; }
    virtual void RenderDescription(float x, float y, float z, float scale) const = 0;
    virtual void onPress() {}

    // The parent as a carousel, or null.
    MenuCarousel* carousel() const;
};

class CommonInventoryCarousel : public MenuCarousel {
public:
    static constexpr unsigned int kEmptyTextColour = 0xFFFFF9DDu;
    static constexpr const char* kEmptyText =
        "You do not currently own any of these items. \nPlease head to the "
        "Orvanta Store if you wish to purchase one.";

    CommonInventoryCarousel(CUIElement* parent, EINVUI_MODE mode);

    void Process(float dt) override;
    // Draws and, as the cards draw, takes the focus; the card heading turns
    // with the game's frame time.
    void Render(float x, float y, float z, float scale) const override;

    mutable float cardHeading = 0.0f; // radians, turned as the cards draw
    EINVUI_MODE mode;
};

class CommonInvCarouselItem : public MenuCarouselItem {
public:
    // Flat boxes count at least this high (feet) where their height divides.
    static constexpr float kMinFlatHeight = 0.001f;

    CommonInvCarouselItem(CommonInventoryCarousel* parent, int category, int itemIndex, const CItem* item,
                          EINVUI_MODE mode);
    ~CommonInvCarouselItem() override;

    // The model, turned by the carousel's card heading.
    void Render(float x, float y, float z, float scale) const override;
    void RenderDescription(float x, float y, float z, float scale) const override;
    // The purchase sound, the item's materials, then the model.
    bool cache(String& error, CStrList& warnings) override;
    void onPress() override;
    virtual void onPressShopMode();
    virtual void onPressInvMode();

    // Where the card's model stands for a box (centre c, diagonal L) in the
    // card's mode, without the flat-model rule; see Render.
    struct SPlacement {
        CVector offset;      // added to the model's points before turning
        CEulerAngles angles; // the turn
        CVector position;    // where the turned model stands
        float scale;
    };
    SPlacement placement(float x, float y, float z, const CBoundingBox3D& box) const;

    EINVUI_MODE mode;
    int32_t category;
    int32_t itemIndex;
    const CItem* item;
    // Whether the card draws a skinned model, kept from the item at
    // construction: the inventory may free its items before the menu's cards.
    bool skinned = false;
    mutable CModelInstance staticModel;
    mutable CDeformableModelInstance skinnedModel;
    CMaterial* materials[4] = {};
    HSound purchaseSound;

private:
    const CommonInventoryCarousel* inventoryCarousel() const;
    const CBoundingBox3D& modelBox() const;
};
