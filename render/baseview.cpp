// A view's frame: its lens and window, and its display list built and drawn
// in its window.

#include "render/baseview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/strlist.h"
#include "core/qestring.h"
#include "core/convex_polyhedron.h"
#include "core/strutil.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "core/run.h"

// Read in the loop condition of renderShadowSceneGen2, so with this off no caster is drawn or
// projected; the light's scene is still set up, culled and visited.
bool gRenderActorShadows = true;
bool gRenderEffects = true;
// Optional hook, null until something sets it. addToDisplayList calls it last, and only while
// gRenderEffects is on.
void (*CBaseView::effectsDisplayList)(CDisplayList&) = nullptr;

// The name lives in a char array inside the struct, so a lambda fills it in before the static is
// first used; snprintf keeps it within the array and terminated.
textureStruct CBaseView::shadowFalloffTexture = [] {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", "lights\\slow_spot_falloff.tga");
    return t;
}();

// Render options get their defaults only here. reset() leaves them alone, so a view that is reset
// keeps the options it was given.
CBaseView::CBaseView() {
    renderOptions.setDefaults();
    CBaseView::reset();
}

// Puts the lens, window and room results back to their starting state. A room of -1 means none,
// and with visibleRoomCount at 0 the old entries of visibleRooms no longer count.
void CBaseView::reset() {
    position = CVector(0, 0, 0);
    orientation = CEulerAngles(0, 0, 0);
    fieldOfView = kDefaultFieldOfView;
    fieldOfViewOverride = 0;
    for (float& w : window) w = 0.0f;
    zoomMethod = eZoomFit4x3;
    streamingCinematic = 0;
    listenerPoint = CVector(0, 0, 0);
    cameraRoom = -1;
    visibleRoomCount = 0;
}

void CBaseView::reset(CActor*) {
    reset();
}

// The listener point must move with the position: computeVisibility takes it, not the position, as
// the point visibility starts from. Moving only the camera would choose rooms from the old place.
void CBaseView::applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient) {
    position = pos;
    listenerPoint = pos;
    orientation = orient;
}

// Returns true once the falloff texture is cached. On failure the message goes into errors and the
// result is false; warnings are passed straight through to the loader.
bool CBaseView::cache(CStrList& errors, CStrList& warnings) {
    DynamicString error;
    if (CMini3D::cacheTexture(&shadowFalloffTexture, error, warnings)) return true;
    errors.add(error.c_str());
    return false;
}

float CBaseView::getLetterboxDesiredAspectRatio() {
    return 1.7777778f;
}

// Half the window height left over once a 16:9 picture fills its width. With square pixels, 1024
// by 768 needs 576 lines, so (768 - 576) / 2 gives 96 above and below. A window wider than 16:9
// comes out negative and returns 0.
int CBaseView::getLetterboxBorderThickness() {
    const float width = window[2] - window[0];
    const float height = window[3] - window[1];
    const int border = static_cast<int>(
        (height - CMini3D::getPixelAspectRatio() * width / getLetterboxDesiredAspectRatio()) * 0.5f);
    return border < 0 ? 0 : border;
}

// --- building the frame ---------------------------------------------------

namespace {

constexpr float kNearClip = 0.25f;
constexpr float kMinFarClip = 2048.0f;
constexpr float kMaxFarClip = 30000.0f;
// Room mask bits: seen by a camera scene, a mirror, a light.
constexpr uint8_t kRoomSeenByCamera = 1, kRoomSeenByMirror = 2, kRoomSeenByLight = 4;
// Every node sorts at least this far inside the far clip.
constexpr float kMinSortDistance = 1.0f;

// The shadow casters of the frame in list order, kept only while the scenes
// are culled and sorted.
CDisplayListNode* shadowNodeList[CDisplayList::kMaxNodes];
int shadowNodeCount = 0;

// Without the hook no room counts as outdoor. The outdoor light then never becomes active and the
// shadow scene's room list ends up empty.
bool isOutdoorRoom(int room) {
    return CBaseView::world.isOutdoorRoom && CBaseView::world.isOutdoorRoom(room);
}

// The view volume of a scene's camera, set up for its culling and for the
// portal pass's clipping.
void setFrustumVolume(CDisplayListScene& scene, const CWingedEdgeModel& poly) {
    scene.frustumVolume.setup(poly);
    scene.viewClipVolume.setup(poly);
}

} // namespace

// One table of hooks shared by all views. Every hook may be null, and each use here tests it
// first; keep that test when adding a call, so that a view still works with no world behind it.
SViewWorld CBaseView::world;

// The order matters. The settings create the main scene, visibility fills in its rooms and appends
// the other scenes, and the nodes come last, when the room masks are already there for the world's
// hook to consult.
void CBaseView::createDisplayList(CDisplayList& list) {
    list.reset();
    setupViewSettings(list);
    computeVisibility(list);
    addToDisplayList(list);
}

