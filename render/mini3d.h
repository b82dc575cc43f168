// The renderer's immediate-mode front end. So far what the platform's own
// screens use: the render-state reset, clearing and presenting a frame.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class CMini3D {
public:
    // Puts every render state back to its known default.
    static void setValidStates();
    // Clears the frame (flags: 1 colour, 2 depth).
    static void clear(int flags);
    // Presents the frame at the next retrace and runs the platform's idle check.
    static void toggle();

    // The immediate-mode model transform: an origin, then a matrix with an
    // offset, restored afterwards.
    static void setOrigin(const CVector& origin);
    static void instance(const CMatrix& orient, const CVector& offset);
    static void instanceRestore();

    static CVector origin;
    static CMatrix instanceMatrix;
    static CVector instanceOffset;
    static int32_t instanceDepth; // instance calls not yet restored
};

extern int PIXX; // screen size in pixels
extern int PIXY;
extern uint32_t gFrameNumber; // +1 per presented frame
