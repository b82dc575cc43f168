// A character's look-at and sight: whom it turns its head to (70 ft, 70 and 55
// degrees, the score and its ties), points it is told to look at, stopping,
// bending the head bone, and seeing an actor through rooms, angle and ray.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "characters/character.h"
#include "core/mathutil.h"
#include "core/xform.h"
#include "entity/game_base.h"
#include "tests/support/skeletal_rig.h"
#include "tests/support/test_character.h"
#include "tools/formats/obstacle_scene.h"
#include "tools/formats/set_writers.h"

namespace characters_character_sight_test {

using testsupport::CTestCharacter;

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

// Characters whose head bone is their body origin: the eye is the position.
class LookAt : public testing::Test {
protected:
    LookAt() : rig(testsupport::chainSkeleton({"bip01 head"}), testsupport::chainModel(1, 1.0f)) {}
    void SetUp() override {
        ASSERT_NE(gGameBase, nullptr);
        for (int i = 0; i < CGameBase::kMaxProcessCandidates; ++i) saved[i] = gGameBase->processCandidates[i];
        savedCount = gGameBase->processCandidateCount;
        looker = make(CVector(0, 0, 0));
    }
    void TearDown() override {
        for (int i = 0; i < CGameBase::kMaxProcessCandidates; ++i) gGameBase->processCandidates[i] = saved[i];
        gGameBase->processCandidateCount = savedCount;
    }
    CTestCharacter* make(const CVector& at) {
        characters.push_back(std::make_unique<CTestCharacter>());
        CTestCharacter* c = characters.back().get();
        c->bindRig(&rig.model);
        c->lookAtHeadBone = 0;
        c->enableWord = CActorBase::kEnabled;
        c->setPosEulerAngles(&at, nullptr);
        return c;
    }
    // The candidates the search walks, in list order.
    void list(std::initializer_list<CActor*> actors) {
        for (int i = 0; i < CGameBase::kMaxProcessCandidates; ++i) gGameBase->processCandidates[i] = {};
        int n = 0;
        for (CActor* a : actors) gGameBase->processCandidates[n++] = {a, 0.0f};
        gGameBase->processCandidateCount = n;
    }
    CActor* search() {
        looker->lookAtTimer = 0.0f;
        looker->findSomethingToLookAt(1.0f / 30.0f, nullptr, nullptr);
        return looker->lookAtTarget;
    }
    static CVector at(float distance, float heading, float pitch) {
        // delta2Orient's pitch is positive downwards.
        return CVector(distance * std::cos(pitch) * std::sin(heading), -distance * std::sin(pitch),
                       distance * std::cos(pitch) * std::cos(heading));
    }

