// The text property reader and writer and their typed value converters.

#include "core/reader_writer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "core/dirmat.h"
#include "core/mathutil.h"
#include "core/qelheap.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "core/run.h"

namespace {

// Degrees to radians and back, as the single-precision values of pi/180 and
// 180/pi that level files have always been converted with.
constexpr float kDegToRad = 0.01745329238474369f;
constexpr float kMaxTextAngle = 1e6f; // radians
constexpr float kRadToDeg = 57.2957763671875f;

// The indentation of the deepest level a writer can reach, and one more TAB for
// the lines of a multi-line value.
constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

// The backing of an empty value: the value stream stays open, so that reading
// it gives the empty text rather than a stream error.
constexpr char kEmptyValue[1] = {0};

inline bool isWhite(int c) {
    return c >= 0 && c < 256 && (gCharTypeTable[c] & kCharTypeSpace) != 0;
}

constexpr std::array<bool, 256> makeTagCharTable() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (gCharTypeTable[c] & (kCharTypeLetter | kCharTypeDigit)) != 0 || c == '_' || c == '-' ||
               c == '.' || c == '[' || c == ']';
    return t;
}
constexpr std::array<bool, 256> kTagChar = makeTagCharTable();

inline bool isTagChar(unsigned char c) {
    return kTagChar[c];
}

// Removes white space at both ends of the length characters at text by moving
// text on; returns the new length.
inline int trimView(const char*& text, int length) {
    int start = 0;
    while (start < length && isWhite(static_cast<unsigned char>(text[start]))) ++start;
    int end = length;
    while (end > start && isWhite(static_cast<unsigned char>(text[end - 1]))) --end;
    text += start;
    return end - start;
}

