// The LZW coder with its growing dictionary and compact codes, and the packet
// run-length coder of 1-, 2- and 4-byte units.

#include "core/codec.h"
#include "core/run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// ---- the dictionary --------------------------------------------------------------------

namespace {

// Bytes past a string that a copy may write over and put back (copyBlended).
constexpr int kCopySlack = 16;
// The history of a small table still takes a few hundred bytes of a run.
constexpr int kLeastHistory = 1024;

} // namespace

CLZWDictionary::~CLZWDictionary() {
    codecFree(entries);
    codecFree(links);
    codecFree(path);
}

void CLZWDictionary::init(int codes, int bits, bool forDecoding) {
    if (forDecoding && (bits > 8 || codes > 1 << 24)) GTFO("CLZWDictionary::init - codes too wide");
    const bool fits = forDecoding ? links && !entries : entries && !links;
    if (!fits || codes != maxCodes) {
        codecFree(entries);
        codecFree(links);
        codecFree(path);
        entries = nullptr;
        links = nullptr;
        spans = nullptr;
        history = nullptr;
        path = nullptr;
        if (forDecoding) {
            // The history also takes the runs of small outputs (historyTail).
            historySize = std::max(4 * codes, kLeastHistory);
            const int bytes = codes * static_cast<int>(sizeof(uint32_t) + sizeof(SSpan)) + historySize;
            links = static_cast<uint32_t*>(codecMalloc(bytes));
            spans = reinterpret_cast<SSpan*>(links + codes);
            history = reinterpret_cast<unsigned char*>(spans + codes);
        } else
            entries = static_cast<SEntry*>(codecMalloc(codes * static_cast<int>(sizeof(SEntry))));
        if (!entries && !links) GTFO("CLZWDictionary::init - out of memory");
    }
    maxCodes = codes;
    symbolBits = bits;
    lastStart = 0;
    resetTree();
    bitPosition = 0;
    historyEnd = 0;
    historyBase = 0;
}

// A root's string is copied, like any other, from where it was last decoded;
// until it is decoded again its place lies half the stream's positions away
// from the last string, never inside the history or a run.
void CLZWDictionary::resetTree() {
    count = 1 << symbolBits;
    if (links)
        for (int i = 0; i < count; ++i) {
            links[i] = linkOf(i, -1);
            spans[i] = {lastStart + 0x80000000u, 1};
        }
    else
        for (int i = 0; i < count; ++i) entries[i] = {i, -1, -1, -1};
    codeBits = symbolBits;
    maxOnesCount = 0;
    for (int pos = 31; pos >= 0; --pos)
        if ((count - 1) >> pos & 1) maxOnes[maxOnesCount++] = static_cast<int8_t>(pos);
    maxOnes[maxOnesCount] = -1;
}

// count - 1 has gone up by one: its trailing 1s, the last of the list, became 0s
// and the 0 above them a 1.
void CLZWDictionary::countChanged() {
    const int trailing = std::countr_one(static_cast<unsigned>(count - 2));
    maxOnesCount -= trailing;
    maxOnes[maxOnesCount++] = static_cast<int8_t>(trailing);
    maxOnes[maxOnesCount] = -1;
}

int CLZWDictionary::find(int symbol, int parent) const {
    if (parent < 0) return symbol;
    for (int e = entries[parent].child; e >= 0; e = entries[e].sibling)
        if (entries[e].symbol == symbol) return e;
    return -1;
}

int CLZWDictionary::add(int symbol, int parent) {
    if (count >= maxCodes) {
        resetTree();
        return 1;
    }
    if ((count & (count - 1)) == 0) ++codeBits;
    if (links) {
        links[count] = linkOf(symbol, parent);
        spans[count] = {0, spans[parent].length + 1};
    } else {
        entries[count] = {symbol, parent, -1, entries[parent].child};
        entries[parent].child = count;
    }
    ++count;
    countChanged();
    return 0;
}

// The parent's string was decoded just before the last one, whose first byte
// is symbol: the new entry's string lies right there.
int CLZWDictionary::addDecoded(int symbol, int parent) {
    const int full = add(symbol, parent);
    if (!full) spans[count - 1].start = lastStart - spans[parent].length;
    return full;
}

namespace {

// The number of bits of the highest code in use.
int widthOf(int max) {
    return std::clamp(static_cast<int>(std::bit_width(static_cast<unsigned>(max))), 1, 31);
}

// Each byte with its bits in reverse order.
constexpr auto kReversedBytes = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) t[i] |= static_cast<uint8_t>(0x80 >> b);
    return t;
}();

// The first n (at most 24) bits of x, first bit lowest, as a number whose top
// bit is the first.
uint32_t firstBitsHighFirst(uint32_t x, int n) {
    const uint32_t r = static_cast<uint32_t>(kReversedBytes[x & 0xFF]) << 16 |
                       static_cast<uint32_t>(kReversedBytes[(x >> 8) & 0xFF]) << 8 |
                       kReversedBytes[(x >> 16) & 0xFF];
    return r >> (24 - n);
}

} // namespace

