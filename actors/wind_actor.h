// Wind sources: box-shaped actors with a heading, a pitch and a range of
// magnitudes giving a force along the wind's direction, whose strength gusts
// from frame to frame. Levels place them (the game base lists those of the
// active set); the global wind is one more that no level places and that level
// scripts steer.
#pragma once

#include "entity/actor.h"

class CWindActor : public CActor {
public:
    // The colour of the source's debug box.
    static constexpr unsigned kDebugBoxColour = 0x20808000u;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CWindActor; }
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class "CWindActor" and its methods.
    static void initClass_IMPL();

    // Not drawn with the set, not collision-tested; the box from triggerSize,
    // standing on the origin; the force from the angles.
    bool setup(String& error, CStrList& warnings) override;
    // The source's box as a translucent debug box.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // Each setter ignores a value outside its range and otherwise remakes the
    // force at once: heading 0 to 360 degrees, pitch -180 to 180 (positive
    // points down), magnitudes from 0 (the minimum may exceed the maximum).
    void setHeading(float angle);
    void setPitch(float angle);
    void setMagnitudeMax(float mag);
    void setMagnitudeMin(float mag);
    // The force along the heading and pitch, of length magMax, turned by the
    // actor's orientation.
    void setupForce();
    // A gust: the force keeps its direction and takes a length drawn between
    // magMin and magMax (a zero force stays zero). The step is not used.
    void process(float dt) override;

    static CEntityClassType registryEntry;
    static int fileVersion;

    CVector triggerSize{5.0f, 9.0f, 5.0f}; // feet
    float heading = 0.0f;                  // degrees
    float pitch = 0.0f;                    // degrees
    float magMax = 0.0f;
    float magMin = 0.0f;
    CVector force{0.0f, 0.0f, 0.0f};
};

// The global wind: no level places it; it lives for the whole run.
extern CWindActor* gWind;
