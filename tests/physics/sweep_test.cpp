// Sweep and prune: keys, pairs against a brute-force overlap test, the
// quadtree, the anchors, broadphase islands and the fixed limits.
#include "core/mathutil.h"
#include "physics/collision_std.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "world/portal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace physics_sweep_test {
namespace {

// Sets up the global sweep structure over bounds of -100 to 100 on each axis, and keeps the geoms
// a test makes so that they can be destroyed at the end. Geoms from box() are in no space and
// enter the sweep only when a test adds them.
struct SweepFixture : ::testing::Test {
    dxWorld* w = WorldCreate();
    std::vector<dxGeom*> geoms;
    // Member initialisers run before the constructor's body, so this holds the bounds as they were
    // before they are overwritten there.
    CBoundingBox3D savedBounds = gPortalSet->bounds;

    SweepFixture() {
        gPortalSet->bounds.min = CVector(-100, -100, -100);
        gPortalSet->bounds.max = CVector(100, 100, 100);
        gSweepObjects->init();
        gSweepObjects->reset();
        gSweepObjects->initQuadtree();
    }
    ~SweepFixture() override {
        // The sweep is emptied first, so that it holds no geom when the geoms are destroyed. The
        // bodies are not destroyed one by one but left to the world.
        gSweepObjects->reset();
        gSweepObjects->freeQuadtree();
        for (dxGeom* g : geoms) GeomDestroy(g);
        WorldDestroy(w);
        gPortalSet->bounds = savedBounds;
    }
    // A box geom of its own body (asleep unless woken), centred at p.
    dxGeom* box(float x, float y, float z, float size = 2.0f, bool withBody = true) {
        dxGeom* g = CreateBox(nullptr, size, size, size);
        if (withBody) GeomSetBody(g, BodyCreate(w));
        GeomSetPosition(g, x, y, z);
        g->recomputeAABB();
        geoms.push_back(g);
        return g;
    }
    void add(dxGeom* g) { gSweepObjects->addObject(g); }
    // The geom must have been added already, as its sweepIndex selects the record to update. The
    // box is recomputed first because updateObject is given the box and not the geom.
    void moveTo(dxGeom* g, float x, float y, float z) {
        GeomSetPosition(g, x, y, z);
        g->recomputeAABB();
        gSweepObjects->multiBody.updateObject(g->sweepIndex, g->aabb);
    }
    // Walks the pairs filed under a's id and looks for b's id on the other side, so both geoms
    // must be registered.
    bool paired(dxGeom* a, dxGeom* b) {
        CPairManager& pm = gSweepObjects->multiBody.pairs;
        for (SPairElem* e = pm.getFirstPairElem(a->sweepIndex); e; e = pm.getNextPairElem(a->sweepIndex, e))
            if (e->other(a->sweepIndex) == b->sweepIndex) return true;
        return false;
    }
};

TEST(SweepKeys, OrderAndRoundTrip) {
    // The keys must rise strictly with the values. The two zeros are equal as floats, yet -0.0 has
    // to get the smaller key.
    const float values[] = {-1e30f, -2.0f, -1.0f, -0.5f, -0.0f, 0.0f, 1e-30f, 0.5f, 2.0f, 1e30f};
    for (size_t i = 0; i + 1 < std::size(values); ++i)
        EXPECT_LT(encodeFloat(values[i]), encodeFloat(values[i + 1])) << values[i];
    // Compares bits, since a float comparison would let -0.0 come back as 0.0.
    for (float v : values)
        EXPECT_EQ(std::bit_cast<uint32_t>(decodeFloat(encodeFloat(v))), std::bit_cast<uint32_t>(v));
}

using Sweep = SweepFixture;

TEST_F(Sweep, PairsMatchBruteForceUnderRandomMoves) {
    // A fixed seed gives the same moves on every run, so a failing step can be reproduced.
    gRandomNumber = 2026;
    auto rnd = [](float lo, float hi) { return fRand(lo, hi); };
    std::vector<dxGeom*> live;
    auto addSome = [&](int n) {
        std::vector<dxGeom*> batch;
        for (int i = 0; i < n; ++i) {
            dxGeom* g = box(rnd(-60, 60), rnd(-20, 20), rnd(-60, 60), rnd(1.0f, 9.0f));
            batch.push_back(g);
            live.push_back(g);
        }
        // The batch add runs with the sweep heap locked, since that heap refuses to allocate while
        // unlocked.
        sweepHeap.lock();
        gSweepObjects->addObjects(batch.data(), static_cast<int>(batch.size()));
        sweepHeap.unlock();
    };
    auto check = [&](int step) {
        int expected = 0;
        for (size_t i = 0; i < live.size(); ++i)
            for (size_t j = i + 1; j < live.size(); ++j) {
                const float* a = live[i]->aabb;
                const float* b = live[j]->aabb;
                // The box holds minimum and maximum in turn for x, y and z. The comparisons are
                // strict, so boxes that merely touch do not count as overlapping.
                bool over =
                    a[0] < b[1] && b[0] < a[1] && a[2] < b[3] && b[2] < a[3] && a[4] < b[5] && b[4] < a[5];
                expected += over;
                ASSERT_EQ(paired(live[i], live[j]), over) << "step " << step << " pair " << i << "," << j;
            }
        // The total also catches pairs the loop can't see, such as one left behind by an object
        // that was removed.
        ASSERT_EQ(gSweepObjects->multiBody.pairs.usedCount, expected) << "step " << step;
    };
    addSome(40);
    check(0);
    for (int step = 1; step <= 4000; ++step) {
        dxGeom* g = live[static_cast<size_t>(iRand(0, static_cast<int>(live.size()) - 1))];
        const float* p = GeomGetPosition(g);
        // Every seventh step throws the geom anywhere in the volume, past many endpoints at once;
        // the others shift it by at most 3 on each axis.
        if (step % 7 == 0)
            moveTo(g, rnd(-60, 60), rnd(-20, 20), rnd(-60, 60)); // a jump
        else
            moveTo(g, p[0] + rnd(-3, 3), p[1] + rnd(-3, 3), p[2] + rnd(-3, 3));
        // Five leave and eight join at each of four such steps, so the 40 objects grow to 52.
        // Those that leave stay in the fixture's list and are destroyed there.
        if (step % 1000 == 0) {
            // Some leave and a batch joins.
            for (int k = 0; k < 5; ++k) {
                dxGeom* gone = live.back();
                live.pop_back();
                EXPECT_EQ(gSweepObjects->removeObject(&gone->sweepIndex), 1);
                EXPECT_EQ(gone->sweepIndex, -1);
            }
            addSome(8);
        }
        // The check looks at every two objects, up to 52 * 51 / 2 = 1326 pairs, so it runs on one
        // step in fifty.
        if (step % 50 == 0) check(step);
        // A failed ASSERT inside a lambda returns from the lambda alone, so the test has to look
        // for it and stop itself.
        if (HasFatalFailure()) return;
    }
}

// The boxes are 2 wide, so a spans -1 to 1 and meets a box centred at 2 exactly. Whether such a
// touch counts depends on how it came about: not on approach, still on the way out, and at once
// for a newly added object.
TEST_F(Sweep, ExactTouchesDifferBetweenWalksAndQuadtree) {
    dxGeom* a = box(0, 0, 0);
    dxGeom* b = box(10, 0, 0);
    add(a);
    add(b);
    EXPECT_FALSE(paired(a, b));
    moveTo(b, 2, 0, 0); // b's minimum meets a's maximum exactly
    EXPECT_FALSE(paired(a, b));
    moveTo(b, 1.9f, 0, 0);
    EXPECT_TRUE(paired(a, b));
    moveTo(b, 2, 0, 0); // touching again: the overlap ends only when they part
    EXPECT_TRUE(paired(a, b));
    moveTo(b, 3, 0, 0);
    EXPECT_FALSE(paired(a, b));
    dxGeom* c = box(-2, 0, 0); // a new object that touches: the quadtree counts it
    add(c);
    EXPECT_TRUE(paired(a, c));
}

TEST_F(Sweep, BoxesThatAreNotFiniteStopAtTheSentinels) {
    dxGeom* a = box(0, 0, 0);
    dxGeom* b = box(1, 0, 0);
    add(a);
    add(b);
    const float inf = INFINITY;
    const float wide[6] = {-inf, inf, -inf, inf, -inf, inf};
    // The infinite box goes straight to the structure, leaving the geom's own box as it was.
    gSweepObjects->multiBody.updateObject(b->sweepIndex, wide);
    EXPECT_TRUE(paired(a, b));
    CMultiBody& mb = gSweepObjects->multiBody;
    // On every axis b's endpoints must lie right next to the sentinels, which stay outermost:
    // nothing may be sorted beyond them even with an infinite key.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(mb.listHead[axis], &mb.minSentinel);
        EXPECT_EQ(mb.minSentinel.next[axis], &mb.records[b->sweepIndex].min);
        EXPECT_EQ(mb.maxSentinel.prev[axis], &mb.records[b->sweepIndex].max);
    }
    // Going back to a finite box must sort the endpoints inwards again. At 1 the boxes still
    // overlap; at 10, b spans 9 to 11 and the pair ends.
    moveTo(b, 1, 0, 0);
    EXPECT_TRUE(paired(a, b));
    moveTo(b, 10, 0, 0);
    EXPECT_FALSE(paired(a, b));
}

