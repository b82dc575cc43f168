// The controllers as the host models them: what each Remote channel reports,
// set by tests and by the input timeline, and the HOME Button Menu's choice.

#include "sdk/host_input.h"
#include "sdk/host.h"
#include "sdk/input_local.h"
#include "sdk/wpad.h"

namespace {

// Keeps one record per Remote channel, which the setters write and remoteInput hands out by
// reference, and one pending HOME Button Menu choice. The channel setters and remoteInput go
// through channel(), which lays down the starting state before its range check, so they need no
// set-up call; a setter given a channel outside 0 to 3 does nothing. The motor queries read two
// separate records, which resetInput clears together with the model.
host::RemoteInput sRemotes[host::kRemoteChannels];
int sHomeChoice = -1;
bool sModelReady;

host::RemoteInput stillRemote(bool nunchuk) {
    host::RemoteInput r{};
    r.connected = true;
    r.deviceType = nunchuk ? WPAD_DEV_FREESTYLE : WPAD_DEV_CORE;
    r.acc[1] = -1.0f; // lying still: gravity
    r.nunchukAcc[1] = -1.0f;
    return r;
}

// Runs once until resetInput lowers the flag. Because it comes ahead of the first write, a test
// that begins by disconnecting Remote 0 keeps it disconnected; a later fill would connect it
// again.
void ensureModel() {
    if (sModelReady) return;
    sModelReady = true;
    sRemotes[0] = stillRemote(true);
}

host::RemoteInput* channel(int chan) {
    ensureModel();
    if (chan < 0 || chan >= host::kRemoteChannels) return nullptr;
    return &sRemotes[chan];
}

} // namespace

namespace host {

CMotorRecord gRemoteMotors("remote");
CMotorRecord gPadMotors("pad");

// Only a change counts: on, on, off gives two changes and two log lines. A channel outside 0 to 3
// leaves no trace.
void CMotorRecord::command(s32 chan, bool turnOn) {
    if (!valid(chan) || on[chan] == turnOn) return;
    on[chan] = turnOn;
    ++changeCount[chan];
    logEvent("rumble", "%s %d %s", device, chan, turnOn ? "on" : "off");
}

void CMotorRecord::reset() {
    for (int i = 0; i < 4; ++i) {
        on[i] = false;
        changeCount[i] = 0;
    }
}

bool remoteMotorOn(int chan) {
    return gRemoteMotors.isOn(chan);
}

int remoteMotorChanges(int chan) {
    return gRemoteMotors.changes(chan);
}

bool padMotorOn(int port) {
    return gPadMotors.isOn(port);
}

int padMotorChanges(int port) {
    return gPadMotors.changes(port);
}

void resetInput() {
    for (RemoteInput& r : sRemotes) r = RemoteInput{};
    sModelReady = false;
    ensureModel();
    sHomeChoice = -1;
    char error[8];
    // Empty text never enters the parse loop, so the tiny buffer is not written; the call drops
    // the events and restarts the time origin.
    setInputTimeline("", error, sizeof error);
    gRemoteMotors.reset();
    gPadMotors.reset();
    resetKpad();
}

// Replaces the whole record, so buttons, stick and pointer set before do not survive a new
// connection.
void connectRemote(int chan, bool nunchuk) {
    if (RemoteInput* r = channel(chan)) {
        *r = stillRemote(nunchuk);
        logEvent("input", "remote %d connected%s", chan, nunchuk ? " with nunchuk" : "");
    }
}

void disconnectRemote(int chan) {
    if (RemoteInput* r = channel(chan)) {
        if (r->connected) logEvent("input", "remote %d disconnected", chan);
        *r = RemoteInput{};
    }
}

void setNunchuk(int chan, bool on) {
    setExtension(chan, on ? WPAD_DEV_FREESTYLE : WPAD_DEV_CORE);
}

// Only the type changes: the connection, the held buttons and the last stick and acceleration
// values stay.
void setExtension(int chan, u32 deviceType) {
    if (RemoteInput* r = channel(chan)) r->deviceType = deviceType;
}

void pressButtons(int chan, u32 buttons) {
    if (RemoteInput* r = channel(chan)) r->buttons |= buttons;
}

void releaseButtons(int chan, u32 buttons) {
    if (RemoteInput* r = channel(chan)) r->buttons &= ~buttons;
}

void setStick(int chan, f32 x, f32 y) {
    if (RemoteInput* r = channel(chan)) {
        r->stickX = x;
        r->stickY = y;
    }
}

void setAcc(int chan, f32 x, f32 y, f32 z) {
    if (RemoteInput* r = channel(chan)) {
        r->acc[0] = x;
        r->acc[1] = y;
        r->acc[2] = z;
    }
}

void setNunchukAcc(int chan, f32 x, f32 y, f32 z) {
    if (RemoteInput* r = channel(chan)) {
        r->nunchukAcc[0] = x;
        r->nunchukAcc[1] = y;
        r->nunchukAcc[2] = z;
    }
}

void setPointer(int chan, f32 x, f32 y, f32 dist) {
    if (RemoteInput* r = channel(chan)) {
        r->pointerValid = true;
        r->pointerX = x;
        r->pointerY = y;
        r->pointerDist = dist;
    }
}

void pointerOff(int chan) {
    if (RemoteInput* r = channel(chan)) r->pointerValid = false;
}

const RemoteInput& remoteInput(int chan) {
    static const RemoteInput kNone{};
    const RemoteInput* r = channel(chan);
    return r ? *r : kNone;
}

void chooseHomeMenu(int choice) {
    sHomeChoice = choice;
    if (choice >= 0) logEvent("home", "choice %d", choice);
}

// Reading clears the choice, so one choice cannot end two menus.
int takeHomeMenuChoice() {
    const int choice = sHomeChoice;
    sHomeChoice = -1;
    return choice;
}

} // namespace host
