// Memory streams.

#include "core/qestream_memory.h"
#include "core/qelheap.h"

#include <cstdio>
#include <cstring>

COutStreamMemory::COutStreamMemory() : buffer(nullptr), capacity(0), position(0), length(0), growable(true) {}

COutStreamMemory::COutStreamMemory(void* buffer, int size) : COutStreamMemory() {
    open(buffer, size);
}

COutStreamMemory::~COutStreamMemory() {
    close();
}

void COutStreamMemory::close() {
    if (growable && buffer) ourFree(buffer);
    buffer = nullptr;
    capacity = position = length = 0;
    growable = true;
}

void COutStreamMemory::open(void* buf, int size) {
    close();
    buffer = static_cast<char*>(buf);
    capacity = size > 0 ? size : 0;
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

bool COutStreamMemory::grow(int needed) {
    void* p = ourRealloc(buffer, needed);
    if (!p) return false;
    buffer = static_cast<char*>(p);
    capacity = needed;
    return true;
}

int COutStreamMemory::putChar(unsigned char c) {
    if (position >= capacity) {
        if (!growable) return -1;
        int g = capacity * 3 / 2;
        if (g < 16384) g = 16384;
        if (g > 1048576) g = 1048576;
        if (!grow(position + g)) return -2;
    }
    buffer[position++] = static_cast<char>(c);
    if (position > length) length = position;
    return 0;
}

int COutStreamMemory::write(const void* data, int count) {
    if (count < 1) return 0;
    if (count > capacity - position) {
        if (growable) {
            if (!grow(position + count + 16384)) return -2;
        } else {
            if (capacity - position <= 0) return -1;
            count = capacity - position;
        }
    }
    std::memcpy(buffer + position, data, static_cast<size_t>(count));
    position += count;
    if (position > length) length = position;
    return count;
}

int COutStreamMemory::seek(int offset, int whence) {
    int target = offset;
    if (whence == SEEK_CUR) target = position + offset;
    if (whence == SEEK_END) target = length + offset;
    if (target < 0 || target > length) return 0;
    position = target;
    return 1;
}

int COutStreamMemory::tell() {
    return position;
}
