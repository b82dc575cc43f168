// The boat race's minimap and the speedometer: the buoys and boats gathered
// from the level, markers within 400 feet, the start line only with both of its
// buoys, the dial's fade by frames, the needle's angle, the dial by boat type
// and the cases that hide it.

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/buoy.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "game/gameview.h"
#include "tests/ui/hud_rig.h"
#include "ui/hud_boatrace.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace ui_hud_boatrace_test {
namespace {

using testsupport::HudRig;
using testsupport::SRecordedQuad;

// Largest difference allowed when drawn positions and sizes, all floats worked out from fractions
// of the area, are compared.
constexpr float kTolerance = 0.01f;

// The angle is (mph - top) x 4, with a top of 30 for types 1 and 7 and 40 for types 6 and 8, so
// top speed reads 0. For type 1, 55 ft/s is 37.5 mph and (37.5 - 30) x 4 = 30 degrees; at rest,
// -30 x 4 = -120.
TEST(HudBoatSpeedometer, TheNeedleTurnsFourDegreesAMilePerHourFromTheTopSpeed) {
    struct SRow {
        float feetPerSecond;
        int boatType;
        float degrees;
    };
    const SRow rows[] = {
        {0.0f, 1, -120.0f},  {0.0f, 6, -160.0f}, {0.0f, 8, -160.0f}, {0.0f, 7, -120.0f}, {44.0f, 1, 0.0f},
        {58.6667f, 6, 0.0f}, {55.0f, 1, 30.0f},  {-44.0f, 1, 0.0f}, // astern counts its size
    };
    for (const SRow& r : rows)
        EXPECT_NEAR(HUDBoatSpeedometer::needleDegrees(r.feetPerSecond, r.boatType), r.degrees, 0.01f)
            << r.feetPerSecond << " ft/s, type " << r.boatType;
}

// stepFade takes the speed and the frame time. Movement loads the stop timer, and a still boat
// must run it down before the opacity drops by 0.07 a frame.
TEST(HudBoatSpeedometer, TheDialFadesTwoSecondsAfterTheBoatStopsAndComesBackInFiveFrames) {
    HUDBoatSpeedometer dial;
    dial.reset();
    EXPECT_EQ(dial.fade, 1.0f);
    EXPECT_EQ(dial.stopTimer, 0.0f);
    constexpr float kFrame = 0.125f; // exact in float
    // These moving frames load the timer. Without them the still frames below would fade the dial
    // at once, as they do after the reset at the end.
    for (int frame = 0; frame < 10; ++frame) dial.stepFade(12.0f, kFrame);
    EXPECT_EQ(dial.fade, 1.0f);
    // Stopped: 2 s (16 frames) at full opacity, the 16th frame reaches 0.
    for (int frame = 0; frame < 15; ++frame) dial.stepFade(0.0f, kFrame);
    EXPECT_EQ(dial.fade, 1.0f);
    // This 16th still frame uses up the 2 s and also takes the first step, to 0.93. Thirteen more
    // make 14 steps, leaving 1 - 0.98 = 0.02, and the 15th stops at 0 instead of going to -0.05.
    dial.stepFade(0.0f, kFrame);
    EXPECT_LT(dial.fade, 1.0f) << "the timer ran out: the first step";
    for (int frame = 0; frame < 13; ++frame) dial.stepFade(0.0f, kFrame);
    EXPECT_GT(dial.fade, 0.0f) << "14 steps of 0.07";
    dial.stepFade(0.0f, kFrame);
    EXPECT_EQ(dial.fade, 0.0f) << "gone after 15 steps";
    // A negative speed counts as movement. Four rising steps fall short of 1 and the fifth ends on
    // exactly 1.
    for (int frame = 0; frame < 4; ++frame) dial.stepFade(-1.0f, kFrame);
    EXPECT_LT(dial.fade, 1.0f);
    dial.stepFade(-1.0f, kFrame);
    EXPECT_EQ(dial.fade, 1.0f) << "back in 5 frames, reversing too";
    // After a reset a still boat's dial starts fading at once.
    dial.reset();
    dial.stepFade(0.0f, kFrame);
    EXPECT_LT(dial.fade, 1.0f);
}

class HudBoatRace : public HudRig {
protected:
    void SetUp() override {
        HudRig::SetUp();
        gGame->gameMode = eGameModeRace;
        savedAngler = gPlayerAngler;
        savedHead = gGame->actorListHead;
        angler = std::make_unique<CAngler>();
        boat = std::make_unique<CBoat>();
        angler->boat = boat.get();
        gPlayerAngler = angler.get();
        const CVector origin(0.0f, 0.0f, 0.0f);
        // With the player at the origin, a marker's distance is simply the length of its own
        // coordinates.
        boat->setPos(&origin, nullptr);
    }
    void TearDown() override {
        // The globals let go of the fixture's angler and actors before those are destroyed. The
        // base class is torn down last, the reverse of SetUp.
        gGame->actorListHead = savedHead;
        gPlayerAngler = savedAngler;
        angler->boat = nullptr;
        gOverlay->root.fishFinder.wideMap = false;
        gMainView->cinematMode = eViewModeNone;
        angler.reset();
        boat.reset();
        HudRig::TearDown();
    }
    // Creates a buoy owned by the fixture. The vector holds pointers, so references returned
    // earlier stay valid as it grows. The buoy is not in the level's list until linkActors puts it
    // there.
    CBuoy& buoy(const char* name, float x, float z, bool onRadar) {
        buoys.push_back(std::make_unique<CBuoy>());
        CBuoy& b = *buoys.back();
        std::snprintf(b.name, sizeof b.name, "%s", name);
        const CVector at(x, 0.0f, z);
        b.setPos(&at, nullptr);
        b.showOnRadar = onRadar;
        return b;
    }
    // The level's actors, linked in the given order.
    void linkActors(const std::vector<CActor*>& actors) {
        // An empty list clears the head. Otherwise the last actor's link is set to null, which
        // ends the walk there whatever the actor pointed to before.
        gGame->actorListHead = actors.empty() ? nullptr : actors[0];
        for (size_t i = 0; i < actors.size(); ++i)
            actors[i]->nextActor = i + 1 < actors.size() ? actors[i + 1] : nullptr;
    }

