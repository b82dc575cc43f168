// KPAD: one sample per read from the host's controller model, with button
// edges, acceleration lengths and changes, and the pointer while it is enabled.

#include "sdk/kpad.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/input_local.h"
#include "sdk/wpad.h"

#include <cmath>

namespace {

// Turns the host's controller model into KPAD samples. A read polls the host, works out one sample
// and compares it with what the channel's entry in sChannels kept from the read before; it then
// stores the new values there for the next one. Pointer data goes into the sample only after
// KPADEnableDPD. KPADInit clears each channel whole, settings included, while KPADReset drops only
// the history.
struct SKpadChannel {
    bool hasPrevious; // the previous sample below is valid
    u32 previousHold;
    KPADVec3 previousAcc;
    KPADVec3 previousNunchukAcc;
    bool dpdEnabled;
    bool aiming;
    f32 accParam[2], posParam[2];
};

SKpadChannel sChannels[WPAD_MAX_CONTROLLERS];

bool validChannel(s32 chan) {
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS;
}

f32 magnitude(const KPADVec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// This is the length of the change, not the change of length: turning from (1,0,0) to (0,1,0)
// gives about 1.41 though both have length 1.
f32 distance(const KPADVec3& a, const KPADVec3& b) {
    return magnitude(KPADVec3{a.x - b.x, a.y - b.y, a.z - b.z});
}

} // namespace

namespace host {
void resetKpad() {
    for (SKpadChannel& c : sChannels) c = SKpadChannel{};
}
} // namespace host

void KPADInit() {
    host::boundary();
    host::resetKpad();
    host::logEvent("kpad", "init");
}

s32 KPADRead(s32 chan, KPADStatus* samples, u32 length) {
    host::boundary();
    host::pollAfterFatalReport();
    host::applyDueInput();
    if (!validChannel(chan) || !samples || length == 0) return 0;
    const host::RemoteInput& r = host::remoteInput(chan);
    SKpadChannel& c = sChannels[chan];
    if (!r.connected) {
        // Dropping the history here keeps a reconnected Remote from being compared with a sample
        // from before the break.
        c.hasPrevious = false;
        return 0;
    }
    KPADStatus& s = samples[0];
    s = KPADStatus{};
    const bool nunchuk = r.deviceType == WPAD_DEV_FREESTYLE;
    s.hold = nunchuk ? r.buttons : r.buttons & ~(WPAD_BUTTON_Z | WPAD_BUTTON_C);
    // With no history nothing counts as held before, so buttons already down all come out as trig.
    // Otherwise previous 0110 and hold 0011 give trig 0001 and release 0100.
    const u32 previous = c.hasPrevious ? c.previousHold : 0;
    s.trig = s.hold & ~previous;
    s.release = previous & ~s.hold;
    s.acc = KPADVec3{r.acc[0], r.acc[1], r.acc[2]};
    s.acc_value = magnitude(s.acc);
    s.acc_speed = c.hasPrevious ? distance(s.acc, c.previousAcc) : 0.0f;
    // While this fails, dpd_valid_fg, pos and dist keep the zeros set above.
    if (c.dpdEnabled && r.pointerValid) {
        s.dpd_valid_fg = 1;
        s.pos = Vec2{r.pointerX, r.pointerY};
        s.dist = r.pointerDist;
    }
    s.dev_type = static_cast<u8>(r.deviceType);
    s.wpad_err = static_cast<s8>(WPAD_ERR_NONE);
    if (nunchuk) {
        s.fs.stick = Vec2{r.stickX, r.stickY};
        s.fs.acc = KPADVec3{r.nunchukAcc[0], r.nunchukAcc[1], r.nunchukAcc[2]};
        s.fs.acc_value = magnitude(s.fs.acc);
        s.fs.acc_speed = c.hasPrevious ? distance(s.fs.acc, c.previousNunchukAcc) : 0.0f;
        c.previousNunchukAcc = s.fs.acc;
    }
    // The history is stored last, because the edges and acc_speed above need the old values.
    c.hasPrevious = true;
    c.previousHold = s.hold;
    c.previousAcc = s.acc;
    return 1;
}

void KPADReset() {
    host::boundary();
    for (SKpadChannel& c : sChannels) c.hasPrevious = false;
    host::logEvent("kpad", "reset");
}

void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity) {
    host::boundary();
    if (!validChannel(chan)) return;
    sChannels[chan].accParam[0] = playRadius;
    sChannels[chan].accParam[1] = sensitivity;
}

void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity) {
    host::boundary();
    if (!validChannel(chan)) return;
    sChannels[chan].posParam[0] = playRadius;
    sChannels[chan].posParam[1] = sensitivity;
}

void KPADEnableDPD(s32 chan) {
    host::boundary();
    if (validChannel(chan)) sChannels[chan].dpdEnabled = true;
}

void KPADDisableDPD(s32 chan) {
    host::boundary();
    if (validChannel(chan)) sChannels[chan].dpdEnabled = false;
}

void KPADEnableAimingMode(s32 chan) {
    host::boundary();
    if (validChannel(chan)) sChannels[chan].aiming = true;
}
