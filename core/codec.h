// The codec library: resumable converters from an input stream to an output
// stream (compressors, decompressors and byte transforms), the compression types
// stored with data, the decoding pipe stream, the bit packer of the entropy
// coders and the private heap all codec memory comes from.
//
// Every conversion returns an ECodecResult.
#pragma once

#include <cstdint>

#include "core/qestream.h"
#include "core/qestream_memory.h"
#include "core/remheap.h"

class CInStream;
class COutStream;

// What a conversion returns (convertData, end, and the buffer-to-buffer
// decoders).
enum ECodecResult : int {
    kCodecFailed = 0,     // bad data, a stream error, an impossible state
    kCodecDone = 1,       // the input offered is used up; for end, everything pending is written
    kCodecOutputFull = 2, // call the same operation again after making room; nothing is lost or repeated
};

// What CBitStream::put returns.
enum EBitPutResult : int {
    kBitsHeld = 0,            // written, or held for the next byte
    kBitsRefused = -1,        // the output is full and nothing was accepted
    kBitsHeldOutputFull = -2, // accepted, but the output is full
    kBitsFailed = -3,         // another output failure
};

// What CDBCDecompress::readBlockHeader returns.
enum EBlockHeaderResult : int {
    kBlockHeaderInvalid = 0, // a read error or an invalid header (pushed back)
    kBlockHeaderCut = 1,     // the input ended before a whole header (what was read is pushed back)
    kBlockHeaderValid = 2,
};

// ---- the codec heap --------------------------------------------------------------------

// Taken from the engine heap on the first codecMalloc, so that codecs never
// fragment the main heaps. Main thread only: it has no lock. The console's 512 KB
// held the decoders of the load manager's four slots at once; this host's codecs
// are larger (pointers and ints in their tables), and four of the largest chains
// need about 600 KB, so the heap is 1 MB here.
extern CRemoteHeap codecHeap;
constexpr int kCodecHeapSize = 1048576;
constexpr int kCodecHeapMaxBlocks = 1024;

// A block of the codec heap, or null when it is full.
void* codecMalloc(int size);
// Returns a block to the codec heap; null is ignored.
void codecFree(void* block);

// ---- codec numbers and compression types -------------------------------------------------

enum ECodec {
    CODEC_NONE = 0,
    CODEC_LZW = 1,
    CODEC_RLE = 2,
    CODEC_BURROWS_WHEELER = 3,
    CODEC_MOVE_TO_FRONT = 4,
    CODEC_ASCII_ARMOR = 5,
    CODEC_PIPE = 6,
    CODEC_CHEESY_CIPHER = 7,
    CODEC_FIBONACCI = 8,
    CODEC_DBC = 9,
    CODEC_HUFFMAN = 10,
};

// The compression number of archive entries, single compressed files and load
// requests.
enum ECompressionType {
    COMPRESSION_NONE = 0,
    COMPRESSION_LZW = 1,
    COMPRESSION_RLE = 2,
    COMPRESSION_DBC = 3,
    COMPRESSION_HUFFMAN = 4,
    COMPRESSION_FIBONACCI = 5,
    COMPRESSION_RLE16 = 6,
    COMPRESSION_RLE32 = 7,
    COMPRESSION_BWT_HUFFMAN = 8,
    COMPRESSION_BWT_LZW = 9,
    COMPRESSION_BWT_FIBONACCI = 10,
};
constexpr int kCompressionTypeCount = 11;

// ---- the codec interface ---------------------------------------------------------------

