// The per-node light choice. A point gets the sun when it stands in an
// outdoor room and sees the sky, the room's lights by their fall-off, the
// frame's dynamic omni lights, and its room's ambient, averaged with the
// room's lighting probes.

#include "world/light_context.h"

#include <cmath>

#include "collision/collide_main.h"
#include "core/run.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "world/portal.h"

namespace {

// How far the sun test looks toward the sun.
constexpr float kSunRayLength = 1000.0f;

// Turns a weight into the byte that insert sorts by: 0.5 gives 127, and 1 or more gives 255. setup
// drops weights that are not above 0 before calling this, so the cast gets no negative value.
unsigned char priorityOf(float w) {
    if (w > 1.0f) w = 1.0f;
    return static_cast<unsigned char>(255.0f * w);
}

// True when nothing of the world lies between the point and the sun.
bool seesTheSun(const CVector& point) {
    CCollisionInfo query;
    // moonDir is subtracted, so it is the way the light travels and the ray runs against it,
    // toward the source. One hit settles the answer, hence stopAtFirstHit.
    query.setupRay(point, point - kSunRayLength * gPortalSet->moonDir);
    query.stopAtFirstHit = true;
    query.purpose = 0;
    query.ignoreCount = -1; // the world alone: every actor is ignored
    return !gPortalSet->collisionDetection(query);
}

// Gives the direction the light travels, from the light to the point, not the direction toward the
// light. A directional light has one direction wherever the point stands.
CVector roomLightDirection(const CBasicLightInfo& light, const CVector& point) {
    if (light.lightType == eLightDirectional) return light.rotation.getBodyZAxisInInertialSpace();
    CVector d = point - light.position;
    // A point exactly at the light leaves nothing to normalize, so straight down is used.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return CVector(0, -1, 0);
    d.normalize();
    return d;
}

} // namespace

int SGen2SimpleLightContext::insert(CBasicLightInfo* light, unsigned char priority, bool first) {
    int slot = count < 0 ? 0 : count;
    if (first) {
        slot = 0;
    } else {
        // The comparison is strict, so a newcomer goes behind lights of equal priority. That also
        // keeps the sun in slot 0: it enters with 255, which no later light can exceed.
        for (int i = 0; i < count; ++i)
            if (priorities[i] < priority) {
                slot = i;
                break;
            }
    }
    // With eight lights held and none weaker, the slot is still 8 and the light is refused. When a
    // full list does take a light, the shift below overwrites the last and weakest entry.
    if (slot >= kMaxLights) return -1;
    if (count < kMaxLights) ++count;
    for (int i = count - 1; i > slot; --i) {
        priorities[i] = priorities[i - 1];
        lights[i] = lights[i - 1];
    }
    priorities[slot] = priority;
    lights[slot] = light;
    return slot;
}

float distanceWeight(const CBasicLightInfo& light, const CVector& point, float radius) {
    // Distance counted from the inner radius: negative means the point is inside it and gets full
    // weight.
    const float d = (point - light.position).length() - light.innerFalloff;
    if (d < 0) return 1.0f;
    if (d > light.fallOff + radius) return -1.0f;
    float w = 0;
    // The test keeps the divisor above zero. With fallOff no larger than innerFalloff, w stays 0
    // and a point outside the inner radius is reported as not reached.
    if (light.fallOff > light.innerFalloff) w = (light.fallOff - d) / (light.fallOff - light.innerFalloff);
    return w > 0 ? w : -1.0f;
}

