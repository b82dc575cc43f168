// The one-pass adaptive Huffman coder and the Fibonacci coder.

#include "core/codec.h"
#include "core/run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// ---- the adaptive tree -----------------------------------------------------------------

CHuffmanTree::~CHuffmanTree() = default;

void CHuffmanTree::setValNode(unsigned char, unsigned short) {}

void CHuffmanTree::clearTree() {
    std::memset(nodes, 0, sizeof nodes);
    zeroNode = kRoot;
}

unsigned short CHuffmanTree::add(unsigned char value) {
    const unsigned short z = zeroNode;
    if (z == 0) return 0;
    unsigned short leaf;
    if (z > 1) {
        // The zero node becomes an internal node over the new leaf and a new
        // zero node.
        nodes[z].weight = 1;
        nodes[z].childOrValue = static_cast<uint16_t>(z - 1);
        leaf = static_cast<unsigned short>(z - 1);
        nodes[leaf].parent = z;
        nodes[z - 2] = {z, 0, 0};
        zeroNode = static_cast<unsigned short>(z - 2);
    } else {
        leaf = 1;
        zeroNode = 0;
    }
    nodes[leaf].childOrValue = static_cast<uint16_t>(kLeafTag | value);
    nodes[leaf].weight = 0;
    ++shapeSerial;
    setValNode(value, leaf);
    return leaf;
}

void CHuffmanTree::placed(unsigned short slot) {
    const SNode& n = nodes[slot];
    if (isInternal(n)) {
        nodes[n.childOrValue].parent = slot;
        nodes[n.childOrValue - 1].parent = slot;
    } else {
        setValNode(static_cast<unsigned char>(n.childOrValue), slot);
    }
}

unsigned short CHuffmanTree::makeLeader(unsigned short n) {
    unsigned short m = n;
    while (m + 1 < kSlots && nodes[m + 1].weight == nodes[n].weight) ++m;
    if (m != n) {
        const uint16_t v = nodes[n].childOrValue;
        nodes[n].childOrValue = nodes[m].childOrValue;
        nodes[m].childOrValue = v;
        placed(n);
        placed(m);
    }
    return m;
}

// Contents move between slots; parents stay with the slots, so the children of a
// moved internal node and the leaves' map follow the contents.
unsigned short CHuffmanTree::slideNode(unsigned short n) {
    const SNode moved = nodes[n];
    unsigned short t = static_cast<unsigned short>(n + 1);
    if (isInternal(moved))
        while (t + 1 < kSlots && moved.weight > nodes[t + 1].weight) ++t;
    ++shapeSerial;
    nodes[n].weight = nodes[t].weight;
    nodes[n].childOrValue = nodes[t].childOrValue;
    nodes[t].weight = moved.weight;
    nodes[t].childOrValue = moved.childOrValue;
    placed(t);
    placed(n);
    return t;
}

void CHuffmanTree::increment(unsigned short node) {
    unsigned short p;
    if (nodes[node].parent == node + 1) {
        nodes[node].weight += 2;
        p = static_cast<unsigned short>(node + 1);
    } else {
        p = makeLeader(node);
    }
    nodes[p].weight += 2;
    climbFrom(p);
}

// The walk up from a slot already counted: each node that now outweighs the
// slot above it slides up, and its parent (the parent it had before the
// slide when it is internal, its new one when it is a leaf) is counted next.
void CHuffmanTree::climbFrom(unsigned short p) {
    unsigned short par = nodes[p].parent;
    while (par != 0) {
        while (p + 1 < kSlots && nodes[p].weight > nodes[p + 1].weight) p = slideNode(p);
        p = isInternal(nodes[p]) ? par : nodes[p].parent;
        nodes[p].weight += 2;
        par = nodes[p].parent;
    }
}

