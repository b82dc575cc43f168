// Memory reports and the build banner.

#include "core/run.h"
#include "core/build_stamp.h"
#include "core/qelheap.h"
#include "core/qestream.h"

#include <ctime>

int getLargestAvailableMemoryBlock(int minimum) {
    int low = minimum > 1024 ? minimum : 1024;
    int high = 0x20000000;
    int result = 0;
    while (low + 1024 < high) {
        const int probe = ((low + high) / 2 + 512) & ~1023;
        if (void* p = ourMalloc(probe)) {
            ourFree(p);
            low = result = probe;
        } else {
            high = probe;
        }
    }
    return result;
}

void dumpMemoryFragmentationReport(COutStream& out, int minimum) {
    // The heap lock is held for the whole report (it is recursive), so no other
    // thread can take a block between measuring it and allocating it.
    initOurHeap();
    OSLockMutex(&ourHeapLock->mutex);
    out.printf("Largest available memory blocks:\n\n");
    out.printf("-- Size --   Address\n");
    void* held = nullptr; // the blocks held so far, chained through their first word
    for (;;) {
        const int size = getLargestAvailableMemoryBlock(minimum);
        if (size < minimum || size == 0) break;
        void* block = ourMalloc(size);
        if (!block) {
            OSUnlockMutex(&ourHeapLock->mutex);
            GTFO("getLargestAvailableMemoryBlock returned block size, but now I can't allocate a block of "
                 "that "
                 "size");
        }
        out.printf("%9dK   %p\n", size / 1024, block);
        *static_cast<void**>(block) = held;
        held = block;
    }
    while (held) {
        void* next = *static_cast<void**>(held);
        ourFree(held);
        held = next;
    }
    out.printf("----------   --------\n");
    OSUnlockMutex(&ourHeapLock->mutex);
}

void printRevisionInfo(COutStream& out) {
    // The source's stamp, not the compiler's clock: the same source gives the
    // same banner in every build. Written as the compiler writes its date and
    // time ("Dec  7 2026", "09:05:00"), in UTC.
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t stamp = static_cast<time_t>(KELVANE_BUILD_EPOCH);
    tm utc{};
    gmtime_r(&stamp, &utc);
    out.printf("This is an unofficial build.  %s compiled %s %2d %04d %02d:%02d:%02d\n", "run",
               kMonths[utc.tm_mon], utc.tm_mday, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}
