// The codec framework: the codec heap, the base codec and its buffer wrappers,
// the bit packer, chains of codecs, codecs by number and the decoding stream.

#include "core/codec.h"
#include "core/addr32.h"
#include "core/qelheap.h"
#include "core/run.h"

#include <cstdarg>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CODEC_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define CODEC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define CODEC_POISON(p, n) ((void)(p), (void)(n))
#define CODEC_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// ---- the codec heap --------------------------------------------------------------------

CRemoteHeap codecHeap;

namespace {

// Blocks are aligned for this host's pointers, since codec objects live there.
constexpr int kCodecAlignment = 8;
// Each block starts with its size, so that the sanitizer build can mark a freed
// block's bytes as unusable.
constexpr int kCodecBlockHeader = 8;

void* sCodecHeapMemory = nullptr;

// Frees the codec heap's memory at program exit.
struct SCodeHeapKiller {
    ~SCodeHeapKiller() {
        codecHeap.kill();
        if (sCodecHeapMemory) ourFree(sCodecHeapMemory);
        // A null pointer here turns later codecFree calls into no-ops.
        sCodecHeapMemory = nullptr;
    }
} sCodeHeapKiller;

} // namespace

void* codecMalloc(int size) {
    if (!sCodecHeapMemory) {
        // The heap's memory is taken on the first request, so a program that uses no codec pays
        // nothing for it. Its address must fit in 31 bits, as toAddr32 is fatal otherwise.
        sCodecHeapMemory = ourMalloc(kCodecHeapSize);
        if (!sCodecHeapMemory) return nullptr;
        codecHeap.init(toAddr32(sCodecHeapMemory), kCodecHeapSize, kCodecAlignment, kCodecHeapMaxBlocks);
        // In the sanitizer build the whole heap starts out unusable and each allocation opens just
        // its own bytes, so a write past a block is reported even though it stays inside the heap.
        CODEC_POISON(sCodecHeapMemory, kCodecHeapSize);
    }
    // The limit leaves room for the header, so the sum below cannot overflow. A size of 0 is
    // allowed and yields a block that holds only its header.
    if (size < 0 || size > kCodecHeapSize - kCodecBlockHeader) return nullptr;
    const unsigned int address = codecHeap.allocMemory(size + kCodecBlockHeader);
    if (!address) return nullptr;
    unsigned char* block = fromAddr32<unsigned char>(address);
    CODEC_UNPOISON(block, size + kCodecBlockHeader);
    *reinterpret_cast<int*>(block) = size;
    // The header is as long as the alignment, so the caller's part of the block is aligned as well
    // as the block itself.
    return block + kCodecBlockHeader;
}

void codecFree(void* p) {
    // After the heap is killed at exit, late releases have nothing to return to.
    if (!p || !sCodecHeapMemory) return;
    unsigned char* block = static_cast<unsigned char*>(p) - kCodecBlockHeader;
    // The size must be read before the next line makes the header unusable.
    const int size = *reinterpret_cast<int*>(block);
    CODEC_POISON(block, size + kCodecBlockHeader);
    codecHeap.freeMemory(toAddr32(block));
}

// ---- the base codec ----------------------------------------------------------------------

CCodec::~CCodec() = default;

void CCodec::start() {}

// The pattern of every byte-at-a-time codec: a refused byte goes back to the
// input, to be converted again next time.
int CCodec::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int c = in.getChar();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        const int r = out.putChar(static_cast<unsigned char>(c));
        if (r >= 0) continue;
        // Only -1 from putChar means that the output is full and the call may be repeated. Any
        // other refusal, or an input that will not take the byte back, is a failure, because going
        // on would lose that byte.
        if (!in.ungetChar(c) || r != -1) return 0;
        return kCodecOutputFull;
    }
}

int CCodec::end(COutStream&) {
    return 1;
}

int CCodec::skipData(CInStream& in, int count, bool final) {
    // The data is decoded into a stream that only counts, with count as its limit, so skipping
    // advances the codec's state exactly as real output would. A full counter is not a failure;
    // only a result of 0 gives -1.
    COutStreamCount counter(count);
    int r = convertData(in, counter);
    if (r == 1 && final) r = end(counter);
    return r != 0 ? counter.tell() : -1;
}

