// The attraction meter's flicker and layers, the lure stats' panel and depth,
// and the gift card's phases on exact frame times, through the recording
// layer.

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"
#include "ui/hud_attraction.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ui_hud_attraction_test {
namespace {

// The safe area of a 640 by 480 window (95 % by 403 of 480 lines, centred).
constexpr float kL = 16.0f, kT = 38.0f, kR = 624.0f, kB = 442.0f;
constexpr float kW = kR - kL, kH = kB - kT;

struct SQuad {
    float left, top, right, bottom;
    float u0, v0; // the first corner's texture coordinates
    uint8_t alpha;
};

std::vector<SQuad> drawnQuads() {
    std::vector<SQuad> quads;
    for (const host::GXDraw& d : host::gxDraws()) {
        SQuad q{1e9f,
                1e9f,
                -1e9f,
                -1e9f,
                d.vertices[0].tex[0][0],
                d.vertices[0].tex[0][1],
                d.vertices[0].clr[0][3]};
        for (const host::GXVertex& v : d.vertices) {
            q.left = std::min(q.left, v.pos[0]), q.right = std::max(q.right, v.pos[0]);
            q.top = std::min(q.top, v.pos[1]), q.bottom = std::max(q.bottom, v.pos[1]);
        }
        quads.push_back(q);
    }
    return quads;
}

class HudAttraction : public testing::Test {
public:
    void SetUp() override {
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        testsupport::writeLetterFont(disc, "letters");
        bindRendererWithStockTextures(disc);
        font.loadFnt("letters.fnt");
        font.cache();
        savedFont = gMenuTextFont;
        gMenuTextFont = &font;
        CMini3D::getWindow(&saved[0], &saved[1], &saved[2], &saved[3]);
        CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        savedHero = gHeroList[0];
        gHeroList[0] = &angler;
        gPlayerAngler = nullptr;
        angler.state = CAngler::eAnglerReeling;
        for (CHudElement* e : std::initializer_list<CHudElement*>{&meter, &stats, &card}) {
            e->reset();
            ASSERT_TRUE(e->cache(error, warnings));
        }
        host::gxClearRecords();
    }
    void TearDown() override {
        gMenuTextFont = savedFont;
        gHeroList[0] = savedHero;
        gPlayerAngler = nullptr;
        gGame->gameMode = savedMode;
        gInGameMenu->enabled = 0;
        gInGameDialog->shown = 0;
        CCastingGame::resetGlobals();
        CMini3D::setWindow(saved[0], saved[1], saved[2], saved[3]);
        host::gxClearRecords();
    }
    std::vector<SQuad> drawOf(CHudElement& e) {
        host::gxClearRecords();
        e.render();
        std::vector<SQuad> quads = drawnQuads();
        host::gxClearRecords();
        return quads;
    }

