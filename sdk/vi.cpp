// VI: retraces are events on the timeline at 59.94 Hz (50 Hz for PAL). A frame
// counts as presented when a new frame buffer, set and flushed, goes on screen
// at a retrace. KELVANE_FRAMES=N presses the power button after N frames.

#include "sdk/vi.h"
#include "sdk/gx_local.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/host_gx.h"
#include "sdk/os.h"
#include "sdk/sc.h"

#include <strings.h>

#include <cstdio>

namespace {

bool sStarted;
u32 sTvFormat;
OSAlarm sRetraceAlarm;
u64 sRetraceNum, sRetraceDen; // ticks per retrace as a fraction
u32 sRetraceCount;            // changed only at interrupt level, under the simulated CPU
VIRetraceCallback sPreRetrace, sPostRetrace;
void* sNextFrameBuffer;
void* sFlushedFrameBuffer;
void* sCurrentFrameBuffer;
bool sFlushedPending;
char sFlushedBy[16]; // the thread that flushed the pending frame, for its event line
bool sBlack, sFlushedBlack;
u32 sFramesPresented;
long sFrameLimit;
GXRenderModeObj sMode;
bool sConfigured;
u32 sGamma = VI_GM_1_0;

u64 sRetraceRemainder; // fraction of a tick carried from one retrace to the next

// The time of the retrace after one that was due at `due`. A retrace delivered
// late (interrupts were off) is not repeated: the next one comes after now.
OSTime nextRetrace(OSTime due, OSTime now) {
    do {
        sRetraceRemainder += sRetraceNum;
        due += static_cast<OSTime>(sRetraceRemainder / sRetraceDen);
        sRetraceRemainder %= sRetraceDen;
    } while (due <= now);
    return due;
}

void retrace(OSAlarm*, OSContext*) {
    ++sRetraceCount;
    if (sPreRetrace) sPreRetrace(sRetraceCount);
    if (sFlushedPending) {
        sFlushedPending = false;
        if (sFlushedFrameBuffer) {
            sCurrentFrameBuffer = sFlushedFrameBuffer;
            ++sFramesPresented;
            // The line names the thread that drew the frame, not the
            // interrupt that shows it.
            host::GXFrameInfo frame;
            if (!sFlushedBlack && host::gxFrameForBuffer(sCurrentFrameBuffer, &frame)) {
                // The frame's hash is worked out only for a log that shows it.
                if (host::eventLogOn())
                    host::logEventAs(frame.thread, "frame", "%u, %llu commands, hash %08x", sFramesPresented,
                                     static_cast<unsigned long long>(frame.commands),
                                     host::gxFrameHash(frame));
                host::gxTextLogFrame(sFramesPresented, frame);
            } else if (!sFlushedBlack) {
                host::logEventAs(sFlushedBy, "frame", "%u", sFramesPresented);
            }
            if (sFrameLimit > 0 && sFramesPresented == static_cast<u32>(sFrameLimit))
                host::pressPowerButton();
        }
    }
    if (sPostRetrace) sPostRetrace(sRetraceCount);
    const OSTime now = host::peekTime();
    OSSetAlarm(&sRetraceAlarm, nextRetrace(sRetraceAlarm.fire, now) - now, retrace);
    host::wake(&sRetraceCount);
}

} // namespace

namespace host {
u32 retraceCountForLog() {
    return sRetraceCount;
}
u32 framesPresented() {
    return sFramesPresented;
}
bool viStarted() {
    return sStarted;
}
const GXRenderModeObj* viConfiguredMode() {
    return sConfigured ? &sMode : nullptr;
}
u32 viGamma() {
    return sGamma;
}
} // namespace host

void VIInit() {
    if (sStarted) return;
    sStarted = true;
    sTvFormat = host::tvFormatSetting();
    if (sTvFormat == VI_PAL) {
        sRetraceNum = OS_TIMER_CLOCK; // 50 Hz
        sRetraceDen = 50;
    } else {
        sRetraceNum = u64{OS_TIMER_CLOCK} * 1001; // 60000/1001 Hz
        sRetraceDen = 60000;
    }
    sFrameLimit = host::frameLimitSetting();
    const OSTime now = host::peekTime();
    OSCreateAlarm(&sRetraceAlarm);
    OSSetAlarm(&sRetraceAlarm, nextRetrace(now, now) - now, retrace);
    host::logEvent("vi", "init, format %u", sTvFormat);
}

void VIFlush() {
    const BOOL level = OSDisableInterrupts();
    sFlushedFrameBuffer = sNextFrameBuffer;
    sFlushedBlack = sBlack;
    sFlushedPending = true;
    std::snprintf(sFlushedBy, sizeof sFlushedBy, "%s", host::currentThreadName());
    OSRestoreInterrupts(level);
}

void VISetBlack(BOOL black) {
    if (sBlack != (black != 0)) host::logEvent("black", "%s", black ? "on" : "off");
    sBlack = black != 0;
    host::boundary();
}

void VISetNextFrameBuffer(void* frameBuffer) {
    sNextFrameBuffer = frameBuffer;
}
void* VIGetCurrentFrameBuffer() {
    return sCurrentFrameBuffer;
}

void VIWaitForRetrace() {
    if (!sStarted) VIInit();
    host::waitOn(&sRetraceCount);
}

u32 VIGetRetraceCount() {
    host::boundary();
    return sRetraceCount;
}

u32 VIGetTvFormat() {
    return sStarted ? sTvFormat : host::tvFormatSetting();
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback) {
    const BOOL level = OSDisableInterrupts();
    const VIRetraceCallback old = sPreRetrace;
    sPreRetrace = callback;
    OSRestoreInterrupts(level);
    return old;
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback) {
    const BOOL level = OSDisableInterrupts();
    const VIRetraceCallback old = sPostRetrace;
    sPostRetrace = callback;
    OSRestoreInterrupts(level);
    return old;
}

void VIConfigure(const GXRenderModeObj* mode) {
    sMode = *mode;
    sConfigured = true;
    host::logEvent("vi", "configure, mode %u, %ux%u", mode->viTVmode, mode->fbWidth, mode->xfbHeight);
    host::boundary();
}

u32 VIGetScanMode() {
    host::boundary();
    const bool modeProgressive = !sConfigured || (sMode.viTVmode & 3) == 2;
    return modeProgressive && SCGetProgressiveMode() == 1 ? VI_PROGRESSIVE : VI_INTERLACE;
}

u32 VIGetNextField() {
    host::boundary();
    return (sRetraceCount + 1) & 1;
}

void VISetGamma(u32 gamma) {
    sGamma = gamma;
    host::boundary();
}
