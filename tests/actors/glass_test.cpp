// Breakable glass: the clips on a table (the 8-point cut included), a centre
// hit's shards with a seeded generator (rings outside the pane dropped, the
// framed and falling lists, the pool taken over), a second shatter, the
// condition, character collision (hero and not), shard bounce against smash,
// the release timer, disabling once empty, both fatals, and the shared pool
// across a destroyed pane and a second pane's set-up.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actors/glass.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "render/display_list.h"
#include "particles/particle_fx.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/render_support.h"
#include "tests/support/test_character.h"
#include "tools/formats/texture_writers.h"

namespace actors_glass_test {
namespace {

using VM = VeskaVirtualMachine;

// Counts the calls of the onBroken script event. SetUp puts it back to 0, so a test reads the
// breaks of its own panes alone.
int gBrokenCalls = 0;
void onBrokenProxy(void*) {
    ++gBrokenCalls;
}
// Stands in for a script condition that answers false. The first cell of the argument block
// carries the bool result back, so writing 0 there is the answer; the glass argument is not looked
// at.
void neverBreakProxy(void* block) {
    static_cast<int32_t*>(block)[0] = 0;
}

// Appends the points in the order given, so the caller decides the winding. It counts on a new
// SClipPolygon starting with a count of 0 and does no range check; the tests here pass 3 or 4
// points.
SClipPolygon polygonOf(const std::vector<CVector>& points) {
    SClipPolygon p;
    for (const CVector& v : points) p.points[p.count++] = v;
    return p;
}

// A null head gives 0. The walk ends at the first null next, so the list must not loop back on
// itself.
int listLength(const SPiece* head) {
    int n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

class Glass : public testing::Test {
protected:
    void SetUp() override {
        // The scratch memory is global and stays after a test ends, hence the check before setting
        // it up again.
        if (!gScratchMemory) initScratchMemory();
        // Sixteen pixels with all bits set make one 4 by 4 texture, stored under both names. The
        // files must be on the disc before the renderer is bound to it below.
        const std::string tex = testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, ~0u));
        disc.write("art/REDSPARK.tex", tex);
        disc.write("art/reflect.tex", tex);
        bindRendererWithStockTextures(disc);
        // The virtual machine must be running before functions are exported to it. The exported
        // names are the ones the tests put in eventToRaiseWhenBroken and breakableCondition.
        VM::init();
        VM::exportNativeFunction(nullptr, "void onBroken(int glass)", onBrokenProxy);
        VM::exportNativeFunction(nullptr, "bool neverBreak(int glass)", neverBreakProxy);
        gBrokenCalls = 0;
        gFrameNumber = 100;
        // The pane's own clock: tests call process(0.0f) and time still moves on by this step.
        // 1/32 is exact in binary, so 48 steps add up to 1.5 without rounding error.
        game.clampedFrameTime = 1.0f / 32;
    }
    // Panes go first, while the script machine and the characters still exist. The hero slot is
    // cleared because it may point at a character that has just been deleted.
    void TearDown() override {
        panes.clear();
        for (CActor* a : owned) delete a;
        owned.clear();
        gHeroList[0] = nullptr;
        VM::kill();
    }
    // Returns a pane that is placed but not yet set up, so a test can change its fields before
    // calling setup. The fixture keeps ownership; callers must not delete it.
    CGlass* make(const CVector& at = CVector(0, 0, 0)) {
        panes.push_back(std::make_unique<CGlass>());
        CGlass* g = panes.back().get();
        std::strcpy(g->name, "Pane");
        g->setPos(&at, nullptr);
        g->eventToRaiseWhenBroken.setData("void onBroken(int)");
        return g;
    }
    // Makes a pane and sets it up. Set-up also clears the shared shard pool, so calling this after
    // another pane has shattered takes that pane's shards away. EXPECT is used because the ASSERT
    // macros cannot return from a function that has a result.
    CGlass* ready(const CVector& at = CVector(0, 0, 0)) {
        CGlass* g = make(at);
        error = "";
        EXPECT_TRUE(g->setup(error, warnings)) << error.c_str();
        return g;
    }
    // Pool slots that name the pane as owner.
    static int owned_by(const CGlass* g) {
        int n = 0;
        for (const SPiece& p : CGlass::pieceList) n += p.owner == g;
        return n;
    }
    testsupport::TestDisc disc{"glass"};
    CGameBase game;
    std::vector<std::unique_ptr<CGlass>> panes;
    // Raw pointers that TearDown deletes; a test that creates a character adds it here.
    std::vector<CActor*> owned;
    DynamicString error;
    CStrList warnings;
};

TEST(GlassClip, EachEdgeKeepsItsSideAndMarksCuts) {
    const SClipPolygon square = polygonOf({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    SClipPolygon out;
    struct Row {
        // All four clips share this signature, result first and source second, so one loop can run
        // the whole table.
        void (*clip)(SClipPolygon&, const SClipPolygon&, float);
        float limit;
        int count;
        int framed;
        float extreme; // the kept side's new bound, checked on every point
    };
    // For example, x <= 0.5 drops the two right corners and adds two cut points: 4 points, marked
    // framed. At a limit of exactly 1.0 the corners on the line count as inside, so nothing is cut
    // and framed stays 0. A limit past the far side leaves 0 points.
    const Row rows[] = {
        {&SPiece::clipRight, 0.5f, 4, 1, 0.5f},  {&SPiece::clipRight, 1.0f, 4, 0, 1.0f},
        {&SPiece::clipRight, 1.5f, 4, 0, 1.5f},  {&SPiece::clipRight, -1.5f, 0, 0, 0},
        {&SPiece::clipLeft, -0.5f, 4, 1, -0.5f}, {&SPiece::clipLeft, 1.01f, 0, 0, 0},
        {&SPiece::clipTop, 0.25f, 4, 1, 0.25f},  {&SPiece::clipBot, 0.99f, 4, 1, 0.99f},
    };
    for (const Row& r : rows) {
        r.clip(out, square, r.limit);
        EXPECT_EQ(out.count, r.count) << r.limit;
        EXPECT_EQ(out.framed, r.framed) << r.limit;
        for (int i = 0; i < out.count; ++i) {
            const CVector& p = out.points[i];
            // The function pointer tells which axis and side to check: right and left limit x, top
            // and bottom limit y, and right and top keep the smaller values. Rows with 0 points
            // never get here, so their extreme is not used.
            const bool onX = r.clip == &SPiece::clipRight || r.clip == &SPiece::clipLeft;
            const bool keepsBelow = r.clip == &SPiece::clipRight || r.clip == &SPiece::clipTop;
            const float v = onX ? p.x : p.y;
            EXPECT_TRUE(keepsBelow ? v <= r.extreme : v >= r.extreme) << v << " against " << r.extreme;
        }
    }
    // A cut through a corner: the triangle (0,0) (2,0) (0,2) against x <= 1
    // keeps (0,0), (1,0), (1,1), (0,2).
    SPiece::clipRight(out, polygonOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}), 1.0f);
    ASSERT_EQ(out.count, 4);
    // The bottom edge meets x = 1 at (1, 0) and the slanted one at (1, 1). The cut points take the
    // place of the lost corner, so the order round the polygon is kept.
    const float want[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out.points[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(out.points[i].y, want[i][1]);
    }
    // A diamond over a square pane: each edge takes a corner off, leaving 8.
    const SClipPolygon diamond = polygonOf({{0, -1.5f, 0}, {1.5f, 0, 0}, {0, 1.5f, 0}, {-1.5f, 0, 0}});
    SClipPolygon a, b;
    // The polygon passes back and forth between two buffers, so that no clip writes to the polygon
    // it is reading.
    SPiece::clipRight(a, diamond, 1.0f);
    SPiece::clipTop(b, a, 1.0f);
    SPiece::clipLeft(a, b, -1.0f);
    SPiece::clipBot(b, a, -1.0f);
    EXPECT_EQ(b.count, 8);
    EXPECT_EQ(b.framed, 1);
    // Points of the diamond's outline satisfy |x| + |y| = 1.5, and cut points lie on that outline
    // too, for example (1, 0.5). A point off it would mean a wrong intersection.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(std::fabs(b.points[i].x) + std::fabs(b.points[i].y), 1.5f, 1e-5f);
}

// A cell of the crack pattern clipped to a pane 2 ft wide and 2 ft high
// becomes a shard only when 3 to 6 points are left: a piece holds no more.
TEST(GlassClip, CellsThatKeepMoreThanSixPointsAreDropped) {
    // Each corner cut off by one edge of the pane is replaced by two points, a gain of one. A
    // four-sided cell therefore ends with 6 points after two corners are lost, 7 after three and 8
    // after four.
    const struct {
        const char* name;
        std::vector<CVector> cell;
        int points;
        bool kept;
    } rows[] = {
        {"inside", {{0, 0.5f, 0}, {0.5f, 0.5f, 0}, {0, 1, 0}}, 3, true},
        {"outside", {{2, 0.5f, 0}, {3, 0.5f, 0}, {2, 1, 0}}, 0, false},
        {"two corners out", {{0, 0.2f, 0}, {1.5f, 1, 0}, {0, 1.8f, 0}, {-1.5f, 1, 0}}, 6, true},
        {"three corners out", {{0, 0.2f, 0}, {1.5f, 1.1f, 0}, {0, 2.5f, 0}, {-1.5f, 1.1f, 0}}, 7, false},
        {"four corners out", {{0, -0.5f, 0}, {1.5f, 1, 0}, {0, 2.5f, 0}, {-1.5f, 1, 0}}, 8, false},
    };
    for (const auto& r : rows) {
        SClipPolygon shard;
        // The pane is given as half its width and its full height: x runs from -1 to 1 and y from
        // 0 to 2. The point count is filled in for refused cells as well, which is why 7 and 8 can
        // be checked below.
        EXPECT_EQ(SPiece::clipToPane(shard, polygonOf(r.cell), 1.0f, 2.0f), r.kept) << r.name;
        EXPECT_EQ(shard.count, r.points) << r.name;
    }
}

TEST_F(Glass, ACentreHitCutsRingsInsideThePaneAndTheLastShardsKeepThePool) {
    CGlass* g = ready();
    EXPECT_EQ(g->actorFlags & 8u, 0u);
    EXPECT_NE(g->actorFlags & kActorCollisionFlag, 0u);
    // An intact pane with this obsType is an obstacle for the AI; the same question after the
    // shatter must be answered with false.
    g->obsType = 3;
    EXPECT_TRUE(g->isAIObstacle(nullptr));
    // Fixes the random sequence, so the cracks and shard speeds come out the same on every run.
    gRandomNumber = 777;
    const CVector centre(0, 2, 0);
    g->shatter(&centre);
    EXPECT_EQ(gBrokenCalls, 1);
    EXPECT_EQ(g->shattered, 1);
    EXPECT_FALSE(g->isAIObstacle(nullptr));
    EXPECT_NE(g->actorFlags & 8u, 0u);
    EXPECT_EQ(g->actorFlags & kActorCollisionFlag, 0u);
    EXPECT_EQ(g->releaseTimer, 1.5f);
    // R = |(4, 4, 0.1)| = 5.66: ring 8's inner edge lies at 9/16 R - R/128 >
    // 2.83 (the farthest corner), so rings 9 and beyond cut nothing; the rest
    // make more than the pool's 128, and the pool keeps the last ones made.
    const int falling = listLength(g->fallingList), framed = listLength(g->framedList);
    EXPECT_EQ(falling + framed, 128);
    EXPECT_EQ(owned_by(g), 128);
    EXPECT_GT(framed, 0);
    EXPECT_GT(falling, 0);
    // Together with the total of 128, this shows that the two lists split the pool between them:
    // no shard is met twice, on one list or across both.
    std::set<const SPiece*> seen;
    for (const SPiece* head : {g->fallingList, g->framedList})
        for (const SPiece* p = head; p; p = p->next) {
            EXPECT_TRUE(seen.insert(p).second) << "a shard on two lists";
            EXPECT_EQ(p->owner, g);
            EXPECT_GE(p->count, 3);
            EXPECT_LE(p->count, 6);
            // The shard's own flag must agree with the list it hangs on.
            EXPECT_EQ(p->framed != 0, head == g->framedList);
            for (int i = 0; i < p->count; ++i) {
                EXPECT_LE(std::fabs(p->polygon[i].x), 2.0f + 1e-5f);
                EXPECT_GE(p->polygon[i].y, -1e-5f);
                EXPECT_LE(p->polygon[i].y, 4.0f + 1e-5f);
            }
            EXPECT_FLOAT_EQ(p->life, 1.0f);
            // The distance from the hit is stored with the shard because it stays still until the
            // crack front has travelled that far.
            EXPECT_NEAR(p->startDistance, (p->position - CVector(0, 2, 0)).length(), 1e-4f);
            EXPECT_LT(p->acceleration.y, -30.9f);
            EXPECT_GT(p->acceleration.y, -33.1f);
            const float speed = p->velocity.length();
            EXPECT_GE(speed, 4.0f - 1e-4f);
            EXPECT_LE(speed, 8.0f + 1e-4f);
            EXPECT_GT(p->velocity.z, 0.0f) << "away from the hit's side";
        }
    // The spider's crack points stay round the hit.
    for (int k = 0; k < CGlass::kSpokes; ++k) {
        const float d = (CGlass::spiderVertex[0][k] - centre).length();
        // The innermost ring lies at R/16 = 0.354 from the hit, moved at random by up to R/128 =
        // 0.044, so distances run from about 0.31 to 0.40.
        EXPECT_NEAR(d, 5.657f / 16, 5.657f / 128 + 1e-3f);
    }
    // The ring went round more than once: the slot after the last made is
    // the oldest survivor.
    EXPECT_GT(CGlass::nextPiece, 0);

    // A second shatter does nothing.
    const int before = CGlass::nextPiece;
    const CVector elsewhere(1, 1, 0);
    g->shatter(&elsewhere);
    EXPECT_EQ(gBrokenCalls, 1);
    EXPECT_EQ(CGlass::nextPiece, before);
}

TEST_F(Glass, ShardVerticesFaceBothWaysAroundTheirCentroid) {
    SPiece p{};
    // Pushing the polygon puts the shard at the centroid, here (1, 1), and records the same point
    // as its start, from which the length of a fall is later measured.
    p.push(polygonOf({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}));
    EXPECT_EQ(p.position.x, 1.0f);
    EXPECT_EQ(p.startPos.y, 1.0f);
    p.computeVertexList(CVector(4, 4, 0.1f));
    // Vertices are relative to the centroid: x = 0 becomes -1. The front face takes the first 4
    // entries and the back face the next 4, so entry 4 is the back of corner 0 and entry 6 the
    // back of corner 2.
    EXPECT_FLOAT_EQ(p.vertices[0].x, -1.0f);
    EXPECT_FLOAT_EQ(p.vertices[0].nz, 1.0f);
    EXPECT_FLOAT_EQ(p.vertices[4].nz, -1.0f);
    // The texture covers the whole pane, with x measured from its middle and y from its bottom: u
    // = 2/4 + 0.5 = 1 and v = 2/4 = 0.5. Shards thus keep the part of the picture they were cut
    // from.
    EXPECT_FLOAT_EQ(p.vertices[2].u, 1.0f); // x = 2 on a 4-wide pane
    EXPECT_FLOAT_EQ(p.vertices[2].v, 0.5f); // y = 2 on a 4-high pane
    EXPECT_FLOAT_EQ(p.vertices[6].u, 1.0f);
    EXPECT_FLOAT_EQ(p.vertices[4].s[0], -1.0f);
    EXPECT_FLOAT_EQ(p.vertices[1].t[1], 1.0f);
}

TEST_F(Glass, DamageShattersOnlyWhenTheConditionAllows) {
    SDamageInfo d;
    d.reset();
    d.wSourceOfDamage = CVector(0, 1, 0);
    CGlass* refusing = make();
    // The condition is asked when damage arrives, not at set-up, so this pane still sets up
    // normally and just refuses to break.
    refusing->breakableCondition.setData("bool neverBreak(int)");
    ASSERT_TRUE(refusing->setup(error, warnings)) << error.c_str();
    // The result does not tell whether the pane broke; a caller that needs to know must look at
    // shattered.
    EXPECT_TRUE(refusing->getHurt(d)) << "answers true anyway";
    EXPECT_TRUE(d.flag);
    EXPECT_EQ(refusing->shattered, 0);
    CGlass* willing = ready(CVector(10, 0, 0));
    d.wSourceOfDamage = CVector(10, 1, 0);
    EXPECT_TRUE(willing->getHurt(d));
    EXPECT_EQ(willing->shattered, 1);
    EXPECT_EQ(gBrokenCalls, 1);
}

TEST_F(Glass, CharactersOtherThanHeroesBreakItByWalkingIn) {
    auto* hero = new testsupport::CTestCharacter;
    auto* other = new testsupport::CTestCharacter;
    owned.push_back(hero);
    owned.push_back(other);
    // What makes this character a hero is its place in this list; both characters are of the same
    // class.
    gHeroList[0] = hero;
    CGlass* g = ready();
    g->breakOnCharCollision = 1;
    // Builds a fresh query on each call, so hits recorded by one check cannot leak into the next.
    // The ray crosses the pane's plane at z = 0, one foot up.
    auto query = [](CActor* who, int kind) {
        auto q = std::make_unique<CCollisionInfo>();
        q->setupRay(CVector(0, 1, -3), CVector(0, 1, 3));
        q->purpose = kind;
        q->sourceActor = who;
        return q;
    };
    EXPECT_FALSE(g->collideWithMe(*query(other, 1))) << "lines of sight pass";
    EXPECT_FALSE(g->collideWithMe(*query(other, 12))) << "obstacle queries need obsType 1";
    EXPECT_TRUE(g->collideWithMe(*query(other, 4)));
    EXPECT_EQ(g->shattered, 0) << "the camera breaks nothing";
    auto heroQuery = query(hero, 2);
    EXPECT_TRUE(g->collideWithMe(*heroQuery));
    EXPECT_EQ(g->shattered, 0);
    // The ground type is written into the recorded hit, while the query's own context reads 0
    // again afterwards. Otherwise later surfaces tested with the same query would be labelled as
    // glass too.
    EXPECT_EQ(heroQuery->results[heroQuery->resultCount - 1].context.groundType, 12);
    EXPECT_EQ(heroQuery->context.groundType, 0);
    // The query that breaks the pane still reports its hit; from the next query on there is
    // nothing to collide with.
    EXPECT_TRUE(g->collideWithMe(*query(other, 2)));
    EXPECT_EQ(g->shattered, 1);
    EXPECT_FALSE(g->collideWithMe(*query(other, 2))) << "nothing left to hit";
    g->obsType = 1;
    CGlass* obstacle = ready(CVector(20, 0, 0));
    obstacle->obsType = 1;
    auto q12 = query(nullptr, 12);
    // The helper aims at x = 0, so the ray is set again to pass through this pane at x = 20.
    q12->setupRay(CVector(20, 1, -3), CVector(20, 1, 3));
    q12->purpose = 12;
    EXPECT_TRUE(obstacle->collideWithMe(*q12));
}

TEST_F(Glass, AShardBouncesAfterAShortDropAndSmashesAfterALongOne) {
    CGlass* g = ready();
    // The pane stands at y = 0, which puts the floor for its shards at -1.
    g->floorOffset = -1.0f;
    const struct {
        float startY;
        bool smashed;
    } rows[] = {{0.59f, false}, {0.61f, true}}; // drops of 1.49 and 1.51 feet
    for (const auto& r : rows) {
        SPiece p{};
        p.push(polygonOf({{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {-0.1f, 0.1f, 0}}));
        p.computeVertexList(CVector(4, 4, 0.1f));
        p.owner = g;
        p.life = 1.0f;
        // Must come after the push, which sets both points to the centroid. The drop is measured
        // from startPos: 0.59 down to -0.9 is 1.49 feet, just under the smashing limit.
        p.startPos = p.position = CVector(0, r.startY, 0);
        p.velocity = CVector(0, -64, 0);
        p.angularVelocity = CEulerAngles(0, 0, 0);
        // One step of 1/32 s moves it 2 feet down: the lowest corner lands on
        // the floor at -1, the centre at -0.9.
        EXPECT_TRUE(p.process(1.0f / 32, 1000.0f));
        EXPECT_FLOAT_EQ(p.position.y, -0.9f);
        if (r.smashed) {
            // The step that smashes the shard sets its life to 0 but still returns true; the
            // following step is the one that reports it as gone.
            EXPECT_EQ(p.life, 0.0f) << r.startY;
            EXPECT_FALSE(p.process(1.0f / 32, 1000.0f)) << "gone";
        } else {
            EXPECT_FLOAT_EQ(p.life, 1.0f - 1.0f / 64);
            EXPECT_FLOAT_EQ(p.velocity.y, 32.0f) << "bounced at half speed";
        }
    }
    // A shard waits for the crack front.
    SPiece waiting{};
    // The front at 2.9 has not reached 3.0, so the shard neither moves nor ends, even though its
    // life is 0 here: waiting is decided before life is looked at.
    waiting.startDistance = 3.0f;
    waiting.position = CVector(0, 1, 0);
    EXPECT_TRUE(waiting.process(1.0f, 2.9f));
    EXPECT_EQ(waiting.position.y, 1.0f);
}

TEST_F(Glass, SmashesStartTheShardEffectWhileOneOfFiveSlotsIsFree) {
    testsupport::preloadEffects({"glass_smash.pyl"});
    CGlass* g = make(CVector(0, 5, 0));
    // The effect name has to be in place before set-up, and the effect itself is loaded
    // beforehand.
    g->shardFxName = "glass_smash.pyl";
    ASSERT_TRUE(g->setup(error, warnings)) << error.c_str();
    g->floorOffset = -1.0f;
    for (int i = 0; i < 6; ++i) {
        SPiece p{};
        p.push(polygonOf({{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}}));
        p.computeVertexList(CVector(4, 4, 0.1f));
        p.owner = g;
        p.life = 1.0f;
        p.startPos = p.position = CVector(0, 2, 0);
        // One step carries the shard 4 feet down, through the floor at -1. Its fall from 2 is
        // about 2.9 feet, well over the 1.5 that separates a bounce from a smash.
        p.velocity = CVector(0, -128, 0);
        ASSERT_TRUE(p.process(1.0f / 32, 1000.0f));
        EXPECT_EQ(p.life, 0.0f);
    }
    for (int handle : CGlass::partEffectArray) {
        EXPECT_GT(handle, 0);
        EXPECT_TRUE(gFx->isEffectActive(handle));
    }
    std::set<int> distinct(std::begin(CGlass::partEffectArray), std::end(CGlass::partEffectArray));
    EXPECT_EQ(distinct.size(), 5u) << "the sixth smash found no free slot";
    // The fixture's TearDown does not reset the effect cache, so the test that loaded an effect
    // does it here.
    gPyrelle->resetEffectCache();
}

TEST_F(Glass, FramedShardsDropOneByOneAfterTheDelayAndTheEmptyPaneTurnsOff) {
    CGlass* g = ready();
    // The size was changed after the first set-up, so the pane is set up again before it is
    // broken. The hit below is the centre of this smaller pane.
    g->glassSize = CVector(1, 1, 0.1f);
    ASSERT_TRUE(g->setup(error, warnings));
    gRandomNumber = 99;
    const CVector hit(0, 0.5f, 0);
    g->shatter(&hit);
    const int framed = listLength(g->framedList);
    // At least two are needed, so that one can drop while another stays behind.
    ASSERT_GT(framed, 1);
    // 48 steps of 1/32 s make the 1.5 seconds; the 49th releases one.
    for (int i = 0; i < 48; ++i) g->process(0.0f);
    EXPECT_EQ(listLength(g->framedList), framed);
    // Remembered before the step, because the release takes the head of the framed list and puts
    // it at the head of the falling list.
    const SPiece* first = g->framedList;
    g->process(0.0f);
    EXPECT_EQ(listLength(g->framedList), framed - 1);
    EXPECT_EQ(g->fallingList, first);
    EXPECT_EQ(first->velocity.x, 0.0f);
    EXPECT_EQ(first->angularVelocity.pitch, 0.0f);
    // The release draws a new wait of 0.1 to 0.25 seconds; the lower limit allows for one step of
    // 1/32 already taken off it.
    EXPECT_GE(g->releaseTimer, 0.1f - 1.0f / 32);
    EXPECT_LE(g->releaseTimer, 0.25f);
    auto list = std::make_unique<CDisplayList>();
    CBoundingBox3D everything;
    everything.min = CVector(-1000, -1000, -1000);
    everything.max = CVector(1000, 1000, 1000);
    // Clip volumes far larger than the pane, so that a null result later cannot come from culling.
    list->masterClipVolume.setToBox(everything);
    list->visibleVolume.setToBox(everything);
    EXPECT_NE(g->addToDisplayList(*list), nullptr);
    int steps = 0;
    // The limit of 2000 steps, 62.5 seconds of pane time, turns a pane that never empties into a
    // failed check rather than an endless loop.
    while (g->isEnabled() && steps < 2000) {
        g->process(0.0f);
        ++steps;
    }
    EXPECT_FALSE(g->isEnabled());
    EXPECT_EQ(g->fallingList, nullptr);
    EXPECT_EQ(g->framedList, nullptr);
    // Finished shards give their slots back, so the pane no longer owns any part of the pool.
    EXPECT_EQ(owned_by(g), 0);
    EXPECT_EQ(g->addToDisplayList(*list), nullptr) << "draws nothing";
}

TEST_F(Glass, ThePoolOutlivesAPaneAndASecondSetUpEmptiesTheOthersLists) {
    CGlass* first = ready();
    const CVector hit(0, 2, 0);
    first->shatter(&hit);
    ASSERT_EQ(owned_by(first), 128);
    // A second pane's set-up clears the pool: the first pane's lists lose
    // every shard, so it never draws a cleared slot.
    CGlass* second = ready(CVector(10, 0, 0));
    EXPECT_EQ(first->fallingList, nullptr);
    EXPECT_EQ(first->framedList, nullptr);
    EXPECT_EQ(owned_by(first), 0);
    EXPECT_EQ(CGlass::nextPiece, 0);

    // A pane destroyed with shards in the pool leaves them ownerless, and the
    // next taker of a slot does not call it.
    const CVector hit2(10, 2, 0);
    second->shatter(&hit2);
    ASSERT_GT(owned_by(second), 0);
    // Destroys the second pane, the last one made. After this its pointer must not be used.
    panes.pop_back();
    for (const SPiece& p : CGlass::pieceList) EXPECT_EQ(p.owner, nullptr);
    SPiece* slot = CGlass::getFreePiece();
    EXPECT_EQ(slot->owner, nullptr);
    EXPECT_EQ(slot->count, 0);
}

TEST_F(Glass, ThePaneIsListedAndDrawnWholeOrAsShardsWithItsReflection) {
    CGlass* g = ready();
    auto list = std::make_unique<CDisplayList>();
    CBoundingBox3D everything;
    everything.min = CVector(-1000, -1000, -1000);
    everything.max = CVector(1000, 1000, 1000);
    list->masterClipVolume.setToBox(everything);
    list->visibleVolume.setToBox(everything);
    list->renderOptions.lightingMode = 3;
    EXPECT_EQ(g->addToDisplayList(*list), nullptr) << "render path 3 draws no glass";
    list->renderOptions.lightingMode = 2;
    CDisplayListNode* node = g->addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, 82);
    // Adding the pane must leave the instance depth where it was, or whatever is listed next would
    // be affected.
    EXPECT_EQ(list->instanceDepth, 0);
    auto* data = static_cast<SGlassRenderDataGen2*>(node->userData);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
    // The node points at the pane's own texture member rather than a copy, so the pane must stay
    // alive until the list has been drawn.
    EXPECT_EQ(data->glassTexture, &g->glassTexture);
    EXPECT_FALSE(data->shattered);
    EXPECT_EQ(data->opacity, 0.5f);

    // Sets known render states first, so that the checks after the callback can show it put them
    // back.
    CMini3D::blendFlag = 0;
    CMini3D::setDestBlend(1);
    CMini3D::setCullMode(1);
    CMini3D::setLightEnable(0);
    SDisplayListCallbackInfo info;
    info.node = node;
    // The host keeps adding to one list of draws, so the test counts from the length it had before
    // the callback.
    size_t before = host::gxDraws().size();
    glassRenderCallbackGen2(&info);
    size_t vertices = 0;
    for (size_t i = before; i < host::gxDraws().size(); ++i) vertices += host::gxDraws()[i].count;
    EXPECT_EQ(vertices, 12u) << "the quad, then its reflection: two triangles each";
    EXPECT_EQ(CMini3D::blendFlag, 0);
    EXPECT_EQ(CMini3D::destBlendFlag, 1);
    EXPECT_EQ(CMini3D::cullMode, 1);
    EXPECT_EQ(CMini3D::useLighting, 0);

    // Shattered: every shard, front and back fans, twice.
    const CVector hit(0, 2, 0);
    g->shatter(&hit);
    // Resetting drops the old node and its data; both must be fetched again before drawing.
    list->reset();
    node = g->addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(static_cast<SGlassRenderDataGen2*>(node->userData)->shattered);
    // A fan over n points has n - 2 triangles, and front and back together 2n - 4. A five-sided
    // shard gives 6 triangles, or 18 vertices, and the reflection pass doubles that to 36.
    size_t triangles = 0;
    for (const SPiece* head : {g->fallingList, g->framedList})
        for (const SPiece* p = head; p; p = p->next) triangles += static_cast<size_t>(2 * p->count - 4);
    info.node = node;
    before = host::gxDraws().size();
    glassRenderCallbackGen2(&info);
    vertices = 0;
    for (size_t i = before; i < host::gxDraws().size(); ++i) vertices += host::gxDraws()[i].count;
    EXPECT_EQ(vertices, 2 * 3 * triangles);
}

TEST_F(Glass, TheSizeIsWrittenAndReadBackUnderItsTag) {
    CGlass* g = make();
    g->glassSize = CVector(2.5f, 6, 0.25f);
    std::string buffer(65536, '\0');
    COutStreamMemory out(buffer.data(), static_cast<int>(buffer.size()));
    CWriter writer(out);
    ASSERT_TRUE(writer.beginBlock("Pane", error));
    ASSERT_TRUE(g->writeText(writer, error)) << error.c_str();
    ASSERT_TRUE(writer.endBlock(error));
    // The buffer is 64 KB of zeros, so the text is cut at the number of bytes written.
    const std::string text = buffer.substr(0, static_cast<size_t>(out.tell()));
    const size_t at = text.find("glassSize");
    ASSERT_NE(at, std::string::npos) << text;
    // The value is what follows the tag on its line.
    size_t from = at + std::strlen("glassSize");
    while (from < text.size() && (text[from] == ' ' || text[from] == '\t' || text[from] == '=')) ++from;
    const std::string value = text.substr(from, text.find('\n', from) - from);
    CGlass* copy = make();
    // The reader is handed the value without its tag. The stream reads from the string's memory,
    // so the string has to outlive it.
    CInStreamMemory in(value.data(), static_cast<int>(value.size()));
    // The tag is written as glassSize and looked up here in capitals: matching ignores case.
    ASSERT_TRUE(copy->readPropertyText("GLASSSIZE", in, error)) << value << ": " << error.c_str();
    EXPECT_EQ(copy->glassSize.x, 2.5f);
    EXPECT_EQ(copy->glassSize.y, 6.0f);
    EXPECT_EQ(copy->glassSize.z, 0.25f);
    ASSERT_TRUE(copy->setup(error, warnings));
    EXPECT_EQ(copy->glassSize.z, 0.1f) << "set-up forces the depth";
}

using GlassDeathTest = Glass;

TEST_F(GlassDeathTest, AShardOnNeitherListAndAShardOfSevenSidesAreFatal) {
    CGlass* g = ready();
    SPiece stray{};
    // The statement runs in a child process, so its fatal exit leaves this test free to continue
    // with the second case.
    EXPECT_DEATH(g->removePiece(&stray), "CGlass::removePiece - Can't find it and shouldn't get here");
    SPiece seven{};
    // A shard holds at most six points, so a count of 7 must stop in render instead of being
    // drawn.
    seven.count = 7;
    EXPECT_DEATH(seven.render(1.0f), "CPiece::render - Can't render 7 sides");
}

} // namespace
} // namespace actors_glass_test
