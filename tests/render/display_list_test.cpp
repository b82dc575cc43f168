// The display list's limits, flags and trivial rejection, and the slab tests
// of clip volumes.

#include <gtest/gtest.h>

#include "core/convex_polyhedron.h"
#include "render/clip_volume.h"
#include "render/display_list.h"
#include "render/material.h"
#include "sdk/host.h"

#include <cmath>

namespace {

CBoundingBox3D boxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
    CBoundingBox3D b;
    b.min = {x0, y0, z0};
    b.max = {x1, y1, z1};
    return b;
}

} // namespace

TEST(ClipVolume, SlabTests) {
    CClipVolume all;
    EXPECT_FALSE(all.trivialRejectSphere(CVector(1e6f, 0, 0), 0.0f));
    CClipVolume empty;
    empty.setEmpty();
    EXPECT_TRUE(empty.trivialRejectSphere(CVector(0, 0, 0), 0.0f));
    EXPECT_TRUE(empty.trivialRejectBox(boxOf(-1e30f, -1, -1, 1e30f, 1, 1)));
    const CVector origin(0, 0, 0);
    EXPECT_TRUE(empty.trivialRejectPointList(1, &origin));

    CClipVolume unit;
    unit.setToBox(boxOf(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(unit.slabCount, 3);
    struct Case {
        CVector centre;
        float radius;
        bool rejected;
    };
    const Case spheres[] = {{{0, 0, 0}, 0.0f, false},
                            {{2.5f, 0, 0}, 1.0f, true},
                            {{1.9f, 0, 0}, 1.0f, false},
                            {{0, -3, 0}, 2.0f, true}};
    for (const Case& c : spheres)
        EXPECT_EQ(unit.trivialRejectSphere(c.centre, c.radius) != 0, c.rejected) << c.centre.x;
    EXPECT_FALSE(unit.trivialRejectBox(boxOf(0.5f, 0.5f, 0.5f, 3, 3, 3)));
    EXPECT_TRUE(unit.trivialRejectBox(boxOf(1.5f, -1, -1, 3, 1, 1)));
    // Points split over both sides of a slab are not rejected by it.
    const CVector split[2] = {{-5, 0, 0}, {5, 0, 0}};
    EXPECT_FALSE(unit.trivialRejectPointList(2, split));
    const CVector above[2] = {{0, 5, 0}, {3, 2, 1}};
    EXPECT_TRUE(unit.trivialRejectPointList(2, above));
    CMatrix turn;
    turn.identity();
    EXPECT_TRUE(unit.trivialRejectOrientedBox(CVector(4, 0, 0), turn, boxOf(-1, -1, -1, 1, 1, 1)));
    EXPECT_FALSE(unit.trivialRejectOrientedBox(CVector(1.5f, 0, 0), turn, boxOf(-1, -1, -1, 1, 1, 1)));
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
    EXPECT_NEAR(v.slabs[0].max - v.slabs[0].min, 2.0f, 1e-5f);
    EXPECT_TRUE(v.trivialRejectSphere(CVector(0, 0, 5), 1.0f));
    EXPECT_FALSE(v.trivialRejectSphere(CVector(0, 1.5f, 2.5f), 0.1f));
    CConvexPolyhedron nothing;
    EXPECT_EQ(v.setup(nothing), 0);
    EXPECT_TRUE(v.trivialRejectSphere(CVector(0, 0, 0), 0.0f));
}

TEST(DisplayList, UserDataArena) {
    CDisplayList list;
    uint8_t* first = static_cast<uint8_t*>(list.allocUserData(1));
    uint8_t* second = static_cast<uint8_t*>(list.allocUserData(0));
    EXPECT_EQ(second - first, 8);
    list.reset();
    for (int i = 0; i < CDisplayList::kUserDataSize / 8; ++i) list.allocUserData(1);
    EXPECT_EQ(list.userDataUsed, CDisplayList::kUserDataSize);
    EXPECT_EXIT(list.allocUserData(1), testing::ExitedWithCode(host::kExitFatal),
                "CDisplayList::allocUserData - Can't allocate 8 more bytes");
    list.reset();
    EXPECT_EXIT(list.allocUserData(-4), testing::ExitedWithCode(host::kExitFatal),
                "CDisplayList::allocUserData - Bad size -4");
}

TEST(DisplayList, InstanceDepthIsBounded) {
    CDisplayList list;
    CMatrix id;
    id.identity();
    for (int i = 0; i < CDisplayList::kMaxTransforms; ++i) list.instance(CVector(1, 0, 0), id);
    EXPECT_NEAR(list.transformStack[3].extractTrans().x, 3.0f, 1e-6f);
    EXPECT_EXIT(list.instance(CVector(1, 0, 0), id), testing::ExitedWithCode(host::kExitFatal),
                "transform stack overflow");
    for (int i = 0; i < CDisplayList::kMaxTransforms; ++i) list.popInstance();
    EXPECT_EXIT(list.popInstance(), testing::ExitedWithCode(host::kExitFatal), "Nothing to pop");
}

TEST(DisplayList, CheckBoxAndMaterialFlags) {
    CDisplayList list;
    list.masterClipVolume.setToBox(boxOf(-10, -10, -10, 10, 10, 10));
    list.visibleVolume.setToBox(boxOf(-5, -5, -5, 5, 5, 5));
    const CBoundingBox3D inside = boxOf(-1, -1, -1, 1, 1, 1);
    const CBoundingBox3D shadowOnly = boxOf(6, 0, 0, 8, 1, 1);
    const CBoundingBox3D far = boxOf(20, 0, 0, 22, 1, 1);
    EXPECT_EQ(list.checkBox(inside, eDLOpaque | eDLCastsShadow), eDLOpaque | eDLCastsShadow);
    EXPECT_EQ(list.checkBox(shadowOnly, eDLOpaque | eDLCastsShadow), eDLCastsShadow);
    EXPECT_EQ(list.checkBox(far, eDLOpaque | eDLTranslucent | eDLCastsShadow | eDLFillLight), 0);
    EXPECT_EQ(list.checkBox(far, eDLOpaque | eDLFillLight), eDLFillLight); // no sphere test without 0x4
    // Under an instance transform the box moves with it.
    CMatrix id;
    id.identity();
    list.instance(CVector(-20, 0, 0), id);
    EXPECT_EQ(list.checkBox(far, eDLOpaque), eDLOpaque);
    list.popInstance();

    CMaterial blendedUnlit, opaqueUnlit, opaqueLit;
    blendedUnlit.transparencyMode = CMaterialGen2::kAlphaBlended;
    blendedUnlit.flags = CMaterialGen2::kSelfIlluminated;
    opaqueUnlit.flags = CMaterialGen2::kSelfIlluminated;
    CMaterial* both[2] = {&blendedUnlit, &opaqueUnlit};
    CMaterial* mixed[2] = {&blendedUnlit, &opaqueLit};
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(0, nullptr), eDLAllUnlit);
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(2, both), eDLOpaque | eDLTranslucent | eDLAllUnlit);
    EXPECT_EQ(CDisplayList::getFlagsForMaterials(2, mixed), eDLOpaque | eDLTranslucent);
}
