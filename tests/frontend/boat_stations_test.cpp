// The garage and the boat shop: the boat strip's steps and scrolling, the
// input locked while it scrolls, choosing and buying boats with their
// messages, the exits, the strip's set-up from the inventory with its fatal
// faults, and the boats without a picture or a current boat.

#include "tests/frontend/frontend_rig.h"

#include "entity/game_base.h"
#include "frontend/CMenuStation_BoatMotors.h"
#include "frontend/CMenuStation_Garage.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "tests/support/inventory_fixture.h"
#include "ui/CUIElement.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frontend_boat_stations_test {
namespace {

using testsupport::CBoatFixture;
using testsupport::FrontEndRig;

// Drives the garage and the boat shop with simulated button presses against a boat catalogue, then
// checks the strip, the profile, the inventory and the centre message. A station reads the
// inventory while its window is built, so a test calls catalogue() before garage() or shop().
// After that a press moves currentIndex at once, and the window's Process brings scrollPosition
// after it. While the two differ, the station takes no orders. The fixture saves the profile's
// cash and selected boat and the return flag, which the tests overwrite, and puts them back
// afterwards.
class BoatStationTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        // The stations work on the global profile, so one is made when none exists. A filled
        // ownProfile later tells TearDown that the global pointer is the fixture's to clear.
        if (!gPlayerProfile) {
            ownProfile = std::make_unique<PlayerProfile>();
            gPlayerProfile = ownProfile.get();
        }
        savedCash = gPlayerProfile->cash;
        savedBoat = gPlayerProfile->selectedBoat;
        savedReturn = g_orvanta_garage_return_to_lodge;
        g_orvanta_garage_return_to_lodge = false;
        hero = add(new CMenuHero, "MenuHero");
        gGame->resetMessages();
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        if (gStats) gStats->Reset();
    }
    void TearDown() override {
        // The saved values go back while the profile pointer is still set. Were it cleared first,
        // these writes would go through null when the fixture made the profile itself.
        gPlayerProfile->cash = savedCash;
        gPlayerProfile->selectedBoat = savedBoat;
        if (ownProfile) gPlayerProfile = nullptr;
        g_orvanta_garage_return_to_lodge = savedReturn;
        gGame->resetMessages();
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        if (gStats) gStats->Reset();
        // The rig deletes the stations here, before the catalogue goes, so no window built from
        // the catalogue outlives it.
        FrontEndRig::TearDown();
        boats.reset();
    }
    // The catalogue's boats: held quantities, boat count, boat in use.
    void catalogue(const std::vector<int>& held, int count, int active) {
        boats.emplace(held, count, active);
        // A failed ASSERT inside a helper leaves only the helper. The calling test runs on, so the
        // fixture's error text here is the first thing to read when later checks fail as well.
        ASSERT_TRUE(boats->loaded()) << boats->error();
    }
    CMenuStation_Garage* garage() {
        auto* g = add(new CMenuStation_Garage, "Garage");
        g->menuHero = hero;
        g->rootContainer = new CUIContainer(g);
        g->buildWindow();
        // The window is put straight into its opened state: open, fully faded in, current and
        // focused. A test can then press buttons at once without running frames for an opening.
        g->window->open = true;
        g->window->fade = 1.0f;
        g->currentWindow = g->window;
        g->rootContainer->setfocus(g->window);
        return g;
    }
    CMenuStation_BoatMotors* shop() {
        auto* s = add(new CMenuStation_BoatMotors, "BoatShop");
        s->menuHero = hero;
        s->rootContainer = new CUIContainer(s);
        s->buildWindow();
        s->window->open = true;
        s->window->fade = 1.0f;
        s->currentWindow = s->window;
        s->rootContainer->setfocus(s->window);
        return s;
    }
    static const char* centreMessage() { return gGame->messages[eMessageSlotCenter].text; }
    static bool centreShown() { return gGame->messages[eMessageSlotCenter].timeLeft > 0.0f; }
    static int held(int boat) {
        int s = -1, inv = -1;
        // The -99 marks an inventory in which the boats were not found. It has to differ from -1,
        // which is a real quantity meaning no limit, and from 0, which means not owned.
        return BoatStrip::findBoats(s, inv) ? gInvManager->getItemQuantity(s, inv, boat) : -99;
    }
    static int activeBoat() {
        int s = -1, inv = -1;
        // Here too -99 means that no boats were found, because -1 is the normal answer when no
        // boat is in use.
        return BoatStrip::findBoats(s, inv) ? gInvManager->getActiveItem(s, inv) : -99;
    }

    CMenuHero* hero = nullptr;
    std::optional<CBoatFixture> boats;
    std::unique_ptr<PlayerProfile> ownProfile;
    float savedCash = 0.0f;
    int32_t savedBoat = 0;
    bool savedReturn = false;
};

