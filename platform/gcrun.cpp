// The program's foot on the console: arenas, entry, thread pool, mutexes,
// sleeps, the engine clock, reset and power, language and calendar.

#include "platform/gcrun.h"
#include "core/dosio.h"
#include "core/mathutil.h"
#include "core/qelheap.h"
#include "core/run.h"
#include "platform/asyncload.h"
#include "platform/gtfo.h"
#include "platform/wiicont.h"
#include "sdk/dvd.h"
#include "sdk/pad.h"
#include "sdk/sc.h"
#include "sdk/vi.h"

#include <cstring>

// --- the arenas ------------------------------------------------------------------

CMemInit::CMemInit() {
    initPlatformHeap();
}

// The first static object of the program: the heaps exist before any other
// static constructor of this file runs, and every other file's first allocation
// sets them up through initOurHeap.
__attribute__((init_priority(101))) static CMemInit sMemInit;

int getLargestAvailableMemoryBlockOnMem2(int minimum) {
    initOurHeap();
    int low = minimum > 1024 ? minimum : 1024;
    int high = mem2Size;
    int best = 0;
    while (low + 1024 < high) {
        const int middle = ((low + high) / 2 + 512) & ~1023;
        if (void* p = ourMalloc2(middle)) {
            ourFree2(p);
            low = best = middle;
        } else {
            high = middle;
        }
    }
    return best;
}

// --- the thread pool ----------------------------------------------------------------

SThreadData threadList[kMaxThreads];

namespace {

constexpr int kDefaultStackSize = 16384;

int laterPriority(EThreadPriority priority) {
    switch (priority) {
    case 0:
        return 17;
    case 1:
        return 16;
    case 2:
        return 15;
    case 3:
        return 14;
    default:
        return 16;
    }
}

// The common entry: copy what is needed from the start record, release the
// creator (whose record may live on its stack), run.
void* threadEntry(void* param) {
    auto* slot = static_cast<SThreadData*>(param);
    const SCreateThreadInfo* info = slot->start;
    int (*function)(void*) = info->function;
    void* argument = info->argument;
    slot->start = nullptr;
    function(argument);
    return nullptr;
}

} // namespace

int getWiiPriority(EThreadPriority priority) {
    switch (priority) {
    case 0:
        return 24;
    case 1:
        return 16;
    case 2:
        return 8;
    case 3:
        return 0;
    default:
        return 16;
    }
}

void* createThread(const SCreateThreadInfo& info) {
    SThreadData* slot = nullptr;
    for (SThreadData& t : threadList) {
        if (!t.stack) {
            slot = &t;
            break;
        }
    }
    if (!slot) GTFO("No free threads! Incrase kMaxThreads in gcrun!");

    const int stackSize = info.stackSize > 0 ? info.stackSize : kDefaultStackSize;
    slot->stack = ourMalloc(stackSize);
    if (!slot->stack) GTFO("Out of memory allocating stack for thread");
    slot->start = &info;
    if (!OSCreateThread(&slot->thread, threadEntry, slot, static_cast<uint8_t*>(slot->stack) + stackSize,
                        static_cast<u32>(stackSize), getWiiPriority(info.priority), OS_THREAD_ATTR_DETACH))
        GTFO("Failed to create thread");
    OSResumeThread(&slot->thread);
    while (slot->start) OSSleepTicks(10);
    return slot;
}

void* createThread(int (*function)(void*), void* argument) {
    SCreateThreadInfo info;
    std::memset(&info, 0, sizeof info);
    info.function = function;
    info.argument = argument;
    info.stackSize = 131072;
    info.priority = eThreadPriorityNormal;
    return createThread(info);
}

void setThreadPriority(void* thread, EThreadPriority priority) {
    OSSetThreadPriority(static_cast<OSThread*>(thread), laterPriority(priority));
}

void processWiiThreads() {
    OSCheckActiveThreads();
    for (SThreadData& t : threadList) {
        if (t.stack && OSIsThreadTerminated(&t.thread)) {
            ourFree(t.stack);
            t.stack = nullptr;
        }
    }
}

// --- mutexes, sleeps, idle work -------------------------------------------------------

void* createMutex() {
    auto* m = new OSMutex;
    OSInitMutex(m);
    return m;
}

int lockMutex(void* mutex) {
    OSLockMutex(static_cast<OSMutex*>(mutex));
    return 1;
}

void unlockMutex(void* mutex) {
    OSUnlockMutex(static_cast<OSMutex*>(mutex));
}

void* getCurrentThread() {
    return OSGetCurrentThread();
}

