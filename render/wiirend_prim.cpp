// The GX back end's primitives and state setters: immediate triangles, quads,
// lines and sprites written vertex by vertex into the FIFO, and the viewport,
// projection, transform, colours, lights, fog, blending and tests.

#include "core/flib.h"
#include "platform/gtfo.h"
#include "render/mini3d.h"
#include "render/vertex_desc.h"
#include "render/wiirend.h"
#include "sdk/mtx.h"
#include "sdk/vi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// Turns the engine's draw calls and render settings into GX calls. Some setters only convert their
// arguments and keep them in these globals, while others, such as those for the viewport,
// transform, alpha test and culling, also program GX at once. The drawing calls first pass their
// flags to setRenderStates, then write vertices into the FIFO while holding renderMutex.
// Screen-space draws borrow matrix slot 1 and their own projection, and put slot 0 and the normal
// projection back before they release the mutex.
GXColor constantColor = {255, 255, 255, 255};
GXColor ambientLightColor = {128, 128, 128, 255};
float lightR[8], lightG[8], lightB[8];
CVector directionalLightVector[8];
// One bit per light, set when that light's data changes. It starts with all bits set, so every
// light counts as changed at first.
uint32_t directionalLightsChanged = 0xFFFFFFFFu;
float specularShininess = 128;
float omniRadius, omniLightColorR, omniLightColorG, omniLightColorB;
int omniLightScaleFactor;
GXColor fogColor;
float fogMin, fogMax = 8192;
uint8_t enableFog = 1, fogModeChanged = 1, enableLighting = 1;
GXBlendFactor srcBlend = GX_BL_SRCALPHA, destBlend = GX_BL_INVSRCALPHA;
GXBlendMode blendMode = GX_BM_BLEND;
GXCompare zCompare = GX_LEQUAL;
int alphaCompare;
// Raised by the screen-space draws before they call setRenderStates, and cleared by inScreenSpace
// once the draw is done.
uint8_t forceZBufferOff;
int multiTextureBlendMode;
float zMin = 1, zMax = 8192;
Mtx44 perspectiveProjectionMatrix, orthoProjectionMatrix, screenSpaceOrthoProjectionMatrix;
int desiredProjectionMode;
// Index 0 holds the transform from APIDLLsetTransform, index 1 the screen-space one built by
// APIDLLsetViewport. Each normal matrix is the inverse transpose of its position matrix.
Mtx posMatrix[2], nrmMatrix[2];
Mtx textureMatrix;
uint8_t reloadMatrices = 1;
float windowX1, windowY1;

namespace {

// A colour channel given as a float: clamped to 0..1 (NaN to 0), as a byte.
u8 channelByte(float c) {
    // The test is negated to catch NaN: comparisons with NaN are false, so a plain c <= 0 would
    // let it through to the cast below.
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    // The cast truncates: 0.5 gives 127.5 and is stored as 127.
    return static_cast<u8>(c * 255.0f);
}

// Clamps like channelByte, NaN to 0 included, but keeps the float so that callers can store or
// scale it without rounding.
float clamp01(float c) {
    if (!(c > 0.0f)) return 0.0f;
    return c >= 1.0f ? 1.0f : c;
}

// Reorders a packed ARGB word into the red, green, blue, alpha order GX takes: 0x80FF4020 goes out
// as FF, 40, 20, 80.
void sendColor(uint32_t argb) {
    GXColor4u8(static_cast<u8>(argb >> 16), static_cast<u8>(argb >> 8), static_cast<u8>(argb),
               static_cast<u8>(argb >> 24));
}

// Adds only the difference, so the total is right only if `added` vertices were already counted. A
// list of 4 vertices and 2 triangles adds 6 - 4 = 2.
void replaceVertexCount(int added, int sent) {
    CMini3D::stats.vertices += sent - added;
}

// GX writes at most 65,535 vertices a draw: longer lists go out in several
// draws of whole primitives.
int verticesPerDraw(int perPrimitive) {
    // Dividing before multiplying rounds down to whole primitives: 65,535 for triangles, 65,532
    // for quads and 65,534 for lines.
    return 65535 / perPrimitive * perPrimitive;
}

// Every index must name one of the n vertices. The largest is found in one
// pass without branches (the usual list is whole); only a list that fails
// is walked again for the first index beyond, which the error names.
void checkIndices(const unsigned short* idx, int count, int n, const char* who) {
    unsigned short largest = 0;
    for (int i = 0; i < count; ++i) largest = std::max(largest, idx[i]);
    // An empty list passes even when n is 0, where the comparison alone would fail because 0 is
    // not below 0.
    if (count <= 0 || largest < n) return;
    for (int i = 0; i < count; ++i)
        if (idx[i] >= n) GTFO("%s - index %d of vertex %d beyond the %d vertices", who, i, idx[i], n);
}

// Looks up each index on the CPU and hands the vertex to `send`, which writes one vertex in its
// format's layout. Indices are checked before the lock and before GXBegin, so a bad one is found
// while no primitive is open.
template <class V, class Send>
void drawIndexed(const V* v, int n, const unsigned short* idx, int polys, Send send, const char* who) {
    const int count = polys * 3;
    checkIndices(idx, count, n, who);
    // For screen-space lists inScreenSpace already holds this mutex. An OS mutex can be locked
    // again by the thread that owns it, as long as each lock has its unlock.
    OSLockMutex(&renderMutex);
    const int step = verticesPerDraw(3);
    for (int first = 0; first < count; first += step) {
        const int part = std::min(step, count - first);
        // GXBegin announces the vertex count, so the loop must send exactly `part` vertices before
        // GXEnd. The step keeps the count within a u16.
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(part));
        for (int i = first; i < first + part; ++i) send(v[idx[i]]);
        GXEnd();
    }
    GXFlush();
    OSUnlockMutex(&renderMutex);
}

