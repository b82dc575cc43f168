// Encode and decode throughput of every compression type on text-like and
// binary-like data, with zlib and bzip2 measured in the same run as reference
// points (when they are installed; the engine itself uses neither). Decoding is
// measured buffer to buffer in one call (as the references are) and through the
// decoding stream, the way files are read; results are checked outside the
// timed loop. Each run also reports the compressed size as a percentage of the
// original ("ratio"), and the program ends with the decode time ratios.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/codec.h"
#include "core/qestream_memory.h"
#include "sdk/host.h"
#include "tools/formats/sample_data.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(KELVANE_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(KELVANE_HAVE_BZIP2)
#include <bzlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSampleSize = 512 * 1024;

const Bytes& sample(int which) {
    static const Bytes text = testsupport::levelLikeText(kSampleSize);
    static const Bytes binary = testsupport::modelLikeBinary(kSampleSize);
    return which == 0 ? text : binary;
}

Bytes encode(ECompressionType type, const Bytes& data) {
    CCodec* codec = getCompressor(type, true);
    codec->start();
    CInStreamMemory in(data.data(), static_cast<int>(data.size()));
    COutStreamMemory out;
    int r = codec->convertData(in, out);
    if (r == 1) r = codec->end(out);
    releaseCodec(codec);
    if (r != 1) return {};
    return Bytes(out.getBuffer(), out.getBuffer() + out.getLength());
}

void BM_Encode(benchmark::State& state) {
    const auto type = static_cast<ECompressionType>(state.range(0));
    const Bytes& data = sample(static_cast<int>(state.range(1)));
    size_t packed = 0;
    for (auto _ : state) {
        const Bytes out = encode(type, data);
        if (out.empty()) {
            state.SkipWithError("the compressor refused the data");
            return;
        }
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packed) / static_cast<double>(data.size());
}

// The encoded sample; false, with the run skipped, when the compressor refuses it.
bool encodeSample(benchmark::State& state, ECompressionType type, const Bytes& data, Bytes& packed) {
    packed = encode(type, data);
    if (packed.empty() && !data.empty()) {
        state.SkipWithError("the compressor refused the data");
        return false;
    }
    return true;
}

