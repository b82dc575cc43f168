// A character's capsule moving through small world sets: walls met head-on
// and along, slopes and steps below it, a start inside geometry, the floor
// cache and what invalidates it, floors on actors, the kill height, and the
// queries that pass through characters.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actors/boxactor.h"
#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "tests/support/test_character.h"
#include "tools/formats/obstacle_scene.h"
#include "tools/formats/set_writers.h"

namespace characters_character_world_test {
namespace {

using testsupport::CObstacleScene;
using testsupport::CTestCharacter;
using testsupport::SetRoom;
using testsupport::SetVec;

constexpr float kHalfPi = 1.5707964f;

// A quad of two upward-facing triangles between x0..x1 and z0..z1, with the
// heights at z0 and z1 (a slope along z when they differ).
void addFloor(SetRoom& room, float x0, float x1, float z0, float z1, float y0, float y1) {
    room.triangles.push_back({{{x0, y0, z0}, {x0, y1, z1}, {x1, y1, z1}}});
    room.triangles.push_back({{{x0, y0, z0}, {x1, y1, z1}, {x1, y0, z0}}});
}

// One room of the given floors and walls, loaded as the world's set.
std::string buildSet(const std::vector<std::array<float, 6>>& floors,
                     const std::vector<std::pair<SetVec, SetVec>>& walls = {}) {
    testsupport::SetDesc d;
    SetRoom room;
    room.name = "yard";
    room.collisionParts.push_back({});
    for (const auto& f : floors) addFloor(room, f[0], f[1], f[2], f[3], f[4], f[5]);
    for (const auto& [a, b] : walls) testsupport::addWall(room, a, b, 8);
    d.rooms.push_back(room);
    return testsupport::buildSetFile(d);
}

// The test obstacle as a rigid-body box actor, which may move under the character.
class CFloorBox : public testsupport::CTestObstacle {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CFloorBox::registryEntry("CFloorBox", nullptr, nullptr, 1, &CBoxActor::registryEntry,
                                          sizeof(CFloorBox));

class CharacterWorld : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(gGameBase, nullptr); }

    // A walker of radius 1 and height 6, swept with collision, at p facing heading.
    void place(const CVector& p, float heading = 0.0f) {
        c.collisionRadius = 1.0f;
        c.collisionHeight = 6.0f;
        c.computeCog();
        c.setPhysicsMode(CCharacter::ePhysicsModeKinematic);
        c.setPosEulerAngles(&p, nullptr);
        CEulerAngles e(0.0f, heading, 0.0f);
        c.setPosEulerAngles(nullptr, &e);
        c.invalidateFloorHeight();
    }
    void move(const CVector& bodySpace) {
        CVector d = bodySpace;
        c.collisionDetection(d);
    }
    CVector at() { return c.pos.get(); }

