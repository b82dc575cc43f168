// Sockets of the local-session network: nothing to start on this console.

#include "platform/qelsock.h"

void initSockets() {}

void killSockets() {}
