// The engine's streams: the two interfaces (qestream_base.h), the debug output
// and the counting output stream that measures what would be written.
#pragma once

#include "core/qestream_base.h"

// The engine's debug output. Characters collect in a line buffer that starts
// again at each line end; the debug output has no destination in this system,
// so nothing is printed.
class COutStreamDebug : public COutStream {
public:
    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;

    // The line being collected (for tests and debuggers).
    static const char* currentLine();

private:
    // A line is cut after this many characters.
    static constexpr int kLineChars = 256;
    static char sLine[272];
    static int sFill;
};

extern COutStreamDebug gOutStreamDebug;

// Counts what would be written, up to a limit (negative: no limit); the codecs
// write into one to skip data.
class COutStreamCount : public COutStream {
public:
    explicit COutStreamCount(int limit = -1) { reset(limit); }

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    // Whence 0, 1 or 2 (from the length); fails below 0 or beyond the limit.
    int seek(int offset, int whence) override;
    int tell() override { return position; }

    // Position and length 0 and the new limit.
    void reset(int newLimit) {
        position = 0;
        length = 0;
        limit = newLimit;
    }
    int getLength() const { return length; }
    int getLimit() const { return limit; }

private:
    int position;
    int length; // highest position reached
    int limit;
};