namespace {

// An input stream over a buffer that may be empty (even a null one).
void openInput(CInStreamMemory& stream, const void* data, int size) {
    static const unsigned char kNothing = 0;
    stream.open(data && size > 0 ? data : &kNothing, size > 0 ? size : 0);
}

} // namespace

// size is the buffer's capacity on entry and the room left on return: 30 bytes written into 100
// leave 70. An output that fills up gives 0 just as bad data does, and the codec's end runs only
// after the input was used up.
int CCodec::convertToBuffer(CInStream& in, void* buffer, int& size, int final) {
    COutStreamMemory out(buffer, size);
    int r = convertData(in, out) == 1 ? 1 : 0;
    if (r == 1 && final) r = end(out) == 1 ? 1 : 0;
    size -= out.tell();
    return r;
}

int CCodec::convertFromBuffer(const void* buffer, int& size, COutStream& out) {
    CInStreamMemory in;
    openInput(in, buffer, size);
    const int r = convertData(in, out);
    // size now holds the count of input bytes not used. The codec is not ended here, so what it
    // still holds comes out only through endToBuffer or end.
    size -= in.tell();
    return r == 1 ? 1 : 0;
}

int CCodec::convertBufferToBuffer(const void* inBuffer, int& inSize, void* outBuffer, int& outSize,
                                  int final) {
    CInStreamMemory in;
    openInput(in, inBuffer, inSize);
    const int r = convertToBuffer(in, outBuffer, outSize, final);
    inSize -= in.tell();
    return r;
}

int CCodec::endToBuffer(void* buffer, int& size) {
    COutStreamMemory out(buffer, size);
    const int r = end(out);
    size -= out.tell();
    return r == 1 ? 1 : 0;
}

// ---- decoding in place ------------------------------------------------------------------

unsigned char* roomInPlace(COutStreamMemory& out, int& room) {
    // A codec that writes straight into the stream's memory first asks here for the room, then
    // reports its bytes through wroteInPlace. The stream's position does not move in between.
    room = out.getCapacity() - out.tell();
    if (!out.getBuffer() || room <= 0) {
        room = 0;
        return nullptr;
    }
    return reinterpret_cast<unsigned char*>(out.getBuffer()) + out.tell();
}

// The stream moves over the bytes and writes the last of them again, so that
// it counts them as data.
bool wroteInPlace(COutStreamMemory& out, int n) {
    // n must be at least 1. With the position at 10 and n = 4, the byte at 13 is read, the stream
    // seeks to 13 and putting that byte leaves the position at 14.
    const unsigned char last = static_cast<unsigned char>(out.getBuffer()[out.tell() + n - 1]);
    return out.seek(n - 1, kSeekCur) && out.putChar(last) == 0;
}

// ---- the bit packer ----------------------------------------------------------------------

int CBitStream::push(COutStream& out) {
    while (count >= 8) {
        // Bits leave from the low end. A refused byte stays in the buffer with its count, so the
        // same call can be made again once there is room.
        const int r = out.putChar(static_cast<unsigned char>(bits));
        if (r < 0) return r;
        bits >>= 8;
        count -= 8;
    }
    return 0;
}

int CBitStream::put(int n, unsigned int value, COutStream& out) {
    // The value is kept in 64 bits because it is shifted up by the bits already held. The case for
    // n of 32 or more avoids a shift by the full width, which is undefined.
    uint64_t v = n >= 32 ? value : value & ((1u << n) - 1);
    // Holds the value above the bits already held when it fits in the 32-bit buffer.
    auto hold = [&](int result) -> int {
        // On kBitsRefused nothing was taken and the caller still owns the value. The held results
        // mean that it was taken, even when the output was full.
        if (count + n >= 32) return kBitsRefused;
        bits |= static_cast<uint32_t>(v << count);
        count += n;
        return result;
    };
    const int r = push(out);
    if (r == kStreamFull) return hold(kBitsHeldOutputFull);
    if (r < 0) return kBitsFailed;
    if (count > 0) {
        if (count + n < 8) return hold(kBitsHeld);
        // The held bits fill the low end of the byte and the value's low bits the rest. With 3
        // bits 101 held and the 7-bit value 1100110, the byte is 00110101; five bits of the value
        // are used, and the remaining 11 is held with a count of 2.
        const int r2 = out.putChar(static_cast<unsigned char>(bits | (v << count)));
        if (r2 == kStreamFull) return hold(kBitsHeldOutputFull);
        if (r2 < 0) return kBitsFailed;
        const int used = 8 - count;
        v >>= used;
        n -= used;
        bits = 0;
        count = 0;
    }
    while (n >= 8) {
        const int r3 = out.putChar(static_cast<unsigned char>(v));
        if (r3 == kStreamFull) {
            // The rest of the value moves into the buffer, which is empty by now, so the caller
            // must not pass the value again.
            bits = static_cast<uint32_t>(v);
            count = n;
            return kBitsHeldOutputFull;
        }
        if (r3 < 0) return kBitsFailed;
        v >>= 8;
        n -= 8;
    }
    bits = static_cast<uint32_t>(v);
    count = n;
    return kBitsHeld;
}

