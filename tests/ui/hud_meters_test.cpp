// The fishing meters as the recording layer sees them: what keeps each from
// drawing, the tension marker's height, the drag pips, the stamina pips'
// colours, and the reputation meter's bar, its region and its timing.

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_rod.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fish/LMBass.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"
#include "ui/hud_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ui_hud_meters_test {
namespace {

// The safe area of a 640 by 480 window: 95 % of the width and 84 % of the
// height (403 of 480 lines), centred.
constexpr float kL = 16.0f, kT = 38.0f, kR = 624.0f, kB = 442.0f;
// The safe area is 608 wide and 404 high. The meters are placed and sized in shares of these two.
constexpr float kW = kR - kL, kH = kB - kT;

// One drawn quad: its bounds and its first corner's colour.
struct SQuad {
    float left, top, right, bottom;
    uint32_t argb;
    float centreX() const { return (left + right) / 2.0f; }
    float centreY() const { return (top + bottom) / 2.0f; }
};

std::vector<SQuad> drawnQuads() {
    std::vector<SQuad> quads;
    for (const host::GXDraw& d : host::gxDraws()) {
        SQuad q{1e9f, 1e9f, -1e9f, -1e9f, 0};
        for (const host::GXVertex& v : d.vertices) {
            q.left = std::min(q.left, v.pos[0]), q.right = std::max(q.right, v.pos[0]);
            q.top = std::min(q.top, v.pos[1]), q.bottom = std::max(q.bottom, v.pos[1]);
        }
        // The recorded bytes come as red, green, blue and alpha and are packed here with alpha on
        // top: 221, 137, 11, 255 becomes 0xFFDD890B. A draw has to have at least one vertex for
        // this.
        const uint8_t* c = d.vertices[0].clr[0];
        q.argb = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        quads.push_back(q);
    }
    return quads;
}

// A player angler with a rod whose casting game reports a snag value, and a
// hooked bass, on a lake level of a chosen mode, in a 640 by 480 window.
class HudMeters : public testing::Test {
public:
    void SetUp() override {
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        bindRendererWithStockTextures(disc);
        CMini3D::getWindow(&saved[0], &saved[1], &saved[2], &saved[3]);
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        // The tests write their own level names into the game, so the whole array is kept and
        // later put back.
        std::memcpy(savedLevel, gGame->levelName, sizeof savedLevel);
        savedHero = gHeroList[0];
        gHeroList[0] = &angler;
        gPlayerAngler = nullptr; // found through the hero list
        angler.rod = &rod;
        // The tension meter's reading comes along this chain, from the angler to the rod to its
        // casting game. The snagged state makes the game report the snag value that the tests set.
        rod.castingGame = &castingGame;
        castingGame.state = eCastSnagged;
        // With a full stamina of 100, the stamina values in the tests read as percentages.
        bass.attributes.fullStamina = 100.0f;
        angler.hookedFish = &bass;
        angler.state = CAngler::eAnglerFighting;
        // Each meter is reset before it is cached, so a second SetUp() on the same fixture starts
        // them afresh.
        for (CHudElement* e : meters()) {
            e->reset();
            ASSERT_TRUE(e->cache(error, warnings));
        }
        host::gxClearRecords();
    }
    void TearDown() override {
        // The casting game and the bass are destroyed before the rod and the angler that point to
        // them, so the links are cut first.
        rod.castingGame = nullptr;
        angler.rod = nullptr;
        angler.hookedFish = nullptr;
        gHeroList[0] = savedHero;
        gPlayerAngler = nullptr;
        gGame->gameMode = savedMode;
        gGame->showFishingIndicators = true;
        std::memcpy(gGame->levelName, savedLevel, sizeof savedLevel);
        gInGameMenu->enabled = 0;
        gInGameDialog->shown = 0;
        // Clears the regions that setRegion() wrote into the shared profile.
        gPlayerProfile->reputation.Initialize();
        CMini3D::setWindow(saved[0], saved[1], saved[2], saved[3]);
        host::gxClearRecords();
    }
    std::vector<CHudElement*> meters() { return {&tension, &drag, &stamina, &reputation}; }
    // The quads one meter draws now.
    std::vector<SQuad> drawOf(CHudElement& meter) {
        // Clearing on both sides of the render keeps one meter's quads from being counted as
        // another's.
        host::gxClearRecords();
        meter.render();
        std::vector<SQuad> quads = drawnQuads();
        host::gxClearRecords();
        return quads;
    }
    // Writes a region straight into the profile's raw image, at index * kRegionSize. Only the
    // name, the points and the requirement are touched, and the two numbers are stored big-endian.
    void setRegion(int index, const char* name, int points, int requirement) {
        uint8_t* r = gPlayerProfile->reputation.image + index * Reputation::kRegionSize;
        std::memset(r, 0, Reputation::kRegionNameSize);
        // The copy stops at the size of the field, so a name that fills it is stored without a
        // terminator; a shorter one is followed by the zeros just written.
        std::memcpy(r, name, std::min<size_t>(std::strlen(name), Reputation::kRegionNameSize));
        putBigS32(r + Reputation::kPointsOffset, points);
        putBigS32(r + Reputation::kRequirementOffset, requirement);
    }

