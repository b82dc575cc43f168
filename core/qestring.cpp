// Strings: the fast string pool with its reference counts, the heap-owned
// dynamic texts and the operations of both kinds.

#include "core/qestring.h"

#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/remheap.h"
#include "core/strutil.h"
#include "core/run.h"
#include "sdk/os.h"

#include <cstdio>
#include <cstring>

alignas(16) char String::fastMemoryPool[String::kFastPoolSize];
char String::dynamicEmptyString[1];

namespace {

// The pool's heap manages everything after the fast empty string. It has no
// constructor work, so strings made by other files' static initialisers find it.
constinit CRemoteHeap sFastHeap;
bool sFastHeapInitted = false;

// The pool, its heap and the counts take no lock: they belong to the thread that
// set the pool up (the main thread). Each host thread learns once whether it is
// that thread.
OSThread* sPoolThread = nullptr;
thread_local bool tIsPoolThread = false;

char* fastEmptyString() {
    return String::fastMemoryPool;
}

int32_t& refCountOf(char* text) {
    return *reinterpret_cast<int32_t*>(text - 4);
}

[[gnu::noinline]] void checkPoolThreadSlow() {
    if (OSGetCurrentThread() != sPoolThread) GTFO("FastString - the string pool belongs to the main thread");
    tIsPoolThread = true;
}

inline void checkPoolThread() {
    if (!tIsPoolThread) checkPoolThreadSlow();
}

inline int textLength(const char* s) {
    return static_cast<int>(std::strlen(s));
}

// The bytes of the pool block that holds length characters.
inline int fastBlockBytes(int length) {
    const int alignment = sFastHeap.getAlignment();
    return (length + 5 + alignment - 1) / alignment * alignment; // the count, the characters, the zero
}

// Whether text is a pool block of this string alone whose size is the one a
// fresh block for length characters would have. Such a block can take the new
// text in place: the heap then holds exactly what freeing it and allocating
// anew would leave, without the two tree walks.
inline bool ownsFastBlockOfSize(char* text, int length) {
    if (!text || text == fastEmptyString() || !String::isFastText(text)) return false;
    checkPoolThread();
    return refCountOf(text) == 1 && fastBlockBytes(textLength(text)) == fastBlockBytes(length);
}

// One new block of the given kind holding both texts in order.
char* join(const char* a, const char* b, char* (*alloc)(int length)) {
    const int lengthA = textLength(a);
    const int lengthB = textLength(b);
    char* joined = alloc(lengthA + lengthB);
    std::memcpy(joined, a, static_cast<size_t>(lengthA));
    std::memcpy(joined + lengthA, b, static_cast<size_t>(lengthB) + 1);
    return joined;
}

} // namespace

// --- storage ---------------------------------------------------------------------

void String::initFastHeap() {
    if (sFastHeapInitted) return;
    sFastHeapInitted = true;
    sPoolThread = OSGetCurrentThread();
    sFastHeap.init(toAddr32(fastMemoryPool + 4), kFastPoolSize - 4, 4, kFastPoolMaxBlocks);
}

char* String::allocFast(int length) {
    initFastHeap();
    checkPoolThread();
    const int bytes = length + 5; // the count, the characters, the zero
    const unsigned int block = sFastHeap.allocMemory(bytes);
    if (!block) GTFO("Unable to allocate %d bytes.  String heap full", bytes);
    char* characters = fromAddr32<char>(block) + 4;
    refCountOf(characters) = 1;
    return characters;
}

bool String::hasFastRoom(int length) {
    initFastHeap();
    checkPoolThread();
    const unsigned int block = sFastHeap.allocMemory(length + 5);
    if (!block) return false;
    sFastHeap.freeMemory(block);
    return true;
}

char* String::allocDynamic(int length) {
    char* text = static_cast<char*>(ourMalloc(length + 1));
    if (!text) GTFO("String::allocDynamic - out of memory for %d bytes", length + 1);
    return text;
}

void String::addFastRef(char* text) {
    if (text == fastEmptyString() || !text) return;
    checkPoolThread();
    ++refCountOf(text);
}

void String::decFastRef(char* text) {
    if (text == fastEmptyString() || !text) return;
    checkPoolThread();
    int32_t& count = refCountOf(text);
    if (count > 1)
        --count;
    else
        sFastHeap.freeMemory(toAddr32(text - 4));
}

void String::decRef(char* text) {
    if (text == fastEmptyString() || text == dynamicEmptyString || !text) return;
    if (isFastText(text))
        decFastRef(text);
    else
        ourFree(text);
}

int String::getFastRefCount(const char* text) {
    if (!isFastText(text) || text == fastEmptyString() || !text) return 0;
    return refCountOf(const_cast<char*>(text));
}

int String::getFastHeapFreeBytes() {
    initFastHeap();
    return sFastHeap.getFreeBytes();
}

// --- operations of every string -------------------------------------------------------

void String::empty() {
    char* old = text.get();
    text = isFastText(old) ? fastEmptyString() : dynamicEmptyString;
    decRef(old);
}

String& String::operator=(const char* s) {
    if (isFast())
        assignFast(s);
    else
        assignDynamic(s);
    return *this;
}

String& String::operator+=(const char* s) {
    if (isFast())
        appendFast(s);
    else
        appendDynamic(s);
    return *this;
}

String& String::operator=(const String& other) {
    if (isFast())
        assignFast(other);
    else
        assignDynamic(other.c_str());
    return *this;
}