int CBitStream::flush(COutStream& out) {
    const int r = push(out);
    if (r < 0) return r;
    if (count > 0) {
        // The last partial byte is padded with zero bits at its high end. The state is cleared
        // only after the write succeeded, so a refused flush can be repeated.
        const int r2 = out.putChar(static_cast<unsigned char>(bits & ((1u << count) - 1)));
        if (r2 < 0) return r2;
    }
    clear();
    return 0;
}

int CBitStream::getFromInput(int n, CInStream& in) {
    // The bits already held become the low end of the value and the input supplies the rest. The
    // arithmetic below needs n to be no smaller than the count held.
    uint32_t value = bits;
    int have = count;
    while (n - have >= 8) {
        const int c = in.getChar();
        if (c < 0) {
            // The bytes gathered so far go back into the buffer, so a read that stopped at the end
            // of the input can be repeated without losing bits.
            bits = value;
            count = have;
            return c;
        }
        value |= static_cast<uint32_t>(c) << have;
        have += 8;
    }
    const int need = n - have;
    if (need == 0) {
        bits = 0;
        count = 0;
        return static_cast<int>(value);
    }
    const int c = in.getChar();
    if (c < 0) {
        bits = value;
        count = have;
        return c;
    }
    // With 5 bits held, n = 12 and the byte 0xB5, need is 7: the byte's low seven bits (53) go in
    // at bit 5, and its top bit stays behind as the one bit held.
    value |= (static_cast<uint32_t>(c) & ((1u << need) - 1)) << have;
    bits = static_cast<uint32_t>(c) >> need;
    count = 8 - need;
    return static_cast<int>(value);
}

int CBitStream::fill(int n, CInStream& in) {
    // A byte is added only while at most 24 bits are held, since more would push it out of the
    // 32-bit buffer. The returned count can therefore be below n, at the end of the input as well
    // as for a large n.
    while (count < n && count <= 24) {
        const int c = in.getChar();
        if (c < 0) break; // the next get sees the same result
        bits |= static_cast<uint32_t>(c) << count;
        count += 8;
    }
    return count;
}

void CBitStream::unget(int n, unsigned int value) {
    // Bits are read from the low end, so the returned ones go below those held and come out first.
    // n must be below 32, and the new count must still fit in the buffer.
    bits = (bits << n) | (value & ((1u << n) - 1));
    count += n;
}

unsigned int CBitStream::getRemainingBits(int& n) {
    n = count;
    // For 32 held bits the mask becomes 0 - 1, all ones, without the undefined shift by 32.
    const unsigned int v = count > 0 ? bits & ((count >= 32 ? 0u : 1u << count) - 1) : 0;
    clear();
    return v;
}

// ---- chains of codecs --------------------------------------------------------------------

CPipeCodec::~CPipeCodec() {
    freeAll();
}

void CPipeCodec::freeAll() {
    // Uses codecCount for both loops, so it has to run before the count is reset. Between n stages
    // there are n - 1 buffers, and codecFree accepts the arrays that a short chain never
    // allocated.
    for (int i = 0; i < codecCount; ++i) releaseCodec(codecs[i]);
    if (buffers)
        for (int i = 0; i < codecCount - 1; ++i) codecFree(buffers[i]);
    codecFree(buffers);
    codecFree(fills);
    codecFree(codecs);
    codecs = nullptr;
    buffers = nullptr;
    fills = nullptr;
    codecCount = 0;
    finished = 0;
}

