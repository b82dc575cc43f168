// The player's inventory, the catalogue reader and the profile's dump.

#include "game/CInventory.h"

#include <cstdio>
#include <cstring>

#include "core/dosio.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "game/savegame.h"
#include "sdk/console_stdio.h"

namespace {
// The one manager for the whole program. It is a static object, so its destructor frees the
// catalogue at exit; other code reaches it through gInvManager.
CInventoryManager theInvManager;

// A null name is stored as an empty string, and a longer one is cut to size - 1 characters, as
// snprintf writes the terminating zero within size.
void copyName(char* to, int size, const char* from) {
    std::snprintf(to, static_cast<size_t>(size), "%s", from ? from : "");
}

// Names match without regard to case. A null on either side matches nothing, not even another
// null, so a lookup by a null name finds no entry.
bool sameName(const char* a, const char* b) {
    return a && b && __qel_stricmp(a, b) == 0;
}
} // namespace

CInventoryManager* gInvManager = &theInvManager;

// --- one inventory -------------------------------------------------------------------------

CInventory::CInventory(const char* inventoryName) {
    copyName(name, kNameSize, inventoryName);
}

// The status and quantity are stored twice: the first pair changes during play, the second stays
// as the initial state that resetItem restores. A null item gives -1, which readCatalogue relies
// on to drop entries that name no catalogue item. The inventory only points at the item; the
// manager's fullArray owns it.
int CInventory::addItem(CItem* item, EItemStatus status, int quantity) {
    if (!item) return -1;
    return items.add(SItem{item, status, quantity, status, quantity});
}

// Equips entry i and keeps at most one entry equipped. An invalid index or a locked entry is
// refused before anything changes, so the entry equipped until now stays equipped.
void CInventory::activateItem(int i) {
    if (!valid(i) || items[i].status == eItemStatusLocked) return;
    // The old entry steps down first. Doing this after the assignment below would also take the
    // mark off entry i.
    for (int k = 0; k < items.count; ++k)
        if (items[k].status == eItemStatusEquipped) items[k].status = eItemStatusAvailable;
    items[i].status = eItemStatusEquipped;
}

// Equips the first entry that the catalogue marked as equipped. It goes through activateItem, so
// if that entry is locked by now, or no entry was marked, the current choice stays.
void CInventory::activateDefaultItem() {
    for (int k = 0; k < items.count; ++k) {
        if (items[k].initialStatus == eItemStatusEquipped) {
            activateItem(k);
            return;
        }
    }
}

// Only a locked entry changes. Without the status test an equipped entry would fall back to merely
// available.
void CInventory::unlockItem(int i) {
    if (valid(i) && items[i].status == eItemStatusLocked) items[i].status = eItemStatusAvailable;
}

// An equipped entry can be locked too. The inventory then has none equipped until
// getActiveItemIndex or activateItem picks another.
void CInventory::lockItem(int i) {
    if (valid(i)) items[i].status = eItemStatusLocked;
}

// This lookup can change the inventory, which is why it is not const. With no entry equipped it
// equips the first one in stock and returns that, so a second call finds it directly. It gives -1
// only when none is equipped and none is in stock.
int CInventory::getActiveItemIndex() {
    for (int k = 0; k < items.count; ++k)
        if (items[k].status == eItemStatusEquipped) return k;
    for (int k = 0; k < items.count; ++k) {
        // In stock means unlimited (-1) or above 0; the status is not looked at. With quantities
        // 0, 0, 5 and none equipped, entry 2 becomes the equipped one.
        if (items[k].quantity == -1 || items[k].quantity > 0) {
            items[k].status = eItemStatusEquipped;
            return k;
        }
    }
    return -1;
}

CItem* CInventory::getItem(int i) const {
    return valid(i) ? items[i].item : nullptr;
}

const char* CInventory::getItemName(int i) const {
    return valid(i) ? items[i].item->getName() : nullptr;
}

const char* CInventory::getItemDesc(int i) const {
    return valid(i) ? items[i].item->getDesc() : nullptr;
}

double CInventory::getItemCost(int i) const {
    return valid(i) ? items[i].item->getPrice() : -1.0;
}

// Hands out the entry itself, not a copy, so writes through the pointer pass by the checks that
// activateItem and the setters make.
SItem* CInventory::getArrayItem(int i) {
    return valid(i) ? &items[i] : nullptr;
}

// An invalid index gives -2, because -1 already means an unlimited quantity. Callers must tell the
// two apart.
int CInventory::getItemQuantity(int i) const {
    return valid(i) ? items[i].quantity : -2;
}

