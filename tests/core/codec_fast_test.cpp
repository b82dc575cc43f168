// The decoders' fast paths against their data and against the general path:
// the adaptive Huffman decoder's remembered walks down a tree that keeps
// changing shape, and the LZW decoder's strings written straight into a memory
// output and its codes read in place, at the edges of the output's room and of
// the input.

#include <gtest/gtest.h>

#include "core/codec.h"
#include "core/qestream_memory.h"
#include "fuzz/harnesses/codec_fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace core_codec_fast_test {

using testsupport::Bytes;
using testsupport::decodeInRooms;

namespace {

struct SCodec {
    CCodec* codec;
    explicit SCodec(CCodec* c) : codec(c) { codec->start(); }
    ~SCodec() { releaseCodec(codec); }
    CCodec* operator->() const { return codec; }
};

uint32_t nextRandom(uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

// Bytes in phases of a geometric spread over up to 21 values (the commonest
// half the time, the next a quarter...), each phase over values of its own,
// some shared with the one before: codes far longer than 8 bits, new bytes
// split off the zero node long after the start, and a tree whose top is
// rebuilt as each phase's values overtake the last one's.
Bytes shiftingSkew(uint32_t seed, int phases, int phaseLength) {
    Bytes out;
    uint32_t x = seed;
    for (int p = 0; p < phases; ++p) {
        const int base = p * 37;
        for (int i = 0; i < phaseLength; ++i) {
            const int k = std::min(std::countr_zero(nextRandom(x) | 1u << 20), 20);
            out.push_back(static_cast<uint8_t>(base + k * 11));
        }
    }
    return out;
}

// ---- adaptive Huffman ----------------------------------------------------------------------

// A tree that records where each byte's leaf is and hands out the slots from
// the root down to it.
class CLeafTree : public CHuffmanTree {
public:
    uint16_t leafOf[256] = {};
    void setValNode(unsigned char value, unsigned short node) override { leafOf[value] = node; }
    // The leaf of a byte (split off the zero node when new) and its depth.
    int pathTo(uint8_t value, uint16_t* path) {
        unsigned short leaf = leafOf[value];
        if (!leaf) leaf = add(value);
        int depth = 0;
        for (unsigned short s = leaf; s != kRoot; s = nodes[s].parent) ++depth;
        int d = depth;
        for (unsigned short s = leaf; d >= 0; s = nodes[s].parent) path[d--] = s;
        return depth;
    }
    const SNode& slot(int s) const { return nodes[s]; }
    bool sameAs(const CLeafTree& o) const {
        return std::equal(std::begin(leafOf), std::end(leafOf), std::begin(o.leafOf)) &&
               std::memcmp(nodes, o.nodes, sizeof nodes) == 0 && zeroNode == o.zeroNode;
    }
};

// The decoder's count along the path it came down leaves the tree exactly as
// the general count does, whether nothing moves, a leaf changes places with
// the leader of its weight, a node slides up at the leaf or high above it, or
// the leaf sits beside the zero node.
TEST(CodecFastPaths, HuffmanCountAlongThePathMatchesTheGeneralCount) {
    const Bytes inputs[] = {shiftingSkew(5, 6, 900), testsupport::makeSample(4, 6000, 9),
                            testsupport::makeSample(1, 4000, 11)};
    for (const Bytes& data : inputs) {
        CLeafTree general, onPath;
        general.clearTree();
        onPath.clearTree();
        uint16_t path[CHuffmanTree::kSlots];
        for (size_t i = 0; i < data.size(); ++i) {
            const int depth = general.pathTo(data[i], path);
            ASSERT_EQ(onPath.pathTo(data[i], path), depth);
            general.increment(path[depth]);
            onPath.incrementOnPath(path, depth);
            ASSERT_TRUE(onPath.sameAs(general)) << data.size() << " bytes, at " << i;
            ASSERT_TRUE(onPath.isConsistent()) << data.size() << " bytes, at " << i;
        }
    }
}

// The adaptive update told plainly, over nodes that keep their own children
// and parent and stand in an order of slots: a node's key is twice its count,
// plus one for an internal node, and the keys never fall from slot to slot.
// Counting a leaf first swaps it with the last node of its key (unless its
// parent stands right above it); then, from the node counted up to the root,
// a leaf steps above each internal node of a key below its own, one at a
// time, and an internal node swaps with the last of the run of keys below
// its own; after a leaf's steps its new parent is counted next, after an
// internal node's swap whatever now stands where its parent stood.
class CReferenceTree {
public:
    static constexpr int kSlots = CHuffmanTree::kSlots;
    static constexpr int kRoot = CHuffmanTree::kRoot;

    CReferenceTree() {
        order.fill(-1);
        nodes.reserve(kSlots);
        zero = make(true, 0, kRoot);
        leafOf.fill(-1);
    }

    // Counts one more of the byte, splitting the zero node when it is new.
    void count(uint8_t value) {
        int x = leafOf[value];
        if (x < 0) x = split(value);
        ASSERT_GE(x, 0) << "every byte has a leaf already";
        const Node& leaf = nodes[static_cast<size_t>(x)];
        int p;
        if (leaf.parent >= 0 && slotOf(leaf.parent) == leaf.slot + 1) {
            ++nodes[static_cast<size_t>(x)].count;
            p = leaf.parent;
        } else {
            int m = leaf.slot;
            while (m + 1 < kSlots && order[m + 1] >= 0 && key(order[m + 1]) == key(x)) ++m;
            if (m != leaf.slot) exchange(x, order[m]);
            if (testing::Test::HasFatalFailure()) return;
            p = x;
        }
        ++nodes[static_cast<size_t>(p)].count;
        while (nodes[static_cast<size_t>(p)].parent >= 0) {
            const int parentSlot = slotOf(nodes[static_cast<size_t>(p)].parent);
            for (;;) {
                const int s = slotOf(p);
                if (s + 1 >= kSlots || key(p) <= key(order[s + 1])) break;
                int t = s + 1;
                if (!isLeaf(p))
                    while (t + 1 < kSlots && key(p) > key(order[t + 1])) ++t;
                exchange(p, order[t]);
                if (testing::Test::HasFatalFailure()) return;
            }
            p = isLeaf(p) ? nodes[static_cast<size_t>(p)].parent : order[parentSlot];
            ++nodes[static_cast<size_t>(p)].count;
        }
    }

    // Whether the tree's slots hold what this tree's do: key, 1-child's slot
    // or tagged byte (0 for the zero node), parent's slot.
    testing::AssertionResult matches(const CLeafTree& tree) const {
        for (int s = 1; s < kSlots; ++s) {
            const auto& n = tree.slot(s);
            uint32_t weight = 0, childOrValue = 0, parent = 0;
            if (const int id = order[static_cast<size_t>(s)]; id >= 0) {
                const Node& r = nodes[static_cast<size_t>(id)];
                weight = static_cast<uint32_t>(key(id));
                childOrValue = static_cast<uint32_t>(!r.leaf      ? slotOf(r.child[1])
                                                     : id == zero ? 0
                                                                  : CHuffmanTree::kLeafTag | r.value);
                parent = static_cast<uint32_t>(r.parent >= 0 ? slotOf(r.parent) : 0);
                if (!r.leaf && slotOf(r.child[0]) != slotOf(r.child[1]) - 1)
                    return testing::AssertionFailure() << "the children of slot " << s << " are apart";
            }
            if (n.weight != weight || n.childOrValue != childOrValue || n.parent != parent)
                return testing::AssertionFailure()
                       << "slot " << s << " holds weight " << n.weight << ", " << n.childOrValue
                       << ", parent " << n.parent << "; expected " << weight << ", " << childOrValue
                       << ", parent " << parent;
        }
        return testing::AssertionSuccess();
    }

private:
    struct Node {
        bool leaf;
        int value;
        int count = 0;
        int slot;
        int parent = -1;
        int child[2] = {-1, -1};
    };

    int make(bool leaf, int value, int slot) {
        nodes.push_back(Node{leaf, value, 0, slot});
        const int id = static_cast<int>(nodes.size()) - 1;
        order[static_cast<size_t>(slot)] = id;
        return id;
    }
    int slotOf(int id) const { return nodes[static_cast<size_t>(id)].slot; }
    bool isLeaf(int id) const { return nodes[static_cast<size_t>(id)].leaf; }
    int key(int id) const { return 2 * nodes[static_cast<size_t>(id)].count + (isLeaf(id) ? 0 : 1); }

    // The zero node becomes the parent of the byte's new leaf (its 1-child)
    // and of a new zero node below; in the lowest slot it becomes the leaf.
    int split(uint8_t value) {
        if (zero < 0) return -1;
        Node& z = nodes[static_cast<size_t>(zero)];
        int leaf;
        if (z.slot > 1) {
            const int zeroSlot = z.slot;
            nodes[static_cast<size_t>(zero)].leaf = false;
            leaf = make(true, value, zeroSlot - 1);
            const int next = make(true, 0, zeroSlot - 2);
            nodes[static_cast<size_t>(zero)].child[1] = leaf;
            nodes[static_cast<size_t>(zero)].child[0] = next;
            nodes[static_cast<size_t>(leaf)].parent = zero;
            nodes[static_cast<size_t>(next)].parent = zero;
            zero = next;
        } else {
            leaf = zero;
            z.value = value;
            zero = -1;
        }
        leafOf[value] = leaf;
        return leaf;
    }

    // Two nodes change places: slots, and places under their parents.
    void exchange(int a, int b) {
        Node& x = nodes[static_cast<size_t>(a)];
        Node& y = nodes[static_cast<size_t>(b)];
        ASSERT_NE(x.parent, b);
        ASSERT_NE(y.parent, a);
        ASSERT_GE(x.parent, 0);
        ASSERT_GE(y.parent, 0);
        int* const placeOfX = nodes[static_cast<size_t>(x.parent)].child;
        int* const placeOfY = nodes[static_cast<size_t>(y.parent)].child;
        const int sideX = placeOfX[1] == a ? 1 : 0;
        const int sideY = placeOfY[1] == b ? 1 : 0;
        placeOfX[sideX] = b;
        placeOfY[sideY] = a;
        std::swap(x.parent, y.parent);
        std::swap(x.slot, y.slot);
        order[static_cast<size_t>(x.slot)] = a;
        order[static_cast<size_t>(y.slot)] = b;
    }

    std::vector<Node> nodes;
    std::array<int, kSlots> order{};
    std::array<int, 256> leafOf{};
    int zero = -1;
};

// The tree's own update, the general count and the decoder's count along the
// path, step for step against the plain one, over a few thousand bytes of
// spreads that make deep codes, long runs of one weight, slides far up the
// tree, and every byte's leaf down to the last slot.
TEST(CodecFastPaths, HuffmanUpdateMatchesAPlainUpdateStepForStep) {
    Bytes every;
    uint32_t x = 3;
    for (int i = 0; i < 3000; ++i) every.push_back(static_cast<uint8_t>(nextRandom(x)));
    const Bytes inputs[] = {shiftingSkew(7, 5, 800), every, testsupport::makeSample(4, 3000, 13)};
    for (const Bytes& data : inputs) {
        CReferenceTree reference;
        CLeafTree general, onPath;
        general.clearTree();
        onPath.clearTree();
        uint16_t path[CHuffmanTree::kSlots];
        for (size_t i = 0; i < data.size(); ++i) {
            reference.count(data[i]);
            ASSERT_FALSE(testing::Test::HasFatalFailure()) << data.size() << " bytes, at " << i;
            const int depth = general.pathTo(data[i], path);
            general.increment(path[depth]);
            ASSERT_TRUE(reference.matches(general)) << data.size() << " bytes, at " << i;
            ASSERT_EQ(onPath.pathTo(data[i], path), depth);
            onPath.incrementOnPath(path, depth);
            ASSERT_TRUE(reference.matches(onPath)) << data.size() << " bytes, at " << i;
        }
        if (&data == &inputs[1]) {
            EXPECT_EQ(general.getZeroNode(), 0) << "every byte has its leaf";
        }
    }
}

// A tree reshaped again and again under the remembered walks decodes back
// whole whichever way it is decoded: in one call into a memory output, buffer
// to buffer, through the decoding stream, and bit by bit through the streams'
// calls.
TEST(CodecFastPaths, HuffmanWalksFollowATreeThatKeepsChanging) {
    Bytes every(512);
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i * 7 % 256);
    const Bytes inputs[] = {shiftingSkew(3, 4, 6000), shiftingSkew(9, 12, 700), every,
                            testsupport::makeSample(4, 30000, 5)};
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(testing::Message() << data.size() << " bytes");
        Bytes packed;
        ASSERT_TRUE(testsupport::compress(COMPRESSION_HUFFMAN, data, packed));
        const int size = static_cast<int>(data.size());
        SCodec dec(getCompressor(COMPRESSION_HUFFMAN, false));

        Bytes oneCall(data.size());
        {
            static_cast<CHuffmanDecompress*>(dec.codec)->start();
            static_cast<CHuffmanDecompress*>(dec.codec)->setLimit(size);
            CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
            COutStreamMemory out(oneCall.data(), size);
            EXPECT_EQ(dec->convertData(in, out), kCodecDone);
            EXPECT_EQ(out.getLength(), size);
        }
        EXPECT_EQ(oneCall, data);

        Bytes direct;
        EXPECT_NE(testsupport::decompressBuffer(COMPRESSION_HUFFMAN, packed, direct, size), 0);
        EXPECT_EQ(direct, data);

        Bytes streamed;
        ASSERT_TRUE(testsupport::decompressStream(COMPRESSION_HUFFMAN, packed, streamed, size));
        EXPECT_EQ(streamed, data);

        Bytes general;
        std::vector<int> calls;
        decodeInRooms(*dec.codec, packed, size + 8, false, general, calls);
        general.resize(std::min(general.size(), data.size()));
        EXPECT_EQ(general, data);
    }
}

