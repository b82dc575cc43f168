// The inventory the tackle box and the store are tried with: the three
// systems ("Tackle Box", "Garage", "Shop") holding items of every kind in
// quantities -1 (unlimited), 0 and above, one catalogue record per item, read
// into an inventory manager that stands in for the game's.
#pragma once

#include "tests/support/test_catalogue.h"
#include "tools/formats/catalogue_writers.h"

#include <vector>

namespace testsupport {

// The items by name, in each inventory's order (the same in every system).
struct InventoryFixtureNames {
    // Lures: category 0 held 3 (equipped), category 1 unlimited, category 2
    // none held, a lure of category 12 (no tackle-box category) held 2, and a
    // "Ribbon worm" of category 4 held 1.
    static constexpr const char* kCrankbait = "Shad Crank";
    static constexpr const char* kJerkbait = "Minnow Jerk";
    static constexpr const char* kTopwater = "Surface Walker Shad";
    static constexpr const char* kOddLure = "Odd Lure";
    static constexpr const char* kWorm = "Ribbon worm";
    // Rods: a trigger rod (equipped, takes baitcast reels), a spinning rod,
    // both held 1, and a trigger rod held 0.
    static constexpr const char* kTriggerRod = "Lakeside Trigger Rod";
    static constexpr const char* kSpinningRod = "Summit Spinning Rod";
    static constexpr const char* kUnheldRod = "Old Trigger Rod";
    // Reels: baitcast (equipped) and spinning, held 1, a spinning one held 0.
    static constexpr const char* kBaitcastReel = "Baitcast Reel 100";
    static constexpr const char* kSpinningReel = "Spinning Reel 300";
    static constexpr const char* kUnheldReel = "Spare Spinning Reel";
    // Lines: one held 1 (equipped), one unlimited.
    static constexpr const char* kMonoLine = "Clear Mono 8 lb";
    static constexpr const char* kBraidLine = "Heavy Braid 50 lb";
    // The garage's boat.
    static constexpr const char* kBoat = "Bass Boat";
};

// The catalogue: every item with a static model of its own (the cards draw
// them), the first lure with two materials; the shop stocks every item, 2 of
// each but none of the spinning rod.
CatalogueDesc inventoryFixtureCatalogue();

class CInventoryFixture : public CTestCatalogue {
public:
    CInventoryFixture() : CTestCatalogue(inventoryFixtureCatalogue()) {}
};

// The boats of the garage and the boat shop: boat i is named "Boat <i + 1>",
// costs 1000 * (i + 1) dollars and has the top speed 30 + i and the
// acceleration 5 + i. held[i] is its quantity in the "Garage" system's
// "Boats" inventory (boats past the list are held 0); `active` is the boat in
// use (-1 for none). The "Shop" system holds the same boats.
CatalogueDesc boatFixtureCatalogue(const std::vector<int>& held, int boatCount, int active);

class CBoatFixture : public CTestCatalogue {
public:
    CBoatFixture(const std::vector<int>& held, int boatCount, int active)
        : CTestCatalogue(boatFixtureCatalogue(held, boatCount, active)) {}
};

} // namespace testsupport
