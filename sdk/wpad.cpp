// WPAD: probes answer from the host's controller model; the motor's changes
// are recorded; the work memory comes from the engine's allocator.

#include "sdk/wpad.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/input_local.h"
#include "sdk/os.h"

#include <cstdint>

namespace {

// WPAD's own work memory, taken from the registered allocator at WPADInit.
constexpr u32 kWorkSize = 32768;

WPADAlloc sAlloc;
WPADFree sFree;
void* sWork;

bool validChannel(s32 chan) {
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS;
}

} // namespace

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) {
    host::boundary();
    sAlloc = alloc;
    sFree = free;
}

void WPADInit() {
    host::boundary();
    if (!sAlloc || !sFree) OSPanic(__FILE__, __LINE__, "WPADInit: no allocator registered");
    // A second start (the engine's controls restarted) gives the old block back.
    if (sWork) sFree(sWork);
    sWork = sAlloc(kWorkSize);
    if (!sWork || (reinterpret_cast<uintptr_t>(sWork) & 31) != 0)
        OSPanic(__FILE__, __LINE__, "WPADInit: the allocator gave no aligned block of %u bytes", kWorkSize);
    host::logEvent("wpad", "init");
}

s32 WPADProbe(s32 chan, u32* type) {
    host::boundary();
    host::applyDueInput();
    if (!validChannel(chan)) return WPAD_ERR_INVALID;
    const host::RemoteInput& r = host::remoteInput(chan);
    if (type) *type = r.connected ? r.deviceType : WPAD_DEV_NOT_FOUND;
    return r.connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
}

void WPADDisconnect(s32 chan) {
    host::boundary();
    if (validChannel(chan)) host::disconnectRemote(chan);
}

void WPADControlMotor(s32 chan, u32 command) {
    host::boundary();
    host::gRemoteMotors.command(chan, command == WPAD_MOTOR_RUMBLE);
}
