// The full-screen effects drawn over a view after its scenes (bloom, film
// grain, depth of field, edge blur, underwater wave), tuned by scripts. So far
// the settings and their resets, the edge-blur amount the game view sets and
// the pass's capture of the view; the effects themselves are not drawn yet.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

// Colour as four floats, each channel 0 to 1.
struct SPostProcessColor {
    float a = 0, r = 0, g = 0, b = 0;
};

struct SDOFPlanes {
    float startNearDepth = 0, endNearDepth = 0, startFarDepth = 0, endFarDepth = 0;
};

class CPostProcessFx {
public:
    static constexpr float kDOFStartNearPlaneDefault = 5.0f;
    static constexpr float kDOFEndNearPlaneDefault = 10.0f;
    static constexpr float kDOFStartFarPlaneDefault = 100.0f;
    static constexpr float kDOFEndFarPlaneDefault = 400.0f;

    struct SGen2Settings {
        int32_t streakAlpha = 117;
        float streakColorScalar = 0.125f;
        int32_t dofStart = 500;
        int32_t dofStep = 100;
        int32_t dofAlpha = 31;
    };

    // The statics to their level defaults and the depth-of-field planes to
    // the defaults at once.
    void reset();
    // The fade record cleared and inactive (the player's fade is the game's).
    void resetScreenFade();
    void setBlurAmount(float amount) { blurAmount = amount; }
    void setDofValues(float startNear, float endNear, float startFar, float endFar, float blendTime);
    // Reserves no special texture: the effects draw into the frame's own.
    static void setupSpecialTextures() {}
    // The pass over the current view: captures the view's window and camera.
    void render();

    // The fade record; nothing but resetScreenFade writes it.
    uint8_t fadeActive = 0;
    SPostProcessColor fadeStart, fadeColor;
    float fadeTime = 0.0f;
    // The view captured at the start of render.
    float window[4] = {};
    CEulerAngles viewOrientation{0, 0, 0};
    CVector viewPosition{0, 0, 0};
    float blurAmount = 0.0f;

    static bool enableHDR;
    static bool enableDOF;
    static float exposure;
    static float brightThreshold;
    static float bloomIntensity;
    static float bloomMultiplier;
    static float bloomSize;
    static float contrast;
    static float redMin, greenMin, blueMin;
    static float redScale, greenScale, blueScale;
    static float redMax, greenMax, blueMax;
    static bool enableFilmGrain;
    static float grainSize;
    static float grainValue;
    static SGen2Settings gen2Settings;
    static SDOFPlanes dofPlanes, startPlanes, desiredPlanes;
    // The fish-on-hook scene: nothing switches it on.
    static bool renderFishOnHook;
    static int32_t fishOnHookRTTIndex;
};

extern CPostProcessFx thePostProcessFx;
extern CPostProcessFx* gPostProcessFx;
