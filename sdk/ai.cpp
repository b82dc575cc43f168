// AI: while DMA runs, a buffer is taken every 240 stereo frames at 48 kHz
// (5 ms) and the callback runs at interrupt level.

#include "sdk/ai.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"
#include "sdk/os.h"

namespace {

// A periodic alarm stands in for the DMA hardware: starting arms it, and each expiry counts a
// buffer and runs the registered callback. Address and length are only recorded for the host's
// queries; the timing does not depend on them.
constexpr OSTime kBufferTicks = OS_TIMER_CLOCK / 200; // 240 frames at 48 kHz

AIDCallback sCallback;
OSAlarm sAlarm;
bool sRunning;
u32 sAddress, sLength;
int sTaken;
bool sInitialized;

void bufferTaken(OSAlarm*, OSContext*) {
    // Counted before the callback runs, so a callback asking for the count finds its own buffer
    // included.
    ++sTaken;
    if (sCallback) sCallback();
}

} // namespace

void AIInit(u8*) {
    host::boundary();
    if (sInitialized) return;
    sInitialized = true;
    host::logEvent("ai", "init");
}

void AIReset() {
    host::boundary();
    if (sRunning) OSCancelAlarm(&sAlarm);
    sRunning = false;
    sCallback = nullptr;
    sInitialized = false;
    host::logEvent("ai", "reset");
}

AIDCallback AIRegisterDMACallback(AIDCallback callback) {
    host::boundary();
    const AIDCallback old = sCallback;
    sCallback = callback;
    return old;
}

void AIInitDMA(u32 start, u32 length) {
    host::boundary();
    // 240 stereo frames of 16-bit samples take 960 bytes, 30 times 32, and pass.
    if (start % 32 || length % 32)
        OSPanic(__FILE__, __LINE__, "AIInitDMA: unaligned buffer 0x%08X + %u", start, length);
    sAddress = start;
    sLength = length;
}

void AIStartDMA() {
    host::boundary();
    // A repeated start leaves the armed alarm and its phase alone.
    if (sRunning) return;
    sRunning = true;
    OSCreateAlarm(&sAlarm);
    // The first buffer counts as taken one full period after the start, not at once.
    OSSetPeriodicAlarm(&sAlarm, host::peekTime() + kBufferTicks, kBufferTicks, bufferTaken);
}

void AIStopDMA() {
    host::boundary();
    if (!sRunning) return;
    sRunning = false;
    OSCancelAlarm(&sAlarm);
}

BOOL AIGetDMAEnableFlag() {
    host::boundary();
    return sRunning;
}

namespace host {

bool aiInitialized() {
    return sInitialized;
}

int aiDmaCount() {
    return sTaken;
}
u32 aiDmaAddress() {
    return sAddress;
}
u32 aiDmaLength() {
    return sLength;
}

} // namespace host
