// The station base: selection and the menu hints' window, the panel standing
// 15 feet in front of its camera point, the controls' route, the window
// switch and the panel's bounding box.

#include "tests/frontend/frontend_rig.h"

#include "core/box3d.h"
#include "game/game.h"
#include "platform/controls.h"
#include "ui/CUIElement.h"

#include <cmath>
#include <vector>

namespace frontend_menu_station_test {
namespace {

using testsupport::FrontEndRig;

// An element that records the order it sees the controls in.
class Recorder : public CUIWindow {
public:
    // All recorders of a test share one log, so the order across elements can be read from it. The
    // log is borrowed and must outlive them.
    Recorder(CUIElement* parent, std::vector<const Recorder*>* log) : CUIWindow(parent), seen(log) {}
    // Replaces the window's own handling and passes nothing on, so each entry in the log comes
    // from the station's routing and not from one element calling another.
    void ProcessControls() override {
        if (controls) seen->push_back(this);
    }
    std::vector<const Recorder*>* seen;
};

class MenuStationTest : public FrontEndRig {
protected:
    // The station starts with an empty container, no current window and no camera point, so each
    // test can check the missing case before adding one.
    void SetUp() override {
        FrontEndRig::SetUp();
        station = add(new CMenuActor, "Station");
        station->rootContainer = new CUIContainer(station);
    }
    CMenuActor* station = nullptr;
};

TEST_F(MenuStationTest, SelectionOpensAndClosesTheCurrentWindow) {
    station->onSelect(); // no window: only the flag
    EXPECT_TRUE(station->selected);
    station->onUnselect();
    EXPECT_FALSE(station->selected);

    auto* window = new CUIWindow(station->rootContainer);
    station->currentWindow = window;
    station->onSelect();
    EXPECT_TRUE(window->open);
    station->onUnselect();
    EXPECT_FALSE(window->open);
}

TEST_F(MenuStationTest, ThePanelStandsFifteenFeetAlongItsCameraPointsForwardAxis) {
    station->reposition(); // no camera point: nothing
    EXPECT_EQ(station->pos.get().z, 0.0f);

    CMenuCameraPoint* point = add(new CMenuCameraPoint, "Point");
    const CVector at(10.0f, 5.0f, 0.0f);
    const CEulerAngles facingRight(0.0f, 1.5707964f, 0.0f); // heading a quarter turn
    point->setPosEulerAngles(&at, &facingRight);
    station->cameraPoint = point;
    // Selecting also repositions the panel, so no separate call to reposition is needed once the
    // point is set.
    station->onSelect();
    // The axis is read from the point itself, so the test does not depend on which way a positive
    // heading turns. With forward.x at 1 the panel stands at x = 25, with -1 at x = -5.
    const CVector forward = point->dirMat.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(station->pos.get().x, 10.0f + 15.0f * forward.x, 1e-4f);
    EXPECT_NEAR(station->pos.get().y, 5.0f, 1e-4f);
    EXPECT_NEAR(station->pos.get().z, 15.0f * forward.z, 1e-4f);
    EXPECT_NEAR(std::abs(forward.x), 1.0f, 1e-4f) << "the fixture turns the point";
    EXPECT_NEAR(station->orient.get().heading, 1.5707964f, 1e-4f);
}

TEST_F(MenuStationTest, ControlsReachTheFocusedWidgetThenItsWindowThenTheRoot) {
    std::vector<const Recorder*> seen;
    auto* window = new Recorder(station->rootContainer, &seen);
    auto* inner = new Recorder(window, &seen);
    station->rootContainer->setfocus(inner);
    station->ProcessControls(nullptr);
    EXPECT_TRUE(seen.empty());
    station->ProcessControls(controls());
    // Two entries, although the route has three stops: the root is a plain CUIContainer and writes
    // no log.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], inner);
    EXPECT_EQ(seen[1], window);
    EXPECT_EQ(inner->controls, nullptr) << "the controls are set only around the call";
}

TEST_F(MenuStationTest, SwitchingWindowsAndTheBoundingBox) {
    const CBoundingBox3D before = station->boundingBox;
    station->calculateBoundingBox(); // no window: the box stays
    EXPECT_EQ(station->boundingBox.max.x, before.max.x);

    auto* first = new CUIWindow(station->rootContainer);
    auto* second = new CUIWindow(station->rootContainer);
    second->width = 16.0f;
    second->height = 8.0f;
    station->currentWindow = first;
    // Opened by hand, since assigning currentWindow opens nothing and the switch must be seen to
    // close it.
    first->open = true;
    station->switchWindow(second);
    EXPECT_FALSE(first->open);
    EXPECT_TRUE(second->open);
    EXPECT_EQ(station->currentWindow, second);

    station->drawScale = 0.5f;
    // The box is centred on the panel and scaled: 16 x 0.5 / 2 = 4 to each side and 8 x 0.5 / 2 =
    // 2 up and down. The depth is 1 either way.
    station->calculateBoundingBox();
    EXPECT_EQ(station->boundingBox.min.x, -4.0f);
    EXPECT_EQ(station->boundingBox.max.y, 2.0f);
    EXPECT_EQ(station->boundingBox.min.z, -1.0f);
    EXPECT_EQ(station->boundingBox.max.z, 1.0f);
}

} // namespace
} // namespace frontend_menu_station_test
