// The sky box's layers: reading, re-initialising and animating them.

#include "world/skybase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/run.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d_scopes.h"
#include "render/model.h"
#include "world/portal_local.h"

// Reads the layers of a sky, moves and fades them, and draws them around the camera. A layer is
// put together from small building blocks, each reading its own fields from the record, and
// recordBytes and create turn a type number into a record size and an object. Positions are
// offsets from the view position, which becomes the drawing origin. ReInit has to come before the
// first Process or Draw, because loading fills the initial values and leaves the current ones
// alone. Drawing changes global renderer states, so guard objects hold the old values until a
// layer is done.
static_assert(SkyBoxLayerModel::kFileBytes == SkyBoxLayerInfo::kMaxRecordBytes);
// A buffer of kMaxRecordBytes therefore holds a record of whichever type; a layer that outgrows
// the model's record stops the build here.
static_assert(SkyBoxLayerDome::kFileBytes <= SkyBoxLayerInfo::kMaxRecordBytes &&
              SkyBoxLayerBillboard::kFileBytes <= SkyBoxLayerInfo::kMaxRecordBytes &&
              SkyBoxLayerCloud::kFileBytes <= SkyBoxLayerInfo::kMaxRecordBytes &&
              SkyBoxLayerStarField::kFileBytes <= SkyBoxLayerInfo::kMaxRecordBytes);

namespace {

bool readAngles(CFieldReader& r, CEulerAngles& e) {
    return r.f32(e.pitch) && r.f32(e.heading) && r.f32(e.bank);
}

// The forward axis (third column) of the angles' matrix.
CVector forwardOf(const CEulerAngles& e) {
    CMatrix m;
    m.genMatrix(e);
    return m.getBodyZAxisInInertialSpace();
}

} // namespace

// --- building blocks ---------------------------------------------------------------------

bool SkyBoxLayerCommon::LoadBinary(CFieldReader& r) {
    // The texture name waits in a local until the whole record has been accepted; the other fields
    // are written directly, so a failed read can leave them partly filled.
    char name[kTextureNameSize];
    if (!r.name(name, kTextureNameSize) || !r.name(materialName, kMaterialNameSize) || !r.f32(baseOpacity) ||
        !r.f32(fogAmount))
        return false;
    // The opacity becomes an alpha byte (255 x opacity) when stars and quads
    // are coloured: a value that is no number drops the layer, any other is
    // held to [0, 1].
    if (!std::isfinite(baseOpacity)) return false;
    baseOpacity = std::clamp(baseOpacity, 0.0f, 1.0f);
    SetTextureName(name);
    return true;
}

void SkyBoxLayerCommon::SetTextureName(const char* name) {
    // The reader terminates names within 64 bytes, so the texture's 63
    // characters always hold them.
    std::snprintf(texture.name, sizeof(texture.name), "%s", name ? name : "");
    texture.slotIndex = 0;
}

// Gives back the reference and clears the pointer, so a second call does nothing.
void SkyBoxLayerCommon::dropMaterial() {
    if (material) CMaterialCache::removeReference(material);
    material = nullptr;
}

// Can be called again: the old material is released before the empty-name test, so a layer without
// a material name ends up with none.
void SkyBoxLayerCommon::Cache() {
    if (texture.name[0]) CMini3D::cacheTextureUngracefully(&texture);
    dropMaterial();
    if (!materialName[0]) return;
    char name[kMaterialNameSize];
    std::snprintf(name, sizeof(name), "%s", materialName);
    // Cuts the extension, but leaves a dot that belongs to a folder: "sky/day.mat" becomes
    // "sky/day", while "sky.v2/day" stays whole.
    char* dot = std::strrchr(name, '.');
    if (dot && !std::strpbrk(dot, "\\/")) *dot = 0;
    DynamicString error;
    material = CMaterialCache::loadByName(name, 1, error);
    if (material) material->cacheUngracefully();
}

bool SkyBoxLayerSpinning::LoadBinary(CFieldReader& r) {
    return readAngles(r, initial) && r.vec(rate);
}

