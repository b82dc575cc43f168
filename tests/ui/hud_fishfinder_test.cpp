// The fish finder: its control table, its slide, the map's window and
// markers through the recording layer, the fish icon's corrected picture and
// the map material's name limit.

#include "angler/Angler.h"
#include "angler/boat.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/scripted_controls.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"
#include "ui/hud_fishfinder.h"
#include "ui/overlay.h"
#include "world/portal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ui_hud_fishfinder_test {
namespace {

// The bounds of one recorded draw in screen coordinates. Since y grows downwards, top is the
// smaller y.
struct SQuad {
    float left, top, right, bottom;
    float centreX() const { return (left + right) / 2.0f; }
    float centreY() const { return (top + bottom) / 2.0f; }
};

// Gives one box per recorded draw, in drawing order, so the tests can tell the layers apart by
// index alone. Each box starts inside out (left at 1e9, right at -1e9), so the first vertex sets
// all four edges.
std::vector<SQuad> drawnQuads() {
    std::vector<SQuad> quads;
    for (const host::GXDraw& d : host::gxDraws()) {
        SQuad q{1e9f, 1e9f, -1e9f, -1e9f};
        for (const host::GXVertex& v : d.vertices) {
            q.left = std::min(q.left, v.pos[0]), q.right = std::max(q.right, v.pos[0]);
            q.top = std::min(q.top, v.pos[1]), q.bottom = std::max(q.bottom, v.pos[1]);
        }
        quads.push_back(q);
    }
    return quads;
}

// The device square of a 640 by 480 window, fully shown: 0.35 of the safe
// area's 404 lines a side, touching its left (16) and bottom (442) edges; the
// inner screen from 0.0888671875 to 0.904296875 of the side.
constexpr float kSide = 0.35f * 404.0f;
// With kSide = 141.4 the inner screen runs from x 28.57 to 143.87.
constexpr float kX0 = 16.0f + 0.0888671875f * kSide, kX1 = 16.0f + 0.904296875f * kSide;
// The square's top edge is 442 - 141.4 = 300.6, so the inner screen runs from y 313.17 to 428.47.
constexpr float kY0 = 442.0f - kSide + 0.0888671875f * kSide, kY1 = 442.0f - kSide + 0.904296875f * kSide;

// Gives each test a finder that is cached but still hidden, and a roaming angler in quick fishing.
// The game mode, the hero list and the window are global, so SetUp() keeps their old values and
// TearDown() puts them back for the tests that follow.
class HudFishFinder : public testing::Test {
public:
    void SetUp() override {
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        bindRendererWithStockTextures(disc);
        CMini3D::getWindow(&saved[0], &saved[1], &saved[2], &saved[3]);
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        savedHero = gHeroList[0];
        gHeroList[0] = &angler;
        gPlayerAngler = nullptr;
        angler.state = CAngler::eAnglerRoaming;
        controls.emplace();
        gOverlay->root.reputationMeter.reset();
        finder.reset();
        // A failed ASSERT here leaves SetUp() at once, and the test body is then skipped.
        ASSERT_TRUE(finder.cache(error, warnings));
        host::gxClearRecords();
    }
    void TearDown() override {
        controls.reset();
        finder.cleanUp();
        // The boat is declared after the angler and so is destroyed before it. Clearing the
        // pointer keeps the angler from holding a dead boat.
        angler.boat = nullptr;
        gHeroList[0] = savedHero;
        gPlayerAngler = nullptr;
        gGame->gameMode = savedMode;
        gInGameMenu->enabled = 0;
        CMini3D::setWindow(saved[0], saved[1], saved[2], saved[3]);
        host::gxClearRecords();
    }
    // One press of a control, then the device's frame of `dt`.
    void press(ELogicalControl control, float dt = 0.0f) {
        // The control is down only while processInput() reads it and is up again before process(),
        // so every call counts as a new press. With the default dt of 0 the slide does not
        // advance, and a test can look at the state the press has just set.
        controls->set(control, 1.0f);
        finder.processInput(dt);
        controls->set(control, 0.0f);
        finder.process(dt);
    }
    // Frames until the slide has ended.
    void settle() {
        // Four frames of half a second give the slide two seconds to end, in either direction.
        for (int i = 0; i < 4; ++i) {
            finder.processInput(0.5f);
            finder.process(0.5f);
        }
    }
    // The records are cleared before the render, so that only this one is measured, and again
    // after it, so that nothing is left for the next call.
    std::vector<SQuad> drawn() {
        host::gxClearRecords();
        finder.render();
        std::vector<SQuad> quads = drawnQuads();
        host::gxClearRecords();
        return quads;
    }