// increment, taking the parents from the path the decoder came down for as
// long as nothing has moved: until the first node that has to slide (or a
// leaf that has to change places with the leader of its weight), the node
// counted is path[d] and its parent path[d - 1], so the walk up needs no
// chain of parent loads; from that node on it is increment's own walk.
[[gnu::always_inline]] inline void CHuffmanTree::countDecoded(const uint16_t* path, int depth) {
    // The leaf is below the root (depth 1 or more), so a slot stands above it.
    // One comparison with that slot's weight finds both rare cases: the leaf
    // changes places with the leader of its weight (the same weight above),
    // or slides (an internal node of its count above); neither when its
    // parent stands right above it.
    const size_t leaf = path[depth];
    SNode* const l = &nodes[leaf];
    const uint32_t weight = l->weight;
    if (l[1].weight < weight + 2 && l->parent != leaf + 1) {
        if (l[1].weight == weight) {
            // increment's own walk from the leaf's new slot.
            const unsigned short m = makeLeader(static_cast<unsigned short>(leaf));
            nodes[m].weight += 2;
            climbFrom(m);
        } else {
            l->weight = weight + 2;
            climbFrom(static_cast<unsigned short>(leaf));
        }
        return;
    }
    l->weight = weight + 2;
    // Up the path by a pointer from the parent, the slot counted kept at hand
    // (a full-width index, so the slot above it is one load with no
    // arithmetic) with its weight, rather than read back from the store.
    const uint16_t* p = path + depth - 1;
    size_t n = *p;
    uint32_t counted = nodes[n].weight + 2;
    nodes[n].weight = counted;
    while (p != path) {
        if (counted > nodes[n + 1].weight) {
            climbFrom(static_cast<unsigned short>(n));
            return;
        }
        n = *--p;
        counted = nodes[n].weight + 2;
        nodes[n].weight = counted;
    }
}

void CHuffmanTree::incrementOnPath(const uint16_t* path, int depth) {
    if (depth == 0)
        increment(path[0]); // the root is the leaf: no slot above it
    else
        countDecoded(path, depth);
}

bool CHuffmanTree::getCode(unsigned short node, unsigned int& code, unsigned short& length) const {
    unsigned int upward = 0; // bit 0: the leaf-level bit
    int n = 0;
    for (unsigned short s = node; s != kRoot;) {
        const unsigned short p = nodes[s].parent;
        if (n >= 32 || p == 0) return false;
        if (nodes[p].childOrValue == s) upward |= 1u << n;
        ++n;
        s = p;
    }
    code = 0;
    for (int i = 0; i < n; ++i)
        if (upward & (1u << i)) code |= 1u << (n - 1 - i);
    length = static_cast<unsigned short>(n);
    return true;
}

bool CHuffmanTree::isConsistent() const {
    int stack[kSlots];
    int depth = 0, visited = 0;
    stack[depth++] = kRoot;
    while (depth > 0) {
        const int s = stack[--depth];
        if (++visited > kSlots) return false;
        const SNode& n = nodes[s];
        if (!isInternal(n)) continue;
        const int one = n.childOrValue, zero = one - 1;
        if (zero < 1 || one >= s) return false;
        if (nodes[one].parent != s || nodes[zero].parent != s) return false;
        if (n.weight != (nodes[one].weight & ~1u) + (nodes[zero].weight & ~1u) + 1) return false;
        stack[depth++] = one;
        stack[depth++] = zero;
    }
    for (int s = 1; s < kRoot; ++s)
        if (nodes[s].weight > nodes[s + 1].weight && nodes[s + 1].weight != 0) return false;
    return true;
}

bool CHuffmanTree::sameTree(const CHuffmanTree& other) const {
    return std::memcmp(nodes, other.nodes, sizeof nodes) == 0 && zeroNode == other.zeroNode;
}

// ---- Huffman compression ---------------------------------------------------------------

void CHuffmanCompress::start() {
    bits.clear();
    clearTree();
    pendingCode = 0;
    pendingLength = 0;
    pendingLiteral = -1;
    std::memset(leafOf, 0, sizeof leafOf);
}

void CHuffmanCompress::setValNode(unsigned char value, unsigned short node) {
    leafOf[value] = node;
}

