// The boat race's minimap and the boat's speedometer.

#include "ui/hud_boatrace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/buoy.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "game/gameview.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "ui/hud_tournament.h"
#include "ui/overlay.h"

namespace {

// Draws a map of the race that turns with the player's boat, and a speed dial that fades out once
// the boat stands still. Activating the map collects the other boats and the buoys from the actor
// list; rendering then turns their current positions into the boat's own frame and from there into
// shares of the safe area. The dial's opacity is stepped in process and used by render. Both
// elements look up the player's boat anew through playerBoat, so with no boat they draw nothing.
textureStruct raceMinimap_bg = {0, 0, "ui\\minimap_race_bg.tga"};

bool isRaceMode() {
    return gGame && gGame->getGameMode() == eGameModeRace;
}

// The player's angler, taken from the first hero when not yet known.
CAngler* playerAngler() {
    // The result is kept in the global, so the cast runs again only while no angler has been
    // found.
    if (!gPlayerAngler && gHeroList[0])
        gPlayerAngler = static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    return gPlayerAngler;
}

CBoat* playerBoat() {
    CAngler* angler = playerAngler();
    return angler ? angler->boat : nullptr;
}

// Compares the class hash for equality, so a derived class with its own hash does not match; a
// match is what permits the static_cast in enter. An actor without a class type gives false.
bool isClass(CActor* actor, const CEntityClassType& type) {
    return actor->getClassType() && actor->getClassType()->hash == type.hash;
}

// Boat types with the 80-mph dial.
bool hasFastDial(int boatType) {
    return boatType == 6 || boatType == 8;
}

} // namespace

void drawCentered2DMaterialRect(float x, float y, float w, float h, textureStruct* tex, float bank) {
    CHUDPoly poly = safeAreaPoly(x, y, w, h);
    poly.horizontalAlignment = poly.verticalAlignment = CHUDPoly::kAlignCentre;
    poly.colour = 0xFFFFFFFFu;
    poly.texture = tex;
    poly.bank = bank;
    poly.SetBankCenter(true);
    poly.draw(ePolyBlendAlpha, eClampNone);
}

// --- the minimap ----------------------------------------------------------------------------

HUDMiniMapBoatRace::~HUDMiniMapBoatRace() = default;

void HUDMiniMapBoatRace::enter(EState s, float t) {
    fadeForState(s, t);
    switch (s) {
    case eStateInactive:
        boats.empty();
        buoys.empty();
        break;
    // The lists are rebuilt from scratch here, so an actor created later stays off the map until
    // the next activation.
    case eStateActivating: {
        boats.empty();
        buoys.empty();
        startBuoyA = startBuoyB = nullptr;
        CBoat* own = playerBoat();
        for (CActor* a = gGameBase ? gGameBase->actorListHead : nullptr; a; a = a->nextActor) {
            if (isClass(a, CBoat::registryEntry)) {
                // A boat in state 0 at this moment is left out and is not looked at again until
                // the next activation.
                if (static_cast<CBoat*>(a)->GetState() != 0 && playerAngler() && a != own) boats.add(a);
            } else if (isClass(a, CBuoy::registryEntry)) {
                auto* buoy = static_cast<CBuoy*>(a);
                // The first "_" buoy goes to A and a later one to B, so with three of them B holds
                // the last. Such a buoy marks the line and never joins the plain markers, whatever
                // its showOnRadar says.
                if (buoy->getName()[0] == '_') {
                    (startBuoyA ? startBuoyB : startBuoyA) = buoy;
                } else if (buoy->showOnRadar) {
                    buoys.add(buoy);
                }
            }
        }
        break;
    }
    default:
        break;
    }
}

void HUDMiniMapBoatRace::reset() {
    CHudElement::reset();
    if (!isRaceMode()) enabled = false;
    deactivate(0.0f);
    startBuoyA = startBuoyB = nullptr;
}

bool HUDMiniMapBoatRace::cache(String& error, CStrList& warnings) {
    // Outside a race the element is switched off and succeeds without loading a texture.
    if (!isRaceMode()) {
        enabled = false;
        return true;
    }
    enabled = true;
    CMini3D::cacheTexture(&raceMinimap_bg, error, warnings);
    CMini3D::cacheTextureUngracefully(&playerMarkerTexture);
    CMini3D::cacheTextureUngracefully(&buoyMarkerTexture);
    CMini3D::cacheTextureUngracefully(&npcMarkerTexture);
    CMini3D::getWhiteTexture(&lineTexture);
    return true;
}

