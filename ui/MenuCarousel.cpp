// Carousels and the equipment cards.

#include "ui/MenuCarousel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "frontend/CMenuActor.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/render_context.h"
#include "ui/InGameMenu.h"
#include "ui/MenuFont.h"
#include "ui/ui_local.h"

// Runs menu carousels, whose cards stand on a ring, and the equipment cards that buy or equip
// tackle. Items count themselves into their carousel, and selectedIndex taken modulo itemCount
// picks the selected child. ProcessControls makes that child the active item, lends it the
// controls and then steps the selection; Process moves the ring and the fade, and Render draws
// from both. The equipment carousel draws just the front card, at full fade. Its cards find their
// item by name in the shop and owned inventories of gInvManager, and a press buys or equips
// depending on the mode.
const char* const g_itemTypeNames[kItemTypeCount] = {
    "Lures", "Reels", "Rods", "Lines", "Boats", "Outboard Motors", "Trolling Motors",
};

namespace {

constexpr float kTwoPi = 2.0f * kPi;
constexpr float kCardTurnRate = 0.2f; // radians per second of frame time, per turn step
// Fade per second, so a full fade takes a third of a second.
constexpr float kItemFadeRate = 3.0f;
constexpr float kRingRate = 5.0f;
constexpr float kDescriptionX = 2.046875f;
constexpr float kSideColumnX = -5.1875f;

constexpr unsigned int kCream = 0xFFF3E6BFu;
constexpr unsigned int kPale = 0xFFFFF9DDu;
constexpr unsigned int kWhite = 0xFFFFFFFFu;

// These index g_itemTypeNames, so the two must keep the same order.
constexpr int kCategoryLures = 0;
constexpr int kCategoryReels = 1;
constexpr int kCategoryRods = 2;
constexpr int kCategoryLines = 3;

// Degrees in, radians out: 90 gives about 1.571.
float degrees(float d) {
    return d * kPi / 180.0f;
}

// The local player's angler: the first hero, when it is one.
CAngler* localAngler() {
    return static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
}

// Null when the first hero is not an angler, so callers test the result.
CFishingRod* localRod() {
    CAngler* angler = localAngler();
    return angler ? angler->GetFishingRod() : nullptr;
}

// Case counts: "worm" is not found in "Worm". A null text contains nothing.
bool contains(const char* text, const char* word) {
    return text && std::strstr(text, word) != nullptr;
}

// A quantity the player holds: unlimited or at least one. -2 (a bad index) is none.
bool held(int quantity) {
    return quantity == -1 || quantity >= 1;
}

// The owned system of a category: the tackle box, or the garage when the
// tackle box has no such inventory.
int ownedSystem(int category) {
    // The range test protects the index into g_itemTypeNames.
    if (!gInvManager || category < 0 || category >= kItemTypeCount) return -1;
    const int tackle = gInvManager->getSystemIndex("Tackle Box");
    if (tackle >= 0 && gInvManager->getInventoryIndex(tackle, g_itemTypeNames[category]) >= 0) return tackle;
    return gInvManager->getSystemIndex("Garage");
}

// A system's inventory of a category, as (system, inventory); -1 when none.
struct SInventoryRef {
    int system = -1;
    int inventory = -1;
    bool valid() const { return system >= 0 && inventory >= 0; }
};

// A bad system or category leaves both indices at -1. A system that lacks the inventory keeps its
// own index beside a negative inventory, so callers ask valid() and do not test the system alone.
SInventoryRef inventoryOf(int system, int category) {
    SInventoryRef r;
    if (!gInvManager || system < 0 || category < 0 || category >= kItemTypeCount) return r;
    r.system = system;
    r.inventory = gInvManager->getInventoryIndex(system, g_itemTypeNames[category]);
    return r;
}

// Matches by name, so a card can find its entry both in the shop and among the owned items.
int indexOf(const SInventoryRef& r, const CItem* item) {
    return r.valid() && item ? gInvManager->getItemIndex(r.system, r.inventory, item->getName()) : -1;
}

// An item that is not listed gives -2, kept apart from -1, which means unlimited.
int quantityOf(const SInventoryRef& r, const CItem* item) {
    const int i = indexOf(r, item);
    return i >= 0 ? gInvManager->getItemQuantity(r.system, r.inventory, i) : -2;
}

// The owned items of a category passing a test, in inventory order.
template <typename Test>
bool anyOwned(int category, int minimum, Test test) {
    const SInventoryRef owned = inventoryOf(ownedSystem(category), category);
    if (!owned.valid()) return false;
    const int n = gInvManager->getItemCount(owned.system, owned.inventory);
    for (int i = 0; i < n; ++i) {
        const int q = gInvManager->getItemQuantity(owned.system, owned.inventory, i);
        // A negative minimum counts whatever held() accepts, unlimited included. With a minimum of
        // 1, an unlimited -1 would fail the plain comparison.
        const bool counts = minimum < 0 ? held(q) : q >= minimum;
        if (counts && test(gInvManager->getItem(owned.system, owned.inventory, i))) return true;
    }
    return false;
}

// The first owned reel (quantity above 0) that fits a rod, or null.
CItemReel* firstFittingReel(const CFishingRod& rod, CItemRod* rodItem) {
    const SInventoryRef owned = inventoryOf(ownedSystem(kCategoryReels), kCategoryReels);
    if (!owned.valid()) return nullptr;
    const int n = gInvManager->getItemCount(owned.system, owned.inventory);
    for (int i = 0; i < n; ++i) {
        // Unlike held(), this passes over an unlimited -1 as well as 0.
        if (gInvManager->getItemQuantity(owned.system, owned.inventory, i) < 1) continue;
        CItem* candidate = gInvManager->getItem(owned.system, owned.inventory, i);
        // The kind is checked before the static_cast, which checks nothing itself.
        if (!candidate || candidate->getKind() != eItemReel) continue;
        CItemReel* reel = static_cast<CItemReel*>(candidate);
        if (rod.reelCompatibility(reel, rodItem)) return reel;
    }
    return nullptr;
}

void showDialog(const char* text, MenuCarousel* carousel, CUIElement* card) {
    if (gInGameDialog)
        gInGameDialog->enableDialog(InGameDialog::kMessage, nullptr, "Attention!", text, carousel, card,
                                    false, false, true);
}

void showMessage(const char* text, int slot, float size) {
    if (gGame)
        gGame->displayMessage(text, 3.0f, slot, -1, -1, eTextAlignCenter, false, kWhite, nullptr, size);
}

// A wrapped text drawn from its top-left corner at depth 0.
void drawWrapped(const char* text, float maxWidth, float wrapScale, float x, float y, float scale,
                 unsigned int colour) {
    char wrapped[512];
    MenuFont_WrapText(text, wrapped, sizeof wrapped, maxWidth, wrapScale, 1, 0);
    MenuFont_DrawString(x, y, 0.0f, scale, colour, wrapped, 0, 1, 2);
}

} // namespace

