// The display list's limits, flags and trivial rejection, and the slab tests
// of clip volumes.

#include <gtest/gtest.h>

#include "core/convex_polyhedron.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/baseview.h"
#include "core/clip_volume.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "sdk/host.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

#include <cmath>
#include <cstring>
#include <string>

namespace render_display_list_test {
namespace {

// Corners are taken as given, neither ordered nor checked, so a test can build an inverted box on
// purpose, as SlabTests does with min.x = 1 and max.x = -1.
CBoundingBox3D boxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    CBoundingBox3D b;
    b.min = {x0, y0, z0};
    b.max = {x1, y1, z1};
    return b;
}

// A default volume rejects nothing and an emptied one rejects everything; a box volume lies
// between the two and rejects only what falls wholly beyond one of its slabs.
TEST(ClipVolume, SlabTests) {
    CClipVolume all;
    EXPECT_FALSE(all.trivialRejectSphere(CVector(1e6f, 0, 0), 0.0f));
    CClipVolume empty;
    empty.setEmpty();
    EXPECT_TRUE(empty.trivialRejectSphere(CVector(0, 0, 0), 0.0f));
    // A box this wide straddles any ordinary slab around the origin, so the rejection has to come
    // from the volume being empty.
    EXPECT_TRUE(empty.trivialRejectBox(boxOf(-1e30f, -1, -1, 1e30f, 1, 1)));
    const CVector origin(0, 0, 0);
    EXPECT_TRUE(empty.trivialRejectPointList(1, &origin));

    CClipVolume unit;
    unit.setToBox(boxOf(-1, -1, -1, 1, 1, 1));
    // One slab bounds both sides of an axis, so the six faces of a box need only three.
    EXPECT_EQ(unit.slabCount, 3);
    struct Case {
        CVector centre;
        float radius;
        bool rejected;
    };
    // Only the nearest reach of the sphere counts. At x = 2.5 with radius 1 it is 1.5, beyond the
    // limit of 1; at x = 1.9 it is 0.9, inside. At y = -3 with radius 2 it is exactly -1, so a
    // sphere that just touches the slab is rejected.
    const Case spheres[] = {{{0, 0, 0}, 0.0f, false},
                            {{2.5f, 0, 0}, 1.0f, true},
                            {{1.9f, 0, 0}, 1.0f, false},
                            {{0, -3, 0}, 2.0f, true}};
    for (const Case& c : spheres)
        EXPECT_EQ(unit.trivialRejectSphere(c.centre, c.radius) != 0, c.rejected) << c.centre.x;
    // This box overlaps the volume from 0.5 to 1 on all three axes. The next one fits in y and z
    // but starts at x = 1.5, and one separating slab is enough to reject it.
    EXPECT_FALSE(unit.trivialRejectBox(boxOf(0.5f, 0.5f, 0.5f, 3, 3, 3)));
    EXPECT_TRUE(unit.trivialRejectBox(boxOf(1.5f, -1, -1, 3, 1, 1)));
    // Points split over both sides of a slab are not rejected by it.
    const CVector split[2] = {{-5, 0, 0}, {5, 0, 0}};
    // Neither point is inside the volume, so "not rejected" does not mean visible: a slab rejects
    // a list only when all its points are beyond the same side.
    EXPECT_FALSE(unit.trivialRejectPointList(2, split));
    // The first point is within the x slab and the second is not, but both have y above 1 (5 and
    // 2), so the y slab rejects the pair.
    const CVector above[2] = {{0, 5, 0}, {3, 2, 1}};
    EXPECT_TRUE(unit.trivialRejectPointList(2, above));
    CMatrix turn;
    turn.identity();
    // The box is given around its own origin and placed by the position. At x = 4 it covers 3 to
    // 5, clear of the volume; at x = 1.5 it covers 0.5 to 2.5 and overlaps it.
    EXPECT_TRUE(unit.trivialRejectOrientedBox(CVector(4, 0, 0), turn, boxOf(-1, -1, -1, 1, 1, 1)));
    EXPECT_FALSE(unit.trivialRejectOrientedBox(CVector(1.5f, 0, 0), turn, boxOf(-1, -1, -1, 1, 1, 1)));
    // Only x is inverted. The origin still lies within the flat y and z extents, so it is the x
    // slab that must turn it away.
    unit.setToBox(boxOf(1, 0, 0, -1, 0, 0)); // an empty box
    EXPECT_TRUE(unit.trivialRejectSphere(origin, 0.0f));
}

TEST(ClipVolume, SetupCollapsesParallelFaces) {
    CConvexPolyhedron box;
    box.setToBox(boxOf(-1, -2, -3, 1, 2, 3));
    CClipVolume v;
    ASSERT_EQ(v.setup(box), 1);
    EXPECT_EQ(v.slabCount, 3);
    // The narrowest slab comes first.
    EXPECT_NEAR(std::fabs(v.slabs[0].normal.x), 1.0f, 1e-6f);
    // The box is 2, 4 and 6 wide along x, y and z, so the x slab leads. Its normal may point
    // either way, hence the absolute value in the check before this one.
    EXPECT_NEAR(v.slabs[0].max - v.slabs[0].min, 2.0f, 1e-5f);
    // The sphere reaches down to z = 4, past the limit of 3. The next one, at y = 1.5 and z = 2.5,
    // is inside only if each slab kept its own width.
    EXPECT_TRUE(v.trivialRejectSphere(CVector(0, 0, 5), 1.0f));
    EXPECT_FALSE(v.trivialRejectSphere(CVector(0, 1.5f, 2.5f), 0.1f));
    // The same volume is set up again from a polyhedron without faces. Setup returns 0 and must
    // leave the volume empty: had the old slabs stayed, the origin would not be rejected.
    CConvexPolyhedron nothing;
    EXPECT_EQ(v.setup(nothing), 0);
    EXPECT_TRUE(v.trivialRejectSphere(CVector(0, 0, 0), 0.0f));
}

TEST(DisplayList, UserDataArena) {
    CDisplayList list;
    // One byte takes a whole 8-byte step of the arena, which is why the next block starts 8 bytes
    // on. A request for 0 bytes still returns the current position.
    uint8_t* first = static_cast<uint8_t*>(list.allocUserData(1));
    uint8_t* second = static_cast<uint8_t*>(list.allocUserData(0));
    EXPECT_EQ(second - first, 8);
    list.reset();
    // Each one-byte request takes 8 bytes, so this many fill the arena exactly, with nothing left
    // over.
    for (int i = 0; i < CDisplayList::kUserDataSize / 8; ++i) list.allocUserData(1);
    EXPECT_EQ(list.userDataUsed, CDisplayList::kUserDataSize);
    // The exit happens in a child process, so the list here is unchanged afterwards. The message
    // gives the rounded size, 8, not the 1 byte asked for.
    EXPECT_EXIT(list.allocUserData(1), testing::ExitedWithCode(host::kExitFatal),
                "CDisplayList::allocUserData - Can't allocate 8 more bytes");
    // Emptied first, so that the next exit is about the negative size and not about a full arena.
    list.reset();
    EXPECT_EXIT(list.allocUserData(-4), testing::ExitedWithCode(host::kExitFatal),
                "CDisplayList::allocUserData - Bad size -4");
}

TEST(DisplayList, InstanceDepthIsBounded) {
    CDisplayList list;
    CMatrix id;
    id.identity();
    for (int i = 0; i < CDisplayList::kMaxTransforms; ++i) list.instance(CVector(1, 0, 0), id);
    // Entry 0 is the base transform and entry n the result of n pushes, each adding 1 along x, so
    // entry 3 sits at x = 3.
    EXPECT_NEAR(list.instanceStack[3].extractTrans().x, 3.0f, 1e-6f);
    // Both forms of instance and translate push onto the same stack and share its limit. Each exit
    // runs in a child process, so the stack here is still full for the next check.
    EXPECT_EXIT(list.instance(CVector(1, 0, 0), id), testing::ExitedWithCode(host::kExitFatal),
                "transform stack overflow");
    CXForm xf;
    xf.identity();
    EXPECT_EXIT(list.instance(xf), testing::ExitedWithCode(host::kExitFatal), "transform stack overflow");
    EXPECT_EXIT(list.translate(CVector(1, 0, 0)), testing::ExitedWithCode(host::kExitFatal),
                "transform stack overflow");
    // Exactly as many pops as pushes succeed; the base transform itself cannot be popped.
    for (int i = 0; i < CDisplayList::kMaxTransforms; ++i) list.popInstance();
    EXPECT_EXIT(list.popInstance(), testing::ExitedWithCode(host::kExitFatal), "Nothing to pop");
}

TEST(DisplayList, InstancesComposeWithTheCurrentTransform) {
    // A quarter turn about Y, then a move along the turned frame's X: the
    // translation is rotated by the outer transform, the rotations multiply.
    CDisplayList list;
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0.0f, static_cast<float>(M_PI / 2), 0.0f));
    list.instance(CVector(10, 0, 0), turn);
    list.translate(CVector(1, 0, 0));
    CXForm local;
    local.setupLocalToParent(CVector(0, 2, 0), turn);
    list.instance(local);
    // The instance, the translation and the local transform are one push each, so the combined
    // result is in entry 3.
    const CXForm& top = list.instanceStack[3];
    // Both later moves go through the first turn only. The (0, 2, 0) move lies along the turn's
    // axis and comes out unchanged, so it is the (1, 0, 0) move that shows whether translations
    // are rotated.
    const CVector expected =
        CVector(10, 0, 0) + turn.xformB2I(CVector(1, 0, 0)) + turn.xformB2I(CVector(0, 2, 0));
    EXPECT_NEAR((top.extractTrans() - expected).length(), 0.0f, 1e-5f);
    // Two quarter turns: +X ends at -X.
    EXPECT_NEAR((top.rotate(CVector(1, 0, 0)) - CVector(-1, 0, 0)).length(), 0.0f, 1e-5f);
}