// Each leading 1 read agrees with the next 1 of max (its 0s cost nothing); the
// first 0 read stands for the next 1 of max, and every bit below it follows,
// highest first. Without a 0 the code is max itself.
int CLZWDictionary::codeFromWord(uint32_t held, int& used) const {
    const int agreeing = std::min(std::countr_one(held), maxOnesCount);
    const int pos = maxOnes[agreeing];
    const int max = count - 1;
    if (pos < 0) {
        used = maxOnesCount;
        return max;
    }
    used = agreeing + 1 + pos;
    return (max & ~((2 << pos) - 1)) | static_cast<int>(firstBitsHighFirst(held >> (agreeing + 1), pos));
}

// From the top bit of max down: while the code agrees with max, a 1 of max costs
// the code's bit and a 0 costs nothing; after the first 0 the code has where max
// has 1, every lower bit is written. A code never exceeds max, so none is wasted.
int CLZWDictionary::writeCode(int code, CBitStream& bits, COutStream& out) const {
    const int max = count - 1;
    unsigned int value = 0;
    int length = 0;
    bool agree = true;
    for (int pos = widthOf(max) - 1; pos >= 0; --pos) {
        const int bit = (code >> pos) & 1;
        if (agree && !((max >> pos) & 1)) continue;
        value |= static_cast<unsigned int>(bit) << length++;
        if (!bit) agree = false;
    }
    return bits.put(length, value, out);
}

int CLZWDictionary::readCode(CBitStream& bits, CInStream& in, CInStreamMemory* memory) const {
    const int max = count - 1;
    const int width = widthOf(max);
    // When the widest code's bits are at hand, the code is taken from the held
    // word; otherwise bit by bit, so that a code cut off by the input resumes.
    if (width <= 24 && (memory ? bits.fillFromMemory(width, *memory) : bits.fill(width, in)) >= width) {
        int used;
        const int code = codeFromWord(bits.peek(), used);
        bits.drop(used);
        return code;
    }
    int code = 0;
    unsigned int read = 0;
    int length = 0;
    bool agree = true;
    for (int pos = width - 1; pos >= 0; --pos) {
        if (agree && !((max >> pos) & 1)) continue;
        const int bit = bits.get(1, in);
        if (bit < 0) {
            bits.unget(length, read);
            return bit;
        }
        read |= static_cast<unsigned int>(bit) << length++;
        code |= bit << pos;
        if (!bit) agree = false;
    }
    return code;
}

int CLZWDictionary::readCodeInPlace(uint64_t& held, int& heldCount, const unsigned char* data, int& at,
                                    int size) const {
    const int width = widthOf(count - 1);
    if (width > 24) return -1;
    // Whole bytes while fewer bits than the widest code are held, as fill.
    uint64_t h = held;
    int c = heldCount, a = at;
    while (c < width && a < size) {
        h |= static_cast<uint64_t>(data[a++]) << c;
        c += 8;
    }
    held = h;
    heldCount = c;
    at = a;
    if (c < width) return -1;
    int used;
    const int code = codeFromWord(static_cast<uint32_t>(h), used);
    held = h >> used;
    heldCount = c - used;
    return code;
}

int CLZWDictionary::readCodeUnsafe(const unsigned char*& buffer, int& size) {
    const int max = count - 1;
    // With four bytes at hand the widest code (at most 24 bits past the bit
    // position) is taken from one word.
    if (size >= 4 && widthOf(max) <= 24) {
        const uint32_t word = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
                              static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
        int used;
        const int code = codeFromWord(word >> bitPosition, used);
        const int bitsOn = bitPosition + used;
        buffer += bitsOn >> 3;
        size -= bitsOn >> 3;
        bitPosition = static_cast<uint8_t>(bitsOn & 7);
        return code;
    }
    int code = 0;
    bool agree = true;
    for (int pos = widthOf(max) - 1; pos >= 0; --pos) {
        if (agree && !((max >> pos) & 1)) continue;
        if (size <= 0) return -1;
        const int bit = (*buffer >> bitPosition) & 1;
        if (++bitPosition == 8) {
            bitPosition = 0;
            ++buffer;
            --size;
        }
        code |= bit << pos;
        if (!bit) agree = false;
    }
    return code;
}

// Strings are written root first from the path collected leaf first, without
// recursion: a string can be thousands of entries long.
int CLZWDictionary::collectPath(int code) const {
    int n = 0;
    for (int e = code; e >= 0 && n < maxCodes; e = parentOf(links[e])) path[n++] = e;
    return n;
}

