// Mirror gizmos and their manager, and the scene set-up both gizmo managers
// share.

#include "actors/mirror_gizmo.h"

#include <cstdlib>

#include "actors/rtt_gizmo.h"
#include "collision/collide_main.h"
#include "core/convex_polyhedron.h"
#include "core/reader_writer.h"
#include "core/strutil.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/texture.h"

namespace {
// Gives planar mirrors their reflections. Gizmos list themselves with one manager when they are
// enabled, and for a view the manager drops those the camera cannot see, sorts the rest by
// distance, mirrors the camera in the nearest one's plane and appends a scene for it. The texture
// has to be reserved through setupSpecialTextures before scenes are added. The gizmoscene helpers
// work on the slot just past the list's end: begin fills it, finish cuts its clip volume, and the
// caller counts it in only after both succeed. registerGizmoScenes then hands the gizmo's texture
// and clip plane to the base view.
CMirrorGizmoManager theMirrorGizmoManager;
} // namespace

CMirrorGizmoManager* gMirrorGizmoManager = &theMirrorGizmoManager;

// --- the gizmo ---------------------------------------------------------------------------

int CMirrorGizmo::fileVersion = 1;
CEntityClassType CMirrorGizmo::registryEntry("CMirrorGizmo", &CMirrorGizmo::CreateFunc,
                                             &CMirrorGizmo::fileVersion, 1, &CActor::registryEntry,
                                             sizeof(CMirrorGizmo));

// The manager holds plain pointers, so a gizmo that stayed listed would be read after its
// deletion. Removing one that was not listed does nothing.
CMirrorGizmo::~CMirrorGizmo() {
    gMirrorGizmoManager->remove(this);
}

bool CMirrorGizmo::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    restOnActorValid = 0;
    actorFlags &= ~(kActorCollisionFlag | eFlagProcessable);
    // The default size of 2 by 2 by 0.5 gives a box from (-1, -1, 0) to (1, 1, 0.5), so the box
    // reaches only to the front of the mirror's plane.
    setBoundingBox(CBoundingBox3D{CVector(-size.x * 0.5f, -size.y * 0.5f, 0.0f),
                                  CVector(size.x * 0.5f, size.y * 0.5f, size.z)});
    return true;
}

void CMirrorGizmo::onEnabled(bool enable) {
    CActor::onEnabled(enable);
    // The reference count is tested here and not in the manager, so a gizmo whose count changes
    // while it is enabled needs another call to be listed or dropped.
    if (enable && referenceCount > 0)
        gMirrorGizmoManager->add(this);
    else
        gMirrorGizmoManager->remove(this);
}

bool CMirrorGizmo::readPropertyText(const char* tag, CInStream& value, String& error) {
    if (tag && __qel_stricmp(tag, "size") == 0) return CRWBase::readText_CVector(value, &size, error);
    return CActor::readPropertyText(tag, value, error);
}

bool CMirrorGizmo::writeText(CWriter& writer, String& error) {
    if (!CActor::writeText(writer, error)) return false;
    return writer.write_CVector("size", &size, error);
}

// --- the manager -------------------------------------------------------------------------

int activeGizmoDistCmpFunc(const void* a, const void* b) {
    // The distances are compared, not subtracted: 4.0 less 4.5 turned into an int would be 0 and
    // make two different distances equal.
    const float da = static_cast<const CMirrorGizmoManager::SCandidate*>(a)->distanceSq;
    const float db = static_cast<const CMirrorGizmoManager::SCandidate*>(b)->distanceSq;
    if (da < db) return -1;
    if (da > db) return 1;
    return 0;
}

void CMirrorGizmoManager::reset() {
    // The textures are taken back while the list and its count still stand; clearing those first
    // would leave nothing to walk.
    for (int i = 0; i < gizmoCount; ++i)
        if (gizmos[i]) gizmos[i]->setRenderTextureIndex(-1);
    for (CMirrorGizmo*& g : gizmos) g = nullptr;
    for (SCandidate& c : candidates) c = SCandidate{nullptr, 0.0f};
    gizmoCount = 0;
    activeCount = 0;
}

void CMirrorGizmoManager::add(CMirrorGizmo* gizmo) {
    // A full list turns the gizmo away silently. The candidate array has the same size, so a
    // frame's candidates always fit it.
    if (gizmoCount >= kMaxGizmos) return;
    for (int i = 0; i < gizmoCount; ++i)
        if (gizmos[i] == gizmo) return;
    gizmos[gizmoCount++] = gizmo;
}