    testsupport::TestDisc disc;
    CBitFont font;
    CBitFont* savedFont = nullptr;
    DynamicString error;
    CStrList warnings;
    CAngler angler;
    HUDAttractionMeter meter;
    HUDLureStats stats;
    HUDGiftCard card;
    float saved[4];
    int savedMode = 0;
    CActor* savedHero = nullptr;
};

TEST_F(HudAttraction, TheFlickerTurnsAtItsLimit) {
    // Attraction 0.5 without a fish going for the lure: limit 0.06 x 0.5 =
    // 0.03, step 1.0 x 0.5 x 0.1 x 0.25 = 0.0125 a frame of 0.1 s.
    angler.attractionMeter = 0.5f;
    const float expected[] = {0.0125f, 0.025f, 0.03f, 0.0175f, 0.005f, -0.0075f, -0.02f, -0.03f, -0.0175f};
    const float speeds[] = {0.25f, 0.25f, -0.25f, -0.25f, -0.25f, -0.25f, -0.25f, 0.25f, 0.25f};
    for (int i = 0; i < 9; ++i) {
        meter.process(0.1f);
        EXPECT_NEAR(meter.wobble, expected[i], 1e-6f) << "frame " << i;
        EXPECT_EQ(meter.wobbleSpeed, speeds[i]) << "frame " << i;
    }
    // No fish near the lure: the flicker stands still.
    meter.reset();
    angler.attractionMeter = 0.0f;
    for (int i = 0; i < 30; ++i) meter.process(0.1f);
    EXPECT_EQ(meter.wobble, 0.0f);
    // A fish going for the lure: gain 2.5, limit 0.15 x 0.02 floor of 0.05.
    meter.reset();
    angler.attractionMeter = 0.02f;
    angler.fishOnLure = true;
    for (int i = 0; i < 200; ++i) meter.process(0.1f);
    EXPECT_LE(std::fabs(meter.wobble), 0.15f * 0.05f + 1e-7f);
    // Only while reeling.
    meter.reset();
    angler.state = CAngler::eAnglerFighting;
    meter.process(0.1f);
    EXPECT_EQ(meter.wobble, 0.0f);
}

TEST_F(HudAttraction, TheMeterDrawsBackGlowAndFront) {
    const float side = 49.0f * kW / 720.0f;
    struct Case {
        float attraction;
        bool going;
        float wobble;
        float glowU; // the glow cell's left texel
        uint8_t glowAlpha;
    } cases[] = {
        {0.4f, false, 0.02f, 357.0f, 107}, // 0.42 x 255 = 107.1
        {0.4f, true, 0.02f, 457.0f, 170},  // 0.67 x 255 = 170.85
        {1.0f, false, 0.05f, 357.0f, 255}, // held at 1
        {0.0f, false, -0.01f, 357.0f, 0},  // held at 0: the glow vanishes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attraction);
        angler.attractionMeter = c.attraction;
        angler.fishOnLure = c.going;
        meter.wobble = c.wobble;
        const std::vector<SQuad> q = drawOf(meter);
        const size_t glow = c.glowAlpha ? 1 : 0;
        ASSERT_EQ(q.size(), 2 + glow) << "a wholly transparent glow draws nothing";
        EXPECT_NEAR(q[0].left, kL + 0.015f * kW, 1e-3f);
        EXPECT_NEAR(q[0].top, kB - 2.0f * side, 1e-3f);
        EXPECT_NEAR(q[0].right - q[0].left, side, 1e-3f);
        EXPECT_NEAR(q[0].u0, 307.0f / 512.0f, 1e-6f);
        EXPECT_NEAR(q[0].v0, 122.0f / 256.0f, 1e-6f);
        if (glow) {
            EXPECT_NEAR(q[1].u0, c.glowU / 512.0f, 1e-6f);
            EXPECT_EQ(q[1].alpha, c.glowAlpha);
        }
        EXPECT_NEAR(q.back().u0, 407.0f / 512.0f, 1e-6f);
    }
    gInGameMenu->enabled = 1;
    EXPECT_TRUE(drawOf(meter).empty()) << "the pause menu";
    gInGameMenu->enabled = 0;
    gInGameDialog->shown = 1;
    EXPECT_TRUE(drawOf(meter).empty()) << "a dialog";
    gInGameDialog->shown = 0;
    angler.state = CAngler::eAnglerFighting;
    EXPECT_TRUE(drawOf(meter).empty()) << "not reeling";
}

TEST_F(HudAttraction, EnabledByMode) {
    const struct {
        int mode;
        bool meter, stats;
    } cases[] = {
        {eGameModeNone, true, true},   {eGameModeQuick, true, true},   {eGameModeTournament, false, true},
        {eGameModeRace, false, false}, {eGameModeHaulin, false, true}, {eGameModeAquarium, false, false},
    };
    for (const auto& c : cases) {
        gGame->gameMode = c.mode;
        meter.reset();
        stats.reset();
        card.reset();
        EXPECT_EQ(meter.enabled, c.meter) << c.mode;
        EXPECT_EQ(stats.enabled, c.stats) << c.mode;
        EXPECT_FALSE(card.enabled) << "the card waits for a request";
    }
}

TEST_F(HudAttraction, LureStatsShowANegativeDepthAsZeroAndKeepIt) {
    g_iDistance = 42;
    g_iDepth = -3;
    font.setFontSize(kH / 80.0f);
    const float wd = font.getTextWidth("Distance"), wp = font.getTextWidth("Depth");
    const std::vector<SQuad> q = drawOf(stats);
    ASSERT_FALSE(q.empty());
    EXPECT_NEAR(q[0].left, kL, 1e-3f);
    EXPECT_NEAR(q[0].top, kT, 1e-3f);
    const float width = 0.06f * kW + wd + wp;
    EXPECT_NEAR(q[0].right - q[0].left, width, 1e-3f);
    EXPECT_NEAR(q[0].bottom - q[0].top, 0.272251308f * width, 1e-3f);
    EXPECT_NEAR(q[0].u0, 308.0f / 512.0f, 1e-6f);
    EXPECT_EQ(g_iDepth, 0) << "stored back as 0";
    EXPECT_EQ(g_iDistance, 42);
    // Fighting shows them too; trolling, a menu or a dialog does not.
    angler.state = CAngler::eAnglerFighting;
    EXPECT_FALSE(drawOf(stats).empty());
    angler.state = CAngler::eAnglerTrolling;
    EXPECT_TRUE(drawOf(stats).empty());
    angler.state = CAngler::eAnglerReeling;
    gInGameDialog->shown = 1;
    EXPECT_TRUE(drawOf(stats).empty());
}

// Frames of 1/8 s, exact in binary.
constexpr float kFrame = 0.125f;

TEST_F(HudAttraction, TheGiftCardSpinsInHoldsThreeSecondsAndFadesOverOne) {
    card.restartFadeIn();
    ASSERT_TRUE(card.enabled);
    EXPECT_EQ(card.getScale(), 0.0f);
    EXPECT_EQ(card.getOpacity(), 0.0f);
    EXPECT_NEAR(card.getBank(), 1.7f, 1e-6f);
    // Spinning in: the spin grows by the bank every frame until the card has
    // grown past 0.97 and comes round to face the player.
    int frames = 0;
    float lastSpin = 0.0f;
    while (card.phase == HUDGiftCard::ePhaseSpinIn && frames < 100) {
        card.process(kFrame);
        ++frames;
        if (card.phase == HUDGiftCard::ePhaseSpinIn) {
            EXPECT_GT(card.spin, lastSpin) << "frame " << frames;
            lastSpin = card.spin;
        }
    }
    ASSERT_EQ(card.phase, HUDGiftCard::ePhaseHold);
    // The scale passes 0.97 after 0.97 x 2.5 = 2.425 s: the 20th frame's
    // start (2.375 s) has not, the 21st's (2.5 s) has.
    EXPECT_GE(frames, 21);
    EXPECT_EQ(card.spin, 0.0f);
    EXPECT_EQ(card.getBank(), 0.0f);
    EXPECT_EQ(card.holdTimer, 3.0f);
    // Holding: 24 frames of 1/8 s.
    for (int i = 0; i < 23; ++i) card.process(kFrame);
    EXPECT_EQ(card.phase, HUDGiftCard::ePhaseHold);
    card.process(kFrame);
    EXPECT_EQ(card.phase, HUDGiftCard::ePhaseFadeOut);
    // Fading: the opacity reaches exactly 0 after 1 s, and the card goes.
    for (int i = 0; i < 8; ++i) card.process(kFrame);
    EXPECT_TRUE(card.enabled);
    card.process(kFrame);
    EXPECT_EQ(card.getOpacity(), 0.0f);
    EXPECT_FALSE(card.enabled);
}

TEST_F(HudAttraction, DisplayGiftCardPlacesTheCardAtFivePercent) {
    HUDGiftCard& overlayCard = gOverlay->root.giftCard;
    overlayCard.reset();
    ASSERT_TRUE(overlayCard.cache(error, warnings));
    overlayCard.setYDepthPercent(30.0f);
    const SGameGlobalExport* global = nullptr;
    for (int i = 0; i < kGameGlobalExportCount; ++i)
        if (std::strcmp(kGameGlobalExports[i].prototype, "void displayGiftCard()") == 0)
            global = &kGameGlobalExports[i];
    ASSERT_NE(global, nullptr);
    global->proxy(nullptr);
    EXPECT_EQ(overlayCard.yDepthPercent, 5.0f);
    EXPECT_TRUE(angler.giftCardShown);
    // The card takes the request on its next input step, once.
    overlayCard.processInput(kFrame);
    EXPECT_TRUE(overlayCard.enabled);
    EXPECT_FALSE(angler.giftCardShown);
    // Grown to full size and held: the card's top lies 5 % down the safe
    // area, centred across it.
    overlayCard.setScale(1.0f, 0.0f);
    overlayCard.setOpacity(1.0f, 0.0f);
    overlayCard.spin = 0.0f;
    const std::vector<SQuad> q = drawOf(overlayCard);
    ASSERT_EQ(q.size(), 1u);
    const float width = 0.28f * kW;
    EXPECT_EQ(q[0].left, std::floor(kL + kW / 2.0f - width / 2.0f));
    EXPECT_EQ(q[0].top, std::floor(kT + 5.0f * kH / 100.0f));
    EXPECT_NEAR(q[0].right - q[0].left, width, 1e-3f);
    EXPECT_NEAR(q[0].bottom - q[0].top, 0.598825812f * width, 1e-3f);
    EXPECT_EQ(q[0].alpha, 255);
    // A request while the card is up waits.
    angler.giftCardShown = true;
    overlayCard.processInput(kFrame);
    EXPECT_TRUE(angler.giftCardShown);
    gInGameMenu->enabled = 1;
    EXPECT_TRUE(drawOf(overlayCard).empty()) << "the pause menu hides it";
    overlayCard.reset();
    angler.giftCardShown = false;
}

} // namespace
} // namespace ui_hud_attraction_test