TEST_F(Sweep, EqualKeysSortByIdThenKindAndGoFirst) {
    dxGeom* old = box(0, 0, 0);
    // The first object added gets id 0, so the batch of six gets 1 to 6.
    add(old);
    std::vector<dxGeom*> batch;
    for (int i = 0; i < 6; ++i) batch.push_back(box(0, 0, 0)); // identical boxes
    sweepHeap.lock();
    gSweepObjects->addObjects(batch.data(), static_cast<int>(batch.size()));
    sweepHeap.unlock();
    CMultiBody& mb = gSweepObjects->multiBody;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<int> mins, maxs;
        // The list also holds sentinels and anchors, so the ids are taken by endpoint kind.
        for (SEndpoint* e = mb.listHead[axis]; e; e = e->next[axis]) {
            if (e->kind == kEndpointMin) mins.push_back(e->owner->id);
            if (e->kind == kEndpointMax) maxs.push_back(e->owner->id);
        }
        // The batch by id, before the object already there with the same keys.
        EXPECT_EQ(mins, (std::vector<int>{1, 2, 3, 4, 5, 6, 0})) << axis;
        EXPECT_EQ(maxs, (std::vector<int>{1, 2, 3, 4, 5, 6, 0})) << axis;
    }
    EXPECT_EQ(mb.pairs.usedCount, 21); // every two of the seven
}

