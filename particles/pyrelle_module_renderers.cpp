// The renderer modules: quads, strips and models drawn per particle, their
// bounding boxes and their keys.
#include "core/addr32.h"
#include "core/box3d.h"
#include "core/qelheap.h"
#include "core/reader_writer.h"
#include "core/xform.h"
#include "particles/particle_system.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_frame.h"
#include "particles/pyrelle_module.h"
#include "particles/pyrelle_variables.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/model.h"
#include "render/quadlist.h"
#include "render/render_context.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int bit(int attrib) {
    return 1 << attrib;
}

// The four renderer constructors in this file hand this value to RendererModule, so changing it
// changes them together.
constexpr int kRendererFlags = 48;
// A box wider than this on x bounds nothing useful: it becomes the origin.
constexpr float kMaxBoxWidth = 1000000.0f;
// Directions shorter than this give no orientation.
constexpr float kTinyLengthSq = 1e-12f;

// The lit modes are the passes where quads, strips and models draw whatever their lightingMode.
// Sorting and changes to the destination blend also hang on this test.
bool isNormalMaterialMode(int mode) {
    return mode == eRenderModeLit || mode == eRenderModeLitAgain;
}

// Whether a quad or strip renderer draws in the callback's render mode.
bool drawsInMode(int mode, int lightingMode, bool useMaterial, const CMaterial* material) {
    // Lit passes draw with a material or a texture. Other modes need a non-zero lightingMode and a
    // loaded material whose flag bit 0 is clear, so a plain texture does not draw there.
    if (isNormalMaterialMode(mode)) return true;
    return lightingMode != 0 && useMaterial && material && (material->flags & 1u) == 0;
}

// A null callback info counts as an ordinary lit pass, so the render methods can be called without
// one.
int renderModeOf(const SDisplayListCallbackInfo* info) {
    return info ? info->renderContext.renderMode : eRenderModeLit;
}

// The data of a renderer's drawing, or false when there is nothing to draw.
bool makeRenderData(const CPyrelleModule* renderer, CEffectInstance* instance, SPylRenderData& d) {
    // A false return leaves d partly filled, with the two frame instances unset, so callers must
    // stop there. A true return means the block holds at least one particle.
    d.instance = instance;
    d.renderer = renderer;
    d.system = pylParticleSystemOf(renderer);
    if (!d.system || !instance) return false;
    d.block = d.system->getBlock(instance);
    if (!d.block || d.block->count <= 0) return false;
    d.rendererFrame = instance->getFrameInstance(renderer);
    d.systemFrame = instance->getFrameInstance(d.system);
    return true;
}

// A negative offset marks an attribute the system does not store, and the fallback stands in for
// it. Otherwise the offset counts from the start of the particle's record.
template <typename T>
T attribOr(const SPylRenderData& d, const char* particle, int attrib, const T& fallback) {
    const int at = d.system->attribOffset[attrib];
    return at >= 0 ? pylGet<T>(particle, at) : fallback;
}

CVector worldPosition(const SPylRenderData& d, const char* particle) {
    // Positions are stored in the system's frame. This applies that frame's localToParent, and a
    // system without a position attribute places its particles as if they were at zero.
    return attribOr(d, particle, ePylAttribPosition, kZeroVector) * d.systemFrame->localToParent;
}

// Current size, else initial size, else none.
CVector particleSize(const SPylRenderData& d, const char* particle) {
    if (d.system->hasAttrib(ePylAttribCurrentSize))
        return pylGet<CVector>(particle, d.system->attribOffset[ePylAttribCurrentSize]);
    return attribOr(d, particle, ePylAttribInitialSize, kZeroVector);
}

unsigned int particleColour(const SPylRenderData& d, const char* particle) {
    // Without a colour attribute the particle is opaque white. Alpha is the top byte, the one
    // blendAlpha scales.
    return attribOr<uint32_t>(d, particle, ePylAttribColor, 0xFFFFFFFFu);
}

float particleAgeT(const SPylRenderData& d, const char* particle) {
    return static_cast<const CParticleSystemModule*>(d.renderer)->getAgeT(particle);
}

bool hasPivot(const CVectorBase* pivot) {
    // The test compares the pointer with the shared constant and does not evaluate the variable. A
    // different variable that yields zero still counts as a pivot and merely shifts by nothing.
    return pivot && pivot != &kPyrelleConstantZeroVector;
}

CVector viewZAxis() {
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    return view.getBodyZAxisInInertialSpace();
}

CVector normalisedOrZero(const CVector& v) {
    const float lsq = v.lengthSq();
    // The negated comparison also sends a length that is not a number to the zero vector. Callers
    // compare the result with kZeroVector to learn that there is no usable direction.
    if (!(lsq > kTinyLengthSq)) return kZeroVector;
    return v / dmath::sqrt(lsq);
}

// The body axes fill the columns, so the x axis lies in m0, m3 and m6 and not in three
// neighbouring members.
void setColumns(CMatrix& m, const CVector& x, const CVector& y, const CVector& z) {
    m.m0 = x.x, m.m3 = x.y, m.m6 = x.z;
    m.m1 = y.x, m.m4 = y.y, m.m7 = y.z;
    m.m2 = z.x, m.m5 = z.y, m.m8 = z.z;
}

// Turns M about one of its body axes to face along a.
void billboard(CMatrix& m, int axis, const CVector& a) {
    // The chosen axis stays as it is and the other two are rebuilt at right angles to it. When a
    // runs along that axis the cross product vanishes, and the matrix keeps its old orientation
    // instead of collapsing.
    if (axis == 1) {
        const CVector x = m.getBodyXAxisInInertialSpace();
        const CVector y = normalisedOrZero(x.crossProduct(a));
        if (y == kZeroVector) return;
        setColumns(m, x, y, x.crossProduct(y));
    } else if (axis == 2) {
        const CVector y = m.getBodyYAxisInInertialSpace();
        const CVector x = normalisedOrZero(a.crossProduct(y));
        if (x == kZeroVector) return;
        setColumns(m, x, y, x.crossProduct(y));
    }
}

// The box rules shared by every renderer: a box that came out empty (or not a
// number) or wider than 1,000,000 on x becomes the origin.
void finishBox(CBoundingBox3D& box) {
    // The width test is written as a negation so that a width that is not a number fails it too. A
    // box from -600000 to 600000 on x is 1200000 wide and becomes the origin, while height and
    // depth have no such limit.
    const float width = box.max.x - box.min.x;
    if (box.isEmpty() || !(width <= kMaxBoxWidth) || !box.min.isOk() || !box.max.isOk())
        box.min = box.max = kZeroVector;
}

