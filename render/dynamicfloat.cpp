// Animated values: evaluation and the text form.

#include "render/dynamicfloat.h"

#include "core/qestream_base.h"

// Evaluates a float that varies with time and reads its text form. CDynamicFloat::loadText reads
// the rate flag and the source first, because the source decides which block follows: a number, a
// keyframe curve or a waveform. Evaluation and the extremes switch on that same source. The grid
// block at the end is read past, so the stored grid values stay as they were.
int SDlgGridSettings::loadText(CInStream& in) {
    in.skipLine(1);
    for (int i = 0; i < 14; ++i) {
        float discarded;
        in.scanf("%g\n", &discarded);
    }
    in.skipLine(1);
    return 1;
}

float CDynamicFloat::computeConst(float t) const {
    float v;
    switch (source) {
    case kSourceConstant:
        v = constValue;
        break;
    case kSourceKeyFrames:
        v = keyFrames.compute(t);
        break;
    case kSourceWaveform:
        v = waveform.compute(t);
        break;
    default:
        return 0.0f;
    }
    // With the flag at 1 the source is a speed: a constant 2 with origin 3 gives 4 at time 5 and
    // -2 at time 2.
    return rateFlag == 1 ? v * (t - originTime) : v;
}

float CDynamicFloat::getMaxValue() const {
    switch (source) {
    case kSourceConstant:
        return constValue;
    case kSourceKeyFrames:
        return keyFrames.getMaxValue();
    case kSourceWaveform:
        return waveform.bias + waveform.amplitude;
    default:
        return 0.0f;
    }
}

float CDynamicFloat::getMinValue() const {
    switch (source) {
    case kSourceConstant:
        return constValue;
    case kSourceKeyFrames:
        return keyFrames.getMinValue();
    case kSourceWaveform:
        return waveform.bias - waveform.amplitude;
    default:
        return 0.0f;
    }
}

int CDynamicFloat::loadText(CInStream& in, char* error) {
    static const char kWhat[] = "CDynamicFloat";
    if (!scanTextVersion(in, kWhat, error)) return 0;
    in.skipLine(1);
    if (in.scanf("%d\n", &rateFlag) != 1) return textCorrupt(kWhat, error);
    in.skipLine(1);
    if (in.scanf("%d\n", &source) != 1) return textCorrupt(kWhat, error);
    switch (source) {
    case kSourceConstant:
        if (in.scanf("%f\n", &constValue) != 1) return textCorrupt(kWhat, error);
        break;
    case kSourceKeyFrames:
        if (!keyFrames.loadText(in, error)) return 0;
        break;
    case kSourceWaveform:
        if (!waveform.loadText(in, error)) return 0;
        break;
    // An unknown source is accepted with no block of its own; it then evaluates to 0.
    default:
        break;
    }
    gridSettings.loadText(in);
    return 1;
}
