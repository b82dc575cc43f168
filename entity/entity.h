// Entities and their class-type records: every data-driven object is a CEntity
// whose class is described at run time by a CEntityClassType. So far this holds
// the class names, their hashes and ancestry, which scripts test through CAST.
#pragma once

#include <cstdint>

class CEntityClassType {
public:
    CEntityClassType(const char* name, void* (*create)(), int* fileVersionVariable, int currentVersion,
                     CEntityClassType* parent, int instanceSize);

    // Whether this class or an ancestor has the name hash.
    bool isOfTypeHash(int hash) const;

    // The class-name hash: letters and digits only, without regard to case.
    static int computeHash(const char* name);
    static int hashChar(int hash, int c);

    const char* name;
    int32_t instanceSize;
    uint32_t flags;
    void* (*create)(); // null for an abstract class
    int32_t hash;
    CEntityClassType* parent;
    int* fileVersionVariable;
    int32_t currentVersion;
};

class CEntity;

// A weak reference to an entity: a slot of the one handle table and the serial
// the entity had when it took the slot. A handle whose entity is gone resolves
// to null, also after its slot has been given to a newer entity.
class CEntityHandleBase {
public:
    static constexpr int kMaxEntitySlotEntries = 8000;

    CEntityHandleBase() = default;
    explicit CEntityHandleBase(CEntity* entity);
    ~CEntityHandleBase() {
        slot = 0;
        serial = 0;
    }
    CEntityHandleBase(const CEntityHandleBase&) = default;
    CEntityHandleBase& operator=(const CEntityHandleBase&) = default;

    // The entity, or null for a null, stale or corrupt handle.
    CEntity* ptr() const;

    // Gives the entity a slot and a serial (the entity's constructor); a full
    // table is fatal.
    static void registerEntity(CEntity* entity);
    // Frees the entity's slot and zeroes its slot and serial (the destructor).
    static void unregisterEntity(CEntity* entity);
    // The live entity at a 32-bit address, or null when no live entity is
    // there (for addresses that come from script data: nothing is read at the
    // address unless the table says an entity lives there).
    static CEntity* findLiveEntity(uint32_t address);

    uint16_t slot = 0;   // 1 to 7999 for a live entity, 0 for the null handle
    uint16_t serial = 0; // never 0 for a live entity

    // Each entry is the 32-bit address of the live entity owning the slot (even)
    // or a free-list link, (next free slot x 2) + 1 (odd). Entry 0 is never used.
    static uint32_t sCollSlotEntries[kMaxEntitySlotEntries];
    static uint16_t sNextAvailableSlot;
    static uint16_t sNextAvailableUniqueId;
};

// The typed handle that classes store; a handle of type T is only ever made
// from a T, so the entity converts without a class check.
template <typename T>
class CEntityHandle : public CEntityHandleBase {
public:
    CEntityHandle() = default;
    explicit CEntityHandle(T* entity) : CEntityHandleBase(entity) {}
    CEntityHandle(const CEntityHandle&) = default;
    CEntityHandle& operator=(const CEntityHandle&) = default;

    T* ptr() const { return static_cast<T*>(CEntityHandleBase::ptr()); }
};

class CEntity {
public:
    // Every entity takes a handle slot for its whole life.
    CEntity() { CEntityHandleBase::registerEntity(this); }
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;
    virtual CEntityClassType* getClassType() const = 0;
    virtual ~CEntity() = 0;

    const char* getClassName() const { return getClassType()->name; }
    bool isOfTypeHash(int hash) const { return getClassType()->isOfTypeHash(hash); }
    // The entity when its class or an ancestor has the hash, else null.
    static CEntity* cast(CEntity* entity, int hash) {
        return entity && entity->isOfTypeHash(hash) ? entity : nullptr;
    }
    static const CEntity* cast(const CEntity* entity, int hash) {
        return entity && entity->isOfTypeHash(hash) ? entity : nullptr;
    }

    static CEntityClassType registryEntry;

    int32_t replicationRole = 0; // 1 marks a replica whose changes are never sent
    uint16_t handleSlot = 0;
    uint16_t handleSerial = 0;
};
