// The renderer's immediate-mode front end. So far what the platform's own
// screens use: the render-state reset, clearing and presenting a frame.
#pragma once

#include <cstdint>

class CMini3D {
public:
    // Puts every render state back to its known default.
    static void setValidStates();
    // Clears the frame (flags: 1 colour, 2 depth).
    static void clear(int flags);
    // Presents the frame at the next retrace and runs the platform's idle check.
    static void toggle();
};

extern int PIXX; // screen size in pixels
extern int PIXY;
extern uint32_t gFrameNumber; // +1 per presented frame