// Loads the lens into CMini3D first, because the scene's camera is then copied from CMini3D's
// state rather than from the view's own fields.
void CBaseView::setupViewSettings(CDisplayList& list) {
    list.view = this;
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoom(getZoom(), zoomMethod);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
    CMini3D::setOrigin(CVector(0, 0, 0));

    // As far as the world reaches, within bounds; a thick enough fog ends
    // the view sooner.
    float farClip = kMinFarClip;
    CBoundingBox3D bounds;
    // The world's diagonal is held between the two bounds: 1000 units gives 2048, and 50000 gives
    // 30000. Without bounds the minimum stands.
    if (world.getBounds && world.getBounds(bounds))
        farClip = limit(kMinFarClip, (bounds.max - bounds.min).length(), kMaxFarClip);
    // Fog is applied after the limits, so it may bring the far clip below kMinFarClip: a full fog
    // ending at 600 gives 600. Underwater fog takes precedence over the world's, and if neither
    // hook is set the amount stays 0 and nothing changes.
    if (world.isFogOn && world.isFogOn()) {
        int r = 0, g = 0, b = 0;
        float start = 0.0f, end = 0.0f, amount = 0.0f;
        const bool underwater = CMini3D::underwaterFog && CMini3D::underwaterFog(r, g, b, start, end, amount);
        if (!underwater && world.getFog) world.getFog(&r, &g, &b, &start, &end, &amount);
        // A fog ending at or inside the near plane (or nowhere) would leave
        // no depth to draw in: it never pulls the far clip.
        if (amount >= 1.0f && end < farClip && std::isfinite(end) && end > kNearClip) farClip = end;
    }
    // Has to come before setCameraFromMini3D below, as the scene camera's far clip is what the
    // sort keys are later measured from.
    CMini3D::setNearFarClippingPlane(kNearClip, farClip);
    list.renderOptions = renderOptions;

    // Starting from zero puts the main camera in slot 0. computeVisibility, the shadow room pass
    // and the shadow projection all rely on finding it there.
    list.sceneCount = 0;
    CDisplayListScene* scene = list.appendScene();
    scene->camera.setCameraFromMini3D();
    scene->view = this;
}

// Each step feeds a later one. The main scene comes first, then the mirror and texture scenes; the
// light test reads the rooms of both. The shadow scene is appended after that test, so its rooms
// cannot switch the light on. The master clip volume reuses the polyhedron built by
// computeVisibleVolume.
void CBaseView::computeVisibility(CDisplayList& list) {
    CDisplayListScene& camera = list.scenes[0];
    camera.type = CDisplayListScene::kTypeCamera;
    camera.setVisPos(listenerPoint);
    camera.setClipRegion2D(window[0], window[1], window[2], window[3]);
    CConvexPolyhedron frustum;
    camera.get3DClipVolumeFromViewFrustum(&frustum, false);
    setFrustumVolume(camera, frustum);
    camera.computeVisibility();
    camera.copyToPortalGlobals();

    setupRTTScenes(list);
    computeRTTSceneVisibility(list);
    computeVisibleVolume(list);
    computeVisibleLightList(list);
    setupShadowMapScenes(list);
    computeMasterClipVolume(list);
    computeShadowSceneVisibility(list);

    // Gathers which kinds of scene see each room. A room seen by the camera and a mirror gets 1 |
    // 2 = 3. Texture scenes without a mirror count as camera scenes. Bits are only added here, so
    // the masks must start out cleared.
    for (int s = 0; s < list.sceneCount; ++s) {
        const CDisplayListScene& scene = list.scenes[s];
        const uint8_t mask = scene.light         ? kRoomSeenByLight
                             : scene.mirrorGizmo ? kRoomSeenByMirror
                                                 : kRoomSeenByCamera;
        for (int v = 0; v < scene.numVisibleRooms; ++v) {
            const int r = scene.visibleRooms[v];
            if (r >= 0 && r < CDisplayList::kMaxRooms) list.roomMask[r] |= mask;
        }
    }
}

void CBaseView::setupRTTScenes(CDisplayList& list) {
    // The shadow scene comes after these: a gizmo may only take a scene
    // while another is left for it.
    auto twoFree = [&list] { return list.sceneCount <= CDisplayList::kMaxScenes - 2; };
    // twoFree reads the scene count afresh each time, so the second hook is asked only if the
    // first has left two scenes free.
    int added = 0;
    if (world.addMirrorScenes && twoFree()) added += world.addMirrorScenes(list);
    if (world.addRTTScenes && twoFree()) added += world.addRTTScenes(list);
    list.rttSceneCount = added;
}

// The main scene is passed over because its visibility is already done, and the shadow scene has
// not been appended yet.
void CBaseView::computeRTTSceneVisibility(CDisplayList& list) {
    for (int s = 0; s < list.sceneCount; ++s) {
        CDisplayListScene& scene = list.scenes[s];
        if (scene.mirrorGizmo || scene.rttGizmo) scene.computeVisibility();
    }
}

void CBaseView::computeVisibleVolume(CDisplayList& list) {
    CBoundingBox3D bounds;
    // With no bounds to be had, the volume collapses to a single point at the origin.
    // setupShadowMapScenes falls back the same way.
    if (!world.getBounds || !world.getBounds(bounds)) bounds = CBoundingBox3D{{0, 0, 0}, {0, 0, 0}};
    list.visibleVolumePolyhedron.setToBox(bounds);
    list.visibleVolume.setup(list.visibleVolumePolyhedron);
}

// The list's one outdoor light sits in slot 0, and the hook gets the chance to fill it in. Colour
// 0 means no light at all; otherwise it is active only if some scene so far sees an outdoor room.
// One such room is enough, so both loops stop at the first.
void CBaseView::computeVisibleLightList(CDisplayList& list) {
    CActiveLightInfo& outdoor = list.outdoorLight.lights[0];
    if (world.getMoon) world.getMoon(list);
    list.outdoorLightActive = false;
    if (outdoor.color == 0) return;
    for (int s = 0; s < list.sceneCount && !list.outdoorLightActive; ++s) {
        const CDisplayListScene& scene = list.scenes[s];
        for (int v = 0; v < scene.numVisibleRooms; ++v) {
            if (isOutdoorRoom(scene.visibleRooms[v])) {
                list.outdoorLightActive = true;
                break;
            }
        }
    }
}

