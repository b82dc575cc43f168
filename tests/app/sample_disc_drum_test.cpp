// The sample disc's drum on the lake. No level places a physics object and
// the program's class table leaves the class out, so this run registers it
// itself: the drum (the class's default definition, "physics\50Gallondrumgreen
// .phys2b" on the disc) stands asleep in the water in front of the player's
// boat, and the boat is sent into it: the blow shoves it away, hurts it and
// breaks its lid off as a chunk of its own. The drum and its lid are hashed.
// Then the other way round: the drum thrown at the still boat is hurt too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "angler/vehicle_base.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "physics/physics_object_base.h"
#include "physics/velocity.h"
#include "tests/support/golden_hash.h"
#include "tests/support/level_run.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

namespace app_sample_disc_drum_test {
namespace {

// The physics objects on the game's actor list, in list order.
std::vector<CPhysicsObjectBase*> physicsObjects(CGameBase& game) {
    std::vector<CPhysicsObjectBase*> found;
    for (CActor* a = game.actorListHead; a; a = a->nextActor)
        if (a->getClassType()->isOfTypeHash(CPhysicsObjectBase::registryEntry.hash))
            found.push_back(static_cast<CPhysicsObjectBase*>(a));
    return found;
}

class SampleDiscDrum : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("drum"); }

    // Registers the class and runs the lake for a second: the hero boards the
    // boat on the first frame and it then rides still on the water. The drum
    // is then stood 14 ft ahead of the boat's centre, its foot 2.5 ft under
    // the boat's, so that the bow meets it at its lid.
    void placeTheDrumBeforeTheBoat(testsupport::LevelRun& level) {
        CPhysicsObject::initClass(gActorClassRegistry);
        level.run("TESTLAKE_QUICK.lvl", 30);
        boatActor = level.game.findActorByName("Boat1");
        ASSERT_NE(boatActor, nullptr);
        DynamicString error;
        CEntity* made = createActorOfType("CPhysicsObject", error);
        ASSERT_NE(made, nullptr) << error.c_str();
        drum = static_cast<CPhysicsObject*>(made);
        std::snprintf(drum->name, sizeof drum->name, "Drum1");
        drumAt = boatActor->b2w(CVector(0, 0, 14));
        drumAt.y -= 2.5f;
        drum->setPos(&drumAt, nullptr);
        CStrList warnings;
        ASSERT_TRUE(drum->setup(error, warnings)) << error.c_str();
        level.game.addActorToList(drum);
    }

    // Two seconds more of the level.
    static void runTwoSeconds(testsupport::CFrameLimitedGame& game) {
        game.frames = 0;
        game.frameLimit = 60;
        quitLevel = false;
        game.gameLoop();
    }

    CActor* boatActor = nullptr;
    CPhysicsObject* drum = nullptr;
    CVector drumAt;
};

// Each level run registers the program's classes and takes them back: runs
// one after another in a process never fill the class table, so a class
// registered after them is found.
TEST_F(SampleDiscDrum, LevelRunsLeaveTheClassTableAsTheyFoundIt) {
    const int before = gActorClassRegistry->count;
    for (int run = 0; run < 3; ++run) {
        testsupport::LevelRun level(folder + "/disc");
        EXPECT_GT(gActorClassRegistry->count, before) << run;
        EXPECT_NE(gActorClassRegistry->findByClassName("CVehicleBase"), nullptr) << run;
    }
    EXPECT_EQ(gActorClassRegistry->count, before);
}

TEST_F(SampleDiscDrum, TheBoatBreaksTheDrumsLidOff) {
    testsupport::LevelRun level(folder + "/disc");
    testsupport::CFrameLimitedGame& game = level.game;
    ASSERT_NO_FATAL_FAILURE(placeTheDrumBeforeTheBoat(level));
    ASSERT_TRUE(boatActor->isOfType("CVehicleBase"));
    dxBody* boat = static_cast<CVehicleBase*>(boatActor)->body;
    ASSERT_NE(boat, nullptr);
    EXPECT_STREQ(drum->definition->name.c_str(), "50Gallondrumgreen");
    ASSERT_EQ(physicsObjects(game).size(), 1u);

    // The boat sent at the drum at 30 ft/s.
    const CVector ahead = boatActor->dirMat.xformB2I(CVector(0, 0, 30));
    BodySetLinearVel(boat, ahead.x, ahead.y, ahead.z);
    BodyEnable(boat);
    runTwoSeconds(game);

    // The hull's blow broke the drum: shoved away, hurt, and its lid gone as
    // a chunk of its own.
    EXPECT_GT(std::fabs(drum->body->position[0] - drumAt.x), 1.0f) << "shoved by the boat";
    EXPECT_EQ(drum->hitPoints, 0.0f) << "the body and the lid both spent";
    EXPECT_EQ(drum->componentStatus[0].hitPoints, 0.0f) << "the body broken";
    EXPECT_EQ(drum->componentStatus[1].attached, 0) << "the lid gone";
    const std::vector<CPhysicsObjectBase*> objects = physicsObjects(game);
    ASSERT_EQ(objects.size(), 2u) << "the drum and its lid";
    CPhysicsObjectBase* lid = objects[0] == drum ? objects[1] : objects[0];
    EXPECT_STREQ(lid->definition->name.c_str(), "50Gallondrumgreen_lid");
    uint64_t h = testsupport::kFnvOffsetBasis;
    for (const CPhysicsObjectBase* o : {static_cast<CPhysicsObjectBase*>(drum), lid}) {
        h = testsupport::fnv1a(h, o->body->position, 3 * sizeof(float));
        h = testsupport::fnv1a(h, o->body->quaternion, 4 * sizeof(float));
        h = testsupport::fnv1a(h, &o->hitPoints, sizeof o->hitPoints);
    }
    EXPECT_EQ(h, 0x4a3c84cc4c90e48aull) << std::hex << "0x" << h;
}

// The other way round: the drum thrown at the boat riding still on the water.
// What hurts is how fast the two close, so the drum's own speed counts as the
// boat's did above.
TEST_F(SampleDiscDrum, TheDrumThrownAtTheStillBoatIsHurt) {
    testsupport::LevelRun level(folder + "/disc");
    ASSERT_NO_FATAL_FAILURE(placeTheDrumBeforeTheBoat(level));
    const float whole = drum->hitPoints;

    const CVector back = boatActor->dirMat.xformB2I(CVector(0, 0, -30));
    BodySetLinearVel(drum->body, back.x, back.y, back.z);
    BodyEnable(drum->body);
    runTwoSeconds(level.game);
    EXPECT_LT(drum->hitPoints, whole) << "hurt by its own blow against the boat";
}

} // namespace
} // namespace app_sample_disc_drum_test
