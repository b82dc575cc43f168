// The packets of the session protocol: finding a session, joining it, the
// player list and the start of the session.
#pragma once

#include <cstdint>

#include "platform/network.h"
#include "platform/packet.h"

// Declares what every packet class has: its type and the three operations.
#define KELVANE_PACKET_CLASS_BODY(Class)                                                                     \
public:                                                                                                      \
    Class() : CPacket(typeInfo) {}                                                                           \
    void receive() override;                                                                                 \
    void swapEndian() override;                                                                              \
    const CPacketTypeInfo& getPacketTypeInfo() const override {                                              \
        return typeInfo;                                                                                     \
    }                                                                                                        \
    static CPacketTypeInfo typeInfo

// A search for sessions: the searcher's nonce.
class CPacket_FindLocalSession : public CPacket {
    KELVANE_PACKET_CLASS_BODY(CPacket_FindLocalSession);
    uint8_t nonce[8] = {};
};

// A master's answer to a search: the nonce it answers.
class CPacket_LocalSessionFound : public CPacket {
    KELVANE_PACKET_CLASS_BODY(CPacket_LocalSessionFound);
    uint8_t nonce[8] = {};
};

// A request to join the master's session.
class CPacket_JoinLocalSession : public CPacket {
    KELVANE_PACKET_CLASS_BODY(CPacket_JoinLocalSession);
};

class CPacket_LocalSessionAddPlayer : public CPacket {
    KELVANE_PACKET_CLASS_BODY(CPacket_LocalSessionAddPlayer);
    int32_t playerId = -1;
};

class CPacket_LocalSessionRemovePlayer : public CPacket {
    KELVANE_PACKET_CLASS_BODY(CPacket_LocalSessionRemovePlayer);
    int32_t playerId = -1;
};

// The start of the session: the player ids of every host.
class CPacket_BeginSession : public CPacket {
    KELVANE_PACKET_CLASS_BODY(CPacket_BeginSession);
    int32_t playerIds[CNetwork::kMaxHosts] = {};
};

#undef KELVANE_PACKET_CLASS_BODY
