// The render context and render options: how each pass draws the meshes and
// skinned packets it is handed, batching packets of one material into lists,
// and the default two-light rig of the basic lighting modes.

#include "render/render_context.h"

#include <cstring>
#include <optional>

#include "core/run.h"
#include "core/xform.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"

// Turns a render mode into draw calls. The mode picks a row of kModeRules, which decides which
// materials are left out, how the others are selected and whether meshes are clipped. renderMesh
// then draws each mesh under its own transform or gathers untransformed ones into batches; skinned
// packets go through renderBoneMeshCommon in runs of one material. setRenderOptions copies the
// options and works out the blend modes at once, so writing to the options directly can leave
// those modes stale. Batches share the file-wide needsClipping, so two threads must not draw
// meshes at the same time.
uint8_t gRenderBoneMeshes = 1;
TBonePacketRenderPacket gBonePacketRenderPacket = nullptr;

namespace {

// Set while the batch being built needs the drawing layer's clipping.
uint8_t needsClipping;

// Packets drawn by one renderPacketList call at most.
constexpr int kBatchSize = 256;
constexpr int kAllBlendModes = 53;

// What a render mode does with meshes and their materials.
enum ESelection { eSelectNone, eSelectPerMaterial, eSelectWhiteOnce, eSelectTransparent };
struct SModeRules {
    bool draws;
    bool clipped; // meshes only; skinned meshes are never clipped
    ESelection selection;
    bool skipAlphaBlended;
    bool skipSelfIlluminated;
    bool materialScope;     // within CAllowMaterialRenderStateChanges
    bool skinnedOpaqueOnly; // skinned meshes: only transparency mode 0
};
// A row's position is its mode number, so rows can't be moved or dropped. An empty row has draws
// false: renderMesh returns without drawing, while skinned drawing ends in GTFO.
constexpr SModeRules kModeRules[eRenderModeCount] = {
    /* 0 */ {true, true, eSelectPerMaterial, false, false, true, false},
    /* 1 */ {true, true, eSelectWhiteOnce, true, false, false, false},
    /* 2 */ {},
    /* 3 */ {true, true, eSelectPerMaterial, false, false, true, false},
    /* 4 */ {true, false, eSelectPerMaterial, false, true, true, false},
    /* 5 */ {},
    /* 6 */ {},
    /* 7 */ {},
    /* 8 */ {true, true, eSelectTransparent, true, false, false, false},
    /* 9 */ {true, false, eSelectPerMaterial, false, true, true, false},
    /* 10 */ {},
    /* 11 */ {true, true, eSelectNone, false, false, false, false},
    /* 12 */ {true, true, eSelectTransparent, true, false, false, false},
    /* 13 */ {false, false, eSelectNone, false, false, false, false},
    /* 14 */ {true, false, eSelectNone, false, false, false, true},
};

const SModeRules* rulesFor(int mode) {
    return mode >= 0 && mode < eRenderModeCount ? &kModeRules[mode] : nullptr;
}

// Whether the mode leaves out a mesh of this material.
bool skips(const SModeRules& rules, const CMaterial* m) {
    // Without a material a mode that makes any selection leaves the mesh out, even mode 1, which
    // selects just the white one. Modes 11 and 14 select nothing and draw it.
    if (!m) return rules.selection != eSelectNone;
    if (rules.skipAlphaBlended && m->transparencyMode == CMaterialGen2::kAlphaBlended) return true;
    return rules.skipSelfIlluminated && (m->flags & CMaterialGen2::kSelfIlluminated);
}

void setMeshClip() {
    if (needsClipping)
        CMini3D::enableClipping();
    else
        CMini3D::disableClipping();
}

// False leaves the mesh out of the batch. Once one mesh has turned clipping on, the whole batch is
// drawn clipped, so later boxes go untested until the flush clears needsClipping.
bool checkMeshClip(CMesh* mesh) {
    if (needsClipping) return true;
    if (!CMini3D::setClipping(mesh->box.min, mesh->box.max)) return false;
    if (CMini3D::getClipEnable()) needsClipping = 1;
    return true;
}

void renderMeshClip(CMesh* mesh) {
    if (CMini3D::setClipping(mesh->box.min, mesh->box.max)) mesh->render();
    CMini3D::disableClipping();
}

// Draws from first up to but not including end: a run of 600 packets goes out as lists of 256, 256
// and 88.
void renderBonePackets(CBonePacket** packets, int first, int end) {
    if (first >= end || !gBonePacketRenderPacket) return;
    CRenderPacket* list[kBatchSize];
    while (first < end) {
        int n = 0;
        for (; first < end && n < kBatchSize; ++first) list[n++] = gBonePacketRenderPacket(packets[first]);
        CRenderPacket::renderPacketList(list, n);
    }
}

// Neighbours with the same material pointer form a run that needs one selection. Materials A, A, B
// give the runs 0 to 2 and 2 to 3, end excluded; an A after that would start a new run.
void renderBoneMeshCommon(int mode, CBonePacket** packets, CMaterial** materials, int count) {
    if (!gRenderBoneMeshes) return;
    if (mode == eRenderModeNothing) return;
    const SModeRules* rules = rulesFor(mode);
    if (!rules || !rules->draws) GTFO("FIXME! unhandled render mode = %d", mode);
    const int savedBlendMode = CMini3D::mtb;
    std::optional<CAllowMaterialRenderStateChanges> scope;
    if (rules->materialScope) scope.emplace();
    if (rules->selection == eSelectWhiteOnce) CMini3D::selectWhiteDiffuseMaterial();
    int start = 0;
    // The loop goes one past the last packet, because the step at i == count closes the last run.
    // A count of 0 never enters it.
    for (int i = 1; i <= count; ++i) {
        if (i < count && materials[i] == materials[start]) continue;
        CMaterial* m = materials[start];
        // In mode 14 a null material leaves a skinned run out, although renderMesh draws such a
        // mesh in that mode.
        const bool drawn =
            !skips(*rules, m) && (!rules->skinnedOpaqueOnly || (m && m->transparencyMode == 0));
        if (drawn) {
            if (rules->selection == eSelectPerMaterial) m->select();
            if (rules->selection == eSelectTransparent) m->selectTransparent();
            renderBonePackets(packets, start, i);
        }
        start = i;
    }
    CMini3D::setMultiTextureBlend(savedBlendMode);
}

} // namespace