// --- the carousel ------------------------------------------------------------------------------

MenuCarousel::MenuCarousel(CUIElement* parentElement)
    : CUIWindow(parentElement), background{0, 0, "ui\\orvanta_equipment.tga"},
      itemFade(CEntity::editorMode ? 1.0f : 0.0f) {}

MenuCarousel::~MenuCarousel() {
    // The items go first, while this is still a carousel to them.
    while (firstChild) delete firstChild;
}

bool MenuCarousel::cache(String& error, CStrList& warnings) {
    std::snprintf(background.name, sizeof background.name, "%s", "ui\\orvanta_equipment.tga");
    CMini3D::cacheTextureUngracefully(&background);
    for (CUIElement* child = firstChild; child; child = child->nextSibling) {
        // Children that are not items are skipped, and the first item to fail stops the rest.
        auto* item = dynamic_cast<MenuCarouselItem*>(child);
        if (item && !item->cache(error, warnings)) return false;
    }
    return true;
}

void MenuCarousel::onLeft() {
    const int n = itemCount;
    if (n <= 0) return;
    // In C++ % keeps the sign, hence the added n: from 0 of 5, -1 % 5 is -1, plus 5 is 4, the last
    // item.
    selectedIndex = ((selectedIndex - 1) % n + n) % n;
    // A single item wraps round to itself, so nothing scrolls and no sound starts.
    if (n >= 2) GenericTexturedUI::m_menu_scroll_hsnd.start(nullptr);
}

void MenuCarousel::onRight() {
    const int n = itemCount;
    if (n <= 0) return;
    selectedIndex = ((selectedIndex + 1) % n + n) % n;
    if (n >= 2) GenericTexturedUI::m_menu_scroll_hsnd.start(nullptr);
}

int MenuCarousel::selectedPosition() const {
    const int n = itemCount;
    if (n <= 0) return 0;
    // Taken into range again because itemCount may have dropped since the last step: index 4 with
    // three items left gives 1.
    return (selectedIndex % n + n) % n;
}

// Null past the last child. This counts all children while itemCount counts items, so positions
// match the selection as long as the children are all items.
CUIElement* MenuCarousel::childAt(int position) const {
    CUIElement* child = firstChild;
    for (int i = 0; child && i < position; ++i) child = child->nextSibling;
    return child;
}

void MenuCarousel::ProcessControls() {
    // A shown dialog keeps the input from the carousel and its cards.
    if (gInGameDialog && gInGameDialog->shown) return;
    if (debounceCancel(controls)) {
        onCancel();
        return;
    }
    if (itemCount > 0) {
        // The active item is set here and not in onLeft or onRight, so a step made below reaches
        // activeItem at the next call.
        activeItem = dynamic_cast<MenuCarouselItem*>(childAt(selectedPosition()));
        if (activeItem) {
            // The controls are lent for this one call and taken back, so the item keeps no pointer
            // to them.
            activeItem->controls = controls;
            activeItem->ProcessControls();
            activeItem->controls = nullptr;
        }
    }
    const SAutoRepeatStep step =
        stepAutoRepeat(leftRepeatCounter, rightRepeatCounter, pressedLeft(controls), pressedRight(controls));
    // The repeat helper speaks of up and down; here up is left and down is right.
    if (step.up) onLeft();
    if (step.down) onRight();
}

