// The equipment store's station.

#include "frontend/CMS_BOrvanta_Equipment.h"

#include "core/box3d.h"
#include "entity/veska.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "game/gameview_cams.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

#include <initializer_list>

using cams::actorAs;

// Builds the equipment store: a main window leading to reels, rods and lines, and through a second
// window to nine kinds of lures. Items flow from the "Shop" inventory through fillStoreCarousel
// into cards. Movement is wired as data: a button holds the window it opens, a carousel holds the
// window and button it returns to, and moveTo makes each switch. The station's current window
// remembers where the player is. The widgets must be built and filled before setup caches them.
int CMS_BOrvanta_Equipment::fileVersion = 1;
CEntityClassType CMS_BOrvanta_Equipment::registryEntry("CMS_BOrvanta_Equipment", nullptr,
                                                       &CMS_BOrvanta_Equipment::fileVersion, 1,
                                                       &CMenuActor::registryEntry,
                                                       sizeof(CMS_BOrvanta_Equipment));
int CMenuStation_Orvanta_Equipment::fileVersion = 1;
CEntityClassType CMenuStation_Orvanta_Equipment::registryEntry("CMenuStation_Orvanta_Equipment",
                                                               &CMenuStation_Orvanta_Equipment::create,
                                                               &CMenuStation_Orvanta_Equipment::fileVersion,
                                                               1, &CMS_BOrvanta_Equipment::registryEntry,
                                                               sizeof(CMenuStation_Orvanta_Equipment));

namespace {

// The card categories, as indices into g_itemTypeNames.
constexpr int kCardLures = 0, kCardReels = 1, kCardRods = 2, kCardLines = 3;

// An unchecked cast: the element has to belong to a CMS_BOrvanta_Equipment. A null owner stays
// null, and callers test for that.
CMS_BOrvanta_Equipment* storeOf(const CUIElement* e) {
    return static_cast<CMS_BOrvanta_Equipment*>(e->owner);
}

void menuHints(bool on) {
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, on, 0, false, nullptr);
}

// Makes the window current and gives the focus.
void moveTo(CMS_BOrvanta_Equipment* store, CUIWindow* window, CUIElement* focus) {
    if (!store) return;
    store->switchWindow(window);
    // The focus is set after the window has become current. With no element named, the window
    // itself takes it, which suits a carousel, as it has no button to focus.
    store->rootContainer->setfocus(focus ? focus : window);
}

using LodgeEquipmentUI::StoreButton;

// Gives every button class a maker with the same signature, so that plain function pointers can
// stand in the table below.
template <typename Button>
StoreButton* lureKindButton(CUIElement* window, int k, const char* label) {
    return new Button(window, 100, GenericTexturedUI::fy_most_top + k * GenericTexturedUI::fyoffset_unit,
                      label);
}

// One row ties together a lure kind's label, its button and its carousel; the row's position in
// the table is the lure type itself.
struct LureKind {
    const char* label;
    StoreButton* (*makeButton)(CUIElement*, int, const char*);
    StoreCarousel* (*makeCarousel)(CUIElement*);
};

template <typename Carousel>
StoreCarousel* lureCarousel(CUIElement* parent) {
    return new Carousel(parent);
}

using namespace LodgeEquipmentUI;
// The order is part of the data: buildWidgets passes the row number as the lure category, so row
// 3, Spinner Bait, receives the items whose getLureType is 3. Moving a row would put its label on
// other lures.
const LureKind kLureKindTable[CMS_BOrvanta_Equipment::kLureKinds] = {
    {"Crank Bait", &lureKindButton<LuresButtoneCrankbait>, &lureCarousel<eCrankbaitLureCarousel>},
    {"Jerk Bait", &lureKindButton<LuresButtoneJerkbait>, &lureCarousel<eJerkbaitLureCarousel>},
    {"Top Water", &lureKindButton<LuresButtoneTopWater>, &lureCarousel<eTopWaterLureCarousel>},
    {"Spinner Bait", &lureKindButton<LuresButtoneSpinnerbait>, &lureCarousel<eSpinnerbaitLureCarousel>},
    {"Soft Plastics", &lureKindButton<LuresButtonePlasticWormLizardGrub>,
     &lureCarousel<ePlasticWormLizardGrubLureCarousel>},
    {"Tube Bait", &lureKindButton<LuresButtoneTubeBait>, &lureCarousel<eTubeBaitLureCarousel>},
    {"Swim Bait", &lureKindButton<LuresButtoneSwimBait>, &lureCarousel<eSwimBaitLureCarousel>},
    {"Jig", &lureKindButton<LuresButtoneJig>, &lureCarousel<eJigLureCarousel>},
    {"Spoon", &lureKindButton<LuresButtoneSpoon>, &lureCarousel<eSpoonLureCarousel>},
};

