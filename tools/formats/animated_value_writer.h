// Writer of the animated-value text forms: a waveform controller, a keyframe
// block and a whole animated value. Tests, tools and fuzz seed corpora build
// their texts through these.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct WaveformText {
    int version = 1;
    int type = 0;
    float bias = 0, amplitude = 0, frequency = 0, phaseShift = 0;
};

struct KeyFrameText {
    int version = 1;
    int mode = 1;
    std::vector<std::pair<float, float>> keys; // parameter, value
    std::optional<int> count;                  // the count written, when not the number of keys
};

struct AnimatedValueText {
    int version = 1;
    int rateFlag = 0;
    int source = 0;
    float constant = 0;
    KeyFrameText keyFrames;
    WaveformText waveform;
};

// Four lines: a label, the version, a label, "type, bias, amplitude, frequency, phase".
std::string buildWaveformText(const WaveformText& w);
// Label, version, label, mode, label, count, label, one "%f, %f" line per key, label.
std::string buildKeyFrameText(const KeyFrameText& k);
// Label, version, label, rate flag, label, source, the source's data, then the
// grid block (label, 14 numbers, label).
std::string buildAnimatedValueText(const AnimatedValueText& v);

} // namespace testsupport
