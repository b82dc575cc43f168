// PAD: no classic controllers are attached; recalibration is only recorded.

#include "sdk/pad.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"

BOOL PADRecalibrate(u32 mask) {
    host::logEvent("pad", "recalibrate 0x%08x", mask);
    host::boundary();
    return TRUE;
}
