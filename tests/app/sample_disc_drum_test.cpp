// The sample disc's drum on the lake. No level places a physics object and
// the program's class table leaves the class out, so this run registers it
// itself: the drum (the class's default definition, "physics\50Gallondrumgreen
// .phys2b" on the disc) stands asleep in the water in front of the player's
// boat, the boat is sent into it and shoves it away, and a knock on its lid
// takes the lid off as a chunk of its own. The drum and its lid are hashed.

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
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

namespace {

using testsupport::runProgram;

// The physics objects on the game's actor list, in list order.
std::vector<CPhysicsObjectBase*> physicsObjects(CGameBase& game) {
    std::vector<CPhysicsObjectBase*> found;
    for (CActor* a = game.actorListHead; a; a = a->nextActor)
        if (a->getClassType()->isOfTypeHash(CPhysicsObjectBase::registryEntry.hash))
            found.push_back(static_cast<CPhysicsObjectBase*>(a));
    return found;
}

TEST(SampleDiscDrum, TheBoatShovesTheDrumAndAKnockTakesItsLidOff) {
    const std::string folder = testsupport::makeTempDir("drum");
    const testsupport::ProgramRun built =
        runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
    ASSERT_EQ(built.status, 0) << built.output;

    testsupport::LevelRun level(folder + "/disc");
    testsupport::CFrameLimitedGame& game = level.game;
    CPhysicsObject::initClass(gActorClassRegistry);
    // The hero boards the boat on the first frame; a second later it rides
    // still on the water.
    level.run("TESTLAKE_QUICK.lvl", 30);
    CActor* boatActor = game.findActorByName("Boat1");
    ASSERT_NE(boatActor, nullptr);
    ASSERT_TRUE(boatActor->isOfType("CVehicleBase"));
    dxBody* boat = static_cast<CVehicleBase*>(boatActor)->body;
    ASSERT_NE(boat, nullptr);

    // The drum, 14 ft ahead of the boat's centre, its foot a foot under the
    // boat's.
    DynamicString error;
    CEntity* made = createActorOfType("CPhysicsObject", error);
    ASSERT_NE(made, nullptr) << error.c_str();
    auto* drum = static_cast<CPhysicsObject*>(made);
    std::snprintf(drum->name, sizeof drum->name, "Drum1");
    CVector at = boatActor->b2w(CVector(0, 0, 14));
    at.y -= 1.0f;
    drum->setPos(&at, nullptr);
    CStrList warnings;
    ASSERT_TRUE(drum->setup(error, warnings)) << error.c_str();
    EXPECT_STREQ(drum->definition->name.c_str(), "50Gallondrumgreen");
    game.addActorToList(drum);
    ASSERT_EQ(physicsObjects(game).size(), 1u);

    // The boat sent at the drum at 30 ft/s; two seconds on.
    const CVector ahead = boatActor->dirMat.xformB2I(CVector(0, 0, 30));
    BodySetLinearVel(boat, ahead.x, ahead.y, ahead.z);
    BodyEnable(boat);
    game.frames = 0;
    game.frameLimit = 60;
    quitLevel = false;
    game.gameLoop();

    EXPECT_GT(std::fabs(drum->body->position[0] - at.x), 1.0f) << "shoved by the boat";

    // A knock on the lid, a second on.
    SDamageInfo knock;
    knock.reset();
    knock.strength = 10.0f;
    knock.continuousStrength = 0.0f;
    knock.collision.point = drum->b2w(CVector(0, 2.7f, 0));
    knock.collision.context.part = -1;
    knock.collision.otherPointVelocity = CVector(0, 0, 0);
    drum->getHurt(knock);
    game.frames = 0;
    game.frameLimit = 30;
    quitLevel = false;
    game.gameLoop();

    const std::vector<CPhysicsObjectBase*> objects = physicsObjects(game);
    ASSERT_EQ(objects.size(), 2u) << "the drum and its lid";
    CPhysicsObjectBase* lid = objects[0] == drum ? objects[1] : objects[0];
    EXPECT_STREQ(lid->definition->name.c_str(), "50Gallondrumgreen_lid");
    EXPECT_LT(drum->hitPoints, drum->definition->fullHitPoints) << "knocked";
    uint64_t h = testsupport::kFnvOffsetBasis;
    for (const CPhysicsObjectBase* o : {static_cast<CPhysicsObjectBase*>(drum), lid}) {
        h = testsupport::fnv1a(h, o->body->position, 3 * sizeof(float));
        h = testsupport::fnv1a(h, o->body->quaternion, 4 * sizeof(float));
        h = testsupport::fnv1a(h, &o->hitPoints, sizeof o->hitPoints);
    }
    EXPECT_EQ(h, 0x29aafb0032fdcb35ull) << std::hex << "0x" << h;
}

} // namespace
