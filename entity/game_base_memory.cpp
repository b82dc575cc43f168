// The game base's memory report: the figures of both heaps against the
// console's budgets.

#include "entity/game_base.h"

#include "core/qestream_base.h"
#include "core/run.h"
#include "platform/gcrun.h"

namespace {
constexpr int kMem1Budget = 24 * 1024 * 1024;
constexpr int kMem2Budget = 64 * 1024 * 1024;
// Both heap queries and the fragmentation dump get this same size, so their figures can be
// compared.
constexpr int kSmallestBlock = 32768;

// Dividing by 1024.0 keeps the fraction: 1536 bytes gives 1.5, where integer division would give
// 1.
double kilobytes(int bytes) {
    return bytes / 1024.0;
}
} // namespace

void CGameBase::getMemoryUsageReport(COutStream& out, bool detailed) {
    out.printf("\n");
    if (detailed) out.printf("\n-- Memory 1 Stats ----------------------------------\n");
    const int largest = getLargestAvailableMemoryBlock(kSmallestBlock);
    if (detailed)
        dumpMemoryFragmentationReport(out, kSmallestBlock);
    else
        out.printf("Largest available block: %.1fK\n", kilobytes(largest));
    out.printf("Actual available memory (%dMB budget): %.1fK\n", 24, kilobytes(largest));
    out.printf("Largest available block at program startup: %.1f K\n",
               kilobytes(gLargestAvailableMemoryBlockAtProgramStartup));
    // What the startup block did not cover of the budget is counted as overhead, so a startup
    // block of 20 MB prints 4096.0K.
    out.printf("Code, stack, static data, OS overhead, etc: %.1fK\n",
               kilobytes(kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup));
    if (detailed) out.printf("\n-- Memory 2 Stats ----------------------------------\n");
    out.printf("Actual available memory (64MB budget) (MEM2): %.1fK\n",
               kilobytes(getLargestAvailableMemoryBlockOnMem2(kSmallestBlock)));
    int atStartup = gLargestAvailableMemoryBlockAtProgramStartupMem2;
    // Only a figure above the budget has the budget taken off: 70 MB prints as 6144.0K, while
    // exactly 64 MB stays as it is.
    if (atStartup > kMem2Budget) atStartup -= kMem2Budget;
    out.printf("Largest available block at program startup (MEM2): %.1f K\n", kilobytes(atStartup));
}
