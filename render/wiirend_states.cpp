// The render-state set-up of the GX back end: turns the recorded blending,
// fog and depth state, the vertex kind and the matrices into GX calls, each
// group sent only when it differs from what was last sent.

#include "render/wiirend.h"

#include "core/run.h"

#include "render/material.h"
#include "render/mesh.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

// Applies the whole GX state for one draw and skips what GX already holds. setRenderStates gathers
// the draw's inputs, has chooseStages decide which texture stages take part, and builds texture
// generators and a TEV program from that plan. Lights, colour channels, colours, the vertex
// descriptor and the matrices follow under the same mutex. The records last and program hold what
// the previous call sent, and each sender compares against them before they are updated at the
// end. The helpers read shared renderer globals, and the *Changed flags, reloadMatrices and
// forceStateChanges are consumed here. The material and matrix helpers at the end feed the same
// set-up.
SRenderStatesCall lastRenderStates;

namespace {

constexpr int kVertexTypePacket = eWiiVertexTypePacket;
constexpr int kPrelitColour = SGCPacketHeader::kPrelit;
constexpr int kPacketSecondUV = SGCPacketHeader::kTexCoord1;
// The vertex format a packet describes itself.
constexpr uint8_t kPacketOwnFormat = 7;

// What was last sent, per group; -1 until the first call sends everything.
struct SLastStates {
    // Written only at the end of setRenderStates, so sendBlending, sendFog and sendDepth can each
    // compare their own bits with those of the previous call.
    int flags = -1; // after forceZBufferOff took the depth bits away
    int srcBlend = -1, destBlend = -1, blendMode = -1;
    int zCompare = -1;
    // This field, dataFlags and prelit decide whether the TEV program can be reused. The
    // descriptor has its own record below, because a packet without a header changes these but
    // loads no descriptor.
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

// The factors and the mode count only while blending is on. If they change while it is off nothing
// is sent, and the next blended draw still sends them because its blend bit differs from the last
// one.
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
    // A fog change that arrives during a run of fogless draws is left pending: this return comes
    // before fogModeChanged is cleared, so the new range or colour goes out with the next fogged
    // draw.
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
    // GX updates the depth buffer only while comparison is enabled. Writing without testing
    // therefore needs the compare switched on with GX_ALWAYS; passing FALSE as the first argument
    // would stop the writes as well.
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
    // Format 7 skips the comparison below, since the fractions differ from packet to packet and
    // are not part of the recorded key. The other formats are told apart by input type and data
    // flags alone.
    const bool ownFormat = h.vertexFormat() == kPacketOwnFormat;
    if (!force && !ownFormat && last.descriptorType == kVertexTypePacket &&
        last.descriptorInput == static_cast<int>(input) && last.descriptorFlags == dataFlags)
        return;
    const bool nbt = d & SGCPacketHeader::kNBT;
    // The alpha flag alone is enough to put colour 0 in the vertex. Without kPrelit it is read as
    // RGB565, which has no alpha, and the TEV program then takes the layer weights from its blue
    // and green components instead.
    const bool colour0 = d & (SGCPacketHeader::kPrelit | SGCPacketHeader::kColour0Alpha);
    const bool colour0Alpha = (d & SGCPacketHeader::kPrelit) && (d & SGCPacketHeader::kColour0Alpha);
    const bool colour1 = (d & SGCPacketHeader::kPrelit) && (d & SGCPacketHeader::kColour1);
    // Texture coordinate 0, then one attribute per further set present, with its fraction.
    struct SCoordinate {
        // Zero marks the entry that is present in every packet, texture coordinate 0. The other
        // entries are included only when their bit is set in the data flags.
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
    // Attributes are handed out without gaps, so a set's slot depends on those before it. Set A is
    // TEX2 when texture coordinate 1 is present and TEX1 when it is not. uvSource repeats this
    // counting, and the two must change together.
    int attr = GX_VA_TEX0;
    for (const SCoordinate& c : coordinates)
        if (!c.flag || (d & c.flag)) GXSetVtxDesc(static_cast<GXAttr>(attr++), input);
    if (ownFormat) {
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_S16, h.positionFraction());
        // Normals are signed bytes with 6 fractional bits, so a stored 64 reads as 1.0 and -64 as
        // -1.0. Positions and texture coordinates are 16-bit with the packet's own fraction: with
        // 8 fractional bits, 256 would read as 1.0.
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

// A packet without a header changes neither the loaded descriptor nor its record. Types outside
// the known range are ignored too, so vtxDescList is indexed only from 0 to kVertexTypePacket - 1.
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

// Loads both position and normal slots and texture matrix 0, which the ordinary UV generators use.
// It leaves reloadMatrices set, because setRenderStates reads the flag once more to decide whether
// the emboss scaling must be put back on top.
void sendMatrices(bool force) {
    if (!force && !reloadMatrices) return;
    GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
    GXLoadNrmMtxImm(nrmMatrix[0], GX_PNMTX0);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
    GXLoadTexMtxImm(textureMatrix, GX_TEXMTX0, GX_MTX2x4);
}

// --- texture stages, generators and the TEV program ----------------------------------------

// The renderer's stages that have a role in the TEV program.
enum : int {
    // These values index desiredTexture, textureStageMapID and the clamp arrays, and they are bit
    // positions in SDrawPlan::usedBits, so each has to stay below kTextureStages.
    kStageBase = 0,
    kStageEmbossA = 1,
    kStageLightmap = 3,
    kStageGloss = 6,
    kStageFalloff = 8,
    kStageGlow = 10,
    kStageLayerA = 12,
    kStageEmbossB = 13,
    kStageGlossA = 20,
    kStageLayerB = 21,
    kStageGlossB = 23,
    kStageReflection = 33,
    kStageProjected = 35,
};
constexpr int kRenderLightPass = 0x400;
// The omni light's floor in blend mode 4: what a point at its radius still gets.
constexpr float kOmniLightMinLightLevel = 0.0625f;

// Modes whose combine step doubles its result. The doubling covers the specular term added in that
// step too, which is why buildTev doubles the specular stage itself only in the other modes.
bool scalesByTwo(int mode) {
    return mode == 3 || mode == 6 || mode == 15 || mode == 17;
}

// What one draw uses: the GX map of each stage (255 = off) and the switches
// derived from them. A bit per stage says which stages have a map, kept with
// the map as it is written, so that a draw's later steps visit only those.
struct SDrawPlan {
    static_assert(kTextureStages <= 64, "a bit per stage");
    uint8_t map[kTextureStages];
    // Must agree with map at all times. Change a stage through setMap or clear, since a direct
    // write to map would leave loadStageTextures and used() looking at the old set of stages.
    uint64_t usedBits = 0;
    bool detail = false, specular = false, bump = false, envMap = false, vertexAlpha = false;

