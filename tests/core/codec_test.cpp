// The codec library: every compression type round trip, the byte-exact formats,
// resumption after a full output, the decoding stream, bad data, and the replay
// of the fuzz harnesses' seed corpus.

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/qestream_memory.h"
#include "fuzz/harnesses/codec_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace core_codec_test {

using testsupport::Bytes;

namespace {

Bytes bytesOf(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

struct SCodec {
    CCodec* codec;
    explicit SCodec(CCodec* c) : codec(c) { codec->start(); }
    ~SCodec() { releaseCodec(codec); }
    CCodec* operator->() const { return codec; }
};

// Runs a codec into an output that has room for one more byte after every 2
// (a packet that must go out whole waits until it fits).
bool runTrickle(CCodec* codec, const Bytes& input, Bytes& out) {
    CInStreamMemory in(input.empty() ? reinterpret_cast<const uint8_t*>("") : input.data(),
                       static_cast<int>(input.size()));
    out.clear();
    testsupport::CByteSink sink(out);
    codec->start();
    int r;
    sink.room = 1;
    while ((r = codec->convertData(in, sink)) == 2) ++sink.room;
    if (r != 1) return false;
    while ((r = codec->end(sink)) == 2) ++sink.room;
    return r == 1;
}

// Runs a codec over an input revealed one byte per call.
bool runDrip(CCodec* codec, const Bytes& input, Bytes& out) {
    COutStreamMemory sink;
    codec->start();
    CInStreamMemory in;
    int position = 0;
    for (size_t shown = 1; shown <= input.size(); ++shown) {
        in.open(input.data(), static_cast<int>(shown));
        in.seek(position, kSeekSet);
        if (codec->convertData(in, sink) != 1) return false;
        position = in.tell();
    }
    const int r = codec->end(sink);
    out.assign(sink.getBuffer(), sink.getBuffer() + sink.getLength());
    return r == 1;
}

const ECompressionType kAllTypes[] = {COMPRESSION_LZW,          COMPRESSION_RLE,         COMPRESSION_DBC,
                                      COMPRESSION_HUFFMAN,      COMPRESSION_FIBONACCI,   COMPRESSION_RLE16,
                                      COMPRESSION_RLE32,        COMPRESSION_BWT_HUFFMAN, COMPRESSION_BWT_LZW,
                                      COMPRESSION_BWT_FIBONACCI};

// The coders whose padding bits can decode as further bytes: their readers stop at
// the known length.
bool needsKnownLength(ECompressionType t) {
    return t == COMPRESSION_HUFFMAN || t == COMPRESSION_BWT_HUFFMAN;
}

// Inputs of the round trips: sizes around the packet, pipe buffer, block and
// dictionary boundaries.
std::vector<Bytes> roundTripInputs() {
    std::vector<Bytes> inputs;
    inputs.push_back({});
    inputs.push_back({'q'});
    inputs.push_back(Bytes(300, 'a'));
    inputs.push_back(Bytes(8192, 0x55));
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    inputs.push_back(all);
    const size_t sizes[] = {2,    127,  128,  129,  256,  257,   2047, 2048,
                            2049, 4100, 8191, 8192, 8193, 16385, 20000};
    int kind = 0;
    for (size_t size : sizes)
        inputs.push_back(testsupport::makeSample(kind++ % 5, size, static_cast<uint32_t>(size)));
    inputs.push_back(testsupport::makeSample(1, 120000, 7)); // past the 8192-entry LZW table
    return inputs;
}

// ---- round trips -------------------------------------------------------------------------

TEST(CodecRoundTrip, EveryTypeOnEveryInput) {
    const std::vector<Bytes> inputs = roundTripInputs();
    for (ECompressionType type : kAllTypes) {
        for (const Bytes& data : inputs) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << data.size() << " bytes");
            if ((type == COMPRESSION_RLE16 && data.size() % 2) ||
                (type == COMPRESSION_RLE32 && data.size() % 4)) {
                Bytes packed;
                EXPECT_FALSE(testsupport::compress(type, data, packed)); // whole units only
                continue;
            }
            Bytes packed;
            ASSERT_TRUE(testsupport::compress(type, data, packed));
            Bytes back;
            ASSERT_TRUE(testsupport::decompressStream(type, packed, back, static_cast<int>(data.size())));
            EXPECT_EQ(back, data);
            ASSERT_NE(testsupport::decompressBuffer(type, packed, back, static_cast<int>(data.size())), 0);
            EXPECT_EQ(back, data);
            ASSERT_TRUE(testsupport::decompressStream(type, packed, back));
            if (needsKnownLength(type)) {
                ASSERT_GE(back.size(), data.size());
                back.resize(data.size());
            }
            EXPECT_EQ(back, data);
        }
    }
}

TEST(CodecRoundTrip, NoneCopiesAndArmourAndCipherInvert) {
    const Bytes data = testsupport::makeSample(0, 1000, 9);
    Bytes out;
    ASSERT_TRUE(testsupport::decompressStream(COMPRESSION_NONE, data, out));
    EXPECT_EQ(out, data);
    for (ECodec c :
         {CODEC_ASCII_ARMOR, CODEC_CHEESY_CIPHER, CODEC_NONE, CODEC_BURROWS_WHEELER, CODEC_MOVE_TO_FRONT}) {
        SCodec enc(getCodec(c, true));
        SCodec dec(getCodec(c, false));
        Bytes packed, back;
        ASSERT_TRUE(testsupport::runCodec(*enc.codec, data.data(), data.size(), packed));
        ASSERT_TRUE(testsupport::runCodec(*dec.codec, packed.data(), packed.size(), back));
        EXPECT_EQ(back, data) << "codec " << c;
    }
}