    testsupport::TestDisc disc;
    DynamicString error;
    CStrList warnings;
    CAngler angler;
    CFishingRod rod;
    CCastingGame castingGame{nullptr, nullptr, nullptr};
    CLMBass bass;
    HUDLineTensionMeter tension;
    HUDDragAdjustment drag;
    HUDFishStamina stamina;
    HUDReputationMeter reputation;
    float saved[4];
    int savedMode = 0;
    char savedLevel[sizeof CGameBase::levelName];
    CActor* savedHero = nullptr;
};

TEST_F(HudMeters, EachGateKeepsTheMetersItNamesFromDrawing) {
    // Fighting in quick fishing the tension, drag and stamina meters draw
    // (2, 2 and 11 quads); the reputation meter shows only in the mode
    // without a tag.
    angler.dragSetting = 1;
    // Half stamina, though the count of quads does not depend on it: a frame and five pips of two
    // quads each make 11.
    bass.stamina = 50.0f;
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer. It gets the fixture
        // as a HudMeters&, which is why the fixture's members are public: a test, being a derived
        // class, could not reach protected ones through that reference.
        void (*apply)(HudMeters&);
        size_t tension, drag, stamina;
    } cases[] = {
        {"fighting", [](HudMeters&) {}, 2, 2, 11},
        {"a menu level", [](HudMeters&) { gGame->gameMode = eGameModeMainMenu; }, 0, 0, 0},
        {"the last lake mode before the menus", [](HudMeters&) { gGame->gameMode = eGameModeHaulin; }, 2, 2,
         11},
        {"the pause menu", [](HudMeters&) { gInGameMenu->enabled = 1; }, 0, 0, 0},
        {"a dialog", [](HudMeters&) { gInGameDialog->shown = 1; }, 0, 0, 0},
        {"no angler", [](HudMeters&) { gHeroList[0] = nullptr; }, 0, 0, 0},
        {"indicators off", [](HudMeters&) { gGame->showFishingIndicators = false; }, 2, 0, 0},
        {"snagged", [](HudMeters& t) { t.angler.state = CAngler::eAnglerSnagged; }, 2, 0, 0},
        {"reeling", [](HudMeters& t) { t.angler.state = CAngler::eAnglerReeling; }, 0, 2, 0},
        {"trolling", [](HudMeters& t) { t.angler.state = CAngler::eAnglerTrolling; }, 0, 2, 0},
        {"aiming", [](HudMeters& t) { t.angler.state = CAngler::eAnglerAiming; }, 0, 2, 0},
        {"casting", [](HudMeters& t) { t.angler.state = CAngler::eAnglerCasting; }, 0, 0, 0},
        {"driving", [](HudMeters& t) { t.angler.state = CAngler::eAnglerDriving; }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.apply(*this);
        EXPECT_EQ(drawOf(tension).size(), c.tension);
        EXPECT_EQ(drawOf(drag).size(), c.drag);
        EXPECT_EQ(drawOf(stamina).size(), c.stamina);
        // None of the rows uses the mode in which the reputation meter shows, so it has to stay
        // empty throughout.
        EXPECT_TRUE(drawOf(reputation).empty());
        // Runs the fixture's own pair by hand, so that what one row changed does not reach the
        // next.
        TearDown();
        SetUp();
        angler.dragSetting = 1;
        bass.stamina = 50.0f;
    }
}

TEST_F(HudMeters, TheTensionMarkerRisesUpTheGauge) {
    // The gauge: 0.33 H high, 0.20673077 of that wide, 0.015 W from the left
    // and 0.043 H above the bottom.
    const float gaugeH = 0.33f * kH, gaugeW = 0.20673077f * gaugeH;
    // The gauge stands at y = 442 - 17.37 = 424.63.
    const float foot = kB - 0.043f * kH;
    // A snag value v reads as the tension 0.5 v + 0.5.
    const struct { float snag, tension; } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tension);
        castingGame.snagValue = c.snag;
        const std::vector<SQuad> q = drawOf(tension);
        ASSERT_EQ(q.size(), 2u);
        EXPECT_NEAR(q[0].left, kL + 0.015f * kW, 1e-3f);
        EXPECT_NEAR(q[0].right - q[0].left, gaugeW, 1e-3f);
        EXPECT_NEAR(q[0].bottom, foot, 1e-3f);
        EXPECT_NEAR(q[0].top, foot - gaugeH, 1e-3f);
        EXPECT_NEAR(q[1].centreX(), q[0].centreX(), 1e-3f) << "the marker rides the gauge's middle";
        // The marker starts 0.023 H above the foot and travels 0.87 of the gauge's height. At a
        // tension of 0.5 its centre is at 424.63 - 9.29 - 57.99 = 357.34. It is subtracted because
        // y grows downwards.
        EXPECT_NEAR(q[1].centreY(), foot - 0.023f * kH - c.tension * 0.87f * gaugeH, 1e-3f);
        EXPECT_NEAR(q[1].bottom - q[1].top, 0.038076923f * kH, 1e-3f);
    }
}