// Drops the material reference and loads the named one (names holding a '.'
// stay unloaded), or caches the texture.
void cacheSurface(bool useMaterial, const DynamicString& materialName, CMaterial*& material,
                  textureStruct& texture) {
    // The old reference goes before a new material is loaded, so caching again does not pile up
    // references. The pointer is cleared because the load below may be skipped or fail.
    if (material) CMaterialCache::removeReference(material);
    material = nullptr;
    const char* name = materialName.c_str();
    // With useMaterial set, an empty name or one holding a '.' falls through to the texture
    // branch, as does a renderer that uses no material.
    if (useMaterial && name && name[0] && !std::strchr(name, '.')) {
        // The name goes through a 32-character buffer: a longer one is cut.
        char cut[32] = {};
        // At most 31 characters are copied. The buffer starts zeroed, so the last byte stays a
        // terminator even for a name that is cut.
        std::strncpy(cut, name, sizeof cut - 1);
        DynamicString error;
        material = CMaterialCache::loadByName(cut, 1, error);
        // A failed load leaves material null and its error text is dropped. The renderers test the
        // pointer before using it.
        if (material) material->cacheUngracefully();
    } else if (texture.name[0]) {
        CMini3D::cacheTextureUngracefully(&texture);
    }
}

bool readMaterialName(CReader& reader, DynamicString& name, String& error) {
    DynamicString text;
    // The text is read into a local first, so a failed read leaves the current name unchanged.
    if (!reader.read_String("materialName", &text, error)) return false;
    name = text.c_str();
    return true;
}

// The saved state of a drawing pass, put back when the pass ends.
struct SPassStateScope {
    // These members cover what setPassStates and setMultiTextureBlend change. A state added to
    // either of them needs a saver here, or it would leak into later drawing.
    CSaveMultiTextureBlend blend;
    CSaveCullMode cull;
    CSavePolyType poly;
    CSaveDestBlend dest;
    CSaveFogEnable fog;
};

// With setBlend false the caller's destination blend stays in force. Fog is switched off for a
// non-zero blend mode in either case.
void setPassStates(int polyFlags, int blendMode, bool setBlend) {
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = polyFlags;
    if (setBlend) CMini3D::setDestBlend(blendMode);
    if (blendMode != 0) CMini3D::fogFlag = 0;
}

// Rounded normals: per corner the normal, du and dv in quad space.
const CVector kRoundNormals[4][3] = {
    {{0.577f, 0.577f, -0.577f},
     {0.9123493f, -0.0589202f, -0.5361436f},
     {0.8988493f, 0.2254595f, -0.4406526f}},
    {{0.577f, -0.577f, -0.577f}, {0.0370904f, 0.8243451f, 0.7218413f}, {0.8959450f, 0.2200404f, -0.4448587f}},
    {{-0.577f, -0.577f, -0.577f},
     {-0.6065284f, 0.4207209f, 0.8288183f},
     {0.5998309f, -0.2401516f, 0.6166341f}},
    {{-0.577f, 0.577f, -0.577f}, {0.5155502f, 0.6878290f, -0.4065672f}, {0.5887862f, 0.1480888f, 0.7941902f}},
};

// One quad of a particle: corners, colour and texture coordinates.
struct SQuad {
    // The matrix is kept beside the corners because the material callback needs it again for the
    // normals and texture directions.
    CVector corner[4];
    CMatrix m;
    unsigned int colour;
    float u[4], v[4];
};

// The orientation is settled first, then the pivot shifts the centre, then the corners are laid
// out around it. The pass number matters only for animated textures that blend between frames.
void buildQuad(const SPylRenderData& d, const char* particle, int pass, SQuad& q) {
    const auto* r = static_cast<const CQuadRendererModule*>(d.renderer);
    const CVector s = particleSize(d, particle);
    q.colour = particleColour(d, particle);
    q.m = getParticleToWorld(d, particle);
    CVector p = worldPosition(d, particle);
    // Style 1 turns each quad by its own direction from the camera, while other styles share the
    // view's z axis. This comes before the pivot so that the pivot offset follows the turned axes.
    if (r->billboardAxis == 1 || r->billboardAxis == 2)
        billboard(q.m, r->billboardAxis,
                  r->billboardStyle == 1 ? p - CMini3D::getViewPosition() : viewZAxis());
    // The pivot is measured in units of the particle's size. With size (2, 1, 0) and pivot (1, 0,
    // 0) the centre moves 2 units back along the quad's x axis, which puts the particle on the
    // quad's edge.
    if (hasPivot(r->pivotPos)) {
        const CVector pivot = r->pivotPos->get(particleAgeT(d, particle), d.instance);
        p -= q.m.xformB2I(CVector(pivot.x * s.x, pivot.y * s.y, pivot.z * s.z));
    }
    // Sizes are half extents. For size (2, 1) the corners in quad space are (2, 1), (2, -1), (-2,
    // -1) and (-2, 1), a quad 4 wide and 2 high. kRoundNormals relies on this corner order.
    const CVector x = q.m.xformB2I(CVector(s.x, s.y, 0.0f));
    const CVector y = q.m.xformB2I(CVector(-s.x, s.y, 0.0f));
    q.corner[0] = p + x, q.corner[1] = p - y, q.corner[2] = p - x, q.corner[3] = p + y;

    float u0 = 0.0f, u1 = 1.0f;
    // The texture holds its frames side by side in one row, so a frame picks a slice of u. Without
    // an animated texture module or a frame attribute the quad shows the full width.
    const int frameAt = d.system->attribOffset[ePylAttribCurrentAnimationFrame];
    if (r->animatedTexture && frameAt >= 0) {
        // A frame count below 1 is taken as 1, which keeps the divisions and the clamp below
        // valid.
        const int n = r->animatedTexture->numberOfFrames < 1 ? 1 : r->animatedTexture->numberOfFrames;
        const float current = pylGet<float>(particle, frameAt);
        // The frame indexes the row only once clamped into it.
        float clamped = std::isfinite(current) ? current : 0.0f;
        clamped = clamped < 0.0f
                      ? 0.0f
                      : (clamped > static_cast<float>(n - 1) ? static_cast<float>(n - 1) : clamped);
        int f = static_cast<int>(clamped);
        // The two passes share the alpha between neighbouring frames. With 4 frames and a current
        // frame of 2.25, pass 1 draws frame 2 (u 0.5 to 0.75) at 0.75 of the alpha, and pass 2
        // draws frame 3 (u 0.75 to 1) at 0.25.
        if (r->animatedTexture->blendBetweenFrames) {
            float frac = current - static_cast<float>(f);
            // The fraction comes from the unclamped frame, so it can leave 0 to 1 when the frame
            // lies outside the row. It is clamped, and a value that is not finite counts as 0.
            frac = frac < 0.0f || !std::isfinite(frac) ? 0.0f : (frac > 1.0f ? 1.0f : frac);
            if (pass == 2) {
                // The frame after the last is the first, so an animation that loops blends across
                // its seam.
                f = f + 1 >= n ? 0 : f + 1;
                q.colour = blendAlpha(q.colour, frac);
            } else {
                q.colour = blendAlpha(q.colour, 1.0f - frac);
            }
        }
        u0 = static_cast<float>(f) / static_cast<float>(n);
        u1 = static_cast<float>(f + 1) / static_cast<float>(n);
    }
    const float us[4] = {u0, u0, u1, u1}, vs[4] = {0, 1, 1, 0};
    for (int c = 0; c < 4; ++c) q.u[c] = us[c], q.v[c] = vs[c];
}

