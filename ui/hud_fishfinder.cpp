// The fish finder.

#include "ui/hud_fishfinder.h"

#include "angler/Angler.h"
#include "angler/boat.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "fish/WaterTempManager.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/map_object.h"
#include "game/player_profile.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "render/font.h"
#include "render/hudpoly.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "ui/InGameMenu.h"
#include "ui/hud_meters.h"
#include "ui/overlay.h"
#include "world/navmesh.h"
#include "world/portal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Runs a map device with two views, a map around the angler and a sonar picture of the water
// beside the boat. processInput picks the view and calls turnOn or turnOff, which start the
// transition, notify the level script and, on opening, list the fish spawners that both views
// draw. process then advances showProgress, centres the map's window on the angler and paints the
// sonar into a render texture. render comes after that, as it relies on the window and the
// texture, and places the device by showProgress.
bool HUDFishFinder::_keyboardDebounced = false;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kControlFishFinder = 19, kControlGPSMap = 20;
constexpr int kKeyGPSMap = 2, kKeyFishFinder = 3;
constexpr int kSonarTexture = 4;
constexpr float kSonarSize = 256.0f;  // special render texture 4, as the game makes it
constexpr float kSonarReach = 100.0f; // feet to each side of the boat
constexpr float kMapHalfSize = 600.0f, kWideMapHalfSize = 1800.0f;
// This equals 0.175 / 0.45, the ratio of the small device's half size to the wide one's in render,
// so markers keep their size on screen when the map widens.
constexpr float kWideMarkerScale = 7.0f / 18.0f;
// Sonar colours.
constexpr uint32_t kSkyTop = 0xFF1E90FFu, kSkyBottom = 0xFF1034A6u, kBottomColour = 0xFF0C1B1Eu;
constexpr uint32_t kTextShadow = 0xFF000000u;

bool tournamentMode() {
    const int mode = gGame->getGameMode();
    return mode == eGameModeTournament || mode == eGameModeInvitational;
}

// Runs a function of the level's script that takes and returns nothing.
void callLevelScript(const char* prototype, const char* name) {
    // When setup fails the function is not called and the error text is dropped, so the caller
    // learns nothing of it.
    CEventCommand event(prototype, 0);
    event.setData(name);
    FastString error;
    if (event.setup(error)) event.call(nullptr, 0, nullptr);
}

// A polygon of the device's pictures: centred, white, blend mode 1.
CHUDPoly devicePoly(textureStruct* texture, float x, float y, float width, float height) {
    CHUDPoly p;
    p.x = x, p.y = y, p.width = width, p.height = height;
    p.horizontalAlignment = p.verticalAlignment = CHUDPoly::kAlignCentre;
    p.texture = texture;
    p.colour = kWhite;
    return p;
}

// A texture's width over its height in whole numbers; 1 when the renderer
// reports no format.
float textureAspect(textureStruct* texture) {
    SAPITextureFormat format{};
    if (!CMini3D::getTextureFormat(texture, &format) || format.height <= 0) return 1.0f;
    return static_cast<float>(format.width / format.height);
}

} // namespace

// Cuts the picture's margins and shrinks the polygon by the same shares, so the visible part keeps
// its scale: 0.96875 - 0.03125 = 0.9375 of the height. It multiplies the size, so set the width
// and height first and call it once per polygon.
void correctFishTextureUVs(CHUDPoly& poly) {
    poly.leftU = 0.0f, poly.rightU = 0.875f;
    poly.topV = 0.03125f, poly.bottomV = 0.96875f;
    poly.width *= 0.875f;
    poly.height *= 0.9375f;
}

bool anyKeyboardKeyPressedFishFinder() {
    return gKey && (gKey->pressed(kKeyGPSMap) || gKey->pressed(kKeyFishFinder));
}

HUDFishFinder::~HUDFishFinder() {
    cleanUp();
}

