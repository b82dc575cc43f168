// The game object: logical controls, game modes, the loading screen's texts,
// fonts and heroes, the class registration order, the level loop's request
// rules and the frame loop's ending rules.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "core/timefact.h"
#include "core/vartable.h"
#include "angler/lure.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/veska.h"
#include "game/game.h"
#include "game/game_main.h"
#include "game/path_point.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"
#include "render/editor_tools.h"
#include "render/baseview.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"
#include "world/portal_display_list.h"

#include <cstring>
#include <string>
#include <vector>

namespace game_game_test {
namespace {

// A hero whose local player index the test chooses.
class CPlayerHero : public CActor {
public:
    int getLocalPlayerIndex() const override { return player; }
    // Ignores the write so that nothing the game does can change the index the test chose.
    void setLocalPlayerIndex(int) override {}
    int player = 0;
};

// Holds one hero in the shared hero list for the life of a scope. The destructor empties both
// places and the count rather than restoring earlier contents, and it runs also when a failed
// ASSERT leaves the test early, so no pointer to a test's local hero stays behind.
struct HeroSlot {
    explicit HeroSlot(CActor* hero) {
        gHeroList[0] = hero;
        gHeroList[1] = nullptr;
        gHeroCount = hero ? 1 : 0;
    }
    ~HeroSlot() {
        gHeroList[0] = gHeroList[1] = nullptr;
        gHeroCount = 0;
    }
};

// Besides kind and index, requires invertSlot -1, so a mapping checked here refers to none of the
// instance's invert entries. The text in what names the scheme, because one test checks several
// tables of rows.
void expectMapping(const SControlInstance& instance, int control, int kind, int index, const char* what) {
    const SControlMapping& m = instance.mappings[control];
    EXPECT_EQ(m.kind, kind) << what << " control " << control;
    EXPECT_EQ(m.physicalIndex, index) << what << " control " << control;
    EXPECT_EQ(m.invertSlot, -1) << what << " control " << control;
}

// --- logical controls ---------------------------------------------------------------------------

// The default mapping, as the players' table gives it: kind 1 button, 2 analog, 0 none.
struct MappingCase {
    // One expected row: the logical control indexes the mappings array, kind tells which sort of
    // input it reads, and index picks the input within that sort. Index 12 is therefore one button
    // under kind 1 and a different input under kind 2.
    int control, kind, index;
};
// Several logical controls may share one physical input: 1 and 2 both read button 31, and 9, 13
// and 14 all read analog 12. The last six rows, 35 to 40, are unmapped in a new game, with kind 0
// and index -1; the scheme test has to treat them apart from the rest.
constexpr MappingCase kDefaultCases[] = {
    {0, 1, 28},  {1, 1, 31},  {2, 1, 31},  {3, 1, 11},  {4, 1, 12},  {5, 1, 9},   {6, 1, 10},
    {7, 1, 4},   {8, 1, 5},   {9, 2, 12},  {10, 2, 11}, {11, 2, 3},  {12, 2, 2},  {13, 2, 12},
    {14, 2, 12}, {15, 2, 11}, {16, 1, 8},  {17, 1, 0},  {18, 1, 7},  {19, 1, 2},  {20, 1, 3},
    {21, 1, 1},  {22, 1, 7},  {23, 1, 2},  {24, 1, 11}, {25, 1, 12}, {26, 2, 4},  {27, 2, 2},
    {28, 2, 3},  {29, 1, 5},  {30, 1, 2},  {31, 1, 3},  {32, 1, 6},  {33, 1, 1},  {34, 2, 18},
    {35, 0, -1}, {36, 0, -1}, {37, 0, -1}, {38, 0, -1}, {39, 0, -1}, {40, 0, -1},
};

TEST(GameControls, EveryPlayerGetsTheDefaultMapping) {
    CGame game;
    for (int player = 0; player < CGame::kPlayers; ++player) {
        ASSERT_EQ(game.controlInstances[player].mappings.count, eLogicalControlCount);
        for (const MappingCase& c : kDefaultCases)
            expectMapping(game.controlInstances[player], c.control, c.kind, c.index, "default");
        for (int slot = 0; slot < SControlInstance::kInvertSlots; ++slot)
            EXPECT_EQ(game.controlInstances[player].invert[slot], 0);
    }
    EXPECT_TRUE(game.usingDefaultController);
    // The first two players start on the port of their own number; later players are not promised
    // the same, as the port test below shows for player 2.
    EXPECT_EQ(game.getPlayerPhysicalControllerPort(0), 0);
    EXPECT_EQ(game.getPlayerPhysicalControllerPort(1), 1);
}

TEST(GameControls, TheSchemesChangeOnlyTheFirstPlayerAndKeepThePadMoves) {
    CGame game;
    // False selects the alternative scheme and true the default one. The change writes into player
    // 0's existing table, which is why what one scheme adds can outlast the switch back.
    game.changeWIIControls(false);
    EXPECT_FALSE(game.usingDefaultController);
    // The rows before {9, 2, 12} hold what the scheme changes: control 13, for example, goes from
    // analog 12 to button 1, and 35 to 40 gain buttons. The last five rows equal the default and
    // show that the scheme leaves those controls alone.
    const MappingCase alternative[] = {{13, 1, 1},  {14, 1, 12}, {16, 1, 0}, {19, 1, 8},  {23, 1, 8},
                                       {24, 1, 2},  {25, 1, 2},  {34, 1, 1}, {35, 1, 11}, {36, 1, 12},
                                       {37, 1, 9},  {38, 1, 10}, {39, 1, 9}, {40, 1, 10}, {9, 2, 12},
                                       {10, 2, 11}, {15, 2, 11}, {0, 1, 28}, {2, 1, 31}};
    for (const MappingCase& c : alternative)
        expectMapping(game.controlInstances[0], c.control, c.kind, c.index, "alternative");
    for (int player = 1; player < CGame::kPlayers; ++player)
        for (const MappingCase& c : kDefaultCases)
            expectMapping(game.controlInstances[player], c.control, c.kind, c.index, "others");

    // Back to the default scheme: the pad moves 35 to 40 stay mapped.
    game.changeWIIControls(true);
    EXPECT_TRUE(game.usingDefaultController);
    // Rows 35 to 40 of the default table say unmapped, which holds for a new game but not after a
    // visit to the alternative scheme, so they are left out here and checked on their own below.
    for (const MappingCase& c : kDefaultCases)
        if (c.control < 35)
            expectMapping(game.controlInstances[0], c.control, c.kind, c.index, "default again");
    for (int control = 35; control <= 40; ++control)
        EXPECT_EQ(game.controlInstances[0].mappings[control].kind, 1);
}

TEST(GameControls, TheLocalPlayersControlsFollowTheFirstHero) {
    CGame game;
    CPlayerHero hero;
    // The hero's player number picks the instance when it is a valid player. Numbers outside the
    // range, here 7 and -1, fall back to instance 0 instead of indexing past the array.
    struct {
        int player;
        int instance;
    } cases[] = {{0, 0}, {2, 2}, {3, 3}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        HeroSlot slot(&hero);
        hero.player = c.player;
        EXPECT_EQ(game.getLocalPlayerLogicalControls(), &game.controlInstances[c.instance]) << c.player;
    }
    // With no hero in the list there is no player number to ask for, and the first player's
    // controls are the answer.
    HeroSlot none(nullptr);
    EXPECT_EQ(game.getLocalPlayerLogicalControls(), &game.controlInstances[0]);
}

TEST(GameControls, PlayersOutsideZeroToThreeHaveNoController) {
    CGame game;
    // 4 is the first number past the last player, and 100 lies well beyond it. All three calls
    // must check the number before using it as an index.
    for (const int player : {4, -1, 100}) {
        EXPECT_EQ(game.getPlayerPhysicalControllerPort(player), -1) << player;
        EXPECT_EQ(game.getPlayerPhysicalController(player), nullptr) << player;
        game.setPlayerPhysicalControllerPort(player, 2); // ignored
    }
    // Port and player are separate numbers: player 3 moves to port 2, and the controller returned
    // is then the record of that port, gController[2], not gController[3].
    game.setPlayerPhysicalControllerPort(3, 2);
    EXPECT_EQ(game.getPlayerPhysicalControllerPort(3), 2);
    EXPECT_EQ(game.getPlayerPhysicalController(3), &gController[2]);
    // The refused calls above also asked for port 2, so a 2 on any of these players would mean one
    // of them wrote to the wrong place.
    for (int player = 0; player < 3; ++player) EXPECT_NE(game.getPlayerPhysicalControllerPort(player), 2);
}

TEST(GameControls, DebouncingClearsTheHeroesPressesAndResettingTheirState) {
    CGame game;
    // player stays 0 here, so through port 0 this hero uses gController[0]. Records 1 and 5 belong
    // to no hero.
    CPlayerHero hero;
    HeroSlot slot(&hero);
    gController[0].newPress[SController::kButtonA] = 1;
    gController[5].newPress[SController::kButtonB] = 1;
    // True limits the clearing to records of the heroes in the list; false clears the others too.
    // That is why the press on record 5 outlives the first call and not the second.
    game.debounceControls(true);
    EXPECT_EQ(gController[0].newPress[SController::kButtonA], 0); // the hero's own record
    EXPECT_EQ(gController[5].newPress[SController::kButtonB], 1); // nobody's
    game.debounceControls(false);
    EXPECT_EQ(gController[5].newPress[SController::kButtonB], 0);

    gController[0].buttonState[SController::kButtonA] = 1;
    gController[1].buttonState[SController::kButtonA] = 1;
    // resetControls goes by the hero list, as the narrow form of debounceControls does: without a
    // second hero, record 1 keeps its button state.
    game.resetControls();
    EXPECT_EQ(gController[0].buttonState[SController::kButtonA], 0);
    EXPECT_EQ(gController[1].buttonState[SController::kButtonA], 1); // the second player is no hero
    // gController is shared by all tests, and the reset left this press standing, so it is taken
    // back by hand.
    gController[1].buttonState[SController::kButtonA] = 0;
}

// --- game modes -------------------------------------------------------------------------------

TEST(GameModes, TheFirstTagOfTheTableWins) {
    // A level name may hold several tags, and the order of the game's table decides.
    // FORK_QUICK_TOURNAMENT also contains TOURNAMENT, yet gives 1 and not 2; MAINMENU_OUTDOOR
    // gives 7 before the plain MAINMENU can give 9. A name with no tag, or an empty one, gives
    // mode 0.
    const struct {
        const char* level;
        int mode;
        bool menu;
        bool fishing;
    } cases[] = {
        {"MAINMENU_OUTDOOR.lvl", 7, true, true},
        {"MAINMENU_Orvanta.lvl", 8, true, true},
        {"MAINMENU.lvl", 9, true, true},
        {"AQUARIUM.lvl", 6, true, true},
        {"casting_lake.lvl", 10, false, true},
        {"FORK_QUICK_TOURNAMENT.lvl", 1, false, true},
        {"FORK_TOURNAMENT.lvl", 2, false, true},
        {"WYLIE_INVITATIONAL.lvl", 3, false, true},
        {"BOAT_RACE.lvl", 4, false, false},
        {"TRACE.lvl", 4, false, false}, // the tags match anywhere
        {"FORK_HAULIN.lvl", 5, false, true},
        {"TESTLAKE.lvl", 0, false, true},
        {"", 0, false, true},
    };
    CGame game;
    for (const auto& c : cases) {
        // Set to the opposite of the expected answer, so the check passes only if parseGameMode
        // writes the flag itself.
        game.fishingAllowed = !c.fishing;
        game.parseGameMode(c.level);
        EXPECT_EQ(game.getGameMode(), c.mode) << c.level;
        EXPECT_EQ(game.isMenuLevel(), c.menu) << c.level;
        EXPECT_EQ(game.allowFishing(), c.fishing) << c.level;
    }
    EXPECT_EQ(CGame().getGameMode(), eGameModeOutdoor);
}

// --- the loading screen -------------------------------------------------------------------------

TEST(LoadScreen, NamesAndTitlesFollowTheLakeKeywords) {
    // lake is the value both calls return: the place of the lake found in the name, or -1 for
    // none. 7 and 8 are two keywords for the same lake, with one texture and one title. The
    // lower-case oneida row is matched like the upper-case names, and the leading space in the
    // store's title is part of the expected text.
    const struct {
        const char* level;
        const char* texture;
        const char* title;
        int lake;
    } cases[] = {
        {"AMISTAD_QUICK.lvl", "ui\\amistad360.tga", "Loading LAKE AMISTAD", 0},
        {"oneida_tournament.lvl", "ui\\oneida360.tga", "Loading ONEIDA LAKE", 4},
        {"TABLE_ROCK_LAKE_QUICK.lvl", "ui\\tablerock360.tga", "Loading TABLE ROCK LAKE", 7},
        {"TRL_QUICK.lvl", "ui\\tablerock360.tga", "Loading TABLE ROCK LAKE", 8},
        {"LAKE_TOHO.lvl", "ui\\toho360.tga", "Loading LAKE TOHO", 9},
        {"MAINMENU_OUTDOOR.lvl", "ui\\loadingscreen.tga", "Loading Main Menu", -1},
        {"MAINMENU_Orvanta.lvl", "ui\\loadingscreen.tga", " Loading Orvanta Store", -1},
        {"GARAGE.lvl", "ui\\loadingscreen.tga", "Loading Garage", -1},
        {"AQUARIUM.lvl", "ui\\loadingscreen.tga", "Loading Trophy Room", -1},
        {"TESTLAKE_QUICK.lvl", "ui\\loadingscreen.tga", "Loading...", -1},
    };
    CGame game;
    char out[CGame::kLoadScreenTextSize];
    for (const auto& c : cases) {
        EXPECT_EQ(game.getLoadScreenName(out, c.level), c.lake) << c.level;
        EXPECT_STREQ(out, c.texture) << c.level;
        EXPECT_EQ(game.getLevelTitleForLoadScreen(out, c.level), c.lake) << c.level;
        EXPECT_STREQ(out, c.title) << c.level;
    }
}

TEST(LoadScreen, DescriptionsAreTaggedByLakeAndVariant) {
    CGame game;
    char out[CGame::kLoadScreenTextSize];
    // Without a message table the text is the tag.
    for (int i = 0; i < 50; ++i) {
        // Amistad has a single description, so its variant must be 1 in every round, however the
        // random draw falls.
        game.getLevelDescriptionForLoadScreen(out, "AMISTAD_QUICK.lvl");
        EXPECT_STREQ(out, "LAKE AMISTAD 1");
        game.getLevelDescriptionForLoadScreen(out, "ONEIDA.lvl");
        // Oneida has three variants and the draw is random, so any of the three is accepted; the
        // fifty rounds make a number outside 1 to 3 likely to show.
        const std::string oneida = out;
        EXPECT_TRUE(oneida == "ONEIDA LAKE 1" || oneida == "ONEIDA LAKE 2" || oneida == "ONEIDA LAKE 3")
            << oneida;
    }
    // A name without a lake draws a lake, then a variant, from the shared generator.
    for (const uint32_t seed : {1u, 77u, 123456u}) {
        // The game's own draws are predicted by making them first: seed, draw lake and variant in
        // the game's order, then seed again and let the game draw the same numbers. The order
        // matters, since the range of the second draw depends on the first.
        gRandomNumber = seed;
        const int lake = iRand(0, 10);
        // Indexed by the lake drawn, 0 to 10. Table Rock Lake stands at both 7 and 8 because it
        // has two keywords.
        const char* const titles[] = {"LAKE AMISTAD",      "LAKE CHAMPLAIN",  "LAKE FORK",
                                      "LAKE GUNTERSVILLE", "ONEIDA LAKE",     "LAKE OUACHITA",
                                      "PICKWICK LAKE",     "TABLE ROCK LAKE", "TABLE ROCK LAKE",
                                      "LAKE TOHO",         "LAKE WYLIE"};
        // The variants per lake: three for Oneida at 4, one for Amistad at 0, two for the rest. A
        // lake drawn as 7, for example, gives TABLE ROCK LAKE 1 or TABLE ROCK LAKE 2.
        const int variants = lake == 4 ? 3 : lake == 0 ? 1 : 2;
        const int variant = iRand(1, variants);
        const std::string expected = std::string(titles[lake]) + " " + std::to_string(variant);
        gRandomNumber = seed;
        game.getLevelDescriptionForLoadScreen(out, "MAINMENU_OUTDOOR.lvl");
        EXPECT_EQ(std::string(out), expected) << seed;
    }
}

// --- fonts and heroes ---------------------------------------------------------------------------

TEST(GameObject, FontScaleIsTheSmallerOfTheScreensRatios) {
    // Width is measured against 640, so 1280 gives 2 and 320 gives 0.5. 640x360 still gives 1,
    // which shows that the height is not measured against 480: that would give 360 / 480 = 0.75.
    const struct {
        int x, y;
        float scale;
    } cases[] = {{640, 480, 1.0f}, {640, 360, 1.0f}, {1280, 720, 2.0f}, {320, 480, 0.5f}};
    const int savedX = PIXX, savedY = PIXY;
    CGame game;
    for (const auto& c : cases) {
        PIXX = c.x;
        PIXY = c.y;
        game.scaleFontsToScreenResolution();
        EXPECT_FLOAT_EQ(gFontScale, c.scale) << c.x << "x" << c.y;
    }
    PIXX = savedX;
    PIXY = savedY;
}

// The game's fonts from a disc: two objects from one file for the title and
// the HUD, the medium font sharing the title's and the editor font the debug
// font's; caching reads the glyph sheets even while the disc is closed to
// play; each object is destroyed once.
TEST(GameObject, FontsLoadShareCacheScaleAndGoOnce) {
    bindRenderer();
    testsupport::TestDisc disc;
    for (const auto& [path, bytes] : testsupport::startupFontFiles()) disc.write(path.c_str(), bytes);
    disc.mount();
    CGame game;
    // Counts are compared with this starting value, since fonts made elsewhere may already be
    // counted.
    const int fontsBefore = gFontCount;
    game.initFonts();
    ASSERT_NE(gTitleFont, nullptr);
    EXPECT_NE(gHudFont, gTitleFont);
    EXPECT_EQ(gMediumFont, gTitleFont);
    EXPECT_EQ(gEdFont, gDebugFont);
    // The seven separate objects; gMediumFont and gEdFont are left out because they only repeat
    // the title's and the debug font's pointers.
    for (CBitFont* f :
         {gTitleFont, gHudFont, gSmallFont, gDebugFont, gMatrixFont, gMenuTitleFont, gMenuTextFont}) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getSpaceWidth(), 10);
        EXPECT_EQ(f->charCount, 95);
    }
    EXPECT_EQ(gFontCount, fontsBefore + 7);

