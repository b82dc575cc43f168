// The fishing meters.

#include "ui/hud_meters.h"

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "core/qestring.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "render/font.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "ui/InGameMenu.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// --- shared by the HUD's fishing elements -----------------------------------------------------

CAngler* hudPlayerAngler() {
    // The lookup runs only while gPlayerAngler is null and its result is kept there. With an empty
    // first hero slot the answer is null and the next call tries again.
    if (!gPlayerAngler && gHeroList[0])
        gPlayerAngler = static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    return gPlayerAngler;
}

// The common gate of the meters: null means draw nothing this frame. A non-null result also proves
// that gGame is set, which is why the render methods use gGame without testing it.
CAngler* hudMeterAngler() {
    if (!gGame || gGame->isMenuLevel() || hudCoveredByMenu()) return nullptr;
    return hudPlayerAngler();
}

namespace {

// One atlas polygon as the meters draw it: blend mode 1, clamp mode 0.
struct SMeterPoly {
    float x, y, width, height;
    // These decide what x and y mean: the middle of the polygon with kCentre, its left or top edge
    // with kStart.
    int horizontal, vertical;
    float leftU, topV, rightU, bottomV;
    uint32_t colour;
};

// A null texture is used for the plain coloured parts, the stamina squares and the reputation
// fill.
void drawMeterPoly(textureStruct* texture, const SMeterPoly& m) {
    CHUDPoly p;
    p.x = m.x, p.y = m.y, p.width = m.width, p.height = m.height;
    p.horizontalAlignment = m.horizontal, p.verticalAlignment = m.vertical;
    p.leftU = m.leftU, p.topV = m.topV, p.rightU = m.rightU, p.bottomV = m.bottomV;
    p.colour = m.colour;
    p.texture = texture;
    p.draw(ePolyBlendAlpha, eClampNone);
}

constexpr int kCentre = CHUDPoly::kAlignCentre, kStart = CHUDPoly::kAlignStart;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Each meter has a texture of its own, but all are given the same atlas name. The result is
// constant, so the cache methods built on this never report a failure through their own arguments.
bool cacheAtlas(textureStruct& texture) {
    texture.setName(kHudAtlasName);
    CMini3D::cacheTextureUngracefully(&texture);
    return true;
}

} // namespace

// --- line tension -------------------------------------------------------------------------------

bool HUDLineTensionMeter::cache(String&, CStrList&) {
    return cacheAtlas(texture);
}

void HUDLineTensionMeter::render() {
    CAngler* angler = hudMeterAngler();
    if (!angler) return;
    const CAngler::EAnglerState s = angler->getState();
    if (s != CAngler::eAnglerFighting && s != CAngler::eAnglerSnagged) return;
    CFishingRod* rod = angler->GetFishingRod();
    // Without a rod the marker rests at the bottom of the gauge.
    const float tension = rod ? rod->getLineTension() : 0.0f;
    const SHudSafeArea a = getHudSafeArea();
    const float w = a.width(), h = a.height();

    // The width is taken from the height to keep the picture's proportions on any screen. The
    // position is the gauge's centre, hence the half sizes added to the left margin and taken from
    // the bottom one.
    const float gaugeH = 0.33f * h, gaugeW = 0.20673077f * gaugeH;
    const float gaugeX = a.x1 + 0.015f * w + gaugeW / 2.0f;
    const float gaugeY = a.y2 - 0.043f * h - gaugeH / 2.0f;
    drawMeterPoly(&texture, {gaugeX, gaugeY, gaugeW, gaugeH, kCentre, kCentre, 0.00390625f, 0.0078125f,
                             0.087890625f, 0.8203125f, kWhite});
    // Not clamped: a tension beyond 0..1 moves the marker past the gauge.
    const float markerH = 0.038076923f * h, markerW = 1.03f * 2.2916667f * markerH;
    // Screen y grows downwards, so more tension means a smaller y. With h 480 the gauge is 158.4
    // high: tension 0 puts the marker 11 above its bottom edge, and tension 1 lifts it by another
    // 137.8, to about 9.6 below the top.
    const float markerY = (gaugeY + gaugeH / 2.0f) - 0.023f * h - tension * 0.87f * gaugeH;
    drawMeterPoly(&texture, {gaugeX, markerY, markerW, markerH, kCentre, kCentre, 0.0078125f, 0.8359375f,
                             0.115234375f, 0.9296875f, kWhite});
}

