// The key table, its reader, and the keyboard and mouse state.

#include "platform/keys.h"

// Keeps one table of key states and answers for it through the CKey object behind gKey. pressed
// and debounce reject a key outside the table and answer false while disabled is set. CKey::clear
// and clearInput both wipe the table and empty the ring buffer, and clearInput resets the mouse as
// well.
uint8_t keyset[kKeyCount];
int32_t keyScanMask = 127;
SMouseState gMouse;
int32_t keyboardBufferHead;
int32_t keyboardBufferTail;

namespace {
CKey ourKeyboard;

bool validKey(int key) {
    return key >= 0 && key < kKeyCount;
}
} // namespace

CKey* gKey = &ourKeyboard;

bool CKey::pressed(int key) {
    return validKey(key) && keyset[key] && !disabled;
}

bool CKey::debounce(int key) {
    if (!validKey(key)) return false;
    const bool wasSet = keyset[key] != 0;
    // Cleared even while the reader is disabled, so that press is lost, not kept for later.
    keyset[key] = 0;
    return wasSet && !disabled;
}

void CKey::clear() {
    unbufferKeyboard();
    for (uint8_t& k : keyset) k = 0;
}

void CKey::allowExtendedKeys(int allow) {
    keyScanMask = allow ? 511 : 127;
}

bool CKey::pressedCtrl() {
    return keyset[kKeyCtrl] || keyset[kKeyRightCtrl];
}

bool CKey::pressedAlt() {
    return (keyset[kKeyAlt] && !disabled) || keyset[kKeyRightAlt];
}

void clearInput() {
    gMouse = SMouseState{};
    for (uint8_t& k : keyset) k = 0;
    unbufferKeyboard();
}

void unbufferKeyboard() {
    keyboardBufferHead = keyboardBufferTail = 0;
}

void unbufferMouse() {
    gMouse.buttons = 0;
    gMouse.wheel = 0;
    gMouse.moveX = gMouse.moveY = 0;
}

void setMousePosition(int x, int y) {
    gMouse.x = x;
    gMouse.y = y;
}