int CInventory::getItemStatus(int i) const {
    return valid(i) ? items[i].status : eItemStatusLocked;
}

// Returns the first match, so when an inventory lists the same item twice the later entry cannot
// be reached by name.
int CInventory::getItemIndex(const char* itemName) const {
    for (int k = 0; k < items.count; ++k)
        if (sameName(items[k].item->getName(), itemName)) return k;
    return -1;
}

// An unlimited entry is refused with 0: adding 5 to -1 would turn it into a count of 4.
int CInventory::addItemQuantity(int i, int n) {
    if (!valid(i) || items[i].quantity < 0) return 0;
    items[i].quantity += n;
    // Called for its side effect, after the quantity has grown: if nothing is equipped, the first
    // entry in stock is equipped now, and that may be this one. The unlock that follows then
    // leaves it equipped; if another entry is the active one, a locked entry i becomes available.
    getActiveItemIndex();
    unlockItem(i);
    return 1;
}

// Returns 1 when something was taken, 0 for an invalid index, an unlimited entry or an empty one.
// Unlimited entries are never used up, so a caller must not read 0 as out of stock.
int CInventory::removeItemQuantity(int i, int n) {
    if (!valid(i) || items[i].quantity < 0) return 0;
    if (items[i].quantity == 0) return 0; // nothing left to take
    items[i].quantity -= n;
    // Using up the last one locks the entry, even if it was equipped: 3 less 3 leaves 0 and a
    // locked entry. A later addItemQuantity unlocks it again.
    if (items[i].quantity == 0) lockItem(i);
    return 1;
}

// Takes a count or -1 for unlimited, and refuses anything lower with 0. The status is left alone,
// so setting 0 here does not lock the entry as removeItemQuantity does.
int CInventory::setItemQuantity(int i, int q) {
    if (!valid(i) || q < -1) return 0;
    items[i].quantity = q;
    return 1;
}

// A locked status, or a value outside the enumeration, is ignored and the entry keeps the status
// it has. Unlike activateItem this does not take the mark off the entry equipped before, so it
// suits restoring a whole saved set rather than switching items.
void CInventory::setItemStatus(int i, int status) {
    if (valid(i) && (status == eItemStatusAvailable || status == eItemStatusEquipped))
        items[i].status = status;
}

// Goes back to the pair that addItem recorded. The fields are set directly, since setItemStatus
// would not accept a locked initial status.
void CInventory::resetItem(int i) {
    if (!valid(i)) return;
    items[i].status = items[i].initialStatus;
    items[i].quantity = items[i].initialQuantity;
}

// --- a system ------------------------------------------------------------------------------

CInventorySystem::CInventorySystem(const char* systemName) {
    copyName(name, kNameSize, systemName);
}

// The system owns its inventories, so an inventory handed to addInventory must come from new and
// must not be deleted elsewhere. The items the entries point at are not freed here.
CInventorySystem::~CInventorySystem() {
    for (int i = 0; i < inventories.count; ++i) delete inventories[i];
}

int CInventorySystem::addInventory(CInventory* inventory) {
    return inventories.add(inventory);
}

int CInventorySystem::getInventoryIndex(const char* inventoryName) const {
    for (int i = 0; i < inventories.count; ++i)
        if (sameName(inventories[i]->name, inventoryName)) return i;
    return -1;
}

const char* CInventorySystem::getInventoryName(int inv) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getName() : nullptr;
}

// A bad inventory index and a null item both come back as -1. The calls below likewise answer a
// missing inventory with the value the inventory itself gives for a bad item index.
int CInventorySystem::addItem(int inv, CItem* item, EItemStatus status, int quantity) {
    CInventory* inventory = getInventory(inv);
    return inventory ? inventory->addItem(item, status, quantity) : -1;
}

void CInventorySystem::unlockItem(int inv, int item) {
    if (CInventory* inventory = getInventory(inv)) inventory->unlockItem(item);
}

void CInventorySystem::activateItem(int inv, int item) {
    if (CInventory* inventory = getInventory(inv)) inventory->activateItem(item);
}

// Not const, since asking for the active item may equip one; see CInventory::getActiveItemIndex.
int CInventorySystem::getActiveItem(int inv) {
    CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getActiveItemIndex() : -1;
}

CItem* CInventorySystem::getItem(int inv, int item) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItem(item) : nullptr;
}

const char* CInventorySystem::getItemName(int inv, int item) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItemName(item) : nullptr;
}