// --- drag -------------------------------------------------------------------------------------

bool HUDDragAdjustment::cache(String&, CStrList&) {
    return cacheAtlas(texture);
}

void HUDDragAdjustment::render() {
    CAngler* angler = hudMeterAngler();
    if (!angler || !gGame->displayFishingIndicators()) return;
    const CAngler::EAnglerState s = angler->getState();
    if (s != CAngler::eAnglerTrolling && s != CAngler::eAnglerAiming && s != CAngler::eAnglerReeling &&
        s != CAngler::eAnglerFighting)
        return;
    // The setting is used directly as the number of pips; zero or less leaves the bar empty.
    const int pips = angler->dragSetting;
    const SHudSafeArea a = getHudSafeArea();
    const float w = a.width();

    const float barW = 0.20f * w, barH = 0.09134615f * barW;
    // The bar is anchored by its left edge but centred vertically, so half its height puts its
    // lower edge on that of the safe area.
    const float barX = a.x1 + 0.015f * w, barY = a.y2 - barH / 2.0f;
    drawMeterPoly(&texture, {barX, barY, barW, barH, kStart, kCentre, 0.58203125f, 0.89453125f, 0.98828125f,
                             0.96875f, kWhite});
    const float pipW = 1.05f * 0.03557692f * w, pipH = 0.2972973f * pipW;
    for (int i = 0; i < pips; ++i) {
        // Pips step by 0.1851 of the bar and are about 0.187 of it wide, so neighbours just touch.
        // The fifth ends at 0.96 of the bar, which is where the room runs out. With barW 200 the
        // first starts 6.7 in and the second 43.8 in.
        const float x = barX + 0.03365f * barW + static_cast<float>(i) * 0.1851f * barW;
        drawMeterPoly(&texture, {x, barY, pipW, pipH, kStart, kCentre, 0.59765625f, 0.8203125f, 0.669921875f,
                                 0.86328125f, kWhite});
    }
}

// --- the fish's stamina -------------------------------------------------------------------------

bool HUDFishStamina::cache(String&, CStrList&) {
    return cacheAtlas(texture);
}

void HUDFishStamina::render() {
    CAngler* angler = hudMeterAngler();
    if (!angler || !gGame->displayFishingIndicators()) return;
    if (angler->getState() != CAngler::eAnglerFighting) return;
    // Despite the name, the thresholds below treat this as a share from 0 to 1.
    const float stamina = angler->getFightingFishStaminaPercent();
    const SHudSafeArea a = getHudSafeArea();
    const float w = a.width(), h = a.height();

    const float frameH = 0.2475f * h, frameW = 0.36538461f * frameH;
    // The frame's offset from the left edge is a share of the height.
    const float frameX = a.x1 + 0.105f * h + frameW / 2.0f;
    const float frameY = a.y2 - 0.043f * h - frameH / 2.0f;
    drawMeterPoly(&texture, {frameX, frameY, frameW, frameH, kCentre, kCentre, 0.10546875f, 0.01171875f,
                             0.216796875f, 0.62109375f, kWhite});
    const float side = 0.1f * frameH;
    for (int i = 0; i < 5; ++i) {
        const float fi = static_cast<float>(i);
        // Each square stands for a fifth and has two steps: yellow once the stamina passes its
        // lower end, green once it passes its middle. At 0.45 squares 0 and 1 are green, square 2
        // is yellow (above 0.4, not above 0.5) and the rest are dark.
        const uint32_t level = stamina > (fi + 0.5f) / 5.0f ? 0xCC00FF00u
                               : stamina > fi / 5.0f        ? 0xCCFFFF00u
                                                            : 0xCC111111u;
        // Square 0 is the lowest and the others climb from it, so the column empties from the top.
        const float x = frameX - 0.0015f * w, y = frameY + 0.04f * h - fi * 0.145f * frameH;
        // The black square must come first: the coloured one is only 80 per cent opaque, and the
        // backing cuts the scene showing through from 20 to 4 per cent.
        for (uint32_t colour : {0xCC000000u, level})
            drawMeterPoly(nullptr, {x, y, side, side, kCentre, kCentre, 0.0f, 0.0f, 1.0f, 1.0f, colour});
    }
}

