// The game views: reset and view modes, the frame step (targets, the camera
// cut, the reset cycle, decal ageing), the no-HOME icon the view finishes, and
// the decals and full-screen effects' settings the views drive.

#include <gtest/gtest.h>

#include "core/strlist.h"
#include "entity/actor.h"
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
#include "tools/formats/texture_writers.h"
#include "world/portal.h"

#include <vector>

namespace {

class GameViewTest : public testing::Test {
protected:
    void SetUp() override { gPortalSet->unload(); }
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
    view.cinematicCamera = 1; // a streaming cinematic drives the camera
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

} // namespace
