// The main menu's statistics window: opening and leaving it, the page's rows
// from the player's statistics, and scrolling within them.

#include "tests/frontend/frontend_rig.h"

#include "game/CStatistics.h"
#include "game/game.h"
#include "tests/support/inventory_fixture.h"
#include "ui/CUIElement.h"

#include <string>

namespace frontend_statistics_window_test {
namespace {

using testsupport::FrontEndRig;

// Drives a main menu made of a few hand-built widgets through simulated button presses, and checks
// the statistics window it opens. Window tests follow the current window, the open flags and the
// focus as OK, Cancel, Up and Down go through the menu's ProcessControls. Listing tests write raw
// values into the global statistics, have the page list its rows, and compare text, flags and
// scale by row index. Both kinds work on the shared gStats and gGame, so each test starts from
// reset statistics and puts the game mode back afterwards.
class StatisticsWindowTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeNone;
        gStats->Reset();
        menu = add(new CMenuStation_MainMenu, "MenuStation_MainMenu0");
        menu->rootContainer = new CUIContainer(menu);
        menu->mainWindow = new UIMainMenu(menu->rootContainer);
        menu->careerButton = new MainMenuUI::CareerButton(menu->mainWindow);
        menu->statisticsButton = new MainMenuUI::StatisticsButton(menu->mainWindow);
        menu->statisticsWindow = new StatisticsWindow(menu->rootContainer);
        window = menu->statisticsWindow;
        // The main menu is put straight into its fully open state, with the statistics button
        // focused, so the first OK a test sends lands on that button without any fade to wait for.
        menu->currentWindow = menu->mainWindow;
        menu->mainWindow->open = true;
        menu->mainWindow->fade = 1.0f;
        menu->rootContainer->setfocus(menu->statisticsButton);
    }
    void TearDown() override {
        gStats->Reset();
        // The printed rows live in the global statistics object and would otherwise outlast the
        // test, so they are cleared as well as the numbers.
        gStats->statsPrinter.clear();
        gGame->gameMode = savedMode;
        FrontEndRig::TearDown();
    }
    void press(int control) {
        tap(control, [&] { menu->ProcessControls(controls()); });
    }
    // The page's rows as they are listed now.
    const StatsPrinter& rows() {
        // The rows are written into the printer inside gStats and returned by reference. A second
        // call therefore changes what an earlier reference shows, and statistics must be set
        // before calling.
        StatisticsWindow::listRows(gStats->statsPrinter);
        return gStats->statsPrinter;
    }

    CMenuStation_MainMenu* menu = nullptr;
    StatisticsWindow* window = nullptr;
    int32_t savedMode = 0;
};

TEST_F(StatisticsWindowTest, TheButtonOpensTheWindowAndCancelReturnsToTheButton) {
    press(eControlMenuOK);
    EXPECT_EQ(menu->currentWindow, window);
    EXPECT_TRUE(window->open);
    EXPECT_FALSE(menu->mainWindow->open);
    EXPECT_EQ(menu->rootContainer->focusedElement, window);
    EXPECT_TRUE(window->focused);

    // Cancel waits for the window to open fully; OK does nothing.
    window->fade = 0.5f;
    // At half fade the Cancel must leave the window current. The same press at line's end of the
    // test, with fade at 1, is the one that closes it.
    press(eControlMenuCancel);
    EXPECT_EQ(menu->currentWindow, window);
    window->fade = 1.0f;
    press(eControlMenuOK);
    EXPECT_EQ(menu->currentWindow, window);
    EXPECT_EQ(menu->rootContainer->focusedElement, window);

    press(eControlMenuCancel);
    EXPECT_EQ(menu->currentWindow, menu->mainWindow);
    EXPECT_TRUE(menu->mainWindow->open);
    EXPECT_FALSE(window->open);
    EXPECT_EQ(menu->rootContainer->focusedElement, menu->statisticsButton);
    EXPECT_FALSE(window->focused);
}

