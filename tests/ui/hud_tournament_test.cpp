// The tournament's HUD: the range remap, the standings' score split, the live
// well's animations and visibility timer driven by the well, its panel, rows,
// icons and swap highlight, and the standings panel with the human's bar; and
// the HUD's rectangle drawing by safe-area fractions.

#include "angler/Angler.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "game/TournamentWell.h"
#include "game/TourneyAI.h"
#include "game/game.h"
#include "render/font.h"
#include "tests/ui/hud_rig.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"
#include "ui/hud_tournament.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace ui_hud_tournament_test {
namespace {

using testsupport::HudRig;
using testsupport::SRecordedQuad;
using EAnimation = HUDTournamentWellDisplayWindow::EAnimationState;

// In 2-D units, for positions and sizes worked out in floats from fractions of the safe area.
constexpr float kTolerance = 0.01f;

// The edge with the smaller y. In these tests y grows down the screen, so adding a quad's height
// to this value reaches its lower edge.
float top(const SRecordedQuad& q) {
    return q.bottom();
}

TEST(HudRemapRange, RemapRangeMapsLinearlyBeyondItsEndsToo) {
    struct SRow {
        float v, inMin, inMax, outMin, outMax, expected;
    };
    // The last two rows hold the edge cases. 1000 lies 1.5 times the input range above its start,
    // so the result goes past 0.40 to 0.21 + 1.5 x 0.19 = 0.495 without clamping. An output range
    // running from 10 down to 0 is also followed, giving 5 half way.
    const SRow rows[] = {
        {5, 0, 10, 0, 1, 0.5f},
        {-500, -500, 500, 0.21f, 0.40f, 0.21f},
        {500, -500, 500, 0.21f, 0.40f, 0.40f},
        {0, -500, 500, 0.21f, 0.40f, 0.305f},
        {1000, -500, 500, 0.21f, 0.40f, 0.495f},
        {2, 0, 4, 10, 0, 5.0f},
    };
    for (const SRow& r : rows)
        EXPECT_NEAR(remapRange(r.v, r.inMin, r.inMax, r.outMin, r.outMax), r.expected, 1e-5f) << r.v;
}

TEST(HudTourneyInfo, ScoresAreRoundedToHundredthsBeforeTheyAreSplit) {
    struct SRow {
        float score;
        int whole, hundredths;
    };
    // 12.996 is 1299.6 hundredths, which rounds to 1300 and splits into 13 and 0; splitting before
    // rounding could give 12 and 100. A NaN comes out as 0 and 0, and a score too large for an int
    // is held at 2000000000.
    const SRow rows[] = {
        {12.996f, 13, 0},       {12.994f, 12, 99},
        {7.05f, 7, 5},          {3.1f, 3, 10},
        {0.0f, 0, 0},           {0.004f, 0, 0},
        {0.006f, 0, 1},         {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {1e30f, 2000000000, 0},
    };
    for (const SRow& r : rows) {
        // Neither value is ever expected to be -1, so an output that splitScore left unwritten
        // would show.
        int whole = -1, hundredths = -1;
        HUDTourneyInfo::splitScore(r.score, whole, hundredths);
        EXPECT_EQ(whole, r.whole) << r.score;
        EXPECT_EQ(hundredths, r.hundredths) << r.score;
    }
}

// Builds a well entry with its name cut to fit the buffer; fields not set here keep what the
// entry's constructor gave them.
TournamentWell::TournamentWellEntry fish(const char* name, float weight, int species) {
    TournamentWell::TournamentWellEntry e;
    std::snprintf(e.displayName, sizeof e.displayName, "%s", name);
    e.weight = weight;
    e.species = species;
    return e;
}

TEST(HudTournamentWell, AnAnimationRunsItsThreeSecondsAndAReplacementSortsTheWell) {
    TournamentWell well;
    well.addFish(fish("b", 4.0f, 9));
    well.addFish(fish("a", 2.0f, 9));
    // Two fish don't fill the well, so no swap happens by itself and the index is set by hand. The
    // heavier fish was added first, which lets the sort at the end of the replacement be seen.
    well.replacedIndex = 1;
    HUDTournamentWellDisplayWindow window(&well);
    window.setDesiredAnimationState(HUDTournamentWellDisplayWindow::eAnimationReplace);
    EXPECT_EQ(window.animationDuration, 3.0f);
    EXPECT_EQ(window.animationTimer, 3.0f);
    // An animation ends only when its timer goes below 0. These 3 s bring it to exactly 0, so the
    // replacement still stands and the well is untouched; the next 0.01 s ends it, clears the
    // index, sorts the well and starts the showing with a fresh 3 s.
    window.processAnimationState(3.0f);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationReplace)
        << "a timer at 0 has not run out";
    EXPECT_EQ(well.replacedIndex, 1);
    window.processAnimationState(0.01f);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationShow);
    EXPECT_EQ(window.animationTimer, 3.0f);
    EXPECT_EQ(well.replacedIndex, -1);
    EXPECT_EQ(well.entries[0].weight, 2.0f) << "sorted lightest first";
    window.processAnimationState(3.01f);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationNone);
}

