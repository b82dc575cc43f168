// Portal visibility: the camera's projection, the flood through doorways, the
// trivial pass, the clip volumes and the culling of boxes by what the flood saw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convex_polyhedron.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/mini3d.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"
#include "render/visibility.h"

namespace world_visibility_test {
namespace {

using testsupport::makeFloorRoom;
using testsupport::SetDesc;
using testsupport::SetDoorway;

constexpr int kDoor = static_cast<int>(0x80000000u);

// Looking along +x: right is -z, up is +y (the columns are the view's axes).
constexpr CMatrix kLookAlongX{0, 0, 1, 0, 1, 0, -1, 0, 0};
const CVector kEye{5, 5, 20};

void lookAlongX(CVisibilityCamera& c) {
    c.setWindow(0, 0, 640, 480);
    c.setProjection(0, 1, 1, 0.25f, 1000);
    c.setView(kEye, kLookAlongX);
}

bool readSet(const std::string& bytes) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool fatal = false;
    bool ok = gPortalSet->loadBstFromStream(in, error, fatal);
    if (ok && !gPortalSet->finishedLoading(error)) ok = false;
    if (!ok) ADD_FAILURE() << (error.c_str() ? error.c_str() : "");
    return ok;
}

// Rooms A, B, C in a row along x (A holds the eye), D behind the eye and E far
// to the left of the view. A-B share a wall-wide doorway, B-C a window 10 feet
// square straight ahead, B-E a doorway on B's left wall that is on the screen.
enum { kA, kB, kC, kD, kE };
enum { kDoorAB, kDoorBC, kDoorBE };

SetDesc fiveRooms(bool closeWindow = false) {
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("a", 0, 0, 4, 10, 0));
    d.rooms.push_back(makeFloorRoom("b", 40, 0, 4, 10, 0));
    d.rooms.push_back(makeFloorRoom("c", 80, 0, 4, 10, 0));
    d.rooms.push_back(makeFloorRoom("d", -40, 0, 4, 10, 0));
    d.rooms.push_back(makeFloorRoom("e", 40, 200, 4, 10, 0));
    d.doorways.push_back({{{40, -1, 0}, {40, 20, 0}, {40, 20, 40}, {40, -1, 40}}, kA, kB});
    SetDoorway window{{{80, 0, 15}, {80, 10, 15}, {80, 10, 25}, {80, 0, 25}}, kB, kC};
    if (closeWindow) window.closeA = window.closeB = 3;
    d.doorways.push_back(window);
    d.doorways.push_back({{{50, 0, 40}, {50, 10, 40}, {70, 10, 40}, {70, 0, 40}}, kB, kE});
    d.rooms[kA].pvs = {kB, kC, kD, kE, kDoor | kDoorAB, kDoor | kDoorBC, kDoor | kDoorBE};
    return d;
}

class VisibilityTest : public testing::Test {
protected:
    void SetUp() override { gPortalSet->unload(); }
    void TearDown() override { gPortalSet->unload(); }

    // The view's pass: the eye, the window, the frustum as the view clip volume.
    CPortalVisibility& pass(bool portals = true) {
        lookAlongX(vis.camera);
        vis.setDefaultVisPos();
        vis.setDefaultClipRegion2D();
        CConvexPolyhedron frustum;
        vis.get3DClipVolumeFromViewFrustum(&frustum, false);
        vis.viewClipVolume.setup(frustum);
        if (portals)
            vis.computeVisibility();
        else
            vis.computeTrivialVisibility();
        return vis;
    }
    std::vector<int> visibleRooms() const {
        return {vis.visibleRooms, vis.visibleRooms + vis.numVisibleRooms};
    }

    static CPortalVisibility vis; // too large for the stack
};
CPortalVisibility VisibilityTest::vis;

