// The attraction meter, the lure stats and the gift card.

#include "ui/hud_attraction.h"

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "game/game.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "ui/hud_meters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Draws three HUD elements: a flickering attraction meter, a panel with the lure's distance and
// depth, and a gift card that spins in, holds and fades out. Each takes its starting state from
// reset and its texture from cache, after which the process steps move the animation and render
// draws from the current values. The meter and the stats show only while the player's angler is in
// suitable states and no menu covers the HUD. The gift card instead waits for a flag on the angler
// and then runs through its own phases.
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The atlas of the three is 512 by 256 texels; cells are given in texels.
constexpr float kAtlasWidth = 512.0f, kAtlasHeight = 256.0f;

// Turns texel edges into texture coordinates: a left edge of 307 becomes 307 / 512, about 0.6, and
// a top edge of 122 becomes 122 / 256, about 0.48.
void setAtlasCell(CHUDPoly& p, float left, float top, float right, float bottom) {
    p.leftU = left / kAtlasWidth, p.topV = top / kAtlasHeight;
    p.rightU = right / kAtlasWidth, p.bottomV = bottom / kAtlasHeight;
}

void cacheNamed(textureStruct& texture, const char* name) {
    texture.setName(name);
    CMini3D::cacheTextureUngracefully(&texture);
}

// The player angler while nothing covers the HUD and it is in one of the
// given states; null otherwise.
CAngler* anglerIn(std::initializer_list<CAngler::EAnglerState> states) {
    CAngler* angler = hudPlayerAngler();
    if (!angler || hudCoveredByMenu()) return nullptr;
    for (CAngler::EAnglerState s : states)
        if (angler->getState() == s) return angler;
    return nullptr;
}

} // namespace

// --- the attraction meter --------------------------------------------------------------------------

void HUDAttractionMeter::reset() {
    CHudElement::reset();
    // Without a game the mode counts as none, which leaves the meter enabled.
    const int mode = gGame ? gGame->getGameMode() : eGameModeNone;
    enabled = mode == eGameModeNone || mode == eGameModeQuick;
    wobbleSpeed = 0.25f;
    wobble = 0.0f;
}

void HUDAttractionMeter::process(float dt) {
    CAngler* angler = hudPlayerAngler();
    if (!angler || angler->getState() != CAngler::eAnglerReeling) return;
    const float a = angler->attractionMeter;
    const bool going = angler->fishOnLure;
    const float amplitude = going ? 0.15f : 0.06f, gain = going ? 2.5f : 1.0f;
    // The floor of 0.05 keeps the limit above zero, so the clamp's bounds stay in order even for a
    // zero or negative meter. At 0.5 the limit is 0.03 without a fish on the lure and 0.075 with
    // one.
    const float limit = amplitude * std::max(a, 0.05f);
    wobble = std::clamp(wobble + gain * a * dt * wobbleSpeed, -limit, limit);
    // Turns at its limit, so the flicker runs back and forth.
    if (std::fabs(wobble) == limit) wobbleSpeed = -wobbleSpeed;
}

bool HUDAttractionMeter::cache(String&, CStrList&) {
    cacheNamed(atlasTexture, kHudAtlasName);
    return true;
}

