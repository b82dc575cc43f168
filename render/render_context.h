// What a display-list pass draws with: the pass's render mode, the lights that
// matter and a copy of the view's render options; and the two operations that
// draw meshes and skinned packets the way each render mode asks.
#pragma once

#include <cstdint>

class CBasicLightInfo;
class CBonePacket;
class CMaterial;
class CMesh;
class CRenderPacket;
class CXForm;
struct SMorph;

enum ELightingMode : int {
    eLightingModeNormal = 0,
    eLightingModeFullDynamic = 1,
    eLightingModeBasic = 2,
    eLightingModeBasicUnlit = 3,
    eLightingModeDynamic = 4,
    eLightingModeDynamicAlias = 5, // stored as 4
    eLightingModeBakedOnly = 6,
};

struct SRenderOptions {
    void setDefaults();
    // Stores the mode (5 as 4) and sets the four switches that follow from it.
    void setLightingMode(ELightingMode mode);
    // How a light lights and shadows in this lighting mode: 0 not at all, 1 or 3.
    int getLightShadowMethod(const CBasicLightInfo* light) const;

    int32_t lightingMode;
    uint8_t fullDynamic; // everything lit dynamically: no per-node light choice
    uint8_t secondSwitch;
    uint8_t bakedLights; // read by the base view
    uint8_t lightProbes; // per-node ambient also samples the room's probes
    int32_t shadowScene; // read by the base view; 2 selects the shadow blend modes
    uint8_t afterShadowScene;
    uint8_t portalVisibility;
    uint8_t spareByte;
    uint8_t halfOpacity;
    int32_t collisionGeometry;
    int32_t spareWord;
    float spareFloat;
    int32_t spareLevel;
    uint8_t spareBytes[3];
};

// Render modes of SRenderContext::renderMode.
enum ERenderMode : int {
    eRenderModeLit = 0,
    eRenderModeWhiteDiffuse = 1,
    eRenderModeLitAgain = 3,
    eRenderModeLightPass = 4,
    eRenderModeTransparent = 8,
    eRenderModeLightPassAgain = 9,
    eRenderModeNoMaterial = 11,
    eRenderModeTransparentAgain = 12,
    eRenderModeNothing = 13,
    eRenderModeOpaqueUnclipped = 14,
    eRenderModeCount = 15,
};

struct SRenderContext {
    void reset();
    void setRenderOptions(const SRenderOptions& options);
    void determineMultiTextureBlendModes();
    // The default two-light rig of the basic lighting modes.
    void applyBasicLightingState() const;
    // Draws meshes with their materials as the render mode says; transforms,
    // when given, are one per mesh.
    void renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const;
    void renderBoneMesh(CBonePacket** packets, CMaterial** materials, int count) const;
    void renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph* morph) const;

    int32_t renderMode;
    CBasicLightInfo* activeLight;  // the light of a light or shadow pass
    void* mirror;                  // the mirror of a reflection scene
    CBasicLightInfo* outdoorLight; // the display list's outdoor light when active
    // For the render modes of set parts 1, 4, 2, 5, 3 and 6, in that order.
    int32_t multiTextureBlendModes[6];
    int32_t depthPassBlendMode;  // the multitexture blend of a depth (shadow-map) pass
    int32_t accumulateBlendMode; // the multitexture blend of a light-accumulation pass
    int32_t blendModesSet;       // 65 once the blend modes are determined
    SRenderOptions options;
};

// Skinned meshes are drawn only while this is set.
extern uint8_t gRenderBoneMeshes;

// A bone packet is a render packet with the skeletal model's fields added. The
// skeletal library, which defines it above this one, installs how to reach a
// bone packet's render packet; until then skinned meshes draw nothing.
using TBonePacketRenderPacket = CRenderPacket* (*)(CBonePacket* packet);
extern TBonePacketRenderPacket gBonePacketRenderPacket;
