// The immediate-mode render states and primitives: blending, colour, fog,
// depth, culling, lights, the primitive-flags word, the primitive lists with
// their software fallback, and the small 2-D and debug primitives.

#include "core/qelheap.h"
#include "platform/gtfo.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/backend_table.h"
#include "render/texture.h"
#include "core/qestring.h"
#include "render/vertex_desc.h"

#include <cstring>

// Keeps the current render states in statics, forwards changes to the back end where its table has
// the operation, and submits geometry drawn under those states. A typical draw loads the matrix,
// has setupFlags fold the blend, fog and polygon flags into gPolyFlag, and then calls the back end
// with that word. When the operation is missing, world-space lines are clipped and projected here,
// while unlit, pre-lit and screen-space lists stop the program. The 2-D boxes and debug lines are
// built in the shared scratch buffer and sent through the same draw calls, with the colour and
// flags they change put back afterwards.
int CMini3D::polyFlag = 192, CMini3D::basePolyFlag = 517;
int CMini3D::blendFlag;
int CMini3D::srcBlend, CMini3D::destBlendFlag;
int CMini3D::fogFlag;
int CMini3D::alphaRef;
float CMini3D::constantColorA = 1, CMini3D::constantColorR = 1, CMini3D::constantColorG = 1,
      CMini3D::constantColorB = 1;
unsigned int CMini3D::constantColorARGB = 0xFFFFFFFFu;
float CMini3D::fogRed, CMini3D::fogGreen, CMini3D::fogBlue;
// invFogMaxMin starts at zero, so fogPoint gives no fog until setFog has run once, even with
// fogFlag on.
float CMini3D::fogMin, CMini3D::fogMax = 1600, CMini3D::fogMaxValue = 1, CMini3D::invFogMaxMin;
int CMini3D::zCmpFunc = 1;
int CMini3D::fillMode = 2;
int CMini3D::cullMode;
float CMini3D::depthBias;
int CMini3D::useLighting = 1;
float CMini3D::ambientRed = 0.5f, CMini3D::ambientGreen = 0.5f, CMini3D::ambientBlue = 0.5f;
CVector CMini3D::iLightDir[8];
uint8_t CMini3D::activeLightBits;
// The braces set element 0 only: light 0 starts white and the other seven start black.
float CMini3D::lightRed[8] = {1}, CMini3D::lightGreen[8] = {1}, CMini3D::lightBlue[8] = {1};
CVector CMini3D::wOmniPos, CMini3D::bOmniPos;
bool CMini3D::allowMaterialRenderStateChanges;
int CMini3D::savePolyType, CMini3D::saveCullMode, CMini3D::saveLightEnable = 1;
CWiiBoneXForm CMini3D::theBoneList[CMini3D::kMaxBones];
int CMini3D::theBoneCount;
const CXForm* CMini3D::kludgeBoneList;
int CMini3D::kludgeBoneCount;
const SBonePalette* CMini3D::kludgeBonePalette;
int CMini3D::boneCacheID;
void* CMini3D::vertexList;
int CMini3D::mtb;
int CMini3D::currentSlot[36];

int gOpacity = 255;
unsigned int scolor = 0xFFFFFF;
int fogRed, fogGreen, fogBlue;
unsigned int theFogColor32;
int gPolyFlag, gPolyMRGLFlag, gDestBlendFunction;
bool gSpecMapFlag = true;

namespace {

constexpr int kSoftwareVertices = 10;

// A colour channel or opacity given as a float: clamped to 0..1, NaN to 0.
float clamp01(float c) {
    // Written as a negated test because NaN fails every comparison; a plain c <= 0 would let it
    // through to the integer conversions.
    if (!(c > 0.0f)) return 0.0f;
    return c >= 1.0f ? 1.0f : c;
}

// Does not come back on a bad index, so callers may index the eight-entry light arrays right after
// it.
void checkLight(int i, const char* who) {
    if (i < 0 || i >= 8) GTFO("CMini3D::%s - Bad index", who);
}

bool bound() {
    return APImode != 0;
}

} // namespace

// --- states ----------------------------------------------------------------------------------

