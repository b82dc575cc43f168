// Maths utilities and the shared random generator.

#include "core/mathutil.h"

#include "core/box3d.h"
#include "core/xform.h"

#include <cstring>

// Implements random draws, angle wrapping, smoothing steps, response curves, launch arcs, random
// perturbation, an oriented box search and 4x4 matrix arithmetic. The generator value defined here
// is the one piece of lasting state: a draw through inlineRand advances it, so the number and
// order of draws inside a function decide what later callers receive. The rest works from its
// arguments alone. wrapPiLag and aRateLimit take their gap through wrapPi to turn the short way,
// and the elevation-limited launch search calls the plain launch solver repeatedly with a changing
// flight time.
uint32_t gRandomNumber;

namespace {

constexpr float kInv2Pi = 0.15915494f;
constexpr float kOneDegree = 0.017453292f;
// The launch search's gravity, feet/s^2.
constexpr float kLaunchGravity = 32.0f;
constexpr int kLaunchMaxEvaluations = 100;

// A draw scaled into [-1, 1).
float signedUnitRand() {
    return 0x1p-30f * static_cast<float>(inlineRand()) - 1.0f;
}

} // namespace

// ---------------------------------------------------------------------------
// Random draws

float fRand(float lo, float hi) {
    const float s = static_cast<float>(inlineRand());
    return lo + 0x1p-31f * ((hi - lo) * s);
}

int iRand(int lo, int hi) {
    const float u = 0x1p-31f * static_cast<float>(inlineRand());
    // The extra 0.99999 gives hi a share of its own: iRand(1, 6) spans 1 to 6.99999 before
    // truncation, where a plain hi - lo would reach 6 only at the very top draw.
    const float v = (static_cast<float>(hi - lo) + 0.99999f) * u + static_cast<float>(lo);
    // Truncated toward zero, then clamped (compared in double, where every int is
    // exact, so that no out-of-range conversion happens).
    const double truncated = std::trunc(static_cast<double>(v));
    // Large bounds lose digits as floats, so the clamp is needed: with lo = hi = 16777217, v comes
    // out as 16777216 and lo is returned.
    if (truncated < lo) return lo;
    if (truncated > hi) return hi;
    return static_cast<int>(truncated);
}

// Picks in one pass without summing first: entry i displaces the current choice with probability
// weights[i] / (total so far). Weights 1, 1, 2 take index 1 with chance 1/2 and index 2 with
// chance 2/4, which leaves 1/4 each for indices 0 and 1.
int randChoice(int n, const float* weights) {
    if (n <= 1) return 0;
    float total = weights[0];
    int choice = 0;
    for (int i = 1; i < n; ++i) {
        // The negated test also skips a NaN weight, which would otherwise spoil total for the
        // entries after it. A skipped entry uses no draw.
        if (!(weights[i] > 0.0f)) continue;
        total += weights[i];
        if (0x1p-31f * static_cast<float>(inlineRand()) < weights[i] / total) choice = i;
    }
    return choice;
}

// ---------------------------------------------------------------------------
// Angles and ranges

float wrapPi(float a) {
    if (std::fabs(a) > kPi) {
        // Shifting by pi lets floor count whole turns from -pi: a = 4 gives t = 7.1416, one turn,
        // and the result -2.2832.
        const float t = a + kPi;
        a = t - k2Pi * dmath::floor(t * kInv2Pi) - kPi;
    }
    return a;
}

CEulerAngles wrapPi(const CEulerAngles& e) {
    return {wrapPi(e.pitch), wrapPi(e.heading), wrapPi(e.bank)};
}

float wrap2Pi(float a) {
    // Truncation leaves a remainder with the sign of a, so one added turn is enough for negatives:
    // a = -1 gives k = 0, r = -1, then 5.2832.
    const float k = std::trunc(a * kInv2Pi);
    float r = a - k2Pi * k;
    if (r > k2Pi) r -= k2Pi;
    if (r < 0.0f) r += k2Pi;
    return r;
}

float clampAngularDisplacement(float a, float lim) {
    if (std::fabs(a) <= lim) return a;
    // Wrapping comes before clamping, so an angle close to a full turn counts as small: a = 6 with
    // lim = 1 gives -0.2832, not 1.
    return limit(wrapPi(a), lim);
}

// ---------------------------------------------------------------------------
// Smoothing and limiting

