// The dynamic block codec, which stores each block with whichever simple
// compression makes it smallest, and the block-sorting front end of the pipe
// compression types: the Burrows-Wheeler transform and move-to-front.

#include "core/codec.h"
#include "core/run.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace {

constexpr int kBlockHeaderSize = 12;

void putLittle32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t getLittle32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void putBig32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
uint32_t getBig32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Writes a 4-byte word whole or not at all: 1, 2 (full: taken back) or 0.
int writeWord(COutStream& out, const unsigned char* word) {
    const int w = out.write(word, 4);
    if (w == 4) return 1;
    if (w < -1) return 0;
    if (w > 0) out.seek(-w, kSeekCur);
    return kCodecOutputFull;
}

} // namespace

// ---- dynamic block compression -----------------------------------------------------------

const int CDBCCompress::kCandidateTypes[kCandidates] = {0, 1, 2, 4, 5, 6, 7};

CDBCCompress::CDBCCompress(int size) : blockSize(size) {
    block = static_cast<unsigned char*>(codecMalloc(blockSize));
    if (!block) GTFO("CDBCCompress - out of memory");
    for (int i = 0; i < kCandidates; ++i) {
        outputs[i] = static_cast<unsigned char*>(codecMalloc(blockSize + kBlockHeaderSize));
        if (!outputs[i]) GTFO("CDBCCompress - out of memory");
        compressors[i] = getCompressor(static_cast<ECompressionType>(kCandidateTypes[i]), true);
        if (!compressors[i]) GTFO("CDBCCompress - out of memory");
    }
}

CDBCCompress::~CDBCCompress() {
    for (int i = 0; i < kCandidates; ++i) {
        outputStreams[i].close();
        releaseCodec(compressors[i]);
        codecFree(outputs[i]);
    }
    codecFree(block);
}

void CDBCCompress::start() {
    blockStream.open(block, 0);
    staging.close();
}

int CDBCCompress::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const bool staged = staging.ok() && staging.eof() == 0;
        if (!staged && in.peek() == kStreamEnd) return 1;
        if (staged) {
            const int r = end(out);
            if (r != 1) return r;
        }
        const int n = in.read(block, blockSize);
        if (n == kStreamEnd) return 1;
        if (n < 0) return 0;

        // Every candidate compresses the block; the smallest wins, the lower type
        // on a tie. A candidate whose output would not fit the block is dropped.
        int best = -1;
        int bestSize = INT_MAX;
        for (int i = 0; i < kCandidates; ++i) {
            blockStream.open(block, n);
            COutStreamMemory& candidate = outputStreams[i];
            candidate.open(outputs[i], blockSize + kBlockHeaderSize);
            candidate.seek(kBlockHeaderSize, kSeekSet);
            compressors[i]->start();
            int r = compressors[i]->convertData(blockStream, candidate);
            if (r == 1) r = compressors[i]->end(candidate);
            if (r == 1 && candidate.tell() < bestSize) {
                best = i;
                bestSize = candidate.tell();
            }
        }
        if (best < 0) GTFO("Hell froze");
        unsigned char* header = outputs[best];
        putLittle32(header, static_cast<uint32_t>(kCandidateTypes[best]));
        putLittle32(header + 4, static_cast<uint32_t>(bestSize - kBlockHeaderSize));
        putLittle32(header + 8, static_cast<uint32_t>(n));
        staging.open(header, bestSize);
    }
}

int CDBCCompress::end(COutStream& out) {
    if (!staging.ok()) return 1;
    const int left = staging.getSize() - staging.tell();
    if (left > 0) {
        const int w = out.write(staging.getData() + staging.tell(), left);
        if (w < -1) return 0;
        if (w > 0) staging.seek(w, kSeekCur);
        if (w < left) return kCodecOutputFull;
    }
    staging.close();
    return 1;
}

// ---- dynamic block decompression ---------------------------------------------------------

