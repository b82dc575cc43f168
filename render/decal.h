// Decals: textured quads laid on surfaces, each with a lifetime, grouped by
// type; a type names the material its decals are drawn with. The manager
// caches the types' materials with the level, ages the decals every frame and
// draws them once per light, bump-mapped quads in large batches. Nothing in
// the game adds decals yet, so the lists stay empty.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"

class CBasicLightInfo;
class CMaterial;
class CStrList;

class CDecalType {
public:
    static constexpr int kNameSize = 64;
    // The remaining time of a decal that never expires.
    static constexpr float kNeverExpires = -100.0f;

    struct SDecal {
        int32_t state = 0;          // only decals in state 1 are drawn
        float remainingTime = 0.0f; // seconds, or kNeverExpires
        int32_t reserved[4] = {};
        CVector corners[4];
        CVector normal, tangent, bitangent;
        float u[4] = {};
        float v[4] = {};
    };

    CDecalType() = default;
    ~CDecalType();
    CDecalType(const CDecalType&) = delete;
    CDecalType& operator=(const CDecalType&) = delete;

    // The type's material found or loaded by name, its textures cached; false
    // with the cache's reason added to errors.
    bool loadMaterial(CStrList& errors, CStrList& warnings);
    // Ages the decals; an expired one goes, the later ones moving down.
    void process(float dt);
    // Draws the decals lit by the light; nothing without a light or decals.
    void renderLit(const CBasicLightInfo* light);

    Array<SDecal> decals;
    float depthBias = 0.0f; // applied while the type's decals draw
    char materialName[kNameSize] = {};
    CMaterial* material = nullptr; // one reference held
};

class CDecalManager {
public:
    static CDecalManager* Instance();

    ~CDecalManager();
    // Removes every decal type (the game loop's end, shutdown).
    void reset();
    // Loads every type's material; true only when all loaded.
    bool cache(CStrList& errors, CStrList& warnings);
    void process(float dt);
    void renderLit(const CBasicLightInfo* light);

    Array<CDecalType*> types;
    static int32_t instanceCount;

private:
    CDecalManager() { ++instanceCount; }
};