int CHuffmanCompress::outputCode(COutStream& out) {
    if (pendingLength > 0) {
        int r = bits.push(out);
        if (r == kStreamFull) return kCodecOutputFull;
        if (r < 0) return 0;
        r = bits.put(pendingLength, pendingCode, out);
        if (r == kBitsRefused) return kCodecOutputFull;
        if (r == kBitsFailed) return 0;
        pendingLength = 0;
        if (r == kBitsHeldOutputFull) return kCodecOutputFull;
    }
    if (pendingLiteral >= 0) {
        int r = bits.push(out);
        if (r == kStreamFull) return kCodecOutputFull;
        if (r < 0) return 0;
        r = bits.put(8, static_cast<unsigned int>(pendingLiteral), out);
        if (r == kBitsRefused) return kCodecOutputFull;
        if (r == kBitsFailed) return 0;
        pendingLiteral = -1;
        if (r == kBitsHeldOutputFull) return kCodecOutputFull;
    }
    return 1;
}

// A byte seen before is its leaf's code; a new one the zero node's code and its 8
// bits (the very first byte of a stream is its 8 bits alone).
int CHuffmanCompress::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int r = outputCode(out);
        if (r != 1) return r;
        const int c = in.getChar();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        unsigned short node = leafOf[c];
        if (!node) {
            node = zeroNode;
            pendingLiteral = static_cast<int16_t>(c);
        }
        unsigned int code;
        unsigned short length;
        if (!getCode(node, code, length)) return 0;
        pendingCode = code;
        pendingLength = length;
        if (node == zeroNode) {
            node = add(static_cast<unsigned char>(c));
            if (!node) return 0;
        }
        increment(node);
    }
}

int CHuffmanCompress::end(COutStream& out) {
    const int r = outputCode(out);
    if (r != 1) return r;
    const int f = bits.flush(out);
    if (f == kStreamFull) return kCodecOutputFull;
    return f >= 0 ? 1 : 0;
}

// ---- Huffman decompression -------------------------------------------------------------

namespace {

// Eight bytes as one word, the first lowest, whatever the host's byte order.
uint64_t loadLittle64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads bits from bit 0 of a buffer's first byte on.
struct SBitReader {
    const unsigned char* data;
    int64_t bits; // available
    int64_t position = 0;

    SBitReader(const void* in, int size)
        : data(static_cast<const unsigned char*>(in)), bits(size > 0 ? size * 8LL : 0) {}
    int64_t left() const { return bits - position; }
    int get() {
        const int b = (data[position >> 3] >> (position & 7)) & 1;
        ++position;
        return b;
    }
    int bytesUsed() const { return static_cast<int>(position >> 3); }
    // Whether the byte under the position and seven more are there; if so,
    // word() gives at least kWordBits bits from the position on, first lowest.
    static constexpr int kWordBits = 57;
    bool hasWord() const { return (position >> 3) + 8 <= bits >> 3; }
    uint64_t word() const { return loadLittle64(data + (position >> 3)) >> (position & 7); }
};

} // namespace

// A reader of up to 64 bits at a time, first bit lowest: the bits held from
// before, then the bytes from next on. Bits above count may already hold the
// next bytes' bits (a refill loads eight bytes at once); only count are taken.
struct CHuffmanDecompress::SBitHold {
    const unsigned char* next;
    const unsigned char* end;
    uint64_t bits;
    int count; // at most 63

    // At least 56 bits held, or every byte up to end.
    void refill() {
        if (end - next >= 8) {
            bits |= loadLittle64(next) << count;
            next += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 55 && next < end) {
            bits |= static_cast<uint64_t>(*next++) << count;
            count += 8;
        }
    }
    void drop(int n) {
        bits >>= n;
        count -= n;
    }
};

void CHuffmanDecompress::start() {
    bits.clear();
    clearTree();
    std::memset(walks, 0, sizeof walks);
    current = kRoot;
    pendingByte = -1;
    limit = -1;
}

