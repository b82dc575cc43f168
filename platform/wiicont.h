// Wii Remote input and rumble: the physical controller records filled once per
// frame from the Remotes, the console's lost-Remote and missing-Nunchuk
// messages, and the rumble channels.
#pragma once

#include <cstdint>

// The last few states of one button, newest at `newest`, written backwards
// round the ring.
struct SButtonHistory {
    static constexpr int kEntries = 4;
    int32_t state[kEntries];
    float age[kEntries]; // seconds since the entry was written
    int32_t newest;      // 3 after a reset

    void reset();
    void push(int32_t buttonState);
};

// Kinds of controller record.
enum : int32_t {
    kControllerNone = 0,      // not connected
    kControllerConnected = 1, // connected, kind not yet known
    kControllerKeyboard = 4,  // a kind the idle timers and menu keys treat apart (never polled here)
    kControllerWiimote = 5,   // a Remote without Nunchuk
    kControllerNunchuk = 6,   // a Remote with Nunchuk
};

// One physical controller port, in the engine's device-neutral form.
struct SController {
    static constexpr int kAnalogs = 25;
    static constexpr int kButtons = 48;

    // Buttons (indices into the button arrays).
    enum : int {
        kButtonA = 0,
        kButtonB = 1,
        kButton1 = 2,
        kButton2 = 3,
        kButtonPlus = 4,
        kButtonMinus = 5,
        kButtonHome = 6,
        kButtonZ = 7,
        kButtonC = 8,
        kButtonLeft = 9, // the D-pad, as seen in the current orientation
        kButtonRight = 10,
        kButtonUp = 11,
        kButtonDown = 12,
        kButtonShakeX = 13,
        kButtonShakeY = 14,
        kButtonShakeZ = 15,
        kButtonA2 = 28, // A, 1, 2 and B again
        kButton1b = 29,
        kButton2b = 30,
        kButtonB2 = 31,
    };

    int32_t kind;                      // kController*
    int32_t nunchukMode;               // Nunchuk values are read while it is 6 or 8
    int32_t active;                    // set whenever the record is filled
    int32_t analogPresent[kAnalogs];   // one flag per analog value
    int32_t dpadOrientation;           // 1 to 4: which physical direction is logical left
    float analog[kAnalogs];            // see the table in wiicont.cpp
    int32_t dpadXEvent, dpadYEvent;    // the D-pad direction, stored when it changes
    int32_t newPress[kButtons];        // set to the state on a change, cleared by a debounce
    int32_t dpadX, prevDpadX;          // -1, 0 or 1
    int32_t dpadY, prevDpadY;          // -1 (up), 0 or 1 (down)
    int32_t buttonState[kButtons];     // held now
    int32_t prevButtonState[kButtons]; // held at the previous read
    SButtonHistory history[kButtons];
    float idleTime;       // seconds since the last input
    int32_t pointerValid; // non-zero while the pointer sees the sensor bar

    // Stores a button's state; a change from the previous frame sets the
    // new-press flag to the state and pushes it into the history.
    void setButtonState(int button, int state);
    // The new-press flag, cleared.
    int debounceButton(int button);
    // Drops every value, button, edge, history and D-pad state; idle time 0.
    void resetState();
    // Zeroes the record, keeping its Nunchuk mode and D-pad orientation (and
    // its idle time when asked).
    void clearState(bool keepIdleTime);
};

constexpr int kMaxControllers = 8; // ports 0 to 3 Remotes, 4 to 7 classic ports
extern SController gController[kMaxControllers];

// Set while the HOME Button Menu reads the Remotes itself: the poll does nothing.
extern bool disableControlPolling;
// Whether the game wants the Remote's pointer.
extern bool wiiUsePointer;
// The video frame time in seconds, set by the game's frame loop: the
// controllers' idle and repeat timers advance by it.
extern float videoDeltaT;

void initControls();
void killControls();
// One poll of every Remote; at most one thread polls at a time, and a call that
// finds another thread polling returns at once.
void pollControls();

// WPAD's allocator, over a 128 KB block of MEM2.
void* allocForWPAD(unsigned long size);
uint8_t freeForWPAD(void* block);

// One rumble channel.
class CForceFeedback {
public:
    // Stops the motor; takes the port (-1 when enable is 0) and the enabled flag.
    void setup(int port, int enable);
    // A request: the motor runs while either strength is 0.3 or more.
    void toggle(float strength1, float strength2, float duration);
    // Runs the timer: a request ends after its duration, and a stopped channel
    // sends its stop again every half second.
    void poll();

    int32_t port = -1;
    float remainingTime = 0; // seconds
    int32_t enabled = 0;
    uint8_t motorOn = 0;
};

// Channel c rumbles port c.
class CForceFeedbackManager {
public:
    static constexpr int kChannels = 8;
    // Channels outside 0 to 7 are ignored.
    void toggle(int channel, float strength1, float strength2, float duration);
    void enable(int channel);
    void disable(int channel);
    void poll();
    void kill();

    CForceFeedback channels[kChannels];
};

extern CForceFeedbackManager* gForceFeedback;
