// The simulated CPU: strict priorities, first come first served, mutexes,
// semaphores, alarms, interrupt masking, virtual time and the calendar.

#include <gtest/gtest.h>

#include "sdk/gx.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"
#include "sdk/os.h"
#include "tests/support/test_dirs.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace sdk_cpu_test {
namespace {

constexpr u32 kStackSize = 16384;
alignas(32) u8 gStacks[4][kStackSize];

// Records the order in which things happen.
std::string gTrace;

struct Runner {
    OSThread thread;
    const char* name;
    OSMutex* mutex = nullptr;
    OSSemaphore* semaphore = nullptr;
};

void* traceOnce(void* arg) {
    gTrace += static_cast<Runner*>(arg)->name;
    return arg;
}

void start(Runner& r, int stack, s32 priority, void* (*func)(void*) = traceOnce) {
    ASSERT_TRUE(OSCreateThread(&r.thread, func, &r, gStacks[stack] + kStackSize, kStackSize, priority, 0));
    OSResumeThread(&r.thread);
}

void joinAll(std::initializer_list<Runner*> runners) {
    for (Runner* r : runners) EXPECT_TRUE(OSJoinThread(&r->thread, nullptr));
}

TEST(Scheduler, HigherPriorityPreemptsAtOnceLowerWaitsForABlock) {
    gTrace.clear();
    Runner high{{}, "H"}, low{{}, "L"};
    start(low, 0, 20);
    EXPECT_EQ(gTrace, "") << "lower priority does not run while main is ready";
    start(high, 1, 10);
    EXPECT_EQ(gTrace, "H") << "resume hands the CPU to the higher priority";
    void* result = nullptr;
    EXPECT_TRUE(OSJoinThread(&low.thread, &result)); // main blocks: L runs
    EXPECT_EQ(gTrace, "HL");
    EXPECT_EQ(result, &low);
    EXPECT_TRUE(OSIsThreadTerminated(&high.thread));
    joinAll({&high});
}

TEST(Scheduler, FirstComeFirstServedWithinAPriority) {
    gTrace.clear();
    Runner a{{}, "a"}, b{{}, "b"}, c{{}, "c"};
    start(b, 0, 16);
    start(a, 1, 16);
    start(c, 2, 16);
    OSYieldThread(); // main goes to the back of its priority
    EXPECT_EQ(gTrace, "bac");
    joinAll({&a, &b, &c});
}

void* lockAndTrace(void* arg) {
    auto* r = static_cast<Runner*>(arg);
    OSLockMutex(r->mutex);
    gTrace += r->name;
    OSUnlockMutex(r->mutex);
    return nullptr;
}

TEST(Scheduler, MutexIsRecursiveAndGoesToTheBestWaiter) {
    gTrace.clear();
    OSMutex m;
    OSInitMutex(&m);
    OSLockMutex(&m);
    OSLockMutex(&m);
    Runner low{{}, "l", &m}, high{{}, "h", &m}, early{{}, "e", &m};
    start(early, 0, 12, lockAndTrace); // waits first
    start(low, 1, 14, lockAndTrace);
    start(high, 2, 12, lockAndTrace); // same priority as early, waits later
    EXPECT_EQ(gTrace, "");
    OSUnlockMutex(&m);
    EXPECT_EQ(gTrace, "") << "still held once";
    EXPECT_FALSE(OSTryLockMutex(&m) == FALSE) << "the owner may lock again";
    OSUnlockMutex(&m);
    OSUnlockMutex(&m);
    EXPECT_EQ(gTrace, "ehl");
    joinAll({&low, &high, &early});
}

// Host threads outside the engine each count as themselves: an engine mutex
// keeps them apart from each other and from the engine's own threads.
TEST(Scheduler, OutsideHostThreadsAreKeptApartByMutexes) {
    OSMutex m;
    OSInitMutex(&m);
    int counter = 0; // guarded by m
    auto work = [&m, &counter] {
        for (int i = 0; i < 20000; ++i) {
            OSLockMutex(&m);
            const int seen = counter;
            sched_yield();
            counter = seen + 1;
            OSUnlockMutex(&m);
        }
    };
    OSLockMutex(&m); // the engine's main thread holds it first
    std::thread a(work), b(work);
    usleep(20000);
    EXPECT_EQ(counter, 0) << "the outside threads wait for the engine's thread";
    OSUnlockMutex(&m);
    a.join();
    b.join();
    OSLockMutex(&m);
    EXPECT_EQ(counter, 40000);
    OSUnlockMutex(&m);
}

void* waitAndTrace(void* arg) {
    auto* r = static_cast<Runner*>(arg);
    OSWaitSemaphore(r->semaphore);
    gTrace += r->name;
    return nullptr;
}

// A free mutex is taken without the CPU's lock while nothing has happened since
// the last preemption point found nothing to do; a thread readied from outside
// the engine in between still takes the CPU at the very next mutex call.
TEST(Scheduler, AnUncontendedMutexCallIsStillAPreemptionPoint) {
    gTrace.clear();
    OSMutex m;
    OSInitMutex(&m);
    OSSemaphore s;
    OSInitSemaphore(&s, 0);
    Runner high{{}, "H", nullptr, &s};
    start(high, 0, 10, waitAndTrace);
    for (int i = 0; i < 3; ++i) {
        OSLockMutex(&m);
        OSUnlockMutex(&m);
    }
    std::thread outside([&s] { OSSignalSemaphore(&s); });
    outside.join();
    EXPECT_EQ(gTrace, "") << "nothing runs H before main's next SDK call";
    OSLockMutex(&m);
    EXPECT_EQ(gTrace, "H") << "the lock handed the CPU to the readied thread first";
    OSUnlockMutex(&m);
    joinAll({&high});
}

void traceAlarm(OSAlarm*, OSContext*) {
    gTrace += 'A';
}

// A GX command's preemption point, a vertex call's inside a draw (which
// takes a way of its own), an uncontended mutex and an unmasking skip the
// CPU's lock while nothing has happened since the last preemption point found
// nothing to do (masking, which is none, keeps it so). Whatever an outside
// thread does in between (ready a better thread, arm an alarm that is due at
// once) still happens at the very next of them, as it would through the lock.
TEST(Scheduler, AQuietCallIsStillAPreemptionPoint) {
    OSSemaphore s;
    OSInitSemaphore(&s, 0);
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSMutex m;
    OSInitMutex(&m);
    const struct {
        const char* what;
        void (*outside)(OSSemaphore*, OSAlarm*);
        const char* expected;
    } events[] = {
        {"a better thread readied", [](OSSemaphore* sem, OSAlarm*) { OSSignalSemaphore(sem); }, "H"},
        {"an alarm due at once", [](OSSemaphore*, OSAlarm* a) { OSSetAlarm(a, 0, traceAlarm); }, "A"},
    };
    const struct {
        const char* what;
        void (*before)(OSMutex*, BOOL*); // quiet calls, then the outside thread acts
        void (*next)(OSMutex*, BOOL);    // the preemption point
        void (*after)() = nullptr;       // what the row still owes once it is checked
    } calls[] = {
        {"a GX command",
         [](OSMutex*, BOOL*) {
             for (int i = 0; i < 3; ++i) GXSetCullMode(GX_CULL_NONE);
         },
         [](OSMutex*, BOOL) { GXSetCullMode(GX_CULL_BACK); }},
        // Neither the draw's first vertex nor its last: the middle one is
        // where a vertex call takes its quickest way.
        {"a vertex call",
         [](OSMutex*, BOOL*) {
             GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
             GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
             GXBegin(GX_POINTS, GX_VTXFMT0, 3);
             GXPosition3f32(1, 2, 3);
         },
         [](OSMutex*, BOOL) { GXPosition3f32(4, 5, 6); },
         [] {
             GXPosition3f32(7, 8, 9);
             GXEnd();
         }},
        {"a mutex",
         [](OSMutex* mutex, BOOL*) {
             for (int i = 0; i < 3; ++i) {
                 OSLockMutex(mutex);
                 OSUnlockMutex(mutex);
             }
         },
         [](OSMutex* mutex, BOOL) {
             OSLockMutex(mutex);
             OSUnlockMutex(mutex);
         }},
        {"an unmasking",
         [](OSMutex*, BOOL* level) {
             GXSetCullMode(GX_CULL_NONE);
             *level = OSDisableInterrupts();
             GXSetCullMode(GX_CULL_NONE);
         },
         [](OSMutex*, BOOL level) { OSRestoreInterrupts(level); }},
    };
    for (const auto& c : calls) {
        for (const auto& e : events) {
            SCOPED_TRACE(std::string(c.what) + ", " + e.what);
            gTrace.clear();
            Runner high{{}, "H", nullptr, &s};
            start(high, 0, 10, waitAndTrace);
            BOOL level = TRUE;
            c.before(&m, &level);
            std::thread outside(e.outside, &s, &alarm);
            outside.join();
            EXPECT_EQ(gTrace, "") << "nothing happens before main's next preemption point";
            c.next(&m, level);
            EXPECT_EQ(gTrace, e.expected) << "the call ran it first";
            if (c.after) c.after();
            if (gTrace != "H") OSSignalSemaphore(&s);
            joinAll({&high});
        }
    }
}

// The clock read without the lock is where the last section left it: moved on
// by an outside thread's poll, and by the poll that delivers an alarm, for
// the alarm's own reading.
TEST(VirtualTime, AQuietReadingOfTheClockSeesEveryMove) {
    GXSetCullMode(GX_CULL_NONE); // quiet
    const OSTime before = host::peekTime();
    EXPECT_EQ(host::peekTime(), before);
    std::thread outside([] { (void)OSGetTime(); });
    outside.join();
    const OSTime moved = host::peekTime();
    EXPECT_GT(moved, before) << "the outside poll moved the clock";
    static OSTime seen;
    seen = 0;
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetAlarm(&alarm, 1, [](OSAlarm*, OSContext*) { seen = host::peekTime(); });
    EXPECT_EQ(seen, 0);
    const OSTime polled = OSGetTime(); // moves past the alarm, which runs in this poll
    EXPECT_EQ(seen, polled);
    EXPECT_EQ(host::peekTime(), polled);
}

TEST(Scheduler, SemaphoreCountsAndWakesInOrder) {
    gTrace.clear();
    OSSemaphore s;
    OSInitSemaphore(&s, 1);
    EXPECT_EQ(OSWaitSemaphore(&s), 1);
    EXPECT_EQ(OSTryWaitSemaphore(&s), 0);
    Runner a{{}, "a", nullptr, &s}, b{{}, "b", nullptr, &s};
    start(a, 0, 15, waitAndTrace);
    start(b, 1, 15, waitAndTrace);
    EXPECT_EQ(gTrace, "");
    OSSignalSemaphore(&s);
    EXPECT_EQ(gTrace, "a");
    OSSignalSemaphore(&s);
    EXPECT_EQ(gTrace, "ab");
    EXPECT_EQ(OSSignalSemaphore(&s), 0);
    EXPECT_EQ(OSGetSemaphoreCount(&s), 1);
    joinAll({&a, &b});
}

// A small program for a thread of the step test: one letter a step.
struct Stepper {
    OSThread thread;
    char name;
    const char* steps;
};

OSMutex gStepMutex;
OSSemaphore gStepSemaphore;
OSAlarm gStepAlarm;
OSTime gStepStart;

void traceStep(char who, char step) {
    gTrace += who;
    gTrace += step;
    gTrace += std::to_string(host::peekTime() - gStepStart);
    gTrace += ' ';
}

void stepAlarm(OSAlarm*, OSContext*) {
    traceStep('!', '!');
    OSSignalSemaphore(&gStepSemaphore);
}

// L/U lock/unlock the mutex, D/R mask/restore interrupts, A arm the alarm
// (due in 40 ticks, it signals the semaphore), C cancel it, P poll the clock,
// Y yield, S sleep 300 ticks, W/V wait on/signal the semaphore, G a GX
// command, F flush the GX FIFO. Each step is traced with the time it ended at.
void runSteps(char who, const char* steps) {
    BOOL levels[4] = {};
    int depth = 0;
    for (const char* s = steps; *s; ++s) {
        switch (*s) {
        case 'L':
            OSLockMutex(&gStepMutex);
            break;
        case 'U':
            OSUnlockMutex(&gStepMutex);
            break;
        case 'D':
            levels[depth++] = OSDisableInterrupts();
            break;
        case 'R':
            OSRestoreInterrupts(levels[--depth]);
            break;
        case 'A':
            OSSetAlarm(&gStepAlarm, 40, stepAlarm);
            break;
        case 'C':
            OSCancelAlarm(&gStepAlarm);
            break;
        case 'P':
            (void)OSGetTime();
            break;
        case 'Y':
            OSYieldThread();
            break;
        case 'S':
            OSSleepTicks(300);
            break;
        case 'W':
            OSWaitSemaphore(&gStepSemaphore);
            break;
        case 'V':
            OSSignalSemaphore(&gStepSemaphore);
            break;
        case 'G':
            GXSetCullMode(GX_CULL_NONE);
            break;
        case 'F':
            GXFlush();
            break;
        default:
            ADD_FAILURE() << "no step " << *s;
            break;
        }
        traceStep(who, *s);
    }
}

void* runStepper(void* arg) {
    auto* s = static_cast<Stepper*>(arg);
    runSteps(s->name, s->steps);
    return nullptr;
}

// Threads of three priorities share a mutex, a semaphore and an alarm, mask
// interrupts, poll the clock, sleep, yield and flush GX commands: which thread
// runs each step, and when, was recorded from the CPU as it took its lock at
// every call, and must not move.
TEST(Scheduler, StepsAroundMutexesMasksAndAlarmsKeepTheirOrderAndTimes) {
    gTrace.clear();
    OSInitMutex(&gStepMutex);
    OSInitSemaphore(&gStepSemaphore, 0);
    OSCreateAlarm(&gStepAlarm);
    gStepStart = host::peekTime();
    host::setTime(gStepStart); // the clock's polling quantum starts afresh
    Stepper a{{}, 'a', "WLDGFRUPWLPPUWLU"};
    Stepper b{{}, 'b', "LDARPPPPUSLCUYGPLDGFRPUALPPU"};
    Stepper c{{}, 'c', "PLGFSUYLDPRUPPLSAU"};
    for (Stepper* s : {&a, &b, &c}) {
        const s32 priority = s == &a ? 12 : 14;
        ASSERT_TRUE(OSCreateThread(&s->thread, runStepper, s, gStacks[s->name - 'a'] + kStackSize, kStackSize,
                                   priority, 0));
        OSResumeThread(&s->thread);
    }
    runSteps('m', "VPLADPPRUYPVSGFPLPU");
    for (Stepper* s : {&a, &b, &c}) EXPECT_TRUE(OSJoinThread(&s->thread, nullptr));
    OSCancelAlarm(&gStepAlarm);
    EXPECT_EQ(gTrace,
              "bL0 bD0 bA0 bR0 !!64 aW64 bP64 bP192 bP448 bP960 aL960 aD960 aG960 aF960 aR960 aU960 aP1984 "
              "bU1984 cP4032 cL4032 cG4032 cF4032 bS4032 aW4032 mV4032 cS8128 aL8128 aP16320 aP32704 aU32704 "
              "cU32704 bL32704 bC32704 bU32704 cY32704 cL32704 cD32704 cP65472 cR65472 cU65472 cP131008 "
              "cP196544 cL196544 bY196544 bG196544 bP262080 cS262080 cA262080 cU262080 bL262080 bD262080 "
              "bG262080 bF262080 bR262080 !!327616 aW327616 bP327616 aL327616 aU327616 bU327616 bA327616 "
              "bL327616 !!393152 bP393152 bP458688 bU458688 mP458688 mL458688 mA458688 mD458688 mP524224 "
              "mP589760 !!589760 mR589760 mU589760 mY589760 mP655296 mV655296 mS655596 mG655596 mF655596 "
              "mP655660 mL655660 mP655788 mU655788 ");
}

void* sleepThenTrace(void* arg) {
    auto* r = static_cast<Runner*>(arg);
    OSSleepTicks(OSMillisecondsToTicks(r->name[0] == 'x' ? 20 : 10));
    gTrace += r->name;
    return nullptr;
}

TEST(VirtualTime, SleepsEndInTimeOrderAndTimeJumps) {
    gTrace.clear();
    Runner x{{}, "x"}, y{{}, "y"};
    const OSTime before = OSGetTime();
    start(x, 0, 10, sleepThenTrace);
    start(y, 1, 10, sleepThenTrace);
    OSSleepTicks(OSMillisecondsToTicks(30));
    EXPECT_EQ(gTrace, "yx");
    const OSTime slept = OSGetTime() - before;
    EXPECT_GE(slept, OSMillisecondsToTicks(30));
    EXPECT_LT(slept, OSMillisecondsToTicks(31));
    joinAll({&x, &y});
}

TEST(VirtualTime, PollingTheClockMovesIt) {
    const OSTime start = OSGetTime();
    int polls = 0;
    while (OSGetTime() - start < OSSecondsToTicks(1)) ++polls;
    EXPECT_GT(polls, 100);
    EXPECT_LT(polls, 5000);
}

int gAlarmCount;
std::string gAlarmTrace;
void countAlarm(OSAlarm* alarm, OSContext*) {
    ++gAlarmCount;
    gAlarmTrace += static_cast<char>(alarm->tag);
}

TEST(Alarms, OneShotPeriodicOrderAndCancel) {
    gAlarmCount = 0;
    gAlarmTrace.clear();
    OSAlarm a, b, p, cancelled;
    OSCreateAlarm(&a);
    OSCreateAlarm(&b);
    OSCreateAlarm(&p);
    OSCreateAlarm(&cancelled);
    a.tag = 'a';
    b.tag = 'b';
    p.tag = 'p';
    cancelled.tag = 'c';
    const OSTime step = OSMillisecondsToTicks(10);
    OSSetAlarm(&b, step, countAlarm);
    OSSetAlarm(&a, step, countAlarm); // same time, set later: runs later
    OSSetAlarm(&cancelled, step / 2, countAlarm);
    OSCancelAlarm(&cancelled);
    OSSetPeriodicAlarm(&p, OSGetTime() + 3 * step, 4 * step, countAlarm);
    OSSleepTicks(12 * step);
    OSCancelAlarm(&p);
    EXPECT_EQ(gAlarmTrace, "bappp");
    OSSleepTicks(12 * step);
    EXPECT_EQ(gAlarmCount, 5);
}

// Records an alarm as countAlarm does, as 'B'.
void recordBAlarm(OSAlarm* alarm, OSContext* context) {
    countAlarm(alarm, context);
    gAlarmTrace.back() = 'B';
}

// An alarm set again takes its place behind every alarm due at the same
// time, set again to the very time and handler it has or not; it goes off
// once, when and with what it was last set to.
TEST(Alarms, AnAlarmSetAgainGoesOffOnceAsLastSetBehindThoseDueThen) {
    const OSTime step = OSMillisecondsToTicks(10);
    const struct {
        const char* what;
        OSTime againAt;       // when `a` is set again to go off (`b` goes off at step)
        bool againByB;        // set again with the handler that records 'B'
        bool bBetween;        // `b` is set between a's settings, else before both
        OSTime firstAt;       // when the first of them goes off
        int firstCount;       // how many go off then
        const char* expected; // the trace once both went off
    } rows[] = {
        {"again to the same, b set between", step, false, true, step, 2, "ba"},
        {"again to the same, b set before both", step, false, false, step, 2, "ba"},
        {"again with another handler", step, true, false, step, 2, "bB"},
        {"again one tick later", step + 1, false, true, step, 1, "ba"},
        {"again one tick sooner", step - 1, false, true, step - 1, 1, "ab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        gAlarmCount = 0;
        gAlarmTrace.clear();
        OSAlarm a, b;
        OSCreateAlarm(&a);
        OSCreateAlarm(&b);
        a.tag = 'a';
        b.tag = 'b';
        // No poll of the clock in between: every setting counts from the same time.
        if (!row.bBetween) OSSetAlarm(&b, step, countAlarm);
        OSSetAlarm(&a, step, countAlarm);
        if (row.bBetween) OSSetAlarm(&b, step, countAlarm);
        OSSetAlarm(&a, row.againAt, row.againByB ? recordBAlarm : countAlarm);
        OSSleepTicks(row.firstAt - 1);
        EXPECT_EQ(gAlarmCount, 0) << "a tick before the first is due";
        OSSleepTicks(1);
        EXPECT_EQ(gAlarmCount, row.firstCount) << "when the first is due";
        OSSleepTicks(2 * step);
        EXPECT_EQ(gAlarmTrace, row.expected);
        EXPECT_EQ(gAlarmCount, 2);
    }
    // A periodic alarm set again as a one-shot one to the time it is due next
    // goes off that once.
    gAlarmCount = 0;
    OSAlarm p;
    OSCreateAlarm(&p);
    OSSetPeriodicAlarm(&p, OSGetTime() + step, step, countAlarm);
    OSSetAlarm(&p, step, countAlarm);
    OSSleepTicks(4 * step);
    EXPECT_EQ(gAlarmCount, 1);
}

TEST(Alarms, MaskedInterruptsDeferDelivery) {
    gAlarmCount = 0;
    gAlarmTrace.clear();
    OSAlarm a;
    OSCreateAlarm(&a);
    a.tag = 'm';
    const BOOL level = OSDisableInterrupts();
    OSSetAlarm(&a, 0, countAlarm);
    for (int i = 0; i < 100; ++i) OSGetTime(); // boundaries, but interrupts are off
    EXPECT_EQ(gAlarmCount, 0);
    OSRestoreInterrupts(level);
    EXPECT_EQ(gAlarmCount, 1);
}

TEST(Scheduler, EveryThreadBlockedWithNothingDueIsADeadlock) {
    EXPECT_EXIT(
        {
            OSSemaphore never;
            OSInitSemaphore(&never, 0);
            OSWaitSemaphore(&never);
        },
        testing::ExitedWithCode(host::kExitPanic), "deadlock");
}

TEST(Calendar, TicksToCalendarTime) {
    const struct {
        OSTime seconds;
        int year, mon, mday, hour, min, sec, wday, yday;
    } cases[] = {
        {0, 2000, 0, 1, 0, 0, 0, 6, 0},                           // the time base's zero, a Saturday
        {59 * 86400, 2000, 1, 29, 0, 0, 0, 2, 59},                // a leap day
        {60 * 86400 + 3661, 2000, 2, 1, 1, 1, 1, 3, 60},          // the day after it
        {366 * 86400, 2001, 0, 1, 0, 0, 0, 1, 0},                 // after a leap year
        {3652 * 86400 + 86399, 2009, 11, 31, 23, 59, 59, 4, 364}, // the last second of 2009
        {328622400, 2010, 4, 31, 12, 0, 0, 1, 150},               // a run's default start: a Monday noon
    };
    for (const auto& c : cases) {
        OSCalendarTime t;
        OSTicksToCalendarTime(OSSecondsToTicks(c.seconds) + OSMillisecondsToTicks(250), &t);
        EXPECT_EQ(t.year, c.year) << c.seconds;
        EXPECT_EQ(t.mon, c.mon) << c.seconds;
        EXPECT_EQ(t.mday, c.mday) << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.seconds;
        EXPECT_EQ(t.min, c.min) << c.seconds;
        EXPECT_EQ(t.sec, c.sec) << c.seconds;
        EXPECT_EQ(t.wday, c.wday) << c.seconds;
        EXPECT_EQ(t.yday, c.yday) << c.seconds;
        EXPECT_EQ(t.msec, 250) << c.seconds;
    }
    EXPECT_EQ(host::startSecondsSetting(), 328622400);
}

TEST(Exits, EachCallEndsWithItsStatus) {
    EXPECT_EXIT(OSShutdownSystem(), testing::ExitedWithCode(host::kExitPowerOff), "");
    EXPECT_EXIT(OSRestart(0), testing::ExitedWithCode(host::kExitRestart), "");
    EXPECT_EXIT(OSReturnToMenu(), testing::ExitedWithCode(host::kExitReturnToMenu), "");
    EXPECT_EXIT(OSReturnToDataManager(), testing::ExitedWithCode(host::kExitDataManager), "");
    EXPECT_EXIT(OSPanic("file", 3, "bad %d", 7), testing::ExitedWithCode(host::kExitPanic), "bad 7");
    EXPECT_EXIT(OSFatal(GXColor{255, 255, 255, 255}, GXColor{0, 0, 0, 255}, "stop here"),
                testing::ExitedWithCode(host::kExitFatal), "stop here");
}

// Numbers are decimal, trimmed of surrounding blanks, within their range; an
// absent setting gives the fallback.
TEST(Settings, OverridesWinAndNumbersParseStrictly) {
    const struct {
        const char* value;
        long expected;
    } kCases[] = {{"32", 32}, {" 50 ", 50}, {"010", 10}, {"-3", -3}, {"100", 100}, {"-10", -10}};
    for (const auto& c : kCases) {
        host::setSetting("TEST_VALUE", c.value);
        EXPECT_EQ(host::settingNumber("TEST_VALUE", 5, -10, 100), c.expected) << '"' << c.value << '"';
    }
    host::setSetting("TEST_VALUE", " x ");
    EXPECT_STREQ(host::setting("TEST_VALUE"), "x");
    host::setSetting("TEST_VALUE", nullptr);
    EXPECT_EQ(host::setting("TEST_VALUE"), nullptr);
    EXPECT_EQ(host::settingNumber("TEST_VALUE", 5, 0, 1), 5);
}

// A value that cannot be used stops the program with its own status and one
// line naming the setting, the value and what is allowed.
TEST(SettingsDeathTest, AnUnusableValueStopsTheProgram) {
    static const host::SettingName kNames[] = {{"mono", 0}, {"stereo", 1}};
    const struct {
        const char* value;
        bool choice;
        const char* message;
    } kCases[] = {
        {"0x20", false, "KELVANE_TEST_VALUE=\"0x20\" cannot be used: a decimal number from -10 to 100"},
        {"twelve", false, "KELVANE_TEST_VALUE=\"twelve\" cannot be used"},
        {"101", false, "KELVANE_TEST_VALUE=\"101\" cannot be used"},
        {"5 5", false, "KELVANE_TEST_VALUE=\"5 5\" cannot be used"},
        {"-11", false, "KELVANE_TEST_VALUE=\"-11\" cannot be used"},
        // Given without a value is not the same as not given.
        {"", false, "KELVANE_TEST_VALUE=\"\" cannot be used: a decimal number from -10 to 100"},
        {" ", true, "KELVANE_TEST_VALUE=\"\" cannot be used: one of 0 mono, 1 stereo"},
        {"quad", true, "KELVANE_TEST_VALUE=\"quad\" cannot be used: one of 0 mono, 1 stereo"},
        {"2", true, "KELVANE_TEST_VALUE=\"2\" cannot be used"},
    };
    for (const auto& c : kCases) {
        EXPECT_EXIT(
            {
                host::setSetting("TEST_VALUE", c.value);
                if (c.choice)
                    host::settingChoice("TEST_VALUE", 0, kNames, 2);
                else
                    host::settingNumber("TEST_VALUE", 0, -10, 100);
            },
            testing::ExitedWithCode(host::kExitBadSetting), c.message)
            << c.value;
    }
    EXPECT_EXIT(
        {
            host::setSetting("TEST_VALUE", "999M");
            host::settingBytes("TEST_VALUE", 1u << 20, 1u << 20, 256u << 20);
        },
        testing::ExitedWithCode(host::kExitBadSetting),
        "\"999M\" cannot be used: a size in bytes, or megabytes with M, from 1M to 256M");
    EXPECT_EXIT(
        {
            host::setSetting("TEST_VALUE", "");
            host::settingBytes("TEST_VALUE", 1u << 20, 1u << 20, 256u << 20);
        },
        testing::ExitedWithCode(host::kExitBadSetting), "KELVANE_TEST_VALUE=\"\" cannot be used: a size");
}

// A folder the program writes to (KELVANE_OUT, KELVANE_NAND) must be one it can
// write, or one it can make: a file, a folder under a file or a folder it
// cannot write stops the program before start-up, not at the first lost file.
TEST(SettingsDeathTest, AnOutputFolderMustBeOneThatCanBeWritten) {
    const std::string dir = testsupport::makeTempDir("folders");
    std::filesystem::permissions(dir, std::filesystem::perms::all); // writable by whoever runs the check
    testsupport::writeFile(dir + "/file", "x", 1);
    std::filesystem::create_directory(dir + "/locked");
    std::filesystem::permissions(
        dir + "/locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    if (!testsupport::reachableWithOrdinaryRights(dir))
        GTEST_SKIP() << "an ordinary user cannot reach " << dir;
    const struct {
        std::string path;
        bool usable;
    } kCases[] = {
        {dir, true},
        {dir + "/", true},
        {dir + "/new", true},
        {dir + "/new/deeper/", true},
        {dir + "/file", false},
        {dir + "/file/new", false},
        {dir + "/locked", false},
        {dir + "/locked/new", false},
    };
    for (const auto& c : kCases)
        for (const char* name : {"OUT", "NAND"})
            EXPECT_EXIT(
                {
                    testsupport::takeOrdinaryRights();
                    host::setSetting(name, c.path.c_str());
                    host::checkFolderSetting(name, "unused/");
                    std::exit(0);
                },
                testing::ExitedWithCode(c.usable ? 0 : host::kExitBadSetting),
                c.usable ? "" : "cannot be used: a folder that exists or can be made, and can be written")
                << name << " " << c.path;
    EXPECT_FALSE(std::filesystem::exists(dir + "/new")); // checked, not made
}

// A press of the power button before the program has set its callback is
// kept for the callback, once: a frame limit of one frame presses it that early.
TEST(PowerButton, APressBeforeTheCallbackIsKeptForIt) {
    static int calls;
    calls = 0;
    OSSetPowerCallback(nullptr);
    host::pressPowerButton();
    host::advanceTime(OSMillisecondsToTicks(1));
    EXPECT_EQ(calls, 0);
    OSSetPowerCallback([] { ++calls; });
    host::advanceTime(OSMillisecondsToTicks(1));
    EXPECT_EQ(calls, 1);
    OSSetPowerCallback([] { calls += 10; });
    host::advanceTime(OSMillisecondsToTicks(1));
    EXPECT_EQ(calls, 1);
    host::pressPowerButton();
    host::advanceTime(OSMillisecondsToTicks(1));
    EXPECT_EQ(calls, 11);
    OSSetPowerCallback(nullptr);
}

} // namespace

namespace {

// On request the clock follows the wall clock, and a sleep really waits.
[[noreturn]] void sleepInRealTime() {
    timespec before;
    timespec after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    const OSTime start = OSGetTime();
    OSSleepTicks(OSMillisecondsToTicks(30));
    const OSTime slept = OSGetTime() - start;
    clock_gettime(CLOCK_MONOTONIC, &after);
    const long wallMs = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
    const bool ok = host::isRealTime() && slept >= OSMillisecondsToTicks(30) && wallMs >= 29;
    host::exitProcess(ok ? 0 : 1, "real time");
}

TEST(RealTime, SleepsFollowTheWallClock) {
    setenv("KELVANE_REALTIME", "1", 1);
    EXPECT_EXIT(sleepInRealTime(), testing::ExitedWithCode(0), "");
    unsetenv("KELVANE_REALTIME");
}

// A report is printed on stdout unless the program turned printing off, as a
// benchmark does to keep its figures alone there.
TEST(Reports, PrintingCanBeTurnedOff) {
    for (const bool printed : {true, false}) {
        host::setReportsPrinted(printed);
        testing::internal::CaptureStdout();
        OSReport("Bass%d is roused\n", 1);
        const std::string out = testing::internal::GetCapturedStdout();
        host::setReportsPrinted(true);
        EXPECT_EQ(out, printed ? "Bass1 is roused\n" : "") << printed;
    }
}

} // namespace
} // namespace sdk_cpu_test