// Every codec resumes after each refused byte without losing or repeating any,
// and every decoder gives the same bytes when its input comes one byte a call.
TEST(CodecRoundTrip, ResumesAfterAFullOutputAndOnTrickledInput) {
    const Bytes data = testsupport::makeSample(1, 5000, 11);
    // Made pair by pair: the codec heap holds a few of the largest at a time.
    auto makePair = [](size_t i) -> std::pair<CCodec*, CCodec*> {
        const size_t types = sizeof kAllTypes / sizeof kAllTypes[0];
        if (i < types) return {getCompressor(kAllTypes[i], true), getCompressor(kAllTypes[i], false)};
        const ECodec codecs[] = {CODEC_ASCII_ARMOR, CODEC_CHEESY_CIPHER, CODEC_BURROWS_WHEELER,
                                 CODEC_MOVE_TO_FRONT};
        return {getCodec(codecs[i - types], true), getCodec(codecs[i - types], false)};
    };
    for (size_t i = 0; i < sizeof kAllTypes / sizeof kAllTypes[0] + 4; ++i) {
        SCOPED_TRACE(testing::Message() << "pair " << i);
        const auto [encoder, decoder] = makePair(i);
        SCodec enc(encoder), dec(decoder);
        Bytes whole, trickled, back, dripped;
        EXPECT_TRUE(testsupport::runCodec(*enc.codec, data.data(), data.size(), whole));
        EXPECT_TRUE(runTrickle(enc.codec, data, trickled));
        EXPECT_EQ(trickled, whole);
        EXPECT_TRUE(testsupport::runCodec(*dec.codec, whole.data(), whole.size(), back));
        back.resize(std::min(back.size(), data.size()));
        EXPECT_EQ(back, data);
        EXPECT_TRUE(runTrickle(dec.codec, whole, trickled));
        trickled.resize(std::min(trickled.size(), data.size()));
        EXPECT_EQ(trickled, data);
        EXPECT_TRUE(runDrip(dec.codec, whole, dripped));
        dripped.resize(std::min(dripped.size(), data.size()));
        EXPECT_EQ(dripped, data);
    }
}

using testsupport::CInStreamMemoryByCalls;

// Runs a decoder over an input revealed step bytes per call into an output that
// takes room bytes per call; the bytes written and the input position after
// every call.
template <class TStream>
void runRevealed(CCodec& codec, const Bytes& packed, size_t step, int room, Bytes& out,
                 std::vector<int>& positions) {
    out.clear();
    positions.clear();
    testsupport::CByteSink sink(out);
    codec.start();
    TStream in;
    int position = 0;
    for (size_t shown = std::min(step, packed.size()); shown > 0;) {
        in.open(packed.data(), static_cast<int>(shown));
        in.seek(position, kSeekSet);
        int r;
        do {
            sink.room = room;
            r = codec.convertData(in, sink);
            positions.push_back(in.tell());
        } while (r == 2 && positions.size() < 1000000);
        ASSERT_EQ(r, 1);
        position = in.tell();
        shown = shown == packed.size() ? 0 : std::min(shown + step, packed.size());
    }
}

// A plain memory input is read in place: the same bytes out and the same input
// consumed after every call as through a stream's calls, whether the input or
// the output runs out first.
TEST(CodecRoundTrip, PlainMemoryInputIsReadLikeAnyStream) {
    const Bytes inputs[] = {testsupport::makeSample(0, 3000, 41), testsupport::makeSample(1, 20000, 42),
                            testsupport::makeSample(3, 9000, 43)};
    struct SReveal {
        size_t step;
        int room;
    };
    const SReveal reveals[] = {{1, 5}, {1u << 20, 1}, {1u << 20, 7}};
    // The decoders that write a byte at a time (the others wait for room for a
    // whole packet).
    for (ECompressionType type : {COMPRESSION_LZW, COMPRESSION_HUFFMAN, COMPRESSION_FIBONACCI}) {
        for (const Bytes& data : inputs) {
            Bytes packed;
            ASSERT_TRUE(testsupport::compress(type, data, packed));
            SCodec dec(getCompressor(type, false));
            for (const SReveal& reveal : reveals) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", " << data.size() << " bytes, step "
                                                << reveal.step << ", room " << reveal.room);
                Bytes inPlace, byCalls;
                std::vector<int> inPlaceAt, byCallsAt;
                runRevealed<CInStreamMemory>(*dec.codec, packed, reveal.step, reveal.room, inPlace,
                                             inPlaceAt);
                runRevealed<CInStreamMemoryByCalls>(*dec.codec, packed, reveal.step, reveal.room, byCalls,
                                                    byCallsAt);
                EXPECT_EQ(inPlace, byCalls);
                EXPECT_EQ(inPlaceAt, byCallsAt);
                inPlace.resize(std::min(inPlace.size(), data.size()));
                EXPECT_EQ(inPlace, data);
            }
        }
    }
}

// Runs a decoder like runRevealed, into plain memory outputs of room bytes a
// call (as the pipe's stages and the decoding stream give it), so that a
// decoder may learn beforehand how much each call takes.
void runRevealedIntoMemory(CCodec& codec, const Bytes& packed, size_t step, int room, Bytes& out,
                           std::vector<int>& positions) {
    out.clear();
    positions.clear();
    codec.start();
    CInStreamMemory in;
    Bytes chunk(static_cast<size_t>(room));
    int position = 0;
    for (size_t shown = std::min(step, packed.size()); shown > 0;) {
        in.open(packed.data(), static_cast<int>(shown));
        in.seek(position, kSeekSet);
        int r;
        do {
            COutStreamMemory sink(chunk.data(), room);
            r = codec.convertData(in, sink);
            out.insert(out.end(), chunk.begin(), chunk.begin() + sink.getLength());
            positions.push_back(in.tell());
        } while (r == 2 && positions.size() < 1000000);
        ASSERT_EQ(r, 1);
        position = in.tell();
        shown = shown == packed.size() ? 0 : std::min(shown + step, packed.size());
    }
}

// Decoders that read a plain memory input in place and write a plain memory
// output in runs give the same bytes and consume the same input after every
// call as through the streams' calls, whether the input or the output runs out
// first: the pipes of the block-sorting types run every stage that way.
TEST(CodecRoundTrip, PlainMemoryOutputIsWrittenLikeAnyStream) {
    const Bytes inputs[] = {testsupport::makeSample(0, 3000, 51), testsupport::makeSample(1, 20000, 52),
                            testsupport::makeSample(3, 9000, 53)};
    struct SReveal {
        size_t step;
        int room;
    };
    const SReveal reveals[] = {{1, 5}, {1u << 20, 1}, {1u << 20, 7}, {3, 300}, {1u << 20, 5000}};
    const ECompressionType types[] = {COMPRESSION_LZW,          COMPRESSION_RLE,         COMPRESSION_HUFFMAN,
                                      COMPRESSION_FIBONACCI,    COMPRESSION_BWT_HUFFMAN, COMPRESSION_BWT_LZW,
                                      COMPRESSION_BWT_FIBONACCI};
    for (int t = 0; t <= static_cast<int>(sizeof types / sizeof types[0]); ++t) {
        const bool moveToFront = t == static_cast<int>(sizeof types / sizeof types[0]);
        for (const Bytes& data : inputs) {
            Bytes packed;
            SCodec enc(moveToFront ? getCodec(CODEC_MOVE_TO_FRONT, true) : getCompressor(types[t], true));
            ASSERT_TRUE(testsupport::runCodec(*enc.codec, data.data(), data.size(), packed));
            SCodec dec(moveToFront ? getCodec(CODEC_MOVE_TO_FRONT, false) : getCompressor(types[t], false));
            for (const SReveal& reveal : reveals) {
                SCOPED_TRACE(testing::Message()
                             << (moveToFront ? -1 : types[t]) << ", " << data.size() << " bytes, step "
                             << reveal.step << ", room " << reveal.room);
                Bytes inPlace, byCalls;
                std::vector<int> inPlaceAt, byCallsAt;
                runRevealedIntoMemory(*dec.codec, packed, reveal.step, reveal.room, inPlace, inPlaceAt);
                runRevealed<CInStreamMemoryByCalls>(*dec.codec, packed, reveal.step, reveal.room, byCalls,
                                                    byCallsAt);
                EXPECT_EQ(inPlace, byCalls);
                EXPECT_EQ(inPlaceAt, byCallsAt);
                inPlace.resize(std::min(inPlace.size(), data.size()));
                EXPECT_EQ(inPlace, data);
            }
        }
    }
}

