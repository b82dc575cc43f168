// The store lodge and the equipment store: the lodge's buttons with their
// greying and chains by mode and lock, the lake index outside the lists, the
// cancel's save and ride home, the paths offered; the equipment store's
// carousels filled by class and lure kind, an empty kind, and its navigation
// between windows, carousels and the menu hints.

#include "tests/frontend/frontend_rig.h"

#include "entity/game_base.h"
#include "frontend/CMS_BOrvanta.h"
#include "frontend/CMS_BOrvanta_Equipment.h"
#include "frontend/CMenuStation_Garage.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/tolvane.h"
#include "tests/support/inventory_fixture.h"
#include "ui/CUIElement.h"
#include "ui/overlay.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace frontend_store_lodge_test {
namespace {

using testsupport::FrontEndRig;

// Tests the store lodge menu and the equipment store it leads to, by pressing buttons on
// hand-built or store-built widgets and reading the globals and stations that change. The lodge
// tests set a selected lake and a mode, press a button, and look at the level name queued for
// loading, the centre message, the save request or the hero's station. The store tests fill
// carousels from a fixture inventory and then walk through windows and back, following focus and
// button hints. Lodge state is spread over many globals, so its fixture saves them before
// installing its own small lake lists and restores them at the end.
class StoreLodgeTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        // A profile is created only when the game has none. A filled ownProfile later tells
        // TearDown that the global pointer is this fixture's and must be cleared.
        if (!gPlayerProfile) {
            ownProfile = std::make_unique<PlayerProfile>();
            gPlayerProfile = ownProfile.get();
        }
        std::memcpy(savedUnlocks, gPlayerProfile->levelUnlocks, sizeof savedUnlocks);
        savedLevels = g_tolvane_num_levels;
        savedInvLevels = g_tolvane_num_inv_levels;
        // Whole entries are copied, not just the names, so every field returns as it was. Career
        // entry 2 and invitational entry 1 are included because the setup writes there too, beyond
        // the counts it sets.
        savedLevel0 = g_tolvane_levels[0];
        savedLevel1 = g_tolvane_levels[1];
        savedLevel2 = g_tolvane_levels[2];
        savedInv1 = g_tolvane_inv_levels[1];
        savedInv0 = g_tolvane_inv_levels[0];
        savedReturn = g_orvanta_garage_return_to_lodge;
        savedNeedSave = bNeedSave;
        // With these counts the valid career lakes are 0 and 1, and the only valid invitational
        // lake is 0.
        g_tolvane_num_levels = 2;
        g_tolvane_num_inv_levels = 1;
        std::snprintf(g_tolvane_levels[0].filename, TolvaneLevel::kFieldSize, "%s", "LAKE_A.lvl");
        std::snprintf(g_tolvane_levels[0].tfilename, TolvaneLevel::kFieldSize, "%s", "LAKE_A_TOURNEY.lvl");
        std::snprintf(g_tolvane_levels[1].filename, TolvaneLevel::kFieldSize, "%s", "LAKE_B.lvl");
        std::snprintf(g_tolvane_levels[1].tfilename, TolvaneLevel::kFieldSize, "%s", "LAKE_B_TOURNEY.lvl");
        std::snprintf(g_tolvane_inv_levels[0].filename, TolvaneInvLevel::kFieldSize, "%s", "INVITE_A.lvl");
        // Entries past the lists' counts, which no press may reach.
        std::snprintf(g_tolvane_levels[2].filename, TolvaneLevel::kFieldSize, "%s", "STALE.lvl");
        std::snprintf(g_tolvane_levels[2].tfilename, TolvaneLevel::kFieldSize, "%s", "STALE_TOURNEY.lvl");
        std::snprintf(g_tolvane_inv_levels[1].filename, TolvaneInvLevel::kFieldSize, "%s",
                      "STALE_INVITE.lvl");
        // Clearing first leaves lake 1's tournament locked. The flags sit at twice the lake index
        // plus one: 1 for lake 0, 3 for lake 1 and 5 for lake 2. Setting 5 makes sure that lake 2
        // is refused because of the list's count and not because of a lock.
        std::memset(gPlayerProfile->levelUnlocks, 0, sizeof gPlayerProfile->levelUnlocks);
        gPlayerProfile->levelUnlocks[1] = 1; // lake 0's tournament
        gPlayerProfile->levelUnlocks[5] = 1; // the stale lake 2's tournament
        hero = add(new CMenuHero, "MenuHero");
        lodge = add(new CMenuStation_Orvanta, "Lodge");
        lodge->menuHero = hero;
        lodge->rootContainer = new CUIContainer(lodge);
        window = new LodgeUI::MainWindow(lodge->rootContainer);
        lodge->equipmentButton = new LodgeUI::EquipmentButton(window);
        lodge->boatsButton = new LodgeUI::BoatsButton(window);
        lodge->loadWorldButton = new LodgeUI::LoadWorldButton(window);
        lodge->loadTournamentButton = new LodgeUI::LoadTournamentButton(window);
        lodge->currentWindow = window;
        // The window is shown as already fully open, so presses need no fade first.
        window->open = true;
        window->fade = 1.0f;
        // The outputs a press can change start out empty, so whatever a test finds in them
        // afterwards came from its own press.
        gGame->resetMessages();
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        bNeedSave = 0;
    }
    void TearDown() override {
        // The unlocks are written back through gPlayerProfile, so this must come before the
        // pointer is cleared on the next line.
        std::memcpy(gPlayerProfile->levelUnlocks, savedUnlocks, sizeof savedUnlocks);
        if (ownProfile) gPlayerProfile = nullptr;
        g_tolvane_num_levels = savedLevels;
        g_tolvane_num_inv_levels = savedInvLevels;
        g_tolvane_levels[0] = savedLevel0;
        g_tolvane_levels[1] = savedLevel1;
        g_tolvane_levels[2] = savedLevel2;
        g_tolvane_inv_levels[1] = savedInv1;
        g_tolvane_inv_levels[0] = savedInv0;
        g_orvanta_garage_return_to_lodge = savedReturn;
        bNeedSave = savedNeedSave;
        gGame->resetMessages();
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        FrontEndRig::TearDown();
    }
    // Presses the button as the player does: focused, then OK.
    void press(CUIElement* button) {
        // OK goes to whatever holds the focus, so the button has to be focused before the tap.
        lodge->rootContainer->setfocus(button);
        tap(eControlMenuOK, [&] { lodge->ProcessControls(controls()); });
    }
    // Text counts only while its timer is running. An expired message reads as empty, even if its
    // characters are still in the slot.
    static const char* centreMessage() {
        return gGame->messages[eMessageSlotCenter].timeLeft > 0.0f ? gGame->messages[eMessageSlotCenter].text
                                                                   : "";
    }

    CMenuHero* hero = nullptr;
    CMenuStation_Orvanta* lodge = nullptr;
    LodgeUI::MainWindow* window = nullptr;
    // Owns the profile only when SetUp had to make one. It is freed with the fixture, after
    // TearDown has cleared the global pointer to it.
    std::unique_ptr<PlayerProfile> ownProfile;
    uint8_t savedUnlocks[PlayerProfile::kLevelUnlocksSize] = {};
    int32_t savedLevels = 0, savedInvLevels = 0;
    TolvaneLevel savedLevel0, savedLevel1, savedLevel2;
    TolvaneInvLevel savedInv0, savedInv1;
    bool savedReturn = false;
    uint8_t savedNeedSave = 0;
};