// GX takes a vertex's attributes in a fixed order: position, normal, colour, texture coordinates.
// What each send function writes must match the vertex type given to setRenderStates, or the FIFO
// stream is misread.
void sendV(const SVertex& v) {
    GXPosition3f32(v.x, v.y, v.z);
    GXNormal3f32(v.nx, v.ny, v.nz);
    GXTexCoord2f32(v.u, v.v);
}
void sendD3DL(const SD3DLVertex& v) {
    GXPosition3f32(v.x, v.y, v.z);
    sendColor(v.color);
    GXTexCoord2f32(v.u, v.v);
}
void sendD3DTL(const SD3DTLVertex& v) {
    GXPosition3f32(v.sx, v.sy, v.sz);
    sendColor(v.color);
    GXTexCoord2f32(v.u, v.v);
}
void sendBasis(const SVertexBasis& v) {
    GXPosition3f32(v.x, v.y, v.z);
    GXNormal3f32(v.nx, v.ny, v.nz);
    sendColor(v.color);
    GXTexCoord2f32(v.u, v.v);
}

// Screen space: the screen-space projection and matrix 1 while `draw` runs;
// matrix 0 and the normal projection afterwards.
template <class Draw>
void inScreenSpace(Draw draw) {
    OSLockMutex(&renderMutex);
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXLoadNrmMtxImm(nrmMatrix[1], GX_PNMTX1);
    GXSetCurrentMtx(GX_PNMTX1);
    draw();
    GXSetCurrentMtx(GX_PNMTX0);
    // Picks perspective or orthographic again from desiredProjectionMode, so the caller's
    // projection need not be saved.
    setNormalizedProjection();
    OSUnlockMutex(&renderMutex);
    forceZBufferOff = 0;
}

template <class V, class Send>
void drawQuads(const void* data, int n, Send send) {
    const V* v = static_cast<const V*>(data);
    const int count = n / 4 * 4; // whole quads only
    // Fewer than four vertices draw nothing; with 7, the first 4 go out and the last 3 are
    // dropped.
    if (count == 0) return;
    OSLockMutex(&renderMutex);
    const int step = verticesPerDraw(4);
    for (int first = 0; first < count; first += step) {
        const int part = std::min(step, count - first);
        GXBegin(GX_QUADS, GX_VTXFMT0, static_cast<u16>(part));
        for (int i = first; i < first + part; ++i) send(v[i]);
        GXEnd();
    }
    GXFlush();
    OSUnlockMutex(&renderMutex);
}

} // namespace

// --- primitives -----------------------------------------------------------------------

int APIDLLpolyListV(const SVertex* v, int n, const unsigned short* idx, int polys, int flags) {
    setRenderStates(flags, eWiiVertexTypeSVertex, nullptr);
    drawIndexed(v, n, idx, polys, sendV, "APIDLLpolyListV");
    replaceVertexCount(n, polys * 3);
    return 1;
}