// Sorts the records in place by depth through a copy from the engine heap;
// left unsorted when the heap has no room.
void sortParticles(const SPylRenderData& d, int sortType) {
    const int count = d.block->count;
    const int size = d.system->recordSize;
    // One allocation holds the sort entries followed by a copy of the records. The limit keeps the
    // total within the int that ourMalloc is given.
    const long bytes = static_cast<long>(count) * (size + static_cast<long>(sizeof(SPylSortEntry)));
    if (count < 2 || size <= 0 || bytes > 0x7FFFFFFF) return;
    void* scratch = ourMalloc(static_cast<int>(bytes));
    if (!scratch) return;
    auto* entries = static_cast<SPylSortEntry*>(scratch);
    // The entries sit at the start of the block, where they are properly aligned. The record copy
    // behind them is touched only through memcpy, so it needs no alignment.
    char* copy = static_cast<char*>(scratch) + static_cast<long>(count) * sizeof(SPylSortEntry);
    for (int i = 0; i < count; ++i) {
        const CVector p = attribOr(d, d.system->getParticle(d.block, i), ePylAttribPosition, kZeroVector);
        const float xyz[3] = {p.x, p.y, p.z};
        // The index leads back to the record after sorting, and it also breaks ties between equal
        // depths.
        entries[i] = {CMini3D::rotateZ(xyz), i};
    }
    std::qsort(entries, static_cast<size_t>(count), sizeof(SPylSortEntry),
               sortType == 1 ? particleZBackToFrontCmpFunc : particleZFrontToBackCmpFunc);
    // The records are copied out first because the loop below overwrites them in place. For depths
    // 5, 9 and 7 sorted back to front the indices become 1, 2, 0, so slot 0 receives old record 1.
    // The new order stays in the block after drawing.
    std::memcpy(copy, d.block->records(), static_cast<size_t>(count) * static_cast<size_t>(size));
    for (int i = 0; i < count; ++i)
        std::memcpy(d.system->getParticle(d.block, i), copy + static_cast<long>(entries[i].index) * size,
                    static_cast<size_t>(size));
    ourFree(scratch);
}

