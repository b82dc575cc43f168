// Colour key frames: the curves' edge cases and the text form.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "render/keyframed_argb.h"

#include <cmath>
#include <cstring>
#include <string>

namespace render_keyframed_argb_test {
namespace {

// Alpha comes first, then red, green and blue.
const ARGBFloat kWhite{1, 1, 1, 1}, kBlack{1, 0, 0, 0}, kRed{1, 1, 0, 0}, kBlue{1, 0, 0, 1};

void expectColour(const ARGBFloat& c, const ARGBFloat& want, const char* what) {
    EXPECT_FLOAT_EQ(c.a, want.a) << what;
    EXPECT_FLOAT_EQ(c.r, want.r) << what;
    EXPECT_FLOAT_EQ(c.g, want.g) << what;
    EXPECT_FLOAT_EQ(c.b, want.b) << what;
}

// Adds the keys in the order given, without sorting, so callers list them by rising time.
CKeyFramedARGB curve(int type, std::initializer_list<CKeyFramedARGB::SKeyFrame> keys) {
    CKeyFramedARGB c;
    c.type = type;
    for (const auto& k : keys) c.keys.add(k);
    return c;
}

TEST(KeyFramedARGB, OnceLoopAndNone) {
    // A quarter of the way from white to black is 1 - 0.25 = 0.75, with alpha 1 at both ends.
    const ARGBFloat quarter{1, 0.75f, 0.75f, 0.75f};
    // Matches none of the keys, so a result that falls back to the caller's colour can be told
    // from one taken off the curve.
    const ARGBFloat caller{0.5f, 0.25f, 0.5f, 0.75f};
    CKeyFramedARGB once = curve(1, {{0, kWhite}, {1, kBlack}});
    expectColour(once.compute(0.25f, caller), quarter, "0.25 once");
    expectColour(once.compute(2, caller), kBlack, "after the last");
    expectColour(once.compute(-1, caller), kWhite, "before the first");
    CKeyFramedARGB loop = curve(2, {{0, kWhite}, {1, kBlack}});
    // The loop is as long as its last key's time, 1, so 1.25 wraps to 0.25.
    expectColour(loop.compute(1.25f, caller), quarter, "1.25 looping");
    // Before its first key a loop blends from the last key to the first. Blue at 1 is also blue at
    // 0, and red follows at 0.5, so 0.25 gives half of each.
    CKeyFramedARGB back = curve(2, {{0.5f, kRed}, {1, kBlue}});
    expectColour(back.compute(0.25f, caller), {1, 0.5f, 0, 0.5f}, "halfway from blue back to red");
    CKeyFramedARGB none = curve(0, {{0, kWhite}, {1, kBlack}});
    expectColour(none.compute(0.5f, caller), caller, "type 0 leaves the colour");
    // A single key gives its colour even with type 0 and at a time before the key.
    CKeyFramedARGB single = curve(0, {{3, kRed}});
    expectColour(single.compute(0.5f, caller), kRed, "one key");
    CKeyFramedARGB empty;
    expectColour(empty.compute(0.5f, caller), caller, "no keys");
    // Both keys sit at 0, which leaves no length to wrap the time by.
    CKeyFramedARGB zero = curve(2, {{0, kRed}, {0, kBlue}});
    expectColour(zero.compute(5, caller), kRed, "a loop of no length gives the first key");
    expectColour(loop.compute(NAN, caller), kWhite, "a time that is not a number");
    EXPECT_EQ(once.findFirstKeyFrameWithParamGreaterOrEqualTo(0.5f), 1);
    EXPECT_EQ(once.findFirstKeyFrameWithParamGreaterOrEqualTo(5), -1);
    EXPECT_EQ(once.getMemorySizeInBytes(),
              static_cast<int>(sizeof(CKeyFramedARGB) + 2 * sizeof(CKeyFramedARGB::SKeyFrame)));
}

TEST(KeyFramedARGB, TextRoundTrip) {
    CKeyFramedARGB c = curve(2, {{0, {1, 0.5f, 0.25f, 0}}, {1.5f, kBlue}});
    char buffer[512] = {};
    // One byte is held back, so the zeroed buffer stays terminated and strlen finds the end of the
    // text.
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

} // namespace
} // namespace render_keyframed_argb_test
