// The key table that menus and message boxes read: 600 key states indexed by
// scan code (256 and up: extended codes), set by the menu-key layer from the
// first Remote; and the keyboard and mouse state, which nothing fills here.
#pragma once

#include <cstdint>

constexpr int kKeyCount = 600;

// Scan codes used on this console.
enum : int {
    kKeyEscape = 1,
    kKeyEnter = 28,
    kKeyCtrl = 29,
    kKeyAlt = 56,
    kKeyUp = 72,
    kKeyLeft = 75,
    kKeyRight = 77,
    kKeyDown = 80,
    kKeyRightCtrl = 285,
    kKeyRightAlt = 312,
    kKeyStart = 524,
};

extern uint8_t keyset[kKeyCount];
// Masks scan codes taken from the keyboard buffer (127, or 511 with extended
// keys); never applied to key table indexes.
extern int32_t keyScanMask;

// The key table's reader.
class CKey {
public:
    // Held, and the reader not disabled.
    bool pressed(int key);
    // Reads and clears the key; whether it was set and the reader not disabled.
    bool debounce(int key);
    // Empties the keyboard buffer and clears every key.
    void clear();
    void allowExtendedKeys(int allow);
    bool pressedCtrl();
    // Key 56 held while not disabled, or key 312 held.
    bool pressedAlt();

    uint8_t disabled = 0;
};

extern CKey* gKey;

// Clears the mouse state, every key and the keyboard buffer.
void clearInput();
void unbufferKeyboard();
void unbufferMouse();
void setMousePosition(int x, int y);

// The keyboard ring buffer and the mouse, kept for the keyboard and mouse
// interface; nothing fills them on this console.
struct SMouseState {
    int32_t buttons;
    int32_t wheel;
    int32_t moveX, moveY;
    int32_t x, y;
};
extern SMouseState gMouse;
extern int32_t keyboardBufferHead;
extern int32_t keyboardBufferTail;
