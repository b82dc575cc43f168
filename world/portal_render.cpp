// The set's render state and frame step: fog and ambient light with their
// script ramps, the moon's settings, the lighting-probe search, and the
// per-frame step of water, wind, debris and sky.

#include <cmath>
#include <cstdio>

#include "core/mathutil.h"
#include "core/qelheap.h"
#include "core/run.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "actors/wind_actor.h"
#include "fish/wiiwater.h"
#include "world/skybox.h"
#include "render/visibility.h"

namespace {

// The squared distances start beyond any world.
constexpr float kFarSquared = 1e30f;

// How far off the moon stands, and how wide its light is: the whole world.
constexpr float kMoonDistance = 32767.0f;

// One ramp step: f of the way, truncated toward zero for integers.
void stepColour(int32_t& current, int32_t target, float f) {
    current += static_cast<int32_t>(f * static_cast<float>(target - current));
}

void stepValue(float& current, float target, float f) {
    current += f * (target - current);
}

float clampUnit(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

int32_t clampByte(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

} // namespace

void CPortalSet::setFog(int r, int g, int b, float begin, float end, float max, float rampTime) {
    const int rgb[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        if (rgb[i] >= 0) fogTargetColor[i] = rgb[i];
    if (begin >= 0.0f) fogTargetBegin = begin;
    if (end >= 0.0f) fogTargetEnd = end;
    if (max > 1.0f) max = 1.0f;
    if (max >= 0.0f) fogTargetMax = max;
    if (rampTime > 0.0f) {
        fogRampTime = rampTime;
        return;
    }
    for (int i = 0; i < 3; ++i) fogColor[i] = fogTargetColor[i];
    fogBegin = fogTargetBegin;
    fogEnd = fogTargetEnd;
    fogMax = fogTargetMax;
    fogRampTime = 0.0f;
}

void CPortalSet::getFog(int* r, int* g, int* b, float* begin, float* end, float* max) const {
    *r = fogColor[0];
    *g = fogColor[1];
    *b = fogColor[2];
    *begin = fogBegin;
    *end = fogEnd;
    *max = fogMax;
}

void CPortalSet::setAmbientLight(float r, float g, float b, float rampTime) {
    const float rgb[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        if (rgb[i] >= 0.0f) ambientTarget[i] = rgb[i];
    if (rampTime > 0.0f) {
        ambientRampTime = rampTime;
        return;
    }
    for (int i = 0; i < 3; ++i) ambient[i] = ambientTarget[i];
    ambientRampTime = 0.0f;
}

void CPortalSet::process(float dt) {
    // Fog: a share of the way each frame until the time left no longer
    // exceeds the step, then the targets.
    if (fogRampTime > dt) {
        const float f = dt / fogRampTime;
        for (int i = 0; i < 3; ++i) stepColour(fogColor[i], fogTargetColor[i], f);
        stepValue(fogBegin, fogTargetBegin, f);
        stepValue(fogEnd, fogTargetEnd, f);
        stepValue(fogMax, fogTargetMax, f);
        fogRampTime -= dt;
    } else {
        for (int i = 0; i < 3; ++i) fogColor[i] = fogTargetColor[i];
        fogBegin = fogTargetBegin;
        fogEnd = fogTargetEnd;
        fogMax = fogTargetMax;
        fogRampTime = 0.0f;
    }
    if (ambientRampTime > dt) {
        const float f = dt / ambientRampTime;
        for (int i = 0; i < 3; ++i) stepValue(ambient[i], ambientTarget[i], f);
        ambientRampTime -= dt;
    } else {
        for (int i = 0; i < 3; ++i) ambient[i] = ambientTarget[i];
        ambientRampTime = 0.0f;
    }
    for (float& a : ambient) a = clampUnit(a);
    if (fogBegin < 0.0f) fogBegin = 0.0f;
    if (fogEnd < fogBegin) fogEnd = fogBegin;
    for (int32_t& c : fogColor) c = clampByte(c);
    processVolFog(dt);
    if (getWaterEnable()) gWater->process(dt);
    gWind->process(dt);
    processChunks(dt);
    if (gSkyBox) gSkyBox->process(dt);
}

// The debris chunks come with the breakers; until then no chunk ever flies.
void CPortalSet::processChunks(float) {}
void CPortalSet::resetChunks() {}

void CPortalSet::getAmbientForRoom(int room, float* r, float* g, float* b) const {
    const float* from = room >= 0 && room < rooms.count && rooms[room].outdoor ? moonAmbient : ambient;
    *r = from[0];
    *g = from[1];
    *b = from[2];
}

void CPortalSet::setMoonAmbient(float r, float g, float b) {
    moonAmbient[0] = r;
    moonAmbient[1] = g;
    moonAmbient[2] = b;
}

void CPortalSet::setMoonDir(const CVector& dir) {
    // A set without a moon may store no direction at all.
    const float length = dir.length();
    if (!(length > 0.0f)) return;
    moonDir = dir * (1.0f / length);
}

void CPortalSet::setMoonColor(int r, int g, int b) {
    moonColor[0] = r;
    moonColor[1] = g;
    moonColor[2] = b;
}

void CPortalSet::getMoonColor(int* r, int* g, int* b) const {
    *r = moonColor[0];
    *g = moonColor[1];
    *b = moonColor[2];
}

void CPortalSet::getMoon(CBasicLightInfo& light) const {
    std::snprintf(light.name, sizeof(light.name), "%s", "moon");
    light.lightType = eLightDirectional;
    // The colour word carries the hue at full strength; the strength is the
    // intensity. A black moon has neither, and nothing to divide by.
    const CVector c(static_cast<float>(moonColor[0]), static_cast<float>(moonColor[1]),
                    static_cast<float>(moonColor[2]));
    const float length = c.length();
    light.intensity = length / 255.0f;
    light.color = 0;
    if (length > 0.0f) {
        const CVector n = c * (255.0f / length);
        light.color = static_cast<uint32_t>(static_cast<int32_t>(n.x)) << 16 |
                      static_cast<uint32_t>(static_cast<int32_t>(n.y)) << 8 |
                      static_cast<uint32_t>(static_cast<int32_t>(n.z));
    }
    light.orientation = delta2Orient(moonDir);
    light.rotation.genMatrix(light.orientation);
    // Far up the beam from the world's centre, pulled back onto the world's box.
    const CVector centre = (bounds.min + bounds.max) * 0.5f;
    const CVector far = centre - moonDir * kMoonDistance;
    light.position = CVector(far.x < bounds.min.x   ? bounds.min.x
                             : far.x > bounds.max.x ? bounds.max.x
                                                    : far.x,
                             far.y < bounds.min.y   ? bounds.min.y
                             : far.y > bounds.max.y ? bounds.max.y
                                                    : far.y,
                             far.z < bounds.min.z   ? bounds.min.z
                             : far.z > bounds.max.z ? bounds.max.z
                                                    : far.z);
    light.fallOff = kMoonDistance;
    light.size = CVector(kMoonDistance, kMoonDistance, kMoonDistance);
    light.focalLength = 18.0f;
    light.aspect = 1.0f;
    light.nearClip = 1.0f;
    // Whether it lights the actors is the set's word; it shadows them, never
    // the set, and nothing of it is baked into the set's geometry.
    light.lightActorFlag = static_cast<int32_t>(moonLightsObjects);
    light.castActorShadows = 1;
    light.castSetShadows = 0;
    light.baked = 0;
}

void CPortalSet::applyFog() const {
    if (fogEnabled && fogSwitch) {
        CMini3D::setFog(fogColor[0], fogColor[1], fogColor[2], fogBegin, fogEnd, fogMax, false);
        CMini3D::fogFlag = 1;
    } else {
        CMini3D::setFog(fogColor[0], fogColor[1], fogColor[2], 1e20f, 1e30f, 0.0f, false);
        CMini3D::fogFlag = 0;
    }
}

namespace {

// The room's nearest probe to the point, if nearer than best: its position
// entries when it has them, else its listed probes that have both textures.
// Ties keep the earlier probe.
void nearestProbeOfRoom(CPortalSet& set, const CRoom& room, const CVector& point, float& best,
                        CLightingProbe*& found) {
    for (int i = 0; i < room.numProbeIndices; ++i) {
        int index;
        CVector at;
        if (room.probePositions) {
            index = room.probePositions[i].index;
            at = room.probePositions[i].position;
        } else {
            index = room.probeIndices[i];
            if (index < 0 || index >= set.probes.count || !set.probes[index].hasTextures()) continue;
            at = set.probes[index].position;
        }
        if (index < 0 || index >= set.probes.count) continue;
        const CVector d = point - at;
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (squared < best) {
            best = squared;
            found = &set.probes[index];
        }
    }
}

} // namespace

CLightingProbe* CPortalSet::findLightingProbeForPoint(const CVector& point, int room) {
    if (room < 0) room = findRoomForPoint(point);
    if (room < 0 || room >= rooms.count) return nullptr;
    float best = kFarSquared;
    CLightingProbe* found = nullptr;
    nearestProbeOfRoom(*this, rooms[room], point, best, found);
    if (found) return found;
    const CRoom& here = rooms[room];
    for (int i = 0; i < here.numAdjRooms; ++i) {
        const int next = here.adjRooms[i];
        if (next >= 0 && next < rooms.count) nearestProbeOfRoom(*this, rooms[next], point, best, found);
    }
    return found;
}

void CPortalSet::initVolFog() {
    killVolFog();
    if (!volFogEnabled) return;
    // The word is a count: one that reads as negative makes no points.
    const int32_t asked = static_cast<int32_t>(volFogCount);
    if (asked <= 0) return;
    if (asked > kMaxVolFogPoints) volFogCount = kMaxVolFogPoints;
    const int n = static_cast<int>(volFogCount);
    volFogPoints = static_cast<CVector*>(ourMalloc(n * static_cast<int>(sizeof(CVector))));
    if (!volFogPoints) GTFO("Out of memory for volumetric fog");
    volFogPointCount = n;
    for (int i = 0; i < n; ++i) {
        const float x = fRand(bounds.min.x, bounds.max.x);
        const float y = fRand(bounds.min.y, bounds.max.y);
        const float z = fRand(bounds.min.z, bounds.max.z);
        volFogPoints[i] = CVector(x, y, z);
    }
}

void CPortalSet::processVolFog(float dt) {
    if (!volFogEnabled || !volFogPoints) return;
    const CVector step = volFogVelocity * dt;
    const float* lo = &bounds.min.x;
    const float* hi = &bounds.max.x;
    for (int i = 0; i < volFogPointCount; ++i) {
        CVector& p = volFogPoints[i];
        p += step;
        float* c = &p.x;
        for (int a = 0; a < 3; ++a) {
            const float extent = hi[a] - lo[a];
            if (c[a] > hi[a])
                c[a] -= extent;
            else if (c[a] < lo[a])
                c[a] += extent;
        }
    }
}

void CPortalSet::killVolFog() {
    if (volFogPoints) ourFree(volFogPoints);
    volFogPoints = nullptr;
    volFogPointCount = 0;
}

// --- visibility and the water's copy of the frame ----------------------------------------------

CPortalVisibility* CPortalSet::computeVis(const CVector* point) {
    // One object for the whole run: it is large, and a pass allocates nothing.
    static CPortalVisibility vis;
    vis.camera.setCameraFromMini3D();
    vis.setVisPos(point ? *point : CMini3D::getViewPosition());
    vis.setDefaultClipRegion2D();
    vis.computeVisibility();
    vis.copyToPortalGlobals();
    return &vis;
}

void CPortalSet::saveBackBufferForWaterRender() {
    if (!waterEnabled) return;
    CMini3D::endScene();
    CMini3D::copyBackBufferToRenderTexture(2, 0, 0, 0, 0, 0);
    CMini3D::beginScene();
}
