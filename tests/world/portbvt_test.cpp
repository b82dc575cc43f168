// Collision-triangle trees: the reader, the walks against a search of every
// triangle, the part filter and its cache, the leaf collection and the set tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/bvt_fuzz.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/bvt_writers.h"
#include "world/portal.h"
#include "world/portbvt.h"
#include "world/portbvt_local.h"

namespace world_portbvt_test {
namespace {

using testsupport::buildBvtBlock;
using testsupport::BvtLayout;
using testsupport::BvtTriangle;

// Packs three corners into the writer's x, y, z float rows, keeping the order a, b, c, because the
// winding decides which way the face looks. The part defaults to 0, and fields not set here keep
// the defaults of BvtTriangle.
BvtTriangle tri(const CVector& a, const CVector& b, const CVector& c, uint32_t part = 0) {
    BvtTriangle t;
    const CVector v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        t.corner[k][0] = v[k].x;
        t.corner[k][1] = v[k].y;
        t.corner[k][2] = v[k].z;
    }
    t.part = part;
    return t;
}

// A floor of n by n cells, two triangles to a cell, with x running from 0 to n * cell and z from
// -n * cell to 0. So n = 16 gives 512 triangles, and the boxes and ray positions in the tests
// below are chosen to match this extent.
std::vector<BvtTriangle> lakeBed(int n, float cell, int parts, unsigned seed) {
    return testsupport::buildLakeBed(n, cell, parts, seed);
}

// The same soup as a flat list, which gives the tests a tree-free answer to compare the walks
// with.
std::vector<SCollisionTri> asTriangles(const std::vector<BvtTriangle>& soup) {
    return testsupport::asCollisionTriangles(soup);
}

// Goes through the checked reader, which reports a bad block by returning false where loadBinary
// ends the program. The error string may have no buffer at all, so a null c_str() becomes an empty
// message.
bool load(CBoundingVolumeTree& tree, const std::string& block, CRoom* room, std::string* message = nullptr) {
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    DynamicString error;
    const bool ok = tree.loadBinaryChecked(in, room, error);
    if (message) *message = error.c_str() ? error.c_str() : "";
    return ok;
}

// A room of the given parts holding the soup's tree.
struct TestRoom {
    // Gives each part values that can be recognised in a hit: part i has ground type 10 + i, and
    // part 1 alone has a breaker (3), the others -1. A hit with ground type 11 therefore came from
    // part 1.
    explicit TestRoom(int partCount) {
        room.allocGeometryMemory(0, partCount);
        parts = room.collisionParts;
        for (int i = 0; i < partCount; ++i) {
            parts[i].groundType = 10 + i;
            parts[i].breaker = i == 1 ? 3 : -1;
        }
    }
    CRoom room; // owns the parts
    // Borrowed from the room and valid only while the room keeps its geometry memory.
    CCollisionPart* parts;
};

TEST(BvtReaderTest, ReadsWhatTheWriterBuilt) {
    const std::vector<BvtTriangle> soup = lakeBed(6, 1.0f, 1, 1);
    const std::string block = buildBvtBlock(soup);
    CBoundingVolumeTree tree;
    ASSERT_TRUE(load(tree, block, nullptr));
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.getMemoryUsage(), 8 + tree.blockSize);
    EXPECT_EQ(tree.root->room(), nullptr);
    // 72 triangles cannot fit in one leaf, since the reader takes at most 16 faces per leaf, so
    // the root must be an inner node.
    EXPECT_FALSE(tree.root->isLeaf());
    EXPECT_EQ(tree.root->box.min.x, 0.0f);
    EXPECT_EQ(tree.root->box.max.x, 6.0f);

    // A size word of 0: an empty tree, nothing more read.
    const std::string empty = buildBvtBlock({});
    ASSERT_EQ(empty.size(), 8u);
    // Loads into a tree that already holds nodes: the old root and block must be gone afterwards,
    // and the trailing bytes must not make the load fail.
    ASSERT_TRUE(load(tree, empty + "junk", nullptr));
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.block, nullptr);
}

