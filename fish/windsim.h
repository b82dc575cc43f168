// The lake's wind: a heading and a speed, each kept within a range around a
// median that the level's script sets, with an optional slow random walk. The
// cast's flight pushes the lure with it and the HUD's wind indicator shows it.
#pragma once

#include "core/dirmat.h"

// Virtual in this order so that a level or a test can put a wind of its own
// behind the one global; there is no virtual destructor, as the one instance is
// static and never deleted through the base.
class CWindSim {
public:
    // One step of the random walk, on every eleventh call (the time step is not
    // used): the frame loop does not call it, so in play the wind holds the
    // medians the script gave.
    virtual void simulate(float dt);
    // Direction in radians (a heading about the vertical, 0 facing +z) and
    // speed in feet per second, stored as given.
    virtual void set(float direction, float speed);
    // The direction wrapped into 0 .. 2 pi.
    virtual float getWindDir();
    virtual float getWindSpeed();
    // The horizontal unit vector of the wind's heading, times its speed.
    virtual CVector getWindVector();
    // Both store the range, then jump to its median (the other value kept).
    virtual void setDirectionRange(float median, float deviation);
    virtual void setSpeedRange(float median, float deviation);
    // Scales each step of the random walk.
    virtual void setInstability(float instability);

    float direction = 0.0f;
    float speed = 0.0f;
    float directionMedian = 0.0f;
    float directionDeviation = 1.0f;
    float speedMedian = 0.0f;
    float speedDeviation = 1.0f;
    float instability = 0.2f;
};

extern CWindSim aWindSim;
extern CWindSim* const gWindSim;
