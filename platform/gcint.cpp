// The processor clock.

#include "platform/gcint.h"
#include "sdk/os.h"

// Integer division of the core clock by one million gives whole megahertz.
uint32_t cpuSpeed;

void initInt() {
    cpuSpeed = OS_CORE_CLOCK / 1000000;
}
void killInt() {}
