// What every benchmark program shares: a main that runs Google Benchmark on the
// console's main thread, and a reporter that keeps each run's time so a program
// can print how two of them compare.
#pragma once

#include <benchmark/benchmark.h>

#include "core/qestring.h"
#include "game/game_main.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "render/texture.h"
#include "sdk/dvd.h"
#include "sdk/vi.h"
#include "sdk/host.h"
#include "tools/formats/boot_files.h"
#include "tools/formats/run_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// The video interface, the screen and the immediate-mode renderer on the GX
// back end, as the program starts them; false, said on stderr, when there is
// no back end.
inline bool startRenderer() {
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error)) {
        std::fprintf(stderr, "no back end: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The game's boot files written to a disc of that name in the run folder and
// made the console's, the renderer started on it with the texture table made
// and the stock textures cached, and its states made valid; false when there
// is no back end. The caller removes the run folder.
inline bool startRendererOnBootDisc(const char* discName) {
    const std::filesystem::path disc = testsupport::runFolder() + "/" + discName;
    for (const auto& [name, bytes] : testsupport::bootDiscFiles()) {
        std::filesystem::create_directories((disc / name).parent_path());
        std::ofstream(disc / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    host::setSetting("DISC", disc.c_str());
    DVDInit();
    if (!startRenderer()) return false;
    initTexture(2048);
    CMini3D::cache2DTextures();
    CMini3D::setValidStates();
    return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A run that failed has no time worth comparing: it is forgotten,
            // so that no ratio is printed for it.
            if (r.error_occurred) {
                failed = true;
                const std::string name =
                    r.run_type == Run::RT_Aggregate ? r.run_name.str() : r.benchmark_name();
                times.erase(name);
                nanos.erase(name);
                continue;
            }
            // With repetitions the median stands for the benchmark.
            const double ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.run_type != Run::RT_Aggregate) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
                nanos[r.benchmark_name()] = ns;
            } else if (r.aggregate_name == "median") {
                times[r.run_name.str()] = r.GetAdjustedRealTime();
                nanos[r.run_name.str()] = ns;
            }
        }
    }
    // Prints "<what>: time ratio (engine / reference) <n>x, against <theirs>"
    // when both were run.
    void printRatio(const char* what, const char* ours, const char* theirs) const {
        auto a = nanos.find(ours);
        auto b = nanos.find(theirs);
        if (a == nanos.end() || b == nanos.end() || b->second <= 0) return;
        std::printf("%s: time ratio (engine / reference) %.2fx, against %s\n", what, a->second / b->second,
                    theirs);
    }
    // Prints "<name>: time ratio (engine / reference) <n>x, against the
    // console's 1/30 s frame" when it was run: the share of a frame it takes.
    void printFrameRatio(const char* name) const { printFrameRatio(name, name); }
    // The same, labelled "<what>" and scaled by the runs of `name` a frame
    // makes (two for a world step of 1/60 s).
    void printFrameRatio(const char* what, const char* name, int runsPerFrame = 1) const {
        constexpr double kConsoleFrameNs = 1e9 / 30.0;
        auto it = nanos.find(name);
        if (it == nanos.end()) return;
        std::printf("%s: time ratio (engine / reference) %.6fx, against the console's 1/30 s frame\n", what,
                    runsPerFrame * it->second / kConsoleFrameNs);
    }
    std::map<std::string, double> times; // by benchmark name, in the benchmark's own unit
    std::map<std::string, double> nanos; // the same in nanoseconds
    bool failed = false;                 // some run stopped with an error
};

// Asset-like bytes (runs, repeated phrases and noise) from a seed.
inline std::string assetBytes(int n, unsigned seed) {
    std::string s;
    s.reserve(static_cast<size_t>(n));
    unsigned x = seed;
    while (static_cast<int>(s.size()) < n) {
        x = x * 1103515245u + 12345u;
        if ((x >> 28) < 4)
            s.append(1 + (x >> 8) % 64, static_cast<char>(x >> 16));
        else if ((x >> 28) < 9)
            s += "vertex 0.000 1.000 0.500 normal 0 1 0 ";
        else
            s += static_cast<char>(x >> 20);
    }
    s.resize(static_cast<size_t>(n));
    return s;
}

// Runs every benchmark of the program with the console reporter.
// Runs every benchmark and prints, for each named one that ran, its time as a
// share of the console's 1/30 s frame.
inline int runAgainstFrame(int argc, char** argv, std::initializer_list<const char*> names) {
    constexpr double kConsoleFrameNs = 1e9 / 30.0;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* name : names) {
        const auto it = reporter.times.find(name);
        if (it != reporter.times.end())
            std::printf("%s: time ratio (engine / reference) %.6fx, against the console's 1/30 s frame\n",
                        name, it->second / kConsoleFrameNs);
    }
    return 0;
}

inline int runAll(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport

// The main of a benchmark program whose benchmarks need no set-up of their own.
#define KELVANE_BENCHMARK_MAIN()                                                                             \
    int main(int argc, char** argv) {                                                                        \
        registerEngineHandlers();                                                                            \
        host::runConsoleMain(benchsupport::runAll, argc, argv);                                              \
    }
