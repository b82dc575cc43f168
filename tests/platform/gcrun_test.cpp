// The program's foot on the console: the thread pool, mutexes, sleeps, the
// engine clock, the language map, the calendar and the ways out.

#include <gtest/gtest.h>

#include "core/qelheap.h"
#include "platform/gcint.h"
#include "game/game.h"
#include "platform/gcrun.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/boot_files.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform_gcrun_test {
namespace {

// A pool thread that waits until released, then ends.
struct Gate {
    // Set by the test while pool threads poll it; volatile makes them read it again on every pass.
    // A Gate lives on the test's stack, so its threads must have ended before it goes out of
    // scope.
    volatile bool open = false;
    volatile int started = 0;
    volatile int finished = 0;
};

int waitAtGate(void* arg) {
    auto* gate = static_cast<Gate*>(arg);
    gate->started = gate->started + 1;
    while (!gate->open) sleepThread(0.001);
    // Counted just before the thread function returns, so it says nothing about whether the slot
    // has been given back.
    gate->finished = gate->finished + 1;
    return 0;
}

int slotsInUse() {
    int n = 0;
    // A slot counts as taken for as long as it has a stack, even if its thread has already ended.
    for (const SThreadData& t : threadList) n += t.stack != nullptr;
    return n;
}

// Lets every pool thread end, then reaps them.
void drainPool(Gate& gate) {
    // Has to come first, as threads still at the gate would never end and their slots could not be
    // reaped.
    gate.open = true;
    // At most 100 rounds of 10 ms, about a second of sleep: a thread that hangs fails the check
    // below and does not hang the test.
    for (int i = 0; i < 100 && slotsInUse() > 0; ++i) {
        sleepThread(0.01);
        idleCheck();
    }
    ASSERT_EQ(slotsInUse(), 0);
}

TEST(ThreadPool, EightThreadsThenReapedSlotsAreReused) {
    Gate gate;
    for (int i = 0; i < kMaxThreads; ++i) ASSERT_NE(createThread(waitAtGate, &gate), nullptr);
    EXPECT_EQ(gate.started, kMaxThreads) << "createThread returns once the thread runs";
    EXPECT_EQ(slotsInUse(), kMaxThreads);
    // The ninth thread is asked for in a child process, so the fatal exit leaves this process and
    // its eight threads as they are.
    EXPECT_EXIT(createThread(waitAtGate, &gate), testing::ExitedWithCode(70),
                "No free threads! Incrase kMaxThreads in gcrun!");

    // One ends; until idleCheck reaps it, its slot stays taken.
    gate.open = true;
    // The threads look at the gate about every millisecond, so 10 ms is enough for all of them to
    // leave.
    sleepThread(0.01);
    EXPECT_EQ(gate.finished, kMaxThreads);
    EXPECT_EQ(slotsInUse(), kMaxThreads);
    idleCheck();
    EXPECT_EQ(slotsInUse(), 0);

    // A new gate is needed because the first one stays open and would let the thread end at once.
    Gate second;
    EXPECT_NE(createThread(waitAtGate, &second), nullptr);
    drainPool(second);
}

TEST(ThreadPool, StartRecordDefaultsAndPriorities) {
    struct Case {
        int32_t stackSize;
        int expectedStack;
        EThreadPriority priority;
        int consolePriority;
    };
    // A stack size of zero or less becomes 16384, while a positive one is kept even when it is as
    // small as 100. A priority outside the enumeration is treated as normal. On the console a
    // lower number is more urgent.
    const Case cases[] = {
        {0, 16384, eThreadPriorityLow, 24},
        {-8, 16384, eThreadPriorityNormal, 16},
        {40000, 40000, eThreadPriorityHigh, 8},
        {131072, 131072, eThreadPriorityHighest, 0},
        {100, 100, static_cast<EThreadPriority>(9), 16},
    };
    for (const Case& c : cases) {
        Gate gate;
        {
            // The record lives only in this scope: the thread must have copied it.
            SCreateThreadInfo info;
            std::memset(&info, 0, sizeof info);
            info.function = waitAtGate;
            info.argument = &gate;
            info.stackSize = c.stackSize;
            info.priority = c.priority;
            auto* slot = static_cast<SThreadData*>(createThread(info));
            ASSERT_NE(slot, nullptr);
            // The thread is the first thing in its slot, so the one pointer createThread returns
            // serves as both SThreadData* and OSThread*. The priority test below relies on this
            // when it casts the handle.
            EXPECT_EQ(static_cast<void*>(slot), static_cast<void*>(&slot->thread));
            // The slot holds no pointer to a start record once createThread has returned.
            EXPECT_EQ(slot->start, nullptr);
            EXPECT_EQ(slot->thread.stackSize, static_cast<uint32_t>(c.expectedStack));
            EXPECT_EQ(OSGetThreadPriority(&slot->thread), c.consolePriority);
            EXPECT_EQ(getWiiPriority(c.priority), c.consolePriority);
        }
        // Inside the loop, because the gate belongs to this round and the next case should find an
        // empty pool.
        drainPool(gate);
    }
}

TEST(ThreadPool, SetThreadPriorityUsesTheNarrowBand) {
    Gate gate;
    void* t = createThread(waitAtGate, &gate);
    // After creation the classes lie just one step apart, from 17 to 14, whereas createThread
    // spreads them from 24 to 0. A low thread thus starts at 24 but gets 17 when it is set to low
    // here.
    const struct {
        EThreadPriority cls;
        int console;
    } cases[] = {{eThreadPriorityLow, 17},
                 {eThreadPriorityNormal, 16},
                 {eThreadPriorityHigh, 15},
                 {eThreadPriorityHighest, 14},
                 {static_cast<EThreadPriority>(-1), 16}};
    for (const auto& c : cases) {
        // One thread goes through all the cases, so each call must set an absolute priority: the
        // last case returns from 14 to 16.
        setThreadPriority(t, c.cls);
        EXPECT_EQ(OSGetThreadPriority(static_cast<OSThread*>(t)), c.console);
    }
    drainPool(gate);
}

TEST(ThreadPool, IdleCheckReapsOnlyOnTheMainThread) {
    Gate finisher;
    // Opened before the thread exists, so the thread runs straight through and leaves a finished
    // but unreaped slot.
    finisher.open = true;
    createThread(waitAtGate, &finisher); // ends at once
    sleepThread(0.01);
    ASSERT_EQ(finisher.finished, 1);

    // A drawing thread presents frames too; its idleCheck leaves the pool alone.
    struct Probe {
        int slotsBefore = 0, slotsAfter = 0;
    } probe;
    createThread(
        [](void* arg) {
            auto* p = static_cast<Probe*>(arg);
            p->slotsBefore = slotsInUse();
            idleCheck();
            p->slotsAfter = slotsInUse();
            return 0;
        },
        &probe);
    sleepThread(0.01);
    // The two slots are the finished thread's and the probe's own. The first could be reaped
    // already, so a count that stays at 2 shows that idleCheck did nothing on this thread.
    EXPECT_EQ(probe.slotsBefore, 2);
    EXPECT_EQ(probe.slotsAfter, 2);
    idleCheck();
    EXPECT_EQ(slotsInUse(), 0);
}

TEST(Mutexes, RecursiveForTheOwnerAndExclusiveForOthers) {
    void* m = createMutex();
    struct Shared {
        void* mutex;
        volatile bool got = false;
    } shared{m};
    EXPECT_EQ(lockMutex(m), 1);
    EXPECT_EQ(lockMutex(m), 1);
    createThread(
        [](void* arg) {
            auto* s = static_cast<Shared*>(arg);
            lockMutex(s->mutex);
            s->got = true;
            unlockMutex(s->mutex);
            return 0;
        },
        &shared);
    // Gives the other thread time to reach lockMutex. Without the sleep, got would be false merely
    // because that thread had not run yet.
    sleepThread(0.01);
    EXPECT_FALSE(shared.got);
    unlockMutex(m);
    sleepThread(0.01);
    EXPECT_FALSE(shared.got) << "still held once";
    // Two locks need two unlocks; only this second one lets the waiting thread in.
    unlockMutex(m);
    sleepThread(0.01);
    EXPECT_TRUE(shared.got);
    // Reaps the ended thread, as other tests count the slots in use and expect none left over.
    idleCheck();
}

TEST(Sleep, NegativeOrZeroOnlyYields) {
    const OSTime before = OSGetTime();
    sleepThread(-1.0);
    sleepThread(0.0);
    EXPECT_LT(OSGetTime() - before, OSMillisecondsToTicks(1));
    sleepThread(0.5);
    // Measured from before the two yields, so the 2 ms of room above 500 ms covers them as well.
    const OSTime slept = OSGetTime() - before;
    EXPECT_GE(slept, OSMillisecondsToTicks(500));
    EXPECT_LT(slept, OSMillisecondsToTicks(502));
}

TEST(EngineClock, DifferencesSurviveTheWrap) {
    // Just below the unsigned wrap of the 32-bit value, and just below its
    // signed wrap: differences taken as uint32_t stay right across both.
    for (const OSTime unitsBeforeWrap : {OSTime{0x100000000} - 1000, OSTime{0x80000000} - 1000}) {
        // The clock divides the time base by 51, so multiplying by 51 puts it 1000 units before
        // the wrap, which the sleep then crosses.
        host::setTime(unitsBeforeWrap * 51);
        const int32_t before = getTime();
        sleepThread(0.01); // about 11,900 units
        const int32_t after = getTime();
        // From 0xFFFFFC18 the value wraps to about 10,900: signed it rises from -1000, unsigned it
        // falls. From 0x7FFFFC18 it is the other way round. In both cases exactly one of the
        // comparisons says "later".
        EXPECT_NE(after > before, static_cast<uint32_t>(after) > static_cast<uint32_t>(before))
            << "one of the two views of the raw value wrapped";
        // Unsigned subtraction works modulo 2^32, so 10,912 - 0xFFFFFC18 gives 11,912 and not a
        // huge or negative number.
        const uint32_t elapsed = static_cast<uint32_t>(after) - static_cast<uint32_t>(before);
        EXPECT_GT(elapsed, 11000u);
        EXPECT_LT(elapsed, 13000u);
    }
}

TEST(EngineClock, UnitIsTheTimeBaseOverTheIntegerDivisor) {
    // 1000 s come to about 1,191,176,470 units, still below the signed limit of 2,147,483,647, so
    // the value can be compared directly.
    host::setTime(OSSecondsToTicks(1000));
    const int32_t t = getTime();
    // 1000 s of time base at 60.75 MHz, divided by 51: 1,191,176 units a second.
    EXPECT_NEAR(static_cast<double>(t), 1000.0 * 60750000.0 / 51.0, 2.0);
    initInt();
    EXPECT_EQ(cpuSpeed, 729u);
}

TEST(Language, ConsoleSettingMapsToTheGameLanguage) {
    const struct {
        // "0" to "6" each have their own mapping; other numbers and text that is no number end up
        // at 1, as "1" does.
        const char* setting;
        int language;
    } cases[] = {{"0", 6}, {"1", 1}, {"2", 5}, {"3", 2}, {"4", 4},
                 {"5", 3}, {"6", 8}, {"7", 1}, {"9", 1}, {"korean", 1}};
    for (const auto& c : cases) {
        // The language is read once, at static initialisation, so each case
        // runs in a fresh process that finds the setting in its environment.
        setenv("KELVANE_LANGUAGE", c.setting, 1);
        // The child hands the language back as its exit code.
        EXPECT_EXIT(host::exitProcess(getInitialLanguage(), "language"), testing::ExitedWithCode(c.language),
                    "")
            << c.setting;
    }
    // Child processes inherit the environment, so the last setting would otherwise reach later
    // tests.
    unsetenv("KELVANE_LANGUAGE");
}

TEST(Calendar, DateTimeAsACRecord) {
    // 2009-05-09 11:07:20, a Saturday, day 128 of the year.
    const OSTime days = 3416; // from 2000-01-01
    // 3288 days lead to 2009-01-01, and the other 128 to 9 May.
    host::setTime(OSSecondsToTicks(days * 86400 + 11 * 3600 + 7 * 60 + 20));
    tm t;
    getDateTime(&t);
    // The C record counts years from 1900, months and days of the year from 0, and weekdays from
    // Sunday as 0.
    EXPECT_EQ(t.tm_year, 109);
    EXPECT_EQ(t.tm_mon, 4);
    EXPECT_EQ(t.tm_mday, 9);
    EXPECT_EQ(t.tm_hour, 11);
    EXPECT_EQ(t.tm_min, 7);
    EXPECT_EQ(t.tm_sec, 20);
    EXPECT_EQ(t.tm_wday, 6);
    EXPECT_EQ(t.tm_yday, 128);
    EXPECT_EQ(t.tm_isdst, 0);
}

TEST(Mem2, LargestBlockSearch) {
    const int largest = getLargestAvailableMemoryBlockOnMem2(0);
    EXPECT_GT(largest, 60 << 20);
    EXPECT_EQ(largest % 1024, 0);
    // The size found must really be obtainable in one piece, not just be a total of free memory.
    void* p = ourMalloc2(largest);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(getLargestAvailableMemoryBlockOnMem2(1 << 20), 0) << "nothing of 1 MB is left";
    // Handed back because the start-up test below expects more than 1 MB free.
    ourFree(p);
    EXPECT_EQ(mem2Size % 64, 0);
}

TEST(ShouldNotHitTheDisk, ScopeLiftsAndRestoresTheFlag) {
    // Starts at 1, so that a scope that restores the old value can be told from one that just
    // leaves the flag cleared.
    gShouldNotHitTheDisk = 1;
    {
        CSaveShouldNotHitDisk scope;
        EXPECT_EQ(gShouldNotHitTheDisk, 0);
    }
    EXPECT_EQ(gShouldNotHitTheDisk, 1);
    // Cleared again for the tests that follow, as the flag is global.
    gShouldNotHitTheDisk = 0;
}

TEST(ResetAndPower, ButtonsEndTheRunThroughTheirExits) {
    // With no button pressed the call returns, which lets it be polled.
    EXPECT_EQ(checkTheDamnResetButton2(), 0);
    EXPECT_EXIT(
        {
            host::setResetButton(true);
            checkTheDamnResetButton2();
        },
        testing::ExitedWithCode(host::kExitRestart), "");
    EXPECT_EXIT(
        {
            OSSetPowerCallback([] { shouldPowerOff = 1; });
            host::pressPowerButton();
            for (;;) {
                // The callback does no more than set a flag, so the loop gives the press time to
                // arrive and then polls for it. The loop has no other way out than the exit.
                sleepThread(0.001);
                checkTheDamnResetButton2();
            }
        },
        testing::ExitedWithCode(host::kExitPowerOff), "");
    EXPECT_EXIT(gameCubeReset(), testing::ExitedWithCode(host::kExitRestart), "");
    EXPECT_EXIT(wiiPowerOff(), testing::ExitedWithCode(host::kExitPowerOff), "");
}

TEST(Entry, StartsUpCallsTheMainProgramAndReturns) {
    // A disc with the archives the game mounts and no level: the main program
    // runs its start-up, cannot load the first level, says so where a user
    // looks and returns its own status for it.
    testsupport::TestDisc disc;
    const std::string empty = testsupport::buildPod({});
    for (const char* name : {"WIISET", "WIIART", "WIIMODEL", "WIISOUND", "LANGUAGE", "COMMON"})
        disc.write((std::string(name) + ".POD").c_str(), empty);
    for (const auto& [path, bytes] : testsupport::bootDiscFiles()) disc.write(path.c_str(), bytes);
    // Mounted after the archives and the boot files have all been written.
    disc.mount();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(consoleMain(0, nullptr), kMainLevelNotLoaded);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    // rfind from position 0 can match only at the very start, so this is a "begins with" test.
    EXPECT_EQ(output.rfind("Starting up the application...\n", 0), 0u) << output;
    EXPECT_NE(output.find("Can't load level MAINMENU_OUTDOOR.lvl."), std::string::npos) << output;
    // A disc of boot files alone: the sound bank and the first level are missing.
    EXPECT_EQ(errors, "Can't open sound binary file 'sound\\Tolvane.snb'\n"
                      "Can't load level MAINMENU_OUTDOOR.lvl: Can't open world\\MAINMENU_OUTDOOR.lvl\n");
    EXPECT_TRUE(mainProgramStarted);
    EXPECT_FALSE(gIsStaticDataValid);
    EXPECT_GT(gLargestAvailableMemoryBlockAtProgramStartup, 1 << 20);
    EXPECT_GT(gLargestAvailableMemoryBlockAtProgramStartupMem2, 1 << 20);
    // argv is a global here, and a start without arguments leaves all its entries null.
    for (char* a : argv) EXPECT_EQ(a, nullptr);
}

} // namespace
} // namespace platform_gcrun_test