int CInventorySystem::getItemQuantity(int inv, int item) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItemQuantity(item) : -2;
}

double CInventorySystem::getItemCost(int inv, int item) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItemCost(item) : -1.0;
}

const char* CInventorySystem::getItemDesc(int inv, int item) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItemDesc(item) : nullptr;
}

int CInventorySystem::getItemIndex(int inv, const char* itemName) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItemIndex(itemName) : -1;
}

int CInventorySystem::getItemCount(int inv) const {
    const CInventory* inventory = getInventory(inv);
    return inventory ? inventory->getItemCount() : 0;
}

int CInventorySystem::addItemQuantity(int inv, int item, int n) {
    CInventory* inventory = getInventory(inv);
    return inventory ? inventory->addItemQuantity(item, n) : 0;
}

int CInventorySystem::removeItemQuantity(int inv, int item, int n) {
    CInventory* inventory = getInventory(inv);
    return inventory ? inventory->removeItemQuantity(item, n) : 0;
}

int CInventorySystem::setItemQuantity(int inv, int item, int q) {
    CInventory* inventory = getInventory(inv);
    return inventory ? inventory->setItemQuantity(item, q) : 0;
}

void CInventorySystem::setItemStatus(int inv, int item, int status) {
    if (CInventory* inventory = getInventory(inv)) inventory->setItemStatus(item, status);
}

void CInventorySystem::resetItem(int inv, int item) {
    if (CInventory* inventory = getInventory(inv)) inventory->resetItem(item);
}

// --- the manager: lookups ------------------------------------------------------------------

CInventoryManager::~CInventoryManager() {
    unloadCatalogue();
}

// Frees the systems first, then the items their entries point at, then the base items those items
// share. Every pointer obtained from the lookups is dead afterwards.
void CInventoryManager::unloadCatalogue() {
    for (int i = 0; i < systems.count; ++i) delete systems[i];
    for (int i = 0; i < fullArray.count; ++i) delete fullArray[i];
    for (int i = 0; i < baseItems.count; ++i) delete baseItems[i];
    systems.freeMemory();
    fullArray.freeMemory();
    baseItems.freeMemory();
    loaded = false;
    // With no entries counted, the dump and the load of saved inventories do nothing until
    // resetInventory counts again.
    dumpEntryCount = 0;
}

// When two items share a name the first one wins, here as in replaceFullArrayItem. The two must
// keep the same rule, as readCatalogue finds an item with one and swaps it with the other.
CItem* CInventoryManager::getFullArrayItem(const char* itemName) const {
    for (int i = 0; i < fullArray.count; ++i)
        if (sameName(fullArray[i]->getName(), itemName)) return fullArray[i];
    return nullptr;
}

// Model names are compared exactly, case included, unlike item names. Two spellings of one model
// therefore get two base items.
CBaseItem* CInventoryManager::findBaseItem(const char* model) const {
    for (int i = 0; i < baseItems.count; ++i)
        if (model && std::strcmp(baseItems[i]->modelName, model) == 0) return baseItems[i];
    return nullptr;
}

int CInventoryManager::addInventorySystem(CInventorySystem* system) {
    return systems.add(system);
}

int CInventoryManager::getSystemIndex(const char* systemName) const {
    for (int i = 0; i < systems.count; ++i)
        if (sameName(systems[i]->name, systemName)) return i;
    return -1;
}

int CInventoryManager::getInventoryCount(int s) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getInventoryCount() : 0;
}

// The pointer still belongs to the system and lasts until unloadCatalogue.
CInventory* CInventoryManager::getInventory(int s, int inv) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getInventory(inv) : nullptr;
}

int CInventoryManager::getInventoryIndex(int s, const char* inventoryName) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getInventoryIndex(inventoryName) : -1;
}

const char* CInventoryManager::getInventoryName(int s, int inv) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getInventoryName(inv) : nullptr;
}

int CInventoryManager::getItemIndex(int s, int inv, const char* itemName) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItemIndex(inv, itemName) : -1;
}

int CInventoryManager::getItemCount(int s, int inv) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItemCount(inv) : 0;
}

CItem* CInventoryManager::getItem(int s, int inv, int item) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItem(inv, item) : nullptr;
}

const char* CInventoryManager::getItemName(int s, int inv, int item) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItemName(inv, item) : nullptr;
}

int CInventoryManager::getItemQuantity(int s, int inv, int item) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItemQuantity(inv, item) : -2;
}

double CInventoryManager::getItemCost(int s, int inv, int item) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItemCost(inv, item) : -1.0;
}

