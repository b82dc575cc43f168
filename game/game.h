// The game object and the main program.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "game/game_messages.h"

class CInStream;
struct SController;
class COutStream;
class String;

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

    // Starts the load thread, which keeps the controllers polled and shows
    // the HOME-unavailable icon while the main thread waits on NAND.
    void startLoadThread();

    // --- message slots (game_messages.cpp) ---------------------------------------
    // Puts a message into a slot of the main set (a slot above 9 is slot 0);
    // null for an empty text, which empties the slot.
    SOnScreenMessage* displayMessage(const char* text, float duration, int slot, int xPosition, int yPosition,
                                     ETextAlignX alignment, bool boxed, unsigned int color, CBitFont* font,
                                     float size);
    // The same on the second set, with the size raised by 0.5.
    SOnScreenMessage* displayMessage2(const char* text, float duration, int slot, int xPosition,
                                      int yPosition, ETextAlignX alignment, bool boxed, unsigned int color,
                                      CBitFont* font, float size);
    // Setters of a main-set slot; a slot above 9 is ignored.
    void setMessageColor(int slot, float red, float green, float blue);
    void setMessagePosition(int slot, int xPosition, int yPosition, ETextAlignX alignment);
    void setMessageSize(int slot, float size);
    void setMessageBoxed(int slot, bool boxed);
    void setMessageMaxWidth(int slot, float maxWidth);
    // One frame of the timers.
    void processMessages();
    void processMessages2();
    void resetMessages();
    void resetMessages2();

    // --- checkpoints (savegame.cpp) ---------------------------------------------------
    // An in-memory image of the level's actors: taken at level starts and on
    // the script's request, laid over the reloaded level by a restart.
    static constexpr int kMaxCheckpointDefinitions = 25;
    static constexpr int kCheckpointTextSize = 256;
    static constexpr int kCheckpointLoadId = 7;
    // A named command that puts a reloaded level into a checkpoint's state; all
    // three texts empty marks a free entry.
    struct SCheckpointDefinition {
        char name[kCheckpointTextSize];
        char level[kCheckpointTextSize];
        char command[kCheckpointTextSize];
    };
    // 88 bytes plus, per saved actor, 36 and the actor's own state.
    uint32_t getSaveStateSize();
    int saveState(COutStream& out);
    // 1, or 0 with the error set.
    int loadState(CInStream& in, String& error);
    // Replaces the image; always 1.
    uint32_t saveCheckpoint();
    // Id 7 lays the memory image over the loaded level; 1 on success.
    int load(int id, String& error);
    void defineCheckpoint(const char* command, const char* name);
    void resetCheckpoints() {}

    uint8_t* checkpointData = nullptr;
    int32_t checkpointDataSize = 0;
    SCheckpointDefinition checkpointDefinitions[kMaxCheckpointDefinitions] = {};

    // --- screen fade and game lights (game_fade.cpp) ----------------------------------
    void processScreenFade();
    void resetScreenFade();
    // The letterbox bars of the game base.
    virtual void renderLetterbox();
    // The time factor's cheat factor becomes 1 / factor.
    void slowTime(float factor);

    // A timed dynamic light that scripts place; in use while time is left.
    struct SLight {
        int32_t type = 1;
        CVector position{0, 0, 0};
        CVector size{0, 0, 0}; // extent on each axis
        CMatrix orientation;
        uint32_t colour = 0; // 0x00RRGGBB
        float intensity = 0;
        float duration = 0;
        float rampUp = 0;   // seconds of linear rise at the start
        float rampDown = 0; // seconds of linear fall at the end
        float timeLeft = 0;
        int32_t flagA = 1, flagB = 1;

        // One frame: the time left drops by dt; the intensity this frame (with
        // its ramps), or 0 once the light is done.
        float process(float dt);
    };
    static constexpr int kMaxLights = 8;
    // Puts the light into the first free slot; without one it is dropped.
    void addLight(const SLight& light);
    void processLights(float dt);
    void resetLights();
    SLight lights[kMaxLights];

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

    SOnScreenMessage messages[kMessageSlots];  // the main set
    SOnScreenMessage messages2[kMessageSlots]; // the controller warnings' set

    // The screen fade: a full-window colour moving to its target.
    uint32_t screenFadeTarget = 0; // ARGB
    uint32_t screenFadeColour = 0; // ARGB, drawn now
    float screenFadeTime = 0;      // seconds left to reach the target
    bool screenFadeDone = true;    // a fade that ran has come to its end
    bool noFadeYet = true;         // no fade step has run since the level pass

    bool gameLoopPaused = false;
    bool remoteMessageShown = false;  // "Communications with the Wii Remote ..." is showing
    bool nunchukMessageShown = false; // "Connect Nunchuk ..." is showing
    bool pausedByController = false;  // the poller paused the game; its resume clears it
    int32_t homeIconFrame = -1;       // set to -1 when the HOME Button Menu opens
    uint8_t skipBindButtonEvent = 0;  // suppresses the scripts' button bindings

private:
    friend int loadThreadProc(void*);
    void* loadThreadMutex = nullptr; // made on the thread's first start
    bool loadThreadActive = false;   // set by the starter, cleared by the thread as it leaves
    bool loadThreadQuit = false;     // the stopper's request
};

extern CGame* gGame;

// The load thread's body; returns 1 when asked to leave.
int loadThreadProc(void*);
// Frames of the HOME-unavailable icon, and its alpha in each.
constexpr int kHomeIconFrames = 46;
extern const uint8_t alphaTable[kHomeIconFrames];

// The player's vibration option: rumble requests do nothing while it is clear.
extern uint8_t gPlayerVibrationEnabled;

// A colour of four floats, alpha, red, green and blue, each 0 to 1.
struct ARGBFloat {
    float a, r, g, b;
    ARGBFloat() = default;
    ARGBFloat(float alpha, float red, float green, float blue) : a(alpha), r(red), g(green), b(blue) {}
    // Each byte of the ARGB word over 255, alpha from the top byte.
    explicit ARGBFloat(unsigned int argb);
    // Packed again, each channel times 255 truncated to a byte.
    unsigned int toARGB() const;
};

// Starts a screen fade toward the colour over duration seconds; ignored
// unless every channel lies in 0 to 255 and the duration is at least 0.
void fade(float opacity, float red, float green, float blue, float duration);
// A light of the given radius and colour (0 to 255 a channel) for duration
// seconds; nothing when the ramps exceed the duration.
void addLight(CVector pos, float radius, CVector rgb, float intensity, float duration, float rampUp,
              float rampDown);
