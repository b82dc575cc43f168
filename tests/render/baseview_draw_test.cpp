// A view drawing its frame on the scene fixture: the lit passes and the water
// between them, per-node lights, the node transform rule, and the per-node
// shadows drawn into the shadow texture and projected onto what receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/strlist.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/scene_fixture.h"
#include "tools/formats/texture_writers.h"
#include "world/portal.h"

namespace render_baseview_draw_test {
namespace {

constexpr float kHalfPi = 1.5707964f;

// What the passes did, in order: world calls by name, node draws as
// "<name>:<render mode>".
std::vector<std::string> sEvents;
// A copy of the renderer's state at the moment a node's callback ran. It has to be taken there,
// because the passes go on changing that state and the tests look at it after the frame is done.
struct SDrawn {
    std::string name;
    int renderMode;
    int renderToTexture; // -1 outside a render-to-texture draw
    uint32_t colour;
    int instanceDepth;
    CVector origin;
    CBasicLightInfo light; // the pass's light, when it has one
    bool hasLight;
};
std::vector<SDrawn> sDrawn;
// The box and the radius are written by the renderSetWithinBox handler, so they hold the values of
// the last shadow that reached the set.
CBoundingBox3D sShadowBox;
float sOmniRadiusOverTheSet = 0.0f; // the omni light's radius while the set takes the shadow
// The transform stack's index once SetUp has built the list. Depths are recorded relative to it,
// so 0 means that no transform was pushed for the node.
int sBaseDepth = 0;

void noteNode(SDisplayListCallbackInfo* info) {
    // The owner pointer carries the node's name here, put there by add(). A node queued another
    // way with this callback would have its owner misread as text.
    const char* name = static_cast<const char*>(info->node->owner);
    sEvents.push_back(std::string(name) + ":" + std::to_string(info->renderContext.renderMode));
    SDrawn d{name,
             info->renderContext.renderMode,
             CMini3D::renderToTextureFlag ? CMini3D::renderToTextureNumber : -1,
             CMini3D::constantColorARGB,
             CMini3D::iptr - sBaseDepth,
             CMini3D::getOrigin(),
             {},
             info->renderContext.activeLight != nullptr};
    // The light is copied through the pointer, so a test can read it after the pass has moved on.
    if (d.hasLight) d.light = *info->renderContext.activeLight;
    sDrawn.push_back(d);
}
// A node that keeps the transform its callback sets.
void pushOwnTransform(SDisplayListCallbackInfo* info) {
    // The node is noted before the origin is changed, so its record shows the transform it was
    // given and the next node's record shows whether this origin leaked.
    noteNode(info);
    CMini3D::setOrigin(CVector(7, 7, 7));
}

// Builds a real view and list over a loaded world, but replaces the world's own drawing with
// handlers that write to sEvents. A test then adds nodes, renders, and reads back sEvents and
// sDrawn. As those are file-wide, SetUp has to empty them before each test.
class BaseViewDraw : public testing::Test {
protected:
    void SetUp() override {
        // The falloff texture, 4 x 4 in opaque white, is put on the disc before the renderer is
        // bound and the view caches what it needs.
        disc.write("art/lights/slow_spot_falloff.tex",
                   testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
        bindRendererWithStockTextures(disc);
        CStrList errors, warnings;
        // Zeroed before caching, and again in TearDown, so that a slot index from an earlier test
        // is not carried into this one.
        CBaseView::shadowFalloffTexture.slotIndex = 0;
        ASSERT_TRUE(view.cache(errors, warnings));
        gSpecialTextures = {};
        // One render texture, number 0, is all the shadow passes get. It must be described before
        // createSpecialTextures() is called.
        gSpecialTextures.renderTextureCount = 1;
        gSpecialTextures.renderTextures[0] = {256, 256};
        CMini3D::createSpecialTextures();
        // Saved before the first handler is replaced. The handlers are static and outlive the
        // test, so TearDown has to put them back.
        savedWorld = CBaseView::world;
        savedFog = CMini3D::underwaterFog;
        CMini3D::underwaterFog = nullptr;
        std::string error;
        testsupport::SceneWorld world;
        world.roomSize = 200;
        ASSERT_TRUE(testsupport::loadSceneWorld(world, error)) << error;
        // The world's own drawing is noted, not done.
        CBaseView::world.addToDisplayList = nullptr;
        // The handlers capture nothing and write to the file's static variables, which is how they
        // report to a test.
        CBaseView::world.applyFog = [] { sEvents.push_back("fog"); };
        CBaseView::world.clearDisplayList = [](SDisplayListCallbackInfo*, bool drawSky) {
            sEvents.push_back(drawSky ? "clear, the sky behind" : "clear without the sky");
        };
        CBaseView::world.shouldRenderGlobalWater = [] { return true; };
        CBaseView::world.renderWater = [](CDisplayList&, CDisplayListScene*) { sEvents.push_back("water"); };
        // The omni radius is read inside the handler because the value in force while the set is
        // drawn is what the test wants.
        CBaseView::world.renderSetWithinBox = [](const CBoundingBox3D& box, bool) {
            sEvents.push_back("set in the shadow");
            sShadowBox = box;
            sOmniRadiusOverTheSet = omniRadius;
        };
        CBaseView::world.lightNode = [](SDisplayListCallbackInfo& info) {
            sEvents.push_back(std::string("light ") + static_cast<const char*>(info.node->owner));
        };
        sEvents.clear();
        sDrawn.clear();
        gRenderActorShadows = true;
        view.setWindow(0, 0, 640, 480);
        view.position = view.listenerPoint = CVector(5, 5, 20);
        view.orientation = CEulerAngles(0, kHalfPi, 0); // along +x
        // The list is built once here, with the scenes that renderDisplayList() will walk. The
        // world adds no nodes to it, as its addToDisplayList handler is null, so what a test finds
        // drawn is what it queued.
        view.createDisplayList(list);
        sBaseDepth = CMini3D::iptr;
        // Building the list may have called some of the handlers, so the record starts again at
        // the rendering.
        sEvents.clear();
    }
    // Undoes SetUp: handlers and fog first, then the world, and last the textures with the table
    // that describes them.
    void TearDown() override {
        CBaseView::world = savedWorld;
        CMini3D::underwaterFog = savedFog;
        gRenderActorShadows = true;
        testsupport::unloadSceneWorld();
        CMini3D::removeTextureFromCache(&CBaseView::shadowFalloffTexture);
        CBaseView::shadowFalloffTexture.slotIndex = 0;
        CMini3D::freeSpecialTextures();
        gSpecialTextures = {};
    }
    // Queues a cube reaching half a foot count to each side of its centre, with no sort bias. The
    // name is kept as a bare pointer in owner, so it must outlive the list; the tests pass string
    // literals.
    CDisplayListNode* add(const char* name, const CVector& centre, float half, int flags,
                          void (*callback)(SDisplayListCallbackInfo*) = noteNode) {
        CDisplayListNode* node =
            testsupport::addSceneNode(list, centre, CVector(half, half, half), flags, 0.0f, callback);
        EXPECT_NE(node, nullptr) << name;
        if (node) node->owner = const_cast<char*>(name);
        return node;
    }
    // Names come back in the order drawn, so a comparison checks the order of a pass as well as
    // its members.
    std::vector<std::string> drawnIn(int renderMode) const {
        std::vector<std::string> names;
        for (const SDrawn& d : sDrawn)
            if (d.renderMode == renderMode) names.push_back(d.name);
        return names;
    }
    // Gives the first matching record, or null. The pointer leads into sDrawn and is good until
    // that vector is cleared or grows.
    const SDrawn* find(const char* name, int renderMode) const {
        for (const SDrawn& d : sDrawn)
            if (d.name == name && d.renderMode == renderMode) return &d;
        return nullptr;
    }

    testsupport::TestDisc disc;
    SViewWorld savedWorld;
    bool (*savedFog)(int&, int&, int&, float&, float&, float&) = nullptr;
    CBaseView view;
    CDisplayList list;
};

TEST_F(BaseViewDraw, OpaqueThenWaterThenTranslucentWithPerNodeLightsForAllButTheSet) {
    // The nodes are queued out of drawing order, so the expected list can come about just by
    // sorting. From the camera at x = 5, the opaque ones lie 10, 15 and 25 feet ahead.
    add("far opaque", CVector(30, 5, 20), 0.5f, eDLOpaque);
    add("near opaque", CVector(15, 5, 20), 0.5f, eDLOpaque);
    add("set", CVector(20, 5, 20), 0.5f, eDLOpaque | eDLSetGeometry);
    add("near glass", CVector(15, 5, 22), 0.5f, eDLTranslucent);
    add("both", CVector(25, 5, 20), 0.5f, eDLOpaque | eDLTranslucent);
    view.renderDisplayList(list);
    // Opaque nodes come nearest first, translucent ones farthest first with the water in between.
    // The node flagged as both is drawn once, among the translucent, and the set is the one node
    // without a light event before it.
    const std::vector<std::string> want = {"fog",
                                           "clear, the sky behind",
                                           "light near opaque",
                                           "near opaque:3",
                                           "set:3",
                                           "light far opaque",
                                           "far opaque:3",
                                           "water",
                                           "light both",
                                           "both:3",
                                           "light near glass",
                                           "near glass:3"};
    EXPECT_EQ(sEvents, want);
    for (const SDrawn& d : sDrawn) {
        EXPECT_EQ(d.renderToTexture, -1) << d.name;
        EXPECT_EQ(d.instanceDepth, 0) << d.name << ": queued without a transform, drawn in world space";
        EXPECT_EQ(d.origin, CVector(0, 0, 0)) << d.name;
    }
    EXPECT_EQ(CMini3D::iptr, sBaseDepth) << "every transform restored";
}

TEST_F(BaseViewDraw, NodesInWorldSpaceOrKeepingTheirTransformAreNotInstanced) {
    // The nearest node, so it is drawn first and leaves its origin of (7, 7, 7) behind for the
    // world-space node that follows.
    add("keeps", CVector(15, 5, 20), 0.5f, eDLOpaque | eDLKeepTransform, pushOwnTransform);
    add("world space", CVector(20, 5, 20), 0.5f, eDLOpaque | eDLNoInstance);
    const CMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The transform is pushed while queuing and popped before rendering. The node queued in
    // between must therefore remember it, and its record shows one level above the base.
    list.instance(CVector(1, 0, 0), identity);
    add("own", CVector(24, 5, 20), 0.5f, eDLOpaque);
    list.popInstance();
    view.renderDisplayList(list);
    ASSERT_EQ(sDrawn.size(), 3u);
    EXPECT_EQ(sDrawn[0].name, "keeps");
    EXPECT_EQ(sDrawn[0].instanceDepth, 0);
    EXPECT_EQ(sDrawn[1].name, "world space");
    EXPECT_EQ(sDrawn[1].instanceDepth, 0);
    EXPECT_EQ(sDrawn[1].origin, CVector(0, 0, 0)) << "the origin the first node's callback set is cleared";
    EXPECT_EQ(sDrawn[2].instanceDepth, 1);
}

TEST_F(BaseViewDraw, ACasterIsDrawnGreyIntoTheShadowTextureFadingWithDistance) {
    // The caster's box is small: it is fitted as a 2-foot sphere, so its
    // surface is 2 feet from its lowered centre (the centre less 0.5).
    struct Case {
        const char* what;
        float surface; // the caster's surface's distance from the camera
        int grey;      // -1: no shadow
    } const cases[] = {
        {"at the camera", 0.0f, 63},        {"twenty feet out", 20.0f, 38},      {"49 feet out", 49.0f, 1},
        {"just inside the fade", 49.9f, 0}, {"just beyond the fade", 50.1f, -1},
    };
    const CVector camera(5, 5, 20);
    for (const Case& c : cases) {
        // Drops the previous case's caster but keeps the scenes that SetUp built.
        list.nodeCount = 0;
        sDrawn.clear();
        // The lowered centre stands level with the camera, straight ahead.
        const float ahead = c.surface + 2.0f;
        // Half a foot up cancels the lowering, so the distance is along x alone. For the surface
        // at 20 feet the centre goes 22 feet ahead, to x = 27.
        add("caster", CVector(camera.x + ahead, camera.y + 0.5f, camera.z), 0.5f, eDLOpaque | eDLCastsShadow);
        view.renderDisplayList(list);
        const SDrawn* shadow = find("caster", eRenderModeWhiteDiffuse);
        // A grey of 0 and no shadow are different results: at 49.9 feet the caster is still drawn,
        // in black, and beyond 50 it is not drawn at all.
        if (c.grey < 0) {
            EXPECT_EQ(shadow, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(shadow, nullptr) << c.what;
        EXPECT_EQ(shadow->renderToTexture, 0) << c.what << ": into the shadow texture";
        const uint32_t g = static_cast<uint32_t>(c.grey);
        // The grey fills all three colour bytes under a full alpha, so 38 gives 0xFF262626.
        EXPECT_EQ(shadow->colour, 0xFF000000u | g << 16 | g << 8 | g) << c.what;
    }
}

TEST_F(BaseViewDraw, TheShadowIsProjectedOntoTheSetAndTheReceiversAroundTheCaster) {
    CDisplayListNode* caster = add("caster", CVector(20, 5.5f, 20), 0.5f, eDLOpaque | eDLCastsShadow);
    // Four neighbours that differ in their flags. Just the first is a receiver that is opaque and
    // not part of the set, so it alone may appear in the shadow's pass.
    add("receiver", CVector(21, 4, 20), 0.5f, eDLOpaque | eDLCheapShadowReceiver);
    add("set receiver", CVector(21, 4, 21), 0.5f, eDLOpaque | eDLCheapShadowReceiver | eDLSetGeometry);
    add("glass receiver", CVector(21, 4, 19), 0.5f, eDLTranslucent | eDLCheapShadowReceiver);
    add("plain", CVector(22, 4, 20), 0.5f, eDLOpaque);
    ASSERT_NE(caster, nullptr);
    view.renderDisplayList(list);
    // The light stands 10 sizes (of 2 feet, the least) up its beam from the
    // caster's lowered centre: the moon shines straight down.
    const SDrawn* shadow = find("caster", eRenderModeWhiteDiffuse);
    ASSERT_NE(shadow, nullptr);
    ASSERT_TRUE(shadow->hasLight);
    EXPECT_NEAR(shadow->light.position.x, 20.0f, 1e-4f);
    // The caster's centre at 5.5 is lowered by 0.5 to 5, and the light stands 20 feet above that,
    // at 25.
    EXPECT_NEAR(shadow->light.position.y, 5.0f + 20.0f, 1e-4f);
    EXPECT_NEAR(shadow->light.position.z, 20.0f, 1e-4f);
    EXPECT_NEAR(shadow->light.nearClip, 18.6f, 1e-4f);
    // Twice the 20 feet from the light to the caster, so the beam runs on as far below the caster
    // as the light is above it.
    EXPECT_NEAR(shadow->light.fallOff, 40.0f, 1e-4f) << "its far clip";
    EXPECT_NEAR(shadow->light.focalLength, 72.0f, 1e-3f);
    EXPECT_EQ(drawnIn(eRenderModeNoMaterial), (std::vector<std::string>{"receiver"}))
        << "opaque receivers other than the caster and the set";
    // The set inside the light's box went first, then the receivers.
    ASSERT_NE(std::find(sEvents.begin(), sEvents.end(), "set in the shadow"), sEvents.end());
    // The iterators come from one vector, so the smaller one is the earlier event. The number
    // after the name is the render mode that noteNode() appended.
    EXPECT_LT(std::find(sEvents.begin(), sEvents.end(), "set in the shadow"),
              std::find(sEvents.begin(), sEvents.end(), "receiver:11"));
    // The box spans the far end of the light's frustum: 40 feet down, 20 / 4
    // feet either side (a zoom of 4).
    EXPECT_NEAR(sShadowBox.min.y, 25.0f - 40.0f, 1e-3f);
    // At a zoom of 4 the beam is 40 / 4 = 10 feet wide to either side at its far end, which puts
    // the box between x = 10 and x = 30.
    EXPECT_NEAR(sShadowBox.min.x, 20.0f - 10.0f, 1e-3f);
    EXPECT_NEAR(sShadowBox.max.x, 20.0f + 10.0f, 1e-3f);
    // The omni light that fades the shadow with distance reaches 0.65 of the far clip.
    EXPECT_NEAR(sOmniRadiusOverTheSet, 0.65f * 40.0f, 1e-4f);
    EXPECT_EQ(CMini3D::renderToTextureFlag, 0);
}

TEST_F(BaseViewDraw, NoShadowWithoutTheShadowTextureOrWithActorShadowsOff) {
    add("caster", CVector(20, 5.5f, 20), 0.5f, eDLOpaque | eDLCastsShadow);
    add("receiver", CVector(21, 4, 20), 0.5f, eDLOpaque | eDLCheapShadowReceiver);
    gRenderActorShadows = false;
    view.renderDisplayList(list);
    EXPECT_EQ(drawnIn(eRenderModeWhiteDiffuse), std::vector<std::string>{});
    EXPECT_EQ(drawnIn(eRenderModeNoMaterial), std::vector<std::string>{});
    // Switching the shadows off takes away the shadow passes alone; both nodes are still drawn
    // lit, the nearer caster first.
    EXPECT_EQ(drawnIn(eRenderModeLitAgain), (std::vector<std::string>{"caster", "receiver"}));

    // With the switch on again, the missing render texture is the one thing left that can hold the
    // shadow back.
    gRenderActorShadows = true;
    sDrawn.clear();
    gSpecialTextures.renderTextureCount = 0;
    view.renderDisplayList(list);
    EXPECT_EQ(drawnIn(eRenderModeWhiteDiffuse), std::vector<std::string>{});
    EXPECT_EQ(CMini3D::renderToTextureFlag, 0);
    // Put back so that TearDown frees the special textures with the count they were created with.
    gSpecialTextures.renderTextureCount = 1;
}

TEST_F(BaseViewDraw, TheViewKeepsTheWorldsRoomsUpToItsTable) {
    // The view's table keeps 75 rooms: one below, one exactly at and one just past that limit,
    // where the last room is dropped.
    struct Case {
        int worldRooms, kept;
    } const cases[] = {{3, 3}, {75, 75}, {76, 75}};
    static int32_t rooms[100];
    // Room numbers run one ahead of their index, so the last room kept must equal the number kept:
    // with 75 kept, visibleRooms[74] is 75.
    for (int i = 0; i < 100; ++i) rooms[i] = i + 1;
    for (const Case& c : cases) {
        // Static, so that the handler can read it without capturing. It is set apart from its
        // declaration because a static initialiser would run for the first case alone.
        static int count;
        count = c.worldRooms;
        CBaseView::world.getVisibleRooms = [](int* cameraRoom, const int32_t** out) {
            *cameraRoom = 9;
            *out = rooms;
            return count;
        };
        // The rooms are asked for again at rendering, which is why changing the handler after the
        // list was built has an effect.
        view.renderDisplayList(list);
        EXPECT_EQ(view.cameraRoom, 9);
        EXPECT_EQ(view.visibleRoomCount, c.kept) << c.worldRooms;
        EXPECT_EQ(view.visibleRooms[c.kept - 1], c.kept) << c.worldRooms;
    }
}

TEST_F(BaseViewDraw, TheShadowTexturesBlackFrameStaysInsideIt) {
    // A 64 x 32 shadow texture, its frame drawn as a caster's turn ends.
    gSpecialTextures.renderTextures[0] = {64, 32};
    // The callback is called directly, so the render context and the list it needs are filled in
    // by hand, and the render to texture it is to finish is begun below.
    SDisplayListCallbackInfo info;
    info.renderContext.reset();
    info.displayList = &list;
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::setWindow(0, 0, 64, 32);
    CMini3D::beginScene();
    // Forgets what the setup has drawn, so the corners counted below come from the frame alone.
    host::gxClearRecords();
    view.endRenderNodeShadowGen2(info);
    // Starting values beyond the texture on the wrong side, so the first black corner replaces
    // them all.
    float maxX = -1, maxY = -1, minX = 1e9f, minY = 1e9f;
    int corners = 0;
    for (const host::GXDraw& d : host::gxDraws()) {
        for (const host::GXVertex& v : d.vertices) {
            // Opaque black singles out the frame; vertices of another colour or alpha are passed
            // over.
            const bool black = v.clr[0][0] == 0 && v.clr[0][1] == 0 && v.clr[0][2] == 0 && v.clr[0][3] == 255;
            if (!black) continue;
            maxX = std::max(maxX, v.pos[0]), maxY = std::max(maxY, v.pos[1]);
            minX = std::min(minX, v.pos[0]), minY = std::min(minY, v.pos[1]);
            ++corners;
        }
    }
    EXPECT_EQ(corners, 16) << "four boxes in opaque black";
    EXPECT_EQ(minX, 0.0f);
    EXPECT_EQ(minY, 0.0f);
    EXPECT_EQ(maxX, 64.0f) << "the right column ends at the texture's edge";
    EXPECT_EQ(maxY, 32.0f) << "the bottom rows end at the texture's edge";
    // The call under test also ends the render to texture that the test began.
    EXPECT_EQ(CMini3D::renderToTextureFlag, 0);
}

using BaseViewDrawDeathTest = BaseViewDraw;

TEST_F(BaseViewDrawDeathTest, OnlyMirrorsAndGizmosDrawIntoTextures) {
    // The first scene is the camera's, as SetUp built it, and a camera scene has no texture to
    // draw into. The fatal exit happens in a child process.
    CDisplayListScene& scene = list.scenes[0];
    EXPECT_EXIT(view.beginRenderRTTScene(list, &scene), testing::ExitedWithCode(host::kExitFatal),
                "CBaseView::beginRenderRTTScene - Invalid Scene Type");
}

} // namespace
} // namespace render_baseview_draw_test
