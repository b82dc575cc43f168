// Portal visibility: the screen rectangles and the camera's transforms of a
// visibility pass (the room flood itself is the world's, world/visibility.cpp).
#include "render/visibility.h"

#include "core/convex_polyhedron.h"
#include "render/mini3d.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------------------------

void SVisRect::add(float x, float y) {
    // Works from the inverted rectangle of emptyRect. With the default region that is (640, 480,
    // 0, 0), and adding (100, 50) gives (100, 50, 100, 50). This still counts as empty until later
    // points widen it on both axes.
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

bool SVisRect::grow(const SVisRect& r) {
    // The old edges are kept so that the return value can tell a real change from a rectangle that
    // was already covered.
    const SVisRect before = *this;
    x0 = std::min(x0, r.x0);
    y0 = std::min(y0, r.y0);
    x1 = std::max(x1, r.x1);
    y1 = std::max(y1, r.y1);
    // An inverted r such as emptyRect's changes nothing in a rectangle inside the clip region, but
    // an r shrunk to one point can still push the edges out.
    return x0 != before.x0 || y0 != before.y0 || x1 != before.x1 || y1 != before.y1;
}

SVisRect SVisRect::intersect(const SVisRect& r) const {
    // Rectangles that do not meet give a minimum above its maximum, which isEmpty reports. For x
    // ranges 0 to 10 and 20 to 30 the result has x0 = 20 and x1 = 10.
    return {std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1)};
}

// ---------------------------------------------------------------------------------------------
// The camera
// ---------------------------------------------------------------------------------------------

namespace {

using Mat4 = float[4][4];

// With row vectors the product applies a first and then b, hence view times projection below. The
// result is written while a and b are still being read, so out must be a different matrix from
// both.
void multiply(const Mat4& a, const Mat4& b, Mat4& out) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
}

// The inverse by cofactors; a singular matrix (a zero zoom) gives zeros.
void invert(const Mat4& m, Mat4& out) {
    // Treats the matrix as 16 floats in a row, with element [i][j] at a[4 * i + j].
    const float* a = &m[0][0];
    float inv[16];
    // inv receives the cofactors already transposed: inv[4] is the cofactor of a[1]. Since the
    // results go to a local array first, out may be the same matrix as m.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands the determinant along the first row, reusing the four cofactors found above.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only a determinant of exactly 0 takes the zero branch; a tiny one still gives very large
    // elements.
    const float scale = det != 0 ? 1.0f / det : 0.0f;
    for (int i = 0; i < 16; ++i) (&out[0][0])[i] = inv[i] * scale;
}

} // namespace

void CVisibilityCamera::setCameraFromMini3D() {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // getWindow hands back two corners while setWindow takes a corner and a size, hence the
    // subtractions.
    setWindow(x1, y1, x2 - x1, y2 - y1);
    // This recomputes the combined matrices with the previous position and orientation. They
    // become right for the new camera only with the setView call below, which needs the new
    // projection and clip distances in place.
    setProjection(CMini3D::projectionMode, CMini3D::zoomX, CMini3D::zoomY, CMini3D::nearClip,
                  CMini3D::farClip);
    CMatrix m;
    CMini3D::getViewOrientation(&m);
    setView(CMini3D::getViewPosition(), m);
}

void CVisibilityCamera::setCameraToMini3D() const {
    // Passes the stored corners straight on, since CMini3D takes corners where this class's own
    // setWindow takes a size.
    CMini3D::setWindow(winX1, winY1, winX2, winY2);
    CMini3D::setProjectionMode(projectionMode);
    CMini3D::setZoomValues(zoomX, zoomY);
    CMini3D::setNearFarClippingPlane(nearClip, farClip);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
}

void CVisibilityCamera::setProjection(int mode, float zx, float zy, float n, float f) {
    projectionMode = mode;
    zoomX = zx;
    zoomY = zy;
    nearClip = n;
    farClip = f;
    Mat4& p = projectionMatrix;
    p[0][0] = zx, p[0][1] = 0, p[0][2] = 0, p[0][3] = 0;
    p[1][0] = 0, p[1][1] = zy, p[1][2] = 0, p[1][3] = 0;
    p[2][0] = 0, p[2][1] = 0, p[3][0] = 0, p[3][1] = 0;
    // Parallel: depth runs linearly from 0 at n to 1 at f, and w stays 1. With n = 1 and f = 101,
    // a depth of 51 gives 0.5. In both modes f must differ from n, or the divisions fail.
    if (mode == 1) {
        p[2][2] = 1 / (f - n), p[2][3] = 0;
        p[3][2] = -n / (f - n), p[3][3] = 1;
    } else {
        // Perspective: w becomes the view depth, and z becomes 0 at n and f at f, so z / w again
        // runs from 0 to 1.
        p[2][2] = f / (f - n), p[2][3] = 1;
        p[3][2] = -n * f / (f - n), p[3][3] = 0;
    }
    // A new projection changes the combined matrices too.
    setView(position, orientation);
}

