// Colour key frames and the 2-D texture transform: the curves' edge cases, the
// transform matrix against hand-computed cells, slam's flags and the binary
// form's errors.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "render/keyframed_argb.h"
#include "render/waveform.h"
#include "sdk/host.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Builds colour curves, texture transforms and byte strings in memory, runs them at chosen times
// and compares the results with values worked out by hand. A curve is sampled through compute and
// checked channel by channel; a transform is turned into eight floats, two rows of four, and
// checked cell by cell. The reading tests pass bytes or text through a memory stream and look at
// the returned flag, the error text and the fields left behind. Each test makes its own objects,
// so none depends on another having run.
constexpr ARGBFloat kWhite{1, 1, 1, 1}, kBlack{1, 0, 0, 0}, kRed{1, 1, 0, 0}, kBlue{1, 0, 0, 1};

// EXPECT_FLOAT_EQ allows four units in the last place, so blended channels need not match bit for
// bit.
void expectColour(const ARGBFloat& c, const ARGBFloat& want, const char* what) {
    EXPECT_FLOAT_EQ(c.a, want.a) << what;
    EXPECT_FLOAT_EQ(c.r, want.r) << what;
    EXPECT_FLOAT_EQ(c.g, want.g) << what;
    EXPECT_FLOAT_EQ(c.b, want.b) << what;
}

// Keys are added in the order given and not sorted here, so callers list them by rising time.
CKeyFramedARGB curve(int type, std::initializer_list<CKeyFramedARGB::SKeyFrame> keys) {
    CKeyFramedARGB c;
    c.type = type;
    for (const auto& k : keys) c.keys.add(k);
    return c;
}

TEST(KeyFramedARGB, OnceLoopAndNone) {
    const ARGBFloat quarter{1, 0.75f, 0.75f, 0.75f};
    // This colour differs from every key, which shows whether a result came from the curve or was
    // passed through.
    const ARGBFloat caller{0.5f, 0.25f, 0.5f, 0.75f};
    CKeyFramedARGB once = curve(1, {{0, kWhite}, {1, kBlack}});
    expectColour(once.compute(0.25f, caller), quarter, "0.25 once");
    expectColour(once.compute(2, caller), kBlack, "after the last");
    expectColour(once.compute(-1, caller), kWhite, "before the first");
    CKeyFramedARGB loop = curve(2, {{0, kWhite}, {1, kBlack}});
    // The last key's time is the loop's length: 1.25 wraps to 0.25, a quarter of the way from
    // white to black.
    expectColour(loop.compute(1.25f, caller), quarter, "1.25 looping");
    CKeyFramedARGB back = curve(2, {{0.5f, kRed}, {1, kBlue}});
    // Before the first key a loop blends from the last one: 0.25 is half of the stretch from 0 to
    // 0.5, so red and blue are 0.5 each.
    expectColour(back.compute(0.25f, caller), {1, 0.5f, 0, 0.5f}, "halfway from blue back to red");
    CKeyFramedARGB none = curve(0, {{0, kWhite}, {1, kBlack}});
    expectColour(none.compute(0.5f, caller), caller, "type 0 leaves the colour");
    // A single key wins even over type 0, which with two keys returns the caller's colour.
    CKeyFramedARGB single = curve(0, {{3, kRed}});
    expectColour(single.compute(0.5f, caller), kRed, "one key");
    CKeyFramedARGB empty;
    expectColour(empty.compute(0.5f, caller), caller, "no keys");
    // Both keys lie at time 0, so there is no length to wrap the time by.
    CKeyFramedARGB zero = curve(2, {{0, kRed}, {0, kBlue}});
    expectColour(zero.compute(5, caller), kRed, "a loop of no length gives the first key");
    expectColour(loop.compute(NAN, caller), kWhite, "a time that is not a number");
    EXPECT_EQ(once.findFirstKeyFrameWithParamGreaterOrEqualTo(0.5f), 1);
    // No key is as late as 5, and -1 reports that.
    EXPECT_EQ(once.findFirstKeyFrameWithParamGreaterOrEqualTo(5), -1);
    EXPECT_EQ(once.getMemorySizeInBytes(),
              static_cast<int>(sizeof(CKeyFramedARGB) + 2 * sizeof(CKeyFramedARGB::SKeyFrame)));
}

