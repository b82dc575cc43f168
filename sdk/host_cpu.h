// The simulated CPU, private to sdk/: one token, strict priorities, the
// timeline of interrupt-level events, and the waits the SDK libraries build on.
#pragma once

#include "sdk/os.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace host {

// The quiet fast path of preemption points (host_cpu.cpp tells how it works):
// the running engine thread, and the thread whose last preemption point was
// empty while nothing has happened since (null when none).
namespace quiet {
extern __thread OSThread* tCurrent;
extern std::atomic<OSThread*> sQuietThread;
} // namespace quiet

// boundary() past its quiet check.
void boundaryUnderLock();

// True when the calling thread's preemption point is empty for certain:
// nothing has happened since its last one found nothing to do. A call may then
// skip boundary(); false says only that boundary() must look.
[[gnu::always_inline]] inline bool boundaryIsEmpty() {
    OSThread* const quietThread = quiet::sQuietThread.load(std::memory_order_acquire);
    return quietThread && quietThread == quiet::tCurrent;
}

// Every SDK call is a preemption point: call boundary() on entry. It delivers
// due interrupt-level events (when the caller's interrupts are enabled) and hands
// the CPU to a higher-priority ready thread.
inline void boundary() {
    if (boundaryIsEmpty()) [[likely]]
        return;
    boundaryUnderLock();
}

// Blocks the calling thread until wake(object) names the same object.
void waitOn(const void* object);
// Makes every thread waiting on the object ready; returns how many.
int wake(const void* object);

// The clock as it stands, without the advance that a poll makes.
OSTime peekTime();

// True while an interrupt-level callback runs.
bool inInterrupt();

// The retrace count for the event log; the video library keeps it.
u32 retraceCountForLog();

// Name of the running thread for the event log ("main", "thread1", ...).
const char* currentThreadName();

// The program's printed output (OSReport, the C library's stderr): the text
// goes to the stream (none when null) and, without its line ends, to the event
// log as a line of the kind; then a preemption point, as in every SDK call.
void printOutput(FILE* stream, const char* kind, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The fixed addresses the host maps: the two arenas at their largest (MEM1
// from 0x40000000, MEM2 from 0x50000000, 256 MiB each) and the thread stacks'
// slots above them.
constexpr uintptr_t kFixedRegionStart = 0x40000000u;
constexpr uintptr_t kFixedRegionEnd = 0x64000000u;

// Maps size bytes at address, inside the fixed region, readable and writable
// (flags adds mmap flags, MAP_STACK say); false when they cannot be had. The
// region is set aside for these mappings as the process starts, before any
// static initialiser of the program runs (host.cpp tells how).
bool mapFixed(uintptr_t address, size_t size, int flags = 0);

// Ensures the sdk's own state exists (it is made on the first call of any SDK
// function, before or after the C main).
void ensureStarted();

} // namespace host
