// OS: the arenas and the console heap, debug output, the exits, the calendar
// and the reset and power buttons.

#include "sdk/os.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/console_stdio.h"
#include "sdk/gx_local.h"
#include "sdk/host_input.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 kDefaultMem1 = 24u << 20;
constexpr u32 kDefaultMem2 = 64u << 20;
constexpr u32 kMaxArena = 256u << 20;

pthread_mutex_t sArenaLock = PTHREAD_MUTEX_INITIALIZER;
bool sArenasMapped;
u32 sMem1Size, sMem2Size;
void* sMem1Lo;
void* sMem1Hi;
void* sMem2Lo;
void* sMem2Hi;

u32 arenaSize(const char* name, u32 fallback) {
    return host::settingBytes(name, fallback, 1u << 20, kMaxArena) & ~0xFFFFu;
}

static_assert(host::kMem1Base == host::kFixedRegionStart && host::kMem1Base + kMaxArena <= host::kMem2Base &&
              host::kMem2Base + kMaxArena <= host::kFixedRegionEnd);

void mapArena(u32 base, u32 size) {
    if (!host::mapFixed(base, size)) {
        std::fprintf(stderr, "host: cannot map the arena at 0x%08x (%u bytes)\n", base, size);
        host::exitProcess(host::kExitPanic, "arena mapping failed");
    }
}

// The arenas are mapped on the first call that needs them, which is usually a
// static initialiser's first allocation.
void ensureArenas() {
    pthread_mutex_lock(&sArenaLock);
    if (!sArenasMapped) {
        sMem1Size = arenaSize("MEM1_SIZE", kDefaultMem1);
        sMem2Size = arenaSize("MEM2_SIZE", kDefaultMem2);
        mapArena(host::kMem1Base, sMem1Size);
        mapArena(host::kMem2Base, sMem2Size);
        sMem1Lo = reinterpret_cast<void*>(uintptr_t{host::kMem1Base});
        sMem1Hi = reinterpret_cast<void*>(uintptr_t{host::kMem1Base} + sMem1Size);
        sMem2Lo = reinterpret_cast<void*>(uintptr_t{host::kMem2Base});
        sMem2Hi = reinterpret_cast<void*>(uintptr_t{host::kMem2Base} + sMem2Size);
        sArenasMapped = true;
    }
    pthread_mutex_unlock(&sArenaLock);
}

// The console heap: a few descriptors and a bump allocator. The engine uses it
// once, to take all of MEM1 in one block.
constexpr int kMaxConsoleHeaps = 4;
constexpr u32 kConsoleBlockHeader = 32;
struct ConsoleHeap {
    uintptr_t start, end, cursor;
};
ConsoleHeap sConsoleHeaps[kMaxConsoleHeaps];
int sConsoleHeapCount;
int sConsoleHeapLimit;

uintptr_t roundUp32(uintptr_t p) {
    return (p + 31) & ~uintptr_t{31};
}
uintptr_t roundDown32(uintptr_t p) {
    return p & ~uintptr_t{31};
}

OSResetCallback sResetCallback;
OSPowerCallback sPowerCallback;
volatile bool sResetDown;
OSAlarm sPowerAlarm;

// A press before the program has set its callback is kept for the callback:
// a frame limit of one or two frames presses it before the entry gets there.
bool sPowerPending;

void powerPressed(OSAlarm*, OSContext*) {
    host::logEvent("power", "power button pressed");
    if (sPowerCallback)
        sPowerCallback();
    else
        sPowerPending = true;
}

void keptPowerPress(OSAlarm*, OSContext*) {
    host::logEvent("power", "the kept press reaches the power callback");
    if (sPowerCallback) sPowerCallback();
}

} // namespace

volatile OSHeapHandle __OSCurrHeap = -1;

// --- arenas -------------------------------------------------------------------

void* OSGetMEM1ArenaLo() {
    return ensureArenas(), sMem1Lo;
}
void* OSGetMEM1ArenaHi() {
    return ensureArenas(), sMem1Hi;
}
void OSSetMEM1ArenaLo(void* lo) {
    ensureArenas(), sMem1Lo = lo;
}
void OSSetMEM1ArenaHi(void* hi) {
    ensureArenas(), sMem1Hi = hi;
}
void* OSGetMEM2ArenaLo() {
    return ensureArenas(), sMem2Lo;
}
void* OSGetMEM2ArenaHi() {
    return ensureArenas(), sMem2Hi;
}
void OSSetMEM2ArenaLo(void* lo) {
    ensureArenas(), sMem2Lo = lo;
}
void OSSetMEM2ArenaHi(void* hi) {
    ensureArenas(), sMem2Hi = hi;
}

namespace host {
u32 mem1Size() {
    return ensureArenas(), sMem1Size;
}
u32 mem2Size() {
    return ensureArenas(), sMem2Size;
}
} // namespace host

// --- the console heap -------------------------------------------------------------