// --- reputation -----------------------------------------------------------------------------------

HUDReputationMeter::HUDReputationMeter() {
    // Until the first reset the meter is disabled and inactive, like every
    // element; its texts wait for it.
}

void HUDReputationMeter::reset() {
    CHudElement::reset();
    // reset can run many times, but the text may be added as a child only once.
    if (!textAdded) {
        addChild(&pointsText);
        pointsText.reset();
        textAdded = true;
    }
}

void HUDReputationMeter::enter(EState s, float t) {
    // Every state but the fade-out starts the showing's clock afresh: a
    // fade-out turned round would otherwise find its timer spent and fade the
    // meter out again on the next frame.
    if (s != eStateDeactivating) displayTimer = kShowSeconds;
    // The fade itself is left to this call; the override only adds the timer.
    fadeForState(s, t);
}

void HUDReputationMeter::process(float dt) {
    // Leaving here skips the base's process too, so in other game modes neither the clock nor the
    // element moves on.
    if (!gGame || gGame->getGameMode() != eGameModeNone) return;
    // The region named as the level, compared within the record's own 44
    // characters (a name filling them has no terminator).
    const Reputation& reputation = gPlayerProfile->reputation;
    const char* level = gGameBase ? gGameBase->levelName : "";
    // A longer name is ruled out beforehand, because strncmp stops at the field's size and would
    // accept a region that matches only its beginning.
    if (std::strlen(level) <= static_cast<size_t>(Reputation::kRegionNameSize))
        for (int i = 0; i < Reputation::kRegionCount; ++i) {
            const uint8_t* region = reputation.image + i * Reputation::kRegionSize;
            if (std::strncmp(reinterpret_cast<const char*>(region), level, Reputation::kRegionNameSize) != 0)
                continue;
            // The records are a raw byte image with big-endian numbers, so they are decoded rather
            // than read as native integers.
            points = getBigS32(region + Reputation::kPointsOffset);
            requirement = getBigS32(region + Reputation::kRequirementOffset);
            // The first match wins. When no region matches, points and requirement keep their
            // earlier values.
            break;
        }
    const bool paused = gInGameMenu && gInGameMenu->enabled;
    // The clock runs only for a showing marked by one of the two flags, and it stands still while
    // the in-game menu is open. An active meter with neither flag set stays up.
    if (isActive() && (showRequest || firstShowing) && !paused) {
        displayTimer -= dt;
        if (displayTimer < 0.0f) {
            deactivate(1.0f);
            // Both flags are cleared so that the spent timer can't start the fade-out again on the
            // next frame.
            showRequest = firstShowing = false;
        }
    }
    // The base runs even while the menu holds the clock.
    CHudElement::process(dt);
}

bool HUDReputationMeter::cache(String&, CStrList&) {
    return cacheAtlas(texture);
}