const char* CInventoryManager::getItemDesc(int s, int inv, int item) const {
    const CInventorySystem* system = getSystem(s);
    return system ? system->getItemDesc(inv, item) : nullptr;
}

// May equip an item when none is equipped, as the inventory's own lookup does.
int CInventoryManager::getActiveItem(int s, int inv) {
    CInventorySystem* system = getSystem(s);
    return system ? system->getActiveItem(inv) : -1;
}

// An unknown name turns into index -1, and each following step passes it on as a missing system,
// inventory or item, so the result is null. Like the lookup by index, this may equip an item.
CItem* CInventoryManager::getActiveItem(const char* systemName, const char* inventoryName) {
    const int s = getSystemIndex(systemName);
    const int inv = getInventoryIndex(s, inventoryName);
    return getItem(s, inv, getActiveItem(s, inv));
}

void CInventoryManager::unlockItem(int s, int inv, int item) {
    if (CInventorySystem* system = getSystem(s)) system->unlockItem(inv, item);
}

void CInventoryManager::activateItem(int s, int inv, int item) {
    if (CInventorySystem* system = getSystem(s)) system->activateItem(inv, item);
}

int CInventoryManager::removeItemQuantity(int s, int inv, int item, int n) {
    CInventorySystem* system = getSystem(s);
    return system ? system->removeItemQuantity(inv, item, n) : 0;
}

int CInventoryManager::addItemQuantity(int s, int inv, int item, int n) {
    CInventorySystem* system = getSystem(s);
    return system ? system->addItemQuantity(inv, item, n) : 0;
}

int CInventoryManager::setItemQuantity(int s, int inv, int item, int q) {
    CInventorySystem* system = getSystem(s);
    return system ? system->setItemQuantity(inv, item, q) : 0;
}

void CInventoryManager::setItemStatus(int s, int inv, int item, int status) {
    if (CInventorySystem* system = getSystem(s)) system->setItemStatus(inv, item, status);
}

void CInventoryManager::resetItem(int s, int inv, int item) {
    if (CInventorySystem* system = getSystem(s)) system->resetItem(inv, item);
}

// Changes the flag that the catalogue set when the system was read. Neither resetInventory nor the
// saved dump touches it.
void CInventoryManager::setSystemOwnership(int s, bool owned) {
    if (CInventorySystem* system = getSystem(s)) system->owned = owned;
}

// --- the manager: models and materials by level ------------------------------------------

void CInventoryManager::setupItem(CItem* item) {
    DynamicString error;
    CStrList warnings;
    // A base item keeps its set-up mark when its model is freed, so a freed
    // model is set up again on purpose: an owned item would draw freed memory.
    if (!item->setup(error, warnings, item->getBaseItem()->modelFreed))
        consolePrintError("Item '%s' has no model: %s\n", item->getName(), error.c_str());
    // Warnings are printed whether or not the set-up succeeded.
    for (int i = 0; i < warnings.count; ++i) consolePrintError("%s\n", warnings.get(i));
}

// Sets up the models of the tackle box items the player has, going by quantity alone: -1 and 1 or
// more are loaded, 0 is not, whatever the status says. It is the counterpart of unloadAllItems.
// Without a system named "Tackle Box" the loop does not run.
void CInventoryManager::loadOwnedtems() {
    const CInventorySystem* tackle = getSystem("Tackle Box");
    for (int i = 0; tackle && i < tackle->inventories.count; ++i) {
        const CInventory* inventory = tackle->inventories[i];
        for (int k = 0; k < inventory->items.count; ++k) {
            const SItem& entry = inventory->items[k];
            if (entry.quantity == -1 || entry.quantity >= 1) setupItem(entry.item);
        }
    }
}

// Covers the whole catalogue, owned or not. Only items whose base model was freed are forced
// through the set-up again, as setupItem decides.
void CInventoryManager::reloadAll() {
    for (int i = 0; i < fullArray.count; ++i) setupItem(fullArray[i]);
}

void CInventoryManager::unloadAllItems() {
    // The tackle box's only: the shop's and the garage's models stay until the
    // caches are reset.
    const CInventorySystem* tackle = getSystem("Tackle Box");
    // Goes over every entry, whatever its quantity, so that items used up since loadOwnedtems are
    // freed as well.
    for (int i = 0; tackle && i < tackle->inventories.count; ++i) {
        const CInventory* inventory = tackle->inventories[i];
        for (int k = 0; k < inventory->items.count; ++k) {
            CItem* item = inventory->items[k].item;
            item->deleteMaterial(false);
            // The model belongs to the base item, which all items of the same model name share.
            // One call therefore takes the model from each of them, and the same base item can
            // come up more than once in this loop.
            item->getBaseItem()->freeModel();
        }
    }
}