// Each case damages one property of a valid block and names a fragment of the error expected. The
// last checks turn to the part numbers, which can only be judged against a room.
TEST(BvtReaderTest, CorruptBlocksFailWithTheirMessage) {
    const std::vector<BvtTriangle> soup = lakeBed(4, 1.0f, 2, 2);
    const std::string good = buildBvtBlock(soup);
    struct Case {
        const char* name;
        std::string block;
        const char* message;
    };
    std::vector<Case> cases;
    BvtLayout v2;
    v2.version = 2;
    cases.push_back({"version", buildBvtBlock(soup, v2), "Version mismatch"});
    BvtLayout big;
    big.sizeAdjust = 4;
    cases.push_back({"size too large", buildBvtBlock(soup, big), "Memory mismatch"});
    BvtLayout small;
    small.sizeAdjust = -4;
    cases.push_back({"size too small", buildBvtBlock(soup, small), "Memory mismatch"});
    BvtLayout huge;
    // 0x70000000 is still positive as a signed 32-bit number, so a test for negative sizes would
    // not catch it.
    huge.sizeAdjust = 0x70000000;
    cases.push_back({"size beyond the stream", buildBvtBlock(soup, huge), "Memory mismatch"});
    cases.push_back({"truncated", good.substr(0, good.size() - 3), "Memory mismatch"});
    BvtLayout wide;
    // The soup has 4 x 4 x 2 = 32 triangles, so a limit of 32 lets the writer put more faces in a
    // leaf than the reader accepts.
    wide.maxFacesPerLeaf = 32; // a leaf of more than 16 faces
    cases.push_back({"too many faces", buildBvtBlock(soup, wide), "Memory mismatch"});
    // A corner index beyond the leaf's vertices: the first leaf's first face
    // word sits after the first leaf's vertices; find it by reading the layout.
    std::string badCorner = buildBvtBlock({tri({0, 0, 0}, {1, 0, 0}, {0, 0, -1})});
    // Valid indices for a single triangle are 0 to 2. The face word is the last four bytes of the
    // block, so this changes its first byte and nothing else.
    badCorner[badCorner.size() - 4] = 31; // corner 0 index 31 of 3 vertices
    cases.push_back({"corner index", badCorner, "Memory mismatch"});
    std::string deep = good.substr(0, 8);
    // Adds 300 records of 28 bytes, each 24 zero bytes and a word of 1, behind the header of the
    // good block. The explicit length 4 is needed: built from the literal alone, the string would
    // end at the first zero byte and hold one byte instead of four.
    for (int i = 0; i < 300; ++i) deep += std::string(24, '\0') + std::string("\x01\0\0\0", 4);
    cases.push_back({"too deep", deep, "Memory mismatch"});
    for (const Case& c : cases) {
        // A new tree for every case, so that the null root checked below cannot be left over from
        // another case.
        CBoundingVolumeTree tree;
        std::string message;
        EXPECT_FALSE(load(tree, c.block, nullptr, &message)) << c.name;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(tree.root, nullptr);
    }
    // A face's part must exist in the room it joins.
    TestRoom one(1);
    // The soup uses parts 0 and 1. A room with one part must refuse it and a room with two must
    // take it, into the same tree object that has just failed to load.
    CBoundingVolumeTree tree;
    EXPECT_FALSE(load(tree, good, &one.room));
    TestRoom two(2);
    EXPECT_TRUE(load(tree, good, &two.room));
    EXPECT_EQ(tree.root->room(), &two.room);
}

using BvtReaderDeathTest = ::testing::Test;

