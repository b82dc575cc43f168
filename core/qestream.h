// The stream interfaces: every byte the engine reads or writes goes through
// CInStream or COutStream.
#pragma once

#include <cstdarg>

// Output byte stream. putChar returns 0 on success, -1 when the output is full,
// another negative value on error; write returns the count written.
class COutStream {
public:
    virtual ~COutStream();
    virtual int putChar(unsigned char c) = 0;
    virtual int write(const void* data, int count) = 0;
    virtual int seek(int offset, int whence);
    virtual int tell();

    // Formatted output; the number of characters written, or the negative
    // code of the first failed write.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);
};