void HUDAttractionMeter::render() {
    CAngler* angler = anglerIn({CAngler::eAnglerReeling});
    if (!angler) return;
    const bool going = angler->fishOnLure;
    // With a fish on the lure the glow rests at a fixed 0.65 and ignores the meter's value, which
    // then only drives the wobble.
    const float shown = going ? 0.65f : angler->attractionMeter;
    const SHudSafeArea area = getHudSafeArea();
    // Sizes scale from a layout 720 wide: an area 1440 wide makes the 49-texel cell 98 across. The
    // top lies two sides above the area's bottom, leaving one side free beneath the meter.
    const float unit = area.width() / 720.0f, side = 49.0f * unit;
    const float left = area.x1 + 0.015f * area.width(), top = area.y2 - 2.0f * side;
    const auto layer = [&](float cellLeft, uint32_t colour) {
        meterPoly.reset();
        meterPoly.x = left, meterPoly.y = top, meterPoly.width = side, meterPoly.height = side;
        meterPoly.horizontalAlignment = meterPoly.verticalAlignment = CHUDPoly::kAlignStart;
        setAtlasCell(meterPoly, cellLeft, 122.0f, cellLeft + 49.0f, 171.0f);
        meterPoly.texture = &atlasTexture;
        meterPoly.colour = colour;
        meterPoly.draw(ePolyBlendAlpha, eClampNone);
    };
    // The clamp keeps the wobble from pushing the alpha outside its byte: 0.65 + 0.1 gives 191,
    // which is then shifted into the top eight bits.
    const uint32_t glowAlpha = static_cast<uint32_t>(255.0f * std::clamp(shown + wobble, 0.0f, 1.0f));
    // The layers blend over one another, so their order matters: the glow goes between the two
    // cells drawn at full alpha.
    layer(307.0f, kWhite);
    layer(going ? 457.0f : 357.0f, glowAlpha << 24 | 0xFFFFFFu);
    layer(407.0f, kWhite);
}

// --- the lure stats -----------------------------------------------------------------------------

void HUDLureStats::reset() {
    CHudElement::reset();
    enabled = !gGame || (gGame->getGameMode() != eGameModeRace && !gGame->isMenuLevel());
}

bool HUDLureStats::cache(String&, CStrList&) {
    cacheNamed(atlasTexture, kHudAtlasName);
    return true;
}

void HUDLureStats::render() {
    if (!anglerIn({CAngler::eAnglerReeling, CAngler::eAnglerFighting})) return;
    CBitFont* font = gMenuTextFont;
    if (!font) return;
    const SHudSafeArea area = getHudSafeArea();
    const float w = area.width(), h = area.height();
    // The size has to be set before the labels are measured, since the panel's width and both
    // columns derive from those widths.
    font->setFontSize(h / 80.0f);
    const float wd = font->getTextWidth("Distance"), wp = font->getTextWidth("Depth");

    const float panelWidth = 0.06f * w + wd + wp;
    panelPoly.reset();
    panelPoly.x = area.x1, panelPoly.y = area.y1;
    // The factor is the cell's height over its width, 52 / 191, so the panel art keeps its
    // proportions.
    panelPoly.width = panelWidth, panelPoly.height = 0.272251308f * panelWidth;
    panelPoly.horizontalAlignment = panelPoly.verticalAlignment = CHUDPoly::kAlignStart;
    setAtlasCell(panelPoly, 308.0f, 64.0f, 499.0f, 116.0f);
    panelPoly.texture = &atlasTexture;
    panelPoly.colour = kWhite;
    panelPoly.draw(ePolyBlendAlpha, eClampNone);

    // Margins and the gap between columns are each 0.02 of the width. With w 1000, wd 80 and wp
    // 50, the panel is 190 wide and the column centres lie 60 and 145 from its left edge.
    const float distanceX = area.x1 + 0.02f * w + wd / 2.0f;
    const float depthX = area.x1 + 0.04f * w + wd + wp / 2.0f;
    font->drawTextC(distanceX, area.y1 + 0.025f * h, 0xFFFFBA00u, 0, "Distance");
    font->drawTextC(depthX, area.y1 + 0.025f * h, 0xFFFFBA00u, 0, "Depth");
    // A lure above the surface reads 0 feet deep until the casting game
    // writes the depth again.
    if (g_iDepth < 0) g_iDepth = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%dft", g_iDistance);
    font->drawTextC(distanceX, area.y1 + 0.065f * h, kWhite, 0, text);
    std::snprintf(text, sizeof text, "%dft", g_iDepth);
    font->drawTextC(depthX, area.y1 + 0.065f * h, kWhite, 0, text);
    font->flush();
}

// --- the gift card ------------------------------------------------------------------------------