// A result of -1 means there is no panel to step to, so it must not be used as an index. The rows
// at 1.49 and 1.5 stand on either side of the rounding point: both step right, the first to 1 + 1
// = 2, the second to 2 + 1 = 3, which needs a fourth panel to exist.
TEST(BoatStrip, StepsStayOnTheStripFromWhereItStands) {
    struct Row {
        float position;
        int direction;
        int count;
        int expected;
    };
    const Row rows[] = {
        {0.0f, -1, 3, -1},                                      // left at the first panel
        {1.0f, -1, 3, 0},  {1.0f, +1, 3, 2}, {2.0f, +1, 3, -1}, // right at the last
        {1.49f, +1, 3, 2},                                      // rounds to 1
        {1.5f, +1, 4, 3},                                       // rounds to 2
        {0.0f, +1, 0, -1},                                      // an empty strip
    };
    for (const Row& r : rows)
        EXPECT_EQ(BoatStrip::stepFrom(r.position, r.direction, r.count), r.expected)
            << r.position << " " << r.direction << " of " << r.count;
}

// In a tenth of a second the strip moves 0.3. From 1.9 that would reach 2.2, past the target 2, so
// the result is cut to the target. The last two checks compare exactly, because a strip that
// stopped a rounding error away from its panel would never count as standing still.
TEST(BoatStrip, ScrollsThreeIndicesASecondAndLandsExactly) {
    EXPECT_FLOAT_EQ(BoatStrip::scrollToward(0.0f, 2, 0.1f), 0.3f);
    EXPECT_FLOAT_EQ(BoatStrip::scrollToward(2.0f, 0, 0.1f), 1.7f);
    EXPECT_EQ(BoatStrip::scrollToward(1.9f, 2, 0.1f), 2.0f);
    EXPECT_EQ(BoatStrip::scrollToward(0.05f, 0, 0.1f), 0.0f);
}

// Ownership is not simply a quantity other than zero: -1 counts as unlimited, while -2 is refused
// like 0.
TEST(BoatStrip, AnUnlimitedQuantityCountsAsOwned) {
    EXPECT_TRUE(BoatStrip::isOwned(-1));
    EXPECT_TRUE(BoatStrip::isOwned(1));
    EXPECT_FALSE(BoatStrip::isOwned(0));
    EXPECT_FALSE(BoatStrip::isOwned(-2));
}

// Panels count from 0 and picture files from 1, so index 8 belongs to boat9. An index outside the
// table gives null instead of an address past the array, and a strip may well have more boats than
// pictures. The textures are never loaded here; only their addresses are compared.
TEST(BoatStrip, OnlyTheFirstNineBoatsHaveAPicture) {
    textureStruct pictures[BoatStrip::kPictureCount];
    EXPECT_EQ(BoatStrip::pictureOf(pictures, 0), &pictures[0]);
    EXPECT_EQ(BoatStrip::pictureOf(pictures, 8), &pictures[8]);
    EXPECT_EQ(BoatStrip::pictureOf(pictures, 9), nullptr);
    EXPECT_EQ(BoatStrip::pictureOf(pictures, -1), nullptr);
    EXPECT_STREQ(BoatStrip::kPictureNames[0], "ui\\boat1.tga");
    EXPECT_STREQ(BoatStrip::kPictureNames[8], "ui\\boat9.tga");
}