int APIDLLpolyListD3DL(const SD3DLVertex* v, int n, const unsigned short* idx, int polys, int flags) {
    setRenderStates(flags, eWiiVertexTypeD3DL, nullptr);
    drawIndexed(v, n, idx, polys, sendD3DL, "APIDLLpolyListD3DL");
    replaceVertexCount(n, polys * 3);
    return 1;
}

int APIDLLpolyListBasis(const SVertexBasis* v, int n, const unsigned short* idx, int polys, int flags) {
    setRenderStates(flags, eWiiVertexTypeBasis, nullptr);
    drawIndexed(v, n, idx, polys, sendBasis, "APIDLLpolyListBasis");
    replaceVertexCount(n, polys * 3);
    return 1;
}

int APIDLLpolyListD3DTL(const SD3DTLVertex* v, int n, const unsigned short* idx, int polys, int flags) {
    // Must come before setRenderStates so that the flag is already up while the states are set.
    forceZBufferOff = 1;
    // The D3DL type serves here too, because sendD3DTL writes the same attributes: position,
    // colour and texture coordinates.
    setRenderStates(flags, eWiiVertexTypeD3DL, nullptr);
    inScreenSpace([&] { drawIndexed(v, n, idx, polys, sendD3DTL, "APIDLLpolyListD3DTL"); });
    replaceVertexCount(n, polys * 3);
    return 1;
}

// Picks the vertex layout by comparing descriptor addresses, so a copy of a descriptor with equal
// contents counts as unknown. Vertices go out in order without indices, four to a quad.
int APIDLLquadList(const CVertexDesc* desc, const void* v, int n, int flags) {
    if (desc == kSD3DTLVertexDesc) {
        forceZBufferOff = 1;
        setRenderStates(flags, eWiiVertexTypeD3DL, nullptr);
        inScreenSpace([&] { drawQuads<SD3DTLVertex>(v, n, sendD3DTL); });
    } else if (desc == kSD3DLVertexDesc) {
        setRenderStates(flags, eWiiVertexTypeD3DL, nullptr);
        drawQuads<SD3DLVertex>(v, n, sendD3DL);
    } else if (desc == kSVertexDesc) {
        setRenderStates(flags, eWiiVertexTypeSVertex, nullptr);
        drawQuads<SVertex>(v, n, sendV);
    } else if (desc == kSVertexBasisDesc) {
        setRenderStates(flags, eWiiVertexTypeBasis, nullptr);
        drawQuads<SVertexBasis>(v, n, sendBasis);
    } else {
        GTFO("APIDLLquadList - Unknown vertex type");
    }
    return 1;
}

int APIDLLlineListD3DL(const SD3DLVertex* v, int n, int flags, bool strip) {
    setRenderStates(flags, eWiiVertexTypeD3DL, nullptr);
    if (n < 2) return 1;
    // A strip uses every vertex, while a list drops an odd last one: 5 vertices make 2 lines.
    const int count = strip ? n : n / 2 * 2;
    OSLockMutex(&renderMutex);
    // A long strip goes out in parts that share their end vertex; a list in
    // parts of whole lines.
    const int step = strip ? 65535 : verticesPerDraw(2);
    // The bound is count - 1 because a strip's last part ends on that vertex. With 70,000
    // vertices, the parts start at 0 and 65,534, then `first` becomes 69,999 and the loop ends.
    // Going on would give a part of one vertex and an advance of 0, without end.
    for (int first = 0; first < count - 1;) {
        const int part = std::min(step, count - first);
        GXBegin(strip ? GX_LINESTRIP : GX_LINES, GX_VTXFMT0, static_cast<u16>(part));
        for (int i = first; i < first + part; ++i) sendD3DL(v[i]);
        GXEnd();
        first += strip ? part - 1 : part;
    }
    GXFlush();
    OSUnlockMutex(&renderMutex);
    return 1;
}

int APIDLLdrawSprite(const int* src, const int* dst, int flags) {
    float s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<float>(src[i]);
        d[i] = static_cast<float>(dst[i]);
    }
    return APIDLLdrawSpriteFloat(s, d, flags);
}

