// Static props: flags exactly 1 (collision adds 4) whatever the level says,
// solid through the model's collision parts, the billboard turns and the
// shadow flag of the drawn node.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "actors/boxactor.h"
#include "actors/prop.h"
#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/strlist.h"
#include "physics/collision_kernel.h"
#include "render/display_list.h"
#include "tests/support/prop_rig.h"

namespace actors_prop_test {
namespace {

// Two equal boxes, 4 feet wide and 2 high, standing on their origin. The first has collision
// parts, the second has none.
constexpr const char* kRock = "prop_rock.smf";
constexpr const char* kBareRock = "prop_bare_rock.smf";

// Props on the test lake. Both models are in the cache before the lake is set up, and each test
// sets up its own props.
class Prop : public testsupport::PropLakeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::cacheBoxModel(kRock, {-2, 0, -2}, {2, 2, 2}, true));
        ASSERT_TRUE(testsupport::cacheBoxModel(kBareRock, {-2, 0, -2}, {2, 2, 2}, false));
        PropLakeTest::SetUp();
    }
    // Returns the prop before its set-up, so that flags can still be changed. parts decides
    // whether the set-up builds geoms from the model's collision parts.
    CProp* prop(const CVector& at, bool parts, const char* model = kRock) {
        CProp* p = make<CProp>("Rock", at);
        p->modelInstance.setModelName(model);
        p->useCollisionParts = parts;
        return p;
    }
};

// The set-up writes the flags anew instead of adding to them: from 0xFF it leaves 1, or 1 | 4 = 5
// with collision. The bounding box stays relative to the prop, unmoved by its place at (0, 20,
// 50).
TEST_F(Prop, FlagsAreExactlyDrawnWhateverTheLevelSaysAndCollisionAddsFour) {
    struct Case {
        bool parts;
        uint32_t before;
        uint32_t after;
    } cases[] = {{false, 0u, 1u}, {false, 0xFFu, 1u}, {true, 0u, 1u | 4u}, {true, 0xFFu, 1u | 4u}};
    for (const Case& c : cases) {
        CProp* p = prop(CVector(0, 20, 50), c.parts);
        p->actorFlags = c.before;
        ASSERT_TRUE(setup(p)) << error.c_str();
        EXPECT_EQ(p->actorFlags, c.after) << c.parts << " " << c.before;
        EXPECT_EQ(p->boundingBox.min, CVector(-2, 0, -2));
        EXPECT_EQ(p->boundingBox.max, CVector(2, 2, 2));
        EXPECT_EQ(p->geomContainer != nullptr, c.parts);
        // Set up again, the geoms are made anew, never twice.
        ASSERT_TRUE(setup(p)) << error.c_str();
        EXPECT_EQ(p->geomContainer ? p->geomContainer->getGeomCount() : 0, c.parts ? 1 : 0);
    }
    // Collision parts asked of a model without any fail the set-up.
    CProp* bare = prop(CVector(0, 20, 50), true, kBareRock);
    // The same bare model would pass without the parts; a model that can't be found fails even
    // then.
    EXPECT_FALSE(setup(bare));
    EXPECT_STREQ(error.c_str(), "Must have at least one geom");
    CProp* missing = prop(CVector(0, 20, 50), false, "no_such_rock.smf");
    EXPECT_FALSE(setup(missing));
}

TEST_F(Prop, CollisionPartsHoldABoxUpAndFollowTheProp) {
    CProp* p = prop(CVector(0, 20, 50), true);
    ASSERT_TRUE(setup(p)) << error.c_str();
    dxGeom* g = p->geomContainer->getSingleGeom();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GeomGetActor(g), p);
    EXPECT_EQ(GeomGetBody(g), nullptr) << "static";
    EXPECT_EQ(g->categoryBits, 4u);
    EXPECT_EQ(g->collideBits, 0x50D6u);
    // The part reaches from 0 to 2 above the prop at y = 20, so its centre is at 21.
    EXPECT_FLOAT_EQ(GeomGetPosition(g)[1], 21.0f) << "the part's centre";
    // The crate uses the same model, whose origin is at its base. It falls from 25 and comes to
    // rest with its origin on the rock's top, 20 + 2 = 22.
    CBoxActor* box = make<CBoxActor>("Crate", CVector(0, 25, 50));
    box->modelInstance.setModelName(kRock);
    ASSERT_TRUE(setup(box)) << error.c_str();
    box->startProcessing();
    for (int frame = 0; frame < 30; ++frame) testsupport::CPropLake::step();
    EXPECT_NEAR(box->pos.get().y, 22.0f, 0.2f) << "on the rock's top";
    // Stopped before the rock is moved away from under it.
    box->stopProcessing(eStopProcessingDisabled);

    const CVector moved(30, 20, 50);
    p->setPos(&moved, nullptr);
    // g is still the geom from the first set-up: setPos carries it along and no second set-up is
    // needed.
    EXPECT_FLOAT_EQ(GeomGetPosition(g)[0], 30.0f);
    // Queries meet the collision meshes there, and nothing beside them.
    CCollisionInfo hit;
    hit.setupRay(CVector(30, 30, 50), CVector(30, 10, 50));
    EXPECT_TRUE(p->collideWithMe(hit));
    CCollisionInfo miss;
    // The moved rock ends at x = 32, so a ray at 33 passes it.
    miss.setupRay(CVector(33, 30, 50), CVector(33, 10, 50));
    EXPECT_FALSE(p->collideWithMe(miss));
}