int buttonY(int k) {
    return GenericTexturedUI::fy_most_top + k * GenericTexturedUI::fyoffset_unit;
}

} // namespace

// Adds a card for each shop item of the given kind. A negative lureCategory turns off the lure
// type filter, and without an inventory manager the carousel gets no cards.
void fillStoreCarousel(StoreCarousel* carousel, const char* inventory, int kind, int cardCategory,
                       int lureCategory) {
    if (!gInvManager) return;
    const int s = gInvManager->getSystemIndex("Shop");
    const int inv = gInvManager->getInventoryIndex(s, inventory);
    const int count = gInvManager->getItemCount(s, inv);
    for (int i = 0; i < count; ++i) {
        const CItem* item = gInvManager->getItem(s, inv, i);
        // This test has to come before the cast below, which is valid only for lures. For the same
        // reason a caller may pass a lure category only together with eItemLure.
        if (!item || item->getKind() != kind) continue;
        if (lureCategory >= 0 &&
            static_cast<const CItemLure*>(item)->getLureType() != static_cast<uint32_t>(lureCategory))
            continue;
        // The card gets the item's index in the inventory, not its place in the carousel: if items
        // 0, 4 and 7 match, the three cards carry 0, 4 and 7.
        carousel->makeCard(cardCategory, i, item);
    }
}

// --- windows, buttons and carousels --------------------------------------------------------

namespace LodgeEquipmentUI {

void WindowBase::onCancel() {
    CMS_BOrvanta_Equipment* store = storeOf(this);
    // Cancel here leaves the store along the Back path, while cancel in the lure window or a
    // carousel only steps back inside it.
    if (store && store->menuHero) store->menuHero->select(store->backPath);
}

bool WindowBase::cache(String& error, CStrList& warnings) {
    // Looks at direct children only and stops at the first failure. The store's item carousels
    // hang from the root container instead of a window, so setup caches them itself.
    for (CUIElement* c = firstChild; c; c = c->nextSibling)
        if (auto* carousel = dynamic_cast<MenuCarousel*>(c); carousel && !carousel->cache(error, warnings))
            return false;
    return true;
}

void StoreButton::onPress() {
    moveTo(storeOf(this), target, targetFocus);
    // Set on the buttons that open a carousel; the carousel's onCancel turns the hints on again.
    if (hintsOff) menuHints(false);
}

} // namespace LodgeEquipmentUI

void CMS_BOrvanta_Equipment::c_LureCategoryWindow::onCancel() {
    CMS_BOrvanta_Equipment* store = storeOf(this);
    // Focus goes back to the Lures button, the one that opened this window.
    if (store) moveTo(store, store->mainWindow, store->luresButton);
}

void StoreCarousel::onCancel() {
    // buildWidgets must have set both return fields, as they are the carousel's only record of
    // where it was opened from.
    moveTo(storeOf(this), returnWindow, returnButton);
    menuHints(true);
}

// --- the station ---------------------------------------------------------------------------

void CMS_BOrvanta_Equipment::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    // The handle is the store's only path property; setup resolves it into backPath, which the
    // main window's cancel uses.
    t.add(CEntityProperty::eDataTypeHActor, "Back", "hPath_back",
          ENTITY_MEMBER_OFFSET(CMS_BOrvanta_Equipment, hPath_back), true, 4);
    VeskaVirtualMachine::exportClass("CMS_BOrvanta_Equipment", "CMenuActor", -1);
}

void CMenuStation_Orvanta_Equipment::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_Orvanta_Equipment", "CMS_BOrvanta_Equipment", -1);
}

bool CMS_BOrvanta_Equipment::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    backPath = actorAs<CMenuCameraPath>(hPath_back.ptr());
    if (!MenuFont_Cache(error, warnings)) return false;
    if (DynamicString reason; !GenericTexturedUI::cache(reason, warnings)) {
        error.printf("%s can't cache the menu textures: %s", getName(), reason.c_str());
        return false;
    }

    // The carousels and their cards have to exist before the cache calls below can reach them.
    buildWidgets();
    if (!mainWindow->cache(error, warnings)) return false;
    for (StoreCarousel* c : lureCarousels)
        if (!c->cache(error, warnings)) return false;
    // The casts give the three different carousel classes one common pointer type, without which
    // the braced list has no element type to deduce.
    for (StoreCarousel* c :
         {static_cast<StoreCarousel*>(reelCarousel), static_cast<StoreCarousel*>(rodCarousel),
          static_cast<StoreCarousel*>(lineCarousel)})
        if (!c->cache(error, warnings)) return false;

    // A fixed cube, 8 units on a side and centred on the origin, independent of how many cards the
    // carousels hold.
    setBoundingBox(CBoundingBox3D{{-4.0f, -4.0f, -4.0f}, {4.0f, 4.0f, 4.0f}});
    return true;
}