void CBaseView::checkAddVisibleLight(CDisplayList&, const CBasicLightInfo*) {}

void CBaseView::computeMasterClipVolume(CDisplayList& list) {
    list.masterClipVolume.setup(list.visibleVolumePolyhedron);
}

// Appended on every build, even when the outdoor light is inactive. The non-null light pointer is
// what marks this as the shadow scene for the sorting and drawing code. It points into the list,
// so the list must stay in place while its scenes are used.
void CBaseView::setupShadowMapScenes(CDisplayList& list) {
    CDisplayListScene* scene = list.appendScene();
    scene->type = CDisplayListScene::kTypeShadow;
    scene->view = this;
    scene->light = &list.outdoorLight.lights[0];
    scene->camera.setCameraFromMini3D();
    scene->setVisPos(listenerPoint);
    scene->setClipRegion2D(window[0], window[1], window[2], window[3]);
    CBoundingBox3D bounds;
    if (!world.getBounds || !world.getBounds(bounds)) bounds = CBoundingBox3D{{0, 0, 0}, {0, 0, 0}};
    CWingedEdgeModel box;
    // The culling volume is the world's whole box instead of the view frustum, since a caster
    // outside the view can still throw its shadow into it.
    box.setToBox(bounds);
    setFrustumVolume(*scene, box);
}

void CBaseView::computeShadowSceneVisibility(CDisplayList& list) {
    // One set needs the real portal pass for its light.
    const char* setName = world.getSetName ? world.getSetName() : nullptr;
    const bool portalPass = setName && __qel_stricmp(setName, "library1a") == 0;
    // Scene 0 is the main camera, so the search for lights starts at 1.
    for (int s = 1; s < list.sceneCount; ++s) {
        CDisplayListScene& scene = list.scenes[s];
        if (!scene.light) continue;
        if (portalPass)
            scene.computeVisibility();
        else
            scene.computeTrivialVisibility();
        // Packs the outdoor rooms to the front in place. If only 7 and 9 are outdoor, {3, 7, 9}
        // becomes {7, 9} with a count of 2. The write index never passes the read index, so no
        // unread room is overwritten.
        int kept = 0;
        for (int v = 0; v < scene.numVisibleRooms; ++v)
            if (isOutdoorRoom(scene.visibleRooms[v])) scene.visibleRooms[kept++] = scene.visibleRooms[v];
        scene.numVisibleRooms = kept;
    }
}

// The static mesh list is emptied before the world's hook and added after it, so it holds only
// what was gathered for this build. Effects follow, which puts them behind the earlier nodes
// wherever sort keys are equal.
void CBaseView::addToDisplayList(CDisplayList& list) {
    gStaticOpaqueMeshList->reset();
    if (world.addToDisplayList) world.addToDisplayList(list);
    gStaticOpaqueMeshList->addToDisplayList(list);
    if (gRenderEffects && effectsDisplayList) effectsDisplayList(list);
}

// Not part of createDisplayList. Call it after that, since building resets the list, and before
// renderDisplayList, which culls and sorts the nodes present at that moment.
void CBaseView::addDebugToDisplayList(CDisplayList& list) {
    gEd->addQueuedRenderCallsToDisplayList(list);
    if (world.addDebugToDisplayList) world.addDebugToDisplayList(list);
}

// Walks backwards so that later scenes draw first, with light scenes held to the end. Main 0,
// mirror 1 and shadow 2 draw as 1, 0, 2: the mirror's texture is ready for the main scene, and
// shadows are projected over a finished picture.
void CBaseView::computeSceneRenderList(CDisplayList& list) {
    int n = 0;
    for (int s = list.sceneCount - 1; s >= 0; --s)
        if (!list.scenes[s].light) list.sceneRenderList[n++] = &list.scenes[s];
    for (int s = list.sceneCount - 1; s >= 0; --s)
        if (list.scenes[s].light) list.sceneRenderList[n++] = &list.scenes[s];
}

