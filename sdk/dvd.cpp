// DVD: the drive as far as start-up and restart need it.

#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/os.h"

namespace {

// A disc check takes as long as a short seek.
constexpr OSTime kCheckLatency = OS_TIMER_CLOCK / 100;

OSAlarm sCheckAlarm;

void checkDone(OSAlarm* alarm, OSContext*) {
    auto* block = static_cast<DVDCommandBlock*>(OSGetAlarmUserData(alarm));
    block->state = DVD_STATE_END;
    if (block->callback) block->callback(1, block); // a disc is in the drive
}

} // namespace

void DVDInit() {
    host::boundary();
}

s32 DVDGetDriveStatus() {
    host::boundary();
    return DVD_STATE_END;
}

BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback) {
    OSCancelAlarm(&sCheckAlarm);
    block->state = DVD_STATE_BUSY;
    block->callback = callback;
    OSCreateAlarm(&sCheckAlarm);
    OSSetAlarmUserData(&sCheckAlarm, block);
    OSSetAlarm(&sCheckAlarm, kCheckLatency, checkDone);
    return TRUE;
}