void HUDFishFinder::reset() {
    CHudElement::reset();
    deactivate(0.0f);
    // After the hide, whose entry hook resets the element (and so enables it).
    if (gGame && gGame->isMenuLevel()) enabled = false;
    // Zero progress gives the next turnOn the full transition time.
    showProgress = 0.0f;
    wideMap = false;
}

void HUDFishFinder::enter(EState s, float t) {
    HUDTournamentWellDisplayWindow& well = gOverlay->root.tournamentWellDisplayWindow;
    // This happens on reaching the active state, in whichever game mode; turnOn starts the well
    // window earlier, but only in the two tournament modes.
    if (s == eStateActive) {
        callLevelScript("void showObjective()", "showObjective");
        well.shownWithMap = true;
        well.activate(0.0f);
    } else if (s == eStateDeactivating) {
        well.shownWithMap = false;
    }
    // The caller stores the new state and its timers afterwards.
    CHudElement::reset();
}

void HUDFishFinder::turnOn() {
    enabled = true;
    // The time is scaled by the way still to go: a device a quarter shown takes three quarters of
    // transitionTime, so its speed stays the same.
    activate(transitionTime * (1.0f - showProgress));
    gOverlay->root.reputationMeter.activate(1.0f - showProgress);
    // Emptied before the mode is checked, so a race ends up with no spawners rather than old ones.
    spawners.empty();
    if (gGame->getGameMode() != eGameModeRace && gGameBase)
        for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor) {
            auto* spawner = static_cast<CFishSpawner*>(CEntity::cast(a, CFishSpawner::registryEntry.hash));
            if (!spawner) continue;
            CTerritoryNode* node = spawner->getTerritory();
            // The list holds copies taken at opening time; a spawner that changes later shows its
            // old values until the device is opened again.
            fishSpawnerInfo info;
            // A spawner with a territory is placed at the territory's node, one without at its own
            // position with radius 0.
            info.position =
                node ? static_cast<const CVector&>(node->pos) : static_cast<const CVector&>(a->pos);
            info.initialSpawnCount = spawner->initSpawnCount;
            info.maxSpawns = spawner->maxSpawnCount;
            info.radius = node ? node->getMaxWanderRadius() : 0.0f;
            spawners.add(info);
        }
    if (tournamentMode()) {
        HUDTournamentWellDisplayWindow& well = gOverlay->root.tournamentWellDisplayWindow;
        well.enabled = true;
        well.activate(transitionTime * (1.0f - showProgress));
    }
    // The comparison depends on the order of the game mode values; a mode inserted before
    // eGameModeInvitational would call the script as well.
    if (gGame->getGameMode() <= eGameModeInvitational)
        callLevelScript("void OnMapDeviceOpen()", "OnMapDeviceOpen");
}

void HUDFishFinder::turnOff() {
    deactivate(showProgress * transitionTime);
    gOverlay->root.reputationMeter.deactivate(1.0f);
    if (tournamentMode())
        gOverlay->root.tournamentWellDisplayWindow.deactivate(showProgress * transitionTime);
    if (gGame->getGameMode() <= eGameModeInvitational)
        callLevelScript("void OnMapDeviceClose()", "OnMapDeviceClose");
    // Clearing this brings back the small layout, the one that slides, so the device leaves from
    // there and next opens small.
    wideMap = false;
}