TEST(DisplayList, NodeRecord) {
    CDisplayList list;
    // Chosen for exact results: the centre is (2, 4, 5), the half size (1, 2, 2) and the radius
    // sqrt(1 + 4 + 4) = 3, so the checks can compare without a tolerance.
    const CBoundingBox3D box = boxOf(1, 2, 3, 3, 6, 7);
    int callerData = 5;
    // Without an instance: no transform, bit 0x8 added whatever the caller
    // passed, the caller's pointer kept for size 0.
    CDisplayListNode* plain = list.addNodeNoTrivialReject(box, nullptr, eDLOpaque, 0, &callerData);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags, eDLOpaque | eDLNoInstance);
    EXPECT_EQ(plain->position, CVector(0, 0, 0));
    CMatrix id;
    id.identity();
    // A comparison of bytes is stricter than one of values: a -0 in place of a 0 would fail here.
    EXPECT_EQ(std::memcmp(&plain->rotation, &id, sizeof id), 0);
    EXPECT_EQ(plain->centre, CVector(2, 4, 5));
    EXPECT_EQ(plain->halfSize, CVector(1, 2, 2));
    EXPECT_EQ(plain->radius, 3.0f);
    EXPECT_EQ(plain->sortBias, 0.0f);
    EXPECT_EQ(plain->lightingProbe, nullptr);
    EXPECT_EQ(plain->roomIndex, -1);
    EXPECT_EQ(plain->userData, &callerData);
    EXPECT_EQ(list.userDataUsed, 0);

    // Under an instance: its translation and rotation, the centre moved.
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0.0f, static_cast<float>(M_PI / 2), 0.0f));
    list.instance(CVector(100, 0, 0), turn);
    // Marks the slot before it is reused, to show that neither the reset nor the next add clears
    // the owner.
    plain->owner = &callerData;
    // The reset must also drop the instance pushed above. Were it still on the stack, the next one
    // would compose with it and the node's position would not be (100, 0, 0).
    list.reset();
    list.instance(CVector(100, 0, 0), turn);
    CDisplayListNode* copied = list.addNodeNoTrivialReject(box, nullptr, eDLTranslucent, 4, &callerData);
    // The node holds its own copy of the transform, so popping the instance before the node is
    // looked at changes nothing in it.
    list.popInstance();
    ASSERT_EQ(copied, plain) << "the table is reused after reset";
    EXPECT_EQ(copied->owner, &callerData) << "adding leaves the owner alone";
    EXPECT_EQ(copied->flags, eDLTranslucent);
    EXPECT_EQ(copied->position, CVector(100, 0, 0));
    // The rotation as the caller gave it (a zero may come back as -0).
    const CVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const CVector& a : axes) EXPECT_EQ(copied->rotation.xformB2I(a), turn.xformB2I(a));
    EXPECT_NEAR((copied->centre - (CVector(100, 0, 0) + turn.xformB2I(CVector(2, 4, 5)))).length(), 0.0f,
                1e-4f);
    EXPECT_EQ(copied->halfSize, CVector(1, 2, 2)) << "in the node's own space";
    EXPECT_NE(copied->userData, &callerData);
    EXPECT_EQ(*static_cast<int*>(copied->userData), 5);
    // The 4 bytes copied take 8 in the arena. The 20 asked for next round up to 24, which gives 8
    // + 24 = 32.
    EXPECT_EQ(list.userDataUsed, 8);
    // size > 0 without data: a fresh arena block.
    CDisplayListNode* block = list.addNodeNoTrivialReject(box, nullptr, eDLOpaque, 20, nullptr);
    EXPECT_EQ(block->userData, list.userData + 8);
    EXPECT_EQ(list.userDataUsed, 32);
}

