// Animated values: keyframe curves in every mode, the text forms with their
// errors, and animated values from text evaluated in every source.

#include <gtest/gtest.h>

#include "render/dynamicfloat.h"
#include "core/qestream_memory.h"
#include "tools/formats/animated_value_writer.h"
#include "fuzz/harnesses/curve_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace render_dynamicfloat_test {
namespace {

using testsupport::AnimatedValueText;
using testsupport::KeyFrameText;

// Replaces the whole table: the length is set first, because the loop then writes by index. Keys
// go in exactly as given, without sorting, so tests can hand over keys whose times run backwards.
void setKeys(CKeyFrameControl& k, int mode, const std::vector<std::pair<float, float>>& keys) {
    k.mode = mode;
    k.keys.n(static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) k.keys[static_cast<int>(i)] = {keys[i].first, keys[i].second};
}

TEST(KeyFrameControlTest, EveryModeOnATableOfTimes) {
    const std::vector<std::pair<float, float>> two = {{0, 1}, {2, 3}};
    const std::vector<std::pair<float, float>> three = {{1, 10}, {2, 20}, {4, 0}};
    // Mode 1 interpolates and holds the end values: at 3 on the three keys it is halfway from 20
    // to 0, so 10. Mode 2 loops: 5 on a period of 2 leaves 1, giving 2. At 0.5, before the first
    // key at 1, the first segment's slope of 10 per unit gives 10 - 5 = 5. Mode 0 gives 0, while 3
    // and -1 give the first key's value.
    const struct {
        int mode;
        const std::vector<std::pair<float, float>>* keys;
        float t, expect;
    } rows[] = {
        {1, &two, 1.0f, 2.0f},    {1, &two, -5.0f, 1.0f},   {1, &two, 7.0f, 3.0f},     {1, &two, 2.0f, 3.0f},
        {1, &three, 3.0f, 10.0f}, {1, &three, 1.5f, 15.0f}, {2, &two, 5.0f, 2.0f},     {2, &two, -1.0f, 0.0f},
        {2, &two, 4.0f, 1.0f},    {2, &three, 0.5f, 5.0f}, // before key 0 the first segment extends
        {2, &three, 7.0f, 10.0f},                          // t' = 3
        {0, &two, 1.0f, 0.0f},    {3, &two, 1.0f, 1.0f},    {-1, &three, 3.0f, 10.0f},
    };
    for (const auto& r : rows) {
        CKeyFrameControl k;
        setKeys(k, r.mode, *r.keys);
        EXPECT_FLOAT_EQ(k.compute(r.t), r.expect) << "mode " << r.mode << " t " << r.t;
    }
    // An empty table answers 0. With a single key its value comes back in every mode tried, even
    // in mode 0, which gives 0 for two keys, so the one-key case has to be settled before the mode
    // is looked at.
    CKeyFrameControl k;
    EXPECT_EQ(k.compute(1.0f), 0.0f);
    for (int mode : {0, 1, 2, 5}) {
        setKeys(k, mode, {{3, 7}});
        EXPECT_EQ(k.compute(-2.0f), 7.0f) << "one key, mode " << mode;
    }
    // Looping with a period of 0 has no remainder: the first key's value.
    setKeys(k, 2, {{0, 4}, {0, 5}});
    EXPECT_EQ(k.compute(3.0f), 4.0f);
    // Keys out of order never lead outside the keys.
    setKeys(k, 2, {{5, 4}, {-2, 5}, {1, 0}});
    EXPECT_FALSE(std::isnan(k.compute(0.5f)));
    setKeys(k, 1, {{5, 4}, {-2, 5}, {1, 0}});
    // The result is not checked, only that the call returns. Every ordered comparison with NaN is
    // false, so a search through the key times gets no match to stop at.
    k.compute(std::nanf(""));

    // The smallest value sits on the last key and the largest on the middle one, so both have to
    // be searched for. The lookup by time accepts equality (2 finds index 1) and gives -1 past the
    // last key.
    setKeys(k, 1, three);
    EXPECT_EQ(k.getMaxValue(), 20.0f);
    EXPECT_EQ(k.getMinValue(), 0.0f);
    EXPECT_EQ(k.findFirstKeyFrameWithParamGreaterOrEqualTo(2.0f), 1);
    EXPECT_EQ(k.findFirstKeyFrameWithParamGreaterOrEqualTo(4.5f), -1);
    k.setKeyFrameValue(2, 30.0f);
    EXPECT_EQ(k.getKeyFrame(2)->value, 30.0f);
    // Memory is counted by the allocated room, not by the keys in use, at 8 bytes for the two
    // floats of a key.
    EXPECT_EQ(k.getMemorySizeInBytes(), k.keys.alloc * 8);
}

TEST(KeyFrameControlTest, TextFormAndItsErrors) {
    KeyFrameText text;
    text.mode = 2;
    text.keys = {{0.5f, 1.0f}, {1.5f, -2.0f}, {2.5f, 4.0f}};
    // A wrong version or a count outside 0 to 100000 is refused before the table is sized, so no
    // keys are kept. An accepted count sizes the table at once, and a text that ends early leaves
    // that size standing: 100000 keys, though three were written.
    const struct {
        int version;
        std::optional<int> count;
        int cutAfterKeys; // keys written before the text ends; -1: all
        const char* error;
        int keysKept;
    } rows[] = {
        {1, {}, -1, "", 3},
        {2, {}, -1, "Invalid CKeyFrameControl version number 2", 0},
        {1, -4, -1, "Corrupt CKeyFrameControl", 0},
        {1, 100001, -1, "Corrupt CKeyFrameControl", 0},
        {1, 100000, -1, "Corrupt CKeyFrameControl", 100000}, // allowed, but only three keys follow
        {1, {}, 2, "Corrupt CKeyFrameControl", 3},           // the count stands, two keys read
    };
    for (const auto& r : rows) {
        KeyFrameText t = text;
        t.version = r.version;
        t.count = r.count;
        std::string s = testsupport::buildKeyFrameText(t);
        // Any cutAfterKeys from 0 up cuts in front of the third key's time, which is found by its
        // digits. Nothing earlier in the text may therefore contain "2.5".
        if (r.cutAfterKeys >= 0) s = s.substr(0, s.find("2.5"));
        CInStreamMemory in(s.data(), static_cast<int>(s.size()));
        CKeyFrameControl k;
        char error[kLoadTextErrorSize] = "";
        EXPECT_EQ(k.loadText(in, error), r.error[0] ? 0 : 1) << r.error;
        EXPECT_STREQ(error, r.error);
        EXPECT_EQ(k.keys.count, r.keysKept) << r.error;
        // Both the good row and the cut one get here, so keys read before a failure are shown to
        // be stored already.
        if (r.keysKept == 3) {
            EXPECT_EQ(k.keys[1].param, 1.5f);
            EXPECT_EQ(k.keys[1].value, -2.0f);
        }
        if (!r.error[0]) {
            EXPECT_EQ(k.mode, 2);
            EXPECT_EQ(k.keys[2].value, 4.0f);
            // The reader must stop exactly at the end of its own text, since an animated value
            // embeds this form and goes on reading behind it.
            EXPECT_EQ(in.tell(), static_cast<int>(s.size()));
        }
    }
}

TEST(DynamicFloatTest, FromTextInEverySource) {
    AnimatedValueText constant;
    constant.constant = 2.5f;
    AnimatedValueText keyed;
    keyed.source = 1;
    keyed.keyFrames.keys = {{0, 1}, {2, 3}};
    AnimatedValueText wave;
    wave.source = 2;
    wave.waveform = {1, 1, 1.0f, 2.0f, 0.5f, 0.0f}; // saw, bias 1, amplitude 2, frequency 0.5
    AnimatedValueText other;
    other.source = 7;
    // The rate flag multiplies by the time: 2.5 at 3 gives 7.5, and the keyed value, held at 3
    // past its last key, gives 12 at 4. Largest and smallest ignore the flag. The wave spans 1 + 2
    // to 1 - 2, and an unknown source such as 7 loads but evaluates to 0.
    const struct {
        AnimatedValueText text;
        int rateFlag;
        float t, expect, max, min;
    } rows[] = {
        {constant, 0, 3.0f, 2.5f, 2.5f, 2.5f}, {constant, 1, 3.0f, 7.5f, 2.5f, 2.5f},
        {keyed, 0, 1.0f, 2.0f, 3.0f, 1.0f},    {keyed, 1, 1.0f, 2.0f, 3.0f, 1.0f},
        {keyed, 1, 4.0f, 12.0f, 3.0f, 1.0f},   {wave, 0, 1.0f, 2.0f, 3.0f, -1.0f},
        {wave, 1, 1.0f, 2.0f, 3.0f, -1.0f},    {other, 1, 1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& r : rows) {
        AnimatedValueText t = r.text;
        t.rateFlag = r.rateFlag;
        const std::string s = testsupport::buildAnimatedValueText(t);
        CInStreamMemory in(s.data(), static_cast<int>(s.size()));
        CDynamicFloat value;
        char error[kLoadTextErrorSize] = "";
        ASSERT_EQ(value.loadText(in, error), 1) << error;
        // All of the text is consumed whichever source is chosen, so the parts that the source
        // does not use are read as well.
        EXPECT_EQ(in.tell(), static_cast<int>(s.size())) << "source " << t.source;
        EXPECT_FLOAT_EQ(value.computeConst(r.t), r.expect) << "source " << t.source << " rate " << r.rateFlag;
        EXPECT_EQ(value.getMaxValue(), r.max);
        EXPECT_EQ(value.getMinValue(), r.min);
        // The grid block is read and its numbers dropped.
        const SDlgGridSettings fresh;
        for (int i = 0; i < 14; ++i) EXPECT_EQ(value.gridSettings.values[i], fresh.values[i]);
    }
    // The rate runs from the origin time.
    CDynamicFloat value;
    value.constValue = 2.0f;
    value.rateFlag = 1;
    // With the origin at 1, time 4 counts as 3 elapsed, and 3 times the constant 2 is 6.
    value.originTime = 1.0f;
    EXPECT_EQ(value.computeConst(4.0f), 6.0f);
    EXPECT_EQ(value.getMemorySizeInBytes(), 0);
    // A fresh value is a constant 0 with a constant waveform.
    EXPECT_EQ(CDynamicFloat().computeConst(5.0f), 0.0f);
    EXPECT_TRUE(CDynamicFloat().waveform.isConstant());
}

TEST(DynamicFloatTest, TextErrorsAndThoseOfItsParts) {
    AnimatedValueText keyed;
    keyed.source = 1;
    keyed.keyFrames.keys = {{0, 1}, {2, 3}};
    AnimatedValueText wave;
    wave.source = 2;
    const std::string good = testsupport::buildAnimatedValueText(AnimatedValueText{});
    // The texts fail in reading order: version, source, constant, then the embedded parts. Adding
    // 7 to the position of "Source" keeps the label with its line end and drops the number after
    // it. The last three rows damage a part and expect that part's own message, which the outer
    // reader must not replace with "Corrupt CDynamicFloat".
    const struct {
        std::string text;
        const char* error;
    } rows[] = {
        {[] {
             AnimatedValueText v;
             v.version = 2;
             return testsupport::buildAnimatedValueText(v);
         }(),
         "Invalid CDynamicFloat version number 2"},
        {"label\nx\n", "Corrupt CDynamicFloat"},
        {"label\n1\nlabel\n0\nlabel\nconst\n", "Corrupt CDynamicFloat"},
        {good.substr(0, good.find("Source") + 7), "Corrupt CDynamicFloat"}, // no source
        {good.substr(0, good.find("0.000000")), "Corrupt CDynamicFloat"},   // no constant
        {[&] {
             AnimatedValueText v = keyed;
             v.keyFrames.count = -1000;
             return testsupport::buildAnimatedValueText(v);
         }(),
         "Corrupt CKeyFrameControl"},
        {[&] {
             AnimatedValueText v = keyed;
             v.keyFrames.version = 9;
             return testsupport::buildAnimatedValueText(v);
         }(),
         "Invalid CKeyFrameControl version number 9"},
        {[&] {
             AnimatedValueText v = wave;
             v.waveform.version = 0;
             return testsupport::buildAnimatedValueText(v);
         }(),
         "Invalid CWaveformControl version number 0"},
    };
    for (const auto& r : rows) {
        CInStreamMemory in(r.text.data(), static_cast<int>(r.text.size()));
        CDynamicFloat value;
        char error[kLoadTextErrorSize] = "";
        EXPECT_EQ(value.loadText(in, error), 0) << r.error;
        EXPECT_STREQ(error, r.error);
    }
}

TEST(AnimatedValueFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory before the replay;
    // without it the test touches no files.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeAnimatedValueSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::animatedValueSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // A named object, so that the deadline covers the harness call below and ends with each
        // round of the loop. An unnamed temporary would be gone before the call.
        const testsupport::ReplayDeadline deadline("animated_value seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runAnimatedValueFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                           seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace render_dynamicfloat_test