void HUDMiniMapBoatRace::render() {
    if (!enabled || hudCoveredByMenu()) return;
    CBoat* own = playerBoat();
    if (!own) return;
    const SHudSafeArea area = getHudSafeArea();
    // The map's left edge, chosen so that the map is as wide in pixels as it is high. On a safe
    // area of 1600 by 900 the width is 0.19 * 900 / 1600 = 0.107, so m0 is 0.893.
    const float m0 = 1.0f - 0.19f * area.height() / area.width();
    const float shown = kShownShare * kRange;
    struct SMapPoint {
        float x, y;
        bool near; // within the shown share of the range, horizontally
    };
    // Positive local z is negated because the map's y grows downwards. A point at local z 250
    // becomes -250, a quarter of the way down the range, so y = 0.21 + 0.25 * 0.19 = 0.2575, above
    // the centre at 0.305. Height differences do not count towards near.
    const auto toMap = [&](const CVector& world) {
        const CVector local = own->w2b(world);
        return SMapPoint{remapRange(local.x, -kRange, kRange, m0, 1.0f),
                         remapRange(-local.z, -kRange, kRange, kMapTop, kMapBottom),
                         std::sqrt(local.x * local.x + local.z * local.z) < shown};
    };

    drawRectangle(1.0f - m0, kMapBottom - kMapTop, m0, kMapTop, static_cast<int>(0xFFFFFFFFu),
                  &raceMinimap_bg);

    if (const CBuoy* buoyA = startBuoyA, *buoyB = startBuoyB; buoyA && buoyB) {
        const CVector a = buoyA->pos.get(), b = buoyB->pos.get();
        const SMapPoint pa = toMap(a), pb = toMap(b);
        const SMapPoint pc = toMap((a + b) * 0.5f);
        // The line is judged by its midpoint, so its ends may reach beyond the 400 feet that limit
        // the other markers.
        if (pc.near) {
            // The strip stands upright at bank 0, hence an angle measured from straight up: with B
            // level with A and to its right, atan2 gives a quarter turn.
            const float length = std::sqrt((pb.x - pa.x) * (pb.x - pa.x) + (pb.y - pa.y) * (pb.y - pa.y));
            drawCentered2DMaterialRect(pc.x, pc.y, 0.001f, length, &lineTexture,
                                       std::atan2(pb.x - pa.x, pa.y - pb.y));
        }
    }
    for (int i = 0; i < buoys.count; ++i) {
        const CBuoy* buoy = buoys[i];
        if (!buoy) continue;
        const SMapPoint p = toMap(buoy->pos.get());
        if (p.near)
            drawCentered2DMaterialRect(p.x, p.y, 0.005f, 0.005f * CMini3D::getWindowAspectRatio(),
                                       &buoyMarkerTexture, 0.0f);
    }
    // The map is in the boat's frame, so headings must be relative as well: a boat on the player's
    // course points straight up.
    const float ownHeading = own->orient.get().heading;
    for (int i = 0; i < boats.count; ++i) {
        const CActor* boat = boats[i];
        // The player's boat is tested again because it may not be the one known when the list was
        // gathered.
        if (!boat || boat == own) continue;
        const SMapPoint p = toMap(boat->pos.get());
        if (p.near)
            drawCentered2DMaterialRect(p.x, p.y, 0.01f, 0.018f, &npcMarkerTexture,
                                       boat->orient.get().heading - ownHeading);
    }
    // The player is the origin of the boat's frame, hence a fixed marker at the centre, drawn last
    // to lie on top.
    drawCentered2DMaterialRect(m0 + (1.0f - m0) / 2.0f, (kMapTop + kMapBottom) / 2.0f, 0.01f, 0.018f,
                               &playerMarkerTexture, 0.0f);
}

// --- the speedometer ------------------------------------------------------------------------

HUDBoatSpeedometer::~HUDBoatSpeedometer() = default;

void HUDBoatSpeedometer::reset() {
    CHudElement::reset();
    fade = 1.0f;
    stopTimer = 0.0f;
}