// Whether a walk holds on the tree as it is now (see decodeHeld); if so it
// is marked as holding for the tree's shape. Out of the decode loop, which
// seldom needs it.
[[gnu::noinline]] bool CHuffmanDecompress::checkWalk(SWalk& w, unsigned index) const {
    const int bits = w.bits;
    unsigned bad = bits == 0;
    for (int d = 0; d < kWalkBits; ++d) {
        const SNode& n = nodes[w.node[d]];
        const unsigned step =
            (static_cast<unsigned>(n.childOrValue) - 1 + ((index >> d) & 1)) ^ w.node[d + 1];
        bad |= d < bits ? step : 0;
    }
    const unsigned short end = w.node[bits];
    if (bad || (bits < kWalkBits && end != 0 && isInternal(nodes[end]))) return false;
    w.shape = shapeSerial;
    return true;
}

int CHuffmanDecompress::decodeHeld(SBitHold& held, unsigned char* out, int room) {
    // A copy of the reader whose address is never taken stays in registers:
    // the bytes written through out could be any object's, and would force
    // every bit taken through memory and back.
    SBitHold hold = held;
    uint16_t path[64]; // the slots from the root down, at most 63 bits deep
    path[0] = kRoot;
    int written = 0;
    while (written < room) {
        hold.refill();
        const uint64_t word = hold.bits;
        const int avail = hold.count;
        SNode& top = nodes[kRoot - 1];
        if (!isInternal(top) && top.weight != 0 && nodes[kRoot].childOrValue == kRoot - 1 && (word & 1)) {
            // A leaf that is the root's 1-child stands right below its parent:
            // counting it adds 2 to it and to the root and moves nothing, so a
            // run of its 1-bit codes is counted at once.
            const int run = std::min({std::countr_one(word), avail, room - written});
            std::memset(out + written, static_cast<unsigned char>(top.childOrValue),
                        static_cast<size_t>(run));
            written += run;
            hold.drop(run);
            top.weight += 2u * static_cast<uint32_t>(run);
            nodes[kRoot].weight += 2u * static_cast<uint32_t>(run);
            continue;
        }
        unsigned short node = kRoot;
        int used = 0;
        bool reached = false;
        const uint16_t* walked = path;
        SWalk* remember = nullptr;
        if (avail >= kWalkBits) {
            // The remembered walk holds while every slot on it is still an
            // internal node whose child of the bit read is the next slot (a
            // leaf's tagged byte or the zero node's 0 never leads to a slot
            // number), and it ends at a leaf (or slot 0) unless it ends for
            // want of bits.
            const unsigned index = static_cast<unsigned>(word) & ((1u << kWalkBits) - 1);
            SWalk& w = walks[index];
            const int bits = w.bits;
            const unsigned short end = w.node[bits];
            // Where the shape has not changed since the walk last held, no link
            // on it has, and an end short of kWalkBits is still a leaf (only
            // a new byte's leaf turns a leaf, the zero node, into an internal
            // node, and that changes the shape too). A walk never remembered
            // has the shape 0, which the tree's never is.
            const bool holds = w.shape == shapeSerial || checkWalk(w, index);
            if (holds) {
                used = bits;
                node = end;
                reached = used < kWalkBits || node == 0 || !isInternal(nodes[node]);
                if (reached)
                    walked = w.node;
                else
                    std::memcpy(path, w.node, sizeof w.node);
            } else {
                remember = &w;
            }
        }
        while (!reached && used < avail) {
            node = static_cast<unsigned short>(nodes[node].childOrValue - 1 + ((word >> used) & 1));
            path[++used] = node;
            if (node == 0 || !isInternal(nodes[node])) {
                reached = true;
                break;
            }
        }
        if (!reached || node == 0) break;
        if (remember) {
            // The check loads the slots past the end too, without counting
            // them: slot 0 there.
            const int bits = std::min(used, kWalkBits);
            std::memset(remember->node, 0, sizeof remember->node);
            std::memcpy(remember->node, path, sizeof(uint16_t) * static_cast<size_t>(bits + 1));
            remember->bits = static_cast<uint8_t>(bits);
            remember->shape = shapeSerial;
        }
        if (nodes[node].weight == 0) {
            // The zero node: a byte not seen before follows in 8 bits.
            if (used + 8 > avail) break;
            const unsigned short leaf = add(static_cast<unsigned char>(word >> used));
            if (!leaf) break;
            hold.drop(used + 8);
            out[written++] = static_cast<unsigned char>(nodes[leaf].childOrValue);
            increment(leaf);
            continue;
        }
        hold.drop(used);
        out[written++] = static_cast<unsigned char>(nodes[node].childOrValue);
        countDecoded(walked, used);
    }
    held = hold;
    return written;
}

