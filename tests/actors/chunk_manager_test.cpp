// The engine's debris chunks: the pool, the per-model lists and the hand-over
// of each chunk taken to the world's debris; and the global wind's gusts.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actors/chunk_manager.h"
#include "actors/wind_actor.h"
#include "core/mathutil.h"
#include "render/model.h"

namespace actors_chunk_manager_test {
namespace {

// Holds the arguments of one launch call, copied by value, so they can be checked after the call
// has returned. Only the chunk itself is kept as a pointer.
struct SHandOver {
    CModelChunk* chunk;
    CVector position, velocity, size;
    CEulerAngles orientation;
};
std::vector<SHandOver> gHandedOver;
// Compared by address and count only; the chunks pointed to are not read through this list.
std::vector<CModelChunk*> gReleased;

void recordHandOver(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                    const CVector& velocity, const CVector& size) {
    // The handler gets orientation before velocity, but the struct keeps it last, so the braces
    // reorder the arguments. Position, velocity and size share one type, and swapping them would
    // still compile.
    gHandedOver.push_back({chunk, position, velocity, size, orientation});
}

class ChunkPoolTest : public testing::Test {
protected:
    void SetUp() override {
        // The handlers are globals shared with the rest of the program, so the old ones are kept
        // for TearDown to put back.
        saved = gChunkLaunchHandler;
        savedRelease = gChunkReleaseHandler;
        gChunkLaunchHandler = recordHandOver;
        gChunkReleaseHandler = [](CModelChunk* chunk) { gReleased.push_back(chunk); };
        // Both records outlive a single test; without clearing, the counts below would include
        // earlier tests.
        gHandedOver.clear();
        gReleased.clear();
        gChunks->init();
        model.allocMemory(2, 0, 0, 0, 1, 0);
        // The boxes measure 2 x 0.5 x 1 and 0.25 x 3 x 0.5. They differ on each axis, so a size
        // handed over tells which part it came from.
        model.parts[0].mesh->box = {{-1, 0, -0.5f}, {1, 0.5f, 0.5f}};
        model.parts[1].mesh->box = {{0, 0, 0}, {0.25f, 3, 0.5f}};
    }
    void TearDown() override {
        // Runs before the pool goes and while the recording handlers are still set; the list
        // member itself is destroyed only after TearDown.
        list.empty();
        gChunks->kill();
        gChunkLaunchHandler = saved;
        gChunkReleaseHandler = savedRelease;
    }
    void (*saved)(CModelChunk*, const CVector&, const CEulerAngles&, const CVector&,
                  const CVector&) = nullptr;
    void (*savedRelease)(CModelChunk*) = nullptr;
    CModel model;
    CChunkList list;
};

TEST_F(ChunkPoolTest, AChunkTakenIsHandedToTheWorldWithItsPartsSize) {
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize);
    // The return value is the number of chunks taken. Before setup the list has no model, so it is
    // 0 and the launch handler isn't called.
    EXPECT_EQ(list.addChunk(0, CVector(1, 2, 3), CEulerAngles(0, 0, 0), CVector(0, 5, 0), 10), 0)
        << "no model";
    EXPECT_TRUE(gHandedOver.empty());
    list.setup(&model);
    EXPECT_EQ(list.addChunk(1, CVector(1, 2, 3), CEulerAngles(0.5f, 0, 0), CVector(0, 5, 0), 10), 1);
    ASSERT_EQ(gHandedOver.size(), 1u);
    const SHandOver& h = gHandedOver[0];
    EXPECT_EQ(h.chunk, list.getHead());
    // Size is max minus min of part 1's box. These values are exact in binary, so plain equality
    // holds.
    EXPECT_EQ(h.size.x, 0.25f);
    EXPECT_EQ(h.size.y, 3.0f);
    EXPECT_EQ(h.size.z, 0.5f);
    EXPECT_EQ(h.velocity.y, 5.0f);
    EXPECT_EQ(h.orientation.pitch, 0.5f);
    EXPECT_EQ(h.chunk->part, 1);
    EXPECT_EQ(h.chunk->position.z, 3.0f);
    // The list's sphere comes from its first chunk: the largest side.
    EXPECT_EQ(list.sphereRadius, 3.0f);
    EXPECT_EQ(list.sphereCentre.x, 1.0f);
    // Part 0's largest side is 2, so a sphere taken from this second chunk would no longer have
    // radius 3.
    list.addChunk(0, CVector(9, 9, 9), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 10);
    EXPECT_EQ(list.sphereRadius, 3.0f) << "kept from the first";
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize - 2);
}

