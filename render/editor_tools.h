// Debug drawing and the warning and error message box.
#pragma once

#include <cstdint>

class CVector;

class CEditorTools {
public:
    // Formats a message (2,048 characters) and shows it in a box titled "Error"
    // until it is dismissed.
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Draws a cross at a world point (debug drawing; nothing is drawn yet, the
    // crosses are counted).
    void drawAnX3D(const CVector& point, int size);

    int32_t crossesDrawn = 0;
};

extern CEditorTools* gEd;