int CLZWDictionary::continueExpandWord(int code, int resume, COutStream& out) {
    if (!path) {
        path = static_cast<int32_t*>(codecMalloc(maxCodes * static_cast<int>(sizeof(int32_t))));
        if (!path) GTFO("CLZWDictionary::init - out of memory");
    }
    const int n = collectPath(code);
    int from = n - 1;
    if (resume >= 0) {
        while (from >= 0 && path[from] != resume) --from;
        if (from < 0) return -1;
    }
    // Written in blocks; an output that fills part-way resumes at the first
    // entry it did not take.
    unsigned char block[256];
    for (int i = from; i >= 0;) {
        int k = 0;
        for (; k < static_cast<int>(sizeof block) && i - k >= 0; ++k)
            block[k] = static_cast<unsigned char>(links[path[i - k]]);
        const int r = out.write(block, k);
        if (r == -1) return -2 - path[i];
        if (r < 0) return -1;
        i -= r;
        if (r < k) return -2 - path[i];
    }
    return static_cast<unsigned char>(links[path[n - 1]]);
}

namespace {

constexpr int kShortestCopy = 2;

// Copies n (at least 1) bytes and not one more: most strings are short, and
// two overlapping moves of a fixed size beat a call with a variable one.
void copyExactly(unsigned char* to, const unsigned char* from, int n) {
    if (n > 16) {
        std::memcpy(to, from, static_cast<size_t>(n));
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace

// Copied from where the string was last decoded while the history still holds
// it, else gathered leaf first in one walk up the parents.
unsigned char* CLZWDictionary::decodeIntoHistory(int code) {
    SSpan& span = spans[code];
    const int n = static_cast<int>(span.length);
    // kCopySlack bytes past the string stay free, so that a short string is
    // copied with fixed-size moves.
    if (historyEnd + n + kCopySlack > historySize) {
        // Keep the newer half: every string is at most maxCodes bytes, half of it.
        const int keep = historySize / 2;
        std::memmove(history, history + historyEnd - keep, static_cast<size_t>(keep));
        historyBase += static_cast<uint32_t>(historyEnd - keep);
        historyEnd = keep;
    }
    unsigned char* dst = history + historyEnd;
    const uint32_t at = span.start - historyBase;
    // A single byte is its own entry.
    if (n >= kShortestCopy && at <= static_cast<uint32_t>(historyEnd - n)) {
        if (n <= kCopySlack) {
            // Both halves are loaded before either is stored: the bytes past
            // the string may lie where it is being copied to.
            uint64_t low, high;
            std::memcpy(&low, history + at, 8);
            std::memcpy(&high, history + at + 8, 8);
            std::memcpy(dst, &low, 8);
            std::memcpy(dst + 8, &high, 8);
        } else {
            std::memcpy(dst, history + at, static_cast<size_t>(n));
        }
    } else {
        int i = n;
        for (int e = code; e >= 0; e = parentOf(links[e])) dst[--i] = static_cast<unsigned char>(links[e]);
    }
    lastStart = historyBase + static_cast<uint32_t>(historyEnd);
    span.start = lastStart;
    historyEnd += n;
    return dst;
}

// Written with one call; an output that takes part of the string gets the entry
// to resume at, as in continueExpandWord.
int CLZWDictionary::expandWord(int code, COutStream& out) {
    const unsigned char* text = decodeIntoHistory(code);
    const int n = static_cast<int>(spans[code].length);
    int r = out.write(text, n);
    if (r == n) return text[0];
    if (r < -1) return -1;
    if (r == -1) r = 0;
    // The first entry the output did not take: r entries below the root.
    int e = code;
    for (int up = n - 1 - r; up > 0; --up) e = parentOf(links[e]);
    return -2 - e;
}

int CLZWDictionary::historyRoom() const {
    return historySize / 2 - kCopySlack;
}

// The newer half of the history is kept; kCopySlack bytes past the room stay
// free for the bulk decoder's moves.
unsigned char* CLZWDictionary::historyTail(int room) {
    if (historyEnd + room + kCopySlack > historySize) {
        const int keep = std::min(historyEnd, historySize / 2);
        std::memmove(history, history + historyEnd - keep, static_cast<size_t>(keep));
        historyBase += static_cast<uint32_t>(historyEnd - keep);
        historyEnd = keep;
    }
    return history + historyEnd;
}

void CLZWDictionary::beginRun(unsigned char* block) {
    runBlock = block;
    runStart = historyBase + static_cast<uint32_t>(historyEnd);
}

// Copied from where the string was last decoded, in the run's block or in the
// history before it, else gathered leaf first in one walk up the parents; the
// copies write exactly the string's bytes, for the block is the caller's.
int CLZWDictionary::expandInto(int code, int used, int room) {
    SSpan& span = spans[code];
    const int n = static_cast<int>(span.length);
    if (n > room - used) return -1;
    unsigned char* dst = runBlock + used;
    const uint32_t inRun = span.start - runStart;
    const uint32_t inHistory = span.start - historyBase;
    if (n >= kShortestCopy && n <= used && inRun <= static_cast<uint32_t>(used - n)) {
        copyExactly(dst, runBlock + inRun, n);
    } else if (n >= kShortestCopy && n <= historyEnd && inHistory <= static_cast<uint32_t>(historyEnd - n)) {
        copyExactly(dst, history + inHistory, n);
    } else {
        int i = n;
        for (int e = code; e >= 0; e = parentOf(links[e])) dst[--i] = static_cast<unsigned char>(links[e]);
    }
    lastStart = runStart + static_cast<uint32_t>(used);
    span.start = lastStart;
    return n;
}

// The history takes the run's bytes, keeping at least the newer half of what
// it may hold, as decodeIntoHistory does.
void CLZWDictionary::endRun(int used) {
    const int keep = historySize / 2;
    if (runBlock == history + historyEnd) {
        historyEnd += used;
    } else if (used >= keep) {
        std::memcpy(history, runBlock + used - keep, static_cast<size_t>(keep));
        historyBase = runStart + static_cast<uint32_t>(used - keep);
        historyEnd = keep;
    } else if (used > 0) {
        if (historyEnd + used + kCopySlack > historySize) {
            const int kept = std::min(keep - used, historyEnd);
            std::memmove(history, history + historyEnd - kept, static_cast<size_t>(kept));
            historyBase += static_cast<uint32_t>(historyEnd - kept);
            historyEnd = kept;
        }
        std::memcpy(history + historyEnd, runBlock, static_cast<size_t>(used));
        historyEnd += used;
    }
    runBlock = nullptr;
}

namespace {

// Eight bytes as one word, the first lowest, whatever the host's byte order.
uint64_t loadLittle64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The 64 bits of x in reverse order.
uint64_t reverseBits(uint64_t x) {
    x = __builtin_bswap64(x);
    x = (x >> 4 & 0x0F0F0F0F0F0F0F0Full) | (x & 0x0F0F0F0F0F0F0F0Full) << 4;
    x = (x >> 2 & 0x3333333333333333ull) | (x & 0x3333333333333333ull) << 2;
    return (x >> 1 & 0x5555555555555555ull) | (x & 0x5555555555555555ull) << 1;
}

// Each root's string, its symbol as one byte, with room for a 16-byte load past
// the last.
constexpr auto kRootStrings = [] {
    std::array<uint8_t, 256 + 16> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
}();

using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Writes the first n (1 to 16) of the 16 bytes at from to to and puts back the
// other bytes of to's 16 as they were: one fixed-size move whatever the
// string's length, and no byte past the string changes.
constexpr std::array<uint8_t, 32> kTakeFirst = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
void copyBlended(unsigned char* to, const unsigned char* from, int n) {
    Bytes16 source, target, take;
    std::memcpy(&source, from, 16);
    std::memcpy(&target, to, 16);
    std::memcpy(&take, kTakeFirst.data() + 16 - n, 16);
    target = (source & take) | (target & ~take);
    std::memcpy(to, &target, 16);
}

// The bytes readCodeInPlace has taken once it has read a code of bits bits
// with max the highest code: up to the end of the code's widest bits. at and
// heldCount are the input's position and the bits held after the code.
int64_t takenByCode(int at, int heldCount, int bits, int max) {
    const int64_t end = static_cast<int64_t>(at) * 8 - heldCount - bits + widthOf(max);
    return (end + 7) >> 3;
}

} // namespace

// readCodeInPlace, expandInto and addDecoded, one code after the other with
// the dictionary's hot state in locals. The held bits are kept highest first
// (the first bit read is bit 63), so that a compact code's bits, written
// highest first, are read by shifts alone, and are topped up eight bytes at
// a time. readCodeInPlace takes whole bytes only while fewer than a code's
// widest bits are held: the bytes it would have taken are worked out when the
// run stops, from where the last code (and the last before a reset, whose
// narrower codes end sooner) could have ended, and the rest go back.
int CLZWDictionary::decodeInPlace(SInPlaceRun& run) {
    if (symbolBits > 8 || historySize - historyEnd < kCopySlack || maxCodes > 1 << 24) return -1;
    // Everything the loop reads stays in locals: its stores of bytes could
    // otherwise alias any member.
    const unsigned char* const data = run.data;
    const int size = run.size;
    const int roots = 1 << symbolBits;
    const int codeLimit = maxCodes;
    uint32_t* linkOfCode = links;
    SSpan* spanOf = spans;
    // A run in the history's tail (historyTail) continues it: one stretch of
    // decoded bytes, with kCopySlack bytes past its room to write over.
    const bool inHistory = runBlock == history + historyEnd;
    const int offset = inHistory ? historyEnd : 0;
    unsigned char* const block = inHistory ? history : runBlock;
    const uint32_t blockStart = inHistory ? historyBase : runStart;
    const unsigned char* const older = history;
    const int olderEnd = inHistory ? 0 : historyEnd;
    const uint32_t olderStart = historyBase;
    const int room = run.room + offset;
    // The last place a 16-byte move stays within the block.
    const int lastBlended = room - (inHistory ? 0 : kCopySlack);
    int8_t ones[sizeof maxOnes];
    std::memcpy(ones, maxOnes, sizeof ones);
    int onesCount = maxOnesCount;
    int codes = count;
    uint32_t last = lastStart;
    int at = run.at;
    uint64_t held = reverseBits(run.held);
    int heldCount = run.heldCount;
    int used = run.used + offset;
    int previous = run.previous;
    int previousLength = previous >= 0 ? static_cast<int>(spanOf[previous].length) : 0;
    // The bytes readCodeInPlace would have taken by the last reset, and the
    // last code's bits and the highest code then.
    int64_t taken = run.at;
    int lastBits = 0, lastMax = 0;
    bool read = false;
    int pending = -1;
    for (;;) {
        if (heldCount < 24) {
            if (size - at < 8) break;
            held |= reverseBits(loadLittle64(data + at)) >> heldCount;
            at += (63 - heldCount) >> 3;
            heldCount |= 56;
        }
        // codeFromWord on the bits highest first.
        const int max = codes - 1;
        const int agreeing = std::min(std::countl_one(held), onesCount);
        const int pos = ones[agreeing];
        int code, bits;
        if (pos < 0) {
            code = max;
            bits = onesCount;
        } else {
            bits = agreeing + 1 + pos;
            code = (max & ~((2 << pos) - 1)) | static_cast<int>(held << agreeing << 1 >> 1 >> (63 - pos));
        }
        held <<= bits;
        heldCount -= bits;
        lastBits = bits;
        lastMax = max;
        read = true;

        // expandInto.
        SSpan& span = spanOf[code];
        const int n = static_cast<int>(span.length);
        if (n > room - used) {
            pending = code;
            break;
        }
        const uint32_t inBlock = span.start - blockStart;
        const uint32_t inOlder = span.start - olderStart;
        const unsigned char* from = nullptr;
        if (uint64_t{inBlock} + static_cast<uint64_t>(n) <= static_cast<uint64_t>(used))
            from = block + inBlock;
        else if (code < roots)
            from = kRootStrings.data() + code;
        else if (uint64_t{inOlder} + static_cast<uint64_t>(n) <= static_cast<uint64_t>(olderEnd))
            from = older + inOlder;
        unsigned char* const dst = block + used;
        int first;
        if (from) {
            first = from[0];
            if (n <= kCopySlack && used <= lastBlended)
                copyBlended(dst, from, n);
            else
                copyExactly(dst, from, n);
        } else {
            int i = n;
            for (int e = code; e >= 0; e = parentOf(linkOfCode[e]))
                dst[--i] = static_cast<unsigned char>(linkOfCode[e]);
            first = dst[0];
        }
        last = blockStart + static_cast<uint32_t>(used);
        span.start = last;
        used += n;

        // addDecoded.
        if (previous >= 0) {
            if (codes >= codeLimit) {
                // The narrower codes after the reset may end before this
                // one's widest bits would have.
                taken = std::max(taken, takenByCode(at, heldCount, lastBits, lastMax));
                count = codes;
                lastStart = last;
                resetTree();
                std::memcpy(ones, maxOnes, sizeof ones);
                onesCount = maxOnesCount;
                codes = count;
                previous = -1;
                continue;
            }
            linkOfCode[codes] = linkOf(first, previous);
            spanOf[codes] = {last - static_cast<uint32_t>(previousLength),
                             static_cast<uint32_t>(previousLength + 1)};
            ++codes;
            // countChanged.
            const int trailing = std::countr_one(static_cast<unsigned>(codes - 2));
            onesCount -= trailing;
            ones[onesCount++] = static_cast<int8_t>(trailing);
            ones[onesCount] = -1;
        }
        previous = code;
        previousLength = n;
    }
    if (read) taken = std::max(taken, takenByCode(at, heldCount, lastBits, lastMax));
    // The bits of the bytes taken that no code has used yet stay held.
    const int keep = static_cast<int>(taken * 8 - (static_cast<int64_t>(at) * 8 - heldCount));
    run.at = static_cast<int>(taken);
    run.heldCount = keep;
    run.held = reverseBits(held) & ((uint64_t{1} << keep) - 1);
    run.used = used - offset;
    run.previous = previous;
    std::memcpy(maxOnes, ones, sizeof ones);
    maxOnesCount = onesCount;
    count = codes;
    // add's width grows at each power of two the count passes.
    codeBits =
        codes > roots ? static_cast<int>(std::bit_width(static_cast<unsigned>(codes - 1))) : symbolBits;
    lastStart = last;
    return pending;
}

// ---- LZW compression -------------------------------------------------------------------

CLZWCompress::CLZWCompress(int codes, int bits)
    : maxCodes(codes), symbolBits(bits), symbolMask((1 << bits) - 1) {}

void CLZWCompress::start() {
    dictionary.init(maxCodes, symbolBits);
    bits.clear();
    firstByte = current = writePending = previous = nextByte = -1;
}

// A string's entry is added only after the code of the string that follows it
// has been written, exactly when the decoder can build it: no code ever refers to
// an entry the decoder does not have yet.
int CLZWCompress::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        if (writePending >= 0) {
            const int r = dictionary.writeCode(current, bits, out);
            if (r == kBitsRefused) return kCodecOutputFull;
            if (r == kBitsFailed) return 0;
            writePending = -1;
            if (previous >= 0)
                previous = dictionary.add(firstByte, previous) ? -1 : current;
            else
                previous = current;
            firstByte = current = nextByte;
            nextByte = -1;
            if (r == -2) return kCodecOutputFull;
        }
        int c = in.getChar();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        c &= symbolMask;
        if (current < 0) {
            firstByte = current = c;
            continue;
        }
        const int found = dictionary.find(c, current);
        if (found >= 0) {
            current = found;
        } else {
            writePending = current;
            nextByte = c;
        }
    }
}

int CLZWCompress::end(COutStream& out) {
    if (current >= 0) {
        const int r = dictionary.writeCode(current, bits, out);
        if (r == kBitsRefused) return kCodecOutputFull;
        if (r == kBitsFailed) return 0;
        current = -1;
        if (r == kBitsHeldOutputFull) return kCodecOutputFull;
    }
    const int r = bits.flush(out);
    if (r == kStreamFull) return kCodecOutputFull;
    return r < 0 ? 0 : 1;
}

// ---- LZW decompression -----------------------------------------------------------------

CLZWDecompress::CLZWDecompress(int codes, int bits) : maxCodes(codes), symbolBits(bits) {}

void CLZWDecompress::start() {
    dictionary.init(maxCodes, symbolBits, true);
    bits.clear();
    previous = outputCode = resume = -1;
}

void CLZWDecompress::learn(int code, int first) {
    if (previous >= 0)
        previous = dictionary.addDecoded(first, previous) ? -1 : code;
    else
        previous = code;
}

// Flattened like the direct path below; a plain memory input is read in place.
[[gnu::flatten]] int CLZWDecompress::convertData(CInStream& in, COutStream& out) {
    CInStreamMemory* const memory = asMemoryStream(in);
    COutStreamMemory* const sink = asMemoryStream(out);
    for (;;) {
        if (outputCode < 0) {
            if (sink) {
                const int r = decodeRun(in, memory, *sink);
                if (r >= 0) return r;
            } else {
                const int code = dictionary.readCode(bits, in, memory);
                if (code == kStreamEnd) return 1;
                if (code < 0) return 0;
                outputCode = code;
            }
        }
        const int r = CLZWDecompress::end(out);
        if (r != 1) return r;
    }
}

// Strings that fit in what the output takes are decoded straight into its
// buffer when it is large, else into the history's tail and written with one
// call (so that every string is copied from one stretch of bytes); the first
// that does not fit is left to end, which writes what the output takes of it
// as always. Codes are read and strings learned exactly as one at a time.
int CLZWDecompress::decodeRun(CInStream& in, CInStreamMemory* memory, COutStreamMemory& out) {
    int room;
    unsigned char* block = roomInPlace(out, room);
    const bool direct = block && room > dictionary.historyRoom();
    if (!direct) {
        room = std::min(block ? room : out.getRoom(), dictionary.historyRoom());
        block = dictionary.historyTail(room);
    }
    dictionary.beginRun(block);
    // A plain memory input's bytes are read in place, the held bits kept in
    // locals for the run and handed back to the bit stream after it.
    const unsigned char* data = memory ? memory->getData() : nullptr;
    const int size = data ? memory->getSize() : 0;
    int at = data ? memory->getPosition() : 0;
    int heldCount = bits.getCount();
    uint64_t held = bits.peek() & ((uint64_t{1} << heldCount) - 1);
    const auto handBack = [&] {
        memory->setPosition(at);
        bits.clear();
        bits.unget(heldCount, static_cast<uint32_t>(held));
        data = nullptr;
    };
    int used = 0;
    int result = -1;
    int pendingCode = -1;
    if (data) {
        CLZWDictionary::SInPlaceRun run{data, at, size, held, heldCount, used, room, previous};
        pendingCode = dictionary.decodeInPlace(run);
        at = run.at;
        held = run.held;
        heldCount = run.heldCount;
        used = run.used;
        previous = run.previous;
    }
    for (;;) {
        int code = pendingCode;
        pendingCode = -1;
        if (code < 0 && data) code = dictionary.readCodeInPlace(held, heldCount, data, at, size);
        if (code < 0) {
            // Wider codes and the input's last bits go the general way.
            if (data) handBack();
            code = dictionary.readCode(bits, in, memory);
            if (code < 0) {
                result = code == kStreamEnd ? kCodecDone : kCodecFailed;
                break;
            }
        }
        const int n = dictionary.expandInto(code, used, room);
        if (n < 0) {
            outputCode = code;
            break;
        }
        const int first = block[used];
        used += n;
        learn(code, first);
    }
    if (data) handBack();
    dictionary.endRun(used);
    if (used == 0) return result;
    if (direct) {
        if (!wroteInPlace(out, used)) return kCodecFailed;
    } else if (out.write(block, used) != used) {
        return kCodecFailed;
    }
    return result;
}

int CLZWDecompress::end(COutStream& out) {
    if (outputCode < 0) return 1;
    const int r = resume < 0 ? dictionary.expandWord(outputCode, out)
                             : dictionary.continueExpandWord(outputCode, resume, out);
    if (r == -1) {
        resume = -1;
        return 0;
    }
    if (r < -1) {
        resume = -2 - r;
        return kCodecOutputFull;
    }
    resume = -1;
    learn(outputCode, r);
    outputCode = -1;
    return 1;
}

// The output must hold all the decoded data: a string that does not fit is bad
// data (0). Result 2 when the output is exactly full. The steps per code are
// small and each is called once per code, so they are inlined here.
[[gnu::flatten]] int CLZWDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out,
                                                           int& outSize, int) {
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
    dictionary.beginRun(dst);
    int used = 0;
    int result;
    for (;;) {
        const int code = dictionary.readCodeUnsafe(src, inSize);
        if (code < 0) {
            result = kCodecDone;
            break;
        }
        const int n = dictionary.expandInto(code, used, outSize);
        if (n < 0) {
            result = kCodecFailed;
            break;
        }
        const int first = dst[used];
        used += n;
        if (used == outSize) {
            result = kCodecOutputFull;
            break;
        }
        learn(code, first);
    }
    dictionary.endRun(used);
    outSize -= used;
    return result;
}