TEST(DisplayList, TablesAreBounded) {
    CDisplayList list;
    const CBoundingBox3D box = boxOf(0, 0, 0, 1, 1, 1);
    for (int i = 0; i < CDisplayList::kMaxNodes; ++i)
        ASSERT_NE(list.addNodeNoTrivialReject(box, nullptr, eDLOpaque, 0, nullptr), nullptr) << i;
    // A full node table returns null, where a full arena or transform stack ends the program, so
    // callers have to check the result. Asking for 8 bytes here would show up in userDataUsed if
    // the data were allocated before the table was checked.
    EXPECT_EQ(list.addNodeNoTrivialReject(box, nullptr, eDLOpaque, 8, nullptr), nullptr);
    EXPECT_EQ(list.addNode(box, nullptr, eDLOpaque, 8, nullptr), nullptr);
    EXPECT_EQ(list.nodeCount, CDisplayList::kMaxNodes);
    EXPECT_EQ(list.userDataUsed, 0) << "a dropped node takes no user data";

    // The 2-D nodes have a table and a limit of their own: they still fit while the 3-D table is
    // full.
    for (int i = 0; i < CDisplayList::kMaxNodes2D; ++i)
        ASSERT_NE(list.addNode2D(nullptr, 0, nullptr), nullptr) << i;
    EXPECT_EQ(list.addNode2D(nullptr, 8, nullptr), nullptr);
    EXPECT_EQ(list.userDataUsed, 0);
    list.reset();
    EXPECT_EQ(list.nodeCount, 0);
    EXPECT_EQ(list.node2DCount, 0);
    EXPECT_NE(list.addNode2D(nullptr, 0, nullptr), nullptr);
}

