// PAD: no classic controllers are attached; resets, recalibrations and motor
// changes are only recorded.

#include "sdk/pad.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/input_local.h"

BOOL PADRecalibrate(u32 mask) {
    host::logEvent("pad", "recalibrate 0x%08x", mask);
    host::boundary();
    return TRUE;
}

BOOL PADReset(u32 mask) {
    host::logEvent("pad", "reset 0x%08x", mask);
    host::boundary();
    return TRUE;
}

void PADControlMotor(s32 chan, u32 command) {
    host::boundary();
    host::gPadMotors.command(chan, command == PAD_MOTOR_RUMBLE);
}
