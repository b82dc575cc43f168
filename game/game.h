// The game object and the main program.
#pragma once

#include <cstdint>

class CBitFont;
struct SController;
enum ETextAlignX : int32_t;

// The game's main program: runs the whole game; called once by the entry.
int mainProgram(int argc, char** argv);

// The game object. So far the state of its level-load thread, which the
// disc-error screens stop before they draw, and what the controller poller,
// the HOME Button Menu and the loading indicator touch.
class CGame {
public:
    virtual ~CGame() = default;

    // Whether the level-load thread (which draws the loading screen) runs.
    bool isLoadThreadActive() const { return loadThreadActive; }
    // Asks the level-load thread to stop and returns once it has.
    void killLoadThread();

    // Shows a text in the second message set for `duration` seconds (1e14
    // keeps it until removed); resetMessages2 removes them all.
    void displayMessage2(const char* text, float duration, int, int, int, ETextAlignX align, bool,
                         unsigned int color, CBitFont* font, float scale);
    void resetMessages2();

    // Pause and resume of the game loop.
    virtual void gameLoopPause(bool, bool);
    virtual void gameLoopGo(bool, bool);

    // The physical controller record of player 0 to 3 (the port of the same
    // number); null for any other player.
    SController* getPlayerPhysicalController(int player);
    // While set, the scripts' button bindings are not called.
    bool getSkipBindButtonEvent() const { return skipBindButtonEvent != 0; }

    // The loading screen's title and description of the level named by `level`.
    void getLevelTitleForLoadScreen(char* out, char* level);
    void getLevelDescriptionForLoadScreen(char* out, char* level);

    // The messages of the second set now showing, newest last.
    static constexpr int kMaxMessages2 = 8;
    static constexpr int kMessage2Length = 256;
    struct SMessage2 {
        char text[kMessage2Length];
        float duration;
    };
    SMessage2 messages2[kMaxMessages2] = {};
    int messages2Count = 0;

    bool gameLoopPaused = false;
    bool remoteLostMessageUp = false;     // "Communications with the Wii Remote ..." is showing
    bool connectNunchukMessageUp = false; // "Connect Nunchuk ..." is showing
    bool fadeCompleted = true;            // the last screen fade has finished
    float fadeTimeRemaining = 0;          // seconds; 0 while no fade runs
    bool pausedByController = false;      // the poller paused the game; its resume clears it
    int32_t homeIconFrame = -1;           // set to -1 when the HOME Button Menu opens
    uint8_t skipBindButtonEvent = 0;      // suppresses the scripts' button bindings

private:
    void* loadThreadMutex = nullptr; // made on the thread's first start
    bool loadThreadActive = false;   // set by the starter, cleared by the thread as it leaves
    bool loadThreadQuit = false;     // the stopper's request
};

extern CGame* gGame;

// The player's vibration option: rumble requests do nothing while it is clear.
extern uint8_t gPlayerVibrationEnabled;

// A colour of four floats, alpha, red, green and blue, each 0 to 1.
struct ARGBFloat {
    float a, r, g, b;
};
