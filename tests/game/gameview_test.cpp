// The game views: reset and view modes, the frame step (targets, the camera
// cut, the reset cycle, decal ageing), the no-HOME icon the view finishes, and
// the decals and full-screen effects' settings the views drive.

#include <gtest/gtest.h>

#include "angler/Angler.h"
#include "angler/vehicle.h"
#include "characters/character.h"
#include "core/strlist.h"
#include "core/timefact.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "frontend/CMenuActor.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "actors/campath.h"
#include "game/game.h"
#include "game/gameview.h"
#include "render/decal.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/scripted_controls.h"
#include "tests/support/test_character.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"
#include "world/portal.h"

#include <cstdio>
#include <vector>

namespace game_gameview_test {
namespace {

class GameViewTest : public testing::Test {
protected:
    void SetUp() override {
        gPortalSet->unload();
        theDisplayList.reset(); // an empty frame: the base view draws nothing of its own
    }
    void TearDown() override {
        gPortalSet->unload();
        CDecalManager::Instance()->reset();
    }
    // A room of the given extent along x from x0.
    static void addRoom(float x0, float x1) {
        CRoom* room = gPortalSet->rooms.add();
        room->bounds.min = CVector(x0, -10, -10);
        room->bounds.max = CVector(x1, 10, 10);
    }
    CGameView view;
    CActor target;
};

TEST_F(GameViewTest, ResetFollowsTheTargetAndModesKeepTheirRules) {
    gPostProcessFx->setBlurAmount(3.0f);
    view.cameraReset = 0;
    view.reset(&target);
    EXPECT_EQ(view.target, &target);
    EXPECT_EQ(view.cameraReset, 1);
    EXPECT_EQ(view.viewMode, CGameView::eViewModeStandard);
    EXPECT_EQ(gPostProcessFx->blurAmount, 0.0f);
    view.setViewMode(CGameView::eViewModeDefault); // the same as standard
    EXPECT_EQ(view.viewMode, CGameView::eViewModeStandard);
    view.setViewMode(CGameView::eViewModeVehicleInertia);
    EXPECT_EQ(view.viewMode, CGameView::eViewModeVehicleInertia);
    for (const auto& [given, kept] : {std::pair{1, 0}, {5, 5}, {0, 0}}) {
        view.setSpecialViewMode(given);
        EXPECT_EQ(view.specialViewMode, kept) << given;
    }
}

TEST_F(GameViewTest, AViewWithoutATargetOrUnderACinematicStaysPut) {
    CDecalType* type = new CDecalType;
    *CDecalManager::Instance()->types.add() = type;
    type->decals.add()->remainingTime = 1.0f;
    view.cameraReset = 1;
    view.process(0.25f); // no target
    EXPECT_EQ(view.cameraReset, 1);
    EXPECT_FLOAT_EQ(type->decals[0].remainingTime, 1.0f);
    view.target = &target;
    view.streamingCinematic = 1; // a streaming cinematic drives the camera
    view.process(0.25f);
    EXPECT_EQ(view.cameraReset, 1);
    view.cinematControlOverride = true; // unless the game keeps control
    view.process(0.25f);
    EXPECT_EQ(view.cameraReset, 0);
    EXPECT_FLOAT_EQ(type->decals[0].remainingTime, 0.75f); // the view ages the decals
}

TEST_F(GameViewTest, ATransitionHoldsTheResetStateUntilItsTimeIsSpent) {
    view.target = &target;
    view.cameraReset = 3;
    view.transitionTime = 0.5f;
    view.process(0.25f);
    EXPECT_EQ(view.cameraReset, 3);
    EXPECT_FLOAT_EQ(view.transitionTime, 0.25f);
    view.process(0.5f);
    EXPECT_EQ(view.transitionTime, 0.0f);
    EXPECT_EQ(view.cameraReset, 0);
}

TEST_F(GameViewTest, TheViewFinishesTheNoHomeIconTheLoadThreadStarted) {
    testsupport::TestDisc disc;
    for (const auto& [name, tex] : testsupport::startupTextureFiles())
        disc.write(("art/" + name).c_str(), tex);
    disc.mount();
    bindRenderer();
    CMini3D::cache2DTextures();
    CMini3D::setValidStates();
    CStrList errors, warnings;
    ASSERT_TRUE(view.cache(errors, warnings));
    CGame& game = *gGame;
    const struct {
        int frame;
        size_t draws;
        int alpha;
    } frames[] = {{43, 1, 32}, {44, 1, 16}, {45, 0, 0}, {-1, 0, 0}};
    game.homeIconFrame = 43;
    for (const auto& f : frames) {
        ASSERT_EQ(game.homeIconFrame, f.frame);
        host::gxClearRecords();
        view.renderDisplayList(theDisplayList);
        ASSERT_EQ(host::gxDraws().size(), f.draws) << f.frame;
        if (f.draws == 0) continue;
        const host::GXDraw& d = host::gxDraws()[0];
        EXPECT_EQ(d.vertices[0].clr[0][3], f.alpha) << f.frame;
        EXPECT_EQ(d.vertices[0].pos[0], 35.0f);
        EXPECT_EQ(d.vertices[0].pos[1], 46.0f);
    }
    EXPECT_EQ(game.homeIconFrame, -1);
}

// A game view's frame takes the full-screen effects after its scenes; the
// flag lasts one frame, so a list another view builds has none.
TEST_F(GameViewTest, AGameViewsFrameTakesTheFullScreenEffects) {
    view.setWindow(0, 0, 640, 480);
    theDisplayList.postProcessing = 1;
    CBaseView plain;
    plain.setWindow(0, 0, 640, 480);
    plain.createDisplayList(theDisplayList);
    EXPECT_EQ(theDisplayList.postProcessing, 0) << "a plain view: the flag is the frame's";
    view.createDisplayList(theDisplayList);
    EXPECT_EQ(theDisplayList.postProcessing, 1) << "the game view";
    theDisplayList.reset();
}

// reset(actor) starts every camera value at the standard camera: pivot
// offset, focal length, pitch and distance from the tunables, every lagged
// value at its target, and a character learns which view follows it.
TEST_F(GameViewTest, ResetStartsTheCameraAtTheStandardTunables) {
    const float savedPitch = sGVarStandard_Pitch;
    sGVarStandard_Pitch = 4.0f; // degrees
    testsupport::CTestCharacter hero;
    view.fieldOfView = 40.0f;
    view.viewDist = 99.0f;
    view.quickLookOffset = CEulerAngles(0.1f, 0.2f, 0.0f);
    view.shakeCamera(1.0f, 2.0f, 0.0f, 0.0f);
    view.ambientVolumes[0] = 0.25f;
    view.reset(&hero);
    sGVarStandard_Pitch = savedPitch;
    EXPECT_EQ(view.target.get(), &hero);
    EXPECT_EQ(hero.gameView, &view);
    EXPECT_EQ(view.fieldOfView, 23.0f);
    EXPECT_EQ(view.focalLengthTarget, 23.0f);
    EXPECT_FLOAT_EQ(view.orientation.pitch, 4.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(view.laggedOrient.pitch, view.orientation.pitch);
    EXPECT_FLOAT_EQ(view.orientTarget.pitch, view.orientation.pitch);
    EXPECT_EQ(view.viewDist, 5.0f);
    EXPECT_EQ(view.viewDistTarget, 5.0f);
    EXPECT_EQ(view.pivotOffset.x, 1.0f);
    EXPECT_EQ(view.pivotOffset.y, 5.5f);
    EXPECT_EQ(view.pivotOffsetTarget.y, 5.5f);
    EXPECT_EQ(view.quickLookOffset.heading, 0.0f);
    EXPECT_EQ(view.gameShaker.timeLeft, 0.0f);
    EXPECT_EQ(view.lastTarget.get(), nullptr);
    EXPECT_EQ(view.lure.get(), nullptr);
    EXPECT_EQ(view.ambientCount, 0);
    EXPECT_EQ(view.ambientVolumes[0], 0.25f) << "the volumes keep their values";
    EXPECT_EQ(view.cameraReset, 1);
    hero.gameView = nullptr;
}

TEST_F(GameViewTest, SettingAViewModeResetsTheLensAndOnAChangeTheTimeAndTheQuickLook) {
    view.reset(&target);
    const struct {
        int mode;
        int stored;
        bool changes;
        bool keepsQuickLook;
    } cases[] = {
        {1, 2, false, false},  // the default is the standard camera, already set
        {2, 2, false, false},  // the same mode again: only the lens
        {3, 3, true, true},    // aiming keeps the quick look
        {11, 11, true, false}, // every other change clears it
    };
    for (const auto& c : cases) {
        view.fieldOfView = 50.0f;
        view.quickLookOffset = CEulerAngles(0.25f, 0.5f, 0.0f);
        gTimeFactor->setCheatTimeFactor(0.5f);
        view.setViewMode(c.mode);
        EXPECT_EQ(view.viewMode, c.stored) << c.mode;
        EXPECT_EQ(view.fieldOfView, 23.0f) << c.mode;
        EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), c.changes ? 1.0f : 0.5f) << c.mode;
        EXPECT_EQ(view.quickLookOffset.heading, c.changes && !c.keepsQuickLook ? 0.0f : 0.5f) << c.mode;
    }
    gTimeFactor->setCheatTimeFactor(1.0f);
}

// A driven vehicle forces the vehicle camera every frame; leaving it returns
// to the standard camera, not to the camera before.
TEST_F(GameViewTest, AVehicleForcesItsCameraAndLeavingItGivesTheStandardOne) {
    CVehicle vehicle;
    view.reset(&target);
    view.setViewMode(eViewModeCastingOverhand);
    view.target = &vehicle;
    view.process(1.0f / 32.0f);
    EXPECT_EQ(view.viewMode, eViewModeVehicleInertia);
    view.setViewMode(eViewModeLureFollower);
    view.process(1.0f / 32.0f);
    EXPECT_EQ(view.viewMode, eViewModeVehicleInertia) << "forced again";
    view.target = &target;
    view.process(1.0f / 32.0f);
    EXPECT_EQ(view.viewMode, eViewModeStandard);
    view.setViewMode(eViewModeCastingSideways);
    view.process(1.0f / 32.0f);
    EXPECT_EQ(view.viewMode, eViewModeCastingSideways) << "other modes stay";
}

// The actors the view follows are weak: one deleted while the view holds it
// reads as null, and the view then does nothing.
TEST_F(GameViewTest, AFollowedActorDeletedMeanwhileReadsAsNull) {
    CActor* doomed = new CActor;
    view.reset(doomed);
    view.lastTarget = doomed;
    view.lure = doomed;
    delete doomed;
    CActor newcomer; // may take the freed slot: still not the followed actor
    EXPECT_EQ(view.target.get(), nullptr);
    EXPECT_EQ(view.lastTarget.get(), nullptr);
    EXPECT_EQ(view.lure.get(), nullptr);
    view.cameraReset = 1;
    view.process(1.0f / 32.0f);
    EXPECT_EQ(view.cameraReset, 1) << "a view without a target does nothing";
}

TEST_F(GameViewTest, TheFishOnHookTextureTakesTheNextSpecialSlot) {
    const SSpecialTextures saved = gSpecialTextures;
    const int savedIndex = CPostProcessFx::fishOnHookRTTIndex;
    gSpecialTextures.renderTextureCount = 2;
    CGameView::setupSpecialTextures();
    EXPECT_EQ(CPostProcessFx::fishOnHookRTTIndex, 2);
    EXPECT_EQ(gSpecialTextures.renderTextures[2].width, 800);
    EXPECT_EQ(gSpecialTextures.renderTextures[2].height, 600);
    EXPECT_EQ(gSpecialTextures.renderTextureCount, 3);
    gSpecialTextures = saved;
    CPostProcessFx::fishOnHookRTTIndex = savedIndex;
}

TEST(GameViewDeathTest, AFullSpecialTextureTableIsFatal) {
    for (const int count : {SSpecialTextures::kMaxRenderTextures, -1}) {
        EXPECT_EXIT(
            {
                gSpecialTextures.renderTextureCount = count;
                CGameView::setupSpecialTextures();
            },
            testing::ExitedWithCode(host::kExitFatal), "CGameView::setupSpecialTextures")
            << count;
    }
}

// A camera that jumps more than 10 feet between rooms that do not touch is a
// cut for the world's streaming; a point in no room touches nothing. The
// menu station's camera point moves the camera by exact amounts.
TEST_F(GameViewTest, ALongJumpBetweenRoomsThatDoNotTouchIsACut) {
    addRoom(0, 50);
    addRoom(100, 150);
    CMenuActor station;
    CMenuCameraPoint point;
    station.cameraPoint = &point;
    const struct {
        float from, to;
        bool adjacent;
        bool cut;
    } cases[] = {
        {45.0f, 55.0f, false, false},   // exactly 10 feet: the rooms are not asked
        {45.0f, 55.01f, false, true},   // just beyond, into no room
        {75.0f, 105.0f, false, true},   // out of no room
        {45.0f, 105.0f, false, true},   // rooms without a doorway between them
        {45.0f, 105.0f, true, false},   // rooms a doorway joins
        {1.0f, 49.0f, false, false},    // within one room
        {105.0f, 100.0f, false, false}, // a short move
    };
    for (const auto& c : cases) {
        gPortalSet->rooms[0].numAdjRooms = gPortalSet->rooms[1].numAdjRooms = c.adjacent ? 1 : 0;
        gPortalSet->rooms[0].adjRooms[0] = 1;
        gPortalSet->rooms[1].adjRooms[0] = 0;
        view.reset(&target);
        view.setCinematCamMenuIdle(&station);
        view.position = CVector(c.from, 0, 0);
        const CVector to(c.to, 0, 0);
        point.setPosEulerAngles(&to, nullptr);
        gPortalSet->forceStreaming = false;
        view.process(1.0f / 32.0f);
        EXPECT_EQ(view.position.x, c.to);
        EXPECT_EQ(gPortalSet->forceStreaming, c.cut)
            << c.from << " -> " << c.to << " adjacent " << c.adjacent;
        EXPECT_EQ(view.listenerPoint.x, c.to) << "the listener follows the camera";
    }
}

// Menu Ok during a camera path asks to skip it: a fresh press in the game, a
// debounced one in the front end, never on the level's opening path nor for
// a target without a local player.
TEST_F(GameViewTest, MenuOkDuringACameraPathAsksToSkipIt) {
    testsupport::ScriptedControls controls;
    testsupport::CTestCharacter player;
    CMenuHero frontEndHero;
    CCameraPathActor path;
    CActor* savedHero = gHeroList[0];
    const struct {
        const char* pathName;
        int localPlayer;
        bool pressed;
        bool frontEnd;
        bool skips;
    } cases[] = {
        {"cp_lakeview", 0, true, false, true},   {"CP_Initial", 0, true, false, false},
        {"cp_lakeview", -1, true, false, false}, {"cp_lakeview", 0, false, false, false},
        {"cp_lakeview", 0, true, true, true},
    };
    for (const auto& c : cases) {
        std::snprintf(path.name, sizeof path.name, "%s", c.pathName);
        player.setLocalPlayerIndex(c.localPlayer);
        gHeroList[0] = c.frontEnd ? static_cast<CActor*>(&frontEndHero) : &player;
        frontEndHero.rideTimer = 5.0f;
        view.reset(&player);
        view.setCinematCamPathActor(&path, 0.0f, 0.0f, 1.0f, false);
        // Let go and read once, so a press is new.
        controls.releaseAll();
        gGame->controlInstances[0].justPressed(eControlMenuOK);
        gGame->controlInstances[0].debounceAll();
        if (c.pressed) controls.set(eControlMenuOK, 1.0f);
        view.process(1.0f / 32.0f);
        EXPECT_FALSE(view.skipRequested) << "cleared at the end of the frame";
        if (c.frontEnd) {
            EXPECT_EQ(frontEndHero.rideTimer, c.skips ? 0.0f : 5.0f) << c.pathName;
            EXPECT_FALSE(gGame->controlInstances[0].debounce(eControlMenuOK)) << "the press is taken";
        } else {
            // Outside the front end a skip ends the cinematic at once.
            EXPECT_EQ(view.cinematMode, c.skips ? eViewModeNone : eViewModeCinematPathActor)
                << c.pathName << " player " << c.localPlayer << " pressed " << c.pressed;
        }
    }
    gHeroList[0] = savedHero;
}

// The fish-on-hook scene copies the camera scene into its texture's window
// when a scene is free, and never takes a fourth.
TEST_F(GameViewTest, TheFishOnHookSceneTakesOnlyAFreeScene) {
    const SSpecialTextures savedTextures = gSpecialTextures;
    const int savedIndex = CPostProcessFx::fishOnHookRTTIndex;
    gSpecialTextures.renderTextureCount = 0;
    CGameView::setupSpecialTextures();
    CPostProcessFx::renderFishOnHook = true;
    view.reset(&target);
    view.setWindow(0, 0, 640, 480);
    view.fieldOfView = 36.0f;
    CDisplayList& list = theDisplayList;
    // The scenes the view ends up with from a list holding `before`, with
    // the fish-on-hook scene asked for or not.
    const auto scenesAfter = [&](int before, bool fishOnHook) {
        CPostProcessFx::renderFishOnHook = fishOnHook;
        list.reset();
        list.sceneCount = before;
        list.scenes[0].type = CDisplayListScene::kTypeCamera;
        list.scenes[0].view = &view;
        view.computeVisibility(list);
        return list.sceneCount;
    };
    const struct {
        float width, height;
        float zoomX; // focal length 36 is a zoom of 2; wider than 4:3 keeps a 4:3 width
    } windows[] = {{640, 480, 2.0f}, {960, 540, 1.5f}};
    for (const auto& w : windows) {
        view.setWindow(0, 0, w.width, w.height);
        for (const int before : {1, 2}) {
            const int without = scenesAfter(before, false);
            const int with = scenesAfter(before, true);
            const bool free = without < CDisplayList::kMaxScenes;
            ASSERT_EQ(with, without + (free ? 1 : 0)) << before;
            if (!free) continue;
            const CDisplayListScene& scene = list.scenes[without];
            EXPECT_EQ(scene.type, CDisplayListScene::kTypeFishOnHook);
            EXPECT_EQ(scene.view, &view);
            EXPECT_EQ(scene.camera.winX2, 800.0f);
            EXPECT_EQ(scene.camera.winY2, 600.0f);
            EXPECT_NEAR(scene.camera.zoomX, w.zoomX, 1e-5f) << w.width;
            EXPECT_NEAR(scene.camera.zoomY, w.zoomX * w.width / w.height, 1e-5f) << w.width;
        }
    }
    CPostProcessFx::renderFishOnHook = false;
    list.reset();
    gSpecialTextures = savedTextures;
    CPostProcessFx::fishOnHookRTTIndex = savedIndex;
}

// After the camera has moved, a followed character does its camera work:
// it faces where the camera looks now.
TEST_F(GameViewTest, AFollowedCharacterSeesTheCameraOfTheFrame) {
    testsupport::CTestCharacter hero;
    view.reset(&hero);
    view.orientation = CEulerAngles(0, kPi / 2, 0);
    hero.cameraForward = CVector(0, 0, 0);
    view.process(1.0f / 32.0f);
    EXPECT_NEAR(hero.cameraForward.x, 1.0f, 1e-6f);
    EXPECT_NEAR(hero.cameraForward.z, 0.0f, 1e-6f);
    hero.gameView = nullptr;
}

TEST_F(GameViewTest, TheFightCameraDirectionsAreOfUnitLength) {
    // (1, -0.7, 0.4) over its length, the square root of 1.65.
    EXPECT_NEAR(kFightCamAngles[0].x, 0.7784989f, 1e-6f);
    EXPECT_NEAR(kFightCamAngles[0].y, -0.5449492f, 1e-6f);
    EXPECT_NEAR(kFightCamAngles[0].z, 0.3113996f, 1e-6f);
    // (-1, 0.3, 0.9) over the square root of 1.9.
    EXPECT_NEAR(kFightCamAngles[5].x, -0.7254763f, 1e-6f);
    for (const CVector& k : kFightCamAngles) EXPECT_NEAR(k.length(), 1.0f, 1e-6f);
}

// --- drawing -------------------------------------------------------------------------------

class GameViewDrawing : public GameViewTest {
protected:
    void SetUp() override {
        GameViewTest::SetUp();
        bindRenderer();
        CMini3D::setValidStates();
        savedCount = gGameViewCount;
        gInGameMenu->enabled = 0;
        gInGameMenu->renderCount = 0;
        gGame->homeIconFrame = -1;
    }
    void TearDown() override {
        gGameViewCount = savedCount;
        gInGameMenu->enabled = 0;
        gGame->homeIconFrame = -1;
        GameViewTest::TearDown();
    }
    int savedCount = 1;
};

// The open pause menu darkens the whole screen with half-transparent grey
// and leaves the blending as it found it.
TEST_F(GameViewDrawing, ThePauseMenuDarkensTheScreen) {
    for (const bool open : {false, true}) {
        gInGameMenu->enabled = open ? 1 : 0;
        CMini3D::blendFlag = 0;
        CMini3D::setARGB(0x12345678u);
        host::gxClearRecords();
        view.renderDisplayList(theDisplayList);
        ASSERT_EQ(host::gxDraws().size(), open ? 1u : 0u) << open;
        EXPECT_EQ(CMini3D::blendFlag, 0);
        EXPECT_EQ(CMini3D::constantColorARGB, 0x12345678u);
        if (!open) continue;
        const host::GXDraw& d = host::gxDraws()[0];
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
        for (const auto& v : d.vertices) {
            EXPECT_EQ(v.clr[0][0], 0x33);
            EXPECT_EQ(v.clr[0][1], 0x33);
            EXPECT_EQ(v.clr[0][2], 0x33);
            EXPECT_EQ(v.clr[0][3], 0x80);
            minX = std::min(minX, v.pos[0]), maxX = std::max(maxX, v.pos[0]);
            minY = std::min(minY, v.pos[1]), maxY = std::max(maxY, v.pos[1]);
        }
        EXPECT_EQ(minX, 0.0f);
        EXPECT_EQ(minY, 0.0f);
        EXPECT_EQ(maxX, static_cast<float>(PIXX));
        EXPECT_EQ(maxY, static_cast<float>(PIXY));
    }
}

// Each view in use draws the menu from its own camera in its own window: one
// view fills the screen, two split it with view 0 on top. The pause menu is
// drawn only while the drawing view follows a local angler.
TEST_F(GameViewDrawing, TheMenuIsDrawnFromEveryViewsCameraInItsWindow) {
    CAngler angler;
    angler.setLocalPlayerIndex(0);
    CActor other;
    gGameViewList[0]->position = CVector(1, 2, 3);
    gGameViewList[1]->position = CVector(4, 5, 6);
    const struct {
        int views;
        CActor* followed;
        int menus;
        float lastTop;
    } cases[] = {
        {1, &angler, 1, 0.0f},
        {2, &angler, 2, static_cast<float>(PIXY / 2)},
        {2, &other, 0, static_cast<float>(PIXY / 2)},
    };
    for (const auto& c : cases) {
        gGameViewCount = c.views;
        view.target = c.followed;
        gInGameMenu->renderCount = 0;
        CMini3D::setWindow(7, 7, 9, 9);
        view.renderDisplayList(theDisplayList);
        EXPECT_EQ(gInGameMenu->renderCount, c.menus) << c.views;
        if (c.menus > 0) {
            const CVector& last = gGameViewList[c.views - 1]->position;
            EXPECT_EQ(gInGameMenu->lastRenderPosition.x, last.x) << c.views;
        }
        float x1, y1, x2, y2;
        CMini3D::getWindow(&x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, 0.0f) << c.views;
        EXPECT_EQ(y1, c.lastTop) << c.views;
        EXPECT_EQ(x2, static_cast<float>(PIXX)) << c.views;
        EXPECT_EQ(y2, static_cast<float>(PIXY)) << c.views;
    }
    gGameViewList[0]->position = gGameViewList[1]->position = CVector(0, 0, 0);
}

// Only frames 0 to 45 of the icon have an alpha: a count beyond them draws
// nothing and ends the icon.
TEST_F(GameViewDrawing, AnIconCountBeyondTheTableEndsTheIcon) {
    for (const int frame : {46, 47, 1000}) {
        gGame->homeIconFrame = frame;
        host::gxClearRecords();
        view.renderDisplayList(theDisplayList);
        EXPECT_EQ(host::gxDraws().size(), 0u) << frame;
        EXPECT_EQ(gGame->homeIconFrame, -1) << frame;
    }
}

} // namespace
} // namespace game_gameview_test
