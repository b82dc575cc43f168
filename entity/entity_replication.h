// Replication of entity properties to the other machines of a network session:
// histories of received values, remote-call records, the replication lock and
// the entity-property packet. With no session nothing is sent or received, but
// the per-frame paths run all the same.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "platform/packet.h"

// The last values sent or received of one replicated property: a ring of four.
class CNetHistory {
public:
    static constexpr int kEntries = 4;

    virtual ~CNetHistory();
    // The first entry.
    virtual void* getHistory() = 0;
    // The entry at the current index.
    virtual void* getCurrentHistory() = 0;

    // Moves the current index on by one, from the last entry back to the first.
    void advance() { currentIndex = (currentIndex + 1) % kEntries; }

    int32_t currentIndex = 0;
};

// The history of a value of type T.
template <typename T>
class CNetHistoryOf : public CNetHistory {
public:
    void* getHistory() override { return &entries[0]; }
    void* getCurrentHistory() override { return &entries[currentIndex]; }

    T entries[kEntries] = {};
};

// A remote call carried as a property: the sender stores its arguments in the
// record's payload, and the receiver executes it with them.
class CRPC {
public:
    virtual ~CRPC();
    virtual void unpack_exec_local(void* data) = 0;

    const void* getPayload() const { return payload; }

protected:
    explicit CRPC(void* payloadBytes) : payload(payloadBytes) {}

private:
    void* payload; // the arguments of the last call recorded, in the derived record
};

// While any lock is held no remote call is recorded.
class CReplicationLock {
public:
    CReplicationLock() { ++lockCount; }
    ~CReplicationLock() { --lockCount; }
    CReplicationLock(const CReplicationLock&) = delete;
    CReplicationLock& operator=(const CReplicationLock&) = delete;

    static int32_t lockCount;
};

// Bytes a property of the row's kind takes in a packet; 0 for kinds that are
// never replicated.
int getReplicationSize(const CEntityProperty& row);

// One property value of one entity, in the sender's byte order.
class CPacket_CEntityProperty : public CPacket {
public:
    static constexpr int kHeaderSize = 6;
    static constexpr int kMaxValueSize = 512;

    CPacket_CEntityProperty() : CPacket(typeInfo) {}

    // Puts the entity's handle, the row's index and its value into the packet.
    void setup(CEntity* entity, const CEntityProperty& row);

    // Gives the value to the entity's history, or executes a remote call.
    void receive() override;
    // Converts the handle and index, then (for a live entity) the value.
    void swapEndian() override;
    const CPacketTypeInfo& getPacketTypeInfo() const override { return typeInfo; }

    static void initClass();
    static CPacketTypeInfo typeInfo;

    uint16_t slot = 0; // the entity's handle
    uint16_t serial = 0;
    int16_t index = -1; // the property's row
    uint8_t value[kMaxValueSize] = {};
};

// A script remote call: described here, sent by nothing in this program.
class CPacket_VeskaRPC : public CPacket {
public:
    static constexpr int kMaxPayloadSize = 516;

    CPacket_VeskaRPC() : CPacket(typeInfo) {}

    void receive() override {}
    void swapEndian() override {}
    const CPacketTypeInfo& getPacketTypeInfo() const override { return typeInfo; }

    static CPacketTypeInfo typeInfo;

    uint8_t payload[kMaxPayloadSize] = {};
};