// The same faults through loadBinary, which ends the process with code 70 and puts its own name
// before the reason. The block, stream and tree are built inside the statement because EXPECT_EXIT
// runs it in a child process.
TEST(BvtReaderDeathTest, TheEntryPointStopsOnACorruptBlock) {
    const std::vector<BvtTriangle> soup = lakeBed(2, 1.0f, 1, 3);
    BvtLayout bad;
    bad.sizeAdjust = 40;
    EXPECT_EXIT(
        {
            const std::string block = buildBvtBlock(soup, bad);
            CInStreamMemory in(block.data(), static_cast<int>(block.size()));
            CBoundingVolumeTree tree;
            tree.loadBinary(in, nullptr);
        },
        testing::ExitedWithCode(70), "CBoundingVolumeTree::loadBinary - Memory mismatch");
    BvtLayout v4;
    v4.version = 4;
    EXPECT_EXIT(
        {
            const std::string block = buildBvtBlock(soup, v4);
            CInStreamMemory in(block.data(), static_cast<int>(block.size()));
            CBoundingVolumeTree tree;
            tree.loadBinary(in, nullptr);
        },
        testing::ExitedWithCode(70), "CBoundingVolumeTree::loadBinary - Version mismatch");
}

// Every walk against the same query answered by testing every triangle.
class BvtWalkTest : public ::testing::Test {
protected:
    // The tree is loaded without a room, and the part filter is global, so it is cleared here in
    // case an earlier test left it set. If the load fails, the fatal assertion keeps the test body
    // from running.
    void SetUp() override {
        soup = lakeBed(12, 1.0f, 1, 7);
        all = asTriangles(soup);
        ASSERT_TRUE(load(tree, buildBvtBlock(soup), nullptr));
        bvt_setRoomPartFlagsToIgnore(0);
    }
    std::vector<BvtTriangle> soup;
    std::vector<SCollisionTri> all;
    CBoundingVolumeTree tree;
    // A fixed seed, and a new fixture for each test, so a failing iteration number can be found
    // again by running the same build.
    std::mt19937 rnd{99};
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rnd); }
};

// End points are drawn from up to one unit outside the 12 x 12 floor, so there are misses as well
// as hits. Tree and list each need their own query object because the hit time and result are
// stored in it.
TEST_F(BvtWalkTest, RaysFindTheNearestTriangle) {
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        const CVector a(uni(-1, 13), uni(-3, 4), uni(-13, 1));
        const CVector b(uni(-1, 13), uni(-4, 2), uni(-13, 1));
        CCollisionInfo byTree, byList;
        byTree.setupRay(a, b);
        byList.setupRay(a, b);
        const int t = byTree.intersectBVT(tree.root);
        const int l = byList.intersectTriList(all.data(), static_cast<int>(all.size()));
        ASSERT_EQ(t, l) << i;
        // Both agree on a miss, so there is no hit time or normal to compare.
        if (!t) continue;
        ++hits;
        EXPECT_NEAR(byTree.tHit, byList.tHit, 1e-4f) << i;
        // The dot product of two unit normals is 1 only when they point the same way, so this also
        // catches a hit on the wrong side or slope. The face itself is not compared with the
        // list's.
        EXPECT_NEAR(byTree.ownResult.normal * byList.ownResult.normal, 1.0f, 1e-4f) << i;
        EXPECT_NE(byTree.ownResult.context.leaf.get(), nullptr);
        EXPECT_GE(byTree.ownResult.context.face, 0);
    }
    // Guards against a run in which nearly every ray misses and the comparisons above are hardly
    // ever reached.
    EXPECT_GT(hits, 50);
}