void MenuCarousel::processFade(float dt) {
    // In the editor the constructor starts the fade at 1, and it stays there.
    if (CEntity::editorMode) return;
    const float target = open ? 1.0f : 0.0f;
    // The step stops at the target: with dt 0.1 the move is 0.3, and 0.8 becomes 1.0, not 1.1.
    // CommonInventoryCarousel::Render compares the fade with exactly 1, so it has to land there.
    const float move = kItemFadeRate * dt;
    if (itemFade < target)
        itemFade = itemFade + move > target ? target : itemFade + move;
    else if (itemFade > target)
        itemFade = itemFade - move < target ? target : itemFade - move;
    itemFade = itemFade < 0.0f ? 0.0f : itemFade > 1.0f ? 1.0f : itemFade;
}

void MenuCarousel::Process(float dt) {
    // Without items the ring stays where it is: there is no target to turn to.
    if (itemCount > 0) {
        // Measured in turns: position 2 of 5 gives -0.4, which cancels that child's own 2/5 in
        // Render and brings it to angle 0, the front.
        const float target = -static_cast<float>(selectedPosition()) / static_cast<float>(itemCount);
        // Covers a share of the remaining distance, so the ring slows as it arrives: at dt 0.02 it
        // closes a tenth of the gap.
        ringPosition += kRingRate * dt * (target - ringPosition);
    }
    processFade(dt);
    CUIWindow::Process(dt);
}

void MenuCarousel::drawBackground(float x, float y, float z, float s) const {
    CMini3D::texture(const_cast<textureStruct*>(&background), 0);
    // x and y are the middle of the picture, so the quad starts half a side away from them.
    const float side = kBackgroundSize * s;
    DrawQuadUV(x - 0.5f * side, y - 0.5f * side, z, side, side, 0.0f, 0.0f, 1.0f, 1.0f, kBackgroundColour,
               false);
}

void MenuCarousel::Render(float x, float y, float z, float scale) const {
    if (!open) return;
    // The fade scales the whole carousel, so it grows as it opens.
    const float s = scale * itemFade;
    if (s < kMinScale) return;
    const float zz = z + depth * s;
    drawBackground(x, y, zz, s);
    if (activeItem) activeItem->RenderDescription(x, y, zz, s);
    const int n = itemCount;
    if (n <= 0) return;
    int i = 0;
    for (const CUIElement* child = firstChild; child; child = child->nextSibling, ++i) {
        // The children share one full turn. With four of them and the ring at 0, child 0 has the
        // smallest z, and child 1, a quarter turn on, stands at x plus the scaled radius.
        const float a = kTwoPi * (ringPosition + static_cast<float>(i) / static_cast<float>(n));
        child->Render(x + kRingRadius * s * std::sin(a), y, zz - kRingRadius * s * std::cos(a), s);
    }
}

// --- the carousel's items ----------------------------------------------------------------------

MenuCarouselItem::MenuCarouselItem(MenuCarousel* parentCarousel) : CUIElement(parentCarousel) {
    // The destructor takes this back, which keeps itemCount in step with the living items.
    if (parentCarousel) ++parentCarousel->itemCount;
}

MenuCarouselItem::~MenuCarouselItem() {
    MenuCarousel* owner = carousel();
    if (!owner) return;
    --owner->itemCount;
    // If this item is the active one, the pointer must not outlive it: the next sibling takes
    // over, else the previous one, else null. The siblings are read here, while the item is still
    // linked.
    if (owner->activeItem != this) return;
    MenuCarouselItem* next = dynamic_cast<MenuCarouselItem*>(nextSibling);
    owner->activeItem = next ? next : dynamic_cast<MenuCarouselItem*>(prevSibling);
}

MenuCarousel* MenuCarouselItem::carousel() const {
    return dynamic_cast<MenuCarousel*>(parent);
}

void MenuCarouselItem::ProcessControls() {
    const MenuCarousel* owner = carousel();
    // Inside a carousel just the active item answers; an item without one answers for itself.
    if (owner && owner->activeItem != this) return;
    if (debounceOK(controls)) onPress();
}

// --- the equipment carousel --------------------------------------------------------------------

CommonInventoryCarousel::CommonInventoryCarousel(CUIElement* parentElement, EINVUI_MODE carouselMode)
    : MenuCarousel(parentElement), mode(carouselMode) {}

// Sets the ring straight onto the selected card, with no glide. It repeats the fade and window
// steps of MenuCarousel::Process, since calling that as well would fade twice in a frame.
void CommonInventoryCarousel::Process(float dt) {
    ringPosition =
        itemCount > 0 ? -static_cast<float>(selectedPosition()) / static_cast<float>(itemCount) : 0.0f;
    processFade(dt);
    CUIWindow::Process(dt);
}