// Compares instead of subtracting, because a difference cast to int would turn 0.5 into 0 and make
// unequal keys look equal.
int CBaseView::displayListSortFunc(const void* a, const void* b) {
    const float ka = static_cast<const CDisplayListScene::SSortEntry*>(a)->key;
    const float kb = static_cast<const CDisplayListScene::SSortEntry*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Casters are collected once, so a light scene need not scan the whole list. The count is cleared
// afterwards because the pointers refer to this list's nodes and must not be used for another.
void CBaseView::cullAndSortSceneDisplayLists(CDisplayList& list) {
    shadowNodeCount = 0;
    for (int i = 0; i < list.nodeCount; ++i)
        if (list.nodes[i].flags & eDLCastsShadow) shadowNodeList[shadowNodeCount++] = &list.nodes[i];
    for (int s = 0; s < list.sceneCount; ++s) cullAndSortOneSceneDisplayList(list, &list.scenes[s]);
    shadowNodeCount = 0;
}

void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene) {
    scene->count = 0;
    if (scene->light) {
        // The light's casters, in list order: nothing is sorted.
        for (int i = 0; i < shadowNodeCount; ++i) {
            CDisplayListNode* node = shadowNodeList[i];
            // Set geometry follows the light's set switch and every other node its actor switch.
            const bool casts = node->flags & eDLSetGeometry ? scene->light->castSetShadows != 0
                                                            : scene->light->castActorShadows != 0;
            if (!casts || scene->cullNodeFast(*node)) continue;
            scene->sortArray[scene->count].node = node;
            scene->sortArray[scene->count].key = 0.0f;
            scene->nodeList[scene->count++] = node;
        }
        return;
    }
    scene->outdoorCamera = isOutdoorRoom(scene->cameraRoom);
    const CVisibilityCamera& camera = scene->camera;
    const CVector viewAxis = camera.orientation.getBodyZAxisInInertialSpace();
    for (int i = 0; i < list.nodeCount; ++i) {
        CDisplayListNode* node = &list.nodes[i];
        // A node that is neither opaque nor translucent is left out here, so one flagged only as a
        // caster appears solely in the light's list.
        if (!(node->flags & (eDLOpaque | eDLTranslucent)) || scene->cullNode(*node)) continue;
        float distance;
        // Planar nodes use the depth along the view axis to the near side of their sphere: a
        // centre 30 ahead with radius 5 gives 25. Moving sideways does not change their order.
        if (node->flags & eDLPlanarSort) {
            distance = (node->centre - camera.position).dotProduct(viewAxis) - node->radius;
        } else {
            // How far the camera stands outside the node's box.
            const CVector local = node->rotation.xformI2B(camera.position - node->centre);
            // The camera is brought into the node's own axes and clamped to its box, giving the
            // nearest point. With half sizes of 2 and the camera at (5, 0, 0), that point is (2,
            // 0, 0) and the distance 3. A camera inside the box gets 0.
            const CVector inside(limit(-node->halfSize.x, local.x, node->halfSize.x),
                                 limit(-node->halfSize.y, local.y, node->halfSize.y),
                                 limit(-node->halfSize.z, local.z, node->halfSize.z));
            distance = (local - inside).length();
        }
        // Turned round to measure from the far clip, so nearer nodes have larger values. The floor
        // keeps d positive for nodes beyond the far clip, which keeps the signs of the keys below
        // apart as long as the bias is small.
        float d = camera.farClip - distance;
        if (d < kMinSortDistance) d = kMinSortDistance;
        // Keys sort in ascending order. With a far clip of 2048 and no bias, opaque nodes at 10
        // and 100 get -2038 and -1948, so near comes first. Translucent ones get 2038 and 1948, so
        // far comes first, as blending needs. A positive bias draws opaque nodes earlier and
        // translucent ones later.
        const float key = node->flags & eDLTranslucent ? d + node->sortBias : -(d + node->sortBias);
        scene->sortArray[scene->count].node = node;
        scene->sortArray[scene->count].key = key;
        // nodeList stays in list order; only sortArray is sorted below.
        scene->nodeList[scene->count++] = node;
    }
    // Equal keys keep their list order, so every build draws alike.
    std::stable_sort(scene->sortArray, scene->sortArray + scene->count,
                     [](const CDisplayListScene::SSortEntry& a, const CDisplayListScene::SSortEntry& b) {
                         return displayListSortFunc(&a, &b) < 0;
                     });
}

// --- drawing the frame ----------------------------------------------------

namespace {

constexpr int kLitPolyFlags = 192;
constexpr int kProjectedShadowPolyFlags = 0x4C0;
constexpr int kProjectedShadowBlend = 17;
constexpr int kClampBoth = 3;
constexpr int kFalloffStage = 8;
constexpr int kProjectedStage = 35;
// The per-node shadow texture.
constexpr int kShadowTexture = 0;
// Shadows fade out over this distance from the camera.
constexpr float kShadowFadeDistance = 50.0f;
// A caster is fitted as if at least this big.
constexpr float kMinCasterRadius = 2.0f;
// The light stands this many caster radii back from the caster.
constexpr float kShadowLightDistance = 10.0f;
constexpr float kShadowNearClip = 0.25f, kShadowFarClip = 2550.0f;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// The lit scenes draw the sky behind the set.
constexpr bool kDrawSky = true;

// The multi-texture blend the render context gives its current render mode
// (its table runs over the set parts' modes 1, 4, 2, 5, 3 and 6).
int contextBlend(const SRenderContext& context) {
    // The position in this table, not the mode's value, picks the blend: mode 5 is at index 3 and
    // takes multiTextureBlendModes[3]. A mode not in the table gives blend 0.
    static constexpr int kModes[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i)
        if (kModes[i] == context.renderMode) return context.multiTextureBlendModes[i];
    return 0;
}

// A cleared callback record for a pass over the list.
void clearRecord(SDisplayListCallbackInfo& info, CBaseView* view, CDisplayList& list,
                 CDisplayListScene* scene) {
    info = SDisplayListCallbackInfo{};
    info.renderContext.reset();
    info.view = view;
    info.displayList = &list;
    info.scene = scene;
}

// Every pass draws a node under its own transform unless it keeps the one
// its callback sets (0x10) or draws in world space (0x8).
void beginNodeTransform(const CDisplayListNode& node) {
    if (node.flags & eDLKeepTransform) return;
    CMini3D::setOrigin(CVector(0, 0, 0));
    if (!(node.flags & eDLNoInstance)) CMini3D::instance(node.rotation, node.position);
}
void endNodeTransform(const CDisplayListNode& node) {
    // Tests the same two flags as beginNodeTransform, so the restore runs exactly when an instance
    // was pushed. Change one test and the other must follow, or the transform stack goes out of
    // step.
    if (!(node.flags & (eDLNoInstance | eDLKeepTransform))) CMini3D::instanceRestore();
}
void drawNodeTransformed(SDisplayListCallbackInfo& info) {
    beginNodeTransform(*info.node);
    if (info.node->callback) info.node->callback(&info);
    endNodeTransform(*info.node);
}

// A screen-space box of one colour in the current window, from (x1, y1) up
// to but not including (x2, y2).
void fillBox(float x1, float y1, float x2, float y2, uint32_t argb) {
    // The far edges are turned into the inclusive ones boxFill is given: (0, 0) to (256, 256)
    // becomes 0 to 255 both ways.
    CMini3D::setARGB(argb);
    CMini3D::boxFill(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2) - 1,
                     static_cast<int>(y2) - 1);
}

