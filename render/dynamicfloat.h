// An animated value: a float that depends on time, given by a constant, a
// keyframe curve or a waveform, optionally read as a rate.
#pragma once

#include "core/keyframectrl.h"
#include "render/waveform.h"

#include "core/qestream_base.h"

// An editor's graph view of a value; nothing here reads it.
struct SDlgGridSettings {
    float values[14] = {0, 1, 0, 1, 0, 100, 0, 1000, 0.1f, 0.1f, 0.01f, 0.01f, 0, 0};

    void setYAxisMinMax(float a, float b, float c, float d) {
        values[2] = a;
        values[3] = b;
        values[6] = c;
        values[7] = d;
    }
    // Skips a line, reads and discards 14 numbers, skips a line; 1.
    int loadText(CInStream& in);
};

class CDynamicFloat {
public:
    enum { kSourceConstant = 0, kSourceKeyFrames = 1, kSourceWaveform = 2 };

    CDynamicFloat() { waveform.reset(); }

    float computeConst(float t) const;
    // The extremes of the source, without the rate.
    float getMaxValue() const;
    float getMinValue() const;
    // The text form; 1, or 0 with the reason in error (at least
    // kLoadTextErrorSize characters).
    int loadText(CInStream& in, char* error);
    int getMemorySizeInBytes() const { return keyFrames.getMemorySizeInBytes(); }

    int source = kSourceConstant;
    int rateFlag = 0; // 1: the source gives a rate, times the time since the origin
    CWaveformControl waveform;
    CKeyFrameControl keyFrames;
    float constValue = 0.0f;
    float originTime = 0.0f;
    SDlgGridSettings gridSettings;
};