TEST(VisibilityCamera, ProjectsAndUnprojectsWithOutcodes) {
    CVisibilityCamera c;
    lookAlongX(c);
    struct Case {
        CVector offset; // from the eye
        int code;
        float sx, sy; // when in front
    };
    const Case cases[] = {
        {{10, 0, 0}, 0, 320, 240},                          // straight ahead
        {{10, 0, -5}, 0, 480, 240},                         // right is -z
        {{10, 5, 0}, 0, 320, 120},                          // up is +y, screen y grows down
        {{10, 0, -20}, CVisibilityCamera::kOutRight, 0, 0}, // off the right edge
        {{10, 20, 0}, CVisibilityCamera::kOutTop, 0, 0},
        {{0.1f, 0, 0}, CVisibilityCamera::kOutNear, 320, 240}, // in front, nearer than the near plane
        {{2000, 0, 0}, CVisibilityCamera::kOutFar, 320, 240},
    };
    for (const Case& k : cases) {
        float s[2] = {-1, -1};
        const int code = c.worldToScreen(s, kEye + k.offset);
        EXPECT_EQ(code, k.code) << k.offset.x << " " << k.offset.y << " " << k.offset.z;
        if (k.sx != 0) {
            EXPECT_NEAR(s[0], k.sx, 1e-3f);
            EXPECT_NEAR(s[1], k.sy, 1e-3f);
            // The screen point at the point's depth is the point again.
            const CVector back = c.screenToWorld(s[0], s[1], k.offset.x);
            const float tolerance = 1e-4f * k.offset.x + 1e-3f;
            EXPECT_NEAR(back.x, kEye.x + k.offset.x, tolerance);
            EXPECT_NEAR(back.y, kEye.y + k.offset.y, tolerance);
            EXPECT_NEAR(back.z, kEye.z + k.offset.z, tolerance);
        }
    }
    // Behind the eye: negative, with the near bit, and no screen point written.
    float s[2] = {-7, -7};
    const int behind = c.worldToScreen(s, kEye + CVector(-10, 0, 0));
    EXPECT_LT(behind, 0);
    EXPECT_TRUE(behind & CVisibilityCamera::kOutNear);
    EXPECT_EQ(s[0], -7);
    // A direction straight ahead in camera space is +x in the world.
    const CVector ahead = c.screen3DToWorld({0, 0, 1});
    EXPECT_NEAR(ahead.x, 1, 1e-6f);
    EXPECT_NEAR(ahead.z, 0, 1e-6f);
}

TEST(VisibilityCamera, SidePlanesBoundTheScreenRectangle) {
    CVisibilityCamera c;
    lookAlongX(c);
    CVector n[4];
    float dist[4];
    c.getSideClipPlanesFor2DRegion(160, 120, 480, 360, n, dist);
    // The normals point inward: a point ahead through the rectangle's middle is
    // in front of every plane; one through each edge's outside is behind
    // exactly that plane.
    const CVector inside = c.screenToWorld(320, 240, 100);
    for (int i = 0; i < 4; ++i) EXPECT_GT(n[i] * inside - dist[i], 0) << i;
    const CVector outside[4] = {c.screenToWorld(100, 240, 100), c.screenToWorld(320, 60, 100),
                                c.screenToWorld(540, 240, 100), c.screenToWorld(320, 420, 100)};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(n[k] * outside[i] - dist[k] < 0, i == k) << i << " " << k;
}

TEST(VisibilityCamera, VolumesHoldWhatIsAheadAndNothingBehind) {
    CVisibilityCamera c;
    lookAlongX(c);
    CPortalVisibility* vis = new CPortalVisibility;
    vis->camera = c;
    vis->setClipRegion2D(0, 0, 640, 480);
    for (int kind = 0; kind < 3; ++kind) {
        CConvexPolyhedron poly;
        if (kind == 2)
            vis->get3DClipVolumeFrom2DClipRegion(&poly);
        else
            vis->get3DClipVolumeFromViewFrustum(&poly, kind == 1);
        CClipVolume v;
        ASSERT_GT(v.setup(poly), 0) << kind;
        EXPECT_FALSE(v.trivialRejectSphere(kEye + CVector(50, 0, 0), 1)) << kind;
        EXPECT_TRUE(v.trivialRejectSphere(kEye + CVector(-50, 0, 0), 1)) << kind;
        EXPECT_TRUE(v.trivialRejectSphere(kEye + CVector(2000, 0, 0), 1)) << kind;
    }
    delete vis;
}