// The corners of a light's view volume from near to far, in the world.
CBoundingBox3D lightFrustumBox(const CBasicLightInfo& light, float nearClip, float farClip) {
    // Half the width at a depth is the depth over the zoom, so zoom 2 at depth 20 reaches 10 to
    // each side. Bits 0 and 1 of the corner number choose the signs of x and y, and the eight
    // corners make a box along the world's axes.
    const float zoom = light.focalLength / CBaseView::kFocalLengthPerZoom;
    CBoundingBox3D box;
    box.empty();
    for (const float d : {nearClip, farClip}) {
        const float half = d / zoom;
        for (int corner = 0; corner < 4; ++corner) {
            const CVector local(corner & 1 ? half : -half, corner & 2 ? half : -half, d);
            box.add(light.position + light.rotation.xformB2I(local));
        }
    }
    return box;
}

// The constant colour before a caster's shadow texture was drawn.
uint32_t sColourBeforeCaster = 0xFFFFFFFFu;

} // namespace

// Every scene is culled and sorted before any is drawn, because the shadow scene also reads the
// main scene's sorted nodes.
void CBaseView::renderDisplayList(CDisplayList& list) {
    renderStats.reset();
    computeSceneRenderList(list);
    cullAndSortSceneDisplayLists(list);
    renderScenes(list);
    if (world.getVisibleRooms) {
        const int32_t* rooms = nullptr;
        int count = world.getVisibleRooms(&cameraRoom, &rooms);
        // A missing list or a negative count is taken as no rooms, and the copy is capped at the
        // size of the view's own array. If the hook is not set at all, the previous rooms are
        // kept.
        if (!rooms || count < 0) count = 0;
        if (count > kMaxVisibleRooms) count = kMaxVisibleRooms;
        for (int i = 0; i < count; ++i) visibleRooms[i] = rooms[i];
        visibleRoomCount = count;
    }
}

void CBaseView::renderScenes(CDisplayList& list) {
    for (int s = 0; s < list.sceneCount; ++s) renderOneScene(list, list.sceneRenderList[s]);
    // Leaves default material states and a known clamp on stage 0 for whatever draws after the
    // view.
    CMini3D::beginScene();
    CMini3D::setDefaultMaterialStates();
    CMini3D::setTextureClamp(kClampBoth, 0);
    CMini3D::endScene();
}

void CBaseView::renderOneScene(CDisplayList& list, CDisplayListScene* scene) {
    if (scene->light) {
        CMini3D::beginScene();
        renderShadowSceneGen2(list, scene);
    } else if (scene->mirrorGizmo || scene->rttGizmo) {
        beginRenderRTTScene(list, scene);
        renderRTTScene(list, scene);
        endRenderRTTScene(list, scene);
    } else {
        beginRenderMainScene(list, scene);
        renderMainScene(list, scene);
        endRenderMainScene(list, scene);
    }
}

// Any other scene type is a fatal error. Without the target hook the texture is 0 and the clip
// plane is all zeros. Only mirrors are cleared here.
void CBaseView::beginRenderRTTScene(CDisplayList& list, CDisplayListScene* scene) {
    if (scene->type != CDisplayListScene::kTypeMirror &&
        scene->type != CDisplayListScene::kTypeRenderToTexture)
        GTFO("CBaseView::beginRenderRTTScene - Invalid Scene Type");
    int texture = 0;
    CVector normal(0, 0, 0);
    float distance = 0.0f;
    if (world.getGizmoTarget) world.getGizmoTarget(*scene, &texture, &normal, &distance);
    CMini3D::beginRenderToTexture(texture, 0);
    CMini3D::beginScene();
    if (scene->type == CDisplayListScene::kTypeMirror) CMini3D::clear(1);
    scene->camera.setCameraToMini3D();
    CMini3D::setCustomClipPlane(0, normal, distance);
    CMini3D::setCustomClipPlaneEnable(0, true);
    // A reflection turns the winding round.
    const CMatrix& m = scene->camera.orientation;
    // The determinant tells a reflection from a rotation: a pure rotation gives 1, while flipping
    // one axis gives -1. Reflected triangles wind the other way, so without the changed cull mode
    // the wrong faces would be dropped.
    const float det = m.m0 * (m.m4 * m.m8 - m.m5 * m.m7) - m.m1 * (m.m3 * m.m8 - m.m5 * m.m6) +
                      m.m2 * (m.m3 * m.m7 - m.m4 * m.m6);
    if (det < 0.0f) CMini3D::setCullMode(1);
}

void CBaseView::renderRTTScene(CDisplayList& list, CDisplayListScene* scene) {
    renderLitScene(list, scene);
}

