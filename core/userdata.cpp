// User-data lists and their binary block.

#include "core/userdata.h"

#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/strutil.h"
#include "core/run.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Reads a zero-terminated string and the padding that brings it to a multiple
// of 4 bytes; false when the stream ends first.
bool readPaddedString(CInStream& in, CUserDataItem& item) {
    int capacity = 64;
    char* text = static_cast<char*>(ourMalloc(capacity));
    if (!text) GTFO("CUserDataItem::setString - out of memory");
    int length = 0;
    int c;
    // Both a zero byte and a negative result end the loop; only the zero is a proper end, which
    // the test of c below tells apart.
    while ((c = in.getChar()) > 0) {
        // Grows while one byte is still free, so the terminator always fits: the first doubling
        // comes at 63 characters.
        if (length + 1 == capacity) {
            capacity *= 2;
            char* grown = static_cast<char*>(ourRealloc(text, capacity));
            if (!grown) GTFO("CUserDataItem::setString - out of memory");
            text = grown;
        }
        text[length++] = static_cast<char>(c);
    }
    text[length] = 0;
    bool ok = c == 0;
    // The terminator counts toward the multiple of 4. Five characters make 6 bytes and need 2
    // more; three make 4 and need none, where the outer remainder turns 4 into 0. The result is at
    // most 3, the size of skipped.
    const int padding = (4 - (length + 1) % 4) % 4;
    char skipped[3];
    if (ok && padding > 0) ok = in.read(skipped, padding) == padding;
    // The item takes its own copy, so the buffer is freed on success and failure alike.
    if (ok) item.setString(text);
    ourFree(text);
    return ok;
}

bool readItem(CInStream& in, CUserDataItem& item) {
    uint32_t hash;
    int32_t type;
    if (!readBinary(in, &hash) || !readBinary(in, &type)) return false;
    item.nameHash = hash;
    switch (type) {
    case eUserDataString:
        return readPaddedString(in, item);
    case eUserDataInt: {
        int32_t v;
        if (!readBinary(in, &v)) return false;
        item.setInt(v);
        return true;
    }
    case eUserDataFloat: {
        float v;
        if (!readBinary(in, &v)) return false;
        // setInt releases a string the item may hold while type still says so; only then may the
        // type and the value be overwritten.
        item.setInt(0);
        item.type = eUserDataFloat;
        item.value.real = v;
        return true;
    }
    default:
        // Types this program does not know carry no value bytes.
        item.setInt(0);
        item.type = type;
        return true;
    }
}

} // namespace

// --- items ------------------------------------------------------------------------------

CUserDataItem::~CUserDataItem() {
    // The type decides whether the union holds an owned pointer, so type and value must always
    // change together.
    if (type == eUserDataString) ourFree(value.string);
    value.string = nullptr;
    nameHash = 0;
}

void CUserDataItem::setInt(int v) {
    if (type == eUserDataString) ourFree(value.string);
    value.string = nullptr;
    type = eUserDataInt;
    value.integer = v;
}

void CUserDataItem::setString(const char* text) {
    // Setting an item to its own string must not free it.
    if (type == eUserDataString && value.string == text) return;
    if (!text) text = "";
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(ourMalloc(static_cast<int>(length + 1)));
    if (!copy) GTFO("CUserDataItem::setString - out of memory");
    std::memcpy(copy, text, length + 1);
    // The old string goes only after the copy is made, so text may point into it.
    if (type == eUserDataString) ourFree(value.string);
    type = eUserDataString;
    value.string = copy;
}

bool CUserDataItem::getAsFloat(float& out) const {
    switch (type) {
    case eUserDataString:
        // Text after a leading number is ignored: "12abc" gives 12. Without a number, out keeps
        // its former value.
        return value.string && std::sscanf(value.string, "%f", &out) == 1;
    case eUserDataInt:
        out = static_cast<float>(value.integer);
        return true;
    case eUserDataFloat:
        out = value.real;
        return true;
    default:
        return false;
    }
}

// --- lists ------------------------------------------------------------------------------

void CUserDataList::n(int newCount) {
    if (newCount == count) return;
    if (newCount < 0) newCount = 0;
    // Destroys the surplus items while their memory is still there; when growing, the loop does
    // not run.
    for (int i = count - 1; i >= newCount; --i) items[i].~CUserDataItem();
    if (newCount == 0) {
        ourFree(items);
        items = nullptr;
        count = 0;
        return;
    }
    // Computed in 64 bits because ourRealloc takes an int size, which a large count would
    // overflow.
    const int64_t bytes = int64_t{sizeof(CUserDataItem)} * newCount;
    void* grown = bytes <= INT32_MAX ? ourRealloc(items, static_cast<int>(bytes)) : nullptr;
    if (!grown) GTFO("CUserDataList::n - out of memory");
    // The items may have moved as raw bytes, so pointers to them from before a resize are no
    // longer valid. Their strings stay where they were, since an item holds just the pointer.
    items = static_cast<CUserDataItem*>(grown);
    for (int i = count; i < newCount; ++i) new (&items[i]) CUserDataItem;
    count = newCount;
}

// Only hashes are compared, so names that differ in case, or happen to share a hash, count as the
// same name and the first item wins.
int CUserDataList::findByName(const char* name) const {
    const uint32_t hash = computeStringHashIgnoreCase(name, 0);
    for (int i = 0; i < count; ++i)
        if (items[i].nameHash == hash) return i;
    return -1;
}

// The string still belongs to the item and lasts until that item is changed or destroyed.
const char* CUserDataList::getString(const char* name) const {
    const int i = findByName(name);
    return i >= 0 && items[i].type == eUserDataString ? items[i].value.string : nullptr;
}

bool CUserDataList::getFloat(const char* name, float* out) const {
    const int i = findByName(name);
    return i >= 0 && items[i].getAsFloat(*out);
}

bool CUserDataList::loadBinary(CInStream& in) {
    empty();
    int32_t version;
    int32_t declared;
    if (!readBinary(in, &version)) return false;
    if (version != 1) GTFO("CUserDataList - Bad file version");
    if (!readBinary(in, &declared) || declared < 0) return false;
    // The list grows as items arrive, so a count the stream cannot back never
    // allocates more than about twice what was actually there.
    for (int loaded = 0; loaded < declared; ++loaded) {
        if (loaded == count) {
            // With 20 items declared the list grows to 8, 16 and then 20. The cap at declared
            // makes count equal declared when the loop ends, and the 64-bit product keeps the
            // doubling from overflowing.
            const int64_t next = count < 4 ? 8 : int64_t{count} * 2;
            n(static_cast<int>(next < declared ? next : declared));
        }
        if (!readItem(in, items[loaded])) {
            // Slots not yet read are default items, so the whole list can be destroyed even when
            // an item fails halfway.
            empty();
            return false;
        }
    }
    return true;
}