namespace {

// Decodes one block's payload into its block length with the block's codec, kept
// in codec for the next block of the same type. Only a block decoded to its full
// length counts: anything else is bad data.
bool decodePayload(int type, const unsigned char* payload, int payloadSize, unsigned char* out,
                   int blockLength, CCodec*& codec, int& codecType) {
    if (type == COMPRESSION_NONE) {
        std::memcpy(out, payload, static_cast<size_t>(blockLength));
        return true;
    }
    if (!codec || codecType != type) {
        releaseCodec(codec);
        codec = getCompressor(static_cast<ECompressionType>(type), false);
        if (!codec) GTFO("Out of memory");
        codecType = type;
    }
    codec->start();
    if (type == COMPRESSION_HUFFMAN) static_cast<CHuffmanDecompress*>(codec)->setLimit(blockLength);
    int inSize = payloadSize;
    int outSize = blockLength;
    const int r = codec->convertBufferToBuffer(payload, inSize, out, outSize, 1);
    return r != 0 && outSize == 0;
}

} // namespace

CDBCDecompress::~CDBCDecompress() {
    codecFree(buffer);
}

void CDBCDecompress::start() {
    type = pending = writeOffset = outstanding = payloadRead = payloadSize = blockLength = skipTarget = 0;
}

bool CDBCDecompress::isValidHeader(uint32_t t, int payload, int length) {
    if (t >= 8 || t == COMPRESSION_DBC) return false;
    if (payload < 0 || length < payload || length > kMaxBlockLength) return false;
    return t != COMPRESSION_NONE || payload == length;
}

int CDBCDecompress::readBlockHeader(CInStream& in, int& t, int& payload, int& length) {
    unsigned char header[kBlockHeaderSize];
    const int n = in.read(header, kBlockHeaderSize);
    if (n == kStreamEnd) return kBlockHeaderCut;
    if (n < 0) return kBlockHeaderInvalid;
    if (n < kBlockHeaderSize) {
        in.seek(-n, kSeekCur);
        return kBlockHeaderCut;
    }
    const uint32_t rawType = getLittle32(header);
    const int rawPayload = static_cast<int>(getLittle32(header + 4));
    const int rawLength = static_cast<int>(getLittle32(header + 8));
    if (!isValidHeader(rawType, rawPayload, rawLength)) {
        in.seek(-kBlockHeaderSize, kSeekCur);
        return kBlockHeaderInvalid;
    }
    t = static_cast<int>(rawType);
    payload = rawPayload;
    length = rawLength;
    return kBlockHeaderValid;
}

bool CDBCDecompress::decodeBlock() {
    if (type == COMPRESSION_NONE || blockLength == 0) return true;
    unsigned char* decoded = static_cast<unsigned char*>(codecMalloc(blockLength));
    if (!decoded) GTFO("Out of memory!");
    CCodec* codec = nullptr;
    int codecType = -1;
    const bool ok = decodePayload(type, buffer, payloadSize, decoded, blockLength, codec, codecType);
    releaseCodec(codec);
    if (!ok) {
        codecFree(decoded);
        return false;
    }
    codecFree(buffer);
    buffer = decoded;
    capacity = blockLength;
    return true;
}

int CDBCDecompress::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        int r = end(out);
        if (r != 1) return r;
        if (outstanding == 0) {
            r = readBlockHeader(in, type, payloadSize, blockLength);
            if (r == kBlockHeaderCut) return kCodecDone;
            if (r != kBlockHeaderValid) return kCodecFailed;
            if (skipTarget > 0 && out.tell() + blockLength < skipTarget &&
                in.seek(payloadSize, kSeekCur) == 1) {
                // A skipped block is never decoded.
                out.seek(blockLength, kSeekCur);
                continue;
            }
            if (capacity < payloadSize || !buffer) {
                codecFree(buffer);
                capacity = payloadSize > 0 ? payloadSize : 1;
                buffer = static_cast<unsigned char*>(codecMalloc(capacity));
                if (!buffer) GTFO("Out of memory");
            }
            outstanding = payloadSize;
            payloadRead = 0;
        }
        if (outstanding > 0) {
            const int n = in.read(buffer + payloadRead, outstanding);
            if (n == kStreamEnd) return 1;
            if (n < 0) return 0;
            payloadRead += n;
            outstanding -= n;
            if (outstanding > 0) continue;
        }
        if (!decodeBlock()) return 0;
        pending = blockLength;
        writeOffset = 0;
    }
}