// A plain CCodec is the pass-through codec: it copies bytes unchanged. Codecs are
// made by getCodec or getCompressor in the codec heap and given back with
// releaseCodec, never with delete.
class CCodec {
public:
    virtual ~CCodec();
    // Back to the beginning of a stream; called before the first conversion.
    virtual void start();
    // Decodes up to count bytes and throws them away: the number skipped, or -1.
    virtual int skipData(CInStream& in, int count, bool final);
    // Converts as much input as it can.
    virtual int convertData(CInStream& in, COutStream& out);
    // Writes whatever the codec still holds after the input has ended.
    virtual int end(COutStream& out);
    // The wrappers below take in-out sizes: on return they hold what is left.
    // convertData (and end when final) into a buffer: 1 or 0 (a full buffer is 0).
    virtual int convertToBuffer(CInStream& in, void* buffer, int& size, int final);
    // convertData from a buffer: 1 when the input was used up, else 0.
    virtual int convertFromBuffer(const void* buffer, int& size, COutStream& out);
    // Buffer to buffer; the decompressors with direct decoders override it with
    // the general results (1 input used up, 2 output full, 0 failure).
    virtual int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int final);
    // Converts one file into another (start, convertData, end): 1 on success.
    virtual int convertFileToFile(const char* inName, const char* outName);
    // end into a buffer: 1 when it completed, else 0.
    virtual int endToBuffer(void* buffer, int& size);
};

// Builds one codec (not started). A type outside ECodec is fatal, and so is a full
// codec heap.
CCodec* getCodec(ECodec type, bool compress);
// Builds the codec or chain of codecs of a compression type (not started);
// decompressing chains run the inverse codecs in reverse order. A type outside
// 0 to 10 is fatal: callers validate numbers read from data first.
CCodec* getCompressor(ECompressionType type, bool compress);
// Whether a number read from data names a compression type.
inline bool isValidCompressionType(int type) {
    return type >= 0 && type < kCompressionTypeCount;
}
// Destroys a codec and returns its memory to the codec heap; null is ignored.
void releaseCodec(CCodec* codec);

// ---- decoding in place ----------------------------------------------------------------

// A plain memory output's buffer from its position on (asMemoryStream), for a
// decoder that writes its bytes there itself: null, room 0, when it has none.
unsigned char* roomInPlace(COutStreamMemory& out, int& room);
// Counts n (at least 1) bytes written in place as written: whether the stream
// took them.
bool wroteInPlace(COutStreamMemory& out, int n);

// ---- the bit packer --------------------------------------------------------------------

// Packs bits least significant first: the first bit put is bit 0 of the first
// byte written. Values of n bits go in and out least significant bit first.
class CBitStream {
public:
    void clear() {
        bits = 0;
        count = 0;
    }
    // Puts n (up to 32) bits: an EBitPutResult.
    int put(int n, unsigned int value, COutStream& out);
    // Writes every whole byte held: 0, or the failing putChar result.
    int push(COutStream& out);
    // push, then a last byte with the remaining bits and zeros above.
    int flush(COutStream& out);
    // Gets n bits (n at most 8): the value, or the failing getChar result, every
    // bit gathered so far being kept so that a later call resumes.
    int get(int n, CInStream& in) {
        if (count < n) return getFromInput(n, in);
        const int v = static_cast<int>(bits & ((1u << n) - 1));
        bits >>= n;
        count -= n;
        return v;
    }
    // Puts n bits back in front of the held ones.
    void unget(int n, unsigned int value);
    // Reads whole bytes while fewer than n bits (n at most 24) are held and the
    // input has bytes now; the number of bits held.
    int fill(int n, CInStream& in);
    // fill from a memory stream's bytes in place (asMemoryStream): the same
    // bytes taken, the stream left at the same place.
    int fillFromMemory(int n, CInStreamMemory& in) {
        const unsigned char* data = in.getData();
        if (!data) return fill(n, in); // its failure is the stream's to report
        const int size = in.getSize();
        int at = in.getPosition();
        while (count < n && count <= 24 && at < size) {
            bits |= static_cast<uint32_t>(data[at++]) << count;
            count += 8;
        }
        in.setPosition(at);
        return count;
    }
    // The held bits, first bit lowest; drop takes n of them (n at most count).
    uint32_t peek() const { return bits; }
    void drop(int n) {
        bits = n < 32 ? bits >> n : 0;
        count -= n;
    }
    // The held bits and their count; clears them.
    unsigned int getRemainingBits(int& n);
    int getCount() const { return count; }

private:
    int getFromInput(int n, CInStream& in); // get, when the held bits are too few
    uint32_t bits = 0;
    int count = 0;
};