// A tag given as a span, which may hold any byte.
bool isValidTagSpan(const char* text, int length) {
    if (length < 1 || length > CRWBase::kMaxTagLength) return false;
    for (int i = 0; i < length; ++i)
        if (!isTagChar(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// CInStream::getLine over a memory stream's bytes, without a call per byte:
// the same line, the same length or code, the stream left at the same place.
int getMemoryLine(CInStreamMemory& in, char* buffer, int size) {
    const unsigned char* data = in.getData();
    if (!data) {
        if (size > 0) buffer[0] = 0;
        return kStreamError;
    }
    const int length = in.getSize();
    const int from = in.getPosition();
    const auto* newline =
        static_cast<const unsigned char*>(std::memchr(data + from, '\n', static_cast<size_t>(length - from)));
    const int to = newline ? static_cast<int>(newline - data) : length;
    int stored = 0;
    for (int i = from; i < to; ++i) {
        const unsigned char c = data[i];
        if (c == '\r') continue;
        if (stored < size - 1) buffer[stored++] = static_cast<char>(c);
    }
    if (size > 0) buffer[stored] = 0;
    in.setPosition(newline ? to + 1 : length);
    if (newline) return stored;
    return stored > 0 ? stored : kStreamEnd;
}

// The stream as a memory stream whose bytes may be scanned in place: a plain
// one or a property's value; else null.
inline CInStreamMemory* asScannable(CInStream& in) {
    if (CInStreamMemory* memory = asMemoryStream(in)) return memory;
    return typeid(in) == typeid(CRWValueStream) ? static_cast<CRWValueStream*>(&in) : nullptr;
}

inline int getLineFrom(CInStream& in, char* buffer, int size) {
    if (CInStreamMemory* memory = asScannable(in)) return getMemoryLine(*memory, buffer, size);
    return in.getLine(buffer, size);
}

// What viewMemoryLine returns for a line it cannot give in place.
constexpr int kNoView = INT_MIN;

// getMemoryLine without the copy: text points at the line in the stream's
// bytes, and the length or code is returned, with the stream left where
// getMemoryLine leaves it. A line holding a CR, which getMemoryLine would drop,
// is left unread: kNoView, and the caller copies it out.
int viewMemoryLine(CInStreamMemory& in, const char*& text) {
    const unsigned char* data = in.getData();
    if (!data) return kNoView;
    const int length = in.getSize();
    const int from = in.getPosition();
    const auto* newline =
        static_cast<const unsigned char*>(std::memchr(data + from, '\n', static_cast<size_t>(length - from)));
    const int to = newline ? static_cast<int>(newline - data) : length;
    if (std::memchr(data + from, '\r', static_cast<size_t>(to - from))) return kNoView;
    text = reinterpret_cast<const char*>(data + from);
    in.setPosition(newline ? to + 1 : length);
    if (newline || to > from) return to - from;
    return kStreamEnd;
}

inline const char* indent(int depth) {
    return kTabs + (sizeof kTabs - 1) - depth;
}

// Appends n bytes at p and returns the end.
inline char* put(char* p, const char* text, size_t n) {
    std::memcpy(p, text, n);
    return p + n;
}
inline char* put(char* p, const char* text) {
    return put(p, text, std::strlen(text));
}

// Writes the whole text: 0, or the stream's code (-2 when it took only part).
// The writer composes each line before writing it, which gives the bytes that
// its pieces written one by one would give.
//
// A memory output that is about to overflow gets the byte at its end through
// putChar: that grows the buffer by half its size, as a text written a
// character at a time would, where a write past the end grows it by a fixed
// step only, which would copy a large text again every few lines.
int writeAll(COutStream& out, const char* text, size_t n) {
    int count = static_cast<int>(n);
    if (typeid(out) == typeid(COutStreamMemory)) {
        auto& memory = static_cast<COutStreamMemory&>(out);
        const int room = memory.getCapacity() - memory.tell();
        if (count > room && room >= 0) {
            if (room > 0) {
                const int written = out.write(text, room);
                if (written != room) return written < 0 ? written : -2;
            }
            const int r = out.putChar(static_cast<unsigned char>(text[room]));
            if (r != 0) return r;
            text += room + 1;
            count -= room + 1;
            if (count == 0) return 0;
        }
    }
    const int written = out.write(text, count);
    if (written == count) return 0;
    return written < 0 ? written : -2;
}

// "x, y, z", each number as formatFloat writes it.
bool writeTriple(COutStream& out, float x, float y, float z) {
    char text[3 * 64 + 4];
    char number[64];
    char* p = put(text, CRWBase::formatFloat(number, x, 2));
    p = put(p, ", ", 2);
    p = put(p, CRWBase::formatFloat(number, y, 2));
    p = put(p, ", ", 2);
    p = put(p, CRWBase::formatFloat(number, z, 2));
    return writeAll(out, text, static_cast<size_t>(p - text)) == 0;
}

// A decimal integer as "%d" writes it.
bool writeDecimal(COutStream& out, long long value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    return writeAll(out, digits, static_cast<size_t>(r.ptr - digits)) == 0;
}

// The value's first line into buffer (kLineSize bytes plus one, so that a line
// too long for the value buffer is seen). Returns the length, or -1 when the
// value cannot be read.
int readFirstLine(CInStream& in, char* buffer) {
    const int n = getLineFrom(in, buffer, CRWBase::kLineSize + 1);
    if (n == kStreamEnd) {
        buffer[0] = 0;
        return 0;
    }
    return n < 0 ? -1 : n;
}

// The value's first line, as every typed reader takes it: false with the
// reader's message when it cannot be read or holds more than maxLength
// characters.
bool readValueText(CInStream& in, char* buffer, int maxLength, String& error) {
    const int n = readFirstLine(in, buffer);
    if (n < 0) {
        error = "Failed to read from input stream";
        return false;
    }
    if (n > maxLength) {
        error.printf("Input value is too long. %d characters allowed", maxLength);
        return false;
    }
    return true;
}

// Hands the value's first line (at most maxLength characters) to use. A
// value whose first line is its last, followed by the zero a reader's value
// stream keeps after its bytes, is handed over in place.
template <typename Use>
bool withValueText(CInStream& in, String& error, Use use, int maxLength = CRWBase::kLineSize - 1) {
    if (typeid(in) == typeid(CRWValueStream)) {
        auto& value = static_cast<CRWValueStream&>(in);
        const unsigned char* data = value.getData();
        const int from = value.getPosition();
        const int rest = value.getSize() - from;
        if (data && value.isTerminated() && !std::memchr(data + from, '\n', static_cast<size_t>(rest)) &&
            !std::memchr(data + from, '\r', static_cast<size_t>(rest))) {
            value.setPosition(value.getSize());
            if (rest > maxLength) {
                error.printf("Input value is too long. %d characters allowed", maxLength);
                return false;
            }
            return use(reinterpret_cast<const char*>(data + from));
        }
    }
    char text[CRWBase::kLineSize + 1];
    return readValueText(in, text, maxLength, error) && use(text);
}

// Number parsers in the manner of the C library's scanning (leading white
// space skipped, text after the number ignored), but refusing what does not
// fit the destination instead of storing an undefined value.
bool parseInt(const char* text, int* value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// An optional sign and decimal digits whose magnitude fits 32 bits; a minus
// wraps, as the C library's "%u" does.
bool parseUnsigned(const char* text, unsigned int* value) {
    const char* p = skipSpace(text);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > UINT_MAX) return false;
    }
    *value = negative ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
    return true;
}

// Three numbers, each of the first two followed directly by a comma: the form
// of vectors and angles. Returns how many numbers were read (0 to 3); finite
// tells whether they were all finite.
int parseTriple(const char* text, float out[3], bool* finite) {
    *finite = true;
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char* e = nullptr;
        const float v = std::strtof(p, &e);
        if (e == p) return i;
        if (!std::isfinite(v)) *finite = false;
        out[i] = v;
        p = e;
        if (i < 2) {
            if (*p != ',') return i + 1;
            ++p;
        }
    }
    return 3;
}

// The value's first line as three numbers.
bool readTriple(CInStream& in, float v[3], bool* finite, String& error) {
    return withValueText(in, error, [&](const char* text) {
        if (parseTriple(text, v, finite) == 3) return true;
        error = "Failed to read from input stream";
        return false;
    });
}

// The conversions the owners of the types above the core registered.
SRWOwnedTypeText sOwnedTypes[eRWOwnedTypeCount];

// The names of the owned types, for the message of one nobody registered.
constexpr const char* kOwnedTypeNames[eRWOwnedTypeCount] = {
    "actor handle",           "event command", "event condition",   "model instance",
    "skinned model instance", "texture",       "key-framed colour",
};

bool readOwned(ERWOwnedType type, CInStream& in, void* value, String& error) {
    if (!sOwnedTypes[type].readText) {
        error.printf("No reader of %s fields is registered", kOwnedTypeNames[type]);
        return false;
    }
    return sOwnedTypes[type].readText(in, value, error);
}

bool writeOwned(ERWOwnedType type, COutStream& out, const void* value, String& error) {
    if (!sOwnedTypes[type].writeText) {
        error.printf("No writer of %s fields is registered", kOwnedTypeNames[type]);
        return false;
    }
    return sOwnedTypes[type].writeText(out, value, error);
}

// Whether a value holds the character as it is: not an escape, nor one of
// the characters a value must escape or cannot hold.
constexpr bool isPlainValueChar(unsigned char c) {
    return c != '\\' && c != '<' && c != '=' && c != '>' && c != '\t' && c != '\n' && c != '"';
}

// The bytes that end a run a one-line value can take as it stands: those that
// are not plain, and the CR, which a line read from the source drops.
constexpr std::array<bool, 256> makeValueStopTable() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = !isPlainValueChar(static_cast<unsigned char>(c)) || c == '\r';
    return t;
}
constexpr std::array<bool, 256> kValueStop = makeValueStopTable();

// The first byte in [from, limit) that kValueStop holds, or limit. Values are
// mostly long runs of plain text, so sixteen bytes are tested at a time where
// the compiler has vectors; bytes short of a block go one by one.
int findValueStop(const unsigned char* data, int from, int limit) {
#if defined(__GNUC__)
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    const auto splat = [](unsigned char c) {
        Bytes16 v;
        for (int i = 0; i < 16; ++i) v[i] = c;
        return v;
    };
    const Bytes16 backslash = splat('\\'), less = splat('<'), equals = splat('='), greater = splat('>'),
                  tab = splat('\t'), newline = splat('\n'), cr = splat('\r'), quote = splat('"');
    while (limit - from >= 16) {
        Bytes16 v;
        std::memcpy(&v, data + from, sizeof v);
        const auto hit = (v == backslash) | (v == less) | (v == equals) | (v == greater) | (v == tab) |
                         (v == newline) | (v == cr) | (v == quote);
        uint64_t halves[2];
        static_assert(sizeof hit == sizeof halves);
        std::memcpy(halves, &hit, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            // A hit is a byte of all ones: the first in memory is the lowest
            // of its half on a little-endian host, the highest on a big-endian one.
            const uint64_t half = halves[0] != 0 ? halves[0] : halves[1];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            const int inHalf = __builtin_ctzll(half) / 8;
#else
            const int inHalf = __builtin_clzll(half) / 8;
#endif
            return from + (halves[0] != 0 ? 0 : 8) + inHalf;
        }
        from += 16;
    }
#endif
    while (from < limit && !kValueStop[data[from]]) ++from;
    return from;
}

