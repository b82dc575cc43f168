// The two abstract byte streams, CInStream and COutStream, with the engine's own
// scanning and formatting dialect built on their virtual byte operations.
//
// Result conventions shared by every stream: a character is 0 to 255, -1 is the
// end of the data, any other negative value an error (normally -2, also for a
// stream that is not open). ungetChar returns non-zero when it stepped back;
// seek returns 1 or 0; putChar returns 0 or -1 when the output is full; write
// returns the count written (-1 when full); tell returns -1 when there is no
// position; eof returns 1 at the end, 0 before it, -1 when not open.
#pragma once

#include <cstdarg>

// Whence values of seek.
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;

// The target of seek(offset, whence) for a stream at position whose end (for
// whence 2) is end: false for another whence or a target below 0 or beyond the
// 32-bit range. The stream then checks its own upper bound.
bool resolveSeek(int offset, int whence, int position, int end, int& target);

// The usual stream results.
constexpr int kStreamEnd = -1;
constexpr int kStreamError = -2;

class CInStream {
public:
    virtual ~CInStream();
    // Closes the stream; non-zero on success.
    virtual int close() = 0;
    // The next character, advancing.
    virtual int getChar() = 0;
    // The character at an absolute position, without moving.
    virtual int getCharAt(int position) = 0;
    // Steps back over the character just read; the base cannot (0).
    virtual int ungetChar(int c);
    // The next character without advancing.
    virtual int peek() = 0;
    // The count copied (fewer near the end), -1 at the end, below -1 on error.
    virtual int read(void* buffer, int count) = 0;
    // The base cannot seek (0).
    virtual int seek(int offset, int whence);
    // The base has no position (-1).
    virtual int tell();
    // Non-zero while the stream is open and usable.
    virtual int ok() = 0;
    virtual int eof() = 0;

    // Formatted input in the engine's dialect: the number of values assigned,
    // or -1 on an error or at the end of the data before anything matched.
    // %s and %[ store as much as the data holds unless a width is given: every
    // caller gives one. %p stores 32 bits, so it never holds a pointer here.
    int scanf(const char* format, ...) __attribute__((format(scanf, 2, 3)));
    int vscanf(const char* format, va_list args);

    // Reads one line without its end (CR is dropped wherever it occurs); an
    // overlong line is consumed whole and cut to size - 1 characters. Returns
    // the length, -1 at the end of the data, -2 on error.
    int getLine(char* buffer, int size);
    // Skips count lines: the number skipped, -1 at the end, -2 on error.
    int skipLine(int count);
    // Skips white space: 0, or the negative code that stopped it.
    int skipWhitespace();
};

class COutStream {
public:
    virtual ~COutStream();
    // 0 on success, -1 when the output is full and nothing was written, another
    // negative value on error.
    virtual int putChar(unsigned char c) = 0;
    // The count written (possibly fewer than asked), -1 when full, below -1 on
    // error.
    virtual int write(const void* data, int count) = 0;
    // The base cannot seek (0).
    virtual int seek(int offset, int whence);
    // The base has no position (-1).
    virtual int tell();

    // Formatted output with the C library's meanings: the number of characters
    // written, or the negative code of the first failed write. The format must
    // never come from data (%n writes through a pointer): print data with "%s".
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);
};

// Text loaders that take a bare character buffer for their failure write at most
// this many characters into it.
constexpr int kLoadTextErrorSize = 128;

// The version block of a text form: skips a label line and reads "%d\n", which
// must be 1. Returns 1, or 0 with "Corrupt <what>" or "Invalid <what> version
// number <n>" in error.
int scanTextVersion(CInStream& in, const char* what, char* error);
// Writes "Corrupt <what>" into error and returns 0.
int textCorrupt(const char* what, char* error);
