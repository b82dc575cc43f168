// Memory input and output streams.

#include "core/qestream_memory.h"
#include "core/qelheap.h"

#include <cstdint>
#include <cstring>

// Reads and writes bytes held in memory, each stream keeping its own position. Single characters
// are read through getCharAt, which checks for a closed stream and for the end, while read copies
// a block itself. Output keeps position apart from length: seek moves position alone, and a write
// that ends beyond length raises it. A growable buffer is enlarged through grow when a write does
// not fit, while a fixed one stops at its capacity. detachToInStreamMemory hands the written bytes
// to an input stream without copying them.
CInStreamMemory::~CInStreamMemory() {
    close();
}

// Resetting data and owned lets close run again, as open and the destructor do, without a second
// free.
int CInStreamMemory::close() {
    if (owned && data) ourFree(const_cast<unsigned char*>(data));
    data = nullptr;
    size = position = 0;
    owned = false;
    return 1;
}

void CInStreamMemory::open(const void* bytes, int count) {
    close();
    data = static_cast<const unsigned char*>(bytes);
    size = data && count > 0 ? count : 0;
}

void CInStreamMemory::attach(void* bytes, int count) {
    open(bytes, count);
    // Set after open, because open closes first and that clears owned. A block with a count of 0
    // is still owned.
    owned = data != nullptr;
}

int CInStreamMemory::getCharAt(int i) {
    if (!data) return kStreamError;
    if (i < 0 || i >= size) return kStreamEnd;
    // The bytes are unsigned, so 0xFF comes back as 255 and cannot be mistaken for -1.
    return data[i];
}

int CInStreamMemory::getChar() {
    const int c = getCharAt(position);
    if (c >= 0) ++position;
    return c;
}

int CInStreamMemory::peek() {
    return getCharAt(position);
}

// The byte is not written back: the stream only steps over it again.
int CInStreamMemory::ungetChar(int c) {
    if (c < 0 || c > 255 || !data || position <= 0) return 0;
    --position;
    return 1;
}

int CInStreamMemory::read(void* buffer, int count) {
    if (!data) return kStreamError;
    if (position >= size) return kStreamEnd;
    if (count <= 0) return 0;
    // Subtracting avoids the overflow that position + count could have. With size 10 and position
    // 7, a count of 5 copies 3.
    const int n = count < size - position ? count : size - position;
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int CInStreamMemory::seek(int offset, int whence) {
    if (!data) return kStreamError;
    int target;
    // A target equal to size is accepted; the next read then reports the end.
    if (!resolveSeek(offset, whence, position, size, target) || target > size) return 0;
    position = target;
    return 1;
}

int CInStreamMemory::tell() {
    return data ? position : -1;
}

int CInStreamMemory::eof() {
    if (!data) return -1;
    return position >= size ? 1 : 0;
}

COutStreamMemory::~COutStreamMemory() {
    close();
}

int COutStreamMemory::close() {
    if (growable && buffer) ourFree(buffer);
    buffer = nullptr;
    capacity = position = length = 0;
    growable = true;
    return 1;
}

void COutStreamMemory::clear() {
    if (!growable || !buffer) {
        close();
        return;
    }
    // Clearing length bytes is enough: grow zeroes new space, and writes through the stream raise
    // length over what they fill.
    std::memset(buffer, 0, static_cast<size_t>(length));
    position = length = 0;
}

void COutStreamMemory::open(void* buf, int size) {
    close();
    buffer = static_cast<char*>(buf);
    capacity = buffer && size > 0 ? size : 0;
    growable = false;
}

void* COutStreamMemory::detach(int& len) {
    void* b = buffer;
    len = length;
    buffer = nullptr;
    capacity = position = length = 0;
    growable = true;
    return b;
}

void COutStreamMemory::detachToInStreamMemory(CInStreamMemory& in) {
    int len = 0;
    void* b = detach(len);
    if (b)
        in.attach(b, len);
    else
        in.close();
}

// The new part of the buffer is zeroed, so bytes skipped by a seek past the data
// never carry stale heap contents into what is written out.
bool COutStreamMemory::grow(int newCapacity) {
    void* p = ourRealloc(buffer, newCapacity);
    if (!p) return false;
    buffer = static_cast<char*>(p);
    std::memset(buffer + capacity, 0, static_cast<size_t>(newCapacity - capacity));
    capacity = newCapacity;
    return true;
}

int COutStreamMemory::putChar(unsigned char c) {
    if (position >= capacity) {
        if (!growable) return -1;
        // Grows by half as much again as the capacity, held between 16384 and 1048576 bytes and
        // added to position. A full buffer of 32768 gains 49152 and becomes 81920.
        int64_t g = static_cast<int64_t>(capacity) * 3 / 2;
        if (g < 16384) g = 16384;
        if (g > 1048576) g = 1048576;
        if (position + g > INT32_MAX || !grow(static_cast<int>(position + g))) return kStreamError;
    }
    buffer[position++] = static_cast<char>(c);
    if (position > length) length = position;
    return 0;
}

int COutStreamMemory::write(const void* data, int count) {
    if (count < 1) return 0;
    if (count > capacity - position) {
        if (growable) {
            // Summed in 64 bits so the limit check sees the true size. Writing 100 bytes to an
            // empty stream allocates 16484.
            const int64_t wanted = static_cast<int64_t>(position) + count + 16384;
            if (wanted > INT32_MAX || !grow(static_cast<int>(wanted))) return kStreamError;
        } else {
            if (capacity - position <= 0) return -1;
            // A fixed buffer takes what fits: with 3 bytes left, a count of 5 writes 3, and the
            // next write returns -1.
            count = capacity - position;
        }
    }
    std::memcpy(buffer + position, data, static_cast<size_t>(count));
    position += count;
    if (position > length) length = position;
    return count;
}

int COutStreamMemory::seek(int offset, int whence) {
    int target;
    if (!resolveSeek(offset, whence, position, length, target)) return 0;
    // A growable stream allocates nothing here; the next write grows the buffer from the new
    // position.
    if (!growable && target > capacity) return 0;
    position = target;
    return 1;
}
