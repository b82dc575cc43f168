// The player's inventory: named systems ("Tackle Box", "Garage", "Shop") of
// named inventories ("Rods", "Reels", "Lines", "Lures", "Boats") of entries,
// each a catalogue item with its status and quantity; the catalogue reader that
// fills it from "tolvane.inb"; and the dump area a profile's record carries.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "game/InventoryItems.h"

class CInStream;
class String;

// -1 locked, 0 available, 1 equipped (at most one entry of an inventory).
enum EItemStatus : int32_t {
    eItemStatusLocked = -1,
    eItemStatusAvailable = 0,
    eItemStatusEquipped = 1,
};

// One entry: a catalogue item, its status and quantity (-1 unlimited), and the
// catalogue's values that a reset restores.
struct SItem {
    CItem* item;
    int32_t status;
    int32_t quantity;
    int32_t initialStatus;
    int32_t initialQuantity;
};

class CInventory {
public:
    static constexpr int kNameSize = 256;
    explicit CInventory(const char* name);

    const char* getName() const { return name; }
    int getItemCount() const { return items.count; }
    // Appends an entry (its status and quantity also as initial values); -1 for
    // a null item, else its index.
    int addItem(CItem* item, EItemStatus status, int quantity);
    // Equips entry i unless it is locked; every other equipped entry becomes
    // available.
    void activateItem(int i);
    // Equips the first entry the catalogue equipped.
    void activateDefaultItem();
    void unlockItem(int i);
    void lockItem(int i);
    // The equipped entry; with none, the first entry with any quantity (or an
    // unlimited one) is equipped and returned; -1 when none qualifies.
    int getActiveItemIndex();
    CItem* getItem(int i) const;
    const char* getItemName(int i) const;
    const char* getItemDesc(int i) const;
    int getItemQuantity(int i) const; // -2 outside the entries
    int getItemStatus(int i) const;   // -1 outside the entries
    double getItemCost(int i) const;  // the item's price; -1.0 outside the entries
    SItem* getArrayItem(int i);       // the entry itself; null outside the entries
    // The first entry whose item is called name (case ignored), -1 when none.
    int getItemIndex(const char* itemName) const;
    // Adds n to a counted quantity; equips something and unlocks entry i. 1, or
    // 0 for an unlimited quantity or a bad index.
    int addItemQuantity(int i, int n);
    // Takes n from a counted quantity: reaching exactly 0 locks the entry; 1 from
    // 0 leaves 0 and answers 0. 1, or 0 for an unlimited quantity or a bad index.
    int removeItemQuantity(int i, int n);
    // Sets the quantity when q is -1 or more; 1, else 0.
    int setItemQuantity(int i, int q);
    // Sets status 0 or 1; -1 is ignored.
    void setItemStatus(int i, int status);
    void resetItem(int i);

    Array<SItem> items;
    char name[kNameSize] = {};

private:
    bool valid(int i) const { return i >= 0 && i < items.count; }
};

class CInventorySystem {
public:
    static constexpr int kNameSize = 256;
    explicit CInventorySystem(const char* name);
    ~CInventorySystem();
    CInventorySystem(const CInventorySystem&) = delete;
    CInventorySystem& operator=(const CInventorySystem&) = delete;

    const char* getName() const { return name; }
    int addInventory(CInventory* inventory);
    int getInventoryCount() const { return inventories.count; }
    CInventory* getInventory(int i) const {
        return i >= 0 && i < inventories.count ? inventories[i] : nullptr;
    }
    // By name, case ignored; -1 when none.
    int getInventoryIndex(const char* inventoryName) const;
    const char* getInventoryName(int inv) const;

    // The entry operations of one inventory, its index first (out of range:
    // -1 for indices, 0 for counts, items and flags, -2 for quantities, -1.0
    // for costs, null for names and descriptions).
    int addItem(int inv, CItem* item, EItemStatus status, int quantity);
    void unlockItem(int inv, int item);
    void activateItem(int inv, int item);
    int getActiveItem(int inv);
    CItem* getItem(int inv, int item) const;
    const char* getItemName(int inv, int item) const;
    int getItemQuantity(int inv, int item) const;
    double getItemCost(int inv, int item) const;
    const char* getItemDesc(int inv, int item) const;
    int getItemIndex(int inv, const char* itemName) const;
    int getItemCount(int inv) const;
    int addItemQuantity(int inv, int item, int n);
    int removeItemQuantity(int inv, int item, int n);
    int setItemQuantity(int inv, int item, int q);
    void setItemStatus(int inv, int item, int status);
    void resetItem(int inv, int item);

    Array<CInventory*> inventories;
    char name[kNameSize] = {};
    int32_t unused = 0;
    uint8_t owned = 0; // the player owns what this system holds
};

class CInventoryManager {
public:
    static constexpr int kDumpEntrySize = 20;
    static constexpr int kMaxDumpEntries = 312;
    static constexpr int kDumpSize = kMaxDumpEntries * kDumpEntrySize; // 6,240 bytes
    static constexpr int kCatalogueVersion = 2;
    static constexpr int kMaxStringSize = 512;

