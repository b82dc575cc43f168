// A boat without a model for the vehicle tests: its hull box (6 ft wide, 3 ft
// high, 16 ft long), its place and the catalogue record its engine is
// prepared from, set up the way the boat's own set-up does after the model.
#pragma once

#include "angler/boat.h"
#include "game/InventoryItems.h"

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

} // namespace testsupport
