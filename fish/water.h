// The lake's water, as far as the world and the renderer ask it: whether it is
// on, the height of its plane, whether the camera is under the surface and the
// fog seen from under it.
#pragma once

#include "core/dirmat.h"

class String;

class CWater {
public:
    // Reads the set's water file. The surface itself is not drawn yet, so there
    // is nothing to read: it succeeds and leaves the water as it is.
    bool loadBinary(const char* setFileName, String& error);
    // Sets the plane's height at once; the second argument is not used.
    void setHeight(float newHeight, float = 0.0f) { surfaceHeight = newHeight; }
    bool isEnabled() const { return enabled; }
    // Copies the main view's camera position into the water and answers
    // whether it lies below the surface.
    bool isCameraUnderwater();

    bool enabled = false;
    float surfaceHeight = 0.0f; // the water plane's height (feet)
    CVector cameraPosition = {0.0f, 0.0f, 0.0f};
    // The fog under water: colour as 0-255 integers, start and end distances
    // and the amount at full fog.
    int underwaterFogRed = 0, underwaterFogGreen = 0, underwaterFogBlue = 0;
    float underwaterFogStart = 0.0f, underwaterFogEnd = 0.0f, underwaterFogMax = 0.0f;
};

extern CWater* gWater; // the lake's water; null while no lake is loaded