void CommonInventoryCarousel::Render(float x, float y, float z, float scale) const {
    if (!open) return;
    const float frameTime = gGame ? gGame->frameTime : 0.0f;
    // Comes before the test on s, so the cards keep turning while the carousel is still too small
    // to draw.
    cardHeading = wrapPi(cardHeading + kCardTurnRate * frameTime);
    const float s = scale * itemFade;
    if (s < kMinScale) return;
    const float zz = z + depth * s;
    drawBackground(x, y, zz, s);
    CommonInventoryCarousel& self = const_cast<CommonInventoryCarousel&>(*this);
    // With no card to take the focus, the carousel takes it itself. An empty shop does not come in
    // here and shows no such text.
    if (mode == EINVUI_MODE_INVENTORY && itemCount <= 0) {
        char wrapped[512];
        MenuFont_WrapText(kEmptyText, wrapped, sizeof wrapped, 9.5f, s, 1, 0);
        DrawText(x + kDescriptionX * s, y - s, zz, s, wrapped, kEmptyTextColour, 0, 1);
        if (root) root->setfocus(&self);
        return;
    }
    // A second step in the same frame, skipped for an empty inventory: a frame time of 0.05 turns
    // the cards by 0.01 twice, 0.02 radians in all.
    cardHeading = wrapPi(cardHeading + kCardTurnRate * frameTime);
    const int n = itemCount;
    if (n > 0) {
        // Half the angle between neighbours bounds the front. With six cards at scale 1, the
        // selected one reaches the full radius, its neighbours at 60 degrees half of it, and the
        // threshold is 0.87 of it. With one card the cosine is -1, so that card passes.
        const float threshold = kRingRadius * std::cos(kPi / static_cast<float>(n));
        int i = 0;
        for (CUIElement* child = firstChild; child; child = child->nextSibling, ++i) {
            const float a = kTwoPi * (ringPosition + static_cast<float>(i) / static_cast<float>(n));
            const float front = kRingRadius * s * std::cos(a);
            // No card is drawn before the fade is complete; the focus then goes to the card that
            // passes.
            if (itemFade != 1.0f || !(front >= threshold)) continue;
            child->Render(x + kRingRadius * s * std::sin(a), y, zz - front, s);
            if (root) root->setfocus(child);
        }
    }
    if (itemFade == 1.0f && activeItem) activeItem->RenderDescription(x, y, zz, s);
}

// --- the equipment cards -----------------------------------------------------------------------

CommonInvCarouselItem::CommonInvCarouselItem(CommonInventoryCarousel* parentCarousel, int cardCategory,
                                             int index, const CItem* cardItem, EINVUI_MODE cardMode)
    : MenuCarouselItem(parentCarousel), mode(cardMode), category(cardCategory), itemIndex(index),
      item(cardItem) {
    if (!gInvManager || !item) return;
    // Chooses which of the two models gets the name. The destructor goes by this flag, not by the
    // item, when it cleans up.
    skinned = item->isSkinned();
    if (skinned)
        skinnedModel.setModelName(item->getModelName());
    else
        staticModel.setModelName(item->getModelName());
}

CommonInvCarouselItem::~CommonInvCarouselItem() {
    if (skinned) skinnedModel.Cleanup();
    for (CMaterial*& m : materials) {
        // Gives back the reference that cache took through loadByName.
        if (m) CMaterialCache::removeReference(m);
        m = nullptr;
    }
}

const CommonInventoryCarousel* CommonInvCarouselItem::inventoryCarousel() const {
    return dynamic_cast<const CommonInventoryCarousel*>(parent);
}

bool CommonInvCarouselItem::cache(String& error, CStrList& warnings) {
    purchaseSound.cache("purchase", warnings);
    if (!item) return true;
    const CBaseItem* base = item->getBaseItem();
    // A card handles at most four materials.
    const int n = base->materialCount < 4 ? base->materialCount : 4;
    for (int i = 0; i < n; ++i) {
        const CMaterial* source = item->getMaterial(i);
        // A filled slot is kept, so caching again does not load the same material a second time.
        if (!source || materials[i]) continue;
        DynamicString why;
        // Trouble with a material goes into why and does not fail the card: the slot stays null
        // and Render keeps the mesh's own material.
        CMaterial* own = CMaterialCache::loadByName(item->getMaterialName(i), 1, why);
        if (!own) continue;
        // Gives the loaded material the settings of the item's own; when both are the same object
        // there is nothing to copy.
        if (own != source) static_cast<CMaterialGen2&>(*own) = static_cast<const CMaterialGen2&>(*source);
        own->cache(why, &warnings);
        materials[i] = own;
    }
    if (item->isSkinned()) {
        if (!skinnedModel.cache(error, warnings, false)) return false;
        // Animation 1 exists only when there are at least two. It is not set again when channel 0
        // already has it, so a repeated cache leaves the pose alone.
        if (skinnedModel.hasSkeleton() && skinnedModel.getSkeletonPtr()->animationCount > 1 &&
            skinnedModel.channels[0].animation != 1) {
            skinnedModel.setAnimation(1, 0.0f, -1.0f, 0);
            skinnedModel.poseToAnimation();
        }
        return true;
    }
    return staticModel.cache(error, &warnings, false);
}

const CBoundingBox3D& CommonInvCarouselItem::modelBox() const {
    return item && item->isSkinned() ? skinnedModel.getGoodBoundingBox() : staticModel.getBoundingBox();
}