// Undoes the clip plane and cull mode set by beginRenderRTTScene; left on, they would carry over
// into the main scene. The scene is closed before its texture target is released.
void CBaseView::endRenderRTTScene(CDisplayList& list, CDisplayListScene* scene) {
    if (scene->type == CDisplayListScene::kTypeMirror ||
        scene->type == CDisplayListScene::kTypeRenderToTexture) {
        CMini3D::setCustomClipPlaneEnable(0, false);
        CMini3D::setCullMode(0);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

void CBaseView::renderLitScene(CDisplayList& list, CDisplayListScene* scene) {
    renderLitSceneGen2(list, scene);
}

void CBaseView::beginRenderMainScene(CDisplayList& list, CDisplayListScene* scene) {
    CMini3D::beginScene();
    scene->camera.setCameraToMini3D();
}

void CBaseView::renderMainScene(CDisplayList& list, CDisplayListScene* scene) {
    renderLitScene(list, scene);
}

// Draws a main, mirror or texture scene. The saver objects put back the blend, light, fog and
// colour states when the method returns. polyFlag has no saver here, which is why it is set by
// hand at the end.
void CBaseView::renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene) {
    CSaveBlendEnable savedBlend;
    CSaveDestBlend savedDestBlend;
    CSaveMultiTextureBlend savedMultiTextureBlend;
    CSaveLightEnable savedLighting;
    CSaveFogEnable savedFog;
    CSaveARGB savedColour;
    if (world.applyFog) world.applyFog();

    SDisplayListCallbackInfo info;
    clearRecord(info, this, list, scene);
    info.renderContext.mirror = scene->mirrorGizmo;
    if (world.clearDisplayList) world.clearDisplayList(&info, kDrawSky);
    if (list.outdoorLightActive) info.renderContext.outdoorLight = &list.outdoorLight.lights[0];
    info.renderContext.setRenderOptions(list.renderOptions);
    info.renderContext.applyBasicLightingState();

    // Opaque nodes go first, then the global water, then translucent nodes, so the blended
    // surfaces find what lies behind them already drawn.
    renderLitSceneOpaqueGen2(info, list);
    if (world.renderWater && world.shouldRenderGlobalWater && world.shouldRenderGlobalWater())
        world.renderWater(list, scene);
    renderLitSceneTransparentGen2(info, list);
    CMini3D::polyFlag = kLitPolyFlags;
}

// Runs at the start of both passes, so the translucent pass does not inherit state changed by
// opaque callbacks. The render mode is set before contextBlend because the blend is looked up from
// it.
void CBaseView::setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list) {
    info.renderContext.renderMode = eRenderModeLitAgain;
    if (list.outdoorLightActive) {
        CActiveLightInfo& outdoor = list.outdoorLight.lights[0];
        info.renderContext.activeLight = &outdoor;
        info.renderContext.outdoorLight = &outdoor;
        outdoor.setRenderState();
    } else {
        info.renderContext.activeLight = nullptr;
        info.renderContext.outdoorLight = nullptr;
    }
    info.clipVolume = &list.visibleVolume;
    CMini3D::setMultiTextureBlend(contextBlend(info.renderContext));
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 1;
    CMini3D::setOpacity(1.0f);
    CMini3D::polyFlag = kLitPolyFlags;
}

void CBaseView::renderLitSceneOpaqueGen2(SDisplayListCallbackInfo& info, CDisplayList& list) {
    renderLitPassGen2(info, list, false);
}

void CBaseView::renderLitSceneTransparentGen2(SDisplayListCallbackInfo& info, CDisplayList& list) {
    renderLitPassGen2(info, list, true);
}

// Walks the whole sorted array in each pass and skips nodes belonging to the other, so the order
// within a pass is the sorted one.
void CBaseView::renderLitPassGen2(SDisplayListCallbackInfo& info, CDisplayList& list, bool translucent) {
    setupBasicGen2(info, list);
    const CDisplayListScene& scene = *info.scene;
    for (int i = 0; i < scene.count; ++i) {
        CDisplayListNode* node = scene.sortArray[i].node;
        const int bits = node->flags & (eDLOpaque | eDLTranslucent);
        // A node with both bits is drawn once, in the translucent pass.
        if (translucent ? !(bits & eDLTranslucent) : bits != eDLOpaque) continue;
        info.node = node;
        // Restores the light switch at the end of each turn, so what the lighting hook or a
        // callback does to it cannot reach the next node.
        CSaveLightEnable savedLighting;
        setupNodeGen2(info);
        beginNodeTransform(*node);
        renderNodeGen2(info);
        endNodeTransform(*node);
    }
}

// The blend is chosen anew for each node, as setupNodeGen2 may have changed the context. Clipping
// is switched on again afterwards in case the callback turned it off.
void CBaseView::renderNodeGen2(SDisplayListCallbackInfo& info) {
    CMini3D::setMultiTextureBlend(contextBlend(info.renderContext));
    CMini3D::enableClipping();
    if (info.node->callback) info.node->callback(&info);
    CMini3D::enableClipping();
}

void CBaseView::setupNodeGen2(SDisplayListCallbackInfo& info) {
    // Set geometry carries its lighting in its own parts.
    if (!info.node || (info.node->flags & eDLSetGeometry)) return;
    if (world.lightNode) world.lightNode(info);
}