void sleepThread(double seconds) {
    // A time of zero or less only yields: converted to an unsigned tick count
    // it would otherwise sleep for ever.
    if (!(seconds > 0.0)) {
        OSYieldThread();
        return;
    }
    const double ticks = seconds * (OS_BUS_CLOCK / 4);
    OSSleepTicks(static_cast<OSTime>(static_cast<uint64_t>(ticks)));
}

namespace {
// The main thread, recorded by the first static initialiser (it runs on the
// console's main thread, as the entry does).
OSThread* sMainThread = OSGetCurrentThread();
} // namespace

void idleCheck() {
    pollControls();
    // The load manager and the slot table belong to the main thread; the
    // loading threads that also present frames leave them alone.
    if (OSGetCurrentThread() != sMainThread) return;
    if (gAsyncLoadManager) gAsyncLoadManager->process();
    processWiiThreads();
}

// --- the entry -------------------------------------------------------------------------

int32_t gcStartTime;
int gLargestAvailableMemoryBlockAtProgramStartup;
int gLargestAvailableMemoryBlockAtProgramStartupMem2;
int argc;
char* argv[256];
bool mainProgramStarted;
bool gIsStaticDataValid;
volatile uint8_t shouldPowerOff;
uint32_t gResetCode;

namespace {
void noSound() {}
} // namespace

void (*killSoundHook)() = noSound;

namespace {
void resetCallback() {} // the reset button is polled instead
void powerCallback() {
    shouldPowerOff = 1;
}
} // namespace

int consoleMain(int, char**) {
    gProgramEntry.registerHandlers();
    gIsStaticDataValid = true;
    OSReport("Starting up the application...\n");
    gcStartTime = getTime();
    gLargestAvailableMemoryBlockAtProgramStartup = getLargestAvailableMemoryBlock(32768);
    gLargestAvailableMemoryBlockAtProgramStartupMem2 = getLargestAvailableMemoryBlockOnMem2(32768);
    OSInit();
    DVDInit();
    // The core's file streams read the disc with the drive's error screens.
    discReadHook = errorCheckDVDRead;
    VIInit();
    gProgramEntry.setupScreen();
    gRandomNumber = getTime();
    OSSetResetCallback(resetCallback);
    OSSetPowerCallback(powerCallback);
    argc = 0;
    mainProgramStarted = true;
    const int result = gProgramEntry.mainProgram(0, argv);
    gIsStaticDataValid = false;
    return result;
}

int32_t getTime() {
    constexpr uint64_t kDivisor = OS_BUS_CLOCK / 4 / 1180000; // 51
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(OSGetTime()) / kDivisor));
}

// --- reset and power -------------------------------------------------------------------

CSaveShouldNotHitDisk::CSaveShouldNotHitDisk() : saved(gShouldNotHitTheDisk) {
    gShouldNotHitTheDisk = 0;
}
CSaveShouldNotHitDisk::~CSaveShouldNotHitDisk() {
    gShouldNotHitTheDisk = saved;
}

namespace {

void blankVideo() {
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
}

volatile bool sDiscCheckDone;
volatile bool sDiscPresent;
DVDCommandBlock sDiscCheckBlock;

void discCheckCallback(s32 result, DVDCommandBlock*) {
    sDiscCheckDone = true;
    sDiscPresent = result == 1;
}

} // namespace

int checkTheDamnResetButton2() {
    const BOOL reset = OSGetResetButtonState();
    if (reset) {
        killSoundHook();
        gameCubeReset();
    }
    if (shouldPowerOff) {
        killSoundHook();
        blankVideo();
        OSShutdownSystem();
    }
    return reset;
}

void checkTheDamnResetButton() {}

void gameCubeReset() {
    for (int channel = 0; channel < 8; ++channel) gForceFeedback->toggle(channel, 0, 0, 0);
    sDiscCheckDone = false;
    sDiscPresent = false;
    DVDCheckDiskAsync(&sDiscCheckBlock, discCheckCallback);
    blankVideo();
    PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
    while (!sDiscCheckDone) sleepThread(0.1);
    if (!sDiscPresent) gResetCode = 0;
    OSRestart(gResetCode);
}

void wiiPowerOff() {
    killSoundHook();
    blankVideo();
    OSShutdownSystem();
}

// --- calendar -------------------------------------------------------------------

void getDateTime(tm* out) {
    OSCalendarTime ct;
    OSTicksToCalendarTime(OSGetTime(), &ct);
    std::memset(out, 0, sizeof *out);
    out->tm_sec = ct.sec;
    out->tm_min = ct.min;
    out->tm_hour = ct.hour;
    out->tm_mday = ct.mday;
    out->tm_mon = ct.mon;
    out->tm_year = ct.year - 1900;
    out->tm_wday = ct.wday;
    out->tm_yday = ct.yday;
    out->tm_isdst = 0;
}
