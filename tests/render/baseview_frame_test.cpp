// A view building its frame on the scene fixture: far clip, the order of its
// steps, scenes and their order, the outdoor light, the shadow scene's
// casters, room masks and the sort of the camera scene.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/baseview.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/mini3d.h"
#include "tests/support/scene_fixture.h"
#include "world/portal.h"

namespace render_baseview_frame_test {
namespace {

constexpr float kHalfPi = 1.5707964f;

// A view in room 0 of the fixture, 5 feet up, looking along +x.
void placeView(CBaseView& view, const CVector& at = CVector(5, 5, 20)) {
    view.setWindow(0, 0, 640, 480);
    view.position = at;
    // The camera scene's visibility pass starts from the listening point, so it has to move
    // together with the camera.
    view.listenerPoint = at;
    view.orientation = CEulerAngles(0, kHalfPi, 0);
}

// Holds the list and takes care of the world: load() may be called several times in a test, and
// TearDown unloads what is left. The fog handler is static, so it is saved and restored around
// each test.
class BaseViewFrame : public testing::Test {
protected:
    void SetUp() override {
        savedFog = CMini3D::underwaterFog;
        CMini3D::underwaterFog = nullptr; // no water in these worlds
    }
    void TearDown() override {
        CMini3D::underwaterFog = savedFog;
        testsupport::unloadSceneWorld();
    }
    void load(const testsupport::SceneWorld& world) {
        std::string error;
        // A failed assertion here leaves load() but not the test that called it, which goes on
        // without a world.
        ASSERT_TRUE(testsupport::loadSceneWorld(world, error)) << error;
    }

