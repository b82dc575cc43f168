// Float bit constants, embedded files, vectors, Euler angles and the scalar helpers.

#include <gtest/gtest.h>

#include "core/dirmat.h"
#include "core/embeddedfiles.h"
#include "core/flib.h"
#include "core/qestream_memory.h"

#include <bit>
#include <cmath>
#include <limits>

namespace core_math_vector_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Shifting the bits right by one halves the exponent, and kSqrShift puts back the half of the bias
// lost by that. For 4.0f, 0x40800000 >> 1 is 0x20400000, and adding 0x1FC00000 gives 0x40000000,
// which is 2.0f. Powers of four come out exact; 2.0f gives 1.5f.
float approxSqrt(float x) {
    return std::bit_cast<float>(kSqrShift + (AsInteger(x) >> 1));
}
// Subtracting the halved pattern negates the exponent as well as halving it, and kInvShift is one
// and a half times the pattern of 1.0f. For 4.0f, 0x5F400000 - 0x20400000 = 0x3F000000, which is
// 0.5f.
float approxInvSqrt(float x) {
    return std::bit_cast<float>(kInvShift - (AsInteger(x) >> 1));
}

// With the default tolerance of 0 each component must match exactly, so callers pass a tolerance
// only where rounding is expected.
void expectVector(const CVector& v, float x, float y, float z, float tol = 0.0f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(MathFloatBits, ConstantsAndEstimates) {
    EXPECT_EQ(OneAsInteger, 0x3F800000);
    EXPECT_EQ(kSqrShift, 0x1FC00000);
    EXPECT_EQ(kInvShift, 0x5F400000);
    // The sign bit of -2.0f is set, so its pattern reads as a negative int32_t and the expected
    // value needs the cast.
    EXPECT_EQ(AsInteger(-2.0f), static_cast<int32_t>(0xC0000000u));

    EXPECT_EQ(approxSqrt(1.0f), 1.0f);
    EXPECT_EQ(approxSqrt(4.0f), 2.0f);
    EXPECT_EQ(approxSqrt(2.0f), 1.5f);
    EXPECT_EQ(approxInvSqrt(1.0f), 1.0f);
    EXPECT_EQ(approxInvSqrt(4.0f), 0.5f);
    initFloat();
    killFloat();
    // The constant must hold its value both before initFloat and after killFloat.
    EXPECT_EQ(OneAsInteger, 0x3F800000);
}

TEST(MathFloatBits, NoEmbeddedFiles) {
    const char bytes[] = "abc";
    CInStreamMemory stream(bytes, 3);
    // Reading one character moves the position to 1, so a failed lookup that rewound or replaced
    // the stream would show in the checks below.
    stream.getChar();
    EXPECT_FALSE(getEmbeddedFile("data\\anything.txt", &stream));
    EXPECT_FALSE(getEmbeddedFile("", &stream));
    EXPECT_EQ(stream.getData(), reinterpret_cast<const unsigned char*>(bytes));
    EXPECT_EQ(stream.getSize(), 3);
    EXPECT_EQ(stream.tell(), 1);
    CInStreamMemory closed;
    // A failed lookup must not open a stream that was never given any data.
    EXPECT_FALSE(getEmbeddedFile("x", &closed));
    EXPECT_FALSE(closed.ok());
}

TEST(MathVector, LayoutAndConstants) {
    static_assert(sizeof(CVector) == 12 && sizeof(CEulerAngles) == 12);
    // Being trivially default constructible means a plain local CVector starts with indeterminate
    // components, so code must set them before reading.
    static_assert(std::is_trivially_copyable_v<CVector> &&
                  std::is_trivially_default_constructible_v<CVector>);
    const CEulerAngles e(1.0f, 2.0f, 3.0f);
    const float* stored = &e.pitch;
    EXPECT_EQ(stored[0], 1.0f); // pitch, heading, bank
    EXPECT_EQ(stored[1], 2.0f);
    EXPECT_EQ(stored[2], 3.0f);
    // The two zero vectors are separate objects that compare equal by value.
    EXPECT_NE(&vzero, &kZeroVector);
    EXPECT_EQ(vzero, kZeroVector);
    expectVector(kMaxVector, 2147483648.0f, 2147483648.0f, 2147483648.0f);
    expectVector(kUnitVectorX.crossProduct(kUnitVectorY), 0, 0, 1); // right-handed: x = y cross z
    expectVector(kUnitVectorY.crossProduct(kUnitVectorZ), 1, 0, 0);
    EXPECT_EQ(kZeroEulerAngles.pitch + kZeroEulerAngles.heading + kZeroEulerAngles.bank, 0.0f);
}

TEST(MathVector, Arithmetic) {
    const CVector a(1, 2, 3), b(4, -5, 6);
    expectVector(a + b, 5, -3, 9);
    expectVector(a - b, -3, 7, -3);
    expectVector(-a, -1, -2, -3);
    expectVector(a * 2.0f, 2, 4, 6);
    expectVector(2.0f * a, 2, 4, 6);
    // Between two vectors, * is the dot product; with a float on either side it scales.
    EXPECT_EQ(a * b, 4.0f - 10.0f + 18.0f);
    EXPECT_EQ(a.dotProduct(b), a * b);
    expectVector(a.crossProduct(b), 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
    // Division is one reciprocal times each component, not three divisions.
    const CVector q = CVector(1, 2, 3) / 3.0f;
    const float r = 1.0f / 3.0f;
    EXPECT_EQ(q, CVector(1 * r, 2 * r, 3 * r));
    CVector c = a;
    c += b;
    c -= a;
    c *= 3.0f;
    c /= 3.0f;
    // c is b again after the addition and subtraction. Multiplying by 3 and then by a rounded 1/3
    // may miss the last bit, hence the tolerance.
    expectVector(c, 4, -5, 6, 1e-6f);
    // No test for a zero divisor: 0 * inf is not a number.
    const CVector byZero = CVector(1, 0, 0) / 0.0f;
    EXPECT_EQ(byZero.x, kInf);
    EXPECT_TRUE(std::isnan(byZero.y));
}

TEST(MathVector, Lengths) {
    struct Case {
        CVector v;
        float length, xzLength, approx;
    };
    // The approx column is the bit estimate applied to the squared length. For {3, 0, 4}, 25 is
    // 0x41C80000; halved and shifted it becomes 0x40A40000, which is 5.125.
    const Case cases[] = {
        {{4, 0, 0}, 4.0f, 4.0f, 4.0f},
        {{3, 0, 4}, 5.0f, 5.0f, 5.125f},
        {{1, 1, 0}, std::sqrt(2.0f), 1.0f, 1.5f},
        {{0, 7, 0}, 7.0f, 0.0f, 7.0625f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.length(), c.length);
        EXPECT_EQ(c.v.xzLength(), c.xzLength);
        EXPECT_EQ(c.v.approxLength(), c.approx);
    }
    // The zero vector estimates as the bare constant, about 1.08e-19.
    EXPECT_EQ(CVector(0, 0, 0).approxLength(), std::bit_cast<float>(0x1FC00000));
    // Never more than about 6.1 percent high.
    for (float x = 0.1f; x < 10.0f; x += 0.37f) {
        const CVector v(x, 1.0f, 0.5f);
        // The estimate touches the true length when the squared length is a power of four, so the
        // factor just below 1 leaves room for rounding.
        EXPECT_GE(v.approxLength(), v.length() * 0.9999f);
        // The worst case is a squared length of twice a power of four, where the ratio is 1.5 /
        // sqrt(2), about 1.0607.
        EXPECT_LE(v.approxLength(), v.length() * 1.0615f);
    }
    EXPECT_EQ(CVector(1, 2, 3).distanceSqTo(CVector(4, 6, 3)), 25.0f);
    EXPECT_EQ(CVector(1, 2, 3).distanceTo(CVector(4, 6, 3)), 5.0f);
    EXPECT_EQ(distanceSq(CVector(1, 2, 3), CVector(4, 6, 3)), 25.0f);
    // The y difference of 150 is ignored, leaving 3 * 3 + 4 * 4 = 25.
    EXPECT_EQ(xzDistanceSq(CVector(0, 100, 0), CVector(3, -50, 4)), 25.0f);
    EXPECT_EQ(xzDistance(CVector(0, 100, 0), CVector(3, -50, 4)), 5.0f);
}

TEST(MathVector, NormalizeAndSetLength) {
    CVector v(3, 0, 4);
    v.normalize();
    // The expected value multiplies by a rounded reciprocal, because 3 / 5 computed directly could
    // differ in the last bit and fail the exact comparison.
    EXPECT_EQ(v, CVector(3 * (1.0f / 5.0f), 0, 4 * (1.0f / 5.0f)));
    expectVector(v, 0.6f, 0, 0.8f, 1e-7f);
    const CVector degenerate[] = {{0, 0, 0}, {kNaN, 1, 1}};
    // d is a copy, and n a second one, so normalize and setLength each start from the same
    // degenerate input. Both must give the zero vector instead of spreading not-a-number values.
    for (CVector d : degenerate) {
        CVector n = d;
        n.normalize();
        EXPECT_EQ(n, CVector(0, 0, 0));
        d.setLength(5.0f);
        EXPECT_EQ(d, CVector(0, 0, 0));
    }
    CVector s(2, 0, 0);
    s.setLength(5.0f);
    EXPECT_EQ(s, CVector(5, 0, 0));
    CVector neg(0, -3, 0);
    // A negative length reverses the direction: (0, -3, 0) scaled by -2 / 3 is (0, 2, 0).
    neg.setLength(-2.0f);
    EXPECT_EQ(neg, CVector(0, 2, 0));
}

TEST(MathVector, ComparisonsAndValidity) {
    const CVector nan(kNaN, 0, 0);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_TRUE(CVector(1, 2, 3) == CVector(1, 2, 3));
    // Equality compares float values, not bit patterns, so the two zeros match.
    EXPECT_TRUE(CVector(-0.0f, 0, 0) == CVector(0, 0, 0));
    // Bounds included.
    EXPECT_TRUE(CVector(1.5f, 2, 3).isCloseTo(CVector(1, 2, 3), 0.5f));
    EXPECT_FALSE(CVector(1.5f, 2, 3).isCloseTo(CVector(1, 2, 3), 0.4f));
    // Differences with a not-a-number operand fail every ordered comparison, so no tolerance is
    // large enough.
    EXPECT_FALSE(nan.isCloseTo(nan, 1e30f));
    EXPECT_TRUE(isWithinTolerance(CVector(1, 2, 3.25f), CVector(1, 2, 3), 0.25f));
    EXPECT_FALSE(isWithinTolerance(CVector(1, 2.5f, 3), CVector(1, 2, 3), 0.25f));
    // The components are finite although their squares overflow a float, so validity cannot be
    // judged from the squared length.
    EXPECT_TRUE(CVector(1e30f, -1e30f, 0).isOk());
    EXPECT_FALSE(CVector(kInf, 0, 0).isOk());
    EXPECT_FALSE(CVector(0, -kInf, 0).isOk());
    EXPECT_FALSE(CVector(0, 0, kNaN).isOk());
}

TEST(MathVector, FreeHelpers) {
    const CVector up(0, 1, 0);
    // v - 2(v . n)n with v . n = -1 gives (1, -1, 0) + (0, 2, 0) = (1, 1, 0).
    expectVector(reflect(CVector(1, -1, 0), up), 1, 1, 0);
    // The normal is tangentComponent's first argument.
    expectVector(tangentComponent(up, CVector(3, 5, -2)), 3, 0, -2);
    // The edges run along +x and then +z, and x cross z is -y, so the order of the points decides
    // which side the normal faces.
    expectVector(computeNormal(CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 1)), 0, -1, 0);
    // Points on one line have parallel edges and no normal; the result is the zero vector.
    expectVector(computeNormal(CVector(0, 0, 0), CVector(1, 1, 1), CVector(2, 2, 2)), 0, 0, 0);

    struct Case {
        CVector v, expected;
    };
    // The smallest component is replaced by zero, and the other two are swapped with one negated.
    // For {2, 0.5, 3} that gives {-3, 0, 2}, whose dot product is -6 + 6 = 0. The result is not
    // normalized.
    const Case perpendicular[] = {
        {{0, 0, 1}, {0, -1, 0}},    // x among the smallest
        {{1, 1, 0}, {-1, 1, 0}},    // z smallest
        {{2, 0.5f, 3}, {-3, 0, 2}}, // y smallest
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : perpendicular) {
        const CVector p = vectorPerpendicularTo(c.v);
        EXPECT_EQ(p, c.expected);
        EXPECT_EQ(p * c.v, 0.0f);
    }
}

TEST(MathVector, DirectionsAndAngles) {
    struct Case {
        CVector v;
        float pitch, heading;
    };
    // Vertical directions have no heading of their own, so heading is fixed at 0 for them.
    const Case toAngles[] = {
        {{0, 1, 0}, -kHalfPi, 0},
        {{0, -3, 0}, kHalfPi, 0},
        {{0, 0, 0}, kHalfPi, 0}, // the zero vector faces straight down
        {{1, 0, 0}, 0, kHalfPi},
        {{0, 0, -2}, 0, kPi},
        {{0, -1, 1}, static_cast<float>(M_PI / 4), 0}, // looking down is a positive pitch
    };
    for (const Case& c : toAngles) {
        const CEulerAngles e = delta2Orient(c.v);
        EXPECT_FLOAT_EQ(e.pitch, c.pitch);
        EXPECT_FLOAT_EQ(e.heading, c.heading);
        EXPECT_EQ(e.bank, 0.0f);
    }
    expectVector(orient2Delta(CEulerAngles(0, kHalfPi, 1.0f)), 1, 0, 0, 1e-7f);
    // Looking straight down, the heading has no effect. The tolerance is needed because the cosine
    // of the float kHalfPi is about -4e-8, not 0.
    expectVector(orient2Delta(CEulerAngles(kHalfPi, 0.3f, 0)), 0, -1, 0, 1e-7f);
    expectVector(orient2Delta(CEulerAngles(0, 0, 0)), 0, 0, 1);
    // Round trip for a direction that is not axis-aligned and not of unit length.
    CVector v(2, -1, -3);
    const CVector back = orient2Delta(delta2Orient(v));
    // v is normalized only after the conversion, so delta2Orient sees the raw length while the
    // comparison uses the unit vector that orient2Delta returns.
    v.normalize();
    expectVector(back, v.x, v.y, v.z, 1e-6f);
}

TEST(MathEulerAngles, ArithmeticAndTests) {
    const CEulerAngles a(0.1f, 3.0f, -0.5f), b(0.2f, 4.0f, 0.5f);
    const CEulerAngles sum = a + b;
    EXPECT_FLOAT_EQ(sum.heading, 7.0f); // no wrapping
    EXPECT_FLOAT_EQ((a - b).heading, -1.0f);
    CEulerAngles c = a;
    c += b;
    c *= 2.0f;
    EXPECT_FLOAT_EQ(c.pitch, 0.6f);
    EXPECT_FLOAT_EQ((a * 3.0f).bank, -1.5f);
    c.zero();
    EXPECT_EQ(c.pitch + c.heading + c.bank, 0.0f);

    // Headings 3.1 and -3.1 are about 0.083 apart across pi.
    const CEulerAngles h1(0, 3.1f, 0), h2(0, -3.1f, 0);
    // 2 * pi - 6.2 is about 0.08319, between the two tolerances; an unwrapped difference would be
    // 6.2 and fail both.
    EXPECT_TRUE(h1.isCloseTo(h2, 0.0833f));
    EXPECT_FALSE(h1.isCloseTo(h2, 0.0830f));
    EXPECT_TRUE(CEulerAngles(0.5f, 0, 0).isCloseTo(CEulerAngles(0.25f, 0, 0), 0.25f)); // bound included
    EXPECT_FALSE(CEulerAngles(0, 0, 1.0f).isCloseTo(CEulerAngles(0, 0, 0), 0.5f));

    // The largest finite float, with either sign, still counts as valid.
    EXPECT_TRUE(CEulerAngles(3.4028234663852886e38f, -3.4028234663852886e38f, 0).isOk());
    EXPECT_FALSE(CEulerAngles(kInf, 0, 0).isOk());
    EXPECT_FALSE(CEulerAngles(0, kNaN, 0).isOk());
    EXPECT_FALSE(CEulerAngles(0, 0, -kInf).isOk());
}

TEST(MathScalar, Helpers) {
    EXPECT_EQ(safeAtan2(0, -1), kPi);
    EXPECT_EQ(safeAtan2(0, 0), 0.0f);
    EXPECT_EQ(safeAtan2(0, 2), 0.0f);
    EXPECT_EQ(safeAtan2(-1, 0), -kHalfPi);
    EXPECT_EQ(safeAtan2(3, 0), kHalfPi);
    EXPECT_FLOAT_EQ(safeAtan2(1, 1), static_cast<float>(M_PI / 4));
    // The double-precision result rounded, not the float library's.
    EXPECT_EQ(dmath::atan2(0.3f, 0.7f), static_cast<float>(std::atan2(double(0.3f), double(0.7f))));
    // A negative input gives 0, where a plain square root would give not a number.
    EXPECT_EQ(safeSqrt(-4), 0.0f);
    EXPECT_EQ(safeSqrt(0), 0.0f);
    EXPECT_EQ(safeSqrt(9), 3.0f);
    float s, c;
    // The sine goes to the first argument and the cosine to the second.
    sinCos(s, c, 0.5f);
    EXPECT_EQ(s, static_cast<float>(std::sin(0.5)));
    EXPECT_EQ(c, static_cast<float>(std::cos(0.5)));

    EXPECT_EQ(min(1, 2), 1.0f);
    EXPECT_EQ(max(1, 2), 2.0f);
    // A not-a-number difference picks a for min and b for max.
    EXPECT_EQ(min(3.0f, kNaN), 3.0f);
    // Argument order therefore decides whether a not-a-number value survives: min passes it on
    // from the first argument, max from the second.
    EXPECT_TRUE(std::isnan(min(kNaN, 3.0f)));
    EXPECT_TRUE(std::isnan(max(3.0f, kNaN)));
    EXPECT_EQ(max(kNaN, 3.0f), 3.0f);

    struct LimitCase {
        float lo, v, hi, expected;
    };
    // The upper bound is applied last, so it wins when the bounds are crossed: {3, 1, 0} rises to
    // 3 and is then cut to 0. A not-a-number v behaves like one below lo.
    const LimitCase limits[] = {
        {0, 5, 3, 3}, {0, -1, 3, 0},   {0, 2, 3, 2},    {3, 5, 0, 0},
        {3, 1, 0, 0}, {0, kNaN, 3, 0}, {3, kNaN, 0, 0},
    };
    for (const LimitCase& l : limits) EXPECT_EQ(limit(l.lo, l.v, l.hi), l.expected) << l.lo << " " << l.v;
    // The same arguments give 0 in the float version above, so the two overloads are not
    // interchangeable when the bounds are crossed.
    EXPECT_EQ(limit(3, 1, 0), 3); // the integer version: crossed, below lo
    EXPECT_EQ(limit(3, 5, 0), 0);
    EXPECT_EQ(limit(0, 2, 3), 2);
    // With two arguments the range is symmetric, here -2 to 2.
    EXPECT_EQ(limit(-7.0f, 2.0f), -2.0f);
    EXPECT_EQ(limit(7.0f, 2.0f), 2.0f);

    float v = 5;
    clamp(v, 0.0f, 3.0f);
    EXPECT_EQ(v, 3.0f);
    v = -1;
    clamp(v, 0.0f, 3.0f);
    EXPECT_EQ(v, 0.0f);
    float a = 1, b = 2;
    swap(a, b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 1.0f);

    // The order is x1, x2, y1, y2, x: 100 + (5 / 10) * 100 = 150.
    EXPECT_EQ(linterp(0, 10, 100, 200, 5), 150.0f);
    EXPECT_EQ(linterp(0, 10, 100, 200, 20), 300.0f); // no clamping
    // An interval of zero width divides by zero and gives infinity, so callers must rule it out if
    // they need a finite result.
    EXPECT_TRUE(std::isinf(linterp(1, 1, 0, 1, 2)));
    EXPECT_TRUE(isWithinTolerance(1.5f, 1.0f, 0.5f));
    EXPECT_FALSE(isWithinTolerance(1.5f, 1.0f, 0.4f));
}

} // namespace
} // namespace core_math_vector_test
