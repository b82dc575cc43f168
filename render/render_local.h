// Bounded reading of the renderer's binary assets (materials, meshes, packets,
// collision meshes, models): little-endian numbers, and every count and size
// checked in 64 bits against what the stream still holds before anything is
// allocated or read. A failure leaves its message in the caller's error.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/dosio.h"
#include "core/qestream_base.h"
#include "core/qestring.h"

class CAssetReader {
public:
    // What a stream that cannot tell its size is assumed to hold at most.
    static constexpr int64_t kUnknownRemaining = int64_t{256} << 20;

    CAssetReader(CInStream& stream, String& errorOut) : in(stream), error(errorOut) {}

    // Sets the error (printf-style) and returns false.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        error.vprintf(format, args);
        va_end(args);
        return false;
    }
    bool truncated() { return fail("%s", truncatedMessage); }

    // Bytes the stream still holds.
    int64_t remaining() {
        const int here = in.tell();
        if (here < 0 || in.seek(0, kSeekEnd) <= 0) return kUnknownRemaining;
        const int end = in.tell();
        in.seek(here, kSeekSet);
        return end >= here ? end - here : 0;
    }
    // Whether count records of elementSize bytes each can still be read.
    bool fits(int64_t count, int64_t elementSize) {
        return count >= 0 && (count == 0 || count * elementSize <= remaining());
    }

    bool bytes(void* out, int64_t size) {
        if (size < 0 || size > 0x7FFFFFFF) return truncated();
        if (size == 0) return true;
        if (in.read(out, static_cast<int>(size)) != static_cast<int>(size)) return truncated();
        return true;
    }
    bool u32(uint32_t& v) {
        uint8_t b[4];
        if (!bytes(b, 4)) return false;
        v = loadLittle32(b);
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool i16(int16_t& v) {
        uint8_t b[2];
        if (!bytes(b, 2)) return false;
        v = static_cast<int16_t>(loadLittle16(b));
        return true;
    }
    bool f32(float& v) {
        uint32_t u;
        if (!u32(u)) return false;
        v = std::bit_cast<float>(u);
        return true;
    }
    bool floats(float* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!f32(v[i])) return false;
        return true;
    }
    bool skip(int64_t n) {
        uint8_t scratch[64];
        while (n > 0) {
            const int64_t step = n < 64 ? n : 64;
            if (!bytes(scratch, step)) return false;
            n -= step;
        }
        return true;
    }
    // A zero-terminated name of at most size - 1 characters, then zero bytes up
    // to a multiple of `align` counted from its first character.
    bool paddedName(char* out, int size, int align) {
        int n = 0;
        for (;;) {
            const int c = in.getChar();
            if (c < 0) return truncated();
            if (c == 0) break;
            if (n >= size - 1) return fail("Name too long (more than %d characters)", size - 1);
            out[n++] = static_cast<char>(c);
        }
        out[n] = 0;
        return skip((align - (n + 1) % align) % align);
    }
    // A fixed field of `size` bytes holding a name that must end within it.
    bool fixedName(char* out, int size) {
        if (!bytes(out, size)) return false;
        if (!std::memchr(out, 0, static_cast<size_t>(size)))
            return fail("Name without a terminator within %d bytes", size);
        return true;
    }
    // The asset-build dependency list and its padding to a multiple of 4.
    bool skipDependencyList() {
        if (!skip(kDigestSize)) return dependencyCorrupt();
        for (;;) {
            int c = in.getChar();
            if (c < 0) return dependencyCorrupt();
            if (c == 0) break;
            while (c != 0) {
                c = in.getChar();
                if (c < 0) return dependencyCorrupt();
            }
            if (!skip(kDigestSize)) return dependencyCorrupt();
        }
        const int here = in.tell();
        if (here < 0) return dependencyCorrupt();
        return skip((4 - here % 4) % 4) || dependencyCorrupt();
    }

    CInStream& in;
    String& error;

private:
    static constexpr int kDigestSize = 16;
    static constexpr const char* truncatedMessage = "Unexpected end of data";
    bool dependencyCorrupt() { return fail("Corrupt skipping asset build dependency list"); }
};

// The reference-counted asset caches keep their live entries at the front of
// their list, each entry knowing its index.

// Destroys an entry whose last reference went: the last live entry takes its slot.
template <typename Entry>
void destroyCacheEntry(Entry** list, int& count, Entry* e) {
    const int freed = e->index;
    --count;
    if (count > 0 && freed != count) {
        list[freed] = list[count];
        list[freed]->index = freed;
    }
    delete e;
    list[count] = nullptr;
}

// Destroys every entry nobody references, keeping the others' order.
template <typename Entry>
void removeUnusedCacheEntries(Entry** list, int& count) {
    int next = 0;
    for (int i = 0; i < count; ++i) {
        Entry* e = list[i];
        list[i] = nullptr;
        if (e->referenceCount == 0) {
            delete e;
            continue;
        }
        e->index = next;
        list[next++] = e;
    }
    count = next;
}

// --- skinned packet blocks ----------------------------------------------------------------

// The layout of a skinned packet's block, shared by its check and its transform.
// Records are packed without alignment and read byte by byte; multi-byte
// values are big-endian, as the graphics processor reads the block.
namespace skinned {
constexpr int kOutputSizeOffset = 12;     // bytes of one cached vertex: 32 or 13
constexpr int kPositionFracOffset = 13;   // input positions and weights, compressed output positions
constexpr int kTexCoordFracOffset = 14;   // compressed output texture coordinates
constexpr int kIndexKindOffset = 15;      // 1 = 8-bit indices, 2 = 16-bit
constexpr int kCompressedOffset = 16;     // 0 = float output
constexpr int kFloatVertexSize = 32;      // position, normal, texture coordinate as floats
constexpr int kCompressedVertexSize = 13; // 3 x s16, 3 x s8, 2 x s16
constexpr int kListDataOffset = 4;        // the draw command's vertex data within the list
constexpr int kIndicesPerVertex = 3;      // position, normal and texture coordinate, one index each

// A record's bone count: 1 to 3 as stored, anything else 4.
inline int boneCount(uint8_t stored) {
    return stored >= 1 && stored <= 3 ? stored : 4;
}
// Count, per bone a position and a weight, the normal, per bone its number, the
// texture coordinate.
inline int recordSize(int bones) {
    return 1 + 8 * bones + 6 + bones + 4;
}
inline uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline int be16(const uint8_t* p) {
    return p[0] << 8 | p[1];
}
} // namespace skinned