void HUDGiftCard::reset() {
    CHudElement::reset();
    enabled = false;
}

// Each pair of calls gives a start value, then a target to move towards. The scale's progress
// decides in process when the spin may end.
void HUDGiftCard::restartFadeIn() {
    enabled = true;
    phase = ePhaseSpinIn;
    setScale(0.0f, 0.0f);
    setScale(1.0f, 2.5f);
    setOpacity(0.0f, 0.0f);
    setOpacity(1.0f, 2.0f);
    setBank(1.7f, 0.0f);
    setBank(0.3f, 2.0f);
    spin = 0.0f;
}

void HUDGiftCard::processInput(float dt) {
    CHudElement::processInput(dt);
    // The flag is looked at only while the card is hidden, so a request raised during a showing
    // waits for its end. Clearing it afterwards makes one request give one showing.
    if (enabled) return;
    CAngler* angler = hudPlayerAngler();
    if (angler && angler->giftCardShown) {
        restartFadeIn();
        angler->giftCardShown = false;
    }
}

void HUDGiftCard::process(float dt) {
    CHudElement::process(dt);
    switch (phase) {
    case ePhaseSpinIn:
        // The bank is the spin's step per frame.
        if (getScale() <= 0.97f) {
            spin += getBank();
            break;
        }
        {
            // Once the card is nearly full size it completes its current turn before stopping
            // upright. With 0.283 left and a step of 0.3, the step shrinks to 0.253, leaving 0.03;
            // the next frame finds that below 0.07 and snaps the spin to zero.
            const float r = std::fmod(spin, kTwoPi);
            if (r == 0.0f || kTwoPi - r < 0.07f) {
                setBank(0.0f, 0.0f);
                spin = 0.0f;
                holdTimer = 3.0f;
                phase = ePhaseHold;
                break;
            }
            if (kTwoPi - r < getBank()) setBank(kTwoPi - r - 0.03f, 0.0f);
            spin += getBank();
        }
        break;
    case ePhaseHold:
        // Stopping at exactly zero is what lets the equality test below end the hold.
        holdTimer = std::max(holdTimer - dt, 0.0f);
        if (holdTimer == 0.0f) {
            setOpacity(0.0f, 1.0f);
            phase = ePhaseFadeOut;
        }
        break;
    case ePhaseFadeOut:
        // Disabling the card also lets processInput accept the next request.
        if (getOpacity() == 0.0f) enabled = false;
        break;
    }
}

bool HUDGiftCard::cache(String&, CStrList&) {
    cacheNamed(cardTexture, "world\\giftcard_diff.tga");
    return true;
}

void HUDGiftCard::render() {
    if (!enabled || hudCoveredByMenu()) return;
    const SHudSafeArea area = getHudSafeArea();
    const float w = area.width(), h = area.height();
    const float cardWidth = 0.28f * w * getScale();
    CHUDPoly p;
    // The left edge depends on the current width, so the card grows evenly about the centre: in an
    // area 1000 wide starting at 0 it lies at 430 at half scale and 360 at full. The top edge
    // stays put, so growth in height goes downwards.
    p.x = std::floor(area.x1 + w / 2.0f - cardWidth / 2.0f);
    p.y = std::floor(area.y1 + yDepthPercent * h / 100.0f);
    p.width = cardWidth, p.height = 0.598825812f * cardWidth;
    // The factor is the v span below over the u span, 0.59765625 / 0.998046875, which keeps a
    // square texture's image undistorted.
    p.horizontalAlignment = p.verticalAlignment = CHUDPoly::kAlignStart;
    p.leftU = 0.0f, p.topV = 0.001953125f, p.rightU = 0.998046875f, p.bottomV = 0.599609375f;
    p.texture = &cardTexture;
    p.colour = static_cast<uint32_t>(255.0f * getOpacity()) << 24 | 0xFFFFFFu;
    p.bank = spin;
    p.SetBankCenter(true);
    p.draw(ePolyBlendAlpha, eClampNone);
}