void HUDFishFinder::processInput(float dt) {
    if (gInGameMenu && gInGameMenu->enabled) {
        turnOff();
        return;
    }
    // Returns before the base class sees the input, so nothing here opens or closes the device
    // meanwhile.
    if ((gMainView && gMainView->cinematMode != eViewModeNone) || gGame->getGameMode() == eGameModeRace ||
        gGame->remoteMessageShown || gGame->nunchukMessageShown)
        return;
    CHudElement::processInput(dt);
    if (gGame->isMenuLevel() || hudCoveredByMenu() ||
        (gGame->whichTypeOfChallenge() != 0 && !gGame->challengeStarted()) || gGame->getTournamentOver())
        return;
    CAngler* angler = hudPlayerAngler();
    if (!angler) return;
    // Aiming, casting, reeling, fighting or being snagged puts an open device away and ignores its
    // buttons.
    const CAngler::EAnglerState s = angler->getState();
    if (s == CAngler::eAnglerAiming || s == CAngler::eAnglerCasting || s == CAngler::eAnglerReeling ||
        s == CAngler::eAnglerFighting || s == CAngler::eAnglerSnagged) {
        if (isActive()) turnOff();
    } else {
        SControlInstance* controls = gGame->getLocalPlayerLogicalControls();
        bool fishFinder = controls && controls->justPressed(kControlFishFinder);
        bool gps = controls && controls->justPressed(kControlGPSMap);
        const bool key2 = gKey && gKey->pressed(kKeyGPSMap), key3 = gKey && gKey->pressed(kKeyFishFinder);
        // The keys report being held, so the flag lets one press through: holding a key for ten
        // frames counts in the first alone. Both keys share it, so the second is ignored until
        // neither is down, and the map key wins when both go down together.
        if (key2 && !_keyboardDebounced) {
            gps = true;
            _keyboardDebounced = true;
        } else if (key3 && !_keyboardDebounced) {
            fishFinder = true;
            _keyboardDebounced = true;
        }
        if (!key2 && !key3) _keyboardDebounced = false;

        // From closed, the map opens anywhere but the sonar needs a boat. If both are pressed at
        // once, the map wins.
        if (!isActive()) {
            if (gps) {
                sonarMode = false;
                turnOn();
            } else if (fishFinder && angler->boat) {
                sonarMode = true;
                turnOn();
            }
        } else if (showProgress >= 1.0f) {
            // Buttons count only once the device is fully shown. The fish finder button closes the
            // sonar, or turns the small map into the sonar when there is a boat; in the wide map
            // it does nothing.
            if (fishFinder && !wideMap) {
                if (sonarMode)
                    turnOff();
                else if (angler->boat)
                    sonarMode = true;
            } else if (gps) {
                if (sonarMode) {
                    sonarMode = false;
                } else {
                    // The map button steps from small map to wide map to closed: the first press
                    // sets wideMap, the second clears it and so closes the device.
                    wideMap = !wideMap;
                    if (!wideMap) turnOff();
                }
            }
        }
    }
    // The sonar cannot outlive the boat; an angler who steps off falls back to the map.
    if (!angler->boat) sonarMode = false;
}

void HUDFishFinder::process(float dt) {
    if (gGame->isMenuLevel() || !isActive()) return;
    CAngler* angler = hudPlayerAngler();
    if (!angler) return;
    // The window is a square of 1200 feet a side, or 3600 when wide, that follows the angler.
    const float half = wideMap ? kWideMapHalfSize : kMapHalfSize;
    const CVector& at = angler->pos;
    mapMin = CVector(at.x - half, at.y, at.z - half);
    mapMax = CVector(at.x + half, at.y, at.z + half);
    if (state == eStateActivating) showProgress += dt / transitionTime;
    if (state == eStateDeactivating) showProgress -= dt / transitionTime;
    // The last step may overshoot, for example 0.95 + 0.1, and render and the transition times
    // count on a value from 0 to 1.
    showProgress = std::clamp(showProgress, 0.0f, 1.0f);
    // render only shows the finished texture, so it has to be painted beforehand.
    if (sonarMode) renderSonarViewToRenderTexture();
    CHudElement::process(dt);
}

// v is flipped because z grows upwards on the map and v downwards. With the angler at x 1000 and a
// half size of 600, a point at x 1300 gets u = (1300 - 400) / 1200 = 0.75. Points off the map fall
// outside 0 to 1, which callers must check. The window must have been set by process, or the
// division has no width.
void HUDFishFinder::WorldCoordsToScreenUV(CVector p, float& u, float& v) {
    u = (p.x - mapMin.x) / (mapMax.x - mapMin.x);
    v = 1.0f - (p.z - mapMin.z) / (mapMax.z - mapMin.z);
}