TEST(DisplayList, AddNodeRejectsAndDrops) {
    CDisplayList list;
    // The visible volume lies inside the master volume, so a box between 5 and 10 along x is
    // unseen but can still cast a shadow into view.
    list.masterClipVolume.setToBox(boxOf(-10, -10, -10, 10, 10, 10));
    list.visibleVolume.setToBox(boxOf(-5, -5, -5, 5, 5, 5));
    struct Case {
        const char* what;
        CBoundingBox3D box;
        int flags;
        int kept; // -1: dropped
    };
    // Being unseen takes away the drawing bits, and being outside the master volume takes the
    // shadow bits too. The caster at x = 6 to 8 is past 5 but within 10, so it loses eDLOpaque and
    // keeps eDLCastsShadow. A node left with neither kind is dropped, and eDLFillLight alone does
    // not keep it.
    const Case cases[] = {
        {"seen", boxOf(-1, -1, -1, 1, 1, 1), eDLOpaque | eDLFillLight,
         eDLOpaque | eDLFillLight | eDLNoInstance},
        {"a caster outside the master volume, whatever its bits", boxOf(20, 0, 0, 22, 1, 1),
         eDLOpaque | eDLCastsShadow | eDLCheapShadowCaster, -1},
        {"a caster seen only by the light", boxOf(6, 0, 0, 8, 1, 1), eDLOpaque | eDLCastsShadow,
         eDLCastsShadow | eDLNoInstance},
        {"unseen, no shadow bit: its drawing bit is gone and it is dropped", boxOf(20, 0, 0, 22, 1, 1),
         eDLOpaque, -1},
        {"a cheap caster is kept without its drawing bits", boxOf(6, 0, 0, 8, 1, 1),
         eDLTranslucent | eDLCheapShadowCaster, eDLCheapShadowCaster | eDLNoInstance},
        {"nothing to draw", boxOf(-1, -1, -1, 1, 1, 1), eDLFillLight, -1},
    };
    for (const Case& c : cases) {
        // Only the count is cleared, which leaves the two volumes in place; a count of 0 after a
        // dropped case then shows that no slot was taken.
        list.nodeCount = 0;
        CDisplayListNode* node = list.addNode(c.box, nullptr, c.flags, 0, nullptr);
        if (c.kept < 0) {
            EXPECT_EQ(node, nullptr) << c.what;
            EXPECT_EQ(list.nodeCount, 0) << c.what;
        } else {
            ASSERT_NE(node, nullptr) << c.what;
            EXPECT_EQ(node->flags, c.kept) << c.what;
        }
    }
}

