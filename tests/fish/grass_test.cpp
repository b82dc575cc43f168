// Weed patches: pieces dropped onto the world, the visible height window, the
// patch drawn above or under the water, rays of a flat patch, a patch losing
// every piece disabling itself, and the angler's patches keeping a piece
// whose ray misses.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "fish/grass.h"
#include "render/display_list.h"
#include "game/gameview.h"
#include "render/model.h"
#include "tests/support/prop_rig.h"
#include "tools/formats/test_lake.h"

namespace fish_grass_test {
namespace {

using Shape = testsupport::TestLakeShape;
constexpr const char* kWeed = "grass_test_weed.smf";

class WeedPatch : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerPropClasses();
        if (!gScratchMemory) initScratchMemory();
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        gRandomNumber = 4242u;
    }
    void TearDown() override {
        patch.reset();
        lake.reset();
    }
    // A patch of `count` pieces centred at `at`.
    CGrass& makePatch(const CVector& at, int count, const CVector& size = CVector(40, 10, 40)) {
        patch.reset();
        if (!CModelCache::findByName(kWeed)) {
            EXPECT_TRUE(testsupport::cacheBoxModel(kWeed, {-0.2f, 0, -0.2f}, {0.2f, 1, 0.2f}, false));
        }
        patch.emplace();
        std::strcpy(patch->name, "Weeds");
        patch->modelInstance.setModelName(kWeed);
        patch->pieceCount = count;
        patch->size = size;
        patch->setPos(&at, nullptr);
        EXPECT_TRUE(patch->setup(error, warnings)) << error.c_str();
        return *patch;
    }
    // Puts the pieces at these local places and drops them again.
    void placeAndDrop(const std::vector<CVector>& places) {
        patch->pieces.n(static_cast<int>(places.size()));
        for (size_t i = 0; i < places.size(); ++i) patch->pieces[static_cast<int>(i)].position = places[i];
        patch->rayCastPos();
    }
    std::optional<testsupport::CTestLake> lake;
    std::optional<CGrass> patch;
    DynamicString error;
    CStrList warnings;
};

TEST_F(WeedPatch, EveryPieceIsDroppedHalfAFootAboveTheGroundWithinThePatch) {
    CGrass& g = makePatch(CVector(0, 0, 100), 30);
    ASSERT_EQ(g.pieces.count, 30);
    EXPECT_EQ(g.actorFlags, 0x401u);
    EXPECT_EQ(g.boundingBox.min, CVector(-20, -0.1f, -20));
    EXPECT_EQ(g.boundingBox.max, CVector(20, 10.1f, 20));
    for (const CGrass::SGrass& piece : g.pieces) {
        EXPECT_LE(std::fabs(piece.position.x), 20.0f);
        EXPECT_LE(std::fabs(piece.position.z), 20.0f);
        EXPECT_NEAR(g.b2w(piece.position).y, Shape::kFloorHeight + 0.5f, 1e-4f);
        EXPECT_FALSE(piece.visible) << "19.5 ft down is below the default window";
    }
    EXPECT_EQ(g.visiblePieceCount, 0);
    EXPECT_TRUE(g.isEnabled());
}

TEST_F(WeedPatch, OnlyPiecesWithinTheHeightWindowAreVisible) {
    makePatch(CVector(0, 0, 0), 1);
    // On the bank: ground at -1 leaves a piece at -0.5 (above the window),
    // ground at -5.5 one at -5 (inside it).
    const float zAtMinusOne = Shape::kBankStart + 3.0f * 20.0f / 22.0f;
    const float zAtMinusFiveHalf = Shape::kBankStart + 7.5f * 20.0f / 22.0f;
    placeAndDrop({CVector(0, 0, zAtMinusOne), CVector(0, 0, zAtMinusFiveHalf)});
    ASSERT_EQ(patch->pieces.count, 2);
    EXPECT_NEAR(patch->b2w(patch->pieces[0].position).y, -0.5f, 1e-3f);
    EXPECT_NEAR(patch->b2w(patch->pieces[1].position).y, -5.0f, 1e-3f);
    EXPECT_FALSE(patch->pieces[0].visible);
    EXPECT_TRUE(patch->pieces[1].visible);
    EXPECT_EQ(patch->visiblePieceCount, 1);
}

