// Typed network packets: each packet class describes its type once, the type is
// registered by name, and packets are sent to the hosts of the session. With no
// transport, sends go nowhere.
#pragma once

#include <cstdint>

class CNetHost;

// The description of one packet type.
struct CPacketTypeInfo {
    enum EFlags : uint32_t {
        eFlagVariableSize = 1, // the payload size is set per packet
    };

    CPacketTypeInfo(const char* typeName, uint16_t typeValue, int32_t size, uint32_t typeFlags);

    const char* name;
    uint16_t value;      // 1 for every type
    int32_t payloadSize; // the largest payload, or the only one
    uint32_t flags;      // EFlags
    uint32_t registered; // position in the registered list, from 1; 0 until registered
    uint16_t hash;       // 16 bits of the name's case-insensitive hash
};

// Appends the type to the registered list; a type registered already stays
// where it is. A full list is fatal.
void registerPacketType(CPacketTypeInfo* info);

class CPacket {
public:
    explicit CPacket(const CPacketTypeInfo& info);
    virtual ~CPacket();

    // Acts on a packet that arrived.
    virtual void receive() = 0;
    // Converts a packet from a peer of the other byte order.
    virtual void swapEndian() = 0;
    virtual const CPacketTypeInfo& getPacketTypeInfo() const = 0;

    // Sends to every host, to one, or to every host but this one.
    void broadcast();
    void sendTo(const CNetHost* host);
    void sendToAllRemote();
    // Sets the payload size; only types of variable size have one per packet.
    void setPayloadSize(int size);

    uint16_t typeHash;   // the type's name hash
    uint16_t typeValue;  // the type's 16-bit value
    int32_t payloadSize; // bytes of payload
};