// Wrapping keeps the angles small however long the sky runs: a heading of 3.1 turned by 0.1 goes
// on from about -3.083 instead of 3.2.
void SkyBoxLayerSpinning::Process(float dt) {
    current.pitch = wrapPi(current.pitch + rate.x * dt);
    current.heading = wrapPi(current.heading + rate.y * dt);
    current.bank = wrapPi(current.bank + rate.z * dt);
}

bool SkyBoxLayerPosition::LoadBinary(CFieldReader& r) {
    return r.vec(position);
}

bool SkyBoxLayerTranslating::LoadBinary(CFieldReader& r) {
    return r.vec(start) && r.vec(velocity) && r.f32(radius);
}

// Drifts the layer in a straight line and, once it is horizontally farther than radius from the
// camera, puts it back on the opposite side to cross again.
void SkyBoxLayerTranslating::Process(float dt) {
    current += velocity * dt;
    const float across = std::sqrt(current.x * current.x + current.z * current.z);
    if (!(across > radius)) return;
    const float speed = velocity.length();
    // Without a velocity there is no direction to go back along, so the layer stays where it is.
    if (speed == 0.0f) return;
    const CVector direction = velocity * (1.0f / speed);
    const float flat = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    // Dividing by flat makes the horizontal part of the step as long as the radius, and the small
    // constant keeps it just inside. With velocity (3, 4, 0) and radius 60 the direction is (0.6,
    // 0.8, 0) and flat is 0.6, so x becomes about -60. The start's x and z play no part, so from
    // here on the path runs through the camera's vertical axis.
    current = direction * -(radius / flat - 0.00001f);
    // The climb gathered on the way is dropped, or the layer would come back at another height
    // after each crossing.
    current.y = start.y;
}

bool SkyBoxLayerWorldRotating::LoadBinary(CFieldReader& r) {
    return readAngles(r, initial) && r.vec(rate) && r.f32(distance);
}

// Position is derived from the angles and has to be renewed after each change to them, which is
// why ReInit and Process both end here.
void SkyBoxLayerWorldRotating::place() {
    position = forwardOf(current) * distance;
}

void SkyBoxLayerWorldRotating::ReInit() {
    current = initial;
    place();
}

void SkyBoxLayerWorldRotating::Process(float dt) {
    current.pitch += rate.x * dt;
    current.heading += rate.y * dt;
    current.bank += rate.z * dt;
    place();
}

bool SkyBoxLayerFading::LoadBinary(CFieldReader& r) {
    return r.f32(fadeDistance);
}

// Falls in a straight line from 1 at the centre to 0 at fadeDistance: with a fadeDistance of 200,
// a distance of 50 gives 0.75. The comparison comes first, so a fadeDistance of 0 gives 0 and is
// not divided by.
void SkyBoxLayerFading::Update(float distance) {
    opacity = distance >= fadeDistance ? 0.0f : 1.0f - distance / fadeDistance;
}

// A model layer without a model name counts as a failed read.
bool SkyBoxLayerUsingModel::LoadBinary(CFieldReader& r) {
    return r.name(modelName, kNameSize) && modelName[0] != 0;
}

// The new reference is taken before the old one is released, so reloading the same model does not
// give up its last reference in between. A failed load leaves model null, and Draw then does
// nothing.
void SkyBoxLayerUsingModel::Cache() {
    CModel* const previous = model;
    DynamicString error;
    model = CModelCache::load(modelName, error, nullptr);
    if (model) model->cache();
    if (previous) CModelCache::removeReference(previous);
}

void SkyBoxLayerUsingModel::resetModelPtr() {
    if (model) CModelCache::removeReference(model);
    model = nullptr;
}