// Runs three walks per round against the list: the sphere through intersectBVT, the same sphere
// culled by its swept box, and a particle under constant downward acceleration. In each the
// earliest hit time must match, not just the fact of a hit.
TEST_F(BvtWalkTest, MovingSpheresAndParticlesFindTheEarliestHit) {
    int hits = 0;
    for (int i = 0; i < 150; ++i) {
        const CVector c(uni(0, 12), uni(0.5f, 3), uni(-12, 0));
        const CVector d(uni(-3, 3), uni(-4, 0), uni(-3, 3));
        const float r = uni(0.1f, 0.6f);
        CCollisionInfo byTree, byList;
        byTree.setupMovingSphere(c, r, d);
        byList.setupMovingSphere(c, r, d);
        const int t = byTree.intersectBVT(tree.root);
        const int l = byList.intersectTriList(all.data(), static_cast<int>(all.size()));
        ASSERT_EQ(t, l) << i;
        if (t) {
            ++hits;
            EXPECT_NEAR(byTree.tHit, byList.tHit, 1e-5f) << i;
        }
        // Any other shape walks by its box: the same hits as the list.
        CCollisionInfo byBox;
        // Set up afresh, because byTree already carries the hit time of the first walk, which
        // could hide a hit missed here.
        byBox.setupMovingSphere(c, r, d);
        EXPECT_EQ(tree.root->intersectAABB(&byBox, byBox.sweptBox), l) << i;
        if (l) {
            EXPECT_NEAR(byBox.tHit, byList.tHit, 1e-5f) << i;
        }

        CCollisionInfo pTree, pList;
        const CVector v(uni(-4, 4), uni(-2, 6), uni(-4, 4));
        pTree.setupParticle(c, v, CVector(0, -32, 0), 1.5f);
        pList.setupParticle(c, v, CVector(0, -32, 0), 1.5f);
        const int pt = pTree.intersectBVT(tree.root);
        const int pl = pList.intersectTriList(all.data(), static_cast<int>(all.size()));
        ASSERT_EQ(pt, pl) << i;
        if (pt) {
            EXPECT_NEAR(pTree.tHit, pList.tHit, 1e-5f) << i;
        }
    }
    // Counts the sphere hits only; particle hits do not add to it.
    EXPECT_GT(hits, 30);
}

// The queries share their walk state: each kind, started while another query
// runs, stops the program; run one after another they answer as usual.
using BvtQueryDeathTest = BvtWalkTest;

// Holds one entry per kind of query, each calling its walk directly instead of through
// intersectBVT, so that every entry point is shown to take the guard itself.
TEST_F(BvtQueryDeathTest, AQueryStartedInsideAnotherIsFatal) {
    CBoundingVolumeNode* root = tree.root;
    // The soup has 288 triangles and a leaf holds at least one, so 400 slots are enough for every
    // leaf.
    std::vector<CBoundingVolumeNode*> leaves(400, nullptr);
    const CBoundingBox3D everything{{-1, -5, -13}, {13, 5, 1}};
    CBoundingVolumeNode** end =
        root->intersectAABBCreateTriListList(everything, leaves.data(), leaves.data() + leaves.size());
    const struct {
        const char* what;
        std::function<int()> run;
    } queries[] = {
        {"ray",
         [&] {
             CCollisionInfo q;
             q.setupRay({6, 5, -6}, {6, -5, -6});
             return root->raytrace(&q, q.ray.start, q.ray.delta, q.tHit);
         }},
        {"sphere",
         [&] {
             // The sphere walk culls by the sphere given; its leaves take the query's shape.
             CCollisionInfo q;
             q.setupMovingSphere({6, 5, -6}, 0.5f, {0, -10, 0});
             // The culling sphere reaches from 0 to 12 in x and from -12 to 0 in z, the width of
             // the floor, so the nodes under the falling sphere are not culled.
             return root->intersectSphere(&q, {6, 0, -6}, 6.0f);
         }},
        {"moving sphere",
         [&] {
             // Each lambda makes its own query object, so a second run starts without the hit time
             // of the first.
             CCollisionInfo q;
             q.setupMovingSphere({6, 5, -6}, 0.5f, {0, -10, 0});
             return root->intersectMovingSphere(&q, {6, 5, -6}, 0.5f, {0, -10, 0});
         }},
        {"particle",
         [&] {
             CCollisionInfo q;
             q.setupParticle({6, 5, -6}, {0, -10, 0}, {0, -32, 0}, 1.5f);
             return root->intersectParticle(&q);
         }},
        {"box",
         [&] {
             CCollisionInfo q;
             q.setupMovingSphere({6, 5, -6}, 0.5f, {0, -10, 0});
             return root->intersectAABB(&q, q.sweptBox);
         }},
        {"geom",
         [&] {
             CCollisionInfo q;
             const float c[3] = {6.0f, 0.0f, -6.0f};
             q.setupSphereODE(c, 3.0f);
             SCollisionResult slots[12];
             // Offers 12 slots for contacts; the slots and the query live equally long, so the
             // query never outlives the array it writes to.
             q.setResultList(slots, 0, 12);
             return CBoundingVolumeNode::intersectTriListODE(&q, leaves.data(), end);
         }},
    };
    for (const auto& query : queries) {
        EXPECT_EQ(query.run(), 1) << query.what;
        // The second run succeeds only if the first gave up the shared walk state when it
        // finished.
        EXPECT_EQ(query.run(), 1) << query.what << ", run again";
        // The guard stands for a query in progress. It is taken in the child process, so the
        // parent's walk state stays free for the next kind.
        EXPECT_EXIT(
            {
                SQueryGuard outer;
                query.run();
            },
            testing::ExitedWithCode(70), "portbvt - a tree query started inside another")
            << query.what;
    }
}

