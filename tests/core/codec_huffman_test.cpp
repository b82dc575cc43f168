// The adaptive Huffman decoder's runs of a leaf that is the root's 1-child,
// counted at once, against the tree's own update one code at a time: the tree
// after every cut is the encoder's, and the calls stop where the general path
// stops.

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/qestream_memory.h"
#include "fuzz/harnesses/codec_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace core_codec_huffman_test {

using testsupport::Bytes;
using testsupport::decodeInRooms;

namespace {

uint32_t nextRandom(uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

// Records of a few varying bytes between runs of zeros of 1 to 12 bytes, so the
// zero byte's leaf becomes the root's 1-child; a middle phase where 'q' takes
// over (the root's 1-child becomes an internal node, then 'q''s leaf) and a
// last one where zeros win again.
Bytes zeroRuns(uint32_t seed, int records) {
    Bytes out;
    uint32_t x = seed;
    for (int r = 0; r < records; ++r) {
        const bool middle = r >= records / 3 && r < 2 * records / 3;
        const uint8_t filler = middle ? 'q' : 0;
        for (int k = 0; k < 1 + static_cast<int>(nextRandom(x) % 3); ++k)
            out.push_back(static_cast<uint8_t>(1 + nextRandom(x) % 90));
        const int run = 1 + static_cast<int>(nextRandom(x) % 12);
        out.insert(out.end(), static_cast<size_t>(run), filler);
    }
    return out;
}

// Phases of a geometric spread over values of their own: new leaves long after
// the start, and the top of the tree rebuilt as each phase's values overtake
// the last one's, so nodes slide at every depth.
Bytes shiftingPhases(uint32_t seed, int phases, int length) {
    Bytes out;
    uint32_t x = seed;
    for (int p = 0; p < phases; ++p)
        for (int i = 0; i < length; ++i) {
            int k = 0;
            while (k < 14 && (nextRandom(x) & 1)) ++k;
            out.push_back(static_cast<uint8_t>(p * 41 + k * 9));
        }
    return out;
}

// Every byte value, evenly: the zero node split down to the last slot.
Bytes everyValue() {
    Bytes out;
    uint32_t x = 17;
    for (int i = 0; i < 3000; ++i) out.push_back(static_cast<uint8_t>(nextRandom(x)));
    return out;
}

// A few bytes in a steady mix and, between them, bytes not seen before, each
// at once seen again: the zero node, at the end of a walk remembered a moment
// ago, splits into an internal node while the mix leaves every other node in
// place. Every third byte at first, while the codes are short, then every 37th.
Bytes lateNewBytes() {
    static const uint8_t kMix[] = {'a', 'b', 'a', 'c', 'a', 'b', 'd', 'a'};
    Bytes out;
    int fresh = 0x20;
    for (int i = 0; i < 7000 && fresh < 0x100; ++i) {
        out.push_back(kMix[i % 8]);
        if (i < 60 ? i % 3 == 2 : i % 37 == 36) {
            out.push_back(static_cast<uint8_t>(fresh));
            out.push_back(static_cast<uint8_t>(fresh++));
        }
    }
    return out;
}

// New bytes in fours, W W X Y: W seen twice stands beside the zero node, so
// the node that X's leaf splits from the zero node stays in its slot while X
// is counted; Y is X shifted down a bit, so its code (the old zero node's, a
// 0, then Y) begins with the same eight bits as X's did (the old zero node's
// code, then X from an even bit 0), and the walk remembered for X ends where
// an internal node now stands.
Bytes newBytesOverTheirOwnWalks() {
    Bytes out = {'a', 'b', 'a'};
    for (int i = 0; i < 24; ++i) {
        const auto w = static_cast<uint8_t>(0x01 + i);
        const auto x = static_cast<uint8_t>(0x80 + 4 * i);
        out.insert(out.end(), {w, w, x, static_cast<uint8_t>(x >> 1), 'a', 'b'});
    }
    return out;
}

struct SStream {
    const char* name;
    Bytes data;
};

std::vector<SStream> streams() {
    return {{"zero runs", zeroRuns(5, 900)},
            {"shifting phases", shiftingPhases(9, 6, 700)},
            {"every value", everyValue()},
            {"text", testsupport::makeSample(1, 5000, 3)},
            {"late new bytes", lateNewBytes()}};
}

struct SDecoder {
    CHuffmanDecompress* codec = static_cast<CHuffmanDecompress*>(getCompressor(COMPRESSION_HUFFMAN, false));
    ~SDecoder() { releaseCodec(codec); }
};

// The tree a compressor holds after the first n bytes: the tree the decoder
// must hold after decoding them.
bool treeAfter(const Bytes& data, size_t n, CHuffmanCompress& encoder) {
    Bytes packed;
    return testsupport::runCodec(encoder, data.data(), n, packed);
}

// Cut after n bytes, by the limit through the stream calls and by the size of a
// direct buffer to buffer decode, the decoder's tree is the compressor's after
// the same n bytes, cuts inside runs of the root's 1-child included.
TEST(HuffmanDecoder, TreeAfterEveryCutIsTheEncodersTree) {
    for (const SStream& s : streams()) {
        SCOPED_TRACE(s.name);
        const Bytes packed = testsupport::compress(COMPRESSION_HUFFMAN, s.data);
        ASSERT_FALSE(packed.empty());
        std::vector<size_t> cuts;
        for (size_t n = 1; n <= std::min<size_t>(400, s.data.size()); ++n) cuts.push_back(n);
        for (size_t n = 401; n < s.data.size(); n += 89) cuts.push_back(n);
        cuts.push_back(s.data.size());
        SDecoder stream, direct;
        CHuffmanCompress encoder;
        for (const size_t n : cuts) {
            SCOPED_TRACE(testing::Message() << "cut at " << n);
            ASSERT_TRUE(treeAfter(s.data, n, encoder));

            Bytes out(n);
            stream.codec->start();
            stream.codec->setLimit(static_cast<int>(n));
            CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
            COutStreamMemory sink(out.data(), static_cast<int>(n));
            ASSERT_EQ(stream.codec->convertData(in, sink), kCodecDone);
            ASSERT_EQ(sink.getLength(), static_cast<int>(n));
            ASSERT_TRUE(std::equal(out.begin(), out.end(), s.data.begin()));
            ASSERT_TRUE(stream.codec->sameTree(encoder));

            direct.codec->start();
            int inSize = static_cast<int>(packed.size()), outSize = static_cast<int>(n);
            ASSERT_NE(direct.codec->convertBufferToBuffer(packed.data(), inSize, out.data(), outSize, 1), 0);
            ASSERT_EQ(outSize, 0);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), s.data.begin()));
            ASSERT_TRUE(direct.codec->sameTree(encoder));
        }
    }
}

