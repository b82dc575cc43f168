// The C-string helpers every subsystem uses: the character tables, comparison
// and search without regard to case, wildcard matching, the name hash, trimming,
// escapes and the formatting wrappers. None of them allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Class bits of gCharTypeTable.
constexpr uint8_t kCharTypeSpace = 0x01;   // space and 0x09 to 0x0D
constexpr uint8_t kCharTypeUpper = 0x02;   // A-Z
constexpr uint8_t kCharTypeLower = 0x04;   // a-z
constexpr uint8_t kCharTypeLetter = 0x08;  // A-Z, a-z
constexpr uint8_t kCharTypeDigit = 0x10;   // 0-9
constexpr uint8_t kCharTypeHex = 0x20;     // 0-9, A-F, a-f
constexpr uint8_t kCharTypePunct = 0x40;   // the printable ASCII that is neither letter, digit nor space
constexpr uint8_t kCharTypeControl = 0x80; // 0x00 to 0x1F and 0x7F

namespace strutil_tables {

constexpr std::array<uint8_t, 256> makeCharTypeTable() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        uint8_t bits = 0;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) bits |= kCharTypeSpace;
        if (c >= 'A' && c <= 'Z') bits |= kCharTypeUpper | kCharTypeLetter;
        if (c >= 'a' && c <= 'z') bits |= kCharTypeLower | kCharTypeLetter;
        if (c >= '0' && c <= '9') bits |= kCharTypeDigit | kCharTypeHex;
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= kCharTypeHex;
        if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
            (c >= 0x7B && c <= 0x7E))
            bits |= kCharTypePunct;
        if (c <= 0x1F || c == 0x7F) bits |= kCharTypeControl;
        t[c] = bits;
    }
    return t;
}

constexpr std::array<uint8_t, 256> makeCaseTable(bool toLower) {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        int m = c;
        if (toLower && c >= 'A' && c <= 'Z') m = c + ('a' - 'A');
        if (!toLower && c >= 'a' && c <= 'z') m = c - ('a' - 'A');
        t[c] = static_cast<uint8_t>(m);
    }
    return t;
}

} // namespace strutil_tables

// The tables, indexed by the character as an unsigned byte. Bytes 0x80 to 0xFF
// have no class and map to themselves.
inline constexpr std::array<uint8_t, 256> gCharTypeTable = strutil_tables::makeCharTypeTable();
inline constexpr std::array<uint8_t, 256> gCharToLowerTable = strutil_tables::makeCaseTable(true);
inline constexpr std::array<uint8_t, 256> gCharToUpperTable = strutil_tables::makeCaseTable(false);

// Compares through gCharToLowerTable, the mapped values taken as signed bytes:
// 1, -1 or 0. A null a gives -1 (even with a null b), a null b gives 1.
int __qel_stricmp(const char* a, const char* b);
// The same over at most n characters; n below 1 gives 0.
int __qel_strnicmp(const char* a, const char* b, int n);
// Compares exactly n bytes through the lower-case table: 0 when they match.
// A null a gives -1, a null b 1, n below 1 gives 0.
int __qel_memicmp(const void* a, const void* b, int n);

// The first occurrence of part in text without regard to case, or null; text
// itself for an empty part, null for a null argument or a part longer than text.
const char* stristr(const char* text, const char* part);
char* stristr(char* text, const char* part);

// Upper-cases in place; null is ignored.
char* __qel_strupr(char* text);

// Wildcard match: '*' matches any run (also empty), '?' any one character.
bool simplePatternMatch(const char* pattern, const char* text, bool caseSensitive);

// The case-insensitive name hash of the archives and registries; a null text
// gives the seed.
uint32_t computeStringHashIgnoreCase(const char* text, int seed);

// Removes trailing, then leading white space, moving the rest to the start.
char* trimSpace(char* text);
// The first character that is not white space.
const char* skipSpace(const char* text);
char* skipSpace(char* text);
// Cuts the text at its first "//".
char* removeCPlusPlusComments(char* text);
// Replaces \t, \n, \", \' and \\ in place; any other backslash stays with the
// character after it.
char* decodeEscapeSequences(char* text);

// The C library's vsprintf and sprintf: the caller's buffer must be large enough.
int __qel_vsprintf(char* buffer, const char* format, va_list args);
int __qel_sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies text into a fixed field, cut to fit and always terminated.
template <size_t N>
void copyCut(char (&field)[N], const char* text) {
    static_assert(N > 0);
    const size_t n = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}
