// The tournament's HUD: the live-well window and the standings panel, and the
// HUD's rectangle drawing and range remap.

#include "ui/hud_tournament.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "angler/Angler.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "fish/Fish_Spawner.h"
#include "game/TourneyAI.h"
#include "game/game.h"
#include "render/font.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "ui/InGameMenu.h"

// --- shared drawing ---------------------------------------------------------------------------

SHudSafeArea getHudSafeArea() {
    // Takes the window corners afresh on each call, so a change of window or border shows at the
    // next draw. Each border comes off both sides: a window 0 to 640 wide with a border of 32
    // gives 32 to 608, a width of 576. Without a game base the borders are 0 and the area is the
    // whole window.
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float bx = gGameBase ? static_cast<float>(gGameBase->getSafeAreaBorderX()) : 0.0f;
    const float by = gGameBase ? static_cast<float>(gGameBase->getSafeAreaBorderY()) : 0.0f;
    return {x1 + bx, y1 + by, x2 - bx, y2 - by};
}

// Positions are offset by the area's corner, while sizes are only scaled. In an area starting at
// 32 and 576 wide, x = 0.5 lands at 320 and w = 0.5 becomes 288.
CHUDPoly safeAreaPoly(float x, float y, float w, float h) {
    const SHudSafeArea area = getHudSafeArea();
    CHUDPoly poly;
    poly.x = area.x1 + x * area.width();
    poly.y = area.y1 + y * area.height();
    poly.width = w * area.width();
    poly.height = h * area.height();
    return poly;
}

// The size comes before the position here, the reverse of safeAreaPoly, so check the argument
// order when moving a call between the two.
void drawRectangle(float w, float h, float x, float y, int colour, textureStruct* tex, float uMin, float vMin,
                   float uMax, float vMax) {
    CHUDPoly poly = safeAreaPoly(x, y, w, h);
    // The colour arrives as an int but is a bit pattern. With an alpha of 128 or more it is
    // negative, and the cast back to unsigned restores the same ARGB bits.
    poly.colour = static_cast<uint32_t>(colour);
    if (tex) {
        poly.texture = tex;
        poly.leftU = uMin;
        poly.topV = vMin;
        poly.rightU = uMax;
        poly.bottomV = vMax;
    }
    poly.draw(ePolyBlendAlpha, eClampNone);
}

// There is no clamping: 5 from 0..10 onto 0..100 gives 50, and 15 gives 150, so a caller that
// needs the ends held must clamp. inMin and inMax must differ, since their difference is the
// divisor. outMin may be above outMax, which reverses the direction.
float remapRange(float v, float inMin, float inMax, float outMin, float outMax) {
    return outMin + (v - inMin) / (inMax - inMin) * (outMax - outMin);
}

// A menu or dialog that does not exist counts as not covering. The menu is judged by its enabled
// flag and the dialog by its shown flag.
bool hudCoveredByMenu() {
    return (gInGameMenu && gInGameMenu->enabled) || (gInGameDialog && gInGameDialog->shown);
}

