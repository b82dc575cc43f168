// Debug drawing and the warning and error message box.
#pragma once

#include <cstdint>

class CVector;

class CEditorTools {
public:
    // The message box's colours (ARGB), shared by every box; the game sets
    // its own at start-up.
    CEditorTools() { defaultColors(); }
    static void defaultColors();
    static uint32_t windowBackgroundColor;
    static uint32_t windowBorderLightColor;
    static uint32_t windowBorderDarkColor;
    static uint32_t windowTitleColor;
    static uint32_t windowTitleBarColor;
    static uint32_t messageTextColor;
    static uint32_t warningTextColor;
    static uint32_t errorTextColor;
    static uint32_t inputStringHiliteColor;
    static uint32_t inputStringTextColor;
    static uint32_t inputStringCursorColor;
    static uint32_t statusWindowTextColor;
    static uint32_t inputPromptColor;
    static uint32_t inputConfirmedColor;
    static uint32_t fullScreenStatusMessageTextColor;
    static uint32_t percentageBarBackgroundColor;
    static uint32_t percentageBarColor;
    static uint32_t percentageBarBorderLightColor;
    static uint32_t percentageBarBorderDarkColor;
    static uint32_t axisLabelColor;
    static uint32_t pickListTextColor;
    static uint32_t pickListDisabledTextColor;
    static uint32_t pickListHiliteColor;
    static uint32_t pickListConfirmedColor;
    static uint32_t pickListColumSeparatorColor;
    static uint32_t scrollBarTrackColor;
    static uint32_t scrollBarTrackBorderColor;
    static uint32_t buttonColor;
    static uint32_t buttonTextColor;
    static uint32_t buttonArrowColor;
    static uint32_t buttonBorderLightColor;
    static uint32_t buttonBorderDarkColor;

    // Formats a message (2,048 characters) and shows it in a box titled "Error"
    // until it is dismissed.
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Draws a cross at a world point (debug drawing; nothing is drawn yet, the
    // crosses are counted).
    void drawAnX3D(const CVector& point, int size);

    int32_t crossesDrawn = 0;
};

extern CEditorTools* gEd;

// A memory size as memory reports print it: "0", bytes, then KB, MB and GB
// with fewer decimals as the number grows. out holds at least 32 characters.
void formatMemorySizeStringApprox(double bytes, char* out);

// Gives the fatal-error report its error box (gtfoErrorBoxHook).
void registerFatalErrorBox();
