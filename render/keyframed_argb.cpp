// Colour key frames.

#include "render/keyframed_argb.h"

#include "core/qestream_base.h"
#include "core/qestring.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The text block's version.
constexpr int kVersion = 1;

// A channel of 0 to 1 as a byte: times 255, truncated; outside values clamp.
uint32_t channelByte(float value) {
    // The negated test sends NaN to 0 as well, and both tests come before the cast because
    // converting a value out of range is undefined. 0.5 gives 127.5 and so 127.
    const float scaled = value * 255.0f;
    if (!(scaled > 0)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(scaled);
}

} // namespace

ARGBFloat::ARGBFloat(unsigned int argb)
    : a(static_cast<float>(argb >> 24) / 255.0f), r(static_cast<float>((argb >> 16) & 0xFF) / 255.0f),
      g(static_cast<float>((argb >> 8) & 0xFF) / 255.0f), b(static_cast<float>(argb & 0xFF) / 255.0f) {}

unsigned int ARGBFloat::toARGB() const {
    return channelByte(a) << 24 | channelByte(r) << 16 | channelByte(g) << 8 | channelByte(b);
}

// Type 0 with no keys makes compute hand back the colour its caller passed in.
void CKeyFramedARGB::reset() {
    type = 0;
    keys.empty();
}

// Each skipLine passes over one label line written by saveText, so the two must change together. A
// bad header leaves the existing curve as it was, while a bad key leaves it empty. error is set
// only on failure.
bool CKeyFramedARGB::loadText(CInStream& in, String& error) {
    int version = 0;
    int newType = 0;
    int count = 0;
    if (in.skipLine(1) < 0 || in.scanf("%d\n", &version) != 1) {
        error = "Corrupt CKeyFramedARGB";
        return false;
    }
    if (version != kVersion) {
        error.printf("Invalid CKeyFramedARGB version number %d", version);
        return false;
    }
    if (in.skipLine(1) < 0 || in.scanf("%d\n", &newType) != 1 || in.skipLine(1) < 0 ||
        in.scanf("%d\n", &count) != 1 || count < 0 || in.skipLine(1) < 0) {
        error = "Corrupt CKeyFramedARGB";
        return false;
    }
    // Only now is the old curve dropped, after the whole header has been read.
    reset();
    type = newType;
    for (int i = 0; i < count; ++i) {
        SKeyFrame key;
        if (in.scanf("%f, %f, %f, %f, %f\n", &key.time, &key.color.a, &key.color.r, &key.color.g,
                     &key.color.b) != 5) {
            reset();
            error = "Corrupt CKeyFramedARGB";
            return false;
        }
        keys.add(key);
    }
    return true;
}

void CKeyFramedARGB::saveText(COutStream& out) const {
    // Every label takes exactly one line, as loadText skips them by line and not by content. %g
    // keeps six significant digits, so a reloaded value can differ slightly.
    out.printf("// CKeyFramedARGB version\n%d\nType\n%d\nCount\n%d\nData {\n", kVersion, type, keys.count);
    for (const SKeyFrame& key : keys)
        out.printf("%g, %g, %g, %g, %g\n", static_cast<double>(key.time), static_cast<double>(key.color.a),
                   static_cast<double>(key.color.r), static_cast<double>(key.color.g),
                   static_cast<double>(key.color.b));
    out.printf("} Data\n");
}

// error must have room for kLoadTextErrorSize characters; a longer message is cut to fit, and on
// success the buffer is not written.
bool CKeyFramedARGB::loadText(CInStream& in, char* error) {
    DynamicString message;
    if (loadText(in, message)) return true;
    std::snprintf(error, kLoadTextErrorSize, "%s", message.c_str());
    return false;
}

// f is not clamped: 0 gives a, 1 gives b, and values beyond them extrapolate.
ARGBFloat CKeyFramedARGB::ARGBFloatInterpolate(const ARGBFloat& a, const ARGBFloat& b, float f) {
    const float g = 1.0f - f;
    return {a.a * g + b.a * f, a.r * g + b.r * f, a.g * g + b.g * f, a.b * g + b.b * f};
}

// Searches in stored order and nothing here sorts, so the keys must be in rising time order.
// Returns -1 when every key is earlier or the time is NaN.
int CKeyFramedARGB::findFirstKeyFrameWithParamGreaterOrEqualTo(float time) const {
    for (int i = 0; i < keys.count; ++i)
        if (keys[i].time >= time) return i;
    return -1;
}

ARGBFloat CKeyFramedARGB::computeLoopOnce(float t) const {
    const int last = keys.count - 1;
    if (t <= keys[0].time) return keys[0].color;
    if (t > keys[last].time) return keys[last].color;
    const int i = findFirstKeyFrameWithParamGreaterOrEqualTo(t);
    if (i <= 0) return keys[i < 0 ? last : 0].color; // a NaN time finds no key
    const SKeyFrame& a = keys[i - 1];
    const SKeyFrame& b = keys[i];
    const float span = b.time - a.time;
    return ARGBFloatInterpolate(a.color, b.color, span > 0 ? (t - a.time) / span : 1.0f);
}

ARGBFloat CKeyFramedARGB::computeLoop(float t) const {
    const int last = keys.count - 1;
    const float period = keys[last].time;
    // A curve whose last time is not above 0 has no loop: its first colour.
    if (!(period > 0)) return keys[0].color;
    // The last key's time is the loop's length, so with a last key at 10, t = 11 becomes 1.
    const float p = std::fmod(t, period);
    const int i = findFirstKeyFrameWithParamGreaterOrEqualTo(p);
    if (i < 0) return keys[0].color; // a time that is not a number
    if (i > 0) {
        const SKeyFrame& a = keys[i - 1];
        const SKeyFrame& b = keys[i];
        const float span = b.time - a.time;
        return ARGBFloatInterpolate(a.color, b.color, span > 0 ? (p - a.time) / span : 1.0f);
    }
    // Before the first key the curve blends from the last colour back to the first: with the first
    // key at 2, p = 1 is halfway. p = 0 gives the last colour, which joins up with the end of the
    // previous pass. The test avoids dividing by a first time of 0.
    const float f = keys[0].time != 0 ? p / keys[0].time : 0.0f;
    return ARGBFloatInterpolate(keys[last].color, keys[0].color, f);
}

// out doubles as the fallback, returned unchanged for an empty curve or type 0. The count checks
// come first because the helpers index the first and last keys; a single key wins over any type,
// even 0.
ARGBFloat CKeyFramedARGB::compute(float time, ARGBFloat out) const {
    if (keys.count == 0) return out;
    if (keys.count == 1) return keys[0].color;
    switch (type) {
    case 0:
        return out;
    case 1:
        return computeLoopOnce(time);
    case 2:
        return computeLoop(time);
    default:
        // loadText accepts any type number, so unknown ones end up here.
        return keys[0].color;
    }
}

// Counts the keys in use, not any spare room the list may hold.
int CKeyFramedARGB::getMemorySizeInBytes() const {
    return static_cast<int>(sizeof(CKeyFramedARGB) + sizeof(SKeyFrame) * static_cast<size_t>(keys.count));
}