void CMirrorGizmoManager::remove(CMirrorGizmo* gizmo) {
    for (int i = 0; i < gizmoCount; ++i) {
        if (gizmos[i] != gizmo) continue;
        // Closing the gap turns A, B, C without A into B, C and a null. A loop over the list that
        // removed entries on the way would skip one.
        for (int j = i + 1; j < gizmoCount; ++j) gizmos[j - 1] = gizmos[j];
        gizmos[--gizmoCount] = nullptr;
        return;
    }
}

void CMirrorGizmoManager::setupSpecialTextures() {
    // The table's own limit is 32 with one left spare; the records this
    // console keeps are fewer, and a reservation never writes past them.
    SSpecialTextures& table = gSpecialTextures;
    const int count = table.renderTextureCount;
    // With 30 textures in the table one more is taken, with 31 none is. A refused reservation
    // leaves textureIndex as it was.
    if (count < 0 || count + 1 >= 32 || count >= SSpecialTextures::kMaxRenderTextures) return;
    textureIndex[0] = count;
    table.renderTextures[count].width = kReflectionMapSize;
    table.renderTextures[count].height = kReflectionMapSize;
    table.renderTextureCount = count + 1;
}

int CMirrorGizmoManager::addScenesToDisplayList(CDisplayList& list) {
    activeCount = 0;
    if (!list.view || list.sceneCount < 1) {
        // Without a main scene no reflection can be made, so an index from an earlier frame must
        // not linger.
        for (int i = 0; i < gizmoCount; ++i)
            if (gizmos[i]) gizmos[i]->setRenderTextureIndex(-1);
        return 0;
    }
    const CBaseView& view = *list.view;
    const CVector eye = view.position;
    CMatrix viewMatrix;
    viewMatrix.genMatrix(view.orientation);
    const CVector forward = viewMatrix.getBodyZAxisInInertialSpace();
    const CClipVolume& culling = list.scenes[0].frustumVolume;

    int candidateCount = 0;
    for (int i = 0; i < gizmoCount; ++i) {
        CMirrorGizmo* gizmo = gizmos[i];
        if (!gizmo) continue;
        // Each listed gizmo loses its last texture before the tests below, so one that fails any
        // of them ends the pass at -1.
        gizmo->setRenderTextureIndex(-1);
        if (!gizmo->isEnabled()) continue;
        const CVector p = gizmo->pos.get();
        const CVector normal = gizmo->dirMat.getBodyZAxisInInertialSpace();
        // Only an eye strictly in front of the plane passes; written as a negated test, it also
        // turns away a distance that is not a number.
        if (!((eye - p) * normal > 0.0f)) continue;
        if (normal * forward >= kCameraConeCos) continue;
        if (culling.trivialRejectOrientedBox(p, gizmo->dirMat, gizmo->boundingBox)) continue;
        candidates[candidateCount++] = SCandidate{gizmo, eye.distanceSqTo(p)};
    }
    if (candidateCount == 0) return 0;
    std::qsort(candidates, static_cast<size_t>(candidateCount), sizeof(SCandidate), activeGizmoDistCmpFunc);
    activeCount = candidateCount < kMaxActive ? candidateCount : kMaxActive;

    int added = 0;
    for (int a = 0; a < activeCount; ++a) {
        if (!gizmoscene::hasRoom(list)) break;
        CMirrorGizmo* gizmo = candidates[a].gizmo;
        CDisplayListScene* scene =
            gizmoscene::begin(list, CDisplayListScene::kTypeMirror, textureIndex[a], gizmo->farClip);
        if (!scene) continue;
        scene->mirrorGizmo = gizmo;

        // The camera reflected in the mirror's plane.
        const CVector n = gizmo->dirMat.getBodyZAxisInInertialSpace();
        const CVector p = gizmo->pos.get();
        // The eye moves back along the normal by twice its distance from the plane: for a mirror
        // at the origin facing +z, an eye at (0, 0, 5) lands at (0, 0, -5).
        const CVector reflectedEye = eye - n * (2.0f * ((eye - p) * n));
        CVector reflectedDir = forward - n * (2.0f * (n * forward));
        reflectedDir.normalize();
        CMatrix reflectedView;
        reflectedView.setupToLookInDirection(reflectedDir);
        scene->camera.setView(reflectedEye, reflectedView);
        scene->setVisPos(p);
        scene->setDefaultClipRegion2D();
        if (!gizmoscene::finish(*scene, true)) continue;

        // The gizmo gets its texture and plane only once the scene is complete, so a dropped scene
        // leaves it at -1.
        gizmo->setRenderTextureIndex(textureIndex[a]);
        gizmo->clipPlaneNormal = n;
        // For a normal of (0, 0, 1) at z = 3 the distance is -3, which makes n . x + d zero on the
        // plane and positive in front of it.
        gizmo->clipPlaneDistance = -(n * p);
        ++list.sceneCount;
        ++added;
    }
    return added;
}

