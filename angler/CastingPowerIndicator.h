// The casting meter: the picture of the cast gesture's timing zones rendered
// into a texture each frame and laid on a curved ribbon beside the angler, the
// casting challenge's score effects over the lure, and the placeable meter
// actor. The angler's own members for these live in CastingPowerIndicator.cpp.
#pragma once

#include <cstdint>

#include "actors/boxactor.h"
#include "core/timefact.h"
#include "render/model.h"

// The meter's render target: the fourth of the renderer's special textures.
inline constexpr int kCastingMeterTexture = 3;
// The meter's seven colour bands (ARGB), between the front zone's and the
// rear zone's boundaries in turn.
inline constexpr int kCastingMeterBands = 7;
extern const uint32_t kCastingMeterBandColours[kCastingMeterBands];
// The ribbon: twelve points a ring, an inner and an outer ring, two triangles
// between each point and the one before.
inline constexpr int kCastingMeterRingPoints = 12;
inline constexpr int kCastingMeterTriangles = 2 * kCastingMeterRingPoints;

// A placeable box actor carrying a meter model. Nothing sets its shown flag,
// so it never draws; a level may still place it as a box actor.
class CCastingPowerIndicator : public CBoxActor {
public:
    CCastingPowerIndicator();
    ~CCastingPowerIndicator() override = default;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    CModelInstance modelInstance;
    CLocalTimeFactor timeFactor;
    bool shown = false;
    float reservedFloat = 0.0f;
    int32_t reservedWords[2] = {0, 0};

    static CEntityClassType registryEntry;
    static int fileVersion;
};