float lag(float target, float rate, float current, float dt) {
    // A step of rate * dt >= 1 would overshoot, so it lands on the target. A rate of zero or less
    // also snaps to the target; it does not hold the current value.
    if (rate * dt >= 1.0f || rate <= 0.0f) return target;
    return current + dt * (rate * (target - current));
}

float wrapPiLag(float target, float rate, float current, float dt) {
    if (rate * dt >= 1.0f || rate <= 0.0f) return wrapPi(target);
    // The inner wrap picks the direction and the outer one brings the result back into range. From
    // 3 to -3 the gap -6 becomes 0.2832; with rate * dt = 0.75 the sum 3.2124 wraps to -3.0708.
    return wrapPi(current + dt * (rate * wrapPi(target - current)));
}

float rateLimit(float target, float rate, float current, float dt) {
    // rate * dt must not be negative, or the bounds swap over. A zero rate holds current, unlike
    // lag, which jumps to the target.
    return current + limit(-rate * dt, target - current, rate * dt);
}

float aRateLimit(float target, float rate, float current, float dt, int mode) {
    // The sum can pass pi: from 3 toward -3 with rate * dt = 0.2 it is 3.2, which mode 1 turns
    // into -3.0832 and the other modes return as 3.2.
    const float r = current + limit(-rate * dt, wrapPi(target - current), rate * dt);
    if (mode == 1) return wrapPi(r);
    if (mode == 2) return wrap2Pi(r);
    return r;
}

float lagGracefully(float current, float target, float maxRate, float dt, float gain) {
    // gain is a fraction per call and is not scaled by dt, so below the cap the speed of approach
    // depends on how often this is called. A gap of 10 with gain 0.5, maxRate 30 and dt 0.1 asks
    // for 5 and moves 3.
    return current + limit(-maxRate * dt, (target - current) * gain, maxRate * dt);
}

CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float maxRate, float dt, float gain) {
    return {lagGracefully(current.pitch, target.pitch, maxRate, dt, gain),
            lagGracefully(current.heading, target.heading, maxRate, dt, gain),
            lagGracefully(current.bank, target.bank, maxRate, dt, gain)};
}

// ---------------------------------------------------------------------------
// Curves

float bender(float w, float x) {
    // Both terms equal 1 at |x| = 1, so the end points stay put for any w. For w = 0.5 and x =
    // -0.5 the result is -0.375.
    const float r = (1.0f - w) * std::fabs(x) + w * (x * x);
    return x < 0.0f ? -r : r;
}

float calculateDoubleEndWeightedInterp(float t) {
    constexpr double kPiD = 3.14159265358979323846;
    // Half a sine wave from -pi/2 to pi/2. t is not clamped, so past 1 the curve falls again: 1.5
    // gives 0.5.
    return static_cast<float>(0.5 + 0.5 * std::sin(kPiD * t - kPiD / 2.0));
}

// ---------------------------------------------------------------------------
// Launch velocities

CVector calcLaunchVelocity(const CVector& from, const CVector& to, float time, float gravity) {
    const CVector d = to - from;
    const float L = d.length();
    CVector n = d;
    n.normalize();
    if (time <= 0.0f) return n;
    const float hx = n.x * L;
    const float hz = n.z * L;
    const float horizontal = safeSqrt(hx * hx + hz * hz);
    const float rise = n.y * L;
    // Solves rise = v * time - gravity * time^2 / 2 for v. A level target 64 feet away with time 2
    // and gravity 32 needs 32 upward and 32 along the ground.
    const float verticalSpeed = 0.5f * gravity * time + rise / time;
    CVector v(n.x, 0.0f, n.z);
    v.normalize();
    v *= horizontal / time;
    v.y = verticalSpeed;
    return v;
}