// Depth with not-a-number ordered as the smallest.
int compareDepth(float a, float b) {
    // Two values that are not numbers compare equal. Plain comparisons would call such a value
    // equal to everything, and qsort needs a consistent order.
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The standard qsort does not promise to keep equal elements in order. Falling back on the index
// makes the result definite, so particles at the same depth do not swap places between draws.
int compareIndex(const SPylSortEntry& a, const SPylSortEntry& b) {
    return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared operations

CMatrix getParticleToWorld(const SPylRenderData& d, const char* particle) {
    // The particle's own orientation goes in o and the frame's rotation in base, and the result
    // joins the two. Particles without an orientation attribute start from identity.
    CMatrix o;
    if (d.system->hasAttrib(ePylAttribOrientation))
        o.genMatrix(pylGet<CEulerAngles>(particle, d.system->attribOffset[ePylAttribOrientation]));
    else
        o.identity();

    // The frame that decides the base rotation: the renderer's, or for a child
    // or orient frame the frame it takes its orientation from.
    const CPyrelleRefFrame* frame = d.renderer->frame;
    // Just one link is followed: if the frame reached here is itself a child or orient frame, it
    // is not resolved further and takes the general branch below.
    if (frame && frame->getFrameType() == ePylChildFrame)
        frame = static_cast<const CPylChildFrame*>(frame)->orientParent;
    else if (frame && frame->getFrameType() == ePylOrientFrame)
        frame = static_cast<const CPylOrientFrame*>(frame)->orientParent;
    const int kind = frame ? frame->getFrameType() : ePylWorldFrame;

    CMatrix base;
    if (kind == ePylVelocityFrame || kind == ePylFaceCameraFrame) {
        CVector dir;
        // A velocity is a direction, so it is only rotated by the system's frame and not moved.
        // The face-camera direction runs from the camera to the particle.
        if (kind == ePylVelocityFrame)
            dir = d.systemFrame->localToParent.rotate(attribOr(d, particle, ePylAttribVelocity, kZeroVector));
        else
            dir = worldPosition(d, particle) - CMini3D::getViewPosition();
        dir = normalisedOrZero(dir);
        // A particle at rest, or one sitting on the camera, gives no direction to look in. It
        // keeps its own orientation and no base rotation is applied.
        if (dir == kZeroVector) return o;
        base.setupToLookInDirection(dir);
    } else {
        // The remaining frame kinds, and a renderer without a frame, take their rotation from the
        // renderer's own frame instance, which is the same for the whole block.
        d.rendererFrame->localToParent.extractDirMatrix_L2P(&base);
    }
    CMatrix m;
    matrixConcatonate(&m, base, o);
    return m;
}

// The low 24 bits pass through unchanged. Colour 0x80FFFFFF with weight 0.25 has alpha 128 scaled
// to 32, giving 0x20FFFFFF. The clamp keeps the conversion back to an integer in range.
unsigned int blendAlpha(unsigned int colour, float weight) {
    float a = static_cast<float>(colour >> 24) * weight;
    a = a > 0.0f ? (a < 255.0f ? a : 255.0f) : 0.0f; // also not a number
    return (colour & 0x00FFFFFFu) | (static_cast<unsigned int>(a) << 24);
}

void setMultiTextureBlend(SDisplayListCallbackInfo* info) {
    if (!info) return;
    // A shadow scene is tested first and wins over the render mode. In the first lit mode, or
    // without callback info, the current blend is left alone, so callers rely on their saved state
    // scope to undo the other cases.
    if (info->scene && info->scene->type == CDisplayListScene::kTypeShadow) {
        CMini3D::setMultiTextureBlend(0);
    } else if (info->renderContext.renderMode == eRenderModeLitAgain) {
        const SRenderContext& c = info->renderContext;
        CMini3D::setMultiTextureBlend(c.options.afterShadowScene ? c.accumulateBlendMode
                                                                 : c.depthPassBlendMode);
    }
}

int particleZBackToFrontCmpFunc(const void* a, const void* b) {
    const auto& x = *static_cast<const SPylSortEntry*>(a);
    const auto& y = *static_cast<const SPylSortEntry*>(b);
    // The arguments are swapped so that the larger depth sorts first. Depths that are not numbers
    // rank smallest and therefore end up last.
    const int byDepth = compareDepth(y.depth, x.depth);
    return byDepth != 0 ? byDepth : compareIndex(x, y);
}

int particleZFrontToBackCmpFunc(const void* a, const void* b) {
    const auto& x = *static_cast<const SPylSortEntry*>(a);
    const auto& y = *static_cast<const SPylSortEntry*>(b);
    // The smaller depth sorts first, so depths that are not numbers lead the order here.
    const int byDepth = compareDepth(x.depth, y.depth);
    return byDepth != 0 ? byDepth : compareIndex(x, y);
}

// ---------------------------------------------------------------------------
// Quads

CQuadRendererModule::CQuadRendererModule()
    : RendererModule(kRendererFlags,
                     bit(ePylAttribPosition) | bit(ePylAttribInitialSize) | bit(ePylAttribAge) |
                         bit(ePylAttribLifetime),
                     0),
      materialName("fx_default"), pivotPos(&kPyrelleConstantZeroVector) {
    CMini3D::getWhiteTexture(&texture);
}

CQuadRendererModule::~CQuadRendererModule() {
    // Returns the reference that cacheSurface took for the loaded material.
    if (material) CMaterialCache::removeReference(material);
}

// Rendering uses what is found here, so a change of material name, texture or sibling modules
// takes effect after the next call.
void CQuadRendererModule::cache() {
    cacheSurface(useMaterial, materialName, material, texture);
    // The pointer is borrowed from the system's children and is not released here. Clearing it
    // first drops a module that has since left the system, and when several are present the first
    // one wins.
    animatedTexture = nullptr;
    if (const CParticleSystem* system = pylParticleSystemOf(this)) {
        for (int i = 0; i < system->childCount; ++i) {
            if (system->children[i]->getType() == ePylModuleAnimatedTexture) {
                animatedTexture = static_cast<CAnimatedTextureModule*>(system->children[i]);
                break;
            }
        }
    }
}

// The checks run from cheap to costly: render mode, then particle data, then sorting. A loaded
// material takes precedence over the texture, and with neither nothing is drawn.
void CQuadRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
    const int mode = renderModeOf(info);
    if (!drawsInMode(mode, lightingMode, useMaterial, material)) return;
    SPylRenderData d;
    if (!makeRenderData(this, instance, d)) return;
    // Sorting rearranges the block itself, so it is kept to the lit passes and runs once before
    // both blend passes.
    if (isNormalMaterialMode(mode) && sortType != 0) sortParticles(d, sortType);
    const int passes = animatedTexture && animatedTexture->blendBetweenFrames ? 2 : 1;
    // The whole block is drawn with its current frames before it is drawn again with the following
    // ones; buildQuad picks the frame and the alpha from the pass number.
    for (int pass = 1; pass <= passes; ++pass) {
        if (useMaterial && material)
            quadRendererRenderCallback_material(info, d, pass);
        else if (texture.name[0])
            quadRendererRenderCallback_texture(info, d, pass);
    }
}

void quadRendererRenderCallback_texture(SDisplayListCallbackInfo* info, const SPylRenderData& d, int pass) {
    auto* r = const_cast<CQuadRendererModule*>(static_cast<const CQuadRendererModule*>(d.renderer));
    // The scope must come before the first state change, so that it captures the values from
    // before the pass and puts them back on return.
    SPassStateScope saved;
    // The destination blend is set without a mode check because render reaches this function only
    // in lit modes: drawsInMode demands a loaded material for the others, and that takes the
    // material path.
    setPassStates(r->writeZBuffer ? 192 : 64, r->blendMode, true);
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(&r->texture, 0);
    setMultiTextureBlend(info);
    CQuadBuilder builder;
    SQuad q;
    for (int i = 0; i < d.block->count; ++i) {
        buildQuad(d, d.system->getParticle(d.block, i), pass, q);
        for (int c = 0; c < 4; ++c) {
            builder.position(c, q.corner[c]);
            builder.color(c, q.colour);
            builder.uv(c, q.u[c], q.v[c]);
        }
        builder.end(0);
    }
    builder.allDone();
}

void quadRendererRenderCallback_material(SDisplayListCallbackInfo* info, const SPylRenderData& d, int pass) {
    const auto* r = static_cast<const CQuadRendererModule*>(d.renderer);
    SPassStateScope saved;
    // Outside the lit modes the pass that called in has chosen its own destination blend, and that
    // is left in place.
    setPassStates(r->writeZBuffer ? 192 : 64, r->blendMode, isNormalMaterialMode(renderModeOf(info)));
    r->material->select();
    CBumpQuadBuilder builder;
    SQuad q;
    for (int i = 0; i < d.block->count; ++i) {
        buildQuad(d, d.system->getParticle(d.block, i), pass, q);
        const CVector bodyX = q.m.getBodyXAxisInInertialSpace();
        const CVector bodyY = q.m.getBodyYAxisInInertialSpace();
        const CVector bodyZ = q.m.getBodyZAxisInInertialSpace();
        for (int c = 0; c < 4; ++c) {
            SVertexBasis& v = builder.vertex(c);
            v.x = q.corner[c].x, v.y = q.corner[c].y, v.z = q.corner[c].z;
            // Rounded normals lean outwards towards their corners, so a flat quad is lit as if it
            // bulged. Corner 0, at positive x and y, has the normal (0.577, 0.577, -0.577), turned
            // into the world by the quad's matrix.
            if (r->roundNormals) {
                builder.normal(c, q.m.xformB2I(kRoundNormals[c][0]));
                builder.du(c, q.m.xformB2I(kRoundNormals[c][1]));
                builder.dv(c, q.m.xformB2I(kRoundNormals[c][2]));
            } else {
                // A flat quad uses the same basis at its four corners, with the normal against the
                // body's z axis.
                builder.normal(c, -bodyZ);
                builder.du(c, bodyX);
                builder.dv(c, -bodyY);
            }
            builder.u1v1(c, q.u[c], q.v[c]);
            builder.color(c, q.colour);
        }
        builder.end(0);
    }
    builder.allDone();
}

void CQuadRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
    box.empty();
    SPylRenderData d;
    // With nothing to draw the box is left empty. The origin box from finishBox is used only once
    // there are particles to measure.
    if (!makeRenderData(this, instance, d)) return;
    const bool sized =
        d.system->hasAttrib(ePylAttribCurrentSize) || d.system->hasAttrib(ePylAttribInitialSize);
    for (int i = 0; i < d.block->count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        float radius = 0.0f;
        if (sized) {
            const CVector s = particleSize(d, p);
            // The sum of the half extents is at least the distance to a corner in whatever
            // direction the quad turns, so the orientation need not be worked out. Half extents of
            // 3 and 4 reach 5 units and get a radius of 7.
            radius = std::fabs(s.x) + std::fabs(s.y);
            if (hasPivot(pivotPos)) {
                const CVector pivot = pivotPos->get(particleAgeT(d, p), instance);
                // The pivot moves the centre by at most the sum of its scaled components, so
                // adding that sum still encloses the shifted quad.
                radius += std::fabs(pivot.x * s.x) + std::fabs(pivot.y * s.y) + std::fabs(pivot.z * s.z);
            }
        }
        box.add(worldPosition(d, p), radius);
    }
    finishBox(box);
}