int CDBCDecompress::end(COutStream& out) {
    if (outstanding > 0 || pending == 0 || !buffer) return 1;
    const int w = out.write(buffer + writeOffset, pending);
    if (w < -1) return 0;
    if (w <= 0) return kCodecOutputFull;
    pending -= w;
    writeOffset += w;
    return pending == 0 ? 1 : 2;
}

int CDBCDecompress::skipData(CInStream& in, int count, bool) {
    skipTarget = count;
    COutStreamCount counter(count);
    const int r = convertData(in, counter);
    skipTarget = 0;
    return r == 0 ? -1 : counter.tell();
}

// Block after block straight from the input buffer into the output buffer; a bad
// header, a block beyond either buffer or a block that does not decode to its
// length fails the whole conversion.
int CDBCDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int) {
    const unsigned char* src = static_cast<const unsigned char*>(in);
    unsigned char* dst = static_cast<unsigned char*>(out);
    CCodec* codec = nullptr;
    int codecType = -1;
    int result = 1;
    while (inSize >= kBlockHeaderSize) {
        const uint32_t t = getLittle32(src);
        const int payload = static_cast<int>(getLittle32(src + 4));
        const int length = static_cast<int>(getLittle32(src + 8));
        src += kBlockHeaderSize;
        inSize -= kBlockHeaderSize;
        if (!isValidHeader(t, payload, length) || inSize < payload || outSize < length ||
            !decodePayload(static_cast<int>(t), src, payload, dst, length, codec, codecType)) {
            result = 0;
            break;
        }
        src += payload;
        inSize -= payload;
        dst += length;
        outSize -= length;
    }
    releaseCodec(codec);
    return result;
}

// ---- Burrows-Wheeler -------------------------------------------------------------------

namespace {

// The order of two suffixes of a block: bytes compared as unsigned values over the
// shorter length; when that much is equal the shorter sorts after the longer, as
// if every block ended with a symbol above all byte values.
int bounded_compare(const unsigned char* block, int length, int a, int b) {
    const int la = length - a, lb = length - b;
    const int c = std::memcmp(block + a, block + b, static_cast<size_t>(la < lb ? la : lb));
    if (c != 0) return c;
    return la == lb ? 0 : (la < lb ? 1 : -1);
}

// The placeholder in the last column of the row of the whole block.
constexpr unsigned char kSuffix0Placeholder = 63;

} // namespace

CBurrowsWheeler::CBurrowsWheeler(int size) : blockSize(size) {
    block = static_cast<unsigned char*>(codecMalloc(blockSize));
    rows = static_cast<int32_t*>(codecMalloc((blockSize + 1) * static_cast<int>(sizeof(int32_t))));
    if (!block || !rows) GTFO("Out of memory!");
}

CBurrowsWheeler::~CBurrowsWheeler() {
    codecFree(rows);
    codecFree(block);
}

void CBurrowsWheeler::start() {
    blockLength = 0;
    outputRow = -1;
    rowOfSuffix1 = rowOfSuffix0 = 0;
}

int CBurrowsWheeler::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int p = in.peek();
        if (p == kStreamEnd) return 1;
        if (p < 0) return 0;
        if (blockLength == 0) {
            const int n = in.read(block, blockSize);
            if (n == kStreamEnd || n == 0) return 1;
            if (n < 0) return 0;
            blockLength = n;
            for (int i = 0; i <= n; ++i) rows[i] = i;
            // The comparison is a strict total order, so any sort gives the same rows.
            std::sort(rows, rows + n + 1,
                      [this](int32_t a, int32_t b) { return bounded_compare(block, blockLength, a, b) < 0; });
            outputRow = -1;
        }
        const int r = end(out);
        if (r != 1) return r;
    }
}

int CBurrowsWheeler::end(COutStream& out) {
    if (blockLength == 0) return 1;
    const int rowCount = blockLength + 1;
    unsigned char word[4];
    if (outputRow < 0) {
        putBig32(word, static_cast<uint32_t>(rowCount));
        const int r = writeWord(out, word);
        if (r != 1) return r;
        outputRow = 0;
    }
    for (; outputRow < rowCount; ++outputRow) {
        const int suffix = rows[outputRow];
        if (suffix == 1) rowOfSuffix1 = outputRow;
        if (suffix == 0) rowOfSuffix0 = outputRow;
        const unsigned char c = suffix == 0 ? kSuffix0Placeholder : block[suffix - 1];
        const int r = out.putChar(c);
        if (r == kStreamFull) return kCodecOutputFull;
        if (r < 0) return 0;
    }
    if (outputRow == rowCount) {
        putBig32(word, static_cast<uint32_t>(rowOfSuffix1));
        const int r = writeWord(out, word);
        if (r != 1) return r;
        ++outputRow;
    }
    putBig32(word, static_cast<uint32_t>(rowOfSuffix0));
    const int r = writeWord(out, word);
    if (r != 1) return r;
    blockLength = 0;
    outputRow = -1;
    return 1;
}

