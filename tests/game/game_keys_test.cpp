// The frame's pause and skip keys (who may open which pause page, skipping a
// cinematic after its first second), the debug-mode mask and the performance
// meters as GX records them.

#include <gtest/gtest.h>

#include "angler/Angler.h"
#include "animation/skeleton_modelinstance.h"
#include "entity/actor.h"
#include "game/game.h"
#include "game/gameview.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"

#include <cstdio>
#include <string>
#include <vector>

namespace game_game_keys_test {
namespace {

// The default mapping's buttons of the controls the keys read.
constexpr int kStartButton = SController::kButtonPlus;
constexpr int kSelectButton = SController::kButtonMinus;
// Like the two above, an index into newPress. The skip tests call it A.
constexpr int kMenuOKButton = 28;

// A hero that is an angler and whose local player index a test can change: 0 is the first player,
// -1 no local player. It carries its own model, so getDFMInstancePtr has an instance to return
// without a level being loaded.
class CPlayerAngler : public CAngler {
public:
    int getLocalPlayerIndex() const override { return player; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    int player = 0;
    CDeformableModelInstance model;
};
// A hero of the first local player that is not a CAngler. Since it gives the same player index as
// the angler, a press refused for it is refused because of its type.
class CPlayerActor : public CActor {
public:
    int getLocalPlayerIndex() const override { return 0; }
};

// Puts a game and an angler of its own in the globals processKeys works with, then writes presses
// straight into the controller's and the keyboard's arrays. No frame loop or input device runs, so
// a test sets the frame time and the pause state itself.
class PauseKeys : public testing::Test {
protected:
    void SetUp() override {
        saved = gGame;
        gGame = &game;
        gHeroList[0] = &angler;
        gHeroCount = 1;
        clearPresses();
        std::snprintf(game.levelName, sizeof game.levelName, "%s", "FORK_QUICK");
        // The pause menu opens only with its widgets.
        gInGameMenu->buildTree();
        // A frame outside cinematics puts the skip timer back to 0.
        game.processKeys();
    }
    // The globals point at members of this fixture, which end with the test. They have to be
    // cleared or put back here, or the next test would start with pointers to a dead angler and
    // game.
    void TearDown() override {
        clearPresses();
        gInGameMenu->reset();
        gInGameDialog->reset();
        gMainView->streamingCinematic = 0;
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        gGame = saved;
    }
    static void clearPresses() {
        for (int32_t& p : gController[0].newPress) p = 0;
        for (uint8_t& k : keyset) k = 0;
    }
    // Latches a press as a new one. It stays set until processKeys reads it or clearPresses drops
    // it, so a test that wants no carry-over between frames has to clear first.
    static void press(int button) { gController[0].newPress[button] = 1; }

