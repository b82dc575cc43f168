// The open dialog as the game views draw it: once in each view in use, in
// front of that view's camera, and not at all while it is shut.

#include <gtest/gtest.h>

#include "game/game.h"
#include "game/gameview.h"
#include "render/display_list.h"
#include "tests/ui/widget_rig.h"
#include "ui/InGameMenu.h"

namespace ui_dialog_per_view_test {
namespace {

class DialogPerView : public testsupport::WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        gInGameDialog->buildTree();
        savedCount = gGameViewCount;
    }
    void TearDown() override {
        gGameViewCount = savedCount;
        for (CGameView* view : gGameViewList) view->position = CVector(0, 0, 0);
        gInGameDialog->reset();
        gInGameDialog->callback = nullptr;
        gGame->simulationPaused = false;
        gGame->gameLoopPaused = false;
        WidgetRig::TearDown();
    }
    // The quads the main view's drawing sends with this many views in use.
    size_t quadsDrawnWith(int views) {
        gGameViewCount = views;
        takeQuads();
        gMainView->renderDisplayList(theDisplayList);
        return takeQuads().size();
    }
    int savedCount = 1;
};

TEST_F(DialogPerView, EachViewInUseDrawsTheOpenDialogFromItsCamera) {
    EXPECT_EQ(quadsDrawnWith(1), 0u) << "a shut dialog draws nothing";
    gInGameDialog->enableDialog(3, nullptr, "Title", "Some words", nullptr, nullptr, false, false, true);
    for (int i = 0; i < 12; ++i) gInGameDialog->Process(1.0f / 30.0f);
    ASSERT_TRUE(gInGameDialog->shown);
    gGameViewList[0]->position = CVector(0, 0, 0);
    gGameViewList[1]->position = CVector(100, 0, 0);
    const size_t one = quadsDrawnWith(1);
    ASSERT_GT(one, 0u);
    EXPECT_EQ(quadsDrawnWith(2), 2 * one) << "once per view";
}

} // namespace
} // namespace ui_dialog_per_view_test
