// Whole-buffer codec helpers, the decoder harness bodies and the seed corpus.

#include "fuzz/harnesses/codec_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace testsupport {

namespace {

// Runs codecs over whole buffers and checks decoders against each other. CByteSink collects output
// under a total cap and an optional room per call, and the helpers drive a codec by start,
// convertData and, once that completes, end. runFuzzHarness decodes the same bytes by several
// routes, compares the results, then encodes and decodes them again. This holder releases its
// codec when its scope ends, on early returns too, which the harness's count of heap blocks
// depends on.
struct SCodecHolder {
    CCodec* codec;
    explicit SCodecHolder(CCodec* c) : codec(c) {}
    ~SCodecHolder() { releaseCodec(codec); }
};

} // namespace

int CByteSink::putChar(unsigned char c) {
    // Room 0 means full and a negative room means no limit per call, so only a positive room is
    // counted down.
    if (position >= maxSize || room == 0) return -1;
    if (room > 0) --room;
    if (position == bytes.size())
        bytes.push_back(c);
    else
        bytes[position] = c;
    ++position;
    return 0;
}

// Takes as much as fits and returns that count, or -1 when nothing fits. With maxSize 10, position
// 8 and room 1, a write of 5 is cut to 2 and then to 1. The subtraction needs position to stay at
// or below maxSize, or it would wrap.
int CByteSink::write(const void* data, int count) {
    if (count < 1) return 0;
    size_t n = static_cast<size_t>(count);
    if (n > maxSize - position) n = maxSize - position;
    if (room >= 0 && n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    if (n == 0) return -1;
    if (bytes.size() < position + n) bytes.resize(position + n);
    std::memcpy(bytes.data() + position, data, n);
    position += n;
    if (room > 0) room -= static_cast<int>(n);
    return static_cast<int>(n);
}

// A taken-back byte is no longer part of the output, and its room is free again.
int CByteSink::seek(int offset, int whence) {
    int target;
    // Only targets within the bytes already written are accepted; a refused seek returns 0 and
    // changes nothing.
    if (!resolveSeek(offset, whence, static_cast<int>(position), static_cast<int>(bytes.size()), target) ||
        static_cast<size_t>(target) > bytes.size())
        return 0;
    // Going back from position 10 to 7 with room 3 leaves room 6. A negative room stays as it is,
    // since it stands for no limit.
    if (room >= 0 && static_cast<size_t>(target) < position) room += static_cast<int>(position) - target;
    position = static_cast<size_t>(target);
    bytes.resize(position);
    return 1;
}

// Decodes by calling convertData again each time it reports full output, giving it room for the
// same number of bytes each time. After each call the result and the input position are added to
// calls, so two decoders can be compared call by call and not only by their final bytes. The codec
// is started once and keeps its state between the calls; end is not called.
void decodeInRooms(CCodec& codec, const Bytes& packed, int room, bool inPlace, Bytes& out,
                   std::vector<int>& calls, size_t maxCalls) {
    out.clear();
    calls.clear();
    codec.start();
    CInStreamMemory plainIn;
    CInStreamMemoryByCalls byCallsIn;
    CInStreamMemory& in = inPlace ? plainIn : byCallsIn;
    // An empty vector may return a null pointer, so the stream gets a real address with length 0
    // instead.
    in.open(packed.empty() ? reinterpret_cast<const uint8_t*>("") : packed.data(),
            static_cast<int>(packed.size()));
    CByteSink byteSink(out);
    Bytes chunk(static_cast<size_t>(room));
    int r = kCodecOutputFull;
    // Each call adds two numbers, hence twice maxCalls. The limit also ends the loop for a decoder
    // that keeps reporting full output.
    while (r == kCodecOutputFull && calls.size() < 2 * maxCalls) {
        // A new memory sink starts at the front of the same chunk each time, so its bytes must be
        // copied to out before the next turn. The byte sink lives on, appends to out itself and
        // only has its room renewed.
        COutStreamMemory memorySink(chunk.data(), room);
        byteSink.room = room;
        r = inPlace ? codec.convertData(in, memorySink) : codec.convertData(in, byteSink);
        if (inPlace) out.insert(out.end(), chunk.begin(), chunk.begin() + memorySink.getLength());
        calls.push_back(r);
        calls.push_back(in.tell());
    }
}

bool runCodec(CCodec& codec, const uint8_t* data, size_t size, Bytes& out, size_t maxOutput) {
    out.clear();
    CInStreamMemory in(data ? data : reinterpret_cast<const uint8_t*>(""), static_cast<int>(size));
    CByteSink sink(out, maxOutput);
    codec.start();
    int r = codec.convertData(in, sink);
    // The codec is finished only after convertData reports completion, and the result of end then
    // decides. On failure out keeps the bytes written so far.
    if (r == 1) r = codec.end(sink);
    return r == 1;
}

bool compress(ECompressionType type, const Bytes& data, Bytes& out) {
    SCodecHolder c(getCompressor(type, true));
    return runCodec(*c.codec, data.data(), data.size(), out);
}

// The success flag is dropped here; a caller that must notice a refusal needs the overload that
// returns it.
Bytes compress(ECompressionType type, const Bytes& data) {
    Bytes out;
    compress(type, data, out);
    return out;
}

bool decompressStream(ECompressionType type, const Bytes& data, Bytes& out, int knownLength) {
    out.clear();
    CInStreamMemory source(data.data() ? data.data() : reinterpret_cast<const uint8_t*>(""),
                           static_cast<int>(data.size()));
    // The decoding stream does not own its codec or source here.
    SCodecHolder codec(getCompressor(type, false));
    // Declared after the source and the codec, so it is destroyed before them while the pointers
    // it was given are still good.
    CInStreamPipe pipe;
    pipe.open(codec.codec, &source, 0, 2048);
    if (knownLength >= 0) pipe.setLogicalSize(knownLength);
    uint8_t chunk[4096];
    for (;;) {
        const int n = pipe.read(chunk, sizeof chunk);
        if (n == kStreamEnd) return true;
        // The size is tested before the new chunk is added, so out can pass 64 MiB by at most one
        // chunk of 4096 bytes.
        if (n < 0 || out.size() > (64u << 20)) return false;
        out.insert(out.end(), chunk, chunk + n);
    }
}

// Returns the codec's own result, not a bool. length must not be negative, as it sizes the output
// buffer.
int decompressBuffer(ECompressionType type, const Bytes& data, Bytes& out, int length) {
    SCodecHolder c(getCompressor(type, false));
    c.codec->start();
    out.assign(static_cast<size_t>(length), 0);
    int inSize = static_cast<int>(data.size());
    int outSize = length;
    const int r = c.codec->convertBufferToBuffer(data.data(), inSize, out.data(), outSize, 1);
    // outSize comes back as the space left over: with length 100 and 30 left, out is cut to 70
    // bytes.
    out.resize(static_cast<size_t>(length - outSize));
    return r;
}

// The same kind, size and seed give the same bytes, as all choices come from the one generator
// state. Kind 0 is random bytes, 1 is words, 2 is runs of four values, 3 is three letters, and
// other kinds give mostly small values.
Bytes makeSample(int kind, size_t size, uint32_t seed) {
    Bytes b(size);
    uint32_t s = seed * 2654435761u + 12345u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    static const char* const kWords[] = {"the ",   "lake ", "fish ",  "angler ", "reel ", "cast ",
                                         "line ",  "bass ", "water ", "boat ",   "\n",    "a ",
                                         "trout ", "pike ", "lure ",  "rod ",    "hook ", "shore "};
    size_t i = 0;
    while (i < size) {
        switch (kind) {
        case 0:
            b[i++] = static_cast<uint8_t>(next() >> 24);
            break;
        case 1: {
            const char* w = kWords[next() % (sizeof kWords / sizeof kWords[0])];
            // The size test inside the word cuts the last one short, so the sample has exactly the
            // size asked for.
            for (; *w && i < size; ++w) b[i++] = static_cast<uint8_t>(*w);
            break;
        }
        case 2: {
            const uint8_t v = static_cast<uint8_t>(next() % 4);
            size_t run = 1 + next() % 300;
            while (run-- && i < size) b[i++] = v;
            break;
        }
        case 3:
            b[i++] = static_cast<uint8_t>('a' + next() % 3);
            break;
        default: {
            // Geometric: byte k with probability about 2^-(k+1).
            uint32_t r = next();
            uint8_t k = 0;
            // Counts the one bits at the low end of r: ending in 0111 gives 3, ending in 0 gives
            // 0.
            while ((r & 1) && k < 40) {
                r >>= 1;
                ++k;
            }
            b[i++] = k;
            break;
        }
        }
    }
    return b;
}

// ---- harnesses -------------------------------------------------------------------------

const char* fuzzHarnessName(int harness) {
    // Indexed by harness number, so the order must follow those numbers. A harness added without a
    // name would leave a null entry, and writeCodecSeedCorpus passes these names on for its
    // output.
    static const char* const kNames[kFuzzHarnessCount] = {
        "none",  "lzw",         "rle",     "dbc",           "huffman", "fibonacci", "rle16",
        "rle32", "bwt_huffman", "bwt_lzw", "bwt_fibonacci", "armor",   "cipher"};
    return harness >= 0 && harness < kFuzzHarnessCount ? kNames[harness] : "?";
}

namespace {

// Decoded output beyond this is not checked further (a few hostile bytes can
// stand for a great deal of output).
constexpr size_t kMaxDecoded = 256u << 10;

// Apart from armor and cipher, the harness number is itself the ECompressionType value, so the two
// numberings must stay in step.
CCodec* makeDecoder(int harness) {
    if (harness == kFuzzArmor) return getCodec(CODEC_ASCII_ARMOR, false);
    if (harness == kFuzzCipher) return getCodec(CODEC_CHEESY_CIPHER, false);
    return getCompressor(static_cast<ECompressionType>(harness), false);
}
// Must choose the same codec as makeDecoder for each number, or the encode and decode check would
// mix two formats.
CCodec* makeEncoder(int harness) {
    if (harness == kFuzzArmor) return getCodec(CODEC_ASCII_ARMOR, true);
    if (harness == kFuzzCipher) return getCodec(CODEC_CHEESY_CIPHER, true);
    return getCompressor(static_cast<ECompressionType>(harness), true);
}
bool hasDirectDecoder(int harness) {
    // A range test, so it depends on the order of the enum: a type inserted between these two
    // would count as having a direct decoder.
    return harness >= COMPRESSION_LZW && harness <= COMPRESSION_RLE32;
}

// The decoders that read a plain memory input in place and write a plain
// memory output in runs.
bool hasInPlaceDecoder(int harness) {
    // The last comparison has no upper bound, so it takes in each harness number from
    // COMPRESSION_BWT_HUFFMAN up.
    return harness == COMPRESSION_LZW || harness == COMPRESSION_RLE || harness == COMPRESSION_HUFFMAN ||
           harness == COMPRESSION_FIBONACCI || harness >= COMPRESSION_BWT_HUFFMAN;
}

// What decodeOneWay reports when bytes past the decoded ones changed.
constexpr int kWrotePastTheData = -100;

// Decodes from a plain memory input into a plain memory output (in place), or
// through the streams' calls into a byte sink (the general path): the result
// of the last call (end after a completed convertData), the bytes in out.
int decodeOneWay(int harness, const uint8_t* data, size_t size, bool inPlace, Bytes& out) {
    SCodecHolder decoder(makeDecoder(harness));
    decoder.codec->start();
    const uint8_t* bytes = data ? data : reinterpret_cast<const uint8_t*>("");
    CInStreamMemory plainIn(bytes, static_cast<int>(size));
    CInStreamMemoryByCalls byCallsIn;
    byCallsIn.open(bytes, static_cast<int>(size));
    // Filled with zeros so that the bytes past the decoded length can be tested afterwards. The
    // byte sink below gets the same limit, so both ways run out of room at the same point.
    out.assign(kMaxDecoded + 1, 0);
    COutStreamMemory memorySink(out.data(), static_cast<int>(out.size()));
    Bytes sunk;
    CByteSink byteSink(sunk, kMaxDecoded + 1);
    CInStream& in = inPlace ? static_cast<CInStream&>(plainIn) : byCallsIn;
    COutStream& sink = inPlace ? static_cast<COutStream&>(memorySink) : byteSink;
    int r = decoder.codec->convertData(in, sink);
    if (r == kCodecDone) r = decoder.codec->end(sink);
    if (inPlace) {
        // Nothing past the decoded bytes changes: a decoder that wrote there
        // no longer agrees with the general path.
        const auto past = out.begin() + memorySink.getLength();
        // The special result replaces the decoder's own, so the caller's comparison of the two
        // ways fails even if the decoded bytes agree.
        if (std::any_of(past, out.end(), [](uint8_t b) { return b != 0; })) r = kWrotePastTheData;
        out.erase(past, out.end());
    } else {
        out = sunk;
    }
    return r;
}

} // namespace

int runFuzzHarness(int harness, const uint8_t* data, size_t size) {
    if (harness < 0 || harness >= kFuzzHarnessCount) return 1;
    // Counted before any codec is made. The holders live in the block below, so they have all
    // released their codecs when the count is compared at the end.
    const int heapBlocks = codecHeap.getUsedBlocks();
    int status = 0;
    {
        Bytes decoded;
        SCodecHolder decoder(makeDecoder(harness));
        const bool ok = runCodec(*decoder.codec, data, size, decoded, kMaxDecoded);

        if (hasDirectDecoder(harness)) {
            // The direct decoder, given room for everything, agrees with the stream.
            SCodecHolder direct(makeDecoder(harness));
            direct.codec->start();
            Bytes buffer(kMaxDecoded + 1);
            int inSize = static_cast<int>(size);
            int outSize = static_cast<int>(buffer.size());
            const int r = direct.codec->convertBufferToBuffer(data, inSize, buffer.data(), outSize, 1);
            // outSize is what was left of the buffer: 262145 bytes with 262045 left means 100 were
            // written. The bytes are compared only if the stream run completed and the direct
            // result is not 0; sizes below zero are an error in any case.
            const size_t n = buffer.size() - static_cast<size_t>(outSize);
            if (inSize < 0 || outSize < 0)
                status = 2;
            else if (ok && r != 0 &&
                     (n != decoded.size() || (n > 0 && std::memcmp(buffer.data(), decoded.data(), n) != 0)))
                status = 3;
        }

        if (status == 0 && hasInPlaceDecoder(harness)) {
            // In place and through the calls, the same bytes and the same end.
            Bytes fast, general;
            const int fastResult = decodeOneWay(harness, data, size, true, fast);
            const int generalResult = decodeOneWay(harness, data, size, false, general);
            if (fastResult != generalResult || fast != general) status = 8;
        }

        if (status == 0 && (harness == COMPRESSION_LZW || harness == COMPRESSION_HUFFMAN)) {
            // In rooms small enough to be decoded in LZW's history tail, and
            // that stop the Huffman decoder's runs of one leaf and remembered
            // walks part way, the same bytes, results and input taken after
            // every call, and for Huffman the same tree at the end.
            constexpr int kSmallRoom = 700;
            SCodecHolder small(makeDecoder(harness));
            SCodecHolder smallByCalls(makeDecoder(harness));
            const Bytes input(data, data + size);
            // Enough rooms for the largest checked output: 262144 / 700 is 374, plus one makes 375
            // calls, or 262500 bytes.
            const size_t calls = kMaxDecoded / kSmallRoom + 1;
            Bytes fast, general;
            std::vector<int> fastCalls, generalCalls;
            decodeInRooms(*small.codec, input, kSmallRoom, true, fast, fastCalls, calls);
            decodeInRooms(*smallByCalls.codec, input, kSmallRoom, false, general, generalCalls, calls);
            // The call lists hold results and input positions, so decoders that give the same
            // bytes but stop at different input positions still fail.
            if (fast != general || fastCalls != generalCalls)
                status = 9;
            else if (harness == COMPRESSION_HUFFMAN &&
                     !static_cast<const CHuffmanDecompress*>(small.codec)
                          ->sameTree(*static_cast<const CHuffmanDecompress*>(smallByCalls.codec)))
                status = 10;
        }

        if (ok && status == 0 && decoded.size() <= kMaxDecoded) {
            // Whatever decodes re-encodes and decodes back.
            Bytes encoded, again;
            SCodecHolder encoder(makeEncoder(harness));
            // The new encoding need not equal the input, since different inputs may decode to the
            // same bytes; only the decoded bytes must come back unchanged.
            if (runCodec(*encoder.codec, decoded.data(), decoded.size(), encoded)) {
                // Armor and cipher are not compression types, so they go back through runCodec.
                // The others are read through the pipe, which is told the decoded length.
                if (harness == kFuzzArmor || harness == kFuzzCipher) {
                    SCodecHolder back(makeDecoder(harness));
                    if (!runCodec(*back.codec, encoded.data(), encoded.size(), again)) status = 4;
                } else if (!decompressStream(static_cast<ECompressionType>(harness), encoded, again,
                                             static_cast<int>(decoded.size()))) {
                    status = 4;
                }
                if (status == 0 && again != decoded) status = 5;
            } else if (harness != COMPRESSION_HUFFMAN && harness != COMPRESSION_BWT_HUFFMAN) {
                // Only the Huffman coder may refuse (a code longer than 32 bits).
                status = 6;
            }
        }
    }
    // Not guarded by status, so a leftover block replaces an earlier number with 7.
    if (codecHeap.getUsedBlocks() != heapBlocks) status = 7; // every block given back
    return status;
}

// ---- seed corpus -------------------------------------------------------------------------

std::vector<Bytes> codecSeedCorpus(int harness) {
    std::vector<Bytes> samples;
    samples.push_back({});
    samples.push_back({'x'});
    samples.push_back(makeSample(1, 300, 1));
    samples.push_back(makeSample(2, 700, 2));
    samples.push_back(makeSample(0, 64, 3));
    samples.push_back(makeSample(3, 2100, 4));
    std::vector<Bytes> seeds;
    for (const Bytes& s : samples) {
        Bytes e;
        SCodecHolder encoder(makeEncoder(harness));
        // A sample the encoder refuses gives no seeds, so the number of seeds can differ between
        // harnesses.
        if (!runCodec(*encoder.codec, s.data(), s.size(), e)) continue;
        seeds.push_back(e);
        // Adds a truncated and a damaged copy. An encoding of 9 bytes gives its first 4 bytes, and
        // a full copy with the byte at index 3 changed; the XOR value is not zero, so that byte
        // does differ.
        if (e.size() > 2) {
            seeds.push_back(Bytes(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(e.size() / 2)));
            Bytes flipped = e;
            flipped[e.size() / 3] ^= 0x5A;
            seeds.push_back(flipped);
        }
    }
    return seeds;
}

void writeCodecSeedCorpus(const std::string& dir) {
    // Covers each harness number from 0, with its seeds written under the harness's name.
    for (int h = 0; h < kFuzzHarnessCount; ++h) {
        std::vector<std::string> files;
        for (const Bytes& seed : codecSeedCorpus(h)) files.emplace_back(seed.begin(), seed.end());
        writeSeedFiles(dir, fuzzHarnessName(h), files);
    }
}

} // namespace testsupport