TEST_F(HudMeters, DragShowsOnePipPerStepFromTheBarsLeft) {
    // The bar is 121.6 wide and starts at x = 16 + 9.12 = 25.12.
    const float barW = 0.2f * kW, barLeft = kL + 0.015f * kW;
    for (int setting : {1, 5}) {
        SCOPED_TRACE(setting);
        angler.dragSetting = setting;
        const std::vector<SQuad> q = drawOf(drag);
        // The bar comes first and one quad for each pip after it, so pip n is at index n.
        ASSERT_EQ(q.size(), static_cast<size_t>(setting) + 1);
        EXPECT_NEAR(q[0].left, barLeft, 1e-3f);
        EXPECT_NEAR(q[0].bottom, kB, 1e-3f) << "the bar sits on the safe area's bottom";
        EXPECT_NEAR(q[1].left, barLeft + 0.03365f * barW, 1e-3f);
    }
    // The fifth pip's left edge lies at 0.77405 of the bar.
    angler.dragSetting = 5;
    // From the first pip at 0.03365 to the fifth at 0.77405 there are four steps, each 0.1851 of
    // the bar's width.
    EXPECT_NEAR(drawOf(drag)[5].left, barLeft + 0.77405f * barW, 1e-3f);
}

// Each pip stands for 20 of the 100 points. At 50 the first two are full and the third holds 10 of
// its 20, which is half. More than half of a pip counts as full, so 90 leaves the fifth yellow and
// 91 turns it green.
TEST_F(HudMeters, EachStaminaPipIsAFifthFullHalfOrEmpty) {
    // Full, half and empty, all at the same alpha of 0xCC.
    constexpr uint32_t G = 0xCC00FF00u, Y = 0xCCFFFF00u, D = 0xCC111111u;
    const struct {
        float stamina;
        uint32_t pips[5]; // lowest first
    } cases[] = {
        {100.0f, {G, G, G, G, G}}, {50.0f, {G, G, Y, D, D}}, {5.0f, {Y, D, D, D, D}},
        {0.0f, {D, D, D, D, D}},   {90.0f, {G, G, G, G, Y}}, {91.0f, {G, G, G, G, G}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamina);
        bass.stamina = c.stamina;
        const std::vector<SQuad> q = drawOf(stamina);
        ASSERT_EQ(q.size(), 11u);
        const float frameH = 0.2475f * kH;
        EXPECT_NEAR(q[0].bottom, kB - 0.043f * kH, 1e-3f);
        EXPECT_NEAR(q[0].left, kL + 0.105f * kH, 1e-3f) << "offset by a share of the height";
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // After the frame at index 0 the quads go in pairs, the underlay and then the pip: pip
            // i has its underlay at 1 + 2i and its colour at 2 + 2i.
            EXPECT_EQ(q[1 + 2 * i].argb, 0xCC000000u) << "the black underlay";
            EXPECT_EQ(q[2 + 2 * i].argb, c.pips[i]);
            // The lowest pip is centred 0.04 H = 16.16 below the frame's middle, and each further
            // one is 0.145 of the frame's height, about 14.5, higher.
            EXPECT_NEAR(q[2 + 2 * i].centreY(), q[0].centreY() + 0.04f * kH - i * 0.145f * frameH, 1e-3f);
            EXPECT_NEAR(q[2 + 2 * i].right - q[2 + 2 * i].left, 0.1f * frameH, 1e-3f);
        }
    }
}