// --- options ----------------------------------------------------------------------------

void SRenderOptions::setDefaults() {
    std::memset(this, 0, sizeof *this);
    lightingMode = eLightingModeNormal;
    fullDynamic = 0;
    secondSwitch = 1;
    bakedLights = 1;
    lightProbes = 1;
    shadowScene = 2;
    afterShadowScene = 1;
    portalVisibility = 1;
    spareByte = 1;
    halfOpacity = 0;
    collisionGeometry = 0;
    spareWord = 1;
    spareFloat = 0.5f;
    spareLevel = 128;
}

// The basic modes 2 and 3 share the last row with the dynamic ones. Both shadow settings are
// overwritten whatever the mode. A context that holds a copy of these options doesn't follow until
// setRenderOptions is called again.
void SRenderOptions::setLightingMode(ELightingMode mode) {
    lightingMode = mode == eLightingModeDynamicAlias ? eLightingModeDynamic : mode;
    shadowScene = 2;
    afterShadowScene = 1;
    struct SSwitches {
        uint8_t fullDynamic, second, baked, probes;
    };
    const SSwitches s = lightingMode == eLightingModeNormal      ? SSwitches{0, 1, 1, 1}
                        : lightingMode == eLightingModeBakedOnly ? SSwitches{0, 0, 1, 1}
                                                                 : SSwitches{1, 0, 0, 0};
    fullDynamic = s.fullDynamic;
    secondSwitch = s.second;
    bakedLights = s.baked;
    lightProbes = s.probes;
}

// A baked light gives 0 in modes 0 and 1 but 1 in mode 4, which doesn't look at the baked flag.
// The basic and baked-only modes give 0 for any light.
int SRenderOptions::getLightShadowMethod(const CBasicLightInfo* light) const {
    if (!light->lightSetFlag && !light->lightActorFlag) return 0;
    if (!light->castSetShadows && !light->castActorShadows) return 0;
    if (light->lightType > eLightDirectional) return 0;
    switch (lightingMode) {
    case eLightingModeNormal:
        return light->baked ? 0 : 3;
    case eLightingModeFullDynamic:
        return light->baked ? 0 : 1;
    case eLightingModeDynamic:
        return 1;
    default:
        return 0;
    }
}

// --- context ----------------------------------------------------------------------------

void SRenderContext::reset() {
    std::memset(this, 0, sizeof *this);
    SRenderOptions defaults;
    defaults.setDefaults();
    // Going through setRenderOptions also fills the blend modes: fullDynamic 0 and shadowScene 2
    // give 15, 15, 17, 17, 0, 0.
    setRenderOptions(defaults);
}

