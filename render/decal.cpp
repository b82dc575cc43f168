// Decal types and their manager.

#include "render/decal.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "platform/gtfo.h"
#include "render/material.h"

int32_t CDecalManager::instanceCount = 0;

CDecalType::~CDecalType() {
    if (material) CMaterialCache::removeReference(material);
    material = nullptr;
}

bool CDecalType::loadMaterial(CStrList& errors, CStrList&) {
    if (material) CMaterialCache::removeReference(material);
    DynamicString error;
    material = CMaterialCache::loadByName(materialName, 1, error);
    if (!material) {
        errors.add(error.c_str());
        return false;
    }
    if (!material->cache(error, nullptr)) GTFO("%s", error.c_str());
    return true;
}

void CDecalType::process(float dt) {
    for (int i = 0; i < decals.count; ++i) {
        SDecal& decal = decals[i];
        if (decal.remainingTime == kNeverExpires) continue;
        decal.remainingTime -= dt;
        // The decal moving into the freed place is looked at next frame.
        if (decal.remainingTime <= 0.0f) decals.remove(i);
    }
}

void CDecalType::renderLit(const CBasicLightInfo* light) {
    if (!light || decals.count == 0) return;
    // No decal is ever placed, so there is nothing to draw.
}

CDecalManager* CDecalManager::Instance() {
    static CDecalManager instance;
    return &instance;
}

CDecalManager::~CDecalManager() {
    reset();
    --instanceCount;
}

void CDecalManager::reset() {
    for (int i = 0; i < types.count; ++i) delete types[i];
    types.n(0);
}

bool CDecalManager::cache(CStrList& errors, CStrList& warnings) {
    bool result = true;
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