// The reads follow the order of the fields in the text, and the version checks skip fields that
// older effects do not have. A version 20 effect supplies the billboard, rounded normal and pivot
// fields, the older sort flag, and no lightingMode.
bool CQuadRendererModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    if (readingPylVersion >= 17 && (!reader.read_int("billboardAxis", &billboardAxis, error) ||
                                    !reader.read_int("billboardStyle", &billboardStyle, error)))
        return false;
    if (!reader.read_int("blendMode", &blendMode, error)) return false;
    // Before version 23 sorting was a plain yes or no. Yes becomes sortType 1, which sorts back to
    // front, and depth writing is turned off.
    if (readingPylVersion < 23) {
        bool sortParticles = false;
        if (!reader.read_bool("sortParticles", &sortParticles, error)) return false;
        sortType = sortParticles ? 1 : 0;
        writeZBuffer = false;
    } else if (!reader.read_int("sortType", &sortType, error) ||
               !reader.read_bool("writeZBuffer", &writeZBuffer, error)) {
        return false;
    }
    if (!reader.read_textureStruct("texture", &texture, error) ||
        !reader.read_bool("useMaterial", &useMaterial, error) ||
        !readMaterialName(reader, materialName, error))
        return false;
    if (readingPylVersion >= 5 && !reader.read_bool("roundNormals", &roundNormals, error)) return false;
    if (readingPylVersion >= 19 && !readModuleVariable(*this, "pivotPos", &pivotPos, reader, error))
        return false;
    // Older effects succeed here without a read, and lightingMode keeps the value it had.
    return readingPylVersion < 24 || reader.read_int("lightingMode", &lightingMode, error);
}

void CQuadRendererModule::removeVariablePointer(CPyrelleVariable* v) {
    // The variable is about to go, so the pivot returns to the shared constant, which hasPivot
    // treats as no pivot.
    if (pivotPos == v) pivotPos = &kPyrelleConstantZeroVector;
}

// ---------------------------------------------------------------------------
// Strips

CStripRendererModule::CStripRendererModule()
    : RendererModule(kRendererFlags, bit(ePylAttribPosition) | bit(ePylAttribInitialSize),
                     kHookOrderedRemoval),
      materialName("fx_default"), vOffset(&kPyrelleConstantZeroFloat) {
    CMini3D::getWhiteTexture(&texture);
}

CStripRendererModule::~CStripRendererModule() {
    // Gives back the material reference held since the last cache call.
    if (material) CMaterialCache::removeReference(material);
}

void CStripRendererModule::cache() {
    cacheSurface(useMaterial, materialName, material, texture);
}

// The block must hold at least two particles, since records 0, 1, count - 2 and count - 1 are
// read. The ends slide along the outer segments, so the strip grows and shrinks smoothly instead
// of jumping a segment when a particle appears or dies.
SPylStripEnds getStripEndPositions(const SPylRenderData& d) {
    const int count = d.block->count;
    auto at = [&](int i) { return d.system->getParticle(d.block, i); };
    auto position = [&](int i) { return attribOr(d, at(i), ePylAttribPosition, kZeroVector); };
    auto age = [&](int i) { return attribOr(d, at(i), ePylAttribAge, 0.0f); };
    auto lifetime = [&](int i) { return attribOr(d, at(i), ePylAttribLifetime, FLT_MAX); };

    SPylStripEnds e;
    // r0 and r1 are the lifetimes left to the first two particles. With 0.1 and 0.5 left, delta is
    // 0.4, x is 0.3 and f is 0.75: the tail has covered three quarters of the way to particle 1,
    // and 0.25 of the segment remains.
    const float r0 = lifetime(0) - age(0), r1 = lifetime(1) - age(1);
    const float delta = r1 - r0;
    const float x = delta - r0;
    if (x > 0.0f && delta > 0.0f) {
        const float f = x / delta;
        // A first particle at or past the end of its lifetime has used up its segment, so the tail
        // rests on the second particle.
        if (f >= 1.0f) {
            e.tail = position(1);
            e.tailPart = 0.0f;
        } else {
            e.tail = position(0) + (position(1) - position(0)) * f;
            e.tailPart = 1.0f - f;
        }
    } else {
        // The first particle outlives the gap between the two, or there is no gap, as when the
        // system has no lifetime attribute and both count as FLT_MAX. The first segment is then
        // drawn whole.
        e.tail = position(0);
        e.tailPart = 1.0f;
    }
    // The age gap between the last two particles sets how long the head takes to reach the newest.
    // With ages 0.5 and 0.1 the gap is 0.4 and f is 0.25, so the head stands a quarter of the way
    // along the last segment.
    const float headDelta = age(count - 2) - age(count - 1);
    const float a = age(count - 1);
    if (a < headDelta && headDelta > 0.0f) {
        const float f = a / headDelta;
        e.head = position(count - 2) + (position(count - 1) - position(count - 2)) * f;
        e.headPart = f;
    } else {
        // Once the newest particle is as old as the gap, or the two ages do not differ, the head
        // sits on it.
        e.head = position(count - 1);
        e.headPart = 1.0f;
    }
    return e;
}

void CStripRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
    const int mode = renderModeOf(info);
    if (!drawsInMode(mode, lightingMode, useMaterial, material)) return;
    SPylRenderData d;
    // One particle makes no segment, and getStripEndPositions below needs two.
    if (!makeRenderData(this, instance, d) || d.block->count < 2) return;
    const bool withMaterial = useMaterial && material;
    // A strip drawn with a plain texture appears only in the lit modes and needs a texture name.
    if (!withMaterial && (!texture.name[0] || !isNormalMaterialMode(mode))) return;

    const int count = d.block->count;
    const SPylStripEnds ends = getStripEndPositions(d);
    // Of the count - 1 segments the first and last may be partial, which leaves count - 3 whole
    // ones. With 5 particles and both ends at 0.5 the length is 2 + 0.5 + 0.5 = 3 segments.
    const float segments = static_cast<float>(count - 3) + ends.tailPart + ends.headPart;
    const float offset = vOffset->get(instance->age, instance);
    // The texture repeats vRepeat times over the visible length. For 3 segments, vRepeat 3 and no
    // offset, step is 1 and start is -0.5, so the points get v of 0, 0.5, 1.5, 2.5 and 3. The
    // guard covers two particles whose end parts leave no length.
    const float step = segments > 0.0f ? vRepeat / segments : 0.0f;
    const float start = segments > 0.0f ? vRepeat * (ends.tailPart - 1.0f) / segments + offset : offset;

    SPassStateScope saved;
    setPassStates(64, blendMode, !withMaterial || isNormalMaterialMode(mode));
    if (withMaterial) {
        material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        CMini3D::texture(&texture, 0);
        setMultiTextureBlend(info);
    }
    // Both builders exist, but the loop fills just the one that matches the surface; both are
    // closed at the end.
    CQuadBuilder plain;
    CBumpQuadBuilder bump;

    const CVector view = viewZAxis();
    const CVector camera = CMini3D::getViewPosition();
    CVector prevPoint = kZeroVector, prevE = kZeroVector;
    float prevV = 0.0f;
    unsigned int prevColour = 0;
    // Points are joined in record order, so the strip depends on the block staying in order of
    // birth. Each step after the first draws the quad between the previous point and this one.
    for (int i = 0; i < count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        CVector local;
        float v;
        // Only the position and v of an end are adjusted. Its size, colour and orientation still
        // come from the end particle's own record.
        if (i == 0) {
            local = ends.tail, v = offset;
        } else if (i == count - 1) {
            local = ends.head, v = offset + vRepeat;
        } else {
            local = attribOr(d, p, ePylAttribPosition, kZeroVector), v = start + static_cast<float>(i) * step;
        }
        const CVector point = local * d.systemFrame->localToParent;
        const CVector s = particleSize(d, p);
        const CMatrix m = getParticleToWorld(d, p);
        CVector e;
        if (orientStyle == 0) {
            // In this style the strip's width follows the particle's x axis, so the strip can
            // twist with its particles and need not face the camera.
            e = m.xformB2I(CVector(s.x, 0.0f, 0.0f));
        } else {
            // Style 1 uses one view direction for the whole strip, while other styles look from
            // the camera to the middle of the segment. The width then stands at right angles to
            // both the segment and that direction. At i = 0 there is no real previous point, and
            // the result is replaced at the next step.
            const CVector toward = orientStyle == 1 ? view : (point + prevPoint) * 0.5f - camera;
            e = normalisedOrZero((point - prevPoint).crossProduct(toward)) * s.x;
        }
        // The tail has no previous point: it takes the half-width of the next.
        if (i == 1 && orientStyle != 0) prevE = e;
        const unsigned int colour = particleColour(d, p);
        if (i >= 1) {
            // The corners run around the quad: down the previous edge, then back up the new one.
            // The next quad starts from this same edge, so neighbouring quads meet without a gap.
            const CVector corners[4] = {prevPoint + prevE, prevPoint - prevE, point - e, point + e};
            const unsigned int colours[4] = {prevColour, prevColour, colour, colour};
            const float us[4] = {0, 1, 1, 0}, vs[4] = {prevV, prevV, v, v};
            for (int c = 0; c < 4; ++c) {
                if (withMaterial) {
                    SVertexBasis& w = bump.vertex(c);
                    w.x = corners[c].x, w.y = corners[c].y, w.z = corners[c].z;
                    bump.normal(c, -m.getBodyZAxisInInertialSpace());
                    bump.du(c, m.getBodyXAxisInInertialSpace());
                    bump.dv(c, -m.getBodyYAxisInInertialSpace());
                    bump.u1v1(c, us[c], vs[c]);
                    bump.color(c, colours[c]);
                } else {
                    plain.position(c, corners[c]);
                    plain.color(c, colours[c]);
                    plain.uv(c, us[c], vs[c]);
                }
            }
            if (withMaterial)
                bump.end(0);
            else
                plain.end(0);
        }
        // The edge just finished becomes the starting edge of the next quad, with its own v and
        // colour.
        prevPoint = point, prevE = e, prevV = v, prevColour = colour;
    }
    plain.allDone();
    bump.allDone();
}

void CStripRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
    box.empty();
    SPylRenderData d;
    if (!makeRenderData(this, instance, d)) return;
    for (int i = 0; i < d.block->count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        // The drawn ends lie between two particle positions, so a box over the full positions
        // covers them too. The radius is the half width, as a strip uses only the x component of
        // the size.
        box.add(worldPosition(d, p), std::fabs(particleSize(d, p).x));
    }
    finishBox(box);
}

