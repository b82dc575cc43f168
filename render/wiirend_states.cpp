// The render-state set-up of the GX back end: turns the recorded blending,
// fog and depth state, the vertex kind and the matrices into GX calls, each
// group sent only when it differs from what was last sent.

#include "render/wiirend.h"

#include "render/material.h"

SRenderStatesCall lastRenderStates;

namespace {

constexpr int kVertexTypePacket = 5;
constexpr int kPrelitColour = 0x20000; // vertex data flag: colour 0 is the final lighting
constexpr int kPacketSecondUV = 0x400;

// What was last sent, per group; -1 until the first call sends everything.
struct SLastStates {
    int flags = -1; // after forceZBufferOff took the depth bits away
    int srcBlend = -1, destBlend = -1, blendMode = -1;
    int zCompare = -1;
    int vertexType = -1;
    int dataFlags = -1;
    int prelit = -1;
    int descriptorType = -1; // the descriptor list last loaded
} last;

// The vertex data flags of a packet header, stored in the console's byte order.
int packetDataFlags(const SGCPacketHeader* header) {
    const auto* b = reinterpret_cast<const uint8_t*>(header) + 4;
    return static_cast<int>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                            static_cast<uint32_t>(b[2]) << 8 | b[3]);
}

void sendBlending(int flags, bool force) {
    const bool blend = flags & kRenderBlend;
    const bool same = !force && (last.flags & kRenderBlend) == (flags & kRenderBlend) &&
                      (!blend || (last.srcBlend == static_cast<int>(srcBlend) &&
                                  last.destBlend == static_cast<int>(destBlend) &&
                                  last.blendMode == static_cast<int>(blendMode)));
    if (same) return;
    GXSetBlendMode(blend ? blendMode : GX_BM_NONE, srcBlend, destBlend, GX_LO_COPY);
    last.srcBlend = static_cast<int>(srcBlend), last.destBlend = static_cast<int>(destBlend);
    last.blendMode = static_cast<int>(blendMode);
}

void sendFog(int flags, bool force) {
    const bool fog = flags & kRenderFog;
    if (!force && (last.flags & kRenderFog) == (flags & kRenderFog) && (!fogModeChanged || !fog)) return;
    if (fog && enableFog)
        GXSetFog(GX_FOG_LIN, fogMin, fogMax, zMin, zMax, fogColor);
    else
        GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, fogColor);
    fogModeChanged = 0;
}

void sendDepth(int flags, bool force) {
    constexpr int kBits = kRenderDepthTest | kRenderDepthWrite;
    if (!force && (last.flags & kBits) == (flags & kBits) && last.zCompare == static_cast<int>(zCompare))
        return;
    const bool test = flags & kRenderDepthTest, write = flags & kRenderDepthWrite;
    if (test)
        GXSetZMode(TRUE, zCompare, write ? TRUE : FALSE);
    else if (write)
        GXSetZMode(TRUE, GX_ALWAYS, TRUE);
    else
        GXSetZMode(FALSE, GX_ALWAYS, FALSE);
    last.zCompare = static_cast<int>(zCompare);
}

void sendDescriptor(int vertexType, bool force) {
    if (vertexType < 0 || vertexType >= kVertexTypePacket) return; // packets describe their own
    if (!force && last.descriptorType == vertexType) return;
    GXSetVtxDescv(vtxDescList[vertexType]);
    last.descriptorType = vertexType;
}

void sendMatrices(bool force) {
    if (!force && !reloadMatrices) return;
    GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
    GXLoadNrmMtxImm(nrmMatrix[0], GX_PNMTX0);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
    GXLoadTexMtxImm(textureMatrix, GX_TEXMTX0, GX_MTX2x4);
}

} // namespace

void setRenderStates(int flags, int vertexType, const SGCPacketHeader* header) {
    lastRenderStates = {flags, vertexType, header};
    // A screen-space draw neither tests nor writes depth, and the depth group
    // compares the cleared bits so that it follows a 3-D draw.
    if (forceZBufferOff) flags &= ~(kRenderDepthTest | kRenderDepthWrite);
    const bool force = forceStateChanges || last.flags < 0;

    // Prelit data carries its final lighting in colour 0.
    int dataFlags = 0;
    bool prelit = false;
    if (vertexType == kVertexTypePacket) {
        if (header) {
            dataFlags = packetDataFlags(header);
            prelit = (dataFlags & (kPrelitColour | kPacketSecondUV)) && multiTextureBlendMode != 53;
        }
    } else {
        prelit = vertexType == eWiiVertexTypeD3DL || vertexType == eWiiVertexTypeBasis;
        dataFlags = prelit ? kPrelitColour : 0;
    }

    OSLockMutex(&renderMutex);
    sendBlending(flags, force);
    sendFog(flags, force);
    sendDepth(flags, force);
    sendDescriptor(vertexType, force);
    sendMatrices(force);
    OSUnlockMutex(&renderMutex);

    last.flags = flags;
    last.vertexType = vertexType;
    last.dataFlags = dataFlags;
    last.prelit = prelit;
    reloadMatrices = 0;
    forceStateChanges = 0;
}

// --- materials ---------------------------------------------------------------------------

uint8_t materialUseVertexColor = 1, materialUseVertexAlpha = 1, materialUseFoliageLighting = 0;
float materialEmbossTexelOffset = 4.0f;
uint32_t materialUVChannels = 0;

void APIDLLselectMaterial(const CMaterialGen2* material) {
    if (!material) {
        materialUseVertexColor = 1;
        materialUseVertexAlpha = 1;
        materialUseFoliageLighting = 0;
        materialEmbossTexelOffset = 4.0f;
        materialUVChannels = 0;
        return;
    }
    materialUseVertexColor = (material->flags & CMaterialGen2::kUseVertexColor) ? 1 : 0;
    materialUseVertexAlpha = (material->flags & CMaterialGen2::kUseVertexAlpha) ? 1 : 0;
    materialUseFoliageLighting = (material->flags & CMaterialGen2::kFoliageLighting) ? 1 : 0;
    materialEmbossTexelOffset = material->embossTexelOffset;
    materialUVChannels = material->uvChannelBits;
}
