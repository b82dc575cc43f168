// Replication of entity properties.

#include "entity/entity_replication.h"

#include <cstring>

#include "core/dirmat.h"

// Sends replicated entity properties to the other machines and takes in what they send. On the way
// out, sync picks the rows, setup fills a packet from the entity, recordHistory keeps a copy and
// the packet goes to all remotes. On the way in, receive finds the entity through its handle and
// either stores the value in the row's history or runs the remote call. Rows travel as bare
// indices and getReplicationSize fixes their length, so both ends need the same property table.
int32_t CReplicationLock::lockCount;

CPacketTypeInfo CPacket_CEntityProperty::typeInfo("CPacket_CEntityProperty", 1, 520,
                                                  CPacketTypeInfo::eFlagVariableSize);
CPacketTypeInfo CPacket_VeskaRPC::typeInfo("CPacket_VeskaRPC", 1, 516, 2);

CNetHistory::~CNetHistory() = default;

CRPC::~CRPC() = default;

int getReplicationSize(const CEntityProperty& row) {
    switch (row.kind) {
    case CEntityProperty::eDataTypeInt:
    case CEntityProperty::eDataTypeUnsigned:
    case CEntityProperty::eDataTypeFloat:
    case CEntityProperty::eDataTypeHActor:
        return 4;
    case CEntityProperty::eDataTypeBool:
        return 1;
    case CEntityProperty::eDataTypeCString:
    case CEntityProperty::eDataTypeNetBlob:
    case CEntityProperty::eDataTypeRPC:
        // A size outside 1 to 512 counts as 0, so the value copies move nothing and cannot run
        // past the packet's buffer: 512 bytes are copied whole, 513 not at all.
        return row.size > 0 && row.size <= CPacket_CEntityProperty::kMaxValueSize ? row.size : 0;
    case CEntityProperty::eDataTypeVector:
    case CEntityProperty::eDataTypeEulerAngles:
        return 12;
    default:
        return 0;
    }
}

namespace {

// Where the row's replicated bytes are read from: a remote call sends its payload.
const void* replicatedValue(const CEntity* entity, const CEntityProperty& row) {
    const void* v = row.getAs_void(entity);
    // The row's field is the CRPC object itself; copying from its own address would send the
    // object's bytes instead of the arguments.
    if (row.kind == CEntityProperty::eDataTypeRPC) return static_cast<const CRPC*>(v)->getPayload();
    return v;
}

// Moves the history on and stores the value as its current entry.
void recordHistory(CEntity* entity, const CEntityProperty& row, const void* value, int size) {
    CNetHistory* history = static_cast<CNetHistory*>(row.getAs_networkHistory(entity));
    if (!history) return;
    // Advancing first makes currentIndex name the newest entry. After index 3 the value lands in
    // entry 0, over the oldest.
    history->advance();
    std::memcpy(history->getCurrentHistory(), value, static_cast<size_t>(size));
}

uint16_t swap16(uint16_t v) {
    // The operands widen to int, so the cast drops the bits above 16: 0x1234 becomes 0x3412.
    return static_cast<uint16_t>(v >> 8 | v << 8);
}

void swapWords(uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t w;
        // Goes through a local word because bytes need not be 4-byte aligned.
        std::memcpy(&w, bytes + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(bytes + 4 * i, &w, 4);
    }
}

} // namespace

void CPacket_CEntityProperty::initClass() {
    registerPacketType(&typeInfo);
}

void CPacket_CEntityProperty::setup(CEntity* entity, const CEntityProperty& row) {
    slot = entity->handleSlot;
    serial = entity->handleSerial;
    index = static_cast<int16_t>(row.index);
    const int size = getReplicationSize(row);
    std::memcpy(value, replicatedValue(entity, row), static_cast<size_t>(size));
    // Counts only the part of the buffer in use: a vector gives 6 + 12 = 18 bytes.
    setPayloadSize(kHeaderSize + size);
}

void CPacket_CEntityProperty::receive() {
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.serial = serial;
    CEntity* entity = handle.ptr();
    if (!entity) return;
    const CEntityProperty* row = entity->getClassType()->getPropertyByIndex(index);
    if (row->kind == CEntityProperty::eDataTypeRPC) {
        // The call runs straight from the packet's bytes and leaves no history entry.
        static_cast<CRPC*>(row->getAs_void(entity))->unpack_exec_local(value);
        return;
    }
    // The entity's own field is not written here; a row without a history drops the value.
    recordHistory(entity, *row, value, getReplicationSize(*row));
}

// The header goes first: handle and index must be in this machine's order before they can lead to
// the row, whose kind tells how the value is laid out.
void CPacket_CEntityProperty::swapEndian() {
    // The handle is two 16-bit numbers, each swapped on its own.
    slot = swap16(slot);
    serial = swap16(serial);
    index = static_cast<int16_t>(swap16(static_cast<uint16_t>(index)));
    CEntityHandleBase handle;
    handle.slot = slot;
    handle.serial = serial;
    const CEntity* entity = handle.ptr();
    if (!entity) return;
    switch (entity->getClassType()->getPropertyByIndex(index)->kind) {
    case CEntityProperty::eDataTypeInt:
    case CEntityProperty::eDataTypeUnsigned:
    case CEntityProperty::eDataTypeFloat:
        swapWords(value, 1);
        break;
    case CEntityProperty::eDataTypeVector:
    case CEntityProperty::eDataTypeEulerAngles:
        swapWords(value, 3);
        break;
    default:
        break;
    }
}

void CEntity::sync(float dt) {
    if (replicationRole == 1) return;
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        CEntityProperty& row = *type->getPropertyByIndex(i);
        if (!row.hasFlag(CEntityProperty::eFlagReplicated)) continue;
        // A reckoning function, where the row has one, decides alone; the dirty bit is then not
        // read.
        const bool send = row.reckoningFunction ? row.reckoningFunction(this, &row, dt) : getDirtyBit(i);
        if (!send) continue;
        CPacket_CEntityProperty packet;
        packet.setup(this, row);
        // Taken from the packet, so the history holds the same bytes that setup copied out of the
        // entity.
        recordHistory(this, row, packet.value, getReplicationSize(row));
        if (row.sendFunction) row.sendFunction(this, &row, packet.value);
        packet.sendToAllRemote();
        // Without this, a row that has no reckoning function would be sent again at every sync.
        setDirtyBit(i, false);
    }
}

// Writes each starting value into the current entry without advancing, so the other entries stay
// as they were.
void CEntity::initNetworkHistory() {
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        const CEntityProperty& row = type->properties[i];
        if (!row.hasFlag(CEntityProperty::eFlagReplicated)) continue;
        CNetHistory* history = static_cast<CNetHistory*>(row.getAs_networkHistory(this));
        if (history)
            std::memcpy(history->getCurrentHistory(), replicatedValue(this, row),
                        static_cast<size_t>(getReplicationSize(row)));
    }
}
