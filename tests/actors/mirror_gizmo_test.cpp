// Mirror gizmos and their manager on the scene fixture: which mirror a view
// sees, the reflected scene it gets (eye, direction, projection, clip plane),
// dropped scenes, the list and its limits, the reflection texture's
// reservation, and the gizmo's box and size property.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actors/mirror_gizmo.h"
#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/texture.h"
#include "tests/support/scene_fixture.h"

namespace actors_mirror_gizmo_test {
namespace {

// As a heading, this turns the view to +x; its negative gives a mirror the normal (-1, 0, 0),
// facing back at the camera.
constexpr float kHalfPi = 1.5707964f;
// The expected reflections, distances and row positions below are worked out from this point, so
// moving it changes them all.
const CVector kEye(5, 5, 20);

// The mirror manager and the table of special textures are globals, so the fixture saves what it
// changes and puts it back. A test lists mirrors through mirror(), then either builds a whole
// frame with createDisplayList or calls the manager on a hand-made camera scene.
class MirrorGizmo : public testing::Test {
protected:
    void SetUp() override {
        savedTextures = gSpecialTextures;
        // Saved by itself because the manager's reset leaves the reserved texture index alone.
        savedIndex = gMirrorGizmoManager->textureIndex[0];
        gMirrorGizmoManager->reset();
        // The table is emptied before the reservation, so the reflection texture gets index 0, the
        // number the tests expect.
        gSpecialTextures.renderTextureCount = 0;
        gMirrorGizmoManager->setupSpecialTextures();
        std::string reason;
        ASSERT_TRUE(testsupport::loadSceneWorld({}, reason)) << reason; // x, z 0 to 40, y 0 to 20
        view.setWindow(0, 0, 640, 480);
        view.position = kEye;
        view.listenerPoint = kEye;
        view.orientation = CEulerAngles(0, kHalfPi, 0); // looking along +x
    }
    void TearDown() override {
        // The mirrors go first, since a mirror takes itself off the manager's list when destroyed;
        // the reset then clears what is left before the saved globals return.
        made.clear();
        gMirrorGizmoManager->reset();
        gMirrorGizmoManager->textureIndex[0] = savedIndex;
        gSpecialTextures = savedTextures;
        testsupport::unloadSceneWorld();
    }
    // A set-up mirror at the position facing along the heading (its normal is
    // (sin heading, 0, cos heading)), tied to one actor and enabled.
    CMirrorGizmo* mirror(const CVector& at, float heading) {
        // CreateFunc hands over a new object through a base pointer; the vector owns it from here,
        // and the tests use the plain pointer.
        made.emplace_back(static_cast<CMirrorGizmo*>(CMirrorGizmo::CreateFunc()));
        CMirrorGizmo* m = made.back().get();
        std::snprintf(m->name, sizeof m->name, "Mirror%zu", made.size());
        const CEulerAngles angles(0, heading, 0);
        m->setPosEulerAngles(&at, &angles);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(m->setup(error, warnings)) << error.c_str();
        m->referenceCount = 1; // nothing in the game ties actors to a mirror
        // This is what puts the mirror on the manager's list. The reference count has to be set
        // before it, because enabling a mirror without references does not list it.
        m->onEnabled(true);
        return m;
    }
    // The camera scene alone, its culling volume open to everything.
    void openCameraScene() {
        // With no slabs in the volume nothing is culled, so the manager's own checks of side,
        // direction and enabling alone decide the outcome.
        list.reset();
        view.setupViewSettings(list);
        list.scenes[0].frustumVolume.slabCount = 0;
    }