// setProjection passes the camera's own position and orientation here, so the arguments may refer
// to the very members assigned first. Nothing may alter those members between the assignments and
// the later reads of pos and m.
void CVisibilityCamera::setView(const CVector& pos, const CMatrix& m) {
    position = pos;
    orientation = m;
    Mat4& v = viewMatrix;
    const float rows[3][3] = {{m.m0, m.m1, m.m2}, {m.m3, m.m4, m.m5}, {m.m6, m.m7, m.m8}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v[i][j] = rows[i][j];
        v[i][3] = 0;
    }
    // Moves the eye to the origin by taking its position along each camera axis, the columns of
    // the orientation. With the identity orientation and the eye at (0, 0, 5), a point at z = 15
    // gets view depth 10.
    for (int j = 0; j < 3; ++j) v[3][j] = -(pos.x * rows[0][j] + pos.y * rows[1][j] + pos.z * rows[2][j]);
    v[3][3] = 1;
    invert(viewMatrix, invViewMatrix);
    // Uses whatever projection is stored. Before the first setProjection that matrix is all zeros,
    // so the combined matrix and its inverse are zeros too.
    multiply(viewMatrix, projectionMatrix, viewProjectionMatrix);
    invert(viewProjectionMatrix, invViewProjectionMatrix);
    const CVector dir = m.getBodyZAxisInInertialSpace();
    // The near and far normals point out of the view, opposite to the side planes of
    // getSideClipPlanesFor2DRegion. With the eye at the origin looking along z and nearClip 1, the
    // near plane is (0, 0, -1) with distance -1; a point at z = 10 gives -10, below -1, and so
    // lies inside.
    nearPlaneNormal = -dir;
    nearPlaneDistance = -(pos * dir + nearClip);
    farPlaneNormal = dir;
    farPlaneDistance = pos * dir + farClip;
}

void CVisibilityCamera::setWindow(float x, float y, float width, float height) {
    winX1 = x;
    winY1 = y;
    winX2 = x + width;
    winY2 = y + height;
    centerX = x + width / 2;
    centerY = y + height / 2;
    halfWidth = width / 2;
    // Negative because projected y grows upward and screen y downward. In a 640 by 480 window at
    // the origin, y / w = 1 lands on 240 - 240 = 0, the top row.
    negHalfHeight = -height / 2;
}