void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps) {
    if (maxHeaps < 1) maxHeaps = 1;
    if (maxHeaps > kMaxConsoleHeaps) maxHeaps = kMaxConsoleHeaps;
    sConsoleHeapLimit = maxHeaps;
    sConsoleHeapCount = 0;
    // The descriptors take room at the start of the arena, as on the console.
    uintptr_t lo = roundUp32(reinterpret_cast<uintptr_t>(arenaStart) + uintptr_t(maxHeaps) * 32u);
    (void)arenaEnd;
    return reinterpret_cast<void*>(lo);
}

OSHeapHandle OSCreateHeap(void* start, void* end) {
    if (sConsoleHeapCount >= sConsoleHeapLimit) return -1;
    ConsoleHeap& h = sConsoleHeaps[sConsoleHeapCount];
    h.start = roundUp32(reinterpret_cast<uintptr_t>(start));
    h.end = roundDown32(reinterpret_cast<uintptr_t>(end));
    h.cursor = h.start;
    return sConsoleHeapCount++;
}

OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap) {
    const OSHeapHandle old = __OSCurrHeap;
    __OSCurrHeap = heap;
    return old;
}

long OSCheckHeap(OSHeapHandle heap) {
    if (heap < 0 || heap >= sConsoleHeapCount) return -1;
    const ConsoleHeap& h = sConsoleHeaps[heap];
    const long left = static_cast<long>(h.end - h.cursor) - kConsoleBlockHeader;
    return left > 0 ? left : 0;
}

void* OSAllocFromHeap(OSHeapHandle heap, u32 size) {
    if (heap < 0 || heap >= sConsoleHeapCount) return nullptr;
    ConsoleHeap& h = sConsoleHeaps[heap];
    const uintptr_t need = kConsoleBlockHeader + roundUp32(size);
    if (h.end - h.cursor < need) return nullptr;
    void* block = reinterpret_cast<void*>(h.cursor + kConsoleBlockHeader);
    h.cursor += need;
    return block;
}

void OSFreeToHeap(OSHeapHandle, void*) {} // nothing the engine frees goes back

void DCFlushRange(void*, u32) {}
void DCStoreRange(void*, u32) {}
void DCInvalidateRange(void*, u32) {}

// --- start-up, output and exits ---------------------------------------------------

void OSInit() {
    host::ensureStarted();
    ensureArenas();
    host::boundary();
}

void OSReport(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    host::printOutput(host::reportsPrinted() ? stdout : nullptr, "report", format, ap);
    va_end(ap);
}

void OSPanic(const char* file, int line, const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    host::printText(stderr, "OSPanic in %s on line %d:\n%s\n", file, line, text);
    host::logEvent("panic", "%s:%d %s", file, line, text);
    host::exitProcess(host::kExitPanic, "OSPanic");
}

// --- the fatal report ---------------------------------------------------------------

namespace {

// The program's fatal report, kept from the moment it is made: the run then
// ends with status 70 however it ends, and the stop screen that shows the
// same text does not print it again.
constexpr size_t kFatalReportSize = 16384;
char sFatalReport[kFatalReportSize];
bool sFatalReported;
// The frames presented and the retraces when the box was shown, or when a
// press that could answer it was last still to come.
u32 sFramesAtAnswer, sRetracesAtAnswer;

// The text without its trailing line ends, for one line of stderr and the log.
int withoutLineEnds(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '\n') --n;
    return static_cast<int>(n);
}

// An arena made smaller than the console's is the first suspect of a fatal
// error: name the setting that makes it so.
void noteSmallArenas() {
    ensureArenas();
    const struct {
        const char* name;
        u32 size, console;
    } arenas[] = {{"MEM1_SIZE", sMem1Size, kDefaultMem1}, {"MEM2_SIZE", sMem2Size, kDefaultMem2}};
    for (const auto& a : arenas) {
        if (a.size >= a.console) continue;
        const char* given = host::setting(a.name);
        host::printText(stderr,
                        "KELVANE_%s=%s makes the arena smaller than the console's %uM: raise it if the "
                        "program ran out of memory\n",
                        a.name, given ? given : "", a.console >> 20);
        host::logEvent("error", "KELVANE_%s=%s makes the arena smaller than the console's %uM", a.name,
                       given ? given : "", a.console >> 20);
    }
}

} // namespace

void consoleFatalReport(const char* report) {
    if (sFatalReported) return;
    sFatalReported = true;
    std::snprintf(sFatalReport, sizeof sFatalReport, "%s", report ? report : "");
    sFramesAtAnswer = host::framesPresented();
    sRetracesAtAnswer = host::retraceCountForLog();
    const int n = withoutLineEnds(sFatalReport);
    host::writeText(stderr, sFatalReport, static_cast<size_t>(n));
    std::fputc('\n', stderr);
    noteSmallArenas();
    std::fflush(stderr);
    host::logEvent("fatal", "%.*s", n, sFatalReport);
    host::boundary();
}