// Source and destination are both x, y, width, height, the source in texels. Flags 1 and 2 mirror
// horizontally and vertically. Flags 4, 16 and 8 then turn the mirrored image, and the first one
// set in that order wins.
int APIDLLdrawSpriteFloat(const float* src, const float* dst, int flags) {
    const CTexture* t = desiredTexture[0];
    // Without a texture, or with either dimension 0, both sizes fall back to 128, which avoids a
    // division by zero. On a 128-wide texture, x 32 and width 64 give s from 0.25 to 0.75.
    const float tw = t && t->width && t->height ? static_cast<float>(t->width) : 128.0f;
    const float th = t && t->width && t->height ? static_cast<float>(t->height) : 128.0f;
    float s0 = src[0] / tw, t0 = src[1] / th;
    float s1 = (src[0] + src[2]) / tw, t1 = (src[1] + src[3]) / th;
    if (flags & 1) std::swap(s0, s1);
    if (flags & 2) std::swap(t0, t1);
    const float os0 = s0, ot0 = t0, os1 = s1, ot1 = t1;
    // For quarter turns s0 and s1 hold t values and t0 and t1 hold s values until the swap per
    // corner below. With flag 4 the top left corner ends up with (os1, ot0), the source's top
    // right, a turn anticlockwise. Flag 16 gives it (os0, ot1), a turn clockwise, and flag 8 is a
    // half turn.
    if (flags & 4) {
        s0 = ot0, t0 = os1, s1 = ot1, t1 = os0;
    } else if (flags & 16) {
        s0 = ot1, t0 = os0, s1 = ot0, t1 = os1;
    } else if (flags & 8) {
        s0 = os1, t0 = ot1, s1 = os0, t1 = ot0;
    }
    const float z = CMini3D::getNext2DZ();
    const float x = dst[0], y = dst[1], w = dst[2], h = dst[3];
    const float corner[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const float uv[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    SD3DTLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = {corner[i][0], corner[i][1], z, 1.0f / z, CMini3D::constantColorARGB, 0, uv[i][0], uv[i][1]};
        // Puts s and t back in their places after a quarter turn; without it the two axes would be
        // exchanged.
        if (flags & (4 | 16)) std::swap(v[i].u, v[i].v);
    }
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    // The sprite's own flags are used up above and are not passed on; the list is drawn with the
    // fixed value 0x20.
    return APIDLLpolyListD3DTL(v, 4, kIndices, 2, 0x20);
}

// --- viewport, projection and transform -----------------------------------------------

int APIDLLsetViewport(int x, int y, int width, int height) {
    const int px = static_cast<int>(static_cast<float>(x) * scaleX);
    const int py = static_cast<int>(static_cast<float>(y) * scaleY);
    const int pw = static_cast<int>(static_cast<float>(width) * scaleX);
    const int ph = static_cast<int>(static_cast<float>(height) * scaleY);
    windowX1 = static_cast<float>(px);
    windowY1 = static_cast<float>(py);
    pixelsX = pw;
    pixelsY = ph;
    const GXRenderModeObj* m = getGXRenderModeObj();
    // With field rendering each field shows alternate lines, so the viewport is shifted to suit
    // the field shown next. This applies only while curRenderTextureSlot is -1.
    if (m->field_rendering && curRenderTextureSlot == -1)
        GXSetViewportJitter(windowX1, windowY1, static_cast<f32>(pw), static_cast<f32>(ph), 0, 1,
                            VIGetNextField());
    else
        GXSetViewport(windowX1, windowY1, static_cast<f32>(pw), static_cast<f32>(ph), 0, 1);
    GXSetScissor(static_cast<u32>(px), static_cast<u32>(py), static_cast<u32>(pw), static_cast<u32>(ph));
    GXSetScissorBoxOffset(0, 0);
    C_MTXIdentity(posMatrix[1]);
    // GX looks along negative z, so screen-space depths, given as positive numbers, are negated
    // here.
    posMatrix[1][2][2] = -1;
    C_MTXInverse(posMatrix[1], nrmMatrix[1]);
    C_MTXTranspose(nrmMatrix[1], nrmMatrix[1]);
    // Must follow the window and pixel size assignments above, which it reads.
    setupScreenSpaceOrthoMatrix();
    reloadMatrices = 1;
    return 1;
}

// Divides the scale back out, so screen-space vertices use the caller's unscaled coordinates. It
// depends on the window, the scale and zMin and zMax, so both APIDLLsetViewport and
// APIDLLsetProjection rebuild it.
void setupScreenSpaceOrthoMatrix() {
    const float l = windowX1 / scaleX, r = (windowX1 + static_cast<float>(pixelsX)) / scaleX;
    const float t = windowY1 / scaleY, b = (windowY1 + static_cast<float>(pixelsY)) / scaleY;
    Mtx44& m = screenSpaceOrthoProjectionMatrix;
    std::memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2.0f / (r - l);
    m[0][3] = -(r + l) / (r - l);
    // t - b is negative, which makes y run downwards: for a window from 0 to 480, y 0 maps to +1
    // and y 480 to -1.
    m[1][1] = 2.0f / (t - b);
    m[1][3] = -(t + b) / (t - b);
    // With zMin 1 and zMax 8192, depth 1 maps to -1 and depth 8192 to 0, the depth range GX clips
    // to.
    m[2][2] = -zMin / (zMax - zMin);
    m[2][3] = zMax * m[2][2];
    m[3][3] = 1;
}

void setNormalizedProjection() {
    if (desiredProjectionMode == 1)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
}

int APIDLLsetProjection(int projectionMode, float sx, float sy, float nearPlane, float farPlane) {
    zMin = nearPlane;
    zMax = farPlane;
    // farPlane must differ from nearPlane, since both terms divide by the distance between them.
    // In perspective, after the division by w, the near plane lands on -1 and the far plane on 0.
    const float a = -nearPlane / (farPlane - nearPlane);
    const float b = -(farPlane * nearPlane) / (farPlane - nearPlane);
    const Mtx44 persp = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, a, b}, {0, 0, -1, 0}};
    const Mtx44 ortho = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, a, b}, {0, 0, 0, 1}};
    std::memcpy(perspectiveProjectionMatrix, persp, sizeof(Mtx44));
    std::memcpy(orthoProjectionMatrix, ortho, sizeof(Mtx44));
    setupScreenSpaceOrthoMatrix();
    // Anything other than 1 selects perspective.
    desiredProjectionMode = projectionMode == 1;
    setNormalizedProjection();
    return 1;
}

