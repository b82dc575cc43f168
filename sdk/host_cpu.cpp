// The one simulated CPU: engine threads are host threads, but only the holder of
// the token runs. Threads, mutexes, semaphores, alarms, interrupt masking and
// the clock of the OS library are built on it.
//
// Rules, as the console has them:
//  - the highest-priority ready thread runs (0 highest); within a priority,
//    first come first served;
//  - a thread runs until it blocks, or until an SDK call finds a higher-priority
//    thread ready (every SDK call is a preemption point);
//  - interrupt-level callbacks are events on a timeline, delivered on the running
//    thread at an SDK call boundary while its interrupts are enabled, or by the
//    scheduler when every thread is blocked;
//  - virtual time moves only by events: when every thread is blocked it jumps to
//    the next event, and polls of the clock advance it by a small quantum that
//    grows while the polling goes on.

#include "sdk/host_cpu.h"
#include "sdk/host_input.h"
#include "sdk/host.h"

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 kThreadMagic = 0x54485244u;  // "THRD"
constexpr u32 kOutsideMagic = 0x4F555453u; // "OUTS": a host thread outside the simulation
constexpr int kMaxThreads = 64;            // live engine threads, the main thread included
constexpr int kMaxHostThreads = 64;
constexpr int kMainPriority = 16;

// Host stacks: 1 MiB slots in a fixed region above the largest MEM2 arena, out
// of reach of the C library's heap, so every stack address fits in 31 bits.
// The last slot is the main thread's.
constexpr uintptr_t kStackRegion = 0x60000000u;
constexpr u32 kStackSlotSize = 1u << 20;
constexpr int kStackSlots = 64;
constexpr int kMainStackSlot = kStackSlots - 1;
static_assert(kStackRegion >= host::kMem2Base &&
              kStackRegion + kStackSlots * kStackSlotSize <= host::kFixedRegionEnd);

// Polling quantum of virtual time: starts near a microsecond, doubles while the
// clock is polled without any event in between, up to a millisecond.
constexpr OSTime kQuantumStart = 64;
constexpr OSTime kQuantumCap = OS_TIMER_CLOCK / 1000;

} // namespace

struct HostThread {
    pthread_t tid;
    pthread_cond_t cv;
    OSThread* os;
    int used;
    int exited;    // its start routine has given the token up for the last time
    int stackSlot; // -1: none
    OSAlarm sleepAlarm;
    char name[16];
};

namespace host::quiet {
__thread OSThread* tCurrent;
std::atomic<OSThread*> sQuietThread;
} // namespace host::quiet