// Works out scale, offset, angles and position for drawing the model. c is the middle of its box
// and L the diagonal, and the distances grow with L to suit the item's size. The flat case at the
// end replaces everything set before it, the spoon's angles included.
CommonInvCarouselItem::SPlacement CommonInvCarouselItem::placement(float x, float y, float z,
                                                                   const CBoundingBox3D& box) const {
    const CommonInventoryCarousel* owner = inventoryCarousel();
    const float heading = owner ? owner->cardHeading : 0.0f;
    const CVector c = (box.min + box.max) * 0.5f;
    const float L = (box.max - box.min).length();
    const char* name = item ? item->getName() : "";
    const bool worm = contains(name, "worm");

    SPlacement p;
    p.scale = 5.0f / 6.0f;
    // Brings the middle of the box to the origin, so the model turns about its middle and not
    // about its own origin.
    p.offset = CVector(-c.x, -c.y, -c.z);
    // Lines stand still; the other categories turn with the heading shared by the whole carousel.
    p.angles = CEulerAngles(0.0f, category == kCategoryLines ? 0.0f : heading, 0.0f);
    // This lure gets a fixed pitch and heading and spins by the bank angle instead.
    if (contains(name, "weedless spoon")) {
        p.offset = c + CVector(0.0f, box.max.y - box.min.y, 0.0f);
        p.angles = CEulerAngles(degrees(-120.0f), degrees(90.0f), heading);
    }
    if (mode == EINVUI_MODE_SHOP) {
        // The position is built in world space and w2b then takes it into the menu actor's own
        // space. Without an actor the direction is plain +z and the result is used as it is.
        const CVector camera = gMainView ? gMainView->position : CVector(0.0f, 0.0f, 0.0f);
        const CActor* menuActor = owner && owner->owner ? owner->owner : nullptr;
        CVector d = menuActor ? menuActor->pos.get() - camera : CVector(0.0f, 0.0f, 1.0f);
        // The test avoids a division by zero when the actor stands at the camera; d then stays
        // zero.
        if (d.length() > 0.0f) d = d * (1.0f / d.length());
        const CVector world = camera - d * ((worm ? 2.0f : 3.0f) * L) +
                              (worm ? CVector(x + 0.66f * L, y - 0.013f * L, z + 20.0f)
                                    : CVector(x + L, y - 0.02f * L, z + 20.0f));
        p.position = menuActor ? menuActor->w2b(world) : world;
    } else {
        // For L = 4 a worm lands at x + 1.32 and z + 16, any other item at x + 2 and z + 20.
        p.position = worm ? CVector(x + 0.33f * L, y - 0.013f * L, z + 8.0f + 2.0f * L)
                          : CVector(x + 0.5f * L, y - 0.02f * L, z + 8.0f + 3.0f * L);
    }

    // Flat models: no centring, no scaling, a fixed tilt.
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    // Flat means a height under a tenth of the width or, failing that, of the depth: 10 wide and
    // 0.5 high gives 0.05. The tests for more than 0 keep the divisions valid.
    const bool caseA = dx > 0.0f && dy / dx < 0.1f;
    const bool caseB = !caseA && dz > 0.0f && dy / dz < 0.1f;
    if (!caseA && !caseB) return p;
    // The positions below divide by h, so a model with no thickness uses kMinFlatHeight.
    const float h = dy > kMinFlatHeight ? dy : kMinFlatHeight;
    p.scale = 1.0f;
    p.offset = CVector(0.0f, 0.0f, 0.0f);
    p.angles = CEulerAngles(degrees(-4.5f), degrees(-7.5f), heading);
    const float shift = 0.05f * (caseA ? c.x : c.z);
    if (mode == EINVUI_MODE_SHOP) {
        const CVector camera = gMainView ? gMainView->position : CVector(0.0f, 0.0f, 0.0f);
        const CActor* menuActor = owner && owner->owner ? owner->owner : nullptr;
        CVector d = menuActor ? menuActor->pos.get() - camera : CVector(0.0f, 0.0f, 1.0f);
        if (d.length() > 0.0f) d = d * (1.0f / d.length());
        const float k = caseA ? 0.05f / h : 0.24f;
        const CVector world = camera - d * (k * L) + CVector(x, y, z + 20.0f);
        p.position =
            (menuActor ? menuActor->w2b(world) : world) + CVector(0.05f * (caseA ? c.y : c.z), 0.0f, 0.0f);
    } else {
        // The thinner the model, the larger its z: L = 10 gives z + 8.5 for h = 0.5 and z + 10 for
        // h = 0.25.
        p.position = CVector(x + shift, y, z + 7.0f + 0.075f / h * L);
    }
    return p;
}