// ---- the chain of codecs ---------------------------------------------------------------

// Runs several codecs one after the other through 2048-byte intermediate buffers.
class CPipeCodec : public CCodec {
public:
    static constexpr int kBufferSize = 2048;

    CPipeCodec() = default;
    ~CPipeCodec() override;

    // count pairs of (ECodec type, compress flag as int), in running order;
    // replaces what the pipe held.
    void setCodecs(int count, ...);

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

    int getCodecCount() const { return codecCount; }
    CCodec* getCodecAt(int i) const { return codecs[i]; }

private:
    // Moves data down the chain; ending runs each codec's end in turn.
    int pipeData(COutStream& out, bool ending, bool& moved);
    void freeAll();

    int codecCount = 0;
    CCodec** codecs = nullptr;
    unsigned char** buffers = nullptr; // buffer k: output of codec k for codec k + 1
    int* fills = nullptr;              // valid bytes at the front of each buffer
    int finished = 0;                  // leading codecs whose end has completed
};

// ---- the decoding stream ---------------------------------------------------------------

// An input stream of the decoded bytes of a source stream. When the decoded
// length is known (setLogicalSize) the stream ends there: a stream of a coder
// without an end marker (Huffman) may decode padding bits as further bytes. Bad
// compressed data is a read error (-2), not a fatal one.
class CInStreamPipe : public CInStream {
public:
    CInStreamPipe() = default;
    ~CInStreamPipe() override;
    CInStreamPipe(const CInStreamPipe&) = delete;
    CInStreamPipe& operator=(const CInStreamPipe&) = delete;

    // Decodes source with codec (started here); owns: closing releases the codec
    // and deletes the source. The buffer comes from the codec heap. 1.
    int open(CCodec* codec, CInStream* source, int owns, int bufferSize);
    void setLogicalSize(int size) { logicalSize = size; }
    int getLogicalSize() const { return logicalSize; }

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    // A null buffer skips the bytes.
    int read(void* buffer, int count) override;
    // Within the buffered bytes a seek only moves; backwards beyond them the
    // codec restarts from the source's start; forwards it skips decoded bytes.
    int seek(int offset, int whence) override;
    int tell() override { return logicalPosition; }
    int ok() override;
    int eof() override;

private:
    // 0 when bytes are buffered, -1 at the end, -2 on a codec or source failure.
    int refill();
    bool isOpen() const { return buffer != nullptr; }

    CCodec* codec = nullptr;
    CInStream* source = nullptr;
    int owns = 0;
    unsigned char* buffer = nullptr;
    int bufferSize = 0;
    int buffered = 0;
    int position = 0;        // read position within the buffer
    int logicalPosition = 0; // decoded bytes consumed since the start
    int finished = 0;        // the codec has completed its end
    int failed = 0;          // the codec failed after the buffered bytes
    int logicalSize = -1;    // decoded length of the whole stream, -1 unknown
};

// ---- LZW and run-length ----------------------------------------------------------------

// The growing dictionary: a tree of strings, each entry the string of its parent
// plus one symbol.
class CLZWDictionary {
public:
    CLZWDictionary() = default;
    ~CLZWDictionary();
    CLZWDictionary(const CLZWDictionary&) = delete;
    CLZWDictionary& operator=(const CLZWDictionary&) = delete;

    struct SEntry {
        int32_t symbol;  // the last byte of the entry's string
        int32_t parent;  // the string without its last byte; -1 for a root
        int32_t child;   // newest child, -1 for none
        int32_t sibling; // next older sibling, -1 for none
    };
    static_assert(sizeof(SEntry) == 16);

    // A decoding dictionary only ever expands codes, never looks strings up, so
    // it keeps each entry in one word (see links) instead of an SEntry.
    void init(int maxCodes, int symbolBits, bool forDecoding = false);
    void resetTree();
    // The code of parent's string plus symbol (the root code when parent is -1),
    // or -1.
    int find(int symbol, int parent) const;
    // Adds parent's string plus symbol: 0, or 1 when the table was full and has
    // been reset instead.
    int add(int symbol, int parent);