void CMini3D::setSrcBlend(ESourceBlend f) {
    srcBlend = f;
    if (pAPIDLLsetSrcBlend) pAPIDLLsetSrcBlend(f);
}

void CMini3D::setDestBlend(int f) {
    destBlendFlag = f;
    if (pAPIDLLsetDestBlend) pAPIDLLsetDestBlend(f);
}

// Changes alpha alone: the colour bits of constantColorARGB and scolor stay as they are. The byte
// is truncated, so 0.5 gives 127 (0x7F) while constantColorA keeps 0.5.
void CMini3D::setOpacity(float a) {
    // The clamp must come first, as a value above 255 would lose its high bits in the shift by 24.
    a = clamp01(a);
    constantColorA = a;
    gOpacity = static_cast<int>(a * 255.0f);
    constantColorARGB = (constantColorARGB & 0x00FFFFFFu) | static_cast<unsigned int>(gOpacity) << 24;
    if (pAPIDLLsetOpacity && bound()) pAPIDLLsetOpacity(a);
}

// Takes the packed word as it is and derives the rest from it, so the float channels, scolor and
// gOpacity agree. For 0x80FF0000, alpha becomes 128 / 255, about 0.502, red 1, scolor 0xFF0000 and
// gOpacity 128.
void CMini3D::setARGB(unsigned int argb) {
    constantColorARGB = argb;
    constantColorA = static_cast<float>(argb >> 24) / 255.0f;
    constantColorR = static_cast<float>((argb >> 16) & 255) / 255.0f;
    constantColorG = static_cast<float>((argb >> 8) & 255) / 255.0f;
    constantColorB = static_cast<float>(argb & 255) / 255.0f;
    scolor = argb & 0xFFFFFFu;
    gOpacity = static_cast<int>(argb >> 24);
    if (pAPIDLLsetConstantColor && bound())
        pAPIDLLsetConstantColor(argb, constantColorA, constantColorR, constantColorG, constantColorB);
}

void CMini3D::setARGB(float a, float r, float g, float b) {
    a = clamp01(a), r = clamp01(r), g = clamp01(g), b = clamp01(b);
    constantColorA = a, constantColorR = r, constantColorG = g, constantColorB = b;
    // Truncates rather than rounds, so only a full 1.0 reaches 255; 0.999 gives 254.
    const auto byte = [](float c) { return static_cast<unsigned int>(c * 255.0f); };
    constantColorARGB = byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
    scolor = constantColorARGB & 0xFFFFFFu;
    // Taken from the packed word, not from the float, so that gOpacity matches the alpha byte
    // exactly.
    gOpacity = static_cast<int>(constantColorARGB >> 24);
    if (pAPIDLLsetConstantColor && bound()) pAPIDLLsetConstantColor(constantColorARGB, a, r, g, b);
}

void CMini3D::setRGB(unsigned int rgb) {
    // Keeps the current alpha byte and drops any alpha in the argument: with 0x80FFFFFF current,
    // 0xFF112233 gives 0x80112233.
    setARGB((rgb & 0xFFFFFFu) | (constantColorARGB & 0xFF000000u));
}

void CMini3D::setAlphaRef(int ref) {
    alphaRef = ref;
    if (pAPIDLLsetAlphaRef) pAPIDLLsetAlphaRef(ref);
}

bool (*CMini3D::underwaterFog)(int& r, int& g, int& b, float& min, float& max, float& maxValue);

void CMini3D::setFog(int r, int g, int b, float min, float max, float maxValue, bool force) {
    // The hook receives the arguments by reference, so whatever it writes is what gets stored and
    // sent below. Its result is not needed here.
    if (!force && underwaterFog) underwaterFog(r, g, b, min, max, maxValue);
    fogMin = min, fogMax = max, fogMaxValue = maxValue;
    fogRed = static_cast<float>(r) * 0.003921569f;
    fogGreen = static_cast<float>(g) * 0.003921569f;
    fogBlue = static_cast<float>(b) * 0.003921569f;
    ::fogRed = r, ::fogGreen = g, ::fogBlue = b;
    // Packs as 0xRRGGBB without masking, so each channel must be within 0 to 255; a larger one
    // would spill into its neighbour.
    theFogColor32 =
        static_cast<unsigned int>(r) << 16 | static_cast<unsigned int>(g) << 8 | static_cast<unsigned int>(b);
    if (pAPIDLLsetFog && bound())
        pAPIDLLsetFog(theFogColor32, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                      static_cast<float>(b) / 255.0f, min, max, maxValue);
    newMatrixFlag = 1;
    // Precomputes the fog slope for fogPoint. The two distances must differ, or this divides by
    // zero. With min 100, max 1100 and maxValue 0.5 the slope is 0.0005 per unit of depth.
    invFogMaxMin = fogMaxValue / (fogMax - fogMin);
}