// --- the scene both managers set up -----------------------------------------------------

namespace gizmoscene {

namespace {
constexpr float kNearClip = 0.25f;
constexpr float kAspectLimit = 1.3333334f;
} // namespace

bool hasRoom(const CDisplayList& list) {
    // The new scene takes index sceneCount, and the upper limit makes sure that index sceneCount +
    // 1 exists too.
    return list.sceneCount >= 1 && list.sceneCount <= CDisplayList::kMaxScenes - 2;
}

CDisplayListScene* begin(CDisplayList& list, int type, int texture, float farClip) {
    if (texture < 0 || texture >= SSpecialTextures::kMaxRenderTextures) return nullptr;
    const CBaseView& view = *list.view;
    const float width = view.window[2] - view.window[0];
    const float height = view.window[3] - view.window[1];
    if (!(width > 0.0f && height > 0.0f)) return nullptr;
    CDisplayListScene& scene = list.scenes[list.sceneCount];
    scene.reset();
    scene.type = type;
    scene.view = list.view;
    scene.camera.setWindow(0.0f, 0.0f, static_cast<float>(gSpecialTextures.renderTextures[texture].width),
                           static_cast<float>(gSpecialTextures.renderTextures[texture].height));
    float zoom = view.getZoom();
    const float aspect = width / height;
    // At 16:9 the zoom falls to 0.75 of the view's, and times the aspect of 1.778 the second zoom
    // is 1.333, the same as a 4:3 window gets.
    if (aspect > kAspectLimit) zoom *= kAspectLimit / aspect;
    scene.camera.setProjection(0, zoom, zoom * aspect, kNearClip, farClip);
    return &scene;
}

bool finish(CDisplayListScene& scene, bool fromNearPlane) {
    CBoundingBox3D bounds{{0, 0, 0}, {0, 0, 0}};
    // The bounds come through a hook that may be unset; without them the scene is given up.
    if (!CBaseView::world.getBounds || !CBaseView::world.getBounds(bounds)) return false;
    CClipVolume worldBox;
    worldBox.setToBox(bounds);
    CConvexPolyhedron volume;
    scene.get3DClipVolumeFromViewFrustum(&volume, fromNearPlane);
    if (!volume.intersectClipVolume(worldBox)) return false;
    if (!scene.viewClipVolume.setup(volume)) return false;
    scene.frustumVolume = scene.viewClipVolume;
    return true;
}

} // namespace gizmoscene

// --- what the base view asks of the gizmos ----------------------------------------------

void registerGizmoScenes() {
    CBaseView::world.addMirrorScenes = [](CDisplayList& list) {
        return gMirrorGizmoManager->addScenesToDisplayList(list);
    };
    CBaseView::world.addRTTScenes = [](CDisplayList& list) {
        return gRTTGizmoManager->addScenesToDisplayList(list);
    };
    // A scene with neither gizmo returns false and leaves the three outputs unwritten, so the
    // caller must look at the result first.
    CBaseView::world.getGizmoTarget = [](const CDisplayListScene& scene, int* texture, CVector* normal,
                                         float* distance) {
        if (scene.mirrorGizmo) {
            *texture = scene.mirrorGizmo->renderTextureIndex;
            *normal = scene.mirrorGizmo->clipPlaneNormal;
            *distance = scene.mirrorGizmo->clipPlaneDistance;
            return true;
        }
        if (scene.rttGizmo) {
            *texture = scene.rttGizmo->renderTextureIndex;
            *normal = scene.rttGizmo->clipPlaneNormal;
            *distance = scene.rttGizmo->clipPlaneDistance;
            return true;
        }
        return false;
    };
}
