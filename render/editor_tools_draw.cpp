// The editor tools' immediate debug drawing, through the renderer at the
// current origin and instance transform.

#include "render/editor_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/box3d.h"
#include "core/spline.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"

namespace {

// Builds lines and indexed triangles for debug shapes and hands them to the renderer at once.
// Simple shapes forward to general ones: a cylinder is a cone of equal radii, a cone an elliptical
// cone, a circle an ellipse, and an ellipse four splines cut into lines on demand. Solid shapes
// fill vertex and index arrays, select a white material and end in polyList; the others end in
// CMini3D::line. The renderer's state is shared with the caller, so some functions put back what
// they change, while others leave the default material states behind.
SVertex vertexAt(const CVector& p, const CVector& n) {
    return {p.x, p.y, p.z, n.x, n.y, n.z, 0.5f, 0.5f};
}

// The flag must match the vertices: the unlit box passes zero normals, which would give a lit
// material nothing to shade by.
void selectStockWhite(bool lit) {
    if (lit)
        CMini3D::selectWhiteDiffuseMaterial();
    else
        CMini3D::selectWhiteSelfIlluminatedMaterial();
}

} // namespace

void CEditorTools::drawLine(const CVector& from, const CVector& to, uint32_t colour) {
    // Puts the caller's colour back on return. The material states and texture 0 set below are not
    // restored here.
    CSaveARGB argb;
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    CMini3D::setARGB(colour);
    CMini3D::line(from, to);
}

void CEditorTools::drawBoxCorners(const CVector& min, const CVector& max) {
    CSavePolyType poly;
    CMini3D::polyFlag = 0;
    // A fifth of the box on each axis: a side of 10 gets a line of 2 at both ends and a gap of 6
    // between.
    const CVector edge = (max - min) * 0.2f;
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k choose max over min for x, y and z, so k = 5 is the corner (max.x,
        // min.y, max.z).
        const bool hx = k & 1, hy = k & 2, hz = k & 4;
        const CVector c(hx ? max.x : min.x, hy ? max.y : min.y, hz ? max.z : min.z);
        // Each short line runs from the corner into the box.
        CMini3D::line(c, c + CVector(hx ? -edge.x : edge.x, 0, 0));
        CMini3D::line(c, c + CVector(0, hy ? -edge.y : edge.y, 0));
        CMini3D::line(c, c + CVector(0, 0, hz ? -edge.z : edge.z));
    }
}

void CEditorTools::drawBoxCorners(const CBoundingBox3D& box) {
    drawBoxCorners(box.min, box.max);
}

void CEditorTools::drawBoxSolid(const CVector& min, const CVector& max) {
    auto corner = [&](int k) {
        return CVector(k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z);
    };
    // The six faces by their corners (counter-clockwise seen from outside) and normals.
    static const struct {
        int c[4];
        float n[3];
    } kFaces[6] = {
        {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{0, 4, 6, 2}, {-1, 0, 0}},
        {{1, 3, 7, 5}, {1, 0, 0}},  {{0, 1, 5, 4}, {0, -1, 0}}, {{2, 6, 7, 3}, {0, 1, 0}},
    };
    // Room for the lit case, where each corner is stored three times because its three faces need
    // different normals. Unlit, the faces share 8 vertices.
    SVertex v[24];
    unsigned short idx[36];
    const bool lit = CMini3D::useLighting != 0;
    int n = 0;
    for (int f = 0; f < 6; ++f) {
        int at[4];
        for (int i = 0; i < 4; ++i) {
            const int k = kFaces[f].c[i];
            if (lit) {
                v[4 * f + i] = vertexAt(corner(k), CVector(kFaces[f].n[0], kFaces[f].n[1], kFaces[f].n[2]));
                at[i] = 4 * f + i;
            } else {
                at[i] = k;
            }
        }
        // Splits the face along its first and third corners, keeping the winding. The first face
        // gives 0,1,2 and 0,2,3 when lit, but 0,2,3 and 0,3,1 when the corners are shared.
        const int tri[6] = {at[0], at[1], at[2], at[0], at[2], at[3]};
        for (int t : tri) idx[n++] = static_cast<unsigned short>(t);
    }
    if (!lit)
        for (int k = 0; k < 8; ++k) v[k] = vertexAt(corner(k), CVector(0, 0, 0));
    selectStockWhite(lit);
    CMini3D::polyList(v, lit ? 24 : 8, idx, 12);
}

void CEditorTools::drawBoxSolid(const CBoundingBox3D& box) {
    drawBoxSolid(box.min, box.max);
}