// Follows one vertical line through two floors, first with both present, then with the upper one
// skipped by request, then with it switched off by flag.
TEST(BvtFilterTest, PartsAreFilteredAndHitsCarryTheirPart) {
    // Two floors, the upper one of part 1 (a breakable), the lower of part 0.
    std::vector<BvtTriangle> soup;
    // The ray runs from y = 5 to y = -5, so it meets the floor at y = 1 at 0.4 of its length and
    // the one at y = 0 at 0.5. Part 1 therefore wins unless it is filtered out.
    for (const auto& [y, part] : {std::pair{0.0f, 0u}, std::pair{1.0f, 1u}}) {
        soup.push_back(tri({-5, y, 5}, {5, y, 5}, {5, y, -5}, part));
        soup.push_back(tri({-5, y, 5}, {5, y, -5}, {-5, y, -5}, part));
    }
    TestRoom r(2);
    CBoundingVolumeTree tree;
    BvtLayout single;
    single.maxFacesPerLeaf = 1; // several leaves: only the root names the room
    ASSERT_TRUE(load(tree, buildBvtBlock(soup, single), &r.room));
    // A miss gives a default context, so the part and ground type checks below also fail when
    // nothing is hit.
    auto rayDown = [&](bool skipBreakables = false) {
        CCollisionInfo q;
        q.ignoreBreakables = skipBreakables;
        q.setupRay({1, 5, -1}, {1, -5, -1});
        return q.intersectBVT(tree.root) ? q.ownResult.context : SCollisionContext();
    };
    // Falls along the same line as the ray. With radius 0.5 it touches the upper floor when its
    // centre is at y = 1.5, after 0.35 of the move.
    auto sphereDown = [&]() {
        CCollisionInfo q;
        q.setupMovingSphere({1, 5, -1}, 0.5f, {0, -10, 0});
        return q.intersectBVT(tree.root) ? q.ownResult.context : SCollisionContext();
    };
    // From here on the filter ignores parts that carry this flag. No part carries it yet, so the
    // upper floor is still found.
    bvt_setRoomPartFlagsToIgnore(CCollisionPart::kSwitchedOff);
    SCollisionContext c = rayDown();
    EXPECT_EQ(c.part, 1);
    EXPECT_EQ(c.groundType, 11);
    EXPECT_EQ(c.entity.breaker, 3);
    EXPECT_EQ(sphereDown().part, 1);
    EXPECT_EQ(rayDown(true).part, 0); // breakable parts skipped on request

    // Switched off: no query sees it, once the switch is announced.
    r.parts[1].flags |= CCollisionPart::kSwitchedOff;
    // Depends on the sphere query made before the flag was set, which filled the leaf's list.
    // Changing a flag alone does not renew that list.
    EXPECT_EQ(sphereDown().part, 1); // the cached list of the leaf is stale...
    // Code that changes part flags must call this afterwards, or sphere queries go on using lists
    // built with the old flags.
    invalidateCollisionCache();
    c = sphereDown(); // ...until the generation moves on
    EXPECT_EQ(c.part, 0);
    EXPECT_EQ(c.groundType, 10);
    EXPECT_EQ(c.partFlags, 0u);
    EXPECT_EQ(rayDown().part, 0);
    // The filter is global and would otherwise carry over into later tests.
    bvt_setRoomPartFlagsToIgnore(0);
}

