// Script VM speed: VM instructions per second on an integer loop and on
// recursive calls, against the Lua 5.4 interpreter timed on equivalent scripts
// in the same run (skipped when "lua5.4" is not installed), with the time
// ratios. Pin it to one CPU (taskset -c N): the Lua child inherits the CPU.

#include <benchmark/benchmark.h>

#include "game/game_main.h"
#include "core/qestream_memory.h"
#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "sdk/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using VM = VeskaVirtualMachine;

// Each tick "void loop()" runs 2,000 iterations of sum += i; i += 1 (three
// instructions each) and idles; "void fibMain()" computes fib(14) recursively
// (1,219 calls) and idles. "int fib(int)" takes its result slot and argument
// below its frame.
constexpr int kLoopIterations = 2000;
constexpr int kLoopInstructionsPerTick =
    3 * kLoopIterations + 3; // the loop, its reset, the idle call, the jump back
constexpr int kFibArgument = 14;
// The calls a naive fib(n) makes, itself included.
constexpr int fibCallCount(int n) {
    return n < 2 ? 1 : 1 + fibCallCount(n - 1) + fibCallCount(n - 2);
}
constexpr int kFibCalls = 1219;
static_assert(fibCallCount(kFibArgument) == kFibCalls);
constexpr int kFibInstructionsPerTick = 7921 + 4; // fib's calls, and main's set-up, call, idle and jump
const char* const kProgram = R"veska(// bench.veska, assembled by hand
1
8
78
BEGIN EXPORTS
C 0 "void __bench_init()"
C 1 "void loop()"
C 1E "void fibMain()"
C 2C "int fib(int)"
END EXPORTS
BEGIN CODE
0: 0000
1: 0A86 0000 0004 0000
5: B691 0000 0000 0000 0000 0000 0004
C: 3691 0000 0004 0000 0004
11: 5621 FFFF FFF4 0000 0004 07D0
17: 423D 0000 0000 FFFF
1B: 0225 FFFF FFE6
1E: 0986 000C 000E
21: 0A3D 0000 0000 0010
25: 423D 0000 0000 FFFF
29: 0225 FFFF FFF5
2C: 0101 0028
2E: 4E21 0000 001C FFFC 0002
33: 2D95 0010 FFFC
36: 0A3D 0000 0000 0014
3A: 0D86 0008 000C
3D: 4D95 0010 FFFC 0002
41: 0A3D 0000 0000 0014
45: 6D91 FFF8 0008 000C
49: 0000
4A: 0D86 FFF8 FFFC
4D: 0000
END CODE
BEGIN FIXUPS
D "__bench_data"
@2
@6
@8
@A
@D
@F
@14
N "void idle()"
@18
@26
C "int fib(int)"
@22
@37
@42
END FIXUPS
END PROGRAM
)veska";

VeskaProgram* gProgram = nullptr;

bool loadProgram() {
    VM::init();
    VeskaGlobals::initClass();
    FastString error;
    gProgram = VM::createProgram("bench", nullptr, error);
    CInStreamMemory in(kProgram, static_cast<int>(std::char_traits<char>::length(kProgram)));
    if (!gProgram || !gProgram->load(in, error)) {
        std::fprintf(stderr, "bench.veska: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Runs one thread at the function for as many ticks as the benchmark asks.
void runTicks(benchmark::State& state, const char* function, int instructionsPerTick) {
    FastString error;
    const int slot = VM::createThread(function, 0, gProgram, error);
    if (slot < 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        VM::beginTick(1.0f / 30.0f);
        if (VM::processTick(error) != eProcessTickIdle) state.SkipWithError(error.c_str());
    }
    VM::killThread(slot);
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * instructionsPerTick, benchmark::Counter::kIsRate);
}

void BM_VeskaIntegerLoop(benchmark::State& state) {
    runTicks(state, "void loop()", kLoopInstructionsPerTick);
    state.SetItemsProcessed(state.iterations() * kLoopIterations);
}
BENCHMARK(BM_VeskaIntegerLoop);

void BM_VeskaRecursiveCalls(benchmark::State& state) {
    runTicks(state, "void fibMain()", kFibInstructionsPerTick);
    state.SetItemsProcessed(state.iterations() * kFibCalls);
}
BENCHMARK(BM_VeskaRecursiveCalls);

// The same work in Lua: the loop as a while loop over locals, and fib(14); the
// script times itself (os.clock, without the interpreter's start-up) and prints
// the items per second.
const char* const kLuaLoop = "local n = 0 local t0 = os.clock() "
                             "while os.clock() - t0 < 1.0 do "
                             "local s, i = 0, 0 while i < 2000 do s = s + i i = i + 1 end n = n + 2000 end "
                             "print(n / (os.clock() - t0))";
const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
    "local n = 0 local t0 = os.clock() "
    "while os.clock() - t0 < 1.0 do fib(14) n = n + 1219 end "
    "print(n / (os.clock() - t0))";

// Items per second of one run of a Lua script, or 0 when Lua is not there.
double luaItemsPerSecondOnce(const char* script) {
    const std::string command = std::string("lua5.4 -e '") + script + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0.0;
    double rate = 0.0;
    if (std::fscanf(pipe, "%lf", &rate) != 1) rate = 0.0;
    pclose(pipe);
    return rate;
}

// The median of three runs, as the engine's figures are with
// --benchmark_repetitions=3, or 0 when Lua is not there.
double luaItemsPerSecond(const char* script) {
    double rates[3];
    for (double& rate : rates)
        if ((rate = luaItemsPerSecondOnce(script)) <= 0) return 0.0;
    std::sort(std::begin(rates), std::end(rates));
    return rates[1];
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A failed run gives no figure, so no ratio is printed for it.
            const auto items = r.counters.find("items_per_second");
            if (r.error_occurred || items == r.counters.end()) continue;
            // With repetitions the median stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string name = r.run_name.str();
            if (name == "BM_VeskaIntegerLoop") loop = items->second;
            if (name == "BM_VeskaRecursiveCalls") calls = items->second;
        }
    }
    double loop = 0, calls = 0;
};

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    if (!loadProgram()) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double luaLoop = luaItemsPerSecond(kLuaLoop);
    const double luaCalls = luaItemsPerSecond(kLuaFib);
    if (luaLoop <= 0 || luaCalls <= 0) {
        std::printf("lua5.4 not found: no reference\n");
    } else if (reporter.loop <= 0 || reporter.calls <= 0) {
        std::printf("a script VM benchmark failed: no ratio\n");
    } else {
        std::printf("Lua 5.4: %.3g loop iterations/s, %.3g calls/s\n", luaLoop, luaCalls);
        std::printf("script VM integer loop: time ratio (engine / reference) %.2fx, against Lua 5.4\n",
                    luaLoop / reporter.loop);
        std::printf("script VM recursive calls: time ratio (engine / reference) %.2fx, against Lua 5.4\n",
                    luaCalls / reporter.calls);
    }
    VM::kill();
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