TEST(KeyFramedARGB, TextRoundTrip) {
    CKeyFramedARGB c = curve(2, {{0, {1, 0.5f, 0.25f, 0}}, {1.5f, kBlue}});
    char buffer[512] = {};
    // The last byte is kept out of the stream's reach, so the text stays terminated for strlen.
    COutStreamMemory out(buffer, sizeof buffer - 1);
    c.saveText(out);
    CInStreamMemory in(buffer, static_cast<int>(std::strlen(buffer)));
    CKeyFramedARGB back;
    char error[kLoadTextErrorSize] = {};
    ASSERT_TRUE(back.loadText(in, error)) << error;
    EXPECT_EQ(back.type, 2);
    ASSERT_EQ(back.keys.count, 2);
    EXPECT_EQ(back.keys[1].time, 1.5f);
    expectColour(back.keys[0].color, {1, 0.5f, 0.25f, 0}, "first key");
    const char bad[] = "// CKeyFramedARGB version\n3\n";
    CInStreamMemory badIn(bad, sizeof bad - 1);
    EXPECT_FALSE(back.loadText(badIn, error));
    EXPECT_STREQ(error, "Invalid CKeyFramedARGB version number 3");
}

// The index has already moved on when the message is built, hence the i - 1.
void expectMatrix(const float* m, std::initializer_list<float> want, const char* what) {
    int i = 0;
    for (float w : want) EXPECT_NEAR(m[i++], w, 1e-5f) << what << " element " << i - 1;
}

TEST(Transform2D, MatricesAgainstHandComputedCells) {
    C2DTransform t;
    float m[8];
    t.computeTransform(0, m);
    expectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0}, "identity");
    // 90 degrees keeps the centre and maps (1, 0.5) to (0.5, 1).
    t.flags = C2DTransform::kRotate;
    t.rotation.bias = 90;
    t.computeTransform(0, m);
    // A row gives u * m[0] + v * m[1] + m[3]; the third cell is not used for a 2-D point.
    EXPECT_NEAR(m[0] * 0.5f + m[1] * 0.5f + m[3], 0.5f, 1e-5f);
    EXPECT_NEAR(m[4] * 0.5f + m[5] * 0.5f + m[7], 0.5f, 1e-5f);
    EXPECT_NEAR(m[0] * 1 + m[1] * 0.5f + m[3], 0.5f, 1e-5f);
    EXPECT_NEAR(m[4] * 1 + m[5] * 0.5f + m[7], 1.0f, 1e-5f);
    // A 4 x 2 flip-book without keys at 0.99 shows cell 7 (column 3, row 1).
    C2DTransform f;
    f.flags = C2DTransform::kFlipBook;
    f.columns = 4, f.rows = 2;
    // 0.99 of 8 cells is 7.92, cut down to 7; then 7 % 4 is column 3 and 7 / 4 is row 1.
    f.animation.bias = 0.99f;
    f.computeTransform(0, m);
    expectMatrix(m, {0.25f, 0, 0, -0.125f + 3.5f * 0.25f, 0, 0.5f, 0, -0.25f + 1.5f * 0.5f}, "cell 7");
    // With keys (2 at 0, 5 at 1) and frequency 1, time 0.25 shows cell 5.
    f.keyCount = 2;
    // A key holds the cell first and its time second.
    f.keys[0] = {2, 0};
    f.keys[1] = {5, 1};
    f.animation.frequency = 1;
    // Between keys the later key's cell is shown whole: a blend of 2 and 5 would give 2.75 here.
    f.computeTransform(0.25f, m);
    EXPECT_NEAR(m[3], -0.125f + 1.5f * 0.25f, 1e-5f) << "column 1";
    EXPECT_NEAR(m[7], -0.25f + 1.5f * 0.5f, 1e-5f) << "row 1";
    f.computeTransform(0, m);
    EXPECT_NEAR(m[3], -0.125f + 2.5f * 0.25f, 1e-5f) << "cell 2 at the start";
    // A huge controller value saturates instead of overflowing.
    f.keyCount = 0;
    // 1e30 does not fit an int, and converting such a float directly is undefined in C++.
    f.animation.bias = 1e30f;
    f.computeTransform(0, m);
    EXPECT_TRUE(std::isfinite(m[3]));
}

