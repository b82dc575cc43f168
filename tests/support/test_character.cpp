// The test character and the test obstacle.

#include "tests/support/test_character.h"

#include <cstring>

#include "characters/ai_controller_base.h"
#include "entity/entity.h"

namespace testsupport {

// Defines an actor and an obstacle that tests create through the class registry, and the helpers
// of the golden runs. The registry entries tie each class name to its create function and parent,
// and take effect once registered. A character gets its rig first, then steps its animation each
// frame.
int CTestCharacter::fileVersion = 1;
CEntityClassType CTestCharacter::registryEntry("CTestCharacter", &CTestCharacter::create,
                                               &CTestCharacter::fileVersion, 1, &CCharacter::registryEntry,
                                               sizeof(CTestCharacter));
CEntityClassType CTestObstacle::registryEntry("CTestObstacle", &CTestObstacle::create, nullptr, 1,
                                              &CActor::registryEntry, sizeof(CTestObstacle));

void CTestCharacter::bindRig(CDeformableModel* rig) {
    // cache() reads this pointer and binds the rig again instead of loading the named model.
    model.rig = rig;
    model.setModelName("rig.bfm");
    model.setModelPtr(rig);
}

void CTestCharacter::processAutonomy(float dt) {
    CCharacter::processAutonomy(dt);
    advanceAnimation(dt);
}

void commandWalkAndFollow(CAiControllerBase& walker, const CVector& dest, CAiControllerBase& follower,
                          float x, float z) {
    SCommandGoToPoint go;
    go.type = eGoalGoToPoint;
    go.dest = dest;
    go.facingTol = 1.0e30f;
    walker.setCommand(go);
    SCommandFollowActor follow;
    follow.type = eGoalFollowActor;
    follow.actorToFollow = walker.owner;
    follow.xOffset = x;
    follow.zOffset = z;
    follower.setCommand(follow);
}

void SGoldenHash::mix(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // Shifting takes the low byte first whatever the host's byte order: 1.0f (0x3F800000) mixes
    // 00, 00, 80, 3F. The product wraps at 32 bits.
    for (int i = 0; i < 4; ++i) value = (value ^ ((u >> (8 * i)) & 0xFF)) * 16777619u;
}

void registerTestCharacterClasses() {
    if (!gActorClassRegistry->findByClassName("CTestCharacter"))
        CTestCharacter::registryEntry.registerWithParent(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CTestObstacle"))
        CTestObstacle::registryEntry.registerWithParent(gActorClassRegistry);
}

} // namespace testsupport
