// The sky box's layers: reading, re-initialising and animating them.

#include "world/skybase.h"

#include <cmath>
#include <cstdio>

#include "core/mathutil.h"
#include "world/portal_local.h"

static_assert(SkyBoxLayerCommon::kFileBytes + SkyBoxLayerUsingModel::kFileBytes +
                  SkyBoxLayerSpinning::kFileBytes + SkyBoxLayerTranslating::kFileBytes ==
              SkyBoxLayerInfo::kMaxRecordBytes);

namespace {

bool readAngles(CSetReader& r, CEulerAngles& e) {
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

bool SkyBoxLayerCommon::LoadBinary(CSetReader& r) {
    return r.name(textureName, kTextureNameSize) && r.name(materialName, kMaterialNameSize) &&
           r.f32(baseOpacity) && r.f32(fogAmount);
}

void SkyBoxLayerCommon::SetTextureName(const char* name) {
    std::snprintf(textureName, sizeof(textureName), "%s", name ? name : "");
}

bool SkyBoxLayerSpinning::LoadBinary(CSetReader& r) {
    return readAngles(r, initial) && r.vec(rate);
}

void SkyBoxLayerSpinning::Process(float dt) {
    current.pitch = wrapPi(current.pitch + rate.x * dt);
    current.heading = wrapPi(current.heading + rate.y * dt);
    current.bank = wrapPi(current.bank + rate.z * dt);
}

bool SkyBoxLayerPosition::LoadBinary(CSetReader& r) {
    return r.vec(position);
}

bool SkyBoxLayerTranslating::LoadBinary(CSetReader& r) {
    return r.vec(start) && r.vec(velocity) && r.f32(radius);
}

void SkyBoxLayerTranslating::Process(float dt) {
    current += velocity * dt;
    const float across = std::sqrt(current.x * current.x + current.z * current.z);
    if (!(across > radius)) return;
    const float speed = velocity.length();
    if (speed == 0.0f) return;
    const CVector direction = velocity * (1.0f / speed);
    const float flat = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    current = direction * -(radius / flat - 0.00001f);
    current.y = start.y;
}

bool SkyBoxLayerWorldRotating::LoadBinary(CSetReader& r) {
    return readAngles(r, initial) && r.vec(rate) && r.f32(distance);
}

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

bool SkyBoxLayerFading::LoadBinary(CSetReader& r) {
    return r.f32(fadeDistance);
}

void SkyBoxLayerFading::Update(float distance) {
    opacity = distance >= fadeDistance ? 0.0f : 1.0f - distance / fadeDistance;
}

bool SkyBoxLayerUsingModel::LoadBinary(CSetReader& r) {
    return r.name(modelName, kNameSize) && modelName[0] != 0;
}

bool SkyBoxLayerSizable::LoadBinary(CSetReader& r) {
    return r.f32(halfWidth) && r.f32(halfHeight);
}

bool SkyBoxLayerStars::LoadBinary(CSetReader& r) {
    uint32_t count = 0;
    if (!r.u32(count) || count > static_cast<uint32_t>(kMaxStars)) return false;
    starCount = static_cast<int32_t>(count);
    return true;
}

void SkyBoxLayerStars::ReInit(float opacity, bool onlyColour) {
    const uint32_t alpha = static_cast<uint32_t>(static_cast<int>(255.0f * opacity)) << 24;
    for (int i = 0; i < starCount; ++i) {
        SSkyStarVertex* v = &vertices[4 * i];
        if (onlyColour) {
            for (int k = 0; k < 4; ++k) v[k].color = (v[k].color & 0x00FFFFFFu) | alpha;
            continue;
        }
        constexpr float kTwoPi = 6.2831855f;
        constexpr float kScale = 1.0f / 2147483648.0f;
        const float azimuth = -3.1415927f + kTwoPi * static_cast<float>(inlineRand()) * kScale;
        const float elevation = 0.15707964f + 1.0995574f * static_cast<float>(inlineRand()) * kScale;
        const uint32_t grey = static_cast<uint32_t>(inlineRand()) % 255u;
        const uint32_t colour = alpha | grey << 16 | grey << 8 | grey;
        constexpr float d = 0.0017453294f;
        auto at = [](float theta, float phi) {
            return CVector(std::cos(phi) * std::cos(theta), std::sin(theta),
                           std::sin(phi) * std::cos(theta)) *
                   1000.0f;
        };
        const CVector corners[4] = {at(elevation + d, azimuth + d), at(elevation + d, azimuth - d),
                                    at(elevation - d, azimuth - d), at(elevation - d, azimuth + d)};
        for (int k = 0; k < 4; ++k) v[k] = {corners[k], colour, 0.5f, 0.5f};
        const int first = 4 * i;
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) indices[6 * i + k] = static_cast<uint16_t>(first + order[k]);
    }
}

// --- layers ------------------------------------------------------------------------------

void SkyBoxLayerInfo::SetFade(float target, float time) {
    if (!(time > 0.0f)) return;
    fadeTarget = target;
    fadeTime = time;
    fadeRate = (target - opacity) / time;
}

void SkyBoxLayerInfo::ProcessFade(float dt) {
    if (!(fadeTime > 0.0f)) return;
    opacity += fadeRate * dt;
    if ((fadeRate > 0.0f && opacity >= fadeTarget) || (fadeRate < 0.0f && opacity <= fadeTarget)) {
        opacity = fadeTarget;
        fadeTime = 0.0f;
        fadeRate = 0.0f;
    }
}

int SkyBoxLayerInfo::recordBytes(int32_t type) {
    switch (type) {
    case eSkyLayerDome:
        return SkyBoxLayerCommon::kFileBytes + SkyBoxLayerPosition::kFileBytes +
               SkyBoxLayerUsingModel::kFileBytes + SkyBoxLayerSpinning::kFileBytes;
    case eSkyLayerBillboard:
        return SkyBoxLayerCommon::kFileBytes + SkyBoxLayerSpinning::kFileBytes +
               SkyBoxLayerWorldRotating::kFileBytes + SkyBoxLayerSizable::kFileBytes;
    case eSkyLayerCloud:
        return SkyBoxLayerCommon::kFileBytes + SkyBoxLayerSpinning::kFileBytes +
               SkyBoxLayerTranslating::kFileBytes + SkyBoxLayerFading::kFileBytes +
               SkyBoxLayerSizable::kFileBytes;
    case eSkyLayerStarField:
        return SkyBoxLayerCommon::kFileBytes + SkyBoxLayerStars::kFileBytes;
    case eSkyLayerModel:
        return SkyBoxLayerCommon::kFileBytes + SkyBoxLayerUsingModel::kFileBytes +
               SkyBoxLayerSpinning::kFileBytes + SkyBoxLayerTranslating::kFileBytes;
    default:
        return 0;
    }
}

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

bool SkyBoxLayerDome::LoadBinary(CSetReader& r) {
    return common.LoadBinary(r) && position.LoadBinary(r) && model.LoadBinary(r) && spin.LoadBinary(r);
}

void SkyBoxLayerDome::ReInit() {
    opacity = common.baseOpacity;
    spin.ReInit();
}

bool SkyBoxLayerBillboard::LoadBinary(CSetReader& r) {
    return common.LoadBinary(r) && spin.LoadBinary(r) && worldRotation.LoadBinary(r) && size.LoadBinary(r);
}

void SkyBoxLayerBillboard::ReInit() {
    opacity = common.baseOpacity;
    spin.ReInit();
    worldRotation.ReInit();
}

void SkyBoxLayerBillboard::Process(float dt) {
    spin.Process(dt);
    worldRotation.Process(dt);
}

bool SkyBoxLayerCloud::LoadBinary(CSetReader& r) {
    return common.LoadBinary(r) && spin.LoadBinary(r) && translation.LoadBinary(r) && fade.LoadBinary(r) &&
           size.LoadBinary(r);
}

void SkyBoxLayerCloud::ReInit() {
    opacity = common.baseOpacity;
    spin.ReInit();
    translation.ReInit();
    // The sky is drawn around the camera: the distance that fades the cloud is
    // its own horizontal offset.
    const CVector& p = translation.current;
    fade.Update(std::sqrt(p.x * p.x + p.z * p.z));
}

void SkyBoxLayerCloud::Process(float dt) {
    spin.Process(dt);
    translation.Process(dt);
    const CVector& p = translation.current;
    fade.Update(std::sqrt(p.x * p.x + p.z * p.z));
}

bool SkyBoxLayerStarField::LoadBinary(CSetReader& r) {
    return common.LoadBinary(r) && stars.LoadBinary(r);
}

void SkyBoxLayerStarField::ReInit() {
    opacity = common.baseOpacity;
    stars.ReInit(common.baseOpacity, false);
}

bool SkyBoxLayerModel::LoadBinary(CSetReader& r) {
    return common.LoadBinary(r) && model.LoadBinary(r) && spin.LoadBinary(r) && translation.LoadBinary(r);
}

void SkyBoxLayerModel::ReInit() {
    opacity = common.baseOpacity;
    translation.ReInit();
    spin.ReInit();
}

void SkyBoxLayerModel::Process(float dt) {
    spin.Process(dt);
    translation.Process(dt);
}
