// Boats for the vehicle tests.

#include "tests/support/boat_rig.h"

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "game/game.h"

namespace testsupport {

// Prepares boats for tests in two ways: rigTestBoat sets up a boat directly from a fixed hull box,
// while mountBoatRig writes model files to a test disc for the boat's own set-up to read.
TestBoatRecord::TestBoatRecord() : item("Utility 16", &base, nullptr, 0.0, "") {
    const float speeds[4] = {-10.0f, 25.0f, 45.0f, 4.0f}; // reverse, first, second, torque scale x 10
    for (int i = 0; i < 4; ++i) item.speeds[i] = speeds[i];
}

void rigTestBoat(CBoat& boat, const CVector& at, CItemBoat* record, bool body) {
    boat.boundingBox.min = CVector(-3, -1, -8);
    boat.boundingBox.max = CVector(3, 2, 8);
    boat.setPosEulerAngles(&at, nullptr);
    boat.getBoat();
    boat.setupBasedOnModel();
    boat.def.setOwner(&boat);
    boat.reset();
    if (record) {
        // The front end's outdoor level keeps the engine as it is.
        const int32_t savedMode = gGame->gameMode;
        // The mode is global, so it is switched only around prepare and then put back; gGame must
        // exist whenever a record is passed. With a null record this whole step is skipped.
        gGame->gameMode = eGameModeQuick;
        boat.def.engine.prepare(record);
        gGame->gameMode = savedMode;
    }
    if (body) boat.setupODE();
}

void mountBoatRig(TestDisc& disc, const BoatRigOptions& options) {
    // Every file is written before the disc is mounted.
    for (const auto& [path, bytes] : boatRigFiles(options)) disc.write(path.c_str(), bytes);
    disc.mount();
}

void forgetBoatRig() {
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

} // namespace testsupport
