// The engine's text type. A String is one 32-bit text address, compared without
// regard to case; a FastString shares its text in the fast string pool by
// reference count, a DynamicString owns a block of the MEM1 heap.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/addr32.h"

class CInStream;
class FastString;

// The text lies in one of four places: the fast empty string (the pool's first
// 4 bytes, always zero), a pool block (a 32-bit reference count, then the
// characters), the dynamic empty string, or a MEM1 block of its own. Its place
// decides its kind; a String never changes kind. Scripts hold strings by value,
// so the layout is exactly one 32-bit address. Strings are moved between
// container slots by plain byte copy.
//
// A text address of 0 (script memory that was zeroed) counts as a fast string
// without text: it compares equal only to null and is replaced on assignment.
class String {
public:
    static constexpr int kFastPoolSize = 65536;
    static constexpr int kFastPoolMaxBlocks = 2048;
    static constexpr int kFormatBufferSize = 4096; // printf's work buffer

    alignas(16) static char fastMemoryPool[kFastPoolSize];
    static char dynamicEmptyString[1];

    // Sets up the pool's heap once (it is also set up on first use).
    static void initFastHeap();
    // A pool block for length characters with its count at 1; the address of
    // its first character. A full pool is fatal.
    static char* allocFast(int length);
    // Whether the pool has a block for length characters now (a reader of
    // outside text asks before it makes a string the pool cannot hold).
    static bool hasFastRoom(int length);
    // length + 1 bytes of the MEM1 heap; exhaustion is fatal.
    static char* allocDynamic(int length);
    static void addFastRef(char* text);
    static void decFastRef(char* text);
    static void decRef(char* text);
    // Whether the address lies inside the pool (or is 0, see above).
    static bool isFastText(const char* text) {
        const uintptr_t offset =
            reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(fastMemoryPool);
        return offset < static_cast<uintptr_t>(kFastPoolSize) || !text;
    }
    // The reference count of a pool text (0 for the fast empty string).
    static int getFastRefCount(const char* text);
    // Bytes the pool can still hand out, for memory reports.
    static int getFastHeapFreeBytes();

    ~String() { decRef(text.get()); }

    // Releases the text; the string becomes the empty string of its kind.
    void empty();

    String& operator=(const char* s);
    String& operator+=(const char* s);
    String& operator=(const String& other);

    FastString operator+(const char* s) const;
    FastString operator+(const String& s) const;

    // Formats with the C library into a 4,096-byte work buffer and assigns the
    // result; returns its length. A result that does not fit is fatal.
    int vprintf(const char* format, va_list args);
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // count characters from start; a negative start counts as 0, a count past
    // the end is cut.
    FastString substring(int start, int count) const;

    // Equal without regard to case; never equal to null unless this is null too.
    bool operator==(const char* s) const;
    bool operator==(const String& s) const { return *this == s.c_str(); }

    const char* c_str() const { return text.get(); }
    operator const char*() const { return text.get(); }
    bool isFast() const { return isFastText(text.get()); }

protected:
    String() = default;
    String(const String&) = delete;

    // The operations of each kind, chosen by the kind's class or, for a plain
    // String, by the text's place.
    void assignFast(const char* s);
    void assignFast(const String& other);
    void appendFast(const char* s);
    void assignDynamic(const char* s);
    void appendDynamic(const char* s);

    Ptr32<char> text;

    friend FastString operator+(const char* s, const String& str);
};

static_assert(sizeof(String) == 4);

FastString operator+(const char* s, const String& str);

class FastString : public String {
public:
    FastString();
    FastString(const char* s);
    FastString(const FastString& other);
    FastString(const String& other);

    FastString& operator=(const char* s) {
        assignFast(s);
        return *this;
    }
    FastString& operator=(const String& other) {
        assignFast(other);
        return *this;
    }
    FastString& operator=(const FastString& other) {
        assignFast(other);
        return *this;
    }
    FastString& operator+=(const char* s) {
        appendFast(s);
        return *this;
    }

    // Reads a zero-terminated string. alignment > 0: the string sat in a field of
    // that many bytes (the rest is skipped; a longer string is fatal);
    // alignment < 0: skips to the next multiple of -alignment bytes counted from
    // the string's first byte; 0: skips nothing.
    void readBinary(CInStream& in, int alignment);
};

// A FastString built from a printf-style format.
class FastStringf : public FastString {
public:
    FastStringf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class DynamicString : public String {
public:
    DynamicString();
    DynamicString(const char* s);
    DynamicString(const DynamicString& other);

    DynamicString& operator=(const char* s) {
        assignDynamic(s);
        return *this;
    }
    DynamicString& operator=(const String& other) {
        assignDynamic(other.c_str());
        return *this;
    }
    DynamicString& operator=(const DynamicString& other) {
        assignDynamic(other.c_str());
        return *this;
    }
    DynamicString& operator+=(const char* s) {
        appendDynamic(s);
        return *this;
    }

    // As FastString::readBinary, through a temporary FastString.
    void readBinary(CInStream& in, int alignment);
};

static_assert(sizeof(FastString) == 4 && sizeof(FastStringf) == 4 && sizeof(DynamicString) == 4);