// --- drawing ----------------------------------------------------------------------------------

void HUDFishFinder::render() {
    if (hudCoveredByMenu() || !isActive() || gGame->isMenuLevel() || gGame->getTournamentOver() ||
        (gGame->whichTypeOfChallenge() != 0 && !gGame->challengeStarted()))
        return;
    CAngler* angler = hudPlayerAngler();
    if (!angler) return;
    if (!angler->boat) sonarMode = false;
    float wx1, wy1, wx2, wy2;
    CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
    const SHudSafeArea area = getHudSafeArea();
    const float w = area.width(), h = area.height();

    // Sizes are shares of the height, so cx is scaled by h / w to put the device's left edge on
    // the safe area's.
    float half = 0.175f, cx = 0.175f * h / w;
    // Moves the centre from just below the window, where the device's top edge is at the window's
    // bottom, up to 0.825, where its lower edge meets the safe area's (0.825 + 0.175 = 1).
    float cy =
        0.175f + wy2 / h + (0.825f - (0.175f + wy2 / h)) * calculateDoubleEndWeightedInterp(showProgress);
    // The wide device ignores the progress and stands at once in the middle, from 0.1 to 1.0 of
    // the height.
    if (wideMap) half = 0.45f, cx = 0.5f, cy = 0.55f;
    const float side = 2.0f * half * h;
    const float centreX = area.x1 + cx * w, centreY = area.y1 + cy * h;
    const float left = centreX - side / 2.0f, top = centreY - side / 2.0f;
    // The opening in the frame picture, as shares of its side: with a side of 400 the view runs
    // from 35.5 to 361.7. The frame is drawn last and covers what sticks out over the edge.
    const float x0 = left + 0.0888671875f * side, x1 = left + 0.904296875f * side;
    const float y0 = top + 0.0888671875f * side, y1 = top + 0.904296875f * side;

    CMini3D::setDefaultMaterialStates();
    if (sonarMode) {
        renderSonarView(x0, y0, x1, y1);
    } else {
        // The map picture covers the world's bounds; a flat box shows all of it.
        float uLeft = 0.0f, vTop = 0.0f, uRight = 1.0f, vBottom = 1.0f;
        if (gPortalSet) {
            const CVector& bmin = gPortalSet->bounds.min;
            const float bx = gPortalSet->bounds.max.x - bmin.x, bz = gPortalSet->bounds.max.z - bmin.z;
            if (bx > 0.0f && bz > 0.0f) {
                // Turns the window into shares of the world's bounds: for bounds from 0 to 4000
                // and an angler at 2000, u runs from 0.35 to 0.65. The top edge belongs to the
                // largest z, hence the flip in v.
                uLeft = (mapMin.x - bmin.x) / bx, uRight = (mapMax.x - bmin.x) / bx;
                vTop = 1.0f - (mapMax.z - bmin.z) / bz, vBottom = 1.0f - (mapMin.z - bmin.z) / bz;
            }
        }
        renderGPSView(x0, y0, x1, y1, uLeft, vTop, uRight, vBottom);
        const float iw = x1 - x0, ih = y1 - y0;
        CHUDPoly north = devicePoly(&northTexture, x0 + 0.8f * iw, y0 + 0.06f * ih, 0.16f * iw, 0.2f * ih);
        north.horizontalAlignment = north.verticalAlignment = CHUDPoly::kAlignStart;
        north.draw(ePolyBlendAlpha, eClampNone);
    }
    CHUDPoly frame = devicePoly(&frameTexture, centreX, centreY, side, side);
    frame.draw(ePolyBlendAlpha, static_cast<EClampMode>(7));
}