    // Codes in their compact form relative to the highest code in use. writeCode
    // puts the whole code at once, with the results of CBitStream::put.
    int writeCode(int code, CBitStream& bits, COutStream& out) const;
    // A code, or the failing read result with the bits read pushed back. memory
    // is in when it is a plain memory stream (asMemoryStream), else null.
    int readCode(CBitStream& bits, CInStream& in, CInStreamMemory* memory = nullptr) const;
    // readCode from a plain memory stream's bytes read in place, its state in
    // the caller's locals (the held bits, first bit lowest, and their count;
    // the stream's bytes, its position and size): the same bytes taken as
    // readCode takes. -1, with nothing taken, when the widest code's bits are
    // not at hand: readCode then decides.
    int readCodeInPlace(uint64_t& held, int& heldCount, const unsigned char* data, int& at, int size) const;
    // From a buffer, keeping the bit position within its first byte; -1 when the
    // input ends inside the code.
    int readCodeUnsafe(const unsigned char*& buffer, int& size);

    // Writes a code's string root first: its first byte; -2 - (the code whose
    // byte the output refused with -1); -1 on other failures.
    int expandWord(int code, COutStream& out);
    // The same, resuming at the byte of entry resume on the code's path.
    int continueExpandWord(int code, int resume, COutStream& out);
    // Strings decoded straight into a caller's block: beginRun with the block,
    // expandInto for each code at the place used bytes in (the string's
    // length, or -1 when it does not fit in room), endRun with the bytes used,
    // which the history then takes. Nothing but these three may touch the
    // dictionary's strings in between.
    void beginRun(unsigned char* block);
    // The most a run in the history's tail may take, and the tail with room
    // for room bytes of a run (and slack past them), for outputs that are
    // small or have no buffer: the run then continues the history in place.
    int historyRoom() const;
    unsigned char* historyTail(int room);
    int expandInto(int code, int used, int room);
    void endRun(int used);
    // A run's codes read from a plain memory input's bytes in place, in bulk:
    // the input (its bytes, position and size), the bits held from it (first
    // bit lowest, as CBitStream holds them), the bytes of the run's block used
    // and its room, and the code decoded before (-1 for none). Decodes and
    // learns codes while a code's widest bits can be loaded eight bytes at a
    // time and its string fits in the room, and stops without changing any
    // result: the state handed back is the one readCodeInPlace, expandInto and
    // addDecoded would leave, code by code. The code read whose string does
    // not fit, for the caller to expand, else -1. Nothing outside the block's
    // room changes, unless the block is the history's tail.
    struct SInPlaceRun {
        const unsigned char* data;
        int at;
        int size;
        uint64_t held;
        int heldCount;
        int used;
        int room;
        int previous;
    };
    int decodeInPlace(SInPlaceRun& run);
    // A decoding dictionary's add of the string decoded before the last one plus
    // symbol, the first byte of the last one: add's result.
    int addDecoded(int symbol, int parent);

    int getCount() const { return count; }
    int getCodeBits() const { return codeBits; }
    int getMaxCodes() const { return maxCodes; }

private:
    // Collects a code's path into the scratch buffer, code first; its length.
    int collectPath(int code) const;

    // A decoding dictionary's entry: its parent + 1 above its last byte.
    static uint32_t linkOf(int symbol, int parent) {
        return static_cast<uint32_t>(parent + 1) << 8 | static_cast<uint32_t>(symbol);
    }
    static int parentOf(uint32_t link) { return static_cast<int>(link >> 8) - 1; }
    // Where an entry's string was last decoded, as a position in the decoded
    // stream, and its length.
    struct SSpan {
        uint32_t start;
        uint32_t length;
    };
    // Appends a code's string to the history: its place there.
    unsigned char* decodeIntoHistory(int code);
    // The code at the start of held, which holds at least the widest code's
    // bits; used tells how many bits it took.
    int codeFromWord(uint32_t held, int& used) const;
    // Keeps maxOnes in step with count.
    void countChanged();

