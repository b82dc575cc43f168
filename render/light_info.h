// Light descriptions: a light's type, placement, size and range, colour, what
// it lights and shadows, its projected textures and the matrices that take the
// world into the light; and the queue of lights switched on for one frame.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/clip_volume.h"
#include "render/texture.h"

class CStrList;
class CActor;
class CDisplayList;

enum ELightType : int {
    eLightSpot = 0,
    eLightOmni = 1,
    eLightDirectional = 2,
    eLightOmniProjector = 3,
    eLightFakeSpot = 4,
};

class CBasicLightInfo {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kTextureSlots = 128;

    CBasicLightInfo() = default;
    ~CBasicLightInfo() { freeMemory(); }
    CBasicLightInfo(const CBasicLightInfo& o) { *this = o; }
    CBasicLightInfo& operator=(const CBasicLightInfo& o);

    void freeMemory();
    void setDefaults();

    static void getDefaultLightTextures(ELightType type, textureStruct** projected, textureStruct** falloff);
    static bool cacheDefaultLightTextures(CStrList& errors, CStrList& warnings);
    // The slot of that name, or the first empty one, which takes the name.
    static textureStruct* findTexture(const char* textureName);
    // Whether findTexture would find or take a slot for that name, so that a
    // reader of outside records can refuse one the table cannot hold.
    static bool hasTextureSlotFor(const char* textureName);
    static void resetTextureList();

    void setFalloffTexture(const char* textureName);
    void setGoboTexture(const char* textureName);
    void setFalloffTexturePtr(textureStruct* t) { falloffTexture = t; }
    void setGoboTexturePtr(textureStruct* t) { goboTexture = t; }
    void setDefaultFalloffTexture();
    void setDefaultGoboTexture();

    // Range, zoom and aspect from the size, then the matrices.
    void precomputeStuff();
    // The size from range, focal length and aspect.
    void deriveSize();
    void computeWorldToLightMatrix(const CMatrix* rotationIn);
    CVector getLightPos() const;
    bool isBoxVisible(const CBoundingBox3D& box) const;
    void setRenderState() const;
    // The renderer's camera becomes the light's: perspective at its focal
    // length, from its position along its rotation.
    void setMini3dCamera(CDisplayList& list);
    void restoreRenderState();

    char name[kNameSize] = {};
    int32_t lightType = eLightOmni;
    CVector position{0, 0, 0};
    float innerFalloff = 0.0f;
    float fallOff = 32.0f;
    CVector size{32, 32, 32};
    uint32_t color = 0x00FFFFFF;
    float intensity = 1.0f;
    int32_t lightSetFlag = 1;
    int32_t secondSwitch = 1; // read from the world's light records
    int32_t lightActorFlag = 1;
    int32_t castActorShadows = 0;
    int32_t castSetShadows = 0;
    int32_t baked = 1;
    CEulerAngles orientation{0, 0, 0};
    float focalLength = 28.0f;
    float aspect = 1.0f;
    float nearClip = 1.0f;
    CMatrix rotation;
    float worldToLight[16] = {}; // row vectors, translation in row 3
    float projection[16] = {};
    CVector halfSize{16, 16, 16};
    CBoundingBox3D worldBox;
    textureStruct* ownedCopy = nullptr;
    textureStruct* falloffTexture = nullptr;
    textureStruct* goboTexture = nullptr;

    static textureStruct textureList[kTextureSlots];
    static textureStruct spotTex, spotFalloffTex, omniFalloffTex, fakeSpotTex, fakeSpotFalloffTex;

private:
    // The light's view of a world point, before the view matrix's scaling.
    CVector toLight(const CVector& p) const;
};

class CDynamicLightInfo : public CBasicLightInfo {
public:
    CDynamicLightInfo() { setDefaults(); }
    void setDefaults();
    CDynamicLightInfo& operator=(const CDynamicLightInfo& o) {
        CBasicLightInfo::operator=(o);
        blendMode = o.blendMode;
        return *this;
    }

    int32_t blendMode = 2;
};

class CActiveLightInfo : public CBasicLightInfo {
public:
    CClipVolume litVolume;
    CClipVolume casterVolume;
    int32_t shadowMapIndex;
};

struct COutdoorLightInfo {
    CActiveLightInfo lights[2];
    float values[2] = {0.0f, 0.0f};
};

// The lights switched on for the coming frame: glows, spots and fully
// described dynamic lights. The frame loop clears the count.
class CDynamicLightQueue {
public:
    static constexpr int kMaxLights = 256;

    CDynamicLightQueue();
    CDynamicLightQueue(const CDynamicLightQueue&) = delete;
    CDynamicLightQueue& operator=(const CDynamicLightQueue&) = delete;

    void addDynamicLightNextFrame(const CDynamicLightInfo& light);
    void addGlowNextFrame(const CVector* pos, float radius, unsigned int colour, int mode, int castShadows,
                          int blend);
    void addSpotNextFrame(const CVector* pos, const CEulerAngles* orient, float focalLength, float range,
                          unsigned int colour, textureStruct* gobo, int blend, bool);
    void addSpotNextFrame(const CVector* pos, const CEulerAngles* orient, float focalLength,
                          textureStruct* gobo, int blend, CActor*);

    int32_t count = 0;
    CDynamicLightInfo lights[kMaxLights];
};

extern CDynamicLightQueue theDynamicLightQueue;
extern CDynamicLightQueue* gDynamicLightQueue;