namespace {

// Invitationals count as tournaments for both the well window and the standings. Without a game
// the answer is false, so callers need no null check of their own.
bool isTournamentMode() {
    if (!gGame) return false;
    const int mode = gGame->getGameMode();
    return mode == eGameModeTournament || mode == eGameModeInvitational;
}

// The player's angler, taken from the first hero when not yet known.
CAngler* playerAngler() {
    // The cast checks the hero's type by registry hash. While it yields null, gPlayerAngler stays
    // null and the lookup is tried again on the next call, so callers must handle null.
    if (!gPlayerAngler && gHeroList[0])
        gPlayerAngler = static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    return gPlayerAngler;
}

// An ARGB colour from an RGB one and an alpha in 0..255.
uint32_t withAlpha(uint32_t rgb, float alpha) {
    // The fraction is cut off, so 127.9 becomes 127, and values outside 0..255 are held at the
    // ends. The mask drops whatever the top byte of rgb held, so it cannot mix with the new alpha.
    const int a = std::clamp(static_cast<int>(alpha), 0, 255);
    return (static_cast<uint32_t>(a) << 24) | (rgb & 0xFFFFFFu);
}

// Switches the renderer's lighting off for a scope.
class CLightingOff {
public:
    // Remembers the setting found on entry instead of assuming lighting was on, so scopes can
    // nest. The destructor puts it back on every way out of the scope; copying is deleted because
    // a second destructor would restore the setting again at the wrong time.
    CLightingOff() : saved(CMini3D::useLighting) { CMini3D::setLightEnable(0); }
    ~CLightingOff() { CMini3D::setLightEnable(saved); }
    CLightingOff(const CLightingOff&) = delete;
    CLightingOff& operator=(const CLightingOff&) = delete;

private:
    int saved;
};

textureStruct tournamentWellBg = {0, 0, "ui\\liveWell_Background.tga"};
textureStruct tournamentWellHighlight = {0, 0, "ui\\liveWell_Highlight.tga"};
StaticArray<textureStruct, HUDTournamentWellDisplayWindow::kFishIcons> fishIcons;

// Species without a silhouette: the sunfish and the eel.
constexpr int kSunfishSpecies = 8, kEelSpecies = 12;
// The range test comes first because species is used as an index into fishIcons. Caching and
// drawing both ask this function, so an icon that was not cached is not drawn either.
bool hasFishIcon(int species) {
    return species >= 0 && species < HUDTournamentWellDisplayWindow::kFishIcons &&
           species != kSunfishSpecies && species != kEelSpecies;
}

constexpr uint32_t kTitleRGB = 0xF5C205u;
constexpr float kPanelTop = 0.28f, kPanelHeight = 0.38f;

} // namespace

// --- the live-well window ---------------------------------------------------------------------

HUDTournamentWellDisplayWindow::~HUDTournamentWellDisplayWindow() = default;

// Show and replace both refill the duration to 3 seconds, and a repeated call starts the count
// again. None leaves the duration as it was; its timer value does not matter, because process
// counts down only while a state is set.
void HUDTournamentWellDisplayWindow::setDesiredAnimationState(EAnimationState s) {
    desiredAnimationState = s;
    if (s == eAnimationShow || s == eAnimationReplace) animationDuration = kAnimationTime;
    animationTimer = animationDuration;
}

// A replacement chains into a showing, then into none: about 3 seconds with the old fish fading,
// then 3 with the sorted well. With the 4 seconds of visibleTimer after that, the window begins to
// fade roughly 10 seconds after a swap, provided the map does not hold it up.
void HUDTournamentWellDisplayWindow::processAnimationState(float dt) {
    animationTimer -= dt;
    if (animationTimer >= 0.0f) return;
    if (desiredAnimationState == eAnimationReplace) {
        // replacedIndex names a row of the unsorted well. It is cleared along with the sort
        // because the sort may move the rows, and render would then fade the wrong one.
        if (well) {
            well->replacedIndex = -1;
            well->sortWell();
        }
        setDesiredAnimationState(eAnimationShow);
    } else if (desiredAnimationState == eAnimationShow) {
        setDesiredAnimationState(eAnimationNone);
    }
}

void HUDTournamentWellDisplayWindow::process(float dt) {
    // visibleTimer is refilled on every frame of an animation, so its 4 seconds start only when
    // the animation has ended.
    if (desiredAnimationState != eAnimationNone) {
        visibleTimer = kVisibleTime;
        processAnimationState(dt);
    } else if (!shownWithMap) {
        // While shownWithMap is set the countdown stands still, and it goes on from where it was
        // once the map closes. The test for the active state keeps the fade-out from being asked
        // for when the window is not up.
        visibleTimer -= dt;
        if (visibleTimer < 0.0f && state == eStateActive) deactivate(kDeactivateTime);
    }
    CHudElement::process(dt);
}

void HUDTournamentWellDisplayWindow::enter(EState s, float t) {
    fadeForState(s, t);
}

void HUDTournamentWellDisplayWindow::reset() {
    CHudElement::reset();
    // Only switches the window off outside the tournament modes. It does not switch it on in them,
    // so enabled must be set elsewhere.
    if (!isTournamentMode()) enabled = false;
    deactivate(0.0f);
    shownWithMap = false;
    if (well) well->reset();
}

