// The debug drawing of collision-triangle trees: the node it queues, the
// colours of its faces, the filter, the contact edges and the lights.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "tests/support/render_support.h"
#include "tools/formats/bvt_writers.h"
#include "world/portal.h"
#include "world/portbvt.h"

namespace world_portbvt_draw_test {
namespace {

using testsupport::BvtTriangle;

// A wall of two triangles at z = 10 facing the viewer at the origin, each in
// its own part; the contact flags of the first are all set, the second's none.
std::vector<BvtTriangle> wall() {
    std::vector<BvtTriangle> soup(2);
    const float a[3][3] = {{-2, -2, 10}, {-2, 2, 10}, {2, 2, 10}};
    const float b[3][3] = {{-2, -2, 10}, {2, 2, 10}, {2, -2, 10}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
            soup[0].corner[k][j] = a[k][j];
            soup[1].corner[k][j] = b[k][j];
        }
    soup[0].contactFlags = 63;
    soup[1].contactFlags = 0;
    soup[1].part = 1;
    return soup;
}

struct DrawTest : testing::Test {
    void SetUp() override {
        bindRenderer();
        room.allocGeometryMemory(0, 2);
        room.collisionParts[0].groundType = 6;
        room.collisionParts[1].flags = 0x4000;
        const std::string block = testsupport::buildBvtBlock(wall());
        CInStreamMemory in(block.data(), static_cast<int>(block.size()));
        DynamicString error;
        ASSERT_TRUE(tree.loadBinaryChecked(in, &room, error));
        CMini3D::setViewPosition(vzero);
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    }
    void TearDown() override {
        tree.free();
        room.freeGeometryMemory();
    }

    // Polygons and line vertices of one drawing.
    std::pair<int, int> draw(const CBoundingVolumeTree::SRenderOptions& options) {
        CMini3D::stats.reset();
        tree.render(options);
        const int polygons = CMini3D::stats.polygons;
        CMini3D::stats.reset();
        CBoundingVolumeTree::SRenderOptions edgesOnly = options;
        edgesOnly.edges = true;
        CBoundingVolumeTree::renderEdgesRecursive(tree.root, edgesOnly);
        return {polygons, CMini3D::stats.vertices};
    }

    CRoom room;
    CBoundingVolumeTree tree;
};

TEST_F(DrawTest, TheTreeIsQueuedAsOneNodeNamingIt) {
    CDisplayList list;
    tree.addToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 1);
    const CDisplayListNode& node = list.nodes[0];
    EXPECT_EQ(node.centre, tree.root->box.center());
    EXPECT_EQ(node.halfSize, (tree.root->box.max - tree.root->box.min) * 0.5f);
    EXPECT_EQ(node.flags, 4 | eDLNoInstance);
    EXPECT_EQ(node.userData, &tree);
    CBoundingVolumeTree empty;
    empty.addToDisplayList(list); // nothing to draw, nothing queued
    EXPECT_EQ(list.nodeCount, 1);
}

TEST_F(DrawTest, FacesEdgesAndTheFilter) {
    const CVector light0 = CMini3D::getLightVector(0);
    float r, g, b;
    CMini3D::getLightColor(&r, &g, &b, 3);
    // Both faces, and of the first only (the second has no contact flags): three
    // black edges and two white lines at each of the three corners; lines count
    // as polygons too.
    EXPECT_EQ(draw({0, 0, 0, true}), std::make_pair(2 + 9, 2 * (3 + 6)));
    EXPECT_EQ(draw({0, 0, 0, false}).first, 2);
    // Filter mode 2 keeps only the part with the see-through flag: no flagged face.
    EXPECT_EQ(draw({2, 0, 0, true}), std::make_pair(1, 0));
    // Seen from behind, no edge is drawn.
    CMini3D::setViewPosition(CVector(0, 0, 20));
    CMini3D::setViewOrientation(CEulerAngles(0, 3.1415927f, 0));
    EXPECT_EQ(draw({0, 0, 0, true}).second, 0);
    // The debug lights are put back.
    EXPECT_TRUE(CMini3D::getLightVector(0).isCloseTo(light0, 1e-6f)); // renormalised
    float r2, g2, b2;
    CMini3D::getLightColor(&r2, &g2, &b2, 3);
    EXPECT_EQ(r2, r);
    EXPECT_EQ(b2, b);
}

TEST(BvtDrawColourTest, ColourModes) {
    CCollisionPart plain, flagged, seeThrough;
    plain.groundType = 6;
    flagged.flags = 0x100000; // in 0x504E80 but not in 0x404E80
    seeThrough.flags = 0x4000;
    using Opt = CBoundingVolumeTree::SRenderOptions;
    struct Case {
        const char* name;
        Opt options;
        const CCollisionPart* part;
        uint32_t expect;
    } cases[] = {
        {"white", {0, 0, 1, true}, &plain, 0xFFFFFFFFu},
        {"see-through", {0, 0, 1, true}, &seeThrough, 0x80FFFFFFu},
        {"flag test met", {0, 0x100000, 5, true}, &flagged, 0xFFB26666u},
        {"flag test not in the mask", {0, 0x1, 5, true}, &flagged, 0xFF808080u},
        // Bits of 0x404E80 that are clear count too.
        {"a missing bit", {0, 0x80, 5, true}, &plain, 0xFFB26666u},
        {"ground type", {0, 0, 6, true}, &plain, 0xFF000000u | (getGroundTypeDebugColor(6) & 0xFFFFFFu)},
        {"model tree", {0, 0, 6, true}, nullptr, 0xFF000000u | (getGroundTypeDebugColor(0) & 0xFFFFFFu)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBoundingVolumeTree::faceColor(c.options, c.part, 0, 7, false), c.expect) << c.name;
    // Parts and faces get colours of their own, the same on every run.
    const Opt byPart = {0, 0, 3, true}, byFace = {0, 0, 4, true};
    EXPECT_NE(CBoundingVolumeTree::faceColor(byPart, &plain, 1, 7, false),
              CBoundingVolumeTree::faceColor(byPart, &plain, 2, 7, false));
    EXPECT_EQ(CBoundingVolumeTree::faceColor(byPart, &plain, 1, 7, false),
              CBoundingVolumeTree::faceColor(byPart, &plain, 1, 8, false));
    EXPECT_NE(CBoundingVolumeTree::faceColor(byFace, &plain, 1, 7, false),
              CBoundingVolumeTree::faceColor(byFace, &plain, 1, 8, false));
    EXPECT_NE(CBoundingVolumeTree::faceColor(byPart, &plain, 1, 7, true),
              CBoundingVolumeTree::faceColor(byPart, &plain, 1, 7, false));
}

} // namespace
} // namespace world_portbvt_draw_test
