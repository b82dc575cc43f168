// Render-to-texture gizmos and their manager on the scene fixture: which
// gizmo renders (the first that qualifies, by the visibility of the actors
// tied to it), its scene's view, references and their limits, and a tied
// actor that is deleted.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "actors/rtt_gizmo.h"
#include "collision/collide_main.h"
#include "core/strlist.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/texture.h"
#include "tests/support/scene_fixture.h"

namespace actors_rtt_gizmo_test {
namespace {

// Heading pi / 2 looks along +x and -pi / 2 along -x. The camera stands at x = 5, so the point at
// x = 25 is in front of it and the one at x = 2 behind.
constexpr float kHalfPi = 1.5707964f;
const CVector kEye(5, 5, 20);
const CVector kInView(25, 5, 20);   // straight ahead of the camera
const CVector kOutOfView(2, 5, 20); // behind it

// A gizmo whose view is a fixed one, not its own pose.
class CFixedViewGizmo : public CRTTGizmo {
public:
    // Position and orientation both differ from the pose that the test gives the gizmo, so a scene
    // built from the pose instead of these calls would show.
    CVector getViewPos(CDisplayList&) override { return CVector(10, 8, 5); }
    CMatrix getViewOrient(CDisplayList&) override {
        CMatrix m;
        m.setupToLookInDirection(CVector(0, 0, 1));
        return m;
    }
};

// One room with a camera looking along +x, a single render texture of 128 by 64 and an empty gizmo
// list. The texture table and the manager are global, so both are put in a known state here and
// restored in TearDown.
class RTTGizmo : public testing::Test {
protected:
    void SetUp() override {
        savedTextures = gSpecialTextures;
        gRTTGizmoManager->reset();
        gSpecialTextures.renderTextureCount = 1;
        gSpecialTextures.renderTextures[0] = {128, 64};
        std::string reason;
        ASSERT_TRUE(testsupport::loadSceneWorld({}, reason)) << reason; // x, z 0 to 40, y 0 to 20
        view.setWindow(0, 0, 640, 480);
        view.position = kEye;
        view.listenerPoint = kEye;
        view.orientation = CEulerAngles(0, kHalfPi, 0); // looking along +x
    }
    void TearDown() override {
        // Gizmos go before the actors they refer to. A destroyed gizmo takes itself off the
        // manager's list, so the list holds no dead entries when it is reset.
        gizmos.clear();
        actors.clear();
        gRTTGizmoManager->reset();
        gSpecialTextures = savedTextures;
        testsupport::unloadSceneWorld();
    }
    template <typename T = CRTTGizmo>
    T* gizmo(const CVector& at, float heading) {
        // Held by pointer, so that the addresses given to tests and to the manager stay valid
        // while the vector grows.
        gizmos.emplace_back(new T);
        T* g = static_cast<T*>(gizmos.back().get());
        std::snprintf(g->name, sizeof g->name, "Camera%zu", gizmos.size());
        const CEulerAngles angles(0, heading, 0);
        g->setPosEulerAngles(&at, &angles);
        DynamicString error;
        CStrList warnings;
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(g->setup(error, warnings)) << error.c_str();
        return g;
    }
    // An actor with a one-foot box at the place.
    CActor* actor(const CVector& at) {
        actors.emplace_back(new CActor);
        CActor* a = actors.back().get();
        a->setPos(&at, nullptr);
        // The box is relative to the actor, so one box serves any place.
        a->setBoundingBox(CBoundingBox3D{CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)});
        return a;
    }
    // The camera scene with its visibility, as the gizmos see it.
    void cameraScene() {
        list.reset();
        view.setupViewSettings(list);
        view.computeVisibility(list);
        list.sceneCount = 1;
    }

