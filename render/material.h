// Materials. So far a material's name and its 2-D texture transform, and the
// cache that hands out references to materials by name.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "render/waveform.h"

// A material's 2-D texture transform, driven by six controllers in the slot
// order of E2DTransformControllerSlot: animation, rotation, U and V scale, U
// and V translation.
class C2DTransform {
public:
    static constexpr int kSlots = 6;

    C2DTransform();
    // Recomputes the transform at once, at the material clock's time.
    void slam();
    // Copies a controller in or out; a slot outside 0 to 5 copies nothing.
    void setTransformSlot(int slot, const SWaveformControl& wave);
    void getTransformSlot(int slot, SWaveformControl& wave) const;

    int32_t flags = 0;
    CWaveformControl controllers[kSlots];
    float values[kSlots] = {}; // each controller's value at the last computation
    int32_t computeCount = 0;  // how many times it was computed
};

class CMaterial {
public:
    static constexpr int kMaxNameLength = 63;

    char name[kMaxNameLength + 1] = {};
    int32_t refCount = 0;
    C2DTransform transform;

    // Seconds of material animation; the frame time is added every frame.
    static float currentTime;
};

class CMaterialCache {
public:
    static constexpr int kMaxMaterials = 16;

    // The material of that name with a reference added, or null with a message.
    // Only materials already in the cache are found: none load from files yet.
    static CMaterial* loadByName(const char* name, int flags, String& error);
    static void removeReference(CMaterial* material);
    // Puts a material into the cache (null when it is full).
    static CMaterial* add(const char* name);
    // Empties the cache.
    static void kill();

    static CMaterial* materials[kMaxMaterials];
    static int32_t materialCount;
};