// The bit decoders take codes from the bits they hold and write LZW strings in
// runs: long random and highly repetitive data (LZW strings far longer than one
// write) decode back whole, as one call, through the decoding stream, and into
// outputs that take a few bytes per call, so that a write stops inside strings
// at every offset.
TEST(CodecRoundTrip, BitDecodersAgreeAtEveryOutputSplit) {
    Bytes repetitive(90000);
    for (size_t i = 0; i < repetitive.size(); ++i)
        repetitive[i] = static_cast<uint8_t>(i % 4000 < 3900 ? 'z' : "fish"[i % 4]);
    const Bytes inputs[] = {testsupport::makeSample(0, 70000, 37), repetitive,
                            testsupport::makeSample(1, 30000, 38)};
    const int rooms[] = {1, 3, 7, 255, 256, 257, 1000};
    for (ECompressionType type : {COMPRESSION_LZW, COMPRESSION_HUFFMAN, COMPRESSION_FIBONACCI}) {
        for (const Bytes& data : inputs) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << data.size() << " bytes");
            Bytes packed;
            ASSERT_TRUE(testsupport::compress(type, data, packed));
            SCodec dec(getCompressor(type, false));
            Bytes back;
            ASSERT_TRUE(testsupport::runCodec(*dec.codec, packed.data(), packed.size(), back));
            back.resize(std::min(back.size(), data.size()));
            EXPECT_EQ(back, data);
            ASSERT_TRUE(testsupport::decompressStream(type, packed, back, static_cast<int>(data.size())));
            EXPECT_EQ(back, data);
            for (int room : rooms) {
                SCOPED_TRACE(testing::Message() << "room " << room);
                CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
                Bytes split;
                testsupport::CByteSink sink(split);
                dec->start();
                int r;
                int calls = 0;
                do {
                    sink.room = room;
                    r = dec->convertData(in, sink);
                } while (r == 2 && ++calls < 1000000);
                ASSERT_EQ(r, 1);
                do {
                    sink.room = room;
                } while ((r = dec->end(sink)) == 2);
                ASSERT_EQ(r, 1);
                split.resize(std::min(split.size(), data.size()));
                EXPECT_EQ(split, data);
            }
        }
    }
}

// A Fibonacci codeword without its end within 13 bits fails at the 14th bit,
// having read the byte that holds it and no more; a codeword whose sum is beyond
// a byte fails too.
TEST(CodecBadData, FibonacciCodewordsEndInTime) {
    struct SCase {
        Bytes input;
        int tell;
    };
    const SCase cases[] = {
        {{0x00, 0x00, 0xFF, 0xFF}, 2}, {{0x01, 0x00, 0x00, 0xFF}, 2},
        {{0x03, 0x00, 0x00, 0x00}, 2}, // byte 0, then thirteen 0 bits
        {{0xFF, 0x00, 0x00, 0x00}, 3}, // four bytes 0 (1 1 per codeword), then 0 bits
        {{0x55, 0x15, 0x00}, 2},       // 10101010101010: no two 1s in a row
        {{0x55, 0x19, 0x00}, 2},       // 1010101010011: 1 + 3 + 8 + 21 + 55 + 233 = 321
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "first byte " << int(c.input[0]));
        SCodec dec(getCompressor(COMPRESSION_FIBONACCI, false));
        CInStreamMemory in(c.input.data(), static_cast<int>(c.input.size()));
        COutStreamMemory out;
        EXPECT_EQ(dec->convertData(in, out), 0);
        EXPECT_EQ(in.tell(), c.tell);
    }
}

// ---- the block-sorting pipe whose Huffman padding decodes as bytes ----------------------

// Type 8 ends in the Huffman coder, whose zero padding can decode as up to seven
// more bytes; the stages after it used to reject them and lose the entry's tail.
TEST(CodecPipeTail, BlockSortingHuffmanKeepsEveryByte) {
    int strictFailures = 0;
    for (uint32_t seed = 0; seed < 240; ++seed) {
        const size_t size = 1 + (seed * 7919u) % 9000;
        const Bytes data = testsupport::makeSample(static_cast<int>(seed % 5), size, seed);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << size << " bytes");
        Bytes packed, back;
        ASSERT_TRUE(testsupport::compress(COMPRESSION_BWT_HUFFMAN, data, packed));
        ASSERT_TRUE(
            testsupport::decompressStream(COMPRESSION_BWT_HUFFMAN, packed, back, static_cast<int>(size)));
        ASSERT_EQ(back, data);
        ASSERT_NE(
            testsupport::decompressBuffer(COMPRESSION_BWT_HUFFMAN, packed, back, static_cast<int>(size)), 0);
        ASSERT_EQ(back, data);

        // The same chain without the tolerant tail fails on some of these streams.
        CPipeCodec* strict = static_cast<CPipeCodec*>(getCodec(CODEC_PIPE, false));
        strict->setCodecs(5, CODEC_HUFFMAN, 0, CODEC_RLE, 0, CODEC_MOVE_TO_FRONT, 0, CODEC_BURROWS_WHEELER, 0,
                          CODEC_RLE, 0);
        if (!testsupport::runCodec(*strict, packed.data(), packed.size(), back)) ++strictFailures;
        releaseCodec(strict);
    }
    EXPECT_GT(strictFailures, 0);
}

