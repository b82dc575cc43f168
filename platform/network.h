// The local-session network: the hosts of a session and this machine's place
// among them. On this console there is no transport, so the network stays a
// session of one host unless game code calls the session functions.
#pragma once

#include <cstdint>

class CNetHost {
public:
    virtual ~CNetHost();
    virtual const char* getDisplayname() const;

    int32_t playerId = -1; // -1 until assigned
};

class CNetwork {
public:
    static constexpr int kMaxHosts = 16;

    CNetwork() = default;
    virtual ~CNetwork();
    // Registers the session packet types, sets gNetApplicationId and adds this
    // machine as a host.
    virtual void init();
    virtual void kill();

    // Appends a copy of the host (a host without a player id gets the next
    // one) and returns its index; a full list is fatal.
    int addHost(const CNetHost& host);
    // True when this machine created the session, or when no multiplayer game
    // is on.
    bool isSessionMaster() const;

    int32_t hostCount = 0;
    CNetHost hosts[kMaxHosts];
    int32_t ownHostIndex = -1; // -1 none, 0 when this machine created the session
    int32_t sessionState = 0;  // 1 searching, 4 joining, 5 ready to begin, 6 hosting, 7 in session
    int32_t sessionPlayerIds[kMaxHosts] = {};
};

// The next player id to hand out.
extern int32_t nextPlayerId;
// The hash of the build's date and time, which identifies this program's
// sessions.
extern uint32_t gNetApplicationId;
// Set for a multiplayer game; nothing in this program sets it.
extern bool gMultiplayer;
