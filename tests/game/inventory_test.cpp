// The equipment catalogue and the inventory: every kind read back, the shared
// models, the refusals of a broken file (nothing kept), the fatal version, the
// entry rules, the profile's dump, the lure attraction rules and the fuzz seeds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/catalogue_fuzz.h"
#include "game/CInventory.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "sdk/host.h"
#include "tests/support/props_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/catalogue_writers.h"

namespace game_inventory_test {
namespace {

using testsupport::buildCatalogueFile;
using testsupport::CatalogueDesc;
using testsupport::sampleCatalogue;

// Runs the reader core on a description without any disc. The models are cached first, then the
// description is turned into file bytes, and the local string keeps those bytes alive for as long
// as the stream reads them. Returns 1 when the catalogue was taken and 0 when it was refused, with
// the reason in error. The version flag is dropped here, so a test that needs it has to call
// readCatalogue itself.
int read(CInventoryManager& manager, const CatalogueDesc& d, DynamicString& error) {
    testsupport::cacheCatalogueModels(d);
    const std::string bytes = buildCatalogueFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    bool badVersion = false;
    return manager.readCatalogue(in, error, badVersion);
}

// A manager holding the sample catalogue.
struct SampleCatalogue : ::testing::Test {
    // A fatal failure here makes gtest skip the test body, so the tests may rely on a loaded
    // manager and on the tackle box being system 0.
    void SetUp() override {
        DynamicString error;
        ASSERT_EQ(read(manager, sampleCatalogue(), error), 1) << error.c_str();
        tackle = manager.getSystemIndex("tackle box");
        ASSERT_EQ(tackle, 0);
    }
    // Looks the position up by name, so the tests don't depend on the order of the inventories
    // within the tackle box.
    int inventory(const char* name) { return manager.getInventoryIndex(tackle, name); }
    CInventoryManager manager;
    int tackle = -1;
};

TEST_F(SampleCatalogue, EveryKindReadsBackWithItsFields) {
    ASSERT_EQ(manager.getFullArrayCount(), 7);
    EXPECT_TRUE(manager.isLoaded());

    // The catalogue spells this name "Surface Walker Shad"; the mixed case shows that the lookup
    // by name ignores case.
    auto* lure = static_cast<CItemLure*>(manager.getFullArrayItem("SURFACE walker shad"));
    ASSERT_NE(lure, nullptr);
    // The static_cast checks nothing, so the kind is asserted before a field of the derived type
    // is read. The same order is kept for each kind below.
    ASSERT_EQ(lure->getKind(), eItemLure);
    EXPECT_DOUBLE_EQ(lure->getPrice(), 5.49);
    EXPECT_STREQ(lure->getDesc(), "A walking topwater bait.");
    EXPECT_STREQ(lure->getModelName(), "LURES\\SHAD.smf");
    EXPECT_FALSE(lure->isSkinned());
    EXPECT_EQ(lure->speciesAttraction[4], 5);
    EXPECT_EQ(lure->attractionClass, 1u);
    EXPECT_EQ(lure->retrievalBonus[3], -1);
    EXPECT_EQ(lure->getLureType(), 2u);
    EXPECT_FLOAT_EQ(lure->getParameter(CItemLure::kFastRunHeight), -10.0f);
    EXPECT_FLOAT_EQ(lure->getParameter(CItemLure::kSwimAnimRate), 0.2f); // not in the file
    EXPECT_STREQ(lure->getMaterialName(1), "shad_eye.mat");
    // An index past the materials the item has answers null, so callers must test the pointer
    // before using it as text.
    EXPECT_EQ(lure->getMaterialName(4), nullptr);
    // The product name sets the flags.
    EXPECT_TRUE(lure->isTopwater());
    EXPECT_FALSE(lure->isDropShot());
    auto* worm = static_cast<CItemLure*>(manager.getFullArrayItem("Drop Shot Worm Green"));
    ASSERT_EQ(worm->getKind(), eItemLure);
    EXPECT_TRUE(worm->isDropShot());
    EXPECT_FALSE(worm->isTopwater());
    EXPECT_TRUE(worm->isSkinned());
    EXPECT_STREQ(worm->getDesc(), "");

    auto* rod = static_cast<CItemRod*>(manager.getFullArrayItem("Lakeside Spinning Rod"));
    ASSERT_EQ(rod->getKind(), eItemRod);
    EXPECT_EQ(rod->rodAction, 1u);
    EXPECT_EQ(rod->rodTier, 1); // the house rod line
    EXPECT_EQ(rod->getReelType(), 2);
    auto* line = static_cast<CItemLine*>(manager.getFullArrayItem("Clear Mono 8 lb"));
    ASSERT_EQ(line->getKind(), eItemLine);
    EXPECT_EQ(line->lineStrength, 8);
    auto* reel = static_cast<CItemReel*>(manager.getFullArrayItem("Spinning Reel 300"));
    ASSERT_EQ(reel->getKind(), eItemReel);
    EXPECT_FLOAT_EQ(reel->reelSpeed, 3.5f);
    EXPECT_EQ(reel->reelType, 1u);
    // The stored type and the answer differ by one: stored 1 answers 2 here, and stored 0 answers
    // 1 for the baitcast reel of the source text test. The rod's getReelType gives the same pair
    // of numbers, 2 for the spinning rod and 1 for the trigger rod.
    EXPECT_EQ(reel->getType(), 2);
    auto* boat = static_cast<CItemBoat*>(manager.getFullArrayItem("Bass Boat"));
    ASSERT_EQ(boat->getKind(), eItemBoat);
    EXPECT_FLOAT_EQ(boat->speeds[2], 55.5f);
    EXPECT_FLOAT_EQ(boat->speeds[3], 7.5f);

    // Two items of one model share one base item.
    EXPECT_EQ(manager.getFullArrayItem("Baitcast Reel 100")->getBaseItem(), reel->getBaseItem());
    // Pointers are compared, not contents: the search by model name must give the very object the
    // items share.
    EXPECT_EQ(manager.findBaseItem("REELS\\REEL.smf"), reel->getBaseItem());
    EXPECT_EQ(manager.findBaseItem("reels\\reel.smf"), nullptr); // model names are exact
}

TEST_F(SampleCatalogue, SystemsHoldTheirEntriesWithTheEquippedOnes) {
    ASSERT_EQ(manager.getSystemCount(), 3);
    EXPECT_EQ(manager.getSystemIndex("Garage"), 1);
    EXPECT_EQ(manager.getSystemIndex("Shop"), 2);
    EXPECT_FALSE(manager.getSystem("Shop")->owned);
    EXPECT_TRUE(manager.getSystem(0)->owned);
    EXPECT_EQ(manager.getSystemIndex("Attic"), -1);
    // Three systems occupy 0 to 2, so 3 is the first index past the end and answers null.
    EXPECT_EQ(manager.getSystem(3), nullptr);
    ASSERT_EQ(manager.getInventoryCount(tackle), 4);
    // Inventory names ignore case too, like the names of systems and items.
    EXPECT_EQ(manager.getInventoryIndex(tackle, "lures"), 3);
    const struct {
        const char* inventory;
        const char* active;
    } equipped[] = {{"Rods", "Lakeside Spinning Rod"},
                    {"Reels", "Spinning Reel 300"},
                    {"Lines", "Clear Mono 8 lb"},
                    {"Lures", "Surface Walker Shad"}};
    for (const auto& e : equipped) {
        // The overload taking two names gives the item itself, or null. The one taking two
        // indexes, used further down, gives a position, or -1.
        CItem* item = manager.getActiveItem("Tackle Box", e.inventory);
        ASSERT_NE(item, nullptr) << e.inventory;
        EXPECT_STREQ(item->getName(), e.active);
    }
    EXPECT_EQ(manager.getItemIndex(tackle, inventory("Lures"), "drop shot worm green"), 1);
    // A quantity of zero or more is a count and -1 means unlimited. That is why a bad index,
    // checked next, answers -2: with -1 it would look like an endless supply.
    EXPECT_EQ(manager.getItemQuantity(tackle, inventory("Lures"), 1), 2);
    // Out of range, the neutral answers.
    EXPECT_EQ(manager.getItemQuantity(tackle, 9, 0), -2);
    EXPECT_EQ(manager.getItem(-1, 0, 0), nullptr);
    EXPECT_EQ(manager.getActiveItem(tackle, 9), -1);
    EXPECT_EQ(manager.getInventoryIndex(7, "Rods"), -1);
}

// The steps build on each other: entry 0 starts equipped and entry 1 starts with a quantity of 2,
// and each block takes over the state the one before it left. Moving a block changes the numbers
// expected after it.
TEST_F(SampleCatalogue, EntriesFollowTheirRules) {
    const int lures = inventory("Lures");
    // This points at the manager's own inventory, so changes made through the manager show up here
    // and the other way round.
    CInventory* inv = manager.getInventory(tackle, lures);
    // A locked entry cannot be equipped; another entry leaves exactly one equipped.
    inv->lockItem(1);
    // The refused call must also leave entry 0 equipped; clearing the old entry before testing the
    // lock would leave none.
    inv->activateItem(1);
    EXPECT_EQ(inv->getItemStatus(0), eItemStatusEquipped);
    EXPECT_EQ(inv->getItemStatus(1), eItemStatusLocked);
    inv->unlockItem(1);
    inv->activateItem(1);
    // Equipping entry 1 turns entry 0 back to available, not to locked, so it can be chosen again.
    EXPECT_EQ(inv->getItemStatus(0), eItemStatusAvailable);
    EXPECT_EQ(inv->getActiveItemIndex(), 1);
    inv->activateDefaultItem(); // back to what the catalogue equipped
    EXPECT_EQ(inv->getActiveItemIndex(), 0);

    // Removing: 2 -> 1 -> 0 locks; from 0 nothing more comes off.
    EXPECT_EQ(manager.removeItemQuantity(tackle, lures, 1, 1), 1);
    EXPECT_EQ(inv->getItemStatus(1), eItemStatusAvailable);
    // The return value is the amount really taken, not the amount asked for. This call takes the
    // last one, which is what locks the entry; the call after it finds 0 and returns 0.
    EXPECT_EQ(manager.removeItemQuantity(tackle, lures, 1, 1), 1);
    EXPECT_EQ(inv->getItemQuantity(1), 0);
    EXPECT_EQ(inv->getItemStatus(1), eItemStatusLocked);
    EXPECT_EQ(manager.removeItemQuantity(tackle, lures, 1, 1), 0);
    EXPECT_EQ(inv->getItemQuantity(1), 0);
    // The inventory has two entries, so index 5 is out of range and nothing is taken.
    EXPECT_EQ(manager.removeItemQuantity(tackle, lures, 5, 1), 0);
    // An unlimited quantity neither grows nor shrinks.
    const int rods = inventory("Rods");
    EXPECT_EQ(manager.addItemQuantity(tackle, rods, 0, 1), 0);
    EXPECT_EQ(manager.removeItemQuantity(tackle, rods, 0, 1), 0);
    EXPECT_EQ(manager.getItemQuantity(tackle, rods, 0), -1);
    // Adding unlocks the entry again.
    EXPECT_EQ(manager.addItemQuantity(tackle, lures, 1, 1), 1);
    EXPECT_EQ(inv->getItemStatus(1), eItemStatusAvailable);
}

// Covers the choice made while reading when no entry is marked as equipped: the first entry whose
// quantity is not 0 wins. With {0, 3} entry 0 is passed over and entry 1 is equipped, with {0, 0}
// none is, and with {-1, 0} the unlimited entry 0 counts as stocked.
TEST(Inventory, WithNothingEquippedTheFirstStockedEntryIsChosen) {
    DynamicString error;
    CatalogueDesc d = sampleCatalogue();
    // A reference into the description, so each round rewrites the two lure entries in place
    // before the file is built again.
    auto& lures = d.systems[0].inventories[3].entries;
    const struct {
        int firstQuantity, secondQuantity;
        int active; // -1: nothing qualifies, nothing equipped
    } cases[] = {{0, 3, 1}, {0, 0, -1}, {-1, 0, 0}};
    for (const auto& c : cases) {
        // The middle 0 leaves the entry unequipped in the file; a 1 there would settle the choice
        // and bypass the rule under test.
        lures[0] = {"Surface Walker Shad", 0, c.firstQuantity};
        lures[1] = {"Drop Shot Worm Green", 0, c.secondQuantity};
        CInventoryManager manager;
        ASSERT_EQ(read(manager, d, error), 1);
        CInventory* inv = manager.getInventory(0, 3);
        EXPECT_EQ(inv->getActiveItemIndex(), c.active);
        // Checks both entries, so a second equipped one is caught as well; for -1 neither may be
        // equipped.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(inv->getItemStatus(i) == eItemStatusEquipped, i == c.active) << c.active << " " << i;
    }
}

TEST_F(SampleCatalogue, TheDumpCarriesStatusAndQuantityBigEndian) {
    manager.resetInventory();
    // Six of the entries belong to the tackle box: 0 is the rod, 1 and 2 the reels, 3 the line, 4
    // and 5 the lures. The last two belong to the other systems. The fixed offsets below rest on
    // this order.
    EXPECT_EQ(manager.dumpEntryCount, 8);
    const int lures = inventory("Lures");
    manager.removeItemQuantity(tackle, lures, 0, 1); // 3 -> 2
    manager.DumpInventoryToFile();
    // Entry 4 is the tackle box's fourth inventory's first entry.
    const uint8_t* e = manager.dumpArea + 4 * CInventoryManager::kDumpEntrySize;
    // An entry is a row of 32-bit values: the system index at 0, the inventory index at 4, the
    // item index at 8, the status at 12 and the quantity at 16.
    EXPECT_EQ(getBigS32(e), 0);
    EXPECT_EQ(getBigS32(e + 4), 3);
    EXPECT_EQ(getBigS32(e + 8), 0);
    EXPECT_EQ(getBigS32(e + 12), eItemStatusEquipped);
    EXPECT_EQ(getBigS32(e + 16), 2);
    // The area beyond the valid entries is left as it was.
    EXPECT_EQ(manager.dumpArea[8 * CInventoryManager::kDumpEntrySize], 0);

    // Applied again after a reset: the quantity returns; a saved -1 leaves the
    // catalogue's status; a saved 1 equips without clearing the other.
    uint8_t* worm = manager.dumpArea + 5 * CInventoryManager::kDumpEntrySize;
    // The dump is edited by hand to hold a state that activateItem would not produce: two lures
    // equipped at once.
    putBigS32(worm + 12, eItemStatusEquipped);
    uint8_t* spare = manager.dumpArea + 2 * CInventoryManager::kDumpEntrySize; // the locked reel
    putBigS32(spare + 12, eItemStatusLocked);
    putBigS32(spare + 16, 4);
    // The reset brings the quantity back to the catalogue's 3, so the 2 seen after loading can
    // only come from the dump.
    manager.resetInventory();
    EXPECT_EQ(manager.getItemQuantity(tackle, lures, 0), 3);
    ASSERT_EQ(manager.loadInventorySaveGame(), 1);
    EXPECT_EQ(manager.getItemQuantity(tackle, lures, 0), 2);
    CInventory* inv = manager.getInventory(tackle, lures);
    EXPECT_EQ(inv->getItemStatus(0), eItemStatusEquipped);
    // Loading sets each entry's status by itself. The rule of one equipped entry is kept by
    // activateItem, not by the load, so a dump with two equipped entries yields two.
    EXPECT_EQ(inv->getItemStatus(1), eItemStatusEquipped);
    EXPECT_EQ(manager.getInventory(tackle, inventory("Reels"))->getItemStatus(1), eItemStatusLocked);
    EXPECT_EQ(manager.getItemQuantity(tackle, inventory("Reels"), 1), 4);

    // A dump of another catalogue stops at the first entry that does not fit.
    putBigS32(manager.dumpArea + 3 * CInventoryManager::kDumpEntrySize + 8, 40);
    EXPECT_EQ(manager.loadInventorySaveGame(), 0);
    // The item index is put back first, so that the quantity is the only thing wrong with entry 3.
    // A quantity of -1 is accepted, as the unlimited rod in the load above shows; -2 is refused.
    putBigS32(manager.dumpArea + 3 * CInventoryManager::kDumpEntrySize + 8, 0);
    putBigS32(manager.dumpArea + 3 * CInventoryManager::kDumpEntrySize + 16, -2);
    EXPECT_EQ(manager.loadInventorySaveGame(), 0);
}

TEST(Catalogue, ABrokenFileIsRefusedAndNothingIsKept) {
    // Each corruption carries its own description and a text that serves twice: as the label of a
    // failure and as the part the error message must contain.
    for (const testsupport::CatalogueCorruption& c : testsupport::catalogueCorruptions(sampleCatalogue())) {
        CInventoryManager manager;
        DynamicString error;
        EXPECT_EQ(read(manager, c.desc, error), 0) << c.what;
        EXPECT_NE(std::strstr(error.c_str(), c.what), nullptr) << c.what << ": " << error.c_str();
        // 13 is the length of the prefix with its colon and space, so just the start of the
        // message is compared.
        EXPECT_EQ(std::strncmp(error.c_str(), "tolvane.inb: ", 13), 0) << error.c_str();
        // The systems, the items and the shared models are checked separately, because a refusal
        // must empty all three and not just clear the loaded flag.
        EXPECT_EQ(manager.getSystemCount(), 0) << c.what;
        EXPECT_EQ(manager.getFullArrayCount(), 0) << c.what;
        EXPECT_EQ(manager.findBaseItem("LURES\\SHAD.smf"), nullptr) << c.what;
        EXPECT_FALSE(manager.isLoaded()) << c.what;
    }
}

TEST(Catalogue, UnknownKindsAndUnknownEntriesAreTolerated) {
    CatalogueDesc d = sampleCatalogue();
    d.items[2].kind = 7;                                                   // the rod, now of no known kind
    // Appended after the two real lures, so dropping it leaves the count at 2 and moves no other
    // entry.
    d.systems[0].inventories[3].entries.push_back({"Nothing Such", 1, 1}); // names no item
    d.systems[0].inventories[0].entries[0].item = "LAKESIDE SPINNING ROD";
    CInventoryManager manager;
    DynamicString error;
    ASSERT_EQ(read(manager, d, error), 1) << error.c_str();
    CItem* plain = manager.getFullArrayItem("Lakeside Spinning Rod");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getKind(), eItemPlain);
    // The next record starts in the right place.
    auto* line = static_cast<CItemLine*>(manager.getFullArrayItem("Clear Mono 8 lb"));
    ASSERT_EQ(line->getKind(), eItemLine);
    EXPECT_EQ(line->lineStrength, 8);
    EXPECT_EQ(manager.getItemCount(0, 3), 2);   // the unknown entry was dropped
    EXPECT_EQ(manager.getItem(0, 0, 0), plain); // case ignored
}

// A record whose name an earlier item already has: its kind record replaces
// the item found by the name, the earlier one, and is built from that item's
// common fields with the later record's kind part; the later record stays a
// plain item in its own place.
TEST(Catalogue, ANameMetTwiceReplacesTheItemFoundByThatName) {
    CatalogueDesc d = sampleCatalogue();
    // Guards the assumption behind the twin: if the sample's first item were another one, the
    // checks on positions 0 and 7 would mean nothing.
    ASSERT_EQ(d.items[0].name, "Surface Walker Shad");
    testsupport::CatalogueItemDesc twin = d.items[0];
    // Only the case differs, which is enough to collide in the lookup. The changed price,
    // description and attraction then tell which record each field came from.
    twin.name = "SURFACE WALKER SHAD";
    twin.price = 7.25;
    twin.description = "The same name again.";
    twin.attraction[4] = 9;
    d.items.push_back(twin);
    CInventoryManager manager;
    DynamicString error;
    ASSERT_EQ(read(manager, d, error), 1) << error.c_str();
    ASSERT_EQ(manager.getFullArrayCount(), 8);

    // Fetched by position, since both items answer to the same name and a lookup by name gives
    // only the earlier one.
    auto* first = static_cast<CItemLure*>(manager.getFullArrayItem(0));
    ASSERT_EQ(first->getKind(), eItemLure);
    EXPECT_STREQ(first->getName(), "Surface Walker Shad");
    EXPECT_DOUBLE_EQ(first->getPrice(), 5.49);
    EXPECT_STREQ(first->getDesc(), "A walking topwater bait.");
    EXPECT_STREQ(first->getMaterialName(1), "shad_eye.mat");
    EXPECT_EQ(first->speciesAttraction[4], 9) << "the later record's kind part";
    EXPECT_EQ(manager.getFullArrayItem("surface walker shad"), first);

    // The sample has items 0 to 6, so the appended twin sits at 7.
    const CItem* last = manager.getFullArrayItem(7);
    EXPECT_EQ(last->getKind(), eItemPlain);
    EXPECT_STREQ(last->getName(), "SURFACE WALKER SHAD");
    EXPECT_DOUBLE_EQ(last->getPrice(), 7.25);
    EXPECT_STREQ(last->getDesc(), "The same name again.");
    // Every other item kept its kind.
    for (int i = 1; i < 7; ++i) EXPECT_NE(manager.getFullArrayItem(i)->getKind(), eItemPlain) << i;
}

TEST(Catalogue, LoadsOnceFromTheDisc) {
    testsupport::TestDisc disc;
    disc.write("data\\tolvane.inb", buildCatalogueFile(sampleCatalogue()));
    disc.mount();
    // The disc holds nothing but the catalogue, so the models have to be in the cache before
    // LoadBinary runs.
    ASSERT_TRUE(testsupport::cacheCatalogueModels(sampleCatalogue()));
    CInventoryManager manager;
    // A missing file is not fatal: it answers 0 and leaves the manager able to load another file
    // afterwards.
    EXPECT_EQ(manager.LoadBinary("missing.inb", "data"), 0u);
    EXPECT_FALSE(manager.isLoaded());
    ASSERT_EQ(manager.LoadBinary("tolvane.inb", "data"), 1u);
    // Takes the quantity from 3 to 2 as a marker: reading the file again would bring back the 3.
    manager.removeItemQuantity(0, 3, 0, 1);
    // A second read answers at once and changes nothing.
    EXPECT_EQ(manager.LoadBinary("tolvane.inb", "data"), 1u);
    EXPECT_EQ(manager.getFullArrayCount(), 7);
    EXPECT_EQ(manager.getItemQuantity(0, 3, 0), 2);
}

TEST(Catalogue, AnotherVersionIsFatal) {
    testsupport::TestDisc disc;
    CatalogueDesc d = sampleCatalogue();
    d.version = 3;
    disc.write("data\\tolvane.inb", buildCatalogueFile(d));
    disc.mount();
    // The statement runs in a child process, which is the one that exits, so the test goes on
    // below with a manager of its own.
    EXPECT_EXIT(
        {
            CInventoryManager manager;
            manager.LoadBinary("tolvane.inb", "data");
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Msg: tolvane.inb: version 3 is not 2\nFile: CInventory\nLine: 1759\n");
    // The reader core itself only refuses it, so a harness survives it.
    CInventoryManager manager;
    const std::string bytes = buildCatalogueFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool badVersion = false;
    EXPECT_EQ(manager.readCatalogue(in, error, badVersion), 0);
    // The flag is what sets a wrong version apart from a damaged file, as both return 0.
    EXPECT_TRUE(badVersion);
    EXPECT_STREQ(error.c_str(), "tolvane.inb: version 3 is not 2");
}

TEST(Catalogue, AnItemWithoutItsModelRecordIsFatal) {
    // The first null stands where the model record belongs. The constructor ends the process, so
    // no item without a model can come into being.
    EXPECT_EXIT(CItem("orphan", nullptr, nullptr, 1.0, ""), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Item \"orphan\" has no model record\nFile: CInventory\nLine: 49\n");
}

TEST_F(SampleCatalogue, MaterialsMatchByNameWithoutTheirExtension) {
    CItem* lure = manager.getFullArrayItem("Surface Walker Shad");
    // The stored name loses its extension but keeps the dot, and a text matches when it contains
    // that name. "models/shad_eye.mat" contains "shad_eye." and gives 1, while "shad_body" without
    // a dot gives -1.
    EXPECT_STREQ(lure->getBaseItem()->materialNames[0], "shad_body.");
    const struct {
        const char* text;
        int match;
    } cases[] = {
        {"shad_body.tga", 0}, {"models/shad_eye.mat", 1}, {"shad_body", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(lure->getMaterialMatch(c.text), c.match) << (c.text ? c.text : "null");
}

TEST_F(SampleCatalogue, LureAttractionFollowsTheDifficulty) {
    auto* lure = static_cast<CItemLure*>(manager.getFullArrayItem("Surface Walker Shad"));  // class 1
    auto* worm = static_cast<CItemLure*>(manager.getFullArrayItem("Drop Shot Worm Green")); // class 0
    EXPECT_EQ(lure->attractionBonus, 0);                                                    // never cast
    // The casts run in this order, and the lure's last one must leave its bonus at 0, because the
    // attraction table further down is worked out without a cast bonus.
    const struct {
        CItemLure* item;
        int rodAction, reelType, bonus;
    } casts[] = {{lure, 0, 0, -2}, {worm, 1, 1, 2}, {worm, 3, 1, 1}, {lure, 2, -1, 1}, {lure, 1, 1, 0}};
    for (const auto& c : casts) {
        c.item->buildAttraction(CItemLure::eWaterNormal, CItemLure::eWeatherNormal,
                                static_cast<ERodAction>(c.rodAction), static_cast<EReelType>(c.reelType));
        EXPECT_EQ(c.item->attractionBonus, c.bonus) << c.rodAction << " " << c.reelType;
    }
    // lure: attraction {1,2,3,4,5,0,...}, retrieval bonus {0,1,2,-1}, cast bonus 0 now.
    const int savedDifficulty = gPlayerProfile->difficulty;
    // The result is the species value plus the retrieval bonus of the speed, less 1 for size 1 or
    // 2 for size 2. In arcade mode the species value is first raised: species 0 goes from 1 to 3,
    // then speed 1 adds 1 and size 1 takes 1 away, giving 3. An index out of range gives a flat 0,
    // without any bonus.
    const struct {
        int difficulty, species, size, speed, attraction;
    } cases[] = {
        {eDifficultyOrvanta, 4, 0, 2, 7},  // raw 5 + 2
        {eDifficultyOrvanta, 5, 0, 2, 0},  // raw 0: no interest at all
        {eDifficultyOrvanta, 0, 2, 3, -2}, // 1 - 1 - 2
        {eDifficultyArcade, 5, 0, 2, 2},   // 0 stays 0, the bonuses still count
        {eDifficultyArcade, 0, 1, 1, 3},   // 1 -> 3, + 1 - 1
        {eDifficultyArcade, 3, 0, 0, 5},   // 4 -> 5
        {eDifficultyArcade, 12, 0, 0, 0},  // no such species
        {eDifficultyArcade, -1, 0, 0, 0},  {eDifficultyArcade, 1, 0, 4, 0}, // no such speed
    };
    for (const auto& c : cases) {
        // getAttraction takes no difficulty argument and reads it from the global profile, so it
        // has to be set before each call.
        gPlayerProfile->difficulty = c.difficulty;
        EXPECT_EQ(lure->getAttraction(c.species, static_cast<CItemLure::EFishSize>(c.size),
                                      static_cast<CItemLure::ERetrievalSpeed>(c.speed)),
                  c.attraction)
            << c.difficulty << " " << c.species << " " << c.size << " " << c.speed;
    }
    lure->speciesAttraction[0] = -4; // negative values count as some interest in arcade mode
    gPlayerProfile->difficulty = eDifficultyArcade;
    EXPECT_EQ(lure->getSpeciesAttraction(0), 3);
    // The profile outlives this test, so the difficulty is put back for the tests that follow. The
    // checks in between are EXPECTs, which don't return early and skip this line.
    gPlayerProfile->difficulty = savedDifficulty;
}

TEST(Catalogue, TheSourceTextBuildsTheSameRecords) {
    // One record per line, with fields split by "|". An item gives its name, price, model, static
    // or skinned, materials and description, then the fields of its kind. An inventory belongs to
    // the system above it and an entry to the inventory above it; the entry's last two fields are
    // its status, here equipped, and its quantity, here unlimited.
    const std::string text = "# tackle\n"
                             "lure|Surface Walker Shad|5.49|LURES\\SHAD.smf|static|a.mat,b.mat|Top.|1|2|"
                             "1,2,3,4,5,0,1,2,3,4,5,0|0,1,2,-1|1,-2,2,-2,-10,20,5,0,8\n"
                             "rod|Summit Trigger|99|RODS\\ROD.smd|skinned||A rod.|2\n"
                             "line|Mono|1|LINES\\L.smf|static|||8\n"
                             "reel|Baitcast 1|2|REELS\\R.smf|static|||2.5|0\n"
                             "boat|Skiff|3|BOATS\\B.smf|static|||1,2,3,4\n"
                             "system|Tackle Box|owned\ninventory|Rods\nentry|Summit Trigger|1|-1\n";
    CatalogueDesc d;
    std::string error;
    ASSERT_TRUE(testsupport::parseCatalogueSource(text, d, error)) << error;
    CInventoryManager manager;
    DynamicString readError;
    ASSERT_EQ(read(manager, d, readError), 1) << readError.c_str();
    auto* rod = static_cast<CItemRod*>(manager.getActiveItem("Tackle Box", "Rods"));
    ASSERT_NE(rod, nullptr);
    // No field of the rod's line holds the tier; its last field is the action. The tier comes from
    // the product name.
    EXPECT_EQ(rod->rodTier, 2); // the premium rod line
    EXPECT_EQ(rod->rodAction, 2u);
    EXPECT_EQ(rod->getReelType(), 1);
    EXPECT_TRUE(rod->isSkinned());
    auto* reel = static_cast<CItemReel*>(manager.getFullArrayItem("Baitcast 1"));
    EXPECT_FLOAT_EQ(reel->reelSpeed, 2.5f);
    EXPECT_EQ(reel->getType(), 1);
    EXPECT_FLOAT_EQ(static_cast<CItemBoat*>(manager.getFullArrayItem("Skiff"))->speeds[3], 4.0f);
    EXPECT_EQ(static_cast<CItemLine*>(manager.getFullArrayItem("Mono"))->lineStrength, 8);
    // The materials "a.mat,b.mat" become two names, and "b.tga" matches the second, whatever its
    // extension.
    EXPECT_EQ(
        static_cast<CItemLure*>(manager.getFullArrayItem("Surface Walker Shad"))->getMaterialMatch("b.tga"),
        1);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {{"spoon|x\n", "line 1: unknown record"},
               {"rod|x|1|m|static||d\n", "line 1: wrong field count for its kind"},
               {"rod|x|one|m|static||d|0\n", "line 1: price"},
               {"\nentry|x|1|1\n", "line 2: entry outside an inventory"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(testsupport::parseCatalogueSource(b.text, d, error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

TEST(Catalogue, ReelCategoriesHaveTheirTexts) {
    EXPECT_STREQ(CItemReel::ReelCategoryText(CItemReel::eCategoryBaitcast), "Baitcast");
    EXPECT_STREQ(CItemReel::ReelCategoryText(CItemReel::eCategorySpinning), "Spinning");
    // A value outside the enum gets a readable text and not null, so the result can be printed
    // directly.
    EXPECT_STREQ(CItemReel::ReelCategoryText(static_cast<CItemReel::EReelCategory>(9)), "(unknown)");
    EXPECT_STREQ(CItemLure::kLureCategories[4], "Plastic Worms, Lizards, and Grubs");
}

TEST(CatalogueFuzzCorpus, ReplaysEverySeed) {
    // Setting the variable also writes the seeds to that directory. The replay below uses the list
    // in memory either way, so the test needs no files.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeCatalogueSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::catalogueSeedCorpus();
    // A lower bound, so that seeds can be added freely while an empty or shortened list can't pass
    // unnoticed.
    ASSERT_GE(seeds.size(), 20u);
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Made anew for each seed, so every seed gets its own time limit and a hang is reported
        // with the number of its seed.
        testsupport::ReplayDeadline deadline("catalogue seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runCatalogueFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                       seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace game_inventory_test
