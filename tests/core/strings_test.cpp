// Strings and the C-string helpers: the character tables, comparisons with
// explicit signed bytes, search, wildcards, the name hash, trimming and escapes;
// the fast string pool with its counts, the dynamic kind, and their fatal errors.

#include <gtest/gtest.h>

#include "core/qelheap.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "sdk/os.h"
#include "tests/support/heap_support.h"

#include <cstring>
#include <string>

namespace core_strings_test {
namespace {

// --- character tables -------------------------------------------------------------

TEST(StringHelpersTest, CharacterTablesClassifyAsciiOnly) {
    // The character is an int from 0 to 255 because it serves as the table index; a signed char
    // would turn 0xE9 into a negative one.
    struct Case {
        int c;
        uint8_t bits;
    } cases[] = {
        {' ', kCharTypeSpace},
        {'\t', kCharTypeSpace | kCharTypeControl},
        {'\r', kCharTypeSpace | kCharTypeControl},
        {0x00, kCharTypeControl},
        {0x7F, kCharTypeControl},
        {'A', kCharTypeUpper | kCharTypeLetter | kCharTypeHex},
        {'G', kCharTypeUpper | kCharTypeLetter},
        {'f', kCharTypeLower | kCharTypeLetter | kCharTypeHex},
        {'z', kCharTypeLower | kCharTypeLetter},
        {'7', kCharTypeDigit | kCharTypeHex},
        {'!', kCharTypePunct},
        {'@', kCharTypePunct},
        {'_', kCharTypePunct},
        {'~', kCharTypePunct},
        {0x80, 0},
        {0xE9, 0},
    };
    // The whole bit set is compared, so a class too many fails as well as one missing.
    for (const Case& k : cases) EXPECT_EQ(gCharTypeTable[k.c], k.bits) << "character " << k.c;
    for (int c = 0; c < 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        // Upper and lower case lie 32 apart in ASCII. Bytes from 0x80 up have to map to themselves
        // in both tables.
        EXPECT_EQ(gCharToLowerTable[c], upper ? c + 32 : c);
        EXPECT_EQ(gCharToUpperTable[c], lower ? c - 32 : c);
    }
}

// --- comparison and search --------------------------------------------------------

TEST(StringHelpersTest, StricmpTakesMappedBytesAsSigned) {
    // The results are exactly -1, 0 or 1, not just a sign. Two null pointers give -1, so null
    // never counts as equal. Signed, 0xE9 is -23 and sorts before the terminating zero. '_' (95)
    // comes before "A" because the letter is compared as 'a' (97).
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABD", -1},
        {"TAG", "tag", 0},
        {"abc", "ab", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {nullptr, nullptr, -1},
        {nullptr, "a", -1},
        {"a", nullptr, 1},
        // Bytes above 0x7F are negative: they sort before the end of the text and before 'z'.
        {"a\xE9", "a", -1},
        {"\xE9", "z", -1},
        {"z", "\xC0", 1},
        // Case mapping before comparing: '_' (0x5F) lies between 'Z' and 'a'.
        {"_", "A", -1},
    };
    // The message substitutes a text for null, since streaming a null char pointer is not allowed.
    for (const Case& k : cases)
        EXPECT_EQ(__qel_stricmp(k.a, k.b), k.expected)
            << (k.a ? k.a : "(null)") << " vs " << (k.b ? k.b : "(null)");
}

TEST(StringHelpersTest, BoundedComparisons) {
    // The limit of 3 ends the comparison before 'X' meets 'Y'; with 4 the difference counts.
    EXPECT_EQ(__qel_strnicmp("abcX", "ABCY", 3), 0);
    EXPECT_EQ(__qel_strnicmp("abcX", "ABCY", 4), -1);
    // Both texts end before the limit of 10, and the comparison must stop at their zeros.
    EXPECT_EQ(__qel_strnicmp("ab", "AB", 10), 0);
    EXPECT_EQ(__qel_strnicmp("x", "y", 0), 0);
    EXPECT_EQ(__qel_strnicmp(nullptr, "y", 3), -1);

    // The fourth byte is the zero inside both texts; the fifth, 'x' against 'y', is reached just
    // with a count of 5.
    EXPECT_EQ(__qel_memicmp("AbC\0x", "aBc\0y", 4), 0);
    EXPECT_NE(__qel_memicmp("AbC\0x", "aBc\0y", 5), 0); // exactly n bytes: the zero does not stop it
    EXPECT_EQ(__qel_memicmp("a", "b", 0), 0);
    EXPECT_EQ(__qel_memicmp(nullptr, "b", 1), -1);
    EXPECT_EQ(__qel_memicmp("a", nullptr, 1), 1);
}

TEST(StringHelpersTest, StristrFindsWithoutCaseAndStaysInBounds) {
    const char* text = "Hello World";
    // The result points into the searched text, so the position can be checked as an offset: the
    // 'W' is at index 6.
    EXPECT_EQ(stristr(text, "WORLD"), text + 6);
    EXPECT_EQ(stristr(text, "o"), text + 4);
    EXPECT_EQ(stristr(text, "d"), text + 10); // the last possible position
    // An empty part is found at the very start, while a null part is not found at all.
    EXPECT_EQ(stristr(text, ""), text);
    // "World" matches the first five letters of the part, then the text ends; the comparison has
    // to stop there.
    EXPECT_EQ(stristr(text, "worlds"), nullptr);
    EXPECT_EQ(stristr(static_cast<const char*>(nullptr), "a"), nullptr);
    EXPECT_EQ(stristr(text, nullptr), nullptr);

    // A part longer than the text: null, with no scan past the text's end. The
    // text sits at the very end of its block so that a sanitizer build sees any
    // read beyond it.
    char* shortText = static_cast<char*>(ourMalloc(3));
    // The three bytes are 'a', 'b' and the zero, which leaves no spare byte in what was asked for.
    std::memcpy(shortText, "ab", 3);
    EXPECT_EQ(stristr(shortText, "abcdefgh"), nullptr);
    EXPECT_EQ(stristr(shortText, "AB"), shortText);
    ourFree(shortText);
}

TEST(StringHelpersTest, StruprUpperCasesAsciiInPlace) {
    // An array and not a pointer to a literal, because the function writes into its argument. The
    // byte 0xE9 is no ASCII letter and stays as it is.
    char text[] = "mixed Case \xE9!";
    EXPECT_EQ(__qel_strupr(text), text);
    EXPECT_STREQ(text, "MIXED CASE \xE9!");
    EXPECT_EQ(__qel_strupr(nullptr), nullptr);
}

// --- wildcards --------------------------------------------------------------------

TEST(StringHelpersTest, SimplePatternMatch) {
    // '?' needs exactly one character, so "a?c" rejects "ac". For "*b" on "abab" the star must not
    // settle for the first 'b': it has to try again and take "aba". A backslash in a pattern is an
    // ordinary character, not an escape.
    struct Case {
        const char* pattern;
        const char* text;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {"*.tex", "ROCK.TEX", false, true},
        {"*.tex", "ROCK.TEX", true, false},
        {"a?c", "ac", false, false},
        {"a?c", "aXc", true, true},
        {"*", "", false, true},
        {"", "", false, true},
        {"", "a", false, false},
        {"?", "", false, false},
        {"a*b*c", "aXXbYYc", true, true},
        {"a*b*c", "aXXbYY", true, false},
        {"*b", "abab", true, true},
        {"a*", "a", true, true},
        {"**x", "abcx", true, true},
        {"data\\*\\*.lvl", "DATA\\levels\\lake.LVL", false, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(simplePatternMatch(k.pattern, k.text, k.caseSensitive), k.expected)
            << k.pattern << " on " << k.text << (k.caseSensitive ? " (case)" : "");
}

// --- the name hash ----------------------------------------------------------------

// The hash written out independently: 64-bit wrap-around, modulo 0xFFFFFFFB.
uint32_t referenceHash(const char* text, int seed) {
    // The seed is widened with its sign: -1 becomes 64 one bits, not 0x00000000FFFFFFFF.
    uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(seed));
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        int c = (*p >= 'a' && *p <= 'z') ? *p - 32 : *p;
        // Turns the byte into its signed value: 0xE9 is 233 and becomes -23.
        if (c >= 128) c -= 256;
        // The sum and the product wrap at 64 bits before the modulo is taken. The remainder is
        // below 2^32, so the cast at the end loses nothing.
        h = ((h + static_cast<uint64_t>(static_cast<int64_t>(c))) * 314159821ull) % 4294967291ull;
    }
    return static_cast<uint32_t>(h);
}

TEST(StringHelpersTest, HashIgnoresCaseAndTakesSignedBytes) {
    // A fixed number pins the hash itself. The reference function alone would miss a mistake made
    // in both places.
    EXPECT_EQ(computeStringHashIgnoreCase("abc", 0), 2670266166u);
    EXPECT_EQ(computeStringHashIgnoreCase("ABC", 0), 2670266166u);
    EXPECT_EQ(computeStringHashIgnoreCase("aBc", 0), 2670266166u);
    // A null text returns the seed unchanged, as an empty one does, and a negative seed comes back
    // as its 32-bit pattern.
    EXPECT_EQ(computeStringHashIgnoreCase(nullptr, 1234), 1234u);
    EXPECT_EQ(computeStringHashIgnoreCase(nullptr, -5), static_cast<uint32_t>(-5));
    EXPECT_EQ(computeStringHashIgnoreCase("", 77), 77u);
    EXPECT_NE(computeStringHashIgnoreCase("abc", 1), 2670266166u); // the seed takes part

    // A negative seed is sign-extended, a byte above 0x7F subtracts.
    const struct {
        const char* text;
        int seed;
    } cases[] = {{"a", -1}, {"\xE9t\xE9", 0}, {"Lake\xFF", 99}, {"data\\world\\lake.pod", 0}};
    for (const auto& k : cases)
        EXPECT_EQ(computeStringHashIgnoreCase(k.text, k.seed), referenceHash(k.text, k.seed)) << k.text;
    // Random texts and seeds, every byte value included.
    uint32_t seed = 1;
    for (int n = 0; n < 2000; ++n) {
        char text[24];
        // Lengths run from 0 to 22, which leaves room for the zero in the 24 bytes.
        const int length = n % 23;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte modulo 255 lies in 0 to 254, so adding 1 gives 1 to 255. A zero would
            // end the text early.
            text[i] = static_cast<char>(1 + (seed >> 24) % 255);
        }
        text[length] = 0;
        // The conversion to int makes a seed with its top bit set negative, so both signs are
        // tried.
        const int hashSeed = static_cast<int>(seed ^ 0x9E3779B9u);
        ASSERT_EQ(computeStringHashIgnoreCase(text, hashSeed), referenceHash(text, hashSeed));
    }
    // With unsigned bytes the value would differ.
    EXPECT_NE(computeStringHashIgnoreCase("\xE9", 0), ((0xE9ull * 314159821ull) % 4294967291ull));
}

// --- trimming and escapes ---------------------------------------------------------

TEST(StringHelpersTest, TrimSkipCommentsAndEscapes) {
    struct Case {
        const char* in;
        const char* trimmed;
    } trims[] = {{"  \t hi there \n", "hi there"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\va b\f", "a b"}};
    // The texts are copied first because trimming writes into its argument.
    for (const Case& k : trims) {
        char buffer[64];
        std::strcpy(buffer, k.in);
        // The result is the start of the buffer even when blanks led the text, so the words must
        // have been moved to the front. A caller can go on using its own pointer.
        EXPECT_EQ(trimSpace(buffer), buffer);
        EXPECT_STREQ(buffer, k.trimmed);
    }
    // Here the text stays as it is: the result points past the leading white space, and the
    // trailing blank remains.
    EXPECT_STREQ(skipSpace(" \t\r\nword "), "word ");
    EXPECT_STREQ(skipSpace(""), "");

    char line[] = "value = 3 // the count // more";
    // The cut is made at the first "//". The blank before it stays, so a caller that wants it gone
    // has to trim afterwards.
    removeCPlusPlusComments(line);
    EXPECT_STREQ(line, "value = 3 ");
    char single[] = "a / b";
    removeCPlusPlusComments(single);
    EXPECT_STREQ(single, "a / b");

    // An unknown escape such as \q keeps its backslash, and so does one at the very end. Two
    // backslashes followed by 't' give one backslash and a 't': decoded output is not decoded
    // again.
    struct Escape {
        const char* in;
        const char* out;
    } escapes[] = {
        {"\\tx\\qy", "\tx\\qy"}, {"\\n\\\"\\'\\\\", "\n\"'\\"}, {"end\\", "end\\"}, {"\\\\t", "\\t"},
        {"plain", "plain"},
    };
    for (const Escape& k : escapes) {
        // Decoding happens in place, which works because an escape shrinks from two characters to
        // one.
        char buffer[64];
        std::strcpy(buffer, k.in);
        decodeEscapeSequences(buffer);
        EXPECT_STREQ(buffer, k.out) << k.in;
    }
}

TEST(StringHelpersTest, SprintfWrappersReturnTheLength) {
    char buffer[64];
    EXPECT_EQ(__qel_sprintf(buffer, "%s-%03d", "id", 7), 6);
    EXPECT_STREQ(buffer, "id-007");
}

// --- String, FastString, DynamicString --------------------------------------------

bool inPool(const char* text) {
    // The range includes the pool's first byte, where empty fast strings point, so those count as
    // pool text too.
    return text >= String::fastMemoryPool && text < String::fastMemoryPool + String::kFastPoolSize;
}

TEST(StringTest, EmptyStringsKeepTheirKind) {
    FastString fast;
    DynamicString dynamic;
    // An empty string needs no block: each kind points at an empty text of its own, and the
    // address tells the kinds apart.
    EXPECT_EQ(fast.c_str(), String::fastMemoryPool);
    EXPECT_EQ(dynamic.c_str(), String::dynamicEmptyString);
    EXPECT_STREQ(fast.c_str(), "");
    EXPECT_STREQ(dynamic.c_str(), "");

    // Assigning through the base class shows that the object decides where its text lives, not the
    // type of the reference.
    String& a = fast;
    String& b = dynamic;
    a = "text";
    b = "text";
    EXPECT_TRUE(inPool(fast.c_str()));
    EXPECT_TRUE(fast.isFast());
    EXPECT_FALSE(inPool(dynamic.c_str()));
    EXPECT_FALSE(dynamic.isFast());

    // This call clears the string, it does not ask whether it is empty. The kind has to survive,
    // so that the += below allocates in the right place.
    a.empty();
    b.empty();
    EXPECT_EQ(fast.c_str(), String::fastMemoryPool);
    EXPECT_EQ(dynamic.c_str(), String::dynamicEmptyString);
    a += "more";
    b += "more";
    EXPECT_TRUE(fast.isFast());
    EXPECT_FALSE(dynamic.isFast());
    EXPECT_TRUE(a == "MORE");
    EXPECT_TRUE(b == "MORE");
}

TEST(StringTest, ComparisonIgnoresCaseAndNull) {
    FastString tag("tag");
    EXPECT_TRUE(tag == "TAG");
    // Null equals no string, not even an empty one, as the last check of this test shows.
    EXPECT_FALSE(tag == nullptr);
    EXPECT_TRUE(tag != "tags");
    EXPECT_TRUE("Tag" == tag);
    DynamicString other("TaG");
    EXPECT_TRUE(tag == other);
    FastString empty;
    EXPECT_TRUE(empty == "");
    EXPECT_FALSE(empty == nullptr);
}

TEST(StringTest, PoolSharingAndReferenceCounts) {
    // The inner blocks end before the final check, so the strings have been destroyed by the time
    // the free bytes are compared with this value.
    const int freeBefore = String::getFastHeapFreeBytes();
    {
        FastString original("shared");
        const char* text = original.c_str();
        EXPECT_EQ(String::getFastRefCount(text), 1);
        // 11 bytes are needed, and rounding up to a multiple of 4 makes 12.
        EXPECT_EQ(String::getFastHeapFreeBytes(), freeBefore - 12); // 6 + 5 bytes, in 4-byte steps
        {
            FastString copy1(original);
            FastString copy2(copy1);
            // The cast selects the constructor that takes the base class, which has to share the
            // block just as the plain copy does.
            FastString copy3(static_cast<const String&>(copy2));
            EXPECT_EQ(copy3.c_str(), text);
            // The original and its three copies.
            EXPECT_EQ(String::getFastRefCount(text), 4);
        }
        EXPECT_EQ(String::getFastRefCount(text), 1);

        // Self-assignment in every form changes nothing.
        const auto& itself = original;
        // With one owner, releasing the old text before taking the new one would free the block
        // that is being assigned.
        original = itself;
        original = static_cast<const String&>(original);
        original = original.c_str();
        EXPECT_EQ(original.c_str(), text);
        EXPECT_EQ(String::getFastRefCount(text), 1);

        // Assigning another pool text shares it and releases the old one.
        FastString other("other");
        // "shared" loses its last owner here and its block goes back to the pool; "other" now has
        // two.
        original = other;
        EXPECT_EQ(original.c_str(), other.c_str());
        EXPECT_EQ(String::getFastRefCount(other.c_str()), 2);
    }
    EXPECT_EQ(String::getFastHeapFreeBytes(), freeBefore); // the last owner freed the block

    // A dynamic text is copied into the pool, not shared.
    DynamicString dynamic("heap text");
    FastString fromDynamic(dynamic);
    EXPECT_TRUE(inPool(fromDynamic.c_str()));
    EXPECT_STREQ(fromDynamic.c_str(), "heap text");
    // The braces keep this from being parsed as a function declaration. The empty dynamic text
    // must not be taken over by its address: the new string points at the pool's own empty text.
    FastString fromEmpty{DynamicString()};
    EXPECT_EQ(fromEmpty.c_str(), String::fastMemoryPool);
}

TEST(StringTest, AssignmentFromOwnTextIsSafe) {
    FastString fast("abcdef");
    // The source lies inside the string's own block, so it has to be read before that block is
    // released or overwritten.
    fast = fast.c_str() + 2;
    EXPECT_STREQ(fast.c_str(), "cdef");
    // The appended text is the string itself. Its four characters must still be intact when the
    // eight-character result is built.
    fast += fast.c_str();
    EXPECT_STREQ(fast.c_str(), "cdefcdef");

    DynamicString dynamic("abcdef");
    dynamic = dynamic.c_str() + 2;
    EXPECT_STREQ(dynamic.c_str(), "cdef");
    // Starts at the second character, so "def" is appended to "cdef".
    dynamic += dynamic.c_str() + 1;
    EXPECT_STREQ(dynamic.c_str(), "cdefdef");
}

TEST(StringTest, FastStringReusesAnUnsharedBlockOfTheSameSize) {
    const int freeBefore = String::getFastHeapFreeBytes();
    {
        FastString s("section"); // 7 + 5 bytes: a 12-byte block
        const char* block = s.c_str();
        // 11 bytes round up to 12, and the block has one owner, so it is overwritten in place and
        // the free bytes do not change.
        s = "orient"; // 6 + 5 bytes round up to the same size
        EXPECT_EQ(s.c_str(), block);
        EXPECT_STREQ(s.c_str(), "orient");
        EXPECT_EQ(String::getFastRefCount(block), 1);
        EXPECT_EQ(String::getFastHeapFreeBytes(), freeBefore - 12);

        // A shared block keeps its text for the other owner.
        FastString other(s);
        // Same size again, but now with two owners. Writing in place would change the text of
        // other, so s moves to a new block and the old count falls to 1.
        s = "shared";
        EXPECT_NE(s.c_str(), block);
        EXPECT_STREQ(s.c_str(), "shared");
        EXPECT_STREQ(other.c_str(), "orient");
        EXPECT_EQ(String::getFastRefCount(block), 1);

        // A text that needs a smaller or a larger block gets one of its size.
        other = "pos";
        EXPECT_STREQ(other.c_str(), "pos");
        EXPECT_EQ(String::getFastHeapFreeBytes(), freeBefore - 12 - 8);
        // 13 + 5 = 18 bytes, rounded up to 20.
        other = "processRadius";
        EXPECT_STREQ(other.c_str(), "processRadius");
        EXPECT_EQ(String::getFastHeapFreeBytes(), freeBefore - 12 - 20);
    }
    EXPECT_EQ(String::getFastHeapFreeBytes(), freeBefore);
}

TEST(StringTest, DynamicStringReusesBlockOfSameLength) {
    DynamicString s("abc");
    const char* block = s.c_str();
    // Three characters replace three, so the block is kept and no allocation is made.
    s = "xyz";
    EXPECT_EQ(s.c_str(), block);
    EXPECT_STREQ(s.c_str(), "xyz");
    s = "wxyz";
    EXPECT_NE(s.c_str(), block);
    EXPECT_STREQ(s.c_str(), "wxyz");
    // Empty and null texts both let the block go and return to the shared empty text.
    s = "";
    EXPECT_EQ(s.c_str(), String::dynamicEmptyString);
    s = nullptr;
    EXPECT_EQ(s.c_str(), String::dynamicEmptyString);

    DynamicString copy(s);
    copy = "copied";
    // Dynamic text has no shared ownership as the pool has, so a copy needs a block of its own.
    DynamicString second(copy);
    EXPECT_NE(second.c_str(), copy.c_str()); // each owns its block
    EXPECT_TRUE(second == "COPIED");
}

TEST(StringTest, ConcatenationBuildsFastStrings) {
    FastString ab("ab");
    DynamicString cd("cd");
    FastString empty;

    // The result of + is a pool string whatever the operands are, even when one of them is
    // dynamic.
    FastString joined = ab + "cd";
    EXPECT_STREQ(joined.c_str(), "abcd");
    EXPECT_TRUE(joined.isFast());

    FastString fromDynamic = cd + ab;
    EXPECT_STREQ(fromDynamic.c_str(), "cdab");
    EXPECT_TRUE(fromDynamic.isFast());

    FastString left = "xy" + cd;
    EXPECT_STREQ(left.c_str(), "xycd");
    EXPECT_TRUE(left.isFast());

    // An empty operand gives a string of the other one; a pool text is shared.
    FastString same = ab + "";
    EXPECT_EQ(same.c_str(), ab.c_str());
    // "solo" lies outside the pool and cannot be shared, so it is copied into it.
    FastString fromC = empty + "solo";
    EXPECT_STREQ(fromC.c_str(), "solo");
    FastString fromLeft = "" + ab;
    EXPECT_EQ(fromLeft.c_str(), ab.c_str());
    // A null operand counts as empty, and two empty operands give the pool's empty text.
    FastString bothEmpty = empty + static_cast<const char*>(nullptr);
    EXPECT_EQ(bothEmpty.c_str(), String::fastMemoryPool);
}

TEST(StringTest, Substring) {
    // A negative start is moved to 0 without shortening the count, so (-3, 2) gives "ab". A count
    // past the end is cut, (4, 10) to "ef", and a start past the end or a count below 1 gives an
    // empty string.
    const FastString s("abcdef");
    struct Case {
        int start;
        int count;
        const char* expected;
    } cases[] = {{-3, 2, "ab"}, {4, 10, "ef"}, {9, 1, ""}, {0, 6, "abcdef"},
                 {2, 0, ""},    {2, -1, ""},   {5, 1, "f"}};
    for (const Case& k : cases) {
        FastString part = s.substring(k.start, k.count);
        EXPECT_STREQ(part.c_str(), k.expected) << k.start << ", " << k.count;
        EXPECT_TRUE(part.isFast());
    }
    EXPECT_EQ(s.substring(9, 1).c_str(), String::fastMemoryPool);
}

TEST(StringTest, PrintfKeepsKindAndReturnsLength) {
    FastString fast;
    DynamicString dynamic;
    EXPECT_EQ(fast.printf("%s=%d", "x", 42), 4);
    // The width of 5 includes the point, so 2.5 is padded to "002.5".
    EXPECT_EQ(dynamic.printf("%05.1f", 2.5), 5);
    EXPECT_STREQ(fast.c_str(), "x=42");
    EXPECT_STREQ(dynamic.c_str(), "002.5");
    EXPECT_TRUE(fast.isFast());
    EXPECT_FALSE(dynamic.isFast());

    // The longest result that fits the work buffer, and a format reading its own text.
    std::string longest(String::kFormatBufferSize - 1, 'q');
    EXPECT_EQ(dynamic.printf("%s", longest.c_str()), String::kFormatBufferSize - 1);
    EXPECT_EQ(std::strlen(dynamic.c_str()), longest.size());
    // The argument is the string's own text, so the result has to be complete before the old text
    // is replaced.
    fast.printf("[%s]", fast.c_str());
    EXPECT_STREQ(fast.c_str(), "[x=42]");

    FastStringf formatted("%s_%02d", "level", 3);
    EXPECT_STREQ(formatted.c_str(), "level_03");
    EXPECT_TRUE(formatted.isFast());
}

// --- reading zero-terminated strings ----------------------------------------------

TEST(StringTest, ReadBinaryReadsWholeTextsAndSkipsPadding) {
    // Alignment 0 stops right after the zero. A positive value is the size of a fixed field: 64 -
    // 11 = 53 bytes are skipped. A negative one rounds the position up to a multiple: 601 becomes
    // 604 with -4.
    const std::string ten = "0123456789";
    struct Case {
        std::string text;
        int alignment;
        int expectedPosition; // where the stream stands afterwards
    } cases[] = {
        {ten, 0, 11},
        {ten, 64, 64},  // 53 bytes skipped after the zero
        {ten, -4, 12},  // 1 byte skipped
        {"abc", -4, 4}, // already a multiple
        {ten, 11, 11},  // exactly fills its field
        {std::string(600, 'L'), -4, 604},
        {"", -8, 8},
    };
    for (const Case& k : cases) {
        std::string bytes = k.text;
        bytes.push_back('\0');
        // The filler is not zero, so reading past the end of the text would show up in the string.
        // 100 bytes cover the longest skip, 53.
        bytes.append(100, '\x7F');
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        // Starting from a text shows that reading replaces it, even with an empty one.
        FastString s("old");
        s.readBinary(in, k.alignment);
        EXPECT_EQ(std::string(s.c_str()), k.text);
        EXPECT_EQ(in.tell(), k.expectedPosition) << k.text.size() << " chars, alignment " << k.alignment;
        EXPECT_TRUE(s.isFast());
    }

    // The end of the data ends the string too.
    CInStreamMemory truncated("tail", 4);
    FastString tail;
    tail.readBinary(truncated, 0);
    EXPECT_STREQ(tail.c_str(), "tail");

    // The rest of the array is zero-filled. The text and its zero take 8 bytes, and the other 8
    // are skipped to reach 16.
    const char field[16] = "dynamic";
    CInStreamMemory in(field, sizeof(field));
    DynamicString dynamic;
    dynamic.readBinary(in, 16);
    EXPECT_STREQ(dynamic.c_str(), "dynamic");
    EXPECT_FALSE(dynamic.isFast());
    EXPECT_EQ(in.tell(), 16);
}

TEST(StringDeathTest, StringLongerThanItsFieldIsFatal) {
    const char bytes[] = "longer than eight";
    // 17 characters and a zero make 18 bytes, too many for a field of 8. The reader stops the
    // program instead of cutting the text.
    CInStreamMemory in(bytes, sizeof(bytes));
    FastString s;
    EXPECT_EXIT(s.readBinary(in, 8), testing::ExitedWithCode(70), "Msg: FastString - Alignment error");
}

TEST(StringDeathTest, FormattingPastTheWorkBufferIsFatal) {
    // Padding to the full buffer size leaves no byte for the zero, one character more than the
    // longest result that still works.
    EXPECT_EXIT(
        {
            FastString s;
            s.printf("%*s", String::kFormatBufferSize, "x");
        },
        testing::ExitedWithCode(70), "Msg: FastString::vsprintf - string buffer overrun");
}

TEST(StringDeathTest, FullPoolIsFatal) {
    // The strings are never deleted, so the pool runs out; this happens in the child process of
    // the death test and leaves the pool of the other tests alone. The message names the 1000 + 5
    // bytes asked for, before rounding.
    EXPECT_EXIT(
        {
            std::string text(1000, 'p');
            for (int i = 0;; ++i) {
                text[0] = static_cast<char>('a' + i % 26);
                new FastString(text.c_str()); // kept alive until the pool is full
            }
        },
        testing::ExitedWithCode(70), "Msg: Unable to allocate 1005 bytes.  String heap full");
}

TEST(StringDeathTest, ExhaustedHeapInDynamicStringIsFatal) {
    // The heap is used up inside the statement, so just the child process is left without memory.
    // The 4 bytes are "abc" and its zero.
    EXPECT_EXIT(
        {
            testsupport::exhaustMem1Heap();
            DynamicString s("abc");
        },
        testing::ExitedWithCode(70), "Msg: String::allocDynamic - out of memory for 4 bytes");
}

// A thread other than the main one that builds a pool string.
void* buildFastStringOffMainThread(void*) {
    // Building the string is enough to trigger the check, so the return below is not reached in
    // the test.
    FastString s("loading screen text");
    return nullptr;
}

TEST(StringDeathTest, PoolUsedOffTheMainThreadIsFatal) {
    // The first string has to be made before the thread starts, so that the pool belongs to the
    // main thread. OSCreateThread is given the end of the stack array, since the stack grows
    // downwards, and the thread does not run until it is resumed. Joining keeps the statement from
    // finishing before the thread has hit the error.
    EXPECT_EXIT(
        {
            FastString first("made on the main thread"); // sets the pool up here
            alignas(16) static uint8_t stack[64 * 1024];
            static OSThread thread;
            OSCreateThread(&thread, buildFastStringOffMainThread, nullptr, stack + sizeof(stack),
                           sizeof(stack), 15, 0);
            OSResumeThread(&thread);
            OSJoinThread(&thread, nullptr);
        },
        testing::ExitedWithCode(70), "Msg: FastString - the string pool belongs to the main thread");
}

} // namespace
} // namespace core_strings_test