// The escape table of values: the character that stands after '\', or -1.
int unescape(int c) {
    switch (c) {
    case 't':
        return '\t';
    case '"':
    case '\\':
    case '/':
    case '<':
    case '>':
    case '=':
        return c;
    default:
        return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CRWBase

CRWBase::CRWBase() {
    std::memset(blockNames, 0, sizeof blockNames);
}

CRWBase::~CRWBase() = default;

bool CRWBase::isValidTag(const char* tag) {
    if (!tag) return false;
    const size_t n = std::strlen(tag);
    return n <= static_cast<size_t>(kMaxTagLength) && isValidTagSpan(tag, static_cast<int>(n));
}

char* CRWBase::formatFloat(char* buffer, float value, int decimals) {
    // The shortest-path formatter gives exactly what "%.*f" prints; what it
    // cannot (non-finite values, text past the buffer) goes through printf.
    const double d = static_cast<double>(value);
    const auto r = std::isfinite(d) && decimals >= 0
                       ? std::to_chars(buffer, buffer + 63, d, std::chars_format::fixed, decimals)
                       : std::to_chars_result{nullptr, std::errc::value_too_large};
    if (r.ec == std::errc())
        *r.ptr = 0;
    else
        std::snprintf(buffer, 64, "%.*f", decimals, d);
    // Trailing zeros go only from a fraction: with no decimals "100" stays.
    if (std::strchr(buffer, '.')) {
        int n = static_cast<int>(std::strlen(buffer));
        while (n > 1 && buffer[n - 1] == '0') buffer[--n] = 0;
        if (n > 1 && buffer[n - 1] == '.') buffer[--n] = 0;
    }
    if (std::strcmp(buffer, "-0") == 0) std::strcpy(buffer, "0");
    return buffer;
}

// --- typed readers -----------------------------------------------------------

bool CRWBase::readText_int(CInStream& in, int* value, String& error) {
    return withValueText(in, error, [&](const char* text) {
        if (parseInt(text, value)) return true;
        error = "Failed to parse input string";
        return false;
    });
}

bool CRWBase::readText_unsigned(CInStream& in, unsigned int* value, String& error) {
    return withValueText(in, error, [&](const char* text) {
        if (parseUnsigned(text, value)) return true;
        error = "Failed to parse input string";
        return false;
    });
}

bool CRWBase::readText_unsignedAsARGB(CInStream& in, unsigned int* value, String& error) {
    return withValueText(in, error, [&](const char* text) {
        // "0x" and then up to eight hexadecimal digits.
        const char* p = text;
        unsigned int v = 0;
        int digits = 0;
        if (p[0] == '0' && p[1] == 'x') {
            for (p += 2; digits < 8 && (gCharTypeTable[static_cast<unsigned char>(*p)] & kCharTypeHex); ++p) {
                const int c = gCharToUpperTable[static_cast<unsigned char>(*p)];
                v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
                ++digits;
            }
        }
        if (digits == 0) {
            error = "Failed to read from input stream";
            return false;
        }
        *value = v;
        return true;
    });
}

bool CRWBase::readText_float(CInStream& in, float* value, String& error) {
    return withValueText(in, error, [&](const char* text) {
        char* end = nullptr;
        const float v = std::strtof(text, &end);
        if (end == text) {
            error = "Failed to read from input stream";
            return false;
        }
        if (!std::isfinite(v)) {
            error = "Invalid float";
            return false;
        }
        *value = v;
        return true;
    });
}

bool CRWBase::readText_bool(CInStream& in, bool* value, String& error) {
    int v = 0;
    if (!readText_int(in, &v, error)) return false;
    *value = v != 0;
    return true;
}

bool CRWBase::readText_cstring(CInStream& in, char* buffer, int size, String& error) {
    const int limit = size - 1 < kLineSize - 1 ? size - 1 : kLineSize - 1;
    return withValueText(
        in, error, [&](const char* text) { return std::strcpy(buffer, text) != nullptr; }, limit);
}

bool CRWBase::readText_String(CInStream& in, String* value, String& error) {
    return withValueText(in, error, [&](const char* text) {
        *value = text;
        return true;
    });
}

bool CRWBase::readText_HActor(CInStream& in, CEntityHandle<CActor>* value, String& error) {
    return readOwned(eRWOwnedHActor, in, value, error);
}

bool CRWBase::readText_CVector(CInStream& in, CVector* value, String& error) {
    float v[3];
    bool finite = true;
    if (!readTriple(in, v, &finite, error)) return false;
    if (!finite) {
        error = "Invalid vector";
        return false;
    }
    *value = CVector(v[0], v[1], v[2]);
    return true;
}

bool CRWBase::readText_CEulerAngles(CInStream& in, CEulerAngles* value, String& error, bool wrap) {
    float v[3];
    bool finite = true;
    if (!readTriple(in, v, &finite, error)) return false;
    // Heading, pitch, bank in the text; pitch, heading, bank in memory.
    CEulerAngles angles(v[1] * kDegToRad, v[0] * kDegToRad, v[2] * kDegToRad);
    // Beyond a million radians the single-precision wrap no longer brings an
    // angle into range: such an angle is refused like a non-finite one.
    const auto usable = [](float a) { return std::isfinite(a) && std::fabs(a) <= kMaxTextAngle; };
    if (!finite || !usable(angles.pitch) || !usable(angles.heading) || !usable(angles.bank)) {
        error = "Invalid Euler Angles";
        return false;
    }
    *value = wrap ? wrapPi(angles) : angles;
    return true;
}

bool CRWBase::readText_CEventCommand(CInStream& in, CEventCommand* value, String& error) {
    return readOwned(eRWOwnedEventCommand, in, value, error);
}

bool CRWBase::readText_CEventCondition(CInStream& in, CEventCondition* value, String& error) {
    return readOwned(eRWOwnedEventCondition, in, value, error);
}

bool CRWBase::readText_CModelInstance(CInStream& in, CModelInstance* value, String& error) {
    return readOwned(eRWOwnedModelInstance, in, value, error);
}

bool CRWBase::readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& error) {
    return readOwned(eRWOwnedDFMInstance, in, value, error);
}

bool CRWBase::readText_textureStruct(CInStream& in, textureStruct* value, String& error) {
    return readOwned(eRWOwnedTexture, in, value, error);
}

bool CRWBase::readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error) {
    return readOwned(eRWOwnedKeyFramedARGB, in, value, error);
}

