// Logical controls: each player's table from the game's controls to a button or
// an axis of one physical controller record; the idle timers; and the menu-key
// layer that turns the first Remote into menu key presses with auto-repeat.
#pragma once

#include "core/qearray.h"

#include <cstdint>

struct SController;

// Mapping kinds; any other value maps a button.
enum : int32_t {
    kControlAxis = 2,        // an analog value, inverted while its invert flag is set
    kControlAxisNegated = 3, // an analog value, always negated
};

// One logical control: a physical button (0 to 47) or analog value (0 to 24).
struct SControlMapping {
    int32_t physicalIndex;
    int32_t kind;
    int32_t invertSlot; // 0 to 7 selects an invert flag; any other value: none
};

// One player's controls. A control index outside the mappings, or an instance
// without a physical record, reads as 0 or false.
class SControlInstance {
public:
    static constexpr int kInvertSlots = 8;

    SControlInstance();
    ~SControlInstance();
    SControlInstance(const SControlInstance&) = delete;
    SControlInstance& operator=(const SControlInstance&) = delete;

    // The record of its port; null for a port outside 0 to 7.
    SController* getPhysicalController();
    // The analog value (1.0 or 0.0 for a button); the lock does not apply.
    float getControlState(int control);
    // The button's press is new, still held, and the instance is unlocked.
    bool isPressed(int control);
    // As isPressed, and the button was not held at the previous read.
    bool justPressed(int control);
    // Reads and clears the button's new press (false while locked).
    bool debounce(int control);
    // Clears the new presses of every button of its record.
    void debounceAll();

    Array<SControlMapping> mappings;
    uint8_t invert[kInvertSlots];
    int32_t port;   // the gController record it reads; negative: none
    uint8_t locked; // presses are not seen while set

private:
    const SControlMapping* mapping(int control) const;
};

// Clears the new presses of all records, and in menu control mode every key.
void debounceAllControls();

int getMenuControlMode();
// A change of mode clears the menu keys' directions and repeat timers.
void setMenuControlMode(int mode);
// The menu-key layer, run at the end of every poll while menu control mode is on.
void processMenuControls();
void processMenuControls(int port, float dt);

// Idle timers, in seconds.
extern float gKeyboardIdleTimer;
extern float gMouseIdleTimer;
extern float gControllerChangedTimer;
void resetIdleControlTimers();
// Ages the timers and the newest button histories; run at the start of a poll.
void updateIdleControlTimers();
// The smallest of the keyboard and mouse timers, the connected records' idle
// times and the controller-changed timer.
float getMinIdleControlTimer();
