// The game base's full-screen elements that belong to no actor: the cinematic
// letterbox bars, the television safe area and the brightness correction.

#include "entity/game_base.h"

#include "render/mini3d.h"

#include <algorithm>
#include <cmath>

float gameBrightness = 0.5f;

namespace {

constexpr float kLetterboxSlideSeconds = 0.35f;
constexpr float kSafeAreaWidth = 0.95f;
constexpr float kSafeAreaHeight = 0.84f;
constexpr float kBrightnessDeadBand = 0.05f;
constexpr int kDestBlendNone = 0;
constexpr int kDestBlendAdd = 1;      // brightens
constexpr int kDestBlendSubtract = 5; // darkens

struct SWindow {
    int x1, y1, x2, y2;
    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
};

SWindow window() {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    return {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2)};
}

} // namespace

void CGameBase::setLetterboxMode(int mode) {
    letterboxMode = mode;
    allowHeroDamage = mode == 0;
    allowEnemyAttack = mode == 0;
    heroControlsDisabled = mode != 0;
}

void CGameBase::renderLetterbox() {
    const SWindow w = window();
    const float step = clampedFrameTime / kLetterboxSlideSeconds;
    letterboxAmount = std::clamp(letterboxAmount + (letterboxMode != 0 ? step : -step), 0.0f, 1.0f);
    const int thickness = getLetterboxBorderThickness();
    if (thickness < 1) return;
    CMini3D::setARGB(0xFF000000u);
    CMini3D::boxFill(w.x1, w.y1, w.x2 - 1, w.y1 + thickness - 1);
    CMini3D::boxFill(w.x1, w.y2 - thickness, w.x2 - 1, w.y2 - 1);
}

int CGameBase::getLetterboxBorderThickness() {
    if (letterboxAmount <= 0.0f) return 0;
    return static_cast<int>(letterboxAmount * static_cast<float>(getMaxLetterboxBorderThickness()));
}

int CGameBase::getMaxLetterboxBorderThickness() {
    // The bars leave a picture half as high as it is wide (the width stretched
    // by 4/3 on a wide screen).
    const float stretch = CMini3D::wideScreenFlag ? 4.0f / 3.0f : 1.0f;
    const SWindow w = window();
    const float border =
        (static_cast<float>(w.height()) - stretch * static_cast<float>(w.width()) / 2.0f) * 0.5f;
    return static_cast<int>(std::max(0.0f, border));
}

int CGameBase::getSafeAreaSizeX() {
    return static_cast<int>(kSafeAreaWidth * static_cast<float>(window().width()));
}

int CGameBase::getSafeAreaSizeY() {
    return static_cast<int>(kSafeAreaHeight * static_cast<float>(window().height()));
}

int CGameBase::getSafeAreaBorderX() {
    return (window().width() - getSafeAreaSizeX()) / 2;
}

int CGameBase::getSafeAreaBorderY() {
    return (window().height() - getSafeAreaSizeY()) / 2;
}

void CGameBase::renderSafeArea() {
    const unsigned int colour = CMini3D::constantColorARGB;
    const int blend = CMini3D::blendFlag;
    CMini3D::setARGB(0xFFFF0000u);
    CMini3D::blendFlag = 0;
    const SWindow w = window();
    const int bx = getSafeAreaBorderX(), by = getSafeAreaBorderY();
    for (int i = 0; i < 3; ++i) CMini3D::boxOutline(bx - i, by - i, w.width() - bx + i, w.height() - by + i);
    CMini3D::blendFlag = blend;
    CMini3D::setARGB(colour);
}

void CGameBase::renderBrightness() {
    const float b = gameBrightness;
    if (std::fabs(b - 0.5f) <= kBrightnessDeadBand) return;
    CMini3D::setDefaultMaterialStates();
    float amount;
    if (b > 0.5f) {
        CMini3D::setDestBlend(kDestBlendAdd);
        amount = b - 0.5f;
    } else {
        CMini3D::setDestBlend(kDestBlendSubtract);
        amount = 0.5f - b;
    }
    const unsigned int g = static_cast<unsigned int>(63.0f * amount);
    const unsigned int colour = 0xFF000000u | g << 16 | g << 8 | g;
    const float right = static_cast<float>(PIXX), bottom = static_cast<float>(PIXY);
    const SD3DTLVertex quad[4] = {{0.0f, 0.0f, 1.0f, 1.0f, colour, 0, 0.0f, 0.0f},
                                  {right, 0.0f, 1.0f, 1.0f, colour, 0, 1.0f, 0.0f},
                                  {right, bottom, 1.0f, 1.0f, colour, 0, 1.0f, 1.0f},
                                  {0.0f, bottom, 1.0f, 1.0f, colour, 0, 0.0f, 1.0f}};
    const unsigned short triangles[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::selectWhiteTexture(0);
    CMini3D::blendFlag = 1;
    CMini3D::polyList(quad, 4, triangles, 2);
    CMini3D::setDestBlend(kDestBlendNone);
    CMini3D::blendFlag = 0;
}