// A material or a texture replaces the model's own look and is applied to the first part's mesh
// alone; with neither, the whole model renders itself.
void SkyBoxLayerUsingModel::Draw(textureStruct* texture, CMaterial* material, const CVector& offset,
                                 const CEulerAngles& angles, float opacity) const {
    if (!model) return;
    CMini3D::setOrigin(CMini3D::getViewPosition() + offset);
    CMini3D::blendFlag = 1;
    CMini3D::setOpacity(opacity);
    CMini3D::instance(angles, CVector(0, 0, 0));
    CMesh* firstMesh = model->parts.count > 0 ? model->parts[0].mesh : nullptr;
    if (material) {
        material->select();
        if (firstMesh) firstMesh->render();
    } else if (texture) {
        if (texture->name[0]) CMini3D::texture(texture, 0);
        if (firstMesh) firstMesh->render();
    } else {
        model->render(nullptr);
    }
    // Blending is left off whatever it was before, so a caller that needs the old value must keep
    // it.
    CMini3D::blendFlag = 0;
    CMini3D::instanceRestore();
}

bool SkyBoxLayerSizable::LoadBinary(CFieldReader& r) {
    return r.f32(halfWidth) && r.f32(halfHeight);
}

bool SkyBoxLayerStars::LoadBinary(CFieldReader& r) {
    uint32_t count = 0;
    // The count is read unsigned, so a negative number in the record shows up as a huge one and
    // fails the same test that protects the fixed vertex and index arrays.
    if (!r.u32(count) || count > static_cast<uint32_t>(kMaxStars)) return false;
    starCount = static_cast<int32_t>(count);
    return true;
}

// Packs an opacity into the top byte of a colour. The fraction is cut off, so 0.5 gives 127, or
// 0x7F000000; limiting to 1 first keeps the value within the byte.
uint32_t skyAlphaBits(float opacity) {
    if (!(opacity > 0.0f)) return 0; // NaN too
    return static_cast<uint32_t>(static_cast<int>(255.0f * std::min(opacity, 1.0f))) << 24;
}

// With onlyColour set, just the alpha of existing stars changes, which Draw uses on each call. The
// full form scatters the stars anew and has to run first, since it is what fills the positions and
// indices.
void SkyBoxLayerStars::ReInit(float opacity, bool onlyColour) {
    const uint32_t alpha = skyAlphaBits(opacity);
    for (int i = 0; i < starCount; ++i) {
        SD3DLVertex* v = &vertices[4 * i];
        if (onlyColour) {
            for (int k = 0; k < 4; ++k) v[k].color = (v[k].color & 0x00FFFFFFu) | alpha;
            continue;
        }
        constexpr float kTwoPi = 6.2831855f;
        constexpr float kScale = 1.0f / 2147483648.0f;
        // A random value from 0 to 2^31 is scaled to 0..1, which spreads the azimuth over the full
        // circle and the elevation from 9 to 72 degrees. A value of 2^30 gives azimuth 0 and an
        // elevation of about 40.5 degrees.
        const float azimuth = -3.1415927f + kTwoPi * static_cast<float>(inlineRand()) * kScale;
        const float elevation = 0.15707964f + 1.0995574f * static_cast<float>(inlineRand()) * kScale;
        // The cast to unsigned keeps the remainder from being negative, so the grey lies in 0..254
        // and cannot spill into the neighbouring channels.
        const uint32_t grey = static_cast<uint32_t>(inlineRand()) % 255u;
        const uint32_t colour = alpha | grey << 16 | grey << 8 | grey;
        // A tenth of a degree to each side of the centre, which makes a star about 3.5 units tall
        // at the distance of 1000.
        constexpr float d = 0.0017453294f;
        auto at = [](float theta, float phi) {
            return CVector(std::cos(phi) * std::cos(theta), std::sin(theta),
                           std::sin(phi) * std::cos(theta)) *
                   1000.0f;
        };
        const CVector corners[4] = {at(elevation + d, azimuth + d), at(elevation + d, azimuth - d),
                                    at(elevation - d, azimuth - d), at(elevation - d, azimuth + d)};
        // The four corners share one texture coordinate, so a star takes a single colour from the
        // middle of the texture.
        for (int k = 0; k < 4; ++k)
            v[k] = {corners[k].x, corners[k].y, corners[k].z, 0, colour, 0, 0.5f, 0.5f};
        const int first = 4 * i;
        const int order[6] = {0, 1, 2, 0, 2, 3};
        // Two triangles share the diagonal from corner 0 to corner 2; star 1 gets 4, 5, 6 and 4,
        // 6, 7. The indices are 16 bits wide, so 4 * kMaxStars must not exceed 65536.
        for (int k = 0; k < 6; ++k) indices[6 * i + k] = static_cast<uint16_t>(first + order[k]);
    }
}