// The scale passed by the carousel is not used: the size comes from placement, and the equipment
// carousel calls this only at full fade.
void CommonInvCarouselItem::Render(float x, float y, float z, float) const {
    if (!item) return;
    const bool skinned = item->isSkinned();
    if (skinned ? !skinnedModel.hasSkeleton() : !staticModel.hasModel()) return;
    const SPlacement p = placement(x, y, z, modelBox());

    CMatrix turn;
    turn.genMatrix(p.angles);
    CMatrix placed = turn;
    float* m = &placed.m0;
    // Relies on CMatrix storing its nine floats in a row from m0.
    for (int i = 0; i < 9; ++i) m[i] *= p.scale;
    // The offset goes through the scaled turn, so with an offset of -c the middle of the box ends
    // up at p.position, whatever the angles.
    const CVector at = p.position + placed.xformB2I(p.offset);

    // The item's materials replace the meshes' materials they match.
    CMaterial* palette[64] = {};
    CMaterial** paletteUsed = nullptr;
    const CModel* model = skinned ? nullptr : staticModel.getModelPtr();
    // A model with more than 64 materials would overrun the array, so it is drawn without a
    // replacement palette, as a skinned one is.
    if (model && model->materialCount <= 64) {
        for (int i = 0; i < model->materialCount; ++i) {
            CMaterial* own = model->materialPalette[i];
            const int match = own ? item->getMaterialMatch(own->name) : -1;
            palette[i] = match >= 0 && materials[match] ? materials[match] : own;
        }
        paletteUsed = palette;
    }

    CSaveBlendEnable blend;
    CSaveLightEnable lighting;
    CMini3D::blendFlag = 0;
    CMini3D::setLightEnable(0);
    CMini3D::setAmbientLight(1.0f, 1.0f, 1.0f);
    // Paired with instanceRestore at the end, so no return may come between the two.
    CMini3D::instance(placed, at);
    if (skinned) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        skinnedModel.render(options);
    } else {
        SRenderContext context;
        context.reset();
        SModelRenderOptions options;
        options.setDefaults();
        options.materialPalette = paletteUsed;
        staticModel.render(context, options);
    }
    CMini3D::instanceRestore();
}