// Greying and the effect of a press are checked separately because they don't always agree. The
// locked tournament is greyed yet still answers with a message, while free fishing past the career
// list is not greyed yet loads nothing.
TEST_F(StoreLodgeTest, LakeButtonsChainByModeAndLock) {
    struct Row {
        const char* what;
        int lake;
        bool invitational;
        bool tournament; // the tournament button, else "Start Fishing"
        const char* level;
        const char* message;
        bool greyed;
    };
    // An empty level means that nothing may be queued. Lake 2 with the tournament button is the
    // strictest case: its unlock flag is set and a stale file name waits in the list, but the
    // index is not below the count of 2. Index 1 is valid for career lakes but already past the
    // end in the invitational list.
    const Row rows[] = {
        {"career lake, free fishing", 0, false, false, "LAKE_A.lvl", "", false},
        {"career lake, unlocked tournament", 0, false, true, "LAKE_A_TOURNEY.lvl", "", false},
        {"career lake, locked tournament", 1, false, true, "", "Complete the lake first.", true},
        {"invitational, free fishing", 0, true, false, "", "", true},
        {"invitational, tournament", 0, true, true, "INVITE_A.lvl", "", false},
        {"no lake, free fishing", -1, false, false, "", "", false},
        {"no lake, tournament", -1, false, true, "", "", false},
        {"last career lake", 1, false, false, "LAKE_B.lvl", "", false},
        {"past the career list", 2, false, false, "", "", false},
        {"past the career list, tournament", 2, false, true, "", "", true},
        {"past the career list, invitational", 1, true, false, "", "", true},
        {"past the invitational list", 1, true, true, "", "", false},
        {"below the lists", -2, false, false, "", "", false},
    };
    for (const Row& r : rows) {
        // The buttons read the lake and mode from these globals. The queued level and the message
        // are cleared for each row too, or "LAKE_A.lvl" from one row could still be there when a
        // later row expects an empty name.
        g_orvanta_selected_level_index = r.lake;
        g_orvanta_season2 = r.invitational;
        gLevelToLoad[0] = '\0';
        gGame->resetMessages();
        // The casts bring both buttons to their common base, since the conditional operator needs
        // a single pointer type for its two branches.
        CUIListTexturedButton* button = r.tournament
                                            ? static_cast<CUIListTexturedButton*>(lodge->loadTournamentButton)
                                            : static_cast<CUIListTexturedButton*>(lodge->loadWorldButton);
        EXPECT_EQ(button->isGreyedOut(), r.greyed) << r.what;
        press(button);
        EXPECT_STREQ(gLevelToLoad, r.level) << r.what;
        EXPECT_STREQ(centreMessage(), r.message) << r.what;
    }
}