unsigned int CMini3D::getFogColor() {
    return theFogColor32;
}

void CMini3D::setFillMode(EFillMode m) {
    // An unchanged mode is not sent again, so fillMode must be changed only through here; a direct
    // write would make a later call with the same value skip the back end.
    if (m == fillMode) return;
    fillMode = m;
    if (pAPIDLLsetFillMode) pAPIDLLsetFillMode(m);
}

void CMini3D::setZCmpFunc(EZCmpFunc f) {
    zCmpFunc = f;
    if (pAPIDLLsetZCmpFunc) pAPIDLLsetZCmpFunc(f);
}

void CMini3D::setDepthBias(float bias) {
    depthBias = bias;
    if (pAPIDLLsetDepthBias) pAPIDLLsetDepthBias(bias);
}

void CMini3D::setCullMode(int mode) {
    cullMode = mode;
    if (pAPIDLLenableCulling && bound()) pAPIDLLenableCulling(mode);
}

void CMini3D::setLightEnable(int on) {
    // The same early return as in setFillMode, with the same rule for useLighting.
    if (on == useLighting) return;
    useLighting = on;
    if (pAPIDLLenableLighting) pAPIDLLenableLighting(on);
}

void CMini3D::setAmbientLight(float r, float g, float b) {
    ambientRed = r, ambientGreen = g, ambientBlue = b;
    if (pAPIDLLsetAmbientLightColor && bound()) pAPIDLLsetAmbientLightColor(r, g, b);
}

void CMini3D::getAmbientLight(float* r, float* g, float* b) {
    // Each output pointer may be null when the caller does not want that channel.
    if (r) *r = ambientRed;
    if (g) *g = ambientGreen;
    if (b) *b = ambientBlue;
}

void CMini3D::setLightVector(const CVector& d, int i) {
    checkLight(i, "setLightVector");
    CVector n = d;
    n.normalize();
    // Stored through setLightDirection so that the light's bit in activeLightBits follows the
    // direction. No back-end call is made here.
    setLightDirection(i, n);
}

// Gives the direction in the space of the object being drawn. With no instance on the stack that
// is world space, and the stored vector is returned directly.
CVector CMini3D::getLightVector(int i) {
    checkLight(i, "getLightVector");
    if (iptr == 0) return iLightDir[i];
    const float* w = getWorldToObjectMatrix();
    const CVector& d = iLightDir[i];
    // Row vector times the upper 3x3 of the matrix; the translation in w[12] to w[14] is left out
    // because a direction has no position.
    return {d.x * w[0] + d.y * w[4] + d.z * w[8], d.x * w[1] + d.y * w[5] + d.z * w[9],
            d.x * w[2] + d.y * w[6] + d.z * w[10]};
}

void CMini3D::setLightColor(float r, float g, float b, int i) {
    checkLight(i, "setLightColor");
    lightRed[i] = r, lightGreen[i] = g, lightBlue[i] = b;
    if (pAPIDLLsetLightColor) pAPIDLLsetLightColor(i, r, g, b);
}

void CMini3D::getLightColor(float* r, float* g, float* b, int i) {
    checkLight(i, "getLightColor");
    if (r) *r = lightRed[i];
    if (g) *g = lightGreen[i];
    if (b) *b = lightBlue[i];
}

void CMini3D::badActiveLightIndex() {
    GTFO("CMini3D::isLightActive - Bad index");
}

