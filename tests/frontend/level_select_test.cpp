// The lake chooser: the carousel's motion and growing in, its input, the
// lock flags, the chains of a confirmed lake and the mode title.

#include "tests/frontend/frontend_rig.h"

#include "entity/game_base.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/tolvane.h"
#include "ui/CUIElement.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace frontend_level_select_test {
namespace {

using testsupport::FrontEndRig;

// Exercises the lake chooser with simulated presses: turning the carousel, waiting for it to grow
// in, and confirming a lake under the various modes and locks. Presses change selectedIndex
// through the station, while the container's Process moves the rotation and the growth over time.
// A confirmed lake shows in two globals, the level to load and the selected lake index. The level
// table, the profile's unlock bytes and the mode flags decide which values they get, so tests set
// those first and the fixture or the rig restores them.
class LevelSelectTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        savedLevels = g_tolvane_num_levels;
        savedInvLevels = g_tolvane_num_inv_levels;
        // Just the first level's file name is kept, because it is the one table entry that the
        // tests rewrite.
        std::memcpy(savedFirst, g_tolvane_levels[0].filename, sizeof savedFirst);
        // Lock checks read the global profile, so one is made when there is none. The member owns
        // it, and TearDown clears the global pointer only in that case.
        if (!gPlayerProfile) {
            ownProfile = std::make_unique<PlayerProfile>();
            gPlayerProfile = ownProfile.get();
        }
        std::memcpy(savedUnlocks, gPlayerProfile->levelUnlocks, sizeof savedUnlocks);
        std::memcpy(savedInvUnlocks, gPlayerProfile->invitationalUnlocks, sizeof savedInvUnlocks);
        hero = add(new CMenuHero, "MenuHero");
        station = add(new CMenuStation_LevelSelect, "LevelSelect");
        station->menuHero = hero;
        station->rootContainer = new CUIContainer(station);
        carousel = new LevelSelectContainer(station->rootContainer, station);
        carousel->open = true;
        station->rootContainer->focusedElement = carousel;
        *quitLevelFlag() = false;
        gLevelToLoad[0] = '\0';
    }
    void TearDown() override {
        g_tolvane_num_levels = savedLevels;
        g_tolvane_num_inv_levels = savedInvLevels;
        std::memcpy(g_tolvane_levels[0].filename, savedFirst, sizeof savedFirst);
        // The unlock bytes are put back before the pointer may be cleared below, as they are
        // written through it.
        std::memcpy(gPlayerProfile->levelUnlocks, savedUnlocks, sizeof savedUnlocks);
        std::memcpy(gPlayerProfile->invitationalUnlocks, savedInvUnlocks, sizeof savedInvUnlocks);
        if (ownProfile) gPlayerProfile = nullptr;
        *quitLevelFlag() = false;
        gLevelToLoad[0] = '\0';
        FrontEndRig::TearDown();
    }
    static bool* quitLevelFlag() { return &quitLevel; }
    void cards(int n) {
        // The carousel is the card's parent and finds it again through cardAt. The last argument
        // is the lake's number, here the same as the card's place.
        for (int i = 0; i < n; ++i) new LevelSelectItem(carousel, "Lake", i);
    }
    // One input pass of the station with the carousel grown in.
    void step() {
        // Set before each pass, because the station ignores input until the carousel is fully
        // grown. A test of the growth has to call ProcessControls itself.
        carousel->appearFactor = 1.0f;
        station->ProcessControls(controls());
    }

    CMenuHero* hero = nullptr;
    CMenuStation_LevelSelect* station = nullptr;
    LevelSelectContainer* carousel = nullptr;
    std::unique_ptr<PlayerProfile> ownProfile;
    int32_t savedLevels = 0, savedInvLevels = 0;
    char savedFirst[TolvaneLevel::kFieldSize] = {};
    uint8_t savedUnlocks[PlayerProfile::kLevelUnlocksSize] = {};
    uint8_t savedInvUnlocks[PlayerProfile::kInvitationalUnlocksSize] = {};
};

TEST_F(LevelSelectTest, RightElevenTimesOnElevenLakesTurnsAWholeCircleForward) {
    cards(11);
    for (int i = 0; i < 11; ++i) tap(eControlMenuRight, [&] { step(); });
    // The index runs past the last card, 10, instead of wrapping to 0. cardAt does the wrapping,
    // so index 11 shows card 0 again.
    EXPECT_EQ(carousel->selectedIndex, 11);
    EXPECT_EQ(carousel->cardAt(carousel->selectedIndex), carousel->cardAt(0));
    // The rotation aims at -11 / 11 = -1, one whole turn. Ten seconds of small steps bring it
    // close enough for the tolerance.
    for (int i = 0; i < 200; ++i) carousel->Process(0.05f);
    EXPECT_NEAR(carousel->rotation, -1.0f, 1e-3f) << "a full turn forward, not back to 0";

    carousel->selectedIndex = 0;
    tap(eControlMenuLeft, [&] { step(); });
    EXPECT_EQ(carousel->selectedIndex, -1);
    EXPECT_EQ(carousel->cardAt(-1), carousel->cardAt(10)) << "left of the first card is the last";
}