bool CRWBase::readValueLine(CInStream& in, String& error, bool (*use)(void* context, const char* text),
                            void* context) {
    return withValueText(in, error, [&](const char* text) { return use(context, text); });
}

void CRWBase::registerOwnedType(ERWOwnedType type, const SRWOwnedTypeText& text) {
    sOwnedTypes[type] = text;
}

// --- typed writers -----------------------------------------------------------

bool CRWBase::writeText_int(COutStream& out, const int* value, String& error) {
    return writeDecimal(out, *value);
}

bool CRWBase::writeText_unsigned(COutStream& out, const unsigned int* value, String& error) {
    return writeDecimal(out, *value);
}

bool CRWBase::writeText_float(COutStream& out, const float* value, String& error) {
    char text[64];
    float v = *value;
    if (!std::isfinite(v)) {
        error = "Invalid float - slammed to zero";
        v = 0.0f;
    }
    return writeText_cstring(out, formatFloat(text, v, 2), error);
}

bool CRWBase::writeText_bool(COutStream& out, const bool* value, String& error) {
    return writeDecimal(out, *value ? 1 : 0);
}

bool CRWBase::writeText_cstring(COutStream& out, const char* value, String& error) {
    if (!value) {
        error = "NULL string";
        return false;
    }
    const int n = static_cast<int>(std::strlen(value));
    return n == 0 || out.write(value, n) == n;
}

bool CRWBase::writeText_String(COutStream& out, const String* value, String& error) {
    return writeText_cstring(out, value->c_str(), error);
}

bool CRWBase::writeText_HActor(COutStream& out, const CEntityHandle<CActor>* value, String& error) {
    return writeOwned(eRWOwnedHActor, out, value, error);
}

bool CRWBase::writeText_CVector(COutStream& out, const CVector* value, String& error) {
    if (!std::isfinite(value->x) || !std::isfinite(value->y) || !std::isfinite(value->z)) {
        error = "Invalid vector - slammed to zero";
        return writeText_cstring(out, "0, 0, 0", error);
    }
    return writeTriple(out, value->x, value->y, value->z);
}

bool CRWBase::writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error) {
    const float heading = value->heading * kRadToDeg;
    const float pitch = value->pitch * kRadToDeg;
    const float bank = value->bank * kRadToDeg;
    if (!std::isfinite(heading) || !std::isfinite(pitch) || !std::isfinite(bank)) {
        error = "Invalid Euler Angles - slammed to zero";
        return writeText_cstring(out, "0, 0, 0", error);
    }
    return writeTriple(out, heading, pitch, bank);
}

bool CRWBase::writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error) {
    return writeOwned(eRWOwnedEventCommand, out, value, error);
}

bool CRWBase::writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error) {
    return writeOwned(eRWOwnedEventCondition, out, value, error);
}

bool CRWBase::writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error) {
    return writeOwned(eRWOwnedModelInstance, out, value, error);
}

bool CRWBase::writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& error) {
    return writeOwned(eRWOwnedDFMInstance, out, value, error);
}

bool CRWBase::writeText_textureStruct(COutStream& out, const textureStruct* value, String& error) {
    return writeOwned(eRWOwnedTexture, out, value, error);
}

bool CRWBase::writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& error) {
    return writeOwned(eRWOwnedKeyFramedARGB, out, value, error);
}

// ---------------------------------------------------------------------------
// CRWTag, CRWValueStream

bool CRWTag::operator==(const char* other) const {
    return other && __qel_stricmp(text, other) == 0;
}

int CRWValueStream::close() {
    terminated = false;
    return CInStreamMemory::close();
}

void CRWValueStream::openValue(const char* text, int length, bool terminatedByZero) {
    CInStreamMemory::open(text, length);
    terminated = terminatedByZero && getData();
}

// ---------------------------------------------------------------------------
// CReader

CReader::CReader(CInStream& source) : source(&source), memorySource(asMemoryStream(source)) {}

bool CReader::readyForItem(String& error) {
    if (failed) {
        error = "Please check for errors on previous calls";
        return false;
    }
    if (propertyOpen) {
        error = "Property stream already in use";
        return false;
    }
    return true;
}

int CReader::trimSpaces(char* text, int length) {
    if (length < 0) length = static_cast<int>(std::strlen(text));
    const char* start = text;
    const int n = trimView(start, length);
    if (start > text) std::memmove(text, start, static_cast<size_t>(n));
    text[n] = 0;
    return n;
}

int CReader::readHead(char* buffer, const char*& head, int& kind, String& error) {
    kind = eRWNothing;
    head = buffer;
    if (CInStreamMemory* memory = memorySource) {
        const unsigned char* data = memory->getData();
        if (!data) {
            error = "Stream is empty";
            return -1;
        }
        const int size = memory->getSize();
        int at = memory->getPosition();
        if (at >= size) {
            error = "End of file";
            return -1;
        }
        while (at < size && isWhite(data[at])) ++at;
        if (at == size) {
            memory->setPosition(at);
            error = "End of file";
            return -1;
        }
        // The head is left in place: up to its stop character, or to the end
        // of the data; a head with neither within a line's length is too long,
        // found when the character after the line's last one is taken.
        const int start = at;
        const int limit = size - start < kLineSize - 1 ? size : start + kLineSize - 1;
        while (at < limit && data[at] != '=' && data[at] != '>') ++at;
        if (at < limit) {
            ++at; // the stop character
        } else if (at < size) {
            memory->setPosition(at + 1);
            error.printf("Line too long. %d characters allowed.", kLineSize);
            kind = eRWTooLong;
            return -1;
        }
        memory->setPosition(at);
        head = reinterpret_cast<const char*>(data + start);
        return at - start;
    }

    const int atEnd = source->eof();
    if (atEnd < 0) {
        error = "Stream is empty";
        return -1;
    }
    if (atEnd > 0) {
        error = "End of file";
        return -1;
    }
    int c = source->peek();
    while (isWhite(c)) {
        source->getChar();
        c = source->peek();
    }
    if (c == kStreamEnd) {
        error = "End of file";
        return -1;
    }
    if (c < 0) {
        error = "Stream error";
        kind = eRWError;
        return -1;
    }
    int n = 0;
    for (;;) {
        c = source->getChar();
        if (c == kStreamEnd) break;
        if (c < 0) {
            error = "Stream error";
            kind = eRWError;
            return -1;
        }
        if (n == kLineSize - 1) {
            error.printf("Line too long. %d characters allowed.", kLineSize);
            kind = eRWTooLong;
            return -1;
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '=' || c == '>') break;
    }
    return n;
}