    bool (*savedFog)(int&, int&, int&, float&, float&, float&) = nullptr;
    CDisplayList list;
};

TEST_F(BaseViewFrame, TheFarClipFollowsTheWorldsSizeAndAThickFogThatEndsBeyondTheNearPlane) {
    // Comparisons of order with a NaN are false, so a fog end of NaN must fall through to the
    // world's own far clip.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The diagonal of the square room is held between 2048 and 30000: size 100 gives 141 and is
    // raised to 2048, 15000 gives 21213, and 40000 gives 56569 and is cut to 30000. A fog shortens
    // this when its amount reaches 1 and its end lies past the near plane at 0.25 but before that
    // far clip.
    struct Case {
        const char* what;
        float worldSize;
        uint32_t fogOn;
        float amount, end;
        float far;
    } const cases[] = {
        {"a small world keeps the least far clip", 100, 0, 1.0f, 500, 2048},
        {"a huge world is held to the most", 40000, 0, 1.0f, 500, 30000},
        {"a world in between reaches its diagonal", 15000, 0, 1.0f, 500, 21213.213f},
        {"a thin fog does not end the view", 100, 1, 0.9f, 500, 2048},
        {"a thick fog does", 100, 1, 1.0f, 500, 500},
        {"a thick fog beyond the world's reach does not", 100, 1, 1.0f, 3000, 2048},
        {"a fog just beyond the near plane", 100, 1, 1.0f, 0.3f, 0.3f},
        {"a fog ending at the near plane", 100, 1, 1.0f, 0.25f, 2048},
        {"a fog ending at the eye", 100, 1, 1.0f, 0.0f, 2048},
        {"a fog ending nowhere", 100, 1, 1.0f, nan, 2048},
    };
    for (const Case& c : cases) {
        testsupport::SceneWorld world;
        world.roomSize = c.worldSize;
        load(world);
        // The fog fields belong to the portal set, so they are set after the case's world is
        // loaded.
        gPortalSet->fogEnabled = c.fogOn;
        gPortalSet->fogEnd = c.end;
        gPortalSet->fogMax = c.amount;
        CBaseView view;
        placeView(view);
        // The list is shared by the cases and setupViewSettings() is called on its own here, so
        // without the reset the scene count of 1 could not be relied on.
        list.reset();
        view.setupViewSettings(list);
        EXPECT_NEAR(CMini3D::farClip, c.far, 0.01f) << c.what;
        EXPECT_EQ(CMini3D::nearClip, 0.25f) << c.what;
        EXPECT_EQ(list.sceneCount, 1) << c.what;
        EXPECT_EQ(list.scenes[0].view, &view) << c.what;
        EXPECT_EQ(list.view, &view) << c.what;
        EXPECT_NEAR(list.scenes[0].camera.farClip, c.far, 0.01f)
            << "the camera scene takes the renderer's camera";
    }
}

TEST_F(BaseViewFrame, UnderWaterTheWatersFogDecides) {
    testsupport::SceneWorld world;
    world.roomSize = 100;
    load(world);
    gPortalSet->fogMax = 0.5f; // the world's own fog is thin
    // Answering true makes the water's fog count. Its full amount and its end at 60 feet bring the
    // far clip down from the 2048 that a world of this size would give.
    CMini3D::underwaterFog = [](int& r, int& g, int& b, float& start, float& end, float& amount) {
        r = g = b = 0;
        start = 1, end = 60, amount = 1.0f;
        return true;
    };
    CBaseView view;
    placeView(view);
    view.setupViewSettings(list);
    EXPECT_EQ(CMini3D::farClip, 60.0f);
}

// A view that notes each step of building its frame.
class StepView : public CBaseView {
public:
    void setupViewSettings(CDisplayList& l) override {
        // Each override notes its name first and then runs the base step, so the record follows
        // the order of the calls while the frame is still built in full.
        note("setupViewSettings"), CBaseView::setupViewSettings(l);
    }
    void computeVisibility(CDisplayList& l) override {
        note("computeVisibility"), CBaseView::computeVisibility(l);
    }
    void setupRTTScenes(CDisplayList& l) override { note("setupRTTScenes"), CBaseView::setupRTTScenes(l); }
    void computeRTTSceneVisibility(CDisplayList& l) override {
        note("computeRTTSceneVisibility"), CBaseView::computeRTTSceneVisibility(l);
    }
    void computeVisibleVolume(CDisplayList& l) override {
        note("computeVisibleVolume"), CBaseView::computeVisibleVolume(l);
    }
    void computeVisibleLightList(CDisplayList& l) override {
        note("computeVisibleLightList"), CBaseView::computeVisibleLightList(l);
    }
    void computeMasterClipVolume(CDisplayList& l) override {
        note("computeMasterClipVolume"), CBaseView::computeMasterClipVolume(l);
    }
    void setupShadowMapScenes(CDisplayList& l) override {
        note("setupShadowMapScenes"), CBaseView::setupShadowMapScenes(l);
    }
    void computeShadowSceneVisibility(CDisplayList& l) override {
        // The base step goes first, as it fills in the rooms the light sees; the extra ones are
        // appended behind them. The shadow scene is reached as the last in the list, which holds
        // because it is added after the camera's and the gizmos'.
        note("computeShadowSceneVisibility"), CBaseView::computeShadowSceneVisibility(l);
        for (int i = 0; i < extraRoomCount; ++i) {
            CDisplayListScene& shadow = l.scenes[l.sceneCount - 1];
            shadow.visibleRooms[shadow.numVisibleRooms++] = extraRooms[i];
        }
    }
    void addToDisplayList(CDisplayList& l) override {
        note("addToDisplayList"), CBaseView::addToDisplayList(l);
    }