// The LZW and Fibonacci stages of types 9 and 10 never decode their padding, so
// they read exactly without a known length.
TEST(CodecPipeTail, BlockSortingLzwAndFibonacciNeedNoLength) {
    for (ECompressionType type :
         {COMPRESSION_BWT_LZW, COMPRESSION_BWT_FIBONACCI, COMPRESSION_LZW, COMPRESSION_FIBONACCI}) {
        for (uint32_t seed = 0; seed < 60; ++seed) {
            const size_t size = 1 + (seed * 4099u) % 7000;
            const Bytes data = testsupport::makeSample(static_cast<int>(seed % 5), size, seed + 1000);
            SCOPED_TRACE(testing::Message() << "type " << type << ", seed " << seed);
            Bytes packed, back;
            ASSERT_TRUE(testsupport::compress(type, data, packed));
            ASSERT_TRUE(testsupport::decompressStream(type, packed, back));
            ASSERT_EQ(back, data);
        }
    }
}

// ---- byte-exact formats ----------------------------------------------------------------

TEST(CodecFormats, LZW) {
    EXPECT_TRUE(testsupport::compress(COMPRESSION_LZW, {}).empty());
    // One root code in 8 bits, most significant bit first into a byte filled from bit 0.
    EXPECT_EQ(testsupport::compress(COMPRESSION_LZW, {0x01}), Bytes{0x80});
    EXPECT_EQ(testsupport::compress(COMPRESSION_LZW, {0xC5}), Bytes{0xA3});

    CLZWDictionary d;
    d.init(8192, 8);
    EXPECT_EQ(d.getCount(), 256);
    EXPECT_EQ(d.getCodeBits(), 8);
    const int widths[][2] = {{257, 9}, {513, 10}, {1025, 11}, {2049, 12}, {4097, 13}};
    int w = 0;
    for (int i = 256; i < 8192; ++i) {
        ASSERT_EQ(d.add(i & 255, i - 1 > 255 ? i - 1 : 0), 0);
        if (w < 5 && d.getCount() == widths[w][0]) {
            EXPECT_EQ(d.getCodeBits(), widths[w][1]);
            ++w;
        }
    }
    EXPECT_EQ(d.find(8191 & 255, 8190), 8191);
    EXPECT_EQ(d.add(1, 2), 1); // full: reset instead
    EXPECT_EQ(d.getCount(), 256);
    EXPECT_EQ(d.getCodeBits(), 8);
}

TEST(CodecFormats, RunLength) {
    EXPECT_EQ(testsupport::compress(COMPRESSION_RLE, bytesOf("AAAB")), (Bytes{0x82, 'A', 0x00, 'B'}));
    EXPECT_EQ(testsupport::compress(COMPRESSION_RLE, bytesOf("ABB")), (Bytes{0x00, 'A', 0x81, 'B'}));
    EXPECT_EQ(testsupport::compress(COMPRESSION_RLE, Bytes(300, 'z')),
              (Bytes{0xFF, 'z', 0xFF, 'z', 0x80 | 43, 'z'}));
    EXPECT_EQ(testsupport::compress(COMPRESSION_RLE32, bytesOf("abcdabcdabcd")),
              (Bytes{0x82, 'a', 'b', 'c', 'd'}));
    Bytes out;
    EXPECT_FALSE(testsupport::compress(COMPRESSION_RLE32, bytesOf("abcdef"), out));
}

TEST(CodecFormats, Huffman) {
    EXPECT_EQ(testsupport::compress(COMPRESSION_HUFFMAN, {0x9C}), Bytes{0x9C});
    // After the first, every byte of a repeated value is a single 1 bit.
    EXPECT_EQ(testsupport::compress(COMPRESSION_HUFFMAN, Bytes(17, 'a')), (Bytes{'a', 0xFF, 0xFF}));

    // All 256 values: the last new byte turns slot 1 into its leaf.
    CHuffmanCompress tree;
    Bytes all;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>((i * 37 + round) & 255));
    Bytes packed;
    ASSERT_TRUE(testsupport::runCodec(tree, all.data(), all.size(), packed));
    EXPECT_EQ(tree.getZeroNode(), 0);
    EXPECT_TRUE(tree.isConsistent());
    Bytes back;
    ASSERT_TRUE(
        testsupport::decompressStream(COMPRESSION_HUFFMAN, packed, back, static_cast<int>(all.size())));
    EXPECT_EQ(back, all);

    // With a limit the decoder stops after exactly that many bytes, padding or not.
    const Bytes text = testsupport::makeSample(1, 999, 5);
    packed = testsupport::compress(COMPRESSION_HUFFMAN, text);
    for (int limit : {0, 1, 500, 999}) {
        SCodec dec(getCompressor(COMPRESSION_HUFFMAN, false));
        static_cast<CHuffmanDecompress*>(dec.codec)->setLimit(limit);
        COutStreamMemory out;
        CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
        EXPECT_EQ(dec->convertData(in, out), 1);
        EXPECT_EQ(dec->end(out), 1);
        ASSERT_EQ(out.getLength(), limit);
        EXPECT_EQ(Bytes(out.getBuffer(), out.getBuffer() + limit), Bytes(text.begin(), text.begin() + limit));
    }
}

// The tree keeps its links and its order through long adaptive runs.
TEST(CodecFormats, HuffmanTreeStaysConsistent) {
    CHuffmanCompress tree;
    tree.start();
    COutStreamCount sink;
    for (int kind = 0; kind < 5; ++kind) {
        const Bytes data = testsupport::makeSample(kind, 6000, 77 + static_cast<uint32_t>(kind));
        tree.start();
        for (size_t i = 0; i < data.size(); i += 97) {
            const size_t n = std::min<size_t>(97, data.size() - i);
            CInStreamMemory in(data.data() + i, static_cast<int>(n));
            ASSERT_EQ(tree.convertData(in, sink), 1);
            ASSERT_TRUE(tree.isConsistent()) << "kind " << kind << " at " << i;
        }
    }
}

TEST(CodecFormats, Fibonacci) {
    EXPECT_EQ(testsupport::compress(COMPRESSION_FIBONACCI, {0}), Bytes{0x03});
    // 255: 256 = 233 + 21 + 2, then the terminator: 13 bits.
    EXPECT_EQ(testsupport::compress(COMPRESSION_FIBONACCI, {255}), (Bytes{0x42, 0x18}));
    // A stream cut inside a codeword gives the bytes before it.
    const Bytes packed = testsupport::compress(COMPRESSION_FIBONACCI, {7, 255});
    Bytes back;
    ASSERT_TRUE(testsupport::decompressStream(COMPRESSION_FIBONACCI, Bytes{packed[0]}, back));
    EXPECT_EQ(back, Bytes{7});
    // Fourteen bits without a terminator are no codeword.
    EXPECT_FALSE(testsupport::decompressStream(COMPRESSION_FIBONACCI, Bytes{0x00, 0x00}, back));
    EXPECT_EQ(testsupport::decompressBuffer(COMPRESSION_FIBONACCI, Bytes{0x00, 0x00}, back, 4), 0);
}

