// The trophy room: the entrance's OK and cancel, the node's spots and arrow,
// browsing with wrap, zooming in and out with the other keys ignored while
// zoomed, the shoulders, and the captions.

#include "tests/frontend/frontend_rig.h"

#include "actors/campath.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "frontend/CMenuStation_Aquarium.h"
#include "game/IndicatorDownArrow.h"
#include "game/TrophyProp.h"
#include "game/game.h"
#include "tests/support/prop_rig.h"
#include "tests/support/singleton_scopes.h"
#include "tests/support/trophy_prop_fixture.h"
#include "ui/overlay.h"

#include <memory>
#include <string>
#include <vector>

namespace frontend_trophy_room_test {
namespace {

using testsupport::FrontEndRig;
using testsupport::TrophyFishScope;

// Fixture that starts and ends each test with no pending messages, no level to load and the
// aquarium panel off in title mode. That state sits in globals that outlive a test, so SetUp and
// TearDown both reset it.
class TrophyRoomTest : public FrontEndRig {
protected:
    void SetUp() override {
        FrontEndRig::SetUp();
        hero = add(new CMenuHero, "MenuHero");
        gGame->resetMessages();
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        info().enabled = false;
        info().aquariumMode = HUDAquariumInfo::eAquariumTitle;
    }
    void TearDown() override {
        // The fish scopes were made over props the rig added, so they end before the rig is torn
        // down. Left to the member's own destructor, they would end only after it.
        fish.clear();
        gGame->resetMessages();
        quitLevel = false;
        gLevelToLoad[0] = '\0';
        info().enabled = false;
        info().aquariumMode = HUDAquariumInfo::eAquariumTitle;
        FrontEndRig::TearDown();
    }
    static HUDAquariumInfo& info() { return gOverlay->root.aquariumInfo; }
    // A node with n spots, each a prop at x = 10 k and a camera path of the
    // given key count.
    CMenuStation_TrophyRoomNode* node(int n, int keys = 2) {
        auto* room = add(new CMenuStation_TrophyRoomNode, "Node");
        room->menuHero = hero;
        for (int k = 0; k < n; ++k) {
            auto* prop = add(new CTrophyProp, ("Prop" + std::to_string(k)).c_str());
            prop->pos.value = CVector(10.0f * static_cast<float>(k), 1.0f, 0.0f);
            auto* camera = add(new CCameraPathActor, ("Camera" + std::to_string(k)).c_str());
            camera->setKeyCount(keys);
            // Each key but the last lasts 1.5 and the last 0, so two keys give 1.5, 0 and three
            // give 1.5, 1.5, 0.
            for (int i = 0; i < keys; ++i) camera->setKeyDuration(i, i + 1 < keys ? 1.5f : 0.0f);
            camera->setupPath();
            room->spots[k].path = CEntityHandle<CActor>(camera);
            room->spots[k].trophyProp = CEntityHandle<CActor>(prop);
        }
        // The spots' handles must be filled before this call, which builds paths, props and the
        // arrow from them. The hero is then put at the node by hand, without a ride and without
        // onSelect, so a test that needs the entry caption calls onSelect itself.
        room->buildSpots();
        hero->started = true;
        hero->currentStation = room;
        return room;
    }
    void step(CMenuActor* station) { station->ProcessControls(controls()); }
    // A message whose time has run out reads as an empty string, so a test sees only text that
    // would still be showing, not what is left in the slot's buffer.
    static const char* caption() {
        const SOnScreenMessage& m = gGame->messages[eMessageSlotCustom];
        return m.timeLeft > 0.0f ? m.text : "";
    }