void CPipeCodec::setCodecs(int count, ...) {
    freeAll();
    if (count <= 0) return;
    codecs = static_cast<CCodec**>(codecMalloc(count * static_cast<int>(sizeof(CCodec*))));
    if (!codecs) GTFO("Out of codec memory");
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) {
        // The variable arguments are pairs of ints, the codec's number and then a compress flag,
        // in the order in which the data passes through the stages.
        const int type = va_arg(ap, int);
        const int compress = va_arg(ap, int);
        codecs[i] = getCodec(static_cast<ECodec>(type), compress != 0);
        if (!codecs[i]) GTFO("Error allocating codec type %d", type);
        codecCount = i + 1;
    }
    va_end(ap);
    if (count >= 2) {
        buffers =
            static_cast<unsigned char**>(codecMalloc((count - 1) * static_cast<int>(sizeof(unsigned char*))));
        if (!buffers) GTFO("Out of codec memory");
        for (int i = 0; i < count - 1; ++i) buffers[i] = nullptr;
        for (int i = 0; i < count - 1; ++i) {
            buffers[i] = static_cast<unsigned char*>(codecMalloc(kBufferSize));
            if (!buffers[i]) GTFO("Out of codec memory");
        }
        fills = static_cast<int*>(codecMalloc((count - 1) * static_cast<int>(sizeof(int))));
        if (!fills) GTFO("Out of codec memory");
        for (int i = 0; i < count - 1; ++i) fills[i] = 0;
    }
}

void CPipeCodec::start() {
    for (int i = 0; i < codecCount; ++i) codecs[i]->start();
    // Clearing the fill counts drops whatever an interrupted run left between the stages.
    for (int i = 0; i < codecCount - 1; ++i) fills[i] = 0;
    finished = 0;
}

namespace {

// Feeds codec the front of a buffer; the bytes it used leave the buffer. An empty
// buffer is fed too: a codec that stopped on a full output may still hold bytes
// (a loaded run-length unit, an LZW code waiting for its write) that only its
// conversion writes, and its end would lose.
int feed(CCodec* codec, unsigned char* buffer, int& fill, COutStream& out, bool& moved) {
    CInStreamMemory in(buffer, fill);
    const int r = codec->convertData(in, out);
    const int used = in.tell();
    // The unused bytes move to the front, so the next stage's input always starts at the buffer's
    // first byte and new output is appended after fill.
    if (used > 0) {
        std::memmove(buffer, buffer + used, static_cast<size_t>(fill - used));
        fill -= used;
        moved = true;
    }
    return r;
}

} // namespace

int CPipeCodec::convertData(CInStream& in, COutStream& out) {
    // A chain without stages copies its input unchanged, and a single stage works directly on the
    // caller's streams, as there is no buffer between stages.
    if (codecCount == 0) return CCodec::convertData(in, out);
    if (codecCount == 1) return codecs[0]->convertData(in, out);
    for (;;) {
        bool usedUp = false;
        bool moved = false;
        if (fills[0] < kBufferSize) {
            COutStreamMemory first(buffers[0] + fills[0], kBufferSize - fills[0]);
            const int r = codecs[0]->convertData(in, first);
            if (r == 0) return 0;
            // usedUp records only that the first stage took all the input. The loop goes on until
            // the later stages have been run as well, and what they cannot take yet stays in the
            // buffers for end.
            usedUp = r == 1;
            fills[0] += first.tell();
            moved = first.tell() > 0;
        }
        const int r = pipeData(out, false, moved);
        if (r != 1) return r;
        if (usedUp) return 1;
        // Nothing could move anywhere: the chain is stuck on bad data.
        if (!moved) return 0;
    }
}

int CPipeCodec::end(COutStream& out) {
    if (codecCount == 0) return 1;
    if (codecCount == 1) return codecs[0]->end(out);
    bool moved = false;
    return pipeData(out, true, moved);
}