// Output rooms of a few bytes a call stop the walks after every code, and a
// stream cut short stops them inside one: the same bytes, results and input
// taken after every call as through the general path, damaged or not.
TEST(CodecFastPaths, HuffmanStopsWhereTheGeneralPathStops) {
    const Bytes data = shiftingSkew(21, 6, 1500);
    const Bytes packed = testsupport::compress(COMPRESSION_HUFFMAN, data);
    ASSERT_FALSE(packed.empty());
    std::vector<Bytes> streams = {packed, Bytes(packed.begin(), packed.begin() + packed.size() / 2)};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Bytes damaged = packed;
        uint32_t x = seed;
        for (int k = 0; k < 3; ++k) damaged[packed.size() / 4 + nextRandom(x) % (packed.size() / 2)] ^= 0x5A;
        streams.push_back(damaged);
    }
    SCodec dec(getCompressor(COMPRESSION_HUFFMAN, false));
    for (size_t s = 0; s < streams.size(); ++s) {
        for (int room : {1, 9, 4096}) {
            SCOPED_TRACE(testing::Message() << "stream " << s << ", room " << room);
            Bytes inPlace, general;
            std::vector<int> inPlaceCalls, generalCalls;
            decodeInRooms(*dec.codec, streams[s], room, true, inPlace, inPlaceCalls);
            decodeInRooms(*dec.codec, streams[s], room, false, general, generalCalls);
            EXPECT_EQ(inPlace, general);
            EXPECT_EQ(inPlaceCalls, generalCalls);
            if (s == 0) {
                inPlace.resize(std::min(inPlace.size(), data.size()));
                EXPECT_EQ(inPlace, data);
            }
        }
    }
}