// --- layers ------------------------------------------------------------------------------

void SkyBoxLayerInfo::SetFade(float target, float time) {
    // A time of zero, a negative one or NaN is ignored, and a fade already running carries on.
    if (!(time > 0.0f)) return;
    fadeTarget = target;
    fadeTime = time;
    fadeRate = (target - opacity) / time;
}

// A positive fadeTime marks a fade as running; it is not counted down. The end is found by
// reaching the target in the direction of the rate, and opacity is then set to the target exactly:
// at 0.3 with rate -0.25 and dt 0.5 it would reach 0.175, and a target of 0.25 holds it there.
void SkyBoxLayerInfo::ProcessFade(float dt) {
    if (!(fadeTime > 0.0f)) return;
    opacity += fadeRate * dt;
    if ((fadeRate > 0.0f && opacity >= fadeTarget) || (fadeRate < 0.0f && opacity <= fadeTarget)) {
        opacity = fadeTarget;
        fadeTime = 0.0f;
        fadeRate = 0.0f;
    }
}

// Returns 0 for an unknown type. A new layer type needs a case here and in create, and a place in
// the size checks at the top.
int SkyBoxLayerInfo::recordBytes(int32_t type) {
    switch (type) {
    case eSkyLayerDome:
        return SkyBoxLayerDome::kFileBytes;
    case eSkyLayerBillboard:
        return SkyBoxLayerBillboard::kFileBytes;
    case eSkyLayerCloud:
        return SkyBoxLayerCloud::kFileBytes;
    case eSkyLayerStarField:
        return SkyBoxLayerStarField::kFileBytes;
    case eSkyLayerModel:
        return SkyBoxLayerModel::kFileBytes;
    default:
        return 0;
    }
}

// The caller owns the new layer. Null comes back for the same types that recordBytes answers with
// 0.
SkyBoxLayerInfo* SkyBoxLayerInfo::create(int32_t type) {
    switch (type) {
    case eSkyLayerDome:
        return new SkyBoxLayerDome;
    case eSkyLayerBillboard:
        return new SkyBoxLayerBillboard;
    case eSkyLayerCloud:
        return new SkyBoxLayerCloud;
    case eSkyLayerStarField:
        return new SkyBoxLayerStarField;
    case eSkyLayerModel:
        return new SkyBoxLayerModel;
    default:
        return nullptr;
    }
}

void SkyBoxLayerCloud::ReInit() {
    // The base step runs first so that the fade is worked out from the position it leaves; Process
    // keeps the same order.
    SkyBoxLayerOf::ReInit();
    updateFade();
}

void SkyBoxLayerCloud::Process(float dt) {
    SkyBoxLayerOf::Process(dt);
    updateFade();
}

// The sky is drawn around the camera: the distance that fades the cloud is its
// own horizontal offset.
void SkyBoxLayerCloud::updateFade() {
    const CVector& p = translation.current;
    fade.Update(std::sqrt(p.x * p.x + p.z * p.z));
}

void SkyBoxLayerStarField::ReInit() {
    SkyBoxLayerOf::ReInit();
    // Places the stars afresh. The base opacity given here lasts until Draw, which writes the
    // layer's current opacity over it.
    stars.ReInit(common.baseOpacity, false);
}

// --- drawing -----------------------------------------------------------------------------

namespace {

// The renderer's fog values and switch, put back when a layer has drawn.
class CSaveSkyFog {
public:
    CSaveSkyFog()
        : color(CMini3D::getFogColor()), start(CMini3D::fogMin), end(CMini3D::fogMax),
          maxValue(CMini3D::fogMaxValue), flag(CMini3D::fogFlag) {}
    ~CSaveSkyFog() {
        restoreValues();
        // Written after setFog, so the saved switch stands whatever that call does to it.
        CMini3D::fogFlag = flag;
    }
    CSaveSkyFog(const CSaveSkyFog&) = delete;
    CSaveSkyFog& operator=(const CSaveSkyFog&) = delete;