// Puts the game in tournament mode with an angler of its own, and saves the tournament AI's
// players, which live in a singleton and would otherwise carry a case's standings into the next
// one.
class HudTournament : public HudRig {
protected:
    void SetUp() override {
        HudRig::SetUp();
        gGame->gameMode = eGameModeTournament;
        savedAngler = gPlayerAngler;
        angler = std::make_unique<CAngler>();
        gPlayerAngler = angler.get();
        CTourneyAI* ai = CTourneyAI::getInstance();
        savedCount = ai->playerCount;
        // The whole array is saved, not just the first playerCount entries, since a case may raise
        // the count and write over slots beyond it.
        for (int i = 0; i < CTourneyAI::kMaxPlayers; ++i) savedPlayers[i] = ai->players[i];
    }
    void TearDown() override {
        CTourneyAI* ai = CTourneyAI::getInstance();
        ai->playerCount = savedCount;
        for (int i = 0; i < CTourneyAI::kMaxPlayers; ++i) ai->players[i] = savedPlayers[i];
        // The global goes back to the earlier angler before this one is destroyed, so it is never
        // left pointing at a freed object.
        gPlayerAngler = savedAngler;
        angler.reset();
        // The overlay outlives the case, so fish added to its well must be taken out here.
        gOverlay->root.tournamentWell.reset();
        HudRig::TearDown();
    }

    std::unique_ptr<CAngler> angler;
    CAngler* savedAngler = nullptr;
    CTourneyAI::STourneyPlayer savedPlayers[CTourneyAI::kMaxPlayers];
    int savedCount = 0;
};

TEST_F(HudTournament, TheWellBringsItsWindowUpWhichHidesFourSecondsAfterTheLastChange) {
    HUDTournamentWellDisplayWindow& window = gOverlay->root.tournamentWellDisplayWindow;
    // This well and window both belong to the overlay and are tied together: the case only adds
    // fish, and the window's state and animation change as a result.
    TournamentWell& well = gOverlay->root.tournamentWell;
    // reset() decides from the game mode whether the window is enabled, so the mode must be set
    // first, as the fixture does.
    window.reset();
    ASSERT_TRUE(window.enabled) << "enabled in a tournament";
    EXPECT_EQ(window.state, CHudElement::eStateInactive);
    for (float w : {3.0f, 1.0f, 4.0f, 2.0f, 5.0f}) well.addFish(fish("bass", w, 2));
    EXPECT_EQ(window.state, CHudElement::eStateActive);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationShow);
    // Five fish fill the well, so the sixth takes the place of the lightest. That is the 1.0 fish,
    // added second and still at index 1, because adding doesn't sort.
    well.addFish(fish("bass", 6.0f, 2));
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationReplace);
    EXPECT_EQ(well.replacedIndex, 1);

    // 3 s of the swap and 3 s of showing hold the window (frames of 1/8 s,
    // exact in float); 4 s after the showing ended it fades.
    constexpr float kFrame = 0.125f;
    // 24 frames of 0.125 s take the 3 s timer to exactly 0, and the 25th takes it below, which
    // ends the swap and starts the showing with its timer full again.
    for (int frame = 0; frame < 25; ++frame) window.process(kFrame);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationShow);
    EXPECT_EQ(well.replacedIndex, -1);
    for (int frame = 0; frame < 24; ++frame) window.process(kFrame);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationShow)
        << "a timer at 0 has not run out";
    window.process(kFrame);
    EXPECT_EQ(window.desiredAnimationState, HUDTournamentWellDisplayWindow::eAnimationNone);
    // The visibility timer is still whole because the animations held it. From here 32 frames
    // bring it to exactly 0 with the window still active, and the 33rd starts the fade.
    EXPECT_EQ(window.visibleTimer, 4.0f);
    for (int frame = 0; frame < 32; ++frame) window.process(kFrame);
    EXPECT_EQ(window.state, CHudElement::eStateActive) << "4 s have not run out";
    window.process(kFrame);
    EXPECT_EQ(window.state, CHudElement::eStateDeactivating);

    // With the fish finder open the window does not time out.
    window.activate(0.0f);
    window.shownWithMap = true;
    // 10 s in all, well past the 4 s that would otherwise hide the window.
    for (int frame = 0; frame < 100; ++frame) window.process(0.1f);
    EXPECT_EQ(window.state, CHudElement::eStateActive);

    // Outside a tournament the window is disabled and the well emptied.
    gGame->gameMode = eGameModeQuick;
    window.reset();
    EXPECT_FALSE(window.enabled);
    EXPECT_FALSE(window.shownWithMap);
    EXPECT_EQ(well.count, 0);
}