int CReader::readTag(String& tag, String& error) {
    CRWTag text;
    const int kind = readTag(text, error);
    tag = text.c_str();
    return kind;
}

int CReader::takePeeked(CRWTag& tag) {
    CInStreamMemory* memory = memorySource;
    if (!memory || peeked.from < 0 || memory->getPosition() != peeked.from ||
        memory->getData() != peeked.data || memory->getSize() != peeked.size)
        return 0;
    const size_t headLength = static_cast<size_t>(peeked.to - peeked.from);
    if (std::memcmp(peeked.data + peeked.from, peeked.head, headLength) != 0) return 0;
    std::memcpy(tag.text, peeked.tag.text, sizeof tag.text); // whole: cheaper than its length
    memory->setPosition(peeked.to);
    return peeked.kind;
}

int CReader::takeSimpleHead(CRWTag& tag) {
    CInStreamMemory* memory = memorySource;
    if (!memory) return 0;
    const unsigned char* data = memory->getData();
    const int size = memory->getSize();
    int at = memory->getPosition();
    if (!data || at >= size) return 0;
    while (at < size && isWhite(data[at])) ++at;
    // "tag =" or "tag=", "<name>" or "</name>": the name runs up to the stop
    // character, so its characters need no second look.
    int kind = eRWProperty;
    int start = at;
    if (at < size && data[at] == '<') {
        const bool end = at + 1 < size && data[at + 1] == '/';
        kind = end ? eRWBlockEnd : eRWBlockStart;
        start = at + (end ? 2 : 1);
    }
    const int limit = size - start < kMaxTagLength + 2 ? size : start + kMaxTagLength + 2;
    int stop = start;
    while (stop < limit && isTagChar(data[stop])) ++stop;
    const int length = stop - start;
    if (kind == eRWProperty) {
        if (stop < size && data[stop] == ' ') ++stop;
        if (stop >= size || data[stop] != '=' || length > kMaxTagLength) return 0;
    } else if (stop >= size || data[stop] != '>' || length > kMaxBlockNameLength) {
        return 0;
    }
    if (length == 0) return 0;
    std::memcpy(tag.text, data + start, static_cast<size_t>(length));
    tag.text[length] = 0;
    memory->setPosition(stop + 1);
    return kind;
}

int CReader::readTag(CRWTag& tag, String& error) {
    tag.text[0] = 0;
    if (!readyForItem(error)) return failed ? eRWError : eRWValueOpen;
    // What an item's head reads as depends on its bytes alone (and on whether
    // the data ends after them): a head peeked at before reads as it did.
    if (const int kind = takePeeked(tag)) return kind;
    if (const int kind = takeSimpleHead(tag)) return kind;
    char buffer[kLineSize];
    const char* head;
    int kind;
    int n = readHead(buffer, head, kind, error);
    if (n < 0) return kind;
    n = trimView(head, n);

    // A property's tag runs to the first space or '='; a block's name lies
    // between "<" or "</" (and any white space) and the next '/' or '>'.
    kind = eRWNothing;
    int start = 0;
    int end = 0;
    // The name stops at '>', at the other stop character (a block start's
    // '/'; a block end gives '>' again) or at a NUL byte.
    auto scanName = [&](int from, char stop) {
        while (from < n && isWhite(static_cast<unsigned char>(head[from]))) ++from;
        int to = from;
        while (to < n && head[to] != '>' && head[to] != stop && head[to] != 0) ++to;
        start = from;
        end = to;
        return to > from;
    };
    if (n == 0 || head[0] != '<') {
        start = 0;
        end = 0;
        while (end < n && head[end] != ' ' && head[end] != '=') ++end;
        if (end > 0) kind = eRWProperty;
    } else if (scanName(1, '/')) {
        kind = eRWBlockStart;
    } else if (n > 1 && head[1] == '/' && scanName(2, '>')) {
        kind = eRWBlockEnd;
    }
    if (kind == eRWNothing) {
        error.printf("No valid tag information found on the line (%.*s).", n, head);
        return eRWError;
    }
    const int length = end - start;
    if (!isValidTagSpan(head + start, length) || (kind != eRWProperty && length > kMaxBlockNameLength)) {
        error.printf("Invalid character in tag (%.*s).", length, head + start);
        return eRWError;
    }
    std::memcpy(tag.text, head + start, static_cast<size_t>(length));
    tag.text[length] = 0;
    return kind;
}

int CReader::peek(String& tag, String& error) {
    CRWTag text;
    const int kind = peek(text, error);
    tag = text.c_str();
    return kind;
}

int CReader::peek(CRWTag& tag, String& error) {
    if (memorySource && memorySource->getData()) {
        const int position = memorySource->getPosition();
        const int kind = readTag(tag, error);
        const int end = memorySource->getPosition();
        if (kind > 0 && end - position <= SPeekedItem::kMaxHead) {
            peeked.data = memorySource->getData();
            peeked.size = memorySource->getSize();
            peeked.from = position;
            peeked.to = end;
            peeked.kind = kind;
            std::memcpy(peeked.head, peeked.data + position, static_cast<size_t>(end - position));
            std::memcpy(peeked.tag.text, tag.text, sizeof tag.text);
        }
        memorySource->setPosition(position);
        return kind;
    }
    const int position = source->tell();
    if (position < 0) {
        tag.text[0] = 0;
        error = "Stream error";
        return eRWError;
    }
    const int kind = readTag(tag, error);
    source->seek(position, kSeekSet);
    return kind;
}

bool CReader::beginBlock(const char* name, String& error) {
    CRWTag tag;
    const int kind = readTag(tag, error);
    if (kind != eRWBlockStart) {
        // Errors of readTag keep their own message.
        if (kind > eRWNothing) error.printf("Expected block start but instead found '%s'", tag.c_str());
        return false;
    }
    if (depth >= kMaxDepth) {
        error = "Hierarchy is too deep. Please reconsider organization.";
        return false;
    }
    if (name && __qel_stricmp(tag, name) != 0)
        error.printf("Expected block '%s' but found block '%s'", name, tag.c_str());
    std::strcpy(blockNames[depth], tag);
    ++depth;
    return true;
}

