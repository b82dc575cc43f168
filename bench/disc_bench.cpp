// Disc files: name lookup in a mounted archive of 10,000 entries, set against
// a plain hash map of the same names looked up the same way (case folded);
// and streaming a 2 MiB archive entry of each compression type through the
// decoding file stream (MB/s), set against a plain fread of the same bytes
// from a loose host file. None of the types is zlib's format, so zlib is not
// a like-for-like reference here (the codec benchmark sets the decoders
// themselves against it).

#include "game/game_main.h"
#include "core/codec.h"
#include "core/dosio.h"
#include "core/pod.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "tools/formats/format_writers.h"

#include "bench/bench_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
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
    writeHostFile(sDiscRoot + "/plain.bin", data);
    for (int type = 0; type < kCompressionTypeCount; ++type)
        writeHostFile(sDiscRoot + "/TYPE" + std::to_string(type) + ".POD",
                      testsupport::buildPod({{"stream.bin", data, type}}));
    host::setSetting("DISC", sDiscRoot.c_str());
    DVDInit();
    addGetFileInfoHook(getFileInfoPod);
}

// The looked-up names: 1,024 of the archive's, every sixteenth replaced by a
// name it does not hold.
struct SLookups {
    std::vector<std::string> names;
    std::vector<bool> held;
    SLookups() {
        for (int i = 0; i < 1024; ++i) names.push_back(entryName((i * 7919) % kEntries));
        held.assign(names.size(), true);
        for (int i = 0; i < 64; ++i) {
            names[static_cast<size_t>(i * 16)] = "world\\missing" + std::to_string(i);
            held[static_cast<size_t>(i * 16)] = false;
        }
    }
    // The finds that `iterations` lookups in turn should make.
    int64_t expectedFinds(int64_t iterations) const {
        int64_t finds = 0;
        for (int64_t i = 0; i < iterations; ++i) finds += held[static_cast<size_t>(i & 1023)];
        return finds;
    }
};

void BM_LookupInTenThousandEntries(benchmark::State& state) {
    gPod->kill();
    char error[kPodErrorSize];
    if (!gPod->mountPodSet("MANY.POD", error, state.range(0) != 0)) {
        state.SkipWithError(error);
        return;
    }
    const SLookups lookups;
    size_t i = 0;
    int64_t finds = 0;
    SFileInfo info;
    for (auto _ : state) {
        info.setName(nullptr, lookups.names[i++ & 1023].c_str());
        finds += getFileInfo(&info) ? 1 : 0;
    }
    if (finds != lookups.expectedFinds(state.iterations())) state.SkipWithError("a lookup went wrong");
    state.SetLabel(state.range(0) ? "hash mode" : "string mode");
}
BENCHMARK(BM_LookupInTenThousandEntries)->Arg(0)->Arg(1);

// The key of a name: lower case, backslashes for separators.
std::string foldedName(const std::string& name) {
    std::string key(name);
    for (char& c : key) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void BM_PlainHashMapLookup(benchmark::State& state) {
    std::unordered_map<std::string, int> entries;
    for (int i = 0; i < kEntries; ++i) entries.emplace(foldedName(entryName(i)), i);
    const SLookups lookups;
    size_t i = 0;
    int64_t finds = 0;
    for (auto _ : state) finds += entries.count(foldedName(lookups.names[i++ & 1023]));
    if (finds != lookups.expectedFinds(state.iterations())) state.SkipWithError("a lookup went wrong");
}
BENCHMARK(BM_PlainHashMapLookup);

void BM_StreamCompressedEntry(benchmark::State& state) {
    gPod->kill();
    char error[kPodErrorSize];
    const std::string pod = "TYPE" + std::to_string(state.range(0)) + ".POD";
    if (!gPod->mountPodSet(pod.c_str(), error, false)) {
        state.SkipWithError(error);
        return;
    }
    std::vector<char> buffer(64 * 1024);
    int64_t streamed = 0;
    for (auto _ : state) {
        CInStreamFile in;
        if (!in.open("stream.bin", eFileModeBinary)) {
            state.SkipWithError("cannot open the entry");
            break;
        }
        for (int n; (n = in.read(buffer.data(), static_cast<int>(buffer.size()))) > 0;) streamed += n;
    }
    if (streamed != state.iterations() * int64_t{kStreamSize}) state.SkipWithError("short read");
    state.SetBytesProcessed(state.iterations() * int64_t{kStreamSize});
    state.SetLabel("compression type " + std::to_string(state.range(0)));
}
BENCHMARK(BM_StreamCompressedEntry)->DenseRange(0, kCompressionTypeCount - 1)->Unit(benchmark::kMillisecond);

void BM_PlainFread(benchmark::State& state) {
    const std::string path = sDiscRoot + "/plain.bin";
    std::vector<char> buffer(64 * 1024);
    int64_t streamed = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("cannot open the file");
            break;
        }
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
            streamed += static_cast<int64_t>(n);
        std::fclose(f);
    }
    if (streamed != state.iterations() * int64_t{kStreamSize}) state.SkipWithError("short read");
    state.SetBytesProcessed(state.iterations() * int64_t{kStreamSize});
}
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    makeDisc();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("name lookup among 10,000 entries, string mode", "BM_LookupInTenThousandEntries/0",
                        "BM_PlainHashMapLookup");
    reporter.printRatio("name lookup among 10,000 entries, hash mode", "BM_LookupInTenThousandEntries/1",
                        "BM_PlainHashMapLookup");
    for (int type = 0; type < kCompressionTypeCount; ++type) {
        const std::string what = "streaming a 2 MiB entry of compression type " + std::to_string(type);
        const std::string ours = "BM_StreamCompressedEntry/" + std::to_string(type);
        reporter.printRatio(what.c_str(), ours.c_str(), "BM_PlainFread");
    }
    gPod->kill();
    std::filesystem::remove_all(sDiscRoot);
    return reporter.failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