// Shared by the callbacks below, which are plain functions and have nowhere else to write. It must
// be cleared before each draw that is checked.
std::string sDrawLog;

// Appends the node's user data as text, so it suits only nodes that carry a terminated string, and
// only the first node of the list.
void logNode(SDisplayListCallbackInfo* info) {
    EXPECT_EQ(info->node, &info->displayList->nodes[0]);
    sDrawLog += static_cast<const char*>(info->node->userData);
}

// A chained callback's block: the chain record, then its own tag.
struct SBracketChain {
    // Must stay the first member: chainNodeCallback returns the start of the block as the chain
    // record, and the test casts that pointer to this struct.
    SDisplayListChainData chain;
    char open;
};

// While this runs, the node's user data is the chained block. The inner call gives the earlier
// callback its own pointer back, which is how logNode finds its "a", and then puts the block back
// for whoever reads the node next.
void bracketNode(SDisplayListCallbackInfo* info) {
    const auto* block = static_cast<const SBracketChain*>(info->node->userData);
    sDrawLog += block->open;
    block->chain.chain(info);
    EXPECT_EQ(info->node->userData, block) << "the chained pointer is restored";
    sDrawLog += ']';
}

void log2D(SDisplayListCallbackInfo2D* info) {
    EXPECT_EQ(info->displayList->view, info->view);
    sDrawLog += static_cast<const char*>(info->node->userData);
}

TEST(DisplayList, ChainedCallbacksAnd2DNodes) {
    CDisplayList list;
    static const char kNode[] = "a";
    list.addNodeNoTrivialReject(boxOf(0, 0, 0, 1, 1, 1), logNode, eDLOpaque, 0, kNode);
    const int before = list.userDataUsed;
    // The size covers the whole struct, so the tag lives in the same arena block as the chain
    // record. The call fills in only the record; the tag has to be set before drawing.
    auto* chained = reinterpret_cast<SBracketChain*>(
        list.chainNodeCallback(&list.nodes[0], bracketNode, static_cast<int>(sizeof(SBracketChain))));
    chained->open = '[';
    EXPECT_EQ(list.nodes[0].callback, bracketNode);
    EXPECT_EQ(list.nodes[0].userData, chained);
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 17 would become 24,
    // and 24 stays 24.
    EXPECT_EQ(list.userDataUsed - before, static_cast<int>((sizeof(SBracketChain) + 7) & ~size_t{7}));
    // A size below the chain record still gets the whole record.
    list.addNodeNoTrivialReject(boxOf(0, 0, 0, 1, 1, 1), nullptr, eDLOpaque, 0, nullptr);
    const int small = list.userDataUsed;
    list.chainNodeCallback(&list.nodes[1], bracketNode, 1);
    EXPECT_EQ(list.userDataUsed - small, static_cast<int>(sizeof(SDisplayListChainData)));
    // This node's block was made too small for a tag, so bracketNode must not run on it. Without a
    // callback the node adds nothing to the log.
    list.nodes[1].callback = nullptr;

    static const char kFirst[] = "x";
    char second[2] = {'y', 0};
    list.addNode2D(log2D, 0, kFirst);
    // Two bytes, so that the terminator is copied along with the letter and log2D can read the
    // copy as a string.
    CDisplayListNode2D* copy = list.addNode2D(log2D, 2, second);
    second[0] = 'z'; // the queued copy keeps what was given
    EXPECT_NE(copy->userData, second);
    CDisplayListNode2D* fresh = list.addNode2D(nullptr, 3, nullptr);
    // The 3 bytes take 8, so the newest block starts 8 bytes before the end of the used part.
    EXPECT_EQ(static_cast<uint8_t*>(fresh->userData) + 8, list.userData + list.userDataUsed);
    sDrawLog.clear();
    list.draw();
    EXPECT_EQ(sDrawLog, "[a]xy") << "3-D nodes first, then 2-D ones in the order added";
}

