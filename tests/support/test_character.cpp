// The test character and the test obstacle.

#include "tests/support/test_character.h"

#include "entity/entity.h"

namespace testsupport {

int CTestCharacter::fileVersion = 1;
CEntityClassType CTestCharacter::registryEntry("CTestCharacter", &CTestCharacter::create,
                                               &CTestCharacter::fileVersion, 1, &CCharacter::registryEntry,
                                               sizeof(CTestCharacter));
CEntityClassType CTestObstacle::registryEntry("CTestObstacle", &CTestObstacle::create, nullptr, 1,
                                              &CActor::registryEntry, sizeof(CTestObstacle));

void CTestCharacter::bindRig(CDeformableModel* rig) {
    model.rig = rig;
    model.setModelName("rig.bfm");
    model.setModelPtr(rig);
}

void CTestCharacter::processAutonomy(float dt) {
    CCharacter::processAutonomy(dt);
    advanceAnimation(dt);
}

void registerTestCharacterClasses() {
    if (!gActorClassRegistry->findByClassName("CTestCharacter"))
        CTestCharacter::registryEntry.registerWithParent(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CTestObstacle"))
        CTestObstacle::registryEntry.registerWithParent(gActorClassRegistry);
}

} // namespace testsupport
