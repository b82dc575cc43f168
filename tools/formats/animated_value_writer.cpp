// Writer of the animated-value text forms.

#include "tools/formats/animated_value_writer.h"

#include <cstdio>

namespace testsupport {

namespace {

// Builds the controller, keyframe and animated-value texts by joining labels, integer lines and
// float lines in a fixed order. An animated value nests one of the other two texts, chosen by its
// source number, ahead of its grid block. Formats with a single number leave the second argument
// unread.
std::string line(const char* format, double a, double b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string intLine(int v) {
    return std::to_string(v) + "\n";
}

} // namespace

std::string buildWaveformText(const WaveformText& w) {
    char data[160];
    std::snprintf(data, sizeof data, "%d, %f, %f, %f, %f\n", w.type, w.bias, w.amplitude, w.frequency,
                  w.phaseShift);
    return "// CWaveformControl version\n" + intLine(w.version) +
           "Type, Bias, Amplitude, Frequency, Phase\n" + data;
}

std::string buildKeyFrameText(const KeyFrameText& k) {
    // A count set by the caller replaces the real number of keys, so the text can announce 5 keys
    // and hold 2.
    std::string text = "// CKeyFrameControl version\n" + intLine(k.version) + "Mode\n" + intLine(k.mode) +
                       "Count\n" + intLine(k.count.value_or(static_cast<int>(k.keys.size()))) + "Keys {\n";
    for (const auto& key : k.keys) text += line("%f, %f\n", key.first, key.second);
    return text + "} Keys\n";
}

std::string buildAnimatedValueText(const AnimatedValueText& v) {
    std::string text = "// CDynamicFloat version\n" + intLine(v.version) + "Rate\n" + intLine(v.rateFlag) +
                       "Source\n" + intLine(v.source);
    // A source other than 0, 1 or 2 adds no data, and the grid follows at once.
    if (v.source == 0) text += line("%f\n", v.constant);
    if (v.source == 1) text += buildKeyFrameText(v.keyFrames);
    if (v.source == 2) text += buildWaveformText(v.waveform);
    text += "Grid {\n";
    const double grid[14] = {0, 1, 0, 1, 0, 100, 0, 1000, 0.1, 0.1, 0.01, 0.01, 0, 0};
    for (double g : grid) text += line("%g\n", g);
    return text + "} Grid\n";
}

} // namespace testsupport
