// A test angler rigged for fishing: a rod with its reel, line and lure (each
// with its catalogue record), aboard a boat of its own, and a fish that takes
// the hook on request. Nothing is read from a disc: the tackle's models are
// not cached, the records are set on the tackle directly. The angler is the
// local player (gHeroList[0]) for the rig's life.
#pragma once

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "game/InventoryItems.h"
#include "tests/support/boat_rig.h"

namespace testsupport {

// The rig's tackle records: a medium-action trigger rod, a baitcast reel, a line of
// strength 12 and a crankbait (lure category 0), all on one base item.
struct TestTackleRecords {
    TestTackleRecords();
    CBaseItem base;
    CItemRod rod;
    CItemReel reel;
    CItemLine line;
    CItemLure lure;
};

class CAnglerRig {
public:
    // The boat at `at` facing +z with the angler in its fishing seat
    // (trolling), the rod in hand with the lure reeled in, the fish (a 3.25 lb
    // largemouth bass, full stamina) 60 ft ahead and 5 ft down.
    explicit CAnglerRig(const CVector& at = CVector(0.0f, 0.0f, 0.0f));
    ~CAnglerRig();
    CAnglerRig(const CAnglerRig&) = delete;
    CAnglerRig& operator=(const CAnglerRig&) = delete;

    // The lure in the water at the fish, the angler reeling.
    void castOut();
    // The fish bites: castOut, then the fight starts (angler fighting, rod
    // hooked, the fish on the rod and the angler).
    void hook();
    // The fish's stamina as a share of a rested fish's (0 to 1).
    void setFishStamina(float share);

    TestTackleRecords records;
    TestBoatRecord boatRecord;
    CAngler angler;
    CBoat boat;
    CFishingRod rod;
    CFishingReel* reel = nullptr; // owned by the rod, like the line and the lure
    CLine* line = nullptr;
    CLure* lure = nullptr;
    CFish fish;

private:
    CActor* savedHero = nullptr;
};

} // namespace testsupport