// ---- LZW -----------------------------------------------------------------------------------

// Long repeated strings (far longer than small rooms) and the table's reset
// past its last entry.
std::vector<Bytes> lzwInputs() {
    Bytes repetitive(40000);
    for (size_t i = 0; i < repetitive.size(); ++i)
        repetitive[i] = static_cast<uint8_t>(i % 3000 < 2900 ? 'w' : "perch"[i % 5]);
    return {testsupport::makeSample(1, 3000, 71), repetitive, testsupport::makeSample(1, 120000, 72),
            testsupport::makeSample(0, 9000, 73)};
}

// The largest room a call decodes in the history's tail (half the history of
// 4 bytes a code, less 16 bytes of slack); larger ones are decoded in place.
constexpr int kLargestHistoryRun = 8192 * 4 / 2 - 16;

// A memory output takes each string in place while it has room for all of
// it; a string one byte too long for the room is left to the general writer,
// which writes what fits and resumes. Rooms around string lengths from both
// sides, on both sides of the largest room decoded in the history's tail (the
// bulk loop then meets the end of an output buffer of exactly that size), and
// the history the two ways share, give the same bytes, results and input
// taken after every call.
TEST(CodecFastPaths, LzwStringsMeetTheOutputsRoomFromBothSides) {
    SCodec dec(getCompressor(COMPRESSION_LZW, false));
    for (const Bytes& data : lzwInputs()) {
        const Bytes packed = testsupport::compress(COMPRESSION_LZW, data);
        ASSERT_FALSE(packed.empty());
        for (int room : {1, 2, 3, 4, 5, 16, 17, 255, 2048, 2049, kLargestHistoryRun, kLargestHistoryRun + 1,
                         static_cast<int>(data.size()) - 1, static_cast<int>(data.size()),
                         static_cast<int>(data.size()) + 1}) {
            SCOPED_TRACE(testing::Message() << data.size() << " bytes, room " << room);
            Bytes inPlace, general;
            std::vector<int> inPlaceCalls, generalCalls;
            decodeInRooms(*dec.codec, packed, room, true, inPlace, inPlaceCalls, data.size() + 1);
            decodeInRooms(*dec.codec, packed, room, false, general, generalCalls, data.size() + 1);
            EXPECT_EQ(inPlace, data);
            EXPECT_EQ(inPlaceCalls, generalCalls);
            EXPECT_EQ(general, data);
        }
    }
}