int APIDLLsetTransform(const SViewStack* frame) {
    const float* m = frame->localToCam; // row vectors: element [row * 4 + column]
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) {
            // Transposes row vectors into GX's column form and negates the third row, because GX
            // looks along negative z. A translation of (1, 2, 5) in elements 12 to 14 becomes the
            // last column 1, 2, -5.
            const float v = m[c * 4 + i];
            posMatrix[0][i][c] = i == 2 ? -v : v;
        }
    // The inverse transpose keeps normals perpendicular to their surfaces when the transform
    // scales unevenly.
    C_MTXInverse(posMatrix[0], nrmMatrix[0]);
    C_MTXTranspose(nrmMatrix[0], nrmMatrix[0]);
    GXLoadPosMtxImm(posMatrix[0], GX_PNMTX0);
    GXLoadNrmMtxImm(nrmMatrix[0], GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    directionalLightsChanged = 15;
    reloadMatrices = 1;
    return 1;
}

// --- colours, lights and fog ----------------------------------------------------------------

int APIDLLsetConstantColor(unsigned int, float a, float r, float g, float b) {
    constantColor.r = channelByte(r);
    constantColor.g = channelByte(g);
    constantColor.b = channelByte(b);
    return APIDLLsetOpacity(a);
}

int APIDLLsetOpacity(float alpha) {
    constantColor.a = channelByte(alpha);
    return 1;
}

int APIDLLsetAmbientLightColor(float r, float g, float b) {
    ambientLightColor.r = channelByte(r);
    ambientLightColor.g = channelByte(g);
    ambientLightColor.b = channelByte(b);
    return 1;
}

int APIDLLsetLightColor(int light, float r, float g, float b) {
    // An index of 8 or more is refused quietly with 0, while a negative one is reported as an
    // error.
    if (light >= 8) return 0;
    if (light < 0) GTFO("APIDLLsetLightColor - Bad index %d", light);
    lightR[light] = clamp01(r);
    lightG[light] = clamp01(g);
    lightB[light] = clamp01(b);
    directionalLightsChanged |= 1u << light;
    return 1;
}

int APIDLLsetMaxSpecularPower(float power) {
    // An unchanged power returns early, so the lights are not marked as changed for nothing.
    if (power == specularShininess) return 1;
    specularShininess = power;
    directionalLightsChanged |= 15;
    return 1;
}