CUnBurrowsWheeler::CUnBurrowsWheeler(int size) : blockSize(size) {
    lastColumn = static_cast<unsigned char*>(codecMalloc(blockSize + 1));
    transform = static_cast<uint32_t*>(codecMalloc((blockSize + 1) * static_cast<int>(sizeof(uint32_t))));
    decoded = static_cast<unsigned char*>(codecMalloc(blockSize));
    if (!lastColumn || !transform || !decoded) GTFO("Out of memory");
}

CUnBurrowsWheeler::~CUnBurrowsWheeler() {
    codecFree(decoded);
    codecFree(transform);
    codecFree(lastColumn);
}

void CUnBurrowsWheeler::start() {
    n = bytesRead = outputCount = 0;
    rowOfSuffix0 = -1;
    complete = false;
    discarded = -1;
}

bool CUnBurrowsWheeler::blockIsValid() const {
    const uint32_t row1 = getBig32(words + 4), row0 = getBig32(words + 8);
    return row1 < static_cast<uint32_t>(n) && row0 < static_cast<uint32_t>(n);
}

int CUnBurrowsWheeler::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        if (complete) {
            const int r = end(out);
            if (r != 1) return r;
        }
        if (discarded >= 0) {
            // A bad block at the tail: what follows is dropped, up to a bound
            // beyond which it cannot be padding any more.
            const int c = in.getChar();
            if (c == kStreamEnd) return 1;
            if (c < 0 || ++discarded > kMaxTailGarbage) return 0;
            continue;
        }
        bool bad = false;
        if (bytesRead < 4 || bytesRead >= 4 + n) {
            const int c = in.getChar();
            if (c == kStreamEnd) return 1;
            if (c < 0) return 0;
            if (bytesRead < 4) {
                words[bytesRead++] = static_cast<unsigned char>(c);
                if (bytesRead == 4) {
                    const uint32_t rows = getBig32(words);
                    bad = rows < 1 || rows > static_cast<uint32_t>(blockSize) + 1;
                    n = bad ? 0 : static_cast<int>(rows);
                }
            } else {
                words[4 + (bytesRead - 4 - n)] = static_cast<unsigned char>(c);
                ++bytesRead;
            }
        } else {
            const int r = in.read(lastColumn + (bytesRead - 4), 4 + n - bytesRead);
            if (r == kStreamEnd) return 1;
            if (r < 0) return 0;
            bytesRead += r;
        }
        if (!bad && bytesRead == n + 12 && n > 0) {
            bad = !blockIsValid();
            if (!bad) {
                // Rows ordered by their first symbol (the row of the whole block
                // counting as symbol 256, above every byte) map each row to the
                // row of the next suffix.
                rowOfSuffix0 = static_cast<int>(getBig32(words + 8));
                std::memset(counts, 0, sizeof counts);
                for (int i = 0; i < n; ++i) ++counts[i == rowOfSuffix0 ? 256 : lastColumn[i]];
                int sum = 0;
                for (int s = 0; s < 257; ++s) {
                    bases[s] = sum;
                    sum += counts[s];
                    counts[s] = 0;
                }
                // Each row's entry holds the row that follows it above the row's
                // own byte, so that walking the block is one load per byte. Rows
                // are below N <= blockSize + 1, so they fit in 24 bits.
                for (int i = 0; i < n; ++i) {
                    const int s = i == rowOfSuffix0 ? 256 : lastColumn[i];
                    transform[bases[s] + counts[s]++] = static_cast<uint32_t>(i) << 8;
                }
                for (int i = 0; i < n; ++i) transform[i] |= lastColumn[i];
                // The whole block is decoded now and written out as the output
                // takes it; the rows and the transform stay in range by
                // construction, so the walk itself cannot fail.
                uint32_t entry = transform[getBig32(words + 4)];
                for (int i = 0; i < n - 1; ++i) {
                    decoded[i] = static_cast<unsigned char>(entry);
                    entry = transform[entry >> 8];
                }
                outputCount = 0;
                complete = true;
            }
        }
        if (bad) {
            if (!tolerateTail) return 0;
            discarded = bytesRead;
            n = bytesRead = 0;
        }
    }
}