    SDrawPlan() { std::memset(map, kNoTextureMap, sizeof map); }
    bool used(int stage) const { return (usedBits >> stage) & 1u; }
    void setMap(int stage, uint8_t id) {
        map[stage] = id;
        if (id != kNoTextureMap)
            usedBits |= uint64_t{1} << stage;
        else
            usedBits &= ~(uint64_t{1} << stage);
    }
    void clear(int stage) { setMap(stage, kNoTextureMap); }
};

// The inputs every later step reads, decided once per call.
struct SDrawInputs {
    int flags, type, mode;
    uint32_t d; // vertex data flags
    // For the two built-in prelit types colour0Alpha and colour1 are true although d holds only
    // the prelit bit. Code that wants to know whether a layer weight exists should read these, not
    // has().
    bool prelit, colour0Alpha, colour1, lightPass, lighting;
    bool has(uint32_t bit) const { return d & bit; }
};

// Texture matrix 3: a view-space point to (0.5 + 0.5 x / z, 0.5 - 0.5 y / z),
// from the drawing layer's current view.
void loadPlanarReflectionMatrix() {
    float view[16];
    std::memcpy(view, CMini3D::vptr->localToCam, sizeof view);
    for (int r = 0; r < 4; ++r) {
        // With x and z both negated their ratio is unchanged, so s is 0.5 + 0.5 x / z in camera
        // space. Under gUsePlanarReflectionUVMapping only z is negated, which mirrors the image: s
        // becomes 0.5 - 0.5 x / z.
        if (!gUsePlanarReflectionUVMapping) view[4 * r] = -view[4 * r];
        view[4 * r + 1] = -view[4 * r + 1], view[4 * r + 2] = -view[4 * r + 2];
    }
    // Written for row vectors, like view. The third row adds half of z to both s and t and passes
    // z on as the divisor, so a point on the view axis lands on (0.5, 0.5) after the division.
    const float project[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0};
    float m[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += view[4 * r + k] * project[4 * k + c];
            m[4 * r + c] = sum;
        }
    float gx[3][4];
    markMatrixToGCMatrix(&gx[0][0], m);
    GXLoadTexMtxImm(gx, GX_TEXMTX3, GX_MTX3x4);
}

// The projected-light pass's matrices: texture matrix 1 projects from the
// light; texture matrix 2 maps the distance along the light's z from the omni
// position to the falloff texture's s (over the radius).
void loadLightPassMatrices(bool falloff) {
    float gx[3][4];
    markMatrixToGCMatrix(&gx[0][0], CMini3D::getObjectToLightMatrixWithProjection());
    GXLoadTexMtxImm(gx, GX_TEXMTX1, GX_MTX3x4);
    if (!falloff) return;
    const CVector& w = CMini3D::wOmniPos;
    float m[2][4];
    // Row 2 of the light matrix measures along the light's z. Subtracting the same product for the
    // omni position makes s 0 at that position, and the division makes it 1 at a distance of
    // omniRadius. The caller asks for falloff only when omniRadius is above zero, which keeps this
    // division valid.
    for (int c = 0; c < 3; ++c) m[0][c] = gx[2][c] / omniRadius;
    m[0][3] = -(gx[2][0] * w.x + gx[2][1] * w.y + gx[2][2] * w.z) / omniRadius;
    for (float& v : m[1]) v = 0.5f;
    GXLoadTexMtxImm(m, GX_TEXMTX2, GX_MTX2x4);
}

// Starts from the textures that are set, adds those the kind of pass allows, then removes stages
// that exclude each other. The switches are derived last, when the set is final. It also has side
// effects: it loads texture matrices 1 to 3 as needed and may write desiredTexture, so it has to
// run before loadStageTextures.
SDrawPlan chooseStages(const SDrawInputs& in) {
    SDrawPlan plan;
    auto take = [&plan](int stage) {
        if (desiredTexture[stage]) plan.setMap(stage, textureStageMapID[stage]);
    };
    take(kStageBase), take(kStageLayerA), take(kStageLayerB);
    if (in.lightPass) {
        if (!desiredTexture[kStageProjected]) {
            // The base texture is projected from the light instead of drawn;
            // it stays selected in the projection stage afterwards.
            desiredTexture[kStageProjected] = desiredTexture[kStageBase];
            // The same image must not be multiplied in twice, once projected and once through the
            // mesh's own coordinates.
            plan.clear(kStageBase);
        }
        const bool falloff = desiredTexture[kStageFalloff] && omniRadius > 0;
        loadLightPassMatrices(falloff);
        take(kStageProjected);
        if (falloff) take(kStageFalloff);
    } else if (in.mode != 4) {
        // Gloss and emboss depend on light 0 alone. Other active lights still light the surface
        // but do not bring these stages in.
        if (in.lighting && CMini3D::isLightActive(0)) {
            take(kStageGloss), take(kStageGlossA), take(kStageGlossB);
            // The bump generators shift a coordinate along the vertex's tangent and binormal, so a
            // packet that carries plain normals cannot use the emboss stages.
            if (in.has(SGCPacketHeader::kNBT)) take(kStageEmbossA), take(kStageEmbossB);
        }
        if (glowStrength > 0) take(kStageGlow);
        // The lightmap generator reads the second texture coordinate without checking for it, so
        // the stage may only be taken when the vertex carries one.
        if ((in.mode == 3 || in.mode == 15) && in.has(SGCPacketHeader::kTexCoord1)) take(kStageLightmap);
        take(kStageReflection);
        if (plan.used(kStageReflection)) {
            loadPlanarReflectionMatrix();
            plan.clear(kStageEmbossB), plan.clear(kStageGlossB);
        }
    }
    if (in.type == eWiiVertexTypeBasis)
        for (int stage :
             {kStageEmbossA, kStageLayerA, kStageEmbossB, kStageGlossA, kStageLayerB, kStageGlossB})
            plan.clear(stage);
    // Embossing takes precedence over layer B, and the second emboss stage over gloss B. These
    // removals have to come before the switches below are computed.
    if (plan.used(kStageEmbossA)) plan.clear(kStageLayerB);
    if (plan.used(kStageEmbossB)) plan.clear(kStageGlossB);

    plan.detail = plan.used(kStageLayerA) || plan.used(kStageGlossA);
    plan.specular = plan.used(kStageGloss);
    plan.bump = plan.used(kStageEmbossA);
    plan.envMap = plan.used(kStageProjected) && !in.lightPass;
    // With detail layers the alpha of colour 0 serves as a blend weight, so it must not also act
    // as the surface's opacity. Otherwise D3DL vertices always use their alpha and the remaining
    // types follow the material.
    plan.vertexAlpha = plan.detail                     ? false
                       : in.type == eWiiVertexTypeD3DL ? true
                                                       : materialUseVertexAlpha != 0;
    return plan;
}

// Whether two records of n bytes (a stage map, a draw's channels, a colour)
// hold the same bytes, compared a word at a time: every draw asks, and n is
// known where it is inlined.
inline bool sameBytes(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    // Differences are gathered without leaving early, so the work depends only on n. The 28 bytes
    // of an SChannels take three 8-byte steps and one 4-byte step; a 4-byte colour takes just the
    // 4-byte step. Going through memcpy lets the records have any alignment.
    uint64_t difference = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, x + i, sizeof u), std::memcpy(&v, y + i, sizeof v);
        difference |= u ^ v;
    }
    if (i + 4 <= n) {
        uint32_t u, v;
        std::memcpy(&u, x + i, sizeof u), std::memcpy(&v, y + i, sizeof v);
        difference |= u ^ v;
        i += 4;
    }
    for (; i < n; ++i) difference |= static_cast<uint64_t>(x[i] ^ y[i]);
    return difference == 0;
}

// Loads each used stage's texture into its map unless it is there already;
// true when a texture or a stage's map changed.
bool loadStageTextures(const SDrawPlan& plan, const uint8_t* lastMap, bool force) {
    // A stage that moved to another map counts as a change even if no texture has to be loaded,
    // since the TEV program names the map of each stage.
    bool changed = !sameBytes(plan.map, lastMap, sizeof plan.map);
    // Each round clears the lowest set bit: with bits 1 and 3 set, the loop visits stage 1, then
    // stage 3, then ends.
    for (uint64_t used = plan.usedBits; used; used &= used - 1) {
        const int stage = std::countr_zero(used);
        CTexture* t = desiredTexture[stage];
        if (!t) continue;
        const int map = plan.map[stage];
        // The map is skipped only if the same texture object was last loaded there and still has
        // its GX texture. Clamp modes are not recorded per map, so one change to them reloads the
        // textures of every used stage.
        if (!force && !clampModeChanged && lastTexture[map] == t && t->gxTexture) continue;
        t->load(map, map, clampModeS[stage], clampModeT[stage]);
        lastTexture[map] = t;
        changed = true;
    }
    return changed;
}

// The texture-coordinate generators of a draw, in the order they are made.
class CTexGens {
public:
    uint8_t coord[kTextureStages]; // the generator each stage reads, 255 = none
    uint8_t embossCoord[2] = {0xFF, 0xFF};
    int count = 0;