bool CReader::endBlock(String& error) {
    if (!readyForItem(error)) return false;
    if (depth == 0) {
        error = "No block to close";
        return false;
    }
    CRWTag tag;
    for (;;) {
        const int kind = peek(tag, error);
        if (kind == eRWProperty) {
            if (!beginProperty(error) || !endProperty(error)) return false;
        } else if (kind == eRWBlockStart) {
            if (!skip(error)) return false;
        } else if (kind == eRWBlockEnd) {
            break;
        } else {
            return false;
        }
    }
    readTag(tag, error);
    --depth;
    std::memset(blockNames[depth], 0, sizeof blockNames[depth]);
    return true;
}

CInStream* CReader::beginProperty(String& error) {
    if (!readyForItem(error)) return nullptr;
    CRWTag tag;
    if (readTag(tag, error) != eRWProperty) {
        error = "Next thing is not a property";
        return nullptr;
    }
    FastString valueError;
    if (!readValue(valueError)) {
        error.printf("Failed to read value for tag \"%s\". %s", tag.c_str(), valueError.c_str());
        return nullptr;
    }
    propertyOpen = true;
    return &value;
}

bool CReader::endProperty(String& error) {
    if (failed) {
        error = "Please check for errors on previous calls";
        return false;
    }
    if (!propertyOpen) {
        error = "Wasn't reading a property";
        return false;
    }
    value.close();
    propertyOpen = false;
    return true;
}

bool CReader::readValue(String& error) {
    if (!readyForItem(error)) return false;
    const int atEnd = source->eof();
    if (atEnd != 0) {
        error = atEnd > 0 ? "End of file." : "Stream error";
        return false;
    }
    // White space before the value, line breaks included; after a '<' too.
    auto skipWhite = [&]() {
        int c;
        if (CInStreamMemory* memory = memorySource) {
            // The source is open here: eof answered 0.
            const unsigned char* data = memory->getData();
            const int size = memory->getSize();
            int at = memory->getPosition();
            while (at < size && isWhite(data[at])) ++at;
            memory->setPosition(at);
            c = at < size ? data[at] : kStreamEnd;
        } else {
            c = source->peek();
            while (isWhite(c)) {
                source->getChar();
                c = source->peek();
            }
        }
        if (c == kStreamEnd)
            error = "End of file.";
        else if (c < 0)
            error = "Stream error.";
        return c;
    };
    int c = skipWhite();
    if (c < 0) return false;
    const bool multiLine = c == '<';
    if (multiLine) {
        source->getChar();
        if (skipWhite() < 0) return false;
    }

    value.close(); // it may read from the buffer decoded into next
    decoded.clear();
    if (!multiLine && memorySource && takePlainLine()) {
        openDecodedValue();
        return true;
    }
    char line[kLineSize + 1];
    bool earlierLine = false;
    for (bool lastLine = false; !lastLine;) {
        // A line of a memory source is taken in place; one holding a CR (which
        // getLine drops) or from any other source is read into line.
        const char* text = line;
        int n = memorySource ? viewMemoryLine(*memorySource, text) : kNoView;
        if (n == kNoView) {
            text = line;
            n = getLineFrom(*source, line, sizeof line);
        }
        if (n == kStreamEnd) {
            // A multi-line value that never closes.
            error = "End of file.";
            return false;
        }
        if (n < 0) {
            error = "Stream error.";
            return false;
        }
        if (n > kLineSize - 1) {
            error.printf("Too may chars on a single line. %d chars allowed.", kLineSize);
            return false;
        }
        lastLine = !multiLine;
        if (multiLine && n > 0 && text[n - 1] == '>') {
            --n;
            lastLine = true;
        }
        n = trimView(text, n);
        if (n == 2 && text[0] == '"' && text[1] == '"') {
            if (earlierLine) decoded.putChar('\n');
            earlierLine = true;
            continue;
        }
        if (n > 1 && text[0] == '"' && text[n - 1] == '"') {
            ++text;
            n -= 2;
        }
        // The line break that joins this line to the one before; the last
        // line of a multi-line value follows its predecessor directly.
        if (n > 0 && earlierLine && !lastLine) decoded.putChar('\n');
        for (int i = 0; i < n;) {
            // Plain characters go over in runs.
            int end = i;
            while (end < n && isPlainValueChar(static_cast<unsigned char>(text[end]))) ++end;
            if (end > i) {
                decoded.write(text + i, end - i);
                i = end;
                continue;
            }
            int ch = static_cast<unsigned char>(text[i]);
            if (ch == '\\') {
                const int escaped = i + 1 < n ? static_cast<unsigned char>(text[++i]) : 0;
                ch = unescape(escaped);
                if (ch < 0) {
                    const char shown[2] = {static_cast<char>(escaped), 0}; // empty after a final '\\'
                    error.printf("Invalid escape character (%s).", shown);
                    return false;
                }
            } else {
                error = "Unexpected character in value";
                return false;
            }
            decoded.putChar(static_cast<unsigned char>(ch));
            ++i;
        }
        earlierLine = true;
    }
    openDecodedValue();
    return true;
}

bool CReader::takePlainLine() {
    // The value starts at a character that is not white space (readValue
    // skipped it), so the line is never empty; its end is trimmed as a line
    // read the general way is. A line too long for that way goes that way, to
    // fail with its message.
    const unsigned char* data = memorySource->getData();
    const int size = memorySource->getSize();
    const int from = memorySource->getPosition();
    const int limit = size - from < kLineSize ? size : from + kLineSize;
    const int stop = findValueStop(data, from, limit);
    if (stop == limit ? limit < size || stop - from > kLineSize - 1 : data[stop] != '\n') return false;
    int end = stop;
    while (end > from && isWhite(data[end - 1])) --end;
    decoded.write(data + from, end - from);
    memorySource->setPosition(stop < size ? stop + 1 : size);
    return true;
}

void CReader::openDecodedValue() {
    // A zero after the value lets the typed readers take its text in place;
    // should the buffer fail to take it, they copy the text out.
    const int length = decoded.getLength();
    const bool terminated = length == 0 || decoded.putChar(0) == 0;
    value.openValue(length > 0 ? decoded.getBuffer() : kEmptyValue, length, terminated);
}