// ---- run-length compression ------------------------------------------------------------

namespace {

constexpr int kMaxPacketUnits = 128;

} // namespace

CRLECompress::CRLECompress(int u) : unit(u) {
    buffer = static_cast<unsigned char*>(codecMalloc(kMaxPacketUnits * unit));
    if (!buffer) GTFO("Out of memory!");
}

CRLECompress::~CRLECompress() {
    codecFree(buffer);
}

void CRLECompress::start() {
    fill = 0;
    run = false;
}

int CRLECompress::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int units = fill / unit;
        if (units > 1) {
            unsigned char* lastTwo = buffer + (units - 2) * unit;
            const bool equal = std::memcmp(lastTwo, lastTwo + unit, static_cast<size_t>(unit)) == 0;
            if (units == 2) {
                run = equal;
            } else if (run && !equal) {
                // The run ends before the last unit, which starts a literal.
                fill -= unit;
                const int r = end(out);
                if (r != 1) {
                    fill += unit;
                    return r;
                }
                std::memmove(buffer, lastTwo + unit, static_cast<size_t>(unit));
                fill = unit;
                run = false;
            } else if (!run && equal) {
                // The literal ends before the last two units, which start a run.
                fill -= 2 * unit;
                const int r = end(out);
                if (r != 1) {
                    fill += 2 * unit;
                    return r;
                }
                std::memmove(buffer, lastTwo, static_cast<size_t>(2 * unit));
                fill = 2 * unit;
                run = true;
            } else if (units == kMaxPacketUnits) {
                const int r = end(out);
                if (r != 1) return r;
            }
        }
        const int n = unit == 1 ? in.getChar() : in.read(buffer + fill, unit);
        if (n == kStreamEnd) return 1;
        if (n < 0) return 0;
        if (unit == 1) {
            buffer[fill] = static_cast<unsigned char>(n);
        } else if (n < unit) {
            // Inputs of wider units are whole multiples of the unit.
            in.seek(-n, kSeekCur);
            return 0;
        }
        fill += unit;
    }
}