// The chain stops at the first read that fails, and fields read before it keep their new values.
// Here vOffset is read for every version, and only lightingMode depends on it.
bool CStripRendererModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error) || !reader.read_int("orientStyle", &orientStyle, error) ||
        !reader.read_int("blendMode", &blendMode, error) ||
        !reader.read_textureStruct("texture", &texture, error) ||
        !reader.read_bool("useMaterial", &useMaterial, error) ||
        !readMaterialName(reader, materialName, error) || !reader.read_float("vRepeat", &vRepeat, error) ||
        !readModuleVariable(*this, "vOffset", &vOffset, reader, error))
        return false;
    return readingPylVersion < 24 || reader.read_int("lightingMode", &lightingMode, error);
}

void CStripRendererModule::removeVariablePointer(CPyrelleVariable* v) {
    // The offset must not become null, because render calls get on it without a check.
    if (vOffset == v) vOffset = &kPyrelleConstantZeroFloat;
}

// ---------------------------------------------------------------------------
// Models

CModelRendererModule::CModelRendererModule()
    : RendererModule(kRendererFlags,
                     bit(ePylAttribPosition) | bit(ePylAttribAge) | bit(ePylAttribLifetime) |
                         bit(ePylAttribOrientation),
                     0),
      model(new CModelInstance), pivotPos(&kPyrelleConstantZeroVector) {}

CModelRendererModule::~CModelRendererModule() {
    // The instance was created in the constructor and belongs to this module.
    delete model;
}

void CModelRendererModule::cache() {
    // Without a model name there is nothing to load, and render stops at its hasModel check.
    if (!model->getModelName()[0]) return;
    DynamicString error;
    model->cache(error, nullptr, false); // a model that fails to load draws nothing
}

void CModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
    const int mode = renderModeOf(info);
    // A model has no material flag to consult here, so a non-zero lightingMode alone lets it draw
    // in the other modes.
    if (!isNormalMaterialMode(mode) && lightingMode == 0) return;
    SPylRenderData d;
    if (!model->hasModel() || !makeRenderData(this, instance, d)) return;
    SRenderContext context;
    // The context is copied for the model calls. Without callback info it is reset first, so that
    // the models do not read unset values.
    if (info)
        context = info->renderContext;
    else
        context.reset();
    SModelRenderOptions options;
    options.setDefaults();
    for (int i = 0; i < d.block->count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        const CMatrix m = getParticleToWorld(d, p);
        CVector position = worldPosition(d, p);
        // The pivot is taken in the model's own units and turned by the particle's matrix. Unlike
        // a quad's pivot it is not scaled by a particle size.
        if (hasPivot(pivotPos)) position -= m.xformB2I(pivotPos->get(particleAgeT(d, p), instance));
        // The transform set here must be undone by instanceRestore before the next particle sets
        // its own.
        CMini3D::instance(m, position);
        model->render(context, options);
        CMini3D::instanceRestore();
    }
}

void CModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
    box.empty();
    SPylRenderData d;
    if (!model->hasModel() || !makeRenderData(this, instance, d)) return;
    const CBoundingBox3D& modelBox = model->getBoundingBox();
    // A model without extent adds nothing, and since the box is still empty, finishBox turns it
    // into the origin.
    if (modelBox.isEmpty()) {
        finishBox(box);
        return;
    }
    for (int i = 0; i < d.block->count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        CXForm toWorld;
        toWorld.setupLocalToParent(worldPosition(d, p),
                                   attribOr(d, p, ePylAttribOrientation, kZeroEulerAngles));
        CBoundingBox3D one;
        one.setToTransformedBox(modelBox, toWorld);
        // The pivot can shift the model in whichever direction the particle is turned. Rotation
        // keeps its length, so growing the box by that length covers the shift.
        if (hasPivot(pivotPos)) one.expand(pivotPos->get(particleAgeT(d, p), instance).length());
        box.add(one);
    }
    finishBox(box);
}

bool CModelRendererModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error) ||
        !reader.read_CModelInstance("modelInstance", model, error))
        return false;
    // Effects older than version 19 have no pivot, and the shared zero constant from the
    // constructor stays in place.
    if (readingPylVersion >= 19 && !readModuleVariable(*this, "pivotPos", &pivotPos, reader, error))
        return false;
    return readingPylVersion < 24 || reader.read_int("lightingMode", &lightingMode, error);
}

void CModelRendererModule::removeVariablePointer(CPyrelleVariable* v) {
    // Falls back to the shared constant so that the pointer does not outlive the variable.
    if (pivotPos == v) pivotPos = &kPyrelleConstantZeroVector;
}

// ---------------------------------------------------------------------------
// Skinned models

const SPylSkinnedInstanceOps* gPylSkinnedInstanceOps = nullptr;

namespace {

// The particle's skinned instance: the address heading its attribute's room.
void* skinnedInstanceOf(const CParticleSystem* system, const char* particle) {
    const int at = system ? system->attribOffset[ePylAttribDeformableModelInstance] : -1;
    // The record holds a 32-bit address instead of a pointer. The zero that processNew writes
    // means the particle has no instance.
    return at >= 0 ? fromAddr32<void>(pylGet<uint32_t>(particle, at)) : nullptr;
}

} // namespace

CDeformableModelRendererModule::CDeformableModelRendererModule()
    : RendererModule(kRendererFlags,
                     bit(ePylAttribPosition) | bit(ePylAttribAge) | bit(ePylAttribLifetime) |
                         bit(ePylAttribOrientation) | bit(ePylAttribDeformableModelInstance),
                     kHookSecondPass | kHookNew | kHookPostDeath),
      animName("NULL"), pivotPos(&kPyrelleConstantZeroVector) {
    // The operations table has to be set before a module is constructed. Otherwise there is no
    // template, and readText reports an error and processNew makes no instances.
    if (gPylSkinnedInstanceOps) {
        // The instance is known here only by its size in bytes, so raw memory is taken and the
        // table's construct builds the object in it.
        templateInstance = ::operator new(static_cast<size_t>(gPylSkinnedInstanceOps->instanceBytes));
        gPylSkinnedInstanceOps->construct(templateInstance);
    }
}

CDeformableModelRendererModule::~CDeformableModelRendererModule() {
    if (!templateInstance) return;
    // The table ends the object's life and the raw memory is then released, in step with the two
    // calls in the constructor. The table must still be set when a template exists.
    gPylSkinnedInstanceOps->destroy(templateInstance);
    ::operator delete(templateInstance);
}