void CMini3D::setOmniLight(const CVector& pos, float radius, float r, float g, float b) {
    wOmniPos = pos;
    // Bit 16 marks bOmniPos as current. Clearing it makes getOmniPosObjectSpace work the position
    // out again from the new wOmniPos.
    matricesValid &= ~16;
    if (pAPIDLLsetOmniLight) pAPIDLLsetOmniLight(&pos, radius, r, g, b);
}

void CMini3D::setOmniLight(const CVector& pos, float radius, unsigned int rgb) {
    setOmniLight(pos, radius, static_cast<float>((rgb >> 16) & 255) / 255.0f,
                 static_cast<float>((rgb >> 8) & 255) / 255.0f, static_cast<float>(rgb & 255) / 255.0f);
}

CVector CMini3D::getOmniPosObjectSpace() {
    // Worked out on demand and cached, so repeated draws of one object share a single transform.
    // Any code that changes the object matrix has to clear bit 16 as well.
    if (!(matricesValid & 16)) {
        const float* w = getWorldToObjectMatrix();
        const CVector& p = wOmniPos;
        // Unlike a light direction this is a point, so the translation row is added.
        bOmniPos = {p.x * w[0] + p.y * w[4] + p.z * w[8] + w[12],
                    p.x * w[1] + p.y * w[5] + p.z * w[9] + w[13],
                    p.x * w[2] + p.y * w[6] + p.z * w[10] + w[14]};
        matricesValid |= 16;
    }
    return bOmniPos;
}

void CMini3D::setMaxSpecularPower(float p) {
    if (pAPIDLLsetMaxSpecularPower) pAPIDLLsetMaxSpecularPower(p);
}

void CMini3D::setShaderGPRAllocation(int n) {
    if (pAPIDLLsetShaderGPRAllocation) pAPIDLLsetShaderGPRAllocation(n);
}

void CMini3D::setClut(int count, int unused, void* colours) {
    if (pAPIDLLsetClut) pAPIDLLsetClut(count, unused, colours);
}

void CMini3D::setupFlags() {
    gPolyMRGLFlag = 0;
    // Rebuilt from scratch at each draw, so bits from an earlier draw do not linger. With the
    // starting values 192 | 517 gives 709 (0x2C5); fog makes it 0x2CD, and blending alone makes it
    // 0x3E7.
    gPolyFlag = polyFlag | basePolyFlag;
    if (fogFlag) gPolyFlag |= 8;
    if (blendFlag) gPolyFlag |= 0x122;
    gDestBlendFunction = destBlendFlag;
}

float CMini3D::getNext2DZ() {
    // Each 2-D primitive gets a depth 0.01 nearer than the one before, so later ones lie in front.
    // Once nearClip is reached, further ones share that depth.
    z2d -= 0.01f;
    if (z2d < nearClip) z2d = nearClip;
    return z2d;
}

// The argument counts 32-byte blocks, not bytes: alloc32(3) asks for 96 bytes aligned to 32.
void* CMini3D::alloc32(int n) {
    return ourMemAlign(32, n * 32);
}

void CMini3D::free32(void* p) {
    if (p) ourFree(p);
}

// --- primitives ----------------------------------------------------------------------------------

namespace {

void addStats(int polys, int vertices) {
    CMini3D::stats.polygons += polys;
    CMini3D::stats.vertices += vertices;
    CMini3D::stats.batches += 1;
}

} // namespace

// Without the back end's polygon operation: transforms, lights and fogs up to
// ten vertices, then stops, since there is no software rasterizer.
template <class V>
[[noreturn]] static void softwarePolyList(const V* v, int n) {
    if (!CMini3D::vertexList) {
        CMini3D::vertexList = ourMemAlign(64, 640);
        if (!CMini3D::vertexList) GTFO("CMini3D::allocVertexList - Out of memory!");
    }
    if (n > kSoftwareVertices) GTFO("CMini3D::polyList - Too many verticies : %d", n);
    STLVertex* out = static_cast<STLVertex*>(CMini3D::vertexList);
    for (int i = 0; i < n; ++i) {
        const float p[3] = {v[i].x, v[i].y, v[i].z};
        CMini3D::rotatePoint(p, &out[i % 10]);
    }
    GTFO("CMini3D::polyList - No software rendering available");
}