// --- the manager: the dump -----------------------------------------------------------------

void CInventoryManager::resetInventory() {
    // Besides restoring each entry, this counts them, and the count limits how many entries the
    // dump writes and the load reads. It has to run after the catalogue is read and before either
    // of those; with 3 inventories of 4, 2 and 5 entries the count is 11.
    int total = 0;
    for (int s = 0; s < systems.count; ++s) {
        for (int i = 0; i < systems[s]->inventories.count; ++i) {
            CInventory* inventory = systems[s]->inventories[i];
            for (int k = 0; k < inventory->items.count; ++k) inventory->resetItem(k);
            total += inventory->items.count;
        }
    }
    dumpEntryCount = total;
}

// Fills dumpArea in memory; no file is written here. Entries go in the order of system, inventory
// and item, and the walk stops at the count taken by resetInventory or at the room of the area,
// whichever is reached first.
void CInventoryManager::DumpInventoryToFile() {
    int written = 0;
    for (int s = 0; s < systems.count; ++s) {
        for (int i = 0; i < systems[s]->inventories.count; ++i) {
            const CInventory* inventory = systems[s]->inventories[i];
            for (int k = 0; k < inventory->items.count; ++k) {
                // The reader keeps the catalogue within the area.
                if (written >= dumpEntryCount || written >= kMaxDumpEntries) return;
                // One entry is five big-endian 32-bit words: system, inventory, item, status and
                // quantity at offsets 0, 4, 8, 12 and 16. loadInventorySaveGame reads the same
                // offsets, so a change here must be made there too.
                uint8_t* entry = dumpArea + written * kDumpEntrySize;
                putBigS32(entry, s);
                putBigS32(entry + 4, i);
                putBigS32(entry + 8, k);
                putBigS32(entry + 12, inventory->items[k].status);
                putBigS32(entry + 16, inventory->items[k].quantity);
                ++written;
            }
        }
    }
}

// Applies dumpArea to the catalogue in memory. Each entry carries its own indices, so a dump fits
// only a catalogue with the same order of systems, inventories and items.
int CInventoryManager::loadInventorySaveGame() {
    const int n = dumpEntryCount < kMaxDumpEntries ? dumpEntryCount : kMaxDumpEntries;
    for (int e = 0; e < n; ++e) {
        const uint8_t* entry = dumpArea + e * kDumpEntrySize;
        const int s = getBigS32(entry), inv = getBigS32(entry + 4), item = getBigS32(entry + 8);
        setItemStatus(s, inv, item, getBigS32(entry + 12));
        // A quantity below -1 or indices that lead to no entry end the load with 0. The entries
        // before this one stay applied, so a caller that gets 0 needs resetInventory to return to
        // a known state.
        if (!setItemQuantity(s, inv, item, getBigS32(entry + 16))) return 0;
    }
    return 1;
}

// --- the catalogue reader ------------------------------------------------------------------

namespace {

// Reads the catalogue's fields in order; the first failure leaves its reason
// and every later read fails at once.
class CCatalogueReader {
public:
    // Both the stream and the error text are held by reference and must outlive the reader.
    CCatalogueReader(CInStream& stream, String& errorText) : in(stream), error(errorText) {}

    bool failed() const { return bad; }

    // Always returns false, so a caller can fail and return in one statement. Only the first
    // reason is kept, since later failures merely follow from it. The format positions are 2 and 3
    // because the hidden this argument counts as the first.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (bad) return false;
        bad = true;
        char text[256];
        va_list args;
        va_start(args, format);
        // A longer reason is cut to 255 characters; a name read from the file cannot overrun the
        // buffer.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        error.printf("tolvane.inb: %s", text);
        return false;
    }