    void restoreValues() const {
        CMini3D::setFog(static_cast<int>(color >> 16 & 255), static_cast<int>(color >> 8 & 255),
                        static_cast<int>(color & 255), start, end, maxValue, true);
    }

    // A layer with a fog amount takes the current fog colour from the camera to
    // the near plane, so the whole layer is tinted by that amount.
    void applyLayerFog(float amount) const {
        // The camera's fog range ends at the near plane, so everything visible lies beyond it and
        // gets the full amount. Zero, a negative amount or NaN turns fog off for the layer.
        if (amount > 0.0f) {
            CMini3D::setFog(static_cast<int>(color >> 16 & 255), static_cast<int>(color >> 8 & 255),
                            static_cast<int>(color & 255), 0.0f, CMini3D::nearClip, amount, true);
            CMini3D::fogFlag = 1;
        } else {
            CMini3D::fogFlag = 0;
        }
    }

private:
    unsigned int color;
    float start, end, maxValue;
    int flag;
};

// The texture on stage 0; a layer without one draws untextured white.
void selectLayerTexture(textureStruct* texture) {
    if (texture && texture->name[0])
        CMini3D::texture(texture, 0);
    else
        CMini3D::selectWhiteTexture(0);
}

// The states of a layer drawn unlit with its own fog, put back afterwards
// (the material states to their defaults).
class CUnlitSkyLayerStates {
public:
    // The member guards are built before this body runs, so they hold the states from before the
    // changes made here.
    explicit CUnlitSkyLayerStates(float fogAmount) {
        CMini3D::setLightEnable(0);
        CMini3D::polyFlag = 0;
        fog.applyLayerFog(fogAmount);
    }
    // The body runs before the members are destroyed, so the guards put their saved values over
    // the defaults set here. Restoring by hand in the other order would lose them.
    ~CUnlitSkyLayerStates() { CMini3D::setDefaultMaterialStates(); }
    CUnlitSkyLayerStates(const CUnlitSkyLayerStates&) = delete;
    CUnlitSkyLayerStates& operator=(const CUnlitSkyLayerStates&) = delete;

private:
    CSaveSkyFog fog;
    CSaveLightEnable lighting;
    CSavePolyType polyType;
};

// A billboard or cloud: the quad unlit, with the layer's fog.
void drawQuadLayer(SkyBoxLayerCommon& common, const CVector& centre, const CEulerAngles& angles,
                   const SkyBoxLayerSizable& size, float opacity) {
    // Has to outlive the DrawQuad call, which leaves polyFlag at a fixed value of its own.
    CUnlitSkyLayerStates states(common.fogAmount);
    SkyBoxLayerInfo::DrawQuad(&common.texture, common.material, centre, angles, size.halfWidth,
                              size.halfHeight, opacity);
}

} // namespace

void SkyBoxLayerStars::Draw(textureStruct* texture, CMaterial* material, float opacity) {
    // Brings the alpha of all the star vertices up to date before they are submitted.
    ReInit(opacity, true);
    CSaveFogEnable fog;
    CSaveBlendEnable blend;
    CMini3D::enableClipping();
    CMini3D::setOrigin(CMini3D::getViewPosition());
    if (material) {
        material->select();
    } else {
        CMini3D::setDefaultMaterialStates();
        selectLayerTexture(texture);
    }
    // Set after the material or texture has been selected, so these values win over what the
    // selection chose.
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::fogFlag = 0;
    CMini3D::polyList(vertices, 4 * starCount, indices, 2 * starCount);
    CMini3D::setDestBlend(0);
}

