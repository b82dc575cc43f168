// The per-node light choice: the eight lights that matter most at a point
// (the sun, the room's lights and the frame's dynamic lights, each weighed by
// its fall-off), and the ambient colour there, handed to the drawing layer.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CBasicLightInfo;
class CDisplayList;
struct SDisplayListCallbackInfo;

struct SGen2SimpleLightContext {
    static constexpr int kMaxLights = 8;
    // Counts that are not a number of lights.
    static constexpr int8_t kLightingOff = -1;
    static constexpr int8_t kKeepLights = -2;

    // Puts the light in by priority (descending, equal ones keep their order),
    // or first; the slot used, or -1 when it does not fit among the eight.
    int insert(CBasicLightInfo* light, unsigned char priority, bool first);
    void setupForNode(SDisplayListCallbackInfo& info);
    // The point's room decides; a point in no room is lit as in no room (no
    // sun, probes or room lights), a room index beyond the set is fatal.
    void setupForPoint(const CVector& point, float radius, CDisplayList& list);
    void setup(const CVector& point, float radius, int room, CDisplayList& list, bool setGeometry);
    // Hands the chosen lights and the ambient to the drawing layer.
    void setRenderState(const CVector& point, bool fillLight, bool moonAmbient, bool whiteAmbient) const;

    int8_t count = 0;
    uint8_t priorities[kMaxLights] = {};
    float ambient[3] = {0, 0, 0};
    CBasicLightInfo* lights[kMaxLights] = {};
};

// The weight (0 to 1) of a light that falls off with distance at a point and
// radius, or a negative value when the light does not reach it.
float distanceWeight(const CBasicLightInfo& light, const CVector& point, float radius);
// The weight of a room light at the point, its cone or box fall-off included;
// negative (or not a number) when the light is skipped.
float roomLightWeight(const CBasicLightInfo& light, const CVector& point, float radius);