    testsupport::TestDisc disc;
    std::optional<testsupport::ScriptedControls> controls;
    DynamicString error;
    CStrList warnings;
    CAngler angler;
    CBoat boat;
    HUDFishFinder finder;
    // The window's four values, in the order setWindow() takes them.
    float saved[4];
    int savedMode = 0;
    CActor* savedHero = nullptr;
};

// Walks one finder through its states, so each press depends on where the one before it left off.
// On foot only the map opens, and it goes from normal to wide to closed. From a boat the two
// controls switch between sonar and map, and the control of the view being shown moves on from it.
TEST_F(HudFishFinder, TheControlTable) {
    ASSERT_FALSE(finder.isActive());
    press(eControlFishFinder);
    EXPECT_FALSE(finder.isActive()) << "no sonar on foot";
    press(eControlGPSMap);
    EXPECT_EQ(finder.state, CHudElement::eStateActivating);
    EXPECT_FALSE(finder.sonarMode);
    EXPECT_EQ(gOverlay->root.reputationMeter.state, CHudElement::eStateActive) << "shown with the map";
    // The finder is still sliding in here, because the press that opened it passed no time.
    press(eControlGPSMap, 0.25f);
    EXPECT_FALSE(finder.wideMap) << "a press while sliding in is ignored";
    settle();
    ASSERT_EQ(finder.showProgress, 1.0f);
    press(eControlGPSMap);
    EXPECT_TRUE(finder.wideMap);
    press(eControlFishFinder);
    EXPECT_TRUE(finder.wideMap) << "the wide map ignores the fish finder";
    EXPECT_FALSE(finder.sonarMode);
    // One press does two things here: it leaves the wide map and starts the slide out.
    press(eControlGPSMap);
    EXPECT_FALSE(finder.wideMap);
    EXPECT_EQ(finder.state, CHudElement::eStateDeactivating) << "back to the normal map, and off";
    settle();
    EXPECT_FALSE(finder.isActive());
    EXPECT_EQ(finder.showProgress, 0.0f);

    // From a boat: the sonar, the map and back, and off.
    angler.boat = &boat;
    // The same press that did nothing on foot now opens the finder, straight into the sonar.
    press(eControlFishFinder);
    EXPECT_TRUE(finder.isActive());
    EXPECT_TRUE(finder.sonarMode);
    settle();
    press(eControlGPSMap);
    EXPECT_FALSE(finder.sonarMode);
    press(eControlFishFinder);
    EXPECT_TRUE(finder.sonarMode);
    press(eControlFishFinder);
    EXPECT_EQ(finder.state, CHudElement::eStateDeactivating);
}

TEST_F(HudFishFinder, AimingOrThePauseMenuClosesIt) {
    press(eControlGPSMap);
    settle();
    angler.state = CAngler::eAnglerAiming;
    // No control is pressed, so the closing can only come from the angler's state.
    finder.processInput(0.0f);
    EXPECT_EQ(finder.state, CHudElement::eStateDeactivating);
    // The slide out has to end first, so that the next press opens the finder from hidden instead
    // of falling into the slide.
    settle();
    angler.state = CAngler::eAnglerRoaming;
    press(eControlGPSMap);
    settle();
    gInGameMenu->enabled = 1;
    finder.processInput(0.0f);
    EXPECT_EQ(finder.state, CHudElement::eStateDeactivating);
}

TEST_F(HudFishFinder, TheMapShowsTheStartAndTheSpawnersInsideItsScreen) {
    press(eControlGPSMap);
    settle();
    // The positions below are worked from these bounds: u = (x + 600) / 1200 and v = 1 - (z + 600)
    // / 1200. For x = z = 300 that gives 0.75 and 0.25.
    ASSERT_EQ(finder.mapMin.x, -600.0f);
    ASSERT_EQ(finder.mapMax.z, 600.0f);
    const float iw = kX1 - kX0, r = kY1 - kY0;
    // Map, start marker, boat, north badge, frame.
    finder.startPosition = CVector(300.0f, 0.0f, 300.0f); // u 0.75, v 0.25
    std::vector<SQuad> q = drawn();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_NEAR(q[0].left, kX0, 1e-3f) << "the map fills the inner screen";
    EXPECT_NEAR(q[0].bottom, kY1, 1e-3f);
    EXPECT_NEAR(q[1].centreX(), kX0 + 0.75f * iw, 1e-3f);
    EXPECT_NEAR(q[1].centreY(), kY0 + 0.25f * r, 1e-3f);
    EXPECT_NEAR(q[1].bottom - q[1].top, 0.17f * r, 1e-3f);
    EXPECT_NEAR(q[4].right - q[4].left, kSide, 1e-3f) << "the frame";

    // Outside: the arrow on the square of half-size 0.47, the start icon
    // 0.09 inward.
    finder.startPosition = CVector(2400.0f, 0.0f, 0.0f); // u 2.5, v 0.5
    q = drawn();
    // One quad more than before: the arrow comes at index 1 and moves the start icon to index 2.
    ASSERT_EQ(q.size(), 6u);
    // The arrow stops at 0.5 + 0.47 = 0.97 of the width, and the icon at 0.97 - 0.09 = 0.88.
    EXPECT_NEAR(q[1].centreX(), kX0 + 0.97f * iw, 1e-3f);
    EXPECT_NEAR(q[1].centreY(), kY0 + 0.5f * r, 1e-3f);
    EXPECT_NEAR(q[2].centreX(), kX0 + 0.88f * iw, 1e-3f);
    EXPECT_NEAR(q[2].right - q[2].left, 0.1f * r * 0.875f, 1e-3f) << "the icon's picture corrected";

    // Spawners: one inside, one exactly on the left edge (not drawn).
    finder.startPosition = CVector(0.0f, 0.0f, 0.0f);
    finder.spawners.add({CVector(0.0f, 0.0f, 0.0f), 1, 1, 0.0f});
    // At x = -600 the u is exactly 0, and the edge itself counts as outside.
    finder.spawners.add({CVector(-600.0f, 0.0f, 0.0f), 1, 1, 0.0f});
    q = drawn();
    ASSERT_EQ(q.size(), 6u);
    EXPECT_NEAR(q[1].centreX(), kX0 + 0.5f * iw, 1e-3f);
    // The spawner and the start marker share the map's middle, so the centre cannot tell them
    // apart. The size does: a spawner is 0.1 * 0.9375 of the screen high, the start marker 0.17.
    EXPECT_NEAR(q[1].right - q[1].left, 0.1f * r * 0.875f, 1e-3f);
    EXPECT_NEAR(q[1].bottom - q[1].top, 0.1f * r * 0.9375f, 1e-3f);
}

TEST_F(HudFishFinder, NothingDrawsWhileHiddenOrCovered) {
    EXPECT_TRUE(drawn().empty()) << "inactive";
    press(eControlGPSMap);
    settle();
    EXPECT_FALSE(drawn().empty());
    gInGameDialog->shown = 1;
    EXPECT_TRUE(drawn().empty()) << "a dialog";
    gInGameDialog->shown = 0;
    gHeroList[0] = nullptr;
    gPlayerAngler = nullptr;
    EXPECT_TRUE(drawn().empty()) << "no angler";
}

TEST(HudFishFinderPictures, TheFishIconLosesItsMargins) {
    CHUDPoly p;
    p.width = 80.0f, p.height = 64.0f;
    correctFishTextureUVs(p);
    EXPECT_EQ(p.leftU, 0.0f);
    EXPECT_EQ(p.rightU, 0.875f);
    EXPECT_EQ(p.topV, 0.03125f);
    EXPECT_EQ(p.bottomV, 0.96875f);
    EXPECT_EQ(p.width, 70.0f);
    EXPECT_EQ(p.height, 60.0f);
}

// The conversion needs only the two map corners, so the finder is never cached. For x = 100, u =
// 200 / 400 = 0.5; for z = 500, v = 1 - 300 / 400 = 0.25, because north is at the top.
TEST(HudFishFinderPictures, WorldPositionsMapWithNorthUp) {
    HUDFishFinder finder;
    finder.mapMin = CVector(-100.0f, 0.0f, 200.0f);
    finder.mapMax = CVector(300.0f, 0.0f, 600.0f);
    const struct {
        CVector at;
        float u, v;
    } cases[] = {{CVector(-100, 0, 200), 0.0f, 1.0f},
                 {CVector(300, 0, 600), 1.0f, 0.0f},
                 {CVector(100, 0, 500), 0.5f, 0.25f}};
    for (const auto& c : cases) {
        float u, v;
        finder.WorldCoordsToScreenUV(c.at, u, v);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

TEST(HudFishFinderDeathTest, AMapNameOfFortyCharactersIsFatal) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // "equipment\GPSMAP_" is 17 characters: 22 more make 39, 23 make 40.
    const struct {
        const char* set;
        bool fatal;
    } cases[] = {{"ABCDEFGHIJKLMNOPQRSTUV_LAKE", false}, {"ABCDEFGHIJKLMNOPQRSTUVW_LAKE", true}};
    for (const auto& c : cases) {
        // Builds everything it needs itself, because the fatal case runs in a child process. The
        // globals are put back for the other case, which runs in this process.
        const auto cacheOn = [&] {
            testsupport::TestDisc disc("finder");
            for (const auto& [name, tex] : testsupport::startupTextureFiles())
                disc.write(("art/" + name).c_str(), tex);
            bindRendererWithStockTextures(disc);
            const int mode = gGame->gameMode;
            gGame->gameMode = eGameModeQuick;
            char savedName[sizeof gPortalSet->setName];
            std::memcpy(savedName, gPortalSet->setName, sizeof savedName);
            // The "_LAKE" ending does not count towards the limit: the material's name is made
            // from the part before it, as the expected message shows.
            std::snprintf(gPortalSet->setName, sizeof gPortalSet->setName, "%s", c.set);
            HUDFishFinder finder;
            DynamicString error;
            CStrList warnings;
            const bool cached = finder.cache(error, warnings);
            std::memcpy(gPortalSet->setName, savedName, sizeof savedName);
            gGame->gameMode = mode;
            // The disc holds no such map, so success here means that cache() passed and left the
            // material null.
            return cached && finder.mapMaterial == nullptr;
        };
        // The expected message is a regular expression, and the dot after "equipment" stands for
        // the backslash.
        if (c.fatal)
            EXPECT_DEATH(cacheOn(),
                         "Tried to look for GPS Map material "
                         "'equipment.GPSMAP_ABCDEFGHIJKLMNOPQRSTUVW' but was longer than 40 characters");
        else
            EXPECT_TRUE(cacheOn()) << "a missing map leaves the map black";
    }
}

} // namespace
} // namespace ui_hud_fishfinder_test