// Between codes, with no byte pending and fewer than 8 bits held (always so
// between this decoder's own calls), the input's bytes are read in place and
// the codes go out in runs no longer than the output takes, so that exactly
// the bits and bytes of the codes written are consumed, as the loop below
// would. The number of bytes written, or -1 when the output failed.
int CHuffmanDecompress::decodeInMemory(CInStreamMemory& in, COutStreamMemory& out) {
    constexpr int kRun = 1024;
    unsigned char run[kRun];
    // Straight into the output's buffer where it has room there.
    int room;
    unsigned char* dst = roomInPlace(out, room);
    if (!dst) {
        dst = run;
        room = std::min(out.getRoom(), kRun);
    }
    if (limit >= 0 && room > limit) room = limit;
    if (room <= 0 || bits.getCount() >= 8) return 0;
    const unsigned char* data = in.getData();
    SBitHold hold{data + in.getPosition(), data + in.getSize(), bits.peek(), bits.getCount()};
    const int n = decodeHeld(hold, dst, room);
    if (n == 0) return 0;
    // The bytes loaded but not reached go back; the bits left of the last
    // byte reached stay held.
    in.setPosition(static_cast<int>(hold.next - data) - hold.count / 8);
    const int keep = hold.count % 8;
    bits.clear();
    bits.unget(keep, static_cast<unsigned int>(hold.bits) & ((1u << keep) - 1));
    if (limit > 0) limit -= n;
    if (dst != run) return wroteInPlace(out, n) ? n : -1;
    return out.write(run, n) == n ? n : -1;
}

// The stream carries no length: padding bits after the last code can decode as
// further bytes, so readers stop at the known length (the limit, the output's
// size or the decoding stream's logical size).
int CHuffmanDecompress::convertData(CInStream& in, COutStream& out) {
    CInStreamMemory* const memory = asMemoryStream(in);
    COutStreamMemory* const sink = asMemoryStream(out);
    const bool inPlace = memory && memory->getData() && sink;
    while (limit != 0) {
        const int r = CHuffmanDecompress::end(out);
        if (r != 1) return r;
        if (inPlace && current == kRoot && isInternal(nodes[kRoot])) {
            const int n = decodeInMemory(*memory, *sink);
            if (n < 0) return 0;
            if (n > 0) continue;
        }
        if (!isInternal(nodes[current])) {
            if (nodes[current].weight == 0) {
                const int v = bits.get(8, in);
                if (v == kStreamEnd) return 1;
                if (v < 0 || v > 255) return 0;
                current = add(static_cast<unsigned char>(v));
                if (!current) return 0;
            }
            pendingByte = static_cast<int16_t>(nodes[current].childOrValue & 0xFF);
            increment(current);
            current = kRoot;
            continue;
        }
        // The bits already held take the walk down without a call each; the
        // input is read only when they run out, a byte at a time as before. Once
        // the limit is reached a single bit is taken, as the loop always has.
        const int held = bits.getCount();
        if (held > 1 && limit != 0) {
            const uint32_t word = bits.peek();
            int used = 0;
            unsigned short node = current;
            do {
                node = static_cast<unsigned short>(nodes[node].childOrValue - 1 + ((word >> used++) & 1));
            } while (node != 0 && used < held && isInternal(nodes[node]));
            bits.drop(used);
            current = node;
            if (current == 0) return 0;
            continue;
        }
        const int bit = bits.get(1, in);
        if (bit == kStreamEnd) return 1;
        if (bit < 0) return 0;
        const unsigned short child = nodes[current].childOrValue;
        current = static_cast<unsigned short>(bit ? child : child - 1);
        if (current == 0) return 0;
    }
    return 1;
}

