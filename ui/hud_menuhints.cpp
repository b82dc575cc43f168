// The front end's HUD elements: button hints, the level-selection title bar and
// the aquarium's information.

#include "ui/hud_menuhints.h"

#include <algorithm>
#include <cmath>

#include "core/qestring.h"
#include "game/game.h"
#include "platform/controls.h"
#include "render/font.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "ui/hud_tournament.h"
#include "ui/overlay.h"

namespace {

// These textures are file-level because the static DrawSplitMenuHints needs its picture without an
// element. The aquarium title calls it too, but menuButtonHint is loaded in
// HUDMenuButtonHints::cache, not in HUDAquariumInfo::cache.
textureStruct menuButtonHint = {0, 0, "ui\\trophyintrohud.tga"};
textureStruct levelselectionHintsBackground = {0, 0, "ui\\orvanta_menuButton.tga"};
textureStruct aqTitle = {0, 0, "ui\\trophyRoomTitle.tga"};
textureStruct aqIntroNavHint = {0, 0, "ui\\trophyIntroHud.tga"};
textureStruct aqNavHint = {0, 0, "ui\\trophyHUD.tga"};
textureStruct aqNavHintZoomed = {0, 0, "ui\\trophyHUDZoomed.tga"};

constexpr float kIdleShowTime = 3.0f, kIdleOpaqueTime = 5.0f;

} // namespace

// --- button hints -----------------------------------------------------------------------------

HUDMenuButtonHints::~HUDMenuButtonHints() = default;

void HUDMenuButtonHints::DrawSplitMenuHints(float alpha, EHUDMenuButtonHintsMode mode) {
    // Written as a negated test so that a NaN opacity is turned away along with zero and negative
    // ones.
    if (!(alpha > 0.0f)) return;
    const SHudSafeArea area = getHudSafeArea();
    // Sizes are shares of the safe area, so the height is derived from the width to hold each hint
    // at 4:1 on screen. In a 640x480 area h is 0.0667, which makes a hint 128 by 32.
    const float h = 0.2f * 0.25f * area.width() / area.height();
    // The clamp keeps an opacity above 1 from spilling out of the top byte, and the unsigned shift
    // avoids signed overflow. An opacity of 0.5 gives 0x7FFFFFFF.
    const int colour =
        static_cast<int>((static_cast<uint32_t>(std::min(255.0f * alpha, 255.0f)) << 24) | 0xFFFFFFu);
    if (mode == eHUDMenuButtonHintsBoth || mode == eHUDMenuButtonHintsLower)
        drawRectangle(0.2f, h, 0.8f, 1.0f - h, colour, &menuButtonHint, 0.0f, 0.5f, 1.0f, 1.0f);
    // The picture holds both hints, one per half of v. The upper one keeps its place a row above
    // the bottom edge even when it is drawn alone.
    if (mode == eHUDMenuButtonHintsBoth || mode == eHUDMenuButtonHintsUpper)
        drawRectangle(0.2f, h, 0.8f, 1.0f - 2.0f * h, colour, &menuButtonHint, 0.0f, 0.0f, 1.0f, 0.5f);
}

float HUDMenuButtonHints::idleAlpha(float t) {
    if (t < kIdleShowTime) return 0.0f;
    // The hints appear at once at 169/255, about 0.66, and reach 196/255 at 4 s. The square gets
    // to 225 only at 5 s, where the next line takes over with full opacity.
    if (t < kIdleOpaqueTime) return std::min((t + 10.0f) * (t + 10.0f), 225.0f) / 255.0f;
    return 1.0f;
}

void HUDMenuButtonHints::render() {
    DrawSplitMenuHints(idleOnly ? idleAlpha(getMinIdleControlTimer()) : 1.0f, hintsMode);
}

bool HUDMenuButtonHints::cache(String& error, CStrList& warnings) {
    return CMini3D::cacheTexture(&menuButtonHint, error, warnings);
}

void HUDMenuButtonHints::reset() {
    CHudElement::reset();
    enabled = false;
}

// --- level-selection title bar ------------------------------------------------------------------

HUDLevelSelectionHints::~HUDLevelSelectionHints() = default;