    CInventoryManager() = default;
    ~CInventoryManager();
    CInventoryManager(const CInventoryManager&) = delete;
    CInventoryManager& operator=(const CInventoryManager&) = delete;

    // --- the catalogue ---
    // Reads "<folder>\<file>" once: 1 when read or already loaded, 0 when the
    // file is missing or refused (nothing is kept then). A version other than 2
    // is fatal.
    uint32_t LoadBinary(const char* file, const char* folder);
    // What LoadBinary reads, from a stream: 1, or 0 with the reason in error and
    // nothing kept. badVersion tells a refusal of the version apart, which the
    // entry point makes fatal.
    int readCatalogue(CInStream& in, String& error, bool& badVersion);
    // Forgets every system, item and base item (the dump area keeps its bytes).
    void unloadCatalogue();
    bool isLoaded() const { return loaded; }
    // Catalogue item by name (case ignored), null when none.
    CItem* getFullArrayItem(const char* itemName) const;
    // Base item by exact model name, null when none.
    CBaseItem* findBaseItem(const char* model) const;
    int getFullArrayCount() const { return fullArray.count; }
    CItem* getFullArrayItem(int i) const { return i >= 0 && i < fullArray.count ? fullArray[i] : nullptr; }
    int getBaseItemCount() const { return baseItems.count; }
    // Builds a plain item and its base item (found by model name or made) and
    // keeps it only when it sets up; the item kept, or null (a null name does
    // nothing; without a model name the item is kept unset).
    CItem* addFullArrayItem(const char* itemName, const char* model, int nMaterials,
                            const char (*materials)[kItemTextSize], bool skinned, double price,
                            const char* description, int unused);
    // Puts item in place of the catalogue item of that name (same index):
    // true, or false and nothing changed when no item has the name.
    bool replaceFullArrayItem(const char* itemName, CItem* item);

    // --- models and materials by level ---
    // Sets up every tackle-box entry the player has (quantity -1 or at least 1).
    void loadOwnedtems();
    // Sets up every catalogue item.
    void reloadAll();
    // Drops the tackle-box entries' materials and frees their models' memory
    // before another level loads.
    void unloadAllItems();

    // --- systems, inventories, entries (out of range: -1 for indices, -2 for
    // quantities, null or 0 for the rest) ---
    int addInventorySystem(CInventorySystem* system);
    int getSystemCount() const { return systems.count; }
    CInventorySystem* getSystem(int s) const { return s >= 0 && s < systems.count ? systems[s] : nullptr; }
    CInventorySystem* getSystem(const char* systemName) const {
        return getSystem(getSystemIndex(systemName));
    }
    int getSystemIndex(const char* systemName) const;
    int getInventoryCount(int s) const;
    CInventory* getInventory(int s, int inv) const;
    int getInventoryIndex(int s, const char* inventoryName) const;
    int getItemIndex(int s, int inv, const char* itemName) const;
    int getItemCount(int s, int inv) const;
    CItem* getItem(int s, int inv, int item) const;
    int getItemQuantity(int s, int inv, int item) const;
    const char* getInventoryName(int s, int inv) const;
    const char* getItemName(int s, int inv, int item) const;
    double getItemCost(int s, int inv, int item) const;
    const char* getItemDesc(int s, int inv, int item) const;
    void unlockItem(int s, int inv, int item);
    void resetItem(int s, int inv, int item);
    // The equipped entry's index (see CInventory::getActiveItemIndex).
    int getActiveItem(int s, int inv);
    // The equipped item itself of a system and inventory named, or null.
    CItem* getActiveItem(const char* systemName, const char* inventoryName);
    void activateItem(int s, int inv, int item);
    int removeItemQuantity(int s, int inv, int item, int n);
    int addItemQuantity(int s, int inv, int item, int n);
    int setItemQuantity(int s, int inv, int item, int q);
    void setItemStatus(int s, int inv, int item, int status);
    void setSystemOwnership(int s, bool owned);

    // --- the dump a profile stores ---
    // Resets every entry and sets the dump entry count to the number of entries.
    void resetInventory();
    // Writes status and quantity of the first (dump entry count) entries into
    // the dump area, five big-endian words each; nothing while the count is 0.
    void DumpInventoryToFile();
    // Applies the dump area: 1, or 0 at the first entry whose quantity is
    // refused.
    int loadInventorySaveGame();

    uint8_t dumpArea[kDumpSize] = {};
    int32_t dumpEntryCount = 0;

private:
    CBaseItem* addBaseItem(const char* model, bool skinned, int materialCount,
                           const char (*materials)[kItemTextSize]);
    // Sets the item up, again when its model was freed; a failure is reported.
    void setupItem(CItem* item);

    Array<CInventorySystem*> systems;
    Array<CItem*> fullArray; // the catalogue items, file order
    Array<CBaseItem*> baseItems;
    bool loaded = false;
};

extern CInventoryManager* gInvManager;