// The timer runs on dt, but the fade moves by a fixed step per call: from full opacity it takes 15
// calls to vanish (1 / 0.07 = 14.3) and 5 to return. Only a speed of exactly zero counts as
// stopped.
void HUDBoatSpeedometer::stepFade(float speed, float dt) {
    if (speed == 0.0f)
        stopTimer = std::max(stopTimer - dt, 0.0f);
    else
        stopTimer = kStopDelay;
    fade = std::clamp(fade + (stopTimer == 0.0f ? -kFadeOutStep : kFadeInStep), 0.0f, 1.0f);
}

void HUDBoatSpeedometer::process(float dt) {
    if (state != eStateInactive)
        if (CBoat* boat = playerBoat()) stepFade(boat->GetSpeed(), dt);
    CHudElement::process(dt);
}

bool HUDBoatSpeedometer::cache(String&, CStrList&) {
    CMini3D::cacheTextureUngracefully(&dialTexture);
    CMini3D::cacheTextureUngracefully(&dialTexture80);
    return true;
}

// The factor turns feet per second into miles per hour, and top is the speed at which the needle
// stands upright. On the ordinary dial 0 mph gives -120 degrees, 30 mph (44 feet per second) gives
// 0 and 60 mph gives 120; the fast dial runs from -160 to 160 at 80 mph. Reversing reads like
// driving forwards.
float HUDBoatSpeedometer::needleDegrees(float forwardSpeed, int boatType) {
    const float mph = 0.681818187f * forwardSpeed;
    const float top = hasFastDial(boatType) ? 40.0f : 30.0f;
    return 4.0f * std::fabs(mph) - 4.0f * top;
}

void HUDBoatSpeedometer::render() {
    if (state == eStateInactive || hudCoveredByMenu()) return;
    if (gOverlay && gOverlay->root.fishFinder.wideMap) return;
    if (gMainView && gMainView->cinematMode != eViewModeNone) return;
    if (!playerAngler() || fade == 0.0f) return;
    CBoat* boat = playerBoat();
    if (!boat) return;
    const int boatState = boat->GetState();
    if (boatState == 0 || boatState == 6 || boatState == 7 || boatState == 8) return;

    const SHudSafeArea area = getHudSafeArea();
    // The fade becomes the alpha byte over white: 0.5 gives 127, so the colour is 0x7FFFFFFF.
    const uint32_t colour = static_cast<uint32_t>(std::floor(255.0f * fade)) << 24 | 0xFFFFFFu;
    const float dh = 0.19f * area.height();
    const float dw = 0.991869926f * dh;
    const float cx = area.x2 - dw / 2.0f, cy = area.y1 + dh / 2.0f;

    CHUDPoly dial;
    dial.x = cx;
    dial.y = cy;
    dial.width = dw;
    dial.height = dh;
    dial.horizontalAlignment = dial.verticalAlignment = CHUDPoly::kAlignCentre;
    dial.colour = colour;
    dial.texture = hasFastDial(boat->boatType) ? &dialTexture80 : &dialTexture;
    // The dial stops short of the texture's right edge, because the strip from u 0.96 holds the
    // needle.
    dial.rightU = 0.953125f;
    dial.bottomV = 0.9609375f;
    dial.draw(ePolyBlendAlpha, eClampNone);

    const float length = 0.520325184f * 0.19f * area.height();
    CHUDPoly needle;
    needle.x = cx;
    // The needle's lower end lies a tenth of the dial's height below the centre, so a short tail
    // shows behind the pivot.
    needle.y = cy + 0.1f * dh;
    needle.width = 0.046875f * length;
    needle.height = length;
    needle.horizontalAlignment = CHUDPoly::kAlignCentre;
    needle.verticalAlignment = CHUDPoly::kAlignEnd;
    needle.colour = colour;
    // The needle is cut from the ordinary dial's texture for the fast dial too.
    needle.texture = &dialTexture;
    needle.leftU = 0.9609375f;
    needle.topV = 0.0625f;
    needle.rightU = 0.984375f;
    needle.bottomV = 0.5625f;
    // Without a centre of its own the needle would not turn about the middle of the dial, since
    // its own middle lies higher.
    needle.useCentre = true;
    needle.centreX = cx;
    needle.centreY = cy;
    needle.bank = needleDegrees(boat->GetForwardSpeed(), boat->boatType) * kPi / 180.0f;
    needle.draw(ePolyBlendAlpha, eClampNone);
}