    int maxCodes = 0;
    int symbolBits = 0;
    int codeBits = 0;
    int count = 0;
    // The positions of the 1 bits of the highest code in use (count - 1), the
    // highest first, then -1: a code's compact form names one of them by how
    // many leading 1s it reads. Kept up to date as count grows, a step that
    // changes only the lowest bits, so that reading a code costs no search.
    int8_t maxOnes[33] = {};
    int maxOnesCount = 0;
    SEntry* entries = nullptr; // an encoding dictionary's entries
    // A decoding dictionary's entries (linkOf): a quarter of an SEntry, so that
    // the walks up the parents that expand every code stay in the first-level
    // cache.
    uint32_t* links = nullptr;
    // A decoding dictionary's strings are copied from the last place they were
    // decoded while that lies in the history of recently decoded bytes (one
    // block with links and history; 4 x maxCodes bytes, slid down by half when
    // full), and walked up the parents only when it no longer does. An entry is
    // at most maxCodes codes old, so its position, counted modulo 2^32, cannot
    // come round to the history again.
    SSpan* spans = nullptr;
    unsigned char* history = nullptr;
    int historySize = 0;
    int historyEnd = 0;       // bytes held
    uint32_t historyBase = 0; // the decoded stream's position of history[0]
    uint32_t lastStart = 0;   // where the string decoded last begins
    // The block of a run (beginRun) and its place in the decoded stream, right
    // after the history.
    unsigned char* runBlock = nullptr;
    uint32_t runStart = 0;
    int32_t* path = nullptr; // scratch: a string's entries, for writing it root first
    uint8_t bitPosition = 0; // within the current byte, for the buffer reader
};

class CLZWCompress : public CCodec {
public:
    CLZWCompress(int maxCodes, int symbolBits);
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CLZWDictionary dictionary;
    CBitStream bits;
    int maxCodes;
    int symbolBits;
    int symbolMask;
    int firstByte = -1;    // first byte of the current string
    int current = -1;      // code of the current string
    int writePending = -1; // code waiting to be written
    int previous = -1;     // code of the string written before
    int nextByte = -1;     // the byte that ended the current string
};

class CLZWDecompress : public CCodec {
public:
    CLZWDecompress(int maxCodes, int symbolBits);
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int final) override;

private:
    // Adds the entry that follows a decoded string.
    void learn(int code, int first);
    // Decodes codes into a plain memory output whose room is known
    // (asMemoryStream): kCodecDone or kCodecFailed when the input ends or
    // fails, -1 with outputCode set to a string for end to write.
    int decodeRun(CInStream& in, CInStreamMemory* memory, COutStreamMemory& out);

    CLZWDictionary dictionary;
    CBitStream bits;
    int maxCodes;
    int symbolBits;
    int previous = -1;   // code decoded before
    int outputCode = -1; // code whose string is being written
    int resume = -1;     // entry whose byte the output refused
};

// Packets of a header byte (bit 7: run; bits 0-6: count - 1) and one unit (a
// run of 2 to 128 units) or the units themselves (1 to 128). Units are 1, 2 or 4
// raw bytes.
class CRLECompress : public CCodec {
public:
    explicit CRLECompress(int unit);
    ~CRLECompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    int unit;
    unsigned char* buffer; // the current packet's units (128)
    int fill = 0;          // bytes
    bool run = false;
};

class CRLEDecompress : public CCodec {
public:
    explicit CRLEDecompress(int unit);
    ~CRLEDecompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int final) override;

    // Set for a stage fed by an entropy decoder whose padding bits may decode as
    // a few bytes: a packet left open at the end of the data is then dropped
    // instead of failing.
    void setTolerateTail(bool tolerate) { tolerateTail = tolerate; }

private:
    // Writes the loaded unit whole: 0 written, 2 full, -1 failure.
    int writeUnit(COutStream& out);
    // convertData for single bytes from a plain memory input (asMemoryStream).
    int convertFromMemory(CInStreamMemory& in, COutStream& out);

    int unit;
    unsigned char* buffer; // one unit
    int remaining = 0;     // bytes of the open packet still to write
    bool run = false;
    bool loaded = false;
    bool tolerateTail = false;
};

