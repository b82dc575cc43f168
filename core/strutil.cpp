// The C-string helpers: comparison and search without regard to case, wildcard
// matching, the name hash, trimming, escapes and the formatting wrappers.

#include "core/strutil.h"

#include <cstdio>
#include <cstring>

namespace {

// A character through the lower-case table, as the signed byte the ordering uses.
inline int lowerSigned(char c) {
    // Table values from 0x80 up turn negative and so sort before ASCII, even before the
    // terminator.
    return static_cast<int8_t>(gCharToLowerTable[static_cast<uint8_t>(c)]);
}

// x modulo 2^32 - 5 without a division: 2^32 is 5 modulo it, so the high half
// folds down as high * 5. Two folds leave less than twice the modulus.
inline uint64_t moduloHashPrime(uint64_t x) {
    constexpr uint64_t kModulus = 4294967291u; // 0xFFFFFFFB, the largest prime below 2^32
    // The first fold leaves at most 6 * (2^32 - 1), so the second adds no more than 25 to the low
    // half and one subtraction finishes the job. For example, 2^32 + 7 folds to 5 + 7 = 12.
    x = (x >> 32) * 5 + (x & 0xFFFFFFFFu);
    x = (x >> 32) * 5 + (x & 0xFFFFFFFFu);
    return x >= kModulus ? x - kModulus : x;
}

inline bool isSpaceChar(char c) {
    // The unsigned cast keeps the index from going negative where char is signed.
    return (gCharTypeTable[static_cast<uint8_t>(c)] & kCharTypeSpace) != 0;
}

} // namespace

int __qel_stricmp(const char* a, const char* b) {
    // A null sorts before any string. Two nulls also give -1, so they do not compare as equal.
    if (!a) return -1;
    if (!b) return 1;
    for (;; ++a, ++b) {
        const int ca = lowerSigned(*a);
        const int cb = lowerSigned(*b);
        if (ca != cb) return ca > cb ? 1 : -1;
        // Both characters are equal here, so one zero means both strings have ended.
        if (ca == 0) return 0;
    }
}

int __qel_strnicmp(const char* a, const char* b, int n) {
    if (!a) return -1;
    if (!b) return 1;
    for (int i = 0; i < n; ++i) {
        const int ca = lowerSigned(a[i]);
        const int cb = lowerSigned(b[i]);
        if (ca != cb) return ca > cb ? 1 : -1;
        if (ca == 0) return 0;
    }
    // Also the answer for n of 0 or less, when neither pointer is null.
    return 0;
}

int __qel_memicmp(const void* a, const void* b, int n) {
    if (!a) return -1;
    if (!b) return 1;
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    // A zero byte does not end the comparison, so both blocks must hold n readable bytes.
    for (int i = 0; i < n; ++i) {
        const int ca = lowerSigned(pa[i]);
        const int cb = lowerSigned(pb[i]);
        if (ca != cb) return ca > cb ? 1 : -1;
    }
    return 0;
}

const char* stristr(const char* text, const char* part) {
    if (!text || !part) return nullptr;
    if (!*part) return text;
    const size_t textLength = std::strlen(text);
    const size_t partLength = std::strlen(part);
    // Keeps the unsigned subtraction below from wrapping round. A part of 3 in a text of 5 is
    // tried at 0, 1 and 2, never reading past the end.
    if (partLength > textLength) return nullptr;
    for (size_t i = 0; i <= textLength - partLength; ++i)
        if (__qel_memicmp(text + i, part, static_cast<int>(partLength)) == 0) return text + i;
    return nullptr;
}

char* stristr(char* text, const char* part) {
    return const_cast<char*>(stristr(static_cast<const char*>(text), part));
}

char* __qel_strupr(char* text) {
    if (!text) return nullptr;
    for (char* p = text; *p; ++p) *p = static_cast<char>(gCharToUpperTable[static_cast<uint8_t>(*p)]);
    return text;
}

bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive) {
    for (;; ++pattern, ++text) {
        const char p = *pattern;
        // The pattern must cover the whole text, not just its beginning.
        if (p == 0) return *text == 0;
        if (p == '*') {
            // The rest of the pattern against every remaining tail, the empty one included.
            for (const char* t = text;; ++t) {
                // For "a*c" against "abbc" the rest "c" is tried on "bbc", "bc" and then "c",
                // which matches.
                if (simplePatternMatch(pattern + 1, t, caseSensitive)) return true;
                if (*t == 0) return false;
            }
        }
        // Comes before the test for '?', which therefore needs a real character: "a?" does not
        // match "a".
        if (*text == 0) return false;
        if (p == '?') continue;
        if (caseSensitive ? p != *text
                          : gCharToLowerTable[static_cast<uint8_t>(p)] !=
                                gCharToLowerTable[static_cast<uint8_t>(*text)])
            return false;
    }
}

uint32_t computeStringHashIgnoreCase(const char* text, int seed) {
    if (!text) return static_cast<uint32_t>(seed);
    constexpr uint64_t kMultiplier = 314159821u;
    // Sign-extended, so a negative seed enters as a value near 2^64. An empty text returns the
    // seed unchanged.
    uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(seed));
    for (const char* p = text; *p; ++p) {
        // The upper-cased character as a signed byte, sign-extended: bytes above
        // 0x7F subtract.
        const int64_t c = static_cast<int8_t>(gCharToUpperTable[static_cast<uint8_t>(*p)]);
        // A negative c can take a small h below zero; the sum and product then wrap modulo 2^64
        // before the reduction. That wrap is part of the hash value, so other integer widths would
        // give different hashes.
        h = moduloHashPrime((h + static_cast<uint64_t>(c)) * kMultiplier);
    }
    return static_cast<uint32_t>(h);
}

char* trimSpace(char* text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    while (length > 0 && isSpaceChar(text[length - 1])) --length;
    // The end is cut first, so text of nothing but spaces is already empty when the leading spaces
    // are counted.
    text[length] = 0;
    size_t start = 0;
    while (start < length && isSpaceChar(text[start])) ++start;
    // The extra byte is the terminator. "  ab " is cut to length 4, start is 2, and 3 bytes move
    // down.
    if (start > 0) std::memmove(text, text + start, length - start + 1);
    return text;
}

const char* skipSpace(const char* text) {
    while (isSpaceChar(*text)) ++text;
    return text;
}

char* skipSpace(char* text) {
    return const_cast<char*>(skipSpace(static_cast<const char*>(text)));
}

char* removeCPlusPlusComments(char* text) {
    // The first "//" ends the text, even between quotation marks.
    if (char* comment = std::strstr(text, "//")) *comment = 0;
    return text;
}

char* decodeEscapeSequences(char* text) {
    // Decoding in place works because each escape pair writes no more than the two characters it
    // reads, so out never overtakes in.
    char* out = text;
    for (const char* in = text; *in; ++in) {
        // A backslash that ends the text has nothing to escape and is copied as it is.
        if (*in != '\\' || in[1] == 0) {
            *out++ = *in;
            continue;
        }
        char decoded;
        switch (in[1]) {
        case 't':
            decoded = '\t';
            break;
        case 'n':
            decoded = '\n';
            break;
        case '"':
            decoded = '"';
            break;
        case '\'':
            decoded = '\'';
            break;
        case '\\':
            decoded = '\\';
            break;
        default:
            // Unknown: the backslash stays together with the character after it.
            *out++ = in[0];
            *out++ = in[1];
            ++in;
            continue;
        }
        *out++ = decoded;
        // Skips the second character of the pair, so it cannot start another escape: two
        // backslashes and an n become one backslash and an n, not a newline.
        ++in;
    }
    *out = 0;
    return text;
}

int __qel_vsprintf(char* buffer, const char* format, va_list args) {
    // No length is passed, so the buffer must have room for the whole result and its terminator.
    return std::vsprintf(buffer, format, args);
}

int __qel_sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = std::vsprintf(buffer, format, args);
    va_end(args);
    return result;
}