// A packet goes out whole or not at all: a partly written one is taken back.
int CRLECompress::end(COutStream& out) {
    if (fill == 0) return 1;
    const int units = fill / unit;
    const int r = out.putChar(static_cast<unsigned char>((run ? 0x80 : 0) | (units - 1)));
    if (r == kStreamFull) return kCodecOutputFull;
    if (r < 0) return 0;
    const int size = run ? unit : fill;
    const int w = out.write(buffer, size);
    if (w < -1) return 0;
    if (w < size) {
        out.seek(-(1 + (w > 0 ? w : 0)), kSeekCur);
        return kCodecOutputFull;
    }
    fill = 0;
    run = false;
    return 1;
}

// ---- run-length decompression ----------------------------------------------------------

CRLEDecompress::CRLEDecompress(int u) : unit(u) {
    buffer = static_cast<unsigned char*>(codecMalloc(unit));
    if (!buffer) GTFO("Out of memory");
}

CRLEDecompress::~CRLEDecompress() {
    codecFree(buffer);
}

void CRLEDecompress::start() {
    remaining = 0;
    run = loaded = false;
}

int CRLEDecompress::writeUnit(COutStream& out) {
    if (unit == 1) {
        const int r = out.putChar(buffer[0]);
        if (r == kStreamFull) return kCodecOutputFull;
        return r < 0 ? -1 : 0;
    }
    const int w = out.write(buffer, unit);
    if (w == unit) return 0;
    if (w < -1) return -1;
    if (w > 0) out.seek(-w, kSeekCur);
    return kCodecOutputFull;
}