TEST_F(Sweep, SameBodyAndBodilessGeomsNeverPair) {
    dxGeom* a = box(0, 0, 0);
    dxGeom* b = box(0.5f, 0, 0);
    GeomSetBody(b, a->body);
    dxGeom* c = box(0, 0.5f, 0, 2.0f, false);
    dxGeom* d = box(0.5f, 0.5f, 0, 2.0f, false);
    // All four overlap, so a missing pair is due to the bodies: a and b share one, c and d have
    // none. One geom without a body still pairs with one that has a body, as a and c do.
    for (dxGeom* g : {a, b, c, d}) add(g);
    EXPECT_FALSE(paired(a, b));
    EXPECT_FALSE(paired(c, d));
    EXPECT_TRUE(paired(a, c));
    GeomSetCollideBits(d, 0);
    dxGeom* e = box(0, 0, 0.5f);
    // The bits are cleared before the geom is added, so they already apply when its overlaps are
    // looked up.
    GeomSetCollideBits(e, 0);
    add(e);
    EXPECT_FALSE(paired(a, e));
}

TEST_F(Sweep, CollideReportsEachPairOnceSmallerIdFirst) {
    static std::vector<std::pair<dxGeom*, dxGeom*>> seen;
    seen.clear();
    // The callback is a plain function pointer, so it can't capture and writes to a static list.
    // It is a global too, and is set back to null at the end so that it does not outlast the test.
    sweepCallback = [](void*, dxGeom* g1, dxGeom* g2) { seen.push_back({g1, g2}); };
    dxGeom* a = box(0, 0, 0);
    dxGeom* b = box(1, 0, 0);
    dxGeom* c = box(0, 1, 0);
    dxGeom* far = box(50, 0, 0);
    for (dxGeom* g : {a, b, c, far}) add(g);
    BodyEnable(b->body);
    gSweepObjects->collideGeoms();
    // a and c sleep: only the pairs with the awake b go through.
    std::set<std::pair<dxGeom*, dxGeom*>> got(seen.begin(), seen.end());
    // Counted on the list and not on the set, because the set would hide a pair reported twice.
    // The boxes a and c overlap as well, but both sleep.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(got.count({a, b}));
    EXPECT_TRUE(got.count({b, c}));
    // A conveyor is handed over second.
    seen.clear();
    // Geom a has the smaller id and came first before; the material now overrides the order by id.
    GeomSetMaterial(a, eGeomMaterialConveyor);
    gSweepObjects->collideGeoms();
    got = std::set<std::pair<dxGeom*, dxGeom*>>(seen.begin(), seen.end());
    EXPECT_TRUE(got.count({b, a}));
    // A filter callback vetoes.
    seen.clear();
    // The filter on c drops its pair with b, which leaves the one between b and a.
    GeomSetCollideFilterCallback(c, [](void*, dxGeom*, dxGeom*) { return false; });
    gSweepObjects->collideGeoms();
    EXPECT_EQ(seen.size(), 1u);
    sweepCallback = nullptr;
}

