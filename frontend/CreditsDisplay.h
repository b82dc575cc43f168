// The credits roll of the main menu: the lines of "data\Credits.txt" moving up
// through a rectangle of the screen, fading in at its bottom edge and out at
// its top.
#pragma once

#include "core/qearray.h"

#include <cstdint>

class CInStream;

class CreditsDisplay {
public:
    static constexpr int kLineSize = 64; // 63 characters and the terminator
    // The rows' speed, in rows per second.
    static constexpr float fTimeToTop = 30.0f;

    struct CreditLine {
        char text[kLineSize];
        float brightness;
        float y;
    };

    // Reads the credit lines from "Credits.txt" in the folder "data"; false
    // when the file cannot be opened or closed.
    bool ReadCreditFile();
    // One line per text line of the stream until its end: carriage returns
    // skipped, each line cut to 63 characters.
    void readLines(CInStream& in);
    // Once until the next Reset: reads the file and puts the lines below the
    // rectangle.
    void Initialize();
    // Draws the visible lines and moves every line up by one frame's distance.
    void Update();
    void SetDimenions(int x, int y, int w, int h);
    void Reset();
    // A line's fade at screen row y: 0 outside the rectangle, ramping within
    // one line height of either edge.
    float lineFade(float y) const;
    // The line height in pixels: 0.6 of the menu font's "X", in pixels.
    static float lineHeight();

    bool initialised = false;
    bool endHandled = false;
    Array<CreditLine> lines;
    int32_t counter = 0;
    int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
    bool finished = false;
};