    CTexGens() { std::memset(coord, 0xFF, sizeof coord); }

    // A generator for the stage; an earlier one with the same source and
    // matrix is shared when both stages' textures have the same size.
    void add(int stage, GXTexGenType type, GXTexGenSrc source, u32 matrix) {
        // GX scales a texture coordinate by the size of the texture it is used with, so one
        // generator cannot serve two sizes. Base and gloss both come from TEX0: at 256 by 256 each
        // they share a generator, while a 128 by 128 gloss map gets its own. A missing texture
        // counts as 0 by 0.
        const CTexture* t = desiredTexture[stage];
        const int w = t ? t->width : 0, h = t ? t->height : 0;
        for (int g = 0; g < count; ++g)
            if (gen[g].type == type && gen[g].source == source && gen[g].matrix == matrix &&
                gen[g].width == w && gen[g].height == h) {
                coord[stage] = static_cast<uint8_t>(g);
                return;
            }
        coord[stage] = static_cast<uint8_t>(make(type, source, matrix, w, h));
    }
    // An emboss generator offsetting the stage's coordinate towards a light.
    void addEmboss(int stage, int light) {
        // add() must have run for the stage first, because the source is the coordinate it
        // produced: if coord[stage] is 2, the bump generator starts from TEXCOORD2. The light
        // number picks both the GX bump type and the slot in embossCoord.
        embossCoord[light] = static_cast<uint8_t>(
            make(static_cast<GXTexGenType>(GX_TG_BUMP0 + light),
                 static_cast<GXTexGenSrc>(GX_TG_TEXCOORD0 + coord[stage]), GX_IDENTITY, 0, 0));
    }
    void send() const {
        for (int g = 0; g < count; ++g)
            GXSetTexCoordGen(static_cast<GXTexCoordID>(g), gen[g].type, gen[g].source, gen[g].matrix);
        GXSetNumTexGens(static_cast<u8>(count));
    }

private:
    struct SGen {
        GXTexGenType type;
        GXTexGenSrc source;
        u32 matrix;
        int width, height;
    } gen[GX_MAX_TEXCOORD];

    int make(GXTexGenType type, GXTexGenSrc source, u32 matrix, int w, int h) {
        // Checked before the write below, since gen has room for exactly GX_MAX_TEXCOORD entries.
        if (count >= static_cast<int>(GX_MAX_TEXCOORD))
            GTFO("setRenderStates - Too many texture coordinate generators");
        gen[count] = {type, source, matrix, w, h};
        return count++;
    }
};

// The vertex attribute a UV set (0 = texture coordinate 0, 1 = set A, 2 = set
// B) is read from: the sets follow texture coordinate 1 when it is present.
GXTexGenSrc uvSource(int set, uint32_t d) {
    int index = 0;
    // Example: with texture coordinate 1 and set A present, set B is 1 + 1 + 1 = 3 and reads TEX3;
    // without texture coordinate 1 it reads TEX2. These are the slots sendPacketDescriptor
    // assigns.
    if (set >= 1) index = 1 + ((d & SGCPacketHeader::kTexCoord1) ? 1 : 0);
    if (set >= 2) index += (d & SGCPacketHeader::kUVSetA) ? 1 : 0;
    if (set >= 3) index += (d & SGCPacketHeader::kUVSetB) ? 1 : 0;
    return static_cast<GXTexGenSrc>(GX_TG_TEX0 + (index > 7 ? 7 : index));
}

// The order of the calls fixes the generator numbers, which buildTev reads back through coord and
// embossCoord. The generators and the TEV program therefore have to come from the same plan and be
// sent together.
CTexGens buildTexGens(const SDrawPlan& plan, const SDrawInputs& in) {
    CTexGens g;
    auto uv = [&in](int stage) {
        return uvSource(CMaterialGen2::getStageUVChannel(stage, materialUVChannels), in.d);
    };
    auto fromUV = [&](int stage, GXTexGenSrc source) {
        if (plan.used(stage)) g.add(stage, GX_TG_MTX2x4, source, GX_TEXMTX0);
    };
    fromUV(kStageBase, GX_TG_TEX0);
    fromUV(kStageGloss, GX_TG_TEX0);
    fromUV(kStageLayerA, uv(kStageLayerA));
    fromUV(kStageGlossA, uv(kStageGlossA));
    fromUV(kStageLayerB, uv(kStageLayerB));
    fromUV(kStageGlossB, uv(kStageGlossB));
    fromUV(kStageLightmap, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1));
    fromUV(kStageGlow, GX_TG_TEX0);
    if (in.lightPass) {
        // In a light pass the coordinates come from the vertex position, not from its UVs. The 3x4
        // form produces a third component that GX divides by, and that division makes this a
        // projection; the falloff lookup is linear and needs only two rows.
        if (plan.used(kStageProjected)) g.add(kStageProjected, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
        if (plan.used(kStageFalloff)) g.add(kStageFalloff, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX2);
    } else if (plan.used(kStageProjected)) {
        g.add(kStageProjected, GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX1);
    }
    if (plan.used(kStageReflection)) g.add(kStageReflection, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX3);
    if (plan.used(kStageEmbossA)) {
        // Shares the base texture's generator when both images have the same size. The bump
        // generator is then derived from it, so the two emboss samples differ only by the shift
        // towards light 0.
        g.add(kStageEmbossA, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
        g.addEmboss(kStageEmbossA, 0);
    }
    if (plan.used(kStageEmbossB)) {
        g.add(kStageEmbossB, GX_TG_MTX2x4, uv(kStageLayerA), GX_TEXMTX0);
        g.addEmboss(kStageEmbossB, 1);
    }
    return g;
}

// One TEV stage as it will be sent.
struct STevStage {
    GXTexCoordID coord = GX_TEXCOORD_NULL;
    GXTexMapID map = GX_TEXMAP_NULL;
    GXChannelID channel = GX_COLOR_NULL;
    GXTevSwapSel rasSwap = GX_TEV_SWAP0;
    // With these defaults a stage passes the previous colour and alpha through unchanged, so a
    // block in buildTev sets only the inputs it needs.
    GXTevColorArg c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV};
    GXTevAlphaArg a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV};
    GXTevOp colourOp = GX_TEV_ADD;
    GXTevScale scale = GX_CS_SCALE_1;
    BOOL clamp = TRUE;
    GXTevRegID colourOut = GX_TEVPREV, alphaOut = GX_TEVPREV;
    GXTevKColorSel kColour = GX_TEV_KCSEL_K0;
    GXTevKAlphaSel kAlpha = GX_TEV_KASEL_K0_A;

    // The arguments follow the TEV formula d + (1 - c) * a + c * b, with the blended part
    // subtracted from d for GX_TEV_SUB. So (ZERO, TEXC, RASC, ZERO) multiplies texture by raster
    // colour, and (X, Y, W, ZERO) fades from X to Y by weight W.
    void colour(GXTevColorArg a0, GXTevColorArg b, GXTevColorArg c0, GXTevColorArg d) {
        c[0] = a0, c[1] = b, c[2] = c0, c[3] = d;
    }
    void alpha(GXTevAlphaArg a0, GXTevAlphaArg b, GXTevAlphaArg c0, GXTevAlphaArg d) {
        a[0] = a0, a[1] = b, a[2] = c0, a[3] = d;
    }
};

// The TEV program of a draw, built stage by stage, then sent.
class CTevProgram {
public:
    STevStage stages[GX_MAX_TEVSTAGE];
    int count = 0;

