/*
 * Gathers quads in a vertex buffer and hands them to CMini3D::quadList in batches. The setters
 * write into the four slots after the completed vertices, and end counts those slots in, so every
 * corner must be filled before it. Builders left on the default buffer share the same memory, so
 * one must be drawn before another starts writing.
 */
#include "render/quadlist.h"

#include "core/dirmat.h"
#include "core/run.h"
#include "render/vertex_desc.h"

CQuadBuilder::~CQuadBuilder() {
    if (count != 0) GTFO("CQuadBuilder - Data left");
}

void CQuadBuilder::position(int corner, float x, float y, float z) {
    SD3DLVertex& v = at(corner);
    // Leaves reserved as the buffer had it, unlike the CVector overload.
    v.x = x, v.y = y, v.z = z;
}

void CQuadBuilder::position(int corner, const CVector& p) {
    SD3DLVertex& v = at(corner);
    v.x = p.x, v.y = p.y, v.z = p.z;
    v.reserved = 0;
}

void CQuadBuilder::color(int corner, unsigned int argb) {
    SD3DLVertex& v = at(corner);
    v.color = argb;
    v.specular = 0;
}

void CQuadBuilder::uv(int corner, float u, float v) {
    SD3DLVertex& w = at(corner);
    w.u = u, w.v = v;
}

void CQuadBuilder::end(int flush) {
    count += 4;
    if (flush != 0 || count >= kFlushVertices) allDone();
}

void CQuadBuilder::allDone() {
    if (count == 0) return;
    CMini3D::quadList(kSD3DLVertexDesc, vertices, count);
    // The next quad starts again at the front of the buffer, and the destructor's check passes.
    count = 0;
}

CBumpQuadBuilder::~CBumpQuadBuilder() {
    if (count != 0) GTFO("CQuadBuilder - Data left");
}

void CBumpQuadBuilder::normal(int corner, const CVector& n) {
    SVertexBasis& v = vertex(corner);
    v.nx = n.x, v.ny = n.y, v.nz = n.z;
}

void CBumpQuadBuilder::du(int corner, const CVector& d) {
    SVertexBasis& v = vertex(corner);
    v.s[0] = d.x, v.s[1] = d.y, v.s[2] = d.z;
}

void CBumpQuadBuilder::dv(int corner, const CVector& d) {
    SVertexBasis& v = vertex(corner);
    v.t[0] = d.x, v.t[1] = d.y, v.t[2] = d.z;
}

void CBumpQuadBuilder::u1v1(int corner, float u, float v) {
    SVertexBasis& w = vertex(corner);
    w.u = u, w.v = v;
}

void CBumpQuadBuilder::color(int corner, unsigned int argb) {
    vertex(corner).color = argb;
}

void CBumpQuadBuilder::end(int flush) {
    count += 4;
    // The limit is no multiple of four: 480 quads make 1920 vertices and wait, the 481st makes
    // 1924 and draws.
    if (flush != 0 || count >= kFlushVertices) allDone();
}

void CBumpQuadBuilder::allDone() {
    if (count == 0) return;
    CMini3D::quadList(kSVertexBasisDesc, vertices, count);
    count = 0;
}