void CEditorTools::drawSphere(float radius, int detail) {
    const float origin[3] = {0, 0, 0};
    if (!CMini3D::checkSphereVis(origin, radius)) return;
    // A sphere 480 pixels high gets detail 2 + 10 = 12, which means 24 bands each way.
    if (detail < 2) detail = 2 + static_cast<int>(CMini3D::getPixelHeight(radius, origin) / 48.0f);
    // At 32 a band has 2 * 64 = 128 triangles, so two bands just fill a batch of 256. A higher
    // detail could outgrow the index array.
    detail = std::clamp(detail, 1, 32);
    const int n = 2 * detail;
    selectStockWhite(CMini3D::useLighting != 0);
    constexpr int kMaxVertices = 4096, kMaxTriangles = 256;
    auto* v = static_cast<SVertex*>(CMini3D::tempVertexBuffer);
    unsigned short idx[kMaxTriangles * 3];
    int vertices = 0, triangles = 0;
    for (int i = 0; i <= n; ++i) {
        // Before the meridian goes in: a full batch is drawn and starts again
        // from the previous meridian.
        if (i > 0 && (vertices + n + 1 > kMaxVertices || triangles + 2 * n > kMaxTriangles)) {
            CMini3D::polyList(v, vertices, idx, triangles);
            // The next band joins the last meridian to a new one, so that meridian moves to the
            // front and indices restart there. At detail 6 (24 triangles a band) this happens
            // after ten bands, at 240 triangles.
            std::memmove(v, v + vertices - (n + 1), static_cast<size_t>(n + 1) * sizeof(SVertex));
            vertices = n + 1;
            triangles = 0;
        }
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
        const int c = vertices;
        // b runs from the +y pole to the -y pole, while a turns about y. The last meridian repeats
        // the first one's position and so closes the sphere.
        for (int j = 0; j <= n; ++j) {
            const float b = kPi * static_cast<float>(j) / static_cast<float>(n);
            const CVector normal(std::sin(a) * std::sin(b), std::cos(b), std::cos(a) * std::sin(b));
            v[vertices++] = vertexAt(normal * radius, normal);
        }
        if (i == 0) continue;
        const int p = c - (n + 1);
        for (int k = 0; k < n; ++k) {
            const int tri[6] = {p + k, p + k + 1, c + k + 1, p + k, c + k + 1, c + k};
            for (int m = 0; m < 6; ++m) idx[3 * triangles + m] = static_cast<unsigned short>(tri[m]);
            triangles += 2;
        }
    }
    if (triangles) CMini3D::polyList(v, vertices, idx, triangles);
    CMini3D::setDefaultMaterialStates();
}

void CEditorTools::drawCone(const CVector& from, const CVector& to, float radiusFrom, float radiusTo,
                            bool capFrom, bool capTo, int segments, bool lit) {
    CVector axis = to - from;
    axis.normalize();
    CVector p = vectorPerpendicularTo(axis);
    p.normalize();
    // The order of this product sets which way the ring turns. With it the side and cap triangles
    // run counter-clockwise seen from outside; swapped, they would face inwards.
    const CVector q = p.crossProduct(axis);
    drawEllipticalCone(from, to, p * radiusFrom, q * radiusFrom, p * radiusTo, q * radiusTo, capFrom, capTo,
                       segments, lit);
}

void CEditorTools::drawCylinder(const CVector& from, const CVector& to, float radius, bool capFrom,
                                bool capTo, int segments, bool lit) {
    drawCone(from, to, radius, radius, capFrom, capTo, segments, lit);
}

void CEditorTools::drawEllipticalCone(const CVector& from, const CVector& to, const CVector& fromU,
                                      const CVector& fromV, const CVector& toU, const CVector& toV,
                                      bool capFrom, bool capTo, int segments, bool lit) {
    // Fewer than 3 points enclose nothing, and 64 is what the arrays below are sized for: two
    // rings of 64 vertices, 128 side triangles and 62 for each cap.
    segments = std::clamp(segments, 3, 64);
    const int remembered = CMini3D::useLighting;
    // Lighting is only switched off here, so lit = true keeps whatever setting the caller had.
    if (!lit) CMini3D::setLightEnable(0);
    SVertex v[128];
    for (int i = 0; i < segments; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const CVector offFrom = fromU * std::cos(a) + fromV * std::sin(a);
        const CVector offTo = toU * std::cos(a) + toV * std::sin(a);
        v[i] = vertexAt(from + offFrom, offFrom);
        v[segments + i] = vertexAt(to + offTo, offTo);
    }
    unsigned short idx[(2 * 64 + 2 * 62) * 3];
    int triangles = 0;
    auto add = [&](int a, int b, int c) {
        idx[3 * triangles] = static_cast<unsigned short>(a);
        idx[3 * triangles + 1] = static_cast<unsigned short>(b);
        idx[3 * triangles + 2] = static_cast<unsigned short>(c);
        ++triangles;
    };
    for (int i = 0; i < segments; ++i) {
        // The first point pairs with the last to close the ring: with 8 segments, 0 joins 7.
        const int p = i == 0 ? segments - 1 : i - 1;
        add(i, p, p + segments);
        add(i, p + segments, i + segments);
    }
    for (int i = 2; i < segments; ++i) {
        // Each cap is a fan from its ring's first vertex, 6 triangles for 8 segments. The far cap
        // swaps two indices so that it faces the opposite way.
        if (capFrom) add(0, i - 1, i);
        if (capTo) add(segments, segments + i, segments + i - 1);
    }
    selectStockWhite(lit);
    CMini3D::polyList(v, 2 * segments, idx, triangles);
    CMini3D::setDefaultMaterialStates();
    // Restored last, after the default states, so the caller's lighting setting is what remains.
    CMini3D::setLightEnable(remembered);
}