bool CReader::expectPropertyTag(const char* tag, String& error) {
    CRWTag found;
    FastString tagError;
    if (readTag(found, tagError) != eRWProperty) {
        error.printf("Parse error. Next item is not a property. %s", tagError.c_str());
        return false;
    }
    if (tag && __qel_stricmp(found, tag) != 0) {
        error.printf("Tag mis-match, found (\"%s\"), expecting (\"%s\")", found.c_str(), tag);
        return false;
    }
    FastString valueError;
    if (!readValue(valueError)) {
        error.printf("Failed to parse the value. %s", valueError.c_str());
        return false;
    }
    return true;
}

bool CReader::read_int(const char* tag, int* v, String& error) {
    return expectPropertyTag(tag, error) && readText_int(value, v, error);
}

bool CReader::read_unsignedAsARGB(const char* tag, unsigned int* v, String& error) {
    return expectPropertyTag(tag, error) && readText_unsignedAsARGB(value, v, error);
}

bool CReader::read_float(const char* tag, float* v, String& error) {
    return expectPropertyTag(tag, error) && readText_float(value, v, error);
}

bool CReader::read_bool(const char* tag, bool* v, String& error) {
    return expectPropertyTag(tag, error) && readText_bool(value, v, error);
}

bool CReader::read_cstring(const char* tag, char* buffer, int size, String& error) {
    return expectPropertyTag(tag, error) && readText_cstring(value, buffer, size, error);
}

bool CReader::read_HActor(const char* tag, CEntityHandle<CActor>* v, String& error) {
    return expectPropertyTag(tag, error) && readText_HActor(value, v, error);
}

bool CReader::read_String(const char* tag, String* v, String& error) {
    return expectPropertyTag(tag, error) && readText_String(value, v, error);
}

bool CReader::read_CVector(const char* tag, CVector* v, String& error) {
    return expectPropertyTag(tag, error) && readText_CVector(value, v, error);
}

bool CReader::read_CEulerAngles(const char* tag, CEulerAngles* v, String& error, bool wrap) {
    return expectPropertyTag(tag, error) && readText_CEulerAngles(value, v, error, wrap);
}

bool CReader::read_CModelInstance(const char* tag, CModelInstance* v, String& error) {
    return expectPropertyTag(tag, error) && readText_CModelInstance(value, v, error);
}

bool CReader::read_CDFMInstance(const char* tag, CDeformableModelInstance* v, String& error) {
    return expectPropertyTag(tag, error) && readText_CDFMInstance(value, v, error);
}

bool CReader::read_textureStruct(const char* tag, textureStruct* v, String& error) {
    return expectPropertyTag(tag, error) && readText_textureStruct(value, v, error);
}

bool CReader::read_CKeyFramedARGB(const char* tag, CKeyFramedARGB* v, String& error) {
    return expectPropertyTag(tag, error) && readText_CKeyFramedARGB(value, v, error);
}

bool CReader::skip(String& error) {
    CRWTag tag;
    const int kind = peek(tag, error);
    if (kind == eRWProperty) return beginProperty(error) && endProperty(error);
    if (kind == eRWBlockStart) return beginBlock(nullptr, error) && endBlock(error);
    error = "Next item is neither a block start nor a property";
    return false;
}

bool CReader::jumpToBlock(const char* name, String& error) {
    CRWTag tag;
    for (;;) {
        const int kind = peek(tag, error);
        if (kind == eRWBlockEnd) {
            if (!endBlock(error)) return false;
        } else if (kind == eRWProperty) {
            if (!skip(error)) return false;
        } else if (kind == eRWBlockStart) {
            if (name && __qel_stricmp(tag, name) == 0) return beginBlock(name, error);
            if (!beginBlock(nullptr, error)) return false;
        } else {
            return false;
        }
    }
}

bool CReader::seek(int offset, int whence) {
    return source->seek(offset, whence) > 0;
}

int CReader::tell() {
    return source->tell();
}

// ---------------------------------------------------------------------------
// CWriter

CWriter::CWriter(COutStream& out) : out(&out) {}

const char* CWriter::getIndentString(String& text, int depth) {
    if (depth < 0) depth = 0;
    if (depth > kMaxDepth) depth = kMaxDepth;
    text = indent(depth);
    return text.c_str();
}

bool CWriter::fail(String& error, const char* message) {
    failed = true;
    error = message;
    return false;
}

bool CWriter::checkWrite(int result, String& error) {
    return result >= 0 || fail(error, "Failed to write to output stream");
}

bool CWriter::beginBlock(const char* name, String& error) {
    if (failed) {
        error = "The stream failed on previous call";
        return false;
    }
    if (!isValidTag(name) || std::strlen(name) > static_cast<size_t>(kMaxBlockNameLength)) {
        failed = true;
        error.printf("Invalid tag (%s).", name ? name : "");
        return false;
    }
    if (depth >= kMaxDepth) return fail(error, "Hierarchy is too deep. Please reconsider organization.");
    if (propertyOpen) return fail(error, "Previous property wasn't closed");
    char line[kMaxDepth + kMaxBlockNameLength + 4];
    char* p = put(put(line, indent(depth), static_cast<size_t>(depth)), "<", 1);
    p = put(put(p, name), ">\n", 2);
    if (!checkWrite(writeAll(*out, line, static_cast<size_t>(p - line)), error)) return false;
    std::strcpy(blockNames[depth], name);
    ++depth;
    return true;
}

bool CWriter::endBlock(String& error) {
    if (failed) {
        error = "The stream failed on previous call";
        return false;
    }
    if (depth == 0) return fail(error, "No block to close");
    // The innermost level is the open property's, not a block's.
    if (propertyOpen) return fail(error, "Previous property wasn't closed");
    --depth;
    char line[kMaxDepth + kMaxTagLength + 5];
    char* p = put(put(line, indent(depth), static_cast<size_t>(depth)), "</", 2);
    p = put(put(p, blockNames[depth]), ">\n", 2);
    const bool ok = checkWrite(writeAll(*out, line, static_cast<size_t>(p - line)), error);
    std::memset(blockNames[depth], 0, sizeof blockNames[depth]);
    return ok;
}