// All casters share one shadow texture, so each is drawn into it and projected before the next
// begins. The scene opened by renderOneScene is closed first, because each caster opens scenes of
// its own, and one is opened again at the end.
void CBaseView::renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene) {
    CMini3D::endScene();
    SDisplayListCallbackInfo info;
    clearRecord(info, this, list, scene);
    info.renderContext.renderMode = eRenderModeWhiteDiffuse;
    info.renderContext.activeLight = scene->light;
    for (int i = 0; i < scene->count && gRenderActorShadows; ++i) {
        CDisplayListNode* node = scene->sortArray[i].node;
        // The light's list may hold set geometry too; only the other casters are drawn into the
        // shadow texture.
        if ((node->flags & eDLSetGeometry) || !(node->flags & eDLCastsShadow)) continue;
        info.node = node;
        // The caster's own copy of the light, fitted to it, lives only for
        // its turn.
        CActiveLightInfo caster = *scene->light;
        // Points at a local that dies at the end of this turn, so the scene's own light is put
        // back below before the next one.
        info.renderContext.activeLight = &caster;
        if (beginRenderNodeShadowGen2(info, scene)) {
            drawNodeTransformed(info);
            endRenderNodeShadowGen2(info);
            // The shadow falls on what the main camera sees, so the record names scene 0 during
            // projection and then goes back to the light's scene. Mirrors and texture scenes get
            // no such shadows.
            info.scene = &list.scenes[0];
            renderNodeShadowOnSetGen2(info, &list.scenes[0]);
            info.scene = scene;
        }
        info.renderContext.activeLight = scene->light;
    }
    CMini3D::beginScene();
}

// Fits the light copy to the caster and opens the shadow texture for drawing. Every false return
// comes before the render target is changed, so the caller must call endRenderNodeShadowGen2 only
// after true.
bool CBaseView::beginRenderNodeShadowGen2(SDisplayListCallbackInfo& info, CDisplayListScene* scene) {
    // Without the shadow texture there is nothing to draw into.
    if (gSpecialTextures.renderTextureCount <= kShadowTexture) return false;
    const int w = gSpecialTextures.renderTextures[kShadowTexture].width;
    const int h = gSpecialTextures.renderTextures[kShadowTexture].height;
    if (w <= 0 || h <= 0) return false;
    CBasicLightInfo& light = *info.renderContext.activeLight;
    const CDisplayListNode& node = *info.node;

    scene->camera.setCameraToMini3D();
    CMini3D::setOrigin(CVector(0, 0, 0));
    // The light aims at p, the bottom centre of the caster's box, and stands ten radii back along
    // its own axis. A radius of 3 puts it 30 units away; a radius of 1 is treated as 2, giving 20.
    const float r = node.radius < kMinCasterRadius ? kMinCasterRadius : node.radius;
    CVector p = node.centre;
    p.y -= node.halfSize.y;
    light.position = p - light.rotation.getBodyZAxisInInertialSpace() * (kShadowLightDistance * r);

    // Distance from the camera to the caster's foot, less the radius. With a distance of 28 and
    // radius 3, s is 25 and the shadow has half strength.
    const float s = (scene->camera.position - p).length() - r;
    if (s > kShadowFadeDistance) return false;
    const float f = 1.0f - s / kShadowFadeDistance;
    if (f < 0.0f) return false;

    const float d = (p - light.position).length();
    // As d is ten radii, v comes to 8 and the zoom to 4. For radius 2: d is 20, the near clip
    // 18.6, the falloff 40, and the view reaches 5 to each side at the foot. The world box is
    // built from these values, so it has to come after them.
    light.nearClip = d - 0.7f * r;
    const float v = 0.8f * d / r;
    light.focalLength = 0.5f * kFocalLengthPerZoom * v;
    light.fallOff = 2.0f * (light.position - p).length();
    light.worldBox = lightFrustumBox(light, light.nearClip, light.fallOff);
    if (!CMini3D::setClipping(light.worldBox.min, light.worldBox.max)) return false;

    // Kept in a file variable for endRenderNodeShadowGen2 and read before fillBox changes the
    // colour. A second caster begun before the first ends would overwrite it.
    sColourBeforeCaster = CMini3D::constantColorARGB;

    CMini3D::setDefaultMaterialStates();
    CMini3D::beginRenderToTexture(kShadowTexture, 0);
    CMini3D::setNearFarClippingPlane(kShadowNearClip, kShadowFarClip);
    // A plain camera over the whole texture serves just to fill it with black, with blending off
    // so nothing of the previous caster shows through. The light's own camera is set afterwards.
    CMini3D::setWindow(0, 0, static_cast<float>(w), static_cast<float>(h));
    CMini3D::fogFlag = 0;
    CMini3D::beginScene();
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setZoom(1.0f, eZoomFit4x3);
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::disableClipping();
    CMini3D::setDestBlend(0);
    CMini3D::selectWhiteTexture(0);
    const int savedBlend = CMini3D::blendFlag;
    CMini3D::blendFlag = 0;
    CMini3D::setAlphaRef(-1);
    fillBox(0, 0, static_cast<float>(w), static_cast<float>(h), kOpaqueBlack);
    CMini3D::setAlphaRef(0);
    CMini3D::blendFlag = savedBlend;

    light.setMini3dCamera(*info.displayList);
    // The shadow's grey is a quarter of full white times the fade, rounded down: 63 at full
    // strength and 31 at half, which makes the colour 0xFF1F1F1F.
    const uint32_t g = static_cast<uint32_t>(static_cast<int>(255.0f * 0.25f * f));
    CMini3D::setARGB(kOpaqueBlack | g << 16 | g << 8 | g);
    CMini3D::setLightEnable(0);
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0;
    return true;
}