// Calls that alternate between a memory output (strings in place, copied from
// the last place they were decoded) and a byte sink (strings through the
// history one at a time), and a growable memory output, all decode back.
TEST(CodecFastPaths, LzwHistoryCarriesAcrossEveryKindOfOutput) {
    SCodec dec(getCompressor(COMPRESSION_LZW, false));
    for (const Bytes& data : lzwInputs()) {
        SCOPED_TRACE(testing::Message() << data.size() << " bytes");
        const Bytes packed = testsupport::compress(COMPRESSION_LZW, data);
        dec->start();
        CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
        Bytes out;
        const int rooms[] = {5000, 37, 20000, 3, 64};
        int r = kCodecOutputFull;
        for (int call = 0; r == kCodecOutputFull && call < 100000; ++call) {
            const int room = rooms[call % 5];
            if (call % 2 == 0) {
                Bytes chunk(static_cast<size_t>(room));
                COutStreamMemory sink(chunk.data(), room);
                r = dec->convertData(in, sink);
                out.insert(out.end(), chunk.begin(), chunk.begin() + sink.getLength());
            } else {
                Bytes piece;
                testsupport::CByteSink byteSink(piece);
                byteSink.room = room;
                r = dec->convertData(in, byteSink);
                out.insert(out.end(), piece.begin(), piece.end());
            }
        }
        EXPECT_EQ(r, kCodecDone);
        EXPECT_EQ(out, data);

        dec->start();
        CInStreamMemory again(packed.data(), static_cast<int>(packed.size()));
        COutStreamMemory growable;
        EXPECT_EQ(dec->convertData(again, growable), kCodecDone);
        EXPECT_EQ(dec->end(growable), kCodecDone);
        EXPECT_EQ(Bytes(growable.getBuffer(), growable.getBuffer() + growable.getLength()), data);
    }
}