TEST_F(BoatStationTest, TheStripStandsAtTheBoatInUseWithEveryBoatAPanel) {
    // The boat in use held without limit, as a catalogue may give it.
    catalogue({1, 0, -1}, 11, 2);
    CMenuStation_Garage* g = garage();
    EXPECT_EQ(g->window->boatCount, 11) << "more than nine boats each get a panel";
    EXPECT_EQ(g->window->currentIndex, 2);
    EXPECT_EQ(g->window->scrollPosition, 2.0f);
    EXPECT_EQ(gPlayerProfile->selectedBoat, 2);
    // The catalogue gives three quantities for eleven boats. Boat 0 has one and boat 1 none, and
    // boat 10, for which no quantity was given, reads as not owned.
    EXPECT_TRUE(g->window->boats[0]->owned);
    EXPECT_FALSE(g->window->boats[1]->owned);
    EXPECT_FALSE(g->window->boats[10]->owned);
    EXPECT_STREQ(g->window->boats[10]->name, "Boat 11");
}

TEST_F(BoatStationTest, WithoutABoatInUseTheStripStartsAtTheFirstPanel) {
    catalogue({0, 0}, 2, -1);
    CMenuStation_Garage* g = garage();
    // The panel shown and the boat in use are separate values. The strip falls back to panel 0 so
    // that it has somewhere to stand, while the profile keeps -1, so panel 0 is not mistaken for a
    // chosen boat.
    EXPECT_EQ(g->window->currentIndex, 0);
    EXPECT_EQ(gPlayerProfile->selectedBoat, -1) << "no panel is the boat in use";
    // OK on the first panel, not owned, refuses.
    tap(eControlMenuOK, [&] { g->ProcessControls(controls()); });
    EXPECT_STREQ(centreMessage(), "Sorry. You don't own this boat yet.");
}

TEST_F(BoatStationTest, WithoutAnInventoryTheStripIsEmptyAndOkDoesNothing) {
    // The manager is missing only while the two windows are built, and it is back before the first
    // check, so a failing check cannot leave the global null for later tests. The presses below
    // therefore meet strips that were built empty, with an inventory present again.
    CInventoryManager* saved = gInvManager;
    gInvManager = nullptr;
    CMenuStation_Garage* g = garage();
    CMenuStation_BoatMotors* s = shop();
    gInvManager = saved;
    EXPECT_EQ(g->window->boatCount, 0);
    EXPECT_EQ(s->window->boatCount, 0);
    tap(eControlMenuOK, [&] { g->ProcessControls(controls()); });
    tap(eControlMenuOK, [&] { s->ProcessControls(controls()); });
    tap(eControlMenuRight, [&] { g->ProcessControls(controls()); });
    EXPECT_FALSE(centreShown());
    EXPECT_EQ(g->window->currentIndex, 0);
}

using BoatStationDeathTest = BoatStationTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// has this second name. Boat 0 is in use with a held quantity of 0, a state that readBoats refuses
// to continue with.
TEST_F(BoatStationDeathTest, AnUnownedBoatInUseStopsTheProgram) {
    catalogue({0, 1}, 2, 0);
    // The statement runs in a child process, so the test program survives the stop. The expected
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(BoatStrip::readBoats(), "a boat that you don't own \\(0\\) seems to be equipped");
}

TEST_F(BoatStationDeathTest, ABoatInUsePastTheStripStopsTheProgram) {
    // Seventeen boats, the seventeenth in use: the strip holds sixteen.
    std::vector<int> held(17, 1);
    // All seventeen boats are held, so the ownership check cannot be what stops the program. Index
    // 16 is the seventeenth boat, one past the strip's last index, 15.
    catalogue(held, 17, 16);
    EXPECT_DEATH(BoatStrip::readBoats(), "bad current boat 16 \\(there are only 16 boats\\)");
}