void CommonInvCarouselItem::RenderDescription(float x, float y, float z, float s) const {
    if (!gInvManager || !item) return;
    const int ownedSys = ownedSystem(category);
    const SInventoryRef owned = inventoryOf(ownedSys, category);
    const SInventoryRef shop = inventoryOf(gInvManager->getSystemIndex("Shop"), category);
    // Name, price and description follow the mode, while the count further down is the owned one
    // in both modes.
    const SInventoryRef& texts = mode == EINVUI_MODE_SHOP ? shop : owned;
    char line[512];

    // The category.
    const char* categoryName =
        shop.valid() ? gInvManager->getInventoryName(shop.system, shop.inventory) : nullptr;
    // Used when the shop has no inventory for the category or gives no name for it.
    if (!categoryName && category >= 0 && category < kItemTypeCount) categoryName = g_itemTypeNames[category];
    if (categoryName)
        MenuFont_DrawString(x - 3.0f * s, y + 3.4f * s, 0.0f, 1.6f * s, kCream, categoryName, 0, 1, 2);

    // One of the lure kind and the warnings.
    CFishingRod* rod = localRod();
    // At most one branch of this chain runs, so a lure shows its kind and any other item no more
    // than one warning.
    if (category == kCategoryLures && item->getKind() == eItemLure) {
        const uint32_t kind = static_cast<const CItemLure*>(item)->getLureType();
        // Guards the index into kLureCategories.
        if (kind < 9) {
            char wrapped[512];
            MenuFont_WrapText(CItemLure::kLureCategories[kind], wrapped, sizeof wrapped, 4.0f, 0.9f * s, 1,
                              0);
            const float h = MenuFont_TextHeight(wrapped, 0);
            MenuFont_DrawString(x, y + (3.35f + h / 2.0f) * s, 0.0f, 0.9f * s, kCream, wrapped, 0, 1, 2);
        }
    } else if (mode == EINVUI_MODE_SHOP && item->getKind() == eItemReel) {
        const int type = static_cast<const CItemReel*>(item)->getType();
        // The minimum of -1 lets unlimited rods count too. One held rod of the reel's type is
        // enough to drop the warning.
        const bool rodTakesIt = anyOwned(kCategoryRods, -1, [type](const CItem* r) {
            return r && r->getKind() == eItemRod && static_cast<const CItemRod*>(r)->getReelType() == type;
        });
        if (!rodTakesIt) {
            std::snprintf(line, sizeof line,
                          "Warning: You will need to purchase a %s rod before you can use this reel.",
                          type == 1   ? "Trigger"
                          : type == 2 ? "Spinning"
                                      : "(unknown)");
            drawWrapped(line, 9.5f, 0.75f * s, x - 2.0f * s, y - 2.0f * s, 0.75f * s, kPale);
        }
    } else if (mode == EINVUI_MODE_SHOP && item->getKind() == eItemRod) {
        const int type = static_cast<const CItemRod*>(item)->getReelType();
        const bool reelFits = anyOwned(kCategoryReels, -1, [type](const CItem* r) {
            return r && r->getKind() == eItemReel && static_cast<const CItemReel*>(r)->getType() == type;
        });
        if (!reelFits) {
            std::snprintf(line, sizeof line,
                          "Warning: You will need to purchase a %s reel before you can use this rod.",
                          CItemReel::ReelCategoryText(static_cast<CItemReel::EReelCategory>(type)));
            drawWrapped(line, 9.5f, 0.75f * s, x - 2.0f * s, y - 2.0f * s, 0.75f * s, kPale);
        }
    } else if (mode == EINVUI_MODE_INVENTORY && item->getKind() == eItemReel && rod) {
        CItemReel* reel = const_cast<CItemReel*>(static_cast<const CItemReel*>(item));
        if (!rod->reelCompatibility(reel, nullptr)) {
            // Type 0 stands in when the rod has no rod item to ask.
            const int type = rod->rodItem ? rod->rodItem->getReelType() : 0;
            std::snprintf(line, sizeof line, "Invalid reel. You must select a %s reel for this rod.",
                          CItemReel::ReelCategoryText(static_cast<CItemReel::EReelCategory>(type)));
            drawWrapped(line, 9.5f, 0.9f * s, x - 2.0f * s, y - 2.0f * s, 0.9f * s, kPale);
        }
    } else if (mode == EINVUI_MODE_INVENTORY && item->getKind() == eItemRod && rod) {
        CItemRod* rodItem = const_cast<CItemRod*>(static_cast<const CItemRod*>(item));
        // Drawing has an effect here: a rod that has a fitting reel is switched to. The comparison
        // with rod->rodItem spares the call when that rod is already in hand, which matters
        // because this runs each time the card is described.
        if (!firstFittingReel(*rod, rodItem)) {
            std::snprintf(
                line, sizeof line, "You cannot use this rod until you purchase a %s reel.",
                CItemReel::ReelCategoryText(static_cast<CItemReel::EReelCategory>(rodItem->getReelType())));
            drawWrapped(line, 9.5f, 0.9f * s, x - 2.0f * s, y - 2.5f * s, 0.7f * s, kPale);
        } else if (rod->rodItem != rodItem) {
            // Browsing the rods puts the described rod in the angler's hand.
            rod->switchRod(rodItem);
        }
    }

    // The name, price or equipped mark, count, description, cash and question.
    const int textIndex = indexOf(texts, item);
    const char* itemName =
        textIndex >= 0 ? gInvManager->getItemName(texts.system, texts.inventory, textIndex) : item->getName();
    char wrapped[512];
    MenuFont_WrapText(itemName, wrapped, sizeof wrapped, 7.0f, 0.7f * s, 1, 0);
    DrawText(x + kDescriptionX * s, y + 1.9f * s, z, 0.7f * s, wrapped, kPale, 0, 1);

    if (mode == EINVUI_MODE_SHOP) {
        const double price = textIndex >= 0
                                 ? gInvManager->getItemCost(texts.system, texts.inventory, textIndex)
                                 : item->getPrice();
        std::snprintf(line, sizeof line, "$%.2f", price);
        DrawText(x + kDescriptionX * s, y - 3.5f * s, z, 1.2f * s, line, kWhite, 0, 1);
    } else if (owned.valid()) {
        const int active = gInvManager->getActiveItem(owned.system, owned.inventory);
        // Compares the objects and not their names, so another object with the same name is not
        // marked.
        if (active >= 0 && gInvManager->getItem(owned.system, owned.inventory, active) == item)
            DrawText(x + kDescriptionX * s, y - 3.5f * s, z, 1.2f * s, "Equipped", kWhite, 0, 1);
    }

    // An item that is not listed comes back as -2 and is shown as 0.
    const int quantity = quantityOf(owned, item);
    if (quantity == -1)
        std::snprintf(line, sizeof line, "%s", "UNLIMITED");
    else
        std::snprintf(line, sizeof line, "%d", quantity < 0 ? 0 : quantity);
    // Half the measured height is added to the position: at scale 1 a height of 1 puts the count
    // at y + 0.890625.
    const float countHeight = MenuFont_TextHeight(line, 0);
    DrawText(x + kSideColumnX * s, y + (0.390625f + countHeight / 2.0f) * s, z, 0.9f * s, line, kWhite, 0, 1);

    const char* description =
        textIndex >= 0 ? gInvManager->getItemDesc(texts.system, texts.inventory, textIndex) : item->getDesc();
    MenuFont_WrapText(description, wrapped, sizeof wrapped, 9.5f, 0.75f * s, 1, 0);
    DrawText(x + kDescriptionX * s, y - 4.3f * s, z, 0.75f * s, wrapped, kPale, 0, 1);

    std::snprintf(line, sizeof line, "$%.02f",
                  gPlayerProfile ? static_cast<double>(gPlayerProfile->cash) : 0.0);
    DrawText(x + kSideColumnX * s, y - 1.5f * s, z, 0.9f * s, line, kWhite, 0, 1);
    DrawText(x + kSideColumnX * s, y - 2.7f * s, z, 0.7f * s,
             mode == EINVUI_MODE_SHOP ? "purchase?" : "equip?", kWhite, 0, 1);
}

void CommonInvCarouselItem::onPress() {
    // Tested here for both handlers, which use gInvManager without a test of their own.
    if (!gInvManager) return;
    if (mode == EINVUI_MODE_SHOP)
        onPressShopMode();
    else if (mode == EINVUI_MODE_INVENTORY)
        onPressInvMode();
}