// Buffer to buffer, the strings go straight into the caller's buffer: exactly
// full is result 2, a byte more is left untouched, and a string that does not
// fit fails without a byte written past the buffer.
TEST(CodecFastPaths, LzwDirectDecodeWritesOnlyItsBuffer) {
    const Bytes data = lzwInputs()[1];
    const Bytes packed = testsupport::compress(COMPRESSION_LZW, data);
    const int size = static_cast<int>(data.size());
    struct SRow {
        int room;
        int result;
    };
    // The last string of the repetitive input is longer than one byte, so a
    // room one short of the data cannot take it.
    for (const SRow& row :
         {SRow{size + 1, kCodecDone}, SRow{size, kCodecOutputFull}, SRow{size - 1, kCodecFailed}}) {
        SCOPED_TRACE(testing::Message() << "room " << row.room);
        SCodec dec(getCompressor(COMPRESSION_LZW, false));
        Bytes out(static_cast<size_t>(size) + 8, 0xEE);
        int inSize = static_cast<int>(packed.size());
        int outSize = row.room;
        EXPECT_EQ(dec->convertBufferToBuffer(packed.data(), inSize, out.data(), outSize, 1), row.result);
        const int written = row.room - outSize;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + written), Bytes(data.begin(), data.begin() + written));
        EXPECT_TRUE(std::all_of(out.begin() + row.room, out.end(), [](uint8_t b) { return b == 0xEE; }));
        if (row.result != kCodecFailed) {
            EXPECT_EQ(written, size);
        }
    }
}