void SkyBoxLayerInfo::DrawQuad(textureStruct* texture, CMaterial* material, const CVector& centre,
                               const CEulerAngles& angles, float halfWidth, float halfHeight, float opacity) {
    CMini3D::setOrigin(CMini3D::getViewPosition());
    CMatrix m;
    m.genMatrix(angles);
    // The quad's half axes, turned by the angles; the corners are the centre plus or minus each of
    // them.
    const CVector x = m.getBodyXAxisInInertialSpace() * halfWidth;
    const CVector y = m.getBodyYAxisInInertialSpace() * halfHeight;
    // White leaves the texture's colours as they are; the opacity travels in the alpha alone.
    const uint32_t colour = skyAlphaBits(opacity) | 0x00FFFFFFu;
    const CVector corners[4] = {centre + x + y, centre - x + y, centre - x - y, centre + x - y};
    const float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    SD3DLVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i].x, corners[i].y, corners[i].z, 0, colour, 0, uv[i][0], uv[i][1]};
    static const uint16_t kTriangles[6] = {0, 2, 1, 0, 3, 2};
    {
        // The guards end with this inner block, before the fixed states below are set. Those
        // therefore remain after the return, and a caller that wants its own polyFlag back has to
        // guard it, as drawQuadLayer does.
        CSaveARGB constantColour;
        CSaveLightEnable lighting;
        CSaveBlendEnable blend;
        CMini3D::blendFlag = 1;
        CMini3D::setSrcBlend(0);
        CMini3D::setDestBlend(1);
        CMini3D::setLightEnable(0);
        CMini3D::polyFlag = 0;
        CMini3D::enableClipping();
        CMini3D::setTextureClamp(0, 0);
        // Selected after the states above, so a material can still replace them with its own.
        if (material)
            material->select();
        else
            selectLayerTexture(texture);
        CMini3D::polyList(v, 4, kTriangles, 2);
    }
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::enableClipping();
    CMini3D::polyFlag = 0xC0;
}

void SkyBoxLayerDome::Draw() {
    CSaveSkyFog fog;
    CSaveLightEnable lighting;
    CSaveARGB constantColour;
    CSaveBlendEnable blend;
    CSaveMultiTextureBlend multiTexture;
    CSavePolyType polyType;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::enableClipping();
    CMini3D::polyFlag = 0;
    CMini3D::setTextureClamp(0, 0);
    CMini3D::setLightEnable(0);
    fog.applyLayerFog(common.fogAmount);
    // The texture's address is not null even when its name is empty, so a dome draws the first
    // part of its model and does not reach the whole-model branch.
    model.Draw(&common.texture, common.material, position.position, spin.current, opacity);
    CMini3D::setSrcBlend(0);
    CMini3D::setDestBlend(0);
    CMini3D::enableClipping();
    // Still inside the guards' lifetime: the states they saved are put back after these defaults.
    CMini3D::setDefaultMaterialStates();
}

void SkyBoxLayerBillboard::Draw() {
    // Facing the camera, turned in its own plane by the spin.
    CEulerAngles facing = CMini3D::getViewOrientation();
    // Replacing the camera's bank keeps the billboard from rolling with the view. The turn comes
    // from the spin's heading, not from its bank.
    facing.bank = spin.current.heading;
    drawQuadLayer(common, worldRotation.position, facing, size, opacity);
}

void SkyBoxLayerCloud::Draw() {
    // Lying flat, turned about the vertical by the spin.
    const CEulerAngles flat(-1.5707964f, spin.current.heading, 0.0f);
    // The two fades multiply: a layer at 0.8 that is halfway to its fade distance is drawn at 0.4.
    drawQuadLayer(common, translation.current, flat, size, opacity * fade.opacity);
}

void SkyBoxLayerStarField::Draw() {
    stars.Draw(&common.texture, common.material, opacity);
}

void SkyBoxLayerModel::Cache() {
    // The common part is not cached: the model keeps its own materials.
    opacity = common.baseOpacity;
    model.Cache();
}

void SkyBoxLayerModel::Draw() {
    CUnlitSkyLayerStates states(common.fogAmount);
    // The null texture lets a layer without a material reach the branch that renders the whole
    // model with its own materials.
    model.Draw(nullptr, common.material, translation.current, spin.current, opacity);
}
