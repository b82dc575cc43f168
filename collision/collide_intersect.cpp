// Separating axes for a triangle against a second triangle or an oriented box
// moving at constant velocity: whether they touch within a time interval, the
// first time of contact, and the points that touch at that moment, chosen
// from which vertex, edge or face of each feature lies at the touching ends
// of its projection. The static triangle-triangle overlap test is here too.

#include <cmath>

#include "collision/collide_utils.h"

namespace {

// One tolerance used two ways: as a plain bound on dot products and squared lengths, and scaled by
// the squared lengths of the inputs where a cross product is checked for being near zero.
constexpr float kEps = kCollideFltEpsilon;

CVector triVertex(const SCollisionTri& tri, int i) {
    return i == 0 ? tri.V0 : i == 1 ? tri.V1 : tri.V2;
}

CVector boxVertex(const SBaseBox& box, int i) {
    CVector v;
    getBoxVertex(v.x, v.y, v.z, box, i);
    return v;
}

// The configuration of the box's projection on dir.
void getBoxConfig(SContactConfig& cfg, const SBaseBox& box, const CVector& dir) {
    // Low and high ends of a face (four corners) or an edge (two) for each
    // sign case, from the table of which axes lie across dir.
    static const int kFaceEnds[3][2][4] = {
        // axes 0 and 1 across: by the sign of p2
        {{0, 1, 3, 2}, {6, 7, 5, 4}},
        // axes 0 and 2 across: by p1
        {{4, 5, 1, 0}, {2, 3, 7, 6}},
        // axes 1 and 2 across: by p0
        {{0, 2, 6, 4}, {5, 7, 3, 1}},
    };
    // Edge ends for one axis across, by (first > 0, second > 0) of the other two.
    static const int kEdgeEnds[3][4][2] = {
        {{0, 1}, {4, 5}, {2, 3}, {6, 7}},
        {{0, 2}, {4, 6}, {1, 3}, {5, 7}},
        {{0, 4}, {2, 6}, {1, 5}, {3, 7}},
    };
    // Projects the box as its centre plus or minus a spread, then records which corners lie at
    // each end. Kind 6 puts the low face in slots 0 to 3 and the high face in 4 to 7, kind 7 puts
    // the low edge in 0 and 1 and the high edge in 6 and 7, kind 8 puts the low corner in 0 and
    // the high one in 7. intersectTriBox reads the slots by these positions.
    float p[3];
    bool across[3];
    float spread = 0.0f;
    for (int k = 0; k < 3; ++k) {
        p[k] = box.axis(k) * dir;
        across[k] = std::fabs(p[k]) < kEps;
        // An axis lying across dir adds nothing, so all corners of the reported face or edge share
        // one projection and the interval agrees with the kind.
        if (!across[k]) spread += box.half(k) * std::fabs(p[k]);
    }
    const float c = box.centre * dir;
    cfg.min = c - spread;
    cfg.max = c + spread;
    cfg.mid = kCollideFltMin;
    for (int& i : cfg.index) i = 0;
    auto face = [&](int which, bool positive) {
        cfg.kind = 6;
        // The table row for a positive sign is the low face; a negative sign swaps the two rows.
        const int lo = positive ? 0 : 1;
        for (int i = 0; i < 4; ++i) {
            cfg.index[i] = kFaceEnds[which][lo][i];
            cfg.index[4 + i] = kFaceEnds[which][1 - lo][i];
        }
    };
    auto edge = [&](int axis, bool first, bool second) {
        cfg.kind = 7;
        // With axis 0 across, p[1] > 0 and p[2] < 0 give sign 1: the low edge is corners 4 and 5,
        // and row 3 - 1 = 2 gives the high edge, corners 2 and 3.
        const int sign = (first ? 0 : 2) + (second ? 0 : 1);
        cfg.index[0] = kEdgeEnds[axis][sign][0];
        cfg.index[1] = kEdgeEnds[axis][sign][1];
        // The high end is the opposite edge.
        cfg.index[6] = kEdgeEnds[axis][3 - sign][0];
        cfg.index[7] = kEdgeEnds[axis][3 - sign][1];
    };
    if (across[0]) {
        if (across[1])
            face(0, p[2] > 0.0f);
        else if (across[2])
            face(1, p[1] > 0.0f);
        else
            edge(0, p[1] > 0.0f, p[2] > 0.0f);
    } else if (across[1]) {
        if (across[2])
            face(2, p[0] > 0.0f);
        else
            edge(1, p[0] > 0.0f, p[2] > 0.0f);
    } else if (across[2]) {
        edge(2, p[0] > 0.0f, p[1] > 0.0f);
    } else {
        cfg.kind = 8;
        // Each negative projection sets that axis's bit, since its far side is then the lower one.
        // For signs +, -, + the low corner is 2 and the high corner, with every bit flipped, is 7
        // - 2 = 5.
        cfg.index[0] = (p[0] > 0.0f ? 0 : 1) + (p[1] > 0.0f ? 0 : 2) + (p[2] > 0.0f ? 0 : 4);
        cfg.index[7] = 7 - cfg.index[0];
    }
}

// The direction keeps its full length, so origin + direction is the second end; contactSgTri and
// contactCoplanarSegRect rely on that.
SBaseSeg segment(const CVector& a, const CVector& b) {
    return SBaseSeg{a, b - a};
}

void onePoint(SCollidePointList& list, const CVector& p, const CVector& n) {
    list.count = 1;
    list.point[0] = p;
    list.normal[0] = n;
}

void twoPoints(SCollidePointList& list, const CVector& a, const CVector& b, const CVector& n) {
    list.count = 2;
    list.point[0] = a;
    list.point[1] = b;
    list.normal[0] = list.normal[1] = n;
}

// index must point at four consecutive slots of a kind 6 configuration; their order becomes the
// order of the rectangle's corners.
SBaseRect boxFace(const SBaseBox& box, const int* index) {
    SBaseRect r;
    for (int i = 0; i < 4; ++i) r.C[i] = boxVertex(box, index[i]);
    return r;
}

// One interval test of the moving tests: false when the axis separates the
// features over [0, tMax]. first is set when the axis raises tFirst.
template <class OnFirst>
bool axisInterval(float& tFirst, float& tLast, float speed, float min0, float max0, float min1, float max1,
                  float tMax, OnFirst&& onFirst) {
    // speed is that of feature 1 relative to feature 0 along the axis. Here feature 1 starts
    // below, so it must move up to meet it. With [0, 1] against [-3, -1] at speed 2, contact
    // starts at (0 + 1) / 2 = 0.5 and ends at (1 + 3) / 2 = 2.
    if (max1 < min0) {
        if (speed <= 0.0f) return false;
        float t = (min0 - max1) / speed;
        // The features touch only once every axis overlaps, so the latest start wins. The strict
        // comparison leaves a tie with the axis tested earlier, which makes the test order matter
        // for the contact points.
        if (t > tFirst) {
            tFirst = t;
            onFirst(0);
        }
        if (tFirst > tMax) return false;
        t = (max0 - min1) / speed;
        if (t < tMax) tLast = t;
        // A start later than the end means one axis has already parted before another closes, so
        // there is no common moment of contact.
        return tFirst <= tLast;
    }
    // The mirrored case: feature 1 starts above and must move down. Both the gap and the speed are
    // negative, so the time comes out positive.
    if (max0 < min1) {
        if (speed >= 0.0f) return false;
        float t = (max0 - min1) / speed;
        if (t > tFirst) {
            tFirst = t;
            onFirst(1);
        }
        if (tFirst > tMax) return false;
        t = (min0 - max1) / speed;
        if (t < tMax) tLast = t;
        return tFirst <= tLast;
    }
    float t;
    if (speed > 0.0f)
        t = (max0 - min1) / speed;
    else if (speed < 0.0f)
        t = (min0 - max1) / speed;
    else
        return true;
    // The intervals already overlap, so this axis can only limit how long contact lasts and leaves
    // tFirst alone. Exact touching also comes here, because the gap checks above are strict.
    if (t < tLast) tLast = t;
    return tFirst <= tLast;
}

// The axes of the moving triangle tests in their order, each handed to test
// until one separates.
template <class Test>
bool forEachTriTriAxis(const SEdgeTri& a, const SEdgeTri& b, Test&& test) {
    // Normals come before edge pairs, so a face axis keeps the contact when an edge pair gives the
    // same time.
    const CVector nA = a.normal(), nB = b.normal();
    if (!test(nA)) return false;
    // Comparing against both squared lengths makes this a bound on the squared sine of the angle
    // between the planes, whatever the length of the normals.
    if (nA.crossProduct(nB).lengthSq() >= kEps * nA.lengthSq() * nB.lengthSq()) {
        if (!test(nB)) return false;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if (!test(a.E[i].crossProduct(b.E[j]))) return false;
    } else {
        // For parallel planes the edge cross products all run along the shared normal and tell
        // nothing new. The axes in the plane, perpendicular to each edge, take their place.
        for (int i = 0; i < 3; ++i)
            if (!test(nA.crossProduct(a.E[i]))) return false;
        for (int j = 0; j < 3; ++j)
            if (!test(nB.crossProduct(b.E[j]))) return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Configurations and axis tests

SContactConfig& SContactConfig::operator=(const SContactConfig& src) {
    kind = src.kind;
    for (int i = 0; i < 8; ++i) index[i] = src.index[i];
    min = src.min;
    mid = src.mid;
    max = src.max;
    return *this;
}

// Sorts the vertices by projection into slots 0 to 2, low to high, and classifies the ends: kind 2
// has the whole triangle at one value, 3 an edge at the low end, 4 an edge at the high end, 5 a
// single vertex at each end. Projections 2, 0, 2 give the order 1, 2, 0 and kind 4.
void getTriConfig(SContactConfig& cfg, const SCollisionTri& tri, float x, float y, float z) {
    const CVector dir(x, y, z);
    const float d[3] = {dir * tri.V0, dir * tri.V1, dir * tri.V2};
    int o0, o1, o2;
    if (d[0] <= d[1]) {
        if (d[1] <= d[2])
            o0 = 0, o1 = 1, o2 = 2;
        else if (d[0] <= d[2])
            o0 = 0, o1 = 2, o2 = 1;
        else
            o0 = 2, o1 = 0, o2 = 1;
    } else {
        if (d[2] <= d[1])
            o0 = 2, o1 = 1, o2 = 0;
        else if (d[2] <= d[0])
            o0 = 1, o1 = 2, o2 = 0;
        else
            o0 = 1, o1 = 0, o2 = 2;
    }
    for (int& i : cfg.index) i = 0;
    cfg.index[0] = o0;
    cfg.index[1] = o1;
    cfg.index[2] = o2;
    cfg.min = d[o0];
    cfg.mid = d[o1];
    cfg.max = d[o2];
    // Projections within 1/128 ft count as one end.
    constexpr float kSame = 0.0078125f;
    if (std::fabs(cfg.min - cfg.mid) <= kSame)
        cfg.kind = std::fabs(cfg.min - cfg.max) <= kSame ? 2 : 3;
    else
        cfg.kind = std::fabs(cfg.mid - cfg.max) <= kSame ? 4 : 5;
}

bool axisFind(SPrimPrimAS& as, float vx, float vy, float vz, float ax, float ay, float az,
              const SContactConfig& cfg0, const SContactConfig& cfg1, float tMax) {
    const float speed = vx * ax + vy * ay + vz * az;
    return axisInterval(as.tFirst, as.tLast, speed, cfg0.min, cfg0.max, cfg1.min, cfg1.max, tMax,
                        [&](int side) {
                            // Side, configurations and axis are replaced together, so they
                            // describe the one axis that set the current tFirst. Side 0 means the
                            // low end of feature 0 meets the high end of feature 1; side 1 means
                            // the reverse.
                            as.side = side;
                            as.config0 = cfg0;
                            as.config1 = cfg1;
                            as.axis = CVector(ax, ay, az);
                        });
}

// Triangle a is feature 0 and b feature 1, so v must be the velocity of b relative to a.
bool triTriAxisFind(STriTriAS& as, const CVector& v, const CVector& axis, float tMax) {
    SContactConfig cA, cB;
    getTriConfig(cA, *as.a, axis.x, axis.y, axis.z);
    getTriConfig(cB, *as.b, axis.x, axis.y, axis.z);
    return axisFind(as, v.x, v.y, v.z, axis.x, axis.y, axis.z, cA, cB, tMax);
}

// The triangle is feature 0 and the box feature 1, so v is the velocity of the box with the
// triangle at rest.
bool boxTriAxisFind(SBoxTriAS& as, const CVector& v, const CVector& axis, float tMax) {
    SContactConfig cT, cX;
    getTriConfig(cT, *as.tri, axis.x, axis.y, axis.z);
    getBoxConfig(cX, *as.box, axis);
    return axisFind(as, v.x, v.y, v.z, axis.x, axis.y, axis.z, cT, cX, tMax);
}

// Narrows the same time window as triTriAxisFind but records no configuration, for callers that
// need only the times.
bool triTriAxisTest(STriTriAS& as, const CVector& v, const CVector& axis, float tMax) {
    float min0, max0, min1, max1;
    projectTri(*as.a, axis.x, axis.y, axis.z, min0, max0);
    projectTri(*as.b, axis.x, axis.y, axis.z, min1, max1);
    return axisInterval(as.tFirst, as.tLast, v * axis, min0, max0, min1, max1, tMax, [](int) {});
}

// ---------------------------------------------------------------------------
// Triangle against triangle

namespace {

// Side 2 stands until some axis raises tFirst, so finding it after the search means no axis began
// with a gap that set the contact time.
void startSearch(SPrimPrimAS& as, float tFirst) {
    as.side = 2;
    as.tFirst = tFirst;
    as.tLast = kCollideFltMax;
    as.axis.zero();
}

void storeTimes(const SPrimPrimAS& as, float* tFirst, float* tLast) {
    if (tFirst) *tFirst = as.tFirst;
    if (tLast) *tLast = as.tLast;
}

} // namespace

// v is the velocity of a, with b at rest. The time outputs may be null and are written only on
// success.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax, float* tFirst,
                float* tLast) {
    STriTriAS as;
    startSearch(as, 0.0f);
    as.a = &a;
    as.b = &b;
    // B moves by -v relative to A.
    const CVector rel(-v[0], -v[1], -v[2]);
    if (!forEachTriTriAxis(a, b, [&](const CVector& axis) { return triTriAxisTest(as, rel, axis, tMax); }))
        return false;
    storeTimes(as, tFirst, tLast);
    return true;
}

// Runs the axis search with configurations, moves a copy of a to the moment of contact and picks
// the contact routine from the touching ends. On a miss it returns before writing the list or the
// times.
bool intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax,
                     SCollidePointList& list, float* tFirst, float* tLast) {
    STriTriAS as;
    startSearch(as, 0.0f);
    as.a = &a;
    as.b = &b;
    const CVector vel(v[0], v[1], v[2]);
    const CVector rel = -vel;
    if (!forEachTriTriAxis(a, b, [&](const CVector& axis) { return triTriAxisFind(as, rel, axis, tMax); }))
        return false;
    storeTimes(as, tFirst, tLast);

    // A where it first touches B: A moves by +v (B by -v relative to it).
    SEdgeTri A = a;
    // The configurations hold vertex numbers, not positions, so they remain valid for the shifted
    // copy.
    const CVector shift = vel * as.tFirst;
    A.V0 += shift;
    A.V1 += shift;
    A.V2 += shift;
    computeEdges(A);
    CVector nA = A.E[0].crossProduct(A.E[1]);
    // A triangle with almost no area for its edge lengths gets a zero normal instead of having
    // rounding noise normalized into a direction.
    if (nA.lengthSq() <= kEps * A.E[0].lengthSq() * A.E[1].lengthSq())
        nA.zero();
    else
        collide_Normalize(nA);
    A.setNormal(nA);
    const CVector nB = b.normal();
    const SContactConfig& cA = as.config0;
    const SContactConfig& cB = as.config1;
    auto vA = [&](int k) { return triVertex(A, cA.index[k]); };
    auto vB = [&](int k) { return triVertex(b, cB.index[k]); };
    // B lies above, so the high end of A meets the low end of B. A lone vertex on either side
    // settles it as one point, then come edge pairs, then an edge on a face, and last face on
    // face.
    if (as.side == 1) {
        if (cA.kind == 3 || cA.kind == 5)
            onePoint(list, vA(2), nB);
        else if (cB.kind == 4 || cB.kind == 5)
            onePoint(list, vB(0), -nA);
        else if (cA.kind == 4 && cB.kind == 3)
            contactSgSg(list, segment(vA(1), vA(2)), segment(vB(0), vB(1)));
        else if (cA.kind == 4) {
            twoPoints(list, vA(1), vA(2), nB);
            clipTri(list, b);
        } else if (cB.kind == 3) {
            twoPoints(list, vB(0), vB(1), -nA);
            clipTri(list, A);
        } else
            contactCoplanarTriTri(list, A, b);
    } else if (as.side == 0) {
        // The same choice with the ends swapped: the high end of B meets the low end of A.
        if (cB.kind == 3 || cB.kind == 5)
            onePoint(list, vB(2), -nA);
        else if (cA.kind == 4 || cA.kind == 5)
            onePoint(list, vA(0), nB);
        else if (cB.kind == 4 && cA.kind == 3)
            contactSgSg(list, segment(vA(0), vA(1)), segment(vB(1), vB(2)));
        else if (cB.kind == 4) {
            twoPoints(list, vB(1), vB(2), -nA);
            clipTri(list, A);
        } else if (cA.kind == 3) {
            twoPoints(list, vA(0), vA(1), nB);
            clipTri(list, b);
        } else
            contactCoplanarTriTri(list, A, b);
    } else {
        // No axis set a contact time, so tFirst is still 0, A has not moved, and no touching ends
        // are known to choose from.
        contactTriTri(list, A, b);
    }
    return true;
}

bool isAxisSeperatingTriTri(float x, float y, float z, const SCollisionTri& a, const SCollisionTri& b) {
    // A near-zero axis projects everything to about 0, which the touching rule below would take
    // for separation. Parallel edges produce such axes.
    if (x * x + y * y + z * z <= kEps) return false;
    float minA, maxA, minB, maxB;
    projectTri(a, x, y, z, minA, maxA);
    projectTri(b, x, y, z, minB, maxB);
    // Touching intervals count as apart.
    return minA >= maxB || minB >= maxA;
}

// Triangles that merely touch along a tested axis are reported as not overlapping, unlike in the
// moving test, where touching is contact.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b) {
    auto separates = [&](const CVector& axis) {
        return isAxisSeperatingTriTri(axis.x, axis.y, axis.z, a, b);
    };
    const CVector nA = a.normal(), nB = b.normal();
    if (separates(nA) || separates(nB)) return false;
    if (nA.crossProduct(nB).lengthSq() > kEps) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if (separates(a.E[i].crossProduct(b.E[j]))) return false;
    } else {
        for (int i = 0; i < 3; ++i)
            if (separates(nA.crossProduct(a.E[i]))) return false;
        for (int j = 0; j < 3; ++j)
            if (separates(nB.crossProduct(b.E[j]))) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Triangle against a moving box

int intersectTriBox(const SEdgeTri& tri, const SBaseBox& box, const float* v, float tMax,
                    SCollidePointList& list, float* tFirst, float* tLast) {
    // Returns 0 when an axis separates the pair over the interval, 1 with contact points and
    // normals filled in, and 2 when no axis set a contact time at or after the start. The list is
    // written only for 1.
    SBoxTriAS as;
    startSearch(as, kCollideFltMin);
    as.tri = &tri;
    as.box = &box;
    if (tFirst) *tFirst = kCollideFltMin;
    const CVector vel(v[0], v[1], v[2]);
    auto test = [&](const CVector& axis) { return boxTriAxisFind(as, vel, axis, tMax); };
    const CVector n = tri.normal();
    if (!test(n)) return 0;
    for (int k = 0; k < 3; ++k)
        if (!test(box.axis(k))) return 0;
    bool faceOn = false;
    for (int k = 0; k < 3; ++k) {
        const float c = box.axis(k) * n;
        // Relies on unit normal and box axes, for which c * c reaches 1 when they are parallel.
        // Crossing the edges with the box axes would then only repeat directions already covered,
        // so the axes in the triangle's plane are used.
        if (std::fabs(1.0f - c * c) < kEps) faceOn = true;
    }
    if (!faceOn) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                if (!test(tri.E[i].crossProduct(box.axis(j)))) return 0;
    } else {
        for (int i = 0; i < 3; ++i)
            if (!test(n.crossProduct(tri.E[i]))) return 0;
    }
    // With no motion these axes are zero and pass.
    for (int j = 0; j < 3; ++j)
        if (!test(vel.crossProduct(box.axis(j)))) return 0;
    storeTimes(as, tFirst, tLast);
    if (as.tFirst < 0.0f || as.side == 2) return 2;

    // The triangle stays put and a copy of the box moves to the contact position, where its
    // corners are read.
    SBaseBox B = box;
    B.centre += vel * as.tFirst;
    const SContactConfig& cT = as.config0;
    const SContactConfig& cX = as.config1;
    auto vT = [&](int k) { return triVertex(tri, cT.index[k]); };
    auto vX = [&](int k) { return boxVertex(B, cX.index[k]); };
    const CVector none = vzero;
    // The box is above along the axis, so the triangle's high end meets the box's low slots. Once
    // corner and edge kinds are ruled out, the box kind must be 6, which boxFace needs.
    if (as.side == 1) {
        if (cT.kind == 5 || cT.kind == 3)
            onePoint(list, vT(2), none);
        else if (cX.kind == 8)
            onePoint(list, vX(0), none);
        else if (cT.kind == 4 && cX.kind == 7)
            contactSgSg(list, segment(vX(0), vX(1)), segment(vT(1), vT(2)));
        else if (cT.kind == 4)
            contactCoplanarSegRect(list, segment(vT(1), vT(2)), boxFace(B, &cX.index[0]));
        else if (cX.kind == 7)
            contactSgTri(list, segment(vX(0), vX(1)), tri);
        else
            contactCoplanarTriRect(list, tri, boxFace(B, &cX.index[0]));
    } else {
        // The mirrored case reads the box's high slots: 7 for a corner, 6 and 7 for an edge, 4 to
        // 7 for a face.
        if (cT.kind == 4 || cT.kind == 5)
            onePoint(list, vT(0), none);
        else if (cX.kind == 8)
            onePoint(list, vX(7), none);
        else if (cT.kind == 3 && cX.kind == 7)
            contactSgSg(list, segment(vX(6), vX(7)), segment(vT(0), vT(1)));
        else if (cT.kind == 3)
            contactCoplanarSegRect(list, segment(vT(0), vT(1)), boxFace(B, &cX.index[4]));
        else if (cX.kind == 7)
            contactSgTri(list, segment(vX(6), vX(7)), tri);
        else
            contactCoplanarTriRect(list, tri, boxFace(B, &cX.index[4]));
    }
    // The saved axis, turned to point from the box into the triangle's side.
    CVector N = as.axis;
    collide_Normalize(N);
    // The sign is decided by the first point alone, and the normal ends up facing from the contact
    // back toward the box centre. With the centre at x = 0, a point at x = 1 and axis +x, it
    // becomes -x. It replaces whatever normals the contact routines stored.
    if (list.count > 0 && (list.point[0] - B.centre) * N > 0.0f) N = -N;
    for (int i = 0; i < list.count; ++i) list.normal[i] = N;
    return 1;
}

// ---------------------------------------------------------------------------
// Contact sets of touching features

void contactCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    // Starts from the whole of b and cuts it down to the part within a, so the points carry the
    // normal of b.
    list.count = 3;
    list.point[0] = b.V0;
    list.point[1] = b.V1;
    list.point[2] = b.V2;
    list.normal[0] = list.normal[1] = list.normal[2] = b.normal();
    clipTri(list, a);
}

void contactSgTri(SCollidePointList& list, const SBaseSeg& s, const SEdgeTri& tri) {
    twoPoints(list, s.origin, s.origin + s.direction, tri.normal());
    clipTri(list, tri);
}

// Assigns no normals before clipping; intersectTriBox fills them in for the points that remain.
void contactCoplanarSegRect(SCollidePointList& list, const SBaseSeg& s, const SBaseRect& rect) {
    list.count = 2;
    list.point[0] = s.origin;
    list.point[1] = s.origin + s.direction;
    clipRect(list, rect);
}

void contactCoplanarTriRect(SCollidePointList& list, const SCollisionTri& tri, const SBaseRect& rect) {
    list.count = 3;
    list.point[0] = tri.V0;
    list.point[1] = tri.V1;
    list.point[2] = tri.V2;
    clipRect(list, rect);
}