TEST(CodecFormats, BurrowsWheelerAndMoveToFront) {
    SCodec bwt(getCodec(CODEC_BURROWS_WHEELER, true));
    Bytes out;
    const Bytes x = bytesOf("x");
    ASSERT_TRUE(testsupport::runCodec(*bwt.codec, x.data(), 1, out));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 2, 63, 'x', 0, 0, 0, 1, 0, 0, 0, 0}));
    const Bytes aba = bytesOf("aba");
    ASSERT_TRUE(testsupport::runCodec(*bwt.codec, aba.data(), 3, out));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 4, 63, 'b', 'a', 'a', 0, 0, 0, 2, 0, 0, 0, 0}));
    SCodec unbwt(getCodec(CODEC_BURROWS_WHEELER, false));
    Bytes back;
    ASSERT_TRUE(testsupport::runCodec(*unbwt.codec, out.data(), out.size(), back));
    EXPECT_EQ(back, aba);

    SCodec mtf(getCodec(CODEC_MOVE_TO_FRONT, true));
    const Bytes in = {1, 1, 0};
    ASSERT_TRUE(testsupport::runCodec(*mtf.codec, in.data(), in.size(), out));
    EXPECT_EQ(out, (Bytes{1, 0, 1}));
}

TEST(CodecFormats, DynamicBlocks) {
    // Incompressible data: stored blocks of 12 + length bytes.
    const Bytes noise = testsupport::makeSample(0, 8192 + 100, 3);
    const Bytes packed = testsupport::compress(COMPRESSION_DBC, noise);
    ASSERT_EQ(packed.size(), 12 + 8192 + 12 + 100u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0}));
    // Equal bytes: 16 runs of 4-byte units beat 2-byte units (96) and bytes (128).
    const Bytes runs = testsupport::compress(COMPRESSION_DBC, Bytes(8192, 7));
    EXPECT_EQ(Bytes(runs.begin(), runs.begin() + 12), (Bytes{7, 0, 0, 0, 80, 0, 0, 0, 0, 0x20, 0, 0}));
    EXPECT_EQ(runs.size(), 92u);
}

// Skipping into a stream of full blocks decodes only the block the target lies
// in: the blocks before it may even be damaged.
TEST(CodecFormats, DynamicBlockSkipDecodesOnlyTheTargetBlock) {
    const Bytes data = testsupport::makeSample(1, 3 * 8192, 21);
    Bytes packed = testsupport::compress(COMPRESSION_DBC, data);
    size_t at = 0;
    for (int block = 0; block < 2; ++block) {
        const uint32_t payload = packed[at + 4] | (packed[at + 5] << 8);
        ASSERT_NE(packed[at], 0); // compressed, so damage would show
        std::memset(packed.data() + at + 12, 0xEE, payload);
        at += 12 + payload;
    }
    CInStreamMemory source(packed.data(), static_cast<int>(packed.size()));
    SCodec dbc(getCompressor(COMPRESSION_DBC, false));
    CInStreamPipe pipe;
    pipe.open(dbc.codec, &source, 0, 2048);
    pipe.setLogicalSize(static_cast<int>(data.size()));
    ASSERT_EQ(pipe.seek(20000, kSeekSet), 1);
    Bytes rest(data.size() - 20000);
    ASSERT_EQ(pipe.read(rest.data(), static_cast<int>(rest.size())), static_cast<int>(rest.size()));
    EXPECT_EQ(rest, Bytes(data.begin() + 20000, data.end()));
    EXPECT_EQ(pipe.getChar(), -1);
    pipe.close();
}

TEST(CodecFormats, ArmourAndCipher) {
    SCodec armor(getCodec(CODEC_ASCII_ARMOR, true));
    Bytes out;
    const Bytes three = {0xFF, 0x00, 0x81};
    ASSERT_TRUE(testsupport::runCodec(*armor.codec, three.data(), 3, out));
    EXPECT_EQ(out.size(), 4u);
    ASSERT_TRUE(testsupport::runCodec(*armor.codec, three.data(), 1, out));
    EXPECT_EQ(out.size(), 2u);
    for (uint8_t c : out) EXPECT_GT(lookupArmorChar(c), -1);

    // Typed by hand: spaces and line breaks ignored, O I l read as 0 1 1.
    EXPECT_EQ(lookupArmorChar('O'), lookupArmorChar('0'));
    EXPECT_EQ(lookupArmorChar('I'), lookupArmorChar('1'));
    EXPECT_EQ(lookupArmorChar('l'), lookupArmorChar('1'));
    EXPECT_EQ(lookupArmorChar(' '), -1);
    const Bytes data = testsupport::makeSample(0, 30, 8);
    ASSERT_TRUE(testsupport::runCodec(*armor.codec, data.data(), data.size(), out));
    Bytes typed;
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t c = out[i];
        if (c == '0') c = 'O';
        if (c == '1') c = (i & 1) ? 'I' : 'l';
        typed.push_back(c);
        if (i % 5 == 4) typed.push_back(i % 10 == 9 ? '\n' : ' ');
    }
    SCodec unarmor(getCodec(CODEC_ASCII_ARMOR, false));
    Bytes back;
    ASSERT_TRUE(testsupport::runCodec(*unarmor.codec, typed.data(), typed.size(), back));
    EXPECT_EQ(back, data);

    // The seed counts only with its low 24 bits; decrypting undoes encrypting.
    CCheesyCipher a(CCheesyCipher::eEncrypt, 0x12ABCDEF), b(CCheesyCipher::eEncrypt, 0x77ABCDEF);
    CCheesyCipher d(CCheesyCipher::eDecrypt, 0x00ABCDEF);
    for (int i = 0; i < 1000; ++i) {
        const unsigned char c = static_cast<unsigned char>(i * 13);
        const unsigned char e = a.convertOneByte(c);
        ASSERT_EQ(e, b.convertOneByte(c));
        ASSERT_EQ(d.convertOneByte(e), c);
    }
    CCheesyCipher fresh(CCheesyCipher::eEncrypt, 0x00ABCDEF);
    CCheesyCipher stepped(CCheesyCipher::eEncrypt, 0x00ABCDEF);
    stepped.nextHash();
    EXPECT_NE(fresh.convertOneByte('A'), stepped.convertOneByte('A'));
}