    // The next stage, reading `stage`'s texture through its generator (or no
    // texture for a negative stage).
    STevStage& add(int stage, const SDrawPlan& plan, const CTexGens& gens,
                   GXChannelID channel = GX_COLOR_NULL) {
        if (count >= static_cast<int>(GX_MAX_TEVSTAGE)) GTFO("setRenderStates - Too many TEV stages");
        STevStage& s = stages[count++];
        // Resets the slot to the pass-through defaults. The returned reference points into a fixed
        // array, so it stays valid while later stages are added.
        s = STevStage{};
        s.channel = channel;
        if (stage >= 0 && plan.used(stage)) {
            s.map = static_cast<GXTexMapID>(plan.map[stage]);
            if (gens.coord[stage] != 0xFF) s.coord = static_cast<GXTexCoordID>(gens.coord[stage]);
        }
        return s;
    }
    void send() const {
        for (int i = 0; i < count; ++i) {
            const STevStage& s = stages[i];
            const auto id = static_cast<GXTevStageID>(i);
            GXSetTevOrder(id, s.coord, s.map, s.channel);
            GXSetTevSwapMode(id, s.rasSwap, GX_TEV_SWAP0);
            GXSetTevColorIn(id, s.c[0], s.c[1], s.c[2], s.c[3]);
            GXSetTevColorOp(id, s.colourOp, GX_TB_ZERO,
                            s.colourOp == GX_TEV_COMP_BGR24_GT ? GX_CS_SCALE_1 : s.scale, s.clamp,
                            s.colourOut);
            GXSetTevAlphaIn(id, s.a[0], s.a[1], s.a[2], s.a[3]);
            GXSetTevAlphaOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, s.alphaOut);
            GXSetTevKColorSel(id, s.kColour);
            GXSetTevKAlphaSel(id, s.kAlpha);
        }
        // A light pass without omni radius and textures ends with no stages at all. GX needs at
        // least one, so the number set earlier is left in place.
        if (count > 0) GXSetNumTevStages(static_cast<u8>(count));
    }
};