TEST_F(StoreLodgeTest, FocusStartsOnEquipmentWhichRidesToTheStore) {
    CMenuActor* equipment = add(new CMenuActor, "Equipment");
    lodge->equipmentPath = path("ToEquipment", equipment, 2.0f);
    lodge->rootContainer->setfocus(lodge->equipmentButton);
    // The hero is placed at the lodge by hand as already started, so the ride can begin from
    // there. The station changes with the press itself.
    hero->started = true;
    hero->currentStation = lodge;
    tap(eControlMenuOK, [&] { lodge->ProcessControls(controls()); });
    EXPECT_EQ(hero->currentStation, equipment);
    EXPECT_FALSE(lodge->SrollingHSoundEnabled());
    EXPECT_TRUE(lodge->SrollingVSoundEnabled());
}

TEST_F(StoreLodgeTest, BoatGarageSetsTheReturnFlag) {
    // The flag is forced to false first, so finding it true proves that the press set it.
    g_orvanta_garage_return_to_lodge = false;
    press(lodge->boatsButton);
    EXPECT_TRUE(g_orvanta_garage_return_to_lodge);
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_GARAGE.lvl");
}

TEST_F(StoreLodgeTest, CancelArmsOneSaveAndGoesStraightToTheMainMenu) {
    lodge->rootContainer->setfocus(lodge->equipmentButton);
    tap(eControlMenuCancel, [&] { lodge->ProcessControls(controls()); });
    // The setup left this at 0, so 1 shows that the cancel asked for the save. The save request
    // and the level change are both in place after the single press.
    EXPECT_EQ(bNeedSave, 1);
    EXPECT_EQ(gPlayerProfile->newGameSave, 0) << "not a new game";
    EXPECT_EQ(fSaveDalayAmount, 0.7f);
    EXPECT_TRUE(g_go_straight_to_mainmenu);
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl");
}