    std::unique_ptr<CAngler> angler;
    std::unique_ptr<CBoat> boat;
    std::vector<std::unique_ptr<CBuoy>> buoys;
    CAngler* savedAngler = nullptr;
    CActor* savedHead = nullptr;
};

// Gathering and drawing are separate steps: activate sorts the level's actors into lists, and
// render then picks by distance from those lists.
TEST_F(HudBoatRace, TheMapGathersTheLevelAndDrawsWhatIsWithinFourHundredFeet) {
    HUDMiniMapBoatRace map;
    map.reset();
    EXPECT_TRUE(map.enabled);
    EXPECT_EQ(map.state, CHudElement::eStateInactive);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(map.cache(error, warnings));

    CBoat other, parked;
    other.boatState = CBoat::eBoatForward;
    // The start buoy is kept off the radar, yet the map must still find it and hold it apart from
    // the ordinary markers.
    CBuoy& start = buoy("_start", -20.0f, 100.0f, false);
    CBuoy& near = buoy("near", 0.0f, 399.0f, true);
    CBuoy& edge = buoy("edge", 0.0f, -400.0f, true);
    CBuoy& hidden = buoy("hidden", 0.0f, 10.0f, false);
    const CVector away(300.0f, 0.0f, 300.0f); // 424 feet
    other.setPos(&away, nullptr);
    linkActors({boat.get(), &start, &other, &near, &parked, &edge, &hidden});
    map.activate(0.5f);
    ASSERT_EQ(map.boats.count, 1) << "the player's boat and a boat in state 0 are left out";
    EXPECT_EQ(map.boats[0], &other);
    // The buoy at 400 feet is gathered too, since distance does not matter until render. The
    // hidden buoy is close by but left out because showOnRadar is false.
    ASSERT_EQ(map.buoys.count, 2);
    EXPECT_EQ(map.buoys[0], &near);
    EXPECT_EQ(map.buoys[1], &edge);
    EXPECT_EQ(map.startBuoyA, &start);
    EXPECT_EQ(map.startBuoyB, nullptr);

    map.render();
    // The key holds 4 in its low 16 bits and 4 in the high ones, 262148 in all, where other calls
    // pass a texture's size().
    EXPECT_EQ(bankedDraws(4 | 4 << 16), 0) << "one start buoy draws no line";
    std::vector<SRecordedQuad> quads = takeQuads();
    const SArea a = area();
    // Left edge of the map as a fraction of the area's width. It makes the map square: in an area
    // of 608 by 404, 0.19 x 404 = 76.76 is both height and width, and m0 is about 0.874.
    const float m0 = 1 - 0.19f * a.h / a.w;
    const std::vector<SRecordedQuad> background = withTexture(quads, kRaceMapTexture.size());
    ASSERT_EQ(background.size(), 1u);
    EXPECT_NEAR(background[0].left(), a.x1 + m0 * a.w, kTolerance);
    // bottom() is the edge with the smaller y, which is the upper one on screen, so adding half
    // the height gives the centre.
    EXPECT_NEAR(background[0].bottom(), a.y1 + 0.21f * a.h, kTolerance);
    EXPECT_NEAR(background[0].width(), (1 - m0) * a.w, kTolerance);
    EXPECT_NEAR(background[0].height(), 0.19f * a.h, kTolerance);
    const std::vector<SRecordedQuad> markers = withTexture(quads, kBuoyMarkerTexture.size());
    ASSERT_EQ(markers.size(), 1u) << "399 feet is drawn, 400 is not";
    // 399 feet ahead: near the top of the map, in the middle across.
    const float aheadY = a.y1 + (0.21f + (-399.0f + 500) / 1000 * 0.19f) * a.h;
    // The map spans 1000 feet with the player in the middle and ahead pointing up, so 399 feet
    // ahead lies (500 - 399) / 1000 = 0.101 of the way down.
    EXPECT_NEAR(markers[0].bottom() + markers[0].height() / 2, aheadY, kTolerance);
    EXPECT_NEAR(markers[0].left() + markers[0].width() / 2, a.x1 + (m0 + (1 - m0) / 2) * a.w, kTolerance);
    EXPECT_TRUE(withTexture(quads, kNpcMarkerTexture.size()).empty()) << "the other boat is 424 feet away";
    EXPECT_EQ(withTexture(quads, kPlayerMarkerTexture.size()).size(), 1u);

    // The second start buoy makes the line; the other boat comes near.
    CBuoy& start2 = buoy("_start2", 20.0f, 100.0f, false);
    // Set by hand because activate is not run again. The other boat needs only a new position, as
    // the map still holds its pointer and render reads where it is now.
    map.startBuoyB = &start2;
    const CVector closer(100.0f, 0.0f, 0.0f);
    other.setPos(&closer, nullptr);
    map.render();
    EXPECT_EQ(bankedDraws(4 | 4 << 16), 1) << "the start line, banked";
    quads = takeQuads();
    EXPECT_EQ(withTexture(quads, kNpcMarkerTexture.size()).size(), 1u);

    // Outside the race the map is disabled.
    gGame->gameMode = eGameModeQuick;
    map.reset();
    EXPECT_FALSE(map.enabled);
    // Caching succeeds on a disabled map and must not switch it back on.
    EXPECT_TRUE(map.cache(error, warnings));
    EXPECT_FALSE(map.enabled);
}

TEST_F(HudBoatRace, TheDialSitsInTheTopRightCornerByBoatTypeAndHidesWhenItShould) {
    HUDBoatSpeedometer dial;
    dial.reset();
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(dial.cache(error, warnings));
    boat->boatState = CBoat::eBoatForward;
    const SArea a = area();
    struct SRow {
        int boatType, texture;
    };
    for (const SRow r :
         {SRow{1, kDialTexture.size()}, SRow{6, kDial80Texture.size()}, SRow{8, kDial80Texture.size()}}) {
        boat->boatType = r.boatType;
        dial.render();
        // The needle is looked up by kDialTexture's size for all three types, even where the face
        // uses kDial80Texture. Turned draws are counted here and do not appear in takeQuads, hence
        // the single quad below.
        EXPECT_EQ(bankedDraws(kDialTexture.size()), 1) << "the needle, turned";
        const std::vector<SRecordedQuad> quads = takeQuads();
        const std::vector<SRecordedQuad> face = withTexture(quads, r.texture);
        ASSERT_GE(face.size(), 1u) << r.boatType;
        const float dh = 0.19f * a.h;
        EXPECT_NEAR(face[0].left() + face[0].width(), a.x1 + a.w, kTolerance) << r.boatType;
        EXPECT_NEAR(face[0].bottom(), a.y1, kTolerance) << r.boatType;
        EXPECT_NEAR(face[0].height(), dh, kTolerance);
        EXPECT_EQ(quads.size(), 1u) << "the dial";
    }
    // Hidden: the boat in states 0, 6, 7 and 8, the wide map, a cinematic
    // camera, a faded dial.
    for (int state : {0, 6, 7, 8}) {
        // Each hiding cause is set alone and undone before the next, so an empty result can come
        // only from the one under test.
        boat->boatState = state;
        dial.render();
        EXPECT_TRUE(takeQuads().empty()) << state;
    }
    boat->boatState = CBoat::eBoatForward;
    gOverlay->root.fishFinder.wideMap = true;
    dial.render();
    EXPECT_TRUE(takeQuads().empty());
    gOverlay->root.fishFinder.wideMap = false;
    gMainView->cinematMode = eViewModeCinematPathActor;
    dial.render();
    EXPECT_TRUE(takeQuads().empty());
    gMainView->cinematMode = eViewModeNone;
    // The fade is set directly, since render draws with the stored value and stepFade is what
    // moves it.
    dial.fade = 0.0f;
    dial.render();
    EXPECT_TRUE(takeQuads().empty());
}

} // namespace
} // namespace ui_hud_boatrace_test