TEST_F(HudTournament, TheWindowShowsItsPanelRowsIconsAndTheSwapHighlight) {
    TournamentWell well;
    // A well and window of the case's own, apart from the overlay's, so that nothing else puts
    // fish in or draws.
    HUDTournamentWellDisplayWindow window(&well);
    window.reset();
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(window.cache(error, warnings)) << error.c_str();
    window.render();
    EXPECT_TRUE(takeQuads().empty()) << "inactive";

    window.activate(0.0f);
    window.render();
    std::vector<SRecordedQuad> quads = takeQuads();
    const SArea a = area();
    // The panel is 0.38 of the safe area's height, and 1.35 times as wide as it is high: a safe
    // height of 400 gives 152 high and 205.2 wide.
    const float pw = 1.35f * 0.38f * a.h; // in 2-D units
    std::vector<SRecordedQuad> panel = withTexture(quads, kWellTexture.size());
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_NEAR(panel[0].left(), a.x1, kTolerance);
    EXPECT_NEAR(top(panel[0]), a.y1 + 0.28f * a.h, kTolerance);
    EXPECT_NEAR(panel[0].width(), pw, kTolerance);
    EXPECT_NEAR(panel[0].height(), 0.38f * a.h, kTolerance);
    EXPECT_EQ(panel[0].colour[0], 0xFFFFFFFFu);
    // An empty well: the background and the title ("ive ell" in the letters font).
    EXPECT_EQ(withTexture(quads, 256 | 8 << 16).size(), 6u);
    // The background and six letters account for every quad, so an empty well draws no row, icon
    // or highlight.
    EXPECT_EQ(quads.size(), 7u);

    // A walleye shows its green silhouette, a sunfish none; the swapped-out
    // fish of the second row fades with its highlight.
    well.addFish(fish("walleye", 50.0f, 9));
    well.addFish(fish("sunfish", 1.0f, 8));
    // The swapped-out fish and its row are set by hand, since two fish leave room in the well and
    // cause no swap.
    well.replaced = fish("eel", 0.5f, 12);
    well.replacedIndex = 1;
    window.setDesiredAnimationState(HUDTournamentWellDisplayWindow::eAnimationReplace);
    // Half of the 3 s is left, so the highlight's alpha should be half of 255: 127.5, cut to 127.
    window.animationTimer = 1.5f;
    window.render();
    quads = takeQuads();
    const std::vector<SRecordedQuad> icons = withTexture(quads, kIconTexture.size());
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].colour[0], 0xFF00FF00u);
    // The first row starts 0.13 of the panel's height below the panel's top and is 0.15 of that
    // height tall. The highlight is expected at 0.30, which is 0.17 further down than the first
    // row.
    const float rowTop = a.y1 + (0.28f + 0.38f * 0.13f) * a.h, rowHeight = 0.38f * 0.15f * a.h;
    const float s = 0.7655347f; // the icon's scale at 50 pounds, log2(1.7)
    EXPECT_NEAR(icons[0].height(), rowHeight * s, kTolerance);
    // The icon is scaled about its centre, so the centre is compared with the middle of the row;
    // its top edge would move with the fish's weight.
    EXPECT_NEAR(top(icons[0]) + icons[0].height() / 2, rowTop + rowHeight / 2, kTolerance);
    EXPECT_NEAR(icons[0].left() + icons[0].width() / 2, a.x1 + 0.115f * pw, kTolerance);
    const std::vector<SRecordedQuad> highlight = withTexture(quads, kHighlightTexture.size());
    ASSERT_EQ(highlight.size(), 1u);
    EXPECT_EQ(highlight[0].colour[0] >> 24, 127u) << "255 x 1.5 / 3";
    EXPECT_NEAR(top(highlight[0]), a.y1 + (0.28f + 0.38f * 0.30f) * a.h, kTolerance);

    // After the tournament, or under the pause menu, nothing.
    gGame->tournamentOver = true;
    window.render();
    EXPECT_TRUE(takeQuads().empty());
    // Cleared again so that the pause menu alone must keep the window from drawing in the next
    // check.
    gGame->tournamentOver = false;
    gInGameMenu->enabled = 1;
    window.render();
    EXPECT_TRUE(takeQuads().empty());
}

// Fills four places with falling scores and makes the one at humanAt the human. Each entry is
// cleared first, so nothing stays from the previous call. It writes to the singleton, and the
// fixture's TearDown puts the old players back.
void setPlayers(int humanAt) {
    CTourneyAI* ai = CTourneyAI::getInstance();
    ai->playerCount = 4;
    const float scores[] = {12.996f, 9.5f, 7.05f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        ai->players[i] = CTourneyAI::STourneyPlayer();
        std::snprintf(ai->players[i].name, sizeof ai->players[i].name, "%s", i == humanAt ? "you" : "bob");
        ai->players[i].total = scores[i];
        ai->players[i].human = i == humanAt;
    }
}