// Closes what beginRenderNodeShadowGen2 opened. The border has to be drawn before endScene, while
// the shadow texture is still the target.
void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo& info) {
    const float w = static_cast<float>(gSpecialTextures.renderTextures[kShadowTexture].width);
    const float h = static_cast<float>(gSpecialTextures.renderTextures[kShadowTexture].height);
    CMini3D::enableClipping();
    CMini3D::setAlphaRef(0);
    // A black frame keeps the projection's clamped edge texels unshadowed;
    // every box ends inside the texture.
    fillBox(0, 0, w, 1, kOpaqueBlack);
    // fillBox leaves out its far edge, so on a texture 256 high this covers rows 254 and 255,
    // while the opposite border is one row thick.
    fillBox(0, h - 2, w, h, kOpaqueBlack);
    fillBox(0, 0, 1, h, kOpaqueBlack);
    fillBox(w - 2, 0, w, h, kOpaqueBlack);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::setMultiTextureBlend(0);
    CMini3D::polyFlag = kLitPolyFlags;
    CMini3D::setLightEnable(1);
    CMini3D::setARGB(sColourBeforeCaster);
}

// Draws the surroundings again with the shadow texture projected from the light: first the set
// inside the light's box, then the nodes marked as receivers. The caster's light must already be
// fitted, as its box, falloff and near clip are used as they stand.
void CBaseView::renderNodeShadowOnSetGen2(SDisplayListCallbackInfo& info, CDisplayListScene* scene) {
    const CBasicLightInfo& light = *info.renderContext.activeLight;
    const float farClip = light.fallOff;
    const CBoundingBox3D& box = light.worldBox;
    CDisplayListNode* caster = info.node;

    CMini3D::beginScene();
    scene->camera.setCameraToMini3D();
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setDefaultMaterialStates();
    CMini3D::disableTextureStage(0);
    CMini3D::selectRenderTexture(kShadowTexture, kProjectedStage);
    CMini3D::setTextureClamp(kClampBoth, kProjectedStage);
    CMini3D::texture(&shadowFalloffTexture, kFalloffStage);
    CMini3D::setTextureClamp(kClampBoth, kFalloffStage);
    CMini3D::setARGB(0xFFFFFFFFu);

    // These savers restore their states when the method returns, so everything changed after them
    // up to the end affects this projection alone.
    CSavePolyType savedPolyFlags;
    CSaveBlendEnable savedBlend;
    CSaveDestBlend savedDestBlend;
    CSaveSrcBlend savedSrcBlend;
    CSaveFogEnable savedFog;
    CSaveLightEnable savedLighting;
    CMini3D::setLightEnable(0);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(3);
    CMini3D::setSrcBlend(2);
    CMini3D::setOmniLight(light.position, 0.65f * farClip, 0xFFFFFFFFu);

    // World to light: the first two axes scaled to the far clip's width.
    const float scale = farClip / kFocalLengthPerZoom;
    // Each row holds one of the light's axes in world terms. For a rotation the transpose is the
    // inverse, so no general inversion is needed. The third row is left unscaled, which keeps
    // depth in world units.
    const CMatrix& m = light.rotation;
    const float rows[3][3] = {{m.m0 * scale, m.m3 * scale, m.m6 * scale},
                              {m.m1 * scale, m.m4 * scale, m.m7 * scale},
                              {m.m2, m.m5, m.m8}};
    float worldToLight[16] = {};
    for (int i = 0; i < 3; ++i) {
        // Stored with each column's four values together and the translation in entries 12 to 14.
        // That translation is the negated, rotated light position, so the light itself maps to the
        // origin.
        worldToLight[4 * 0 + i] = rows[i][0];
        worldToLight[4 * 1 + i] = rows[i][1];
        worldToLight[4 * 2 + i] = rows[i][2];
        worldToLight[12 + i] =
            -(rows[i][0] * light.position.x + rows[i][1] * light.position.y + rows[i][2] * light.position.z);
    }
    worldToLight[15] = 1.0f;
    CMini3D::setWorldToLightMatrix(worldToLight, nullptr, light.nearClip, farClip);

    CMini3D::polyFlag = kProjectedShadowPolyFlags;
    CMini3D::setMultiTextureBlend(kProjectedShadowBlend);
    if (world.renderSetWithinBox) world.renderSetWithinBox(box, false);

    CMini3D::setMultiTextureBlend(0);
    // Receivers get a record of their own, so the no-material mode and each node set on it leave
    // the caster's record untouched.
    SDisplayListCallbackInfo receiver;
    clearRecord(receiver, info.view, *info.displayList, info.scene);
    receiver.renderContext.renderMode = eRenderModeNoMaterial;
    receiver.renderContext.activeLight = info.renderContext.activeLight;
    CMini3D::disableTextureStage(kFalloffStage);
    for (int i = 0; i < scene->count; ++i) {
        CDisplayListNode* node = scene->sortArray[i].node;
        // The caster is skipped so that it does not receive its own shadow, and set geometry
        // because the world's hook above handles it.
        if (node == caster || (node->flags & eDLSetGeometry)) continue;
        // Both bits are needed: a receiver that is not opaque gets no shadow.
        if ((node->flags & (eDLOpaque | eDLCheapShadowReceiver)) != (eDLOpaque | eDLCheapShadowReceiver))
            continue;
        if (!CMini3D::setClipping(box.min, box.max)) continue;
        receiver.node = node;
        drawNodeTransformed(receiver);
    }
    // The multi-texture blend and the stage 0 clamp have no savers in this method, so they are put
    // back by hand.
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setTextureClamp(0, 0);
    CMini3D::endScene();
}

// Draws the 2D nodes in the order they were added, with no culling or sorting, so later ones land
// on top. renderDisplayList does not draw them; this needs its own call.
void CBaseView::renderDisplayList2D(CDisplayList& list) {
    SDisplayListCallbackInfo2D info{nullptr, &list, this};
    for (int i = 0; i < list.node2DCount; ++i) {
        info.node = &list.nodes2D[i];
        if (info.node->callback) info.node->callback(&info);
    }
}
