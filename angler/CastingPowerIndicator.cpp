// The casting meter and the casting challenge's score effects, drawn by the
// player's angler, and the placeable meter actor.

#include "angler/CastingPowerIndicator.h"

#include <cmath>
#include <cstdio>

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_rod.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/texture.h"

// Turns cast timing into a picture and a score into effects. Each time the meter is drawn, the
// zones and a marker are painted into a render texture, which is then bent round a ribbon placed
// by the angler's model size and cast style. The texture pass changes the window and ends the
// scene, so the ribbon pass restores the one and begins the other. A score is only stored at
// first; a countdown fed with dt later starts the two effects, turns them to the camera and sets
// them over the lure.
const uint32_t kCastingMeterBandColours[kCastingMeterBands] = {
    0xAAFFFF00u, 0xAA7FFF00u, 0xAAFFFF00u, 0xAAFF4040u, 0xAAFFFF00u, 0xAA7FFF00u, 0xAAFFFF00u};

namespace {

constexpr int kClearToColour = 0x13;
constexpr int kRibbonPolyFlags = 0xC0;
// The marker's share of the texture's height, and how far down it travels.
constexpr float kMarkerHeight = 0.04f;
// Together with kMarkerHeight this makes 1, so at castTimer 0 the marker's lower edge meets the
// bottom of the texture instead of running past it.
constexpr float kMarkerTravel = 0.96f;
// The marker's picture in "ui\hud_elements.tga".
constexpr float kMarkerU0 = 0.03125f, kMarkerV0 = 0.8671875f, kMarkerU1 = 0.09375f, kMarkerV1 = 0.90625f;
constexpr float kScoreFxHeight = 3.0f; // over the water
constexpr float kScorePointsDrop = 1.0f;
constexpr float kScoreFxDelay = 0.1f;

// The ribbon's frame for each cast style: Euler angles in degrees and the
// offset as shares of the angler model's box size.
struct SMeterFrame {
    float pitch, heading, bank;
    float dx, dy, dz;
};
constexpr SMeterFrame kMeterFrames[3] = {
    {0.0f, 99.0f, -30.0f, 1.0f, 1.0f, 0.0f},  // overhand
    {157.5f, 90.0f, 15.0f, 1.0f, 0.6f, 1.1f}, // underhand
    {72.0f, 90.0f, 0.0f, 0.7f, 1.0f, 1.0f},   // sideways
};

float radians(float degrees) {
    return degrees * (kPi / 180.0f);
}

void* newCastingPowerIndicator() {
    return new CCastingPowerIndicator;
}

} // namespace

// --- the placeable meter --------------------------------------------------------------------

int CCastingPowerIndicator::fileVersion = 1;
CEntityClassType CCastingPowerIndicator::registryEntry("CCastingPowerIndicator", newCastingPowerIndicator,
                                                       &CCastingPowerIndicator::fileVersion, 1,
                                                       &CBoxActor::registryEntry,
                                                       sizeof(CCastingPowerIndicator));

CCastingPowerIndicator::CCastingPowerIndicator() {
    modelInstance.setModelName("CASTPOWER.smf");
    timeFactor.setObjType(kTimeFactorGameType);
}

void CCastingPowerIndicator::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CCastingPowerIndicator", "CBoxActor", -1);
}

// Returns null while hidden. That test comes before instance(), because an instance pushed on the
// list must be matched by popInstance().
CDisplayListNode* CCastingPowerIndicator::addToDisplayList(CDisplayList& list) {
    if (!shown) return nullptr;
    instance(list);
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = modelInstance.addToDisplayList(list, options);
    list.popInstance();
    return node;
}

// --- the angler's meter ---------------------------------------------------------------------