int CHuffmanDecompress::end(COutStream& out) {
    if (limit == 0 || pendingByte < 0) return 1;
    const int r = out.putChar(static_cast<unsigned char>(pendingByte));
    if (r == kStreamFull) return kCodecOutputFull;
    if (r < 0) return 0;
    pendingByte = -1;
    if (limit > 0) --limit;
    return 1;
}

int CHuffmanDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int) {
    SBitReader reader(in, inSize);
    unsigned char* dst = static_cast<unsigned char*>(out);
    int room = outSize;
    if (limit >= 0 && room > limit) room = limit;
    int written = 0;
    int result = 1;
    for (;;) {
        // Whole codes at a time while a word of input is at hand.
        if (current == kRoot && written < room && isInternal(nodes[kRoot]) && reader.hasWord()) {
            SBitHold hold{reader.data + (reader.position >> 3), reader.data + (reader.bits >> 3), 0, 0};
            hold.refill();
            hold.drop(static_cast<int>(reader.position & 7));
            const int n = decodeHeld(hold, dst + written, room - written);
            reader.position = (hold.next - reader.data) * 8 - hold.count;
            written += n;
            if (n > 0) continue;
        }
        if (!isInternal(nodes[current])) {
            if (written == room) {
                result = 2;
                break;
            }
            if (nodes[current].weight == 0) {
                if (reader.left() < 8) break;
                int v = 0;
                if (reader.hasWord()) {
                    v = static_cast<int>(reader.word() & 0xFF);
                    reader.position += 8;
                } else {
                    for (int i = 0; i < 8; ++i) v |= reader.get() << i;
                }
                current = add(static_cast<unsigned char>(v));
                if (!current) {
                    result = 0;
                    break;
                }
            }
            dst[written++] = static_cast<unsigned char>(nodes[current].childOrValue);
            increment(current);
            current = kRoot;
            continue;
        }
        // The walk down takes its bits from one word while the input lasts.
        if (reader.hasWord()) {
            const uint64_t word = reader.word();
            int used = 0;
            unsigned short node = current;
            do {
                node = static_cast<unsigned short>(nodes[node].childOrValue - 1 + ((word >> used++) & 1));
            } while (node != 0 && used < SBitReader::kWordBits && isInternal(nodes[node]));
            reader.position += used;
            current = node;
        } else {
            if (reader.left() < 1) break;
            const unsigned short child = nodes[current].childOrValue;
            current = static_cast<unsigned short>(reader.get() ? child : child - 1);
        }
        if (current == 0) {
            result = 0;
            break;
        }
    }
    inSize -= reader.bytesUsed();
    outSize -= written;
    if (limit > 0) limit -= written;
    return result;
}

// ---- Fibonacci ---------------------------------------------------------------------------

namespace {

constexpr int kFibonacci[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
// The longest codeword: 256 = 233 + 21 + 2 takes bits 0 to 11 and the terminator.
constexpr int kMaxCodewordBits = 13;

// The sum of the terms of every codeword of 2 to 13 bits, at index 1 << (count - 1)
// | (register >> 1): the register without its terminator, behind a marker bit
// that tells its length.
constexpr auto kCodewordSums = [] {
    std::array<int16_t, 1 << (kMaxCodewordBits)> t{};
    for (int count = 2; count <= kMaxCodewordBits; ++count)
        for (int terms = 0; terms < 1 << (count - 1); ++terms) {
            int sum = 0;
            for (int j = 0; j < count - 1; ++j)
                if (terms & (1 << (count - 2 - j))) sum += kFibonacci[j];
            t[static_cast<size_t>((1 << (count - 1)) | terms)] = static_cast<int16_t>(sum);
        }
    return t;
}();

// Each byte with its bits in reverse order.
constexpr auto kReversedBytes = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) t[static_cast<size_t>(i)] |= static_cast<uint8_t>(0x80 >> b);
    return t;
}();

// The sum of the terms named by the set bits of a 12-bit pattern, bit j naming
// the term kFibonacci[j]: a codeword read first bit lowest, its terminator cut.
constexpr auto kTermSums = [] {
    std::array<int16_t, 1 << 12> t{};
    for (int bitsSet = 0; bitsSet < 1 << 12; ++bitsSet) {
        int sum = 0;
        for (int j = 0; j < 12; ++j)
            if (bitsSet & (1 << j)) sum += kFibonacci[j];
        t[static_cast<size_t>(bitsSet)] = static_cast<int16_t>(sum);
    }
    return t;
}();