// Collects all 512 leaves with room to spare, then again with a limit of 400, and expects the
// shorter list to be the start of the longer one. A sphere geom is then tested against leaves
// collected from its own box.
TEST(BvtCollectTest, TheLeafCollectionStopsAtTheBufferEnd) {
    BvtLayout single;
    single.maxFacesPerLeaf = 1; // one leaf per triangle: 512 leaves
    const std::vector<BvtTriangle> soup = lakeBed(16, 1.0f, 1, 5);
    CBoundingVolumeTree tree;
    ASSERT_TRUE(load(tree, buildBvtBlock(soup, single), nullptr));
    const CBoundingBox3D everything{{-1, -5, -17}, {17, 5, 1}};
    std::vector<CBoundingVolumeNode*> all(600, nullptr);
    CBoundingVolumeNode** end =
        tree.root->intersectAABBCreateTriListList(everything, all.data(), all.data() + 600);
    ASSERT_EQ(end - all.data(), 512);
    // One slot more than the limit passed below; the spare one stays null unless the collection
    // writes past its end.
    std::vector<CBoundingVolumeNode*> capped(401, nullptr);
    end = tree.root->intersectAABBCreateTriListList(everything, capped.data(), capped.data() + 400);
    ASSERT_EQ(end - capped.data(), 400);
    EXPECT_EQ(capped[400], nullptr);                            // nothing past the end
    for (int i = 0; i < 400; ++i) EXPECT_EQ(capped[i], all[i]); // depth first

    // The geom query over the collected leaves.
    CCollisionInfo geom;
    const float c[3] = {8.2f, 0.2f, -8.3f};
    geom.setupSphereODE(c, 2.5f);
    SCollisionResult slots[12];
    geom.setResultList(slots, 0, 12);
    std::vector<CBoundingVolumeNode*> near(400, nullptr);
    // A box round this sphere spans about 5.7 to 10.7 in x and -10.8 to -5.8 in z. That is 6 x 6
    // cells or 72 triangles, so the 400 slots are not exhausted.
    end = tree.root->intersectAABBCreateTriListList(geom.sweptBox, near.data(), near.data() + 400);
    // The return value only says that something was hit; the number of contacts is in resultCount.
    EXPECT_EQ(CBoundingVolumeNode::intersectTriListODE(&geom, near.data(), end), 1);
    ASSERT_GT(geom.resultCount, 0);
    for (int i = 0; i < geom.resultCount; ++i) EXPECT_EQ(slots[i].context.face, 0); // one face per leaf
}

// The world's room table: one room per soup (an empty soup gives a room
// without a tree), each with one collision part of ground type 10.
void setRooms(const std::vector<std::pair<CBoundingBox3D, std::vector<BvtTriangle>>>& rooms) {
    // Replaces the global room table, so gPortalSet must exist. Tests that call this in their own
    // process finish with clearRooms.
    gPortalSet->rooms.n(0);
    gPortalSet->rooms.n(static_cast<int>(rooms.size()));
    for (size_t i = 0; i < rooms.size(); ++i) {
        CRoom& room = gPortalSet->rooms[static_cast<int>(i)];
        room.bounds = rooms[i].first;
        // The part must exist before the tree is loaded, because the reader checks every face's
        // part against the room.
        room.allocGeometryMemory(0, 1);
        room.collisionParts[0].groundType = 10;
        load(room.bvt, buildBvtBlock(rooms[i].second), &room);
    }
}

