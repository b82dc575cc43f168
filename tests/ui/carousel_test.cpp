// Carousels and equipment cards: turning and its wrap, the active card after
// deletions, the ring's motion and fade, the drawing threshold, the empty
// inventory's text, the cards' placement, the purchase refusals and the
// purchase, and the equip paths.

#include "core/qestring.h"
#include "core/strlist.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/player_profile.h"
#include "tests/support/angler_rig.h"
#include "tests/support/inventory_fixture.h"
#include "tests/ui/tackle_box_rig.h"
#include "tests/ui/widget_rig.h"
#include "ui/InGameMenu.h"
#include "ui/MenuCarousel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ui_carousel_test {
namespace {

using N = testsupport::InventoryFixtureNames;

// A card that counts its drawings.
class CCountingItem : public MenuCarouselItem {
public:
    using MenuCarouselItem::MenuCarouselItem;
    // The carousel draws its cards through this const method, so the counter it raises has to be
    // mutable. Nothing is sent to the renderer, which leaves the quads a test records to the
    // carousel alone.
    void Render(float, float, float, float) const override { ++renders; }
    void RenderDescription(float, float, float, float) const override {}
    void onPress() override { ++presses; }
    mutable int renders = 0;
    int presses = 0;
};

// Tests create widgets with plain new under root and mostly never delete them: a parent deletes
// its children, so resetting root frees whatever a test left. A test may delete a widget early,
// and the widget then leaves its parent's list.
class Carousel : public testsupport::WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        root = std::make_unique<CUIContainer>(nullptr);
    }
    void TearDown() override {
        // The tree has to go first, while what the base rig set up still stands for the widgets'
        // destructors.
        root.reset();
        WidgetRig::TearDown();
    }
    // Caches the background (and the items) as the screens do before showing.
    static void cache(MenuCarousel* carousel) {
        DynamicString error;
        CStrList warnings;
        // A failed ASSERT returns from this helper only. The calling test is marked as failed but
        // carries on with an uncached carousel.
        ASSERT_TRUE(carousel->cache(error, warnings)) << error.c_str();
    }
    std::unique_ptr<CUIContainer> root;
};

TEST_F(Carousel, LeftAndRightWrapAndAnEmptyCarouselStaysPut) {
    // Both ends wrap: of three cards, right from 2 gives 0 and left from 0 gives 2. One card turns
    // onto itself, and with none the index stays 0. From a stale index of 5, right makes 6, which
    // is 0 modulo 3.
    const struct {
        int items, from;
        bool right;
        int to;
    } cases[] = {
        {3, 2, true, 0}, {3, 0, false, 2}, {3, 1, true, 2}, {1, 0, true, 0}, {1, 0, false, 0},
        {0, 0, true, 0}, {0, 0, false, 0}, {3, 5, true, 0}, // an index left from more cards
    };
    for (const auto& c : cases) {
        auto* carousel = new MenuCarousel(root.get());
        for (int i = 0; i < c.items; ++i) new CCountingItem(carousel);
        EXPECT_EQ(carousel->itemCount, c.items);
        // The index is set directly, so a case can start from a position that turning would not
        // reach, such as 5 of 3 cards.
        carousel->selectedIndex = c.from;
        if (c.right)
            carousel->onRight();
        else
            carousel->onLeft();
        EXPECT_EQ(carousel->selectedIndex, c.to)
            << c.items << " from " << c.from << (c.right ? " right" : " left");
        delete carousel;
    }
}

// The hand-over runs in the card's destructor. Deleting b, the middle card, picks the next one, c;
// c has no next, so its deletion falls back to a; after a there is nothing left and the active
// pointer must be null, not dangling.
TEST_F(Carousel, DeletingTheActiveCardHandsOnToTheNextOrThePrevious) {
    auto* carousel = new MenuCarousel(root.get());
    auto* a = new CCountingItem(carousel);
    auto* b = new CCountingItem(carousel);
    auto* c = new CCountingItem(carousel);
    // The active card is set by hand, because no controls are processed before the deletions.
    carousel->activeItem = b;
    delete b;
    EXPECT_EQ(carousel->activeItem, c);
    EXPECT_EQ(carousel->itemCount, 2);
    delete c;
    EXPECT_EQ(carousel->activeItem, a) << "the last card hands back to its previous";
    delete a;
    EXPECT_EQ(carousel->activeItem, nullptr);
    EXPECT_EQ(carousel->itemCount, 0);
    // Drawing and turning an empty carousel divides by nothing.
    cache(carousel);
    carousel->open = true;
    carousel->itemFade = 1.0f;
    // A value other than 0 shows that the ring is left alone; a reset to 0 would fail the check
    // below.
    carousel->ringPosition = 0.25f;
    carousel->Process(0.1f);
    EXPECT_EQ(carousel->ringPosition, 0.25f) << "the ring keeps its place without items";
    // The carousel is open and its fade full, so drawing is not cut short by the fade before it
    // reaches the arithmetic on the item count. This call and the controls below have no
    // expectation of their own: they pass by returning.
    carousel->Render(0, 0, 0, 1.0f);
    carousel->controls = &player;
    carousel->ProcessControls();
}

