// Colour key frames: a colour curve over time, evaluated once (clamped to its
// first and last key) or looping, and its text form.
#pragma once

#include "core/qearray.h"

class CInStream;
class COutStream;
class String;

// A colour of four floats, alpha, red, green and blue, each 0 to 1.
struct ARGBFloat {
    float a, r, g, b;
    ARGBFloat() = default;
    constexpr ARGBFloat(float alpha, float red, float green, float blue)
        : a(alpha), r(red), g(green), b(blue) {}
    // Each byte of the ARGB word over 255, alpha from the top byte.
    explicit ARGBFloat(unsigned int argb);
    // Packed again, each channel times 255 truncated to a byte.
    unsigned int toARGB() const;
};

class CKeyFramedARGB {
public:
    struct SKeyFrame {
        float time;
        ARGBFloat color;
    };

    // Type 0, no keys.
    void reset();

    // The colour at the time; with no keys, or two or more under type 0, out
    // is left as it is.
    ARGBFloat compute(float time, ARGBFloat out) const;
    ARGBFloat computeLoopOnce(float time) const;
    ARGBFloat computeLoop(float time) const;
    // The first key whose time is at least the time; -1 when none.
    int findFirstKeyFrameWithParamGreaterOrEqualTo(float time) const;
    static ARGBFloat ARGBFloatInterpolate(const ARGBFloat& a, const ARGBFloat& b, float f);
    int getMemorySizeInBytes() const;
    // The same text block, with the error in a character buffer.
    bool loadText(CInStream& in, char* error);

    // Reads the text block; false with "Invalid CKeyFramedARGB version number %d"
    // or "Corrupt CKeyFramedARGB" in error.
    bool loadText(CInStream& in, String& error);
    // Writes the text block.
    void saveText(COutStream& out) const;

    int type = 0;          // 0 none, 1 once, 2 loop
    Array<SKeyFrame> keys; // in increasing time
};
