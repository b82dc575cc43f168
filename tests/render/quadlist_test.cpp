// Quad batching: corners addressed in reverse order, batches drawn when full
// or asked, nothing drawn for an empty batch, and waiting quads fatal.
#include <gtest/gtest.h>

#include "core/dirmat.h"
#include "render/quadlist.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <vector>

namespace render_quadlist_test {
namespace {

// Each test starts with the renderer bound and the GX record empty, so every draw it reads back is
// one it caused. The builders write straight into the fixture's buffer. They are locals of the
// tests, so the buffer outlives them.
class QuadBuilders : public testing::Test {
protected:
    void SetUp() override {
        bindRendererForScreenDrawing();
        host::gxClearRecords();
    }
    // Gives one vertex count for each draw recorded since the last clear, in drawing order: {4092}
    // is a single batch of 1023 quads, and an empty list means nothing was drawn.
    std::vector<int> drawnCounts() const {
        std::vector<int> counts;
        for (const host::GXDraw& d : host::gxDraws()) counts.push_back(d.count);
        return counts;
    }
    // Room for the largest batch of either builder.
    std::vector<SVertexBasis> buffer = std::vector<SVertexBasis>(2048);
};

// Fills every corner of the next quad of the plain builder with its corner number.
void plainQuad(CQuadBuilder& b, int flush) {
    for (int c = 0; c < 4; ++c) {
        b.position(c, CVector(static_cast<float>(c), 0, 0));
        b.color(c, 0xFFFFFFFFu);
        b.uv(c, 0, 0);
    }
    b.end(flush);
}

// The position goes through the vertex reference, the rest through the builder's setters. Since x
// is the corner number, a test can tell from a drawn vertex which corner it holds.
void bumpQuad(CBumpQuadBuilder& b, int flush) {
    for (int c = 0; c < 4; ++c) {
        SVertexBasis& v = b.vertex(c);
        v.x = static_cast<float>(c), v.y = 0, v.z = 0;
        b.normal(c, CVector(0, 0, -1));
        b.du(c, CVector(1, 0, 0));
        b.dv(c, CVector(0, -1, 0));
        b.u1v1(c, 0, 0);
        b.color(c, 0xFFFFFFFFu);
    }
    b.end(flush);
}

TEST_F(QuadBuilders, CornersAreAddressedAndWrittenInReverseOrder) {
    CQuadBuilder b(buffer.data());
    // Corner 3 first, corner 0 last: each still lands in its own vertex.
    for (int c = 3; c >= 0; --c) {
        b.position(c, static_cast<float>(c), 1.0f, 2.0f);
        b.color(c, 0xFF000000u | static_cast<unsigned>(c));
        b.uv(c, 0.25f * static_cast<float>(c), 0.5f);
    }
    // The plain builder lays out SD3DLVertex records in storage allocated as SVertexBasis, so the
    // bytes are read back as the type it writes.
    const auto* v = reinterpret_cast<const SD3DLVertex*>(buffer.data());
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(v[3 - c].x, static_cast<float>(c)) << "corner " << c;
        EXPECT_EQ(v[3 - c].color, 0xFF000000u | static_cast<unsigned>(c)) << "corner " << c;
        EXPECT_EQ(v[3 - c].u, 0.25f * static_cast<float>(c)) << "corner " << c;
    }
    b.end(0);
    // The next quad follows the completed one.
    b.position(0, 9.0f, 9.0f, 9.0f);
    // Corner c of quad q sits at vertex 4 * q + 3 - c, so corner 0 of the second quad is 4 + 3 - 0
    // = 7.
    EXPECT_EQ(v[7].x, 9.0f);
    // The flush draws both quads as one batch of 8 vertices. It also leaves nothing waiting, which
    // the destructor insists on.
    b.end(1);
    EXPECT_EQ(drawnCounts(), std::vector<int>{8});
}

TEST_F(QuadBuilders, TheVectorPositionAndTheColourClearTheirFollowingWords) {
    auto* v = reinterpret_cast<SD3DLVertex*>(buffer.data());
    // Vertex 3 is where corner 0 of the first quad lands. The non-zero words planted there show
    // that the setters write the zeros, as the buffer starts out zeroed anyway.
    v[3].reserved = 0xDEADu, v[3].specular = 0xBEEFu;
    CQuadBuilder b(buffer.data());
    b.position(0, CVector(1, 2, 3));
    b.color(0, 0x80402010u);
    EXPECT_EQ(v[3].reserved, 0u);
    EXPECT_EQ(v[3].specular, 0u);
    EXPECT_EQ(v[3].color, 0x80402010u);
    b.end(0);
    // The end(0) above leaves the quad waiting, so it must be drawn here before the builder goes
    // out of scope.
    b.allDone();
}

TEST_F(QuadBuilders, BatchesAreDrawnWhenFullOrAskedAndNotBefore) {
    // The limits are whole quads: 1023 * 4 = 4092 vertices for the plain builder and 481 * 4 =
    // 1924 for the bump one. The end that completes the last quad draws the batch, without waiting
    // for the next quad to arrive.
    struct Case {
        const char* name;
        bool bump;
        int quads;
        std::vector<int> drawn; // vertex counts of the batches drawn by the ends alone
    } cases[] = {
        {"plain 1022 quads wait", false, 1022, {}},
        {"plain 1023rd quad flushes", false, 1023, {4092}},
        {"plain 1024th starts a new batch", false, 1024, {4092}},
        {"bump 480 quads wait", true, 480, {}},
        {"bump 481st quad flushes", true, 481, {1924}},
        {"bump 482nd starts a new batch", true, 482, {1924}},
    };
    for (const Case& c : cases) {
        host::gxClearRecords();
        if (c.bump) {
            CBumpQuadBuilder b(buffer.data());
            for (int i = 0; i < c.quads; ++i) bumpQuad(b, 0);
            EXPECT_EQ(drawnCounts(), c.drawn) << c.name;
            // The remainder is what a drawn batch leaves behind: 481 quads give 1924 % 1924 = 0
            // waiting, and 482 give 4.
            EXPECT_EQ(b.waitingVertices(), c.quads * 4 % 1924) << c.name;
            b.flush();
        } else {
            CQuadBuilder b(buffer.data());
            for (int i = 0; i < c.quads; ++i) plainQuad(b, 0);
            EXPECT_EQ(drawnCounts(), c.drawn) << c.name;
            EXPECT_EQ(b.waitingVertices(), c.quads * 4 % 4092) << c.name;
            b.allDone();
        }
        // One more draw is expected only if vertices were left over. 1022 plain quads leave 4088,
        // so the count goes from 0 to 1, while 1023 leave none and it stays at 1.
        EXPECT_EQ(host::gxDraws().size(), c.drawn.size() + (c.quads * 4 % (c.bump ? 1924 : 4092) ? 1 : 0))
            << c.name << ": the rest drawn by allDone";
    }
}

TEST_F(QuadBuilders, AnEndWithFlushDrawsAtOnceAndAllDoneWithNothingWaitingDrawsNothing) {
    CQuadBuilder plain(buffer.data());
    plain.allDone();
    EXPECT_TRUE(host::gxDraws().empty());
    plainQuad(plain, 0);
    // The flush takes the quad already waiting along with this one, hence one draw of 8 and not
    // two of 4.
    plainQuad(plain, 1);
    EXPECT_EQ(drawnCounts(), std::vector<int>{8});
    plain.allDone();
    EXPECT_EQ(drawnCounts(), std::vector<int>{8});

    host::gxClearRecords();
    CBumpQuadBuilder bump(buffer.data());
    bump.flush();
    EXPECT_TRUE(host::gxDraws().empty());
    bumpQuad(bump, 1);
    EXPECT_EQ(drawnCounts(), std::vector<int>{4});
    const host::GXDraw& d = host::gxDraws()[0];
    EXPECT_EQ(d.vertices[0].pos[0], 3.0f) << "corner 3 comes first";
    EXPECT_EQ(d.vertices[0].nrm[2], -1.0f);
}

TEST_F(QuadBuilders, ABuilderDestroyedWithQuadsWaitingStops) {
    // The statement runs in a child process, so the fatal exit does not end the test run. The
    // inner braces matter: the builder is destroyed at the closing one, and the exit has to come
    // from that destructor. Both builders stop with the same text.
    EXPECT_EXIT(
        {
            CQuadBuilder b(buffer.data());
            plainQuad(b, 0);
        },
        testing::ExitedWithCode(host::kExitFatal), "CQuadBuilder - Data left");
    EXPECT_EXIT(
        {
            CBumpQuadBuilder b(buffer.data());
            bumpQuad(b, 0);
        },
        testing::ExitedWithCode(host::kExitFatal), "CQuadBuilder - Data left");
}

} // namespace
} // namespace render_quadlist_test
