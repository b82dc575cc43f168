// Quad batching for effects, decals and overlay names: the caller fills the
// four corners of the current quad, ends it, and full batches go to
// CMini3D::quadList in one draw each.
#pragma once

#include "render/mini3d.h"

class CVector;

// Quads of SD3DLVertex (position, colour, uv), drawn with kSD3DLVertexDesc.
class CQuadBuilder {
public:
    // 1023 quads: the largest batch that fits the scratch vertex buffer.
    static constexpr int kFlushVertices = 4092;

    explicit CQuadBuilder(void* buffer = CMini3D::tempVertexBuffer)
        : vertices(static_cast<SD3DLVertex*>(buffer)) {}
    // Quads still waiting are a caller's fault: it must end with allDone.
    ~CQuadBuilder();
    CQuadBuilder(const CQuadBuilder&) = delete;
    CQuadBuilder& operator=(const CQuadBuilder&) = delete;

    void position(int corner, float x, float y, float z);
    // Also clears the word after the position.
    void position(int corner, const CVector& p);
    // Also clears the word after the colour.
    void color(int corner, unsigned int argb);
    void uv(int corner, float u, float v);
    // The quad is complete; the batch is drawn when flush is non-zero or full.
    void end(int flush);
    // Draws the waiting quads, if any.
    void allDone();

    int waitingVertices() const { return count; }

private:
    // Corners are written in reverse order after the completed vertices.
    SD3DLVertex& at(int corner) { return vertices[count + 3 - corner]; }

    SD3DLVertex* vertices;
    int count = 0;
};

// Quads of SVertexBasis (position, normal, uv, tangent basis, colour) for
// lit and bump-mapped materials, drawn with kSVertexBasisDesc.
class CBumpQuadBuilder {
public:
    // Passed first at 1924 vertices, 481 quads: the largest batch that fits.
    static constexpr int kFlushVertices = 1923;

    explicit CBumpQuadBuilder(void* buffer = CMini3D::tempVertexBuffer)
        : vertices(static_cast<SVertexBasis*>(buffer)) {}
    ~CBumpQuadBuilder();
    CBumpQuadBuilder(const CBumpQuadBuilder&) = delete;
    CBumpQuadBuilder& operator=(const CBumpQuadBuilder&) = delete;

    // The corner's vertex: callers write its position straight into it.
    SVertexBasis& vertex(int corner) { return vertices[count + 3 - corner]; }
    void normal(int corner, const CVector& n);
    void du(int corner, const CVector& d);
    void dv(int corner, const CVector& d);
    void u1v1(int corner, float u, float v);
    void color(int corner, unsigned int argb);
    void end(int flush);
    void allDone();
    // The same as allDone.
    void flush() { allDone(); }

    int waitingVertices() const { return count; }

private:
    SVertexBasis* vertices;
    int count = 0;
};