TEST_F(BoatStationTest, GarageMovesAlongTheStripAndIgnoresInputWhileItScrolls) {
    catalogue({1, 1, 1}, 3, 0);
    CMenuStation_Garage* g = garage();
    // Stepping left from panel 0 would give -1, so the press is refused and the index stays. The
    // strip does not wrap round to the last boat.
    tap(eControlMenuLeft, [&] { g->ProcessControls(controls()); });
    EXPECT_EQ(g->window->currentIndex, 0) << "left at the first boat";
    tap(eControlMenuRight, [&] { g->ProcessControls(controls()); });
    EXPECT_EQ(g->window->currentIndex, 1);
    // Scrolling: OK is eaten, right is not read.
    g->window->Process(0.1f);
    // One frame of 0.1 seconds has brought the strip from 0 to 0.3 on its way to 1. Boat 1 is
    // owned, so an OK that got through would select it and show a message; the checks below look
    // for both.
    tap(eControlMenuOK, [&] { g->ProcessControls(controls()); });
    tap(eControlMenuRight, [&] { g->ProcessControls(controls()); });
    EXPECT_EQ(g->window->currentIndex, 1);
    EXPECT_FALSE(centreShown());
    EXPECT_EQ(gPlayerProfile->selectedBoat, 0);
    // The remaining 0.7 takes three frames at 0.3 each. The other frames show that the strip stays
    // exactly on its panel once it has arrived.
    for (int i = 0; i < 10; ++i) g->window->Process(0.1f);
    EXPECT_EQ(g->window->scrollPosition, 1.0f);
    tap(eControlMenuRight, [&] { g->ProcessControls(controls()); });
    for (int i = 0; i < 10; ++i) g->window->Process(0.1f);
    tap(eControlMenuRight, [&] { g->ProcessControls(controls()); });
    EXPECT_EQ(g->window->currentIndex, 2) << "right at the last boat";
}

TEST_F(BoatStationTest, GarageChoosesOwnedBoatsOnly) {
    catalogue({1, 1, 0}, 3, 0);
    CMenuStation_Garage* g = garage();
    // OK on the boat in use does nothing.
    tap(eControlMenuOK, [&] { g->ProcessControls(controls()); });
    EXPECT_FALSE(centreShown());

    // The index and the scroll position are set together, so the strip counts as standing on panel
    // 1. With the index alone it would be scrolling, and OK would be ignored.
    g->window->currentIndex = 1;
    g->window->scrollPosition = 1.0f;
    tap(eControlMenuOK, [&] { g->ProcessControls(controls()); });
    // Choosing a boat writes it in two places, the profile and the inventory's active item, and
    // the two must agree.
    EXPECT_EQ(gPlayerProfile->selectedBoat, 1);
    EXPECT_EQ(activeBoat(), 1);
    EXPECT_STREQ(centreMessage(), "Now using Boat 2");

    // The old message is wiped so that the text found next can only come from the refused press.
    gGame->resetMessages();
    g->window->currentIndex = 2;
    g->window->scrollPosition = 2.0f;
    tap(eControlMenuOK, [&] { g->ProcessControls(controls()); });
    EXPECT_STREQ(centreMessage(), "Sorry. You don't own this boat yet.");
    // A refusal leaves both records at boat 1, although the strip itself now stands at boat 2.
    EXPECT_EQ(gPlayerProfile->selectedBoat, 1);
    EXPECT_EQ(activeBoat(), 1);
}

TEST_F(BoatStationTest, GarageLeavesForTheStoreOrTheMainMenu) {
    catalogue({1}, 1, 0);
    CMenuStation_Garage* g = garage();
    // The store exit is tried first because the main menu exit raises g_go_straight_to_mainmenu
    // and nothing here lowers it again. In the other order the check that it is still false would
    // fail.
    g_orvanta_garage_return_to_lodge = true;
    tap(eControlMenuCancel, [&] { g->ProcessControls(controls()); });
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_ORVANTA.lvl");
    EXPECT_TRUE(g_orvanta_garage_return_to_lodge) << "the flag is not cleared on leaving";
    EXPECT_FALSE(g_go_straight_to_mainmenu);

    g_orvanta_garage_return_to_lodge = false;
    tap(eControlMenuCancel, [&] { g->ProcessControls(controls()); });
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl");
    EXPECT_TRUE(g_go_straight_to_mainmenu);
}