// The list has a fixed set of four entries in a fixed order. A path that was never assigned still
// gets its labelled entry with a null path, as the equipment one does here, so code using the list
// must expect null.
TEST_F(StoreLodgeTest, OffersItsFourPathsByLabel) {
    CMenuActor* target = add(new CMenuActor, "Target");
    lodge->objectivesPath = path("A", target, 1.0f);
    lodge->tagsPath = path("D", target, 1.0f);
    const Array<CMenuActor::menupath_t> paths = lodge->listAllPaths();
    ASSERT_EQ(paths.count, 4);
    const char* labels[] = {"Objectives", "Equipment", "BoatShop", "Tags"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(paths[i].label, labels[i]);
    EXPECT_EQ(paths[0].path, lodge->objectivesPath);
    EXPECT_EQ(paths[1].path, nullptr);
    EXPECT_EQ(paths[3].path, lodge->tagsPath);
}

// --- the equipment store -------------------------------------------------------------------

class EquipmentStoreTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against an inventory that didn't load.
        ASSERT_TRUE(inventory.loaded()) << inventory.error();
        store = add(new CMenuStation_Orvanta_Equipment, "Equipment");
        // Only the root container is made here. The carousel test hangs its own carousels on it,
        // while the navigation test has the store build its full set of widgets.
        store->rootContainer = new CUIContainer(store);
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the items
    // stay available for the whole test.
    testsupport::CInventoryFixture inventory;
    CMS_BOrvanta_Equipment* store = nullptr;
};

TEST_F(EquipmentStoreTest, CarouselsShowTheShopsItemsOfTheirKind) {
    // The shop stocks lures of categories 0, 1, 2, 12 and 4, three reels,
    // three rods and two lines, in that order.
    struct Row {
        const char* inventory;
        int kind;
        int lureCategory;
        std::vector<int> indices;
    };
    // Indices are positions in the shop's stock of that class. Category 4 gives index 4 because it
    // is the fifth lure stocked, after 0, 1, 2 and 12; the number isn't the category itself. Kinds
    // without a lure category pass -1, and the last row shows that the inventory name and the item
    // kind must agree.
    const Row rows[] = {
        {"Lures", eItemLure, 0, {0}},
        {"Lures", eItemLure, 1, {1}},
        {"Lures", eItemLure, 4, {4}},
        {"Lures", eItemLure, 3, {}}, // no lure of the kind: an empty carousel
        {"Lures", eItemLure, 8, {}},
        {"Reels", eItemReel, -1, {0, 1, 2}},
        {"Rods", eItemRod, -1, {0, 1, 2}},
        {"Lines", eItemLine, -1, {0, 1}},
        {"Lines", eItemReel, -1, {}}, // another class's inventory shows nothing
    };
    for (const Row& r : rows) {
        // Each row gets a new carousel, so the cards counted below come from this one fill.
        auto* carousel = new ReelCarousel(store->rootContainer);
        fillStoreCarousel(carousel, r.inventory, r.kind, 1, r.lureCategory);
        std::vector<int> shown;
        // Cards are collected in sibling order and compared as a sequence, so a wrong order fails
        // as surely as a missing or extra card.
        for (CUIElement* c = carousel->firstChild; c; c = c->nextSibling) {
            auto* card = dynamic_cast<ReelCarouselItem*>(c);
            // The cast yields null for a child of another class, and the ASSERT stops before the
            // card is dereferenced.
            ASSERT_NE(card, nullptr) << "every card carries its carousel's class";
            EXPECT_EQ(card->mode, EINVUI_MODE_SHOP);
            shown.push_back(card->itemIndex);
        }
        EXPECT_EQ(shown, r.indices) << r.inventory << " " << r.lureCategory;
        // The carousel keeps its own count beside the child list, and the two must match,
        // including 0 for an empty kind.
        EXPECT_EQ(carousel->itemCount, static_cast<int>(r.indices.size()));
    }
}