TEST_F(HudMeters, ReputationFillsTowardsTheLakesRequirement) {
    // The meter shows only in this mode, and the trolling state is one that does not hide it.
    gGame->gameMode = eGameModeNone;
    angler.state = CAngler::eAnglerTrolling;
    std::strcpy(gGame->levelName, "OUACHITA");
    const float frameW = 0.45f * kW;
    // The fill runs between two insets of the frame, from x = 197.18 to 437.83. Half the
    // requirement therefore ends at about 317.51.
    const float barStart = (kL + kR) / 2.0f - frameW / 2.0f + 0.023f * kW;
    const float barEnd = (kL + kR) / 2.0f + frameW / 2.0f - 0.0312f * kW;
    const struct {
        int points, requirement;
        size_t quads;
    } cases[] = {{30, 60, 3}, {60, 60, 3}, {61, 60, 0}, {0, 60, 2}, {0, 0, 0}};
    // Three quads are the frame, the fill and the cap. With no points the fill is missing, but the
    // cap still marks the start. Reaching the requirement exactly still draws the meter; going
    // past it, or having a requirement of 0, hides it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " of " << c.requirement);
        setRegion(1, "OUACHITA", c.points, c.requirement);
        // No time passes, so this only looks up the region named like the level and takes over its
        // points.
        reputation.process(0.0f);
        EXPECT_EQ(reputation.points, c.points);
        const std::vector<SQuad> q = drawOf(reputation);
        ASSERT_EQ(q.size(), c.quads);
        // Leaving here also keeps the row with a requirement of 0 away from the division below.
        if (q.empty()) continue;
        EXPECT_NEAR(q[0].top, kT, 1e-3f) << "the frame hangs from the safe area's top";
        EXPECT_NEAR(q[0].right - q[0].left, frameW, 1e-3f);
        const float fill = float(c.points) / float(c.requirement) * (barEnd - barStart);
        if (c.quads == 3) {
            EXPECT_EQ(q[1].argb, 0xFFDD890Bu);
        }
        EXPECT_NEAR(q.back().centreX(), barStart + fill, 1e-3f) << "the cap ends the fill";
    }
    // Casting, reeling and fighting hide it; so does another mode.
    for (CAngler::EAnglerState s :
         {CAngler::eAnglerCasting, CAngler::eAnglerReeling, CAngler::eAnglerFighting}) {
        // The mode and the region are still right here, so the state alone hides the meter. The
        // last row drew nothing either, so these checks rest on the region that it left.
        angler.state = s;
        EXPECT_TRUE(drawOf(reputation).empty()) << s;
    }
    angler.state = CAngler::eAnglerTrolling;
    gGame->gameMode = eGameModeQuick;
    EXPECT_TRUE(drawOf(reputation).empty());
}