    // Raised just for cacheFonts and lowered at once: the flag is global, and would otherwise stay
    // up for later tests.
    gShouldNotHitTheDisk = 1;
    game.cacheFonts();
    gShouldNotHitTheDisk = 0;
    EXPECT_GT(gTitleFont->textures[0].slotIndex, 0);
    EXPECT_GT(gMenuTextFont->textures[0].slotIndex, 0);
    EXPECT_FLOAT_EQ(gHudFont->scale, gFontScale);

    // The HUD font comes from the title's file but is an object of its own, so scaling it leaves
    // the title alone. The medium font is the title object under another name, so the scale of 2
    // set through it shows in gTitleFont.
    gHudFont->setScale(3.0f);
    EXPECT_FLOAT_EQ(gTitleFont->scale, gFontScale);
    gMediumFont->setScale(2.0f);
    EXPECT_FLOAT_EQ(gTitleFont->scale, 2.0f);

    game.killFonts();
    // All nine pointers must be null, the two shared ones included, so none is left pointing at a
    // destroyed object. The count falls back by exactly seven, which a second destruction of a
    // shared font would upset.
    for (CBitFont* f : {gTitleFont, gHudFont, gMediumFont, gSmallFont, gDebugFont, gMatrixFont,
                        gMenuTitleFont, gMenuTextFont, gEdFont})
        EXPECT_EQ(f, nullptr);
    EXPECT_EQ(gFontCount, fontsBefore);
}