COutStream* CWriter::beginProperty(const char* tag, String& error) {
    if (failed) {
        error = "The stream failed on previous call";
        return nullptr;
    }
    if (depth >= kMaxDepth) {
        fail(error, "Hierarchy too deep. Please reconsider organization");
        return nullptr;
    }
    if (propertyOpen) {
        fail(error, "Please property was never closed");
        return nullptr;
    }
    if (!isValidTag(tag)) {
        failed = true;
        error.printf("Invalid tag (%s).", tag ? tag : "");
        return nullptr;
    }
    propertyOpen = true;
    std::strcpy(blockNames[depth], tag);
    ++depth;
    value.clear();
    return &value;
}

bool CWriter::endProperty(String& error) {
    if (failed) {
        error = "The stream failed on previous call";
        return false;
    }
    if (depth == 0) return fail(error, "No property to end");
    if (!propertyOpen) return fail(error, "Property was never started");
    --depth;
    propertyOpen = false;
    const char* tag = blockNames[depth];
    const char* text = value.getBuffer();
    const int length = value.getLength();

    const bool multiLine = length > 0 && std::memchr(text, '\n', static_cast<size_t>(length)) != nullptr;
    const char* lead = multiLine ? indent(depth + 1) : "";
    const int leadLength = multiLine ? depth + 1 : 0;

    // The whole property is composed and written at once. Each character
    // takes at most two bytes; each line adds its lead, two quotes and a LF.
    // Most properties fit the buffer on the stack.
    const size_t lines = multiLine ? static_cast<size_t>(length) + 1 : 1;
    const size_t room = static_cast<size_t>(depth) * 2 + kMaxTagLength + 8 + static_cast<size_t>(length) * 2 +
                        lines * (static_cast<size_t>(leadLength) + 3);
    char local[4096];
    char* const composed = room <= sizeof local ? local : new char[room];
    char* p = put(put(composed, indent(depth), static_cast<size_t>(depth)), tag);
    p = multiLine ? put(p, " = <\n", 5) : put(p, " = ", 3);
    bool ok = true;
    for (int i = 0; i <= length;) {
        char* const lineStart = p;
        p = put(p, lead, static_cast<size_t>(leadLength));
        // The encoded line goes one place on, leaving room for an opening quote.
        char* const open = p;
        char* q = open + 1;
        for (; i < length && text[i] != '\n'; ++i) {
            const char c = text[i];
            // Carriage returns are dropped: the reader drops them wherever they stand.
            if (c == '\r') continue;
            if (c == '<' || c == '=' || c == '>' || c == '\\' || c == '"') {
                *q++ = '\\';
                *q++ = c;
            } else if (c == '\t') {
                *q++ = '\\';
                *q++ = 't';
            } else {
                *q++ = c;
            }
        }
        ++i; // past the LF, or past the end
        const int n = static_cast<int>(q - (open + 1));
        // Quotes keep an empty line and white space at either end; in a
        // multi-line value they also keep a line ending in '>' from being
        // taken for the value's end.
        const bool quoted = n == 0 || isWhite(static_cast<unsigned char>(open[1])) ||
                            isWhite(static_cast<unsigned char>(q[-1])) || (multiLine && q[-1] == '>');
        if (quoted) {
            *open = '"';
            *q++ = '"';
        } else {
            std::memmove(open, open + 1, static_cast<size_t>(n));
            --q;
        }
        const int lineLength = static_cast<int>(q - open);
        if (leadLength + lineLength > kLineSize - 1) {
            // What came before this line is written, as it would have been line by line.
            ok = checkWrite(writeAll(*out, composed, static_cast<size_t>(lineStart - composed)), error);
            if (ok) {
                failed = true;
                error.printf("Value line too long. %d characters allowed.", kLineSize - 1 - leadLength);
                ok = false;
            }
            break;
        }
        p = q;
        *p++ = '\n';
    }
    if (ok) {
        if (multiLine) p = put(put(p, indent(depth), static_cast<size_t>(depth)), ">\n", 2);
        ok = checkWrite(writeAll(*out, composed, static_cast<size_t>(p - composed)), error);
    }
    if (composed != local) delete[] composed;
    std::memset(blockNames[depth], 0, sizeof blockNames[depth]);
    value.clear();
    return ok;
}

template <typename T>
bool CWriter::writeProperty(const char* tag, bool (*writeText)(COutStream&, const T*, String&), const T* v,
                            String& error) {
    COutStream* s = beginProperty(tag, error);
    if (!s) return false;
    const bool ok = writeText(*s, v, error);
    return endProperty(error) && ok;
}

bool CWriter::write_int(const char* tag, const int* v, String& error) {
    return writeProperty(tag, writeText_int, v, error);
}

bool CWriter::write_float(const char* tag, const float* v, String& error) {
    return writeProperty(tag, writeText_float, v, error);
}

bool CWriter::write_bool(const char* tag, const bool* v, String& error) {
    return writeProperty(tag, writeText_bool, v, error);
}

bool CWriter::write_HActor(const char* tag, const CEntityHandle<CActor>* v, String& error) {
    return writeProperty(tag, writeText_HActor, v, error);
}

bool CWriter::write_String(const char* tag, const String* v, String& error) {
    return writeProperty(tag, writeText_String, v, error);
}

bool CWriter::write_CVector(const char* tag, const CVector* v, String& error) {
    return writeProperty(tag, writeText_CVector, v, error);
}

bool CWriter::write_CEulerAngles(const char* tag, const CEulerAngles* v, String& error) {
    return writeProperty(tag, writeText_CEulerAngles, v, error);
}

bool CWriter::write_textureStruct(const char* tag, const textureStruct* v, String& error) {
    return writeProperty(tag, writeText_textureStruct, v, error);
}

// ---------------------------------------------------------------------------

bool loadTextIntoMemory(CInStream& in, CInStreamMemory& memory) {
    memory.close();
    const int start = in.tell();
    if (start < 0 || in.seek(0, kSeekEnd) <= 0) return false;
    const int size = in.tell() - start;
    if (size < 1 || in.seek(start, kSeekSet) <= 0) return false;
    char* block = static_cast<char*>(ourMalloc(size + 1));
    if (!block) GTFO("Out of memory");
    // A stream may deliver fewer bytes than its size says (a text stream that
    // joins line ends); what came is the text. A read that fails is no end:
    // the text would be cut short where the failure fell.
    int done = 0;
    int n = 0;
    while (done < size) {
        n = in.read(block + done, size - done);
        if (n <= 0) break;
        done += n;
    }
    if (done < 1 || n < kStreamEnd) {
        ourFree(block);
        return false;
    }
    block[done] = 0;
    memory.attach(block, done);
    return true;
}
