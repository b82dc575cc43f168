// The render-state set-up of the GX back end: turns the recorded blending,
// fog and depth state, the vertex kind and the matrices into GX calls, each
// group sent only when it differs from what was last sent.

#include "render/wiirend.h"

#include "render/material.h"
#include "render/mesh.h"

SRenderStatesCall lastRenderStates;

namespace {

constexpr int kVertexTypePacket = eWiiVertexTypePacket;
constexpr int kPrelitColour = SGCPacketHeader::kPrelit;
constexpr int kPacketSecondUV = SGCPacketHeader::kTexCoord1;
// The vertex format a packet describes itself.
constexpr uint8_t kPacketOwnFormat = 7;

// What was last sent, per group; -1 until the first call sends everything.
struct SLastStates {
    int flags = -1; // after forceZBufferOff took the depth bits away
    int srcBlend = -1, destBlend = -1, blendMode = -1;
    int zCompare = -1;
    int vertexType = -1;
    int dataFlags = -1;
    int prelit = -1;
    int descriptorType = -1;  // the descriptor list last loaded, or 5 for a packet's own
    int descriptorInput = -1; // a packet descriptor's input type
    int descriptorFlags = -1; // and its data flags
} last;

int packetDataFlags(const SGCPacketHeader* header) {
    return static_cast<int>(header->dataFlags());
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

// A packet's own descriptor from its header, and for format 7 the attribute
// formats too, since those come with each packet's fractions.
void sendPacketDescriptor(const SGCPacketHeader& h, int dataFlags, bool force) {
    const uint32_t d = static_cast<uint32_t>(dataFlags);
    const GXAttrType input = h.indexKind() == SGCPacketHeader::kIndex8    ? GX_INDEX8
                             : h.indexKind() == SGCPacketHeader::kIndex16 ? GX_INDEX16
                                                                          : GX_DIRECT;
    const bool ownFormat = h.vertexFormat() == kPacketOwnFormat;
    if (!force && !ownFormat && last.descriptorType == kVertexTypePacket &&
        last.descriptorInput == static_cast<int>(input) && last.descriptorFlags == dataFlags)
        return;
    const bool nbt = d & SGCPacketHeader::kNBT;
    const bool colour0 = d & (SGCPacketHeader::kPrelit | SGCPacketHeader::kColour0Alpha);
    const bool colour0Alpha = (d & SGCPacketHeader::kPrelit) && (d & SGCPacketHeader::kColour0Alpha);
    const bool colour1 = (d & SGCPacketHeader::kPrelit) && (d & SGCPacketHeader::kColour1);
    // Texture coordinate 0, then one attribute per further set present, with its fraction.
    struct SCoordinate {
        uint32_t flag;
        uint8_t fraction;
    };
    const SCoordinate coordinates[4] = {{0, h.texCoord0Fraction()},
                                        {SGCPacketHeader::kTexCoord1, h.texCoord1Fraction()},
                                        {SGCPacketHeader::kUVSetA, h.uvSetAFraction()},
                                        {SGCPacketHeader::kUVSetB, h.uvSetBFraction()}};

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, input);
    GXSetVtxDesc(GX_VA_NRM, input);
    if (colour0) GXSetVtxDesc(GX_VA_CLR0, input);
    if (colour1) GXSetVtxDesc(GX_VA_CLR1, input);
    int attr = GX_VA_TEX0;
    for (const SCoordinate& c : coordinates)
        if (!c.flag || (d & c.flag)) GXSetVtxDesc(static_cast<GXAttr>(attr++), input);
    if (ownFormat) {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_S16, h.positionFraction());
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_NRM, nbt ? GX_NRM_NBT : GX_NRM_XYZ, GX_S8, 6);
        if (colour0)
            GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, colour0Alpha ? GX_CLR_RGBA : GX_CLR_RGB,
                            colour0Alpha ? GX_RGBA8 : GX_RGB565, 0);
        if (colour1) GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA4, 0);
        attr = GX_VA_TEX0;
        for (const SCoordinate& c : coordinates)
            if (!c.flag || (d & c.flag))
                GXSetVtxAttrFmt(GX_VTXFMT7, static_cast<GXAttr>(attr++), GX_TEX_ST, GX_S16, c.fraction);
    }
    last.descriptorType = kVertexTypePacket;
    last.descriptorInput = static_cast<int>(input);
    last.descriptorFlags = dataFlags;
}

void sendDescriptor(int vertexType, const SGCPacketHeader* header, int dataFlags, bool force) {
    if (vertexType == kVertexTypePacket) {
        if (header) sendPacketDescriptor(*header, dataFlags, force);
        return;
    }
    if (vertexType < 0 || vertexType > kVertexTypePacket) return;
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
    sendDescriptor(vertexType, header, dataFlags, force);
    sendMatrices(force);
    loadStageTextures(force);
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

CVector getViewLightDirection(CVector& direction) {
    const Mtx& m = posMatrix[0];
    CVector turned(m[0][0] * direction.x + m[0][1] * direction.y + m[0][2] * direction.z,
                   m[1][0] * direction.x + m[1][1] * direction.y + m[1][2] * direction.z,
                   m[2][0] * direction.x + m[2][1] * direction.y + m[2][2] * direction.z);
    if (turned.x == 0.0f && turned.y == 0.0f && turned.z == 1.0f) {
        turned = CVector(0.0f, 0.01f, 0.99f);
        turned.normalize();
    }
    return turned;
}

void markMatrixToGCMatrix(float* out, const float* in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = in[4 * c + r];
}