// The byte of a codeword that has just ended in two 1 bits (the first bit read
// is the highest of the register), or -1 when its sum is beyond a byte.
int decodeCodeword(uint32_t reg, int count) {
    const int sum = kCodewordSums[(1u << (count - 1)) | (reg >> 1)];
    return sum > 256 ? -1 : sum - 1;
}

} // namespace

int CFiboCompress::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int c = in.peek();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        int v = c + 1;
        unsigned int word = 0;
        int high = -1;
        for (int i = 11; i >= 0; --i) {
            if (v >= kFibonacci[i]) {
                word |= 1u << i;
                if (high < 0) high = i;
                v -= kFibonacci[i];
                --i; // Zeckendorf: no two neighbouring terms
            }
        }
        word |= 1u << (high + 1);
        const int r = bits.put(high + 2, word, out);
        if (r == kBitsRefused) return kCodecOutputFull;
        if (r == kBitsFailed) return 0;
        if (in.getChar() != c) GTFO("Hell froze - peek and getChar returned different values");
        if (r == kBitsHeldOutputFull) return kCodecOutputFull;
    }
}

int CFiboCompress::end(COutStream& out) {
    const int r = bits.flush(out);
    if (r == kStreamFull) return kCodecOutputFull;
    return r < 0 ? 0 : 1;
}

void CFiboDecompress::start() {
    bits.clear();
    shiftRegister = 0;
    bitCount = 0;
}

int CFiboDecompress::writeCompletedCodeword(COutStream& out) {
    if (bitCount < 2 || (shiftRegister & 3) != 3) return 1;
    const int byte = decodeCodeword(shiftRegister, bitCount);
    if (byte < 0) return 0;
    const int r = out.putChar(static_cast<unsigned char>(byte));
    if (r == kStreamFull) return kCodecOutputFull;
    if (r < 0) return 0;
    shiftRegister = 0;
    bitCount = 0;
    return 1;
}

int CFiboDecompress::shiftHeldBits() {
    const int held = std::min(bits.getCount(), 8);
    if (held == 0) return 0;
    const uint32_t word = bits.peek() & ((1u << held) - 1);
    // A codeword ends at the first 1 that follows a 1, the register's last bit
    // included.
    const uint32_t ends = word & (word << 1 | (bitCount > 0 ? shiftRegister & 1 : 0));
    int take = ends ? std::countr_zero(ends) + 1 : held;
    const bool tooLong = bitCount + take > kMaxCodewordBits;
    if (tooLong) take = kMaxCodewordBits + 1 - bitCount;
    shiftRegister = shiftRegister << take | static_cast<uint32_t>(kReversedBytes[word] >> (8 - take));
    bitCount += take;
    bits.drop(take);
    if (tooLong) return -1;
    return ends ? 1 : 0;
}

// The batches read input ahead of the codewords they write, so a full output
// can leave whole codewords among the held bits when the input has ended:
// they are written here as the bit-by-bit path would have written them.
int CFiboDecompress::end(COutStream& out) {
    for (;;) {
        const int r = writeCompletedCodeword(out);
        if (r != 1) return r;
        if (bits.getCount() == 0) return 1;
        if (shiftHeldBits() < 0) return 0;
    }
}

// A completed codeword is written before the next bit is taken, so a full output
// keeps it for the retry.
int CFiboDecompress::convertData(CInStream& in, COutStream& out) {
    CInStreamMemory* const memory = asMemoryStream(in);
    for (;;) {
        const int r = writeCompletedCodeword(out);
        if (r != 1) return r;
        // Between codewords, whole codewords go out in batches.
        if (bitCount == 0) {
            const int b = decodeHeldCodewords(in, memory, out);
            if (b == 1) continue;
            if (b >= 0) return b;
        }
        // The held bits go into the register without a call each, up to the end
        // of a codeword; the input is read only when they run out.
        const int shifted = shiftHeldBits();
        if (shifted < 0) return 0;
        if (shifted > 0) continue;
        const int bit = bits.get(1, in);
        if (bit == kStreamEnd) return 1;
        if (bit < 0) return 0;
        shiftRegister = shiftRegister * 2 + static_cast<uint32_t>(bit);
        if (++bitCount > kMaxCodewordBits) return 0;
    }
}