    void note(const char* step) { steps.push_back(step); }
    std::vector<std::string> steps;
    // Rooms the shadow scene is made to see besides the world's.
    int extraRooms[4] = {};
    // Zero unless a test sets it, so the other tests get the base behaviour unchanged.
    int extraRoomCount = 0;
};

TEST_F(BaseViewFrame, TheFrameIsBuiltInItsStepsOrder) {
    load({});
    StepView view;
    placeView(view);
    view.createDisplayList(list);
    const std::vector<std::string> want = {
        "setupViewSettings",         "computeVisibility",       "setupRTTScenes",
        "computeRTTSceneVisibility", "computeVisibleVolume",    "computeVisibleLightList",
        "setupShadowMapScenes",      "computeMasterClipVolume", "computeShadowSceneVisibility",
        "addToDisplayList"};
    // Comparing the whole list catches a step that is missing or called twice as well as one out
    // of place.
    EXPECT_EQ(view.steps, want);
    EXPECT_EQ(list.scenes[0].type, CDisplayListScene::kTypeCamera);
    EXPECT_EQ(list.scenes[0].cameraRoom, 0) << "the camera scene's pass ran from the listening point";
}

TEST_F(BaseViewFrame, RoomsOutsideTheMaskTableMarkNothing) {
    load({});
    StepView view;
    placeView(view);
    // Values on both sides of the table: just before it, just past it, its last valid entry, and
    // one far away. Just the valid entry may leave a mark.
    view.extraRooms[0] = -1;
    view.extraRooms[1] = CDisplayList::kMaxRooms;
    view.extraRooms[2] = CDisplayList::kMaxRooms - 1;
    view.extraRooms[3] = 1 << 30;
    view.extraRoomCount = 4;
    // Given a known value first, so that a mark written beside the table would show.
    list.postProcessing = 0;
    view.createDisplayList(list);
    // The last room was added to the shadow scene alone, so it carries the light's bit, 4, without
    // the camera's bit, 1. Room 0 is seen by both and holds 5.
    EXPECT_EQ(list.roomMask[CDisplayList::kMaxRooms - 1], 4)
        << "the last room of the table, seen by the light";
    EXPECT_EQ(list.roomMask[0], 1 | 4) << "the camera's room, seen by the camera and the light";
    // The bytes on either side of the table are the list's own.
    EXPECT_EQ(list.postProcessing, 0);
    EXPECT_EQ(list.renderOptions.lightingMode, view.renderOptions.lightingMode);
}

TEST_F(BaseViewFrame, TheOutdoorLightShinesWhenASceneSeesTheOutdoorsAndItIsNotBlack) {
    // The light needs both an outdoor room in sight and a moon with some colour. The shadow
    // scene's rooms do not depend on this: under a black moon room 0 is kept, and the outdoor room
    // that is out of sight is kept too.
    struct Case {
        const char* what;
        std::vector<bool> outdoor;
        std::array<int32_t, 3> moon;
        bool active;
        std::vector<int> shadowRooms; // what the shadow scene keeps
    } const cases[] = {
        {"outdoors under a moon", {true}, {200, 200, 180}, true, {0}},
        {"indoors under a moon", {false}, {200, 200, 180}, false, {}},
        {"outdoors under a black moon", {true}, {0, 0, 0}, false, {0}},
        {"indoors, an outdoor room out of sight", {false, true}, {0, 0, 9}, false, {1}},
        {"indoors beside indoors", {false, false}, {200, 200, 180}, false, {}},
    };
    for (const Case& c : cases) {
        testsupport::SceneWorld world;
        world.outdoor = c.outdoor;
        world.moonColor = c.moon;
        load(world);
        CBaseView view;
        placeView(view);
        // The same list serves all the cases without a reset, so the scene count of 2 below also
        // shows that building a frame starts the list afresh.
        view.createDisplayList(list);
        EXPECT_EQ(list.outdoorLightActive, c.active) << c.what;
        // The shadow scene is there every frame, last, with the outdoor light.
        ASSERT_EQ(list.sceneCount, 2) << c.what;
        const CDisplayListScene& shadow = list.scenes[1];
        EXPECT_EQ(shadow.type, CDisplayListScene::kTypeShadow) << c.what;
        EXPECT_EQ(shadow.light, &list.outdoorLight.lights[0]) << c.what;
        EXPECT_EQ(shadow.view, &view) << c.what;
        // The visible part of the room array is turned into a vector, so the number of rooms and
        // their order are compared together.
        EXPECT_EQ(std::vector<int>(shadow.visibleRooms, shadow.visibleRooms + shadow.numVisibleRooms),
                  c.shadowRooms)
            << c.what << ": only outdoor rooms";
        EXPECT_EQ(list.rttSceneCount, 0) << c.what;
    }
}

TEST_F(BaseViewFrame, ScenesAreDrawnGizmosFirstThenTheCameraThenTheLights) {
    // Three bare scenes, told apart here by their pointers: one with a mirror gizmo, one with a
    // light, and the camera's with neither.
    CDisplayListScene* camera = list.appendScene();
    CDisplayListScene* mirror = list.appendScene();
    CDisplayListScene* shadow = list.appendScene();
    int gizmo = 0;
    // The address of an int serves as a gizmo that is merely present; the ordering has to work
    // from the pointer not being null, without looking inside.
    mirror->mirrorGizmo = reinterpret_cast<CMirrorGizmo*>(&gizmo);
    shadow->light = &list.outdoorLight.lights[0];
    CBaseView view;
    view.computeSceneRenderList(list);
    EXPECT_EQ(list.sceneRenderList[0], mirror);
    EXPECT_EQ(list.sceneRenderList[1], camera);
    EXPECT_EQ(list.sceneRenderList[2], shadow);
}

// Gizmo managers that would take every scene they are offered.
int sMirrorCalls = 0, sRTTCalls = 0;
// Takes one scene when called and reports it, so a second manager asked after it would want the
// next. The counter shows whether the view asked at all.
int greedyMirrors(CDisplayList& list) {
    ++sMirrorCalls;
    list.appendScene()->type = CDisplayListScene::kTypeMirror;
    return 1;
}
int greedyRTT(CDisplayList& list) {
    ++sRTTCalls;
    list.appendScene()->type = CDisplayListScene::kTypeRenderToTexture;
    return 1;
}

TEST_F(BaseViewFrame, GizmosLeaveTheShadowSceneItsPlace) {
    load({});
    // The handlers are put back straight after the frame is built, before the assertions, since a
    // failing ASSERT leaves the test at once and would leave the greedy ones in place.
    const SViewWorld saved = CBaseView::world;
    CBaseView::world.addMirrorScenes = greedyMirrors;
    CBaseView::world.addRTTScenes = greedyRTT;
    sMirrorCalls = sRTTCalls = 0;
    CBaseView view;
    placeView(view);
    view.createDisplayList(list);
    CBaseView::world = saved;
    EXPECT_EQ(sMirrorCalls, 1);
    EXPECT_EQ(sRTTCalls, 0) << "one scene was left: the light's";
    // The mirror's scene is counted here although it came from the mirror manager; the camera's
    // and the light's are not.
    EXPECT_EQ(list.rttSceneCount, 1);
    ASSERT_EQ(list.sceneCount, 3);
    EXPECT_EQ(list.scenes[1].type, CDisplayListScene::kTypeMirror);
    EXPECT_EQ(list.scenes[2].type, CDisplayListScene::kTypeShadow);
}

TEST_F(BaseViewFrame, TheLightsCastersAreTheShadowNodesItCastsFor) {
    load({});
    CBaseView view;
    placeView(view);
    view.createDisplayList(list);
    // Nodes before this index came from the world. The test's own begin here, which lets collect()
    // tell the two apart.
    const int before = list.nodeCount;
    CDisplayListNode* actor =
        testsupport::addSceneNode(list, CVector(20, 2, 20), CVector(1, 1, 1), eDLOpaque | eDLCastsShadow);
    // Casts a shadow but belongs to the set, so it is left out until the light is told to shadow
    // the set as well.
    CDisplayListNode* set = testsupport::addSceneNode(list, CVector(25, 2, 20), CVector(1, 1, 1),
                                                      eDLOpaque | eDLCastsShadow | eDLSetGeometry);
    testsupport::addSceneNode(list, CVector(30, 2, 20), CVector(1, 1, 1), eDLOpaque);
    // Carries no opaque flag: casting a shadow is enough to be taken. It stands nearer the camera
    // than the first actor yet must come after it, since casters are not sorted by distance.
    CDisplayListNode* second =
        testsupport::addSceneNode(list, CVector(10, 2, 10), CVector(1, 1, 1), eDLCastsShadow);
    // Has the right flags, but at x = 500 it lies outside what the light covers.
    CDisplayListNode* outside =
        testsupport::addSceneNode(list, CVector(500, 2, 20), CVector(1, 1, 1), eDLOpaque | eDLCastsShadow);
    ASSERT_EQ(list.nodeCount, before + 5);
    ASSERT_TRUE(actor && set && second && outside);
    CDisplayListScene& shadow = list.scenes[1];
    view.cullAndSortSceneDisplayLists(list);
    // The casters the test queued (the world's set has its own).
    std::vector<CDisplayListNode*> taken;
    // The nodes lie in one array, so comparing addresses is enough to leave out those queued
    // before the test's own.
    auto collect = [&] {
        taken.clear();
        for (int i = 0; i < shadow.count; ++i)
            if (shadow.sortArray[i].node >= &list.nodes[before]) taken.push_back(shadow.sortArray[i].node);
    };
    collect();
    EXPECT_EQ(taken, (std::vector<CDisplayListNode*>{actor, second})) << "actors only, in list order";
    // With all keys equal the sort has nothing to reorder, and the casters stay as they were
    // queued.
    for (int i = 0; i < shadow.count; ++i) EXPECT_EQ(shadow.sortArray[i].key, 0.0f);

    // A light that also shadows the set takes the set's casters.
    list.outdoorLight.lights[0].castSetShadows = 1;
    // Culling again fills the scene's array anew, so the casters of the first run do not appear
    // twice.
    view.cullAndSortSceneDisplayLists(list);
    collect();
    EXPECT_EQ(taken, (std::vector<CDisplayListNode*>{actor, set, second}));
}

TEST_F(BaseViewFrame, TheCameraSceneDrawsOpaqueNearFirstAndTranslucentFarFirst) {
    testsupport::SceneWorld world;
    world.roomSize = 200;
    load(world);
    // A fog ending 50 feet out brings the far clip in.
    gPortalSet->fogEnd = 50;
    gPortalSet->fogMax = 1;
    CBaseView view;
    placeView(view, CVector(5, 5, 100));
    view.createDisplayList(list);
    // The keys below are all measured back from this far clip, so the test stops here if the fog
    // did not bring it to 50.
    ASSERT_EQ(list.scenes[0].camera.farClip, 50.0f);
    const CVector half(0.5f, 0.5f, 0.5f);
    // The key is the far clip less the distance to the box's near face, made negative for opaque
    // nodes. A face 10 feet out gives 50 - 10 = 40: -40 when opaque, 40 when translucent, and 42.5
    // with a bias of 2.5. That difference is held to at least 1, so a face at 49.25 gives -1 and
    // not -0.75. Sorting upwards therefore puts opaque nodes first, nearest leading, and
    // translucent ones after, farthest leading.
    struct Case {
        const char* what;
        float ahead; // the box's centre this far along the view
        int flags;
        float bias;
        float key;
    } const cases[] = {
        {"opaque 10 feet out", 10.5f, eDLOpaque, 0, -40.0f},
        {"opaque 5 feet out", 5.5f, eDLOpaque, 0, -45.0f},
        {"translucent 5 feet out", 5.5f, eDLTranslucent, 0, 45.0f},
        {"translucent 10 feet out", 10.5f, eDLTranslucent, 0, 40.0f},
        {"translucent 10 feet out, biased", 10.5f, eDLTranslucent, 2.5f, 42.5f},
        {"opaque and translucent", 20.5f, eDLOpaque | eDLTranslucent, 0, 30.0f},
        {"opaque just over a foot inside the far clip", 49.25f, eDLOpaque, 0, -1.25f},
        {"opaque under a foot inside the far clip", 49.75f, eDLOpaque, 0, -1.0f},
        {"opaque reaching past the far clip", 50.25f, eDLOpaque, 0, -1.0f},
        {"the camera inside the box", 0.0f, eDLOpaque, 0, -50.0f},
        {"planar: the centre's depth less the radius", 12.0f, eDLOpaque | eDLPlanarSort, 0,
         -(50.0f - (7.0f - 0.8660254f))},
    };
    // Filled in step with the cases, so an index means the same in both.
    std::vector<CDisplayListNode*> nodes;
    for (const Case& c : cases) {
        CDisplayListNode* n =
            testsupport::addSceneNode(list, CVector(5 + c.ahead, 5, 100), half, c.flags, c.bias);
        ASSERT_NE(n, nullptr) << c.what;
        nodes.push_back(n);
    }
    // The planar node stands 7 feet ahead, its box sideways.
    nodes.back()->centre = CVector(12, 5, 103);
    view.cullAndSortSceneDisplayLists(list);
    const CDisplayListScene& scene = list.scenes[0];
    for (size_t i = 0; i < nodes.size(); ++i) {
        bool found = false;
        // The scene holds the world's nodes as well, so each of the test's is searched for by its
        // address.
        for (int k = 0; k < scene.count; ++k) {
            if (scene.sortArray[k].node != nodes[i]) continue;
            found = true;
            EXPECT_NEAR(scene.sortArray[k].key, cases[i].key, 1e-3f) << cases[i].what;
        }
        EXPECT_TRUE(found) << cases[i].what;
    }
    // This check runs over the whole array, the world's own nodes included.
    for (int k = 1; k < scene.count; ++k)
        EXPECT_LE(scene.sortArray[k - 1].key, scene.sortArray[k].key) << "sorted, smallest first";
    // Equal keys keep the list's order.
    int at = -1, beyond = -1;
    // Nodes 7 and 8 both have their keys held at -1, so the sort cannot tell them apart and their
    // order in the list has to decide.
    for (int k = 0; k < scene.count; ++k) {
        if (scene.sortArray[k].node == nodes[7]) at = k;
        if (scene.sortArray[k].node == nodes[8]) beyond = k;
    }
    EXPECT_EQ(beyond, at + 1);
    // A result of 0 shows that the comparison itself does not break the tie; keeping the order is
    // up to the sort.
    EXPECT_EQ(CBaseView::displayListSortFunc(&scene.sortArray[at], &scene.sortArray[beyond]), 0);
}

TEST_F(BaseViewFrame, TheDebugDrawingIsTheRegisteredOnesWithPhysicsOnlyOnRequest) {
    load({});
    CBaseView view;
    placeView(view);
    view.createDisplayList(list);
    ASSERT_NE(CBaseView::world.addDebugToDisplayList, nullptr) << "registered among the engine's handlers";
    // Without the physics switch the debug drawing queues no 3-D primitive.
    const int before = list.nodeCount;
    view.physicsDebug = 0;
    view.addDebugToDisplayList(list);
    EXPECT_EQ(list.nodeCount, before);
    // Static, because the handler that counts captures nothing. It is set to 0 in a separate
    // statement, so that a repeated run of the test starts from zero too.
    static int calls;
    calls = 0;
    const SViewWorld saved = CBaseView::world;
    // The replacement queues nothing, so the nodes counted from here on come from the editor tools
    // alone.
    CBaseView::world.addDebugToDisplayList = [](CDisplayList&) { ++calls; };
    view.addDebugToDisplayList(list);
    EXPECT_EQ(calls, 1);

    // The editor tools' queued calls (the script's spheres, lines and texts)
    // are drawn with the debug drawing, each as one node while it is queued.
    gEd->clearQueuedRenderCalls();
    gEd->queueSphere(CVector(5, 5, 30), 1.0f, 0, 0xFFFF0000u, 2, "probe sphere");
    gEd->queueLine(CVector(5, 5, 30), CVector(5, 6, 30), 0xFF00FF00u, 2, "probe line");
    // Taken after the two calls are queued: queuing them leaves the list alone until the debug
    // drawing runs.
    const int withoutCalls = list.nodeCount;
    view.addDebugToDisplayList(list);
    EXPECT_EQ(list.nodeCount, withoutCalls + 2);
    EXPECT_EQ(calls, 2);
    gEd->clearQueuedRenderCalls();
    view.addDebugToDisplayList(list);
    // The two nodes from the earlier call are still in the list, so an unchanged count means that
    // the emptied queue added none.
    EXPECT_EQ(list.nodeCount, withoutCalls + 2);
    CBaseView::world = saved;
}

TEST(BaseViewSort, TheSortFunctionOrdersByKey) {
    // The entries have no nodes, so the order has to come from the keys alone.
    CDisplayListScene::SSortEntry a{nullptr, -1.0f}, b{nullptr, 2.0f};
    EXPECT_EQ(CBaseView::displayListSortFunc(&a, &b), -1);
    EXPECT_EQ(CBaseView::displayListSortFunc(&b, &a), 1);
    EXPECT_EQ(CBaseView::displayListSortFunc(&a, &a), 0);
}

} // namespace
} // namespace render_baseview_frame_test