namespace host {

bool fatalReported() {
    return sFatalReported;
}

void pollAfterFatalReport() {
    if (!sFatalReported) return;
    // The box polls without end: the clock moves on as in any busy poll, so
    // retraces and the timeline's presses come even while nothing is drawn.
    OSGetTime();
    if (inputCanStillPress()) {
        sFramesAtAnswer = framesPresented();
        sRetracesAtAnswer = retraceCountForLog();
        return;
    }
    // The box has its pass after the last press: where frames are drawn, until
    // a frame is presented; else until a retrace, if the video runs at all.
    const bool passed = gxStarted() ? framesPresented() != sFramesAtAnswer
                                    : !viStarted() || retraceCountForLog() != sRetracesAtAnswer;
    if (passed) exitProcess(kExitFatal, "fatal report: no input can answer its box");
}

} // namespace host

void OSFatal(GXColor foreground, GXColor background, const char* message) {
    const bool reported = sFatalReported && std::strcmp(message, sFatalReport) == 0;
    if (reported) {
        host::logEvent("fatal", "fg %02x%02x%02x%02x bg %02x%02x%02x%02x, the report above", foreground.r,
                       foreground.g, foreground.b, foreground.a, background.r, background.g, background.b,
                       background.a);
    } else {
        host::writeText(stderr, message, std::strlen(message));
        std::fputc('\n', stderr);
        host::logEvent("fatal", "fg %02x%02x%02x%02x bg %02x%02x%02x%02x\n%s", foreground.r, foreground.g,
                       foreground.b, foreground.a, background.r, background.g, background.b, background.a,
                       message);
    }
    host::exitProcess(host::kExitFatal, "OSFatal");
}

void OSRestart(u32 resetCode) {
    char reason[48];
    std::snprintf(reason, sizeof reason, "OSRestart code %u", resetCode);
    host::exitProcess(host::kExitRestart, reason);
}

void OSReturnToMenu() {
    host::exitProcess(host::kExitReturnToMenu, "OSReturnToMenu");
}
void OSReturnToDataManager() {
    host::exitProcess(host::kExitDataManager, "OSReturnToDataManager");
}
void OSShutdownSystem() {
    host::exitProcess(host::kExitPowerOff, "OSShutdownSystem");
}

// --- reset and power --------------------------------------------------------------

OSResetCallback OSSetResetCallback(OSResetCallback callback) {
    const OSResetCallback old = sResetCallback;
    sResetCallback = callback;
    return old;
}

OSPowerCallback OSSetPowerCallback(OSPowerCallback callback) {
    const OSPowerCallback old = sPowerCallback;
    sPowerCallback = callback;
    if (callback && sPowerPending) {
        // Delivered at interrupt level, as the press itself would have been.
        sPowerPending = false;
        OSCancelAlarm(&sPowerAlarm);
        OSCreateAlarm(&sPowerAlarm);
        OSSetAlarm(&sPowerAlarm, 0, keptPowerPress);
    }
    return old;
}

BOOL OSGetResetButtonState() {
    host::boundary();
    host::pollAfterFatalReport();
    host::applyDueInput();
    return sResetDown ? TRUE : FALSE;
}

namespace host {

void setResetButton(bool down) {
    if (down && !sResetDown) {
        logEvent("reset", "reset button pressed");
        if (sResetCallback) sResetCallback();
    }
    sResetDown = down;
}

void pressPowerButton() {
    // Delivered at interrupt level, like the console's button.
    OSCancelAlarm(&sPowerAlarm);
    OSCreateAlarm(&sPowerAlarm);
    OSSetAlarm(&sPowerAlarm, 0, powerPressed);
}

} // namespace host

// --- calendar -----------------------------------------------------------------------

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* out) {
    OSTime secs = ticks / OS_TIMER_CLOCK;
    OSTime rem = ticks % OS_TIMER_CLOCK;
    if (rem < 0) {
        rem += OS_TIMER_CLOCK;
        secs -= 1;
    }
    const OSTime usecTotal = rem * 1000000 / OS_TIMER_CLOCK;
    out->msec = static_cast<int>(usecTotal / 1000);
    out->usec = static_cast<int>(usecTotal % 1000);

    s64 days = secs / 86400;
    s64 daySecs = secs % 86400;
    if (daySecs < 0) {
        daySecs += 86400;
        days -= 1;
    }
    out->hour = static_cast<int>(daySecs / 3600);
    out->min = static_cast<int>(daySecs / 60 % 60);
    out->sec = static_cast<int>(daySecs % 60);
    // 2000-01-01 was a Saturday.
    out->wday = static_cast<int>(((days + 6) % 7 + 7) % 7);

    // Civil date from a day count (proleptic Gregorian, 400-year eras of 146097 days),
    // counted here from 2000-03-01 so that the leap day ends each year.
    s64 z = days - 60; // 2000-03-01 is day 60
    const s64 era = (z >= 0 ? z : z - 146096) / 146097;
    const s64 doe = z - era * 146097;
    const s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const s64 mp = (5 * doy + 2) / 153;
    const int mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int mon = static_cast<int>(mp < 10 ? mp + 2 : mp - 10); // 0 = January
    const int year = static_cast<int>(2000 + yoe + era * 400 + (mon < 2 ? 1 : 0));
    out->mday = mday;
    out->mon = mon;
    out->year = year;
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    out->yday = kDaysBefore[mon] + mday - 1 + (leap && mon > 1 ? 1 : 0);
}