FastString String::operator+(const char* s) const {
    if (!s || !*s) return FastString(*this);
    const char* mine = c_str();
    if (!mine || !*mine) return FastString(s);
    FastString result;
    result.text = join(mine, s, allocFast);
    return result;
}

FastString String::operator+(const String& s) const {
    return *this + s.c_str();
}

FastString operator+(const char* s, const String& str) {
    if (!s || !*s) return FastString(str);
    const char* theirs = str.c_str();
    if (!theirs || !*theirs) return FastString(s);
    FastString result;
    result.text = join(s, theirs, String::allocFast);
    return result;
}

int String::vprintf(const char* format, va_list args) {
    char buffer[kFormatBufferSize];
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (length >= kFormatBufferSize) GTFO("FastString::vsprintf - string buffer overrun");
    if (length < 0) buffer[0] = 0;
    *this = buffer;
    return length;
}

int String::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = vprintf(format, args);
    va_end(args);
    return length;
}

FastString String::substring(int start, int count) const {
    FastString result;
    const char* mine = c_str();
    if (!mine) return result;
    const int length = textLength(mine);
    if (start < 0) start = 0;
    if (count > length - start) count = length - start;
    if (count <= 0) return result;
    char* part = allocFast(count);
    std::memcpy(part, mine + start, static_cast<size_t>(count));
    part[count] = 0;
    result.text = part;
    return result;
}

bool String::operator==(const char* s) const {
    const char* mine = c_str();
    if (mine == s) return true;
    if (!mine || !s) return false;
    return __qel_stricmp(mine, s) == 0;
}

// --- the fast kind ---------------------------------------------------------------------

void String::assignFast(const char* s) {
    char* old = text.get();
    if (!s || !*s) {
        text = fastEmptyString();
        decRef(old);
        return;
    }
    if (s == old) return;
    const int length = textLength(s);
    if (ownsFastBlockOfSize(old, length)) {
        std::memmove(old, s, static_cast<size_t>(length) + 1); // s may lie inside the block
        return;
    }
    // The new block is filled before the old text goes: s may lie inside it.
    char* copy = allocFast(length);
    std::memcpy(copy, s, static_cast<size_t>(length) + 1);
    text = copy;
    decRef(old);
}

void String::assignFast(const String& other) {
    char* theirs = other.text.get();
    if (!isFastText(theirs) || !theirs) {
        assignFast(static_cast<const char*>(theirs));
        return;
    }
    char* old = text.get();
    if (theirs == old) return;
    addFastRef(theirs);
    text = theirs;
    decRef(old);
}

void String::appendFast(const char* s) {
    if (!s || !*s) return;
    char* old = text.get();
    if (!old || !*old) {
        assignFast(s);
        return;
    }
    text = join(old, s, allocFast); // the old text goes afterwards: s may lie inside it
    decRef(old);
}

FastString::FastString() {
    text = fastEmptyString();
}

FastString::FastString(const char* s) {
    text = fastEmptyString();
    assignFast(s);
}

FastString::FastString(const FastString& other) {
    char* theirs = other.text.get();
    if (!theirs) theirs = fastEmptyString();
    addFastRef(theirs);
    text = theirs;
}

FastString::FastString(const String& other) {
    text = fastEmptyString();
    assignFast(other);
}

void FastString::readBinary(CInStream& in, int alignment) {
    empty();
    // Appended in pieces, so a text of any length arrives whole.
    constexpr int kPiece = 512;
    char piece[kPiece + 1];
    int pending = 0;
    int count = 0; // bytes read, the zero included
    for (;;) {
        const int c = in.getChar();
        if (c < 0) break;
        ++count;
        if (c == 0) break;
        piece[pending++] = static_cast<char>(c);
        if (pending == kPiece) {
            piece[pending] = 0;
            appendFast(piece);
            pending = 0;
        }
    }
    if (pending > 0) {
        piece[pending] = 0;
        appendFast(piece);
    }
    if (alignment > 0) {
        // The string sat in a field of that many bytes.
        if (count > alignment) GTFO("FastString - Alignment error");
        if (alignment > count) in.seek(alignment - count, kSeekCur);
    } else if (alignment < 0) {
        const int rest = count % -alignment;
        if (rest != 0) in.seek(-alignment - rest, kSeekCur);
    }
}

FastStringf::FastStringf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

// --- the dynamic kind ----------------------------------------------------------------

void String::assignDynamic(const char* s) {
    char* old = text.get();
    if (!s || !*s) {
        text = dynamicEmptyString;
        decRef(old);
        return;
    }
    if (s == old) return;
    const int length = textLength(s);
    if (old && length == textLength(old)) {
        std::memmove(old, s, static_cast<size_t>(length)); // same length: in place
        return;
    }
    char* copy = allocDynamic(length);
    std::memcpy(copy, s, static_cast<size_t>(length) + 1);
    text = copy;
    decRef(old);
}

void String::appendDynamic(const char* s) {
    if (!s || !*s) return;
    char* old = text.get();
    if (!old || !*old) {
        assignDynamic(s);
        return;
    }
    text = join(old, s, allocDynamic);
    decRef(old);
}

DynamicString::DynamicString() {
    text = dynamicEmptyString;
}

DynamicString::DynamicString(const char* s) {
    text = dynamicEmptyString;
    assignDynamic(s);
}

DynamicString::DynamicString(const DynamicString& other) {
    text = dynamicEmptyString;
    assignDynamic(other.c_str());
}

void DynamicString::readBinary(CInStream& in, int alignment) {
    FastString read;
    read.readBinary(in, alignment);
    assignDynamic(read.c_str());
}