// Bit 2 turns the heading, bit 4 the pitch, and either one drops the bank of 0.3. With the camera
// 10 feet up and 10 along z the pitch is 45 degrees, negative because looking up is negative. No
// set-up is needed, as the turn uses just position, angles and camera.
TEST_F(Prop, BillboardBitsTurnThePropTowardsTheCameraWithoutBank) {
    CProp* p = prop(CVector(0, 0, 50), false);
    const CEulerAngles own(0.2f, 0.7f, 0.3f);
    p->setPosEulerAngles(nullptr, &own);
    constexpr float kHalfPi = 1.5707964f;
    struct Case {
        uint32_t flags;
        CVector camera;
        CEulerAngles expected;
    } cases[] = {
        {0u, {10, 0, 50}, own},                        // no bits: as placed
        {1u, {10, 0, 50}, own},                        // the shadow bit turns nothing
        {2u, {10, 0, 50}, {0.2f, kHalfPi, 0.0f}},      // heading to the camera, own pitch
        {4u, {0, 10, 60}, {-0.78539819f, 0.7f, 0.0f}}, // pitch to the camera, own heading
        {6u, {0, 10, 50}, {-kHalfPi, 0.0f, 0.0f}},     // camera straight above
        {6u, {0, 0, 50}, own},                         // camera at the prop: its own angles
    };
    for (const Case& c : cases) {
        p->propFlags = c.flags;
        const CMatrix got = p->drawingOrientation(c.camera);
        CMatrix want;
        // Matrices are compared instead of angles, since different angles can describe the same
        // orientation, above all when looking straight up.
        want.genMatrix(c.expected);
        const float g[9] = {got.m0, got.m1, got.m2, got.m3, got.m4, got.m5, got.m6, got.m7, got.m8};
        const float w[9] = {want.m0, want.m1, want.m2, want.m3, want.m4, want.m5, want.m6, want.m7, want.m8};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(g[i], w[i], 1e-5f) << "flags " << c.flags << " element " << i;
    }
}

// Bit 1 of propFlags becomes bit 4 of the node's flags. A prop out of view gets no node, whatever
// its shadow bit says.
TEST_F(Prop, TheShadowBitDecidesTheNodesShadowFlag) {
    CProp* p = prop(CVector(0, 0, 0), false);
    ASSERT_TRUE(setup(p)) << error.c_str();
    struct Case {
        uint32_t propFlags;
        bool visible;
        bool drawn;
        bool shadow;
    } cases[] = {{0u, true, true, false}, {1u, true, true, true}, {1u, false, false, false}};
    for (const Case& c : cases) {
        p->propFlags = c.propFlags;
        CDisplayList list;
        CBoundingBox3D volume;
        // The shifted volume spans 90 to 110 on each axis and so misses the prop at the origin.
        const CVector offset = c.visible ? CVector(0, 0, 0) : CVector(100, 100, 100);
        volume.min = CVector(-10, -10, -10) + offset;
        volume.max = CVector(10, 10, 10) + offset;
        list.masterClipVolume.setToBox(volume);
        list.visibleVolume.setToBox(volume);
        CDisplayListNode* node = p->addToDisplayList(list);
        // Checked with and without a node: the early way out must also leave the instance depth
        // balanced.
        EXPECT_EQ(list.instanceDepth, 0);
        ASSERT_EQ(node != nullptr, c.drawn) << c.propFlags << " " << c.visible;
        if (node) {
            EXPECT_EQ((node->flags & 4) != 0, c.shadow) << c.propFlags;
        }
    }
}

} // namespace
} // namespace actors_prop_test
