// The load manager against reading the same files directly through the file
// stream, one after another: many small and a few large requests, the large
// files stored or LZW-compressed (total MB/s), printed as the time ratio of
// the two. Both sides' destinations are checked against the files' bytes after
// the timed loop.

#include "game/game_main.h"
#include "core/codec.h"
#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/strutil.h"
#include "platform/asyncload.h"
#include "platform/gcasynio.h"
#include "sdk/dvd.h"
#include "sdk/host.h"

#include "bench/bench_support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 192 small and 2 large files make 194 requests a round. The ratio labels in benchMain spell that
// sum out, so they must change along with these counts.
constexpr int kSmallFiles = 192; // with the large ones, within the 196 pending requests
constexpr int kSmallSize = 4096;
constexpr int kLargeFiles = 2; // two LZW decoders fit the codec heap at once; four do not
constexpr int kLargeSize = 2 << 20;

std::string sDiscRoot;

// Filled by makeDisc and searched by packedHook. The name has a backslash and is the lookup key;
// the path has a forward slash and is relative to the disc root.
struct SPackedFile {
    std::string name; // as the lookup sees it
    std::string path; // on the disc
    int storedSize;
};
std::vector<SPackedFile> sPacked;

// Describes the compressed loose files as LZW entries of their own.
bool packedHook(SFileInfo* info) {
    // Names are compared without regard to case. A name that matches no entry returns false with
    // info untouched, so the stored files are not described here.
    for (const SPackedFile& f : sPacked) {
        if (__qel_stricmp(f.name.c_str(), info->name) != 0) continue;
        std::strcpy(info->fullPath, f.path.c_str());
        info->offset = 0;
        // The two sizes differ on purpose: storedSize is the compressed length on the disc, size
        // the length after expansion, which is kLargeSize for every packed file.
        info->storedSize = f.storedSize;
        info->size = kLargeSize;
        info->compressionType = COMPRESSION_LZW;
        info->source = eFileSourceLoose;
        info->discEntry = DVDConvertPathToEntrynum(f.path.c_str());
        return true;
    }
    return false;
}

std::string compressLZW(const std::string& data) {
    CCodec* codec = getCompressor(COMPRESSION_LZW, true);
    codec->start();
    CInStreamMemory in(data.data(), static_cast<int>(data.size()));
    COutStreamMemory out;
    // end also writes to out, so the buffer and its length may be taken only after it. A failed
    // conversion aborts, because no benchmark can run without the packed files.
    if (codec->convertData(in, out) != 1 || codec->end(out) != 1) std::abort();
    releaseCodec(codec);
    return std::string(out.getBuffer(), static_cast<size_t>(out.getLength()));
}

void writeHostFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string smallName(int i) {
    return "small\\" + std::to_string(i) + ".bin";
}
std::string largeName(int i, bool packed) {
    return packed ? "packed\\" + std::to_string(i) + ".lzw" : "large\\" + std::to_string(i) + ".bin";
}

// The files must exist and sPacked must be filled before the disc is set up and the hooks go in.
// The seeds, 7 and 8 for the large files and 100 to 291 for the small ones, are repeated in
// destinationsHoldTheFiles and must stay equal there.
void makeDisc() {
    sDiscRoot = (std::filesystem::temp_directory_path() / "kelvane-asyncload-bench").string();
    // Clears whatever a run that ended early left behind.
    std::filesystem::remove_all(sDiscRoot);
    for (int i = 0; i < kSmallFiles; ++i)
        writeHostFile(sDiscRoot + "/small/" + std::to_string(i) + ".bin",
                      benchsupport::assetBytes(kSmallSize, 100u + i));
    for (int i = 0; i < kLargeFiles; ++i) {
        // The same bytes go out both stored and compressed, so one check of the destinations
        // serves both variants.
        const std::string data = benchsupport::assetBytes(kLargeSize, 7u + i);
        writeHostFile(sDiscRoot + "/large/" + std::to_string(i) + ".bin", data);
        const std::string packed = compressLZW(data);
        writeHostFile(sDiscRoot + "/packed/" + std::to_string(i) + ".lzw", packed);
        sPacked.push_back(
            {largeName(i, true), "packed/" + std::to_string(i) + ".lzw", static_cast<int>(packed.size())});
    }
    host::setSetting("DISC", sDiscRoot.c_str());
    DVDInit();
    initAsyncIO();
    addGetFileInfoHook(packedHook);
    addGetFileInfoHook(getLocalFileInfo);
}

// The destinations: one block per file, 32-byte aligned, reused every round.
struct SDestinations {
    SDestinations() {
        for (int i = 0; i < kSmallFiles; ++i) small.push_back(ourMemAlign(32, kSmallSize));
        for (int i = 0; i < kLargeFiles; ++i) large.push_back(ourMemAlign(32, kLargeSize));
    }
    ~SDestinations() {
        for (void* p : small) ourFree(p);
        for (void* p : large) ourFree(p);
    }
    std::vector<void*> small, large;
};