    CMenuHero* hero = nullptr;
    std::vector<std::unique_ptr<TrophyFishScope>> fish;
};

TEST_F(TrophyRoomTest, EntranceTakesOkAndCancelInOneFrame) {
    auto* entrance = add(new CMenuStation_Aquarium, "Entrance");
    entrance->menuHero = hero;
    auto* room = add(new CMenuStation_TrophyRoomNode, "Room");
    entrance->nextMenu = CEntityHandle<CActor>(path("IntoRoom", room, 2.0f));
    entrance->onSelect();
    EXPECT_TRUE(info().enabled);
    EXPECT_EQ(info().aquariumMode, HUDAquariumInfo::eAquariumTitle);
    hero->started = true;
    hero->currentStation = entrance;
    // Both controls are held for a single step, so the entrance has to act on OK and still go on
    // to read cancel. An early return after OK would leave gLevelToLoad empty.
    hold(eControlMenuOK, true);
    hold(eControlMenuCancel, true);
    step(entrance);
    EXPECT_EQ(hero->currentStation, room) << "the ride into the room started";
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl") << "and the level is left all the same";
    EXPECT_TRUE(g_go_straight_to_mainmenu);
    EXPECT_EQ(info().aquariumMode, HUDAquariumInfo::eAquariumNavigate) << "left: the navigation hint";
    EXPECT_TRUE(info().enabled);
}

TEST_F(TrophyRoomTest, BrowsingWrapsAndCaptionsFollow) {
    CMenuStation_TrophyRoomNode* room = node(3);
    ASSERT_EQ(room->paths.count, 3);
    ASSERT_EQ(room->props.count, 3);
    EXPECT_FALSE(room->actorFlags & CActorBase::eFlagDrawn) << "the node is invisible";
    // Largemouth bass (species 2) of 6.25 lb from lake 7, a legendary one from
    // lake 8, and a prop without a fish.
    fish.push_back(std::make_unique<TrophyFishScope>(room->props[0], 2, 6.25f, 7, false));
    fish.push_back(std::make_unique<TrophyFishScope>(room->props[1], 2, 11.5f, 8, true));
    room->onSelect();
    // 6.25 has an exact binary value halfway between 6.2 and 6.3, and the caption shows 6.2, so a
    // change in how the weight is rounded shows up here. Lakes 7 and 8 share one name, as the
    // legendary fish's caption below confirms.
    EXPECT_STREQ(caption(), "Large Mouth Bass - 6.2lbs@@nl@@Caught in TABLE ROCK LAKE");
    tap(eControlMenuLeft, [&] { step(room); });
    EXPECT_EQ(room->currentTrophy, 2) << "left from the first is the last";
    EXPECT_STREQ(caption(), "") << "no fish: the caption is cleared and nothing written";
    tap(eControlMenuRight, [&] { step(room); });
    EXPECT_EQ(room->currentTrophy, 0) << "right from the last is the first";
    tap(eControlMenuRight, [&] { step(room); });
    EXPECT_STREQ(caption(), "Large Mouth Bass (Legendary) - 11.5lbs@@nl@@Caught in TABLE ROCK LAKE");
}

TEST_F(TrophyRoomTest, CaptionsNeedASpeciesAndALakeOfTheTables) {
    CMenuStation_TrophyRoomNode* room = node(1);
    struct Row {
        int species;
        int lake;
        const char* caption;
    };
    // The rows stand on both sides of each table's ends: lakes 0 and 10 give a caption while -1
    // and 11 give none, and species 12 gives one while -1 and 13 give none. The word "ok" is a
    // marker for any text at all. Order matters too: the refused lake 11 follows a row that wrote
    // a caption, so the old text has to be cleared.
    const Row rows[] = {
        {2, 0, "Large Mouth Bass - 3.0lbs@@nl@@Caught in LAKE AMISTAD"},
        {2, 10, "Large Mouth Bass - 3.0lbs@@nl@@Caught in LAKE WYLIE"},
        {2, 11, ""},
        {2, -1, ""},
        {12, 0, "ok"},
        {13, 0, ""},
        {-1, 0, ""},
    };
    for (const Row& r : rows) {
        // The scope lasts for one pass of the loop, so the same prop carries a different fish in
        // each row.
        TrophyFishScope trophy(room->props[0], r.species, 3.0f, r.lake, false);
        room->updateTrophyInfoText();
        if (std::string(r.caption) == "ok")
            EXPECT_STRNE(caption(), "") << r.species << " " << r.lake;
        else
            EXPECT_STREQ(caption(), r.caption) << r.species << " " << r.lake;
    }
}

TEST_F(TrophyRoomTest, ZoomedOnlyDownIsReadAndOnlyTwoKeyPathsZoom) {
    CMenuStation_TrophyRoomNode* room = node(2);
    CMenuActor* left = add(new CMenuActor, "Left");
    // The peer is set before zooming, so the shoulder has somewhere to go all along. The same tap
    // does nothing while zoomed and rides to the peer once zoomed out, which shows that the zoom
    // is what held it back.
    room->leftPeer = CEntityHandle<CActor>(path("ToLeft", left, 1.0f));
    tap(eControlMenuUp, [&] { step(room); });
    ASSERT_TRUE(room->zoomed);
    EXPECT_EQ(info().aquariumMode, HUDAquariumInfo::eAquariumZoomed);
    for (int control : {eControlMenuLeft, eControlMenuRight, eControlMenuCancel, eControlDebugShoulderL})
        tap(control, [&] { step(room); });
    EXPECT_EQ(room->currentTrophy, 0);
    EXPECT_EQ(hero->currentStation, room);
    tap(eControlMenuDown, [&] { step(room); });
    EXPECT_FALSE(room->zoomed);
    EXPECT_EQ(info().aquariumMode, HUDAquariumInfo::eAquariumNavigate);
    tap(eControlDebugShoulderL, [&] { step(room); });
    EXPECT_EQ(hero->currentStation, left) << "the shoulder rides to the peer";

    // Building a second node also moves the hero's current station to it, so the tap that follows
    // belongs to this node and not to the first one.
    CMenuStation_TrophyRoomNode* threeKeys = node(1, 3);
    tap(eControlMenuUp, [&] { step(threeKeys); });
    EXPECT_FALSE(threeKeys->zoomed);
}

TEST_F(TrophyRoomTest, TheArrowStandsOverTheFirstTrophyOnlyWhenEverySpotHasItsProp) {
    testsupport::ClassRegistryScope classes;
    // The class is registered only if no earlier test has done so, and the registration runs
    // between the virtual machine's init and kill.
    if (!gActorClassRegistry->findByClassName("CIndicatorDownArrow")) {
        VeskaVirtualMachine::init();
        testsupport::registerActorClass(&CIndicatorDownArrow::initClass);
        VeskaVirtualMachine::kill();
    }
    // The arrow's model has to be in the cache before the node is built, because buildSpots is
    // what creates the arrow.
    ASSERT_TRUE(testsupport::cacheBoxModel(CIndicatorDownArrow::kModelName, CVector(-0.5f, 0.0f, -0.5f),
                                           CVector(0.5f, 1.0f, 0.5f), false));
    CMenuStation_TrophyRoomNode* room = node(2);
    ASSERT_NE(room->arrow, nullptr);
    // The props stand at y = 1 and the arrow at y = 7, six units higher. Moving right changes only
    // x, from 0 to 10, which is the second prop's place.
    EXPECT_EQ(room->arrow->pos.get(), CVector(0.0f, 7.0f, 0.0f));
    tap(eControlMenuRight, [&] { step(room); });
    EXPECT_EQ(room->arrow->pos.get(), CVector(10.0f, 7.0f, 0.0f));
    room->onUnselect();
    EXPECT_FALSE(room->arrow->actorFlags & CActorBase::eFlagDrawn);
    room->onSelect();
    EXPECT_TRUE(room->arrow->actorFlags & CActorBase::eFlagDrawn);

    // A spot with a camera path and no prop: the arrow goes, and browsing
    // past the props reads none.
    auto* camera = add(new CCameraPathActor, "Lonely");
    // Only the path of the third spot is filled, so after the rebuild there are three paths and
    // two props. Browsing counts the paths: from index 1, right goes to index 2, which is past the
    // last prop, and the caption must come out empty without props being read there.
    room->spots[2].path = CEntityHandle<CActor>(camera);
    room->buildSpots();
    EXPECT_EQ(room->arrow, nullptr);
    EXPECT_EQ(room->paths.count, 3);
    EXPECT_EQ(room->props.count, 2);
    room->currentTrophy = 1;
    tap(eControlMenuRight, [&] { step(room); });
    EXPECT_EQ(room->currentTrophy, 2);
    EXPECT_STREQ(caption(), "");
}

} // namespace
} // namespace frontend_trophy_room_test
