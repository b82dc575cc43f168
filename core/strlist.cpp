// String lists: private heap copies of C strings in a growable pointer array.

#include "core/strlist.h"

#include "core/qelheap.h"
#include "core/strutil.h"
#include "core/run.h"

#include <cassert>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The list grows this many entries beyond the count it needs.
constexpr int kGrowth = 20;
// addf's work buffer; longer results are cut.
constexpr int kFormatBufferSize = 1024;

// qsort passes pointers to the array's elements, which are themselves string pointers, hence the
// extra level.
int compareEntries(const void* a, const void* b) {
    return __qel_stricmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

} // namespace

CStrList::CStrList() : count(0), allocated(0), strings(nullptr) {}

// Starts as an empty list because the assignment first calls removeAll, which reads count and
// strings.
CStrList::CStrList(const CStrList& other) : CStrList() {
    *this = other;
}

CStrList& CStrList::operator=(const CStrList& other) {
    // Without this test removeAll would free the very strings about to be copied.
    if (this == &other) return *this;
    removeAll();
    if (other.count > 0) {
        // Reserves the exact count at once, so the adds below never regrow the array.
        allocate(other.count);
        for (int i = 0; i < other.count; ++i) add(other.strings[i]);
    }
    return *this;
}

CStrList::~CStrList() {
    removeAll();
}

int CStrList::add(const char* s) {
    insert(count, s);
    return count - 1;
}

int CStrList::addf(const char* format, ...) {
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    buffer[kFormatBufferSize - 1] = 0;
    return add(buffer);
}

void CStrList::insert(int index, const char* s) {
    if (index < 0 || index > count) GTFO("CStrList::insert - invalid index");
    if (!s) GTFO("CStrList::insert - null string");
    // Raised first, so allocate checks against the new count. An empty list gets room for 21
    // strings, and the 22nd raises that to 42.
    count += 1;
    if (count > allocated) allocate(count + kGrowth);
    // The ranges overlap, hence memmove. Appending moves nothing.
    std::memmove(strings + index + 1, strings + index,
                 static_cast<size_t>(count - 1 - index) * sizeof(char*));
    const size_t length = std::strlen(s);
    // s may be a string of this same list: growing and shifting move only the pointers, not the
    // text.
    char* copy = static_cast<char*>(ourMalloc(static_cast<int>(length + 1)));
    if (!copy) GTFO("CStrList::insert - out of memory");
    std::memcpy(copy, s, length + 1);
    strings[index] = copy;
}

void CStrList::allocate(int n) {
    if (n < count) GTFO("CStrList::allocate - Can't shrink list!");
    if (n <= allocated) return;
    if (n < 1) GTFO("CStrList::allocate - invalid count: %d", n);
    // The byte size is passed as an int, so the product must not overflow.
    if (n > INT_MAX / static_cast<int>(sizeof(char*))) GTFO("CStrList::insert - out of memory");
    char** grown = static_cast<char**>(ourRealloc(strings, n * static_cast<int>(sizeof(char*))));
    if (!grown) GTFO("CStrList::insert - out of memory");
    strings = grown;
    allocated = n;
}

const char* CStrList::get(int index) const {
    assert(index >= 0 && index < count);
    return strings[index];
}

void CStrList::removeAll() {
    for (int i = 0; i < count; ++i) ourFree(strings[i]);
    ourFree(strings);
    // Resetting all three fields leaves an empty list that can be filled again.
    strings = nullptr;
    count = 0;
    allocated = 0;
}

void CStrList::sortRange(int first, int last) {
    // Comes before the bounds check, so 0 to -1 on an empty list does nothing.
    if (first >= last) return;
    if (first < 0 || last >= count) GTFO("CStrList::sort - invalid range!");
    // Only pointers move. qsort is not stable: strings differing only in case may end in either
    // order.
    std::qsort(strings + first, static_cast<size_t>(last - first + 1), sizeof(char*), compareEntries);
}

void CStrList::swap(int i, int j) {
    if (i < 0 || i >= count || j < 0 || j >= count) GTFO("CStrList::swap - invalid indices");
    if (i == j) return;
    char* t = strings[i];
    strings[i] = strings[j];
    strings[j] = t;
}