// Writes the complete block from the row of the suffix starting at 1. A block
// left incomplete by the end of the data is bad data, unless the stage tolerates
// a padding tail.
int CUnBurrowsWheeler::end(COutStream& out) {
    if (discarded >= 0) return 1;
    if (!complete) return bytesRead == 0 || tolerateTail ? 1 : 0;
    while (outputCount < n - 1) {
        const int w = out.write(decoded + outputCount, n - 1 - outputCount);
        if (w < kStreamFull) return 0;
        if (w <= 0) return kCodecOutputFull;
        outputCount += w;
    }
    complete = false;
    n = bytesRead = outputCount = 0;
    rowOfSuffix0 = -1;
    return 1;
}

// ---- move-to-front ---------------------------------------------------------------------

void CMoveToFront::start() {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
}

int CMoveToFront::convertData(CInStream& in, COutStream& out) {
    for (;;) {
        const int c = in.peek();
        if (c == kStreamEnd) return 1;
        if (c < 0) return 0;
        const unsigned char* found = static_cast<const unsigned char*>(std::memchr(table, c, sizeof table));
        const int index = static_cast<int>(found - table);
        const int r = out.putChar(static_cast<unsigned char>(index));
        if (r == kStreamFull) return kCodecOutputFull;
        if (r < 0) return 0;
        in.getChar();
        std::memmove(table + 1, table, static_cast<size_t>(index));
        table[0] = static_cast<unsigned char>(c);
    }
}

void CUnMoveToFront::start() {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
}

namespace {

// Moves the byte at index to the front of a move-to-front table. Most indices
// after the block-sorting transform are small: those shift within one word.
inline unsigned char moveToFront(unsigned char* table, int index) {
    const unsigned char c = table[index];
    if constexpr (std::endian::native == std::endian::little) {
        if (index < 8) {
            uint64_t word;
            std::memcpy(&word, table, sizeof word);
            const uint64_t keep = index == 7 ? 0 : ~uint64_t{0} << (8 * (index + 1));
            word = (word & keep) | (((word << 8) | c) & ~keep);
            std::memcpy(table, &word, sizeof word);
            return c;
        }
    }
    std::memmove(table + 1, table, static_cast<size_t>(index));
    table[0] = c;
    return c;
}

} // namespace

// A plain memory input is decoded in runs: a run is written with one call, and
// when the output takes only part of it the table is brought back to where
// the taken part leaves it.
int CUnMoveToFront::convertData(CInStream& in, COutStream& out) {
    if (CInStreamMemory* memory = asMemoryStream(in); memory && memory->getData()) {
        const unsigned char* data = memory->getData();
        for (;;) {
            const int at = memory->getPosition();
            const int count = std::min(memory->getSize() - at, kRun);
            if (count <= 0) return 1;
            unsigned char saved[256];
            std::memcpy(saved, table, sizeof saved);
            unsigned char decoded[kRun];
            for (int i = 0; i < count; ++i) decoded[i] = moveToFront(table, data[at + i]);
            const int w = out.write(decoded, count);
            if (w < kStreamFull) return 0;
            const int taken = w > 0 ? w : 0;
            memory->setPosition(at + taken);
            if (taken < count) {
                std::memcpy(table, saved, sizeof saved);
                for (int i = 0; i < taken; ++i) moveToFront(table, data[at + i]);
                return kCodecOutputFull;
            }
        }
    }
    for (;;) {
        const int index = in.peek();
        if (index == kStreamEnd) return 1;
        if (index < 0) return 0;
        const int r = out.putChar(table[index]);
        if (r == kStreamFull) return kCodecOutputFull;
        if (r < 0) return 0;
        in.getChar();
        moveToFront(table, index);
    }
}