namespace {

pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
bool sStarted;
OSThread sDefaultThread;
HostThread sHosts[kMaxHostThreads];
OSThread* sThreads[kMaxThreads];
int sThreadCount;
OSThread* sRunning; // the token holder
OSAlarm* sTimeline; // sorted by fire time, then by order of setting
OSTime sNow;
OSTime sQuantum = kQuantumStart;
int sInterruptDepth;
u64 sSeq;
int sThreadNames;
bool sRealTime;
OSTime sRealBase; // time-base value at the real-time origin
timespec sRealOrigin;
bool sStackSlotMapped[kStackSlots];
bool sStackSlotUsed[kStackSlots];
using host::quiet::tCurrent;
// A host thread that is not an engine thread (a tool's or fuzzer's worker) has
// an identity of its own, so the engine's mutexes keep such threads apart. It
// never holds the token: where it meets an engine thread over a mutex, the two
// wait for each other on sOutsideWake, a host condition.
thread_local OSThread tOutside;
pthread_cond_t sOutsideWake = PTHREAD_COND_INITIALIZER;
std::atomic<int> sOutsideWaiters;

// The quiet fast path of preemption points. When a section of an engine thread
// under sLock ends with its preemption point empty (no event due, no better
// thread ready) it names that thread in sQuietThread as it lets the lock go;
// every other release of sLock (a section's end, or the release before an
// interrupt-level callback runs) clears it. While it stays set nothing that
// could fill a preemption point has happened (virtual time, the timeline,
// threads' states and priorities change only under sLock), so that thread's
// next boundaries and mutex calls may skip sLock and still keep every
// preemption point. Mutex owners are then claimed and released atomically.
//
// Two facts of the section that filed the thread go with it, for the calls
// that read them without the lock: the virtual time it ended at, and whether
// an event was already due then, held back only by the thread's interrupt mask
// (an unmasking must deliver it). A thread's own mask is read and written only
// by that thread, so masking never takes the lock and never ends quiet: a
// masked preemption point only delivers less.
using host::quiet::sQuietThread;
// The thread the section under sLock found quiet, named in sQuietThread when
// the section lets the lock go.
OSThread* sQuietAtRelease;
std::atomic<OSTime> sQuietNow;
std::atomic<bool> sQuietHeld;
// Engine threads blocked in OSLockMutex: while there are any, every unlock
// takes sLock to hand its mutex over.
std::atomic<int> sEngineMutexWaiters;

// Every release of sLock goes through here: what the section did may fill a
// preemption point, unless the section found its thread quiet at its end.
void releaseQuietLocked() {
    sQuietThread.store(sQuietAtRelease, std::memory_order_release);
    sQuietAtRelease = nullptr;
}

class Guard {
public:
    Guard() { pthread_mutex_lock(&sLock); }
    ~Guard() {
        releaseQuietLocked();
        pthread_mutex_unlock(&sLock);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Unlocks for the life of the scope (around engine callbacks). What the section
// changed before is no longer quiet for the callback, nor is the callback.
class Unguard {
public:
    Unguard() {
        sQuietAtRelease = nullptr;
        releaseQuietLocked();
        pthread_mutex_unlock(&sLock);
    }
    ~Unguard() { pthread_mutex_lock(&sLock); }
    Unguard(const Unguard&) = delete;
    Unguard& operator=(const Unguard&) = delete;
};

[[noreturn]] void hostFailure(const char* what) {
    pthread_mutex_unlock(&sLock);
    host::printText(stderr, "host: %s\n", what);
    host::exitProcess(host::kExitPanic, what);
}

OSThread* self() {
    if (tCurrent) return tCurrent;
    if (tOutside.magic != kOutsideMagic) {
        tOutside.magic = kOutsideMagic;
        tOutside.interruptsEnabled = 1;
    }
    return &tOutside;
}

bool isOutside(const OSThread* t) {
    return t->magic == kOutsideMagic;
}

OSTime realNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const s64 ns = (ts.tv_sec - sRealOrigin.tv_sec) * 1000000000ll + (ts.tv_nsec - sRealOrigin.tv_nsec);
    return sRealBase + ns * (OS_TIMER_CLOCK / 1000000) / 1000;
}

OSTime nowLocked() {
    if (sRealTime) sNow = realNow();
    return sNow;
}

HostThread* allocHost() {
    for (HostThread& h : sHosts) {
        if (!h.used) {
            h.used = 1;
            h.exited = 0;
            h.stackSlot = -1;
            h.os = nullptr;
            pthread_cond_init(&h.cv, nullptr);
            return &h;
        }
    }
    hostFailure("too many host threads");
}

void startLocked() {
    if (sStarted) return;
    sStarted = true;
    sRealTime = host::realTimeSetting();
    // 2000-01-01 is the time base's zero.
    sNow = static_cast<OSTime>(host::startSecondsSetting()) * OS_TIMER_CLOCK;
    sRealBase = sNow;
    clock_gettime(CLOCK_MONOTONIC, &sRealOrigin);

    // The host thread that starts the simulated CPU is its default thread.
    tCurrent = &sDefaultThread;
    OSThread& t = sDefaultThread;
    t.magic = kThreadMagic;
    t.state = OS_THREAD_STATE_RUNNING;
    t.priority = kMainPriority;
    t.interruptsEnabled = 1;
    HostThread* h = allocHost();
    h->tid = pthread_self();
    h->os = &t;
    std::snprintf(h->name, sizeof h->name, "main");
    t.host = h;
    sThreads[sThreadCount++] = &t;
    sRunning = &t;
}

// --- the timeline ------------------------------------------------------------

void timelineRemove(OSAlarm* alarm) {
    for (OSAlarm** p = &sTimeline; *p; p = &(*p)->next) {
        if (*p == alarm) {
            *p = alarm->next;
            break;
        }
    }
    alarm->next = nullptr;
    alarm->armed = 0;
}

void timelineInsert(OSAlarm* alarm) {
    alarm->seq = ++sSeq;
    alarm->armed = 1;
    OSAlarm** p = &sTimeline;
    while (*p && ((*p)->fire < alarm->fire || ((*p)->fire == alarm->fire && (*p)->seq < alarm->seq)))
        p = &(*p)->next;
    alarm->next = *p;
    *p = alarm;
}

// Runs every alarm that is due, each with the lock released.
void deliverDue() {
    while (sTimeline && sTimeline->fire <= nowLocked()) {
        OSAlarm* a = sTimeline;
        sTimeline = a->next;
        a->next = nullptr;
        a->armed = 0;
        if (a->period > 0) {
            a->fire += a->period;
            timelineInsert(a);
        }
        OSAlarmHandler handler = a->handler;
        if (!handler) continue;
        sInterruptDepth++;
        {
            Unguard u;
            handler(a, nullptr);
        }
        sInterruptDepth--;
    }
}

// --- scheduling --------------------------------------------------------------

bool isReady(const OSThread* t) {
    return t->state == OS_THREAD_STATE_READY && t->suspend <= 0;
}

OSThread* pickReady() {
    OSThread* best = nullptr;
    for (int i = 0; i < sThreadCount; ++i) {
        OSThread* t = sThreads[i];
        if (!isReady(t)) continue;
        if (!best || t->priority < best->priority ||
            (t->priority == best->priority && t->readySeq < best->readySeq))
            best = t;
    }
    return best;
}

void makeReady(OSThread* t) {
    t->state = OS_THREAD_STATE_READY;
    t->waitObject = nullptr;
    t->readySeq = ++sSeq;
}

void waitForToken(OSThread* t) {
    while (sRunning != t) pthread_cond_wait(&t->host->cv, &sLock);
}

// The running thread `me` has stopped running (it waits, yields, was preempted
// or ends). Finds the next thread to run, moving time on while every thread is
// blocked, and hands it the token. Returns once `me` holds the token again, or
// at once when `me` has ended.
void switchAway(OSThread* me) {
    OSThread* next;
    for (;;) {
        next = pickReady();
        if (next) break;
        if (!sTimeline) hostFailure("deadlock: every thread is blocked and nothing is on the timeline");
        if (sRealTime) {
            const OSTime wait = sTimeline->fire - realNow();
            if (wait > 0) {
                Unguard u;
                timespec ts{static_cast<time_t>(wait / OS_TIMER_CLOCK),
                            static_cast<long>((wait % OS_TIMER_CLOCK) * 1000000000ll / OS_TIMER_CLOCK)};
                nanosleep(&ts, nullptr);
            }
        } else if (sTimeline->fire > sNow) {
            sNow = sTimeline->fire;
        }
        sQuantum = kQuantumStart;
        deliverDue();
    }
    next->state = OS_THREAD_STATE_RUNNING;
    if (next == me) return;
    sRunning = next;
    pthread_cond_signal(&next->host->cv);
    if (me->state == 0) return; // ended: never runs again
    waitForToken(me);
}

// Returns true when the running thread found nothing to do here: no event due
// and no better thread ready.
bool boundaryLocked() {
    if (sInterruptDepth > 0) return false;
    OSThread* me = self();
    if (sRunning != me) return false; // a host thread outside the simulation
    const bool due = me->interruptsEnabled && sTimeline && sTimeline->fire <= nowLocked();
    if (due) deliverDue();
    OSThread* best = pickReady();
    if (best && best->priority < me->priority) {
        me->state = OS_THREAD_STATE_READY; // keeps its place at the head of its priority
        switchAway(me);
        return false;
    }
    return !due;
}

// Called at the end of a boundary's or mutex call's section whose preemption
// point was empty.
void markQuietLocked(OSThread* me) {
    if (sRealTime) return; // the clock moves by itself
    sQuietAtRelease = me;
    sQuietNow.store(sNow, std::memory_order_relaxed);
    sQuietHeld.store(sTimeline && sTimeline->fire <= sNow, std::memory_order_relaxed);
}

// A section that ends with a boundary: when it found nothing to do, the
// running thread is quiet from here.
void boundaryEndLocked() {
    if (boundaryLocked()) markQuietLocked(self());
}

// True when the calling engine thread's preemption point is still empty.
bool quietFor(const OSThread* me) {
    return me && sQuietThread.load(std::memory_order_acquire) == me;
}

std::atomic_ref<OSThread*> ownerOf(OSMutex* mutex) {
    return std::atomic_ref<OSThread*>(mutex->owner);
}

// Takes a free mutex.
bool claim(OSMutex* mutex, OSThread* me) {
    OSThread* expected = nullptr;
    if (!ownerOf(mutex).compare_exchange_strong(expected, me)) return false;
    mutex->count = 1;
    return true;
}

// Blocks the running thread on an object until someone readies it.
void blockLocked(const void* object) {
    if (sInterruptDepth > 0) hostFailure("a blocking call was made at interrupt level");
    OSThread* me = self();
    if (isOutside(me)) hostFailure("a host thread outside the engine made a blocking call");
    me->state = OS_THREAD_STATE_WAITING;
    me->waitObject = object;
    me->readySeq = ++sSeq; // order among the waiters
    switchAway(me);
}

// The best waiter of an object: highest priority, then the earliest to wait.
OSThread* bestWaiter(const void* object) {
    OSThread* best = nullptr;
    for (int i = 0; i < sThreadCount; ++i) {
        OSThread* t = sThreads[i];
        if (t->state != OS_THREAD_STATE_WAITING || t->waitObject != object) continue;
        if (!best || t->priority < best->priority ||
            (t->priority == best->priority && t->readySeq < best->readySeq))
            best = t;
    }
    return best;
}

int wakeAllLocked(const void* object) {
    int n = 0;
    for (int i = 0; i < sThreadCount; ++i) {
        OSThread* t = sThreads[i];
        if (t->state == OS_THREAD_STATE_WAITING && t->waitObject == object) {
            makeReady(t);
            ++n;
        }
    }
    return n;
}

// --- host threads ------------------------------------------------------------

void* stackSlotBase(int slot) {
    return reinterpret_cast<void*>(kStackRegion + uintptr_t(slot) * kStackSlotSize);
}

int takeStackSlot(int wanted) {
    int slot = wanted;
    if (slot < 0) {
        for (int i = 0; i < kMainStackSlot; ++i) {
            if (!sStackSlotUsed[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) hostFailure("no free host stack");
    }
    if (!sStackSlotMapped[slot]) {
        void* want = stackSlotBase(slot);
        if (!host::mapFixed(reinterpret_cast<uintptr_t>(want), kStackSlotSize, MAP_STACK))
            hostFailure("cannot map a thread stack below 2 GB");
        mprotect(want, 4096, PROT_NONE); // guard page
        sStackSlotMapped[slot] = true;
    }
    sStackSlotUsed[slot] = true;
    return slot;
}

void removeThread(OSThread* t) {
    for (int i = 0; i < sThreadCount; ++i) {
        if (sThreads[i] == t) {
            sThreads[i] = sThreads[--sThreadCount];
            return;
        }
    }
}

// Joins an ended host thread and frees its record and stack.
void reapHost(HostThread* h) {
    if (!h || !h->used || !h->exited) return;
    pthread_join(h->tid, nullptr); // it has given the lock up for good; it only returns
    pthread_cond_destroy(&h->cv);
    if (h->stackSlot >= 0) sStackSlotUsed[h->stackSlot] = false;
    if (h->os && h->os->host == h) h->os->host = nullptr;
    h->used = 0;
}

void reapAllHosts() {
    for (HostThread& h : sHosts)
        if (h.used && h.exited) reapHost(&h);
}

// Ends the running thread with a result; called with the lock held.
void endThreadLocked(OSThread* me, void* result) {
    me->result = result;
    me->state = 0;
    me->suspend = 0;
    wakeAllLocked(me);
    removeThread(me);
    me->host->exited = 1;
    switchAway(me);
}

void* threadStart(void* arg) {
    OSThread* me = static_cast<OSThread*>(arg);
    tCurrent = me;
    void* result;
    {
        Guard g;
        waitForToken(me);
    }
    result = me->func(me->param);
    host::logEvent("thread", "%s ends", me->host->name);
    Guard g;
    endThreadLocked(me, result);
    return nullptr;
}

void* mainStart(void* arg) {
    tCurrent = &sDefaultThread;
    auto* call = static_cast<void**>(arg);
    auto entry = reinterpret_cast<int (*)(int, char**)>(call[0]);
    const int argc = static_cast<int>(reinterpret_cast<intptr_t>(call[1]));
    char** argv = static_cast<char**>(call[2]);
    {
        Guard g;
        waitForToken(&sDefaultThread);
    }
    const int rc = entry(argc, argv);
    char reason[64];
    std::snprintf(reason, sizeof reason, "main returned %d", rc);
    host::exitProcess(rc, reason);
}

} // namespace

// --- host interface ------------------------------------------------------------

namespace host {

void ensureStarted() {
    Guard g;
    startLocked();
}

void boundaryUnderLock() {
    Guard g;
    startLocked();
    boundaryEndLocked();
}

void waitOn(const void* object) {
    Guard g;
    startLocked();
    blockLocked(object);
}

int wake(const void* object) {
    Guard g;
    startLocked();
    return wakeAllLocked(object);
}

OSTime peekTime() {
    // Virtual time moves only under the lock: it still stands where the
    // section that made this thread quiet left it.
    if (quietFor(tCurrent)) return sQuietNow.load(std::memory_order_relaxed);
    Guard g;
    startLocked();
    return nowLocked();
}

bool inInterrupt() {
    Guard g;
    return sInterruptDepth > 0;
}

const char* currentThreadName() {
    // An interrupt-level callback belongs to no thread, whichever host thread
    // happens to carry it.
    if (sInterruptDepth > 0) return "interrupt";
    OSThread* t = self();
    return t->host ? t->host->name : "?";
}

bool isRealTime() {
    Guard g;
    startLocked();
    return sRealTime;
}

void setTime(OSTime now) {
    Guard g;
    startLocked();
    // Everything on the timeline keeps its distance from now.
    for (OSAlarm* a = sTimeline; a; a = a->next) a->fire += now - sNow;
    sNow = now;
    sQuantum = kQuantumStart;
}

void advanceTime(OSTime ticks) {
    Guard g;
    startLocked();
    if (sRealTime) return;
    const OSTime until = sNow + ticks;
    while (sTimeline && sTimeline->fire <= until) {
        if (sTimeline->fire > sNow) sNow = sTimeline->fire;
        deliverDue();
    }
    sNow = until;
    boundaryEndLocked();
}

void runConsoleMain(int (*entry)(int, char**), int argc, char** argv) {
    static void* call[3];
    pthread_t tid;
    loadInputTimeline(); // a bad timeline stops the run before anything starts
    {
        Guard g;
        startLocked();
        call[0] = reinterpret_cast<void*>(entry);
        call[1] = reinterpret_cast<void*>(static_cast<intptr_t>(argc));
        call[2] = argv;
        const int slot = takeStackSlot(kMainStackSlot);
        HostThread* h = sDefaultThread.host;
        h->stackSlot = slot;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, stackSlotBase(slot), kStackSlotSize);
        if (pthread_create(&tid, &attr, mainStart, call) != 0) hostFailure("cannot start the main thread");
        pthread_attr_destroy(&attr);
        h->tid = tid;
    }
    pthread_join(tid, nullptr); // the main thread ends the process itself
    exitProcess(kExitPanic, "main thread vanished");
}

} // namespace host

// --- OS: time ------------------------------------------------------------------

OSTime OSGetTime() {
    Guard g;
    startLocked();
    if (!sRealTime && sInterruptDepth == 0) {
        sNow += sQuantum;
        if (sQuantum < kQuantumCap) sQuantum *= 2;
    }
    const OSTime t = nowLocked();
    boundaryEndLocked();
    return t;
}

OSTick OSGetTick() {
    return static_cast<OSTick>(OSGetTime());
}

// --- OS: interrupts ------------------------------------------------------------

// A thread's mask is its own (only the thread reads and writes it), and masking
// is no preemption point: an engine thread masks without the lock.
BOOL OSDisableInterrupts() {
    if (OSThread* const current = tCurrent) {
        const BOOL old = current->interruptsEnabled;
        current->interruptsEnabled = 0;
        return old;
    }
    Guard g;
    startLocked();
    OSThread* me = self();
    const BOOL old = me->interruptsEnabled;
    me->interruptsEnabled = 0;
    return old;
}

BOOL OSRestoreInterrupts(BOOL level) {
    OSThread* const current = tCurrent;
    // Unmasking is a preemption point; while the thread is quiet and no event
    // waits for its mask, that point is empty.
    if (current && (!level || (quietFor(current) && !sQuietHeld.load(std::memory_order_relaxed)))) {
        const BOOL old = current->interruptsEnabled;
        current->interruptsEnabled = level ? 1 : 0;
        return old;
    }
    Guard g;
    startLocked();
    OSThread* me = self();
    const BOOL old = me->interruptsEnabled;
    me->interruptsEnabled = level ? 1 : 0;
    if (level) boundaryEndLocked();
    return old;
}

BOOL OSEnableInterrupts() {
    return OSRestoreInterrupts(TRUE);
}

// --- OS: threads ---------------------------------------------------------------

namespace {

BOOL createThreadLocked(OSThread* thread, OSThreadStartFunction func, void* param, void* stackTop,
                        u32 stackSize, s32 priority, u16 attr) {
    if (priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX || !func) return FALSE;
    if (thread->magic == kThreadMagic && thread->host) {
        if (thread->state != 0) return FALSE; // still alive
        reapHost(thread->host);
    }
    if (sThreadCount >= kMaxThreads) return FALSE;
    reapAllHosts();
    std::memset(thread, 0, sizeof *thread);
    thread->magic = kThreadMagic;
    thread->state = OS_THREAD_STATE_READY;
    thread->attr = attr;
    thread->suspend = 1;
    thread->priority = priority;
    thread->interruptsEnabled = 1;
    thread->func = func;
    thread->param = param;
    thread->stackTop = static_cast<u8*>(stackTop);
    thread->stackSize = stackSize;
    HostThread* h = allocHost();
    h->os = thread;
    std::snprintf(h->name, sizeof h->name, "thread%d", ++sThreadNames);
    thread->host = h;
    // Host code needs more stack than the console's; every thread gets a
    // 1 MiB host slot below 2 GB whatever the engine gave it.
    h->stackSlot = takeStackSlot(-1);
    pthread_attr_t pattr;
    pthread_attr_init(&pattr);
    pthread_attr_setstack(&pattr, stackSlotBase(h->stackSlot), kStackSlotSize);
    const int rc = pthread_create(&h->tid, &pattr, threadStart, thread);
    pthread_attr_destroy(&pattr);
    if (rc != 0) {
        sStackSlotUsed[h->stackSlot] = false;
        h->used = 0;
        thread->magic = 0;
        thread->host = nullptr;
        return FALSE;
    }
    sThreads[sThreadCount++] = thread;
    return TRUE;
}

} // namespace

BOOL OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stackTop, u32 stackSize,
                    s32 priority, u16 attr) {
    char name[sizeof HostThread::name];
    {
        Guard g;
        startLocked();
        if (!createThreadLocked(thread, func, param, stackTop, stackSize, priority, attr)) return FALSE;
        std::memcpy(name, thread->host->name, sizeof name);
    }
    // Threads are named in the order they are made; the line says which is which.
    host::logEvent("thread", "%s made by %s, priority %d", name, host::currentThreadName(),
                   static_cast<int>(priority));
    return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
    Guard g;
    startLocked();
    const s32 old = thread->suspend;
    if (old > 0 && --thread->suspend == 0 && thread->state == OS_THREAD_STATE_READY)
        thread->readySeq = ++sSeq;
    boundaryEndLocked();
    return old;
}

s32 OSSuspendThread(OSThread* thread) {
    Guard g;
    startLocked();
    const s32 old = thread->suspend++;
    if (thread == self() && old == 0 && sInterruptDepth == 0) {
        thread->state = OS_THREAD_STATE_READY;
        switchAway(thread);
    }
    return old;
}

OSThread* OSGetCurrentThread() {
    Guard g;
    startLocked();
    return self();
}

BOOL OSIsThreadTerminated(OSThread* thread) {
    Guard g;
    startLocked();
    if (thread->magic != kThreadMagic) return TRUE;
    if (thread->state != 0) return FALSE;
    reapHost(thread->host); // its host thread is gone before anyone reuses the stack
    return TRUE;
}

BOOL OSIsThreadSuspended(OSThread* thread) {
    Guard g;
    return thread->suspend > 0;
}

s32 OSCheckActiveThreads() {
    Guard g;
    startLocked();
    reapAllHosts();
    boundaryEndLocked();
    return sThreadCount;
}

BOOL OSJoinThread(OSThread* thread, void** result) {
    Guard g;
    startLocked();
    if (thread->magic != kThreadMagic) return FALSE;
    if (thread->state != 0) {
        if (thread->attr & OS_THREAD_ATTR_DETACH) return FALSE;
        blockLocked(thread);
    }
    reapHost(thread->host);
    if (result) *result = thread->result;
    return TRUE;
}

void OSDetachThread(OSThread* thread) {
    Guard g;
    thread->attr |= OS_THREAD_ATTR_DETACH;
}

void OSExitThread(void* result) {
    OSThread* me = self();
    if (me == &sDefaultThread) host::exitProcess(0, "main thread exited");
    if (!isOutside(me)) host::logEvent("thread", "%s ends", me->host->name);
    {
        Guard g;
        endThreadLocked(me, result);
    }
    pthread_exit(nullptr);
}

void OSYieldThread() {
    Guard g;
    startLocked();
    OSThread* me = self();
    if (sInterruptDepth > 0 || isOutside(me)) return;
    me->state = OS_THREAD_STATE_READY;
    me->readySeq = ++sSeq;
    switchAway(me);
}

namespace {
void wakeSleeper(OSAlarm* alarm, OSContext*) {
    Guard g;
    auto* t = static_cast<OSThread*>(alarm->userData);
    if (t->state == OS_THREAD_STATE_WAITING && t->waitObject == alarm) makeReady(t);
}
} // namespace

void OSSleepTicks(OSTime ticks) {
    if (ticks <= 0) {
        OSYieldThread();
        return;
    }
    Guard g;
    startLocked();
    OSThread* me = self();
    if (isOutside(me)) hostFailure("a host thread outside the engine made a blocking call");
    OSAlarm* a = &me->host->sleepAlarm;
    if (a->armed) timelineRemove(a);
    a->handler = wakeSleeper;
    a->userData = me;
    a->period = 0;
    a->fire = nowLocked() + ticks;
    timelineInsert(a);
    blockLocked(a);
}

BOOL OSSetThreadPriority(OSThread* thread, s32 priority) {
    Guard g;
    startLocked();
    if (priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return FALSE;
    thread->priority = priority;
    boundaryEndLocked();
    return TRUE;
}

s32 OSGetThreadPriority(OSThread* thread) {
    Guard g;
    return thread->priority;
}

// --- OS: mutexes and semaphores --------------------------------------------------

void OSInitMutex(OSMutex* mutex) {
    mutex->owner = nullptr;
    mutex->count = 0;
}

void OSLockMutex(OSMutex* mutex) {
    OSThread* const current = tCurrent;
    if (quietFor(current)) {
        if (ownerOf(mutex).load(std::memory_order_relaxed) == current) {
            mutex->count++;
            return;
        }
        if (claim(mutex, current)) return;
    }
    Guard g;
    startLocked();
    const bool quiet = boundaryLocked();
    OSThread* me = self();
    if (ownerOf(mutex).load(std::memory_order_relaxed) == me) {
        mutex->count++;
    } else if (claim(mutex, me)) {
        if (quiet) markQuietLocked(me);
    } else if (isOutside(me) || isOutside(ownerOf(mutex).load(std::memory_order_relaxed))) {
        // Taken on the host: an outside owner is never waited for on the
        // simulated CPU, and an outside thread never blocks on it.
        sOutsideWaiters.fetch_add(1);
        while (!claim(mutex, me)) pthread_cond_wait(&sOutsideWake, &sLock);
        sOutsideWaiters.fetch_sub(1);
    } else {
        sEngineMutexWaiters.fetch_add(1, std::memory_order_relaxed);
        blockLocked(mutex); // the unlocker hands the mutex over before readying us
        sEngineMutexWaiters.fetch_sub(1, std::memory_order_relaxed);
    }
}

BOOL OSTryLockMutex(OSMutex* mutex) {
    Guard g;
    startLocked();
    OSThread* me = self();
    if (ownerOf(mutex).load(std::memory_order_relaxed) == me) {
        mutex->count++;
        return TRUE;
    }
    return claim(mutex, me) ? TRUE : FALSE;
}

void OSUnlockMutex(OSMutex* mutex) {
    OSThread* const current = tCurrent;
    if (current && ownerOf(mutex).load(std::memory_order_relaxed) == current) {
        if (mutex->count > 1) {
            --mutex->count;
            return;
        }
        if (sEngineMutexWaiters.load(std::memory_order_relaxed) == 0 && quietFor(current)) {
            mutex->count = 0;
            ownerOf(mutex).store(nullptr); // before the waiters are read: one of the two sees the other
            if (sOutsideWaiters.load() != 0) {
                Guard g;
                pthread_cond_broadcast(&sOutsideWake);
            }
            return;
        }
    }
    Guard g;
    startLocked();
    if (ownerOf(mutex).load(std::memory_order_relaxed) != self()) return;
    if (--mutex->count > 0) return;
    OSThread* w = bestWaiter(mutex);
    if (w) {
        mutex->count = 1;
        ownerOf(mutex).store(w, std::memory_order_release);
        makeReady(w);
    } else {
        mutex->count = 0;
        ownerOf(mutex).store(nullptr);
        if (sOutsideWaiters.load() != 0) pthread_cond_broadcast(&sOutsideWake);
    }
    boundaryEndLocked();
}

void OSInitSemaphore(OSSemaphore* semaphore, s32 count) {
    semaphore->count = count;
}

s32 OSWaitSemaphore(OSSemaphore* semaphore) {
    Guard g;
    startLocked();
    const bool quiet = boundaryLocked();
    const s32 old = semaphore->count;
    if (semaphore->count > 0) {
        semaphore->count--;
        if (quiet) markQuietLocked(self());
    } else {
        blockLocked(semaphore); // the signaller hands its unit straight to us
    }
    return old;
}

s32 OSTryWaitSemaphore(OSSemaphore* semaphore) {
    Guard g;
    const s32 old = semaphore->count;
    if (old > 0) semaphore->count--;
    return old;
}

s32 OSSignalSemaphore(OSSemaphore* semaphore) {
    Guard g;
    startLocked();
    const s32 old = semaphore->count;
    if (OSThread* w = bestWaiter(semaphore))
        makeReady(w);
    else
        semaphore->count++;
    boundaryEndLocked();
    return old;
}

s32 OSGetSemaphoreCount(OSSemaphore* semaphore) {
    Guard g;
    return semaphore->count;
}

// --- OS: alarms ------------------------------------------------------------------

void OSCreateAlarm(OSAlarm* alarm) {
    std::memset(alarm, 0, sizeof *alarm);
}

// True when setting the one-shot alarm again to go off at `fire` with
// `handler` would leave the timeline as it stands: it is armed to go off then
// with that handler, and no alarm due at the same time follows it (set again,
// it would go behind those). Read without the CPU's lock by a quiet thread,
// as OSCancelAlarm reads whether an alarm is armed: only a section under the
// lock changes the timeline, and its end would have ended the quiet.
bool setAgainKeepsPlace(OSAlarm* alarm, OSTime fire, OSAlarmHandler handler) {
    constexpr auto kRelaxed = std::memory_order_relaxed;
    if (!std::atomic_ref<s32>(alarm->armed).load(kRelaxed) ||
        std::atomic_ref<OSAlarmHandler>(alarm->handler).load(kRelaxed) != handler ||
        std::atomic_ref<OSTime>(alarm->period).load(kRelaxed) != 0 ||
        std::atomic_ref<OSTime>(alarm->fire).load(kRelaxed) != fire)
        return false;
    OSAlarm* const next = std::atomic_ref<OSAlarm*>(alarm->next).load(kRelaxed);
    return !next || std::atomic_ref<OSTime>(next->fire).load(kRelaxed) > fire;
}

void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler) {
    // An alarm set again, while nothing has happened, to what it is set to
    // (as a processor moved on by each flush is) is left as it is: taken off
    // the timeline and put back, it would take the same place, and the
    // preemption point is empty. (A thread is quiet only on virtual time,
    // which stands where the quiet began.)
    if (quietFor(tCurrent) &&
        setAgainKeepsPlace(alarm, sQuietNow.load(std::memory_order_relaxed) + (tick > 0 ? tick : 0), handler))
        return;
    Guard g;
    startLocked();
    if (alarm->armed) timelineRemove(alarm);
    alarm->handler = handler;
    alarm->period = 0;
    alarm->fire = nowLocked() + (tick > 0 ? tick : 0);
    timelineInsert(alarm);
    boundaryEndLocked();
}

void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler) {
    Guard g;
    startLocked();
    if (alarm->armed) timelineRemove(alarm);
    alarm->handler = handler;
    alarm->period = period > 0 ? period : 1;
    alarm->start = start;
    const OSTime now = nowLocked();
    OSTime fire = start;
    if (fire < now) fire += ((now - start) / alarm->period + 1) * alarm->period;
    alarm->fire = fire;
    timelineInsert(alarm);
    boundaryEndLocked();
}

void OSCancelAlarm(OSAlarm* alarm) {
    OSThread* const current = tCurrent;
    // An alarm off the timeline stays off it while nothing has happened.
    if (quietFor(current) && !std::atomic_ref<s32>(alarm->armed).load(std::memory_order_relaxed)) return;
    Guard g;
    // Taking an alarm off the timeline fills no preemption point.
    const bool quiet = quietFor(current);
    if (alarm->armed) timelineRemove(alarm);
    if (quiet) markQuietLocked(current);
}

void OSSetAlarmUserData(OSAlarm* alarm, void* data) {
    alarm->userData = data;
}
void* OSGetAlarmUserData(const OSAlarm* alarm) {
    return alarm->userData;
}
