// Axis-aligned bounding boxes and the oriented box overlap test.

#include "core/box3d.h"

#include "core/mathutil.h"
#include "core/xform.h"

namespace {

// Component c (0 x, 1 y, 2 z) of a vector.
float& at(CVector& v, int c) {
    return c == 0 ? v.x : c == 1 ? v.y : v.z;
}
float at(const CVector& v, int c) {
    return c == 0 ? v.x : c == 1 ? v.y : v.z;
}

constexpr float kMiss = 1e37f; // rayIntersect's answer for a segment that misses

} // namespace

void CBoundingBox3D::add(const CVector& c, float r) {
    min = {::min(min.x, c.x - r), ::min(min.y, c.y - r), ::min(min.z, c.z - r)};
    max = {::max(max.x, c.x + r), ::max(max.y, c.y + r), ::max(max.z, c.z + r)};
}

void CBoundingBox3D::add(const CBoundingBox3D& b) {
    min = {::min(min.x, b.min.x), ::min(min.y, b.min.y), ::min(min.z, b.min.z)};
    max = {::max(max.x, b.max.x), ::max(max.y, b.max.y), ::max(max.z, b.max.z)};
}

void CBoundingBox3D::expand(float m) {
    min -= CVector(m, m, m);
    max += CVector(m, m, m);
}

void CBoundingBox3D::shrink(float m, float minSize) {
    // Moving the faces in by more than half an extent leaves min above max on that axis, and the
    // minimum-size step then repairs it about its middle. An axis from 0 to 1 shrunk by 1 becomes
    // 1 to 0, and a minimum size of 0.5 turns that into 0.25 to 0.75.
    expand(-m);
    ensureMinimumSize(minSize);
}

void CBoundingBox3D::ensureMinimumSize(float s) {
    for (int c = 0; c < 3; ++c) {
        float& lo = at(min, c);
        float& hi = at(max, c);
        if (hi - lo < s) {
            // The old hi must be read here, before the next line derives the new one from lo. An
            // axis from 0 to 1 with s = 3 gets lo = 0.5 * (0 + 1 - 3) = -1 and hi = 2, still
            // centred on 0.5.
            lo = 0.5f * (lo + hi - s);
            hi = lo + s;
        }
    }
}

void CBoundingBox3D::setToTransformedBox(const CBoundingBox3D& b, const CXForm& X) {
    // A copy, so that a box may be transformed in place.
    const CBoundingBox3D source = b;
    // Both corners start at the translation, and each input axis then adds its share to each
    // output axis, so the eight corners need not be transformed. m[i * 4 + j] is what one unit
    // along input axis i adds to output axis j.
    min = max = X.extractTrans();
    for (int j = 0; j < 3; ++j) {
        float& lo = at(min, j);
        float& hi = at(max, j);
        for (int i = 0; i < 3; ++i) {
            const float a = X.m[i * 4 + j];
            // A negative coefficient turns the interval round, so the source's max then feeds the
            // new min. With a = -2 and a source range of 1 to 3, lo gains -6 and hi gains -2.
            if (a > 0.0f) {
                lo += a * at(source.min, i);
                hi += a * at(source.max, i);
            } else {
                lo += a * at(source.max, i);
                hi += a * at(source.min, i);
            }
        }
    }
}

float CBoundingBox3D::computeBoundingSphereRadiusFromOrigin() const {
    return CVector(::max(std::fabs(min.x), std::fabs(max.x)), ::max(std::fabs(min.y), std::fabs(max.y)),
                   ::max(std::fabs(min.z), std::fabs(max.z)))
        .length();
}

CVector CBoundingBox3D::randomPoint() const {
    CVector p;
    // Reordering the draws would hand different random numbers to the axes and change the point
    // that a given generator state yields.
    p.z = fRand(min.z, max.z);
    p.y = fRand(min.y, max.y);
    p.x = fRand(min.x, max.x);
    return p;
}

int CBoundingBox3D::codePoint(const CVector& p) const {
    int code = 0;
    for (int c = 0; c < 3; ++c) {
        if (at(p, c) < at(min, c))
            code |= 1 << (2 * c);
        else if (at(p, c) > at(max, c))
            code |= 2 << (2 * c);
    }
    return code;
}

float CBoundingBox3D::distanceSqToPoint(const CVector& p) const {
    // For a box that is not empty, at most one of the two differences on an axis is positive, and
    // the 0 covers a coordinate between the faces. e is therefore the offset to the nearest point
    // of the box.
    const CVector e(::max(min.x - p.x, ::max(p.x - max.x, 0.0f)),
                    ::max(min.y - p.y, ::max(p.y - max.y, 0.0f)),
                    ::max(min.z - p.z, ::max(p.z - max.z, 0.0f)));
    return e.lengthSq();
}

bool CBoundingBox3D::intersectsSphere(const CVector& c, float r) const {
    float s = 0.0f;
    if (c.x < min.x) {
        const float e = min.x - c.x;
        if (e > r) return false;
        s = e * e;
    }
    if (c.x > max.x) {
        const float e = c.x - max.x;
        if (e > r) return false;
        s = e * e;
    }
    const float r2 = r * r;
    // The sum only grows, so the sphere is refused as soon as it passes r2. With r = 5 and offsets
    // 3, 4 and 0 the sum ends at 25, which is not greater, and the sphere overlaps.
    for (int axis = 1; axis < 3; ++axis) {
        const float v = at(c, axis);
        if (v < at(min, axis)) {
            const float e = at(min, axis) - v;
            s += e * e;
            if (s > r2) return false;
        }
        if (v > at(max, axis)) {
            const float e = v - at(max, axis);
            s += e * e;
            if (s > r2) return false;
        }
    }
    return true;
}