// ---- adaptive Huffman and Fibonacci ------------------------------------------------------

// The adaptive code tree: 512 slots, slot 511 the root, slot 0 no node. Weights
// are 2 x count for leaves and 2 x count + 1 for internal nodes, so leaves of a
// count sort below internal nodes of that count below leaves of the next; they
// never decrease with the slot number, and siblings are adjacent.
class CHuffmanTree {
public:
    static constexpr int kSlots = 512;
    static constexpr int kRoot = 511;
    // Set on a leaf's byte in its slot: no slot number (below 512) reads as a
    // leaf, so a slot's 1-child alone tells whether it is still the internal
    // node a remembered walk passed through.
    static constexpr uint16_t kLeafTag = 0x8000;

    virtual ~CHuffmanTree();
    // Called whenever a leaf for a byte value is made or moves.
    virtual void setValNode(unsigned char value, unsigned short node);

    void clearTree();
    // Splits the zero node for a new byte: the new leaf, or 0 when all 256 have
    // leaves.
    unsigned short add(unsigned char value);
    // Counts one more of the byte at the leaf and restores the order.
    void increment(unsigned short node);
    // increment, given the slots from the root (path[0]) down to the leaf
    // (path[depth]): up to the first node that has to move, the weights on the
    // path go up without a walk up the parents.
    void incrementOnPath(const uint16_t* path, int depth);
    unsigned short makeLeader(unsigned short node);
    // The rest of increment's walk up, from a slot already counted.
    void climbFrom(unsigned short node);
    unsigned short slideNode(unsigned short node);
    // A slot's code, bit 0 the root-level bit; false beyond 32 bits.
    bool getCode(unsigned short node, unsigned int& code, unsigned short& length) const;

    unsigned short getZeroNode() const { return zeroNode; }
    // Whether every parent and child link agrees (for tests).
    bool isConsistent() const;
    // Whether two trees hold the same slots and zero node (for tests).
    bool sameTree(const CHuffmanTree& other) const;

protected:
    struct SNode {
        uint16_t parent;       // stays with the slot when contents move
        uint16_t childOrValue; // internal: the 1-child (the 0-child is one below); leaf: kLeafTag | the byte;
                               // zero node: 0
        uint32_t weight;
    };
    static bool isInternal(const SNode& n) { return (n.weight & 1) != 0; }
    // Tells the leaf or the children of the contents now in a slot where they are.
    void placed(unsigned short slot);

    // incrementOnPath's body for a leaf below the root, which the decoder's
    // loop takes in line (defined in the coder's own file, the one place that
    // calls it).
    inline void countDecoded(const uint16_t* path, int depth);

    SNode nodes[kSlots] = {};
    unsigned short zeroNode = kRoot; // the leaf of every byte not seen yet
    // Moves whenever a node slides, the one change of the links below an
    // internal node, and whenever the zero node splits, the one change of a
    // leaf into an internal node (it links only slots new to the tree; a
    // leaf's swap with the leader of its weight moves bytes between two
    // leaves). 64 bits: it never comes round to a value a remembered walk
    // still holds.
    uint64_t shapeSerial = 1;
};

class CHuffmanCompress : public CCodec, public CHuffmanTree {
public:
    CHuffmanCompress() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    void setValNode(unsigned char value, unsigned short node) override;

    // Writes the pending code and literal: 1, 2 or 0.
    int outputCode(COutStream& out);

private:
    CBitStream bits;
    uint32_t pendingCode = 0;
    uint16_t pendingLength = 0;
    int16_t pendingLiteral = -1;
    uint16_t leafOf[256] = {}; // byte value to leaf slot, 0 = not seen yet
};

class CHuffmanDecompress : public CCodec, public CHuffmanTree {
public:
    CHuffmanDecompress() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int final) override;

    // Stops decoding after n more bytes (-1: no limit); set after start.
    void setLimit(int n) { limit = n; }

    struct SBitHold; // up to 64 bits of input at a time (codec_huffman.cpp)

