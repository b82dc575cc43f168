// The game object and the main program.
#pragma once

// The game's main program: runs the whole game; called once by the entry.
int mainProgram(int argc, char** argv);

// The game object. So far the state of its level-load thread, which the
// disc-error screens stop before they draw.
class CGame {
public:
    // Whether the level-load thread (which draws the loading screen) runs.
    bool isLoadThreadActive() const { return loadThreadActive; }
    // Asks the level-load thread to stop and returns once it has.
    void killLoadThread();

private:
    void* loadThreadMutex = nullptr; // made on the thread's first start
    bool loadThreadActive = false;   // set by the starter, cleared by the thread as it leaves
    bool loadThreadQuit = false;     // the stopper's request
};

extern CGame* gGame;

// A colour of four floats, alpha, red, green and blue, each 0 to 1.
struct ARGBFloat {
    float a, r, g, b;
};