TEST(CodecFormats, BitStream) {
    CBitStream bits;
    COutStreamMemory out;
    EXPECT_EQ(bits.put(3, 0b101, out), 0);
    EXPECT_EQ(bits.put(13, 0x1ABC, out), 0);
    EXPECT_EQ(bits.put(32, 0xDEADBEEF, out), 0);
    EXPECT_EQ(bits.flush(out), 0);
    ASSERT_EQ(out.getLength(), 6);
    CInStreamMemory in(out.getBuffer(), out.getLength());
    EXPECT_EQ(bits.get(3, in), 0b101);
    int v = 0;
    for (int i = 0; i < 13; ++i) v |= bits.get(1, in) << i;
    EXPECT_EQ(v, 0x1ABC);
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_EQ(bits.get(8, in), static_cast<int>((0xDEADBEEFu >> shift) & 255));
    EXPECT_EQ(bits.get(1, in), -1);
    bits.unget(4, 0b0110);
    EXPECT_EQ(bits.get(4, in), 0b0110);

    // Full output: a value is held while it fits the 32-bit buffer (-2), else
    // refused (-1) and nothing changes.
    unsigned char one;
    COutStreamMemory tiny(&one, 1);
    CBitStream b2;
    EXPECT_EQ(b2.put(12, 0xFFF, tiny), 0); // one byte out, 4 bits held
    EXPECT_EQ(b2.put(12, 0xFFF, tiny), -2);
    EXPECT_EQ(b2.put(12, 0xFFF, tiny), -2);
    EXPECT_EQ(b2.put(12, 0xFFF, tiny), -1);
    EXPECT_EQ(b2.getCount(), 28);
}

// ---- the decoding stream ---------------------------------------------------------------

TEST(CodecPipeStream, SeeksLikeASequentialRead) {
    const Bytes data = testsupport::makeSample(1, 30000, 4);
    for (ECompressionType type : {COMPRESSION_LZW, COMPRESSION_DBC, COMPRESSION_BWT_HUFFMAN}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const Bytes packed = testsupport::compress(type, data);
        CInStreamMemory source(packed.data(), static_cast<int>(packed.size()));
        SCodec codec(getCompressor(type, false));
        CInStreamPipe pipe;
        pipe.open(codec.codec, &source, 0, 2048);
        pipe.setLogicalSize(static_cast<int>(data.size()));
        EXPECT_EQ(pipe.getChar(), data[0]);
        EXPECT_EQ(pipe.seek(25000, kSeekSet), 1); // forwards past the buffer: skipped
        EXPECT_EQ(pipe.getChar(), data[25000]);
        EXPECT_EQ(pipe.ungetChar(data[25000]), 1);
        EXPECT_EQ(pipe.tell(), 25000);
        EXPECT_EQ(pipe.seek(100, kSeekSet), 1); // backwards before the buffer: restarted
        EXPECT_EQ(pipe.getChar(), data[100]);
        EXPECT_EQ(pipe.getCharAt(29999), data[29999]);
        EXPECT_EQ(pipe.tell(), 101);
        EXPECT_EQ(pipe.seek(-10, kSeekEnd), 1);
        Bytes tail(20);
        EXPECT_EQ(pipe.read(tail.data(), 20), 10);
        tail.resize(10);
        EXPECT_EQ(tail, Bytes(data.end() - 10, data.end()));
        EXPECT_EQ(pipe.eof(), 1);
        EXPECT_EQ(pipe.read(tail.data(), 1), -1);
        EXPECT_EQ(pipe.seek(30001, kSeekSet), 0); // beyond the size: refused without moving
        EXPECT_EQ(pipe.tell(), 30000);
        EXPECT_EQ(pipe.seek(5, kSeekSet), 1);
        EXPECT_EQ(pipe.read(nullptr, 10), 10); // skips
        EXPECT_EQ(pipe.getChar(), data[15]);
        pipe.close();
        EXPECT_EQ(pipe.getChar(), -2);
        EXPECT_EQ(pipe.eof(), -1);
    }
}

// Bad compressed data is a read error of the stream, after the bytes that did
// decode.
TEST(CodecPipeStream, BadDataIsAReadError) {
    const Bytes data = testsupport::makeSample(1, 9000, 4);
    Bytes packed = testsupport::compress(COMPRESSION_DBC, data);
    const size_t second = 12 + (packed[4] | (packed[5] << 8));
    packed[second + 9] = 0x7F; // the second block's length: beyond the writer's blocks
    CInStreamMemory source(packed.data(), static_cast<int>(packed.size()));
    SCodec codec(getCompressor(COMPRESSION_DBC, false));
    CInStreamPipe pipe;
    pipe.open(codec.codec, &source, 0, 2048);
    Bytes out(9000);
    EXPECT_EQ(pipe.read(out.data(), 9000), -2);
    EXPECT_EQ(pipe.tell(), 8192);
    out.resize(8192);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 8192));
    EXPECT_EQ(pipe.getChar(), -2);
    pipe.close();
}

// A source that cannot go back to its start (a stream over a pipe, a failing
// device).
struct SNoRewindSource : CInStreamMemory {
    using CInStreamMemory::CInStreamMemory;
    int seek(int offset, int whence) override {
        return whence == kSeekSet && offset == 0 ? 0 : CInStreamMemory::seek(offset, whence);
    }
};

// A backward seek that cannot restart the source fails and leaves the stream
// reading on from where it was, its buffered bytes included.
TEST(CodecPipeStream, AFailedRestartLosesNothing) {
    const Bytes data = testsupport::makeSample(1, 10000, 3);
    const Bytes packed = testsupport::compress(COMPRESSION_LZW, data);
    SNoRewindSource source(packed.data(), static_cast<int>(packed.size()));
    SCodec codec(getCompressor(COMPRESSION_LZW, false));
    CInStreamPipe pipe;
    pipe.open(codec.codec, &source, 0, 256);
    Bytes out(3000);
    ASSERT_EQ(pipe.read(out.data(), 3000), 3000);
    EXPECT_EQ(pipe.seek(10, kSeekSet), 0);
    EXPECT_EQ(pipe.tell(), 3000);
    Bytes rest(data.size() - 3000);
    EXPECT_EQ(pipe.read(rest.data(), static_cast<int>(rest.size())), static_cast<int>(rest.size()));
    EXPECT_EQ(rest, Bytes(data.begin() + 3000, data.end()));
    pipe.close();
}

