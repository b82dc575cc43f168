// The bounded reader of binary asset fields.

#include "core/field_reader.h"

#include <bit>
#include <cstdarg>
#include <cstring>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/dosio.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/userdata.h"

namespace {

// Each source file's digest, and the digest of the whole list before them.
constexpr int kDigestSize = 16;

} // namespace

bool CFieldReader::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    error.vprintf(format, args);
    va_end(args);
    good = false;
    return false;
}

bool CFieldReader::truncated() {
    return fail("Unexpected end of file");
}

// Finds the size by seeking to the end and back, so the stream's position is the same afterwards.
// A stream that has no position, or whose end seek gives nothing positive, counts as holding 256
// MB, which still bounds what fits lets through.
int64_t CFieldReader::remaining() {
    const int here = in.tell();
    if (here < 0 || in.seek(0, kSeekEnd) <= 0) return kUnknownRemaining;
    const int end = in.tell();
    in.seek(here, kSeekSet);
    return end >= here ? end - here : 0;
}

// The product is taken in 64 bits, so a 32-bit count times a record size cannot wrap round and
// pass as small. A count of zero passes without touching the stream.
bool CFieldReader::fits(int64_t count, int64_t elementSize) {
    return count >= 0 && (count == 0 || count * elementSize <= remaining());
}

// Every fixed-size read ends up here, which is what makes the first fault stick: once good is
// false nothing more is taken from the stream. The upper limit is there because in.read takes its
// size as an int. A short read is a fault, though out may already hold part of the data.
bool CFieldReader::bytes(void* out, int64_t size) {
    if (!good) return false;
    if (size < 0 || size > 0x7FFFFFFF) return truncated();
    if (size == 0) return true;
    if (in.read(out, static_cast<int>(size)) != static_cast<int>(size)) return truncated();
    return true;
}

// Reads the bytes away instead of seeking, so a stream that ends inside the gap is noticed. 150
// bytes go as 64, 64 and 22. A size of zero or less reads nothing and just reports the present
// state.
bool CFieldReader::skip(int64_t size) {
    uint8_t scratch[64];
    while (size > 0) {
        const int64_t step = size < 64 ? size : 64;
        if (!bytes(scratch, step)) return false;
        size -= step;
    }
    return good;
}

// Goes through a byte buffer, so v keeps its old value when the read fails; i32, f32 and flag
// build on this and behave alike.
bool CFieldReader::u32(uint32_t& v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    v = loadLittle32(b);
    return true;
}

bool CFieldReader::i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool CFieldReader::i16(int16_t& v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    v = static_cast<int16_t>(loadLittle16(b));
    return true;
}

bool CFieldReader::f32(float& v) {
    uint32_t u;
    if (!u32(u)) return false;
    // The word is taken over bit for bit, so NaNs and infinities in the file arrive as they are.
    v = std::bit_cast<float>(u);
    return true;
}

bool CFieldReader::floats(float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!f32(v[i])) return false;
    return good;
}

// Components are stored as they are read: after a failure the earlier ones are new and the later
// ones unchanged.
bool CFieldReader::vec(CVector& v) {
    return f32(v.x) && f32(v.y) && f32(v.z);
}

bool CFieldReader::box(CBoundingBox3D& b) {
    return vec(b.min) && vec(b.max);
}

bool CFieldReader::flag(bool& b) {
    uint32_t w;
    if (!u32(w)) return false;
    b = w != 0;
    return true;
}

// v receives the stored number even when it is refused, so a caller must look at the result before
// using it for a size or a loop.
bool CFieldReader::count(int32_t& v, int32_t max, int minBytes, const char* what) {
    if (!i32(v)) return false;
    if (v < 0 || v > max) return fail("Bad %s count %d (at most %d)", what, v, max);
    // Comes after the range test so that an absurd count is refused before memory is set aside for
    // it. With minBytes 12 and 100 bytes left, 8 records pass (96) and 9 do not (108).
    if (!fits(v, minBytes))
        return fail("Bad %s count %d: the file holds %lld more bytes", what, v,
                    static_cast<long long>(remaining()));
    return true;
}

bool CFieldReader::nameFailed(char* out) {
    out[0] = 0;
    return false;
}