// Decoding a few bytes a call, the remembered walks outlive each call while
// nodes slide under them between and within calls: after every call the
// decoder's tree is the encoder's after the same bytes.
TEST(HuffmanDecoder, WalksKeptAcrossCallsFollowEverySlide) {
    const Bytes data = shiftingPhases(3, 5, 600);
    const Bytes packed = testsupport::compress(COMPRESSION_HUFFMAN, data);
    ASSERT_FALSE(packed.empty());
    for (int room : {1, 3, 64}) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        SDecoder dec;
        dec.codec->start();
        CHuffmanCompress encoder;
        COutStreamMemory encoded;
        CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
        Bytes out(data.size());
        size_t done = 0;
        while (done < data.size()) {
            const int want = static_cast<int>(std::min(data.size() - done, static_cast<size_t>(room)));
            dec.codec->setLimit(want);
            COutStreamMemory sink(out.data() + done, static_cast<int>(data.size() - done));
            ASSERT_EQ(dec.codec->convertData(in, sink), kCodecDone);
            ASSERT_EQ(sink.getLength(), want);
            CInStreamMemory decodedBytes(data.data() + done, want);
            ASSERT_EQ(encoder.convertData(decodedBytes, encoded), kCodecDone);
            done += static_cast<size_t>(want);
            ASSERT_TRUE(dec.codec->sameTree(encoder)) << "after " << done << " bytes";
        }
        EXPECT_EQ(out, data);
    }
}

// The code of data decoded in rooms of each size, read in place and through
// the stream calls byte by byte: the same bytes, results and input taken after
// every call, the same tree at the end, and data first.
void expectHuffmanRoomsAsTheGeneralPath(const Bytes& data, std::initializer_list<int> rooms) {
    const Bytes packed = testsupport::compress(COMPRESSION_HUFFMAN, data);
    ASSERT_FALSE(packed.empty());
    for (int room : rooms) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        SDecoder inPlaceDecoder, generalDecoder;
        Bytes inPlace, general;
        std::vector<int> inPlaceCalls, generalCalls;
        decodeInRooms(*inPlaceDecoder.codec, packed, room, true, inPlace, inPlaceCalls);
        decodeInRooms(*generalDecoder.codec, packed, room, false, general, generalCalls);
        EXPECT_EQ(inPlace, general);
        EXPECT_EQ(inPlaceCalls, generalCalls);
        EXPECT_TRUE(inPlaceDecoder.codec->sameTree(*generalDecoder.codec));
        inPlace.resize(std::min(inPlace.size(), data.size()));
        EXPECT_EQ(inPlace, data);
    }
}

// Rooms of a few bytes stop the runs of the root's 1-child part way.
TEST(HuffmanDecoder, RunsStopWhereTheGeneralPathStops) {
    expectHuffmanRoomsAsTheGeneralPath(zeroRuns(11, 400), {1, 2, 3, 5, 7, 12, 13, 4096});
}

// New bytes between settled codes end walks remembered a moment before.
TEST(HuffmanDecoder, NewLeavesEndRememberedWalksAsTheGeneralPathDoes) {
    expectHuffmanRoomsAsTheGeneralPath(lateNewBytes(), {1, 5, 37, 4096});
    expectHuffmanRoomsAsTheGeneralPath(newBytesOverTheirOwnWalks(), {1, 4, 4096});
}

} // namespace
} // namespace core_codec_huffman_test