int CPipeCodec::pipeData(COutStream& out, bool ending, bool& movedAny) {
    // finished counts the stages, from the front, whose end is complete. It outlives the call, so
    // an end cut short by a full output resumes at the right stage when it is called again.
    const int last = codecCount - 1;
    bool moved = true;
    // Passes repeat while any byte moved or any stage ended, since each may give another stage new
    // input or room. The first pass runs regardless, because a stage may hold output that shows
    // only when it is run.
    for (bool firstPass = true; finished < codecCount && (firstPass || moved); firstPass = false) {
        moved = false;
        if (ending && finished == 0 && fills[0] < kBufferSize) {
            COutStreamMemory tail(buffers[0] + fills[0], kBufferSize - fills[0]);
            const int r = codecs[0]->end(tail);
            if (r == 0) return 0;
            if (r == 1) {
                ++finished;
                moved = true;
            }
            fills[0] += tail.tell();
            moved = moved || tail.tell() > 0;
        }
        // Ended stages are not run again. With finished at 2, stages 0 and 1 are done, and stage 2
        // still has to empty buffer 1.
        for (int k = finished > 1 ? finished : 1; k <= last - 1; ++k) {
            if (fills[k] >= kBufferSize) continue;
            COutStreamMemory tail(buffers[k] + fills[k], kBufferSize - fills[k]);
            int r = feed(codecs[k], buffers[k - 1], fills[k - 1], tail, moved);
            if (r == 0) return 0;
            // A stage may end only when all stages before it have ended and its own input is used
            // up; ended earlier, it would close its data before the rest arrived. While finished
            // is 0 this never holds, so plain conversion ends no stage.
            if (k == finished && r == 1) {
                r = codecs[k]->end(tail);
                if (r == 0) return 0;
                if (r == 1) {
                    ++finished;
                    moved = true;
                }
            }
            fills[k] += tail.tell();
            moved = moved || tail.tell() > 0;
        }
        if (finished > last) break;
        int r = feed(codecs[last], buffers[last - 1], fills[last - 1], out, moved);
        if (finished == last && r == 1) {
            r = codecs[last]->end(out);
            if (r == 1) {
                ++finished;
                moved = true;
            }
        }
        // 2 means that the caller's output is full. The buffers and finished keep their state, so
        // the caller can make room and repeat the call.
        if (r == 0 || r == 2) return r;
        movedAny = movedAny || moved;
    }
    movedAny = movedAny || moved;
    if (moved || !ending || finished == codecCount) return 1;
    // Ending, and nothing could move: the data stops inside a stage.
    return 0;
}

// ---- codecs by number ------------------------------------------------------------------

namespace {

template <typename T, typename... A>
T* makeCodec(const char* failure, A... args) {
    // The object is built by placement new inside the codec heap, so it must go back through
    // releaseCodec and not through delete.
    void* p = codecMalloc(static_cast<int>(sizeof(T)));
    if (!p) GTFO("%s", failure);
    static_assert(alignof(T) <= kCodecAlignment);
    return new (p) T(args...);
}

// The LZW and Burrows-Wheeler values below go to the compressor and the decompressor alike, while
// the DBC block size is given to its compressor only.
constexpr int kLZWCodes = 8192;
constexpr int kLZWSymbolBits = 8;
constexpr int kBWTBlockSize = 2048;
constexpr int kDBCBlockSize = 8192;

} // namespace