void CMini3D::polyList(const SVertex* v, int n, const unsigned short* idx, int polys) {
    addStats(polys, n);
    loadMatrix();
    setupFlags();
    // softwarePolyList does not return, so the call below runs only with the operation present and
    // a back end bound.
    if (!pAPIDLLpolyListV || !bound()) softwarePolyList(v, n);
    pAPIDLLpolyListV(v, n, idx, polys, gPolyFlag);
}

void CMini3D::polyList(const SD3DLVertex* v, int n, const unsigned short* idx, int polys) {
    addStats(polys, n);
    loadMatrix();
    setupFlags();
    if (!pAPIDLLpolyListD3DL || !bound()) softwarePolyList(v, n);
    pAPIDLLpolyListD3DL(v, n, idx, polys, gPolyFlag);
}

void CMini3D::polyList(const SD3DTLVertex* v, int n, const unsigned short* idx, int polys) {
    addStats(polys, n);
    loadMatrix();
    setupFlags();
    // Screen-space vertices need no transform, so there is no software path to try here.
    if (!pAPIDLLpolyListD3DTL || !bound()) GTFO("CMini3D::polyList - No software rendering available");
    if (scale2D == 1.0f) {
        pAPIDLLpolyListD3DTL(v, n, idx, polys, gPolyFlag);
        return;
    }
    // The caller's vertices are const, so scaling works on a temporary copy. With scale2D at 2,
    // the point (100, 50) goes out as (200, 100); depth and colour stay the same.
    SD3DTLVertex* copy = static_cast<SD3DTLVertex*>(ourMalloc(n * static_cast<int>(sizeof(SD3DTLVertex))));
    if (!copy) GTFO("Out of memory");
    for (int i = 0; i < n; ++i) {
        copy[i] = v[i];
        copy[i].sx *= scale2D;
        copy[i].sy *= scale2D;
    }
    pAPIDLLpolyListD3DTL(copy, n, idx, polys, gPolyFlag);
    // The copy goes as soon as the call returns, so the back end must not hold on to the pointer.
    ourFree(copy);
}

void CMini3D::polyList(const SVertexBasis* v, int n, const unsigned short* idx, int polys) {
    addStats(polys, n);
    loadMatrix();
    setupFlags();
    // With no operation bound the list is silently dropped, though it has already been counted in
    // the stats.
    if (pAPIDLLpolyListBasis && bound()) pAPIDLLpolyListBasis(v, n, idx, polys, gPolyFlag);
}

void CMini3D::polyList(const SBoneVertex* v, int n, const unsigned short* idx, int polys) {
    loadMatrix();
    // Built locally from polyFlag: basePolyFlag is not included, and gPolyFlag keeps its value
    // from the last setupFlags.
    int flags = polyFlag;
    if (blendFlag) flags += 32;
    if (fogFlag) flags += 8;
    if (pAPIDLLpolyListBone && bound()) pAPIDLLpolyListBone(v, n, idx, polys, flags);
}

void CMini3D::quadList(const CVertexDesc* desc, const void* v, int n) {
    // n counts vertices, four to a quad, so 8 vertices count as 2 polygons.
    addStats(n / 4, n);
    loadMatrix();
    setupFlags();
    if (pAPIDLLquadList && bound()) pAPIDLLquadList(desc, v, n, gPolyFlag);
}

void CMini3D::lineList(const SD3DLVertex* v, int n, bool strip) {
    // Fewer than two vertices make no segment, so the call leaves before touching the counters or
    // the matrix.
    if (n < 2) return;
    addStats(n / 2, n);
    loadMatrix();
    setupFlags();
    if (pAPIDLLlineListD3DL && bound())
        pAPIDLLlineListD3DL(v, n, gPolyFlag, strip);
    else
        lineListSoftware(v, n, strip);
}

void CMini3D::drawSprite(const int* src, const int* dst, int flags) {
    if (pAPIDLLdrawSprite) pAPIDLLdrawSprite(src, dst, flags);
}