    CTestCharacter c;
};

TEST_F(CharacterWorld, WallsStopAHeadOnMoveAndKeepTheMoveAlongThem) {
    CObstacleScene scene(buildSet({{0, 80, 0, 80, 0, 0}}, {{{80, 0, 40}, {0, 0, 40}}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    const struct {
        float sideways, forward;
        float x; // where the walker ends along the wall
    } cases[] = {
        {0.0f, 20.0f, 20.0f},  // straight into it: stops at the wall
        {10.0f, 20.0f, 30.0f}, // at a slant: the part along the wall is kept
        {-6.0f, 30.0f, 14.0f},
    };
    for (const auto& k : cases) {
        place(CVector(20.0f, 0.0f, 30.0f));
        move(CVector(k.sideways, 0.0f, k.forward));
        // Sliding keeps 1% of the remaining push off the wall.
        EXPECT_GT(at().z, 38.75f) << k.sideways;
        EXPECT_LT(at().z, 39.0f) << "never closer than the radius";
        EXPECT_NEAR(at().x, k.x, 0.3f) << k.sideways;
        EXPECT_NEAR(at().y, 0.0f, 0.01f);
        EXPECT_GE(c.contactCount, 1);
        EXPECT_NEAR(c.contacts[0].normal.z, -1.0f, 1e-3f);
    }
}

TEST_F(CharacterWorld, StartingInsideAWallBacksOutAlongItsNormal) {
    CObstacleScene scene(buildSet({{-20, 80, 0, 80, 0, 0}}, {{{80, 0, 40}, {0, 0, 40}}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    // The capsule overlaps the wall's end: every one of the three tries starts
    // inside and backs out 0.005 ft away from the end, never forward.
    const CVector start(-0.5f, 0.0f, 39.2f);
    place(start);
    move(CVector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(c.contactCount, 3);
    const CVector moved = at() - start;
    EXPECT_NEAR(moved.length(), 3 * 0.005f, 1e-4f);
    EXPECT_LT(moved.x, 0.0f);
    EXPECT_LT(moved.z, 0.0f);
    EXPECT_EQ(moved.y, 0.0f);
}

TEST_F(CharacterWorld, SlopesAndStepsLessThanThreeFeetDownHoldTheWalker) {
    // Flat to z 40, then a slope up to y 10 at z 80; east of x 40 a step down
    // of 2 ft (z < 40) and a drop of 4 ft (z > 40).
    CObstacleScene scene(buildSet(
        {{0, 40, 0, 40, 0, 0}, {0, 40, 40, 80, 0, 10}, {40, 60, 0, 40, -2, -2}, {40, 60, 40, 80, -4, -4}}));
    ASSERT_TRUE(scene.ok()) << scene.error();

    // Up the slope: the move slides up it and ends on it.
    place(CVector(20.0f, 0.0f, 35.0f));
    move(CVector(0.0f, 0.0f, 10.0f));
    // The capsule's round end rests on the slope a little above the point under its axis.
    EXPECT_GT(at().z, 43.0f);
    EXPECT_GT(at().y, 0.25f * (at().z - 40.0f));
    EXPECT_LT(at().y, 0.25f * (at().z - 40.0f) + 0.1f);
    // Down it, 2 ft lower after the move: pulled down onto it. The walker
    // starts standing on the slope (its floor sphere touches 0.028 ft above
    // the slope under its axis).
    place(CVector(20.0f, 5.033f, 60.0f), 2.0f * kHalfPi);
    ASSERT_TRUE(c.isOnGround());
    move(CVector(0.0f, 0.0f, 8.0f));
    EXPECT_NEAR(at().z, 52.0f, 0.2f); // the snap down slides a little along the slope
    EXPECT_GT(at().y, 3.0f);
    EXPECT_LT(at().y, 3.05f);
    EXPECT_EQ(c.velocity.y, 0.0f);

    // A step of 2 ft: down onto it, standing.
    place(CVector(38.0f, 0.0f, 20.0f), kHalfPi);
    move(CVector(0.0f, 0.0f, 5.0f));
    EXPECT_NEAR(at().x, 43.0f, 0.01f);
    EXPECT_NEAR(at().y, -2.0f, 0.01f);
    EXPECT_EQ(c.velocity.y, 0.0f);
    EXPECT_TRUE(c.isOnGround());

    // A drop of 4 ft: left in the air, then falling by what it moves.
    place(CVector(38.0f, 0.0f, 60.0f), kHalfPi);
    move(CVector(0.0f, 0.0f, 5.0f));
    EXPECT_NEAR(at().y, 0.0f, 0.01f);
    EXPECT_FALSE(c.isOnGround());
    move(CVector(0.0f, -1.0f, 0.0f));
    EXPECT_NEAR(at().y, -1.0f, 0.01f);
    EXPECT_NEAR(c.velocity.y, -1.0f / gGameBase->frameTime, 0.05f / gGameBase->frameTime);
    // Standing on a floor with no move sweeps nothing and keeps still.
    place(CVector(20.0f, 0.0f, 20.0f));
    move(CVector(0.0f, -0.5f, 0.0f));
    EXPECT_EQ(at().y, 0.0f);
    EXPECT_EQ(c.velocity.y, 0.0f);
    EXPECT_EQ(c.contactCount, 0);
}

TEST_F(CharacterWorld, TheFloorIsCachedUntilSomethingMoves) {
    CObstacleScene scene(buildSet({{0, 40, 0, 40, 1, 1}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    place(CVector(20.0f, 1.0f, 20.0f));
    EXPECT_EQ(c.floorHeight, CCharacter::kInvalidFloorHeight);
    EXPECT_NEAR(c.getFloorHeight(), 1.0f, 1e-3f);
    EXPECT_NEAR(c.floorHeight, 1.0f, 1e-3f);

    const struct {
        const char* what;
        CVector to;
        bool kept;
    } moves[] = {
        {"up 4 ft", CVector(20.0f, 5.0f, 20.0f), true},
        {"up 6 ft", CVector(20.0f, 11.0f, 20.0f), false},
        {"along x", CVector(20.5f, 11.0f, 20.0f), false},
        {"along z", CVector(20.5f, 11.0f, 20.5f), false},
    };
    for (const auto& m : moves) {
        c.getFloorHeight();
        c.setPos(&m.to, nullptr);
        EXPECT_EQ(c.floorHeight != CCharacter::kInvalidFloorHeight, m.kept) << m.what;
    }

    // Changed geometry invalidates only within its radius.
    place(CVector(20.0f, 1.0f, 20.0f));
    c.getFloorHeight();
    c.notifySetGeometryChanged(CVector(40.0f, 1.0f, 40.0f), 5.0f);
    EXPECT_NE(c.floorHeight, CCharacter::kInvalidFloorHeight);
    c.notifySetGeometryChanged(CVector(24.0f, 1.0f, 20.0f), 5.0f);
    EXPECT_EQ(c.floorHeight, CCharacter::kInvalidFloorHeight);

    // Over no floor: 30 ft below the sphere, never cached.
    place(CVector(100.0f, 1.0f, 100.0f));
    EXPECT_FLOAT_EQ(c.getFloorHeight(), 1.0f + 6.0f - 1.1f - 0.9f - 30.0f);
    EXPECT_EQ(c.floorHeight, CCharacter::kInvalidFloorHeight);
}

TEST_F(CharacterWorld, FloorsOnActorsRestTheCharacterAndABoxActorIsAskedAgain) {
    CObstacleScene scene(buildSet({{0, 40, 0, 40, 0, 0}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    testsupport::CTestObstacle raft;
    CFloorBox crate;
    raft.place(CVector(10.0f, 0.0f, 10.0f), 3.0f, 3.0f, 2.0f);
    crate.place(CVector(30.0f, 0.0f, 30.0f), 3.0f, 3.0f, 2.0f);

    place(CVector(10.0f, 2.0f, 10.0f));
    EXPECT_NEAR(c.getFloorHeight(), 2.0f, 1e-3f);
    EXPECT_EQ(c.restingOn, &raft);
    EXPECT_NE(c.floorHeight, CCharacter::kInvalidFloorHeight);

    place(CVector(30.0f, 2.0f, 30.0f));
    EXPECT_NEAR(c.getFloorHeight(), 2.0f, 1e-3f);
    EXPECT_EQ(c.restingOn, &crate);
    EXPECT_EQ(c.floorHeight, CCharacter::kInvalidFloorHeight) << "a box actor may move: not cached";

    // The floor query passes through characters.
    CTestCharacter other;
    other.collisionHeight = 6.0f;
    const CVector under(20.0f, -3.0f, 20.0f);
    other.setPosEulerAngles(&under, nullptr);
    place(CVector(20.0f, 0.0f, 20.0f));
    EXPECT_NEAR(c.getFloorHeight(), 0.0f, 1e-3f);
    EXPECT_EQ(c.restingOn, nullptr);

    raft.removeFromBsp();
    crate.removeFromBsp();
}

TEST_F(CharacterWorld, AMovingSupportCarriesTheCharacterFromWhereItStands) {
    CObstacleScene scene(buildSet({{0, 40, 0, 40, 0, 0}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    // The raft turns a quarter radian and moves 1 ft along x and half a foot
    // along z under a character standing 1 ft off its centre, facing away
    // from it: the character's spot goes with the raft. Facing 3 rad, the
    // turn takes its heading past half a turn, where headings wrap.
    constexpr float kTurn = 0.25f;
    const CVector raftFrom(10.0f, 0.0f, 10.0f), raftTo(11.0f, 0.0f, 10.5f), stand(11.0f, 2.0f, 10.0f);
    const CVector carriedTo =
        raftTo + CVector(std::cos(kTurn), 2.0f, -std::sin(kTurn)); // (1, 2, 0) off the raft, turned
    const CVector way = carriedTo - stand;
    for (const float facing : {1.0f, 3.0f})
        for (const bool dead : {false, true}) {
            SCOPED_TRACE(testing::Message() << (dead ? "dead" : "alive") << ", facing " << facing);
            testsupport::CTestObstacle raft;
            raft.place(raftFrom, 3.0f, 3.0f, 2.0f);
            place(stand, facing);
            c.deadState = dead ? 2 : 0;
            c.externalOffset = CVector(0.0f, 0.0f, 0.0f);
            c.platformYawRate = 0.0f;
            ASSERT_NEAR(c.getFloorHeight(), 2.0f, 1e-3f);
            ASSERT_EQ(c.restingOn, &raft);

            const CEulerAngles turned(0.0f, kTurn, 0.0f);
            raft.setPosEulerAngles(&raftTo, &turned);
            if (dead) {
                // Put there at once, upright, turned with the raft.
                EXPECT_NEAR(at().x, carriedTo.x, 1e-4f);
                EXPECT_NEAR(at().y, carriedTo.y, 1e-4f);
                EXPECT_NEAR(at().z, carriedTo.z, 1e-4f);
                EXPECT_NEAR(wrapPi(c.orient.get().heading - (facing + kTurn)), 0.0f, 1e-4f);
                EXPECT_EQ(c.externalOffset, CVector(0.0f, 0.0f, 0.0f));
            } else {
                // Still where it stood; its next move takes the way, in its
                // own axes (side, up, forward), and the turn.
                const CVector side(std::cos(facing), 0.0f, -std::sin(facing));
                const CVector ahead(std::sin(facing), 0.0f, std::cos(facing));
                EXPECT_EQ(at(), stand);
                EXPECT_NEAR(c.externalOffset.x, way * side, 1e-4f);
                EXPECT_NEAR(c.externalOffset.y, way.y, 1e-4f);
                EXPECT_NEAR(c.externalOffset.z, way * ahead, 1e-4f);
                EXPECT_NEAR(c.platformYawRate, kTurn, 1e-4f) << "the short way round";
            }
            raft.removeFromBsp();
        }
}

TEST_F(CharacterWorld, BelowTheKillHeightTheCharacterDies) {
    CObstacleScene scene(buildSet({{0, 40, 0, 40, 0, 0}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    const float saved = gGameBase->killHeight;
    gGameBase->killHeight = -50.0f;
    c.enableWord = CActorBase::kEnabled;
    place(CVector(100.0f, -49.5f, 100.0f));
    move(CVector(0.0f, -0.4f, 0.0f));
    EXPECT_EQ(c.getDeadState(), 0) << "still above it";
    EXPECT_EQ(c.hitPoints, 100.0f);
    move(CVector(0.0f, -0.4f, 0.0f));
    EXPECT_EQ(c.hitPoints, 0.0f);
    EXPECT_EQ(c.deadState, 2);
    EXPECT_TRUE(c.isEnabled());
    // More than 200 ft below it the game disables the character.
    place(CVector(100.0f, -250.0f, 100.0f));
    move(CVector(0.0f, -0.5f, 0.0f));
    EXPECT_FALSE(c.isEnabled());
    gGameBase->killHeight = saved;
}

TEST_F(CharacterWorld, ReenablingCollisionInsideAnotherCharacterListsIt) {
    CTestCharacter a, b, far;
    for (CTestCharacter* x : {&a, &b, &far}) x->collisionHeight = 6.0f;
    const CVector near(1.5f, 0.0f, 0.0f), away(30.0f, 0.0f, 0.0f);
    b.setPosEulerAngles(&near, nullptr);
    far.setPosEulerAngles(&away, nullptr);
    CActor** saved = gGameBase->characterList;
    CActor* processed[20] = {&a, &far, &b};
    const int savedCount = gGameBase->characterCount;
    gGameBase->characterList = processed;
    gGameBase->characterCount = 3;
    a.disableCharacterCollision(true);
    a.disableCharacterCollision(false);
    gGameBase->characterList = saved;
    gGameBase->characterCount = savedCount;
    ASSERT_EQ(a.ignoredCharacterCount, 1);
    EXPECT_FALSE(a.shouldCollideWithCharacter(&b));
    EXPECT_TRUE(a.shouldCollideWithCharacter(&far));

    // A moving capsule of a listed character passes through; a ray does not.
    a.collisionRadius = 1.0f;
    a.computeDirMat();
    a.setBox();
    CCollisionInfo sweep;
    sweep.setupCapsule(CVector(-5.0f, 1.0f, 0.0f), CVector(-5.0f, 5.0f, 0.0f), 0.5f,
                       CVector(10.0f, 0.0f, 0.0f));
    sweep.sourceActor = &b;
    EXPECT_FALSE(a.collideWithMe(sweep));
    sweep.sourceActor = &far;
    EXPECT_TRUE(a.collideWithMe(sweep));
}

} // namespace
} // namespace characters_character_world_test