// The codes read eight bytes at a time stop where the code at a time reader
// would: streams cut anywhere near a code's end (the input ending inside a
// code, on a byte boundary, a byte or two past one), inside the first codes
// (9-bit ones, past the first width change) and around the 8192nd code (the
// table's reset, after which codes are narrower again), decoded whole and in
// rooms of a few sizes, give the same bytes, results and input taken after
// every call as the general path.
TEST(CodecFastPaths, LzwCodesReadInBulkStopWhereOneAtATimeWould) {
    const Bytes sample = testsupport::makeSample(1, 60000, 74);
    // The codec's own table of 8192 codes of bytes, and one of 17 codes of
    // single bits (bytes 0 and 1) that fills every 15 codes, where the codes
    // of one bit before a reset are followed by narrower ones.
    // Codes are at most 13 bits: more than 12896 bytes hold more than the 7936
    // codes that fill the larger table; the smaller one fills every 15 codes.
    struct STable {
        int codes;
        int bits;
        size_t resetBy;
    };
    for (const STable table : {STable{8192, 8, 12896}, STable{17, 1, 10}}) {
        const int codes = table.codes;
        CLZWCompress enc(codes, table.bits);
        CLZWDecompress dec(codes, table.bits);
        Bytes packed;
        ASSERT_TRUE(testsupport::runCodec(enc, sample.data(), sample.size(), packed));
        ASSERT_GT(packed.size(), table.resetBy);
        std::vector<size_t> cuts;
        for (size_t cut = 0; cut < 40; ++cut) cuts.push_back(cut);
        for (size_t cut = table.resetBy; cut < packed.size() - 24; cut += 2997) cuts.push_back(cut);
        for (size_t back = 0; back <= 24; ++back) cuts.push_back(packed.size() - back);
        for (size_t cut : cuts) {
            const Bytes input(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
            for (int room : {17, 100, 65536}) {
                SCOPED_TRACE(testing::Message() << codes << " codes, cut at " << cut << ", room " << room);
                Bytes inPlace, general;
                std::vector<int> inPlaceCalls, generalCalls;
                decodeInRooms(dec, input, room, true, inPlace, inPlaceCalls);
                decodeInRooms(dec, input, room, false, general, generalCalls);
                ASSERT_EQ(inPlace, general);
                ASSERT_EQ(inPlaceCalls, generalCalls);
                // Padding bits can decode as one-bit codes past the data.
                const auto decoded =
                    general.begin() + static_cast<std::ptrdiff_t>(std::min(general.size(), sample.size()));
                ASSERT_TRUE(std::equal(general.begin(), decoded, sample.begin(), [&](uint8_t a, uint8_t b) {
                    return a == (b & ((1 << table.bits) - 1));
                }));
            }
        }
    }
}

// n bytes that end right before a page the process may not touch: a decoder
// that reads or writes one byte past them crashes the test.
class CGuardedBytes {
public:
    explicit CGuardedBytes(size_t n) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped = (n + page - 1) / page * page + page;
        void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "no pages for a guarded buffer";
            mapped = 0;
            return;
        }
        base = static_cast<uint8_t*>(p);
        if (mprotect(base + mapped - page, page, PROT_NONE) != 0) ADD_FAILURE() << "no guard page";
        bytes = base + mapped - page - n;
    }
    ~CGuardedBytes() {
        if (base) munmap(base, mapped);
    }
    CGuardedBytes(const CGuardedBytes&) = delete;
    CGuardedBytes& operator=(const CGuardedBytes&) = delete;

    uint8_t* bytes = nullptr;

