// The menu layer's controller. So far the device message it shows while the
// save storage is busy, and whether a menu screen is up to be drawn then.
#pragma once

#include <cstdint>

class CMenuController {
public:
    static constexpr int kMessageSize = 256;

    // Shows the text as the device message; null clears it.
    void setMessage(const char* text);
    const char* getMessage() const { return message; }
    bool isMenuActive() const { return menuActive; }
    // Draws the menu screen once; nothing is drawn yet, the calls are counted.
    void renderScreen() { ++screensRendered; }

    bool menuActive = false;
    int32_t screensRendered = 0;

private:
    char message[kMessageSize] = {};
};

extern CMenuController* gMenuController;