TEST_F(HudMeters, ReputationRegionsMatchExactlyWithinTheirFortyFourCharacters) {
    gGame->gameMode = eGameModeNone;
    setRegion(2, "FORK", 10, 70);
    // A record filling its 44 characters has no terminator.
    const char* full = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQR";
    // The name has to fill the field exactly, or the record would have a terminator after all.
    ASSERT_EQ(std::strlen(full), 44u);
    setRegion(3, full, 20, 80);
    const struct {
        const char* level;
        int points; // the last found stays
    } cases[] = {{"FORK", 10}, {"fork", 10}, {full, 20}, {"FORKS", 20}, {"FOR", 20}, {"FORK", 10}};
    // A level without a region leaves the points alone, so a row is read against the one before
    // it. "FORKS" and "FOR" keep the 20 of the full name; a match with "FORK" would have brought
    // back 10.
    for (const auto& c : cases) {
        std::strcpy(gGame->levelName, c.level);
        reputation.process(0.0f);
        EXPECT_EQ(reputation.points, c.points) << c.level;
    }
    // A level name one character longer than the record matches nothing.
    std::string longer = std::string(full) + "S";
    std::strcpy(gGame->levelName, longer.c_str());
    reputation.process(0.0f);
    // The 45 characters begin with the whole of the full name. A comparison that stopped at the
    // record's end would match it and give 20, but the 10 of the last row stays.
    EXPECT_EQ(reputation.points, 10);
}

TEST_F(HudMeters, ReputationShowsTwelveSecondsThenFadesOverOne) {
    gGame->gameMode = eGameModeNone;
    ASSERT_EQ(reputation.state, CHudElement::eStateActive);
    ASSERT_TRUE(reputation.firstShowing);
    // 24 steps of half a second make exactly 12 seconds, and 0.5 adds up without rounding, so the
    // timer can be compared with 0 exactly.
    for (int i = 0; i < 24; ++i) reputation.process(0.5f);
    EXPECT_EQ(reputation.state, CHudElement::eStateActive) << "12 s: the timer reached 0, not below";
    // The pause menu stops the clock.
    gInGameMenu->enabled = 1;
    // Had this half second counted, the timer would have gone below 0 and started the fade.
    reputation.process(0.5f);
    EXPECT_EQ(reputation.displayTimer, 0.0f);
    gInGameMenu->enabled = 0;
    reputation.process(0.5f);
    // The step that takes the timer below 0 starts the fade and already counts towards it, which
    // is why half of the fade is over below.
    EXPECT_EQ(reputation.state, CHudElement::eStateDeactivating);
    EXPECT_FALSE(reputation.firstShowing);
    EXPECT_NEAR(reputation.stateTimer, 0.5f, 1e-6f) << "half-way through the 1 s fade";
    // A fish picked up half-way through the fade turns it round.
    reputation.showRequest = true;
    reputation.activate(1.0f);
    EXPECT_EQ(reputation.state, CHudElement::eStateActivating);
    // Turning round keeps the place in the fade: half of the way out is half of the way in, so the
    // meter does not jump.
    EXPECT_NEAR(reputation.stateTimer, 0.5f, 1e-6f);
    reputation.process(0.5f);
    reputation.process(0.5f);
    EXPECT_EQ(reputation.state, CHudElement::eStateActive);
    // Neither of the two steps is taken off the new showing, which starts with its full 12
    // seconds.
    EXPECT_EQ(reputation.displayTimer, 12.0f) << "the showing restarts once fully shown";
    // Picked up again while fully shown: the timer runs on.
    reputation.process(1.0f);
    reputation.activate(1.0f);
    // A full restart would read 12 here.
    EXPECT_EQ(reputation.displayTimer, 11.0f);
    // Other modes leave the meter alone.
    gGame->gameMode = eGameModeQuick;
    reputation.process(1.0f);
    EXPECT_EQ(reputation.displayTimer, 11.0f);
    // The level's unloading asks for a showing at the next start.
    reputation.cleanUp();
    EXPECT_TRUE(reputation.firstShowing);
}

TEST(HudMetersDeathTest, AMissingAtlasIsFatal) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, which ends inside cache(). The disc is left empty, so
    // the atlas cannot be found, and the expected text has to appear in what the child writes to
    // its error output.
    EXPECT_DEATH(
        {
            testsupport::TestDisc empty("nohud");
            bindRendererWithStockTextures(empty);
            DynamicString error;
            CStrList warnings;
            HUDLineTensionMeter meter;
            meter.cache(error, warnings);
        },
        "hud_elements");
}

} // namespace
} // namespace ui_hud_meters_test