    bool bytes(void* to, int n, const char* what) {
        if (bad) return false;
        // A size of 0 reads nothing and succeeds, which serves empty strings and kinds without a
        // kind part. A short read counts as a failure.
        if (n > 0 && in.read(to, n) != n) return fail("%s runs past the end of the file", what);
        return true;
    }
    // Returns 0 once the reader has failed, which is also a valid value. Callers check failed()
    // before judging a word, or else the range checks would speak of a 0 that was never read.
    int32_t word(const char* what) {
        uint8_t b[4] = {};
        return bytes(b, 4, what) ? static_cast<int32_t>(loadLittle32(b)) : 0;
    }
    uint8_t byte(const char* what) {
        uint8_t b = 0;
        bytes(&b, 1, what);
        return b;
    }
    // The eight-byte price, each half little-endian, low half first.
    double price(const char* what) {
        uint8_t b[8] = {};
        if (!bytes(b, 8, what)) return 0.0;
        // The halves are joined as integers and the bits then taken as a double, so the byte order
        // of the machine does not matter. Bytes 00 00 00 00 00 00 F0 3F give a low half of 0, a
        // high half of 0x3FF00000 and the price 1.0.
        const uint64_t bits = uint64_t{loadLittle32(b)} | uint64_t{loadLittle32(b + 4)} << 32;
        return std::bit_cast<double>(bits);
    }
    // A length, then that many bytes ending in their terminating zero, into a
    // field of fieldSize bytes.
    void string(char* to, int fieldSize, const char* what) {
        const int32_t length = word(what);
        if (bad) return;
        if (length < 0) {
            fail("%s has a negative length (%d)", what, length);
            return;
        }
        // The length includes the terminating zero, so a string as long as its field still fits:
        // "Rod" is stored with length 4 and needs a field of at least 4 bytes.
        if (length > fieldSize || length > CInventoryManager::kMaxStringSize) {
            fail("%s of %d bytes does not fit its %d", what, length, fieldSize);
            return;
        }
        // The buffers are reused from record to record, so the whole field is cleared; a length of
        // 0 then gives an empty string instead of the previous record's text.
        std::memset(to, 0, static_cast<size_t>(fieldSize));
        if (!bytes(to, length, what)) return;
        if (length > 0 && to[length - 1] != '\0') fail("%s lacks its terminating zero", what);
    }

private:
    CInStream& in;
    String& error;
    bool bad = false;
};

// A kind record of the plain fields read, its own fields from the kind part.
template <typename T>
CItem* makeKindRecord(const char* name, CBaseItem* base, const char (*materials)[kItemTextSize], double price,
                      const char* description, const uint8_t* part) {
    // readKindPart takes its fields from the raw bytes, so part must hold as many bytes as this
    // kind needs. The caller owns the new item.
    T* item = new T(name, base, materials, price, description);
    item->readKindPart(part);
    return item;
}

CItem* makeKind(int32_t kind, const char* name, CBaseItem* base, const char (*materials)[kItemTextSize],
                double price, const char* description, const uint8_t* part) {
    // A kind not listed becomes a plain item and its part is not looked at. A new kind with fields
    // of its own needs a case here as well as a size from itemKindPartSize.
    switch (kind) {
    case eItemLure:
        return makeKindRecord<CItemLure>(name, base, materials, price, description, part);
    case eItemRod:
        return makeKindRecord<CItemRod>(name, base, materials, price, description, part);
    case eItemLine:
        return makeKindRecord<CItemLine>(name, base, materials, price, description, part);
    case eItemReel:
        return makeKindRecord<CItemReel>(name, base, materials, price, description, part);
    case eItemBoat:
        return makeKindRecord<CItemBoat>(name, base, materials, price, description, part);
    default:
        return new CItem(name, base, materials, price, description);
    }
}

} // namespace

CBaseItem* CInventoryManager::addBaseItem(const char* model, bool skinned, int materialCount,
                                          const char (*materials)[kItemTextSize]) {
    // Items with the same model share one base item. The first one decides whether it is skinned
    // and which materials it has; what later callers pass for them is ignored.
    if (CBaseItem* found = findBaseItem(model)) return found;
    CBaseItem* base = new CBaseItem;
    copyName(base->modelName, kItemTextSize, model);
    base->skinned = skinned;
    // The instance of the chosen kind is named now; it loads at the set-up.
    if (skinned)
        base->skinnedModel.setModelName(model);
    else
        base->staticModel.setModelName(model);
    // Capped to the size of the name table, so that the loop below stays inside it.
    base->materialCount = materialCount < kItemMaxMaterials ? materialCount : kItemMaxMaterials;
    for (int i = 0; i < base->materialCount; ++i) {
        const size_t length = std::strlen(materials[i]);
        // The last three characters are dropped: "wood001" has 7, so 4 are kept and "wood" is
        // stored. A name of three characters or fewer becomes empty.
        const size_t kept = length > 3 ? length - 3 : 0;
        std::memcpy(base->materialNames[i], materials[i], kept);
        base->materialNames[i][kept] = '\0';
    }
    baseItems.add(base);
    return base;
}

