// Encode and decode throughput of every compression type on text-like and
// binary-like data, with zlib and bzip2 measured in the same run as reference
// points (when they are installed; the engine itself uses neither). Decoding goes
// through the decoding stream, the way files are read. Each run also reports the
// compressed size as a percentage of the original ("ratio").

#include "bench/bench_support.h"

#include "core/codec.h"
#include "core/qestream_memory.h"
#include "sdk/host.h"

#include <cstdint>
#include <cstring>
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

uint32_t nextRandom(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Level-file-like text: property lines of words and numbers.
Bytes makeText() {
    static const char* const kWords[] = {"actor",  "position", "heading", "lure",  "depth", "class", "lake",
                                         "weight", "speed",    "trigger", "bass",  "reed",  "shore", "camera",
                                         "script", "enabled",  "name",    "group", "{",     "}",     "dock"};
    Bytes b;
    uint32_t s = 12345;
    while (b.size() < kSampleSize) {
        const int indent = static_cast<int>(nextRandom(s) % 4);
        for (int i = 0; i < indent; ++i) b.push_back('\t');
        const char* w = kWords[nextRandom(s) % (sizeof kWords / sizeof kWords[0])];
        b.insert(b.end(), w, w + std::strlen(w));
        char number[32];
        const int n = std::snprintf(number, sizeof number, " %d.%03d\r\n",
                                    static_cast<int>(nextRandom(s) % 2000) - 1000,
                                    static_cast<int>(nextRandom(s) % 1000));
        b.insert(b.end(), number, number + n);
    }
    b.resize(kSampleSize);
    return b;
}

// Model-like binary data: records of small integers and slowly varying floats.
Bytes makeBinary() {
    Bytes b(kSampleSize);
    uint32_t s = 777;
    float f = 0.0f;
    for (size_t i = 0; i + 16 <= b.size(); i += 16) {
        const uint32_t index = static_cast<uint32_t>(i / 16) & 0xFFF;
        const uint32_t flags = nextRandom(s) % 4 == 0 ? 3 : 1;
        f += static_cast<float>(nextRandom(s) % 100) * 0.001f;
        std::memcpy(&b[i], &index, 4);
        std::memcpy(&b[i + 4], &flags, 4);
        std::memcpy(&b[i + 8], &f, 4);
        std::memset(&b[i + 12], 0, 4);
    }
    return b;
}

const Bytes& sample(int which) {
    static const Bytes text = makeText();
    static const Bytes binary = makeBinary();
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

void BM_Decode(benchmark::State& state) {
    const auto type = static_cast<ECompressionType>(state.range(0));
    const Bytes& data = sample(static_cast<int>(state.range(1)));
    const Bytes packed = encode(type, data);
    if (packed.empty() && !data.empty()) {
        state.SkipWithError("the compressor refused the data");
        return;
    }
    Bytes out(data.size());
    for (auto _ : state) {
        CInStreamMemory source(packed.data(), static_cast<int>(packed.size()));
        CCodec* codec = getCompressor(type, false);
        CInStreamPipe pipe;
        pipe.open(codec, &source, 0, 2048);
        pipe.setLogicalSize(static_cast<int>(data.size()));
        const int n = pipe.read(out.data(), static_cast<int>(out.size()));
        pipe.close();
        releaseCodec(codec);
        if (n != static_cast<int>(data.size()) || out != data) {
            state.SkipWithError("the data did not decode back");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size());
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

void sampleOnly(benchmark::internal::Benchmark* b) {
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
    for (auto _ : state) {
        uLongf n = out.size();
        uncompress(out.data(), &n, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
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
    for (auto _ : state) {
        unsigned int n = static_cast<unsigned int>(out.size());
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                   reinterpret_cast<char*>(packed.data()), packedSize, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = 100.0 * static_cast<double>(packedSize) / static_cast<double>(data.size());
}
BENCHMARK(BM_Bzip2Decode)->Apply(sampleOnly);
#endif

} // namespace

KELVANE_BENCHMARK_MAIN()