    CGame game;
    CPlayerAngler angler;
    CGame* saved = nullptr;
};

// Which page a press opens, by the level, the game and the angler.
TEST_F(PauseKeys, WhoMayOpenWhichPage) {
    // kMain is the page in pauseWindow, kSecond the one in tackleBoxWindow.
    enum { kNone = 0, kMain = 1, kSecond = 2 };
    struct Case {
        const char* what;
        const char* level;
        int gameMode;
        int anglerState;
        float stanceTimer;
        bool nunchukMessage, tournamentOver, cinematicCamera, heroIsAngler;
        // -1 stands for no button because 0 is a valid index.
        int button;   // the controller button pressed, or -1
        int key;      // the keyboard key pressed, or 0
        int expected; // the page that opens
    };
    // The refusals are to be read against the rows that open a page. Plus in angler state 4
    // differs from plus in play only in the state, so the state alone must refuse it. State 3
    // separates the two buttons: plus still opens its page and minus does not. When adding a rule,
    // change one condition of an opening row.
    const Case cases[] = {
        {"plus in play", "FORK_QUICK", eGameModeQuick, 0, 0, false, false, false, true, kStartButton, 0,
         kMain},
        {"Escape in play", "FORK_QUICK", eGameModeQuick, 0, 0, false, false, false, true, -1, kKeyEscape,
         kMain},
        {"minus in play", "FORK_QUICK", eGameModeQuick, 0, 0, false, false, false, true, kSelectButton, 0,
         kSecond},
        {"I in play", "FORK_QUICK", eGameModeQuick, 2, 0, false, false, false, true, -1, 23, kSecond},
        {"plus in the front end", "MAINMENU_OUTDOOR", eGameModeOutdoor, 0, 0, false, false, false, true,
         kStartButton, 0, kNone},
        {"Escape in the front end", "MAINMENU_OUTDOOR", eGameModeOutdoor, 0, 0, false, false, false, true, -1,
         kKeyEscape, kNone},
        {"minus in the front end", "MAINMENU_OUTDOOR", eGameModeOutdoor, 0, 0, false, false, false, true,
         kSelectButton, 0, kNone},
        {"plus at the shooting range", "X_SHOOTINGRANGE", eGameModeQuick, 0, 0, false, false, false, true,
         kStartButton, 0, kMain},
        {"minus at the shooting range", "X_SHOOTINGRANGE", eGameModeQuick, 0, 0, false, false, false, true,
         kSelectButton, 0, kNone},
        {"plus in angler state 4", "FORK_QUICK", eGameModeQuick, 4, 0, false, false, false, true,
         kStartButton, 0, kNone},
        {"plus in angler state 3", "FORK_QUICK", eGameModeQuick, 3, 0, false, false, false, true,
         kStartButton, 0, kMain},
        {"minus in angler state 3", "FORK_QUICK", eGameModeQuick, 3, 0, false, false, false, true,
         kSelectButton, 0, kNone},
        {"plus in a casting stance", "FORK_QUICK", eGameModeQuick, 0, 0.5f, false, false, false, true,
         kStartButton, 0, kNone},
        {"minus in a casting stance", "FORK_QUICK", eGameModeQuick, 0, 0.5f, false, false, false, true,
         kSelectButton, 0, kNone},
        {"plus under the Nunchuk message", "FORK_QUICK", eGameModeQuick, 0, 0, true, false, false, true,
         kStartButton, 0, kNone},
        {"plus after the tournament", "FORK_QUICK", eGameModeTournament, 0, 0, false, true, false, true,
         kStartButton, 0, kNone},
        {"plus under a cinematic camera", "FORK_QUICK", eGameModeQuick, 0, 0, false, false, true, true,
         kStartButton, 0, kNone},
        {"minus under a cinematic camera", "FORK_QUICK", eGameModeQuick, 0, 0, false, false, true, true,
         kSelectButton, 0, kNone},
        {"minus in a race", "FORK_RACE", eGameModeRace, 0, 0, false, false, false, true, kSelectButton, 0,
         kNone},
        {"plus in a race", "FORK_RACE", eGameModeRace, 0, 0, false, false, false, true, kStartButton, 0,
         kMain},
        {"minus in the casting game", "FORK_CASTING", eGameModeCasting, 1, 0, false, false, false, true,
         kSelectButton, 0, kNone},
        {"plus for a hero that is no angler", "FORK_QUICK", eGameModeQuick, 0, 0, false, false, false, false,
         kStartButton, 0, kNone},
    };
    // Declared outside the loop because gHeroList keeps a bare pointer to it after the row that
    // uses it.
    CPlayerActor otherHero;
    for (const Case& c : cases) {
        clearPresses();
        // A row that opened a page leaves the menu enabled, and processKeys ignores presses under
        // an open menu. Without the rebuild the rows after the first would test nothing but that.
        gInGameMenu->buildTree();
        std::snprintf(game.levelName, sizeof game.levelName, "%s", c.level);
        game.gameMode = c.gameMode;
        angler.state = CAngler::EAnglerState(c.anglerState);
        angler.stanceTimer = c.stanceTimer;
        game.nunchukMessageShown = c.nunchukMessage;
        game.tournamentOver = c.tournamentOver;
        // This is the cinematic camera of the view. The letterbox, which the skip tests below use,
        // is a separate state and stays off here.
        gMainView->streamingCinematic = c.cinematicCamera ? 1 : 0;
        // The cast gives both branches the type CActor*; pointers to two unrelated derived classes
        // have no common type for the conditional.
        gHeroList[0] = c.heroIsAngler ? static_cast<CActor*>(&angler) : &otherHero;
        if (c.button >= 0) press(c.button);
        if (c.key) keyset[c.key] = 1;

        game.processKeys();
        EXPECT_EQ(gInGameMenu->enabled != 0, c.expected != kNone) << c.what;
        // The windows are looked at only when a page should open; for a refusal the menu's enabled
        // flag decides.
        if (c.expected != kNone) {
            EXPECT_EQ(gInGameMenu->tackleBoxWindow->open, c.expected == kSecond) << c.what;
            EXPECT_EQ(gInGameMenu->pauseWindow->open, c.expected == kMain) << c.what;
            EXPECT_TRUE(game.simulationPaused) << c.what;
        }
    }
}

// In these cases processKeys has to leave before it reads the controller, since reading a press
// consumes it. The last check tells the two apart: a press that was read and then ignored would be
// 0, not 1.
TEST_F(PauseKeys, NothingHappensWithoutALocalHeroOrUnderAMenu) {
    const struct {
        const char* what;
        int heroCount;
        int player;
        bool menuOpen, dialogShown;
    } cases[] = {
        {"no heroes", 0, 0, false, false},
        {"a hero of no local player", 1, -1, false, false},
        {"the pause menu open", 1, 0, true, false},
        {"a dialog shown", 1, 0, false, true},
    };
    for (const auto& c : cases) {
        clearPresses();
        gInGameMenu->buildTree();
        gInGameDialog->reset();
        gHeroCount = c.heroCount;
        angler.player = c.player;
        // Set after the rebuild and the reset, so that neither can undo the state the row asks
        // for.
        gInGameMenu->enabled = c.menuOpen;
        gInGameDialog->shown = c.dialogShown;
        press(kStartButton);
        game.processKeys();
        EXPECT_EQ(gInGameMenu->enabled != 0, c.menuOpen) << c.what;
        EXPECT_FALSE(gInGameMenu->tackleBoxWindow->open || gInGameMenu->pauseWindow->open) << c.what;
        EXPECT_EQ(gController[0].newPress[kStartButton], 1) << c.what << ": the press is left alone";
    }
    gHeroCount = 1;
    angler.player = 0;
}

TEST_F(PauseKeys, WithoutAKeyboardKeysReadAsNotPressed) {
    // TearDown does not restore gKey, so the test does it at its end. The checks between are
    // EXPECTs, which let the test run on to that line even when one fails.
    CKey* const keyboard = gKey;
    gKey = nullptr;
    game.processKeys();
    EXPECT_EQ(gInGameMenu->enabled, 0);
    // The controller must still work without the keyboard: the same frame with plus latched opens
    // the menu.
    press(kStartButton);
    game.processKeys();
    EXPECT_EQ(gInGameMenu->enabled, 1);
    gKey = keyboard;
}

// A cinematic plays while the letterbox is on; each frame here is a quarter second.
TEST_F(PauseKeys, ACinematicIsSkippedOnlyAfterItsFirstSecond) {
    const struct {
        const char* what;
        int button, key;
    } skips[] = {{"A", kMenuOKButton, 0},
                 {"plus", kStartButton, 0},
                 {"Escape", -1, kKeyEscape},
                 {"Enter", -1, kKeyEnter},
                 {"keypad Enter", -1, 284}};
    for (const auto& s : skips) {
        // The skip timer goes back to 0 only in a frame with the letterbox off. Without this frame
        // the next key would start with the 1.25 seconds of the key before it and skip in its
        // first frame.
        game.setLetterboxMode(0);
        game.processKeys(); // outside the cinematic: the timer is 0
        game.setLetterboxMode(1);
        game.frameTime = 0.25f;
        // Four frames of 0.25 add up to exactly 1.0, a sum floats hold without rounding, and the
        // fourth press must still not skip. So a timer of exactly one second counts as the first
        // second, and the press in the fifth frame, at 1.25, is the first to skip.
        for (int frame = 1; frame <= 4; ++frame) {
            // An A pressed in the first second stays latched, so it is cleared and pressed anew to
            // test the press of this frame alone.
            clearPresses();
            if (s.button >= 0) press(s.button);
            if (s.key) keyset[s.key] = 1;
            game.processKeys();
            EXPECT_EQ(game.letterboxMode, 1) << s.what << " in the first second, frame " << frame;
            EXPECT_EQ(gInGameMenu->enabled, 0) << s.what << ": no pause menu in a cinematic";
        }
        // The first second is over: the press skips it.
        clearPresses();
        if (s.button >= 0) press(s.button);
        if (s.key) keyset[s.key] = 1;
        game.processKeys();
        EXPECT_EQ(game.letterboxMode, 0) << s.what;
        // Plus and Escape also open the pause page in play. The press that ends the cinematic must
        // not do both.
        EXPECT_EQ(gInGameMenu->enabled, 0) << s.what;
    }
}

TEST_F(PauseKeys, AfterTheFirstSecondTheOKPressIsAlwaysTaken) {
    game.setLetterboxMode(1);
    game.frameTime = 0.6f;
    game.processKeys();
    // In the first second A stays latched while plus is read.
    press(kMenuOKButton);
    press(kStartButton);
    // 0.6 + 0.3 is 0.9, still inside the first second: plus is read and dropped, while A is not
    // read at all.
    game.frameTime = 0.3f;
    game.processKeys();
    EXPECT_EQ(gController[0].newPress[kMenuOKButton], 1);
    EXPECT_EQ(gController[0].newPress[kStartButton], 0);
    EXPECT_EQ(game.letterboxMode, 1);
    // After it, plus and A together: both read, one skip.
    press(kStartButton);
    // The timer passes from 0.9 to 1.2. A was not pressed again, so what is read here is the press
    // latched during the first second. The frame's time must be added before the comparison, or
    // this frame would still see 0.9 and not skip.
    game.processKeys();
    EXPECT_EQ(gController[0].newPress[kMenuOKButton], 0);
    EXPECT_EQ(gController[0].newPress[kStartButton], 0);
    EXPECT_EQ(game.letterboxMode, 0);
}

// --- debug modes ---------------------------------------------------------------------------

TEST(GameDebugModes, MaskRules) {
    CGame game;
    EXPECT_EQ(game.debugModeMask, 0);
    // Mode 0 has no bit to test, as any mask & 0 is 0, so it is a case of its own: it asks about
    // the whole mask, which is empty here.
    EXPECT_FALSE(game.isDebugModeOn(eGameDebugModeOff));
    game.setDebugMode(eGameDebugModeAnimations, true);
    game.setDebugMode(eGameDebugModeTeam, true);
    EXPECT_EQ(game.debugModeMask, 64 | 128);
    EXPECT_TRUE(game.isDebugModeOn(eGameDebugModeAnimations));
    // The mask is 192, and 192 & 68 leaves 64. One common bit is enough, although bit 4 is off.
    EXPECT_TRUE(game.isDebugModeOn(EGameDebugMode(64 | 4))) << "any of its bits";
    EXPECT_FALSE(game.isDebugModeOn(eGameDebugModeAIGoals));
    EXPECT_TRUE(game.isDebugModeOn(eGameDebugModeOff)) << "0 asks whether any bit is on";
    game.setDebugMode(eGameDebugModeOff, false);
    EXPECT_EQ(game.debugModeMask, 64 | 128) << "clearing no bits";
    // Leaves 64 in the mask, so that the clearing below has something to clear.
    game.setDebugMode(eGameDebugModeTeam, false);
    EXPECT_EQ(game.debugModeMask, 64);
    game.setDebugMode(eGameDebugModeOff, true);
    EXPECT_EQ(game.debugModeMask, 0) << "0 on clears the mask";

    // A name belongs to one exact value. 6 is 2 | 4, both of which have names, yet it gets the
    // fallback, as do 0, 1 and the unnamed bit 0x20000.
    const struct {
        int mode;
        const char* name;
    } names[] = {{2, "Debug Frame Rate"},       {4, "Debug AI Goals"},
                 {8, "Debug AI Combat"},        {16, "Debug AI Navigation"},
                 {32, "Debug Channels"},        {64, "Debug Animations"},
                 {128, "Debug Team"},           {256, "Debug Voice Recognition"},
                 {512, "Debug Rendering"},      {1024, "Debug Visibility"},
                 {2048, "Debug Veska Threads"}, {4096, "Debug Main Character"},
                 {8192, "Debug Character"},     {16384, "Debug Particles"},
                 {32768, "Debug ODE"},          {0x40000, "Debug Render Health Bar"},
                 {0, "Debug Mode Off"},         {1, "Debug Mode Off"},
                 {6, "Debug Mode Off"},         {0x20000, "Debug Mode Off"}};
    for (const auto& n : names) EXPECT_STREQ(getGameDebugModeName(EGameDebugMode(n.mode)), n.name) << n.mode;
}

// --- performance meters --------------------------------------------------------------------

class PerformanceMeters : public testing::Test {
protected:
    void SetUp() override {
        // The files must be written before the disc is mounted, and the font can load only after
        // that.
        for (const auto& [path, bytes] : testsupport::startupFontFiles()) disc.write(path.c_str(), bytes);
        disc.mount();
        bindRenderer();
        CMini3D::setValidStates();
        CMini3D::setWindow(0, 0, 640, 500);
        font.loadFnt("ui\\font_debug.fnt");
        font.cache();
        savedFont = gDebugFont;
        // The meters draw with gDebugFont. It points at a member of the fixture until TearDown
        // puts the old font back.
        gDebugFont = &font;
        savedStats = CMini3D::stats;
        savedVideoDeltaT = videoDeltaT;
        // Last in the set-up, so that the records a test reads begin with its own first draw.
        host::gxClearRecords();
    }
    void TearDown() override {
        gDebugFont = savedFont;
        CMini3D::stats = savedStats;
        videoDeltaT = savedVideoDeltaT;
        CMini3D::setWindow(0, 0, static_cast<float>(PIXX), static_cast<float>(PIXY));
    }
    // Packs the recorded bytes, held as red, green, blue, alpha, into the 0xAARRGGBB form of the
    // expected colours: B0 00 00 FF becomes 0xFFB00000. The bytes are widened to unsigned first,
    // since an alpha of 255 shifted by 24 does not fit a signed int.
    static uint32_t argbOf(const host::GXVertex& v) {
        return uint32_t(v.clr[0][3]) << 24 | uint32_t(v.clr[0][0]) << 16 | uint32_t(v.clr[0][1]) << 8 |
               v.clr[0][2];
    }
    testsupport::TestDisc disc;
    CBitFont font;
    CBitFont* savedFont = nullptr;
    SRenderStats savedStats{};
    float savedVideoDeltaT = 0;
    CGame game;
};

TEST_F(PerformanceMeters, OffByDefaultAndATweakVariable) {
    EXPECT_FALSE(game.renderPerformanceMeterFlag);
    game.renderPerformanceMeters();
    EXPECT_TRUE(host::gxDraws().empty());
}

TEST_F(PerformanceMeters, BarsAndTextsAsDrawn) {
    game.renderPerformanceMeterFlag = true;
    videoDeltaT = 0.05f; // slower than 29.6 frames a second: red, past the box
    CMini3D::stats.vertices = 125000;
    CMini3D::stats.polygons = 0;
    const float scale = font.scale;
    game.renderPerformanceMeters();
    EXPECT_EQ(font.scale, scale) << "the font's scale is put back";
    // The flush sends the queued texts to GX after the boxes of all three bars. The checks below
    // rely on that order: boxes first, then everything that is left is text.
    flushAllFonts();

    // The safe area of a 640 x 500 window starts at (16, 40); each bar is a
    // third of the width wide and a line of the font at 1.3 plus 4 high.
    font.setScale(1.3f);
    // The line height follows the font's scale, so it is read while 1.3 is set.
    const int lineHeight = font.lineHeight;
    font.setScale(scale);
    // 640 / 3 is 213.33, cut to 213.
    const int left = 16, width = 213, height = lineHeight + 4;
    // Filled widths are cut to whole pixels. For the time, 213 * 0.05 / 0.0337838 is 315.2, so
    // 315, where 0.0337838 is 1 / 29.6. The 125000 vertices fill half the bar: 106.5, so 106. No
    // polygons fill nothing.
    const struct {
        int filled; // 0 draws no filled part
        uint32_t fill;
    } bars[] = {{static_cast<int>(213 * 0.05f / 0.0337838f), 0xFFB00000u}, {106, 0xFF00B000u}, {0, 0}};

    const auto& draws = host::gxDraws();
    size_t at = 0;
    // Checks the next recorded draw and moves on. The corners passed in are inclusive pixels while
    // the quad ends one past them: a box from 16 to 228 has its vertices at 16 and 229. Vertices 0
    // and 2 are opposite corners. A failed ASSERT leaves only this lambda, not the test.
    auto expectBox = [&](int x1, int y1, int x2, int y2, uint32_t argb, const char* what) {
        ASSERT_LT(at, draws.size()) << what;
        const host::GXDraw& d = draws[at++];
        ASSERT_EQ(d.count, 4) << what;
        EXPECT_EQ(d.vertices[0].pos[0], static_cast<float>(x1)) << what;
        EXPECT_EQ(d.vertices[0].pos[1], static_cast<float>(y1)) << what;
        EXPECT_EQ(d.vertices[2].pos[0], static_cast<float>(x2 + 1)) << what;
        EXPECT_EQ(d.vertices[2].pos[1], static_cast<float>(y2 + 1)) << what;
        EXPECT_EQ(argbOf(d.vertices[0]), argb) << what;
    };
    int top = 40;
    for (const auto& bar : bars) {
        const int right = left + width - 1, bottom = top + height - 1;
        // The order is part of the check: background, filled part, then the four outline edges,
        // which therefore lie over the fill.
        expectBox(left, top, right, bottom, 0xFF000000u, "background");
        // An empty bar issues no draw for its filled part. Expecting one would shift every later
        // comparison by a draw.
        if (bar.filled > 0) expectBox(left, top, left + bar.filled - 1, bottom, bar.fill, "filled part");
        // The outline is two pixels thick, drawn inside the box, hence top to top + 1.
        expectBox(left, top, right, top + 1, 0xFF000000u, "outline top");
        expectBox(left, bottom - 1, right, bottom, 0xFF000000u, "outline bottom");
        expectBox(left, top, left + 1, bottom, 0xFF000000u, "outline left");
        expectBox(right - 1, top, right, bottom, 0xFF000000u, "outline right");
        top += height + 3;
    }
    // The fill of the time bar ends at x = 16 + 315 - 1 = 330, while its box ends at 228.
    EXPECT_GT(bars[0].filled, width) << "a value above the maximum fills past the box";

    // The texts: the same draws as the three lines written directly.
    std::vector<host::GXDraw> texts(draws.begin() + static_cast<std::ptrdiff_t>(at), draws.end());
    ASSERT_FALSE(texts.empty());
    // The meters' texts were copied out first, because this empties the records for the reference
    // drawing.
    host::gxClearRecords();
    font.setScale(1.3f);
    // 0.05 seconds is 50.0 ms, and 1 / 0.05 gives 20.00 frames a second.
    const char* const lines[] = {"Time: 50.0ms (20.00 FPS)", "Vert: 125000", "Poly: 0"};
    for (int i = 0; i < 3; ++i)
        font.drawText(lines[i], static_cast<float>(left + 2), static_cast<float>(40 + i * (height + 3) + 1),
                      0xFFFFFFFFu, 0xFF000000u);
    // Put back before the flush, as the meters do, so that both sets of texts are flushed under
    // the same scale.
    font.setScale(scale);
    flushAllFonts();
    // Fatal on a difference, because the loop indexes both lists with the same i; the vertex
    // counts below are asserted for the same reason.
    ASSERT_EQ(host::gxDraws().size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const host::GXDraw& expected = host::gxDraws()[i];
        ASSERT_EQ(texts[i].count, expected.count) << "text draw " << i;
        for (size_t v = 0; v < expected.count; ++v) {
            EXPECT_EQ(texts[i].vertices[v].pos[0], expected.vertices[v].pos[0]) << i << "/" << v;
            EXPECT_EQ(texts[i].vertices[v].pos[1], expected.vertices[v].pos[1]) << i << "/" << v;
            EXPECT_EQ(argbOf(texts[i].vertices[v]), argbOf(expected.vertices[v])) << i << "/" << v;
        }
    }
}

} // namespace
} // namespace game_game_keys_test
