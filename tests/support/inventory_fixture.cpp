// The inventory the tackle box and the store are tried with.

#include "tests/support/inventory_fixture.h"

#include <string>

namespace testsupport {

namespace {

using N = InventoryFixtureNames;

// The kinds used below are 0 for lures, 1 for rods, 2 for lines, 3 for reels and 4 for boats.
// Fields that belong to one kind are left at their defaults for the caller to fill in.
CatalogueItemDesc record(int kind, const char* name, double price, const std::string& model) {
    CatalogueItemDesc d;
    d.kind = kind;
    d.name = name;
    d.price = price;
    d.description = std::string("About the ") + name + ".";
    d.model = model;
    return d;
}

// Lures share one price and one set of attraction values, so they differ only in name, category
// and model, and the crankbait also in its materials.
CatalogueItemDesc lure(const char* name, uint32_t category, const char* model) {
    CatalogueItemDesc d = record(0, name, 5.49, model);
    d.lureType = category;
    d.attraction = {3, 3, 5, 3, 3, 3, 3, 3, 3, 0, 3, 3};
    return d;
}

CatalogueItemDesc reel(const char* name, uint32_t type, const char* model) {
    CatalogueItemDesc d = record(3, name, 24.99, model);
    d.reelSpeed = 3.5f;
    d.reelType = type;
    return d;
}

} // namespace

CatalogueDesc inventoryFixtureCatalogue() {
    CatalogueDesc d;
    CatalogueItemDesc crank = lure(N::kCrankbait, 0, "LURES\\CRANK.smf");
    crank.materials = {"crank_body.mat", "crank_eye.mat"};
    CatalogueItemDesc rod = record(1, N::kTriggerRod, 49.99, "RODS\\TRIGGER.smf");
    rod.rodAction = 1;
    CatalogueItemDesc spinningRod = record(1, N::kSpinningRod, 89.99, "RODS\\SPINNING.smf");
    CatalogueItemDesc oldRod = record(1, N::kUnheldRod, 19.99, "RODS\\OLD.smf");
    CatalogueItemDesc mono = record(2, N::kMonoLine, 4.99, "LINES\\MONO.smf");
    mono.lineStrength = 8;
    CatalogueItemDesc braid = record(2, N::kBraidLine, 9.99, "LINES\\BRAID.smf");
    braid.lineStrength = 50;
    CatalogueItemDesc boat = record(4, N::kBoat, 4999.0, "BOATS\\BASS.smf");
    // The third number is the top speed and the fourth the acceleration, in the same order as in
    // boatFixtureCatalogue.
    boat.boat = {10.0f, 30.0f, 55.5f, 7.5f};
    // The list copies the records, so anything set on crank, rod, mono, braid or boat must be set
    // before this point.
    d.items = {crank,
               lure(N::kJerkbait, 1, "LURES\\JERK.smf"),
               lure(N::kTopwater, 2, "LURES\\WALKER.smf"),
               lure(N::kOddLure, 12, "LURES\\ODD.smf"),
               lure(N::kWorm, 4, "LURES\\WORM.smf"),
               rod,
               spinningRod,
               oldRod,
               reel(N::kBaitcastReel, 0, "REELS\\BAITCAST.smf"),
               reel(N::kSpinningReel, 1, "REELS\\SPINNING.smf"),
               reel(N::kUnheldReel, 1, "REELS\\SPARE.smf"),
               mono,
               braid,
               boat};

    CatalogueSystemDesc tackle{"Tackle Box", true, {}, -1};
    // An entry is the item's name, its equipped mark (1 when in use) and the quantity held, where
    // -1 means unlimited. Names must match a record in d.items, which is why both take them from
    // the same constants. Each inventory here has one equipped item.
    tackle.inventories = {
        {"Lures",
         {{N::kCrankbait, 1, 3},
          {N::kJerkbait, 0, -1},
          {N::kTopwater, 0, 0},
          {N::kOddLure, 0, 2},
          {N::kWorm, 0, 1}},
         -1},
        {"Reels", {{N::kBaitcastReel, 1, 1}, {N::kSpinningReel, 0, 1}, {N::kUnheldReel, -1, 0}}, -1},
        {"Rods", {{N::kTriggerRod, 1, 1}, {N::kSpinningRod, 0, 1}, {N::kUnheldRod, -1, 0}}, -1},
        {"Lines", {{N::kMonoLine, 1, 1}, {N::kBraidLine, 0, -1}}, -1},
    };
    CatalogueSystemDesc garage{"Garage", true, {{"Boats", {{N::kBoat, 1, 1}}, -1}}, -1};
    CatalogueSystemDesc shop{"Shop", false, {}, -1};
    // The shop repeats the items in the order of the player's inventories, with nothing equipped.
    // The spinning rod's 0 gives the tests an item that is out of stock.
    shop.inventories = {
        {"Lures",
         {{N::kCrankbait, 0, 2},
          {N::kJerkbait, 0, 2},
          {N::kTopwater, 0, 2},
          {N::kOddLure, 0, 2},
          {N::kWorm, 0, 2}},
         -1},
        {"Reels", {{N::kBaitcastReel, 0, 2}, {N::kSpinningReel, 0, 2}, {N::kUnheldReel, 0, 2}}, -1},
        {"Rods", {{N::kTriggerRod, 0, 2}, {N::kSpinningRod, 0, 0}, {N::kUnheldRod, 0, 2}}, -1},
        {"Lines", {{N::kMonoLine, 0, 2}, {N::kBraidLine, 0, 2}}, -1},
        {"Boats", {{N::kBoat, 0, 2}}, -1},
    };
    d.systems = {tackle, garage, shop};
    return d;
}

// One loop fills the records and both inventories, so boat i has the same index in all three. For
// i = 2 that is "Boat 3" at 3000 dollars, with top speed 32 and acceleration 7.
CatalogueDesc boatFixtureCatalogue(const std::vector<int>& held, int boatCount, int active) {
    CatalogueDesc d;
    CatalogueInventoryDesc garage{"Boats", {}, -1};
    CatalogueInventoryDesc shop{"Boats", {}, -1};
    for (int i = 0; i < boatCount; ++i) {
        const std::string name = "Boat " + std::to_string(i + 1);
        CatalogueItemDesc boat = record(4, name.c_str(), 1000.0 * (i + 1), "BOATS\\BASS.smf");
        boat.boat = {10.0f, 20.0f, 30.0f + static_cast<float>(i), 5.0f + static_cast<float>(i)};
        d.items.push_back(boat);
        // A short list is allowed: with two quantities and three boats, the third is held 0.
        // Quantities past boatCount are ignored.
        const int quantity = i < static_cast<int>(held.size()) ? held[static_cast<size_t>(i)] : 0;
        // The active index counts from 0, so 1 marks "Boat 2", and -1 matches no boat.
        garage.entries.push_back({name, i == active ? 1 : 0, quantity});
        shop.entries.push_back({name, 0, 2});
    }
    d.systems = {{"Garage", true, {garage}, -1}, {"Shop", false, {shop}, -1}};
    return d;
}

} // namespace testsupport
