// Reading and writing a level-like text of about 5 MB with the text property
// reader and writer, in MB/s. No outside program reads or writes this format,
// so each is printed as a time ratio against the time the 100 MiB/s goal
// allows for the same bytes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/dirmat.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "sdk/host.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kTargetBytes = 5 * 1024 * 1024;
constexpr double kGoalBytesPerSecond = 100.0 * 1024 * 1024;

// Bytes of the level text, for the ratios.
int64_t gTextBytes;

// Writes a level: an "actors" block of actor blocks with the usual properties,
// a nested block and now and then a multi-line value, until the text reaches
// kTargetBytes. False, with the writer's message, when a write fails (the
// stream cannot grow): the loop would otherwise never reach its size.
bool writeLevel(COutStream& out, String& error) {
    CWriter w(out);
    w.beginBlock("level", error);
    w.beginBlock("actors", error);
    DynamicString model("models\\props\\dock_plank.smf");
    DynamicString script("Boat_onEnter\nwait 2.5\n\"quoted\" <tag=value>");
    for (int i = 0; out.tell() < kTargetBytes && !w.hasFailed(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Actor%05d", i);
        const CVector pos(static_cast<float>(i % 977) * 1.25f, static_cast<float>(i % 13),
                          -static_cast<float>(i) * 0.5f);
        const CEulerAngles orient(0.0f, static_cast<float>(i % 360) * 0.0174533f, 0.0f);
        const int section = i % 7;
        const bool enabled = i % 3 != 0;
        const float radius = 250.0f + static_cast<float>(i % 50);
        w.beginBlock(name, error);
        w.write_CVector("pos", &pos, error);
        w.write_CEulerAngles("orient", &orient, error);
        w.write_int("section", &section, error);
        w.write_bool("enabled", &enabled, error);
        w.write_float("processRadius", &radius, error);
        w.write_String("modelInstance", &model, error);
        if (i % 10 == 0) w.write_String("script", &script, error);
        w.beginBlock("collision", error);
        w.write_bool("restOnActorValid", &enabled, error);
        w.endBlock(error);
        w.endBlock(error);
    }
    w.endBlock(error);
    return w.endBlock(error);
}

// Reads every item of the text as a level loader would: blocks entered and
// left, every property's value decoded and read. Tag is where item names are
// read: the reader's own CRWTag, or a String as older callers read them.
template <typename Tag>
bool readAll(CReader& r, int depth, String& error) {
    Tag tag;
    char text[CRWBase::kLineSize];
    for (;;) {
        const int kind = r.peek(tag, error);
        if (kind == eRWNothing && depth == 0) return true;
        if (kind == eRWBlockEnd) return r.endBlock(error);
        if (kind == eRWBlockStart) {
            if (!r.beginBlock(nullptr, error) || !readAll<Tag>(r, depth + 1, error)) return false;
        } else if (kind == eRWProperty) {
            CInStream* value = r.beginProperty(error);
            if (!value || !CRWBase::readText_cstring(*value, text, sizeof text, error) ||
                !r.endProperty(error))
                return false;
        } else {
            return false;
        }
    }
}

template <typename Tag>
void readLevelText(benchmark::State& state) {
    // The text lives only while this benchmark runs, so the writer's benchmark
    // finds the engine heap as it would alone.
    COutStreamMemory text;
    FastString error;
    if (!writeLevel(text, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        CInStreamMemory in(text.getBuffer(), text.getLength());
        CReader reader(in);
        if (!readAll<Tag>(reader, 0, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.getLength()));
    gTextBytes = text.getLength();
}

void BM_readLevelText(benchmark::State& state) {
    readLevelText<CRWTag>(state);
}
BENCHMARK(BM_readLevelText)->Unit(benchmark::kMillisecond);

// The same with each item's name read into a String, for comparison: the level
// loader and the actors' property reads take names into the reader's tag (the
// engine's whole level load is timed in level_bench).
void BM_readLevelTextStringTags(benchmark::State& state) {
    readLevelText<FastString>(state);
}
BENCHMARK(BM_readLevelTextStringTags)->Unit(benchmark::kMillisecond);

void BM_writeLevelText(benchmark::State& state) {
    int64_t bytes = 0;
    FastString error;
    for (auto _ : state) {
        COutStreamMemory out;
        if (!writeLevel(out, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        bytes += out.getLength();
    }
    state.SetBytesProcessed(bytes);
    if (state.iterations() > 0) gTextBytes = bytes / static_cast<int64_t>(state.iterations());
}
BENCHMARK(BM_writeLevelText)->Unit(benchmark::kMillisecond);

// The ratio reporter keeping each run's CPU time as well: on a shared machine
// the real time counts the waits for the core.
class TextReporter : public benchsupport::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type != Run::RT_Aggregate)
                cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
            else if (!r.error_occurred && r.aggregate_name == "median")
                cpuTimes[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> cpuTimes;
};

// "<what>: <n> MiB/s by real time (<n> by CPU time); time ratio (engine /
// reference) <n>x (<n>x), against the 100 MiB/s goal" for a benchmark that ran.
void printGoalRatio(const TextReporter& reporter, const char* what, const char* name) {
    const auto real = reporter.times.find(name);
    const auto cpu = reporter.cpuTimes.find(name);
    if (real == reporter.times.end() || cpu == reporter.cpuTimes.end() || gTextBytes <= 0) return;
    // The benchmarks report milliseconds.
    const double seconds = real->second / 1e3;
    const double cpuSeconds = cpu->second / 1e3;
    const double goalSeconds = static_cast<double>(gTextBytes) / kGoalBytesPerSecond;
    const double mib = static_cast<double>(gTextBytes) / (1024 * 1024);
    std::printf("%s: %.1f MiB/s by real time (%.1f by CPU time); time ratio (engine / reference) %.2fx "
                "(%.2fx by CPU time), against the 100 MiB/s goal\n",
                what, mib / seconds, mib / cpuSeconds, seconds / goalSeconds, cpuSeconds / goalSeconds);
}

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    TextReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printGoalRatio(reporter, "text reader", "BM_readLevelText");
    printGoalRatio(reporter, "text reader, String tags", "BM_readLevelTextStringTags");
    printGoalRatio(reporter, "text writer", "BM_writeLevelText");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
