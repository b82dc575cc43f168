// Entities and their class-type records: every data-driven object is a CEntity
// whose class is described at run time by a CEntityClassType with a table of
// typed properties. Classes register by name with the one registry, entities
// are created by class name, read and write their property blocks in level
// text, answer class-type expressions and are named by weak handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/qearray.h"

class CEntity;
class CEntityClassTypeRegistry;
class CReader;
class CWriter;
class CInStream;
class COutStream;
class String;

// The byte offset of a member of an entity class, for its property rows.
// Entity classes are polymorphic, which the language leaves offsetof to the
// compiler for; every class here derives without virtual bases.
#define ENTITY_MEMBER_OFFSET(type, member)                                                                   \
    ([]() {                                                                                                  \
        _Pragma("GCC diagnostic push")                                                                       \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") constexpr unsigned offset_ =            \
                offsetof(type, member);                                                                      \
        _Pragma("GCC diagnostic pop") return offset_;                                                        \
    }())

// One typed property of a class: where its value lives and how it is read,
// written and replicated.
class CEntityProperty {
public:
    enum EDataType : int32_t {
        eDataTypeUnset = -1,
        eDataTypeInt = 0,
        eDataTypeUnsigned = 1,
        eDataTypeFloat = 2,
        eDataTypeBool = 3,
        eDataTypeCString = 4, // a character buffer of the row's size
        eDataTypeHActor = 5,
        eDataTypeString = 6,
        eDataTypeVector = 7,
        eDataTypeEulerAngles = 8,
        eDataTypeEventCommand = 9,
        eDataTypeEventCondition = 10,
        eDataTypeModelInstance = 11,
        eDataTypeDFMInstance = 12,
        eDataTypeTexture = 13,
        eDataTypeKeyFramedARGB = 14,
        eDataTypeReserved = 15,
        eDataTypeNetBlob = 16, // raw bytes, replicated only (always transient)
        eDataTypeRPC = 17,     // a remote-call record
        eDataTypeNetObject = 18,
        eDataTypeMarkerFirst = 19, // 19 to 23: layout markers without storage
        eDataTypeGroupBegin = 20,
        eDataTypeGroupEnd = 21,
        eDataTypeMarkerLast = 23,
        eDataTypeStatic = 24, // a value at an absolute address
    };

    enum EFlags : uint32_t {
        eFlagMember = 1,     // the offset is relative to the entity; otherwise an address
        eFlagTransient = 2,  // never written to text
        eFlagReplicated = 4, // sent to the other machines of a session
    };

    // Replication: applies received history to a replica; is told the value
    // just put into a packet; decides each frame whether the value is sent.
    using NetInterpFunction = void (*)(CEntity* entity, CEntityProperty* property, float dt);
    using NetSendFunction = void (*)(CEntity* entity, CEntityProperty* property, void* value);
    using NetReckoningFunction = bool (*)(CEntity* entity, CEntityProperty* property, float dt);

    // Kind and size -1, no flags, offsets 0 and no functions; index and tag stay.
    void setDefaults();
    void setFlag(EFlags flag, bool on);
    bool hasFlag(EFlags flag) const { return (flags & flag) != 0; }

    // The address of the property's value in the entity: the marker kinds have
    // none (the value -1, never dereferenced).
    void* getAs_void(const CEntity* entity) const;
    // The address of the property's replication history, or null when it has none.
    void* getAs_networkHistory(const CEntity* entity) const;

    // Stores the history offset and marks the row replicated.
    void addNetworkData(unsigned offsetOfHistory);
    void setNetInterpFunction(NetInterpFunction f) { interpFunction = f; }
    void setNetSendFunction(NetSendFunction f) { sendFunction = f; }
    void setNetReckoningFunction(NetReckoningFunction f) { reckoningFunction = f; }

    int32_t kind = eDataTypeUnset; // EDataType
    int32_t size = -1;             // bytes of storage (a character buffer's size)
    uint32_t flags = 0;            // EFlags
    int32_t index = 0;             // position in the table, also the dirty-bit index
    const char* tag = nullptr;     // the file tag: a static string, compared without regard to case
    uint32_t offset = 0;           // in the entity for member rows, else the value's 32-bit address
    uint32_t historyOffset = 0;    // of the replication history in the entity; 0 for none
    NetInterpFunction interpFunction = nullptr;
    NetSendFunction sendFunction = nullptr;
    NetReckoningFunction reckoningFunction = nullptr;
};

// The run-time description of one entity class.
class CEntityClassType {
public:
    static constexpr int kMaxProperties = 128; // one dirty bit each
    enum EFlags : uint32_t { eFlagDeprecated = 1 };

    CEntityClassType(const char* name, void* (*create)(), int* fileVersionVariable, int currentVersion,
                     CEntityClassType* parent, int instanceSize);
    CEntityClassType(const CEntityClassType&) = delete;
    CEntityClassType& operator=(const CEntityClassType&) = delete;

    // Appends a row and returns it. The tag is kept, not copied; the label is
    // for editors and is dropped. A member row's offset is relative to the
    // entity; any other row's offset is the value's 32-bit address. The 129th
    // row is fatal.
    CEntityProperty* add(CEntityProperty::EDataType kind, const char* label, const char* tag, unsigned offset,
                         bool member, int size);
    // The row at the index; outside the table is fatal.
    CEntityProperty* getPropertyByIndex(int index) const;
    // The first row with the tag (without regard to case), or null.
    CEntityProperty* findPropertyByTag(const char* tag) const;

    // Whether this class or an ancestor has the name hash.
    bool isOfTypeHash(int hash) const;

    // Registration (a class's initClass): files the record, copies the parent's
    // table and its deprecated bit.
    void registerWithParent(CEntityClassTypeRegistry* registry);

    // The class-name hash: letters and digits only, without regard to case.
    static int computeHash(const char* name);
    static int hashChar(int hash, int c);

    const char* name;
    int32_t instanceSize;
    uint32_t flags;    // EFlags
    void* (*create)(); // null for an abstract class
    int32_t hash;
    CEntityClassType* parent; // null for CEntity
    int32_t propertyCount;
    Array<CEntityProperty> properties; // exactly propertyCount rows
    int* fileVersionVariable;          // the class's fileVersion, or null
    int32_t currentVersion;            // the newest data version the class reads

private:
    // Files row index into tagIndex unless a row of the same tag (without
    // regard to case) is filed already: the first such row is the one found.
    void indexPropertyTag(int index);

    // The rows with a tag, by a hash of the tag without regard to case, open
    // addressed: a slot holds its row's index + 1, or 0 when empty. Twice the
    // most rows a class has, so a probe meets an empty slot soon. A level's
    // properties are looked up here one by one, many of them tags the class
    // does not have.
    static constexpr int kTagIndexSize = 2 * kMaxProperties;
    uint8_t tagIndex[kTagIndexSize] = {};
};

// Every entity class by name.
class CEntityClassTypeRegistry {
public:
    explicit CEntityClassTypeRegistry(int capacity);
    ~CEntityClassTypeRegistry();
    CEntityClassTypeRegistry(const CEntityClassTypeRegistry&) = delete;
    CEntityClassTypeRegistry& operator=(const CEntityClassTypeRegistry&) = delete;

    // Appends the record; a full registry ignores it.
    void registerEntityClassType(CEntityClassType* type);
    // The first record registered with the hash, or null.
    CEntityClassType* findByHash(int hash) const;
    // Null for names longer than 32 characters.
    CEntityClassType* findByClassName(const char* name) const;
    CEntity* createByClassType(const CEntityClassType* type, String& error);
    CEntity* createByClassName(const char* name, String& error);
    // Whether the text is a class-type expression that evaluates without error.
    bool isValidClassTypeExp(const char* expression) const;
    // Every registered class reads its original data layout again.
    void goOriginalFileVersions();

    static int computeHash(const char* name) { return CEntityClassType::computeHash(name); }
    static int hashChar(int hash, int c) { return CEntityClassType::hashChar(hash, c); }

    int32_t count = 0;
    CEntityClassType** entries;
    int32_t capacity;
};

extern CEntityClassTypeRegistry theActorClassRegistry;
extern CEntityClassTypeRegistry* gActorClassRegistry;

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
    // Makes the next registerEntity hand out this slot with this serial, so
    // that an entity made for a peer gets the peer's handle. A slot that is
    // out of range or in use, or a serial of 0, changes nothing: false.
    static bool handOutNext(uint16_t slot, uint16_t serial);

    uint16_t slot = 0;   // 1 to 7999 for a live entity, 0 for the null handle
    uint16_t serial = 0; // never 0 for a live entity

    // Each entry is the 32-bit address of the live entity owning the slot (even)
    // or a free-list link, (next free slot x 2) + 1 (odd). Entry 0 is never used.
    // Zero-initialised storage: entities constructed during static
    // initialisation register before any dynamic initialiser runs.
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
    static constexpr int kDirtyWords = CEntityClassType::kMaxProperties / 32;

    // Every entity takes a handle slot for its whole life.
    CEntity();
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;

    virtual CEntityClassType* getClassType() const = 0;
    virtual int getMemorySizeInBytes() const;
    // Sends the changed replicated properties (nothing for a replica).
    virtual void sync(float dt);
    // Seeds every replicated property's history with its current value.
    virtual void initNetworkHistory();
    // Reads the property block after its block start, up to its block end.
    virtual bool readText(CReader& reader, String& error);
    virtual bool writeText(CWriter& writer, String& error);
    // Reads one value into the first row with the tag; unknown tags are ignored.
    virtual bool readPropertyText(const char* tag, CInStream& value, String& error);
    virtual bool writePropertyText(const char* tag, COutStream& value, String& error);
    // Reads a nested block of the property block; the base skips it.
    virtual bool readBlockText(const char* tag, CReader& reader, String& error);
    virtual ~CEntity() = 0;

    const char* getClassName() const { return getClassType()->name; }
    // Whether the class matches a class-type expression (false on any error).
    bool isOfType(const char* expression) const;
    bool isOfTypeHash(int hash) const { return getClassType()->isOfTypeHash(hash); }
    // The entity when its class or an ancestor has the hash, else null.
    static CEntity* cast(CEntity* entity, int hash) {
        return entity && entity->isOfTypeHash(hash) ? entity : nullptr;
    }
    static const CEntity* cast(const CEntity* entity, int hash) {
        return entity && entity->isOfTypeHash(hash) ? entity : nullptr;
    }

    // The dirty bit of property index i is bit 31 - i % 32 of word i / 32.
    void setDirtyBit(int index, bool on);
    bool getDirtyBit(int index) const;

    // Registers the entity-property packet type and the root class.
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
    // False for the whole run: this program is never the level editor.
    static bool editorMode;

    int32_t replicationRole = 0; // 1 marks a replica whose changes are never sent
    uint16_t handleSlot = 0;
    uint16_t handleSerial = 0;
    uint32_t dirtyBits[kDirtyWords] = {};
};

// The entity of the game's global state; it has no properties and is never
// created by name.
class CGlobalEntity : public CEntity {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Nothing to register: the class is never created by name.
    static void initClass(CEntityClassTypeRegistry*) {}

    static CEntityClassType registryEntry;
};

// The one global entity, constructed with the static objects.
extern CGlobalEntity theGlobals;

// Registers the text property conversions of the entity framework's types
// (actor handles, event commands and conditions) with the text property reader.
void registerEntityTextFields();