// Shutdown frees the texture cache before the fonts: a font's destruction
// never reaches into the freed cache (the sanitizer build would stop on it).
TEST(GameObject, FontsGoAfterTheTextureCacheWithoutTouchingIt) {
    bindRenderer();
    testsupport::TestDisc disc;
    for (const auto& [path, bytes] : testsupport::startupFontFiles()) disc.write(path.c_str(), bytes);
    disc.mount();
    CGame game;
    game.initFonts();
    game.cacheFonts();
    // Without a cached sheet the font would have nothing to release, and the test would prove
    // nothing.
    ASSERT_GT(gHudFont->textures[0].slotIndex, 0);
    // The order under test: the cache goes first, and slotList is null by the time killFonts
    // destroys fonts that were cached through it.
    killTexture();
    EXPECT_EQ(slotList, nullptr);
    game.killFonts();
    EXPECT_EQ(gHudFont, nullptr);
}

TEST(GameObjectDeathTest, AFontThatCannotLoadStopsTheProgram) {
    bindRenderer();
    testsupport::TestDisc disc;
    // Every start-up font file but the small font's is on the disc, so the small font is the one
    // that fails.
    for (const auto& [path, bytes] : testsupport::startupFontFiles())
        if (path.find("font_small") == std::string::npos) disc.write(path.c_str(), bytes);
    disc.mount();
    CGame game;
    // The statement runs in a child process, so the fonts loaded before the failure never reach
    // this process. The pattern is matched against the error output, which must name the missing
    // file.
    EXPECT_DEATH(game.initFonts(), "font_small\\.fnt");
}