CItem* CInventoryManager::addFullArrayItem(const char* itemName, const char* model, int nMaterials,
                                           const char (*materials)[kItemTextSize], bool skinned, double price,
                                           const char* description, int) {
    // Builds a plain item on a shared base item, sets its model up and adds it to fullArray, which
    // then owns it. Null means that nothing was added. A name already in use is not refused;
    // lookups keep finding the earlier item.
    if (!itemName) return nullptr;
    CBaseItem* base = addBaseItem(model ? model : "", skinned, nMaterials, materials);
    CItem* item = new CItem(itemName, base, materials, price, description);
    // An item without a model has nothing to set up and is added as it is.
    if (model && model[0]) {
        DynamicString error;
        CStrList warnings;
        const int ok = item->setup(error, warnings, false);
        for (int i = 0; i < warnings.count; ++i) consolePrintError("%s\n", warnings.get(i));
        if (!ok) {
            // Left out: the entries that name it are dropped with it.
            consolePrintError("Item '%s' left out, its model does not set up: %s\n", item->getName(),
                              error.c_str());
            // Only the item is deleted. Its base item stays in baseItems, where other items may
            // share it, and goes with unloadCatalogue.
            delete item;
            return nullptr;
        }
    }
    fullArray.add(item);
    return item;
}

bool CInventoryManager::replaceFullArrayItem(const char* itemName, CItem* item) {
    for (int i = 0; i < fullArray.count; ++i) {
        if (sameName(fullArray[i]->getName(), itemName)) {
            // The old item is only unlinked, not deleted, so the caller must keep its own pointer
            // to free it. When the result is false the new item was not taken in and still belongs
            // to the caller.
            fullArray[i] = item;
            return true;
        }
    }
    return false;
}

