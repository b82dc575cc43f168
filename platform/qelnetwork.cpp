// The console's network object: the session bookkeeping without a transport.

#include "platform/qelnetwork.h"

#include <cstring>

#include "core/mathutil.h"
#include "platform/net_packet.h"

CQELNetwork theQELNetwork;
CQELNetwork* gNetwork = &theQELNetwork;
CLocalSessionList theSessionList;
CLocalSessionList* gSessionList = &theSessionList;

CQELNetwork::~CQELNetwork() = default;

void CQELNetwork::init() {
    CNetwork::init();
}

void CQELNetwork::kill() {
    CNetwork::kill();
}

void CQELNetwork::poll() {}

int CQELNetwork::send(const void*, int, const CSockAddr*) {
    return 0;
}

int CQELNetwork::recv(void*, int, CSockAddr*) {
    return 0;
}

void CQELNetwork::createLocalSession() {
    ownHostIndex = 0;
    sessionState = 6;
}

void CQELNetwork::findLocalSessions() {
    gSessionList->count = 0;
    ownHostIndex = -1;
    sessionState = 1;
    // Each byte is the low byte of the next value of the shared generator (the
    // generator's 31-bit mask leaves the low byte as it is).
    for (uint8_t& b : gSessionList->nonce) b = static_cast<uint8_t>(inlineRand());
    CPacket_FindLocalSession packet;
    std::memcpy(packet.nonce, gSessionList->nonce, sizeof(packet.nonce));
    packet.broadcast();
}

void CQELNetwork::joinLocalSession(const SLocalSessionInfo&) {
    ownHostIndex = addHost(CNetHost());
    sessionState = 4;
    CPacket_JoinLocalSession packet;
    packet.broadcast();
}

void CQELNetwork::killConnections() {
    hostCount = 0;
}

bool CQELNetwork::beginSession() {
    if (sessionState != 4 && sessionState != 6) return false;
    if (ownHostIndex == 0) {
        CPacket_BeginSession packet;
        for (int i = 0; i < hostCount; ++i) {
            sessionPlayerIds[i] = hosts[i].playerId;
            packet.playerIds[i] = hosts[i].playerId;
        }
        packet.sendToAllRemote();
    }
    sessionState = 7;
    return true;
}

bool CQELNetwork::readyToBeginSession() {
    return sessionState == 5;
}