void CEditorTools::draw3DCross(const CVector& centre, float size, uint32_t colour) {
    // size is the full length of each arm: 2 reaches 1 either side of the centre.
    const float h = 0.5f * size;
    drawLine(centre - CVector(h, 0, 0), centre + CVector(h, 0, 0), colour);
    drawLine(centre - CVector(0, h, 0), centre + CVector(0, h, 0), colour);
    drawLine(centre - CVector(0, 0, h), centre + CVector(0, 0, h), colour);
}

void CEditorTools::drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance) {
    // The normal gives only a direction; its length does not affect the circle.
    CVector n = normal;
    n.normalize();
    CVector u = vectorPerpendicularTo(n);
    u.normalize();
    CVector w = n.crossProduct(u);
    w.normalize();
    drawEllipse(centre, u * radius, w * radius, tolerance);
}

void CEditorTools::drawEllipse(const CVector& centre, const CVector& axisU, const CVector& axisV,
                               float tolerance) {
    const float k = 0.5f * kPi;
    // The four quarter arcs: each end of an axis to the next, tangents along the other axis.
    const CVector ends[5] = {axisU, axisV, -axisU, -axisV, axisU};
    for (int i = 0; i < 4; ++i) {
        C3DCubicSpline arc;
        // The tangent length of pi/2 is the speed of a point covering a quarter turn in unit time.
        // Halfway along an arc of a unit circle the cubic lies about 0.985 from the centre, close
        // enough for debug drawing.
        arc.setupHermite(centre + ends[i], ends[i + 1] * k, -ends[i] * k, centre + ends[i + 1]);
        drawSpline(arc, tolerance);
    }
}

namespace {

// One span of the spline: drawn as a line when its quarter points lie within
// the tolerance of the chord on screen, otherwise split in four.
void drawSplineSpan(const C3DCubicSpline& spline, float t0, float t1, const CVector& p0, const CVector& p1,
                    float toleranceSq) {
    // Written negated so that a NaN time ends the recursion too.
    if (!(t0 < t1)) return;
    CBoundingBox3D box;
    spline.getSegmentExtentsFast(t0, t1, &box);
    // A span whose box is rejected is dropped whole, without being split further.
    if (!CMini3D::setClipping(box.min, box.max)) return;
    // Bounds the recursion: each split quarters the span, so after seven splits its length is
    // about 0.00006 and it is drawn as it is.
    if (t1 - t0 > 0.0001f) {
        STVertex s0, s1;
        const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
        CMini3D::rotatePoint(a, &s0);
        CMini3D::rotatePoint(b, &s1);
        bool split = (s0.code & 16) || (s1.code & 16);
        CVector mids[3];
        for (int i = 0; i < 3; ++i) {
            const float f = 0.25f * static_cast<float>(i + 1);
            mids[i] = spline.eval(t0 + f * (t1 - t0));
            // The remaining points are still evaluated once a split is certain, because the four
            // parts need them as ends.
            if (split) continue;
            STVertex s;
            const float p[3] = {mids[i].x, mids[i].y, mids[i].z};
            CMini3D::rotatePoint(p, &s);
            if (s.code & 16) {
                split = true;
                continue;
            }
            // Compares with the point at the same fraction of the chord, not the nearest one. For
            // ends at 100 and 200 the first quarter point is expected at 125, so uneven speed
            // along a straight span can also split it.
            const float dx = s.sx - (s0.sx + f * (s1.sx - s0.sx));
            const float dy = s.sy - (s0.sy + f * (s1.sy - s0.sy));
            if (dx * dx + dy * dy > toleranceSq) split = true;
        }
        if (split) {
            const float q = 0.25f * (t1 - t0);
            // Neighbouring parts share the very same end point, so no gap opens between their
            // lines.
            const CVector points[5] = {p0, mids[0], mids[1], mids[2], p1};
            const float times[5] = {t0, t0 + q, t0 + 2 * q, t0 + 3 * q, t1};
            for (int i = 0; i < 4; ++i)
                drawSplineSpan(spline, times[i], times[i + 1], points[i], points[i + 1], toleranceSq);
            return;
        }
    }
    CMini3D::line(p0, p1);
}

} // namespace

void CEditorTools::drawSpline(const C3DCubicSpline& spline, float tolerance) {
    // Half a pixel is the finest tolerance; the negated test also replaces a NaN.
    if (!(tolerance >= 0.5f)) tolerance = 0.5f;
    // The spans call setClipping, so the caller's on or off state is read first and put back
    // afterwards.
    const int clipping = CMini3D::getClipEnable();
    drawSplineSpan(spline, 0.0f, 1.0f, spline.eval(0.0f), spline.eval(1.0f), tolerance * tolerance);
    if (clipping)
        CMini3D::enableClipping();
    else
        CMini3D::disableClipping();
}