CCodec* getCodec(ECodec type, bool compress) {
    const char* failure = "Out of memory allocating codec";
    switch (type) {
    case CODEC_NONE:
        return makeCodec<CCodec>(failure);
    case CODEC_LZW:
        if (compress) return makeCodec<CLZWCompress>(failure, kLZWCodes, kLZWSymbolBits);
        return makeCodec<CLZWDecompress>(failure, kLZWCodes, kLZWSymbolBits);
    case CODEC_RLE:
        if (compress) return makeCodec<CRLECompress>(failure, 1);
        return makeCodec<CRLEDecompress>(failure, 1);
    case CODEC_BURROWS_WHEELER:
        if (compress) return makeCodec<CBurrowsWheeler>(failure, kBWTBlockSize);
        return makeCodec<CUnBurrowsWheeler>(failure, kBWTBlockSize);
    case CODEC_MOVE_TO_FRONT:
        if (compress) return makeCodec<CMoveToFront>(failure);
        return makeCodec<CUnMoveToFront>(failure);
    case CODEC_ASCII_ARMOR:
        if (compress) return makeCodec<CAsciiArmor>(failure);
        return makeCodec<CAsciiUnarmor>(failure);
    case CODEC_PIPE:
        // The direction is ignored here: the chain starts empty, and its stages get their own
        // directions through setCodecs.
        return makeCodec<CPipeCodec>(failure);
    case CODEC_CHEESY_CIPHER:
        return makeCodec<CCheesyCipher>("Out of memory allocating cheesy cipher",
                                        compress ? CCheesyCipher::eEncrypt : CCheesyCipher::eDecrypt,
                                        CCheesyCipher::kSeed);
    case CODEC_FIBONACCI:
        if (compress) return makeCodec<CFiboCompress>(failure);
        return makeCodec<CFiboDecompress>(failure);
    case CODEC_DBC:
        if (compress) return makeCodec<CDBCCompress>(failure, kDBCBlockSize);
        return makeCodec<CDBCDecompress>(failure);
    case CODEC_HUFFMAN:
        if (compress) return makeCodec<CHuffmanCompress>(failure);
        return makeCodec<CHuffmanDecompress>(failure);
    }
    GTFO("Invalid codec type specified for getCodec");
}

namespace {

CPipeCodec* newPipe(bool compress) {
    CCodec* codec = getCodec(CODEC_PIPE, compress);
    if (!codec) GTFO("Out of codec memory");
    return static_cast<CPipeCodec*>(codec);
}

// Chains in compressing order; decompressing, the inverses run in reverse order.
CPipeCodec* makePipe(bool compress, ECodec a, ECodec b, ECodec c, ECodec d, ECodec e) {
    // The stages are named once, in compressing order. A chain of Burrows-Wheeler, move-to-front
    // and LZW is thus undone by LZW, move-to-front and Burrows-Wheeler, each in its decompressing
    // form.
    CPipeCodec* pipe = newPipe(compress);
    const int on = compress ? 1 : 0;
    if (compress)
        pipe->setCodecs(5, a, on, b, on, c, on, d, on, e, on);
    else
        pipe->setCodecs(5, e, on, d, on, c, on, b, on, a, on);
    return pipe;
}

CPipeCodec* makePipe(bool compress, ECodec a, ECodec b, ECodec c) {
    CPipeCodec* pipe = newPipe(compress);
    const int on = compress ? 1 : 0;
    if (compress)
        pipe->setCodecs(3, a, on, b, on, c, on);
    else
        pipe->setCodecs(3, c, on, b, on, a, on);
    return pipe;
}

} // namespace

CCodec* getCompressor(ECompressionType type, bool compress) {
    switch (type) {
    case COMPRESSION_NONE:
        return getCodec(CODEC_NONE, compress);
    case COMPRESSION_LZW:
        return getCodec(CODEC_LZW, compress);
    case COMPRESSION_RLE:
        return getCodec(CODEC_RLE, compress);
    case COMPRESSION_DBC:
        return getCodec(CODEC_DBC, compress);
    case COMPRESSION_HUFFMAN:
        return getCodec(CODEC_HUFFMAN, compress);
    case COMPRESSION_FIBONACCI:
        return getCodec(CODEC_FIBONACCI, compress);
    case COMPRESSION_RLE16:
    case COMPRESSION_RLE32: {
        // These types run the same run-length codec as COMPRESSION_RLE, but on units of 2 or 4
        // bytes instead of 1.
        const int unit = type == COMPRESSION_RLE16 ? 2 : 4;
        if (compress) return makeCodec<CRLECompress>("Out of codec memory", unit);
        return makeCodec<CRLEDecompress>("Out of codec memory", unit);
    }
    case COMPRESSION_BWT_HUFFMAN: {
        CPipeCodec* pipe = makePipe(compress, CODEC_RLE, CODEC_BURROWS_WHEELER, CODEC_MOVE_TO_FRONT,
                                    CODEC_RLE, CODEC_HUFFMAN);
        if (!compress) {
            // The Huffman stage has no end marker: its padding bits can decode as
            // up to seven further bytes, which the stages after it would reject,
            // losing the entry's tail. Those stages drop such a tail instead, and
            // the reader stops at the known decoded length. (The LZW and
            // Fibonacci stages of types 9 and 10 never decode their padding.)
            static_cast<CRLEDecompress*>(pipe->getCodecAt(1))->setTolerateTail(true);
            // The unchecked casts rely on the reversed order: Huffman is stage 0, then come
            // run-length, move-to-front, Burrows-Wheeler and run-length as stages 1 to 4. A change
            // to the chain above must change these positions too.
            static_cast<CUnBurrowsWheeler*>(pipe->getCodecAt(3))->setTolerateTail(true);
            static_cast<CRLEDecompress*>(pipe->getCodecAt(4))->setTolerateTail(true);
        }
        return pipe;
    }
    case COMPRESSION_BWT_LZW:
        return makePipe(compress, CODEC_BURROWS_WHEELER, CODEC_MOVE_TO_FRONT, CODEC_LZW);
    case COMPRESSION_BWT_FIBONACCI:
        return makePipe(compress, CODEC_RLE, CODEC_BURROWS_WHEELER, CODEC_MOVE_TO_FRONT, CODEC_RLE,
                        CODEC_FIBONACCI);
    }
    GTFO("Invalid compression type specified for getCompressor");
}