void HUDLevelSelectionHints::render() {
    // Without a text the bar is left out as well.
    if (hintText[0] == '\0') return;
    const SHudSafeArea area = getHudSafeArea();
    const float W = area.width(), H = area.height();
    CHUDPoly bar;
    bar.x = area.x1 + 0.3f * W;
    bar.y = area.y1 + 0.9f * H;
    bar.width = 0.4f * W;
    bar.height = 0.1f * H;
    bar.horizontalAlignment = bar.verticalAlignment = CHUDPoly::kAlignStart;
    bar.colour = 0xFFFFFFFFu;
    bar.texture = &levelselectionHintsBackground;
    // The left u is larger than the right one, so the picture is drawn mirrored, with an equal
    // margin of about 0.09 cut from both sides.
    bar.leftU = 0.91015625f;
    bar.topV = 0.0f;
    bar.rightU = 0.08984375f;
    bar.bottomV = 1.0f;
    bar.draw(ePolyBlendAlpha, eClampNone);

    CBitFont* font = gMenuTitleFont;
    if (!font) return;
    // The reputation meter draws with gMenuTitleFont too, so the scale is saved before setFontSize
    // changes it.
    CSaveFontScale keepScale(font);
    // The smaller of the two ratios is used, so a wide screen doesn't inflate the text: 1280x720
    // gives 9 * 1.2 = 10.8.
    font->setFontSize(9.0f * std::min(PIXX / 800.0f, PIXY / 600.0f));
    const float t = font->getTextHeight(hintText);
    // Half the height left over in the bar goes above the text, plus a nudge of 0.01 H, floored to
    // a whole pixel. With H 600, y1 0 and a text 20 high the line is 540 + 6 + 20 = 566. The
    // height must be measured after setFontSize.
    font->drawTextCScreen(std::floor(area.y1 + 0.9f * H + 0.01f * H + (0.1f * H - t) / 2.0f), 0xFFFFFFFFu,
                          0xFF000000u, hintText);
}

bool HUDLevelSelectionHints::cache(String& error, CStrList& warnings) {
    return CMini3D::cacheTexture(&levelselectionHintsBackground, error, warnings);
}

void HUDLevelSelectionHints::reset() {
    CHudElement::reset();
    enabled = false;
}

// --- aquarium information ----------------------------------------------------------------------

HUDAquariumInfo::~HUDAquariumInfo() = default;

void HUDAquariumInfo::render() {
    if (!enabled || hudCoveredByMenu()) return;
    const SHudSafeArea area = getHudSafeArea();
    // As with the button hints, the height follows from the width: a strip across the whole area
    // is 8:1 whatever the screen's shape.
    const float h = 0.125f * area.width() / area.height();
    switch (aquariumMode) {
    case eAquariumTitle:
        drawRectangle(0.8f, h, 0.1f, 0.1f, static_cast<int>(0xFFFFFFFFu), &aqTitle);
        HUDMenuButtonHints::DrawSplitMenuHints(1.0f, eHUDMenuButtonHintsBoth);
        break;
    case eAquariumNavigate:
        drawRectangle(1.0f, h, 0.0f, 1.0f - h, static_cast<int>(0xFFFFFFFFu), &aqNavHint);
        break;
    case eAquariumZoomed:
        drawRectangle(1.0f, h, 0.0f, 1.0f - h, static_cast<int>(0xFFFFFFFFu), &aqNavHintZoomed);
        break;
    default:
        break;
    }
}

bool HUDAquariumInfo::cache(String& error, CStrList& warnings) {
    // Outside the aquarium this reports success with nothing loaded, so a level without these
    // pictures doesn't fail.
    if (!gGame || gGame->getGameMode() != eGameModeAquarium) return true;
    textureStruct* const textures[] = {&aqTitle, &aqIntroNavHint, &aqNavHint, &aqNavHintZoomed};
    for (textureStruct* t : textures)
        if (!CMini3D::cacheTexture(t, error, warnings)) return false;
    return true;
}

void HUDAquariumInfo::reset() {
    CHudElement::reset();
    enabled = false;
}
