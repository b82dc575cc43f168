// Render-to-texture gizmos and their manager.

#include "actors/rtt_gizmo.h"

#include "actors/mirror_gizmo.h"
#include "collision/collide_main.h"
#include "render/display_list.h"

namespace {
// Keeps a list of gizmos and gives those that pass shouldRender a render-to-texture scene in a
// display list. Enabling a gizmo that has references, or adding its first reference, registers it;
// disabling or destroying it takes it out. addScenesToDisplayList first picks up to kMaxActive
// gizmos, then builds their scenes while the list has room, and records each texture in
// renderTextureIndex, where -1 means none.
CRTTGizmoManager theRTTGizmoManager;
} // namespace

CRTTGizmoManager* gRTTGizmoManager = &theRTTGizmoManager;

bool (*CRTTGizmo::cullOrientedBox)(const CVector&, const CMatrix&, const CVector&, float,
                                   const CPortalVisibility&) = nullptr;

// --- the gizmo ---------------------------------------------------------------------------

int CRTTGizmo::fileVersion = 1;
CEntityClassType CRTTGizmo::registryEntry("CRTTGizmo", &CRTTGizmo::CreateFunc, &CRTTGizmo::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CRTTGizmo));

CRTTGizmo::~CRTTGizmo() {
    // The manager holds plain pointers, so a gizmo must leave its list before the memory goes.
    gRTTGizmoManager->remove(this);
}

bool CRTTGizmo::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    restOnActorValid = 0;
    actorFlags &= ~(kActorCollisionFlag | eFlagProcessable);
    actorFlags |= eFlagDrawn;
    setBoundingBox(CBoundingBox3D{CVector(-0.5f, -0.5f, 0.0f), CVector(0.5f, 0.5f, 2.0f)});
    return true;
}

void CRTTGizmo::onEnabled(bool enable) {
    CActor::onEnabled(enable);
    if (enable && referenceCount > 0)
        gRTTGizmoManager->add(this);
    else
        gRTTGizmoManager->remove(this);
}

CVector CRTTGizmo::getViewPos(CDisplayList&) {
    return pos.get();
}

CMatrix CRTTGizmo::getViewOrient(CDisplayList&) {
    return dirMat;
}

void CRTTGizmo::addActorReference(CActor* actor) {
    if (referenceCount >= kMaxReferences) return;
    for (int i = 0; i < referenceCount; ++i)
        if (references[i].ptr() == actor) return;
    references[referenceCount++] = CEntityHandle<CActor>(actor);
    // A full table and duplicates have returned by now, so a count of 1 means the first reference
    // was just stored.
    if (referenceCount == 1) gRTTGizmoManager->add(this);
}

bool CRTTGizmo::shouldRender(CDisplayList& list) {
    // The negated test refuses a NaN far distance as well as zero and negative ones.
    if (!(farClip > 0.0f)) return false;
    if (!cullOrientedBox || list.sceneCount < 1) return true;
    for (int i = 0; i < referenceCount; ++i) {
        const CActor* actor = references[i].ptr();
        if (!actor) continue;
        const CBoundingBox3D& box = actor->boundingBox;
        // The centre is taken to world space, while the half extents stay in the actor's axes and
        // dirMat carries the turn. A box from (-0.5, -0.5, 0) to (0.5, 0.5, 2) has body centre (0,
        // 0, 1) and half extents (0.5, 0.5, 1).
        const CVector centre = actor->b2w((box.min + box.max) * 0.5f);
        const CVector halfExtents = (box.max - box.min) * 0.5f;
        if (cullOrientedBox(centre, actor->dirMat, halfExtents, actor->boundingSphereRadius, list.scenes[0]))
            return false;
    }
    return true;
}

// --- the manager -------------------------------------------------------------------------

void CRTTGizmoManager::reset() {
    for (int i = 0; i < gizmoCount; ++i)
        if (gizmos[i]) gizmos[i]->renderTextureIndex = -1;
    for (CRTTGizmo*& g : gizmos) g = nullptr;
    for (CRTTGizmo*& g : active) g = nullptr;
    gizmoCount = 0;
    activeCount = 0;
}

void CRTTGizmoManager::add(CRTTGizmo* gizmo) {
    if (gizmoCount >= kMaxGizmos) return;
    for (int i = 0; i < gizmoCount; ++i)
        if (gizmos[i] == gizmo) return;
    gizmos[gizmoCount++] = gizmo;
}

void CRTTGizmoManager::remove(CRTTGizmo* gizmo) {
    for (int i = 0; i < gizmoCount; ++i) {
        if (gizmos[i] != gizmo) continue;
        // Closing the gap keeps the order, which decides who gets the limited active slots first:
        // removing A from A, B, C leaves B, C and a null, with a count of 2.
        for (int j = i + 1; j < gizmoCount; ++j) gizmos[j - 1] = gizmos[j];
        gizmos[--gizmoCount] = nullptr;
        return;
    }
}

int CRTTGizmoManager::addScenesToDisplayList(CDisplayList& list) {
    activeCount = 0;
    for (int i = 0; i < gizmoCount; ++i) {
        CRTTGizmo* gizmo = gizmos[i];
        if (!gizmo) continue;
        // Cleared before the choice, so a gizmo that isn't picked or whose scene fails doesn't
        // keep the texture of an earlier call.
        gizmo->renderTextureIndex = -1;
        if (activeCount < kMaxActive && list.view && gizmo->shouldRender(list)) active[activeCount++] = gizmo;
    }

    int added = 0;
    for (int a = 0; a < activeCount; ++a) {
        if (!gizmoscene::hasRoom(list)) break;
        CRTTGizmo* gizmo = active[a];
        CDisplayListScene* scene =
            gizmoscene::begin(list, CDisplayListScene::kTypeRenderToTexture, textureIndex[a], gizmo->farClip);
        // A gizmo skipped here leaves its texture unused; later ones keep the texture of their own
        // slot.
        if (!scene) continue;
        scene->rttGizmo = gizmo;
        const CMatrix orientation = gizmo->getViewOrient(list);
        const CVector position = gizmo->getViewPos(list);
        scene->camera.setView(position, orientation);
        scene->setDefaultVisPos();
        scene->setDefaultClipRegion2D();
        if (!gizmoscene::finish(*scene, false)) continue;

        gizmo->renderTextureIndex = textureIndex[a];
        gizmo->clipPlaneNormal = gizmo->dirMat.getBodyZAxisInInertialSpace();
        // The plane passes through the gizmo's position, with normal * point + distance = 0 on it:
        // normal (0, 0, 1) at height 3 gives -3.
        gizmo->clipPlaneDistance = -(gizmo->clipPlaneNormal * gizmo->pos.get());
        ++list.sceneCount;
        ++added;
    }
    return added;
}
