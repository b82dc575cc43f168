// The console's network object and the list of sessions found on the local
// network. Sends and receives move no data.
#pragma once

#include <cstdint>

#include "platform/network.h"

struct CSockAddr;

// A session found by a search.
struct SLocalSessionInfo {
    char description[256];
    uint32_t value;
};

class CLocalSessionList {
public:
    static constexpr int kMaxSessions = 8;

    int32_t count = 0;
    SLocalSessionInfo sessions[kMaxSessions] = {};
    uint8_t nonce[8] = {}; // identifies the current search's answers
};

class CQELNetwork : public CNetwork {
public:
    ~CQELNetwork() override;
    void init() override;
    void kill() override;
    virtual void poll();
    // Bytes sent or received: always 0.
    virtual int send(const void* data, int size, const CSockAddr* to);
    virtual int recv(void* data, int size, CSockAddr* from);
    // Makes this machine the master of a new session.
    virtual void createLocalSession();
    // Starts a search: empties the session list and broadcasts a find packet.
    virtual void findLocalSessions();
    // Adds the session's host and asks to join it.
    virtual void joinLocalSession(const SLocalSessionInfo& info);
    virtual void killConnections();
    // Starts the session (only while joining or hosting): the master sends the
    // player ids to every other host.
    virtual bool beginSession();
    virtual bool readyToBeginSession();
};

extern CQELNetwork theQELNetwork;
extern CQELNetwork* gNetwork;
extern CLocalSessionList theSessionList;
extern CLocalSessionList* gSessionList;
