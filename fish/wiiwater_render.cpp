// The drawing of the lake's water: a field of 31 x 31 patches around the
// camera built each frame from the wave samples at five levels of detail,
// stitched to coarser neighbours, lit with a Fresnel alpha and textured with a
// fake reflection; a ring of still water out to the horizon; and the water's
// colour over the sky box.

#include "fish/wiiwater.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/flib.h"
#include "core/qelheap.h"
#include "core/run.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/texture.h"
#include "world/portal.h"
#include "world/skybox.h"

float CWater::lodLevel[CWater::kDetailLevels];

namespace {

// The squared refractive index of water.
constexpr float kWaterIndexSq = 1.7768888f;
// The reflected rays meet a plane this far above the water, then are pulled
// toward the camera so the reflection does not slide with the view.
constexpr float kReflectionPlane = 2.0f;
// Beyond this many cells from the camera the surface is lit flat.
constexpr float kNormalFadeCells = 256.0f;
// The vertical component of an unnormalised surface normal.
constexpr float kNormalUp = 5.0f;
constexpr float kPlaneHalfSize = 1280.0f;
constexpr float kPlaneUvDivisor = 20.0f;

// Renderer values the water passes (their meaning is the renderer's).
constexpr int kPolyFlagsWater = 0xC0;
constexpr int kPolyFlagsStillWater = 0x4C0;
constexpr int kPolyFlagsUnderwaterPlane = 0x80;
constexpr int kPolyFlagsFarQuad = 0x40;
constexpr int kMultiTextureBlendWater = 23;
constexpr int kClearReflection = 0x19;
constexpr int kClearDepth = 2;
constexpr int kReflectionTexture = 0;
constexpr int kFrameCopyTexture = 2;
constexpr int kRenderToTextureMode = 0;
constexpr int kRenderToTextureKeep = 2;
constexpr unsigned int kNoSkyGrey = 0xFF7F7F7Fu;
constexpr unsigned int kFrameDarken = 0x7F555555u;
constexpr unsigned int kFrameSmear = 0xFF202020u;
constexpr int kSmearCopies = 8;
constexpr float kSmearStep = 7.0f; // pixels between the smeared copies

// Floor of a cell or patch index as the drawing takes it: truncated, minus 1
// for a negative value.
int cellOf(float coordinate) {
    int cell = static_cast<int>(coordinate / CWater::kCellSize);
    if (coordinate < 0) --cell;
    return cell;
}
int patchOf(int cell) {
    int patch = cell / CWater::kPatchCells;
    if (cell < 0) --patch;
    return patch;
}

uint32_t waterRgb() {
    int r = 0, g = 0, b = 0;
    gPortalSet->getGlobalWaterColor(&r, &g, &b);
    return static_cast<uint32_t>(r & 255) << 16 | static_cast<uint32_t>(g & 255) << 8 |
           static_cast<uint32_t>(b & 255);
}

// The renderer's scratch buffer must hold a finest patch's vertices: the
// drawing writes them there without further checks.
void checkVertexBuffer() {
    const int needed = CWater::kMaxPatchVertices * static_cast<int>(sizeof(SVertexBasis));
    if (CMini3D::tempVertexBuffer && CMini3D::tempVertexBufferBytes < needed)
        GTFO("CWater - The temporary vertex buffer holds %d bytes; the water needs %d",
             CMini3D::tempVertexBufferBytes, needed);
}

// Appends the triangle (a, b, c) of patch vertices given as (row, column).
struct SPatchWriter {
    SWaterPatch* patch;
    int n;
    int capacity; // indices the list holds
    void tri(int ai, int aj, int bi, int bj, int ci, int cj) {
        uint16_t* out = patch->faceList + patch->faceCount * 3;
        if ((patch->faceCount + 1) * 3 > capacity) GTFO("CWater::buildPatch - Too many faces");
        const auto index = [this](int i, int j) { return static_cast<uint16_t>(i * (n + 1) + j); };
        out[0] = index(ai, aj);
        out[1] = index(bi, bj);
        out[2] = index(ci, cj);
        ++patch->faceCount;
    }
};

// What the drawing writes of a surface vertex.
struct SSurfacePoint {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    uint32_t color;
};
// Two blocks of four floats each, as the drawing stores them.
static_assert(offsetof(SSurfacePoint, nx) == 3 * sizeof(float) &&
              offsetof(SSurfacePoint, ny) == 4 * sizeof(float) &&
              offsetof(SSurfacePoint, v) == 7 * sizeof(float));

// Four lanes of floats or of integers. Each operation acts on every lane as
// the one-value operation would, so four surface points come out bit for bit
// as they would one at a time.
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

template <class T>
auto lanesOf(const T (&v)[kLanes]) {
    using V = std::conditional_t<std::is_same_v<T, float>, F4, I4>;
    return V{v[0], v[1], v[2], v[3]};
}
F4 splat(float x) {
    return F4{x, x, x, x};
}
F4 select(I4 mask, F4 yes, F4 no) {
    return std::bit_cast<F4>((mask & std::bit_cast<I4>(yes)) | (~mask & std::bit_cast<I4>(no)));
}
F4 toFloat(I4 v) {
    return __builtin_convertvector(v, F4);
}
// fsqrt in every lane.
F4 fsqrt4(F4 x) {
    return std::bit_cast<F4>((std::bit_cast<I4>(x) >> 1) + kSqrShift);
}
F4 fabs4(F4 x) {
    return std::bit_cast<F4>(std::bit_cast<I4>(x) & 0x7FFFFFFF);
}
// Rows become columns: lane l of row r goes to lane r of row l.
void transpose(F4 (&rows)[kLanes]) {
    const F4 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
    const F4 t1 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
    const F4 t2 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
    const F4 t3 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
    rows[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    rows[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    rows[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    rows[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// What the surface's vertices share in a frame: the camera, the water, and
// the view that projects the reflection.
struct SSurfaceView {
    CVector camera;
    float height, k;
    int cameraCellX, cameraCellZ;
    uint32_t rgb;
    float m[3][3];
    CVector t;
    void takeCamera(const SViewStack& f) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = f.m[r][c];
        t = f.t;
    }
};

// Four samples of the surface: their cells, wave heights and the differences
// of the heights on either side along x and along z.
struct SSurfaceLanes {
    I4 cx, cz;
    F4 height, slopeX, slopeZ;
};

// The surface at four samples, before the rim is flattened: the position, the
// normal (faded to straight up with the distance from the camera), the
// Fresnel alpha, and the texture coordinates where the reflected ray meets a
// plane just above the water, pulled toward the camera and projected to the
// screen.
void surfacePoints(const SSurfaceView& s, const SSurfaceLanes& in, SSurfacePoint* out) {
    const F4 px = CWater::kCellSize * toFloat(in.cx);
    const F4 py = s.height + in.height;
    const F4 pz = CWater::kCellSize * toFloat(in.cz);
    const F4 fx = toFloat(in.cx - s.cameraCellX) / kNormalFadeCells;
    const F4 fz = toFloat(in.cz - s.cameraCellZ) / kNormalFadeCells;
    const F4 sq = fx * fx + fz * fz;
    const I4 faded = sq <= 1.0f;
    const F4 fade = 1.0f - sq;
    const F4 ux = fade * in.slopeX, uy = splat(kNormalUp), uz = fade * in.slopeZ;
    const F4 unit = 1.0f / fsqrt4(ux * ux + uy * uy + uz * uz);
    const F4 nx = select(faded, ux * unit, splat(0.0f));
    const F4 ny = select(faded, uy * unit, splat(1.0f));
    const F4 nz = select(faded, uz * unit, splat(0.0f));

    const F4 dx = s.camera.x - px, dy = s.camera.y - py, dz = s.camera.z - pz;
    const F4 toCameraUnit = 1.0f / fsqrt4(dx * dx + dy * dy + dz * dz);
    const F4 tx = dx * toCameraUnit, ty = dy * toCameraUnit, tz = dz * toCameraUnit;
    const F4 c = fabs4(nx * tx + ny * ty + nz * tz);

    // fresnel(c)
    const F4 g = fsqrt4(kWaterIndexSq + c * c - 1.0f);
    const F4 a = g - c, b = g + c;
    const F4 top = c * b - 1.0f, bottom = c * a + 1.0f;
    const F4 reflected = a * a / (2.0f * b * b) * (1.0f + top * top / (bottom * bottom));
    const I4 alpha = __builtin_convertvector(255.0f * reflected, I4);

    const F4 twoC = 2.0f * c;
    const F4 rx = nx * twoC - tx, rz = nz * twoC - tz;
    F4 ry = ny * twoC - ty;
    ry = select(ry <= 0.0f, splat(0.00001f), ry);
    const F4 along = (s.height + kReflectionPlane - py) / ry;
    F4 qx = px + rx * along, qz = pz + rz * along;
    qx += (s.camera.x - qx) * s.k;
    qz += (s.camera.z - qz) * s.k;
    const float qy = s.height;
    const F4 vx = qx * s.m[0][0] + qy * s.m[1][0] + qz * s.m[2][0] + s.t.x;
    const F4 vy = qx * s.m[0][1] + qy * s.m[1][1] + qz * s.m[2][1] + s.t.y;
    F4 vz = qx * s.m[0][2] + qy * s.m[1][2] + qz * s.m[2][2] + s.t.z;
    vz = select(vz < 1.0f, splat(1.0f), vz);
    const F4 u = 0.5f + 0.5f * vx / vz;
    const F4 v = 0.5f - 0.375f * vy / vz;
    // Lane l's point is row l of the blocks (x, y, z, nx) and (ny, nz, u, v)
    // turned around: two stores a point instead of one a field.
    F4 first[kLanes] = {px, py, pz, nx}, second[kLanes] = {ny, nz, u, v};
    transpose(first);
    transpose(second);
    for (int l = 0; l < kLanes; ++l) {
        SSurfacePoint& o = out[l];
        auto* bytes = reinterpret_cast<unsigned char*>(&o);
        std::memcpy(bytes + offsetof(SSurfacePoint, x), &first[l], sizeof(F4));
        std::memcpy(bytes + offsetof(SSurfacePoint, ny), &second[l], sizeof(F4));
        o.color = static_cast<uint32_t>(alpha[l]) << 24 | s.rgb;
    }
}

// A patch vertex as the drawing sends it: the position, normal and texture
// coordinates lie in the same order in both. The basis vectors and second
// coordinates are never sent for the water, so they are not written.
void putVertex(SVertexBasis& v, const SSurfacePoint& p) {
    static_assert(offsetof(SVertexBasis, x) == offsetof(SSurfacePoint, x) &&
                  offsetof(SVertexBasis, v) == offsetof(SSurfacePoint, v) &&
                  offsetof(SSurfacePoint, v) == 7 * sizeof(float));
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + offsetof(SVertexBasis, x),
                reinterpret_cast<const unsigned char*>(&p) + offsetof(SSurfacePoint, x), 8 * sizeof(float));
    v.color = p.color;
}

// The surface points on the borders between the field's patches, kept while
// one frame's field is drawn, by the border they lie on. Rows of patches are
// drawn in order, so two lines across the field (the row's top and bottom)
// and two columns within the row (the patch's left and right) hold every
// point a later patch can share. A point is known when its stamp names the
// border it was stored for in this frame.
struct SSharedEdges {
    static constexpr int kLinePoints = CWater::kFieldPatches * CWater::kPatchCells + 1;
    static constexpr int kColumnPoints = CWater::kPatchCells + 1;

    struct SSlot {
        SSurfacePoint* point;
        int* stamp;
        int want;
        const SSurfacePoint* get() const { return *stamp == want ? point : nullptr; }
        void put(const SSurfacePoint& p) const {
            *point = p;
            *stamp = want;
        }
    };
    struct SLine {
        SSurfacePoint* points;
        int* stamps;
        int want;
        SSlot at(int index) const { return {points + index, stamps + index, want}; }
    };

    SSurfacePoint linePoints[2][kLinePoints];
    int lineStamps[2][kLinePoints];
    SSurfacePoint columnPoints[2][kColumnPoints];
    int columnStamps[2][kColumnPoints];
    int frame = 0;

    // Forgets every point: the stamps of a new frame match none stored before.
    void reset() {
        if (++frame == kFramesBeforeWrap) {
            frame = 1;
            for (auto& stamps : lineStamps)
                for (int& s : stamps) s = -1;
            for (auto& stamps : columnStamps)
                for (int& s : stamps) s = -1;
        }
    }
    // The line between patch rows `border` - 1 and `border`, along the field.
    SLine line(int border) { return {linePoints[border & 1], lineStamps[border & 1], stamp(border)}; }
    // The border between patches `border` - 1 and `border` of row `row`, down the patch.
    SLine column(int row, int border) {
        return {columnPoints[border & 1], columnStamps[border & 1],
                stamp(row * (CWater::kFieldPatches + 1) + border)};
    }

private:
    // Every border of a frame has its own stamp; the count of frames wraps
    // well before the stamps would overflow.
    static constexpr int kStampsPerFrame = (CWater::kFieldPatches + 1) * (CWater::kFieldPatches + 1);
    static constexpr int kFramesBeforeWrap = 1 << 20;
    int stamp(int border) const { return frame * kStampsPerFrame + border; }
};
SSharedEdges sharedEdges;

// Whether every patch edge of the field along one axis, written as the
// patch's start plus a patch, is the next patch's start exactly.
bool sameCornerPoints(int origin) {
    for (int k = 0; k < CWater::kFieldPatches; ++k)
        if (CWater::kPatchSize * static_cast<float>(origin + k) + CWater::kPatchSize !=
            CWater::kPatchSize * static_cast<float>(origin + k + 1))
            return false;
    return true;
}

} // namespace

float fsqrt(float x) {
    return std::bit_cast<float>((std::bit_cast<int32_t>(x) >> 1) + kSqrShift);
}

float fresnel(float c) {
    const float g = fsqrt(kWaterIndexSq + c * c - 1.0f);
    const float a = g - c, b = g + c;
    const float top = c * b - 1.0f, bottom = c * a + 1.0f;
    return a * a / (2.0f * b * b) * (1.0f + top * top / (bottom * bottom));
}

// --- set-up --------------------------------------------------------------------------------

void CWater::freePatch(SWaterPatch* patch) {
    if (patch->faceList) ourFree2(patch->faceList);
    patch->faceList = nullptr;
    patch->faceCount = 0;
}

void CWater::buildPatch(SWaterPatch* patch, int level, int flags) {
    const int n = 1 << level;
    patch->faceCount = 0;
    SPatchWriter w{patch, n, (patchFaceListBytes(level) - 100) / 2};
    const bool minusX = flags & kEdgeMinusX, plusX = flags & kEdgePlusX;
    const bool minusZ = flags & kEdgeMinusZ, plusZ = flags & kEdgePlusZ;
    // Cells away from a flagged edge: two triangles each.
    for (int i = minusZ ? 1 : 0; i <= (plusZ ? n - 2 : n - 1); ++i)
        for (int j = minusX ? 1 : 0; j <= (plusX ? n - 2 : n - 1); ++j) {
            w.tri(i, j, i + 1, j, i, j + 1);
            w.tri(i + 1, j + 1, i + 1, j, i, j + 1);
        }
    // A flagged edge: a fan over each pair of edge cells that leaves out the
    // pair's middle vertex, which the coarser neighbour does not have.
    // Where two flagged edges meet, the corner triangle is left to the z edge's fan.
    for (int k = 0; minusX && k <= n - 2; k += 2) {
        w.tri(k, 0, k + 2, 0, k + 1, 1);
        if (!(k == 0 && minusZ)) w.tri(k, 1, k, 0, k + 1, 1);
        if (!(k == n - 2 && plusZ)) w.tri(k + 2, 1, k + 2, 0, k + 1, 1);
    }
    for (int k = 0; plusX && k <= n - 2; k += 2) {
        w.tri(k, n, k + 2, n, k + 1, n - 1);
        if (!(k == 0 && minusZ)) w.tri(k, n - 1, k, n, k + 1, n - 1);
        if (!(k == n - 2 && plusZ)) w.tri(k + 2, n - 1, k + 2, n, k + 1, n - 1);
    }
    for (int k = 0; minusZ && k <= n - 2; k += 2) {
        w.tri(0, k, 0, k + 2, 1, k + 1);
        if (!(k == 0 && minusX)) w.tri(1, k, 0, k, 1, k + 1);
        if (!(k == n - 2 && plusX)) w.tri(1, k + 2, 0, k + 2, 1, k + 1);
    }
    for (int k = 0; plusZ && k <= n - 2; k += 2) {
        w.tri(n, k, n, k + 2, n - 1, k + 1);
        if (!(k == 0 && minusX)) w.tri(n - 1, k, n, k, n - 1, k + 1);
        if (!(k == n - 2 && plusX)) w.tri(n - 1, k + 2, n, k + 2, n - 1, k + 1);
    }
}

void CWater::setupGeometry() {
    checkVertexBuffer();
    for (int level = 0; level < kDetailLevels; ++level)
        for (int flags = 0; flags < kPatchesPerLevel; ++flags) buildPatch(&pat[level][flags], level, flags);
    // 20 feet times powers of 4, squared, from the finest level down.
    for (int level = 0; level < kDetailLevels; ++level) {
        const float d = 20.0f * static_cast<float>(1 << (2 * (kDetailLevels - 1 - level)));
        lodLevel[level] = d * d;
    }
    // The still water's vertices; the 40-foot shift of the non-positive
    // columns and rows makes the central hole span -600 .. +640, exactly the
    // detailed field around the camera's patch.
    const int half = kStillGrid / 2;
    for (int zi = -half; zi <= half; ++zi)
        for (int xi = -half; xi <= half; ++xi) {
            SVertex& v = stillVertices[(zi + half) * kStillGrid + (xi + half)];
            v.x = kStillCell * static_cast<float>(xi) + (xi <= 0 ? kPatchSize : 0.0f);
            v.y = kStillHeight;
            v.z = kStillCell * static_cast<float>(zi) + (zi <= 0 ? kPatchSize : 0.0f);
            v.nx = 0, v.ny = 1, v.nz = 0;
            v.u = v.v = 0.5f;
        }
    stillTriangleCount = 0;
    for (int r = 0; r < kStillGrid - 1; ++r)
        for (int c = 0; c < kStillGrid - 1; ++c) {
            if ((r == half - 1 || r == half) && (c == half - 1 || c == half)) continue;
            const auto at = [](int row, int column) {
                return static_cast<uint16_t>(row * kStillGrid + column);
            };
            uint16_t* out = stillIndices + stillTriangleCount * 3;
            const uint16_t tris[6] = {at(r + 1, c + 1), at(r, c + 1),     at(r, c),
                                      at(r + 1, c),     at(r + 1, c + 1), at(r, c)};
            for (int i = 0; i < 6; ++i) out[i] = tris[i];
            stillTriangleCount += 2;
        }
}

// --- per frame ---------------------------------------------------------------------------------

void registerWaterDrawing() {
    CBaseView::world.renderWater = [](CDisplayList& list, CDisplayListScene* scene) {
        if (gWater) gWater->render(list, scene);
    };
}

void CWater::render(CDisplayList& list, CDisplayListScene* scene) {
    if (CMini3D::renderToTextureFlag || CMini3D::inCubeMapRender || CMini3D::inShadowCubeRender ||
        CMini3D::inShadowMapRender)
        return;
    if (numFrames == 0 || !precomp) return; // no surface loaded
    checkVertexBuffer();
    CSaveFillMode fillMode;
    CSaveLightEnable lighting;
    CSaveFogEnable fog;
    CSaveBlendEnable blend;
    CSaveSrcBlend srcBlend;
    CSaveDestBlend destBlend;
    CSaveARGB colour;
    CSaveMultiTextureBlend multiTexture;
    CMini3D::setDefaultMaterialStates();
    if (effectsOn) renderUnderwaterEffects();
    setupFakeReflectionRenderTexture(list, scene);

    const CVector camera = CMini3D::getViewPosition();
    cameraCellX = cellOf(camera.x);
    cameraCellZ = cellOf(camera.z);
    patchOriginX = patchOf(cameraCellX) - kFieldHalf;
    patchOriginZ = patchOf(cameraCellZ) - kFieldHalf;

    auto* infos = static_cast<SPatchInfo*>(ourMalloc2(kPatchInfoBytes));
    if (!infos) GTFO("Out of memory");
    // Neighbouring patches share their corners: each corner's outcode is
    // taken once, where the far corner written as the near one plus a patch
    // is the very same point (always, short of a field millions of feet out).
    int cornerCodes[kFieldPatches + 1][kFieldPatches + 1];
    const bool sharedCorners = sameCornerPoints(patchOriginX) && sameCornerPoints(patchOriginZ);
    if (sharedCorners)
        for (int row = 0; row <= kFieldPatches; ++row)
            for (int column = 0; column <= kFieldPatches; ++column) {
                const float corner[3] = {kPatchSize * static_cast<float>(patchOriginX + column),
                                         surfaceHeight, kPatchSize * static_cast<float>(patchOriginZ + row)};
                cornerCodes[row][column] = CMini3D::returnCode(corner);
            }
    for (int row = 0; row < kFieldPatches; ++row)
        for (int column = 0; column < kFieldPatches; ++column) {
            SPatchInfo& info = infos[row * kFieldPatches + column];
            info.edgeFlags = 0;
            const float x0 = kPatchSize * static_cast<float>(patchOriginX + column);
            const float z0 = kPatchSize * static_cast<float>(patchOriginZ + row);
            int outside = ~0;
            if (sharedCorners) {
                outside = cornerCodes[row][column] & cornerCodes[row][column + 1] &
                          cornerCodes[row + 1][column] & cornerCodes[row + 1][column + 1];
            } else {
                const float corners[4][3] = {{x0, surfaceHeight, z0},
                                             {x0 + kPatchSize, surfaceHeight, z0},
                                             {x0, surfaceHeight, z0 + kPatchSize},
                                             {x0 + kPatchSize, surfaceHeight, z0 + kPatchSize}};
                for (const float* corner : corners) outside &= CMini3D::returnCode(corner);
            }
            if (outside) {
                info.visible = 0;
                info.lodLevel = kDetailLevels - 1;
            } else {
                info.visible = 1;
                const float dx = x0 + kPatchSize / 2 - camera.x, dz = z0 + kPatchSize / 2 - camera.z;
                const float dy = surfaceHeight - camera.y;
                const float d2 = dx * dx + dz * dz + dy * dy;
                int level = 0;
                for (int l = kDetailLevels - 1; l > 0; --l)
                    if (d2 < lodLevel[l]) {
                        level = l;
                        break;
                    }
                info.lodLevel = level;
            }
            // Stitch to the patches before this one in its column and row: the
            // finer of two neighbours leaves out the coarser one's missing vertices.
            const auto stitch = [&info](SPatchInfo& before, int beforeFlag, int thisFlag) {
                if (before.lodLevel > info.lodLevel)
                    before.edgeFlags |= beforeFlag;
                else if (before.lodLevel < info.lodLevel)
                    info.edgeFlags |= thisFlag;
            };
            if (row > 0) stitch(infos[(row - 1) * kFieldPatches + column], kEdgePlusZ, kEdgeMinusZ);
            if (column > 0) stitch(infos[row * kFieldPatches + column - 1], kEdgePlusX, kEdgeMinusX);
        }
    renderWaterWii(infos);
    ourFree2(infos);
}

void CWater::renderWaterWii(const SPatchInfo* patchInfos) {
    CMini3D::setLightColor(1, 1, 1, 0);
    CMini3D::setLightVector(gPortalSet->moonDir, 0);
    for (int i = 1; i < 8; ++i) CMini3D::setLightColor(0, 0, 0, i);
    CMini3D::setAmbientLight(0, 0, 0);
    CMini3D::setLightEnable(1);
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = kPolyFlagsWater;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setOpacity(gPortalSet->waterOpacity);
    CMini3D::fogFlag = 1;
    gPortalSet->applyFog();
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(kReflectionTexture, 0);
    CMini3D::setTextureClamp(3, 0);
    const int savedBlend = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(kMultiTextureBlendWater);

    const CVector camera = CMini3D::getViewPosition();
    const float k = -kReflectionPlane / (surfaceHeight - camera.y - kReflectionPlane);
    const uint32_t rgb = waterRgb();
    // The frame's wave heights as getPrecomp gives them, read through locals:
    // the stores of the vertices below would otherwise reload the tables'
    // address, size and scale for every sample.
    const int mask = size - 1, stride = size;
    const float scale = pcMult;
    const int8_t* const heights = precomp + static_cast<int64_t>(frame) * size * size;
    const auto h = [heights, mask, stride, scale](int r, int c) {
        return scale * static_cast<float>(heights[static_cast<int64_t>(r & mask) * stride + (c & mask)]);
    };
    SSurfaceView view{};
    view.camera = camera, view.height = surfaceHeight, view.k = k;
    view.cameraCellX = cameraCellX, view.cameraCellZ = cameraCellZ;
    view.rgb = rgb;
    // Drawing the patches leaves the view alone: its projection of the
    // reflection, like the border points kept below, holds for the whole field.
    view.takeCamera(*CMini3D::vptr);
    auto* vertices = static_cast<SVertexBasis*>(CMini3D::tempVertexBuffer);
    SSharedEdges& shared = sharedEdges;
    shared.reset();
    for (int row = 0; row < kFieldPatches; ++row)
        for (int column = 0; column < kFieldPatches; ++column) {
            const SPatchInfo& info = patchInfos[row * kFieldPatches + column];
            if (!info.visible) continue;
            const SWaterPatch& patch = pat[info.lodLevel][info.edgeFlags];
            const int n = 1 << info.lodLevel, step = kPatchCells / n;
            const int cx0 = kPatchCells * (patchOriginX + column), cz0 = kPatchCells * (patchOriginZ + row);
            // A point on the patch's border is the same point of the
            // neighbour across it: taken from there when that one was drawn.
            const SSharedEdges::SLine top = shared.line(row), bottom = shared.line(row + 1);
            const SSharedEdges::SLine left = shared.column(row, column),
                                      right = shared.column(row, column + 1);
            const auto bordersOf = [&](int i, int j, SSharedEdges::SSlot* slots) {
                const int along = column * kPatchCells + j * step, down = i * step;
                int count = 0;
                if (i == 0) slots[count++] = top.at(along);
                if (i == n) slots[count++] = bottom.at(along);
                if (j == 0) slots[count++] = left.at(down);
                if (j == n) slots[count++] = right.at(down);
                return count;
            };
            // The vertices no neighbour gave, computed four at a time.
            struct STodo {
                int index, i, j;
            };
            STodo todo[kMaxPatchVertices];
            int todoCount = 0;
            for (int i = 0, index = 0; i <= n; ++i) {
                const bool borderRow = i == 0 || i == n;
                for (int j = 0; j <= n; ++j, ++index) {
                    if (!borderRow && j != 0 && j != n) {
                        todo[todoCount++] = {index, i, j};
                        continue;
                    }
                    SSharedEdges::SSlot slots[4];
                    const int count = bordersOf(i, j, slots);
                    const SSurfacePoint* known = nullptr;
                    for (int t = 0; t < count && !known; ++t) known = slots[t].get();
                    if (known)
                        putVertex(vertices[index], *known);
                    else
                        todo[todoCount++] = {index, i, j};
                }
            }
            for (int first = 0; first < todoCount; first += kLanes) {
                int cx[kLanes], cz[kLanes];
                float height[kLanes], slopeX[kLanes], slopeZ[kLanes];
                for (int l = 0; l < kLanes; ++l) {
                    // Lanes past the last vertex repeat it and are not kept.
                    const STodo& t = todo[std::min(first + l, todoCount - 1)];
                    const int x = cx0 + t.j * step, z = cz0 + t.i * step;
                    cx[l] = x, cz[l] = z;
                    height[l] = h(z, x);
                    slopeX[l] = h(z, x - 1) - h(z, x + 1);
                    slopeZ[l] = h(z - 1, x) - h(z + 1, x);
                }
                const SSurfaceLanes lanes{lanesOf(cx), lanesOf(cz), lanesOf(height), lanesOf(slopeX),
                                          lanesOf(slopeZ)};
                SSurfacePoint points[kLanes];
                surfacePoints(view, lanes, points);
                for (int l = 0; l < kLanes && first + l < todoCount; ++l) {
                    const STodo& t = todo[first + l];
                    putVertex(vertices[t.index], points[l]);
                    if (t.i != 0 && t.i != n && t.j != 0 && t.j != n) continue;
                    SSharedEdges::SSlot slots[4];
                    const int count = bordersOf(t.i, t.j, slots);
                    for (int b = 0; b < count; ++b) slots[b].put(points[l]);
                }
            }
            // The field's outermost edges lie flat so they meet the still water.
            const auto flattenRow = [&](int i) {
                for (int j = 0; j <= n; ++j) vertices[i * (n + 1) + j].y = surfaceHeight;
            };
            const auto flattenColumn = [&](int j) {
                for (int i = 0; i <= n; ++i) vertices[i * (n + 1) + j].y = surfaceHeight;
            };
            if (row == 0)
                flattenRow(0);
            else if (row == kFieldPatches - 1)
                flattenRow(n);
            if (column == kFieldPatches - 1)
                flattenColumn(n);
            else if (column == 0)
                flattenColumn(0);
            CMini3D::polyList(vertices, (n + 1) * (n + 1), patch.faceList, patch.faceCount);
        }
    CMini3D::setMultiTextureBlend(savedBlend);
    renderStillWater(CVector(kPatchSize * static_cast<float>(patchOriginX + kFieldHalf),
                             surfaceHeight - kStillHeight + getWaterPlaneHeightAdjust(),
                             kPatchSize * static_cast<float>(patchOriginZ + kFieldHalf)));
}

void CWater::renderStillWater(const CVector& origin) {
    // The origin is put back too: later drawing must not inherit the offset.
    CSaveOrigin savedOrigin;
    CSaveMultiTextureBlend multiTexture;
    CSaveARGB colour;
    CMini3D::setOrigin(origin);
    CMini3D::setARGB(0xFF000000u | waterRgb());
    CMini3D::setMultiTextureBlend(kMultiTextureBlendWater);
    // Texture by projection through the view, so the reflection lines up with
    // the detailed field's.
    float worldToLight[16];
    for (int i = 0; i < 16; ++i) worldToLight[i] = CMini3D::vptr->localToCam[i];
    for (int row = 0; row < 4; ++row) {
        worldToLight[row * 4] *= CMini3D::zoomX;
        worldToLight[row * 4 + 1] *= CMini3D::zoomX;
    }
    CMini3D::setWorldToLightMatrix(worldToLight, nullptr, 1.0f, 1024.0f);
    CMini3D::setOmniLight(origin, 0.0f, 0xFFFFFFu);
    const float a = std::fabs(CMini3D::getViewPosition().y - surfaceHeight);
    CMini3D::setOpacity(fresnel(a / std::sqrt(a * a + kStillCell * kStillCell)));
    CMini3D::selectRenderTexture(kReflectionTexture, 0);
    CMini3D::polyFlag = kPolyFlagsStillWater;
    CMini3D::polyList(stillVertices, stillVertexCount, stillIndices, stillTriangleCount);
    CMini3D::polyFlag = kPolyFlagsWater;
}

void CWater::setupFakeReflectionRenderTexture(CDisplayList&, CDisplayListScene* scene) {
    const CVector camera = CMini3D::getViewPosition();
    const bool aboveWater = !(camera.y < surfaceHeight);
    // The sky setting of the first visible room that shows the sky.
    bool haveSky = false;
    int skySetting = 0;
    if (aboveWater && scene && gSkyBox && !gSkyBox->isEmpty())
        for (int i = 0; i < scene->numVisibleRooms && !haveSky; ++i) {
            const int room = scene->visibleRooms[i];
            if (room < 0 || room >= gPortalSet->rooms.count || !gPortalSet->rooms[room].showsSky) continue;
            haveSky = true;
            skySetting = gPortalSet->rooms[room].skySetting;
        }
    float winX1, winY1, winX2, winY2;
    CMini3D::getWindow(&winX1, &winY1, &winX2, &winY2);
    CMatrix orientation;
    CMini3D::getViewOrientation(&orientation);
    const float width = static_cast<float>(gSpecialTextures.renderTextures[kReflectionTexture].width);
    const float height = static_cast<float>(gSpecialTextures.renderTextures[kReflectionTexture].height);

    CMini3D::endScene();
    CMini3D::beginRenderToTexture(kReflectionTexture, kRenderToTextureMode);
    CMini3D::setWindow(0, 0, width, height);
    CMini3D::beginScene();
    if (haveSky) {
        // The camera mirrored in the water plane: its axes' heights negated,
        // which turns the view inside out, hence the reversed culling.
        CMini3D::setCullMode(1);
        CMini3D::setViewPosition(CVector(camera.x, 2.0f * surfaceHeight - camera.y, camera.z));
        CMatrix mirrored = orientation;
        mirrored.m3 = -mirrored.m3, mirrored.m4 = -mirrored.m4, mirrored.m5 = -mirrored.m5;
        CMini3D::setViewOrientation(mirrored);
        CMini3D::setARGB(0xFF000000u);
        CMini3D::clear(kClearReflection);
        gSkyBox->draw(skySetting);
        CMini3D::setCullMode(0);
    } else {
        CMini3D::setARGB(kNoSkyGrey);
        CMini3D::clear(kClearReflection);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();

    if (aboveWater) {
        // The frame as it stood before the water, darkened and smeared
        // downward, over the sky: the shore's reflection.
        CMini3D::beginRenderToTexture(kReflectionTexture, kRenderToTextureKeep);
        CMini3D::setWindow(0, 0, width, height);
        CMini3D::blendFlag = 1;
        CMini3D::polyFlag = 0;
        CHUDPoly poly;
        poly.reset();
        poly.x = 0, poly.y = 0;
        poly.width = width, poly.height = height;
        poly.renderTexture = kFrameCopyTexture;
        poly.leftU = winX1 / static_cast<float>(PIXX), poly.topV = winY1 / static_cast<float>(PIXY);
        poly.rightU = winX2 / static_cast<float>(PIXX), poly.bottomV = winY2 / static_cast<float>(PIXY);
        poly.colour = kFrameDarken;
        poly.draw(ePolyBlendAlpha, eClampUV);
        poly.colour = kFrameSmear;
        for (int i = 0; i < kSmearCopies; ++i) {
            poly.y = kSmearStep * static_cast<float>(i);
            poly.draw(ePolyBlendAdditive, eClampUV);
        }
        CMini3D::endRenderToTexture();
    }
    if (scene) {
        scene->camera.setCameraToMini3D();
    } else {
        CMini3D::setWindow(winX1, winY1, winX2, winY2);
        CMini3D::setViewPosition(camera);
        CMini3D::setViewOrientation(orientation);
    }
}

void CWater::renderOverSkyBox() {
    CSaveBlendEnable blend;
    CSaveDestBlend destBlend;
    CSavePolyType polyType;
    CSaveCullMode cullMode;
    CSaveARGB colour;
    CMini3D::selectWhiteTexture(0);
    CMini3D::setARGB(0xFFFFFFFFu);
    const CVector camera = CMini3D::getViewPosition();
    const float offset = 0.5f * getWaterPlaneHeightAdjust();
    if (camera.y > surfaceHeight) {
        CMini3D::polyFlag = 0;
        const uint32_t fog = static_cast<uint32_t>(underwaterFogRed & 255) << 16 |
                             static_cast<uint32_t>(underwaterFogGreen & 255) << 8 |
                             static_cast<uint32_t>(underwaterFogBlue & 255);
        renderPlane(0xFF000000u | fog, offset, kPlaneUvDivisor);
        return;
    }
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::polyFlag = kPolyFlagsUnderwaterPlane;
    CMini3D::setCullMode(2);
    renderPlane(0xFF000000u, offset, kPlaneUvDivisor);
    // A quad facing the camera where the underwater fog ends, then the depth
    // cleared so the world draws over it.
    float d = underwaterFogEnd - 2.0f;
    if (d > CMini3D::farClip) d = CMini3D::farClip > 1024.0f ? 1024.0f : CMini3D::farClip;
    CMatrix orientation;
    CMini3D::getViewOrientation(&orientation);
    const float cx = d * CMini3D::invAspect1, cy = d * CMini3D::invAspect2;
    const float corners[4][2] = {{cx, cy}, {-cx, cy}, {-cx, -cy}, {cx, -cy}};
    SD3DLVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        const CVector p = camera + orientation.xformB2I(CVector(corners[i][0], corners[i][1], d));
        quad[i] = SD3DLVertex{p.x, p.y, p.z, 0, 0xFFFF0000u, 0, 0.5f, 0.5f};
    }
    static const unsigned short kQuadTriangles[6] = {3, 2, 1, 3, 1, 0};
    CMini3D::polyFlag = kPolyFlagsFarQuad;
    CMini3D::polyList(quad, 4, kQuadTriangles, 2);
    CMini3D::clear(kClearDepth);
}

void CWater::renderPlane(unsigned int colour, float heightOffset, float uvDivisor) {
    const CVector camera = CMini3D::getViewPosition();
    const float y = surfaceHeight + heightOffset;
    const float uv = 2.0f * kPlaneHalfSize / uvDivisor;
    CMini3D::enableClipping();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    SD3DLVertex quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = SD3DLVertex{camera.x + corners[i][0] * kPlaneHalfSize,
                              y,
                              camera.z + corners[i][1] * kPlaneHalfSize,
                              0,
                              colour,
                              0,
                              corners[i][0] > 0 ? uv : 0.0f,
                              corners[i][1] > 0 ? uv : 0.0f};
    static const unsigned short kPlaneTriangles[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(quad, 4, kPlaneTriangles, 2);
}