int sDone = 0;

void countDone(const SAsyncLoadRequest&) {
    ++sDone;
}

// Whether every destination holds its file's bytes.
bool destinationsHoldTheFiles(const SDestinations& d) {
    // The expected bytes are generated again from the seeds, which costs time, so this is called
    // only outside the timed loops.
    for (int i = 0; i < kLargeFiles; ++i)
        if (std::memcmp(d.large[static_cast<size_t>(i)], benchsupport::assetBytes(kLargeSize, 7u + i).data(),
                        kLargeSize) != 0)
            return false;
    for (int i = 0; i < kSmallFiles; ++i)
        if (std::memcmp(d.small[static_cast<size_t>(i)],
                        benchsupport::assetBytes(kSmallSize, 100u + i).data(), kSmallSize) != 0)
            return false;
    return true;
}

// 192 * 4096 + 2 * 2097152 = 4980736 bytes a round. Expanded sizes are counted, so the packed
// variant's throughput is in delivered bytes, not bytes read from the disc.
constexpr int64_t kRoundBytes = int64_t{kSmallFiles} * kSmallSize + int64_t{kLargeFiles} * kLargeSize;

void BM_LoadManager(benchmark::State& state) {
    const bool packed = state.range(0) != 0;
    SDestinations d;
    for (auto _ : state) {
        sDone = 0;
        int queued = 0;
        // One request object is refilled for each file. It is made anew every round, so the large
        // requests go out with the default priority and not the last one set by the small loop.
        SAsyncLoadRequest r;
        r.callback = countDone;
        for (int i = 0; i < kLargeFiles; ++i) {
            r.fileName = largeName(i, packed).c_str();
            r.destination = d.large[static_cast<size_t>(i)];
            r.size = kLargeSize;
            // Only accepted requests are counted. The wait below compares sDone with this count,
            // so a refused request cannot keep it waiting forever.
            queued += gAsyncLoadManager->request(r) != 0;
        }
        for (int i = 0; i < kSmallFiles; ++i) {
            r.fileName = smallName(i).c_str();
            r.destination = d.small[static_cast<size_t>(i)];
            r.size = kSmallSize;
            // Cycles through priorities 0 to 7, 24 small files on each; file 9, for example, gets
            // priority 1.
            r.priority = i & 7;
            queued += gAsyncLoadManager->request(r) != 0;
        }
        while (sDone < queued) gAsyncLoadManager->process();
        // Tested after the wait, so the accepted requests have finished with the destinations
        // before the break leads to their release.
        if (queued != kSmallFiles + kLargeFiles) {
            state.SkipWithError("a request was refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRoundBytes);
    // An error already reported is kept, and the comparison is skipped, as the destinations may be
    // incomplete then.
    if (!state.error_occurred() && !destinationsHoldTheFiles(d))
        state.SkipWithError("a destination does not hold its file");
    state.SetLabel(packed ? "large files LZW-compressed" : "large files stored");
}
// Argument 0 loads the stored files and 1 the compressed ones. The arguments become the "/0" and
// "/1" in the names that printRatio is given.
BENCHMARK(BM_LoadManager)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DirectRead(benchmark::State& state) {
    const bool packed = state.range(0) != 0;
    SDestinations d;
    // Opens a new stream for each file and yields true only when the full size arrives, so a short
    // read counts as a failure. For packed files the size asked for is the expanded one.
    auto readWhole = [](const std::string& name, void* destination, int size) {
        CInStreamFile in;
        return in.open(name.c_str(), eFileModeBinary) && in.read(destination, size) == size;
    };
    for (auto _ : state) {
        int read = 0;
        for (int i = 0; i < kLargeFiles; ++i)
            read += readWhole(largeName(i, packed), d.large[static_cast<size_t>(i)], kLargeSize);
        for (int i = 0; i < kSmallFiles; ++i)
            read += readWhole(smallName(i), d.small[static_cast<size_t>(i)], kSmallSize);
        if (read != kSmallFiles + kLargeFiles) {
            state.SkipWithError("cannot read a file");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRoundBytes);
    if (!state.error_occurred() && !destinationsHoldTheFiles(d))
        state.SkipWithError("a destination does not hold its file");
    state.SetLabel(packed ? "large files LZW-compressed" : "large files stored");
}
BENCHMARK(BM_DirectRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    makeDisc();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("194 loads, the large files stored", "BM_LoadManager/0", "BM_DirectRead/0");
    reporter.printRatio("194 loads, the large files LZW-compressed", "BM_LoadManager/1", "BM_DirectRead/1");
    // The load manager is shut down before the asynchronous file layer, and the disc directory is
    // deleted only after both.
    gAsyncLoadManager->kill();
    killAsyncIO();
    std::filesystem::remove_all(sDiscRoot);
    return reporter.failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