TEST_F(HudTournament, TheStandingsBarMarksTheHumanWhereverItStands) {
    // A font with digits, so the rows take their height from the scores.
    for (const auto& [name, bytes] : testsupport::startupFontFiles()) disc.write(name.c_str(), bytes);
    // SetUp has already mounted the disc, so it is mounted again after the font files are written
    // and before the font is loaded.
    disc.mount();
    CBitFont ascii;
    ascii.loadFnt("ui\\font_text.fnt");
    ascii.cache();
    gMenuTextFont = &ascii;
    HUDTourneyInfo info;
    info.reset();
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(info.cache(error, warnings));
    const SArea a = area();
    float previousTop = 0.0f;
    for (int humanAt = 0; humanAt < 4; ++humanAt) {
        setPlayers(humanAt);
        info.render();
        const std::vector<SRecordedQuad> quads = takeQuads();
        const std::vector<SRecordedQuad> panel = withTexture(quads, kStandingsTexture.size());
        ASSERT_EQ(panel.size(), 1u);
        // The panel sits in the lower right corner of the safe area, 0.459 of its height wide and
        // half that high, with its corner rounded down to whole units.
        EXPECT_NEAR(panel[0].left(), std::floor(a.x1 + a.w - 0.459f * a.h), kTolerance);
        EXPECT_NEAR(top(panel[0]), std::floor(a.y1 + a.h - 0.2295f * a.h), kTolerance);
        std::vector<SRecordedQuad> bars;
        // The human's bar is picked out by its colour. Exactly one is expected per drawing, so the
        // other three places must have none.
        for (const SRecordedQuad& q : quads)
            if (q.colour[0] == 0xAA999900u) bars.push_back(q);
        ASSERT_EQ(bars.size(), 1u) << humanAt;
        // With a safe height of 400 the inset is floor(10) - 2, so the bar starts 8 units right of
        // the panel's edge.
        EXPECT_NEAR(bars[0].left(), panel[0].left() + std::floor(0.025f * a.h) - 2, kTolerance);
        EXPECT_GT(top(bars[0]), previousTop) << humanAt << ": each place lower down";
        previousTop = top(bars[0]);
    }
    // Outside the tournament modes, under the dialog or letterboxed: nothing.
    gGame->gameMode = eGameModeQuick;
    info.render();
    EXPECT_TRUE(takeQuads().empty());
    // Back in a mode where the panel draws, so that the letterbox alone must hide it; the
    // letterbox is then cleared before the dialog is tried in the same way.
    gGame->gameMode = eGameModeInvitational;
    gGame->letterboxMode = 1;
    info.render();
    EXPECT_TRUE(takeQuads().empty());
    gGame->letterboxMode = 0;
    gInGameDialog->shown = 1;
    info.render();
    EXPECT_TRUE(takeQuads().empty());
}

class HudTournamentMissingArt : public HudTournament {
protected:
    void SetUp() override {
        // The names must be given before the base SetUp runs, because that is where the files are
        // written or removed.
        leaveOut(kStandingsTexture.file);
        leaveOut("art/ui/CWalleye_SIL_DIFF.tex");
        HudTournament::SetUp();
    }
};

TEST_F(HudTournamentMissingArt, AMissingIconFailsTheWellsCacheOnlyWhereItCaches) {
    TournamentWell well;
    HUDTournamentWellDisplayWindow window(&well);
    DynamicString error;
    CStrList warnings;
    gGame->gameMode = eGameModeQuick;
    window.reset();
    EXPECT_TRUE(window.cache(error, warnings)) << "nothing cached outside a tournament";
    gGame->gameMode = eGameModeInvitational;
    // reset() runs again after each change of mode, since it is what settles whether the window is
    // enabled. In this mode the icons are cached, so the missing walleye silhouette makes cache()
    // fail and leave a message.
    window.reset();
    EXPECT_FALSE(window.cache(error, warnings));
    EXPECT_NE(error.c_str()[0], 0);
}

using HudTournamentMissingArtDeathTest = HudTournamentMissingArt;

TEST_F(HudTournamentMissingArtDeathTest, AMissingStandingsBackgroundIsFatal) {
    HUDTourneyInfo info;
    DynamicString error;
    CStrList warnings;
    // The call runs in a child process, so its abort doesn't end the test run; the child's error
    // output must contain the texture's name.
    EXPECT_DEATH(info.cache(error, warnings), "trophyAI_background");
}

} // namespace
} // namespace ui_hud_tournament_test