TEST_F(Carousel, OnlyTheActiveItemTakesOk) {
    auto* carousel = new MenuCarousel(root.get());
    auto* a = new CCountingItem(carousel);
    auto* b = new CCountingItem(carousel);
    // The index may run past the count and is reduced modulo it: 3 with two cards is 3 - 2 = 1,
    // which is b. The active card is not set here; processing the controls derives it from the
    // index before OK is handed on.
    carousel->selectedIndex = 3; // position 1
    hold(eControlMenuOK, true);
    carousel->controls = &player;
    carousel->ProcessControls();
    EXPECT_EQ(carousel->activeItem, b);
    EXPECT_EQ(a->presses, 0);
    EXPECT_EQ(b->presses, 1);
}

TEST_F(Carousel, TheRingTurnsTowardsTheSelectedItemAndTheFadeFollowsTheOpenFlag) {
    auto* carousel = new MenuCarousel(root.get());
    for (int i = 0; i < 4; ++i) new CCountingItem(carousel);
    carousel->selectedIndex = 1;
    carousel->open = true;
    carousel->Process(0.1f);
    // p + 5 x 0.1 x (-1/4 - 0) and the fade 3 x 0.1.
    EXPECT_FLOAT_EQ(carousel->ringPosition, -0.125f);
    EXPECT_FLOAT_EQ(carousel->itemFade, 0.3f);
    // Five more steps would bring the fade to 0.3 + 5 x 0.3 = 1.8, so the clamp must act.
    for (int i = 0; i < 5; ++i) carousel->Process(0.1f);
    EXPECT_EQ(carousel->itemFade, 1.0f) << "clamped at 1";
    carousel->open = false;
    // Closing fades at the same rate as opening: 1 - 3 x 0.2 = 0.4.
    carousel->Process(0.2f);
    EXPECT_FLOAT_EQ(carousel->itemFade, 0.4f);

    // The equipment carousel snaps to its place.
    auto* cards = new CommonInventoryCarousel(root.get(), EINVUI_MODE_SHOP);
    for (int i = 0; i < 4; ++i) new CCountingItem(cards);
    cards->selectedIndex = 3;
    // The step is tiny on purpose. Easing as above would reach just 5 x 0.01 x -0.75 = -0.0375,
    // while the snap lands on -3/4 at once.
    cards->Process(0.01f);
    EXPECT_FLOAT_EQ(cards->ringPosition, -0.75f);
}

