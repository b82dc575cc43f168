// The contest chooser: its ten cards in order, the carousel's turn both ways,
// input waiting for the growth, confirming a contest (both matches armed, the
// lake cleared, the chain), its arrival and a missing picture.

#include "tests/frontend/frontend_rig.h"

#include "entity/game_base.h"
#include "frontend/CMS_BMiniGameSelect.h"
#include "game/BoatRace.h"
#include "game/CastingChallenge.h"
#include "game/game.h"
#include "render/mini3d.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/overlay.h"

#include <cstring>
#include <string>
#include <vector>

namespace frontend_contest_select_test {
namespace {

using testsupport::FrontEndRig;

// The cards' pictures as the disc holds them.
std::string discName(const char* picture) {
    // For example, "ui\\wylie360.tga" becomes "art/ui/wylie360.tex": the folder goes in front,
    // backslashes turn into slashes and the extension is exchanged.
    std::string name = std::string("art/") + picture;
    for (char& c : name)
        if (c == '\\') c = '/';
    // The last four characters are dropped unseen, so the name must end in a dot and a
    // three-letter extension.
    return name.substr(0, name.size() - 4) + ".tex";
}

// Builds the station by hand around a temporary disc that holds a picture for each card. The match
// objects, the retry flag and the level to load are globals that a confirmed contest overwrites,
// so the fixture keeps copies and puts them back.
class ContestSelectTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        // The cards share one 4 by 4 picture of sixteen white pixels. What it shows does not
        // matter, only that a readable file exists under each card's name.
        const std::string tex =
            testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu));
        for (const MiniGameCard& card : kMiniGameCards) disc.write(discName(card.picture).c_str(), tex);
        // The disc must be filled and bound before the cards are made, because a card loads its
        // picture in its constructor and a missing file stops the program.
        bindRendererWithStockTextures(disc);
        savedCasting = *gCastingChallenge;
        savedRace = *gBoatRace;
        savedRetry = BoatRace::m_bRetry;
        hero = add(new CMenuHero, "MenuHero");
        station = add(new CMenuStation_MiniGameSelect, "Challenges");
        station->menuHero = hero;
        station->rootContainer = new CUIContainer(station);
        container = new MiniGameSelectContainer(station->rootContainer, station);
        station->container = container;
        station->rootContainer->focusedElement = container;
        // The new cards are not kept here: each is given the container as its parent and is found
        // again through cardAt. The order of creation is the order on the carousel.
        for (const MiniGameCard& card : kMiniGameCards)
            new MiniGameSelectItem(container, card.title, card.level, card.picture);
        quitLevel = false;
        gLevelToLoad[0] = '\0';
    }
    void TearDown() override {
        // The rig deletes the station first, while the test disc, a member of this fixture, still
        // exists.
        FrontEndRig::TearDown();
        gCastingChallenge->active = savedCasting.active;
        std::memcpy(gCastingChallenge->levelName, savedCasting.levelName, sizeof savedCasting.levelName);
        gBoatRace->active = savedRace.active;
        std::memcpy(gBoatRace->levelName, savedRace.levelName, sizeof savedRace.levelName);
        BoatRace::m_bRetry = savedRetry;
        quitLevel = false;
        gLevelToLoad[0] = '\0';
    }
    // One input pass with the carousel grown in.
    void step() {
        // The growth is set to full before each pass, since the station takes no input below 1.
        // Tests of the waiting itself must call ProcessControls directly.
        container->appearFactor = 1.0f;
        station->ProcessControls(controls());
    }
    // Keeps just the two fields that the fixture restores. Assigning from the common match type
    // lets one struct serve both the casting challenge and the boat race.
    struct Saved {
        bool active = false;
        char levelName[CHotSeatMatch::kLevelNameSize] = {};
        Saved& operator=(const CHotSeatMatch& m) {
            active = m.active;
            std::memcpy(levelName, m.levelName, sizeof levelName);
            return *this;
        }
    };

    testsupport::TestDisc disc{"contests"};
    CMenuHero* hero = nullptr;
    CMenuStation_MiniGameSelect* station = nullptr;
    MiniGameSelectContainer* container = nullptr;
    Saved savedCasting, savedRace;
    bool savedRetry = false;
};

TEST_F(ContestSelectTest, TenCardsInTheirOrder) {
    // The count is an ASSERT because the rows below index up to card 9.
    ASSERT_EQ(container->cardCount, 10);
    const struct {
        int card;
        const char* title;
        const char* level;
        const char* picture;
    } rows[] = {
        {0, "Bass Boat Challenge\nLake Amistad", "AMISTAD_RACE.lvl", "ui\\amistad360.tga"},
        {4, "Bass Boat Challenge\nLake Wylie", "WYLIE_RACE.lvl", "ui\\wylie360.tga"},
        {5, "Casting Contest\nLake Oneida", "ONEIDA_CASTING.lvl", "ui\\oneida360.tga"},
        {7, "Casting Contest\nTable Rock Lake", "TABLE_ROCK_LAKE_CASTING.lvl", "ui\\tablerock360.tga"},
        {9, "Casting Contest\nLake Toho", "LAKE_TOHO_CASTING.lvl", "ui\\toho360.tga"},
    };
    // The rows sample both ends of the list and the change from boat races to casting contests
    // between cards 4 and 5.
    for (const auto& r : rows) {
        const MiniGameSelectItem* card = container->cardAt(r.card);
        ASSERT_NE(card, nullptr);
        EXPECT_STREQ(card->title, r.title);
        EXPECT_STREQ(card->level, r.level);
        EXPECT_STREQ(card->picture.name, r.picture);
        // Nothing has been drawn yet, so a slot above 0 shows that the constructor loaded the
        // picture.
        EXPECT_GT(card->picture.slotIndex, 0) << "cached as it was made";
    }
}

