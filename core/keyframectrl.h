// A piecewise-linear keyframe curve: off, clamped at its ends, or looping.
#pragma once

#include "core/qearray.h"

#include "core/qestream_base.h"

class CKeyFrameControl {
public:
    struct SKeyFrame {
        float param = 0.0f; // the time of the key
        float value = 0.0f;
    };

    // Keys read from text are capped here: a larger count is a corrupt file.
    static constexpr int kMaxKeys = 100000;

    // 0 off, 1 clamped, 2 looping; any other value holds the first key.
    int mode = 0;
    Array<SKeyFrame> keys; // ascending by parameter as loaded (not checked)

    float compute(float t) const;
    float getMaxValue() const;
    float getMinValue() const;
    // The keyframe block; 1, or 0 with the reason in error (at least
    // kLoadTextErrorSize characters). Keys read before a failure stay.
    int loadText(CInStream& in, char* error);
    void setKeyFrameValue(int index, float value) { keys[index].value = value; }
    const SKeyFrame* getKeyFrame(int index) const { return &keys[index]; }
    // The first key whose parameter is at least param, -1 when none.
    int findFirstKeyFrameWithParamGreaterOrEqualTo(float param) const;
    int getMemorySizeInBytes() const { return keys.alloc * static_cast<int>(sizeof(SKeyFrame)); }

private:
    float interpolate(int i, float t, float span) const;
};
static_assert(sizeof(CKeyFrameControl::SKeyFrame) == 8);