TEST_F(EquipmentStoreTest, MovesBetweenWindowsAndCarouselsAndBack) {
    CMenuHero* hero = add(new CMenuHero, "MenuHero");
    CMenuActor* lodge = add(new CMenuActor, "Lodge");
    store->menuHero = hero;
    store->buildWidgets();
    store->backPath = path("Back", lodge, 2.0f);
    hero->started = true;
    hero->currentStation = store;
    // The hints are switched on by hand, so that a later false can only come from the store
    // turning them off on entering a carousel.
    gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 0, false, nullptr);
    // Both helpers below run this step before pressing, so the window change caused by the
    // previous press has been processed when the next key arrives.
    const auto settle = [&] { store->process(1.0f); };
    const auto cancel = [&] {
        settle();
        tap(eControlMenuCancel, [&] { store->ProcessControls(controls()); });
    };
    const auto ok = [&](CUIElement* focus) {
        settle();
        // Focus is set after the step and right before the tap, so the OK reaches the intended
        // button whatever the step did to the focus.
        store->rootContainer->setfocus(focus);
        tap(eControlMenuOK, [&] { store->ProcessControls(controls()); });
    };
    // A reference, not a copy: each check below reads the overlay's state at that moment.
    const bool& hints = gOverlay->root.menuButtonHints.enabled;
    EXPECT_EQ(store->currentWindow, store->mainWindow);
    EXPECT_EQ(store->rootContainer->focusedElement, store->luresButton);

    ok(store->luresButton);
    EXPECT_EQ(store->currentWindow, store->lureWindow);
    EXPECT_EQ(store->rootContainer->focusedElement, store->lureButtons[0]);
    EXPECT_TRUE(hints) << "unchanged";

    // "Spinner Bait": no lure of the kind in the shop, an empty carousel.
    ok(store->lureButtons[3]);
    // A carousel is itself the current window and the focused element. Button and carousel share
    // an index, and one without cards must still open and be left normally, or the player would be
    // stuck.
    EXPECT_EQ(store->currentWindow, store->lureCarousels[3]);
    EXPECT_EQ(store->rootContainer->focusedElement, store->lureCarousels[3]);
    EXPECT_EQ(store->lureCarousels[3]->itemCount, 0);
    EXPECT_FALSE(hints);
    cancel();
    EXPECT_EQ(store->currentWindow, store->lureWindow);
    // Focus returns to the button that opened the carousel, not to the window's first button, and
    // the hints come back with it.
    EXPECT_EQ(store->rootContainer->focusedElement, store->lureButtons[3]);
    EXPECT_TRUE(hints);

    cancel();
    EXPECT_EQ(store->currentWindow, store->mainWindow);
    EXPECT_EQ(store->rootContainer->focusedElement, store->luresButton);

    // Rods open their carousel straight from the main window, with no window of kinds between as
    // for lures, so a single cancel is enough to return.
    ok(store->rodsButton);
    EXPECT_EQ(store->currentWindow, store->rodCarousel);
    EXPECT_FALSE(hints);
    cancel();
    EXPECT_EQ(store->currentWindow, store->mainWindow);
    EXPECT_EQ(store->rootContainer->focusedElement, store->rodsButton);
    EXPECT_TRUE(hints);

    cancel();
    EXPECT_EQ(hero->currentStation, lodge) << "cancel in the main window rides back";
    // Riding away leaves the store's own window state as it was, with the main window still
    // current.
    EXPECT_EQ(store->currentWindow, store->mainWindow);
    // The overlay is global, so the hints enabled for this test are switched off again.
    gOverlay->switchOverlayElement(eOverlayMenuButtonHints, false, 0, false, nullptr);
}

} // namespace
} // namespace frontend_store_lodge_test