TEST_F(ContestSelectTest, RightTenTimesTurnsForwardAndLeftFromTheFirstShowsTheTenth) {
    // The index is not wrapped: it counts on to 10, and cardAt brings it back into the range of
    // the ten cards, giving card 0.
    for (int i = 0; i < 10; ++i) tap(eControlMenuRight, [&] { step(); });
    EXPECT_EQ(container->cardAt(container->selectedIndex), container->cardAt(0));
    // Ten seconds in small steps let the turn settle. The rotation aims at minus index over count,
    // here -10 / 10 = -1. A wrapped index would aim at 0 and spin the carousel all the way back.
    for (int i = 0; i < 200; ++i) container->Process(0.05f);
    EXPECT_NEAR(container->rotation, -1.0f, 1e-3f) << "a full turn forward, not back to 0";
    container->selectedIndex = 0;
    tap(eControlMenuLeft, [&] { step(); });
    // Left of 0 the index goes negative for the same reason, so the carousel turns by one card and
    // not by nine. cardAt must therefore accept negative values: -1 gives card 9.
    EXPECT_EQ(container->selectedIndex, -1);
    EXPECT_EQ(container->cardAt(container->selectedIndex), container->cardAt(9));
}

TEST_F(ContestSelectTest, InputAndCancelWaitForTheGrowth) {
    CMenuActor* menu = add(new CMenuActor, "MainMenu");
    station->backPath = path("Back", menu, 2.0f);
    hero->started = true;
    hero->currentStation = station;
    // Just below full growth, so the rule is that 1 must be reached, not nearly reached. The loop
    // avoids step(), which would set the growth to 1.
    container->appearFactor = 0.99f;
    for (int control : {eControlMenuOK, eControlMenuCancel, eControlMenuRight})
        tap(control, [&] { station->ProcessControls(controls()); });
    EXPECT_EQ(container->selectedIndex, 0);
    EXPECT_EQ(hero->currentStation, station);
    EXPECT_STREQ(gLevelToLoad, "");
    // The same cancel now works with the carousel grown, which shows that the growth alone held it
    // back.
    tap(eControlMenuCancel, [&] { step(); });
    EXPECT_EQ(hero->currentStation, menu);
}

TEST_F(ContestSelectTest, ConfirmingAContestArmsBothMatchesAndClearsTheLake) {
    // Card 5 is a casting contest, yet the boat race is armed with it too: the station sets both
    // matches whichever card is confirmed.
    for (int card : {5, 2}) {
        // Each pass begins with the remains of an earlier game: a score, a later player, a raised
        // retry flag and a chosen lake. The cleared values checked below can then only come from
        // the confirmation. The second pass must also replace the level name left by the first.
        gCastingChallenge->active = false;
        gBoatRace->active = false;
        gBoatRace->currentPlayer = 2;
        gBoatRace->scores.add(BoatRaceScore{1, 30, true});
        BoatRace::m_bRetry = true;
        g_orvanta_selected_level_index = 3;
        container->selectedIndex = card;
        tap(eControlMenuOK, [&] { step(); });
        const char* level = kMiniGameCards[card].level;
        EXPECT_TRUE(gCastingChallenge->active) << card;
        EXPECT_TRUE(gBoatRace->active) << card;
        EXPECT_STREQ(gCastingChallenge->levelName, level);
        EXPECT_STREQ(gBoatRace->levelName, level);
        EXPECT_EQ(gBoatRace->currentPlayer, 0);
        EXPECT_EQ(gBoatRace->scores.count, 0);
        EXPECT_FALSE(BoatRace::m_bRetry);
        EXPECT_EQ(g_orvanta_selected_level_index, -1);
        EXPECT_STREQ(gLevelToLoad, level);
    }
}

TEST_F(ContestSelectTest, ArrivalShowsTheHintsAndStartsAtTheFirstCard) {
    // Starts away from card 0, so the check below sees a real reset.
    container->selectedIndex = 4;
    station->onSelect();
    EXPECT_TRUE(station->selected);
    EXPECT_EQ(container->selectedIndex, 0);
    EXPECT_TRUE(gOverlay->root.levelSelectionHints.enabled);
    EXPECT_STREQ(gOverlay->root.levelSelectionHints.hintText, "Challenges");
    EXPECT_TRUE(gOverlay->root.menuButtonHints.enabled);
    // Growth runs at three per second, so 0.2 seconds from nothing gives 0.6. It takes place
    // because onSelect marked the station as selected.
    container->Process(0.2f);
    EXPECT_NEAR(container->appearFactor, 0.6f, 1e-6f);
    // Leaving must take back both hints, since they belong to the overlay shared with other
    // stations and would otherwise stay on screen.
    station->onUnselect();
    EXPECT_FALSE(gOverlay->root.levelSelectionHints.enabled);
    EXPECT_FALSE(gOverlay->root.menuButtonHints.enabled);
}

using ContestSelectDeathTest = ContestSelectTest;

// No file was written for this name. The pattern is part of the picture's name, so the stop has to
// say which picture was missing. The card is made in the child process, so the fixture's carousel
// keeps its ten cards.
TEST_F(ContestSelectDeathTest, AMissingPictureStopsTheProgram) {
    EXPECT_DEATH(
        new MiniGameSelectItem(container, "Casting Contest\nNowhere", "NOWHERE.lvl", "ui\\nowhere360.tga"),
        "nowhere360");
}

} // namespace
} // namespace frontend_contest_select_test