bool HUDTournamentWellDisplayWindow::cache(String& error, CStrList& warnings) {
    // The names are built once, one slot per species in kFishClassEnum order, so a species number
    // indexes its own icon. This happens before the early return below, and later calls keep the
    // list.
    if (fishIcons.count == 0)
        for (int i = 0; i < kFishIcons; ++i) {
            char name[textureStruct::kMaxNameLength + 1];
            std::snprintf(name, sizeof name, "ui\\%s_SIL_DIFF.tga", kFishClassEnum[i]);
            fishIcons.add()->setName(name);
        }
    // Outside a tournament nothing is loaded, unless something has enabled the window there.
    if (!isTournamentMode() && !enabled) return true;
    bool ok = CMini3D::cacheTexture(&tournamentWellBg, error, warnings);
    // The load stands to the left of && ok so that it runs even after an earlier failure. One pass
    // then tries every texture, and the result is still false if one of them failed.
    ok = CMini3D::cacheTexture(&tournamentWellHighlight, error, warnings) && ok;
    for (int i = 0; i < kFishIcons; ++i)
        if (hasFishIcon(i)) ok = CMini3D::cacheTexture(&fishIcons[i], error, warnings) && ok;
    return ok;
}

void HUDTournamentWellDisplayWindow::render() {
    // These tests come before lighting or the font are touched, so a hidden window leaves the
    // renderer's state alone.
    if (state == eStateInactive || hudCoveredByMenu() || !well) return;
    CAngler* angler = playerAngler();
    if (!angler || (gGame && gGame->getTournamentOver())) return;
    CBitFont* font = gMenuTextFont;
    if (!font) return;
    CLightingOff lightingOff;
    CSaveFontScale keepScale(font);
    const SHudSafeArea area = getHudSafeArea();
    const float W = area.width(), H = area.height();

    // Width is a fraction of W and height a fraction of H, so the factor H / W keeps the panel
    // 1.35 times as wide as it is high on screen. With W = 640 and H = 480, pw is 0.38475: about
    // 246 units wide against 182 high.
    const float pw = 1.35f * kPanelHeight * H / W;
    const float opacity = getOpacity();
    const float a = std::floor(255.0f * opacity);
    // The panel fades as the vehicle gathers speed: 1 at rest, 0.5 at a speed of 2.5, and 0 from 5
    // upwards. The absolute value makes reversing count the same.
    const float f = std::clamp(1.0f - std::fabs(angler->GetVehicleForwardSpeed()) / 5.0f, 0.0f, 1.0f);
    const float faded = 255.0f * opacity * f;
    const float backgroundAlpha = std::floor(a * f);

    drawRectangle(pw, kPanelHeight, 0.0f, kPanelTop, static_cast<int>(withAlpha(0xFFFFFFu, backgroundAlpha)),
                  &tournamentWellBg, 0.0f, 0.0f, 0.943359375f, 0.849609375f);

    font->setScale(0.003f * kPanelHeight * H);
    const float titleY = kPanelTop + 0.02f * kPanelHeight;
    font->drawTextC(area.x1 + pw / 2.0f * W, area.y1 + titleY * H + 3.0f, withAlpha(kTitleRGB, faded), 0,
                    "Live Well");

    // Rows start 0.17 of the panel height apart and are 0.15 high, which leaves a narrow gap. The
    // second bound holds the loop inside the entries even if count were larger.
    for (int i = 0; i < well->count && i < TournamentWell::kMaxFish; ++i) {
        const float y0 = kPanelTop + kPanelHeight * (0.13f + 0.17f * static_cast<float>(i));
        const float y1 = y0 + kPanelHeight * 0.15f;
        if (i == well->replacedIndex) {
            // The swapped-out fish stays fully visible for the first half of the animation and
            // fades over the second: with 3 seconds in all, the share is 1 at 1.5 seconds left and
            // 0.5 at 0.75. A zero duration gives 0 and avoids the division.
            const float share = animationDuration > 0.0f
                                    ? std::clamp(2.0f * animationTimer / animationDuration, 0.0f, 1.0f)
                                    : 0.0f;
            renderSingleEntry(well->replaced, 0.0f, pw, y0, y1, faded * share, font);
            // Sends out the text drawn so far before the highlight, so that the highlight lies
            // over the row's words. Its own alpha falls evenly over the whole animation, unlike
            // the text's.
            font->flush();
            const float fadeShare = animationDuration > 0.0f ? animationTimer / animationDuration : 0.0f;
            drawRectangle(0.95f * pw, kPanelHeight * 0.15f, 0.025f * pw, y0,
                          static_cast<int>(withAlpha(0xFFFFFFu, std::floor(backgroundAlpha * fadeShare))),
                          &tournamentWellHighlight);
        } else {
            // Other rows show the live entries; the row being replaced is drawn from the separate
            // copy in well->replaced.
            renderSingleEntry(well->entries[i], 0.0f, pw, y0, y1, faded, font);
        }
    }
    font->flush();
}