TEST_F(BoatStationTest, ShopSellsForExactMoneyAndRefusesOneCentShort) {
    catalogue({1, 0}, 2, 0);
    CMenuStation_BoatMotors* s = shop();
    s->window->currentIndex = 1;
    s->window->scrollPosition = 1.0f;

    // Boat 2 costs 2000 dollars, so this is one cent short. The checks after the press show that a
    // refused sale changes neither the stock, the cash nor the boat in use.
    gPlayerProfile->cash = 1999.99f;
    tap(eControlMenuOK, [&] { s->ProcessControls(controls()); });
    EXPECT_STREQ(centreMessage(), "Not enough money");
    EXPECT_EQ(held(1), 0);
    EXPECT_EQ(gPlayerProfile->cash, 1999.99f);
    EXPECT_EQ(gPlayerProfile->selectedBoat, 0);

    // The price itself is enough, so the comparison lets equal amounts through. Whole dollar
    // amounts of this size are exact in a float, which is why the remaining cash can be compared
    // with 0 directly.
    gPlayerProfile->cash = 2000.0f;
    tap(eControlMenuOK, [&] { s->ProcessControls(controls()); });
    EXPECT_STREQ(centreMessage(), "Purchased Boat 2 for $2000.00");
    EXPECT_EQ(gPlayerProfile->cash, 0.0f);
    EXPECT_EQ(held(1), 1);
    EXPECT_EQ(gPlayerProfile->selectedBoat, 1) << "the boat bought is the boat in use";
    EXPECT_EQ(activeBoat(), 1);
    // This check must be an ASSERT, since the next line reads through the pointer. SetUp reset the
    // statistics, so the 2000 comes from this one sale and the refused attempt added nothing.
    ASSERT_NE(gStats, nullptr);
    EXPECT_EQ(gStats->GetFloatStat(9), 2000.0f) << "money spent";
}

TEST_F(BoatStationTest, ShopSellsAnOwnedBoatAgain) {
    catalogue({1, 0}, 2, 0);
    CMenuStation_BoatMotors* s = shop();
    // The cash would pay for two boats at 1000 each. Ending with 1500 and a quantity of 2
    // therefore also shows that one press and its release make one sale, not two.
    gPlayerProfile->cash = 2500.0f;
    tap(eControlMenuOK, [&] { s->ProcessControls(controls()); });
    EXPECT_STREQ(centreMessage(), "Purchased Boat 1 for $1000.00");
    EXPECT_EQ(gPlayerProfile->cash, 1500.0f);
    EXPECT_EQ(held(0), 2);
    EXPECT_EQ(gPlayerProfile->selectedBoat, 0);
}

TEST_F(BoatStationTest, ShopIgnoresInputWhileItScrollsAndCancelRidesBack) {
    catalogue({1, 0}, 2, 0);
    CMenuStation_BoatMotors* s = shop();
    // There is money enough for Boat 2, so when OK buys nothing during the scroll, the price
    // cannot be the reason.
    gPlayerProfile->cash = 5000.0f;
    tap(eControlMenuRight, [&] { s->ProcessControls(controls()); });
    EXPECT_EQ(s->window->currentIndex, 1);
    s->window->Process(0.1f);
    tap(eControlMenuOK, [&] { s->ProcessControls(controls()); });
    EXPECT_EQ(held(1), 0) << "OK during the scroll buys nothing";
    tap(eControlMenuRight, [&] { s->ProcessControls(controls()); });
    // A full second is more than the strip needs to land, so the next press is read and is refused
    // for lack of a further boat, not because of the scroll.
    for (int i = 0; i < 10; ++i) s->window->Process(0.1f);
    tap(eControlMenuRight, [&] { s->ProcessControls(controls()); });
    EXPECT_EQ(s->window->currentIndex, 1) << "right at the last boat";

    CMenuActor* lodge = add(new CMenuActor, "Lodge");
    s->backPath = path("Back", lodge, 2.0f);
    // The hero is placed at the shop by hand, as if he had already arrived, so that cancel has a
    // ride to start.
    hero->started = true;
    hero->currentStation = s;
    tap(eControlMenuCancel, [&] { s->ProcessControls(controls()); });
    // The current station changes when the ride begins, not when it ends: no time passes between
    // the press and this check.
    EXPECT_EQ(hero->currentStation, lodge);
    ASSERT_EQ(s->listAllPaths().count, 1);
    EXPECT_STREQ(s->listAllPaths()[0].label, "Back");
}

} // namespace
} // namespace frontend_boat_stations_test