CVector calcLaunchVelocityElevationLimit(const CVector& from, const CVector& to, float minElevation,
                                         float maxElevation, bool* withinLimits, int* evaluations) {
    // Bracket the flight time T between lo and hi: a flat arc needs a longer
    // flight, a steep one a shorter. When the bracket closes on a limit that a
    // wide range has not yet met, it is reopened.
    float T = 1.0f, lo = 1.0f, hi = 10.0f;
    // A range of one degree or less does not reopen the bracket below.
    const bool wide = maxElevation - minElevation > kOneDegree;
    bool done = false;
    bool within = false;
    int count = 0;
    CVector v;
    // The count bounds the search, since some limits cannot be met and the bracket may keep being
    // reopened.
    while (!done && count < kLaunchMaxEvaluations) {
        v = calcLaunchVelocity(from, to, T, kLaunchGravity);
        ++count;
        const float g = safeSqrt(v.x * v.x + v.z * v.z);
        float elevation;
        if (v.y == 0.0f)
            elevation = 0.0f;
        else if (g == 0.0f)
            elevation = v.y < 0.0f ? -kHalfPi : kHalfPi;
        else
            elevation = dmath::atan2(v.y, g);
        // Reset on each pass so that the flag describes the velocity evaluated last, which is the
        // one returned.
        within = false;
        if (elevation < minElevation) {
            // Too flat, so the flight is lengthened: the tangent of the elevation is (16 T^2 +
            // rise) / horizontal distance, which grows with T. A level target 64 feet away gives
            // 0.25 at T = 1 and 1 at T = 2.
            lo = T;
            // Halving toward hi = 10 could not get past it. At T = 9.71875 the gap is 0.28125, so
            // hi becomes 19.71875 and the next T is 14.71875.
            if (hi - T <= 0.5f && wide) hi = T + 10.0f;
            T = T + 0.5f * (hi - T);
        } else if (elevation > maxElevation) {
            hi = T;
            // The search starts with T equal to lo, so a first arc that is too steep has no room
            // below it; dropping lo to 0 makes the next T 0.5.
            if (T - lo <= 0.5f && wide) lo = 0.0f;
            T = T - 0.5f * (T - lo);
        } else {
            // Acceptable: keep shortening the flight toward the flattest arc while
            // the bracket is wider than half a second.
            within = true;
            if (hi - lo > 0.5f) {
                hi = T;
                // With T already at lo there is nothing shorter to try, as when the first guess is
                // acceptable. v still belongs to the T just evaluated.
                if (T <= lo) done = true;
                T = T - 0.5f * (T - lo);
            } else {
                done = true;
            }
        }
    }
    if (withinLimits) *withinLimits = within;
    if (evaluations) *evaluations = count;
    return v;
}

// ---------------------------------------------------------------------------
// Random perturbation

CVector perturbVector(const CVector& v, float pitchRange, float headingRange) {
    // Heading is drawn before pitch, the reverse of the parameter order; swapping the two changes
    // the results for a given generator state.
    const float headingOffset = headingRange * signedUnitRand();
    const float pitchOffset = pitchRange * signedUnitRand();
    float sh, ch, sp, cp;
    sinCos(sh, ch, headingOffset);
    sinCos(sp, cp, pitchOffset);
    // A vertical v has no heading of its own and would divide by h = 0 below, so the heading
    // offset alone sets the direction it tilts in.
    if (v.x == 0.0f && v.z == 0.0f) return {sh * (v.y * sp), v.y * cp, ch * (v.y * sp)};
    const float h = dmath::sqrt(v.x * v.x + v.z * v.z);
    // Tilting turns the pair (h, v.y) into (h * cp + v.y * sp, v.y * cp - h * sp); k is the new
    // horizontal length over the old. A positive pitch offset lowers a level vector.
    const float k = cp + v.y * sp / h;
    return {k * (v.x * ch + v.z * sh), v.y * cp - h * sp, k * (v.z * ch - v.x * sh)};
}

CVector perturbVector(const CVector& v, float maxAngle, float* angleOut) {
    // *angleOut is left unwritten on this path, so a caller that reads it must set it beforehand.
    if (maxAngle <= 0.0f) return v;
    CVector r;
    r.x = signedUnitRand();
    r.y = signedUnitRand();
    r.z = signedUnitRand();
    // The cross product with a random vector is perpendicular to v, so the turn angle equals the
    // angle between v and the result.
    CVector axis = r.crossProduct(v);
    axis.normalize();
    const float angle = maxAngle * 0x1p-31f * static_cast<float>(inlineRand());
    if (angleOut) *angleOut = angle;
    if (axis == vzero) return v; // r parallel to v: no axis, no turn
    return quat2xform(quatRotAxis(angle, axis)).rotate(v);
}

// ---------------------------------------------------------------------------
// Oriented box search

