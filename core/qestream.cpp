// The debug output stream and the counting output stream.

#include "core/qestream.h"

#include <cstdint>

// Neither stream sends its characters anywhere: one keeps the current line in a static buffer, the
// other just advances a position.
COutStreamDebug gOutStreamDebug;
char COutStreamDebug::sLine[272];
int COutStreamDebug::sFill;

int COutStreamDebug::putChar(unsigned char c) {
    sLine[sFill++] = static_cast<char>(c);
    sLine[sFill] = 0;
    // Only the index restarts, so a finished line stays readable until the next character
    // overwrites it.
    if (c == '\n' || sFill >= kLineChars) sFill = 0;
    return 0;
}

int COutStreamDebug::write(const void* data, int count) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i) putChar(p[i]);
    return count > 0 ? count : 0;
}

const char* COutStreamDebug::currentLine() {
    return sLine;
}

int COutStreamCount::putChar(unsigned char) {
    if (limit >= 0 && position >= limit) return -1;
    ++position;
    if (position > length) length = position;
    return 0;
}

int COutStreamCount::write(const void*, int count) {
    if (count < 1) return 0;
    if (limit >= 0) {
        if (position >= limit) return -1;
        // A write crossing the limit is shortened: with limit 10 and position 8, 5 bytes count as
        // 2, and the next write returns -1.
        if (count > limit - position) count = limit - position;
    } else if (count > INT32_MAX - position) {
        count = INT32_MAX - position;
    }
    position += count;
    if (position > length) length = position;
    return count;
}

int COutStreamCount::seek(int offset, int whence) {
    int target;
    if (!resolveSeek(offset, whence, position, length, target) || (limit >= 0 && target > limit)) return 0;
    // Length stays as it is until a later write passes it.
    position = target;
    return 1;
}