TEST(CodecPipeStream, OwnsItsCodecAndSource) {
    const int blocks = codecHeap.getUsedBlocks();
    const Bytes data = testsupport::makeSample(2, 3000, 4);
    const Bytes packed = testsupport::compress(COMPRESSION_BWT_FIBONACCI, data);
    auto* source = new CInStreamMemory(packed.data(), static_cast<int>(packed.size()));
    CInStreamPipe pipe;
    pipe.open(getCompressor(COMPRESSION_BWT_FIBONACCI, false), source, 1, 512);
    Bytes out(3000);
    EXPECT_EQ(pipe.read(out.data(), 3000), 3000);
    EXPECT_EQ(out, data);
    EXPECT_EQ(pipe.getChar(), -1);
    EXPECT_EQ(pipe.ok(), 1);
    pipe.close();
    EXPECT_EQ(codecHeap.getUsedBlocks(), blocks);
}

TEST(CodecPipeStreamDeathTest, FatalMisuse) {
    CInStreamPipe pipe;
    pipe.open(getCompressor(COMPRESSION_NONE, false), new CInStreamMemory("x", 1), 1, 64);
    EXPECT_EXIT(pipe.seek(0, kSeekEnd), testing::ExitedWithCode(70),
                "Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
    EXPECT_EXIT(getCompressor(static_cast<ECompressionType>(11), false), testing::ExitedWithCode(70),
                "Invalid compression type specified for getCompressor");
    EXPECT_EXIT(getCodec(static_cast<ECodec>(11), true), testing::ExitedWithCode(70),
                "Invalid codec type specified for getCodec");
    EXPECT_EXIT(CCheesyCipher(static_cast<CCheesyCipher::Mode>(5), 1).convertOneByte(0),
                testing::ExitedWithCode(70), "Invalid mode.");
    releaseCodec(nullptr);
}

// ---- bad data --------------------------------------------------------------------------

TEST(CodecBadData, DynamicBlockHeadersAreChecked) {
    struct SCase {
        uint32_t type;
        int32_t payload, length;
    };
    const SCase cases[] = {
        {8, 4, 4},          // no such type
        {1, -1, 4},         // negative payload
        {1, 8, 4},          // a block shorter than its payload
        {3, 4, 4},          // a dynamic block nesting its own kind
        {2, 4, 9000},       // longer than the writer's blocks
        {0, 2, 4},          // a stored block longer than its payload
        {1, 4, 0x7FFFFFFF}, // an impossible size
    };
    for (const SCase& c : cases) {
        Bytes stream(12 + 4, 0);
        for (int i = 0; i < 4; ++i) {
            stream[static_cast<size_t>(i)] = static_cast<uint8_t>(c.type >> (8 * i));
            stream[4 + static_cast<size_t>(i)] =
                static_cast<uint8_t>(static_cast<uint32_t>(c.payload) >> (8 * i));
            stream[8 + static_cast<size_t>(i)] =
                static_cast<uint8_t>(static_cast<uint32_t>(c.length) >> (8 * i));
        }
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " payload " << c.payload << " length " << c.length);
        Bytes out;
        EXPECT_FALSE(testsupport::decompressStream(COMPRESSION_DBC, stream, out));
        EXPECT_EQ(testsupport::decompressBuffer(COMPRESSION_DBC, stream, out, 10000), 0);
        int type = 0, payload = 0, length = 0;
        CInStreamMemory in(stream.data(), static_cast<int>(stream.size()));
        EXPECT_EQ(CDBCDecompress::readBlockHeader(in, type, payload, length), 0);
        EXPECT_EQ(in.tell(), 0); // pushed back
    }
    // A block whose payload does not decode to its length fails instead of giving
    // short or stale output.
    Bytes packed = testsupport::compress(COMPRESSION_DBC, Bytes(5000, 'k'));
    packed[8] = 0x90; // block length 5008 instead of 5000
    Bytes out;
    EXPECT_FALSE(testsupport::decompressStream(COMPRESSION_DBC, packed, out));
    EXPECT_EQ(testsupport::decompressBuffer(COMPRESSION_DBC, packed, out, 6000), 0);
}

TEST(CodecBadData, BlockSortingRowsAreChecked) {
    Bytes block = {0, 0, 0, 4, 63, 'b', 'a', 'a', 0, 0, 0, 4, 0, 0, 0, 0}; // row of suffix 1 = N
    SCodec unbwt(getCodec(CODEC_BURROWS_WHEELER, false));
    Bytes out;
    EXPECT_FALSE(testsupport::runCodec(*unbwt.codec, block.data(), block.size(), out));
    block[11] = 2;
    block[3] = 0; // N = 0
    EXPECT_FALSE(testsupport::runCodec(*unbwt.codec, block.data(), block.size(), out));
    block[3] = 4;
    block.pop_back(); // cut inside the block
    EXPECT_FALSE(testsupport::runCodec(*unbwt.codec, block.data(), block.size(), out));
}

// Each row word of a block must be below N: a block whose row of suffix 1 or
// row of suffix 0 is N or more fails, never decodes to garbage as success.
TEST(CodecBadData, BothBlockSortingRowWordsMustBeBelowN) {
    const Bytes text = {'b', 'a', 'n', 'a', 'n', 'a', 's'};
    SCodec bwt(getCodec(CODEC_BURROWS_WHEELER, true));
    Bytes block;
    ASSERT_TRUE(testsupport::runCodec(*bwt.codec, text.data(), text.size(), block));
    const size_t n = (size_t{block[0]} << 24) | (size_t{block[1]} << 16) | (size_t{block[2]} << 8) | block[3];
    ASSERT_EQ(block.size(), n + 12);
    Bytes out;
    {
        SCodec unbwt(getCodec(CODEC_BURROWS_WHEELER, false));
        ASSERT_TRUE(testsupport::runCodec(*unbwt.codec, block.data(), block.size(), out));
        EXPECT_EQ(out, text);
    }
    const struct {
        const char* word;
        size_t offset;
    } kWords[] = {{"row of suffix 1", 4 + n}, {"row of suffix 0", 8 + n}};
    for (const auto& w : kWords) {
        for (const uint32_t value : {static_cast<uint32_t>(n), static_cast<uint32_t>(n + 1), 0xFFFFFFFFu}) {
            Bytes bad = block;
            for (int i = 0; i < 4; ++i) bad[w.offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
            SCodec unbwt(getCodec(CODEC_BURROWS_WHEELER, false));
            EXPECT_FALSE(testsupport::runCodec(*unbwt.codec, bad.data(), bad.size(), out))
                << w.word << " " << value;
        }
    }
}

TEST(CodecBadData, DirectDecodersStayInTheirBuffers) {
    // Each decodes to more than the room it is given: an error, never an overrun.
    const Bytes data = testsupport::makeSample(2, 4000, 6);
    for (ECompressionType type : kAllTypes) {
        if (type == COMPRESSION_RLE16 || type == COMPRESSION_RLE32) continue;
        const Bytes packed = testsupport::compress(type, data);
        Bytes out;
        const int r = testsupport::decompressBuffer(type, packed, out, 1000);
        EXPECT_LE(out.size(), 1000u) << "type " << type;
        if (r != 0) {
            EXPECT_EQ(out, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(out.size())));
        }
    }
}