void CDeformableModelRendererModule::cache() {
    // Each particle's instance caches the model; the template only names it.
}

// Gives a new particle its own skinned instance, built from the names the template and this module
// hold. The particle owns that memory until processPostDeath releases it.
void CDeformableModelRendererModule::processNew(CEffectInstance*, SParticleSystemInstance*, float,
                                                char* particle) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    const int at = system ? system->attribOffset[ePylAttribDeformableModelInstance] : -1;
    if (at < 0 || !templateInstance) return;
    // The field is cleared before the steps that can give up. A particle left without a model name
    // or memory then reads as having no instance, not as holding leftover bytes.
    pylSet<uint32_t>(particle, at, 0);
    const char* model = gPylSkinnedInstanceOps->modelName(templateInstance);
    if (!model || !model[0]) return;
    void* memory = CEffectInstance::allocInstanceMemory(gPylSkinnedInstanceOps->instanceBytes);
    // A failed allocation costs the particle its model but not its life: the later steps skip a
    // record without an instance.
    if (!memory) return;
    gPylSkinnedInstanceOps->construct(memory);
    pylSet<uint32_t>(particle, at, toAddr32(memory));
    gPylSkinnedInstanceOps->setup(memory, model, animName.c_str());
}

void CDeformableModelRendererModule::processParticles(CEffectInstance*, SParticleSystemInstance* block,
                                                      float* dts, char*) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    if (!system || !gPylSkinnedInstanceOps) return;
    // Each instance moves on by its own particle's time step, matched by index. Without a list of
    // steps the pose is brought up to date with a step of zero.
    for (int i = 0; i < block->count; ++i) {
        void* skinned = skinnedInstanceOf(system, system->getParticle(block, i));
        if (skinned && gPylSkinnedInstanceOps->hasModel(skinned))
            gPylSkinnedInstanceOps->advanceAndPose(skinned, dts ? dts[i] : 0.0f);
    }
}

void CDeformableModelRendererModule::processPostDeath(CEffectInstance*, SParticleSystemInstance*,
                                                      char* particle) {
    const CParticleSystem* system = pylParticleSystemOf(this);
    void* skinned = skinnedInstanceOf(system, particle);
    // Particles that never received an instance have nothing to release.
    if (!skinned) return;
    // The model is let go while the object still exists, then the object is destroyed and its
    // memory freed. Another order would use an instance that is already gone.
    gPylSkinnedInstanceOps->releaseModel(skinned);
    gPylSkinnedInstanceOps->destroy(skinned);
    CEffectInstance::freeInstanceMemory(skinned);
    // Clearing the address makes a second call for the same record do nothing.
    pylSet<uint32_t>(particle, system->attribOffset[ePylAttribDeformableModelInstance], 0);
}

void CDeformableModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
    if (!isNormalMaterialMode(renderModeOf(info)) && lightingMode == 0) return;
    SPylRenderData d;
    if (!gPylSkinnedInstanceOps || !makeRenderData(this, instance, d)) return;
    for (int i = 0; i < d.block->count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        void* skinned = skinnedInstanceOf(d.system, p);
        // A particle without an instance, or whose instance has no model, is skipped while the
        // others still draw.
        if (!skinned || !gPylSkinnedInstanceOps->hasModel(skinned)) continue;
        const CMatrix m = getParticleToWorld(d, p);
        CVector position = worldPosition(d, p);
        // As with plain models, the pivot is turned by the particle's matrix and subtracted, with
        // no scaling by size.
        if (hasPivot(pivotPos)) position -= m.xformB2I(pivotPos->get(particleAgeT(d, p), instance));
        CMini3D::instance(m, position);
        gPylSkinnedInstanceOps->render(skinned, info);
        CMini3D::instanceRestore();
    }
}

void CDeformableModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
    box.empty();
    SPylRenderData d;
    if (!gPylSkinnedInstanceOps || !makeRenderData(this, instance, d)) return;
    for (int i = 0; i < d.block->count; ++i) {
        const char* p = d.system->getParticle(d.block, i);
        void* skinned = skinnedInstanceOf(d.system, p);
        CBoundingBox3D own;
        // Instances that cannot give a box, or give an empty one, are left out. If that leaves
        // none, finishBox sets the result to the origin.
        if (!skinned || !gPylSkinnedInstanceOps->boundingBox(skinned, &own) || own.isEmpty()) continue;
        CXForm toWorld;
        toWorld.setupLocalToParent(worldPosition(d, p),
                                   attribOr(d, p, ePylAttribOrientation, kZeroEulerAngles));
        own.setToTransformedBox(own, toWorld);
        // Each box grows by the length of the pivot, which covers its shift whatever way the
        // particle is turned.
        if (hasPivot(pivotPos)) own.expand(pivotPos->get(particleAgeT(d, p), instance).length());
        box.add(own);
    }
    finishBox(box);
}

bool CDeformableModelRendererModule::readText(CReader& reader, String& error) {
    if (!CPyrelleModule::readText(reader, error)) return false;
    // The template receives the model's data, so reading fails with a clear message when the
    // constructor could not make one.
    if (!templateInstance) {
        error = "Skinned model instances are not available to effects";
        return false;
    }
    DynamicString anim;
    if (!gPylSkinnedInstanceOps->read(reader, "dfmInstance", templateInstance, error) ||
        !reader.read_String("animName", &anim, error))
        return false;
    animName = anim.c_str();
    if (readingPylVersion >= 19 && !readModuleVariable(*this, "pivotPos", &pivotPos, reader, error))
        return false;
    return readingPylVersion < 24 || reader.read_int("lightingMode", &lightingMode, error);
}

void CDeformableModelRendererModule::removeVariablePointer(CPyrelleVariable* v) {
    // Replaces the departing variable with the shared constant, which turns the pivot off.
    if (pivotPos == v) pivotPos = &kPyrelleConstantZeroVector;
}

// ---------------------------------------------------------------------------

CPyrelleModule* createRendererModule(int type) {
    // The caller receives a new module to own, or null when the type is not one of the four
    // renderers.
    switch (type) {
    case ePylModuleQuadRenderer:
        return new CQuadRendererModule;
    case ePylModuleStripRenderer:
        return new CStripRendererModule;
    case ePylModuleModelRenderer:
        return new CModelRendererModule;
    case ePylModuleDeformableModelRenderer:
        return new CDeformableModelRendererModule;
    default:
        return nullptr;
    }
}