// The byte units of a plain memory input, a packet's bytes at a time: a
// literal stretch goes out straight from the input, a run from a block of its
// byte. Where the output stops taking bytes the state is the one the unit at
// a time loop below leaves there: a literal byte the output refused has been
// read and is held, like any loaded unit.
int CRLEDecompress::convertFromMemory(CInStreamMemory& in, COutStream& out) {
    const unsigned char* data = in.getData();
    const int size = in.getSize();
    int at = in.getPosition();
    int result = kCodecDone;
    for (;;) {
        if (remaining == 0) {
            if (at >= size) break;
            const int header = data[at++];
            remaining = (header & 127) + 1;
            run = (header & 0x80) != 0;
            loaded = false;
        }
        if (!loaded && (run || remaining > 0)) {
            if (at >= size) break;
            if (run) {
                buffer[0] = data[at++];
                loaded = true;
            }
        }
        if (run) {
            unsigned char copies[128];
            std::memset(copies, buffer[0], static_cast<size_t>(remaining));
            const int w = out.write(copies, remaining);
            if (w < kStreamFull) {
                result = kCodecFailed;
                break;
            }
            remaining -= std::max(w, 0);
            if (remaining > 0) {
                result = kCodecOutputFull;
                break;
            }
            continue;
        }
        if (loaded) {
            const int r = writeUnit(out);
            if (r != 0) {
                result = r < 0 ? kCodecFailed : kCodecOutputFull;
                break;
            }
            --remaining;
            loaded = false;
            continue;
        }
        const int avail = std::min(remaining, size - at);
        const int w = out.write(data + at, avail);
        if (w < kStreamFull) {
            result = kCodecFailed;
            break;
        }
        const int taken = std::max(w, 0);
        at += taken;
        remaining -= taken;
        if (taken < avail) {
            buffer[0] = data[at++];
            loaded = true;
            result = kCodecOutputFull;
            break;
        }
    }
    in.setPosition(at);
    return result;
}