void HUDFishFinder::renderSonarView(float x0, float y0, float x1, float y1) {
    CHUDPoly p = devicePoly(nullptr, (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, x1 - x0, y1 - y0);
    p.renderTexture = kSonarTexture;
    p.leftU = p.topV = 0.01f;
    p.rightU = p.bottomV = 0.99f;
    p.colour = 0x55FFFFFFu;
    p.draw(ePolyBlendOpaque, eClampNone);
}

void HUDFishFinder::renderGPSView(float x0, float y0, float x1, float y1, float uLeft, float vTop,
                                  float uRight, float vBottom) {
    const float iw = x1 - x0, r = y1 - y0;
    const float scale = wideMap ? kWideMarkerScale : 1.0f;
    CHUDPoly map = devicePoly(nullptr, (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, iw, r);
    // Without a map material the view is a plain black square, and the markers are still drawn on
    // it.
    if (mapMaterial) {
        map.material = mapMaterial;
        map.leftU = uLeft, map.topV = vTop, map.rightU = uRight, map.bottomV = vBottom;
    } else {
        map.colour = 0xFF000000u;
    }
    map.draw(ePolyBlendAlpha, eClampNone);

    // Spawners appear on the map at difficulty 0 alone and not in an invitational; the sonar makes
    // no such check.
    if (gPlayerProfile->difficulty == 0 && gGame->getGameMode() != eGameModeInvitational)
        renderFishSpawners(x0, y0, x1, y1);

    float u, v;
    WorldCoordsToScreenUV(startPosition, u, v);
    if (u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f) {
        const float height = 0.17f * r * scale;
        CHUDPoly start = devicePoly(&startMarkerTexture, x0 + u * iw, y0 + v * r,
                                    height * textureAspect(&startMarkerTexture), height);
        start.draw(ePolyBlendAlpha, eClampNone);
    } else {
        // On the square of half-size 0.47 around the centre, pointing out.
        float du = u - 0.5f, dv = v - 0.5f;
        // Scales the offset until its larger part is 0.47: an offset of (1.5, 0.5) becomes (0.47,
        // 0.157). The start is off the map here, so one part is at least 0.5 and the divisor
        // cannot be zero.
        const float onSquare = 0.47f / std::max(std::fabs(du), std::fabs(dv));
        du *= onSquare, dv *= onSquare;
        const float arrowWidth = 0.08f * r * scale;
        CHUDPoly arrow = devicePoly(&edgeArrowTexture, x0 + (0.5f + du) * iw, y0 + (0.5f + dv) * r,
                                    arrowWidth, 0.6f * arrowWidth);
        // v grows downwards, so it is negated to make 0 point up; a start due right gives a
        // quarter turn.
        arrow.bank = std::atan2(du, -dv);
        arrow.draw(ePolyBlendAlpha, eClampUV);
        const float length = std::sqrt(du * du + dv * dv);
        // Moves the start icon 0.09 back towards the centre along the arrow's direction, so that
        // the two sit one behind the other: an arrow at 0.97 has its icon at 0.88.
        const float inU = 0.5f + du - 0.09f * du / length, inV = 0.5f + dv - 0.09f * dv / length;
        CHUDPoly start =
            devicePoly(&startMarkerTexture, x0 + inU * iw, y0 + inV * r, 0.1f * r * scale, 0.1f * r * scale);
        correctFishTextureUVs(start);
        start.draw(ePolyBlendAlpha, eClampNone);
    }

    CAngler* angler = hudPlayerAngler();
    CHUDPoly boat =
        devicePoly(&boatTexture, (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, 0.16f * r * scale, 0.16f * r * scale);
    // This map keeps its orientation, so the boat's picture turns instead. It stays in the middle
    // because the window is centred on the angler.
    if (angler) boat.bank = static_cast<const CEulerAngles&>(angler->orient).heading;
    boat.draw(ePolyBlendAlpha, eClampNone);
}

void HUDFishFinder::renderFishSpawners(float x0, float y0, float x1, float y1) {
    const float size = 0.1f * (y1 - y0) * (wideMap ? kWideMarkerScale : 1.0f);
    CHUDPoly marker = devicePoly(&spawnerMarkerTexture, 0.0f, 0.0f, size, size);
    // Done once before the loop, as a repeat would shrink the shared polygon again.
    correctFishTextureUVs(marker);
    for (int i = 0; i < spawners.count; ++i) {
        float u, v;
        WorldCoordsToScreenUV(spawners[i].position, u, v);
        marker.x = x0 + u * (x1 - x0), marker.y = y0 + v * (y1 - y0);
        // The test is on the marker's centre, so a marker near the edge is drawn whole.
        if (marker.x > x0 && marker.x < x1 && marker.y > y0 && marker.y < y1)
            marker.draw(ePolyBlendAlpha, eClampNone);
    }
}

void HUDFishFinder::renderSonarViewToRenderTexture() {
    CAngler* angler = hudPlayerAngler();
    // The texture's index is 4, so at least five render textures must exist.
    if (!angler || !angler->boat || renderTextureCount < kSonarTexture + 1) return;
    const CVector& boatAt = angler->boat->pos;
    const float heading = static_cast<const CEulerAngles&>(angler->boat->orient).heading;
    const float maxDepth = gNavMesh ? std::fabs(gNavMesh->lowestAirBottom) : 0.0f;

    // The sample line across the boat, at the water's surface.
    CVector centre = boatAt;
    float surface;
    if (gWater && gWater->getHeight(boatAt, &surface)) centre.y = surface;
    const CVector toLeft = orient2Delta(CEulerAngles(0.0f, heading - kHalfPi, 0.0f));
    const CVector toRight = orient2Delta(CEulerAngles(0.0f, heading + kHalfPi, 0.0f));
    const CVector start = centre + toLeft * kSonarReach, end = centre + toRight * kSonarReach;
    for (int i = 0; i < kDepthSamples; ++i) {
        // Samples run from left to right and stop one step short of the right end. With an even
        // count the middle one, read below as d50, lies at the boat.
        const CVector p = start + (end - start) * (static_cast<float>(i) / kDepthSamples);
        const float d = gWater ? gWater->findWaterDepthAtLocation(p.x, p.z) : 0.0f;
        depthProfile[i] = d == 1.0f ? 0.0f : d;
    }
    // A lone sample far off both neighbours in the same direction is a spike.
    for (int i = 1; i < kDepthSamples - 1; ++i) {
        // Works in place, so l may already be smoothed. For 10, 20, 10 both differences are half
        // of d and point the same way, giving 10; on a slope such as 5, 10, 20 they have opposite
        // signs and the sample stays. The 0.01 limit keeps the division away from zero, and the
        // two end samples are never changed.
        const float d = depthProfile[i], l = depthProfile[i - 1], r = depthProfile[i + 1];
        if (std::fabs(d) >= 0.01f && std::fabs((d - l) / d) > 0.2f && std::fabs((d - r) / d) > 0.2f &&
            (d - l) * (d - r) > 0.0f)
            depthProfile[i] = (l + r) / 2.0f;
    }

    // These are shared renderer settings that the drawing below may change; they are put back at
    // the end so that later drawing finds them as they were.
    const int savedLighting = CMini3D::useLighting, savedBlend = CMini3D::blendFlag;
    const int savedPolyFlags = CMini3D::polyFlag, savedCull = CMini3D::cullMode;
    const unsigned int savedColour = CMini3D::constantColorARGB;
    float wx1, wy1, wx2, wy2;
    CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);
    CMini3D::setLightEnable(0);
    // Text still waiting belongs to the current target, so it must go out before the target
    // changes.
    flushAllFonts();
    CMini3D::endScene();
    CMini3D::beginRenderToTexture(kSonarTexture, 0);
    CMini3D::beginScene();
    const float w4 = kSonarSize, h4 = kSonarSize;
    // From here on positions and sizes are in the texture's own pixels, 256 by 256.
    CMini3D::setWindow(0.0f, 0.0f, w4, h4);
    CMini3D::setARGB(kWhite);
    CMini3D::clear(3);

    CHUDPoly sky = devicePoly(nullptr, 0.0f, 0.0f, w4, h4);
    sky.horizontalAlignment = sky.verticalAlignment = CHUDPoly::kAlignStart;
    sky.perCornerColours = true;
    sky.cornerColours[0] = sky.cornerColours[1] = kSkyTop;
    sky.cornerColours[2] = sky.cornerColours[3] = kSkyBottom;
    sky.draw(ePolyBlendAlpha, eClampNone);

    const float d50 = depthProfile[kDepthSamples / 2];
    // With no known depth this default puts the depth text at its lowest allowed place.
    float arrowY = h4;
    // Without the lake's depth the bottom, the fish and the arrow cannot be
    // placed; the background and the texts still show.
    if (maxDepth > 0.0f) {
        const CVector ahead = orient2Delta(CEulerAngles(0.0f, heading, 0.0f));
        for (int i = 0; i < spawners.count; ++i) {
            const fishSpawnerInfo& s = spawners[i];
            const float n = static_cast<float>(s.initialSpawnCount) * static_cast<float>(s.maxSpawns);
            const CVector offset = s.position - boatAt;
            // Skips spawners with no fish, those whose radius stays more than 100 feet away, and
            // those level with or behind the boat.
            if (n < 1.0f || offset.length() >= s.radius + kSonarReach || offset.dotProduct(ahead) <= 0.0f)
                continue;
            // The fourth root tames large numbers: 1 gives 20 pixels, 16 gives 40 and 81 gives 60.
            const float size = 20.0f * std::pow(n, 0.25f);
            const float across = offset.dotProduct(toRight);
            // The 100 feet to either side fill the width: a spawner 50 feet to the right lands at
            // 128 * 1.5 = 192.
            CHUDPoly fish = devicePoly(&fishIconTexture, w4 / 2.0f * (1.0f + across / kSonarReach),
                                       s.position.y * h4 / maxDepth + size / 2.0f, size, size);
            fish.verticalAlignment = CHUDPoly::kAlignStart;
            fish.draw(ePolyBlendAlpha, eClampNone);
        }
        for (int i = 0; i < kDepthSamples; ++i) {
            // The bottom rises as the water gets shallower, by the square of the share left: depth
            // 0 fills all 256 pixels, half of maxDepth a quarter, 64, and maxDepth none.
            const float fill = 1.0f - depthProfile[i] / maxDepth;
            const float height = h4 * fill * fill;
            CHUDPoly column =
                devicePoly(nullptr, i * w4 / kDepthSamples, h4 - height, w4 / kDepthSamples, height);
            column.horizontalAlignment = column.verticalAlignment = CHUDPoly::kAlignStart;
            column.colour = kBottomColour;
            column.draw(ePolyBlendAlpha, eClampNone);
        }
        const float fill = 1.0f - d50 / maxDepth;
        arrowY = h4 - h4 * fill * fill;
        CHUDPoly arrow = devicePoly(&depthArrowTexture, w4 / 2.0f, arrowY, w4 / 6.0f, h4 / 6.0f);
        arrow.leftU = 1.0f, arrow.rightU = 0.0f; // mirrored left-right
        // The arrow is 42.7 pixels high. With more room than that above the bottom it stands on
        // it, flipped; otherwise it hangs down from it, so it does not leave the picture at the
        // top.
        if (arrowY > h4 / 6.0f) {
            arrow.verticalAlignment = CHUDPoly::kAlignEnd;
            arrow.topV = 1.0f, arrow.bottomV = 0.0f;
        } else {
            arrow.verticalAlignment = CHUDPoly::kAlignStart;
        }
        arrow.draw(ePolyBlendAlpha, eClampNone);
    }

    if (CBitFont* font = gMenuTextFont) {
        char text[32];
        font->setScale(0.9f);
        std::snprintf(text, sizeof text, "%.1fFeet", static_cast<double>(d50));
        const float t = font->getTextHeight(text);
        // The text sits one and a half lines above the arrow's point, held between half a line
        // from the top and one and a half lines from the bottom.
        font->drawTextC(w4 / 2.0f, std::min(std::max(arrowY - 1.5f * t, 0.5f * t), h4 - 1.5f * t), kWhite,
                        kTextShadow, text);
        // Converts from Celsius, so 20 shows as 68; without a temperature manager it shows 32.
        const float fahrenheit = 1.8f * (gWaterTempMan ? gWaterTempMan->GetWaterTemp() : 0.0f) + 32.0f;
        std::snprintf(text, sizeof text, "%.f", static_cast<double>(fahrenheit));
        const float tt = font->getTextHeight(text);
        const float labelWidth = 1.1f * w4 / 6.0f;
        CHUDPoly label =
            devicePoly(&waterTempLabelTexture, labelWidth / 2.0f, h4 - 2.5f * tt, labelWidth, 3.0f * tt);
        label.verticalAlignment = CHUDPoly::kAlignEnd;
        label.draw(ePolyBlendAlpha, eClampNone);
        // Both ratios are 0.8, so the scale is 0.64. The label above was sized with the text
        // height at 0.9, so this change has to follow it.
        font->setScale(0.8f * std::min(640.0f / 800.0f, 480.0f / 600.0f));
        const float small = font->getTextHeight(text);
        font->drawText(text, 10.0f, h4 - 2.0f * small, kWhite, kTextShadow);
    }

    // The texts just drawn must reach the texture before it stops being the target.
    flushAllFonts();
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::setWindow(wx1, wy1, wx2, wy2);
    CMini3D::setLightEnable(savedLighting);
    CMini3D::blendFlag = savedBlend;
    CMini3D::polyFlag = savedPolyFlags;
    CMini3D::cullMode = savedCull;
    CMini3D::setARGB(savedColour);
}

// --- caching --------------------------------------------------------------------------------------

bool HUDFishFinder::cache(String&, CStrList&) {
    // Releasing first keeps a second cache from losing the reference to the material loaded
    // before.
    cleanUp();
    if (gGame->isMenuLevel()) return true;
    const struct {
        textureStruct* texture;
        const char* name;
    } textures[] = {
        {&frameTexture, "ui\\gps_screen_diff.tga"},
        {&northTexture, "ui\\GPS_NORTH_DIFF.tga"},
        {&fishIconTexture, "ui\\minimap_fishicon.tga"},
        {&waterTempLabelTexture, "ui\\WATER_TEMP_TXT_DIFF.tga"},
        {&depthArrowTexture, "ui\\loading_arrow.tga"},
        {&startMarkerTexture, "MINI_MAPS\\fish_start.tga"},
        {&edgeArrowTexture, "equipment\\arrow_YELLOW.tga"},
        {&spawnerMarkerTexture, "MINI_MAPS\\BUOY_MARKER.tga"},
        {&boatTexture, "equipment\\boat_sil_DIFF.tga"},
    };
    for (const auto& t : textures) {
        t.texture->setName(t.name);
        CMini3D::cacheTextureUngracefully(t.texture);
    }
    // "equipment\GPSMAP_" and the set's name up to its first underscore; a
    // name of 40 characters or more stops the program.
    char name[kMapNameLimit];
    // If no name can be formed, mapMaterial stays null and renderGPSView draws black.
    if (gPortalSet && MapDeviceScreen::mapMaterialName(gPortalSet->getSetName(), name, sizeof name)) {
        DynamicString error;
        mapMaterial = CMaterialCache::loadByName(name, 1, error);
    }
    return true;
}

// Runs from both cache and the destructor; setting the material to null keeps a second run from
// giving back its reference twice.
void HUDFishFinder::cleanUp() {
    if (mapMaterial) {
        CMaterialCache::removeReference(mapMaterial);
        mapMaterial = nullptr;
    }
    for (textureStruct* t : {&frameTexture, &northTexture, &startMarkerTexture, &spawnerMarkerTexture,
                             &edgeArrowTexture, &waterTempLabelTexture})
        CMini3D::releaseTexture(t);
    spawners.empty();
}