void clearRooms() {
    // Comes before the rooms go, because the set tree's nodes point at the root nodes the rooms
    // own, and those roots point back to their parent.
    CBoundingVolumeNode::freeSetBVT();
    gPortalSet->rooms.n(0);
}

// With a single room the set root has a null first child, so the ray, box and collection calls
// below also check that each walk copes with a missing child.
TEST(BvtSetTreeTest, OneRoomHangsOnTheSecondChild) {
    // The first room has no tree and is left out.
    const CBoundingBox3D box{{0, -2, -6}, {6, 0, 0}};
    setRooms({{box, {}}, {box, lakeBed(6, 1.0f, 1, 8)}});
    CBoundingVolumeNode::buildSetBVT();
    CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    CRoom& room = gPortalSet->rooms[1];
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->child0.get(), nullptr);
    EXPECT_EQ(root->child1.get(), room.bvt.root);
    EXPECT_EQ(room.bvt.root->parent.get(), root);
    // Counts the rooms hung in the set tree, not triangle leaves: the room's own tree holds 72
    // triangles and so has several leaves.
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 1);
    bvt_setRoomPartFlagsToIgnore(0);
    CCollisionInfo q;
    q.setupRay({3, 5, -3}, {3, -5, -3});
    ASSERT_EQ(q.intersectBVT(root), 1);
    EXPECT_EQ(q.ownResult.context.groundType, 10); // the room's part reached the hit
    CCollisionInfo box3;
    box3.setupMovingSphere({3, 5, -3}, 0.5f, {0, -10, 0});
    // Calls the box walk directly, so that it too starts from the set root and has to cross into
    // the room's tree.
    EXPECT_EQ(root->intersectAABB(&box3, box3.sweptBox), 1);
    CBoundingVolumeNode* leaves[400];
    EXPECT_GT(root->intersectAABBCreateTriListList(box, leaves, leaves + 400) - leaves, 0);
    clearRooms();
    EXPECT_EQ(CBoundingVolumeNode::root, nullptr);
}

// The two rooms with trees have centres at x = 3 and x = 9, so the western one becomes the first
// child and the eastern one the second. The third shares the eastern box but has no tree; were it
// not left out, two rooms would have the same centre.
TEST(BvtSetTreeTest, RoomsSplitByTheirCentres) {
    const CBoundingBox3D west{{0, -2, -6}, {6, 0, 0}}, east{{6, -2, -6}, {12, 0, 0}};
    std::vector<BvtTriangle> far = lakeBed(6, 1.0f, 1, 9);
    // Moves the soup from x 0 to 6 over to x 6 to 12, to lie within the eastern room. The inner
    // loop takes each corner by reference, so the soup itself changes.
    for (BvtTriangle& t : far)
        for (auto& c : t.corner) c[0] += 6.0f;
    setRooms({{west, lakeBed(6, 1.0f, 1, 8)}, {east, far}, {east, {}}});
    CBoundingVolumeNode::buildSetBVT();
    CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    EXPECT_EQ(root->child0.get(), gPortalSet->rooms[0].bvt.root);
    EXPECT_EQ(root->child1.get(), gPortalSet->rooms[1].bvt.root);
    EXPECT_EQ(root->box.max.x, 12.0f);
    CCollisionInfo q;
    // At x = 9 only the eastern floor lies under the ray, so a hit shows that the walk reached the
    // second child.
    q.setupRay({9, 5, -3}, {9, -5, -3});
    ASSERT_EQ(q.intersectBVT(root), 1);
    EXPECT_GE(q.ownResult.point.x, 6.0f);
    clearRooms();
}