void releaseCodec(CCodec* codec) {
    if (!codec) return;
    // The destructor is called by hand because the memory belongs to the codec heap.
    codec->~CCodec();
    codecFree(codec);
}

// ---- the decoding stream -----------------------------------------------------------------

CInStreamPipe::~CInStreamPipe() {
    close();
}

int CInStreamPipe::open(CCodec* c, CInStream* src, int own, int size) {
    close();
    codec = c;
    source = src;
    owns = own;
    // At least one byte of buffer is needed for a refill to deliver anything.
    if (size < 1) size = 1;
    buffer = static_cast<unsigned char*>(codecMalloc(size));
    if (!buffer) GTFO("CInStreamPipe::open - out of memory for %d byte buffer", size);
    bufferSize = size;
    buffered = position = logicalPosition = finished = failed = 0;
    // -1 means that the decoded length is unknown; seeking from the end is then fatal, and the end
    // is found only by decoding.
    logicalSize = -1;
    if (codec) codec->start();
    return 1;
}

int CInStreamPipe::close() {
    if (owns) {
        // An owned codec must come from the codec heap and an owned source from new, as they are
        // released in those two ways.
        releaseCodec(codec);
        delete source;
    }
    codec = nullptr;
    source = nullptr;
    codecFree(buffer);
    buffer = nullptr;
    owns = bufferSize = buffered = position = logicalPosition = finished = failed = 0;
    logicalSize = -1;
    return 1;
}

// A codec failure after some bytes were decoded hands those bytes out first and
// fails the next refill.
int CInStreamPipe::refill() {
    // Called only when the buffer is used up, so logicalPosition already counts every byte decoded
    // so far and no byte is lost here.
    buffered = position = 0;
    if (failed) return kStreamError;
    if (finished || !codec || !source) return kStreamEnd;
    if (logicalSize >= 0 && logicalPosition >= logicalSize) {
        finished = 1;
        return kStreamEnd;
    }
    COutStreamMemory out(buffer, bufferSize);
    int r = codec->convertData(*source, out);
    // A result of 1 means that the source is used up, and the codec may then write what it still
    // holds. If the buffer is too small for that, finished stays 0 and the next refill goes on.
    if (r == 1) {
        r = codec->end(out);
        if (r == 1) finished = 1;
    }
    if (r == 0) failed = 1;
    int written = out.tell();
    // Decoding stops at the known length and forgives a failure at or past it. With a length of
    // 1000, position 900 and 256 bytes decoded, 100 are kept and the stream counts as finished.
    if (logicalSize >= 0 && written >= logicalSize - logicalPosition) {
        written = logicalSize - logicalPosition;
        finished = 1;
        failed = 0;
    }
    if (written > 0) {
        buffered = written;
        return 0;
    }
    return failed ? kStreamError : kStreamEnd;
}

int CInStreamPipe::getChar() {
    if (!isOpen()) return kStreamError;
    if (position >= buffered) {
        const int r = refill();
        if (r < 0) return r;
    }
    // position and logicalPosition always move together, because seek finds the buffer's place in
    // the stream from their difference.
    ++logicalPosition;
    return buffer[position++];
}