TEST_F(ChunkPoolTest, LifetimesRunOutIntoThePoolAndAnEmptyPoolRefuses) {
    list.setup(&model);
    list.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 0.5f);
    list.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 1.0f);
    // The lifetimes go from 0.5 and 1.0 to 0 and 0.5: the first chunk returns to the pool, the
    // second stays for two more steps of 0.25.
    gChunks->process(0.5f);
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize - 1) << "a lifetime of 0 is over";
    gChunks->process(0.25f);
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize - 1);
    gChunks->process(0.25f);
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize);
    EXPECT_EQ(list.getHead(), nullptr);
    for (int i = 0; i < CChunkManager::kPoolSize; ++i)
        ASSERT_EQ(list.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5), 1) << i;
    EXPECT_EQ(list.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5), 0);
    // The two early chunks plus a full pool; the refused request reached no handler.
    EXPECT_EQ(gHandedOver.size(), static_cast<size_t>(CChunkManager::kPoolSize + 2));
    gChunks->reset();
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize);
}

TEST_F(ChunkPoolTest, APartTheModelLacksTakesNothingAndEveryReturnEndsTheWorldsFlight) {
    list.setup(&model);
    struct Row {
        int part;
        int taken;
    };
    // Two parts and no collision parts: 0 and 1 exist.
    for (const Row& r : {Row{-1, 0}, Row{0, 1}, Row{1, 1}, Row{2, 0}}) {
        const int before = gChunks->freeChunkCount();
        EXPECT_EQ(list.addChunk(r.part, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 1),
                  r.taken)
            << r.part;
        // The pool must shrink by exactly the number reported, so a refused part costs no chunk.
        EXPECT_EQ(before - gChunks->freeChunkCount(), r.taken) << r.part;
    }
    ASSERT_EQ(gHandedOver.size(), 2u);
    ASSERT_TRUE(gReleased.empty());
    // Running out, emptied, destroyed: each chunk leaves the world once.
    CModelChunk* first = list.getHead();
    // Both chunks were given a lifetime of 1, so this single step ends them together, the list's
    // head first.
    gChunks->process(1.0f);
    EXPECT_EQ(gReleased.size(), 2u);
    EXPECT_EQ(gReleased[0], first);
    {
        CChunkList other;
        other.setup(&model);
        other.addChunk(0, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5);
        other.addChunk(1, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5);
        // A chunk of the fixture's list is out at the same time, to show that destroying the other
        // list returns only its own two.
        list.addChunk(1, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5);
        EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize - 3);
    }
    EXPECT_EQ(gReleased.size(), 4u) << "the destroyed list's two";
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize - 1);
    gChunks->reset();
    EXPECT_EQ(gReleased.size(), 5u);
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize);
    // kill frees the pool and leaves the lists chained and empty; a new start-up refills it.
    list.addChunk(1, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5);
    gChunks->kill();
    EXPECT_EQ(gChunks->freeChunkCount(), 0);
    EXPECT_EQ(list.getHead(), nullptr);
    // The list still has its model here; it is the pool without chunks that makes this 0.
    EXPECT_EQ(list.addChunk(1, CVector(0, 0, 0), CEulerAngles(0, 0, 0), CVector(0, 0, 0), 5), 0);
    gChunks->init();
    EXPECT_EQ(gChunks->freeChunkCount(), CChunkManager::kPoolSize);
}

TEST(WindTest, AGustKeepsTheDirectionAndDrawsItsStrengthBetweenTheMagnitudes) {
    CWindActor wind;
    wind.process(1.0f / 30.0f);
    EXPECT_EQ(wind.force.lengthSq(), 0.0f) << "no wind without a magnitude";
    wind.setHeading(90);
    wind.setMagnitudeMax(4);
    wind.setMagnitudeMin(2);
    // Seeds the engine's generator and the local copy alike. Each process call must draw exactly
    // one number, or the two fall out of step.
    gRandomNumber = 777;
    uint32_t seed = 777;
    for (int i = 0; i < 20; ++i) {
        wind.process(1.0f / 30.0f);
        // Unsigned arithmetic wraps by definition, and the mask keeps the low 31 bits.
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // Dividing by 2 to the 31st gives a fraction from 0 to 1, scaled onto the range 2 to 4: a
        // seed of 1073741824 would give 3.
        const float expected = 2.0f + 2.0f * static_cast<float>(seed) / 2147483648.0f;
        EXPECT_NEAR(wind.force.length(), expected, 1e-4f) << i;
        // A heading of 90 lies along +x, so x over the length is 1. The strength is at least 2, so
        // the division never meets zero.
        EXPECT_NEAR(wind.force.x / wind.force.length(), 1.0f, 1e-5f) << "along the heading";
    }
}

} // namespace
} // namespace actors_chunk_manager_test