float roomLightWeight(const CBasicLightInfo& light, const CVector& point, float radius) {
    switch (light.lightType) {
    case eLightSpot:
    case eLightOmni:
    case eLightOmniProjector:
    case eLightFakeSpot: {
        float w = distanceWeight(light, point, radius);
        if (w < 0 || light.lightType == eLightOmni) return w;
        // The point goes into the light's own space, where z runs along the beam. A spot drops
        // points at or behind its plane; an omni projector folds z with fabs and so shines both
        // ways.
        const float* m = light.worldToLight;
        const float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
        const float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
        float z = point.x * m[2] + point.y * m[6] + point.z * m[10] + m[14];
        if (light.lightType == eLightOmniProjector)
            z = std::fabs(z);
        else if (z <= 0)
            return -1.0f;
        if (std::fabs(x) > z || std::fabs(y) > z) return -1.0f;
        const float u = x / z, v = light.aspect * y / z;
        // The weight shrinks with the distance from the beam's axis: with aspect 1, x 0.3, y 0.4
        // and z 1 give r 0.5, which halves the distance weight. In the corners r reaches 1 and the
        // weight becomes 0, which setup skips.
        const float r = std::sqrt(u * u + v * v);
        return w * (1.0f - (r < 1.0f ? r : 1.0f));
    }
    case eLightDirectional: {
        const CBoundingBox3D& b = light.worldBox;
        // q is the point clamped into the light's box, so it equals the point when that is inside.
        const CVector q(std::fmin(std::fmax(point.x, b.min.x), b.max.x),
                        std::fmin(std::fmax(point.y, b.min.y), b.max.y),
                        std::fmin(std::fmax(point.z, b.min.z), b.max.z));
        if ((q - point).length() > radius) return -1.0f;
        float w = 1.0f;
        const float h[3] = {light.halfSize.x, light.halfSize.y, light.halfSize.z};
        const float off[3] = {q.x - light.position.x, q.y - light.position.y, q.z - light.position.z};
        // The three axes multiply: halfway from the centre on two axes gives 0.5 * 0.5 = 0.25. An
        // axis with no half size is left out, which also avoids dividing by zero.
        for (int axis = 0; axis < 3; ++axis)
            if (h[axis] > 0) w *= 1.0f - std::fabs(off[axis]) / h[axis];
        return w;
    }
    default:
        return -1.0f;
    }
}

void SGen2SimpleLightContext::setupForNode(SDisplayListCallbackInfo& info) {
    setupForPoint(info.node->centre, info.node->radius, *info.displayList);
}

void SGen2SimpleLightContext::setupForPoint(const CVector& point, float radius, CDisplayList& list) {
    const int room = gPortalSet->findRoomForPoint(point);
    // A point in no room (an actor thrown out of the world) is lit as such
    // rather than stopping the game; an index the set does not hold is a fault.
    if (room < -1 || room >= gPortalSet->rooms.count)
        GTFO("SGen2SimpleLightContext::setupForPoint - invalid room index %d\n", room);
    setup(point, radius, room, list, false);
}

void SGen2SimpleLightContext::setup(const CVector& point, float radius, int room, CDisplayList& list,
                                    bool setGeometry) {
    const SRenderOptions& options = list.renderOptions;
    // The two special counts leave before the list is rebuilt, and setRenderState reads them
    // instead of a number of lights. The ambient and the light list keep their earlier contents.
    if (options.fullDynamic) {
        count = kKeepLights;
        return;
    }
    if (options.lightingMode == 3) {
        count = kLightingOff;
        return;
    }
    count = 0;
    gPortalSet->getAmbientForRoom(room, &ambient[0], &ambient[1], &ambient[2]);
    // A null r turns off the sun, the probes and the room lights together; the dynamic lights
    // further down do not depend on it.
    const CRoom* r = room >= 0 && room < gPortalSet->rooms.count ? &gPortalSet->rooms[room] : nullptr;

    // The sun first, whatever its weight.
    if (list.outdoorLightActive && r && r->outdoor &&
        (setGeometry || (gPortalSet->moonLightsObjects && seesTheSun(point))))
        insert(&list.outdoorLight.lights[0], 255, true);

    if (!setGeometry && options.lightProbes && r) {
        int probes = 0;
        for (int i = 0; i < r->numProbeIndices; ++i) {
            const int index = r->probeIndices[i];
            if (index < 0 || index >= gPortalSet->probes.count) continue;
            const CLightingProbe& probe = gPortalSet->probes[index];
            // The probe is sampled with the offset from itself to the point, and its answer is
            // unpacked as red, green and blue from the high byte down.
            const uint32_t rgb = probe.sampleAmbient(point - probe.position);
            ambient[0] += static_cast<float>((rgb >> 16) & 255) / 255.0f;
            ambient[1] += static_cast<float>((rgb >> 8) & 255) / 255.0f;
            ambient[2] += static_cast<float>(rgb & 255) / 255.0f;
            ++probes;
        }
        if (probes > 0)
            for (float& c : ambient) c /= static_cast<float>(probes);
    }

    if (r)
        for (int i = 0; i < r->numLights; ++i) {
            const int index = r->lights[i];
            if (index < 0 || index >= gPortalSet->lights.count) continue;
            CBasicLightInfo& light = gPortalSet->lights[index].info;
            // World geometry and actors have separate flags, so a light may serve one and not the
            // other.
            if (!(setGeometry ? light.lightSetFlag : light.lightActorFlag)) continue;
            const float w = roomLightWeight(light, point, radius);
            // A weight that is not a number (an omni projector level with
            // the point) skips the light like a negative one.
            if (!(w > 0)) continue;
            insert(&light, priorityOf(w), false);
        }

    if (!setGeometry)
        for (int i = 0; i < gDynamicLightQueue->count; ++i) {
            CDynamicLightInfo& light = gDynamicLightQueue->lights[i];
            // Only omni lights are taken from the queue, so the distance weight alone is enough
            // and no cone or box test is needed.
            if (!light.lightActorFlag || light.lightType != eLightOmni) continue;
            const float w = distanceWeight(light, point, radius);
            if (!(w > 0)) continue;
            insert(&light, priorityOf(w), false);
        }
}