int CVisibilityCamera::worldToScreen(float* screenXY, const float* p) const {
    const Mat4& m = viewProjectionMatrix;
    float c[4];
    for (int j = 0; j < 4; ++j) c[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    const float x = c[0], y = c[1], z = c[2], w = c[3];
    int code = 0;
    // The side tests count a point exactly on an edge as outside. With w below 0 opposite bits can
    // be set together: x = 0 and w = -1 sets both right and left.
    if (x - w >= 0) code |= kOutRight;
    if (-x - w >= 0) code |= kOutLeft;
    if (y - w >= 0) code |= kOutTop;
    if (-y - w >= 0) code |= kOutBottom;
    // Leaves before the divisions by w, so screenXY keeps its old content. In a parallel
    // projection w is 1 and this branch is not taken.
    if (w <= 0) return code | kOutNear | kBehindEye;
    screenXY[0] = centerX + halfWidth * x / w;
    screenXY[1] = centerY + negHalfHeight * y / w;
    // A point exactly on the near plane is inside, while one exactly on the far plane is outside.
    if (z < 0) code |= kOutNear;
    if (z - w >= 0) code |= kOutFar;
    return code;
}

CVector CVisibilityCamera::screenToWorld(float x, float y, float depth) const {
    const Mat4& p = projectionMatrix;
    // Rebuilds the w and z that the projection gives at this depth: w is the depth itself in
    // perspective and 1 in parallel.
    const float w = depth * p[2][3] + p[3][3];
    const float z = depth * p[2][2] + p[3][2];
    // Multiplying by w undoes the perspective divide. In the default window, x = 480 at depth 10
    // gives 160 / 320 * 10 = 5, which at zoom 1 is 5 units to the right of the axis. The window
    // must have width and height, or this divides by zero.
    const float c[4] = {(x - centerX) / halfWidth * w, (y - centerY) / negHalfHeight * w, z, w};
    const Mat4& m = invViewProjectionMatrix;
    float out[4];
    for (int j = 0; j < 4; ++j) out[j] = c[0] * m[0][j] + c[1] * m[1][j] + c[2] * m[2][j] + c[3] * m[3][j];
    return {out[0], out[1], out[2]};
}

CVector CVisibilityCamera::screen3DToWorld(const CVector& v) const {
    // Leaves out the translation row, so callers that want a point must add the camera position,
    // as get3DVolumeForViewFrustum does.
    const Mat4& m = invViewMatrix;
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

void CVisibilityCamera::getSideClipPlanesFor2DRegion(float x0, float y0, float x1, float y1, CVector* normals,
                                                     float* distances) const {
    const CVector p00 = screenToWorld(x0, y0, farClip);
    const CVector p10 = screenToWorld(x1, y0, farClip);
    const CVector p01 = screenToWorld(x0, y1, farClip);
    const CVector p11 = screenToWorld(x1, y1, farClip);
    const bool ortho = projectionMode == 1;
    // The third point of each plane: the eye, or in a parallel projection the
    // matching edge at the near depth.
    const CVector third[4] = {
        ortho ? screenToWorld(x0, 0, nearClip) : position, ortho ? screenToWorld(0, y0, nearClip) : position,
        ortho ? screenToWorld(x1, 0, nearClip) : position, ortho ? screenToWorld(0, y1, nearClip) : position};
    // Each plane: its far edge as (a, b), the normal from (third - a) x (a - b),
    // the distance through b.
    const CVector* edges[4][2] = {{&p00, &p01}, {&p10, &p00}, {&p11, &p10}, {&p01, &p11}};
    // The edges all run the same way round the rectangle, which turns the four normals inward.
    // This needs x0 < x1 and y0 < y1: swapped sides flip normals, and a rectangle without area
    // gives edges of zero length and no usable normal.
    for (int i = 0; i < 4; ++i) {
        const CVector& a = *edges[i][0];
        const CVector& b = *edges[i][1];
        CVector n = (third[i] - a).crossProduct(a - b);
        n.normalize();
        normals[i] = n;
        // Any point of the plane would give the same distance; b is one of its two far corners.
        distances[i] = n * b;
    }
}

void CVisibilityCamera::get3DVolumeForScreenSpaceRectangle(CConvexPolyhedron* poly, float x0, float y0,
                                                           float x1, float y1) const {
    // Numbered like box corners in camera space (x right, y up, z ahead):
    // screen y grows downward, so bit 1 picks the upper edge y0.
    CVector corners[8];
    // Corner 0 is (x0, y1) at the near depth and corner 7 is (x1, y0) at the far depth. In
    // perspective the near face is smaller, so the box corners describe a cut pyramid.
    for (int i = 0; i < 8; ++i)
        corners[i] = screenToWorld(i & 1 ? x1 : x0, i & 2 ? y0 : y1, i & 4 ? farClip : nearClip);
    poly->setToBox(corners);
}

void CVisibilityCamera::get3DVolumeForViewFrustum(CConvexPolyhedron* poly, bool asBox) const {
    const float f = farClip, n = nearClip;
    const auto toWorld = [this](float x, float y, float z) { return screen3DToWorld({x, y, z}) + position; };
    if (projectionMode != 1 && !asBox) {
        CVector points[5];
        // The sides slope at 45 degrees whatever the zoom is, so the pyramid holds the view while
        // both zooms are at least 1. At zoom 2 the view reaches only f / 2 sideways at depth f.
        for (int i = 0; i < 4; ++i) points[i] = toWorld(i & 1 ? f : -f, i & 2 ? f : -f, f);
        // The eye is the apex and goes after the four base corners.
        points[4] = position;
        poly->setToPyramidFrustum(points);
        return;
    }
    // A parallel view reaches 1 / zoom to each side at every depth, so a half width of 1 holds it
    // for zooms of at least 1. In perspective the box takes the width of the far end along its
    // whole length.
    const float side = projectionMode == 1 ? 1.0f : f;
    CVector corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = toWorld(i & 1 ? side : -side, i & 2 ? side : -side, i & 4 ? f : n);
    poly->setToBox(corners);
}