TEST_F(Sweep, PairManagerKeepsOneElementPerPair) {
    CPairManager& pm = gSweepObjects->multiBody.pairs;
    pm.removeAllPairs();
    // The ids are given in descending order, but the element stores the smaller as idA; adding the
    // pair the other way round finds the same element.
    SPairElem* first = pm.addPair(5, 3);
    EXPECT_EQ(pm.addPair(3, 5), first);
    EXPECT_EQ(first->idA, 3);
    EXPECT_EQ(first->idB, 5);
    pm.addPair(3, 9);
    pm.addPair(1, 3);
    EXPECT_EQ(pm.usedCount, 3);
    // 3's list by the other id ascending: 1, 5, 9.
    std::vector<int> others;
    // An element is in the lists of both its ids: 3 is the larger id in the pair with 1 and the
    // smaller in those with 5 and 9.
    for (SPairElem* e = pm.getFirstPairElem(3); e; e = pm.getNextPairElem(3, e))
        others.push_back(e->other(3));
    EXPECT_EQ(others, (std::vector<int>{1, 5, 9}));
    pm.removePair(9, 3);
    // Removing a pair that is gone, or one with an id out of range, changes nothing, so the count
    // drops from 3 to 2 once.
    pm.removePair(9, 3);
    pm.removePair(700, 3); // beyond the lists
    EXPECT_EQ(pm.usedCount, 2);
    pm.removePairsContainingId(3);
    EXPECT_EQ(pm.usedCount, 0);
    EXPECT_EQ(pm.getFirstPairElem(1), nullptr);
    EXPECT_EQ(pm.getFirstPairElem(5), nullptr);

    dxGeom* a = box(0, 0, 0);
    dxGeom* b = box(1, 0, 0);
    add(a);
    add(b);
    EXPECT_TRUE(paired(a, b));
    // Keeps a copy of the id, because removeObject sets the index it is given to -1.
    int id = a->sweepIndex;
    EXPECT_EQ(gSweepObjects->removeObject(&a->sweepIndex), 1);
    EXPECT_EQ(gSweepObjects->multiBody.pairs.usedCount, 0);
    EXPECT_EQ(gSweepObjects->removeObject(&id), -2); // no longer in use
    // The valid ids are 0 to 1023, so this is the first one out of range.
    int big = 1024;
    EXPECT_EQ(gSweepObjects->removeObject(&big), -2);
}

