// The engine heap against the C library's malloc on the same mixed-size
// pattern, at about 1,000 live blocks, printed as a time ratio.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qelheap.h"
#include "sdk/host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSlots = 2048; // each slot is full half the time

// A fixed pattern of sizes: mostly small, some medium, a few large.
int patternSize(uint32_t& seed) {
    // Unsigned arithmetic wraps, so the sequence is repeatable. r runs from 0 to 65535: about 79%
    // of the draws give 8 to 127 bytes, 18% give 128 to 2127, and the rest, from 64000 up, give
    // 8096 to 9631.
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = (seed >> 8) & 0xFFFF;
    if (r < 52000) return 8 + static_cast<int>(r % 120);
    if (r < 64000) return 128 + static_cast<int>(r % 2000);
    return 4096 + static_cast<int>(r % 60000);
}

// Both allocators meet the same order of slots and sizes as long as none refuses, since the seed
// starts from one value and depends on no address.
template <typename Alloc, typename Free>
void runPattern(benchmark::State& state, Alloc alloc, Free release) {
    void* slots[kSlots] = {};
    uint32_t seed = 12345;
    int refused = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short cycles, so the slot is taken
            // from bit 12 upward.
            const int slot = static_cast<int>((seed >> 12) % kSlots);
            if (slots[slot]) {
                release(slots[slot]);
                slots[slot] = nullptr;
            } else {
                slots[slot] = alloc(patternSize(seed));
                refused += slots[slot] == nullptr;
                benchmark::DoNotOptimize(slots[slot]);
            }
        }
    }
    // Blocks still live are returned outside the timed loop, since the library may call the
    // benchmark again with another iteration count and each call starts with empty slots.
    for (void*& p : slots)
        if (p) release(p);
    if (refused) state.SkipWithError("an allocation was refused");
    // One step is either an allocation or a release, and each counts as one item.
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_ourMalloc(benchmark::State& state) {
    runPattern(
        state, [](int n) { return ourMalloc(n); }, [](void* p) { ourFree(p); });
}
BENCHMARK(BM_ourMalloc);

void BM_libcMalloc(benchmark::State& state) {
    runPattern(
        state, [](int n) { return std::malloc(static_cast<size_t>(n)); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_libcMalloc);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("engine heap ourMalloc/ourFree", "BM_ourMalloc", "BM_libcMalloc");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