int APIDLLsetOmniLight(const CVector*, float radius, float r, float g, float b) {
    // Halves all three channels together to keep the hue, and records it in omniLightScaleFactor.
    // A colour of (1.5, 0.5, 0) is stored as 191.25, 63.75, 0 with factor 1. A channel above 2 is
    // still clamped.
    if (r > 1 || g > 1 || b > 1) {
        r *= 0.5f, g *= 0.5f, b *= 0.5f;
        omniLightScaleFactor = 1;
    } else {
        omniLightScaleFactor = 0;
    }
    omniLightColorR = clamp01(r) * 255.0f;
    omniLightColorG = clamp01(g) * 255.0f;
    omniLightColorB = clamp01(b) * 255.0f;
    omniRadius = radius;
    return 1;
}

int APIDLLenableLighting(int on) {
    enableLighting = on > 0;
    return 1;
}

int APIDLLsetFog(unsigned int, float r, float g, float b, float start, float end, float maximum) {
    if (maximum > 0) {
        fogMin = start;
        fogColor = {channelByte(r), channelByte(g), channelByte(b), 255};
        // Moves the far end out so the fog is weaker at `end`: with end 1000 and maximum 0.5 it
        // becomes 2000, so a linear ramp from 0 is half way at 1000.
        fogMax = end / maximum;
        enableFog = 1;
    } else {
        enableFog = 0;
    }
    // Raised on both paths, since turning fog off is a change too.
    fogModeChanged = 1;
    return 1;
}

// --- blending and tests ---------------------------------------------------------------------

int APIDLLsetSrcBlend(int blend) {
    srcBlend = blend == 1 ? GX_BL_ONE : blend == 2 ? GX_BL_ZERO : GX_BL_SRCALPHA;
    return 1;
}

int APIDLLsetDestBlend(int blend) {
    static const GXBlendFactor kFactor[6] = {GX_BL_INVSRCALPHA, GX_BL_ONE,  GX_BL_SRCCLR,
                                             GX_BL_INVSRCCLR,   GX_BL_ZERO, GX_BL_ONE};
    // Values outside 1 to 5 take entry 0, the usual inverse source alpha.
    const int i = blend >= 1 && blend <= 5 ? blend : 0;
    destBlend = kFactor[i];
    // Set on every call, so a subtract chosen earlier does not carry over to the next factor.
    blendMode = i == 5 ? GX_BM_SUBTRACT : GX_BM_BLEND;
    return 1;
}

int APIDLLsetZCmpFunc(int func) {
    // A func other than 0, 1 or 3 leaves the earlier comparison in place.
    if (func == 0)
        zCompare = GX_LESS;
    else if (func == 1)
        zCompare = GX_LEQUAL;
    else if (func == 3)
        zCompare = GX_GEQUAL;
    return -1;
}

int APIDLLsetAlphaRef(int ref) {
    alphaCompare = ref;
    if (ref <= 0) {
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        // When every pixel passes the alpha test, depth can be tested before texturing, which
        // saves work on hidden pixels. In the other branch it must come after, or pixels rejected
        // by alpha would still write their depth.
        GXSetZCompLoc(TRUE);
    } else {
        // The comparison is strict: a ref of 128 lets through alpha 129 and above.
        GXSetAlphaCompare(GX_GREATER, static_cast<u8>(ref & 255), GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(FALSE);
    }
    return 1;
}

int APIDLLsetMultiTextureBlend(int mode) {
    switch (mode) {
    case 0:
    case 3:
    case 4:
    case 6:
    case 15:
    case 17:
    case 23:
    case 53:
        multiTextureBlendMode = mode;
        return 1;
    default:
        GTFO("Unsupported multitexture blend mode: %d!", mode);
    }
}

int APIDLLenableCulling(int mode) {
    if (mode == 0)
        GXSetCullMode(GX_CULL_BACK);
    else if (mode == 1)
        GXSetCullMode(GX_CULL_FRONT);
    else if (mode == 2)
        GXSetCullMode(GX_CULL_NONE);
    return 1;
}

int APIDLLenableClipping(int on) {
    // GX_CLIP_ENABLE is 0 and GX_CLIP_DISABLE is 1, so `on` cannot be passed straight through.
    GXSetClipMode(on ? GX_CLIP_ENABLE : GX_CLIP_DISABLE);
    return 1;
}