    SSpecialTextures savedTextures{};
    CBaseView view;
    CDisplayList list;
    std::vector<std::unique_ptr<CRTTGizmo>> gizmos;
    std::vector<std::unique_ptr<CActor>> actors;
};

TEST_F(RTTGizmo, WithoutAGizmoNoSceneIsAdded) {
    view.createDisplayList(list);
    EXPECT_EQ(list.rttSceneCount, 0);
    // The camera's scene and the shadow scene. A gizmo's scene goes between them, as the next test
    // shows.
    EXPECT_EQ(list.sceneCount, 2);
    cameraScene();
    EXPECT_EQ(gRTTGizmoManager->addScenesToDisplayList(list), 0);
}

// Both gizmos qualify, but the one listed first gets the scene and the texture, while the other
// keeps an index of -1. The scene then takes its view from the gizmo and its window from the
// texture's size.
TEST_F(RTTGizmo, TheFirstQualifyingGizmoDrawsFromItsOwnView) {
    CRTTGizmo* first = gizmo(CVector(20, 6, 20), -kHalfPi);
    CRTTGizmo* second = gizmo(CVector(30, 6, 20), -kHalfPi);
    first->addActorReference(actor(kInView));
    second->addActorReference(actor(kInView));
    view.createDisplayList(list);

    ASSERT_EQ(list.sceneCount, 3);
    EXPECT_EQ(list.rttSceneCount, 1);
    const CDisplayListScene& scene = list.scenes[1];
    EXPECT_EQ(scene.type, CDisplayListScene::kTypeRenderToTexture);
    EXPECT_EQ(scene.rttGizmo, first);
    EXPECT_EQ(list.scenes[2].type, CDisplayListScene::kTypeShadow);
    EXPECT_EQ(first->renderTextureIndex, 0);
    EXPECT_EQ(second->renderTextureIndex, -1);
    EXPECT_EQ(scene.camera.position, CVector(20, 6, 20));
    const CVector look = scene.camera.orientation.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(look.x, -1.0f, 1e-6f);
    EXPECT_NEAR(look.z, 0.0f, 1e-6f);
    EXPECT_EQ(scene.visPos, CVector(20, 6, 20)) << "rooms are found from the camera";
    EXPECT_EQ(scene.camera.winX2, 128.0f);
    EXPECT_EQ(scene.camera.winY2, 64.0f);
    EXPECT_EQ(scene.camera.nearClip, 0.25f);
    EXPECT_EQ(scene.camera.farClip, 64.0f);
    // The forward axis through the gizmo: -x at x = 20.
    EXPECT_NEAR(first->clipPlaneNormal.x, -1.0f, 1e-6f);
    // The distance is minus the normal times the gizmo's position: -(-1 * 20) = 20, so the plane
    // passes through the gizmo itself.
    EXPECT_NEAR(first->clipPlaneDistance, 20.0f, 1e-5f);
    int texture = -1;
    CVector normal(0, 0, 0);
    float distance = 0;
    // The world must be able to get texture and clip plane back from the scene alone.
    ASSERT_TRUE(CBaseView::world.getGizmoTarget(scene, &texture, &normal, &distance));
    EXPECT_EQ(texture, 0);
    EXPECT_NEAR(distance, 20.0f, 1e-5f);
}

TEST_F(RTTGizmo, TheSceneLooksFromTheGizmosViewPositionAndOrientation) {
    CFixedViewGizmo* g = gizmo<CFixedViewGizmo>(CVector(20, 6, 20), -kHalfPi);
    g->addActorReference(actor(kInView));
    view.createDisplayList(list);
    ASSERT_EQ(list.rttSceneCount, 1);
    const CDisplayListScene& scene = list.scenes[1];
    EXPECT_EQ(scene.camera.position, CVector(10, 8, 5));
    EXPECT_EQ(scene.visPos, CVector(10, 8, 5));
    const CVector look = scene.camera.orientation.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(look.z, 1.0f, 1e-6f);
    // The clip plane stays the gizmo's own forward axis.
    EXPECT_NEAR(g->clipPlaneNormal.x, -1.0f, 1e-6f);
}

// Two conditions are tested: no tied actor may be out of view, which also holds when none is tied,
// and the far clip must be above 0. A far clip of 0 or less switches the gizmo off even with its
// actor in view.
TEST_F(RTTGizmo, AGizmoRendersWhileEveryActorTiedToItIsInView) {
    const struct {
        const char* what;
        std::vector<CVector> tied;
        float farClip;
        bool renders;
    } rows[] = {
        {"no actor tied", {}, 64.0f, true},
        {"one actor in view", {kInView}, 64.0f, true},
        {"two in view", {kInView, CVector(30, 5, 22)}, 64.0f, true},
        {"one of two behind the camera", {kInView, kOutOfView}, 64.0f, false},
        {"no far clip", {kInView}, 0.0f, false},
        {"a far clip just above none", {kInView}, 0.001f, true},
        {"a negative far clip", {kInView}, -1.0f, false},
    };
    for (const auto& r : rows) {
        CRTTGizmo* g = gizmo(CVector(20, 6, 20), -kHalfPi);
        g->farClip = r.farClip;
        for (const CVector& at : r.tied) g->addActorReference(actor(at));
        // Visibility is computed after the actors are placed, since shouldRender reads it from the
        // list.
        cameraScene();
        EXPECT_EQ(g->shouldRender(list), r.renders) << r.what;
        // Each row starts with a gizmo of its own, free of the references tied before.
        gizmos.clear();
    }
}

// Being listed and being enabled are separate: disabling takes the gizmo off the list, but the
// first reference puts it back without enabling it.
TEST_F(RTTGizmo, ReferencesAreKeptOnceUpToTheTableAndTheFirstListsTheGizmo) {
    CRTTGizmo* g = gizmo(CVector(20, 6, 20), -kHalfPi);
    g->onEnabled(false);
    EXPECT_EQ(gRTTGizmoManager->gizmoCount, 0);
    CActor* a = actor(kInView);
    g->addActorReference(a);
    EXPECT_EQ(gRTTGizmoManager->gizmoCount, 1) << "listed while disabled";
    g->addActorReference(a);
    EXPECT_EQ(g->referenceCount, 1);
    // Starts at 1 because one reference is already held, which fills the table exactly.
    for (int i = 1; i < CRTTGizmo::kMaxReferences; ++i) g->addActorReference(actor(kInView));
    EXPECT_EQ(g->referenceCount, CRTTGizmo::kMaxReferences);
    // Out of view on purpose: had it been taken in, the gizmo would no longer render in the check
    // below.
    CActor* extra = actor(kOutOfView);
    g->addActorReference(extra);
    EXPECT_EQ(g->referenceCount, CRTTGizmo::kMaxReferences) << "the 65th is ignored";

    // Disabled but listed, the gizmo still renders: the enable state is not
    // asked.
    view.createDisplayList(list);
    EXPECT_EQ(list.rttSceneCount, 1);
    EXPECT_EQ(g->renderTextureIndex, 0);

    g->onEnabled(false);
    EXPECT_EQ(gRTTGizmoManager->gizmoCount, 0);
    g->onEnabled(true);
    EXPECT_EQ(gRTTGizmoManager->gizmoCount, 1);
    gizmos.clear();
    EXPECT_EQ(gRTTGizmoManager->gizmoCount, 0) << "a destroyed gizmo leaves the list";
}

// A reference does not keep its actor alive. The slot remains, but it gives null once the actor is
// deleted, and a null slot doesn't count against rendering.
TEST_F(RTTGizmo, ADeletedTiedActorIsPassedBy) {
    CRTTGizmo* g = gizmo(CVector(20, 6, 20), -kHalfPi);
    g->addActorReference(actor(kInView));
    g->addActorReference(actor(kOutOfView));
    cameraScene();
    EXPECT_FALSE(g->shouldRender(list));
    actors.pop_back(); // the one out of view is deleted
    EXPECT_TRUE(g->shouldRender(list));
    EXPECT_EQ(g->references[1].ptr(), nullptr);
}

TEST_F(RTTGizmo, TheListKeepsOrderAndLimitsAndASceneNeedsTwoFreeSlots) {
    CRTTGizmoManager& manager = *gRTTGizmoManager;
    // One more than the list can hold. The vector is never resized, so the listed addresses stay
    // good.
    std::vector<CRTTGizmo> many(CRTTGizmoManager::kMaxGizmos + 1);
    for (CRTTGizmo& g : many) manager.add(&g);
    manager.add(&many[0]);
    EXPECT_EQ(manager.gizmoCount, CRTTGizmoManager::kMaxGizmos);
    manager.remove(&many[CRTTGizmoManager::kMaxGizmos]); // never listed
    EXPECT_EQ(manager.gizmoCount, CRTTGizmoManager::kMaxGizmos);
    // Removal closes the gap and keeps the order. Order matters because the first qualifying gizmo
    // is the one that renders.
    manager.remove(&many[1]);
    EXPECT_EQ(manager.gizmos[0], &many[0]);
    EXPECT_EQ(manager.gizmos[1], &many[2]);
    // Set by hand to show that the reset clears the index in the gizmos it drops, not just the
    // list.
    many[0].renderTextureIndex = 2;
    manager.reset();
    EXPECT_EQ(manager.gizmoCount, 0);
    EXPECT_EQ(many[0].renderTextureIndex, -1);

    CRTTGizmo* g = gizmo(CVector(20, 6, 20), -kHalfPi);
    g->addActorReference(actor(kInView));
    // With one scene taken the gizmo's scene goes in and makes two. With two taken it is refused,
    // as it would leave no slot for the shadow scene that follows.
    for (const int taken : {1, 2}) {
        cameraScene();
        list.sceneCount = taken;
        EXPECT_EQ(manager.addScenesToDisplayList(list), taken == 1 ? 1 : 0) << taken;
        EXPECT_EQ(list.sceneCount, 2) << taken;
    }
}

} // namespace
} // namespace actors_rtt_gizmo_test
