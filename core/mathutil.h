// Maths utilities and the one shared random generator: angle wrapping, range
// tests, lags and rate limits, response curves, launch velocities, random
// perturbation, the oriented box search and plain 4x4 matrices.
#pragma once

#include "core/dirmat.h"

#include <cstdint>

class CBoundingBox3D;

// ---------------------------------------------------------------------------
// The random generator

// The generator's state: the last value drawn (below 2^31 once anything has
// drawn), seeded once with the engine clock at program start. Every system draws
// from this one sequence; draws come from the main thread only.
extern uint32_t gRandomNumber;

// One step of the generator: seed = (seed * 1103515245 + 12345) mod 2^31.
inline int inlineRand() {
    gRandomNumber = (gRandomNumber * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return static_cast<int>(gRandomNumber);
}

// A float in [lo, hi] (hi only when the draw rounds up to 2^31); one draw.
float fRand(float lo, float hi);
// An integer in [lo, hi]; one draw.
int iRand(int lo, int hi);
// An index in [0, n) with probability proportional to weights[i]; one draw per
// positive weight after the first, none for n <= 1.
int randChoice(int n, const float* weights);

// ---------------------------------------------------------------------------
// Angles and ranges

// Into [-pi, pi) when |a| > pi; values in [-pi, pi] are returned unchanged.
float wrapPi(float a);
CEulerAngles wrapPi(const CEulerAngles& e);
// Into [0, 2 pi].
float wrap2Pi(float a);
// a when |a| <= lim, otherwise a wrapped and clamped to [-lim, lim].
float clampAngularDisplacement(float a, float lim);
// lo <= v <= hi, bounds included.
inline bool isBetween(float lo, float v, float hi) {
    return v < lo ? false : !(v > hi);
}
inline bool isBetween(float v, float lim) {
    return isBetween(-lim, v, lim);
}

// ---------------------------------------------------------------------------
// Smoothing and limiting (rates are per second, dt in seconds)

// Exponential approach of current toward target (the target comes first).
float lag(float target, float rate, float current, float dt);
// lag for angles, the short way round, wrapped into [-pi, pi).
float wrapPiLag(float target, float rate, float current, float dt);
// Moves current toward target by at most rate * dt.
float rateLimit(float target, float rate, float current, float dt);
// rateLimit for angles, the short way round; mode 1 wraps the result into
// [-pi, pi), mode 2 into [0, 2 pi], any other mode leaves it.
float aRateLimit(float target, float rate, float current, float dt, int mode);
// A step of gain times the gap, capped at maxRate * dt (the current value comes
// first, unlike lag).
float lagGracefully(float current, float target, float maxRate, float dt, float gain);
// Per angle, without wrapping the differences.
CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float maxRate, float dt, float gain);

// ---------------------------------------------------------------------------
// Curves

// sign(x) ((1 - w) |x| + w x^2): w = 0 gives x, w = 1 gives x |x|.
float bender(float w, float x);
// Ease in and out over [0, 1]: 0 at 0, 0.5 at 0.5, 1 at 1, flat at both ends.
float calculateDoubleEndWeightedInterp(float t);

// ---------------------------------------------------------------------------
// Launch velocities (gravity is a positive magnitude along -y, feet/s^2)

// The velocity that carries a point from `from` to `to` in `time` seconds; for
// time <= 0 the unit direction from `from` to `to`.
CVector calcLaunchVelocity(const CVector& from, const CVector& to, float time, float gravity);
// A launch velocity under gravity 32 whose elevation lies within
// [minElevation, maxElevation], near the flattest such arc, found by searching the
// flight time (at most 100 evaluations). When the limits cannot be met the last
// velocity evaluated is still returned; *withinLimits (when given) says whether it
// meets them, and *evaluations (when given) receives the number of evaluations.
CVector calcLaunchVelocityElevationLimit(const CVector& from, const CVector& to, float minElevation,
                                         float maxElevation, bool* withinLimits = nullptr,
                                         int* evaluations = nullptr);

// ---------------------------------------------------------------------------
// Random perturbation

// v turned by a heading offset in [-headingRange, headingRange) and tilted by a
// pitch offset in [-pitchRange, pitchRange), keeping its length; two draws.
CVector perturbVector(const CVector& v, float pitchRange, float headingRange);
// v rotated about a random axis perpendicular to it by a random angle in
// [0, maxAngle], written to *angleOut when given; four draws, none when
// maxAngle <= 0.
CVector perturbVector(const CVector& v, float maxAngle, float* angleOut);

// ---------------------------------------------------------------------------
// Oriented box search

// A small oriented box around count points (the i-th a CVector at byte offset
// i * stride): world = orientation * body, box the extent in body space. Tries
// 144 orientations; meant for load time.
void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box,
                                 CMatrix* orientation);

// ---------------------------------------------------------------------------
// 4x4 matrices: sixteen floats row by row, used with row vectors (translation in
// elements 12, 13, 14)

// out = a * b (a acts first); out may be a or b.
void matrixMult(float* out, const float* a, const float* b);
// The inverse by cofactors, without pivoting or a test for a zero determinant;
// out may be m.
void invertMatrix(float* out, const float* m);
// The point v (three floats) through m, with no perspective division.
void transformVectorBy4x4Matrix(float* out, const float* v, const float* m);
