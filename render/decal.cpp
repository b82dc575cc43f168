// Decal types and their manager.

#include "render/decal.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "platform/gtfo.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/quadlist.h"

// Keeps decals grouped by type and draws them as lit, bump-mapped quads for one light at a time.
// The manager owns the types and passes cache(), process() and renderLit() on to them in list
// order. A type owns its decals and one reference to its material, which cache() obtains before
// drawing. Quads are built in the renderer's shared temporary vertex buffer and flushed type by
// type, since material and depth bias belong to the type.
int32_t CDecalManager::instanceCount = 0;

CDecalType::~CDecalType() {
    if (material) CMaterialCache::removeReference(material);
    material = nullptr;
}

bool CDecalType::loadMaterial(CStrList& errors, CStrList&) {
    // Giving up the old reference first keeps the type at one reference when it is cached again.
    // If the load then fails, material is null and the destructor has nothing to release.
    if (material) CMaterialCache::removeReference(material);
    DynamicString error;
    material = CMaterialCache::loadByName(materialName, 1, error);
    if (!material) {
        errors.add(error.c_str());
        return false;
    }
    // A material that can't be loaded is reported to the caller, but one that loads and can't be
    // cached ends in GTFO.
    if (!material->cache(error, nullptr)) GTFO("%s", error.c_str());
    return true;
}

void CDecalType::process(float dt) {
    for (int i = 0; i < decals.count; ++i) {
        SDecal& decal = decals[i];
        // The exact comparison works because the marker is skipped before the subtraction and so
        // never changes.
        if (decal.remainingTime == kNeverExpires) continue;
        decal.remainingTime -= dt;
        // The decal moving into the freed place is looked at next frame.
        if (decal.remainingTime <= 0.0f) decals.remove(i);
    }
}

void CDecalType::renderLit(const CBasicLightInfo* light) {
    if (!light || decals.count == 0) return;
    // These guards must exist before the states change below. They also outlive the final flush,
    // so the batched quads are drawn with the decal states.
    CSaveMultiTextureBlend multiTextureBlend;
    CSaveBlendEnable blend;
    CSaveDestBlend destBlend;
    CSaveDepthBias bias;
    CSaveOrigin origin;
    CMini3D::setDepthBias(depthBias);
    // Corners go to the vertices as stored, with no transform of their own, so the origin has to
    // be zero.
    CMini3D::setOrigin(CVector(0, 0, 0));
    light->setRenderState();
    CBumpQuadBuilder quads(CMini3D::tempVertexBuffer);
    if (material) material->select();
    for (int i = 0; i < decals.count; ++i) {
        const SDecal& decal = decals[i];
        if (decal.state != 1) continue;
        // The builder addresses corners from the last: corner 3 is written first.
        for (int corner = 3; corner >= 0; --corner) {
            SVertexBasis& v = quads.vertex(corner);
            v.x = decal.corners[corner].x, v.y = decal.corners[corner].y, v.z = decal.corners[corner].z;
            quads.normal(corner, decal.normal);
            quads.u1v1(corner, decal.u[corner], decal.v[corner]);
            quads.du(corner, decal.tangent);
            quads.dv(corner, decal.bitangent);
        }
        quads.end(0);
    }
    // Draws what is still batched while this type's material and bias are in force.
    quads.flush();
}

CDecalManager* CDecalManager::Instance() {
    static CDecalManager instance;
    return &instance;
}

CDecalManager::~CDecalManager() {
    reset();
    --instanceCount;
}

// The types are deleted here, so they must come from new. Emptying the list keeps the destructor's
// own reset() from deleting them again.
void CDecalManager::reset() {
    for (int i = 0; i < types.count; ++i) delete types[i];
    types.n(0);
}

bool CDecalManager::cache(CStrList& errors, CStrList& warnings) {
    bool result = true;
    // Goes on after a failure, so errors gathers the reason of each type that failed.
    for (int i = 0; i < types.count; ++i)
        if (!types[i]->loadMaterial(errors, warnings)) result = false;
    return result;
}

void CDecalManager::process(float dt) {
    for (int i = 0; i < types.count; ++i) types[i]->process(dt);
}

void CDecalManager::renderLit(const CBasicLightInfo* light) {
    for (int i = 0; i < types.count; ++i) types[i]->renderLit(light);
}