TEST(VisibilityCamera, TakesAndGivesBackTheRenderersCamera) {
    CMini3D::setWindow(10, 20, 330, 260);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoomValues(1.5f, 2.0f);
    CMini3D::setNearFarClippingPlane(0.5f, 900);
    CMini3D::setViewPosition(kEye);
    CMini3D::setViewOrientation(kLookAlongX);
    CVisibilityCamera c;
    c.setCameraFromMini3D();
    EXPECT_EQ(c.winX1, 10);
    EXPECT_EQ(c.winY2, 260);
    EXPECT_EQ(c.centerX, 170);
    EXPECT_EQ(c.negHalfHeight, -120);
    EXPECT_EQ(c.zoomY, 2.0f);
    EXPECT_EQ(c.farClip, 900);
    EXPECT_EQ(c.position.z, kEye.z);
    EXPECT_EQ(c.orientation.m2, 1);
    // The far plane holds the point 900 feet ahead.
    EXPECT_NEAR(c.farPlaneNormal * (kEye + CVector(900, 0, 0)), c.farPlaneDistance, 1e-3f);

    c.setWindow(0, 0, 640, 480);
    c.setProjection(0, 1, 1, 0.25f, 1000);
    c.setCameraToMini3D();
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 640);
    EXPECT_EQ(CMini3D::farClip, 1000);
    EXPECT_EQ(CMini3D::zoomY, 1);
}

TEST_F(VisibilityTest, TheFloodSeesThroughDoorwaysAndNarrowsAtEach) {
    ASSERT_TRUE(readSet(testsupport::buildSetFile(fiveRooms())));
    pass();
    EXPECT_EQ(vis.cameraRoom, kA);
    EXPECT_EQ(visibleRooms(), (std::vector<int>{kA, kB, kC}));
    // Behind the eye and wholly left of the screen: rejected while projecting.
    EXPECT_EQ(vis.roomRecords[kD].state, CPortalVisibility::kNotVisible);
    EXPECT_EQ(vis.roomRecords[kE].state, CPortalVisibility::kNotVisible);
    // The doorway to E is on the screen and seen; E itself is never reached.
    EXPECT_EQ(vis.doorwayRecords[kDoorBE].state, CPortalVisibility::kVisible);
    // C is seen only through the window: 10 feet square at 75 feet.
    const SVisRect& c = vis.roomRecords[kC].visible;
    EXPECT_NEAR(c.x0, 320 - 320 * 5.0f / 75, 1e-3f);
    EXPECT_NEAR(c.x1, 320 + 320 * 5.0f / 75, 1e-3f);
    EXPECT_NEAR(c.y0, 240 - 240 * 5.0f / 75, 1e-3f);
    EXPECT_NEAR(c.y1, 240 + 240 * 5.0f / 75, 1e-3f);
    // B is seen through the whole wall, which fills the screen from 35 feet.
    const SVisRect& b = vis.roomRecords[kB].visible;
    EXPECT_LT(b.x0, c.x0);
    EXPECT_GT(b.x1, c.x1);
    // The actor rooms: the eye's room and its PVS as stored.
    ASSERT_EQ(vis.numActorRooms, 8);
    EXPECT_EQ(vis.actorRooms[0], kA);
    EXPECT_EQ(vis.actorRooms[5], kDoor | kDoorAB);
    // The side planes of C's rectangle hold a point seen through the window and
    // not one beside it.
    const auto insideC = [&](const CVector& p) {
        for (int i = 0; i < 4; ++i)
            if (vis.roomRecords[kC].clipNormals[i] * p - vis.roomRecords[kC].clipDistances[i] < 0)
                return false;
        return true;
    };
    EXPECT_TRUE(insideC({100, 5, 20}));
    EXPECT_FALSE(insideC({100, 5, 35}));

    vis.copyToPortalGlobals();
    EXPECT_EQ(gPortalSet->cameraRoom, kA);
    ASSERT_EQ(gPortalSet->numVisibleRooms, 3);
    EXPECT_EQ(gPortalSet->visibleRooms[2], kC);
}

TEST_F(VisibilityTest, AClosedDoorwayStopsTheFlood) {
    ASSERT_TRUE(readSet(testsupport::buildSetFile(fiveRooms(true))));
    pass();
    EXPECT_EQ(visibleRooms(), (std::vector<int>{kA, kB}));
    EXPECT_EQ(vis.doorwayRecords[kDoorBC].state, CPortalVisibility::kNotVisible);
    EXPECT_EQ(vis.roomRecords[kC].state, CPortalVisibility::kInPvs);
}

