// Helpers shared by the world's files: the bounded little-endian reader of set
// files. Every read is checked; a count is compared with what the stream still
// holds before anything is allocated for it.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/box3d.h"
#include "core/dosio.h"
#include "core/qestream_base.h"
#include "core/qestring.h"

class CSetReader {
public:
    // What a stream that cannot tell its size is assumed to hold at most.
    static constexpr int64_t kUnknownRemaining = int64_t{256} << 20;

    CSetReader(CInStream& stream, String& errorOut) : in(stream), error(errorOut) {}

    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        error.vprintf(format, args);
        va_end(args);
        return false;
    }
    bool truncated() { return fail("Unexpected end of file"); }

    int64_t remaining() {
        const int here = in.tell();
        if (here < 0 || in.seek(0, kSeekEnd) < 0) return kUnknownRemaining;
        const int end = in.tell();
        in.seek(here, kSeekSet);
        return end >= here ? end - here : 0;
    }
    // Whether count records of at least minBytes each can still be there.
    bool fits(int64_t count, int64_t minBytes) { return count >= 0 && count * minBytes <= remaining(); }

    bool bytes(void* out, int size) {
        if (size == 0) return true;
        return in.read(out, size) == size || truncated();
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
    bool vec(CVector& v) { return floats(&v.x, 3); }
    bool box(CBoundingBox3D& b) { return vec(b.min) && vec(b.max); }
    bool flag(bool& b) {
        uint32_t w;
        if (!u32(w)) return false;
        b = w != 0;
        return true;
    }
    bool skip(int n) {
        uint8_t scratch[64];
        while (n > 0) {
            const int step = n < 64 ? n : 64;
            if (!bytes(scratch, step)) return false;
            n -= step;
        }
        return true;
    }
    // A fixed name field; the last byte becomes a terminator whatever the file holds.
    bool name(char* out, int size) {
        if (!bytes(out, size)) return false;
        out[size - 1] = 0;
        return true;
    }
    // A list of count 32-bit words, count checked against the table's capacity.
    bool list(int32_t& count, int32_t* out, int capacity, const char* what) {
        if (!i32(count)) return false;
        if (count < 0 || count > capacity) return fail("Too many %s (%d, at most %d)", what, count, capacity);
        for (int i = 0; i < count; ++i)
            if (!i32(out[i])) return false;
        return true;
    }
    // An unsigned count of records of at least minBytes each, at most limit.
    bool count(int32_t& n, int limit, int minBytes, const char* what) {
        uint32_t u;
        if (!u32(u)) return false;
        if (u > static_cast<uint32_t>(limit)) return fail("Too many %s (%u, at most %d)", what, u, limit);
        n = static_cast<int32_t>(u);
        return fits(n, minBytes) || truncated();
    }

    CInStream& in;
    String& error;
};
