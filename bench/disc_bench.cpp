// Disc files: name lookup in a mounted archive of 10,000 entries, and
// streaming a compressed archive entry through the decoding file stream (MB/s).

#include "game/game_main.h"
#include "core/codec.h"
#include "core/dosio.h"
#include "core/pod.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "tools/formats/format_writers.h"

#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr int kStreamSize = 2 << 20; // bytes of the streamed entry

std::string sDiscRoot;

std::string entryName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "World\\Area%03d\\Asset%05d.tex", i % 97, i);
    return name;
}

void writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The disc: a 10,000-entry archive and one archive per compression type.
void makeDisc() {
    sDiscRoot = (std::filesystem::temp_directory_path() / "kelvane-disc-bench").string();
    std::filesystem::create_directories(sDiscRoot);
    std::vector<testsupport::PodEntry> entries;
    for (int i = 0; i < kEntries; ++i) entries.push_back({entryName(i), "x", 0});
    writeHostFile(sDiscRoot + "/MANY.POD", testsupport::buildPod(entries));
    const std::string data = benchsupport::assetBytes(kStreamSize, 12345);
    for (int type = 0; type < kCompressionTypeCount; ++type)
        writeHostFile(sDiscRoot + "/TYPE" + std::to_string(type) + ".POD",
                      testsupport::buildPod({{"stream.bin", data, type}}));
    host::setSetting("DISC", sDiscRoot.c_str());
    DVDInit();
    addGetFileInfoHook(getFileInfoPod);
}

void BM_LookupInTenThousandEntries(benchmark::State& state) {
    gPod->kill();
    char error[kPodErrorSize];
    if (!gPod->mountPodSet("MANY.POD", error, state.range(0) != 0)) state.SkipWithError(error);
    std::vector<std::string> names;
    for (int i = 0; i < 1024; ++i) names.push_back(entryName((i * 7919) % kEntries));
    for (int i = 0; i < 64; ++i) names[static_cast<size_t>(i * 16)] = "world\\missing" + std::to_string(i);
    size_t i = 0;
    SFileInfo info;
    for (auto _ : state) {
        info.setName(nullptr, names[i++ & 1023].c_str());
        benchmark::DoNotOptimize(getFileInfo(&info));
    }
    state.SetLabel(state.range(0) ? "hash mode" : "string mode");
}
BENCHMARK(BM_LookupInTenThousandEntries)->Arg(0)->Arg(1);

void BM_StreamCompressedEntry(benchmark::State& state) {
    gPod->kill();
    char error[kPodErrorSize];
    const std::string pod = "TYPE" + std::to_string(state.range(0)) + ".POD";
    if (!gPod->mountPodSet(pod.c_str(), error, false)) state.SkipWithError(error);
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        CInStreamFile in;
        if (!in.open("stream.bin", eFileModeBinary)) state.SkipWithError("cannot open the entry");
        int64_t total = 0;
        for (int n; (n = in.read(buffer.data(), static_cast<int>(buffer.size()))) > 0;) total += n;
        if (total != kStreamSize) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kStreamSize});
    state.SetLabel("compression type " + std::to_string(state.range(0)));
}
BENCHMARK(BM_StreamCompressedEntry)->DenseRange(0, kCompressionTypeCount - 1)->Unit(benchmark::kMillisecond);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    makeDisc();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gPod->kill();
    std::filesystem::remove_all(sDiscRoot);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