    SSpecialTextures savedTextures{};
    int savedIndex = 0;
    CBaseView view;
    CDisplayList list;
    std::vector<std::unique_ptr<CMirrorGizmo>> made;
};

TEST_F(MirrorGizmo, WithoutAMirrorTheFrameHasNoReflection) {
    view.createDisplayList(list);
    EXPECT_EQ(list.rttSceneCount, 0);
    // The two scenes are the camera's at 0 and the shadow's at 1.
    ASSERT_EQ(list.sceneCount, 2);
    EXPECT_EQ(list.scenes[1].type, CDisplayListScene::kTypeShadow);
    EXPECT_EQ(list.scenes[1].mirrorGizmo, nullptr);
}

TEST_F(MirrorGizmo, TheNearerOfTwoVisibleMirrorsReflectsTheCamera) {
    // The farther mirror is listed first, 30 ft from the eye against 25, so taking the first
    // candidate would give the wrong one.
    CMirrorGizmo* far = mirror(CVector(35, 5, 20), -kHalfPi);
    CMirrorGizmo* near = mirror(CVector(30, 5, 20), -kHalfPi); // listed second, nearer
    view.createDisplayList(list);

    ASSERT_EQ(list.sceneCount, 3);
    EXPECT_EQ(list.rttSceneCount, 1);
    const CDisplayListScene& scene = list.scenes[1];
    EXPECT_EQ(scene.type, CDisplayListScene::kTypeMirror);
    EXPECT_EQ(scene.mirrorGizmo, near);
    EXPECT_EQ(scene.view, &view);
    EXPECT_EQ(list.scenes[2].type, CDisplayListScene::kTypeShadow) << "the shadow scene keeps its place";
    EXPECT_EQ(near->renderTextureIndex, 0);
    // The mirror that was not chosen must have no texture, or it would show the other one's
    // reflection.
    EXPECT_EQ(far->renderTextureIndex, -1);

    // The eye (5, 5, 20) mirrored in the plane x = 30, looking back along -x.
    EXPECT_NEAR(scene.camera.position.x, 55.0f, 1e-4f);
    EXPECT_NEAR(scene.camera.position.y, 5.0f, 1e-4f);
    EXPECT_NEAR(scene.camera.position.z, 20.0f, 1e-4f);
    const CVector look = scene.camera.orientation.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(look.x, -1.0f, 1e-5f);
    EXPECT_NEAR(look.y, 0.0f, 1e-5f);
    EXPECT_NEAR(look.z, 0.0f, 1e-5f);
    EXPECT_EQ(scene.visPos, CVector(30, 5, 20)) << "rooms are found from the mirror";
    EXPECT_EQ(scene.cameraRoom, 0);
    // The clip plane n . x + d = 0 with n = (-1, 0, 0) through x = 30.
    EXPECT_NEAR(near->clipPlaneNormal.x, -1.0f, 1e-6f);
    // On the plane, -1 * 30 + d must be 0, so d is 30.
    EXPECT_NEAR(near->clipPlaneDistance, 30.0f, 1e-4f);
    // The texture's window, near plane and the mirror's far plane.
    EXPECT_EQ(scene.camera.winX1, 0.0f);
    // The window matches the 256 by 256 texture and not the 640 by 480 view.
    EXPECT_EQ(scene.camera.winX2, 256.0f);
    EXPECT_EQ(scene.camera.winY2, 256.0f);
    EXPECT_EQ(scene.camera.nearClip, 0.25f);
    EXPECT_EQ(scene.camera.farClip, 50.0f);
    EXPECT_GT(scene.viewClipVolume.slabCount, 0);
    EXPECT_GT(scene.numVisibleRooms, 0) << "the base view computed the scene's rooms";

    // What the renderer is told to draw into and clip at.
    int texture = -7;
    // The texture starts at -7 and the normal and distance at 0, none of which is expected, so the
    // call must have written all three.
    CVector normal(0, 0, 0);
    float distance = 0;
    ASSERT_TRUE(CBaseView::world.getGizmoTarget(scene, &texture, &normal, &distance));
    EXPECT_EQ(texture, 0);
    EXPECT_NEAR(normal.x, -1.0f, 1e-6f);
    EXPECT_NEAR(distance, 30.0f, 1e-4f);
}

TEST_F(MirrorGizmo, TheProjectionKeepsAFourByThreeWidthOnWiderWindows) {
    // zoom = 28 / 18; a wider window narrows the first value by (4/3) / aspect
    // and the second stays zoom * 4/3.
    const struct {
        // At 854 by 480 the aspect is 1.779, and 1.5556 * 1.3333 / 1.779 = 1.1658. At 600 by 480,
        // narrower than 4:3, the first value is not scaled up and the second follows the aspect:
        // 1.5556 * 1.25 = 1.9444.
        float width, zoomX, zoomY;
    } rows[] = {{640, 1.5555556f, 2.0740741f}, {854, 1.1657559f, 2.0740741f}, {600, 1.5555556f, 1.9444444f}};
    for (const auto& r : rows) {
        // The mirror is made anew for each width, so one row leaves neither a listed mirror nor a
        // texture index to the next.
        made.clear();
        gMirrorGizmoManager->reset();
        view.setWindow(0, 0, r.width, 480);
        mirror(CVector(30, 5, 20), -kHalfPi);
        view.createDisplayList(list);
        ASSERT_EQ(list.rttSceneCount, 1) << r.width;
        EXPECT_NEAR(list.scenes[1].camera.zoomX, r.zoomX, 1e-5f) << r.width;
        EXPECT_NEAR(list.scenes[1].camera.zoomY, r.zoomY, 1e-5f) << r.width;
    }
}

// The first three rows show that the camera must be strictly in front: a distance of 0 does not
// count, one of 0.01 does. The cone rows place the mirror at the eye minus ten times its normal,
// so only the direction is tested, and the limit lies between the leans 0.7033 and 0.7104. The
// mirror out of view faces the camera from 19 ft, but about 52 degrees off the view direction, so
// the view volume alone rules it out.
TEST_F(MirrorGizmo, OnlyAMirrorFacingTheCameraInViewAndEnabledIsACandidate) {
    // The camera stands at (5, 5, 20) looking along +x.
    const struct {
        const char* what;
        CVector at;
        float heading;
        bool enabled;
        bool culled; // the camera scene's real view volume
        int active;
    } rows[] = {
        {"the camera in the mirror's plane", {20, 5, 20}, 0.0f, true, false, 0},
        {"the camera just in front of it", {20, 5, 19.99f}, 0.0f, true, false, 1},
        {"the camera just behind it", {20, 5, 20.01f}, 0.0f, true, false, 0},
        // Ten feet along the normal's back: the camera is in front; the
        // normal leans 0.7104 towards the view direction, then 0.7033.
        {"the camera looks away within the cone",
         {5 - 10 * 0.7103533f, 5, 20 - 10 * 0.7038453f},
         0.79f,
         true,
         false,
         0},
        {"the camera looks away just outside it",
         {5 - 10 * 0.7032794f, 5, 20 - 10 * 0.7109135f},
         0.78f,
         true,
         false,
         1},
        {"a disabled mirror", {30, 5, 20}, -kHalfPi, false, false, 0},
        {"a mirror out of view", {20, 5, 39}, kHalfPi * 2, true, true, 0},
        {"a mirror in view", {30, 5, 20}, -kHalfPi, true, true, 1},
    };
    for (const auto& r : rows) {
        made.clear();
        gMirrorGizmoManager->reset();
        CMirrorGizmo* m = mirror(r.at, r.heading);
        // The word is set directly and not through onEnabled, which would take the mirror off the
        // list. It stays listed, so the manager's own check is what must skip it.
        if (!r.enabled) m->enableWord = CActorBase::kDisabled;
        if (r.culled) {
            list.reset();
            view.setupViewSettings(list);
            view.computeVisibility(list);
            // Cuts the list back to the camera's scene, the state in which the manager is then
            // asked for more.
            list.sceneCount = 1;
        } else {
            openCameraScene();
        }
        // A stale index shows whether the manager clears it for mirrors that are not chosen.
        m->renderTextureIndex = 5;
        gMirrorGizmoManager->addScenesToDisplayList(list);
        EXPECT_EQ(gMirrorGizmoManager->activeCount, r.active) << r.what;
        if (!r.active) {
            EXPECT_EQ(m->renderTextureIndex, -1) << r.what << ": set back every frame";
        }
    }
}

TEST_F(MirrorGizmo, ASceneThatSeesNoWorldIsDroppedAndItsSlotUsedAgain) {
    CMirrorGizmo* m = mirror(CVector(30, 5, 20), -kHalfPi);
    m->farClip = 5.0f; // the reflected eye at x = 55 sees only to x = 50: outside the world
    // The mirror passes the manager's checks here; its scene falls out later, when no room is
    // found for it. The counts and the mirror's index must then go back as if it had never been
    // taken.
    view.createDisplayList(list);
    EXPECT_EQ(list.rttSceneCount, 0);
    EXPECT_EQ(m->renderTextureIndex, -1);
    ASSERT_EQ(list.sceneCount, 2);
    EXPECT_EQ(list.scenes[1].type, CDisplayListScene::kTypeShadow);
    // The slot still held the mirror from the dropped scene, so the pointer has to be cleared when
    // the slot is reused.
    EXPECT_EQ(list.scenes[1].mirrorGizmo, nullptr) << "the shadow scene took the dropped one's slot";
}

TEST_F(MirrorGizmo, NoSceneIsTakenWhenOnlyTheShadowScenesPlaceIsLeft) {
    CMirrorGizmo* m = mirror(CVector(30, 5, 20), -kHalfPi);
    for (const int taken : {1, 2}) {
        openCameraScene();
        // The count is set by hand to pretend that scenes are taken. With one taken the mirror
        // gets the second place; with two the last place is held back for the shadow scene, so
        // nothing is added and 0 is returned.
        list.sceneCount = taken;
        EXPECT_EQ(gMirrorGizmoManager->addScenesToDisplayList(list), taken == 1 ? 1 : 0) << taken;
        EXPECT_EQ(list.sceneCount, taken == 1 ? 2 : 2) << taken;
        // The same mirror is used in both rounds, so the 0 from the first has to be set back to -1
        // in the second.
        EXPECT_EQ(m->renderTextureIndex, taken == 1 ? 0 : -1) << taken;
    }
}

TEST_F(MirrorGizmo, TheListKeepsEachMirrorOnceInOrderAndResetForgetsThem) {
    CMirrorGizmo* a = mirror(CVector(30, 5, 10), -kHalfPi);
    CMirrorGizmo* b = mirror(CVector(30, 5, 20), -kHalfPi);
    CMirrorGizmo* c = mirror(CVector(30, 5, 30), -kHalfPi);
    CMirrorGizmoManager& manager = *gMirrorGizmoManager;
    manager.add(b);
    EXPECT_EQ(manager.gizmoCount, 3) << "listed once";
    // Removing a mirror that is not listed changes nothing. Destroying it at the end of the test
    // depends on that as well.
    CMirrorGizmo unlisted;
    manager.remove(&unlisted);
    EXPECT_EQ(manager.gizmoCount, 3);
    // Taken from the middle on purpose: those behind it move up and the order stays, where moving
    // the last entry into the gap could not be told apart with fewer checks.
    manager.remove(b);
    ASSERT_EQ(manager.gizmoCount, 2);
    EXPECT_EQ(manager.gizmos[0], a);
    EXPECT_EQ(manager.gizmos[1], c);

    // Disabling or losing the last reference takes a mirror out; enabling
    // with a reference puts it back.
    c->onEnabled(false);
    EXPECT_EQ(manager.gizmoCount, 1);
    c->referenceCount = 0;
    c->onEnabled(true);
    EXPECT_EQ(manager.gizmoCount, 1);
    c->referenceCount = 1;
    c->onEnabled(true);
    EXPECT_EQ(manager.gizmoCount, 2);
    // c was made last, so popping the vector destroys it, and its destructor takes it off the
    // list.
    made.pop_back(); // c destroyed
    EXPECT_EQ(manager.gizmoCount, 1);
    EXPECT_EQ(manager.gizmos[0], a);

    // Reset clears the texture index of the mirrors it forgets, so none keeps pointing at a
    // reflection that is no longer drawn.
    a->renderTextureIndex = 3;
    manager.reset();
    EXPECT_EQ(manager.gizmoCount, 0);
    EXPECT_EQ(a->renderTextureIndex, -1);
    EXPECT_EQ(manager.textureIndex[0], 0) << "the reserved texture stays";

    // One more than the list can hold. The vector gets its full size at once, so the addresses
    // given to the manager stay valid.
    std::vector<CMirrorGizmo> many(CMirrorGizmoManager::kMaxGizmos + 1);
    for (CMirrorGizmo& g : many) manager.add(&g);
    // The mirror past the limit is ignored, and the last place still holds the one that filled it.
    EXPECT_EQ(manager.gizmoCount, CMirrorGizmoManager::kMaxGizmos);
    EXPECT_EQ(manager.gizmos[CMirrorGizmoManager::kMaxGizmos - 1],
              &many[CMirrorGizmoManager::kMaxGizmos - 1]);
    // The list is emptied while the mirrors still exist, so the manager is not left with pointers
    // to destroyed objects.
    manager.reset();
}

// A count of 7 is the last that leaves a free entry; 8 and above are refused, and so is a negative
// count, which could not be an index.
TEST_F(MirrorGizmo, TheReflectionTextureIsReservedWhileTheTableHasRoom) {
    const struct {
        int count;
        bool reserved;
    } rows[] = {{0, true}, {6, true}, {7, true}, {8, false}, {31, false}, {-1, false}};
    for (const auto& r : rows) {
        // 99 is a marker: a refused reservation must leave the former index as it was.
        gMirrorGizmoManager->textureIndex[0] = 99;
        gSpecialTextures.renderTextureCount = r.count;
        // The entry is written only where the count is a real index. Its size of 1 by 1 makes sure
        // that the 256 found later comes from the reservation.
        if (r.count >= 0 && r.count < SSpecialTextures::kMaxRenderTextures)
            gSpecialTextures.renderTextures[r.count] = {1, 1};
        gMirrorGizmoManager->setupSpecialTextures();
        if (r.reserved) {
            EXPECT_EQ(gMirrorGizmoManager->textureIndex[0], r.count) << r.count;
            EXPECT_EQ(gSpecialTextures.renderTextureCount, r.count + 1) << r.count;
            EXPECT_EQ(gSpecialTextures.renderTextures[r.count].width, 256) << r.count;
            EXPECT_EQ(gSpecialTextures.renderTextures[r.count].height, 256) << r.count;
        } else {
            EXPECT_EQ(gMirrorGizmoManager->textureIndex[0], 99) << r.count;
            EXPECT_EQ(gSpecialTextures.renderTextureCount, r.count) << r.count;
        }
    }
}

TEST_F(MirrorGizmo, TheBoxIsTheMirrorsAndTheSizeIsWrittenAndReadBack) {
    CMirrorGizmo* m = mirror(CVector(30, 5, 20), 0);
    // The box is centred on x and y and runs from the mirror's plane forward along z, so a size of
    // (2, 2, 0.5) gives -1 to 1 twice and 0 to 0.5.
    EXPECT_EQ(m->boundingBox.min, CVector(-1, -1, 0));
    EXPECT_EQ(m->boundingBox.max, CVector(1, 1, 0.5f));
    EXPECT_EQ(m->actorFlags & (kActorCollisionFlag | CActorBase::eFlagProcessable), 0u);
    EXPECT_EQ(m->restOnActorValid, 0);
    EXPECT_EQ(CMirrorGizmo::registryEntry.name, std::string("CMirrorGizmo"));

    DynamicString error;
    const char value[] = "3, 4, 0.25";
    CInStreamMemory in(value, static_cast<int>(sizeof value - 1));
    // The tag is in capitals while the written one is in small letters: tags are matched without
    // regard to case.
    ASSERT_TRUE(m->readPropertyText("SIZE", in, error)) << error.c_str();
    EXPECT_EQ(m->size, CVector(3, 4, 0.25f));
    CStrList warnings;
    // Setup is run again for the new size, and the box follows it: 3 / 2 = 1.5, 4 / 2 = 2, and the
    // depth of 0.25 whole.
    ASSERT_TRUE(m->setup(error, warnings));
    EXPECT_EQ(m->boundingBox.min, CVector(-1.5f, -2, 0));
    EXPECT_EQ(m->boundingBox.max, CVector(1.5f, 2, 0.25f));

    std::string buffer(65536, '\0');
    COutStreamMemory out(buffer.data(), static_cast<int>(buffer.size()));
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("Mirror", error));
    ASSERT_TRUE(m->writeText(writer, error)) << error.c_str();
    ASSERT_TRUE(writer.endBlock(error));
    const std::string text = buffer.substr(0, static_cast<size_t>(out.tell()));
    EXPECT_NE(text.find("size"), std::string::npos);
    CInStreamMemory back(text.data(), static_cast<int>(text.size()));
    CReader reader(back);
    CMirrorGizmo copy;
    ASSERT_TRUE(reader.beginBlock(nullptr, error)) << error.c_str();
    ASSERT_TRUE(copy.readText(reader, error)) << error.c_str();
    // A new mirror starts with another size, so these values can only have come from the text;
    // 0.25 is exact in binary and needs no tolerance.
    EXPECT_EQ(copy.size, CVector(3, 4, 0.25f));
}

} // namespace
} // namespace actors_mirror_gizmo_test