// The boxes are 2 wide and 1.5 apart, so each overlaps its neighbour in the row or column but not
// the one after. Thus past can be reached only through bare, and behind only through locked, and
// both must stay asleep.
TEST_F(Sweep, IslandWakesStopAtBodilessAndLockedGeoms) {
    dxGeom* a = box(0, 0, 0);
    dxGeom* b = box(1.5f, 0, 0);
    dxGeom* c = box(3, 0, 0);
    dxGeom* bare = box(4.5f, 0, 0, 2.0f, false);
    dxGeom* past = box(6, 0, 0);
    dxGeom* locked = box(0, 1.5f, 0);
    dxGeom* behind = box(0, 3, 0);
    for (dxGeom* g : {a, b, c, bare, past, locked, behind}) add(g);
    BodyLock(locked->body);
    gSweepObjects->islandPass += 2;
    gSweepObjects->activateIslandRecursive(a->sweepIndex, false);
    for (dxGeom* g : {a, b, c}) EXPECT_TRUE(BodyIsEnabled(g->body));
    for (dxGeom* g : {past, locked, behind}) EXPECT_FALSE(BodyIsEnabled(g->body));
}

TEST_F(Sweep, QuadtreeFiling) {
    // Five levels hold 1 + 4 + 16 + 64 + 256 = 341 nodes, and the leaves start at index 85.
    ASSERT_EQ(quadtree.nodeCount, 341);
    ASSERT_EQ(quadtree.depth, 5);
    dxGeom* across = box(0, 0, 30); // crosses the centre line x = 0
    dxGeom* small = box(-80, 0, -80, 1.0f);
    // Spans 98.5 to 100.5 in x and so sticks out of the bounds at 100. Like a box across the
    // centre line, it fits no child and is filed at the root.
    dxGeom* outside = box(99.5f, 0, 0, 2.0f);
    for (dxGeom* g : {across, small, outside}) add(g);
    CSweepAABB* records = gSweepObjects->multiBody.records;
    EXPECT_EQ(records[across->sweepIndex].qtNode, 0);
    EXPECT_EQ(records[outside->sweepIndex].qtNode, 0);
    int leaf = records[small->sweepIndex].qtNode;
    EXPECT_GE(leaf, 85); // leaves are the last 256 nodes
    for (int k = 0; k < 4; ++k) EXPECT_EQ(quadtree.nodes[leaf].child[k], -1);
    moveTo(small, -80.1f, 0, -80); // still fits: stays
    EXPECT_EQ(records[small->sweepIndex].qtNode, leaf);
    moveTo(small, 80, 0, 80);
    EXPECT_NE(records[small->sweepIndex].qtNode, leaf);
    EXPECT_GE(records[small->sweepIndex].qtNode, 85);
}