void HUDTournamentWellDisplayWindow::renderSingleEntry(const TournamentWell::TournamentWellEntry& entry,
                                                       float x0, float x1, float y0, float y1, float alpha,
                                                       CBitFont* font) {
    const SHudSafeArea area = getHudSafeArea();
    const float W = area.width(), H = area.height();
    const float rw = x1 - x0, rh = y1 - y0;

    if (hasFishIcon(entry.species) && fishIcons.count > entry.species) {
        // The icon grows with the logarithm of the weight, between half and full size. Up to about
        // 21 pounds it stays at 0.5, 50 pounds gives log2(1.7), about 0.77, and from 80 pounds it
        // is 1.
        const float s = std::clamp(std::log2(1.2f + entry.weight / 100.0f), 0.5f, 1.0f);
        const float iw = 0.235f * rw * s, ih = rh * s;
        // The icon is centred on a fixed point of the row, so a small fish sits in the middle of
        // the icon column and the text, starting at 0.23 of the width, stays aligned.
        drawRectangle(iw, ih, x0 + 0.115f * rw - iw / 2.0f, y0 + rh / 2.0f - ih / 2.0f,
                      static_cast<int>(withAlpha(0x00FF00u, alpha)), &fishIcons[entry.species]);
    }

    CSaveFontScale keepScale(font);
    const float k = 0.015f * H * rh;
    font->setScale(k);
    font->charSpacing = static_cast<int>(std::floor(6.5f * rh));
    // Must follow setScale(k), since it reads the font's current scale. It is the line height as a
    // fraction of H, used to centre the name at a quarter of the row and the weight at three
    // quarters.
    const float th = static_cast<float>(font->lineHeight) * font->scale / H;
    const float x = area.x1 + (x0 + 0.23f * rw) * W;

    font->setScale(0.97f * k);
    char name[TournamentWell::kNameSize];
    std::snprintf(name, sizeof name, "%s", entry.displayName);
    font->drawText(name, x, area.y1 + (y0 + 0.25f * rh - th / 2.0f) * H + 3.0f, withAlpha(kTitleRGB, alpha),
                   0);

    font->setScale(k);
    char weight[64];
    std::snprintf(weight, sizeof weight, "Weight:  %.2f Pounds", static_cast<double>(entry.weight));
    font->drawText(weight, x, area.y1 + (y0 + 0.75f * rh - th / 2.0f) * H + 3.0f, withAlpha(0xFFFFFFu, alpha),
                   0);
}

// --- the standings panel ----------------------------------------------------------------------

HUDTourneyInfo::~HUDTourneyInfo() = default;

bool HUDTourneyInfo::cache(String&, CStrList&) {
    // The result is true whatever becomes of the background, and neither error nor warnings is
    // written.
    CMini3D::cacheTextureUngracefully(&backgroundTexture);
    return true;
}

void HUDTourneyInfo::splitScore(float score, int& whole, int& hundredths) {
    // Rounded before the split (12.996 is 1299.6 hundredths, shown 13.00);
    // held inside int so no score converts out of range.
    const double cents = std::isfinite(score) ? std::round(static_cast<double>(score) * 100.0) : 0.0;
    // At the limit of 2.0e11 hundredths the whole part is 2000000000, which still fits a 32-bit
    // int.
    const long long held = static_cast<long long>(std::clamp(cents, -2.0e11, 2.0e11));
    whole = static_cast<int>(held / 100);
    // The remainder carries the sign of held, so the absolute value keeps the hundredths in 0 to
    // 99: -346 splits into -3 and 46.
    hundredths = static_cast<int>(std::llabs(held % 100));
}

