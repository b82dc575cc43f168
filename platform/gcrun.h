// The program's foot on the console: the arenas handed to the engine heaps, the
// entry, the thread pool, mutexes, sleeps, the engine clock, the reset and power
// buttons, the console language and the calendar.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/dosio.h"
#include "core/newmsg.h"
#include "core/qelheap.h"
#include "sdk/os.h"

// Built first of all static objects: hands both arenas to the engine heaps.
class CMemInit {
public:
    CMemInit();
};

int getLargestAvailableMemoryBlockOnMem2(int minimum);

// --- threads --------------------------------------------------------------------

// Priority classes, lowest first. A thread is created in a wide band of console
// priorities and later moved within a narrow band around the main thread's 16.
enum EThreadPriority : int32_t {
    eThreadPriorityLow = 0,
    eThreadPriorityNormal = 1,
    eThreadPriorityHigh = 2,
    eThreadPriorityHighest = 3,
};

// The start record of a thread; callers zero it before filling it in.
struct SCreateThreadInfo {
    int (*function)(void*);
    void* argument;
    int32_t stackSize; // 0 or less: 16,384
    EThreadPriority priority;
};

// One slot of the pool; the control block comes first, so the record's address
// is the thread's.
struct SThreadData {
    OSThread thread;
    void* stack;                    // null: the slot is free
    const SCreateThreadInfo* start; // set until the new thread has read it
    SThreadData() : thread(), stack(nullptr), start(nullptr) {}
};

constexpr int kMaxThreads = 8;
extern SThreadData threadList[kMaxThreads];

int getWiiPriority(EThreadPriority priority);
void* createThread(const SCreateThreadInfo& info);
void* createThread(int (*function)(void*), void* argument);
void setThreadPriority(void* thread, EThreadPriority priority);
void processWiiThreads();

void* createMutex();
int lockMutex(void* mutex);
void unlockMutex(void* mutex);
void* getCurrentThread();
void sleepThread(double seconds);
void idleCheck();

// --- start-up state -----------------------------------------------------------

int consoleMain(int argc, char** argv); // the program's entry

// What the entry runs, given by the game (game/game_main.cpp): first the
// registration of the handlers the subsystems give the ones below them, then,
// once the console is up, the screen and graphics back-end set-up and the main
// program.
struct SProgramEntry {
    void (*registerHandlers)();
    int (*setupScreen)();
    int (*mainProgram)(int argc, char** argv);
};
extern const SProgramEntry gProgramEntry;

// Stops every sound at once before a reset or a power-off; the sound engine's,
// registered at start-up (nothing before that).
extern void (*killSoundHook)();

extern int32_t gcStartTime;
extern int gLargestAvailableMemoryBlockAtProgramStartup;
extern int gLargestAvailableMemoryBlockAtProgramStartupMem2;
extern int argc;
extern char* argv[256];
extern bool mainProgramStarted;
extern bool gIsStaticDataValid;

// The engine clock: the time base divided by (bus clock / 4 / 1,180,000). With
// the integer divisor (51) a unit is about 0.8395 microseconds, so the clock
// counts about 1,191,176 units a second. It wraps; take differences only, as
// uint32_t, then cast.
int32_t getTime();

// --- reset, power and the disc flag ---------------------------------------------

extern volatile uint8_t shouldPowerOff;
extern uint32_t gResetCode;

// Lifts gShouldNotHitTheDisk for its scope.
class CSaveShouldNotHitDisk {
public:
    CSaveShouldNotHitDisk();
    ~CSaveShouldNotHitDisk();
    CSaveShouldNotHitDisk(const CSaveShouldNotHitDisk&) = delete;
    CSaveShouldNotHitDisk& operator=(const CSaveShouldNotHitDisk&) = delete;

private:
    uint8_t saved;
};

int checkTheDamnResetButton2();
void checkTheDamnResetButton();
[[noreturn]] void gameCubeReset();
[[noreturn]] void wiiPowerOff();

void getDateTime(tm* out);