void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box,
                                 CMatrix* orientation) {
    const char* base = static_cast<const char*>(points);
    const auto point = [base, stride](int i) {
        CVector p;
        // Copied bytewise, so stride may place the points at addresses not aligned for a CVector.
        std::memcpy(&p, base + static_cast<long>(i) * stride, sizeof p);
        return p;
    };
    // The answer when nothing better is found (no points, or points whose boxes
    // are all too large or not numbers to score).
    box->empty();
    orientation->identity();
    if (count < 1) return;
    if (count == 1) {
        box->min = box->max = point(0);
        return;
    }
    // Headings and pitches in steps of 15 degrees; the pitch term in the score
    // makes flatter orientations win between nearly equal volumes, and only a
    // strictly lower score replaces the best, so the earliest wins ties.
    float best = 1e37f;
    // Both angles run from 0 to 165 degrees, and every orientation visits all the points, so the
    // cost is 144 * count transforms.
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const CEulerAngles e(static_cast<float>(j) * kPi / 12.0f, static_cast<float>(i) * kPi / 12.0f,
                                 0.0f);
            CMatrix R;
            R.genMatrix(e);
            CBoundingBox3D b;
            b.empty();
            for (int k = 0; k < count; ++k) b.add(R.xformI2B(point(k)));
            const CVector extent = b.size();
            // The 0.1 padding keeps flat point sets comparable: without it a zero thickness makes
            // the product 0 whatever the other sides are. Extents 10, 10, 0 score 102.01 and 5, 5,
            // 0 score 26.01, before the pitch term.
            const float score = 10.0f * (extent.x + 0.1f) * (extent.y + 0.1f) * (extent.z + 0.1f) + e.pitch;
            if (score < best) {
                best = score;
                *box = b;
                *orientation = R;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// 4x4 matrices

void matrixMult(float* out, const float* a, const float* b) {
    // Built in a local array because out may be a or b, whose elements are still needed until the
    // last product.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                           a[i * 4 + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}

void invertMatrix(float* out, const float* m) {
    // Laplace expansion along the top two rows: the 2x2 minors of rows 0-1 (s)
    // and rows 2-3 (c) give every cofactor and the determinant.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    // Numbered so that s with index k pairs with c with index 5 - k, the minor on the other two
    // columns.
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];
    // A zero determinant makes r infinite and the result infinite or NaN, so callers must pass an
    // invertible matrix. For a diagonal of 2, 2, 2, 1, s0 = 4 and c5 = 2 give r = 1/8, and the
    // first element is 2 * 2 / 8 = 0.5.
    const float r = 1.0f / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
    const float inv[16] = {
        (m[5] * c5 - m[6] * c4 + m[7] * c3) * r,     (-m[1] * c5 + m[2] * c4 - m[3] * c3) * r,
        (m[13] * s5 - m[14] * s4 + m[15] * s3) * r,  (-m[9] * s5 + m[10] * s4 - m[11] * s3) * r,
        (-m[4] * c5 + m[6] * c2 - m[7] * c1) * r,    (m[0] * c5 - m[2] * c2 + m[3] * c1) * r,
        (-m[12] * s5 + m[14] * s2 - m[15] * s1) * r, (m[8] * s5 - m[10] * s2 + m[11] * s1) * r,
        (m[4] * c4 - m[5] * c2 + m[7] * c0) * r,     (-m[0] * c4 + m[1] * c2 - m[3] * c0) * r,
        (m[12] * s4 - m[13] * s2 + m[15] * s0) * r,  (-m[8] * s4 + m[9] * s2 - m[11] * s0) * r,
        (-m[4] * c3 + m[5] * c1 - m[6] * c0) * r,    (m[0] * c3 - m[1] * c1 + m[2] * c0) * r,
        (-m[12] * s3 + m[13] * s1 - m[14] * s0) * r, (m[8] * s3 - m[9] * s1 + m[10] * s0) * r,
    };
    std::memcpy(out, inv, sizeof inv);
}

void transformVectorBy4x4Matrix(float* out, const float* v, const float* m) {
    // v is taken with a fourth component of 1, which adds the translation row, so directions would
    // be shifted too. The three sums are finished before out is written, so out may be v.
    const float x = v[0] * m[0] + v[1] * m[4] + v[2] * m[8] + m[12];
    const float y = v[0] * m[1] + v[1] * m[5] + v[2] * m[9] + m[13];
    const float z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10] + m[14];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