TEST_F(VisibilityTest, PvsEntriesNamingNothingArePassedOver) {
    SetDesc d = fiveRooms();
    d.rooms[kA].pvs.insert(d.rooms[kA].pvs.begin(), {-3, 5, 511, kDoor | 3, kDoor | 999, kDoor | 0x7FFFFFFF});
    ASSERT_TRUE(readSet(testsupport::buildSetFile(d)));
    pass();
    EXPECT_EQ(visibleRooms(), (std::vector<int>{kA, kB, kC}));
}

TEST_F(VisibilityTest, WithoutAnEyeRoomEveryRoomInTheFrustumIsVisible) {
    ASSERT_TRUE(readSet(testsupport::buildSetFile(fiveRooms(true))));
    lookAlongX(vis.camera);
    vis.setVisPos(kEye);
    vis.cameraRoom = -1;
    vis.setDefaultClipRegion2D();
    CConvexPolyhedron frustum;
    vis.get3DClipVolumeFromViewFrustum(&frustum, false);
    vis.viewClipVolume.setup(frustum);
    vis.computeVisibility();
    // The closed window no longer matters; D (behind) and E (beside) are outside.
    EXPECT_EQ(visibleRooms(), (std::vector<int>{kA, kB, kC}));
    ASSERT_EQ(vis.numActorRooms, 3);
    EXPECT_EQ(vis.actorRooms[2], kC);
    const SVisRect& c = vis.roomRecords[kC].visible;
    EXPECT_EQ(c.x0, 0);
    EXPECT_EQ(c.x1, 640);
    // The visible volume is the rooms' box cut by the frustum: it holds C and
    // not D.
    EXPECT_FALSE(vis.visibleVolume.trivialRejectSphere({100, 5, 20}, 1));
    EXPECT_TRUE(vis.visibleVolume.trivialRejectSphere({-20, 5, 20}, 1));
}

TEST_F(VisibilityTest, ARoomWithoutPortalCullingSeesItsPvsInTheFrustum) {
    SetDesc d = fiveRooms(true);
    d.rooms[kA].noPortalCulling = true;
    ASSERT_TRUE(readSet(testsupport::buildSetFile(d)));
    pass();
    EXPECT_EQ(visibleRooms(), (std::vector<int>{kA, kB, kC}));
}

TEST_F(VisibilityTest, BoxesAreCulledByTheRoomRectanglesTheyFallIn) {
    ASSERT_TRUE(readSet(testsupport::buildSetFile(fiveRooms())));
    pass();
    const CMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        const char* what;
        CVector centre;
        float half;
        bool culled;
    };
    const Case cases[] = {
        {"in C through the window", {100, 5, 20}, 1, false},
        {"in C beside the window", {100, 5, 35}, 1, true},
        {"in B", {60, 5, 35}, 1, false},
        {"behind the eye", {-20, 5, 20}, 1, true},
        {"around the eye", kEye, 2, false},
        {"in E, off the screen", {60, 5, 220}, 1, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(gPortalSet->cullOrientedBoxWithPortalVisibility(k.centre, identity,
                                                                  {k.half, k.half, k.half}, 0, &vis),
                  k.culled)
            << k.what;
    // A box spanning a room plane is seen when either side sees it.
    EXPECT_FALSE(gPortalSet->cullOrientedBoxWithPortalVisibility({80, 5, 35}, identity, {25, 1, 1}, 0, &vis));
}

TEST_F(VisibilityTest, TheSetsOwnPassTakesTheRenderersCameraAndFillsTheRoomList) {
    ASSERT_TRUE(readSet(testsupport::buildSetFile(fiveRooms())));
    CVisibilityCamera c;
    lookAlongX(c);
    c.setCameraToMini3D();
    const CPortalVisibility* v = gPortalSet->computeVis(nullptr);
    EXPECT_EQ(gPortalSet->cameraRoom, kA);
    ASSERT_EQ(gPortalSet->numVisibleRooms, 3);
    EXPECT_EQ(gPortalSet->visibleRooms[1], kB);
    EXPECT_EQ(v->numVisibleRooms, 3);
    // A point of its own: the eye in B, whose PVS lists nothing.
    const CVector inB{60, 5, 20};
    gPortalSet->computeVisibleRoomList(&inB, 0);
    EXPECT_EQ(gPortalSet->cameraRoom, kB);
    EXPECT_EQ(gPortalSet->numVisibleRooms, 1);
}

} // namespace
} // namespace world_visibility_test