void BM_Decode(benchmark::State& state) {
    const auto type = static_cast<ECompressionType>(state.range(0));
    const Bytes& data = sample(static_cast<int>(state.range(1)));
    Bytes packed;
    if (!encodeSample(state, type, data, packed)) return;
    Bytes out(data.size());
    int n = 0;
    for (auto _ : state) {
        CInStreamMemory source(packed.data(), static_cast<int>(packed.size()));
        CCodec* codec = getCompressor(type, false);
        CInStreamPipe pipe;
        pipe.open(codec, &source, 0, 2048);
        pipe.setLogicalSize(static_cast<int>(data.size()));
        n = pipe.read(out.data(), static_cast<int>(out.size()));
        pipe.close();
        releaseCodec(codec);
        if (n != static_cast<int>(data.size())) break;
        benchmark::DoNotOptimize(out.data());
    }
    // The bytes are compared once, outside the timed loop, as the references' are.
    if (n != static_cast<int>(data.size()) || out != data) {
        state.SkipWithError("the data did not decode back");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

// Buffer to buffer in one call, into a buffer of the right size.
void BM_DecodeOneShot(benchmark::State& state) {
    const auto type = static_cast<ECompressionType>(state.range(0));
    const Bytes& data = sample(static_cast<int>(state.range(1)));
    Bytes packed;
    if (!encodeSample(state, type, data, packed)) return;
    Bytes out(data.size() + 64); // a decoder without the size may decode the padding bits
    int result = 1;
    int written = 0;
    for (auto _ : state) {
        CCodec* codec = getCompressor(type, false);
        codec->start();
        CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
        COutStreamMemory sink(out.data(), static_cast<int>(out.size()));
        result = codec->convertData(in, sink);
        if (result == 1) result = codec->end(sink);
        written = sink.getLength();
        releaseCodec(codec);
        if (result != 1) break;
    }
    if (result != 1 || written < static_cast<int>(data.size()) ||
        !std::equal(data.begin(), data.end(), out.begin())) {
        state.SkipWithError("the data did not decode back");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Buffer to buffer through the decoder's own direct path (the one the dynamic
// block decoder uses), into a buffer of exactly the decoded size: the same kind
// of call as the references' one-shot decodes.
void BM_DecodeDirect(benchmark::State& state) {
    const auto type = static_cast<ECompressionType>(state.range(0));
    const Bytes& data = sample(static_cast<int>(state.range(1)));
    Bytes packed;
    if (!encodeSample(state, type, data, packed)) return;
    Bytes out(data.size());
    int result = 1;
    int inLeft = 0, outLeft = 0;
    for (auto _ : state) {
        CCodec* codec = getCompressor(type, false);
        codec->start();
        inLeft = static_cast<int>(packed.size());
        outLeft = static_cast<int>(out.size());
        result = codec->convertBufferToBuffer(packed.data(), inLeft, out.data(), outLeft, 1);
        releaseCodec(codec);
        if (result == 0) break;
    }
    if (result == 0 || outLeft != 0 || out != data) {
        state.SkipWithError("the data did not decode back");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Arguments: compression type 1 to 10, then the sample (0 text, 1 binary).
void allTypes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "binary"});
    for (int sampleKind = 0; sampleKind < 2; ++sampleKind)
        for (int type = 1; type <= 10; ++type) {
            if (type == COMPRESSION_RLE16 || type == COMPRESSION_RLE32) continue; // as type 2, by wider units
            b->Args({type, sampleKind});
        }
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Encode)->Apply(allTypes);
BENCHMARK(BM_Decode)->Apply(allTypes);
BENCHMARK(BM_DecodeOneShot)->Apply(allTypes);

// The bit coders, whose direct paths decode without the stream calls.
void bitCoders(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "binary"});
    for (int sampleKind = 0; sampleKind < 2; ++sampleKind)
        for (int type : {COMPRESSION_LZW, COMPRESSION_HUFFMAN, COMPRESSION_FIBONACCI})
            b->Args({type, sampleKind});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DecodeDirect)->Apply(bitCoders);

[[maybe_unused]] void sampleOnly(benchmark::internal::Benchmark* b) {
    b->ArgNames({"binary"});
    b->Arg(0)->Arg(1);
    b->Unit(benchmark::kMillisecond);
}

#if defined(KELVANE_HAVE_ZLIB)
void BM_ZlibEncode(benchmark::State& state) {
    const Bytes& data = sample(static_cast<int>(state.range(0)));
    Bytes out(compressBound(data.size()));
    uLongf packed = 0;
    for (auto _ : state) {
        packed = out.size();
        compress2(out.data(), &packed, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packed) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibEncode)->Apply(sampleOnly);

void BM_ZlibDecode(benchmark::State& state) {
    const Bytes& data = sample(static_cast<int>(state.range(0)));
    Bytes packed(compressBound(data.size()));
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    Bytes out(data.size());
    int result = Z_OK;
    uLongf n = 0;
    for (auto _ : state) {
        n = out.size();
        result = uncompress(out.data(), &n, packed.data(), packedSize);
        if (result != Z_OK) break;
        benchmark::DoNotOptimize(out.data());
    }
    if (result != Z_OK || n != data.size() || out != data) {
        state.SkipWithError("zlib did not decode back");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packedSize) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibDecode)->Apply(sampleOnly);
#endif

#if defined(KELVANE_HAVE_BZIP2)
void BM_Bzip2Encode(benchmark::State& state) {
    const Bytes& data = sample(static_cast<int>(state.range(0)));
    Bytes out(data.size() + data.size() / 100 + 600);
    unsigned int packed = 0;
    for (auto _ : state) {
        packed = static_cast<unsigned int>(out.size());
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &packed,
                                 const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packed) / static_cast<double>(data.size());
}
BENCHMARK(BM_Bzip2Encode)->Apply(sampleOnly);

void BM_Bzip2Decode(benchmark::State& state) {
    const Bytes& data = sample(static_cast<int>(state.range(0)));
    Bytes packed(data.size() + data.size() / 100 + 600);
    unsigned int packedSize = static_cast<unsigned int>(packed.size());
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &packedSize,
                             const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                             static_cast<unsigned int>(data.size()), 9, 0, 0);
    Bytes out(data.size());
    int result = BZ_OK;
    unsigned int n = 0;
    for (auto _ : state) {
        n = static_cast<unsigned int>(out.size());
        result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                            reinterpret_cast<char*>(packed.data()), packedSize, 0, 0);
        if (result != BZ_OK) break;
        benchmark::DoNotOptimize(out.data());
    }
    if (result != BZ_OK || n != data.size() || out != data) {
        state.SkipWithError("bzip2 did not decode back");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packedSize) / static_cast<double>(data.size());
}
BENCHMARK(BM_Bzip2Decode)->Apply(sampleOnly);
#endif

// Keeps each run's CPU time too: on a shared machine a run's real time also
// counts the time its core spent on other programs, its CPU time does not.
class CCpuRatioReporter : public benchsupport::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate)
                cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
            else if (r.aggregate_name == "median")
                cpuTimes[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
    }
    void printCpuRatio(const char* what, const char* ours, const char* theirs) const {
        auto a = cpuTimes.find(ours);
        auto b = cpuTimes.find(theirs);
        if (a == cpuTimes.end() || b == cpuTimes.end() || b->second <= 0) return;
        std::printf("%s: time ratio (engine / reference) by CPU time %.2fx, against %s\n", what,
                    a->second / b->second, theirs);
    }
    std::map<std::string, double> cpuTimes;
};

// The decode rows compared: the dictionary and entropy coders against zlib, the
// block-sorting ones against bzip2, both one-shot and through the stream, by
// real time and by CPU time.
void printDecodeRatios(const CCpuRatioReporter& reporter) {
    static const int kTypes[] = {1, 4, 5, 8, 9, 10};
    for (int type : kTypes) {
        const bool blockSorting = type >= COMPRESSION_BWT_HUFFMAN;
        for (int kind = 0; kind < 2; ++kind) {
            char reference[64];
            std::snprintf(reference, sizeof reference, "%s/binary:%d",
                          blockSorting ? "BM_Bzip2Decode" : "BM_ZlibDecode", kind);
            for (const char* path : {"BM_DecodeOneShot", "BM_Decode", "BM_DecodeDirect"}) {
                if (path[9] == 'D' && blockSorting) continue;
                char ours[64], what[96];
                std::snprintf(ours, sizeof ours, "%s/type:%d/binary:%d", path, type, kind);
                std::snprintf(what, sizeof what, "type %d decode, %s, %s", type, kind ? "binary" : "text",
                              path[9] == 'O'   ? "one-shot"
                              : path[9] == 'D' ? "direct buffer to buffer"
                                               : "stream");
                reporter.printRatio(what, ours, reference);
                reporter.printCpuRatio(what, ours, reference);
            }
        }
    }
}

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    CCpuRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printDecodeRatios(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
