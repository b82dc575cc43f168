// The full-screen effects drawn over a view after its scenes (bloom, film
// grain, depth of field, edge blur, underwater wave), tuned by scripts through
// the script class "CPostProcessFx". Every effect copies the back buffer into
// a render texture and draws screen-space polygons over the view.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

// Colour as four floats, each channel 0 to 1.
struct SPostProcessColor {
    float a = 0, r = 0, g = 0, b = 0;
};

struct SViewStack;

// The depth-of-field planes; scripts see the same 16 bytes as "SDOFPlanes".
struct SDOFPlanes {
    float startNearDepth = 0, endNearDepth = 0, startFarDepth = 0, endFarDepth = 0;

    static void initClass();
};
static_assert(sizeof(SDOFPlanes) == 16);

// What the effects ask of the subsystems above the renderer, registered at
// start-up: whether the camera is under the lake's water, whether the level
// is a menu level, and the game's frame time. An unset one answers false / 0.
struct SPostProcessServices {
    bool (*cameraUnderwater)() = nullptr;
    bool (*menuLevel)() = nullptr;
    float (*frameTime)() = nullptr;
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

    // The grain texture's name.
    static constexpr const char* kGrainTextureName = "grain.tga";

    // The tweak variables (once a run), the captured view cleared, the
    // statics to their level defaults and the depth-of-field planes to the
    // defaults at once.
    void reset();
    // The fade record cleared and inactive (the player's fade is the game's).
    void resetScreenFade();
    void setBlurAmount(float amount) { blurAmount = amount; }
    void setDofValues(float startNear, float endNear, float startFar, float endFar, float blendTime);
    // Reserves no special texture: the effects draw into the frame's own.
    static void setupSpecialTextures() {}
    // The pass over the current view, inside its scene: captures the view,
    // draws the switched-on effects and begins the scene again, so that the
    // caller goes on drawing.
    void render();
    void renderHDR();
    void renderHDR_Gen2();
    // mode is the destination blend the grain cells add with.
    void renderFilmGrain(int mode);
    void renderDOF_Gen2();
    void renderBlur_Gen2();
    void renderWave_Gen2();
    void setDOFPlanes(const SDOFPlanes* planes);
    // Clamped to 0 .. 2; NaN leaves the contrast as it was.
    void setContrast(float value);
    // A threshold not above 0 (or NaN) raises a script error and changes
    // nothing.
    void setBrightThreshold(float value);
    // Refuses, with a script error, a start below 1, a step outside 1 .. 500
    // or an opacity above 255 (taken unsigned, so negative ones too).
    void setDOFSettings_Gen2(int startDistance, int step, int opacity);
    // Registers the tweak variables in the category "PostProcessFx" (once a
    // run).
    static void initDebugInfo();
    // Declares the script class "CPostProcessFx" and the global
    // "CPostProcessFx postProcessFx", then binds the script functions.
    static void initClass();
    static void initClass_IMPL();
    // The grey of a level 0 .. 1 as a byte: 255 x value, clamped to 0 .. 255.
    static int greyOf(float value);
    // The film grain's grid: 8 x grainSize columns and 6 x grainSize rows,
    // none for a size that is not finite and positive, at most 256 each.
    static void grainGrid(int* columns, int* rows);

    // The fade record; nothing but resetScreenFade writes it.
    uint8_t fadeActive = 0;
    SPostProcessColor fadeStart, fadeColor;
    float fadeTime = 0.0f;
    // The view captured at the start of render.
    float window[4] = {};
    CEulerAngles viewOrientation{0, 0, 0};
    CVector viewPosition{0, 0, 0};
    const SViewStack* matrixStack = nullptr;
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
    static SPostProcessServices services;
    // The underwater wave's clock, seconds.
    static float waveTime;
};

extern CPostProcessFx thePostProcessFx;
extern CPostProcessFx* gPostProcessFx;