void SGen2SimpleLightContext::setRenderState(const CVector& point, bool fillLight, bool moonAmbient,
                                             bool whiteAmbient) const {
    // Returns without touching the drawing layer, so the lights set there earlier stay in force.
    if (count == kKeepLights) return;
    if (count == kLightingOff) {
        CMini3D::setLightEnable(0);
        return;
    }
    int n = count;
    // The fill light needs a slot of its own, so a full list gives up its eighth and weakest
    // light.
    if (fillLight && n > kMaxLights - 1) n = kMaxLights - 1;
    if (moonAmbient) n = 0;
    int next = 0;
    for (; next < n; ++next) {
        const CBasicLightInfo& light = *lights[next];
        const float p = static_cast<float>(priorities[next]) / 255.0f;
        CMini3D::setLightVector(roomLightDirection(light, point), next);
        const float channel[3] = {static_cast<float>((light.color >> 16) & 255),
                                  static_cast<float>((light.color >> 8) & 255),
                                  static_cast<float>(light.color & 255)};
        float rgb[3];
        // The priority acts as the brightness, and each channel stops at 2: full priority, a
        // channel of 255 and intensity 3 would give 3 and is cut to 2.
        for (int c = 0; c < 3; ++c) rgb[c] = std::fmin(2.0f, p * (channel[c] / 255.0f) * light.intensity);
        CMini3D::setLightColor(rgb[0], rgb[1], rgb[2], next);
    }
    if (fillLight) {
        // A light from over the camera's shoulder that turns with the view.
        CMatrix view;
        view.genMatrix(CMini3D::getViewOrientation());
        // The fixed angles are a direction in the camera's frame; xformB2I turns it into the
        // world, where the other light vectors are given.
        CVector d = view.xformB2I(orient2Delta(CEulerAngles(0.4712389f, 1.9634954f, 0.0f)));
        if (d.length() > 0) d.normalize();
        CMini3D::setLightVector(d, next);
        CMini3D::setLightColor(1.0f, 1.0f, 200.0f / 255.0f, next);
        ++next;
    }
    // Unused slots are blacked out, because a slot left alone would still hold the light of
    // whatever was set up before.
    for (; next < kMaxLights; ++next) {
        CMini3D::setLightVector(CVector(0, 0, 0), next);
        CMini3D::setLightColor(0, 0, 0, next);
    }
    if (moonAmbient) {
        int r = 0, g = 0, b = 0;
        gPortalSet->getMoonColor(&r, &g, &b);
        CMini3D::setAmbientLight(r / 255.0f, g / 255.0f, b / 255.0f);
    } else if (whiteAmbient) {
        CMini3D::setAmbientLight(1, 1, 1);
    } else {
        CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
    }
    CMini3D::setLightEnable(1);
}