TEST_F(WeedPatch, APlacedPatchLosesPiecesWithoutGroundInReachKeepingTheOthersInOrder) {
    // Standing 3 ft up over the shore, rays reach from 3.1 ft down to 10 ft
    // below that: the shore (2 ft) is in reach, the lake floor (-20 ft) is not.
    CGrass& g = makePatch(CVector(0, 3, -30), 1, CVector(4, 0.1f, 4));
    placeAndDrop({CVector(1, 0, 0), CVector(0, 0, 130), CVector(2, 0, 5), CVector(3, 0, 180)});
    ASSERT_EQ(g.pieces.count, 2);
    EXPECT_EQ(g.pieces[0].position.x, 1.0f);
    EXPECT_EQ(g.pieces[1].position.x, 2.0f);
    EXPECT_TRUE(g.isEnabled());
    // Over open water every piece goes, and the patch disables itself.
    placeAndDrop({CVector(0, 0, 130), CVector(5, 0, 150)});
    EXPECT_EQ(g.pieces.count, 0);
    EXPECT_FALSE(g.isEnabled());
}

TEST_F(WeedPatch, TheAnglersPatchKeepsAPieceWhoseRayMisses) {
    CGrass& g = makePatch(CVector(0, 3, -30), 1, CVector(4, 0.1f, 4));
    g.placementMode = CGrass::kPlacementFollowAngler;
    placeAndDrop({CVector(4, 0, 130), CVector(1, 0, 0)});
    ASSERT_EQ(g.pieces.count, 2);
    EXPECT_EQ(g.pieces[0].position, CVector(4, 0, 130)) << "kept where it was";
    EXPECT_NEAR(g.b2w(g.pieces[1].position).y, Shape::kShoreHeight + 0.5f, 1e-4f);
    EXPECT_TRUE(g.isEnabled());
}

TEST_F(WeedPatch, AFlatPatchRaysFromFiftyFeetAboveEachPieceDownToIt) {
    // Standing at the water, the shore 2 ft up lies on the ray; 3 ft up it does not.
    CGrass& g = makePatch(CVector(0, 0, -30), 1, CVector(4, 0, 4));
    ASSERT_EQ(g.pieces.count, 1);
    EXPECT_NEAR(g.b2w(g.pieces[0].position).y, Shape::kShoreHeight + 0.5f, 1e-4f);
    CGrass& high = makePatch(CVector(0, 3, -30), 1, CVector(4, 0, 4));
    EXPECT_EQ(high.pieces.count, 0);
    EXPECT_FALSE(high.isEnabled());
}

TEST_F(WeedPatch, ItIsDrawnOnlyOnItsSideOfTheWaterWithOneTransformPerVisiblePiece) {
    CGrass& g = makePatch(CVector(0, 0, 0), 1);
    const float zAtMinusFiveHalf = Shape::kBankStart + 7.5f * 20.0f / 22.0f;
    placeAndDrop({CVector(0, 0, zAtMinusFiveHalf), CVector(1, 0, zAtMinusFiveHalf), CVector(0, 0, -30)});
    ASSERT_EQ(g.visiblePieceCount, 2);
    struct Case {
        bool aboveWaterPatch;
        float cameraY;
        bool drawn;
    } cases[] = {{false, 0.0f, false},
                 {false, -1.0f, true},
                 {false, 5.0f, false},
                 {true, 0.0f, true},
                 {true, -1.0f, false}};
    for (const Case& c : cases) {
        g.aboveWater = c.aboveWaterPatch;
        ASSERT_NE(gMainView, nullptr);
        gMainView->position = CVector(0, c.cameraY, 0);
        CDisplayList list;
        const CDisplayListNode* node = g.addToDisplayList(list);
        EXPECT_EQ(node != nullptr, c.drawn) << c.aboveWaterPatch << " " << c.cameraY;
        EXPECT_EQ(list.instanceDepth, 0) << "the patch's transform is popped";
        if (!node) continue;
        auto* data = static_cast<SGrassDisplayListData*>(node->userData);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        EXPECT_EQ(data->patch, &g);
        ASSERT_EQ(data->count, 2);
        EXPECT_FLOAT_EQ(data->transforms()[1].m[12], 1.0f) << "the second visible piece's x";
        EXPECT_NE(data->meshes()[0], nullptr);
    }
    gMainView->position = CVector(0, 0, 0);
}

TEST_F(WeedPatch, ChangePosScattersThePiecesAgainAndDropsThem) {
    CGrass& g = makePatch(CVector(0, 0, 100), 10);
    const CVector first = g.pieces[0].position;
    const CVector moved(20, 0, 120);
    g.setPos(&moved, nullptr);
    g.changePos();
    EXPECT_EQ(g.scatters, 1);
    ASSERT_EQ(g.pieces.count, 10);
    EXPECT_NE(g.pieces[0].position.x, first.x);
    EXPECT_NEAR(g.b2w(g.pieces[0].position).y, Shape::kFloorHeight + 0.5f, 1e-4f);
}

} // namespace
} // namespace fish_grass_test