void CMS_BOrvanta_Equipment::buildWidgets() {
    mainWindow = new LodgeEquipmentUI::MainWindow(rootContainer);
    mainWindow->SetTitle("equipment");
    luresButton =
        new LodgeEquipmentUI::LuresButton(mainWindow, GenericTexturedUI::fxoffset, buttonY(0), "Lures");
    reelsButton =
        new LodgeEquipmentUI::ReelsButton(mainWindow, GenericTexturedUI::fxoffset, buttonY(1), "Reels");
    rodsButton =
        new LodgeEquipmentUI::RodsButton(mainWindow, GenericTexturedUI::fxoffset, buttonY(2), "Rods");
    linesButton =
        new LodgeEquipmentUI::LinesButton(mainWindow, GenericTexturedUI::fxoffset, buttonY(3), "Lines");

    // The carousels come before the lure buttons because the second loop points each button at its
    // finished carousel.
    for (int k = 0; k < kLureKinds; ++k) {
        lureCarousels[k] = kLureKindTable[k].makeCarousel(rootContainer);
        // Here k is both the table row and the lure type to let through.
        fillStoreCarousel(lureCarousels[k], "Lures", eItemLure, kCardLures, k);
    }
    reelCarousel = new ReelCarousel(rootContainer);
    rodCarousel = new RodCarousel(rootContainer);
    lineCarousel = new LineCarousel(rootContainer);
    // These inventories hold no lures, so -1 skips the lure type test and the item kind alone
    // decides.
    fillStoreCarousel(reelCarousel, "Reels", eItemReel, kCardReels, -1);
    fillStoreCarousel(rodCarousel, "Rods", eItemRod, kCardRods, -1);
    fillStoreCarousel(lineCarousel, "Lines", eItemLine, kCardLines, -1);

    lureWindow = new c_LureCategoryWindow(rootContainer);
    lureWindow->width = lureWindow->height = 8.0f;
    lureWindow->depth = 0.0f;
    lureWindow->SetTitle("Lures");
    lureWindow->titleOffset = -52;
    // Links each pair in both directions. For k = 3 the Spinner Bait button opens
    // lureCarousels[3], and cancel there returns to the lure window with lureButtons[3] in focus.
    for (int k = 0; k < kLureKinds; ++k) {
        lureButtons[k] = kLureKindTable[k].makeButton(lureWindow, k, kLureKindTable[k].label);
        lureButtons[k]->target = lureCarousels[k];
        lureButtons[k]->hintsOff = true;
        lureCarousels[k]->returnWindow = lureWindow;
        lureCarousels[k]->returnButton = lureButtons[k];
    }

    luresButton->target = lureWindow;
    // The lure window holds buttons, so the first of them gets the focus rather than the window.
    luresButton->targetFocus = lureButtons[0];
    const struct {
        LodgeEquipmentUI::StoreButton* button;
        StoreCarousel* carousel;
    } kinds[] = {{reelsButton, reelCarousel}, {rodsButton, rodCarousel}, {linesButton, lineCarousel}};
    // Reels, rods and lines skip the lure window: their buttons open a carousel directly, and
    // cancel returns to the main window with the same button in focus.
    for (const auto& k : kinds) {
        k.button->target = k.carousel;
        k.button->hintsOff = true;
        k.carousel->returnWindow = mainWindow;
        k.carousel->returnButton = k.button;
    }
    // The starting point for the first visit; onSelect opens whatever window is current.
    currentWindow = mainWindow;
    rootContainer->setfocus(luresButton);
}

void CMS_BOrvanta_Equipment::onSelect() {
    OSReport("Menu station %s selected\n", getName());
    selected = true;
    // Opens the window that was current last, which need not be the main one.
    if (currentWindow) currentWindow->open = true;
    menuHints(true);
    reposition();
}

void CMS_BOrvanta_Equipment::onUnselect() {
    OSReport("Menu station %s left\n", getName());
    selected = false;
    // The window is closed but stays current, so the next onSelect can open it again.
    if (currentWindow) currentWindow->open = false;
    menuHints(false);
}

Array<CMenuActor::menupath_t> CMS_BOrvanta_Equipment::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({backPath, "Back"});
    return paths;
}