private:
    // A walk from the root remembered for a value of the next kWalkBits bits
    // (first bit lowest): the slots passed, the root first, down to a leaf or
    // to the slot kWalkBits deep, and the bits that took. The tree changes
    // under it, so a walk is checked against the tree before it is used (the
    // checks are independent loads of the slots' 1-children, not a chain of
    // them, and never of the weights the last count has just stored) and
    // taken again bit by bit, and remembered anew, where a node on it has moved.
    // A walk found to hold since the last change of shape (its shape is the
    // tree's shapeSerial) still has the same links, and an end short of
    // kWalkBits still at a leaf: it is taken without checking them.
    static constexpr int kWalkBits = 8;
    struct SWalk {
        uint16_t node[kWalkBits + 1];
        uint8_t bits;   // 0: nothing remembered
        uint64_t shape; // the tree's shapeSerial when the walk last held; 0: never
    };

    // Whether the walk remembered for index holds on the tree as it is now;
    // if so it is marked as holding for the tree's shape.
    bool checkWalk(SWalk& w, unsigned index) const;
    // Decodes whole codes from the held bits into out, at most room bytes,
    // starting at the root; it stops before a code the bits do not complete
    // or that the byte at a time loops must report. The bytes written.
    int decodeHeld(SBitHold& hold, unsigned char* out, int room);
    // Whole codes from a plain memory input into a plain memory output, whose
    // room is known beforehand (asMemoryStream): the bytes written, or -1.
    int decodeInMemory(CInStreamMemory& in, COutStreamMemory& out);

    CBitStream bits;
    uint16_t current = kRoot;
    int16_t pendingByte = -1;
    int limit = -1;
    SWalk walks[1 << kWalkBits] = {};
};

// Every byte v as the Zeckendorf code of v + 1 ending in two 1 bits.
class CFiboCompress : public CCodec {
public:
    void start() override { bits.clear(); }
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

class CFiboDecompress : public CCodec {
public:
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the byte of a completed codeword, then the codewords still held
    // from input read ahead.
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int final) override;

private:
    // Writes the register's codeword once it has ended (its two 1 bits): 1
    // (also when it has not ended), 2 or 0.
    int writeCompletedCodeword(COutStream& out);
    // Moves held bits (up to eight) into the register, stopping at the end of
    // a codeword: 1 when one ended, 0 when the bits ran out first, -1 when it
    // runs past the longest codeword.
    int shiftHeldBits();
    // Decodes and writes a batch of whole codewords: 1, 2 or 0, or -1 when
    // none could be decoded that way. memory is in when it is a plain memory
    // stream (asMemoryStream), read in place; else null.
    int decodeHeldCodewords(CInStream& in, CInStreamMemory* memory, COutStream& out);

    CBitStream bits;
    uint32_t shiftRegister = 0;
    int bitCount = 0;
};

// ---- dynamic block, Burrows-Wheeler and move-to-front ----------------------------------

// Blocks of up to 8192 bytes, each stored with whichever simple compression type
// makes it smallest, behind a 12-byte header (type, payload size, block length,
// little-endian).
class CDBCCompress : public CCodec {
public:
    static constexpr int kCandidates = 7;
    static const int kCandidateTypes[kCandidates];

    explicit CDBCCompress(int blockSize);
    ~CDBCCompress() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    int blockSize;
    unsigned char* block;
    CInStreamMemory blockStream;
    CCodec* compressors[kCandidates];
    unsigned char* outputs[kCandidates]; // block size + 12 bytes each
    COutStreamMemory outputStreams[kCandidates];
    CInStreamMemory staging; // the finished block being written out
};

class CDBCDecompress : public CCodec {
public:
    // The largest block a reader accepts: the writer's block size.
    static constexpr int kMaxBlockLength = 8192;

    CDBCDecompress() = default;
    ~CDBCDecompress() override;
    void start() override;
    int skipData(CInStream& in, int count, bool final) override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, int final) override;

    // An EBlockHeaderResult.
    static int readBlockHeader(CInStream& in, int& type, int& payloadSize, int& blockLength);
    // Whether a header may be decoded: types 0 to 7 but never 3 (a block does not
    // nest its own kind), sizes within the writer's block, a stored block as
    // long as its payload.
    static bool isValidHeader(uint32_t type, int payloadSize, int blockLength);