TEST_F(LevelSelectTest, InputWaitsForTheCarouselToGrowIn) {
    cards(3);
    // The carousel grows while its station is selected and shrinks while it is not, so the flag
    // sets the direction of the changes below.
    station->selected = true;
    carousel->appearFactor = 0.0f;
    // The growth gains three per second: 0.2 seconds give 0.6. A second such step would reach 1.2
    // and is cut to 1.
    carousel->Process(0.2f);
    EXPECT_NEAR(carousel->appearFactor, 0.6f, 1e-6f);
    hold(eControlMenuRight, true);
    // Called directly, because step() would set the growth to 1 and hide the wait.
    station->ProcessControls(controls());
    EXPECT_EQ(carousel->selectedIndex, 0) << "not yet grown in";
    carousel->Process(0.2f);
    EXPECT_EQ(carousel->appearFactor, 1.0f) << "at most 1";
    station->selected = false;
    // Shrinking runs at the same speed as growing: 1 - 0.3 = 0.7.
    carousel->Process(0.1f);
    EXPECT_NEAR(carousel->appearFactor, 0.7f, 1e-6f);
}

TEST_F(LevelSelectTest, ACarouselWithoutCardsKeepsItsRotationAndTakesNoInput) {
    // The rotation depends on the number of cards, so with none there is no place to turn to and
    // the value must stay. It starts at 0.25 because a reset to 0 would otherwise pass unnoticed.
    carousel->rotation = 0.25f;
    carousel->Process(0.1f);
    EXPECT_EQ(carousel->rotation, 0.25f);
    tap(eControlMenuRight, [&] { step(); });
    EXPECT_EQ(carousel->selectedIndex, 0);
    EXPECT_EQ(carousel->activeCard, nullptr);
}

TEST_F(LevelSelectTest, ConfirmingALakeChainsByModeAndLocks) {
    g_tolvane_num_levels = 1;
    // Quick fishing loads the lake's own level, with "_quick" put before the extension, and leaves
    // the selected index at -1. The other two modes note the lake's index and go back through the
    // menu level. Only the invitational mode asks the second lock table. "A.l" has three
    // characters, fewer than ".lvl", so nothing is cut from it and the ending is simply added.
    const struct {
        const char* what;
        const char* filename;
        bool quick, season2, unlocked, invUnlocked;
        const char* chained;
        int32_t selected;
    } rows[] = {
        {"quick fishing", "FORK.lvl", true, false, true, false, "FORK_quick.lvl", -1},
        {"career", "FORK.lvl", false, false, true, false, "MAINMENU_ORVANTA.lvl", 0},
        {"invitational", "FORK.lvl", false, true, false, true, "MAINMENU_ORVANTA.lvl", 0},
        {"a locked lake", "FORK.lvl", false, false, false, true, "", -1},
        {"quick fishing uses the career lock", "FORK.lvl", true, false, false, true, "", -1},
        {"a file name shorter than its extension", "A.l", true, false, true, false, "A.l_quick.lvl", -1},
    };
    cards(1);
    for (const auto& r : rows) {
        std::snprintf(g_tolvane_levels[0].filename, TolvaneLevel::kFieldSize, "%s", r.filename);
        g_orvanta_quick_hunt = r.quick;
        g_orvanta_season2 = r.season2;
        gPlayerProfile->levelUnlocks[0] = r.unlocked;
        gPlayerProfile->invitationalUnlocks[0] = r.invUnlocked;
        // Both results are cleared for each row. A locked lake is expected to change nothing, so a
        // value left from the row before would look like a confirmed lake.
        g_orvanta_selected_level_index = -1;
        gLevelToLoad[0] = '\0';
        tap(eControlMenuOK, [&] { step(); });
        EXPECT_STREQ(gLevelToLoad, r.chained) << r.what;
        EXPECT_EQ(g_orvanta_selected_level_index, r.selected) << r.what;
    }
}

