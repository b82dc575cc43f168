// The hand-held GPS: screen coordinates (a view without extent included), the
// map material's name and its fatal length, the dots' blinking, the set-up on
// its rig (a missing screen bone named), the zoomed views, the slide in front
// of the camera, and the screen's quads, dots and arrow through the recorder.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "animation/skeleton.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/map_object.h"
#include "sdk/host_gx.h"
#include "tools/formats/lakelife_support.h"
#include "tests/support/props_fixture.h"
#include "tests/support/render_support.h"
#include "world/portal.h"

namespace game_map_device_test {
namespace {

// Exercises the map at two levels: a bare screen object for the coordinate, naming and fading
// rules, then a whole device for set-up, movement and drawing. The device tests share a fixture
// that registers classes, sets the global world bounds and puts the globals back afterwards. Each
// of them caches a rig before calling setup, which reads the screen's corners from it. From there
// process advances the view and the slide by the frame time, and renderScreen's output is counted
// through the draw recorder.
TEST(MapScreen, WorldPointsMapAcrossAndDownTheView) {
    MapDeviceScreen screen;
    screen.zoomIn(CVector(-100.0f, 0.0f, -50.0f), CVector(100.0f, 0.0f, 50.0f));
    const struct {
        CVector view0, view1, point;
        float u, v;
    } cases[] = {
        {{-100, 0, -50}, {100, 0, 50}, {-100, 5, -50}, 0.0f, 1.0f},
        {{-100, 0, -50}, {100, 0, 50}, {100, 0, 50}, 1.0f, 0.0f},
        {{-100, 0, -50}, {100, 0, 50}, {0, -3, 25}, 0.5f, 0.25f},
        {{-100, 0, -50}, {100, 0, 50}, {150, 0, 0}, 1.25f, 0.5f},
        // No width or no depth: the point lies in the middle of that axis.
        {{7, 0, -50}, {7, 0, 50}, {30, 0, 25}, 0.5f, 0.25f},
        {{-100, 0, 3}, {100, 0, 3}, {50, 0, 99}, 0.75f, 0.5f},
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        screen.zoomIn(c.view0, c.view1);
        float u = -1.0f, v = -1.0f;
        // u runs with x and v runs against z, so the far edge is the top: z = 25 in -50..50 lies
        // three quarters along, giving v = 0.25. Height plays no part, and points outside the view
        // are not clamped, as x = 150 gives 1.25.
        screen.WorldCoordsToScreenUV(c.point, u, v);
        EXPECT_FLOAT_EQ(u, c.u) << c.point.x << " " << c.point.z;
        EXPECT_FLOAT_EQ(v, c.v) << c.point.x << " " << c.point.z;
    }
    // A zoom of one is a right angle, in radians.
    EXPECT_FLOAT_EQ(zoomToFovAngle(1.0f), 1.5707964f);
    EXPECT_FLOAT_EQ(kMapFishIndicatorSize, 0.03f);
}

// The main menu is recognised anywhere in the whole set name and in either case, before the cut at
// the underscore; otherwise "the_mainmenu" would yield a map called "the".
TEST(MapScreen, TheMapMaterialIsNamedAfterTheSetUpToItsFirstUnderscore) {
    const struct {
        const char* set;
        const char* name; // null: no map
    } cases[] = {
        {"testlake", "equipment\\GPSMAP_testlake"},
        {"wylie_day_2", "equipment\\GPSMAP_wylie"},
        {"MAINMENU_OUTDOOR", nullptr},
        {"the_mainmenu", nullptr},
        // 17 + 22 = 39 characters: the longest that fits.
        {"abcdefghijklmnopqrstuv_x", "equipment\\GPSMAP_abcdefghijklmnopqrstuv"},
    };
    for (const auto& c : cases) {
        char name[MapDeviceScreen::kMaxMaterialName] = {};
        EXPECT_EQ(MapDeviceScreen::mapMaterialName(c.set, name, sizeof name), c.name != nullptr) << c.set;
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST(MapScreenDeathTest, AMapMaterialNameOfFortyCharactersStopsTheProgram) {
    char name[MapDeviceScreen::kMaxMaterialName];
    // The prefix has 17 characters and the part before the underscore 23, which makes 40, one more
    // than the longest name accepted above. The death runs in a child process, so the tests after
    // it still run.
    EXPECT_DEATH(MapDeviceScreen::mapMaterialName("abcdefghijklmnopqrstuvw_x", name, sizeof name),
                 "Assertion failed: Tried to look for GPS Map material "
                 "'equipment\\\\GPSMAP_abcdefghijklmnopqrstuvw' but was longer than 40 characters.");
    // Names far longer than any buffer are cut in the message, never overrun.
    const std::string huge(300, 'q');
    // With no underscore, all 300 letters count towards the name. Only the start of the message is
    // matched, since where it is cut is not fixed here.
    EXPECT_DEATH(MapDeviceScreen::mapMaterialName(huge.c_str(), name, sizeof name), "Assertion failed");
}

// Opacity is multiplied by 0.22 to the power of the frame time, so the fade does not depend on the
// frame rate: three seconds give 0.22 cubed, 0.010648. Another tenth of a second would give about
// 0.0092, under the threshold, so it restarts at 4 and a second later stands at 4 * 0.22 = 0.88.
TEST(MapScreen, TheDotsFadeAndFlashUpAgain) {
    MapDeviceScreen screen;
    EXPECT_EQ(screen.dotOpacity, 1.0f);
    screen.process(1.0f);
    EXPECT_NEAR(screen.dotOpacity, 0.22f, 1e-6f);
    screen.process(2.0f);
    EXPECT_NEAR(screen.dotOpacity, 0.010648f, 1e-6f) << "just above a hundredth";
    screen.process(0.1f);
    EXPECT_EQ(screen.dotOpacity, 4.0f) << "below a hundredth it flashes up";
    screen.process(1.0f);
    EXPECT_NEAR(screen.dotOpacity, 0.88f, 1e-5f);
}

// --- the device ----------------------------------------------------------------------------

class MapDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerLakeLifeClasses();
        static bool registered = false;
        // The registry outlives each test's fixture, so the device class is registered just once
        // per process, while the virtual machine is up.
        if (!registered) {
            registered = true;
            VeskaVirtualMachine::init();
            MapDevice::initClass(gActorClassRegistry);
            VeskaVirtualMachine::kill();
        }
        if (!gGameBase) gGameBase = gGame;
        if (!gScratchMemory) initScratchMemory();
        initSkeletalSystem();
        savedBounds = gPortalSet->bounds;
        // 600 wide, 60 high and 600 deep, centred on (0, 10, 200); the zoomed-out view is worked
        // out from these numbers.
        gPortalSet->bounds = CBoundingBox3D{{-300, -20, -100}, {300, 40, 500}};
        savedHero = gHeroList[0];
    }
    // Runs even when an ASSERT ends a test early, so a hero living on a test's stack does not stay
    // in the global list.
    void TearDown() override {
        gPortalSet->bounds = savedBounds;
        gHeroList[0] = savedHero;
    }
    bool setup(MapDevice& device) {
        // The position must be set before setup, which centres the first zoomed view on it.
        device.pos.value = CVector(10.0f, 2.0f, 20.0f);
        error = "";
        return device.setup(error, warnings);
    }

    CBoundingBox3D savedBounds;
    CActor* savedHero = nullptr;
    DynamicString error;
    CStrList warnings;
};

TEST_F(MapDeviceTest, ADeviceWithoutAScreenBoneFailsNamingIt) {
    for (const char* bone : {"gps_tl", "gps_br"}) {
        ASSERT_TRUE(testsupport::cacheGpsRig(bone));
        MapDevice device;
        EXPECT_FALSE(setup(device));
        // The bone is looked for with its quotes, so the message must name exactly the one left
        // out of the rig.
        EXPECT_NE(std::string(error.c_str()).find(std::string("\"") + bone + "\""), std::string::npos)
            << error.c_str();
    }
}

TEST_F(MapDeviceTest, TheSetUpReadsTheScreenAndZoomsOnTheSquareAroundTheDevice) {
    ASSERT_TRUE(testsupport::cacheGpsRig());
    MapDevice device;
    ASSERT_TRUE(setup(device)) << error.c_str();
    EXPECT_EQ(device.getDFMInstancePtr(), &device.model);
    // Corners go left to right, the upper pair first.
    EXPECT_EQ(device.corners[0], CVector(-0.5f, 1.0f, 0.0f));
    EXPECT_EQ(device.corners[1], CVector(0.5f, 1.0f, 0.0f));
    EXPECT_EQ(device.corners[2], CVector(-0.5f, 0.0f, 0.0f));
    EXPECT_EQ(device.corners[3], CVector(0.5f, 0.0f, 0.0f));
    EXPECT_TRUE(device.actorFlags & CActorBase::eFlagNoCheckpoint);
    EXPECT_TRUE(device.screen.zoomed);
    // 200 to each side of the device in x and z: 10 - 200 = -190 and 20 - 200 = -180. Both ends
    // take the device's own height.
    EXPECT_EQ(device.screen.viewMin, CVector(-190.0f, 2.0f, -180.0f));
    EXPECT_EQ(device.screen.viewMax, CVector(210.0f, 2.0f, 220.0f));
    // The zoomed view follows the device.
    device.pos.value = CVector(0.0f, 0.0f, 0.0f);
    // A zero frame time is enough to recentre the view, as that does not depend on time passing.
    device.process(0.0f);
    EXPECT_EQ(device.screen.viewMin, CVector(-200.0f, 0.0f, -200.0f));
    // Zoomed out: a square of the world's larger side around its centre.
    device.screen.zoomOut();
    EXPECT_FALSE(device.screen.zoomed);
    // Half the larger side, 300, is taken off the centre on all three axes, so y becomes 10 - 300
    // = -290 although the world is only 60 high.
    EXPECT_EQ(device.screen.viewMin, CVector(-300.0f, -290.0f, -100.0f));
    EXPECT_EQ(device.screen.viewMax, CVector(300.0f, 310.0f, 500.0f));
    EXPECT_STREQ(device.screen.mapMaterial ? "loaded" : "none", "none") << "no map of this set on the disc";
}

TEST_F(MapDeviceTest, TheDeviceSlidesInAndOutInFrontOfTheCamera) {
    ASSERT_TRUE(testsupport::cacheGpsRig());
    MapDevice device;
    ASSERT_TRUE(setup(device)) << error.c_str();
    gMainView->position = CVector(0.0f, 5.0f, 0.0f);
    gMainView->orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    // Hidden, the device stays where it was placed.
    const CVector placed = device.pos.get();
    device.process(0.5f);
    EXPECT_EQ(device.pos.get(), placed);
    // Raising: the slide falls by the frame time to its target.
    device.displayState = MapDevice::eRaising;
    // The slide starts at 1.1, fully out of view, so half-second frames give 0.6 and 0.1. The
    // third would reach -0.4 but stops at the target, and the state changes in that same frame.
    device.slideTarget = 0.0f;
    const struct {
        float dt;
        float slide;
        int state;
    } raising[] = {{0.5f, 0.6f, MapDevice::eRaising},
                   {0.5f, 0.1f, MapDevice::eRaising},
                   {0.5f, 0.0f, MapDevice::eShown}};
    for (const auto& f : raising) {
        device.process(f.dt);
        EXPECT_NEAR(device.slide, f.slide, 1e-5f);
        EXPECT_EQ(device.displayState, f.state);
    }
    // In view: straight ahead of the camera, turned with it.
    EXPECT_NEAR(device.pos.get().x, 0.0f - 0.5f * (device.boundingBox.min.x + device.boundingBox.max.x),
                1e-4f);
    EXPECT_GT(device.pos.get().z, 0.0f);
    // Lowering: past 1.1 it is hidden and switched off.
    device.displayState = MapDevice::eLowering;
    // The slide climbs from 0 to 1.0, still short of 1.1; the next 0.2 takes it past.
    device.process(1.0f);
    EXPECT_EQ(device.displayState, MapDevice::eLowering);
    device.process(0.2f);
    EXPECT_EQ(device.displayState, MapDevice::eHidden);
    EXPECT_EQ(device.enableWord, CActorBase::kDisabled);
}

TEST_F(MapDeviceTest, TheScreenDrawsItsMapTheNearFishAndTheHerosArrow) {
    bindRenderer();
    ASSERT_TRUE(testsupport::cacheGpsRig());
    MapDevice device;
    ASSERT_TRUE(setup(device)) << error.c_str();
    CActor hero;
    hero.pos.value = CVector(0.0f, 0.0f, 0.0f);
    testsupport::CStandInFish* near = static_cast<testsupport::CStandInFish*>(
        testsupport::SStandInSpecies<testsupport::kStandInMusky>::create());
    testsupport::CStandInFish* far = static_cast<testsupport::CStandInFish*>(
        testsupport::SStandInSpecies<testsupport::kStandInMusky>::create());
    near->pos.value = CVector(39.0f, -30.0f, 0.0f); // deep, but near on the map
    // Distance is measured from the hero, not the device: this fish is 41 from him but only about
    // 23 from the device at (10, 20), and still gets no dot. The other is 39 away on the map,
    // though about 49 with its depth counted.
    far->pos.value = CVector(0.0f, 0.0f, 41.0f);
    gGameBase->addActorToList(near);
    gGameBase->addActorToList(far);
    const struct {
        CActor* hero;
        size_t draws; // the map, a dot per near fish, the arrow
    } cases[] = {{&hero, 3u}, {nullptr, 1u}};
    for (const auto& c : cases) {
        // Without a hero there is nothing to measure the fish from and no arrow to place, which
        // leaves the map alone.
        gHeroList[0] = c.hero;
        // The recorder accumulates, so it is emptied to let each case count its own draws.
        host::gxClearRecords();
        // Three corners fix the screen's plane: upper right, upper left, lower left.
        device.screen.renderScreen(device.corners[1], device.corners[0], device.corners[2]);
        EXPECT_EQ(host::gxDraws().size(), c.draws) << (c.hero ? "a hero" : "no hero");
    }
    delete near;
    delete far;
}

} // namespace
} // namespace game_map_device_test