void HUDReputationMeter::render() {
    CAngler* angler = hudMeterAngler();
    if (!angler || gGame->getGameMode() != eGameModeNone) return;
    const CAngler::EAnglerState s = angler->getState();
    if (s == CAngler::eAnglerCasting || s == CAngler::eAnglerReeling || s == CAngler::eAnglerFighting) return;
    // A requirement of 0 would divide by zero below. Points above the requirement hide the meter,
    // while equal points still show it with a full bar.
    if (requirement == 0 || requirement < points) return;
    const int alpha = static_cast<int>(getOpacity() * 255.0f);
    if (alpha < 1) return;
    // The opacity goes into the top byte of both colours, so that frame, fill and texts fade
    // together.
    const uint32_t white = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu;
    const uint32_t orange = static_cast<uint32_t>(alpha) << 24 | 0xDD890Bu;
    const float fill = static_cast<float>(points) / static_cast<float>(requirement);
    const SHudSafeArea a = getHudSafeArea();
    const float w = a.width(), h = a.height();

    const float frameW = 0.45f * w, frameH = 0.09f * h;
    const float frameX = (a.x1 + a.x2) / 2.0f, frameY = a.y1 + frameH / 2.0f;
    drawMeterPoly(&texture, {frameX, frameY, frameW, frameH, kCentre, kCentre, 0.416015625f, 0.01953125f,
                             0.998046875f, 0.23046875f, white});
    // The insets skip the frame's ends. With w 1000 and the frame centred on 500, the bar runs
    // from 298 to 693.8; 50 points of 200 fill a quarter of that, about 99, so the cap sits near
    // 397.
    const float barStart = frameX - frameW / 2.0f + 0.023f * w;
    const float barEnd = frameX + frameW / 2.0f - 0.0312f * w;
    const float fillW = fill * (barEnd - barStart), fillH = 0.008f * w, fillY = frameY - 0.0045f * w;
    // Anchored at its left edge, the fill grows to the right from barStart.
    drawMeterPoly(nullptr, {barStart, fillY, fillW, fillH, kStart, kCentre, 0.0f, 0.0f, 1.0f, 1.0f, orange});
    const float capW = 0.012f * w, capH = 0.01f * h;
    const float capX = barStart + fillW, capY = frameY + capH / 2.0f;
    drawMeterPoly(&texture, {capX, capY, capW, capH, kCentre, kCentre, 0.388671875f, 0.04296875f,
                             0.404296875f, 0.0625f, white});

    CBitFont* font = gMenuTitleFont;
    // Without the font the bar is still shown, only without numbers and label.
    if (!font) return;
    char number[16];
    font->setScale(1.0f);
    // The text is reset every frame, so its scale, colour, box, content and position must all be
    // set again after this.
    pointsText.reset();
    pointsText.setScale(0.5f, 0.0f);
    pointsText.setColor(white, 0.0f);
    pointsText.boxWidth = 512.0f;
    std::snprintf(number, sizeof number, "%d", points);
    // Below half the number is left-aligned at the cap, and from half on right-aligned, which
    // keeps a long fill's number away from the requirement at barEnd.
    pointsText.setText(number, font, fill < 0.5f ? eHAlignLeft : eHAlignRight, eVAlignCenter);
    pointsText.setPosition(capX + 0.002f * w, capY + 0.022f * h, 0.0f);
    pointsText.render();

    requirementText.reset();
    requirementText.setScale(0.6f, 0.0f);
    requirementText.boxWidth = 512.0f;
    requirementText.setColor(white, 0.0f);
    std::snprintf(number, sizeof number, "%d", requirement);
    requirementText.setText(number, font, eHAlignRight, eVAlignCenter);
    requirementText.setPosition(barEnd, fillY + 0.003f * h, 0.0f);
    requirementText.render();

    const char* label = "Reputation";
    font->setFontSize(h / 100.0f);
    const float th = static_cast<float>(static_cast<int>(font->getTextHeight(label)));
    const float tw = font->getTextWidth(label);
    // Both coordinates are cut to whole pixels. The y is the fill's upper edge less the text
    // height: with fillY 30.7, fillH 5 and th 12 it is 30 - 2.5 - 12 = 15.5, cut to 15.
    font->drawTextC(
        static_cast<float>(static_cast<int>(static_cast<float>(static_cast<int>(barStart)) + tw)),
        static_cast<float>(static_cast<int>(static_cast<float>(static_cast<int>(fillY)) - fillH / 2.0f - th)),
        white, 0, label);
    font->flush();
    pointsText.setScale(1.0f, 0.0f);
    // The label's setFontSize changed a font that other elements share, so its scale is put back
    // to 1 once the text is flushed.
    font->setScale(1.0f);
}