TEST(DisplayList, CheckSphereIgnoresItsFlags) {
    CDisplayList list;
    list.masterClipVolume.setToBox(boxOf(-10, -10, -10, 10, 10, 10));
    EXPECT_TRUE(list.checkSphere(CVector(0, 0, 0), 1.0f, 0));
    // The sphere reaches back to x = 9.5, inside the limit of 10. At x = 12 it reaches only 11 and
    // is rejected, with or without flags.
    EXPECT_TRUE(list.checkSphere(CVector(10.5f, 0, 0), 1.0f, 0));
    EXPECT_FALSE(list.checkSphere(CVector(12, 0, 0), 1.0f, eDLOpaque | eDLCastsShadow));
    EXPECT_FALSE(list.checkSphere(CVector(12, 0, 0), 1.0f, 0));
    // Moves the sphere from x = 12 to x = 2 before the test.
    list.translate(CVector(-10, 0, 0));
    EXPECT_TRUE(list.checkSphere(CVector(12, 0, 0), 1.0f, 0)) << "under the instance transform";
    list.popInstance();
    list.masterClipVolume.setEmpty();
    EXPECT_FALSE(list.checkSphere(CVector(0, 0, 0), 0.0f, 0));
}

TEST(DisplayList, CheckBoxAndMaterialFlags) {
    CDisplayList list;
    list.masterClipVolume.setToBox(boxOf(-10, -10, -10, 10, 10, 10));
    list.visibleVolume.setToBox(boxOf(-5, -5, -5, 5, 5, 5));
    const CBoundingBox3D inside = boxOf(-1, -1, -1, 1, 1, 1);
    // Past the visible limit of 5 but within the master limit of 10, so only the shadow bit
    // survives; the far box is outside both.
    const CBoundingBox3D shadowOnly = boxOf(6, 0, 0, 8, 1, 1);
    const CBoundingBox3D far = boxOf(20, 0, 0, 22, 1, 1);
    EXPECT_EQ(list.checkBox(inside, eDLOpaque | eDLCastsShadow), eDLOpaque | eDLCastsShadow);
    EXPECT_EQ(list.checkBox(shadowOnly, eDLOpaque | eDLCastsShadow), eDLCastsShadow);
    EXPECT_EQ(list.checkBox(far, eDLOpaque | eDLTranslucent | eDLCastsShadow | eDLFillLight), 0);
    EXPECT_EQ(list.checkBox(far, eDLOpaque | eDLFillLight), eDLFillLight); // no sphere test without 0x4
    // Under an instance transform the box moves with it.
    CMatrix id;
    id.identity();
    // Brings the far box from x = 20 to 22 down to 0 to 2, inside both volumes.
    list.instance(CVector(-20, 0, 0), id);
    EXPECT_EQ(list.checkBox(far, eDLOpaque), eDLOpaque);
    list.popInstance();

    CMaterial blendedUnlit, opaqueUnlit, opaqueLit;
    blendedUnlit.transparencyMode = CMaterialGen2::kAlphaBlended;
    blendedUnlit.flags = CMaterialGen2::kSelfIlluminated;
    opaqueUnlit.flags = CMaterialGen2::kSelfIlluminated;
    // The drawing bits add up over the materials, while eDLAllUnlit needs every one of them to be
    // unlit. The lit material in the second list therefore removes that bit and leaves the other
    // two. An empty list has nothing lit, so it gets eDLAllUnlit alone.
    CMaterial* both[2] = {&blendedUnlit, &opaqueUnlit};
    CMaterial* mixed[2] = {&blendedUnlit, &opaqueLit};
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(0, nullptr), eDLAllUnlit);
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(2, both), eDLOpaque | eDLTranslucent | eDLAllUnlit);
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(2, mixed), eDLOpaque | eDLTranslucent);
}

// --- scenes ----------------------------------------------------------------------------------

CDisplayListScene* sSceneSeen = nullptr;

// Keeps the scene of the latest call, so that the test can compare it once the draw has returned.
void noteScene(SDisplayListCallbackInfo* info) {
    sSceneSeen = info->scene;
}