int CRLEDecompress::convertData(CInStream& in, COutStream& out) {
    if (CInStreamMemory* memory = asMemoryStream(in); unit == 1 && memory && memory->getData())
        return convertFromMemory(*memory, out);
    for (;;) {
        if (remaining == 0) {
            const int p = in.peek();
            if (p == kStreamEnd) return 1;
            const int header = in.getChar();
            if (header < 0) return 0;
            remaining = ((header & 127) + 1) * unit;
            run = (header & 0x80) != 0;
            loaded = false;
        }
        while (remaining > 0) {
            if (loaded) {
                const int r = writeUnit(out);
                if (r < 0) return 0;
                if (r == kCodecOutputFull) return kCodecOutputFull;
                remaining -= unit;
                if (!run) loaded = false;
            }
            if (remaining > 0 && (!run || !loaded)) {
                const int n = unit == 1 ? in.getChar() : in.read(buffer, unit);
                if (n < kStreamEnd) return 0;
                if (n == kStreamEnd || (unit > 1 && n < unit)) {
                    if (unit > 1 && n > 0) in.seek(-n, kSeekCur);
                    return 1;
                }
                if (unit == 1) buffer[0] = static_cast<unsigned char>(n);
                loaded = true;
            }
        }
    }
}

// A unit already read is written, a run's as often as it repeats and a
// literal unit that a full output refused once: the input may have ended
// right behind it. Any unit still to come from the input is missing.
int CRLEDecompress::end(COutStream& out) {
    while (remaining > 0) {
        if (!loaded) {
            if (!tolerateTail) return 0;
            remaining = 0;
            break;
        }
        const int r = writeUnit(out);
        if (r < 0) return 0;
        if (r == kCodecOutputFull) return kCodecOutputFull;
        remaining -= unit;
        if (!run) loaded = false;
    }
    return 1;
}

int CRLEDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int) {
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
    while (inSize > 0) {
        const int header = src[0];
        const int units = (header & 127) + 1;
        const bool isRun = (header & 0x80) != 0;
        const int need = 1 + (isRun ? unit : units * unit);
        if (inSize < need) {
            // A packet cut short by the end of the input is dropped.
            inSize = 0;
            return 1;
        }
        const int size = units * unit;
        if (outSize < size) return kCodecOutputFull;
        if (!isRun) {
            std::memcpy(dst, src + 1, static_cast<size_t>(size));
        } else if (unit == 1) {
            std::memset(dst, src[1], static_cast<size_t>(size));
        } else {
            std::memcpy(dst, src + 1, static_cast<size_t>(unit));
            for (int done = unit; done < size; done *= 2) {
                const int n = done < size - done ? done : size - done;
                std::memcpy(dst + done, dst, static_cast<size_t>(n));
            }
        }
        src += need;
        inSize -= need;
        dst += size;
        outSize -= size;
    }
    return 1;
}