TEST(Transform2D, SlamDerivesTheFlags) {
    C2DTransform t;
    // Only the scale leaves its default, so no other flag may appear.
    t.uScale.bias = 2;
    t.slam();
    EXPECT_EQ(t.flags, C2DTransform::kScale);
    C2DTransform r;
    r.rotation.type = eWaveType_Sine;
    // A sine with an amplitude changes over time, which adds the animated flag to the rotation.
    r.rotation.amplitude = 3;
    r.columns = 0;
    r.slam();
    EXPECT_EQ(r.flags, C2DTransform::kRotate | C2DTransform::kAnimated);
    EXPECT_EQ(r.columns, 1);
    C2DTransform b;
    b.columns = 2;
    b.keyCount = 2;
    // The last key's time sets the frequency, 1 / 4 = 0.25, and the bias of 7 set below is
    // replaced by 0.
    b.keys[1].time = 4;
    b.animation.bias = 7;
    b.slam();
    EXPECT_EQ(b.flags, C2DTransform::kFlipBook | C2DTransform::kAnimated);
    EXPECT_EQ(b.animation.frequency, 0.25f);
    EXPECT_EQ(b.animation.bias, 0.0f);
    EXPECT_EQ(b.animation.amplitude, 1.0f);
}

// Writes 4-byte values in the machine's own byte order: 8 bytes of version and flags, six
// controllers of 24, three counts, then 8 per key. Two keys make 8 + 144 + 12 + 16 = 180 bytes.
std::string binaryTransform(int version, int controllerVersion, int columns, int rows, int keys) {
    std::string s;
    auto put = [&s](const void* p) { s.append(static_cast<const char*>(p), 4); };
    const int flags = 4;
    put(&version);
    put(&flags);
    for (int i = 0; i < 6; ++i) {
        const int type = 0;
        const float values[4] = {0.5f, 1, 2, 0};
        put(&controllerVersion);
        put(&type);
        for (const float& v : values) put(&v);
    }
    put(&columns);
    put(&rows);
    put(&keys);
    // The bound of 20 lets a count of 17 come with all its keys, so that case fails for the count
    // and not for missing bytes; -1 writes none.
    for (int i = 0; i < keys && i < 20; ++i) {
        const float time = static_cast<float>(i);
        put(&i);
        put(&time);
    }
    return s;
}

TEST(Transform2D, BinaryFormAndItsErrors) {
    // The case cut to 100 bytes ends inside the fourth controller, which spans bytes 80 to 103.
    struct Case {
        std::string bytes;
        const char* error;
    } cases[] = {
        {binaryTransform(1, 1, 3, 2, 2), nullptr},
        {binaryTransform(2, 1, 3, 2, 2), "Invalid C2DTransform version 2"},
        {binaryTransform(1, 3, 3, 2, 2), "Wrong CWaveformControl binary version"},
        {binaryTransform(1, 1, 3, 2, 17), "Invalid C2DTransform key count 17"},
        {binaryTransform(1, 1, 3, 2, -1), "Invalid C2DTransform key count -1"},
        {binaryTransform(1, 1, 3, 2, 2).substr(0, 100), "Corrupt C2DTransform"},
    };
    for (const Case& c : cases) {
        CInStreamMemory in(c.bytes.data(), static_cast<int>(c.bytes.size()));
        C2DTransform t;
        char error[kLoadTextErrorSize] = {};
        EXPECT_EQ(t.readBinary(in, error), c.error == nullptr);
        if (c.error) {
            EXPECT_STREQ(error, c.error);
            // The bytes say 3 columns; 1 is the default, so nothing was stored before the failure.
            EXPECT_EQ(t.columns, 1) << "a failed read changes nothing";
        } else {
            EXPECT_EQ(t.flags, 4);
            EXPECT_EQ(t.columns, 3);
            EXPECT_EQ(t.keyCount, 2);
            EXPECT_EQ(t.keys[1].time, 1.0f);
            EXPECT_EQ(t.vTrans.bias, 0.5f);
        }
    }
    // Column and row counts below 1 are raised to 1 and do not fail the read.
    const std::string zero = binaryTransform(1, 1, 0, -4, 0);
    CInStreamMemory in(zero.data(), static_cast<int>(zero.size()));
    C2DTransform t;
    char error[kLoadTextErrorSize];
    ASSERT_TRUE(t.readBinary(in, error));
    EXPECT_EQ(t.columns, 1);
    EXPECT_EQ(t.rows, 1);
    const std::string v2 = binaryTransform(2, 1, 1, 1, 0);
    CInStreamMemory bad(v2.data(), static_cast<int>(v2.size()));
    // loadBinary ends the process on an error where readBinary returns false, so it runs in a
    // child process.
    EXPECT_EXIT(t.loadBinary(bad), testing::ExitedWithCode(host::kExitFatal),
                "Invalid C2DTransform version 2");
}

} // namespace