TEST(DisplayListScene, ThreeScenesAreTakenInTurnAndResetWithTheList) {
    CDisplayList list;
    EXPECT_EQ(list.sceneCount, 0);
    CDisplayListScene* first = list.appendScene();
    EXPECT_EQ(first, &list.scenes[0]);
    // A scene taken again starts clean, whatever the last frame left in it.
    CDisplayListScene* second = list.appendScene();
    CActiveLightInfo light;
    second->type = CDisplayListScene::kTypeShadow;
    second->light = &light;
    second->count = 7;
    second->outdoorCamera = true;
    list.rttSceneCount = 1;
    list.sceneRenderList[0] = second;
    list.reset();
    EXPECT_EQ(list.sceneCount, 0);
    EXPECT_EQ(list.rttSceneCount, 0);
    EXPECT_EQ(list.sceneRenderList[0], nullptr);
    EXPECT_EQ(list.scenes[1].light, nullptr);
    list.appendScene();
    // Written while only the first scene is taken and with no reset afterwards, so the clean
    // values seen below must come from appendScene itself.
    list.scenes[1].count = 9;
    // Any non-null address will do; the pointer is only compared, never followed.
    list.scenes[1].mirrorGizmo = reinterpret_cast<CMirrorGizmo*>(&light);
    CDisplayListScene* again = list.appendScene();
    EXPECT_EQ(again, &list.scenes[1]);
    EXPECT_EQ(again->count, 0);
    EXPECT_EQ(again->mirrorGizmo, nullptr);
    EXPECT_EQ(again->type, 0);
    EXPECT_FALSE(again->outdoorCamera);
    list.appendScene();
    EXPECT_EQ(list.sceneCount, CDisplayList::kMaxScenes);
    // The count in the message includes the scene being asked for, 4 with three taken. The
    // brackets are escaped because the text is matched as a regular expression.
    EXPECT_EXIT(list.appendScene(), testing::ExitedWithCode(host::kExitFatal),
                "CDisplayList::appendScene - Too many scenes \\(4\\)");
}

TEST(DisplayListScene, TheViewsListStartsWithItsCameraSceneWhichCallbacksGet) {
    CDisplayList list;
    CBaseView view;
    view.setWindow(0, 0, 320, 240);
    view.createDisplayList(list);
    ASSERT_EQ(list.sceneCount, 2) << "the camera scene, then the outdoor light's";
    EXPECT_EQ(list.scenes[1].type, CDisplayListScene::kTypeShadow);
    const CDisplayListScene& scene = list.scenes[0];
    EXPECT_EQ(scene.type, CDisplayListScene::kTypeCamera);
    EXPECT_EQ(scene.view, &view);
    EXPECT_EQ(list.view, &view);
    EXPECT_EQ(scene.camera.winX2, 320.0f) << "the camera is the renderer's";
    list.addNodeNoTrivialReject(boxOf(0, 0, 0, 1, 1, 1), noteScene, eDLOpaque, 0, nullptr);
    // Cleared so that a scene noted by an earlier draw cannot pass the check.
    sSceneSeen = nullptr;
    list.draw();
    EXPECT_EQ(sSceneSeen, &list.scenes[0]);
}

// Looking along +x from room A: right is -z, up is +y.
constexpr CMatrix kLookAlongX{0, 0, 1, 0, 1, 0, -1, 0, 0};
// Level with the middle of the B-C window, which spans y 0 to 10 and z 15 to 25, and 75 feet in
// front of it.
const CVector kEye{5, 5, 20};

// Rooms A (the eye's), B and C in a row along x, D behind the eye. A-B share a
// wall-wide doorway; B-C a window 10 feet square straight ahead.
std::string threeRoomsAndOneBehind() {
    testsupport::SetDesc d;
    d.rooms.push_back(testsupport::makeFloorRoom("a", 0, 0, 4, 10, 0));
    d.rooms.push_back(testsupport::makeFloorRoom("b", 40, 0, 4, 10, 0));
    d.rooms.push_back(testsupport::makeFloorRoom("c", 80, 0, 4, 10, 0));
    d.rooms.push_back(testsupport::makeFloorRoom("d", -40, 0, 4, 10, 0));
    d.doorways.push_back({{{40, -1, 0}, {40, 20, 0}, {40, 20, 40}, {40, -1, 40}}, 0, 1});
    // The last two numbers of a doorway are the rooms it joins, here B and C. D gets no doorway at
    // all.
    d.doorways.push_back({{{80, 0, 15}, {80, 10, 15}, {80, 10, 25}, {80, 0, 25}}, 1, 2});
    constexpr int kDoor = static_cast<int>(0x80000000u);
    // Entries with the top bit set are doorways, the others rooms. D is listed although no doorway
    // leads to it, so its absence from the list cannot be what culls it.
    d.rooms[0].pvs = {1, 2, 3, kDoor | 0, kDoor | 1};
    return testsupport::buildSetFile(d);
}

