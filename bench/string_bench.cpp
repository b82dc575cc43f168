// The name hash and FastString creation against std::hash<std::string> and
// std::string on the same names, with the ratios printed at the end.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestring.h"
#include "core/strutil.h"
#include "sdk/host.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Names like those the archives and registries hash: paths, class and tag names.
const std::vector<std::string>& names() {
    // Built on the first call and shared by all the benchmarks, which fetch it before their timed
    // loops, so building it is not measured.
    static const std::vector<std::string> list = [] {
        static const char* const stems[] = {"world\\lake\\", "actors\\", "data\\sounds\\", "cinemats\\", ""};
        static const char* const words[] = {"Bass",    "CActorBase", "dock_plank", "LureCrankbait", "reeds",
                                            "SkyDome", "boat_wake",  "msglist",    "CTrigger",      "water"};
        std::vector<std::string> out;
        // Since 5 divides 10, each word always comes with the same stem: "reeds" always has the
        // empty one. For example, i = 3 gives cinemats\LureCrankbait_111.pod and i = 4 gives
        // reeds_148.
        for (int i = 0; i < 200; ++i) {
            std::string name = stems[i % 5];
            name += words[i % 10];
            name += "_";
            // 37 and 1000 share no factor, so the 200 numbers all differ and no name occurs twice.
            name += std::to_string(i * 37 % 1000);
            if (i % 3 == 0) name += ".pod";
            out.push_back(name);
        }
        return out;
    }();
    return list;
}

void BM_computeStringHashIgnoreCase(benchmark::State& state) {
    // One iteration hashes the whole list, so the item count is iterations times 200.
    // DoNotOptimize keeps the compiler from dropping hashes whose results are not used.
    const auto& list = names();
    for (auto _ : state)
        for (const std::string& n : list) benchmark::DoNotOptimize(computeStringHashIgnoreCase(n.c_str(), 0));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_computeStringHashIgnoreCase);

void BM_stdHash(benchmark::State& state) {
    const auto& list = names();
    // Unlike the engine's hash, this one tells upper from lower case and gets the length with the
    // string instead of a bare C string.
    const std::hash<std::string> hasher;
    for (auto _ : state)
        for (const std::string& n : list) benchmark::DoNotOptimize(hasher(n));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_stdHash);

// Builds a string from each C string and drops it again.
void BM_FastStringCreate(benchmark::State& state) {
    const auto& list = names();
    for (auto _ : state)
        for (const std::string& n : list) {
            FastString s(n.c_str());
            benchmark::DoNotOptimize(s.c_str());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_FastStringCreate);

void BM_stdStringCreate(benchmark::State& state) {
    const auto& list = names();
    for (auto _ : state)
        for (const std::string& n : list) {
            // Built from the C string and not from n itself, so that the length has to be found
            // here too, as the FastString benchmark also passes only a C string.
            std::string s(n.c_str());
            benchmark::DoNotOptimize(s.data());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_stdStringCreate);

// Copies of one string: a count increment against a heap copy (or a small-string copy).
void BM_FastStringCopy(benchmark::State& state) {
    const auto& list = names();
    // Made before the timed loop and kept alive through it, so a copy is never the last holder of
    // its text and dropping it frees no text.
    std::vector<FastString> originals;
    for (const std::string& n : list) originals.emplace_back(n.c_str());
    for (auto _ : state)
        for (const FastString& o : originals) {
            FastString copy(o);
            benchmark::DoNotOptimize(copy.c_str());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_FastStringCopy);

void BM_stdStringCopy(benchmark::State& state) {
    const auto& list = names();
    for (auto _ : state)
        for (const std::string& o : list) {
            // Copies from a std::string whose length is known, so unlike the creation benchmark
            // there is no scan for the end.
            std::string copy(o);
            benchmark::DoNotOptimize(copy.data());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_stdStringCopy);

// Collects the times so that each engine operation can be set against its
// standard counterpart.

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions exactly, as the times are looked up by them.
    // The engine's benchmark comes first and the standard one second, so a ratio below 1 means the
    // engine is faster.
    reporter.printRatio("computeStringHashIgnoreCase", "BM_computeStringHashIgnoreCase", "BM_stdHash");
    reporter.printRatio("FastString creation", "BM_FastStringCreate", "BM_stdStringCreate");
    reporter.printRatio("FastString copy", "BM_FastStringCopy", "BM_stdStringCopy");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
