// Wind sources. So far the class record the game base collects wind actors by,
// and the global wind that level scripts steer: a heading, a pitch and a range
// of magnitudes giving a force along the wind's direction.
#pragma once

#include "entity/actor.h"

class CWindActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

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
    // The wind's frame step; the force holds steady between the setters' changes.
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