// The portal set is global, so it is unloaded on both sides of a test: no rooms come in from an
// earlier test and none are left for a later one.
class SceneCullingTest : public testing::Test {
protected:
    void SetUp() override { gPortalSet->unload(); }
    void TearDown() override { gPortalSet->unload(); }
};

TEST_F(SceneCullingTest, NodesAreCulledByTheScenesOwnVisibilityPass) {
    const std::string set = threeRoomsAndOneBehind();
    CInStreamMemory in(set.data(), static_cast<int>(set.size()));
    DynamicString error;
    bool fatal = false;
    // The second step runs only if the first succeeds. The error text may be a null pointer, which
    // must not be streamed, hence the empty string in its place.
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error))
        << (error.c_str() ? error.c_str() : "");

    CDisplayList list;
    CDisplayListScene& scene = *list.appendScene();
    // The renderer's camera looks elsewhere: the scene culls with its own.
    CMini3D::setViewPosition(CVector(0, 0, 0));
    // The order matters: the camera is complete before the frustum is taken from it, the clip
    // volume is built from that frustum, and the visibility pass comes last.
    scene.camera.setWindow(0, 0, 640, 480);
    scene.camera.setProjection(0, 1, 1, 0.25f, 1000);
    scene.camera.setView(kEye, kLookAlongX);
    scene.setDefaultVisPos();
    scene.setDefaultClipRegion2D();
    CConvexPolyhedron frustum;
    scene.get3DClipVolumeFromViewFrustum(&frustum, false);
    scene.viewClipVolume.setup(frustum);
    scene.computeVisibility();
    // Every expectation below assumes the eye is in room A, so the test stops here if it is not.
    ASSERT_EQ(scene.cameraRoom, 0);

    // A box long along its own z; the swap turns it to run along world x.
    const CMatrix identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Exchanges x and z, which is the same in both directions, so it does not matter whether the
    // matrix maps from body to world or back.
    const CMatrix swapXZ{0, 0, 1, 0, 1, 0, 1, 0, 0};
    struct Case {
        const char* what;
        CVector centre;
        CVector halfSize;
        const CMatrix& rotation;
        bool outdoor;
        bool fastCulled;
        bool culled;
    };
    // Seen from the eye, the window's half width of 5 at distance 75 grows to about 6.3 at x =
    // 100, so z from about 13.7 to 26.3 shows there. A small box at z = 35 is hidden, while one
    // reaching from 15 to 55 is not. Turned along x, that box covers only z 34 to 36 and is hidden
    // over its whole length.
    const Case cases[] = {
        {"in C through the window", {100, 5, 20}, {1, 1, 1}, identity, false, false, false},
        {"in C beside the window", {100, 5, 35}, {1, 1, 1}, identity, false, false, true},
        {"beside the window, camera outdoors", {100, 5, 35}, {1, 1, 1}, identity, true, false, false},
        {"in D behind the eye", {-20, 5, 20}, {1, 1, 1}, identity, false, true, true},
        {"behind the eye, camera outdoors", {-20, 5, 20}, {1, 1, 1}, identity, true, true, true},
        {"in C reaching across the window", {100, 5, 35}, {1, 1, 20}, identity, false, false, false},
        {"the same box turned to run along x", {101, 5, 35}, {1, 1, 20}, swapXZ, false, false, true},
    };
    for (const Case& k : cases) {
        CDisplayListNode node{};
        node.centre = k.centre;
        node.halfSize = k.halfSize;
        // The radius of the sphere around the box, which no rotation changes: about 20 for the
        // long one, whichever way it is turned.
        node.radius = k.halfSize.length();
        node.rotation = k.rotation;
        // Set after the visibility pass, so it affects only the culling calls. With the camera
        // outdoors the window no longer hides the box beside it, but the box behind the eye is
        // still culled.
        scene.outdoorCamera = k.outdoor;
        // The fast test is the coarser one: it catches only the boxes behind the eye and lets
        // through those that the window hides, which the full test then culls.
        EXPECT_EQ(scene.cullNodeFast(node) != 0, k.fastCulled) << k.what;
        EXPECT_EQ(scene.cullNode(node) != 0, k.culled) << k.what;
    }
}

} // namespace
} // namespace render_display_list_test