void CAngler::drawCastingMeter() {
    // The count test also guards the array reads below: index 3 exists only when there are at
    // least four render textures.
    if ((gGame && gGame->isMenuLevel()) || gSpecialTextures.renderTextureCount <= kCastingMeterTexture)
        return;
    const float w = static_cast<float>(gSpecialTextures.renderTextures[kCastingMeterTexture].width);
    const float h = static_cast<float>(gSpecialTextures.renderTextures[kCastingMeterTexture].height);
    CSaveLightEnable lighting;
    CSaveBlendEnable blend;
    CSaveARGB colour;
    CSavePolyType polyType;
    CSaveCullMode cullMode;
    CMini3D::setLightEnable(0);
    CMini3D::endScene(); // flushes the fonts too
    CMini3D::beginRenderToTexture(kCastingMeterTexture, 0);
    CMini3D::beginScene();
    CMini3D::setWindow(0, 0, w, h);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::clear(kClearToColour);

    // Eight boundaries as shares of the height: four of the front zone, then four of the rear.
    // Band i lies between z[i] and z[i + 1], so band 3 spans the gap from the front zone's last
    // boundary to the rear zone's first. With h 256, z[1] 0.25 and z[2] 0.5, band 1 starts at 64
    // and is 64 high.
    float z[8];
    CCastingGame::getFrontTargetZone(&z[0], &z[1], &z[2], &z[3]);
    CCastingGame::getRearTargetZone(&z[4], &z[5], &z[6], &z[7]);
    CHUDPoly poly;
    for (int i = 0; i < kCastingMeterBands; ++i) {
        poly.reset();
        poly.x = 0, poly.width = w;
        poly.y = h * z[i];
        poly.height = h * (z[i + 1] - z[i]);
        poly.colour = kCastingMeterBandColours[i];
        poly.draw(ePolyBlendOpaque, eClampNone);
    }
    // The marker follows the cast timer down the meter.
    poly.reset();
    poly.x = 0, poly.width = w;
    // castTimer 1 puts the marker at the top and 0 puts it at 0.96 of the height; at 0.5 with h
    // 256 it is at 122.88.
    poly.y = (1.0f - castTimer) * h * kMarkerTravel;
    poly.height = kMarkerHeight * h;
    // The hero caches the texture at set-up; an angler without it draws a plain bar.
    if (!hudElementsTexture.name[0]) hudElementsTexture.setName("ui\\hud_elements.tga");
    if (hudElementsTexture.slotIndex <= 0) {
        DynamicString error;
        CStrList warnings;
        CMini3D::cacheTexture(&hudElementsTexture, error, warnings);
    }
    // A picture that failed to load keeps its slot number but has no slot.
    SAPITextureFormat format;
    if (hudElementsTexture.slotIndex > 0 && CMini3D::getTextureFormat(&hudElementsTexture, &format))
        poly.texture = &hudElementsTexture;
    poly.leftU = kMarkerU0, poly.topV = kMarkerV0, poly.rightU = kMarkerU1, poly.bottomV = kMarkerV1;
    poly.colour = 0xFFFFFFFFu;
    poly.draw(ePolyBlendAlpha, eClampNone);

    // The texture's own scene has to end before the target is switched back;
    // renderCastingPowerMeter then begins the scene for the ribbon.
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

void CAngler::renderCastingPowerMeter() {
    const SMeterFrame& f = kMeterFrames[castStyle < 0 ? 0 : castStyle > 2 ? 2 : castStyle];
    const CBoundingBox3D& box = modelInstance.setupBox;
    const CVector d = box.max - box.min;
    CMini3D::instance(CEulerAngles(radians(f.pitch), radians(f.heading), radians(f.bank)),
                      CVector(f.dx * d.x, f.dy * d.y, f.dz * d.z));
    float x1, y1, x2, y2;
    // Read before drawCastingMeter(), which sets the window to the texture's size; the ribbon
    // needs the earlier window back.
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    drawCastingMeter();
    {
        CSaveBlendEnable blend;
        CSavePolyType polyType;
        CSaveCullMode cullMode;
        CMini3D::beginScene();
        CMini3D::setWindow(x1, y1, x2, y2);
        CMini3D::blendFlag = 1;
        CMini3D::polyFlag = kRibbonPolyFlags;
        CMini3D::selectRenderTexture(kCastingMeterTexture, 0);
        renderSegment();
    }
    CMini3D::instanceRestore();
}

// Joins two arcs of points, one at each end of the box's depth. Both are parts of ellipses, and
// the outer is slightly larger: its radii are 4.576 and 4.264 against 4.488 and 4.182.
void CAngler::renderSegment() {
    // The meter's box; the ribbon bends about its bottom edge.
    const CVector lo(-4.4f, -1.8f, -0.3f), hi(4.4f, 2.3f, 0.3f);
    const CVector c = (lo + hi) * 0.5f, s = hi - lo;
    const CVector p0 = c + CVector(0, -s.y / 2, -s.z / 2), p1 = c + CVector(0, -s.y / 2, s.z / 2);
    CVector a = p1 - p0;
    a.normalize();
    CVector b = vectorPerpendicularTo(a);
    b.normalize();
    const CVector cAxis = b.crossProduct(a);
    SD3DLVertex v[2 * kCastingMeterRingPoints];
    for (int i = 0; i < kCastingMeterRingPoints; ++i) {
        // Steps of 15 degrees from 180 to 345; t goes from 0 to 1 over the same points, so the
        // picture's height is stretched along the arc and its width across the ribbon.
        const float theta = kPi + static_cast<float>(i) * kPi / 12.0f;
        const float cs = std::cos(theta), sn = std::sin(theta);
        const float t = static_cast<float>(i) / 11.0f;
        const CVector inner = p0 + cAxis * (cs * 0.51f * s.x) + b * (sn * 1.02f * s.y);
        const CVector outer = p1 + cAxis * (cs * 0.52f * s.x) + b * (sn * 1.04f * s.y);
        v[i] = SD3DLVertex{inner.x, inner.y, inner.z, 0, 0xFFFFFFFFu, 0, 0.0f, t};
        v[i + kCastingMeterRingPoints] = SD3DLVertex{outer.x, outer.y, outer.z, 0, 0xFFFFFFFFu, 0, 1.0f, t};
    }
    unsigned short idx[3 * kCastingMeterTriangles];
    for (int i = 0; i < kCastingMeterRingPoints; ++i) {
        const int previous = i == 0 ? 0 : i - 1; // the first pair is degenerate
        // For i = 1 the triangles are (1, 12, 0) and (1, 13, 12). For i = 0 both repeat an index
        // and cover no area, which keeps the count at two per point.
        const unsigned short tris[6] = {static_cast<unsigned short>(i),
                                        static_cast<unsigned short>(previous + kCastingMeterRingPoints),
                                        static_cast<unsigned short>(previous),
                                        static_cast<unsigned short>(i),
                                        static_cast<unsigned short>(i + kCastingMeterRingPoints),
                                        static_cast<unsigned short>(previous + kCastingMeterRingPoints)};
        for (int k = 0; k < 6; ++k) idx[6 * i + k] = tris[k];
    }
    CMini3D::setCullMode(2);
    CMini3D::polyList(v, 2 * kCastingMeterRingPoints, idx, kCastingMeterTriangles);
}

// --- the casting challenge's score --------------------------------------------------------------

void CAngler::playCastingScoreFx(int points) {
    // A second call before the delay runs out starts it again and replaces the points, so just the
    // latest score is shown.
    scoreFxTimer = kScoreFxDelay;
    scoreFxPoints = points;
}

void CAngler::processCastingScoreFx(float dt) {
    // Zero means nothing is waiting. With dt 0.04 the timer goes 0.1, 0.06, 0.02, then below zero,
    // and the third call starts the effects once.
    if (!(scoreFxTimer > 0.0f)) return;
    scoreFxTimer -= dt;
    if (scoreFxTimer > 0.0f) return;
    scoreFxTimer = 0.0f;
    _playCastingScoreFx(scoreFxPoints);
}

void CAngler::killCastingScoreFx() {
    if (gFx->isEffectActive(scoreRingEffect)) gFx->killEffect(scoreRingEffect);
    if (gFx->isEffectActive(scorePointsEffect)) gFx->killEffect(scorePointsEffect);
}

void CAngler::_playCastingScoreFx(int points) {
    // The old pair must go first, as its handles are overwritten below.
    killCastingScoreFx();
    scoreRingEffect = gFx->startEffect("fx_ring_score.pyl", 0);
    char name[32];
    std::snprintf(name, sizeof name, "fx_Points_%d.pyl", points);
    scorePointsEffect = gFx->startEffect(name, 0);
    // Both face the camera: along the direction from its target to it.
    if (gMainView) {
        const CVector target = gMainView->target ? gMainView->target->pos.get() : pos.get();
        CVector facing = gMainView->position - target;
        // A camera exactly on its target gives no direction to normalize, so the effects then keep
        // the orientation they started with.
        if (facing.lengthSq() > 0.0f) {
            facing.normalize();
            CMatrix orientation;
            orientation.setupToLookInDirection(facing);
            gFx->setEffectOrientation(scoreRingEffect, orientation);
            gFx->setEffectOrientation(scorePointsEffect, orientation);
        }
    }
    positionCastingScoreFx();
}

void CAngler::positionCastingScoreFx() {
    CFishingRod* fishingRod = GetFishingRod();
    const CCastingGame* game = fishingRod ? fishingRod->castingGame : nullptr;
    if (!game || !game->lureNode) return;
    CVector p = game->lureNode->position; // the lure's, once the rod has one
    // The water's height replaces the lure's own, so the effects stay over the surface however
    // deep the lure is.
    p.y = gWater->getDynamicHeight(&p) + kScoreFxHeight;
    if (gFx->isEffectActive(scoreRingEffect)) gFx->setEffectPosition(scoreRingEffect, p);
    if (gFx->isEffectActive(scorePointsEffect))
        gFx->setEffectPosition(scorePointsEffect, p - CVector(0, kScorePointsDrop, 0));
}