private:
    uint8_t* base = nullptr;
    size_t mapped = 0;
};

// The bulk decoder's 16-byte moves and 8-byte loads stay inside the caller's
// buffers: an input and outputs that end right before a guard page, decoded
// in calls that fill rooms larger than the history's tail takes (so that
// strings are decoded in place up to the room's last byte), in a room the
// tail takes, and buffer to buffer into exactly the decoded size.
TEST(CodecFastPaths, LzwTouchesNoByteOutsideItsBuffers) {
    for (const Bytes& data : lzwInputs()) {
        const Bytes packed = testsupport::compress(COMPRESSION_LZW, data);
        ASSERT_FALSE(packed.empty());
        CGuardedBytes input(packed.size());
        ASSERT_NE(input.bytes, nullptr);
        std::memcpy(input.bytes, packed.data(), packed.size());
        const int size = static_cast<int>(data.size());
        for (int room : {kLargestHistoryRun + 1, kLargestHistoryRun + 4099, size, 2048}) {
            SCOPED_TRACE(testing::Message() << data.size() << " bytes, room " << room);
            SCodec dec(getCompressor(COMPRESSION_LZW, false));
            CInStreamMemory in(input.bytes, static_cast<int>(packed.size()));
            CGuardedBytes output(static_cast<size_t>(room));
            ASSERT_NE(output.bytes, nullptr);
            Bytes decoded;
            int r = kCodecOutputFull;
            for (int call = 0; r == kCodecOutputFull && call < 1000; ++call) {
                COutStreamMemory sink(output.bytes, room);
                r = dec->convertData(in, sink);
                decoded.insert(decoded.end(), output.bytes, output.bytes + sink.getLength());
            }
            EXPECT_EQ(r, kCodecDone);
            EXPECT_EQ(decoded, data);
        }
        SCodec dec(getCompressor(COMPRESSION_LZW, false));
        CGuardedBytes output(data.size());
        ASSERT_NE(output.bytes, nullptr);
        int inSize = static_cast<int>(packed.size());
        int outSize = size;
        EXPECT_EQ(dec->convertBufferToBuffer(input.bytes, inSize, output.bytes, outSize, 1),
                  kCodecOutputFull);
        EXPECT_EQ(Bytes(output.bytes, output.bytes + size), data);
    }
}

// Strings go into the output's buffer with moves of 16 bytes that put back
// the bytes past the string: whatever the output held past the decoded data
// is still there, in a buffer with room to spare, one that stops the decoder
// part-way, and a growable one, whose unused room reads as zeros.
TEST(CodecFastPaths, LzwStringsInPlaceLeaveTheBytesPastThemAlone) {
    SCodec dec(getCompressor(COMPRESSION_LZW, false));
    for (const Bytes& data : lzwInputs()) {
        SCOPED_TRACE(testing::Message() << data.size() << " bytes");
        const Bytes packed = testsupport::compress(COMPRESSION_LZW, data);
        const int size = static_cast<int>(data.size());
        for (int room : {size + 40, size / 2 + 7}) {
            dec->start();
            CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
            Bytes buffer(static_cast<size_t>(room) + 40, 0xEE);
            COutStreamMemory sink(buffer.data(), room);
            const int r = dec->convertData(in, sink);
            const int written = std::min(size, room);
            EXPECT_EQ(r, room > size ? kCodecDone : kCodecOutputFull);
            EXPECT_EQ(sink.getLength(), written);
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + written, buffer.begin()));
            EXPECT_TRUE(
                std::all_of(buffer.begin() + written, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
        }
        dec->start();
        CInStreamMemory in(packed.data(), static_cast<int>(packed.size()));
        COutStreamMemory growable;
        ASSERT_EQ(dec->convertData(in, growable), kCodecDone);
        const char* bytes = growable.getBuffer();
        EXPECT_TRUE(std::all_of(bytes + growable.getLength(), bytes + growable.getCapacity(),
                                [](char b) { return b == 0; }));
    }
}

} // namespace
} // namespace core_codec_fast_test