// ---- the fuzz harnesses' corpus ----------------------------------------------------------

// Replays every harness's seeds, and each seed's truncations and byte flips,
// through the harness bodies that the fuzzers run. Writes the corpus when
// KELVANE_FUZZ_CORPUS names a directory.
TEST(CodecFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeCodecSeedCorpus(dir);
    for (int h = 0; h < testsupport::kFuzzHarnessCount; ++h) {
        const std::vector<Bytes> seeds = testsupport::codecSeedCorpus(h);
        EXPECT_GE(seeds.size(), 6u);
        for (size_t i = 0; i < seeds.size(); ++i) {
            const Bytes& s = seeds[i];
            const testsupport::ReplayDeadline deadline(std::string(testsupport::fuzzHarnessName(h)) +
                                                       " seed " + std::to_string(i));
            ASSERT_EQ(testsupport::runFuzzHarness(h, s.data(), s.size()), 0)
                << testsupport::fuzzHarnessName(h) << " seed " << i;
            for (size_t cut = 0; cut < s.size(); cut += 1 + s.size() / 16)
                ASSERT_EQ(testsupport::runFuzzHarness(h, s.data(), cut), 0)
                    << testsupport::fuzzHarnessName(h) << " seed " << i << " cut at " << cut;
            Bytes flipped = s;
            for (size_t at = 0; at < s.size(); at += 1 + s.size() / 8) {
                flipped[at] = static_cast<uint8_t>(flipped[at] * 31 + 7);
                ASSERT_EQ(testsupport::runFuzzHarness(h, flipped.data(), flipped.size()), 0)
                    << testsupport::fuzzHarnessName(h) << " seed " << i << " flipped at " << at;
            }
        }
    }
}

TEST(CodecFuzzCorpus, RandomBytesNeverBreakADecoder) {
    for (int h = 0; h < testsupport::kFuzzHarnessCount; ++h) {
        for (uint32_t seed = 0; seed < 40; ++seed) {
            const Bytes noise = testsupport::makeSample(static_cast<int>(seed % 5), 1 + seed * 37, seed + 99);
            ASSERT_EQ(testsupport::runFuzzHarness(h, noise.data(), noise.size()), 0)
                << testsupport::fuzzHarnessName(h) << " seed " << seed;
        }
    }
}

// Damaged data fails the same way whichever streams the decoder is given: into
// plain memory outputs from a plain memory input (read in place, written in
// runs) and through the streams' calls, the same bytes come out, the same input
// is consumed after every call and the same result ends the decoding.
TEST(CodecBadData, PlainMemoryStreamsFailLikeAnyStream) {
    const ECompressionType types[] = {COMPRESSION_LZW,          COMPRESSION_RLE,         COMPRESSION_HUFFMAN,
                                      COMPRESSION_FIBONACCI,    COMPRESSION_BWT_HUFFMAN, COMPRESSION_BWT_LZW,
                                      COMPRESSION_BWT_FIBONACCI};
    for (ECompressionType type : types) {
        const Bytes packed = testsupport::compress(type, testsupport::makeSample(1, 12000, 61));
        for (uint32_t seed = 0; seed < 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", seed " << seed);
            // A valid stream with a few bytes changed from a point on, or noise.
            Bytes damaged =
                seed < 8 ? packed : testsupport::makeSample(static_cast<int>(seed % 5), 5000, seed);
            uint32_t x = seed * 2654435761u + 1;
            for (int k = 0; seed < 8 && k < 4; ++k) {
                x = x * 1103515245u + 12345u;
                damaged[damaged.size() / 3 + x % (damaged.size() / 2)] ^=
                    static_cast<uint8_t>(1 + (x >> 24) % 255);
            }
            SCodec dec(getCompressor(type, false));
            Bytes inPlace, byCalls;
            std::vector<int> inPlaceCalls, byCallsCalls;
            testsupport::decodeInRooms(*dec.codec, damaged, 300, true, inPlace, inPlaceCalls);
            testsupport::decodeInRooms(*dec.codec, damaged, 300, false, byCalls, byCallsCalls);
            EXPECT_EQ(inPlace, byCalls);
            EXPECT_EQ(inPlaceCalls, byCallsCalls);
        }
    }
}

// The largest codecs at once still fit the codec heap, and everything goes back.
TEST(CodecHeap, WorstCaseFitsAndIsReturned) {
    const int blocks = codecHeap.getUsedBlocks();
    CCodec* dbc = getCompressor(COMPRESSION_DBC, true);
    CCodec* dbcRead = getCompressor(COMPRESSION_DBC, false);
    CCodec* bwtLzw = getCompressor(COMPRESSION_BWT_LZW, false);
    CCodec* bwtLzwWrite = getCompressor(COMPRESSION_BWT_LZW, true);
    CCodec* bwtHuffman = getCompressor(COMPRESSION_BWT_HUFFMAN, false);
    for (CCodec* c : {dbc, dbcRead, bwtLzw, bwtLzwWrite, bwtHuffman}) c->start();
    EXPECT_LT(codecHeap.getUsedBytes(), kCodecHeapSize);
    for (CCodec* c : {dbc, dbcRead, bwtLzw, bwtLzwWrite, bwtHuffman}) releaseCodec(c);
    EXPECT_EQ(codecHeap.getUsedBlocks(), blocks);
}

} // namespace

namespace {

// The load manager keeps up to four decoders alive at once, one per slot: the
// codec heap holds four of the largest decompressing chains.
TEST(CodecHeap, FourOfTheLargestDecodersFitAtOnce) {
    for (int type = 1; type < kCompressionTypeCount; ++type) {
        CCodec* codecs[4];
        for (CCodec*& c : codecs) {
            c = getCompressor(static_cast<ECompressionType>(type), false);
            ASSERT_NE(c, nullptr);
            c->start();
        }
        for (CCodec* c : codecs) releaseCodec(c);
    }
}

} // namespace
} // namespace core_codec_test
