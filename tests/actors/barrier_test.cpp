// Barriers and waypoints: their boxes and flags, the physics filter and the
// query rules (which mean opposite things for the class expression), and
// boxes resting on a barrier or falling through it.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "actors/barrier.h"
#include "actors/boxactor.h"
#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "physics/collision_kernel.h"
#include "physics/physics.h"
#include "tests/support/prop_rig.h"

namespace actors_barrier_test {
namespace {

// Sets up barriers, waypoints and crates in the prop lake and checks them at three levels: the
// boxes, flags and geoms that setup leaves, the answers of collideWithMe and collideFilter called
// directly, and real physics steps. The helpers return actors that are not set up yet, because
// size and filters have to be filled in before setup. Table rows build a new barrier each, and
// failure messages name the row or its values.
constexpr const char* kCrate = "barrier_crate.smf";

// The first hero for the scope's life.
struct SHeroScope {
    explicit SHeroScope(CActor* a) : saved(gHeroList[0]) { gHeroList[0] = a; }
    ~SHeroScope() { gHeroList[0] = saved; }
    // Put back at the end of the scope, so that a later test does not find this test's crate in
    // the hero list.
    CActor* saved;
};

class Barrier : public testsupport::PropLakeTest {
protected:
    void SetUp() override {
        // The crate's model spans -1 to 1 on each axis, so a resting crate has its position one
        // unit above the surface.
        ASSERT_TRUE(testsupport::cacheBoxModel(kCrate, {-1, -1, -1}, {1, 1, 1}, false));
        PropLakeTest::SetUp();
    }
    CBarrier* barrier(const CVector& at, const CVector& size) {
        CBarrier* b = make<CBarrier>("Wall", at);
        b->size = size;
        return b;
    }
    CBoxActor* crate(const char* name, const CVector& at) {
        CBoxActor* c = make<CBoxActor>(name, at);
        c->modelInstance.setModelName(kCrate);
        return c;
    }
};

TEST_F(Barrier, TheBoxStandsOnTheOriginAndTheGeomFillsIt) {
    // Width and depth are centred on the origin, while height runs from the origin with a margin
    // of 0.1 at both ends: a size of 10, 4, 2 gives y from -0.1 to 4.1.
    struct Case {
        CVector size, min, max;
    } cases[] = {{{10, 4, 2}, {-5, -0.1f, -1}, {5, 4.1f, 1}},
                 {{5, 5, 5}, {-2.5f, -0.1f, -2.5f}, {2.5f, 5.1f, 2.5f}}};
    for (const Case& c : cases) {
        CBarrier* b = barrier(CVector(0, 20, 50), c.size);
        // Set beforehand, so that the zero expected below proves setup clears them.
        b->actorFlags |= CActorBase::eFlagDrawn | CActorBase::eFlagProcessable;
        ASSERT_TRUE(setup(b)) << error.c_str();
        EXPECT_EQ(b->boundingBox.min, c.min) << c.size.x;
        EXPECT_EQ(b->boundingBox.max, c.max) << c.size.x;
        EXPECT_EQ(b->actorFlags & (CActorBase::eFlagDrawn | CActorBase::eFlagProcessable), 0u)
            << "never drawn";
        EXPECT_NE(b->actorFlags & kActorCollisionFlag, 0u);
        dxGeom* g = b->geomContainer->getSingleGeom();
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(GeomIsEnabled(g));
        EXPECT_EQ(g->categoryBits, 0x80u);
        EXPECT_EQ(g->collideBits, 0xFFFFFFFEu);
        EXPECT_EQ(GeomGetActor(g), b);
        EXPECT_EQ(g->collideFilterCallback, nullptr) << "no filter without one asked for";
        const float* p = GeomGetPosition(g);
        // The two margins are equal and leave the centre at half the height: 20 + 2 = 22 for the
        // first case.
        EXPECT_FLOAT_EQ(p[1], 20.0f + c.size.y * 0.5f) << "the box's centre";
        // Moving the barrier moves the geom.
        const CVector there(3, 20, 50);
        b->setPos(&there, nullptr);
        EXPECT_FLOAT_EQ(GeomGetPosition(g)[0], 3.0f);
    }
    CWayPoint* w = make<CWayPoint>("Mark", CVector(1, 2, 3));
    // Unlike a barrier, a waypoint must lose the collision flag too, so all three are set first.
    // Its unit box has no margin below or above.
    w->actorFlags |= CActorBase::eFlagDrawn | CActorBase::eFlagProcessable | kActorCollisionFlag;
    ASSERT_TRUE(setup(w)) << error.c_str();
    EXPECT_EQ(w->boundingBox.min, CVector(-0.5f, 0, -0.5f));
    EXPECT_EQ(w->boundingBox.max, CVector(0.5f, 1, 0.5f));
    EXPECT_EQ(w->actorFlags & (CActorBase::eFlagDrawn | CActorBase::eFlagProcessable | kActorCollisionFlag),
              0u);
}

TEST_F(Barrier, QueriesAndBodiesReadTheFiltersTheirOwnWay) {
    CBoxActor* fish = crate("fishCrate", CVector(0, 40, 50));
    CBoxActor* other = crate("Crate", CVector(5, 40, 50));
    // A plain crate of the same class as the others; only its place in gHeroList makes it a hero.
    CBoxActor* hero = crate("Hero", CVector(10, 40, 50));
    CWayPoint* mark = make<CWayPoint>("Mark", CVector(0, 0, 0));
    for (CActor* a : std::initializer_list<CActor*>{fish, other, hero, mark})
        ASSERT_TRUE(setup(a)) << error.c_str();
    SHeroScope heroScope(hero);
    enum ESource { eNone, eFish, eOther, eHero, eMark };
    // Indexed by ESource, so both must keep the same order; eNone gives the null source of a query
    // that no actor makes.
    CActor* const sources[] = {nullptr, fish, other, hero, mark};
    // Each row gives the barrier's settings, then the query's purpose and source, then the two
    // results. A query without a source still hits under a class expression, and the FISH* row
    // shows that the name pattern ignores case.
    struct Case {
        const char* classes;
        const char* names;
        bool ignoreHeroes;
        int pushCamera;
        int purpose;
        ESource source;
        bool queryHits;
        bool bodyCollides; // the physics filter for that source's geom
    } cases[] = {
        // No filters: game queries hit, camera and other kinds pass.
        {"", "", false, 0, 0, eOther, true, true},
        {"", "", false, 0, 2, eNone, true, true},
        {"", "", false, 0, 8, eOther, true, true},
        {"", "", false, 0, 12, eOther, true, true},
        {"", "", false, 0, 1, eOther, false, true},
        {"", "", false, 0, 7, eOther, false, true},
        {"", "", false, 0, 9, eOther, false, true},
        {"", "", false, 0, 4, eNone, false, true},
        {"", "", false, 1, 4, eNone, true, true},
        // The class expression: queries of its classes are stopped, bodies of them pass.
        {"CBoxActor", "", false, 0, 0, eOther, true, false},
        {"CBoxActor", "", false, 0, 0, eMark, false, true},
        {"CBoxActor", "", false, 0, 0, eNone, true, true},
        {"CWayPoint", "", false, 0, 0, eOther, false, true},
        // Heroes walk through both.
        {"", "", true, 0, 0, eHero, false, false},
        {"", "", true, 0, 0, eOther, true, true},
        // The name pattern blocks only bodies it names, and is no query filter.
        {"", "fish*", false, 0, 0, eFish, true, true},
        {"", "fish*", false, 0, 0, eOther, true, false},
        {"", "FISH*", false, 0, 0, eFish, true, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        // Barriers of earlier rows remain at the same spot, which does no harm because both checks
        // are called on this row's barrier directly.
        CBarrier* b = barrier(CVector(0, 20, 50), CVector(4, 2, 4));
        b->filterIgnoredClasses = c.classes;
        b->filterBaseName = c.names;
        b->ignoreHeroes = c.ignoreHeroes;
        b->pushCamera = c.pushCamera;
        ASSERT_TRUE(setup(b)) << error.c_str();
        CActor* source = sources[c.source];
        CCollisionInfo q;
        // The ray runs straight down through the barrier, from 30 to 10 with the box at about 20
        // to 22, so a miss can come only from the rules under test.
        q.setupRay(CVector(0, 30, 50), CVector(0, 10, 50));
        q.purpose = c.purpose;
        q.sourceActor = source;
        EXPECT_EQ(b->collideWithMe(q), c.queryHits) << "row " << row;
        dxGeom* mine = b->geomContainer->getSingleGeom();
        // pushCamera is left out: it changes only what queries hit and installs no physics filter.
        const bool filtered = *c.classes || *c.names || c.ignoreHeroes;
        EXPECT_EQ(mine->collideFilterCallback != nullptr, filtered) << "row " << row;
        // The cast below is valid for crates only. For rows without a source or with the waypoint,
        // bodyCollides is therefore not checked.
        if (source && source != mark) {
            dxGeom* theirs = static_cast<CBoxActor*>(source)->geomContainer->getSingleGeom();
            EXPECT_EQ(CBarrier::collideFilter(b, mine, theirs), c.bodyCollides) << "row " << row;
        }
        ++row;
    }
    // Geoms of no actor (the set) and a missing barrier always collide.
    CBarrier* b = barrier(CVector(0, 20, 50), CVector(4, 2, 4));
    // Gives the barrier a filter to run, so the result for the set comes from its having no actor.
    b->ignoreHeroes = true;
    ASSERT_TRUE(setup(b)) << error.c_str();
    EXPECT_TRUE(CBarrier::collideFilter(b, b->geomContainer->getSingleGeom(), odeSetID));
    EXPECT_TRUE(CBarrier::collideFilter(nullptr, nullptr, fish->geomContainer->getSingleGeom()));
}

TEST_F(Barrier, ABoxRestsOnABarrierUnlessFilteredOrDisabled) {
    struct Case {
        const char* names;
        bool enabled;
        bool rests;
    } cases[] = {{"", true, true}, {"Crate*", true, true}, {"fish*", true, false}, {"", false, false}};
    // The box is called CrateA, so Crate* names it and it rests, while fish* does not and it falls
    // through, as it does with the barrier disabled.
    for (const Case& c : cases) {
        CBarrier* b = barrier(CVector(0, 20, 50), CVector(10, 1, 10));
        b->filterBaseName = c.names;
        ASSERT_TRUE(setup(b)) << error.c_str();
        b->onEnabled(c.enabled);
        // Starts with its underside at 22, a little above the barrier's top at 21.1.
        CBoxActor* box = crate("CrateA", CVector(0, 23, 50));
        ASSERT_TRUE(setup(box)) << error.c_str();
        box->startProcessing();
        for (int frame = 0; frame < 30; ++frame) testsupport::CPropLake::step();
        const float y = box->pos.get().y;
        if (c.rests) {
            // Barrier origin 20, height 1, margin 0.1 and the crate's half height of 1 add up to
            // 22.1.
            EXPECT_NEAR(y, 22.1f, 0.2f) << c.names << " " << c.enabled;
        } else {
            // At 19 the crate's centre is already below the barrier's underside at 19.9, so it
            // cannot be resting on top.
            EXPECT_LT(y, 19.0f) << c.names << " " << c.enabled;
        }
        // Both actors stay in the world, so they are switched off to keep them from disturbing the
        // next row, which uses the same place.
        box->stopProcessing(eStopProcessingDisabled);
        b->onEnabled(false);
    }
}

} // namespace
} // namespace actors_barrier_test
