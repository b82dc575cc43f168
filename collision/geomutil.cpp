// Contact points of touching features: segment against segment, triangle
// against triangle, and the crossing of a line with a tube.

#include <cmath>

#include "collision/collide_utils.h"

void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b) {
    const CVector& da = a.direction;
    const CVector& db = b.direction;
    const CVector c = da.crossProduct(db);
    if (c.lengthSq() > kCollideFltEpsilon * da.lengthSq() * db.lengthSq())
        contactSgPln(list, a, b, c.x, c.y, c.z);
    else
        contactColinearSgSg(list, a, b);
}

void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, float cx, float cy,
                  float cz) {
    CVector c(cx, cy, cz);
    const CVector m = c.crossProduct(a.direction);
    const float k = m * b.direction;
    if (std::fabs(k) < kCollideFltEpsilon) {
        // Too short to place the point: no contact rather than an unwritten one.
        list.count = 0;
        return;
    }
    list.count = 1;
    collide_Normalize(c);
    list.normal[0] = c;
    const float tau = (m * a.origin - m * b.origin) / k;
    list.point[0] = b.origin + b.direction * tau;
}

void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b) {
    list.count = 2;
    list.point[0] = a.origin;
    list.point[1] = a.origin + a.direction;
    list.normal[0].zero();
    list.normal[1].zero();
    const CVector& db = b.direction;
    const float k = db * b.origin;
    clipPolyPln(list, &db.x, k);
    if (list.count == 0) return;
    const CVector back = -db;
    clipPolyPln(list, &back.x, -(k + db * db));
}

void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    const CVector na = a.normal(), nb = b.normal();
    if (na.crossProduct(nb).lengthSq() < kCollideFltEpsilon * na.lengthSq() * nb.lengthSq()) {
        list.count = 3;
        list.point[0] = b.V0;
        list.point[1] = b.V1;
        list.point[2] = b.V2;
        list.normal[0] = list.normal[1] = list.normal[2] = nb;
        clipTri(list, a);
        return;
    }
    contactNonCoplanarTriTri(list, a, b);
}

void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b) {
    const CVector na = a.normal();
    const CVector* V[3] = {&b.V0, &b.V1, &b.V2};
    const float d[3] = {na * b.V0, na * b.V1, na * b.V2};
    const float P = na * a.V0;
    // b's vertices ordered low, mid, high along na, with fixed tie rules.
    int o[3];
    if (d[0] <= d[1]) {
        if (d[1] <= d[2])
            o[0] = 0, o[1] = 1, o[2] = 2;
        else if (d[0] <= d[2])
            o[0] = 0, o[1] = 2, o[2] = 1;
        else
            o[0] = 2, o[1] = 0, o[2] = 1;
    } else {
        if (d[2] <= d[1])
            o[0] = 2, o[1] = 1, o[2] = 0;
        else if (d[2] <= d[0])
            o[0] = 1, o[1] = 2, o[2] = 0;
        else
            o[0] = 1, o[1] = 0, o[2] = 2;
    }
    // The vertex alone on its side of a's plane; exact comparisons on purpose.
    int lone;
    if (P == d[o[0]]) {
        if (P == d[o[1]]) {
            lone = 2;
        } else {
            list.count = 1;
            list.point[0] = *V[o[0]];
            list.normal[0] = -na;
            return;
        }
    } else if (P == d[o[2]]) {
        if (P == d[o[1]]) {
            lone = 0;
        } else {
            list.count = 1;
            list.point[0] = *V[o[2]];
            list.normal[0] = -na;
            return;
        }
    } else {
        lone = d[o[1]] < P ? 2 : 0;
    }
    const int iA = o[(lone + 2) % 3], iB = o[(lone + 1) % 3], iZ = o[lone];
    const CVector &A = *V[iA], &B = *V[iB], &Z = *V[iZ];
    const float dA = d[iA], dB = d[iB], dZ = d[iZ];
    list.count = 2;
    list.point[0] = A + (Z - A) * ((P - dA) / (dZ - dA));
    list.point[1] = Z + (B - Z) * ((P - dZ) / (dB - dZ));
    list.normal[0] = list.normal[1] = b.normal();
    clipTri(list, a);
}

bool contactTubeLn(const SCollisionTube& tube, float extra, const float* p, const float* d, float& t0,
                   float& t1) {
    if (tube.halfLength <= 1.1920929e-6f || extra < 0.0f) return false;
    const float R = tube.radius + extra;
    const CVector D(d[0], d[1], d[2]);
    const CVector& ax = tube.axis;
    const CVector dp = D - ax * (D * ax);
    const float A = dp * dp;
    if (A <= kCollideFltEpsilon) return false;
    const CVector w = CVector(p[0], p[1], p[2]) - tube.p0;
    const CVector wp = w - ax * (w * ax);
    const float B = wp * dp;
    const float C = wp * wp - R * R;
    const float disc = 4.0f * (B * B - A * C);
    if (disc < 0.0f) return false;
    const float s = std::sqrt(disc);
    t0 = (s - 2.0f * B) / (2.0f * A);
    if (s < kCollideFltEpsilon) {
        t1 = -kCollideFltMax;
        return true;
    }
    const float other = (-2.0f * B - s) / (2.0f * A);
    t1 = t0;
    t0 = other;
    return true;
}
