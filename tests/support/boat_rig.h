// Boats for the vehicle tests: one without a model (its hull box, 6 ft wide,
// 3 ft high, 16 ft long, its place and the catalogue record its engine is
// prepared from, set up the way the boat's own set-up does after the model),
// and the skinned hull rig on a test disc for the boat's own set-up.
#pragma once

#include "angler/boat.h"
#include "game/InventoryItems.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/boat_writers.h"

namespace testsupport {

struct TestBoatRecord {
    TestBoatRecord();
    CBaseItem base;
    CItemBoat item;
};

// The hull box, the place, the hull points and the definition's owner;
// with a record, the engine prepared from it; with `body`, the rigid body
// and the hull's geoms (the physics must be running).
void rigTestBoat(CBoat& boat, const CVector& at, CItemBoat* record, bool body);

// Writes the hull rig's files (tools/formats/boat_writers.h) to the disc and
// mounts it.
void mountBoatRig(TestDisc& disc, const BoatRigOptions& options = {});
// Drops the cached skinned models, skeletons and animations, so that the next
// disc's rig is read afresh.
void forgetBoatRig();

} // namespace testsupport