// The profile keeps two bytes a lake: 2i opens lake i, 2i + 1 its tournament.
// A lake reads its own byte, never a neighbour's tournament byte.
TEST_F(LevelSelectTest, EachLakeReadsItsOwnUnlockByte) {
    g_tolvane_num_levels = 3;
    g_orvanta_quick_hunt = false;
    g_orvanta_season2 = false;
    // The fixture restores the two unlock tables but not this field, so the test keeps it itself.
    const int32_t savedLast = gPlayerProfile->lastUnlockedLevel;
    // Lake 0's tournament sits in byte 1 and lake 1 in byte 2. Code that used the lake number as
    // the byte would find lake 1 open in the first row and lake 2 shut in the third.
    const struct {
        const char* what;
        void (*unlock)();
        bool lake[3];
    } rows[] = {
        {"lake 0's tournament opens no lake", [] { unlockTournament(0); }, {false, false, false}},
        {"lake 1 by the career", [] { unlockLevel(1); }, {false, true, false}},
        {"lake 2 by the career", [] { unlockLevel(2); }, {false, false, true}},
        {"lake 1's tournament leaves lakes 1 and 2 shut", [] { unlockTournament(1); }, {false, false, false}},
    };
    cards(3);
    for (const auto& r : rows) {
        // Wiping all bytes leaves each row with its own unlock alone, so the rows do not depend on
        // their order.
        std::memset(gPlayerProfile->levelUnlocks, 0, sizeof gPlayerProfile->levelUnlocks);
        r.unlock();
        for (int lake = 0; lake < 3; ++lake) {
            EXPECT_EQ(isLevelUnlocked(lake), r.lake[lake]) << r.what << ", lake " << lake;
            // Only an open lake can be chosen.
            carousel->selectedIndex = lake;
            g_orvanta_selected_level_index = -1;
            gLevelToLoad[0] = '\0';
            // The same answer is checked through the carousel, so the lock function and the
            // confirmation cannot drift apart. An open lake takes the career way, since both mode
            // flags are down.
            tap(eControlMenuOK, [&] { step(); });
            EXPECT_EQ(g_orvanta_selected_level_index, r.lake[lake] ? lake : -1)
                << r.what << ", lake " << lake;
            EXPECT_STREQ(gLevelToLoad, r.lake[lake] ? "MAINMENU_ORVANTA.lvl" : "")
                << r.what << ", lake " << lake;
        }
    }
    gPlayerProfile->lastUnlockedLevel = savedLast;
}

TEST_F(LevelSelectTest, CancelRidesBackAndIndexMinusOneIsAlwaysUnlocked) {
    CMS_BMainMenu* mainMenu = add(new CMenuStation_MainMenu, "MainMenu");
    station->backPath = path("Back", mainMenu, 2.0f);
    hero->started = true;
    hero->currentStation = station;
    tap(eControlMenuCancel, [&] { step(); });
    EXPECT_EQ(hero->currentStation, mainMenu);
    // The ride has its full length still to go, as no time has passed since the press. The station
    // has changed already.
    EXPECT_EQ(hero->rideTimer, 2.0f);

    // Lake 0 is shut here, so the answer for -1 cannot come from its byte. -1 stands for no chosen
    // lake and must not be used to index the table.
    gPlayerProfile->levelUnlocks[0] = 0;
    EXPECT_TRUE(isLevelUnlocked(-1));
    EXPECT_FALSE(isLevelUnlocked(0));
}

TEST_F(LevelSelectTest, ArrivalOpensTheModesLakesFromTheFirstCard) {
    station->careerContainer = carousel;
    station->invitationalContainer = new LevelSelectContainer(station->rootContainer, station);
    // Moved off the first card so that the reset on arrival can be seen.
    carousel->selectedIndex = 4;
    g_orvanta_season2 = true;
    station->onSelect();
    EXPECT_EQ(station->currentWindow, station->invitationalContainer);
    EXPECT_EQ(station->rootContainer->focusedElement, station->invitationalContainer);
    EXPECT_TRUE(station->invitationalContainer->open);
    EXPECT_FALSE(carousel->open);
    // The career carousel goes back to its first card although the invitational one was opened, so
    // an old position does not wait there for the next visit.
    EXPECT_EQ(carousel->selectedIndex, 0);
    EXPECT_EQ(station->pos.get().x, 0.0f) << "the chooser is not repositioned";

    // The second arrival goes the other way. Opening one mode's carousel has to close the other,
    // or both would be open at once.
    g_orvanta_season2 = false;
    station->onSelect();
    EXPECT_EQ(station->currentWindow, carousel);
    EXPECT_TRUE(carousel->open);
    EXPECT_FALSE(station->invitationalContainer->open);
}

} // namespace
} // namespace frontend_level_select_test