namespace {

void toLit(const SD3DLVertex& s, STLVertex& d) {
    const float p[3] = {s.x, s.y, s.z};
    CMini3D::rotatePoint(p, &d);
    // Channels are kept as floats from 0 to 255, not 0 to 1, so that clipping can interpolate them
    // and packColour can put them straight back into bytes.
    d.a = static_cast<float>(s.color >> 24), d.r = static_cast<float>((s.color >> 16) & 255);
    d.g = static_cast<float>((s.color >> 8) & 255), d.b = static_cast<float>(s.color & 255);
    d.sa = static_cast<float>(s.specular >> 24), d.sr = static_cast<float>((s.specular >> 16) & 255);
    d.sg = static_cast<float>((s.specular >> 8) & 255), d.sb = static_cast<float>(s.specular & 255);
    d.u = s.u, d.v = s.v;
}

// Every field of the point t of the way from a to b (the outcode is a's).
STLVertex lerp(const STLVertex& a, const STLVertex& b, float t) {
    const auto mix = [t](float x, float y) { return x + (y - x) * t; };
    STLVertex r = a;
    r.x = mix(a.x, b.x), r.y = mix(a.y, b.y), r.z = mix(a.z, b.z);
    r.rhw = mix(a.rhw, b.rhw), r.sx = mix(a.sx, b.sx), r.sy = mix(a.sy, b.sy);
    r.r = mix(a.r, b.r), r.g = mix(a.g, b.g), r.b = mix(a.b, b.b), r.a = mix(a.a, b.a);
    r.sr = mix(a.sr, b.sr), r.sg = mix(a.sg, b.sg), r.sb = mix(a.sb, b.sb), r.sa = mix(a.sa, b.sa);
    r.u = mix(a.u, b.u), r.v = mix(a.v, b.v);
    return r;
}

// Needed after clipping because lerp leaves the old outcode in place. The side planes are x = ±z
// and y = ±z in camera space; the last test is negated so that a depth equal to nearClip, or NaN,
// also counts as outside.
int outcode(const STLVertex& v) {
    int code = 0;
    if (v.x > v.z) code |= 1;
    if (v.x < -v.z) code |= 2;
    if (v.y > v.z) code |= 4;
    if (v.y < -v.z) code |= 8;
    if (!(v.z > CMini3D::nearClip)) code |= 16;
    return code;
}

// Clips b against one side plane (signed distances da, db), keeping a.
STLVertex clipTo(const STLVertex& a, const STLVertex& b, float da, float db) {
    // The distance changes linearly along the segment, so it is zero at this fraction. With da 3
    // and db -1, t is 0.75 and 3 - 4 * 0.75 = 0. The two must have opposite signs, or a be on the
    // plane, which the caller ensures.
    return lerp(a, b, da / (da - db));
}

uint32_t packColour(float a, float r, float g, float b) {
    const auto c = [](float v) { return static_cast<uint32_t>(saturatingInt(v) & 255); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

} // namespace

void CMini3D::lineListSoftware(const SD3DLVertex* v, int n, bool strip) {
    // For four vertices a strip gives segments 0-1, 1-2 and 2-3, a list only 0-1 and 2-3. An odd
    // last vertex of a list is ignored.
    const int step = strip ? 1 : 2;
    for (int i = 0; i + 1 < n; i += step) {
        STLVertex a, b;
        toLit(v[i], a);
        toLit(v[i + 1], b);
        // Both ends lie outside the same plane, so no part of the segment can show.
        if (a.code & b.code) continue;
        // Right, left, top and bottom planes in turn: x <= z, -x <= z, y <= z, -y <= z.
        bool visible = true;
        // Each plane works on the ends as the planes before it left them, so a segment may be
        // shortened several times or found to lie wholly outside partway through.
        for (int plane = 0; plane < 4 && visible; ++plane) {
            const auto dist = [plane](const STLVertex& p) {
                switch (plane) {
                case 0:
                    return p.z - p.x;
                case 1:
                    return p.z + p.x;
                case 2:
                    return p.z - p.y;
                default:
                    return p.z + p.y;
                }
            };
            // Negative means outside. When just one end is outside, that end moves onto the plane
            // and the other is kept.
            const float da = dist(a), db = dist(b);
            if (da < 0 && db < 0)
                visible = false;
            else if (da < 0)
                a = clipTo(b, a, db, da);
            else if (db < 0)
                b = clipTo(a, b, da, db);
        }
        if (!visible || (outcode(a) & outcode(b))) continue;
        // The near plane is not clipped against: a segment with either end at or before it is
        // dropped whole, ahead of the divisions by z below.
        if (!(a.z > nearClip) || !(b.z > nearClip)) continue;
        SD3DTLVertex line[2];
        const STLVertex* ends[2] = {&a, &b};
        for (int k = 0; k < 2; ++k) {
            const STLVertex& e = *ends[k];
            // After clipping x / z lies within -1 to 1, so the point falls within screenSizeX of
            // the centre. A point exactly on the right or bottom edge is then pulled in by one:
            // with winX2 at 640, sx stops at 639.
            float sx = screenCenterX + screenSizeX * e.x / e.z;
            float sy = screenCenterY + screenSizeY * e.y / e.z;
            if (sx > winX2 - 1) sx = winX2 - 1;
            if (sy > winY2 - 1) sy = winY2 - 1;
            line[k] = {
                sx,  sy, e.z, 1.0f / e.z, packColour(e.a, e.r, e.g, e.b), packColour(e.sa, e.sr, e.sg, e.sb),
                e.u, e.v};
        }
        // Segments go out one at a time as finished screen-space lines, even for a strip, because
        // clipping can separate neighbours. If this operation is missing too, nothing is drawn.
        if (pAPIDLLlineListD3DTL && bound()) pAPIDLLlineListD3DTL(line, 2, gPolyFlag, false);
    }
}

void CMini3D::line(const CVector& a, const CVector& b) {
    // The scratch buffer must already exist and hold two vertices, 64 bytes.
    SD3DLVertex* v = static_cast<SD3DLVertex*>(tempVertexBuffer);
    // Filled before the constant colour is set to white, since the vertices carry the current
    // colour themselves.
    v[0] = {a.x, a.y, a.z, 0, constantColorARGB, 0, 0.5f, 0.5f};
    v[1] = {b.x, b.y, b.z, 0, constantColorARGB, 0, 0.5f, 0.5f};
    selectWhiteTexture(0);
    setDefaultMaterialStates();
    const unsigned int saved = constantColorARGB;
    setARGB(0xFFFFFFFFu);
    lineList(v, 2, true);
    setARGB(saved);
}

void CMini3D::boxFill(int x1, int y1, int x2, int y2) {
    const float z = getNext2DZ();
    const float l = static_cast<float>(x1), t = static_cast<float>(y1);
    // The corners are inclusive, so the far edges move out by one: x1 10 and x2 19 cover 10 to 20,
    // ten pixels wide.
    const float r = static_cast<float>(x2 + 1), b = static_cast<float>(y2 + 1);
    SD3DTLVertex* v = static_cast<SD3DTLVertex*>(tempVertexBuffer);
    const float corner[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    for (int i = 0; i < 4; ++i)
        v[i] = {corner[i][0], corner[i][1], z, 1.0f / z, constantColorARGB, 0, 0.5f, 0.5f};
    setDefaultMaterialStates();
    selectWhiteTexture(0);
    const int savedPoly = polyFlag, savedBase = basePolyFlag;
    const unsigned int savedColour = constantColorARGB;
    // Replaces both flag words for this one quad; setupFlags, called inside quadList, still adds
    // the blend and fog bits if they are on.
    polyFlag = 0;
    basePolyFlag = 516;
    setARGB(0xFFFFFFFFu);
    quadList(kSD3DTLVertexDesc, v, 4);
    // The flags and colour go back only after quadList, which reads them while drawing.
    polyFlag = savedPoly;
    basePolyFlag = savedBase;
    setARGB(savedColour);
}

// Four filled bars, each two pixels thick and lying inside the box; with y1 at 10 the top bar
// covers rows 10 and 11. Each bar takes its own depth from getNext2DZ.
void CMini3D::boxOutline(int x1, int y1, int x2, int y2) {
    boxFill(x1, y1, x2, y1 + 1);
    boxFill(x1, y2 - 1, x2, y2);
    boxFill(x1, y1, x1 + 1, y2);
    boxFill(x2 - 1, y1, x2, y2);
}

int CMini3D::getPolyFlags() {
    // Not interchangeable with gPolyFlag: it leaves out basePolyFlag, and blending adds only 0x20
    // here, not 0x122.
    int flags = polyFlag;
    if (blendFlag) flags |= 0x20;
    if (fogFlag) flags |= 0x08;
    return flags;
}

void CMini3D::setBoneMatrixPalette(const CXForm* bones, int count, const SBonePalette* palette,
                                   const CVector* pivots) {
    // A null palette leaves theBoneList and theBoneCount as they were; only the pointers and the
    // count below are updated.
    if (palette) {
        if (palette->count < 0 || palette->count > kMaxBones)
            GTFO("CMini3D::setBoneMatrixPalette - Bad palette size %d", palette->count);
        theBoneCount = palette->count;
        for (int k = 0; k < palette->count; ++k) {
            // Slot k of the result takes bone j, so the matrix and the pivot are both looked up by
            // j, not by k.
            const int j = palette->index[k];
            if (j < 0 || j >= count) GTFO("CMini3D::setBoneMatrixPalette - Bad bone index %d", j);
            const float* B = bones[j].m;
            const CVector& p = pivots[j];
            for (int r = 0; r < 3; ++r) {
                // Turns the bone's row-vector matrix into rows of three by reading down its
                // columns.
                const float c0 = B[0 * 4 + r], c1 = B[1 * 4 + r], c2 = B[2 * 4 + r];
                theBoneList[k].m[r][0] = c0;
                theBoneList[k].m[r][1] = c1;
                theBoneList[k].m[r][2] = c2;
                // Takes the pivot off before rotating, so the pivot itself lands on the bone's
                // translation. With no rotation, pivot (1, 2, 3) and translation (5, 5, 5), the
                // column is (4, 3, 2), and the pivot maps to (5, 5, 5).
                theBoneList[k].m[r][3] = B[12 + r] - (p.x * c0 + p.y * c1 + p.z * c2);
            }
        }
    }
    // The pointers are kept, not copies, so both arrays must outlive their use through these
    // fields.
    kludgeBoneList = bones;
    kludgeBoneCount = count;
    kludgeBonePalette = palette;
}

// Writes blue, green, red, alpha in that order. The light directions come in object space, so the
// vertex normal is used untransformed.
void CMini3D::lightPoint(const SVertex* v, float* out) {
    out[0] = ambientBlue, out[1] = ambientGreen, out[2] = ambientRed, out[3] = constantColorA;
    const CVector n(v->nx, v->ny, v->nz);
    for (int i = 0; i < 8; ++i) {
        const float d = n * getLightVector(i);
        // Directions point the way the light travels, so a facing surface gives a negative
        // product: light (0, -1, 0) on normal (0, 1, 0) gives -1 and adds the full colour. A zero
        // direction adds nothing.
        if (d < 0) {
            out[0] += -d * lightBlue[i];
            out[1] += -d * lightGreen[i];
            out[2] += -d * lightRed[i];
        }
    }
    for (int c = 0; c < 3; ++c)
        if (out[c] > 1.0f) out[c] = 1.0f;
}

float CMini3D::fogPoint(const STLVertex* v) {
    if (!fogFlag) return 0.0f;
    // With min 100, max 1100 and maxValue 0.5, a depth of 600 gives 500 * 0.0005 = 0.25. Depths
    // nearer than min give 0, and those beyond max stay at fogMaxValue.
    float f = (v->z - fogMin) * invFogMaxMin;
    if (f < 0) f = 0;
    if (f > fogMaxValue) f = fogMaxValue;
    return f;
}

// --- the 2-D layer and the console font hooks -----------------------------------------------------

void init2d() {}
void kill2d() {}

int COSFont::DrawText(const char*, int, int, unsigned int, unsigned int) {
    return 0;
}

void COSFont::flush() {}
