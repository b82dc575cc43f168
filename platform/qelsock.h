// Sockets of the local-session network. This console has no transport: the
// socket layer starts and stops without doing anything.
#pragma once

#include <cstdint>

// The address of a peer.
struct CSockAddr {
    uint32_t address = 0;
    uint16_t port = 0;
};

void initSockets();
void killSockets();
