// The lake's water, as far as the renderer asks it: whether the camera is
// under the surface and the fog seen from under it.
#pragma once

#include "core/dirmat.h"

class CWater {
public:
    // Copies the main view's camera position into the water and answers
    // whether it lies below the surface.
    bool isCameraUnderwater();

    float surfaceHeight = 0.0f; // the water surface's height
    CVector cameraPosition = {0.0f, 0.0f, 0.0f};
    // The fog under water: colour as 0-255 integers, start and end distances
    // and the amount at full fog.
    int underwaterFogRed = 0, underwaterFogGreen = 0, underwaterFogBlue = 0;
    float underwaterFogStart = 0.0f, underwaterFogEnd = 0.0f, underwaterFogMax = 0.0f;
};

extern CWater* gWater; // the lake's water; null while no lake is loaded
