// What the screens the platform draws itself (the disc errors, the movies)
// ask of the subsystems above it: the renderer draws them, the game stops its
// load thread and pauses its sound meanwhile. Those subsystems register their
// side at start-up (registerEngineHandlers); until then every call does
// nothing and every answer is zero.
#pragma once

#include <cstdint>

struct GXRenderModeObj;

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
    void (*getWindow)(float* x1, float* y1, float* x2, float* y2);
    void (*setWindow)(float x1, float y1, float x2, float y2);
    int (*setBlending)(int on);             // returns the blending before
    uint8_t (*setLockTo30Hz)(uint8_t lock); // returns the lock before
    int (*reinit)(bool full);               // the graphics back-end's state after the console drew
    GXRenderModeObj* (*renderMode)();
};
extern SSystemScreenRenderer gSystemScreenRenderer;

// The game's side: what runs on while a platform screen waits for the player.
struct SSystemScreenGame {
    void (*stopLoading)();       // stops the level load thread, if one runs
    void (*pauseSound)(bool on); // pauses every sound channel, or resumes them
};
extern SSystemScreenGame gSystemScreenGame;