TEST_F(Sweep, AnchorsAlongEachAxis) {
    gPortalSet->bounds.min = CVector(0, -5, -1000);
    gPortalSet->bounds.max = CVector(100, -5, 1000);
    // Builds the anchors anew for the bounds just set. The number does not grow in step with the
    // extent: 100 gives 3 anchors 50 apart, 2000 gives 31 about 66.7 apart.
    gSweepObjects->initQuadtree();
    EXPECT_EQ(embeddedOctree.count[0], 3);
    EXPECT_EQ(embeddedOctree.count[1], 1); // no extent: one anchor
    EXPECT_EQ(embeddedOctree.count[2], 31);
    std::vector<float> xs, zs;
    CMultiBody& mb = gSweepObjects->multiBody;
    for (SEndpoint* e = mb.listHead[0]; e; e = e->next[0])
        if (e->kind == kEndpointAnchor) xs.push_back(decodeFloat(e->value[0]));
    for (SEndpoint* e = mb.listHead[2]; e; e = e->next[2])
        if (e->kind == kEndpointAnchor) zs.push_back(decodeFloat(e->value[2]));
    EXPECT_EQ(xs, (std::vector<float>{0, 50, 100}));
    ASSERT_EQ(zs.size(), 31u);
    EXPECT_EQ(zs[0], -1000.0f);
    EXPECT_NEAR(zs[1], -1000.0f + 2000.0f / 30, 1e-3f);
    EXPECT_NEAR(zs[30], 1000.0f, 1e-2f);
    EXPECT_EQ(mb.listHead[0], &mb.minSentinel);
    // The search returns the last anchor strictly below the key, or the sentinel if there is none:
    // 60 starts from 50, but 50 itself starts from 0.
    EXPECT_EQ(embeddedOctree.findStartEndpoint(0, encodeFloat(-1.0f)), &mb.minSentinel);
    EXPECT_EQ(decodeFloat(embeddedOctree.findStartEndpoint(0, encodeFloat(60.0f))->value[0]), 50.0f);
    EXPECT_EQ(decodeFloat(embeddedOctree.findStartEndpoint(0, encodeFloat(50.0f))->value[0]), 0.0f);
}

using SweepDeathTest = SweepFixture;

// Each statement dies in a child process, so what it fills, locks or overwrites is not seen by the
// next, which starts again from the fixture's fresh state.
TEST_F(SweepDeathTest, FixedLimitsAreFatal) {
    EXPECT_DEATH(
        {
            for (int i = 0; i <= kMaxSweepObjects; ++i) gSweepObjects->registerObject();
        },
        "CSweepObjects::addObject - Too many objects \\(currently 1024 slots\\)");
    EXPECT_DEATH(
        {
            CPairManager& pm = gSweepObjects->multiBody.pairs;
            for (int i = 0; i < kMaxSweepPairElems; ++i) pm.addPair(i / 30, 40 + i % 30);
        },
        "SWEEP allocPairElem - no more!  Need to increase kMaxSweepPairElems");
    EXPECT_DEATH(sweepHeap.unlock(), "Not already locked");
    EXPECT_DEATH(
        {
            sweepHeap.lock();
            sweepHeap.lock();
        },
        "Already locked");
    // The lock taken in the statement before was taken in its child, so here the heap is still
    // unlocked.
    EXPECT_DEATH(sweepHeap.allocMemory(16), "Heap not locked");
    EXPECT_DEATH(
        {
            gPortalSet->bounds.max.x = INFINITY;
            gSweepObjects->initQuadtree();
        },
        "Invalid BST");
}

TEST_F(Sweep, TheLastObjectAndPairFit) {
    // Ids are handed out in ascending order from 0, and freeId becomes -1 when none is left.
    for (int i = 0; i < kMaxSweepObjects; ++i) EXPECT_EQ(gSweepObjects->registerObject(), i);
    EXPECT_EQ(gSweepObjects->freeId, -1);
    CPairManager& pm = gSweepObjects->multiBody.pairs;
    // Thirty partners per first id give a new pair each time: 0 to 29 make (0, 40) to (0, 69), and
    // 30 makes (1, 40). One fewer than the array size fits, as index 0 marks the end of the free
    // list.
    for (int i = 0; i < kMaxSweepPairElems - 1; ++i) pm.addPair(i / 30, 40 + i % 30);
    EXPECT_EQ(pm.usedCount, kMaxSweepPairElems - 1);
    EXPECT_EQ(pm.freeHead, 0);
}

} // namespace
} // namespace physics_sweep_test