// At scale 1 with the ring snapped, exactly the selected card passes the
// front threshold; one card always does; nothing before the fade is full.
TEST_F(Carousel, OnlyTheFrontCardIsDrawnOnceTheFadeIsFull) {
    // The drawn column holds the expected number of Render calls per card, in the order the cards
    // were created. The last case differs from the first in its fade alone: 0.99 is already too
    // little for drawing.
    const struct {
        int items, selected;
        float fade;
        std::vector<int> drawn;
    } cases[] = {
        {3, 0, 1.0f, {1, 0, 0}}, {3, 2, 1.0f, {0, 0, 1}},  {5, 1, 1.0f, {0, 1, 0, 0, 0}},
        {1, 0, 1.0f, {1}},       {3, 0, 0.99f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto* cards = new CommonInventoryCarousel(root.get(), EINVUI_MODE_SHOP);
        std::vector<CCountingItem*> items;
        for (int i = 0; i < c.items; ++i) items.push_back(new CCountingItem(cards));
        cache(cards);
        cards->selectedIndex = c.selected;
        cards->open = true;
        // A step of zero still snaps the ring to the selected card but adds nothing to the fade,
        // which is then set by hand. Without this call the ring would stay at its starting place
        // and the front card would not be the selected one.
        cards->Process(0.0f);
        cards->itemFade = c.fade;
        cards->Render(0, 0, 0, 1.0f);
        std::vector<int> drawn;
        for (const CCountingItem* item : items) drawn.push_back(item->renders);
        EXPECT_EQ(drawn, c.drawn) << c.items << " cards, selected " << c.selected << ", fade " << c.fade;
        if (c.fade == 1.0f) {
            EXPECT_EQ(root->focusedElement, items[static_cast<size_t>(c.selected)])
                << "a drawn card takes the focus";
        }
        // The focus still points at a card that is about to be deleted. Clearing it also keeps one
        // case's focus from passing for the next one's.
        root->setfocus(nullptr);
        delete cards;
    }
}

TEST_F(Carousel, AnEmptyTackleBoxCarouselSaysSoAndKeepsTheFocus) {
    auto* cards = new CommonInventoryCarousel(root.get(), EINVUI_MODE_INVENTORY);
    cache(cards);
    cards->open = true;
    cards->itemFade = 1.0f;
    // Empties the recorder, so that the count below covers this one drawing.
    takeQuads();
    cards->Render(0, 0, 0, 1.0f);
    // With no card to take the focus, the carousel holds it itself.
    EXPECT_EQ(root->focusedElement, cards);
    // The background and the text's glyphs.
    EXPECT_GT(takeQuads().size(), 10u);
    // The shop's empty carousel draws only its background.
    auto* shop = new CommonInventoryCarousel(root.get(), EINVUI_MODE_SHOP);
    cache(shop);
    shop->open = true;
    shop->itemFade = 1.0f;
    // The tackle box carousel above left itself focused; the focus is cleared so the last check
    // shows that the empty shop carousel does not take it.
    root->setfocus(nullptr);
    shop->Render(0, 0, 0, 1.0f);
    EXPECT_EQ(takeQuads().size(), 1u);
    EXPECT_EQ(root->focusedElement, nullptr);
}

// --- the equipment cards -------------------------------------------------------------------------

class Cards : public testsupport::TackleBoxRig {
protected:
    // Cash and difficulty live in the global profile, which outlasts the test. They are saved here
    // and put back in TearDown, because the purchase cases overwrite both.
    void SetUp() override {
        TackleBoxRig::SetUp();
        savedCash = gPlayerProfile->cash;
        savedDifficulty = gPlayerProfile->difficulty;
        root = std::make_unique<CUIContainer>(nullptr);
    }
    void TearDown() override {
        root.reset();
        gPlayerProfile->cash = savedCash;
        gPlayerProfile->difficulty = savedDifficulty;
        TackleBoxRig::TearDown();
    }
    // A card of an item in a carousel of its own.
    CommonInvCarouselItem* card(const char* name, int category, EINVUI_MODE mode) {
        // Being alone in its carousel, the card cannot be affected by neighbours left from earlier
        // cases. The carousel belongs to root and the card to the carousel, so callers must not
        // delete the returned pointer.
        auto* carousel = new CommonInventoryCarousel(root.get(), mode);
        return new CommonInvCarouselItem(carousel, category, 0, item<CItem>(name), mode);
    }
    // Names are resolved from the outside in: the system, then the inventory within it, then the
    // item within that. An item's index therefore means something only together with the other
    // two.
    static int quantity(const char* system, const char* inventory, const char* name) {
        const int s = gInvManager->getSystemIndex(system);
        const int inv = gInvManager->getInventoryIndex(s, inventory);
        return gInvManager->getItemQuantity(s, inv, gInvManager->getItemIndex(s, inv, name));
    }
    static void setQuantity(const char* system, const char* inventory, const char* name, int q) {
        const int s = gInvManager->getSystemIndex(system);
        const int inv = gInvManager->getInventoryIndex(s, inventory);
        gInvManager->setItemQuantity(s, inv, gInvManager->getItemIndex(s, inv, name), q);
    }
    // Gives an empty string when nothing is active, so a string comparison reports a plain
    // mismatch. The text belongs to the item and is not to be freed.
    static const char* activeName(const char* inventory) {
        CItem* active = gInvManager->getActiveItem("Tackle Box", inventory);
        return active ? active->getName() : "";
    }

    std::unique_ptr<CUIContainer> root;
    float savedCash = 0.0f;
    int32_t savedDifficulty = 0;
};

// Purchases carry over from case to case, while cash and difficulty are set anew. Each refusal
// gets enough of everything else to isolate its reason: the rod that is out of stock comes with
// 1000 in cash. The two line cases bracket the price of 4.99: 4.98 is refused, and 4.99 buys and
// leaves about 0.
TEST_F(Cards, EveryPurchaseRefusalAndTheExactCashPurchase) {
    const struct {
        const char* what;
        const char* item;
        int category;
        int difficulty;
        float cash;
        const char* refusal; // null: bought
    } cases[] = {
        {"an unlimited lure", N::kJerkbait, 0, 1, 100.0f,
         "These lures are unlimited. Spend your money on another choice."},
        {"a second copy in Arcade mode", N::kCrankbait, 0, 0, 100.0f,
         "In Arcade Mode you don't need more than one of this lure."},
        {"a second copy otherwise", N::kCrankbait, 0, 1, 100.0f, nullptr},
        {"a first copy in Arcade mode", N::kTopwater, 0, 0, 100.0f, nullptr},
        {"out of stock", N::kSpinningRod, 2, 1, 1000.0f, "Already bought"},
        {"one cent short", N::kMonoLine, 3, 1, 4.98f, "Not enough money"},
        {"exactly the price", N::kMonoLine, 3, 1, 4.99f, nullptr},
    };
    // Indexed by the card's category, so the order matters: 0 lures, 1 reels, 2 rods, 3 lines.
    const char* inventories[] = {"Lures", "Reels", "Rods", "Lines"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gPlayerProfile->difficulty = c.difficulty;
        gPlayerProfile->cash = c.cash;
        // Read again for every case, since an earlier purchase may have moved an item from the
        // shop to the tackle box. The checks below compare against these figures, not against
        // fixed ones.
        const int owned = quantity("Tackle Box", inventories[c.category], c.item);
        const int stock = quantity("Shop", inventories[c.category], c.item);
        // A purchase adds its price to this running statistic, so the check uses the difference
        // and not the total.
        const float spent = gStats->GetFloatStat(9);
        CommonInvCarouselItem* shopCard = card(c.item, c.category, EINVUI_MODE_SHOP);
        shopCard->onPress();
        if (c.refusal) {
            // Fatal on purpose: without an open dialog, the title and message read next would be
            // left from an earlier case.
            ASSERT_EQ(gInGameDialog->shown, 1);
            EXPECT_STREQ(gInGameDialog->messageDialog->title, "Attention!");
            EXPECT_STREQ(gInGameDialog->messageDialog->message, c.refusal);
            // Closing the notice returns the focus to the card that was pressed.
            EXPECT_EQ(gInGameDialog->messageDialog->returnElement, shopCard);
            EXPECT_EQ(quantity("Tackle Box", inventories[c.category], c.item), owned);
            EXPECT_EQ(gPlayerProfile->cash, c.cash);
            // The dialog is shared by all the cases. Left open, it would fail the next successful
            // purchase, which expects none.
            gInGameDialog->disableDialog(eUserSelectionCancel);
            continue;
        }
        EXPECT_EQ(gInGameDialog->shown, 0);
        EXPECT_EQ(quantity("Tackle Box", inventories[c.category], c.item), owned + 1);
        EXPECT_EQ(quantity("Shop", inventories[c.category], c.item), stock - 1);
        // Prices are doubles and cash is a float, hence the cast and the tolerance. A refusal, by
        // contrast, must leave the cash exactly equal.
        EXPECT_NEAR(gPlayerProfile->cash, c.cash - static_cast<float>(shopCard->item->getPrice()), 1e-4f);
        EXPECT_NEAR(gStats->GetFloatStat(9) - spent, shopCard->item->getPrice(), 1e-4);
    }
}

TEST_F(Cards, EquippingALureALineAndAReelClosesTheMenuAndSaysSo) {
    const struct {
        const char* item;
        int category;
        const char* inventory;
    } cases[] = {
        {N::kJerkbait, 0, "Lures"},
        {N::kBraidLine, 3, "Lines"},
        {N::kBaitcastReel, 1, "Reels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Opened again each round, because the equip before it closed the menu; otherwise the
        // check for a closed menu would prove nothing.
        gInGameMenu->enable(true);
        card(c.item, c.category, EINVUI_MODE_INVENTORY)->onPress();
        EXPECT_EQ(gInGameMenu->enabled, 0);
        EXPECT_STREQ(activeName(c.inventory), c.item);
        EXPECT_EQ(std::string(gGame->messages[eMessageSlotCenter].text), std::string(c.item) + " equipped");
        EXPECT_EQ(gGame->messages[eMessageSlotCenter].size, 0.7f);
    }
    // Checked after the loop, so it also shows that no later equip undid an earlier one. These are
    // the parts of the rig itself, not just the inventory's active items.
    EXPECT_EQ(rig->lure->lureItem, item<CItemLure>(N::kJerkbait));
    EXPECT_EQ(rig->line->lineItem, item<CItemLine>(N::kBraidLine));
    EXPECT_EQ(rig->reel->reelItem, item<CItemReel>(N::kBaitcastReel));
}

TEST_F(Cards, RefusedEquipsChangeNothing) {
    // A lure held 0 says so; a reel that does not fit the rod, and a rod no
    // held reel fits, do nothing.
    setQuantity("Tackle Box", "Lures", N::kCrankbait, 0);
    gInGameMenu->enable(true);
    card(N::kCrankbait, 0, EINVUI_MODE_INVENTORY)->onPress();
    EXPECT_STREQ(gGame->messages[eMessageSlotBottomCenter].text,
                 "You must purchase this lure before you can use it.");
    // The rig still holds its own starting record, so the refused lure never reached it.
    EXPECT_EQ(rig->lure->lureItem, &rig->records.lure);

    // The trigger rod is equipped and the spinning reel does not fit it, so the baitcast reel
    // stays active.
    card(N::kSpinningReel, 1, EINVUI_MODE_INVENTORY)->onPress();
    EXPECT_STREQ(activeName("Reels"), N::kBaitcastReel);
    // With its quantity at 0 the baitcast reel no longer counts as held, even though it is still
    // the active one. That leaves no held reel to fit the trigger rod.
    setQuantity("Tackle Box", "Reels", N::kBaitcastReel, 0);
    card(N::kTriggerRod, 2, EINVUI_MODE_INVENTORY)->onPress();
    // This rod was active before the press too, so its name alone says little; the menu still open
    // and the empty centre message below show that the press did nothing.
    EXPECT_STREQ(activeName("Rods"), N::kTriggerRod);
    EXPECT_EQ(gInGameMenu->enabled, 1) << "nothing closed the menu";
    EXPECT_STREQ(gGame->messages[eMessageSlotCenter].text, "");
}

// Unlike the rod refused above, this one is equipped although the current reel does not fit. The
// menu starts closed, so finding it enabled with the tackle box window open shows that the press
// opened it for the player to pick another reel.
TEST_F(Cards, ARodTheEquippedReelDoesNotFitReopensTheTackleBoxWithoutTheMessage) {
    gInGameMenu->enable(false);
    card(N::kSpinningRod, 2, EINVUI_MODE_INVENTORY)->onPress();
    EXPECT_EQ(rig->rod.rodItem, item<CItemRod>(N::kSpinningRod));
    EXPECT_STREQ(activeName("Rods"), N::kSpinningRod);
    EXPECT_EQ(gInGameMenu->enabled, 1);
    EXPECT_TRUE(gInGameMenu->tackleBoxWindow->open);
    EXPECT_STREQ(gGame->messages[eMessageSlotCenter].text, "");
}

// Placement of a card's model by its box, in the tackle box (x = y = z = 0).
TEST_F(Cards, TheModelStandsByItsBoxAndFlatBoxesStayFinite) {
    // Expected distances scale with the box's diagonal, the root of its squared sides: 4 + 4 + 4 =
    // 12 for the cube, and 4 + 0.01 + 16 for the first flat box.
    const float L1 = std::sqrt(12.0f);                // the 2 ft cube
    const float LA = std::sqrt(4.0f + 0.01f + 16.0f); // 2 x 0.1 x 4
    const float LB = std::sqrt(0.25f + 0.01f + 4.0f); // 0.5 x 0.1 x 2
    const float LZ = std::sqrt(4.0f + 16.0f);         // 2 x 0 x 4
    // Angles are in radians; the flat cases state their fixed tilt in degrees.
    const float kDeg = 3.14159265f / 180.0f;
    const struct {
        const char* what;
        const char* item;
        int category;
        CVector min, max;
        CVector position, offset;
        float pitch, heading, bank, scale;
    } cases[] = {
        {"ordinary",
         N::kCrankbait,
         0,
         {-1, -1, -1},
         {1, 1, 1},
         {0.5f * L1, -0.02f * L1, 8 + 3 * L1},
         {0, 0, 0},
         0,
         0.5f,
         0,
         5.0f / 6},
        {"a line keeps heading 0",
         N::kMonoLine,
         3,
         {-1, 0, -1},
         {1, 2, 1},
         {0.5f * L1, -0.02f * L1, 8 + 3 * L1},
         {0, -1, 0},
         0,
         0,
         0,
         5.0f / 6},
        {"a worm",
         N::kWorm,
         0,
         {-1, -1, -1},
         {1, 1, 1},
         {0.33f * L1, -0.013f * L1, 8 + 2 * L1},
         {0, 0, 0},
         0,
         0.5f,
         0,
         5.0f / 6},
        {"flat case A",
         N::kCrankbait,
         0,
         {0, 0, 0},
         {2, 0.1f, 4},
         {0.05f, 0, 7 + 0.75f * LA},
         {0, 0, 0},
         -4.5f * kDeg,
         -7.5f * kDeg,
         0.5f,
         1},
        {"flat case B",
         N::kCrankbait,
         0,
         {0, 0, 0},
         {0.5f, 0.1f, 2},
         {0.05f, 0, 7 + 0.75f * LB},
         {0, 0, 0},
         -4.5f * kDeg,
         -7.5f * kDeg,
         0.5f,
         1},
        {"no height at all",
         N::kCrankbait,
         0,
         {0, 0, 0},
         {2, 0, 4},
         {0.05f, 0, 7 + 75.0f * LZ},
         {0, 0, 0},
         -4.5f * kDeg,
         -7.5f * kDeg,
         0.5f,
         1},
    };
    // A box is centred by the offset: the line's spans 0 to 2 in y, so its middle at 1 is moved by
    // -1. Flat boxes keep offset 0 although their middle is not at the origin. With no height at
    // all the diagonal's factor is 75 instead of 0.75, which puts the model at about 7 + 335.4 =
    // 342.4: far off, but finite.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommonInvCarouselItem* inv = card(c.item, c.category, EINVUI_MODE_INVENTORY);
        // A heading other than 0 shows where it ends up: ordinary lures take it as heading, a line
        // ignores it, and flat boxes take it as bank.
        static_cast<CommonInventoryCarousel*>(inv->parent)->cardHeading = 0.5f;
        CBoundingBox3D box;
        box.min = c.min;
        box.max = c.max;
        // The box is passed in, so the case decides the model's size and no real model has to be
        // measured.
        const CommonInvCarouselItem::SPlacement p = inv->placement(0, 0, 0, box);
        EXPECT_NEAR(p.position.x, c.position.x, 1e-4f);
        EXPECT_NEAR(p.position.y, c.position.y, 1e-4f);
        // Looser than x and y because the distance reaches about 342, where neighbouring floats
        // already lie some 0.00003 apart.
        EXPECT_NEAR(p.position.z, c.position.z, 1e-3f);
        EXPECT_NEAR(p.offset.x, c.offset.x, 1e-5f);
        EXPECT_NEAR(p.offset.y, c.offset.y, 1e-5f);
        EXPECT_NEAR(p.offset.z, c.offset.z, 1e-5f);
        EXPECT_NEAR(p.angles.pitch, c.pitch, 1e-5f);
        EXPECT_NEAR(p.angles.heading, c.heading, 1e-5f);
        EXPECT_NEAR(p.angles.bank, c.bank, 1e-5f);
        EXPECT_FLOAT_EQ(p.scale, c.scale);
    }
}

// A card outlives its item when the inventory is freed before the menu: its
// destruction reads nothing of the item (the sanitizer build checks this).
TEST_F(Cards, ACardIsDestroyedAfterItsItemWithoutReadingIt) {
    for (const bool skinned : {false, true}) {
        // The base record must outlive the item that points to it. It lives on the stack until the
        // end of the round, after both the item and the tree are gone.
        CBaseItem base;
        std::snprintf(base.modelName, sizeof base.modelName, "%s", "lure_card");
        base.skinned = skinned;
        auto* carousel = new CommonInventoryCarousel(root.get(), EINVUI_MODE_SHOP);
        auto* owned = new CItem("Freed Lure", &base, nullptr, 1.0, "");
        new CommonInvCarouselItem(carousel, 0, 0, owned, EINVUI_MODE_SHOP);
        // From here the card holds a dangling pointer, so nothing may draw, press or process it
        // before it is destroyed.
        delete owned;
        // Assigning the new root destroys the old tree and the card with it, and leaves an empty
        // root for the next round and for TearDown.
        root = std::make_unique<CUIContainer>(nullptr); // the menu's tree goes last
    }
}

} // namespace
} // namespace ui_carousel_test