int CBoundingBox3D::classifyPlane(const CVector& n, float d) const {
    // The signs of n pick the corner with the smallest n.p; if even that one reaches d, the whole
    // box does. Only comparisons with d are made, so n need not have unit length.
    const CVector nearCorner(n.x >= 0.0f ? min.x : max.x, n.y >= 0.0f ? min.y : max.y,
                             n.z >= 0.0f ? min.z : max.z);
    if (n * nearCorner >= d) return 1;
    const CVector farCorner(n.x >= 0.0f ? max.x : min.x, n.y >= 0.0f ? max.y : min.y,
                            n.z >= 0.0f ? max.z : min.z);
    if (n * farCorner <= d) return -1;
    return 0;
}

float CBoundingBox3D::rayIntersect(const CVector& origin, const CVector& delta, CVector* normal) const {
    // One slab per axis (Woo): the entry parameter of each slab the origin lies
    // outside of, or -1 for a slab that contains it.
    float t[3];
    float faceSign[3];
    bool inside = true;
    for (int c = 0; c < 3; ++c) {
        const float o = at(origin, c);
        const float dc = at(delta, c);
        t[c] = -1.0f;
        faceSign[c] = 0.0f;
        if (o < at(min, c)) {
            const float e = at(min, c) - o;
            // The segment stops short of this face when the gap exceeds its travel along the axis.
            // As e is positive, this also catches a dc of zero or less, so the division below
            // never meets a zero.
            if (e > dc) return kMiss;
            t[c] = e / dc;
            faceSign[c] = -1.0f;
            inside = false;
        } else if (o > at(max, c)) {
            const float e = at(max, c) - o;
            if (e < dc) return kMiss;
            t[c] = e / dc;
            faceSign[c] = 1.0f;
            inside = false;
        }
    }
    if (inside) {
        if (normal) {
            *normal = -delta;
            normal->normalize();
        }
        return 0.0f;
    }
    // A segment is inside the box only once it has entered every slab, so the largest entry
    // parameter marks the face. Slabs that contain the origin hold -1 and lose to any real entry.
    int axis = 0;
    if (t[1] > t[axis]) axis = 1;
    if (t[2] > t[axis]) axis = 2;
    const float entry = t[axis];
    for (int c = 0; c < 3; ++c) {
        // The entered axis is skipped because its coordinate lies on the face by construction, and
        // rounding could put it just outside.
        if (c == axis) continue;
        const float p = at(origin, c) + at(delta, c) * entry;
        if (p < at(min, c) || p > at(max, c)) return kMiss;
    }
    if (normal) {
        normal->zero();
        at(*normal, axis) = faceSign[axis];
    }
    return entry;
}

bool boxesIntersect(const CBoundingBox3D& boxA, const CVector& posA, const CMatrix& RA,
                    const CBoundingBox3D& boxB, const CVector& posB, const CMatrix& RB) {
    // The separating-axis test over the 15 candidate axes (Gottschalk), in A's
    // frame.
    const CVector cA = boxA.center(), cB = boxB.center();
    const CVector hA = boxA.size() * 0.5f, hB = boxB.size() * 0.5f;
    const CVector axesA[3] = {RA.getBodyXAxisInInertialSpace(), RA.getBodyYAxisInInertialSpace(),
                              RA.getBodyZAxisInInertialSpace()};
    const CVector axesB[3] = {RB.getBodyXAxisInInertialSpace(), RB.getBodyYAxisInInertialSpace(),
                              RB.getBodyZAxisInInertialSpace()};
    float R[3][3], AbsR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The component of B's axis j along A's axis i, so R turns vectors from B's frame into
            // A's.
            R[i][j] = axesA[i] * axesB[j];
            // Keeps nearly parallel edges from giving a false separation.
            AbsR[i][j] = std::fabs(R[i][j]) + 0.000001f;
        }
    const CVector rotatedCB(R[0][0] * cB.x + R[0][1] * cB.y + R[0][2] * cB.z,
                            R[1][0] * cB.x + R[1][1] * cB.y + R[1][2] * cB.z,
                            R[2][0] * cB.x + R[2][1] * cB.y + R[2][2] * cB.z);
    // T runs from the centre of box A to the centre of box B. Neither centre has to lie at its
    // body's origin, so B's is turned into A's frame and added, and A's is subtracted.
    const CVector Tv = RA.xformI2B(posB - posA) + rotatedCB - cA;
    const float T[3] = {Tv.x, Tv.y, Tv.z};
    const float a[3] = {hA.x, hA.y, hA.z};
    const float b[3] = {hB.x, hB.y, hB.z};

    for (int i = 0; i < 3; ++i)
        if (std::fabs(T[i]) > a[i] + (b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2]))
            return false;
    for (int j = 0; j < 3; ++j)
        if (std::fabs(T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j]) >
            a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j] + b[j])
            return false;
    // The last nine axes are the cross products of one edge of each box. Such an axis has no
    // component along either of its own two edges, so only the other two half extents of each box
    // appear in the sums.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            if (std::fabs(T[i2] * R[i1][j] - T[i1] * R[i2][j]) >
                a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j] + b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1])
                return false;
        }
    }
    return true;
}
