// The menu hero's rides between stations, its start cases and the hand-over
// of the controls; the camera paths' and the hero's set-up errors.

#include "tests/frontend/frontend_rig.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "ui/CUIElement.h"

namespace frontend_menu_hero_test {
namespace {

using testsupport::FrontEndRig;

// A station that counts what the hero asks of it.
class CountingStation : public CMenuActor {
public:
    // Both selection overrides count first and then call the base, so the selected flag changes as
    // it does on a real station.
    void onSelect() override {
        ++selects;
        CMenuActor::onSelect();
    }
    void onUnselect() override {
        ++unselects;
        CMenuActor::onUnselect();
    }
    // Records the call and does not pass it to the base, so these stations need no container or
    // widgets.
    void ProcessControls(SControlInstance* c) override {
        ++controlCalls;
        lastControls = c;
    }
    int selects = 0, unselects = 0, controlCalls = 0;
    SControlInstance* lastControls = nullptr;
};

class MenuHeroTest : public FrontEndRig {
protected:
    // The two paths differ in length, 2 s to b and 1 s to a, so rideTimer alone tells which one
    // was taken. The hero is left unstarted, since some tests check the start itself.
    void SetUp() override {
        FrontEndRig::SetUp();
        hero = add(new CMenuHero, "MenuHero");
        a = add(new CountingStation, "StationA");
        b = add(new CountingStation, "StationB");
        toB = path("PathToB", b, 2.0f);
        toA = path("PathToA", a, 1.0f);
    }
    // The hero at rest at station a, started.
    void restAtA() {
        // Writing the two fields directly bypasses startProcessing: no station is selected and no
        // ride begins, so the counters are still 0 when the test proper starts.
        hero->currentStation = a;
        hero->started = true;
    }
    CMenuHero* hero = nullptr;
    CountingStation* a = nullptr;
    CountingStation* b = nullptr;
    CMenuCameraPath* toB = nullptr;
    CMenuCameraPath* toA = nullptr;
};

TEST_F(MenuHeroTest, ARideUnselectsTheStationLeftAndSelectsItsTargetWhenItsTimeRunsOut) {
    restAtA();
    // Set by hand because restAtA selects nothing; otherwise the check that the ride clears the
    // flag would pass without the ride doing anything.
    a->selected = true;
    hero->select(toB);
    EXPECT_EQ(a->unselects, 1);
    EXPECT_FALSE(a->selected);
    EXPECT_EQ(hero->currentStation, b) << "the target is current from the start of the ride";
    EXPECT_EQ(hero->rideTimer, 2.0f);

    // Refused while riding: another path, and the path back.
    hero->select(toA);
    // Had the path back been accepted, the current station would be a again and the timer would
    // read 1.0.
    EXPECT_EQ(hero->currentStation, b);
    EXPECT_EQ(hero->rideTimer, 2.0f);

    // 2.0, 1.5 and 0.5 are exact in binary, so the remaining time can be compared with EXPECT_EQ.
    hero->process(1.5f);
    EXPECT_EQ(hero->rideTimer, 0.5f);
    EXPECT_EQ(b->selects, 0);
    hero->process(0.5f); // exactly out: selected on this frame
    EXPECT_EQ(hero->rideTimer, 0.0f);
    EXPECT_EQ(b->selects, 1);
    EXPECT_TRUE(b->selected);
    hero->process(1.0f);
    EXPECT_EQ(b->selects, 1) << "no ride, no countdown";
}

TEST_F(MenuHeroTest, RefusedSelectionsStartNoRide) {
    // Each row leaves exactly one reason for the refusal. The first has a valid path to another
    // station and lacks only the start; the other two are started and fail on the path alone.
    const struct {
        const char* what;
        bool started;
        bool nullPath;
        bool toCurrent;
    } rows[] = {
        {"before the start", false, false, false},
        {"a null path", true, true, false},
        {"a path to the station the hero stands at", true, false, true},
    };
    for (const auto& r : rows) {
        hero->currentStation = r.toCurrent ? b : a;
        hero->started = r.started;
        // A ride left running by an earlier row would make select refuse for that reason and hide
        // the one under test.
        hero->rideTimer = 0.0f;
        a->unselects = b->unselects = 0;
        hero->select(r.nullPath ? nullptr : toB);
        EXPECT_EQ(hero->rideTimer, 0.0f) << r.what;
        EXPECT_EQ(a->unselects + b->unselects, 0) << r.what;
    }
}

// A station is selected when a running timer reaches 0. A path of 0 s never has a running timer,
// so b becomes current at once but neither process nor skipCameraPath ever calls its onSelect.
TEST_F(MenuHeroTest, AZeroTimePathMakesItsTargetCurrentWithoutSelectingIt) {
    CMenuCameraPath* instant = path("Instant", b, 0.0f);
    // The test is pointless unless the path really takes no time, so it stops here if the fixture
    // built something longer.
    ASSERT_EQ(instant->getTotalTime(), 0.0f);
    restAtA();
    hero->select(instant);
    EXPECT_EQ(hero->currentStation, b);
    hero->process(1.0f);
    hero->skipCameraPath(); // the timer is 0: nothing
    EXPECT_EQ(b->selects, 0);
    EXPECT_FALSE(b->selected);
}

TEST_F(MenuHeroTest, SkippingEndsTheRideAtOnce) {
    restAtA();
    hero->select(toB);
    hero->skipCameraPath();
    EXPECT_EQ(hero->rideTimer, 0.0f);
    EXPECT_EQ(b->selects, 1);
    // A step as long as the whole ride shows that skipping left no countdown behind that could
    // select b a second time.
    hero->process(2.0f);
    EXPECT_EQ(b->selects, 1);
}

TEST_F(MenuHeroTest, TheCurrentStationTakesTheFirstHerosControlsOnlyAtRest) {
    restAtA();
    hero->processAutonomy(0.1f);
    EXPECT_EQ(a->controlCalls, 0) << "not one of the game's heroes";
    // Only now does the hero count as the game's first one. The same call that did nothing before
    // hands the controls over, so the list entry is what decides.
    gHeroList[0] = hero;
    hero->processAutonomy(0.1f);
    EXPECT_EQ(a->controlCalls, 1);
    EXPECT_EQ(a->lastControls, controls()) << "local player 0";
    hero->select(toB);
    // processAutonomy does not count the ride down here: the hero still has time left on the path,
    // and b, although already current, gets no controls.
    hero->processAutonomy(0.1f);
    EXPECT_EQ(b->controlCalls, 0) << "no controls during a ride";
}

// The three ways a front-end level starts, and the mended start without a
// camera target 2.
TEST_F(MenuHeroTest, StartsAtTheInitialPathTheCameraTargetOrTheMainMenu) {
    // The expected counts tell the starts apart. An initial path begins a 2 s ride and selects
    // nobody yet; otherwise a is selected at once, or b when the flag is set and there is a target
    // 2. With the flag but no target 2 the start falls back to a.
    const struct {
        const char* what;
        bool initialPath;
        bool straightToMainMenu;
        bool target2;
        CMenuActor* current;
        int aSelects, bSelects;
        float timer;
    } rows[] = {
        {"initial path", true, false, false, nullptr, 0, 0, 2.0f},
        {"camera target", false, false, false, nullptr, 1, 0, 0.0f},
        {"straight to the main menu", false, true, true, nullptr, 0, 1, 0.0f},
        {"straight to the main menu without a target 2", false, true, false, nullptr, 1, 0, 0.0f},
    };
    for (const auto& r : rows) {
        // The rows share the stations and the hero, so counters, started and the timer must go
        // back to their initial values before each start.
        a->selects = b->selects = 0;
        hero->started = false;
        hero->rideTimer = 0.0f;
        hero->initialPath = r.initialPath ? toB : nullptr;
        hero->currentStation = r.initialPath ? nullptr : a;
        hero->cameraTarget2 = r.target2 ? b : nullptr;
        g_go_straight_to_mainmenu = r.straightToMainMenu;
        hero->startProcessing();
        EXPECT_TRUE(hero->started) << r.what;
        // Checked for every row, since the start clears the flag even when it could not follow it.
        EXPECT_FALSE(g_go_straight_to_mainmenu) << r.what;
        EXPECT_EQ(a->selects, r.aSelects) << r.what;
        EXPECT_EQ(b->selects, r.bSelects) << r.what;
        EXPECT_EQ(hero->rideTimer, r.timer) << r.what;
    }
}

TEST_F(MenuHeroTest, ALakeChooserStartRidesTheMainMenusPathToLevelSelect) {
    CMenuStation_MainMenu* mainMenu = add(new CMenuStation_MainMenu, "MenuStation_MainMenu0");
    // The hero itself is given no pointer to this station, so startProcessing has to find it among
    // the added entities to reach its level-select path.
    mainMenu->menuHero = hero;
    mainMenu->pathLevelSelect = toB;
    const int32_t savedMode = gGame->gameMode;
    gGame->gameMode = eGameModeOutdoor;
    hero->currentStation = a;
    // All three flags are needed for the first half: it shows the start using up the tour flag and
    // clearing the quick hunt mode on the way to b.
    g_go_straight_to_mainmenu = gGoToTourLevelSelection = g_orvanta_quick_hunt = true;
    hero->startProcessing();
    EXPECT_FALSE(gGoToTourLevelSelection);
    EXPECT_FALSE(g_orvanta_quick_hunt);
    EXPECT_EQ(hero->currentStation, b);
    EXPECT_EQ(hero->rideTimer, 2.0f);
    // An ordinary ride would leave this at 0 until its timer ran out, and no process call has run
    // here.
    EXPECT_EQ(b->selects, 1) << "selected at once, and again when the ride ends";

    // Outside a menu level the flag stays for the front end.
    hero->started = false;
    hero->rideTimer = 0.0f;
    // Only the game mode differs in kind from the first half, so it must be what keeps the flag
    // set and the ride from starting.
    gGame->gameMode = eGameModeQuick;
    g_go_straight_to_mainmenu = gGoToTourLevelSelection = true;
    hero->startProcessing();
    EXPECT_TRUE(gGoToTourLevelSelection);
    EXPECT_EQ(hero->rideTimer, 0.0f);
    gGame->gameMode = savedMode;
}

TEST_F(MenuHeroTest, SetUpNamesWhatTheLevelLeftOut) {
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(hero->setup(error, warnings));
    EXPECT_STREQ(error.c_str(), "MenuHero has no camera target\n");

    // The message is cleared before each further set-up so that a later comparison sees only what
    // that call wrote.
    error = "";
    hero->hCameraTarget = CEntityHandle<CActor>(a);
    EXPECT_TRUE(hero->setup(error, warnings)) << error.c_str();
    EXPECT_EQ(hero->currentStation, a);
    // Set-up only turns the handle into the current station; starting is left to startProcessing.
    EXPECT_FALSE(hero->started);

    CMenuCameraPath* lost = add(new CMenuCameraPath, "LostPath");
    error = "";
    EXPECT_FALSE(lost->setup(error, warnings));
    EXPECT_STREQ(error.c_str(), "LostPath has no target\n");
    lost->hTarget = CEntityHandle<CActor>(b);
    EXPECT_TRUE(lost->setup(error, warnings));
    EXPECT_EQ(lost->target, b);
}

} // namespace
} // namespace frontend_menu_hero_test
