// WPAD: probes answer from the host's controller model; the motor's changes
// are recorded; the work memory comes from the engine's allocator. Speaker
// commands complete on the timeline 1 ms after they are sent; their packets of
// data are kept per Remote for tests.

#include "sdk/wpad.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/input_local.h"
#include "sdk/os.h"

#include <cstdint>
#include <cstring>

namespace {

// WPAD's own work memory, taken from the registered allocator at WPADInit.
constexpr u32 kWorkSize = 32768;

// Both must be set before WPADInit. The block in sWork goes back through whichever sFree is
// registered at the next start.
WPADAlloc sAlloc;
WPADFree sFree;
void* sWork;

bool validChannel(s32 chan) {
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS;
}

// --- speakers ------------------------------------------------------------------

constexpr OSTime kSpeakerLatency = OS_TIMER_CLOCK / 1000;
constexpr int kMaxSpeakerCommands = 16; // in flight, all Remotes together
constexpr s32 kDefaultResult = 1;       // not a WPAD result: the connection decides
constexpr int kMaxPackets = 4096;       // kept per Remote; later ones are counted only

// A command waiting for its alarm. Its slot must stay in place while busy, because the alarm lives
// in it and its user data points back to it.
struct SpeakerCommand {
    OSAlarm alarm;
    s32 chan;
    u32 command;
    WPADCallback callback;
    bool busy;
};

SpeakerCommand sSpeakerCommands[kMaxSpeakerCommands];
bool sSpeakerEnabled[WPAD_MAX_CONTROLLERS];
bool sSpeakerBusy[WPAD_MAX_CONTROLLERS];
// A test's result for a channel holds for every later completion until it is set again;
// kDefaultResult returns the choice to the connection.
s32 sSpeakerResult[WPAD_MAX_CONTROLLERS] = {kDefaultResult, kDefaultResult, kDefaultResult, kDefaultResult};

struct Packet {
    u8 data[20];
    u32 length;
};
Packet sPackets[WPAD_MAX_CONTROLLERS][kMaxPackets];
// Packets sent, not packets kept: the count goes on past kMaxPackets.
int sPacketCount[WPAD_MAX_CONTROLLERS];

// The names are indexed by command value, so they follow the order of WPAD_SPEAKER_OFF (0) to
// WPAD_SPEAKER_PLAY (4).
const char* speakerCommandName(u32 command) {
    static const char* const names[] = {"off", "on", "mute", "unmute", "play"};
    return command < 5 ? names[command] : "unknown";
}

// The alarm's handler, which ends a command. The result is chosen here and not at sending, so a
// Remote that disconnects in between yields WPAD_ERR_NO_CONTROLLER.
void speakerDone(OSAlarm* alarm, OSContext*) {
    auto* c = static_cast<SpeakerCommand*>(OSGetAlarmUserData(alarm));
    s32 result = sSpeakerResult[c->chan];
    if (result == kDefaultResult)
        result = host::remoteInput(c->chan).connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
    if (c->command == WPAD_SPEAKER_ON && result == WPAD_ERR_NONE) sSpeakerEnabled[c->chan] = true;
    host::logEvent("wpad", "speaker %d %s result %d", c->chan, speakerCommandName(c->command), result);
    // Freed before the callback runs, so that a callback sending the next command finds at least
    // this slot.
    c->busy = false;
    if (c->callback) c->callback(c->chan, result);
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
    // The old block is already back, so the allocator never has to hold two at once.
    sWork = sAlloc(kWorkSize);
    if (!sWork || (reinterpret_cast<uintptr_t>(sWork) & 31) != 0)
        OSPanic(__FILE__, __LINE__, "WPADInit: the allocator gave no aligned block of %u bytes", kWorkSize);
    host::logEvent("wpad", "init");
}

// The type is written even without a Remote, as WPAD_DEV_NOT_FOUND; only an invalid channel leaves
// it untouched.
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
    // Any command other than WPAD_MOTOR_RUMBLE counts as a stop.
    host::gRemoteMotors.command(chan, command == WPAD_MOTOR_RUMBLE);
}

// Accepting a command only starts its alarm; speakerDone reports the outcome. With all 16 slots
// busy the answer is WPAD_ERR_BUSY and the callback is not called.
s32 WPADControlSpeaker(s32 chan, u32 command, WPADCallback callback) {
    host::boundary();
    host::applyDueInput();
    if (!validChannel(chan)) return WPAD_ERR_INVALID;
    host::logEvent("wpad", "speaker %d %s", chan, speakerCommandName(command));
    // "Off" shows at once, while "on" shows only after speakerDone has seen it succeed.
    if (command == WPAD_SPEAKER_OFF) sSpeakerEnabled[chan] = false;
    for (SpeakerCommand& c : sSpeakerCommands) {
        if (c.busy) continue;
        c.busy = true;
        c.chan = chan;
        c.command = command;
        c.callback = callback;
        OSCreateAlarm(&c.alarm);
        OSSetAlarmUserData(&c.alarm, &c);
        OSSetAlarm(&c.alarm, kSpeakerLatency, speakerDone);
        return WPAD_ERR_NONE;
    }
    return WPAD_ERR_BUSY;
}

BOOL WPADIsSpeakerEnabled(s32 chan) {
    host::boundary();
    return validChannel(chan) && sSpeakerEnabled[chan];
}

// Answers from the flag set through host::setSpeakerBusy alone; whether the speaker is enabled
// plays no part.
BOOL WPADCanSendStreamData(s32 chan) {
    return validChannel(chan) && !sSpeakerBusy[chan];
}

s32 WPADSendStreamData(s32 chan, const void* data, u32 length) {
    if (!validChannel(chan) || !data || length > sizeof(Packet::data)) return WPAD_ERR_INVALID;
    // Past the limit the data is dropped, yet the send still succeeds and is counted.
    if (sPacketCount[chan] < kMaxPackets) {
        Packet& p = sPackets[chan][sPacketCount[chan]];
        std::memcpy(p.data, data, length);
        p.length = length;
    }
    ++sPacketCount[chan];
    return WPAD_ERR_NONE;
}

namespace host {

int speakerPackets(int chan) {
    return validChannel(chan) ? sPacketCount[chan] : 0;
}

// Checks the index against both limits because the count can exceed what is stored: after 5000
// sends, 4096 to 4999 give null. The pointer leads into the stored packet, which sends after a
// clear overwrite.
const u8* speakerPacket(int chan, int index, u32* length) {
    if (!validChannel(chan) || index < 0 || index >= sPacketCount[chan] || index >= kMaxPackets)
        return nullptr;
    if (length) *length = sPackets[chan][index].length;
    return sPackets[chan][index].data;
}

void clearSpeakerPackets() {
    // Only the counts are reset; they alone put the old bytes out of speakerPacket's reach.
    for (int& n : sPacketCount) n = 0;
}

void setSpeakerResult(int chan, s32 result) {
    if (validChannel(chan)) sSpeakerResult[chan] = result;
}

void setSpeakerBusy(int chan, bool busy) {
    if (validChannel(chan)) sSpeakerBusy[chan] = busy;
}

} // namespace host