private:
    // Decodes the payload in the buffer into a new buffer of the block length.
    bool decodeBlock();

    unsigned char* buffer = nullptr;
    int capacity = 0;
    int type = 0;
    int pending = 0;     // decoded bytes still to write, from writeOffset
    int writeOffset = 0; // where the pending bytes start in the buffer
    int outstanding = 0; // payload bytes still to read
    int payloadRead = 0;
    int payloadSize = 0;
    int blockLength = 0;
    int skipTarget = 0; // 0 = not skipping
};

// One block of up to 2048 bytes as N = length + 1 (big-endian word), the last
// column of its sorted suffixes (63 in the row of the whole block), then the rows
// of the suffixes starting at 1 and at 0 (big-endian words).
class CBurrowsWheeler : public CCodec {
public:
    explicit CBurrowsWheeler(int blockSize);
    ~CBurrowsWheeler() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    int blockSize;
    int blockLength = 0; // 0 = no block held
    unsigned char* block;
    int32_t* rows;
    int outputRow = -1; // -1: the count word is not written yet; N, N + 1: the row words
    int rowOfSuffix1 = 0;
    int rowOfSuffix0 = 0;
};

class CUnBurrowsWheeler : public CCodec {
public:
    explicit CUnBurrowsWheeler(int blockSize);
    ~CUnBurrowsWheeler() override;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

    // Set for a stage fed by an entropy decoder whose padding bits may decode as
    // a few bytes: a bad block at the end of the data (at most kMaxTailGarbage
    // bytes from there on) is then dropped instead of failing.
    void setTolerateTail(bool tolerate) { tolerateTail = tolerate; }
    static constexpr int kMaxTailGarbage = 384;

private:
    bool blockIsValid() const;

    int blockSize;
    int n = 0;         // N, once its word is in
    int bytesRead = 0; // of the block, its words included
    unsigned char words[12] = {};
    unsigned char* lastColumn;
    uint32_t* transform;    // per row: the next row << 8 | the row's byte
    unsigned char* decoded; // the complete block, written out from outputCount
    int32_t counts[257] = {};
    int32_t bases[257] = {};
    int outputCount = 0;
    int rowOfSuffix0 = -1;
    bool complete = false;
    bool tolerateTail = false;
    int discarded = -1; // bytes dropped since a bad block at the tail; -1 none
};

class CMoveToFront : public CCodec {
public:
    CMoveToFront() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    unsigned char table[256];
};

class CUnMoveToFront : public CCodec {
public:
    CUnMoveToFront() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

private:
    static constexpr int kRun = 512; // bytes decoded per write from a memory input

    unsigned char table[256];
};

// ---- ASCII armour and the byte cipher ----------------------------------------------------

// The alphabet index of an armour character; O reads as 0, I and l as 1; -1 for
// any other character.
int lookupArmorChar(int c);

// Six bits per printable character.
class CAsciiArmor : public CCodec {
public:
    void start() override { bits.clear(); }
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

// Ignores every character outside the alphabet; bits that do not fill a byte at
// the end are dropped.
class CAsciiUnarmor : public CCodec {
public:
    void start() override { bits.clear(); }
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;

private:
    CBitStream bits;
};

// A light stream scrambler, not security: nothing may rely on it for secrecy or
// integrity.
class CCheesyCipher : public CCodec {
public:
    enum Mode : int { eEncrypt = 0, eDecrypt = 1 };
    // The seed getCodec gives both directions.
    static constexpr unsigned int kSeed = 0x6B3A9D27u;

    CCheesyCipher(Mode mode, unsigned int seed);
    // Back to the state the seed gave, so that a reused cipher repeats itself.
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;

    unsigned int nextHash();
    unsigned char convertOneByte(unsigned char b);

private:
    Mode mode;
    unsigned int seed;
    unsigned int state; // 24 bits used
};
