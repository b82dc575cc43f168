// The local-session network: hosts and this machine's place among them.

#include "platform/network.h"

#include "core/strutil.h"
#include "platform/gtfo.h"
#include "platform/net_packet.h"

// Keeps the host list, hands out player ids and decides whether this machine is the session's
// master. init registers the packet types, then adds a host, which lands at index 0 when the list
// is empty.
int32_t nextPlayerId;
uint32_t gNetApplicationId;
bool gMultiplayer;

namespace {

// The build's date and time as the compiler wrote it.
constexpr const char* kBuildDateTime = "May  9 2009 11:08:41";

} // namespace

CNetHost::~CNetHost() = default;

const char* CNetHost::getDisplayname() const {
    return "NetHost";
}

CNetwork::~CNetwork() = default;

void CNetwork::init() {
    registerPacketType(&CPacket_FindLocalSession::typeInfo);
    registerPacketType(&CPacket_LocalSessionFound::typeInfo);
    registerPacketType(&CPacket_JoinLocalSession::typeInfo);
    registerPacketType(&CPacket_LocalSessionAddPlayer::typeInfo);
    registerPacketType(&CPacket_LocalSessionRemovePlayer::typeInfo);
    registerPacketType(&CPacket_BeginSession::typeInfo);
    gNetApplicationId = computeStringHashIgnoreCase(kBuildDateTime, 0);
    addHost(CNetHost());
}

void CNetwork::kill() {}

int CNetwork::addHost(const CNetHost& host) {
    if (hostCount >= kMaxHosts) GTFO("Host list Full");
    CNetHost& added = hosts[hostCount];
    added = host;
    // A host that brings its own id leaves the counter alone. The counter starts at 0, so the
    // first host without an id gets 0.
    if (added.playerId == -1) added.playerId = nextPlayerId++;
    return hostCount++;
}

bool CNetwork::isSessionMaster() const {
    // Outside multiplayer this is true even while ownHostIndex is -1.
    return ownHostIndex == 0 || !gMultiplayer;
}