TEST(GameObject, SetHeroSetsBothHeroesButAnswersTrueOnlyForTheFirst) {
    CGame game;
    CPlayerHero first, second;
    // The answer tells whether the first hero was set, not whether the call worked: the second
    // call returns false and still fills gHeroList[1].
    EXPECT_TRUE(game.setHero(&first, 0));
    EXPECT_FALSE(game.setHero(&second, 1));
    EXPECT_EQ(gHeroList[0], &first);
    EXPECT_EQ(gHeroList[1], &second);
    EXPECT_EQ(gPlayerAngler, nullptr); // no hero is an angler yet
    // Both heroes are locals, so the shared list must let go of them before the test returns.
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
}

// The game's init offers the drawing's and the profiler's debug switches as
// tweak variables bound to their flags: the three map switches as integers from
// 0 to 1 but the renderer's bool specular switch, the rest as bools.
TEST(GameObject, InitOffersTheDrawingAndProfilerSwitchesAsTweakVariables) {
    bindRenderer();
    VeskaVirtualMachine::init();
    CGame game;
    game.init();
    // Each switch is tied to its variable by address and not by a copied value, which is what lets
    // a later set through the table change the flag itself.
    const struct {
        const char* category;
        const char* label;
        const void* variable;
        int type;
    } cases[] = {
        {"Rendering", "Limit FPS", &game.limitFPS, eGlobalVarBool},
        {"Rendering", "Render diffuse maps", &gDiffuseMapFlag, eGlobalVarInt},
        {"Rendering", "Render spec maps", &gSpecMapFlag, eGlobalVarBool},
        {"Rendering", "Render bump maps", &gBumpMapFlag, eGlobalVarInt},
        {"Rendering", "Render set", &gRenderSet, eGlobalVarBool},
        {"Rendering", "Render actors", &gRenderActors, eGlobalVarBool},
        {"Rendering", "Render opaque set", &gRenderOpaqueSet, eGlobalVarBool},
        {"Rendering", "Render transparent set", &gRenderTransparentSet, eGlobalVarBool},
        {"Rendering", "Render light mapped set", &gRenderLightMappedSetGeometry, eGlobalVarBool},
        {"Rendering", "Render vertex lit set", &gRenderVertexLitSetGeometry, eGlobalVarBool},
        {"Rendering", "Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry, eGlobalVarBool},
        {"Rendering", "Render set shadows", &gRenderSetShadows, eGlobalVarBool},
        {"Rendering", "Render actor shadows", &gRenderActorShadows, eGlobalVarBool},
        {"Profile", "Frame rate spike mode", &game.profileFrameRateSpike, eGlobalVarBool},
        {"Profile", "Render performance meters", &game.renderPerformanceMeterFlag, eGlobalVarBool},
    };
    for (const auto& c : cases) {
        const CGlobalVariable* v = gGVars->findMember(c.category, c.label);
        ASSERT_NE(v, nullptr) << c.label;
        EXPECT_EQ(v->variable, c.variable) << c.label;
        EXPECT_EQ(v->type, c.type) << c.label;
        // Range 0 to 1 with step 1 leaves just the two values, also for the switches stored as
        // integers.
        EXPECT_EQ(v->minimum, 0.0f) << c.label;
        EXPECT_EQ(v->maximum, 1.0f) << c.label;
        EXPECT_EQ(v->step, 1.0f) << c.label;
    }
    // Every switch of the drawing starts on; the tweak menu turns one off.
    EXPECT_TRUE(gRenderSet && gRenderActors && gRenderSetShadows && gRenderActorShadows);
    EXPECT_EQ(gDiffuseMapFlag, 1);
    ASSERT_NE(gGVars->set("Rendering", "Render set", 0.0f, false), nullptr);
    EXPECT_FALSE(gRenderSet);
    // gRenderSet is global, so it is switched on again; the table is emptied because some entries
    // were bound through the local game object, which is about to go.
    gRenderSet = true;
    gGVars->removeAll(true);
    VeskaVirtualMachine::kill();
}

// --- class registration -------------------------------------------------------------------------

TEST(ClassRegistration, EveryEntityClassComesAfterItsParent) {
    // Holds the classes met so far, in order. A class whose parent is not yet in it would be
    // registered before what it inherits from.
    std::vector<const CEntityClassType*> seen;
    for (int i = 0; i < kClassRegistrationCount; ++i) {
        const SClassRegistration& r = kClassRegistrationOrder[i];
        // Each entry must have exactly one of the two init functions: neither and both fail alike,
        // since the two null tests are compared for inequality.
        ASSERT_TRUE((r.plainInit != nullptr) != (r.entityInit != nullptr)) << r.name;
        if (!r.record) continue;
        EXPECT_STREQ(r.record->name, r.name);
        if (r.record->parent) {
            bool parentFirst = false;
            for (const CEntityClassType* t : seen) parentFirst = parentFirst || t == r.record->parent;
            EXPECT_TRUE(parentFirst) << r.name;
        }
        seen.push_back(r.record);
    }
    EXPECT_STREQ(kClassRegistrationOrder[0].name, "CEntity");
}

TEST(EditorToolsColors, TheGamesMessageBoxColoursReplaceTheDefaults) {
    const struct {
        const uint32_t* colour;
        uint32_t argb;
    } kGameColors[] = {
        {&CEditorTools::windowBackgroundColor, 0xFF323C64u},
        {&CEditorTools::percentageBarBackgroundColor, 0xFF191996u},
        {&CEditorTools::windowBorderLightColor, 0xFF3C4678u},
        {&CEditorTools::percentageBarColor, 0xFF370080u},
        {&CEditorTools::windowBorderDarkColor, 0xFF1E1E46u},
        {&CEditorTools::percentageBarBorderLightColor, 0xFF2D2DDCu},
        {&CEditorTools::windowTitleColor, 0xFFDCFFDCu},
        {&CEditorTools::percentageBarBorderDarkColor, 0xFF050519u},
        {&CEditorTools::windowTitleBarColor, 0xFF180F19u},
        {&CEditorTools::axisLabelColor, 0xFFFFFFFFu},
        {&CEditorTools::messageTextColor, 0xFFCDCDFFu},
        {&CEditorTools::pickListTextColor, 0xFFFFFFFFu},
        {&CEditorTools::warningTextColor, 0xFFFFFF00u},
        {&CEditorTools::pickListDisabledTextColor, 0xFF808080u},
        {&CEditorTools::errorTextColor, 0xFFFF7D00u},
        {&CEditorTools::pickListHiliteColor, 0xFF321C78u},
        {&CEditorTools::inputStringHiliteColor, 0xFF000080u},
        {&CEditorTools::pickListConfirmedColor, 0xFF9605FFu},
        {&CEditorTools::inputStringTextColor, 0xFFCDCDFFu},
        {&CEditorTools::pickListColumSeparatorColor, 0xFFC0C0C0u},
        {&CEditorTools::inputStringCursorColor, 0xFFFF1919u},
        {&CEditorTools::scrollBarTrackColor, 0xFF000032u},
        {&CEditorTools::statusWindowTextColor, 0xFFFFFFFFu},
        {&CEditorTools::scrollBarTrackBorderColor, 0xFF5C5CFCu},
        {&CEditorTools::inputPromptColor, 0xFFFFFFFFu},
        {&CEditorTools::buttonColor, 0xFFAAA0ACu},
        {&CEditorTools::inputConfirmedColor, 0xFF00FF00u},
        {&CEditorTools::buttonTextColor, 0xFF0A0000u},
        {&CEditorTools::fullScreenStatusMessageTextColor, 0xFFFFFFFFu},
        {&CEditorTools::buttonArrowColor, 0xFF0A0000u},
        {&CEditorTools::buttonBorderLightColor, 0xFFBEAAC8u},
        {&CEditorTools::buttonBorderDarkColor, 0xFF645050u},
    };
    // Starts from the defaults and checks two of them, black and white, so that a match afterwards
    // comes from setGameEditorToolsColors and not from an earlier test.
    CEditorTools::defaultColors();
    EXPECT_EQ(CEditorTools::windowBackgroundColor, 0xFF000000u);
    EXPECT_EQ(CEditorTools::errorTextColor, 0xFFFFFFFFu);
    setGameEditorToolsColors();
    for (const auto& c : kGameColors) EXPECT_EQ(*c.colour, c.argb) << std::hex << c.argb;
    // The colours are static, so the defaults are put back for later tests.
    CEditorTools::defaultColors();
}

// The game's full registration order; the table holds the classes that exist,
// and must keep them in this order (script types before the entity classes
// whose properties use them, the script globals last).
const char* const kGameRegistrationOrder[] = {"CEntity",
                                              "StringList",
                                              "IntList",
                                              "FloatList",
                                              "CGlobalEntity",
                                              "VeskaInputEvents",
                                              "PhysicsJointGlobals",
                                              "GamesysGlobals",
                                              "WaveformControlGlobals",
                                              "SWaveformControl",
                                              "SSfxInfo",
                                              "CMaterialSystem",
                                              "CSkyBox",
                                              "WaterTempManager",
                                              "CPortalLight",
                                              "CRoom",
                                              "CBreaker",
                                              "SDamageInfo",
                                              "SJointData",
                                              "CActorGroup",
                                              "SDOFPlanes",
                                              "STerrainTypeInfo",
                                              "CActorBase",
                                              "CActor",
                                              "CAINode",
                                              "CBoxActor",
                                              "CBoxTest",
                                              "CBuoy",
                                              "CDrifter",
                                              "CCastingPowerIndicator",
                                              "CBarrier",
                                              "CCharacter",
                                              "CHuman",
                                              "CTerritoryNode",
                                              "CFish",
                                              "CFishSpawner",
                                              "CCatfish",
                                              "CLMBass",
                                              "CSMBass",
                                              "CStriped_Bass",
                                              "CSpotted_Bass",
                                              "CTrout",
                                              "CWalleye",
                                              "CNorthern_Pike",
                                              "CMusky",
                                              "CWhite_Crappie",
                                              "CBlack_Crappie",
                                              "CSunfish",
                                              "CEel",
                                              "CAnimal",
                                              "CMallard",
                                              "CAlligator",
                                              "CEmitter",
                                              "CGrass",
                                              "CIndicatorDownArrow",
                                              "CLiteBulb",
                                              "MapDevice",
                                              "CPathPoint",
                                              "CVehicleBase",
                                              "CBoat",
                                              "CVehicle",
                                              "CSplinePath",
                                              "CAiSplinePath",
                                              "CCameraPathActor",
                                              "CPlatform",
                                              "CProp",
                                              "CSign",
                                              "CSoundActor",
                                              "CSpinner",
                                              "CTrophyProp",
                                              "CTrigger",
                                              "CWayPoint",
                                              "CWindActor",
                                              "CLine",
                                              "CLure",
                                              "CSnagVol",
                                              "CAngler",
                                              "CFishingRod",
                                              "CFishingReel",
                                              "MenuActor",
                                              "CVehicleEntryNode",
                                              "CMenuActor",
                                              "CMS_BStart",
                                              "CMenuStation_Start",
                                              "CMS_BProfiles",
                                              "CMenuStation_Profiles",
                                              "CMS_BCreateProfile",
                                              "CMenuStation_CreateProfile",
                                              "CMS_BLoadDeleteProfile",
                                              "CMenuStation_LoadDeleteProfile",
                                              "CMS_BMainMenu",
                                              "CMenuStation_MainMenu",
                                              "CMS_BOrvanta",
                                              "CMenuStation_Orvanta",
                                              "CMS_BOrvanta_Equipment",
                                              "CMenuStation_Orvanta_Equipment",
                                              "CMS_BLevelSelect",
                                              "CMenuStation_LevelSelect",
                                              "CMS_BMiniGameSelect",
                                              "CMenuStation_MiniGameSelect",
                                              "CMenuStation_Aquarium",
                                              "CMenuStation_Garage",
                                              "CMenuStation_BoatMotors",
                                              "CMenuStation_TrophyRoomNode",
                                              "CMenuHero",
                                              "CMenuCameraPoint",
                                              "CMenuCameraPath",
                                              "CAttachmentModel",
                                              "ActorBaseGlobals",
                                              "CinematGlobals",
                                              "VeskaGlobals",
                                              "GameBaseGlobals",
                                              "ParticleFxGlobals",
                                              "PortalGlobals",
                                              "BoatRace",
                                              "CastingChallenge",
                                              "CStatistics",
                                              "GameGlobals",
                                              "TimefactGlobals",
                                              "SoundGlobals",
                                              "HSound",
                                              "HSoundInstance",
                                              "TolvaneGlobals",
                                              "CGameView",
                                              "CPostProcessFx",
                                              "CEditorTools",
                                              "CNavMesh"};

TEST(ClassRegistration, TheTableFollowsTheGamesOrder) {
    // The table must be a subsequence of the game's order. next only moves forward, so classes
    // that the table lacks are stepped over, but a swapped pair fails: CRoom stands at 15, which
    // sets next to 16, and CPortalLight at 14 can then no longer be found.
    int next = 0; // the first place of the game's order the next entry may take
    constexpr int kOrderSize = sizeof kGameRegistrationOrder / sizeof kGameRegistrationOrder[0];
    for (int i = 0; i < kClassRegistrationCount; ++i) {
        const char* name = kClassRegistrationOrder[i].name;
        int at = next;
        while (at < kOrderSize && std::strcmp(kGameRegistrationOrder[at], name) != 0) ++at;
        ASSERT_LT(at, kOrderSize) << name << " is out of order or not one of the game's classes";
        // Stepping past the match also refuses a class entered twice.
        next = at + 1;
    }
    // The classes the scripts' input, material and global functions need are in.
    for (const char* needed : {"VeskaInputEvents", "CMaterialSystem", "ActorBaseGlobals", "GameBaseGlobals",
                               "CSoundActor", "CinematGlobals", "TimefactGlobals", "CPortalLight", "CRoom",
                               "CBreaker", "WaterTempManager", "GameGlobals", "SSfxInfo", "SoundGlobals",
                               "HSound", "HSoundInstance", "SDOFPlanes", "CPostProcessFx", "CEditorTools"}) {
        bool found = false;
        for (int i = 0; i < kClassRegistrationCount; ++i)
            found = found || std::strcmp(kClassRegistrationOrder[i].name, needed) == 0;
        EXPECT_TRUE(found) << needed;
    }
}

TEST(ClassRegistration, TheTackleIsRegisteredUnderTheActorWithTheLuresModels) {
    VeskaVirtualMachine::init();
    registerClasses();
    const CEntityClassType* actor = gActorClassRegistry->findByClassName("CActor");
    ASSERT_NE(actor, nullptr);
    for (const char* name : {"CFishingRod", "CFishingReel", "CLine", "CLure"}) {
        SCOPED_TRACE(name);
        const CEntityClassType* type = gActorClassRegistry->findByClassName(name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->parent, actor);
        // A class's property count includes the inherited ones: CLure adds its two model instances
        // to the actor's, and the other three add nothing.
        const int own = std::strcmp(name, "CLure") == 0 ? 2 : 0;
        EXPECT_EQ(type->propertyCount, actor->propertyCount + own);
    }
    const CEntityClassType* lure = gActorClassRegistry->findByClassName("CLure");
    // The rows are found by their file tags ("AnimatedModel" and "Model" are
    // the editor's labels).
    const struct {
        // The tag finds the row, kind says which type of model it holds, and offset must be the
        // member's place in CLure, so that a value stored through the row ends up in the right
        // field.
        const char* tag;
        int kind;
        unsigned offset;
    } rows[] = {
        {"m_deformableModelInstance", CEntityProperty::eDataTypeDFMInstance,
         ENTITY_MEMBER_OFFSET(CLure, m_deformableModelInstance)},
        {"modelInstance", CEntityProperty::eDataTypeModelInstance,
         ENTITY_MEMBER_OFFSET(CLure, modelInstance)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        const CEntityProperty* p = lure->findPropertyByTag(row.tag);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, row.kind);
        EXPECT_EQ(p->offset, row.offset);
    }
    VeskaVirtualMachine::kill();
}

TEST(ClassRegistration, RegisteringMakesThePathPointFromLevelData) {
    VeskaVirtualMachine::init();
    registerClasses();
    DynamicString error;
    // The class is found by name and the object comes back as a CEntity; on failure the result is
    // null and error holds the reason for the message below.
    CEntity* e = gActorClassRegistry->createByClassName("CPathPoint", error);
    ASSERT_NE(e, nullptr) << error.c_str();
    // The cast is unchecked and rests on the registry having made the class named in the call.
    CPathPoint* point = static_cast<CPathPoint*>(e);
    // Nothing has been read from a level yet, so these are the values a new point starts with.
    EXPECT_TRUE(point->leftSide);
    EXPECT_EQ(point->type, 0u);
    EXPECT_EQ(point->size.x, 1.0f);
    // The object belongs to the caller, and is destroyed while the virtual machine still runs.
    delete point;
    VeskaVirtualMachine::kill();
}

} // namespace
} // namespace game_game_test