bool CFieldReader::name(char* out, int size) {
    if (!bytes(out, size)) return nameFailed(out);
    // Overwrites the last byte whatever it held, so size must be at least 1.
    out[size - 1] = 0;
    return true;
}

bool CFieldReader::fixedName(char* out, int size) {
    if (!bytes(out, size)) return nameFailed(out);
    // The search runs over the raw field, before anything is terminated, because a field filled to
    // its last byte must be refused here and not cut as name does.
    if (!std::memchr(out, 0, static_cast<size_t>(size))) {
        fail("Name without a terminator within %d bytes", size);
        return nameFailed(out);
    }
    return true;
}

bool CFieldReader::paddedName(char* out, int size, int align) {
    // getChar does not go through bytes, so the sticky fault has to be tested here; string,
    // userData and skipDependencyList do the same.
    if (!good) return nameFailed(out);
    int n = 0;
    for (;;) {
        const int c = in.getChar();
        if (c < 0) {
            truncated();
            return nameFailed(out);
        }
        if (c == 0) break;
        // The terminator is tested first, so a name of exactly size - 1 characters is still
        // accepted.
        if (n >= size - 1) {
            fail("Name too long (more than %d characters)", size - 1);
            return nameFailed(out);
        }
        out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    // The terminator counts towards the padding. With align 4, "abcde" takes 6 bytes and 2 more
    // are skipped; "abc" takes 4, and the outer remainder turns the 4 into 0.
    if (!skip((align - (n + 1) % align) % align)) return nameFailed(out);
    return true;
}

bool CFieldReader::fieldString(DynamicString& out, int size) {
    char field[256];
    if (size > static_cast<int>(sizeof field)) return truncated();
    if (!bytes(field, size)) return false;
    // Without a zero inside the field, the assignment below would read past the bytes that were
    // filled.
    if (!std::memchr(field, 0, static_cast<size_t>(size))) return fail("Unterminated string field");
    out = field;
    return true;
}

bool CFieldReader::string(DynamicString& out) {
    if (!good) return false;
    FastString text;
    // Characters are gathered in pieces of 256, with one more byte for the terminator each append
    // needs. A string of 600 characters is added as 256, 256 and 88. out is assigned only at the
    // end, so a failure leaves it alone.
    constexpr int kPiece = 256;
    char piece[kPiece + 1];
    int pending = 0;
    for (;;) {
        const int c = in.getChar();
        if (c < 0) return truncated();
        if (c == 0) break;
        piece[pending++] = static_cast<char>(c);
        if (pending == kPiece) {
            piece[pending] = 0;
            text += piece;
            pending = 0;
        }
    }
    piece[pending] = 0;
    text += piece;
    out = text;
    return true;
}

bool CFieldReader::userData(CUserDataList& list) {
    if (!good) return false;
    // The version word is looked at by absolute position, because loadBinary must still find the
    // block from its start. A stream without a position skips this check.
    const int position = in.tell();
    if (position >= 0) {
        uint8_t word[4];
        for (int i = 0; i < 4; ++i) {
            const int c = in.getCharAt(position + i);
            if (c < 0) return truncated();
            word[i] = static_cast<uint8_t>(c);
        }
        if (loadLittle32(word) != 1)
            return fail("Bad user data version %d", static_cast<int>(loadLittle32(word)));
    }
    if (!list.loadBinary(in)) return fail("Bad user data block");
    return true;
}

bool CFieldReader::skipDependencyList() {
    if (!good) return false;
    // Replaces the plain end-of-file message that skip leaves with one that names the list.
    const auto corrupt = [this] { return fail("Corrupt skipping asset build dependency list"); };
    if (!skip(kDigestSize)) return corrupt();
    for (;;) {
        // The first character decides: zero is the empty name that ends the list, anything else
        // starts a file name whose rest is read away before its digest.
        int c = in.getChar();
        if (c < 0) return corrupt();
        if (c == 0) break;
        while (c != 0) {
            c = in.getChar();
            if (c < 0) return corrupt();
        }
        if (!skip(kDigestSize)) return corrupt();
    }
    const int here = in.tell();
    if (here < 0) return corrupt();
    // The padding follows the stream's position, not the list's length: at position 70 two bytes
    // are skipped, at 72 none.
    return skip((4 - here % 4) % 4) || corrupt();
}
