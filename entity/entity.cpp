// Entities and their class-type records.

#include "entity/entity.h"

#include "core/addr32.h"
#include "core/strutil.h"
#include "platform/gtfo.h"

CEntityClassType CEntity::registryEntry("CEntity", nullptr, nullptr, 1, nullptr, sizeof(CEntity));

CEntityClassType::CEntityClassType(const char* className, void* (*createFunction)(), int* versionVariable,
                                   int version, CEntityClassType* parentType, int size)
    : name(className), instanceSize(size), flags(0), create(createFunction), hash(computeHash(className)),
      parent(parentType), fileVersionVariable(versionVariable), currentVersion(version) {}

bool CEntityClassType::isOfTypeHash(int h) const {
    for (const CEntityClassType* t = this; t; t = t->parent)
        if (t->hash == h) return true;
    return false;
}

int CEntityClassType::hashChar(int h, int c) {
    const uint32_t u = static_cast<uint32_t>(h);
    const uint32_t rotated = u << 7 | u >> 25;
    const int8_t lower = static_cast<int8_t>(gCharToLowerTable[static_cast<unsigned char>(c)]);
    return static_cast<int>(static_cast<uint32_t>(lower) * 0x20001u + rotated);
}

int CEntityClassType::computeHash(const char* name) {
    int h = 0;
    for (const char* p = name; p && *p; ++p)
        if (gCharTypeTable[static_cast<unsigned char>(*p)] & (kCharTypeLetter | kCharTypeDigit))
            h = hashChar(h, *p);
    return h;
}

CEntity::~CEntity() {
    CEntityHandleBase::unregisterEntity(this);
}

// --- handles -------------------------------------------------------------------------

uint32_t CEntityHandleBase::sCollSlotEntries[kMaxEntitySlotEntries];
uint16_t CEntityHandleBase::sNextAvailableSlot;
uint16_t CEntityHandleBase::sNextAvailableUniqueId;

namespace {

// The table is set up by the first registration: every slot links to the next
// one, and the last free slot's link decodes to 0xFFFF.
void initHandleTable() {
    for (uint32_t i = 1; i < CEntityHandleBase::kMaxEntitySlotEntries - 1; ++i)
        CEntityHandleBase::sCollSlotEntries[i] = (i + 1) * 2 + 1;
    CEntityHandleBase::sCollSlotEntries[0] = 0xFFFFFFFFu;
    CEntityHandleBase::sCollSlotEntries[CEntityHandleBase::kMaxEntitySlotEntries - 1] = 0xFFFFFFFFu;
    CEntityHandleBase::sNextAvailableSlot = 1;
    CEntityHandleBase::sNextAvailableUniqueId = 1;
}

} // namespace

CEntityHandleBase::CEntityHandleBase(CEntity* entity) {
    if (entity) {
        slot = entity->handleSlot;
        serial = entity->handleSerial;
    }
}

CEntity* CEntityHandleBase::ptr() const {
    if (slot == 0 || slot >= kMaxEntitySlotEntries || serial == 0) return nullptr;
    const uint32_t entry = sCollSlotEntries[slot];
    if (entry & 1) return nullptr;
    CEntity* entity = fromAddr32<CEntity>(entry);
    return entity->handleSerial == serial ? entity : nullptr;
}

void CEntityHandleBase::registerEntity(CEntity* entity) {
    if (sCollSlotEntries[0] == 0) initHandleTable();
    if (sNextAvailableSlot >= kMaxEntitySlotEntries)
        GTFO("Out of handle slots - increase kMaxEntitySlotEntries");
    const uint16_t s = sNextAvailableSlot;
    entity->handleSlot = s;
    entity->handleSerial = sNextAvailableUniqueId;
    if (++sNextAvailableUniqueId == 0) sNextAvailableUniqueId = 1;
    sNextAvailableSlot = static_cast<uint16_t>(static_cast<int32_t>(sCollSlotEntries[s]) >> 1);
    sCollSlotEntries[s] = toAddr32(entity);
}

CEntity* CEntityHandleBase::findLiveEntity(uint32_t address) {
    if (address == 0 || (address & 1)) return nullptr;
    for (int slot = 1; slot < kMaxEntitySlotEntries; ++slot)
        if (sCollSlotEntries[slot] == address) return fromAddr32<CEntity>(address);
    return nullptr;
}

void CEntityHandleBase::unregisterEntity(CEntity* entity) {
    const uint16_t s = entity->handleSlot;
    if (s != 0 && s < kMaxEntitySlotEntries) {
        sCollSlotEntries[s] = static_cast<uint32_t>(sNextAvailableSlot) * 2 + 1;
        sNextAvailableSlot = s;
    }
    entity->handleSlot = 0;
    entity->handleSerial = 0;
}
