// Materials: the texture transform and the cache of materials by name.

#include "render/material.h"

#include <cstring>

#include "core/strutil.h"

float CMaterial::currentTime = 0.0f;
CMaterial* CMaterialCache::materials[kMaxMaterials] = {};
int32_t CMaterialCache::materialCount = 0;

namespace {

void copyWave(CWaveformControl& to, const SWaveformControl& from) {
    to.type = from.type;
    to.bias = from.bias;
    to.amplitude = from.amplitude;
    to.frequency = from.frequency;
    to.phaseShift = from.phaseShift;
}

} // namespace

C2DTransform::C2DTransform() {
    for (CWaveformControl& c : controllers) c.reset();
    controllers[0].amplitude = 1.0f;
    for (int i = 1; i < kSlots; ++i) controllers[i].frequency = 1.0f;
    controllers[2].bias = controllers[3].bias = 1.0f;
}

void C2DTransform::slam() {
    for (int i = 0; i < kSlots; ++i) values[i] = controllers[i].compute(CMaterial::currentTime);
    ++computeCount;
}

void C2DTransform::setTransformSlot(int slot, const SWaveformControl& wave) {
    if (slot >= 0 && slot < kSlots) copyWave(controllers[slot], wave);
}

void C2DTransform::getTransformSlot(int slot, SWaveformControl& wave) const {
    if (slot < 0 || slot >= kSlots) return;
    const CWaveformControl& c = controllers[slot];
    wave = {c.type, c.bias, c.amplitude, c.frequency, c.phaseShift};
}

CMaterial* CMaterialCache::loadByName(const char* name, int, String& error) {
    for (int i = 0; name && i < materialCount; ++i) {
        if (__qel_stricmp(materials[i]->name, name) != 0) continue;
        ++materials[i]->refCount;
        return materials[i];
    }
    error = FastStringf("Can't load material %s", name ? name : "");
    return nullptr;
}

void CMaterialCache::removeReference(CMaterial* material) {
    if (material && material->refCount > 0) --material->refCount;
}

CMaterial* CMaterialCache::add(const char* name) {
    if (materialCount >= kMaxMaterials) return nullptr;
    CMaterial* m = new CMaterial;
    std::strncpy(m->name, name ? name : "", CMaterial::kMaxNameLength);
    materials[materialCount++] = m;
    return m;
}

void CMaterialCache::kill() {
    for (int i = 0; i < materialCount; ++i) delete materials[i];
    materialCount = 0;
}