// Reads the items first and the systems after them, since inventory entries refer to items by
// name. Returns 1 with the catalogue in place, or 0 with everything unloaded and the reason in
// error.
int CInventoryManager::readCatalogue(CInStream& in, String& error, bool& badVersion) {
    badVersion = false;
    CCatalogueReader r(in, error);
    const int32_t version = r.word("version");
    // badVersion is set only when a version was really read and differs. A file too short to hold
    // one is an ordinary failure, which LoadBinary reports without stopping the game.
    if (!r.failed() && version != kCatalogueVersion) {
        badVersion = true;
        r.fail("version %d is not %d", version, kCatalogueVersion);
    }
    const int32_t itemCount = r.word("item count");
    if (!r.failed() && itemCount <= 0) r.fail("item count %d is not above 0", itemCount);

    // Read into locals; a record becomes an item only once it is whole.
    char name[kItemNameSize];
    char description[kItemTextSize];
    char model[kItemTextSize];
    char materials[kItemMaxMaterials][kItemTextSize];
    // Each kind part is read into this one buffer, so no kind may have a part larger than the
    // lure's.
    uint8_t part[CItemLure::kKindPartSize];
    for (int32_t i = 0; i < itemCount && !r.failed(); ++i) {
        const int32_t kind = r.word("item kind");
        r.string(name, kItemNameSize, "item name");
        const double price = r.price("item price");
        r.string(description, kItemTextSize, "item description");
        r.string(model, kItemTextSize, "model name");
        const int32_t materialCount = r.word("material count");
        // The count must be checked before the names are read, because it is the bound of the loop
        // that fills the fixed table.
        if (!r.failed() && (materialCount < 0 || materialCount > kItemMaxMaterials))
            r.fail("item '%s' has %d materials (0 to %d)", name, materialCount, kItemMaxMaterials);
        // Clears the names of the previous record, so that slots beyond this record's count are
        // empty.
        std::memset(materials, 0, sizeof materials);
        for (int m = 0; m < materialCount && !r.failed(); ++m)
            r.string(materials[m], kItemTextSize, "material name");
        const bool skinned = r.byte("skinned flag") != 0;
        r.bytes(part, itemKindPartSize(kind), "item kind part");
        if (r.failed()) break;
        // Only an item whose model sets up is kept; the kind part of one left
        // out is already read past.
        if (!addFullArrayItem(name, model, materialCount, materials, skinned, price, description, 0) ||
            itemKindPartSize(kind) == 0)
            continue;
        // The kind record takes the place of the plain item found by the name,
        // as every lookup finds it: when two records share a name, the first
        // one's item is replaced and the second stays a plain item.
        CItem* plain = getFullArrayItem(name);
        // The plain item gives out its material names one at a time, while the constructors take a
        // table, so they are copied into one.
        char plainMaterials[kItemMaxMaterials][kItemTextSize];
        for (int m = 0; m < kItemMaxMaterials; ++m)
            copyName(plainMaterials[m], kItemTextSize, plain->getMaterialName(m));
        CItem* item = makeKind(kind, plain->getName(), plain->getBaseItem(), plainMaterials,
                               plain->getPrice(), plain->getDesc(), part);
        DynamicString setupError;
        CStrList warnings;
        // The new record is an item of its own and needs its own set-up. The result is not used:
        // the record takes the plain item's place either way.
        item->setup(setupError, warnings, false);
        // The swap comes before the delete, since the name used to find the slot belongs to the
        // plain item and the slot must not be left pointing at freed memory. No inventory entry
        // can point at the plain item yet, as the systems are read later.
        replaceFullArrayItem(plain->getName(), item);
        delete plain;
    }

    const int32_t systemCount = r.word("system count");
    if (!r.failed() && systemCount <= 0) r.fail("system count %d is not above 0", systemCount);
    // Counts the entries kept over all systems together, not per inventory. Dropped entries do not
    // count, and exactly kMaxDumpEntries are still accepted.
    int entries = 0;
    for (int32_t s = 0; s < systemCount && !r.failed(); ++s) {
        char systemName[CInventorySystem::kNameSize];
        r.string(systemName, CInventorySystem::kNameSize, "system name");
        const uint8_t owned = r.byte("system owned flag");
        const int32_t inventoryCount = r.word("inventory count");
        if (!r.failed() && inventoryCount < 0)
            r.fail("system '%s' has %d inventories", systemName, inventoryCount);
        if (r.failed()) break;
        CInventorySystem* system = new CInventorySystem(systemName);
        // Added before its inventories are read, so that unloadCatalogue finds and frees a system
        // left half read by a failure. The inventories below are handed over early for the same
        // reason.
        addInventorySystem(system);
        system->owned = owned;
        for (int32_t v = 0; v < inventoryCount && !r.failed(); ++v) {
            char inventoryName[CInventory::kNameSize];
            r.string(inventoryName, CInventory::kNameSize, "inventory name");
            const int32_t entryCount = r.word("entry count");
            if (!r.failed() && entryCount < 0)
                r.fail("inventory '%s' has %d entries", inventoryName, entryCount);
            if (r.failed()) break;
            CInventory* inventory = new CInventory(inventoryName);
            system->addInventory(inventory);
            for (int32_t e = 0; e < entryCount && !r.failed(); ++e) {
                // The model buffer is free again at this point and holds the name of the item the
                // entry refers to.
                r.string(model, kItemTextSize, "entry item name");
                const int32_t status = r.word("entry status");
                const int32_t quantity = r.word("entry quantity");
                // A quantity is a count or -1 (unlimited); anything lower could
                // never be set again, so no saved inventory would ever load.
                if (!r.failed() && quantity < -1) r.fail("entry '%s' has quantity %d", model, quantity);
                if (r.failed()) break;
                // An entry naming no catalogue item is dropped.
                if (inventory->addItem(getFullArrayItem(model), static_cast<EItemStatus>(status), quantity) <
                    0)
                    continue;
                // The profile's dump has room for this many entries in all.
                if (++entries > kMaxDumpEntries) r.fail("more than %d inventory entries", kMaxDumpEntries);
            }
        }
    }
    // A failure at any point discards everything, including the items and systems that were read
    // whole, so no partial catalogue is left behind.
    if (r.failed()) {
        unloadCatalogue();
        return 0;
    }
    loaded = true;
    return 1;
}

// Returns 1 at once when items are already present, whichever file is named; to read another
// catalogue, call unloadCatalogue first. A file that does not open gives 0 without a message,
// while a failed read also prints its reason.
uint32_t CInventoryManager::LoadBinary(const char* file, const char* folder) {
    if (fullArray.count > 0) return 1;
    CInStreamFile stream;
    if (!stream.open(folder, file, eFileModeBinary)) return 0;
    DynamicString error;
    bool badVersion = false;
    const int ok = readCatalogue(stream, error, badVersion);
    stream.close();
    if (badVersion) {
        // A catalogue of another version cannot be read at all: the game stops.
        gtfoSourceFile = "CInventory";
        gtfoSourceLine = 1759;
        reallyGTFO("%s", error.c_str());
    }
    if (!ok) consolePrintError("%s\n", error.c_str());
    return static_cast<uint32_t>(ok);
}