// The refusals all come first, and the inventories and the cash change after the last of them, so
// a refused purchase leaves everything as it was.
void CommonInvCarouselItem::onPressShopMode() {
    if (!item || !gPlayerProfile) return;
    MenuCarousel* owner = carousel();
    const SInventoryRef shop = inventoryOf(gInvManager->getSystemIndex("Shop"), category);
    const SInventoryRef owned = inventoryOf(ownedSystem(category), category);
    const int shopIndex = indexOf(shop, item);
    const int ownedIndex = indexOf(owned, item);
    const int ownedQuantity =
        ownedIndex >= 0 ? gInvManager->getItemQuantity(owned.system, owned.inventory, ownedIndex) : -2;

    // Lures can be bought repeatedly, so they are judged by what the player owns, and the shop's
    // stock is not asked. In Arcade one is enough.
    if (category == kCategoryLures) {
        if (ownedQuantity == -1) {
            showDialog("These lures are unlimited. Spend your money on another choice.", owner, this);
            return;
        }
        if (gPlayerProfile->difficulty == eDifficultyArcade && ownedQuantity >= 1) {
            showDialog("In Arcade Mode you don't need more than one of this lure.", owner, this);
            return;
        }
    } else {
        // Other items sell while the shop has stock. One that the shop does not list counts as 0
        // and is refused, so past this point shopIndex can be negative only for a lure.
        const int stock =
            shopIndex >= 0 ? gInvManager->getItemQuantity(shop.system, shop.inventory, shopIndex) : 0;
        if (stock <= 0) {
            showDialog("Already bought", owner, this);
            return;
        }
    }
    const double cost =
        shopIndex >= 0 ? gInvManager->getItemCost(shop.system, shop.inventory, shopIndex) : item->getPrice();
    // The cash is kept in single precision: the price is taken at the same
    // precision, so cash exactly equal to the price buys the item.
    const float cash = gPlayerProfile->cash - static_cast<float>(cost);
    // With 19.99 held as a float and a price of 19.99, a subtraction in double would leave about
    // -0.0000002 and refuse the sale; in float it leaves 0 and the item is sold.
    if (cash < 0.0f) {
        showDialog("Not enough money", owner, this);
        return;
    }
    purchaseSound.start(nullptr);
    if (ownedIndex >= 0) gInvManager->addItemQuantity(owned.system, owned.inventory, ownedIndex, 1);
    if (shopIndex >= 0) gInvManager->removeItemQuantity(shop.system, shop.inventory, shopIndex, 1);
    gPlayerProfile->cash = cash;
    if (gStats) gStats->AddFloatStat(9, static_cast<float>(item->getPrice()));
}

// The rod gets the new tackle first, and the item is then made active in its inventory. The early
// returns come before either, so a refused item changes nothing.
void CommonInvCarouselItem::onPressInvMode() {
    if (!item) return;
    CFishingRod* rod = localRod();
    if (!rod) return;
    const SInventoryRef owned = inventoryOf(ownedSystem(category), category);
    const int ownedIndex = indexOf(owned, item);
    bool showTackleBox = false;

    switch (item->getKind()) {
    case eItemLure:
        // Just a quantity of 0 is refused; an unlimited lure has -1 and passes.
        if (ownedIndex >= 0 && gInvManager->getItemQuantity(owned.system, owned.inventory, ownedIndex) == 0) {
            showMessage("You must purchase this lure before you can use it.", eMessageSlotBottomCenter, 0.5f);
            return;
        }
        rod->switchLure(const_cast<CItemLure*>(static_cast<const CItemLure*>(item)));
        break;
    case eItemReel: {
        CItemReel* reel = const_cast<CItemReel*>(static_cast<const CItemReel*>(item));
        // Returns without a message, as RenderDescription already shows a warning for the same
        // test.
        if (!rod->reelCompatibility(reel, nullptr)) return;
        rod->switchReel(reel);
        break;
    }
    case eItemRod: {
        CItemRod* rodItem = const_cast<CItemRod*>(static_cast<const CItemRod*>(item));
        // A rod is refused unless some owned reel fits it, whichever reel is equipped now.
        if (!firstFittingReel(*rod, rodItem)) return;
        rod->switchRod(rodItem);
        // Asked because the reel equipped so far may not fit the new rod. No reel, another kind of
        // item or a misfit all call for a new choice, and the order of the tests keeps the cast to
        // real reels.
        CItem* equipped = gInvManager->getActiveItem("Tackle Box", "Reels");
        showTackleBox = !equipped || equipped->getKind() != eItemReel ||
                        !rod->reelCompatibility(static_cast<CItemReel*>(equipped), rodItem);
        break;
    }
    case eItemLine:
        rod->switchLine(const_cast<CItemLine*>(static_cast<const CItemLine*>(item)));
        break;
    // Other kinds change nothing on the rod and are just activated below.
    default:
        break;
    }
    if (ownedIndex >= 0) gInvManager->activateItem(owned.system, owned.inventory, ownedIndex);
    // A rod left without a fitting reel opens the menu instead of closing it, and the equipped
    // message is left out.
    if (showTackleBox) {
        if (gInGameMenu) gInGameMenu->enable(true);
        return;
    }
    if (gInGameMenu) gInGameMenu->disable();
    char text[256];
    std::snprintf(text, sizeof text, "%s equipped", item->getName());
    showMessage(text, eMessageSlotCenter, 0.7f);
}
