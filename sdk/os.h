// OS: arenas and the console heap, debug output and the exits, threads, mutexes,
// semaphores, alarms, interrupt masking, time, calendar and the reset and power
// buttons of the console, as the engine calls them.
#pragma once

#include "sdk/sdk_types.h"

// ---------------------------------------------------------------------------
// Clocks. The bus runs at 243 MHz, the time base at a quarter of it.
constexpr u32 OS_BUS_CLOCK = 243000000u;
constexpr u32 OS_CORE_CLOCK = 729000000u;
constexpr u32 OS_TIMER_CLOCK = OS_BUS_CLOCK / 4;

using OSTime = s64; // time-base ticks since 2000-01-01 00:00:00
using OSTick = u32; // low 32 bits of the time base

constexpr OSTime OSSecondsToTicks(OSTime s) {
    return s * OS_TIMER_CLOCK;
}
constexpr OSTime OSMillisecondsToTicks(OSTime ms) {
    return ms * (OS_TIMER_CLOCK / 1000);
}
constexpr OSTime OSMicrosecondsToTicks(OSTime us) {
    return us * OS_TIMER_CLOCK / 1000000;
}
constexpr OSTime OSNanosecondsToTicks(OSTime ns) {
    return ns * OS_TIMER_CLOCK / 1000000000;
}
constexpr OSTime OSTicksToMilliseconds(OSTime t) {
    return t / (OS_TIMER_CLOCK / 1000);
}

struct OSCalendarTime {
    int sec;  // 0 to 59
    int min;  // 0 to 59
    int hour; // 0 to 23
    int mday; // 1 to 31
    int mon;  // 0 to 11
    int year; // full year, 2000 or later
    int wday; // 0 (Sunday) to 6
    int yday; // 0 to 365
    int msec;
    int usec;
};

OSTime OSGetTime();
OSTick OSGetTick();
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* out);

// ---------------------------------------------------------------------------
// Start-up, debug output and the ways out.
void OSInit();
void OSReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void OSPanic(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

struct GXColor {
    u8 r, g, b, a;
};
[[noreturn]] void OSFatal(GXColor foreground, GXColor background, const char* message);
[[noreturn]] void OSRestart(u32 resetCode);
[[noreturn]] void OSReturnToMenu();
[[noreturn]] void OSReturnToDataManager();
[[noreturn]] void OSShutdownSystem();

using OSResetCallback = void (*)();
using OSPowerCallback = void (*)();
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
BOOL OSGetResetButtonState();

// ---------------------------------------------------------------------------
// Arenas and the console heap. The heap is only used once, to carve MEM1.
void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void OSSetMEM1ArenaLo(void* lo);
void OSSetMEM1ArenaHi(void* hi);
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM2ArenaLo(void* lo);
void OSSetMEM2ArenaHi(void* hi);

using OSHeapHandle = int;
void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps);
OSHeapHandle OSCreateHeap(void* start, void* end);
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap);
extern volatile OSHeapHandle __OSCurrHeap;
long OSCheckHeap(OSHeapHandle heap);
void* OSAllocFromHeap(OSHeapHandle heap, u32 size);
void OSFreeToHeap(OSHeapHandle heap, void* block);

// Cache maintenance for memory shared with the graphics processor, DMA and the
// disc. This host has one coherent memory: they only mark the calls.
void DCFlushRange(void* start, u32 bytes);
void DCStoreRange(void* start, u32 bytes);
void DCInvalidateRange(void* start, u32 bytes);

// ---------------------------------------------------------------------------
// Interrupt masking. Interrupt-level callbacks are delivered only while the
// running thread has interrupts enabled.
BOOL OSDisableInterrupts();
BOOL OSEnableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// ---------------------------------------------------------------------------
// Threads. Priority 0 is the highest, 31 the lowest; the main thread runs at 16.
struct HostThread;
struct OSThread;
struct OSContext;

constexpr int OS_PRIORITY_MIN = 0;
constexpr int OS_PRIORITY_MAX = 31;
constexpr u16 OS_THREAD_ATTR_DETACH = 1;

enum : u16 {
    OS_THREAD_STATE_READY = 1,
    OS_THREAD_STATE_RUNNING = 2,
    OS_THREAD_STATE_WAITING = 4,
    OS_THREAD_STATE_MORIBUND = 8,
};

// The control block is the engine's storage; the sdk keeps its own fields in it.
// Nothing outside sdk/ reads them.
struct OSThread {
    u32 magic;             // set while the block holds a thread
    u16 state;             // OS_THREAD_STATE_*, 0 when terminated or unused
    u16 attr;              // OS_THREAD_ATTR_*
    s32 suspend;           // suspend count; the thread is not ready while above 0
    s32 priority;          // current priority
    s32 interruptsEnabled; // the thread's own interrupt mask
    void* result;          // what its function returned
    void* (*func)(void*);  // entry function and its parameter
    void* param;
    u8* stackTop; // the stack the engine gave it (top and size)
    u32 stackSize;
    const void* waitObject; // what a waiting thread waits for
    u64 readySeq;           // first come, first served within a priority
    HostThread* host;       // the host thread that stands in for it
};

using OSThreadStartFunction = void* (*)(void*);
BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stackTop, u32 stackSize,
                    s32 priority, u16 attr);
s32 OSResumeThread(OSThread* thread);
s32 OSSuspendThread(OSThread* thread);
OSThread* OSGetCurrentThread();
BOOL OSIsThreadTerminated(OSThread* thread);
BOOL OSIsThreadSuspended(OSThread* thread);
s32 OSCheckActiveThreads();
BOOL OSJoinThread(OSThread* thread, void** result);
void OSDetachThread(OSThread* thread);
[[noreturn]] void OSExitThread(void* result);
void OSYieldThread();
void OSSleepTicks(OSTime ticks);
BOOL OSSetThreadPriority(OSThread* thread, s32 priority);
s32 OSGetThreadPriority(OSThread* thread);

// ---------------------------------------------------------------------------
// Mutexes (recursive for their owner) and counting semaphores.
struct OSMutex {
    OSThread* owner;
    s32 count;
};
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

struct OSSemaphore {
    s32 count;
};
void OSInitSemaphore(OSSemaphore* semaphore, s32 count);
s32 OSWaitSemaphore(OSSemaphore* semaphore);
s32 OSTryWaitSemaphore(OSSemaphore* semaphore);
s32 OSSignalSemaphore(OSSemaphore* semaphore);
s32 OSGetSemaphoreCount(OSSemaphore* semaphore);

// ---------------------------------------------------------------------------
// Alarms: a handler called at interrupt level when the alarm's time comes.
struct OSAlarm;
using OSAlarmHandler = void (*)(OSAlarm* alarm, OSContext* context);
struct OSAlarm {
    OSAlarmHandler handler;
    u32 tag;
    OSTime fire;   // when it goes off next
    OSTime period; // 0 for a one-shot alarm
    OSTime start;  // the first time of a periodic alarm
    u64 seq;       // order of setting, for alarms due at the same time
    OSAlarm* next; // the timeline is a list sorted by time, then order
    void* userData;
    s32 armed;
};
void OSCreateAlarm(OSAlarm* alarm);
void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler);
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);
void OSSetAlarmUserData(OSAlarm* alarm, void* data);
void* OSGetAlarmUserData(const OSAlarm* alarm);
