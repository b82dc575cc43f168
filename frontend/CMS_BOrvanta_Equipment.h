// The equipment store: the store level's second station. Its main window
// lists lures, reels, rods and lines; lures open a window of the nine lure
// kinds; every kind and each of reels, rods and lines has its own carousel of
// shop cards filled from the shop's stock.
#pragma once

#include "frontend/CMenuActor.h"
#include "ui/CUIElement.h"
#include "ui/MenuCarousel.h"

class CItem;
class CMS_BOrvanta_Equipment;

namespace LodgeEquipmentUI {

// A window whose cancel rides the back path and whose cache caches every
// carousel among its children.
class WindowBase : public GenericTexturedUI::Window {
public:
    explicit WindowBase(CUIElement* parent) : GenericTexturedUI::Window(parent) {}
    void onCancel() override;
    using CUIWindow::cache;
    virtual bool cache(String& error, CStrList& warnings);
};

class MainWindow : public WindowBase {
public:
    using WindowBase::WindowBase;
};

// A button that opens a window or a carousel and gives it the focus.
class StoreButton : public GenericTexturedUI::Button {
public:
    StoreButton(CUIElement* parent, int x, int y, const char* label)
        : GenericTexturedUI::Button(parent, x, y, label) {}
    void onPress() override;

    CUIWindow* target = nullptr;       // the window or carousel opened
    CUIElement* targetFocus = nullptr; // its focus; the target itself when null
    bool hintsOff = false;             // a carousel takes the hints away
};

class LuresButton : public StoreButton {
public:
    using StoreButton::StoreButton;
};
class ReelsButton : public StoreButton {
public:
    using StoreButton::StoreButton;
};
class RodsButton : public StoreButton {
public:
    using StoreButton::StoreButton;
};
class LinesButton : public StoreButton {
public:
    using StoreButton::StoreButton;
};

#define LODGE_LURE_KIND_BUTTON(Name)                                                                         \
    class Name : public StoreButton {                                                                        \
    public:                                                                                                  \
        using StoreButton::StoreButton;                                                                      \
    };
LODGE_LURE_KIND_BUTTON(LuresButtoneCrankbait)
LODGE_LURE_KIND_BUTTON(LuresButtoneJerkbait)
LODGE_LURE_KIND_BUTTON(LuresButtoneTopWater)
LODGE_LURE_KIND_BUTTON(LuresButtoneSpinnerbait)
LODGE_LURE_KIND_BUTTON(LuresButtonePlasticWormLizardGrub)
LODGE_LURE_KIND_BUTTON(LuresButtoneTubeBait)
LODGE_LURE_KIND_BUTTON(LuresButtoneSwimBait)
LODGE_LURE_KIND_BUTTON(LuresButtoneJig)
LODGE_LURE_KIND_BUTTON(LuresButtoneSpoon)
#undef LODGE_LURE_KIND_BUTTON

} // namespace LodgeEquipmentUI

// A shop carousel: cancel returns to the window and button it was opened
// from, with the menu button hints back on.
class StoreCarousel : public CommonInventoryCarousel {
public:
    explicit StoreCarousel(CUIElement* parent) : CommonInventoryCarousel(parent, EINVUI_MODE_SHOP) {}
    void onCancel() override;
    // One card of this carousel's class for a shop item.
    virtual CommonInvCarouselItem* makeCard(int category, int itemIndex, const CItem* item) = 0;

    CUIWindow* returnWindow = nullptr;
    CUIElement* returnButton = nullptr;
};

template <typename Card>
class StoreCarouselOf : public StoreCarousel {
public:
    using StoreCarousel::StoreCarousel;
    CommonInvCarouselItem* makeCard(int category, int itemIndex, const CItem* item) override {
        return new Card(this, category, itemIndex, item, EINVUI_MODE_SHOP);
    }
};

#define LODGE_SHOP_CAROUSEL(Carousel)                                                                        \
    class Carousel##Item : public CommonInvCarouselItem {                                                    \
    public:                                                                                                  \
        using CommonInvCarouselItem::CommonInvCarouselItem;                                                  \
        ~Carousel##Item() override = default;                                                                \
    };                                                                                                       \
    class Carousel : public StoreCarouselOf<Carousel##Item> {                                                \
    public:                                                                                                  \
        using StoreCarouselOf<Carousel##Item>::StoreCarouselOf;                                              \
    };
LODGE_SHOP_CAROUSEL(ReelCarousel)
LODGE_SHOP_CAROUSEL(RodCarousel)
LODGE_SHOP_CAROUSEL(LineCarousel)
LODGE_SHOP_CAROUSEL(eCrankbaitLureCarousel)
LODGE_SHOP_CAROUSEL(eJerkbaitLureCarousel)
LODGE_SHOP_CAROUSEL(eTopWaterLureCarousel)
LODGE_SHOP_CAROUSEL(eSpinnerbaitLureCarousel)
LODGE_SHOP_CAROUSEL(ePlasticWormLizardGrubLureCarousel)
LODGE_SHOP_CAROUSEL(eTubeBaitLureCarousel)
LODGE_SHOP_CAROUSEL(eSwimBaitLureCarousel)
LODGE_SHOP_CAROUSEL(eJigLureCarousel)
LODGE_SHOP_CAROUSEL(eSpoonLureCarousel)
#undef LODGE_SHOP_CAROUSEL

class CMS_BOrvanta_Equipment : public CMenuActor {
public:
    static constexpr int kLureKinds = 9;

    // The lure-kind window, the store's own: its cancel returns to the main
    // window.
    class c_LureCategoryWindow : public GenericTexturedUI::Window {
    public:
        explicit c_LureCategoryWindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {}
        void onCancel() override;
    };

    CMS_BOrvanta_Equipment() = default;
    ~CMS_BOrvanta_Equipment() override = default;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    // The windows, buttons and carousels, the carousels filled from the
    // shop's stock and every move between them wired; nothing cached.
    void buildWidgets();
    void onSelect() override;
    void onUnselect() override;
    Array<menupath_t> listAllPaths() const override;
    bool SrollingHSoundEnabled() override { return false; }
    bool SrollingVSoundEnabled() override { return false; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CEntityHandle<CActor> hPath_back;
    CMenuCameraPath* backPath =
        nullptr; // a level actor like this one: only the level's unload deletes either
    LodgeEquipmentUI::MainWindow* mainWindow = nullptr;
    LodgeEquipmentUI::LuresButton* luresButton = nullptr;
    LodgeEquipmentUI::ReelsButton* reelsButton = nullptr;
    LodgeEquipmentUI::RodsButton* rodsButton = nullptr;
    LodgeEquipmentUI::LinesButton* linesButton = nullptr;
    ReelCarousel* reelCarousel = nullptr;
    RodCarousel* rodCarousel = nullptr;
    LineCarousel* lineCarousel = nullptr;
    c_LureCategoryWindow* lureWindow = nullptr;
    LodgeEquipmentUI::StoreButton* lureButtons[kLureKinds] = {};
    StoreCarousel* lureCarousels[kLureKinds] = {};
};

// The class the store level places.
class CMenuStation_Orvanta_Equipment : public CMS_BOrvanta_Equipment {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_Orvanta_Equipment; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// Fills a shop carousel from the "Shop" inventory of that name with the items
// of the kind (and, for lures, of the lure category; -1 for any).
void fillStoreCarousel(StoreCarousel* carousel, const char* inventory, int kind, int cardCategory,
                       int lureCategory);
