// Box actors, barriers, waypoints and props on the sample disc: the props
// level sets up its barrier, waypoint and static prop (their set-up in the
// event log, the same log twice), and the lake's buoy and drifter keep their
// box-actor state through a checkpoint.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actors/boxactor.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "physics/velocity.h"
#include "tests/support/level_run.h"
#include "tests/app/sample_disc_fixture.h"

namespace app_sample_disc_box_test {
namespace {

// Frames enough for the start-up screens, the front end's first seconds and
// the props level's set-up and start.
constexpr const char* kFrames = "2100";

class SampleDiscBox : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("box"); }
};

TEST_F(SampleDiscBox, ThePropsLevelSetsUpItsBarrierWaypointAndProp) {
    goStraightToThePropsLevel();
    const std::string log = run("a", kFrames);
    const char* trace[] = {"main      report   Loading level SAMPLE_PROPS.lvl",
                           "main      report   Setting up actors",
                           "main      report   Barrier Barrier1: 4 x 3 x 1",
                           "main      report   Waypoint Waypoint1 at 182, 1, -4",
                           "main      report   Prop Prop1: sample_float_crate.smf, 2 collision geoms",
                           "main      report   Starting level SAMPLE_PROPS"};
    size_t at = 0;
    for (const char* line : trace) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(testsupport::withoutThePropsLevelsWarning(log).find("Unable to get ready"), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    EXPECT_EQ(run("b", kFrames), log);
}

// What a checkpoint keeps of a box actor: its timers and its body.
struct SBoxState {
    float nonImpactTimer, tumbleTimer;
    float position[3], rotation[12], linear[3], angular[3];
    bool enabled;

    static SBoxState of(CBoxActor* box) {
        SBoxState s{};
        s.nonImpactTimer = box->nonImpactTimer;
        s.tumbleTimer = box->tumbleTimer;
        std::memcpy(s.position, BodyGetPosition(box->body), sizeof s.position);
        std::memcpy(s.rotation, BodyGetRotation(box->body), sizeof s.rotation);
        std::memcpy(s.linear, BodyGetLinearVel(box->body), sizeof s.linear);
        std::memcpy(s.angular, BodyGetAngularVel(box->body), sizeof s.angular);
        for (int row = 0; row < 3; ++row) s.rotation[4 * row + 3] = 0.0f;
        s.enabled = BodyIsEnabled(box->body) != 0;
        return s;
    }
    bool operator==(const SBoxState& o) const {
        return nonImpactTimer == o.nonImpactTimer && tumbleTimer == o.tumbleTimer &&
               std::memcmp(position, o.position, sizeof position) == 0 &&
               std::memcmp(rotation, o.rotation, sizeof rotation) == 0 &&
               std::memcmp(linear, o.linear, sizeof linear) == 0 &&
               std::memcmp(angular, o.angular, sizeof angular) == 0 && enabled == o.enabled;
    }
};

TEST_F(SampleDiscBox, TheLakesBuoyAndDrifterKeepTheirBodiesThroughACheckpoint) {
    testsupport::LevelRun level(folder + "/disc");
    testsupport::CFrameLimitedGame& game = level.game;
    level.run("TESTLAKE_QUICK.lvl", 90);
    std::vector<CBoxActor*> boxes;
    for (const char* name : {"Buoy1", "Drifter1"}) {
        CActor* a = game.findActorByName(name);
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isOfType("CBoxActor")) << name;
        boxes.push_back(static_cast<CBoxActor*>(a));
        ASSERT_NE(boxes.back()->body, nullptr) << name;
    }
    // Afloat and awake after three seconds on the water.
    for (CBoxActor* b : boxes) EXPECT_TRUE(BodyIsEnabled(b->body)) << b->name;
    ASSERT_EQ(gGame->saveCheckpoint(), 1u);
    std::vector<SBoxState> saved;
    for (CBoxActor* b : boxes) saved.push_back(SBoxState::of(b));
    // Knocked about since: moved, spun, asleep, the timers changed.
    for (size_t i = 0; i < boxes.size(); ++i) {
        CBoxActor* b = boxes[i];
        BodySetPosition(b->body, 0, 50, 0);
        BodySetLinearVel(b->body, 3, 0, 0);
        BodySetAngularVel(b->body, 0, 2, 0);
        BodyDisable(b->body);
        b->nonImpactTimer = 7.0f;
        b->tumbleTimer = 0.125f;
        ASSERT_FALSE(SBoxState::of(b) == saved[i]) << b->name;
    }
    FastString error;
    ASSERT_EQ(gGame->load(CGame::kCheckpointLoadId, error), 1) << error.c_str();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const SBoxState now = SBoxState::of(boxes[i]);
        EXPECT_TRUE(now == saved[i]) << boxes[i]->name << " at " << now.position[0] << ", " << now.position[1]
                                     << ", " << now.position[2];
    }
}

} // namespace
} // namespace app_sample_disc_box_test