using BvtSetTreeDeathTest = ::testing::Test;

// Two rooms whose boxes share a centre.
void buildTwinRooms() {
    // Both rooms have their centre at (1, 1, 1), which leaves no axis along which to tell them
    // apart.
    const CBoundingBox3D box{{0, 0, 0}, {2, 2, 2}};
    setRooms({{box, lakeBed(1, 2.0f, 1, 1)}, {box, lakeBed(1, 2.0f, 1, 2)}});
    CBoundingVolumeNode::buildSetBVT();
}

// The rooms are set up in the child process that exits, so this process's room table is untouched
// and needs no clearing.
TEST(BvtSetTreeDeathTest, RoomsWithOneCentreCannotBeSplit) {
    EXPECT_EXIT(buildTwinRooms(), testing::ExitedWithCode(70), "Don't know how to split node");
}

} // namespace

namespace {

// The leaf cache: a destroyed geom frees its own entry and no other, an index
// beyond the cache names none, the geom keeps its index, and the set's reset
// frees every entry.
TEST(BvtLeafCacheTest, DestroyedGeomsAndTheSetResetFreeTheirEntries) {
    struct SCacheScope {
        // Runs on every way out of the test, so no entry keeps pointing at a geom made here.
        ~SCacheScope() { CBoundingVolumeNode::resetGeomCache(); }
    } scope;
    auto& cache = CBoundingVolumeNode::geomLeafCache;
    dxGeom* const neighbour = CreateSphere(nullptr, 1.0f);
    // Marks every entry as taken, so that any entry found free afterwards was freed by the step
    // under test.
    const auto takeAll = [&] {
        for (auto& entry : cache) entry.owner = neighbour;
    };
    const auto freeEntries = [&] {
        std::vector<int> free;
        for (int i = 0; i < CBoundingVolumeNode::kGeomLeafCacheSize; ++i)
            if (!cache[i].owner) free.push_back(i);
        return free;
    };
    struct Case {
        int index;
        std::vector<int> freed;
    };
    // The first, last and a middle entry, then the two indices just outside the range, -1 and
    // 1024, which must free nothing.
    const Case cases[] = {{0, {0}}, {1023, {1023}}, {517, {517}}, {-1, {}}, {1024, {}}};
    for (const Case& c : cases) {
        takeAll();
        dxGeom* g = CreateBox(nullptr, 1.0f, 2.0f, 3.0f);
        // The index is set by hand while the entry's owner is still the neighbour. The entry is
        // freed all the same: release goes by the geom's index and does not compare owners.
        g->leafCacheIndex = c.index;
        GeomDestroy(g);
        EXPECT_EQ(freeEntries(), c.freed) << "index " << c.index;
    }

    takeAll();
    neighbour->leafCacheIndex = 9;
    // Releasing clears the entry's owner but leaves the geom's index at 9, so an index alone does
    // not prove that the geom still holds that entry.
    CBoundingVolumeNode::releaseGeom(neighbour);
    EXPECT_EQ(freeEntries(), std::vector<int>{9});
    EXPECT_EQ(neighbour->leafCacheIndex, 9);
    // With -1 the geom names no entry, so destroying it leaves the cache alone.
    neighbour->leafCacheIndex = -1;
    GeomDestroy(neighbour);

    takeAll();
    gPortalSet->resetState();
    EXPECT_EQ(freeEntries().size(), static_cast<size_t>(CBoundingVolumeNode::kGeomLeafCacheSize));
}

TEST(BvtFuzzCorpus, ReplaysEverySeed) {
    // Seed files are written only when this variable names a directory. The replay below uses the
    // seeds built in memory and runs either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeBvtSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::bvtSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Made inside the loop, so each seed has its own deadline and its number appears in the
        // label.
        const testsupport::ReplayDeadline deadline("bvt seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runBvtFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                 seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace world_portbvt_test