int CInStreamPipe::peek() {
    if (!isOpen()) return kStreamError;
    if (position >= buffered) {
        const int r = refill();
        if (r < 0) return r;
    }
    return buffer[position];
}

// The byte stays in the buffer, so stepping back needs no copy of it.
int CInStreamPipe::ungetChar(int c) {
    // Stepping back works only within the current buffer, so it fails just after a refill. c is
    // checked for its range but not compared with the byte there.
    if (!isOpen() || c < 0 || c > 255 || position <= 0) return 0;
    --position;
    --logicalPosition;
    return 1;
}

int CInStreamPipe::read(void* dst, int count) {
    if (!isOpen()) return kStreamError;
    unsigned char* out = static_cast<unsigned char*>(dst);
    int copied = 0;
    while (copied < count) {
        if (position >= buffered) {
            const int r = refill();
            if (r < kStreamEnd) return r;
            if (r == kStreamEnd) break;
        }
        int n = buffered - position;
        if (n > count - copied) n = count - copied;
        // A null destination skips the bytes, which seek uses to reach a target inside a codec's
        // unit.
        if (out) std::memcpy(out + copied, buffer + position, static_cast<size_t>(n));
        position += n;
        logicalPosition += n;
        copied += n;
    }
    return copied > 0 || count <= 0 ? copied : kStreamEnd;
}

int CInStreamPipe::getCharAt(int pos) {
    if (!isOpen()) return kStreamError;
    const int here = tell();
    // Both seeks are cheap while pos lies in the buffer. Otherwise returning to an earlier
    // position decodes again from the start of the source.
    if (seek(pos, kSeekSet) != 1) return kStreamEnd;
    const int c = peek();
    seek(here, kSeekSet);
    return c;
}

int CInStreamPipe::seek(int offset, int whence) {
    if (!isOpen()) return kStreamError;
    if (whence == kSeekEnd && logicalSize < 0)
        GTFO("Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
    int target;
    if (!resolveSeek(offset, whence, logicalPosition, logicalSize, target)) return 0;
    if (logicalSize >= 0 && target > logicalSize) return 0;
    // The stream offset of the buffer's first byte. With position 40, logicalPosition 1040 and 256
    // bytes buffered it is 1000, and targets from 1000 to 1256 are reached without decoding.
    const int bufferStart = logicalPosition - position;
    if (target >= bufferStart && target <= bufferStart + buffered) {
        position = target - bufferStart;
        logicalPosition = target;
        return 1;
    }
    // Decoded bytes after the position that the codec has already produced.
    int ahead = buffered - position;
    // A source that cannot go back to its start leaves the stream as it was, its
    // buffered bytes included, so reading on still gives the right bytes.
    if (target < logicalPosition && source->seek(0, kSeekSet) != 1) return 0;
    buffered = position = finished = 0;
    if (target < logicalPosition) {
        logicalPosition = ahead = 0;
        failed = 0;
        // The codec restarts only after the source has gone back to its start, so that both begin
        // again at offset 0.
        codec->start();
    }
    if (target == logicalPosition) return 1;
    // The codec is already ahead of the reader by the dropped bytes. In the example above, with
    // 216 bytes unread and a target of 2000, it has to skip 2000 - 1040 - 216 = 744 more.
    const int want = target - logicalPosition - ahead;
    const int skipped = codec->skipData(*source, want, false);
    if (skipped < 0) {
        failed = 1;
        return 0;
    }
    logicalPosition += ahead + skipped;
    // A codec that writes whole units (the 2- and 4-byte run-length types) stops
    // short of a target inside a unit: the rest is decoded through the buffer.
    const int rest = want - skipped;
    return rest == 0 || read(nullptr, rest) == rest ? 1 : 0;
}

int CInStreamPipe::ok() {
    if (!buffer || !codec || !source) return 0;
    return source->ok();
}

int CInStreamPipe::eof() {
    if (!isOpen()) return -1;
    if (position < buffered) return 0;
    // With an unknown length this can still give 0 after the last byte was read, until a refill
    // finds the end.
    if (logicalSize >= 0 && logicalPosition >= logicalSize) return 1;
    return finished ? 1 : 0;
}
