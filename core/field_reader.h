// The bounded reader of binary asset fields that every binary asset reader
// shares: little-endian numbers, fixed and terminated names, strings, counts
// and the asset-build dependency list, each checked against what the stream
// still holds before anything is allocated or read; and the big-endian
// numbers of the display lists those assets carry.
//
// A reader stops at its first fault: every later read fails without reading,
// so a run of reads may be checked once at its end (ok). A read that fails
// leaves "Unexpected end of file" (or its own reason) in the caller's error;
// fail() replaces that message with the caller's, which knows better what was
// being read.
#pragma once

#include <cstdint>

class CInStream;
class CVector;
class CBoundingBox3D;
class CUserDataList;
class DynamicString;
class String;

// Big-endian numbers inside a byte image, the order in which the graphics
// processor reads its display lists (asset fields themselves are
// little-endian: loadLittle32 and loadLittle16).
inline uint32_t loadBig32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint16_t loadBig16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

class CFieldReader {
public:
    // What a stream that cannot tell its size is taken to hold at most.
    static constexpr int64_t kUnknownRemaining = int64_t{256} << 20;

    CFieldReader(CInStream& stream, String& errorOut) : in(stream), error(errorOut) {}

    bool ok() const { return good; }
    // Records the fault with this message (printf-style) and returns false.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Records a fault whose message a nested reader has written already.
    void stop() { good = false; }
    // fail with the message of a stream that ends too soon.
    bool truncated();

    // Bytes the stream still holds (kUnknownRemaining when it cannot tell).
    int64_t remaining();
    // Whether count records of elementSize bytes each can still be there.
    bool fits(int64_t count, int64_t elementSize);

    bool bytes(void* out, int64_t size);
    bool skip(int64_t size);
    bool u32(uint32_t& v);
    bool i32(int32_t& v);
    bool i16(int16_t& v);
    bool f32(float& v);
    bool floats(float* v, int n);
    bool vec(CVector& v);
    bool box(CBoundingBox3D& b);
    // A 32-bit word, set when not zero.
    bool flag(bool& b);
    // A count that must lie in [0, max] and whose records (at least minBytes
    // each) the stream can still hold.
    bool count(int32_t& v, int32_t max, int minBytes, const char* what);

    // Every name read into a caller's buffer comes back terminated, whatever
    // the stream holds and wherever it ends (empty when it ends inside the
    // field), so that nothing reads past the buffer even after a failure.

    // A fixed field of `size` bytes holding a name; a field without a
    // terminator is cut to size - 1 characters.
    bool name(char* out, int size);
    // A fixed field of `size` bytes whose name must end within it.
    bool fixedName(char* out, int size);
    // A zero-terminated name of at most size - 1 characters, then zero bytes
    // up to a multiple of `align` counted from its first character.
    bool paddedName(char* out, int size, int align);
    // A zero-terminated string in a field of `size` bytes (at most 256).
    bool fieldString(DynamicString& out, int size);
    // A zero-terminated string of any length, bounded by the stream.
    bool string(DynamicString& out);

    // A user-data block; a version the list cannot read is refused here, not
    // left to the list's own reader, which treats it as fatal.
    bool userData(CUserDataList& list);
    // Skips the asset-build dependency list: a digest, then file names each
    // with its digest up to an empty name, then zeros up to a multiple of 4
    // of the stream's position.
    bool skipDependencyList();

    CInStream& in;

private:
    // Terminates a name whose reading failed.
    bool nameFailed(char* out);

    String& error;
    bool good = true;
};