    testsupport::TestRig rig;
    std::vector<std::unique_ptr<CTestCharacter>> characters;
    CTestCharacter* looker = nullptr;
    CGameBase::SProcessCandidate saved[CGameBase::kMaxProcessCandidates];
    int32_t savedCount = 0;
};

TEST_F(LookAt, CandidatesLieWithinSeventyFeetSeventyDegreesAcrossAndFiftyFiveUp) {
    const struct {
        float distance, heading, pitch;
        bool seen;
    } cases[] = {
        {70.0f, 0.0f, 0.0f, true},    // exactly 70 ft
        {70.01f, 0.0f, 0.0f, false},  // just farther
        {20.0f, 69.9f, 0.0f, true},   // heading just inside 70 degrees
        {20.0f, -70.1f, 0.0f, false}, // just outside
        {20.0f, 0.0f, 54.9f, true},   // pitch just inside 55 degrees
        {20.0f, 0.0f, -55.1f, false}, // just outside
        {20.0f, 180.0f, 0.0f, false}, // behind
    };
    for (const auto& k : cases) {
        CTestCharacter* other = make(at(k.distance, k.heading * kDeg, k.pitch * kDeg));
        list({other});
        looker->lookAtTarget = nullptr;
        EXPECT_EQ(search() == other, k.seen) << k.distance << " " << k.heading << " " << k.pitch;
    }
    // The dead and the looker itself are never looked at.
    CTestCharacter* dead = make(at(10.0f, 0.0f, 0.0f));
    dead->deadState = 2;
    list({dead, looker});
    EXPECT_EQ(search(), nullptr);
}

TEST_F(LookAt, TheNearerWinsTiesGoToTheLaterUnlessTheEarlierIsLookedAt) {
    CTestCharacter* near = make(CVector(2, 0, 10));
    CTestCharacter* far = make(CVector(-2, 0, 30));
    list({far, near});
    EXPECT_EQ(search(), near);
    list({near, far});
    EXPECT_EQ(search(), near);

    CTestCharacter* a = make(CVector(5, 0, 10));
    CTestCharacter* b = make(CVector(-5, 0, 10));
    list({a, b});
    looker->lookAtTarget = nullptr;
    EXPECT_EQ(search(), b) << "equal scores: the later";
    looker->lookAtTarget = a;
    EXPECT_EQ(search(), a) << "the current target's score is raised by a tenth";
    // 200/31 x 1.1 = 7.10 beats 200/30 = 6.67; 200/33 x 1.1 = 6.67 does not beat 200/30.
    CTestCharacter* current = make(CVector(0, 0, 11));
    CTestCharacter* closer = make(CVector(1, 0, 9.95f));
    list({current, closer});
    looker->lookAtTarget = current;
    EXPECT_EQ(search(), current);
    const CVector fartherAway(0, 0, 13.5f);
    current->setPosEulerAngles(&fartherAway, nullptr);
    looker->lookAtTarget = current;
    EXPECT_EQ(search(), closer);
    // The search then waits a second or two.
    EXPECT_GE(looker->lookAtTimer, 1.0f);
    EXPECT_LT(looker->lookAtTimer, 2.0f);
}

TEST_F(LookAt, PointsAreLookedAtEvenBehindAndStoppingFadesFast) {
    const CVector behind(0, 0, -10);
    looker->findSomethingToLookAt(0.1f, &behind, nullptr);
    EXPECT_NEAR(std::fabs(looker->lookAtYaw), 0.05f * 0.7853982f, 1e-5f) << "the heading held to 45 degrees";
    EXPECT_NEAR(looker->lookAtAmount, 0.2f, 1e-6f);
    looker->findSomethingToLookAt(1.0f, &behind, nullptr);
    EXPECT_EQ(looker->lookAtAmount, 1.0f);
    // Stopping fades out over 0.2 s.
    looker->findSomethingToLookAt(0.1f, CCharacter::kStopLooking, nullptr);
    EXPECT_NEAR(looker->lookAtAmount, 0.5f, 1e-6f);
    EXPECT_EQ(looker->lookAtTarget, nullptr);
    looker->findSomethingToLookAt(0.2f, CCharacter::kStopLooking, nullptr);
    EXPECT_EQ(looker->lookAtAmount, 0.0f);
    EXPECT_EQ(looker->lookAtYaw, 0.0f);
    EXPECT_EQ(looker->lookAtPitch, 0.0f);
}

TEST_F(LookAt, TheHeadBoneIsBentByTheAmountAndAMissingHeadIsFatal) {
    looker->setLookAt(0.5f, 0.8f, 0.2f);
    looker->lookAtAxisMask = 1 | 2;
    looker->applyLookAt();
    const CEulerAngles e = quat2euler_L2P(looker->model.getBoneOrientInParentBoneSpace(0));
    EXPECT_NEAR(e.heading, 0.4f, 1e-4f);
    EXPECT_NEAR(e.pitch, 0.1f, 1e-4f);
    EXPECT_NEAR(e.bank, 0.0f, 1e-4f);
    CTestCharacter headless;
    std::snprintf(headless.name, sizeof headless.name, "%s", "Headless");
    headless.setLookAt(0.5f, 0.0f, 0.0f);
    EXPECT_DEATH(headless.applyLookAt(),
                 "CCharacter::applyLookAt - never set lookAtHeadBone for actor Headless");
    headless.setLookAt(0.0f, 0.0f, 0.0f);
    headless.applyLookAt(); // nothing to bend
}

// --- sight ------------------------------------------------------------------------------------

// Two rooms side by side with no doorway between them, and a wall in the first.
std::string twoRooms() {
    testsupport::SetDesc d;
    for (int r = 0; r < 2; ++r) {
        testsupport::SetRoom room;
        room.name = r == 0 ? "west" : "east";
        room.collisionParts.push_back({});
        const float x0 = r == 0 ? 0.0f : 100.0f;
        room.triangles.push_back({{{x0, 0, 0}, {x0, 0, 100}, {x0 + 100, 0, 100}}});
        room.triangles.push_back({{{x0, 0, 0}, {x0 + 100, 0, 100}, {x0 + 100, 0, 0}}});
        if (r == 0) testsupport::addWall(room, {60, 0, 60}, {40, 0, 60}, 12);
        d.rooms.push_back(room);
    }
    return testsupport::buildSetFile(d);
}

TEST(CharacterSight, RoomsAngleAndRay) {
    testsupport::CObstacleScene scene(twoRooms());
    ASSERT_TRUE(scene.ok()) << scene.error();
    CTestCharacter me, other;
    auto put = [](CTestCharacter& c, const CVector& p, int room) {
        c.setPosEulerAngles(&p, nullptr);
        c.roomIndex = room;
        c.bspRoomCount = 0;
    };
    put(me, CVector(50, 0, 20), 0);
    EXPECT_FALSE(me.canSeeActor(nullptr, 360.0f));
    // In the same room, nothing between.
    put(other, CVector(20, 0, 40), 0);
    EXPECT_TRUE(me.canSeeActor(&other, 360.0f));
    // A room the character's room cannot see.
    put(other, CVector(150, 0, 40), 1);
    EXPECT_FALSE(me.canSeeActor(&other, 360.0f));
    // Behind the wall.
    put(other, CVector(50, 0, 80), 0);
    EXPECT_FALSE(me.canSeeActor(&other, 360.0f));
    // Within or beyond a field of view of 90 degrees either side.
    const struct {
        float heading;
        bool seen;
    } cases[] = {{89.0f, true}, {91.0f, false}, {-89.0f, true}, {-91.0f, false}};
    for (const auto& k : cases) {
        const CVector p =
            CVector(50, 0, 20) + CVector(std::sin(k.heading * kDeg), 0, std::cos(k.heading * kDeg)) * 10.0f;
        put(other, p, 0);
        EXPECT_EQ(me.canSeeActor(&other, 90.0f), k.seen) << k.heading;
        EXPECT_TRUE(me.canSeeActor(&other, 360.0f)) << "360 skips the angle";
    }
    // Without a head the eye is 5.5 ft up the body.
    EXPECT_EQ(me.getEyeWPos(), CVector(50, 5.5f, 20));
}

} // namespace
} // namespace characters_character_sight_test