void HUDTourneyInfo::render() {
    if (!enabled || !isTournamentMode() || hudCoveredByMenu()) return;
    if (gGameBase && gGameBase->letterboxMode != 0) return;
    CBitFont* font = gMenuTextFont;
    if (!font) return;
    CSaveFontScale keepScale(font);
    const SHudSafeArea area = getHudSafeArea();
    const float H = area.height();

    const float m = std::floor(0.025f * H);
    const float pw = 0.459f * H, ph = 0.2295f * H;
    // The panel is placed back from the area's bottom-right corner, and the corner is floored to
    // whole units. Its size follows H alone, so a wider window does not stretch it.
    const float L = std::floor(area.x2 - pw), T = std::floor(area.y2 - ph);
    const float R = std::floor(L + pw);
    font->setFontSize(H / 60.0f);
    // Measured at H / 60, not at the size the title or rows are drawn with. It only sets the
    // height of the human player's bar, so it has to be taken before the size changes below.
    const float tt = font->getTextHeight("Tourney Standings");

    CHUDPoly background;
    background.x = L;
    background.y = T;
    background.width = pw;
    background.height = ph;
    background.colour = 0xFFFFFFFFu;
    background.texture = &backgroundTexture;
    background.rightU = background.bottomV = 0.94140625f;
    background.draw(ePolyBlendAlpha, eClampNone);

    font->setFontSize(H / 88.4f);
    font->drawTextC(L + pw / 2.0f, T + m, 0xFFFFBA00u, 0, "Tourney Standings");

    const float rs = H / 90.1f;
    font->setFontSize(rs);
    float y = std::floor(T + m + 0.016f * H + font->getTextHeight("Tourney Standings"));
    CTourneyAI* ai = CTourneyAI::getInstance();
    const char* name = nullptr;
    float score = 0.0f;
    bool human = false;
    // The list ends at the first index getPlayerInfo refuses, and there are no rows without a
    // tournament AI. Nothing here limits the rows to the panel's height.
    for (int i = 0; ai && ai->getPlayerInfo(i, name, score, human); ++i) {
        // The bar is drawn before the row's text so that it lies behind it, and reaches 2 units
        // past the row's margins on each side.
        if (human) {
            CHUDPoly bar;
            bar.x = L + m - 2.0f;
            bar.y = y - 2.0f;
            bar.width = pw - 2.0f * m + 4.0f;
            bar.height = 0.88f * std::floor(tt / 2.0f) + 4.0f;
            bar.colour = 0xAA999900u;
            bar.draw(ePolyBlendAlpha, eClampNone);
        }
        int whole = 0, cents = 0;
        splitScore(score, whole, cents);
        char text[32];
        font->setFontSize(rs);
        std::snprintf(text, sizeof text, "%d.", whole);
        // Taken at the full row size, before the hundredths switch to the smaller font, because it
        // decides how far y moves to the next row.
        const float wholeHeight = font->getTextHeight(text);
        // The whole pounds end at a fixed x with their point, and the hundredths start 2 units to
        // the right, so the points line up down the column. A score of 7.05 is drawn as "7." and a
        // smaller "05".
        font->drawTextR(R - m - 20.0f, y, 0xFFFFFFFFu, 0, text);
        font->setFontSize(0.75f * rs);
        std::snprintf(text, sizeof text, cents < 10 ? "0%d" : "%d", cents);
        font->drawText(text, R - m - 18.0f, y, 0xFFFFFFFFu, 0);
        font->setFontSize(rs);
        font->drawText(name ? name : "", L + m, y, 0xFFFFFFFFu, 0);
        y = std::floor(y + 0.0023f * H + wholeHeight);
    }
    // The text goes out before keepScale restores the font's scale at the end of the function.
    font->flush();
}
