// What the screens the platform draws itself (the disc errors, the movies, the
// HOME Button Menu, the loading indicator, the system font's text) ask of the subsystems above it: the
// renderer draws them, the game stops its load thread, its frame loop and its
// sound meanwhile. Those subsystems register their side at start-up
// (registerEngineHandlers); until then every call does nothing and every
// answer is zero.
#pragma once

#include "sdk/os_font.h"

#include <cstdint>

struct GXRenderModeObj;

// The renderer's state that a screen drawing through GX itself puts back.
struct SScreenRenderState {
    float window[4];
    int alphaRef;
    int polyFlag;
};

// The renderer's state that the system font's text sets and puts back.
struct STextRenderState {
    uint32_t constantColor;
    int blendFlag;
    int srcBlend, destBlend;
};

// The loading indicator's pictures, held by the renderer.
enum ELoadingTexture : int32_t {
    eLoadingIcon,       // slides across the screen
    eLoadingHomeIcon,   // cached with the others
    eLoadingBackground, // nameless: none is drawn over the black
    eLoadingTextureCount
};

// The renderer's side: the screen, its frames and the few states a platform
// screen sets and puts back.
struct SSystemScreenRenderer {
    int (*screenWidth)(); // in pixels
    int (*screenHeight)();
    void (*setValidStates)(); // forgets the cached render states: the next draw sets them all
    void (*beginScene)();
    void (*endScene)();
    void (*clear)(int flags);
    void (*toggle)(); // shows the frame drawn
    void (*finishDMA)();
    void (*getWindow)(float* x1, float* y1, float* x2, float* y2);
    void (*setWindow)(float x1, float y1, float x2, float y2);
    int (*setBlending)(int on);             // returns the blending before
    uint8_t (*setLockTo30Hz)(uint8_t lock); // returns the lock before
    bool (*setQuickClear)(bool on);         // returns the quick clear before
    void (*disableFog)();
    int (*reinit)(bool full); // the graphics back-end's state after the console drew
    GXRenderModeObj* (*renderMode)();
    void* (*frameBufferToCopyTo)();
    SScreenRenderState (*saveState)();
    void (*restoreState)(const SScreenRenderState& saved); // after a full reinit
    // Names a loading picture and caches it; a null name only forgets it.
    void (*setLoadingTexture)(ELoadingTexture which, const char* name);
    // Black over the whole screen from the given 8 x 8 texture and its palette,
    // then the background picture.
    void (*drawLoadingBackground)(void* rectTexture, void* rectPalette);
    void (*drawLoadingIcon)(int offset); // the icon offset pixels in
    // Text: the constant colour white with blending on; returns what it replaced.
    STextRenderState (*beginText)();
    void (*endText)(const STextRenderState& saved);
    void (*bindFontSheet)(void* sheet, OSFontHeader* header); // a sheet of the console font
    // The button pictures ("controller_buttons.tga"); reload: named and cached anew first.
    void (*bindButtonTexture)(bool reload);
    // One screen quad from (x0, y0) to (x1, y1), textured from (u0, v0) to
    // (u1, v1), at the renderer's next 2-D depth.
    void (*drawScreenQuad)(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                           uint32_t color);
};
extern SSystemScreenRenderer gSystemScreenRenderer;

// The game's side: what runs on while a platform screen waits for the player.
struct SSystemScreenGame {
    void (*stopLoading)();          // stops the level load thread, if one runs
    void (*pauseSound)(bool on);    // pauses every sound channel, or resumes them
    void (*pauseGameLoop)(bool on); // pauses the frame loop, or resumes it
    void (*hideHomeIcon)();         // ends the HOME Button icon the game shows
    // The title and the description of the level being loaded, each into a
    // buffer of at least 256 characters.
    void (*loadingTexts)(char* title, char* description);
};
extern SSystemScreenGame gSystemScreenGame;