void SRenderContext::setRenderOptions(const SRenderOptions& o) {
    options = o;
    determineMultiTextureBlendModes();
}

// fullDynamic wins over shadowScene. If neither branch applies, the six modes keep their earlier
// values.
void SRenderContext::determineMultiTextureBlendModes() {
    if (options.fullDynamic) {
        for (int32_t& m : multiTextureBlendModes) m = kAllBlendModes;
    } else if (options.shadowScene == 2) {
        const int32_t modes[6] = {15, 15, 17, 17, 0, 0};
        std::memcpy(multiTextureBlendModes, modes, sizeof modes);
    }
    blendModesSet = 65;
}

// Modes other than the two basic ones just get lighting switched on. Lights 2 to 7 are blacked out
// so that none left from earlier adds to the rig, whose two colours sum to 1 in each channel.
void SRenderContext::applyBasicLightingState() const {
    CMini3D::setLightEnable(1);
    if (options.lightingMode == eLightingModeBasicUnlit)
        CMini3D::setLightEnable(0);
    else if (options.lightingMode != eLightingModeBasic)
        return;
    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    for (int i = 2; i < 8; ++i) {
        CMini3D::setLightColor(0, 0, 0, i);
        CMini3D::setLightVector(CVector(0, 0, 0), i);
    }
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    CMini3D::setAmbientLight(0.4f, 0.4f, 0.4f);
}

void SRenderContext::renderMesh(CMesh** meshes, CMaterial** materials, int count,
                                const CXForm* transforms) const {
    CMini3D::disableClipping();
    needsClipping = 0;
    const SModeRules* rules = rulesFor(renderMode);
    if (!rules || !rules->draws) return;
    std::optional<CAllowMaterialRenderStateChanges> scope;
    if (rules->materialScope) scope.emplace();
    if (rules->selection == eSelectWhiteOnce) CMini3D::selectWhiteDiffuseMaterial();

    // A new selection is due at a change of material, or for the transparent
    // modes at a change of transparency mode (the first mesh always).
    const CMaterial* lastMaterial = nullptr;
    int lastTransparency = -1;
    bool first = true;
    // Remembers the material on each call, so ask once for each mesh that isn't skipped. Reading m
    // in the transparent case relies on skips having turned away null.
    const auto selectionDue = [&](CMaterial* m) {
        bool due = false;
        if (rules->selection == eSelectPerMaterial) due = first || m != lastMaterial;
        if (rules->selection == eSelectTransparent) due = first || m->transparencyMode != lastTransparency;
        first = false;
        lastMaterial = m;
        if (m) lastTransparency = m->transparencyMode;
        return due;
    };
    const auto select = [&](CMaterial* m) {
        if (rules->selection == eSelectPerMaterial) m->select();
        if (rules->selection == eSelectTransparent) m->selectTransparent();
    };

    if (transforms) {
        for (int i = 0; i < count; ++i) {
            if (skips(*rules, materials[i])) continue;
            CMini3D::instance(transforms[i]);
            if (selectionDue(materials[i])) select(materials[i]);
            if (rules->clipped)
                renderMeshClip(meshes[i]);
            else
                meshes[i]->render();
            CMini3D::instanceRestore();
        }
        return;
    }

    CRenderPacket* batch[kBatchSize];
    int n = 0;
    // Draws the gathered meshes, then clears the clipping state so that the next batch decides for
    // itself.
    const auto flush = [&] {
        if (n == 0) return;
        if (rules->clipped) setMeshClip();
        CRenderPacket::renderPacketList(batch, n);
        if (rules->clipped) {
            CMini3D::disableClipping();
            needsClipping = 0;
        }
        n = 0;
    };
    for (int i = 0; i < count; ++i) {
        if (skips(*rules, materials[i])) continue;
        if (selectionDue(materials[i])) {
            // The waiting meshes belong to the old selection and must be drawn before select
            // replaces it.
            flush();
            select(materials[i]);
        }
        // Tested after the flush above, so a mesh that needs clipping marks its own batch and not
        // the one just drawn.
        if (rules->clipped && !checkMeshClip(meshes[i])) continue;
        batch[n++] = meshes[i];
        if (n == kBatchSize) flush();
    }
    flush();
}

void SRenderContext::renderBoneMesh(CBonePacket** packets, CMaterial** materials, int count) const {
    renderBoneMeshCommon(renderMode, packets, materials, count);
}

void SRenderContext::renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph*) const {
    renderBoneMeshCommon(renderMode, &packet, &material, 1);
}
