// The packets of the session protocol. Nothing arrives on this console; the
// handlers keep the session bookkeeping a peer would expect.

#include "platform/net_packet.h"

#include <cstring>

#include "platform/qelnetwork.h"

// Defines the session's packet types and their effect on arrival. The host at index 0 answers
// searches and admits joiners; elsewhere a handler records a found session, a player id or the
// start of the session. Handlers work directly on gNetwork or gSessionList, so these pointers must
// be set before a packet is received.
CPacketTypeInfo CPacket_FindLocalSession::typeInfo("CPacket_FindLocalSession", 1, 8, 4);
CPacketTypeInfo CPacket_LocalSessionFound::typeInfo("CPacket_LocalSessionFound", 1, 8, 4);
CPacketTypeInfo CPacket_JoinLocalSession::typeInfo("CPacket_JoinLocalSession", 1, 0, 4);
CPacketTypeInfo CPacket_LocalSessionAddPlayer::typeInfo("CPacket_LocalSessionAddPlayer", 1, 4, 2);
CPacketTypeInfo CPacket_LocalSessionRemovePlayer::typeInfo("CPacket_LocalSessionRemovePlayer", 1, 4, 2);
// The payload is 16 ids of 4 bytes, so 64 must follow any change to kMaxHosts.
CPacketTypeInfo CPacket_BeginSession::typeInfo("CPacket_BeginSession", 1, 64, 2);

namespace {

void swapInt(int32_t& v) {
    v = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
}

} // namespace

void CPacket_FindLocalSession::receive() {
    if (gNetwork->ownHostIndex != 0) return;
    CPacket_LocalSessionFound answer;
    std::memcpy(answer.nonce, nonce, sizeof(nonce));
    answer.broadcast();
}

void CPacket_FindLocalSession::swapEndian() {}

void CPacket_LocalSessionFound::receive() {
    CLocalSessionList& list = *gSessionList;
    // An answer to another search carries a different nonce and is dropped, as is one that arrives
    // when the list is full.
    if (std::memcmp(nonce, list.nonce, sizeof(nonce)) != 0) return;
    if (list.count >= CLocalSessionList::kMaxSessions) return;
    SLocalSessionInfo& info = list.sessions[list.count++];
    std::memset(&info, 0, sizeof(info));
}

void CPacket_LocalSessionFound::swapEndian() {}

void CPacket_JoinLocalSession::receive() {
    CQELNetwork& net = *gNetwork;
    if (net.ownHostIndex != 0) return;
    // The default host has id -1, so addHost gives it the next id. With one host already listed,
    // added is 1 and the loop sends one pair of packets, for i = 0.
    const int added = net.addHost(CNetHost());
    for (int i = 0; i < net.hostCount; ++i) {
        if (i == added) continue;
        // The newcomer learns every known host; every other host learns the newcomer.
        CPacket_LocalSessionAddPlayer known;
        known.playerId = net.hosts[i].playerId;
        known.sendTo(&net.hosts[added]);
        CPacket_LocalSessionAddPlayer newcomer;
        newcomer.playerId = net.hosts[added].playerId;
        newcomer.sendTo(&net.hosts[i]);
    }
}

void CPacket_JoinLocalSession::swapEndian() {}

void CPacket_LocalSessionAddPlayer::receive() {
    CQELNetwork& net = *gNetwork;
    if (net.hostCount == 0) {
        CNetHost host;
        host.playerId = playerId;
        net.addHost(host);
    } else {
        net.hosts[0].playerId = playerId;
    }
}

void CPacket_LocalSessionAddPlayer::swapEndian() {
    swapInt(playerId);
}

void CPacket_LocalSessionRemovePlayer::receive() {}

void CPacket_LocalSessionRemovePlayer::swapEndian() {
    swapInt(playerId);
}

void CPacket_BeginSession::receive() {
    CQELNetwork& net = *gNetwork;
    // Only a joining host (state 4) moves on to 5, so a repeated packet can't overwrite the ids.
    if (net.ownHostIndex == 0 || net.sessionState != 4) return;
    std::memcpy(net.sessionPlayerIds, playerIds, sizeof(playerIds));
    net.sessionState = 5;
}

void CPacket_BeginSession::swapEndian() {
    for (int32_t& id : playerIds) swapInt(id);
}
