// AX: the master volume as recorded state; nothing is mixed.

#include "sdk/ax.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"

namespace {
u16 sMasterVolume = AX_MAX_VOLUME;
} // namespace

u16 AXGetMasterVolume() {
    host::boundary();
    return sMasterVolume;
}

void AXSetMasterVolume(u16 volume) {
    host::boundary();
    if (volume != sMasterVolume) host::logEvent("ax", "master volume 0x%04x", volume);
    sMasterVolume = volume;
}
