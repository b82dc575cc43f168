// Fuzz harness body and seeds of the animated-value text reader.

#include "fuzz/harnesses/curve_fuzz.h"
#include "tools/formats/animated_value_writer.h"
#include "fuzz/harnesses/fuzz_seeds.h"

#include "render/dynamicfloat.h"
#include "core/qestream_memory.h"

#include <cstring>

namespace testsupport {

// Loads arbitrary bytes as an animated value and then evaluates whatever came out, even after a
// failed load. The numbered checks cover the error text and the key count; the evaluations have no
// expected result and only have to run through. The seeds come mostly from the shared writer, with
// fields bent one at a time, and are damaged further before they are returned.
int runAnimatedValueFuzzHarness(const uint8_t* data, size_t size) {
    CInStreamMemory in(data, static_cast<int>(size));
    CDynamicFloat value;
    // The one extra byte is a guard: it starts as zero, so any other value there after the load
    // means the message ran past kLoadTextErrorSize.
    char error[kLoadTextErrorSize + 1];
    std::memset(error, 0, sizeof error);
    const int loaded = value.loadText(in, error);
    if (error[kLoadTextErrorSize] != 0) return 1; // the message stayed inside its buffer
    if (!loaded && error[0] == 0) return 2;       // a failure always says why
    if (value.keyFrames.keys.count > CKeyFrameControl::kMaxKeys) return 3;
    // Whatever was read, evaluating it stays inside the keys.
    const float times[] = {-1e30f, -3.5f, 0.0f, 0.25f, 1.0f, 7.0f, 1e30f};
    // The times run from far before zero to far beyond any seed's last key, with a few ordinary
    // ones between.
    for (float t : times) {
        value.computeConst(t);
        value.keyFrames.compute(t);
        for (int mode = 0; mode < 4; ++mode) {
            CKeyFrameControl& k = value.keyFrames;
            // Modes 0 to 3 are forced onto the same keys whatever the text chose. The loaded mode
            // is put back so that the plain compute at the next time still uses it.
            const int saved = k.mode;
            k.mode = mode;
            k.compute(t);
            k.mode = saved;
        }
    }
    value.getMaxValue();
    value.getMinValue();
    return 0;
}

std::vector<std::string> animatedValueSeedCorpus() {
    std::vector<std::string> files;
    AnimatedValueText constant;
    constant.constant = 2.5f;
    constant.rateFlag = 1;
    files.push_back(buildAnimatedValueText(constant));
    AnimatedValueText keyed;
    keyed.source = 1;
    keyed.keyFrames.keys = {{0.0f, 1.0f}, {2.0f, 3.0f}, {3.5f, -1.0f}};
    for (int mode : {1, 2}) {
        keyed.keyFrames.mode = mode;
        files.push_back(buildAnimatedValueText(keyed));
    }
    AnimatedValueText wave;
    wave.source = 2;
    wave.waveform = {1, 3, 0.5f, 2.0f, 0.25f, 0.125f};
    files.push_back(buildAnimatedValueText(wave));
    // A copy of keyed as the loop left it: source 1, mode 2 and three keys. Each push stores
    // finished text, so later changes to edge leave earlier seeds alone.
    AnimatedValueText edge = keyed;
    edge.keyFrames.count = -5;
    files.push_back(buildAnimatedValueText(edge));
    edge.keyFrames.count = 2000000000;
    files.push_back(buildAnimatedValueText(edge));
    edge.keyFrames.count = 7; // more keys promised than written
    files.push_back(buildAnimatedValueText(edge));
    // Without the reset, the count of 7 would carry over into the two seeds that follow.
    edge.keyFrames.count.reset();
    edge.keyFrames.mode = 2;
    edge.keyFrames.keys = {{0.0f, 4.0f}, {0.0f, 5.0f}}; // a zero period
    files.push_back(buildAnimatedValueText(edge));
    edge.keyFrames.keys = {{5.0f, 4.0f}, {-2.0f, 5.0f}, {1.0f, 0.0f}}; // out of order
    files.push_back(buildAnimatedValueText(edge));
    AnimatedValueText badVersion = wave;
    badVersion.waveform.version = 3;
    files.push_back(buildAnimatedValueText(badVersion));
    files.push_back("x\n1\nx\n0\nx\n1\nx\n1\nx\n2\nx\n2\nx\nnan, inf\n-inf, nan\nx\n");
    files.push_back("");
    return withDamage(files);
}

void writeAnimatedValueSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "animated_value", animatedValueSeedCorpus());
}

} // namespace testsupport