// Cuts off the fraction and clamps at both ends: 99.9 gives 99, 300 gives 255 and -5 gives 0. The
// clamp matters because light colours are multiplied by scales before they get here.
uint8_t colourByte(float v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// The constant colour, premultiplied by its alpha under subtractive blending.
GXColor materialColour(int flags) {
    GXColor c = constantColor;
    // GX's subtract mode ignores the blend factors, so alpha has to be worked into the colour
    // beforehand. Red 200 with alpha 128 becomes 200 * 128 / 255 = 100; the alpha itself stays as
    // it was.
    if ((flags & kRenderBlend) && blendMode == GX_BM_SUBTRACT) {
        c.r = static_cast<uint8_t>(c.r * c.a / 255), c.g = static_cast<uint8_t>(c.g * c.a / 255);
        c.b = static_cast<uint8_t>(c.b * c.a / 255);
    }
    return c;
}

// Builds the TEV program; `specularChannel` gets the channel the specular
// term is lit on (0 or 1) for the channel set-up.
CTevProgram buildTev(const SDrawPlan& plan, const CTexGens& gens, const SDrawInputs& in,
                     int& specularChannel) {
    // Stages run in a fixed order and hand results on through registers. C0 collects the base and
    // its layers, C1 the gloss and then the specular term, and C2 first the light-pass product and
    // later the emboss lift. CPREV is overwritten by nearly every stage, so a block that reads it
    // depends on the stage added just before.
    CTevProgram tev;
    auto add = [&](int stage, GXChannelID channel = GX_COLOR_NULL) -> STevStage& {
        return tev.add(stage, plan, gens, channel);
    };
    // These three choose what multiplies the base: the lit or prelit raster colour by default, C2
    // in a light pass, and otherwise the constant K0, which setRenderStates loads with the
    // material colour.
    GXTevColorArg C = GX_CC_RASC;   // the base colour factor
    GXTevAlphaArg A = GX_CA_RASA;   // the base alpha factor
    GXChannelID base = GX_COLOR0A0; // the channel the base colour comes from
    specularChannel = 1;
    const bool aSide = in.lightPass || in.mode == 4;

    if (in.lightPass) {
        // True once CPREV holds a light term. The first stage of this chain has nothing to
        // multiply by yet and uses ONE instead.
        bool ran = false;
        if (omniRadius > 0) {
            // Only where the omni light reaches (its spot channel is above
            // zero) does the omni colour count.
            GXColor k2 = {colourByte(omniLightColorR), colourByte(omniLightColorG),
                          colourByte(omniLightColorB), constantColor.a};
            if ((in.flags & kRenderBlend) && blendMode == GX_BM_SUBTRACT)
                k2.r = static_cast<uint8_t>(k2.r * k2.a / 255),
                k2.g = static_cast<uint8_t>(k2.g * k2.a / 255),
                k2.b = static_cast<uint8_t>(k2.b * k2.a / 255);
            GXSetTevKColor(GX_KCOLOR2, k2);
            STevStage& s = add(-1, GX_COLOR1A1);
            // The compare gives c where a is greater than b, taken as one 24-bit number, and zero
            // elsewhere. Any non-zero light on channel 1 therefore yields the full K2 colour and
            // the cutoff is hard; the falloff texture supplies the fading.
            s.colour(GX_CC_RASC, GX_CC_ZERO, GX_CC_KONST, GX_CC_ZERO);
            s.colourOp = GX_TEV_COMP_BGR24_GT;
            s.kColour = GX_TEV_KCSEL_K2;
            s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
            ran = true;
        }
        if (plan.used(kStageFalloff)) {
            STevStage& s = add(kStageFalloff);
            s.colour(GX_CC_ZERO, GX_CC_TEXC, ran ? GX_CC_CPREV : GX_CC_ONE, GX_CC_ZERO);
            ran = true;
        }
        if (plan.used(kStageProjected)) {
            STevStage& s = add(kStageProjected);
            s.colour(GX_CC_ZERO, GX_CC_TEXC, ran ? GX_CC_CPREV : GX_CC_ONE, GX_CC_ZERO);
            s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
            // When a base texture is drawn as well, the light product is parked in C2, where the
            // combine step picks it up as its colour factor. Otherwise it stays in CPREV as the
            // final colour.
            if (plan.used(kStageBase)) s.colourOut = GX_TEVREG2;
        }
        C = GX_CC_C2, base = GX_COLOR_NULL, A = GX_CA_KONST;
    } else if (!plan.used(kStageLightmap) && (in.lighting || in.prelit)) {
        if (!plan.vertexAlpha) A = GX_CA_KONST;
    } else {
        C = GX_CC_KONST, base = GX_COLOR_NULL, A = GX_CA_KONST;
        // With no base colour on channel 0, chooseChannels puts the specular light in the first
        // free channel, which is 0. The stage has to read that same channel.
        if (!plan.detail) specularChannel = 0;
    }
    const GXChannelID specular = specularChannel ? GX_COLOR1A1 : GX_COLOR0A0;

    // A layer's blend weight: vertex colour 0's alpha (layer A) or colour 1's
    // alpha (layer B) with lit data, else a component of colour 0 swapped into
    // alpha (blue for A, green for B).
    auto weightChannel = [&](STevStage& s, bool present, bool layerA, bool secondChannelLit) {
        if (!present) return;
        if (in.has(SGCPacketHeader::kPrelit)) {
            s.channel = secondChannelLit ? GX_COLOR1A1 : GX_COLOR0A0;
            return;
        }
        s.rasSwap = layerA ? GX_TEV_SWAP1 : GX_TEV_SWAP2;
        s.channel = aSide ? GX_COLOR1A1 : GX_COLOR0A0;
    };

    // Leaves the layer's colour in CPREV and its weight, texture alpha times vertex or constant
    // alpha, in APREV. The base stage must follow directly: it computes base * (1 - weight) +
    // layer * weight, so a weight of 0.25 shows one quarter of the layer.
    if (plan.used(kStageLayerA)) {
        STevStage& s = add(kStageLayerA);
        s.colour(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        s.alpha(GX_CA_ZERO, GX_CA_TEXA, in.colour0Alpha ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
        weightChannel(s, in.colour0Alpha, true, false);
    }
    // The base gets a stage of its own, kept in C0 and A0, only when something is still to be
    // combined over it. In the simple case it is sampled in the combine step, which saves a stage.
    const bool baseStage = plan.used(kStageBase) && (plan.used(kStageLightmap) || plan.detail || plan.envMap);
    if (baseStage) {
        STevStage& s = add(kStageBase, A == GX_CA_RASA ? base : GX_COLOR_NULL);
        if (plan.used(kStageLayerA))
            s.colour(GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
        else
            s.colour(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        s.alpha(GX_CA_ZERO, GX_CA_TEXA, A, GX_CA_ZERO);
        s.colourOut = s.alphaOut = GX_TEVREG0;
    }
    if (plan.used(kStageLayerB)) {
        STevStage& s = add(kStageLayerB);
        s.colour(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        s.alpha(GX_CA_ZERO, GX_CA_TEXA, in.colour1 ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
        weightChannel(s, in.colour1, false, true);
        // Mixing layer B needs a second stage, because the first one uses its inputs to form the
        // weight from the texture's alpha. The result goes back to C0, and A0 is rewritten
        // unchanged so that layer B does not affect opacity.
        STevStage& mix = add(-1);
        mix.colour(GX_CC_C0, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO);
        mix.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        mix.colourOut = mix.alphaOut = GX_TEVREG0;
    }
    if (plan.used(kStageGlossA)) {
        STevStage& gloss = add(kStageGloss);
        gloss.colour(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        gloss.colourOut = GX_TEVREG1;
        STevStage& s = add(kStageGlossA);
        // Fades C1 from the plain gloss to gloss A by the same vertex weight as layer A. Without
        // vertex alpha the weight is ONE and gloss A replaces the plain gloss completely.
        s.colour(GX_CC_C1, GX_CC_TEXC, in.colour0Alpha ? GX_CC_RASA : GX_CC_ONE, GX_CC_ZERO);
        s.colourOut = GX_TEVREG1;
        if (in.colour0Alpha) {
            s.channel = GX_COLOR0A0;
            if (!in.has(SGCPacketHeader::kPrelit)) s.rasSwap = GX_TEV_SWAP1;
        }
    }
    if (plan.used(kStageGlossB)) {
        STevStage& s = add(kStageGlossB);
        s.colour(GX_CC_C1, GX_CC_TEXC, in.colour1 ? GX_CC_RASA : GX_CC_ONE, GX_CC_ZERO);
        s.colourOut = GX_TEVREG1;
        if (in.colour1) {
            if (in.has(SGCPacketHeader::kPrelit)) {
                s.channel = GX_COLOR1A1;
            } else {
                s.channel = GX_COLOR0A0;
                s.rasSwap = GX_TEV_SWAP2;
            }
        }
    }
    GXTevColorArg specularTerm = GX_CC_ZERO;
    if (plan.specular) {
        STevStage& s = add(kStageGloss, specular);
        // The blended gloss is already in C1 here, so the texture that add() attached is taken off
        // again and C1 takes its place.
        if (plan.used(kStageGlossA)) {
            s.map = GX_TEXMAP_NULL, s.coord = GX_TEXCOORD_NULL;
            s.colour(GX_CC_ZERO, GX_CC_C1, GX_CC_RASC, GX_CC_ZERO);
        } else {
            s.colour(GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        }
        // Keeps the specular term doubled exactly once. In modes 3, 6, 15 and 17 the combine step
        // doubles everything, this term included; in the others it is doubled here.
        if (!scalesByTwo(in.mode)) s.scale = GX_CS_SCALE_2;
        s.colourOut = GX_TEVREG1;
        specularTerm = GX_CC_C1;
    }
    if (in.mode == 4 && !in.lightPass) {
        // The omni light on channel 1, less the floor its attenuation never
        // goes below.
        const float scale = kOmniLightMinLightLevel * (omniLightScaleFactor == 1 ? 2.0f : 1.0f);
        GXSetTevKColor(GX_KCOLOR1, {colourByte(omniLightColorR * scale), colourByte(omniLightColorG * scale),
                                    colourByte(omniLightColorB * scale), constantColor.a});
        STevStage& s = add(-1, GX_COLOR1A1);
        // Computes raster minus K1, clamped at zero. For a light red of 200 the floor is 200 *
        // 0.0625 = 12.5, stored as 12, or 25 when omniLightScaleFactor is 1, so raster values up
        // to that amount turn black.
        s.colour(GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
        s.colourOp = GX_TEV_SUB;
        s.kColour = GX_TEV_KCSEL_K1;
        s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        // From here the light is whatever CPREV holds, so no stage may be inserted between this
        // one and the combine step.
        C = GX_CC_CPREV, base = GX_COLOR_NULL, A = GX_CA_KONST;
    }

    // The combine step.
    bool combined = true;
    const GXTevScale combineScale = scalesByTwo(in.mode) ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    if (plan.used(kStageLightmap)) {
        STevStage& s = add(kStageLightmap);
        // The lightmap takes the place of the vertex or light colour: lightmap times C0 plus
        // specular. The base is in C0 because a used lightmap also turns on the separate base
        // stage above.
        s.colour(GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, specularTerm);
        s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.scale = combineScale;
    } else if (plan.detail || plan.envMap) {
        STevStage& s = add(-1, base);
        s.colour(GX_CC_ZERO, C, GX_CC_C0, specularTerm);
        s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.scale = combineScale;
        if (!plan.detail) {
            STevStage& env = add(kStageProjected);
            env.colour(GX_CC_CPREV, GX_CC_C0, GX_CC_TEXC, GX_CC_ZERO);
            env.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        }
    } else if (plan.used(kStageBase)) {
        STevStage& s = add(kStageBase, base);
        if (in.mode == 23) {
            // The vertex colour shows through the base texture by the vertex
            // alpha (prelit) or the constant alpha.
            const uint8_t k = constantColor.a;
            // The alpha is copied into red, green and blue because the weight is read through a
            // colour input. A value of 128 mixes about half texture and half vertex colour, and
            // 255 shows the texture alone.
            GXSetTevKColor(GX_KCOLOR3, {k, k, k, k});
            // Set explicitly because base may be GX_COLOR_NULL for an unlit draw, while this mode
            // needs the raster colour regardless.
            s.channel = GX_COLOR0A0;
            s.colour(GX_CC_RASC, GX_CC_TEXC, in.prelit ? GX_CC_RASA : GX_CC_KONST, specularTerm);
            s.kColour = GX_TEV_KCSEL_K3;
            s.alpha(GX_CA_ZERO, GX_CA_KONST, A, GX_CA_ZERO);
        } else {
            s.colour(GX_CC_ZERO, GX_CC_TEXC, C, specularTerm);
            s.alpha(GX_CA_ZERO, GX_CA_TEXA, A, GX_CA_ZERO);
        }
        s.scale = combineScale;
    } else if (!in.lightPass) {
        // No texture at all: the base colour alone.
        STevStage& s = add(-1, base);
        s.colour(GX_CC_ZERO, C, GX_CC_ONE, specularTerm);
        s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, A);
        s.scale = combineScale;
    } else {
        combined = false;
    }

    if (plan.bump) {
        // Emboss: the height map lifts the colour, the height map sampled
        // towards the light takes it back.
        STevStage& lift = add(kStageEmbossA);
        lift.colour(GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_CPREV);
        // The sum can exceed full brightness and must keep the excess until the next stage
        // subtracts. Clamped here, bright surfaces would only ever get darker.
        lift.clamp = FALSE;
        lift.colourOut = GX_TEVREG2;
        // The lift went to C2, so CPREV is still the original colour and the result is colour * (1
        // + h - h2), where h2 is the shifted sample. Heights of 0.6 and 0.4 give 1.2 times the
        // colour; where the height map is flat the two cancel.
        STevStage& s = add(kStageEmbossA);
        s.coord = static_cast<GXTexCoordID>(gens.embossCoord[0]);
        s.colour(GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_C2);
        s.colourOp = GX_TEV_SUB;
    }
    if (plan.used(kStageGlow)) {
        // The strength is on a 0 to 255 scale: 64 adds about a quarter of the glow texture on top
        // of the combined colour.
        const uint8_t g = colourByte(glowStrength);
        GXSetTevKColor(GX_KCOLOR3, {g, g, g, 255});
        STevStage& s = add(kStageGlow);
        s.colour(GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, combined ? GX_CC_CPREV : GX_CC_ONE);
        s.kColour = GX_TEV_KCSEL_K3;
    }
    if (plan.used(kStageReflection)) {
        STevStage& s = add(kStageReflection);
        // No constant is selected here, so the stage uses the default K0, the material colour. The
        // reflection is thus tinted by the material and added to the result.
        s.colour(GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, combined ? GX_CC_CPREV : GX_CC_ZERO);
        if (!combined) s.alpha(GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    }
    return tev;
}

// --- lights, colour channels and colours ---------------------------------------------------

void loadLight(GXLightObj& light, int n) {
    // GX light names are single bits, so light 2 is 4. They are the same bits that the channel
    // masks use.
    GXLoadLightObjImm(&light, static_cast<GXLightID>(1u << n));
}

// Uses the translation column as well, unlike getViewLightDirection, because this is for points.
// The input has to be in object space, the space posMatrix[0] starts from.
CVector toView(const CVector& p) {
    const Mtx& m = posMatrix[0];
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// The projected light as a white spot at the omni position along the light's z.
void sendLightPassSpot() {
    // Elements 2, 6 and 10 are the light's z axis in world space. The axis is turned into object
    // space first, because getViewLightDirection applies posMatrix[0], which goes from object to
    // view space.
    const float* wl = CMini3D::worldToLight4x4;
    const CVector zWorld(wl[2], wl[6], wl[10]);
    const float* wo = CMini3D::getWorldToObjectMatrix();
    CVector z(zWorld.x * wo[0] + zWorld.y * wo[4] + zWorld.z * wo[8],
              zWorld.x * wo[1] + zWorld.y * wo[5] + zWorld.z * wo[9],
              zWorld.x * wo[2] + zWorld.y * wo[6] + zWorld.z * wo[10]);
    const CVector dir = getViewLightDirection(z);
    // The length of the first column serves as the projection's horizontal scale, from which the
    // cone angle is derived below. Zero is replaced by 0.01 so that 1 / s stays finite.
    float s = std::sqrt(wl[0] * wl[0] + wl[4] * wl[4] + wl[8] * wl[8]);
    if (s <= 0) s = 0.01f;
    if (zWorld.x == 0.0f && zWorld.y == -1.0f && zWorld.z == 0.0f) s = 1.0f;
    const CVector pos = toView(CMini3D::getOmniPosObjectSpace());

    GXLightObj light{};
    GXInitLightPos(&light, pos.x, pos.y, pos.z);
    GXInitLightDir(&light, dir.x, dir.y, dir.z);
    GXInitLightColor(&light, {255, 255, 255, 255});
    // The cutoff is the angle whose tangent is 1 / s, in degrees: a scale of 1 gives 45 and a
    // scale of 2 about 26.6. A light pointing straight down was set to 1 above and so always gets
    // 45.
    GXInitLightSpot(&light, std::atan(1.0f / s) * (180.0f / 3.14159265358979f), GX_SP_FLAT);
    const float m = CMini3D::worldToLightWithProjection4x4[15];
    if (m > 0) {
        // This must come after GXInitLightSpot, whose angular coefficients it replaces with a
        // constant 1. Only the distance term is left in this case: the divisor is 0.1 * (d - m),
        // so with m = 20 a point at distance 30 is divided by 1.
        GXInitLightAttnA(&light, 1, 0, 0);
        GXInitLightAttnK(&light, -0.1f * m, 0.1f, 0);
    } else {
        GXInitLightAttnK(&light, 1, 0, 0);
    }
    loadLight(light, 0);
    // The spot has just overwritten light 0. Marking it as changed makes the next directional draw
    // load its own light 0 again, instead of trusting the unchanged direction.
    directionalLightsChanged |= 1;
}

// Blend mode 4's omni light: a point light whose attenuation falls from 1 at
// its centre towards the floor at its radius.
void sendOmniPointLight() {
    const CVector pos = toView(CMini3D::getOmniPosObjectSpace());
    GXLightObj light{};
    GXInitLightPos(&light, pos.x, pos.y, pos.z);
    GXInitLightDir(&light, 0, -1, 0);
    GXInitLightColor(
        &light, {colourByte(omniLightColorR), colourByte(omniLightColorG), colourByte(omniLightColorB), 255});
    GXInitLightSpot(&light, 90.0f, GX_SP_OFF);
    const float half = 0.5f * omniRadius;
    GXInitLightAttn(&light, 1, 0, 0, 1 - kOmniLightMinLightLevel, -1 / half, 2 / (half * half));
    loadLight(light, 0);
    // As with the spot, light 0 no longer holds the directional light and has to be reloaded
    // before the next directional draw.
    directionalLightsChanged |= 1;
}

// Sends the directional lights that changed; returns the mask of active ones.
uint32_t sendDirectionalLights(bool foliage, bool& lastFoliage) {
    // Foliage scales every light's colour by 128 instead of 255, so switching between the two
    // makes all four lights stale even if no direction moved.
    if (foliage != lastFoliage) directionalLightsChanged |= 15;
    lastFoliage = foliage;
    // The active lights, lowest first.
    const uint32_t mask = CMini3D::activeLightBits;
    for (uint32_t active = mask; active; active &= active - 1) {
        const int i = std::countr_zero(active);
        const CVector v = CMini3D::getLightVector(i);
        if (!(v == directionalLightVector[i])) {
            directionalLightVector[i] = v;
            directionalLightsChanged |= 1u << i;
        }
        if (!(directionalLightsChanged & (1u << i))) continue;
        // The vector's length is the light's intensity: length 0.5 with a red of 1 gives 0.5 * 255
        // = 127.5, sent as 127. A zero vector is not divided and counts as full intensity.
        float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        CVector dir = length > 0 ? CVector(v.x / length, v.y / length, v.z / length) : v;
        if (length <= 0) length = 1;
        const CVector view = getViewLightDirection(dir);
        const float full = (foliage ? 128.0f : 255.0f) * length;
        GXLightObj light{};
        // One light object serves both uses: the diffuse channel runs with attenuation off and
        // ignores the terms set next, while the GX_AF_SPEC channel uses them for the highlight. A
        // larger shininess gives a tighter highlight.
        GXInitSpecularDir(&light, view.x, view.y, view.z);
        GXInitLightAttn(&light, 0, 0, 1, specularShininess / 2, 0, 1 - specularShininess / 2);
        GXInitLightColor(&light, {colourByte(full * lightR[i]), colourByte(full * lightG[i]),
                                  colourByte(full * lightB[i]), 255});
        loadLight(light, i);
    }
    directionalLightsChanged = 0;
    return mask;
}

// A colour channel's control, a byte a field with no padding, so that a
// draw's channels compare with the last ones sent as plain bytes.
struct SChanCtrl {
    uint8_t enable = 0;
    uint8_t ambient = GX_SRC_REG, material = GX_SRC_REG;
    uint8_t mask = 0; // one bit per light, eight lights
    uint8_t diffuse = GX_DF_NONE;
    uint8_t attenuation = GX_AF_NONE;

    SChanCtrl() = default;
    SChanCtrl(bool on, GXColorSrc ambientSource, GXColorSrc materialSource, u32 lights, GXDiffuseFn diffuseFn,
              GXAttnFn attenuationFn)
        : enable(on), ambient(static_cast<uint8_t>(ambientSource)),
          material(static_cast<uint8_t>(materialSource)), mask(static_cast<uint8_t>(lights)),
          diffuse(static_cast<uint8_t>(diffuseFn)), attenuation(static_cast<uint8_t>(attenuationFn)) {}
};
// Colour 0, colour 1, alpha 0, alpha 1 (the GXChannelID order) and the count.
struct SChannels {
    SChanCtrl ctrl[4];
    uint32_t count = 0;
};
static_assert(sizeof(SChannels) == 4 * 6 + 4 && std::has_unique_object_representations_v<SChannels>,
              "channels compare as bytes");

SChannels chooseChannels(const SDrawPlan& plan, const SDrawInputs& in, uint32_t mask, bool foliage) {
    // Channel 0 carries the base colour when one is needed, and channel 1 the omni, specular or
    // second vertex colour. The count decides where the specular light goes, so the base choice
    // has to be made first, and buildTev relies on the same layout.
    SChannels ch;
    const SChanCtrl vertexColour{false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE};
    const SChanCtrl registerColour{false, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE};
    const GXDiffuseFn diffuse = foliage ? GX_DF_NONE : GX_DF_CLAMP;
    const bool lightmapMode = in.mode == 3 || in.mode == 15;
    if (!in.lightPass && in.mode != 4 && (plan.detail || (!lightmapMode && (in.lighting || in.prelit)))) {
        if (in.type == eWiiVertexTypeBasis) {
            ch.ctrl[GX_COLOR0] = {true, GX_SRC_REG, GX_SRC_VTX, mask, diffuse, GX_AF_NONE};
            ch.ctrl[GX_ALPHA0] = vertexColour;
        } else if (in.prelit) {
            // Uses the vertex colour as ambient light with no lights on, which makes GX multiply
            // it by the material register: vertex 128 and material 128 give about 64. Switching
            // the channel off would pass the vertex colour through without the material.
            const SChanCtrl colour = in.has(SGCPacketHeader::kPrelit)
                                         ? SChanCtrl{true, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE}
                                         : vertexColour;
            ch.ctrl[GX_COLOR0] = colour;
            // With detail layers this alpha is a blend weight, so it has to arrive as stored and
            // not multiplied by the material's alpha.
            ch.ctrl[GX_ALPHA0] = plan.detail ? vertexColour : colour;
        } else {
            ch.ctrl[GX_COLOR0] = {true, GX_SRC_REG, GX_SRC_REG, mask, diffuse, GX_AF_NONE};
            ch.ctrl[GX_ALPHA0] = plan.detail ? vertexColour : registerColour;
        }
        ch.count = 1;
    } else if (in.lightPass || in.mode == 4) {
        ch.ctrl[GX_COLOR0] = ch.ctrl[GX_ALPHA0] = vertexColour;
        ch.count = 1;
        if (omniRadius > 0) {
            ch.ctrl[GX_COLOR1] = {true, GX_SRC_REG, GX_SRC_REG, mask, GX_DF_CLAMP, GX_AF_SPOT};
            ch.ctrl[GX_ALPHA1] = vertexColour;
            ch.count = 2;
        }
    }
    if (ch.count < 2 && (plan.specular || plan.bump)) {
        // Takes the first free channel. The alpha controls sit two places after their colours, so
        // with a count of 1 this fills entries 1 and 3, colour 1 and alpha 1. The alpha passes the
        // vertex value through because layer B may need it as its weight.
        ch.ctrl[ch.count] = {true, GX_SRC_REG, GX_SRC_REG, mask, GX_DF_NONE, GX_AF_SPEC};
        ch.ctrl[ch.count + 2] = vertexColour;
        ++ch.count;
    } else if (plan.detail && in.has(SGCPacketHeader::kPrelit) && in.has(SGCPacketHeader::kColour1)) {
        // No light uses channel 1 here; it is enabled only to bring the alpha of colour 1, layer
        // B's weight, to the TEV.
        ch.ctrl[GX_COLOR1] = ch.ctrl[GX_ALPHA1] = vertexColour;
        ch.count = 2;
    }
    return ch;
}

void sendChannels(const SChannels& ch) {
    for (GXChannelID id : {GX_COLOR0, GX_ALPHA0, GX_COLOR1, GX_ALPHA1}) {
        const SChanCtrl& c = ch.ctrl[id];
        GXSetChanCtrl(id, c.enable ? TRUE : FALSE, static_cast<GXColorSrc>(c.ambient),
                      static_cast<GXColorSrc>(c.material), c.mask, static_cast<GXDiffuseFn>(c.diffuse),
                      static_cast<GXAttnFn>(c.attenuation));
    }
    GXSetNumChans(static_cast<u8>(ch.count));
}

bool sameColour(GXColor a, GXColor b) {
    return sameBytes(&a, &b, sizeof a);
}

// --- the set-up --------------------------------------------------------------------------

// What the later groups last sent; the comparisons of step 7 use these.
struct SLastProgram {
    uint8_t stageMap[kTextureStages];
    // Stays false until the first setRenderStates call completes, which makes that call send
    // everything whatever stageMap holds.
    bool valid = false;
    int mode = -1, lightPass = -1, lighting = -1, vertexAlpha = -1;
    uint32_t uvChannels = 0;
    bool foliage = false;
    SChannels channels;
    bool channelsValid = false;
    GXColor ambient[2], material;
    bool coloursValid = false;
    bool bump = false;
    float embossScale = 0;
} program;

// The bump generators transform tangent and binormal by the normal matrix, so scaling it sets how
// far the second height sample is shifted. It overwrites slot 0 and must come after sendMatrices,
// which loads the unscaled matrix there.
void sendEmbossNormalMatrix(float scale) {
    Mtx m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = nrmMatrix[0][r][c] * scale;
    GXLoadNrmMtxImm(m, GX_PNMTX0);
}

} // namespace

// The order of the steps matters: the plan decides the textures, generators and TEV program, the
// lights produce the mask that the channels need, and the emboss matrix goes on top of the
// ordinary ones. The call is recorded first with the flags as given, before the depth bits may be
// removed.
void setRenderStates(int flags, int vertexType, const SGCPacketHeader* header) {
    lastRenderStates = {flags, vertexType, header};
    // A screen-space draw neither tests nor writes depth, and the depth group
    // compares the cleared bits so that it follows a 3-D draw.
    if (forceZBufferOff) flags &= ~(kRenderDepthTest | kRenderDepthWrite);
    // Read once up front, so that every group sees the same decision even though the flags behind
    // it are cleared at the end.
    const bool force = forceStateChanges || last.flags < 0 || !program.valid;

    // 1. Prelit data carries its final lighting in colour 0.
    SDrawInputs in{};
    in.flags = flags, in.type = vertexType, in.mode = multiTextureBlendMode;
    in.lightPass = flags & kRenderLightPass;
    in.lighting = enableLighting;
    if (vertexType == kVertexTypePacket) {
        // Without a header the draw counts as having no vertex data flags: not prelit, no layer
        // weights, and sendDescriptor leaves the loaded descriptor alone.
        if (header) {
            in.d = static_cast<uint32_t>(packetDataFlags(header));
            // A second texture coordinate makes a packet count as prelit even without the prelit
            // bit, except in mode 53. chooseChannels separates the two cases again by testing
            // kPrelit itself.
            in.prelit = (in.d & (kPrelitColour | kPacketSecondUV)) && multiTextureBlendMode != 53;
            in.colour0Alpha = in.d & SGCPacketHeader::kColour0Alpha;
            in.colour1 = in.d & SGCPacketHeader::kColour1;
        }
    } else {
        in.prelit = vertexType == eWiiVertexTypeD3DL || vertexType == eWiiVertexTypeBasis;
        in.d = in.prelit ? kPrelitColour : 0;
        in.colour0Alpha = in.colour1 = in.prelit;
    }
    const int dataFlags = static_cast<int>(in.d);

    // Held until the last GX call of the set-up, so that another thread using this mutex cannot
    // mix its own state in. chooseStages already loads matrices, so it must stay inside too.
    OSLockMutex(&renderMutex);
    sendBlending(flags, force);
    sendFog(flags, force);
    sendDepth(flags, force);

    // 5, 6. The stages of this draw and their textures.
    const SDrawPlan plan = chooseStages(in);
    const bool texturesChanged = loadStageTextures(plan, program.stageMap, force);
    clampModeChanged = 0;

    // 7 to 9. The generators and the TEV program, unless nothing they depend on changed.
    const bool same = !force && !texturesChanged && last.prelit == static_cast<int>(in.prelit) &&
                      program.mode == in.mode && program.lightPass == static_cast<int>(in.lightPass) &&
                      program.lighting == static_cast<int>(in.lighting) && last.vertexType == vertexType &&
                      last.dataFlags == dataFlags &&
                      program.vertexAlpha == static_cast<int>(plan.vertexAlpha) &&
                      program.uvChannels == materialUVChannels;
    if (!same) {
        // GX keeps generators and TEV stages from draw to draw. They are rebuilt as a pair,
        // because the stages refer to generators by number.
        const CTexGens gens = buildTexGens(plan, in);
        gens.send();
        int specularChannel = 1;
        buildTev(plan, gens, in, specularChannel).send();
    }

    // 10. Lights.
    uint32_t mask = 0;
    bool foliage = false;
    if (in.lightPass && omniRadius > 0) {
        sendLightPassSpot();
        // Only light 0 counts from here on, whatever directional lights are active, since it now
        // holds the spot.
        mask = 1;
    } else if (in.mode == 4) {
        sendOmniPointLight();
        mask = 1;
    } else if (in.lighting) {
        foliage = materialUseFoliageLighting && in.mode == 0;
        mask = sendDirectionalLights(foliage, program.foliage);
    }

    // 11. Colour channels.
    const SChannels channels = chooseChannels(plan, in, mask, foliage);
    if (force || !program.channelsValid || !sameBytes(&channels, &program.channels, sizeof channels)) {
        sendChannels(channels);
        program.channels = channels, program.channelsValid = true;
    }

    // 12. Ambient and material colours.
    GXColor ambient[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    // The second entry is always black, so channel 1 carries light alone. Ambient belongs to the
    // ordinary pass; a light pass or mode 4 adds light without it.
    if (!in.lightPass && in.mode != 4 && !(in.prelit && (plan.specular || plan.bump)))
        ambient[0] = ambientLightColor;
    const GXColor material = materialColour(flags);
    for (int c = 0; c < 2; ++c)
        if (force || !program.coloursValid || !sameColour(ambient[c], program.ambient[c]))
            GXSetChanAmbColor(c ? GX_COLOR1A1 : GX_COLOR0A0, ambient[c]);
    if (force || !program.coloursValid || !sameColour(material, program.material)) {
        GXSetChanMatColor(GX_COLOR0A0, material);
        // K0 holds the same colour as the material register, so draws that take their colour from
        // the constant match those that take it from the channel.
        GXSetTevKColor(GX_KCOLOR0, material);
        // Channel 1 keeps a white material so that omni and specular light keep their own colour.
        // It never changes, so sending it along with the material is enough.
        GXSetChanMatColor(GX_COLOR1A1, {255, 255, 255, 255});
    }
    program.ambient[0] = ambient[0], program.ambient[1] = ambient[1], program.material = material;
    program.coloursValid = true;

    // 13, 14. The vertex descriptor and the matrices; emboss scales the
    // normal matrix by the texel offset over the height map's width.
    sendDescriptor(vertexType, header, dataFlags, force);
    const CTexture* height = desiredTexture[kStageEmbossA];
    // Example: an offset of 4 texels over a height map 128 wide gives a scale of 4 / 128 =
    // 0.03125. Without emboss the scale is 1, which leaves the normals alone.
    const float embossScale =
        plan.bump && height && height->width > 0 ? materialEmbossTexelOffset / height->width : 1.0f;
    const bool embossChanged = plan.bump != program.bump || embossScale != program.embossScale;
    // Reloaded as well when emboss ends or its scale changes, because slot 0 still holds the
    // scaled normal matrix from the previous draw.
    sendMatrices(force || embossChanged);
    if (plan.bump && (force || reloadMatrices || embossChanged)) sendEmbossNormalMatrix(embossScale);
    OSUnlockMutex(&renderMutex);

    // 15. Remember what was sent.
    last.flags = flags;
    last.vertexType = vertexType;
    last.dataFlags = dataFlags;
    last.prelit = in.prelit;
    std::memcpy(program.stageMap, plan.map, sizeof program.stageMap);
    program.valid = true;
    program.mode = in.mode, program.lightPass = in.lightPass, program.lighting = in.lighting;
    program.vertexAlpha = plan.vertexAlpha, program.uvChannels = materialUVChannels;
    program.bump = plan.bump, program.embossScale = embossScale;
    // Cleared only now, since both sendMatrices and the emboss step above had to see it.
    reloadMatrices = 0;
    forceStateChanges = 0;
}

// At zero or below chooseStages leaves the glow stage out entirely.
float glowStrength = 0;

// --- materials ---------------------------------------------------------------------------

uint8_t materialUseVertexColor = 1, materialUseVertexAlpha = 1, materialUseFoliageLighting = 0;
float materialEmbossTexelOffset = 4.0f;
// Packed channel choice per stage, decoded by CMaterialGen2::getStageUVChannel. A new value makes
// setRenderStates rebuild the generators.
uint32_t materialUVChannels = 0;

// Copies the settings the renderer needs into globals and keeps no pointer to the material.
// Nothing is sent to GX until the next setRenderStates. Null restores the values the globals start
// with, so both places have to be changed together.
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

// Applies only the 3x3 part of the matrix, since a direction must not pick up the translation. The
// argument is not modified, although it is taken by non-const reference.
CVector getViewLightDirection(CVector& direction) {
    const Mtx& m = posMatrix[0];
    CVector turned(m[0][0] * direction.x + m[0][1] * direction.y + m[0][2] * direction.z,
                   m[1][0] * direction.x + m[1][1] * direction.y + m[1][2] * direction.z,
                   m[2][0] * direction.x + m[2][1] * direction.y + m[2][2] * direction.z);
    // GXInitSpecularDir builds a half vector from the direction and the view axis, and for exactly
    // (0, 0, 1) that vector has no length to normalise. Tilting the direction slightly avoids
    // this.
    if (turned.x == 0.0f && turned.y == 0.0f && turned.z == 1.0f) {
        turned = CVector(0.0f, 0.01f, 0.99f);
        turned.normalize();
    }
    return turned;
}

// Turns a row-vector 4x4 matrix into GX's 3x4 column-vector form by transposing it and dropping
// the fourth column. The translation in elements 12 to 14 ends up in out[3], out[7] and out[11].
// The buffers must not overlap, as out[1] is written before in[1] is read.
void markMatrixToGCMatrix(float* out, const float* in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = in[4 * c + r];
}