// Decodes whole codewords from the held bits, reading a byte only when the
// codeword under way has no end among them, exactly as the bit-by-bit path
// would, and writes them with one call. A codeword that runs past 13 bits or
// names a value beyond a byte, or an input that stops, is left to the
// bit-by-bit path, which reports it as always. Bits are dropped only once the
// output has taken their bytes, so a full output resumes exactly there.
// 1 or 2 or 0 as convertData; -1 when no codeword could be decoded here.
int CFiboDecompress::decodeHeldCodewords(CInStream& in, CInStreamMemory* memory, COutStream& out) {
    constexpr int kBatch = 32;
    constexpr uint32_t kCodewordWindow = (1u << kMaxCodewordBits) - 1;
    unsigned char decoded[kBatch];
    int usedAfter[kBatch];
    int n = 0, used = 0;
    while (n < kBatch) {
        const int held = bits.getCount();
        const int avail = held - used;
        const uint32_t w = static_cast<uint32_t>((static_cast<uint64_t>(bits.peek()) >> used) &
                                                 ((uint64_t{1} << avail) - 1));
        const uint32_t ends = w & (w << 1) & kCodewordWindow;
        if (ends) {
            const int take = std::countr_zero(ends) + 1;
            const int sum = kTermSums[w & ((1u << (take - 1)) - 1)];
            if (sum > 256) break;
            decoded[n] = static_cast<unsigned char>(sum - 1);
            used += take;
            usedAfter[n++] = used;
            continue;
        }
        if (avail >= kMaxCodewordBits || held > 24) break;
        if ((memory ? bits.fillFromMemory(held + 1, *memory) : bits.fill(held + 1, in)) == held) break;
    }
    if (n == 0) return -1;
    const int written = out.write(decoded, n);
    if (written == kStreamFull) return kCodecOutputFull;
    if (written < 0) return 0;
    if (written > 0) bits.drop(usedAfter[written - 1]);
    return written < n ? kCodecOutputFull : 1;
}

int CFiboDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int) {
    SBitReader reader(in, inSize);
    unsigned char* dst = static_cast<unsigned char*>(out);
    int written = 0;
    int result = 1;
    // Between codewords, while eight bytes are at hand, each codeword is found
    // and summed from one load; anything else (the last bytes, a codeword that
    // runs past 13 bits or beyond a byte, a codeword left open by the call
    // before) goes bit by bit below, which reports it as always.
    while (bitCount == 0 && written < outSize) {
        const int64_t at = reader.position >> 3;
        if (at + 8 > inSize) break;
        const uint64_t word = loadLittle64(reader.data + at) >> (reader.position & 7);
        const uint64_t ends = word & (word << 1) & ((1u << kMaxCodewordBits) - 1);
        if (!ends) break;
        const int take = std::countr_zero(ends) + 1;
        const int sum = kTermSums[word & ((1u << (take - 1)) - 1)];
        if (sum > 256) break;
        dst[written++] = static_cast<unsigned char>(sum - 1);
        reader.position += take;
    }
    for (;;) {
        if (written == outSize) {
            result = 2;
            break;
        }
        if (reader.left() < 1) break;
        shiftRegister = shiftRegister * 2 + static_cast<uint32_t>(reader.get());
        if (++bitCount > kMaxCodewordBits) {
            result = 0;
            break;
        }
        if (bitCount >= 2 && (shiftRegister & 3) == 3) {
            const int byte = decodeCodeword(shiftRegister, bitCount);
            if (byte < 0) {
                result = 0;
                break;
            }
            dst[written++] = static_cast<unsigned char>(byte);
            shiftRegister = 0;
            bitCount = 0;
        }
    }
    inSize -= reader.bytesUsed();
    outSize -= written;
    return result;
}
