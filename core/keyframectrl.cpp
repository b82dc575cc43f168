// Keyframe curves: evaluation and the text form.

#include "core/keyframectrl.h"

#include "core/qestream_base.h"

#include <cmath>

int CKeyFrameControl::findFirstKeyFrameWithParamGreaterOrEqualTo(float param) const {
    for (int i = 0; i < keys.count; ++i)
        if (keys[i].param >= param) return i;
    return -1;
}

float CKeyFrameControl::interpolate(int i, float t, float span) const {
    const float u = (t - keys[i - 1].param) / span;
    return keys[i].value * u + keys[i - 1].value * (1.0f - u);
}

float CKeyFrameControl::compute(float t) const {
    const int n = keys.count;
    if (n == 0) return 0.0f;
    // Tested before the mode, so a single key gives its value even in mode 0.
    if (n == 1) return keys[0].value;
    switch (mode) {
    case 0:
        return 0.0f;
    case 1: {
        // Mode 1 holds the end values outside the keys. Past these tests, with keys in order, the
        // key found lies at or above t and the one before it below, so the span is positive.
        if (t <= keys[0].param) return keys[0].value;
        if (t > keys[n - 1].param) return keys[n - 1].value;
        int i = findFirstKeyFrameWithParamGreaterOrEqualTo(t);
        if (i < 1) i = n - 1; // keys out of order, or t not a number
        return interpolate(i, t, keys[i].param - keys[i - 1].param);
    }
    case 2: {
        // A zero period has no remainder: the curve is its first key.
        if (keys[n - 1].param == 0.0f) return keys[0].value;
        // The last key's param is the period: with 4, t = 9 gives 1 and t = 4 gives 0. fmod keeps
        // the sign of t, so -1 stays -1 and falls before a first key at 0.
        const float tl = std::fmod(t, keys[n - 1].param);
        int i = findFirstKeyFrameWithParamGreaterOrEqualTo(tl);
        if (i == 0) i = 1; // before the first key the first segment extends
        if (i < 0) i = n - 1;
        float span = keys[i].param - keys[i - 1].param;
        // Two keys at the same param would otherwise divide by zero.
        if (span == 0.0f) span = 1.0f;
        return interpolate(i, tl, span);
    }
    default:
        return keys[0].value;
    }
}

// Looks at key values only; in mode 2 the extended first segment can go beyond them.
float CKeyFrameControl::getMaxValue() const {
    if (keys.count == 0) return 0.0f;
    float v = keys[0].value;
    for (const SKeyFrame& k : keys)
        if (k.value > v) v = k.value;
    return v;
}

float CKeyFrameControl::getMinValue() const {
    if (keys.count == 0) return 0.0f;
    float v = keys[0].value;
    for (const SKeyFrame& k : keys)
        if (k.value < v) v = k.value;
    return v;
}

// Each value is preceded by a line that is skipped, so the order of these calls is the file
// format. A failure part way leaves the mode and the keys read so far in place.
int CKeyFrameControl::loadText(CInStream& in, char* error) {
    static const char kWhat[] = "CKeyFrameControl";
    if (!scanTextVersion(in, kWhat, error)) return 0;
    in.skipLine(1);
    // Any number is accepted as mode; compute answers unknown ones with the first key's value.
    if (in.scanf("%d\n", &mode) != 1) return textCorrupt(kWhat, error);
    int count = 0;
    in.skipLine(1);
    // The count is checked before it sizes the array.
    if (in.scanf("%d\n", &count) != 1 || count < 0 || count > kMaxKeys) return textCorrupt(kWhat, error);
    keys.n(count);
    in.skipLine(1);
    for (SKeyFrame& k : keys) {
        k = SKeyFrame();
        if (in.scanf("%f, %f\n", &k.param, &k.value) != 2) return textCorrupt(kWhat, error);
    }
    in.skipLine(1);
    return 1;
}