TEST_F(StatisticsWindowTest, ThePageListsTheStatistics) {
    // The derived rows follow from these values: 90 feet over 4 casts gives the 22.5 average, 10
    // lbs over 3 + 1 fish gives 2.5, and 3 wins in 8 tournaments is 37.5 percent, shown cut down
    // to "37 %" rather than rounded.
    gStats->intStatistics[26] = 4;      // casts
    gStats->floatStatistics[5] = 90.0f; // over 90 feet
    gStats->floatStatistics[2] = 31.5f;
    gStats->intStatistics[30] = 3;
    gStats->intStatistics[31] = 1;
    gStats->floatStatistics[3] = 10.0f; // 2.5 lbs a fish
    gStats->intStatistics[36] = 1500;
    gStats->floatStatistics[9] = 12.5f;
    gStats->intStatistics[38] = 8;
    gStats->intStatistics[39] = 3;
    gStats->AddLakeScore("WYLIE", 0.0f, 7.3f, eLMBass);
    gStats->ExplorationFound(2, 4);
    gStats->ExplorationFound(9, 0);

    const StatsPrinter& p = rows();
    // This has to be an ASSERT: the table below reads rows up to index 45, which exist only if all
    // 46 were listed.
    ASSERT_EQ(p.numRows, 46) << "no catches by species and no tackle box";
    EXPECT_EQ(StatisticsPrinter::numlines, 0);
    // Only selected rows are compared, so the index gaps are rows left unchecked. Flag 1 marks the
    // section headings. Text is matched exactly, including the trailing space in "Average fish
    // weight: ".
    const struct {
        int row;
        const char* left;
        const char* right;
        int flag;
    } expected[] = {
        {0, "Casts", "", 1},
        {1, "Number of casts:", "4", 0},
        {3, "Furthest cast distance:", "31.5 feet", 0},
        {4, "Average cast distance:", "22.5 feet", 0},
        {5, "Total cast distance:", "90.0 feet", 0},
        {7, " ", "", 0},
        {8, "Catching", "", 1},
        {12, "Legendary fish caught:", "1", 0},
        {14, "Average fish weight: ", "2.5 lbs", 0},
        {17, "Fish Caught", "", 1},
        {19, "Lake Scores:", "", 1},
        {20, "Lake name", "Total Weight", 0},
        {21, "LAKE AMISTAD", "0.0", 0},
        {24, "LAKE WYLIE", "7.3", 0},
        {30, "TABLE ROCK LAKE", "0.0", 0},
        {31, "Exploration spots found:", "2", 0},
        {33, "Money Earned:", "$1500.00", 0},
        {34, "Money Spent:", "$12.50", 0},
        {36, "Equipment", "", 1},
        {37, "Favored Rod:", "", 0},
        {40, "Successful Lure:", "", 0},
        {42, "Tournaments", "", 1},
        {43, "Tournaments Entered:", "8", 0},
        {44, "Tournaments Won: ", "3", 0},
        {45, "Success Rate:", "37 %", 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_STREQ(p.rows[e.row].text[0], e.left);
        EXPECT_STREQ(p.rows[e.row].text[1], e.right);
        EXPECT_EQ(p.rows[e.row].flag, e.flag);
    }
}

TEST_F(StatisticsWindowTest, CatchesBySpeciesAndTheTackleBoxAddRows) {
    testsupport::CInventoryFixture inventory;
    ASSERT_TRUE(inventory.loaded()) << inventory.error();
    gStats->intStatistics[0] = 2;  // black crappie
    gStats->intStatistics[11] = 1; // trout
    // Slot 14 is listed as the legendary form of a species, and its row carries a blank where
    // ordinary species show their count.
    gStats->intStatistics[12 + 2] = 1;
    gStats->intStatistics[10] = 0; // none: no row
    gStats->AddCast();

    const StatsPrinter& p = rows();
    // Three species rows follow the "Fish Caught" heading at 17, and four equipment names are
    // added further down, one under each header. "Favored Rod:" thus moves from row 37 to 40, and
    // the last header from 40 to 46, with its name at 47.
    ASSERT_EQ(p.numRows, 46 + 3 + 4);
    EXPECT_STREQ(p.rows[18].text[0], "Black Crappie");
    EXPECT_STREQ(p.rows[18].text[1], "2");
    EXPECT_STREQ(p.rows[19].text[0], "Trout");
    EXPECT_STREQ(p.rows[20].text[0], "Legendary Large Mouth Bass");
    EXPECT_STREQ(p.rows[20].text[1], " ");
    EXPECT_STREQ(p.rows[21].text[0], " ");
    // The equipment: a header and the item's name, smaller.
    const struct {
        int row;
        const char* text;
        float scale;
    } equipment[] = {
        {40, "Favored Rod:", 1.0f},
        {41, testsupport::InventoryFixtureNames::kTriggerRod, 0.75f},
        {43, testsupport::InventoryFixtureNames::kCrankbait, 0.75f},
        {45, "None", 0.75f},
        {47, "None", 0.75f},
    };
    for (const auto& e : equipment) {
        EXPECT_STREQ(p.rows[e.row].text[0], e.text) << e.row;
        // Exact comparison is fine here because 1.0 and 0.75 have exact float representations.
        EXPECT_EQ(p.rows[e.row].scale, e.scale) << e.row;
    }
}

TEST_F(StatisticsWindowTest, UpAndDownScrollWithinTheRows) {
    press(eControlMenuOK);
    // The fade is set by hand, as nothing in this test advances it.
    window->fade = 1.0f;
    press(eControlMenuUp);
    EXPECT_EQ(window->firstRow, 0) << "not above the first row";
    press(eControlMenuDown);
    press(eControlMenuDown);
    EXPECT_EQ(window->firstRow, 2);
    press(eControlMenuUp);
    EXPECT_EQ(window->firstRow, 1);

    // The drawing keeps the first row within the list: rows - 15 at most.
    const struct {
        int first, rows, clamped;
    } cases[] = {
        {0, 46, 0}, {-1, 46, 0}, {31, 46, 31}, {32, 46, 31}, {40, 46, 31},
        {3, 15, 0}, {3, 10, 0},  {1, 16, 1},   {2, 16, 1},
    };
    // With 46 rows the limit is 31, so 32 and 40 both come back as 31. With 10 rows the limit
    // would be -5, so the lower bound of 0 has to win for lists shorter than a page.
    for (const auto& c : cases)
        EXPECT_EQ(StatisticsWindow::clampFirstRow(c.first, c.rows), c.clamped) << c.first << " of " << c.rows;
}

} // namespace
} // namespace frontend_statistics_window_test
