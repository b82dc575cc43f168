// The line-buffered text stream.

#include "core/qestream_text.h"
#include "core/strutil.h"
#include "core/run.h"

#include <cstring>
#include <new>

// Serves characters out of one processed line at a time. getChar and read go through peek, which
// calls readNextLine once position reaches lineLength; eof does the same to learn whether more
// follows. readNextLine fetches a line from the source, strips it as the flags ask and ends it
// with LF. The source is borrowed, so it must outlive its use here.
CInStreamText::~CInStreamText() {
    close();
}

void CInStreamText::open(CInStream& src, int openFlags, int size) {
    close();
    // Room for at least one character, its LF and the terminator.
    if (size < 3) size = 3;
    line = new (std::nothrow) char[static_cast<size_t>(size)];
    if (!line) GTFO("CInStreamText::open - out of memory for %d-byte line buffer", size);
    source = &src;
    flags = openFlags;
    bufferSize = size;
    line[0] = 0;
    // A lineLength of 0 makes the first peek fetch a line.
    lineLength = position = 0;
    lineNumber = 1;
}

int CInStreamText::close() {
    source = nullptr;
    delete[] line;
    line = nullptr;
    bufferSize = lineNumber = position = lineLength = 0;
    return 1;
}

int CInStreamText::readNextLine() {
    if (!line || !source) return -1;
    for (;;) {
        position = lineLength = 0;
        // The size passed is one less than the buffer, which leaves room for the LF added below.
        // With a 3-byte buffer, getLine keeps 1 character, then come LF and the terminator.
        const int r = source->getLine(line, bufferSize - 1);
        if (r < 0) {
            line[0] = 0;
            return r == kStreamEnd ? 0 : -1;
        }
        // Comments go first, so that blanks in front of one count as trailing white space and a
        // line holding just a comment can end up empty.
        if (flags & kStripComments) removeCPlusPlusComments(line);
        int n = static_cast<int>(std::strlen(line));
        if (flags & kStripTrailing)
            while (n > 0 && (gCharTypeTable[static_cast<unsigned char>(line[n - 1])] & kCharTypeSpace)) --n;
        line[n] = 0;
        if (flags & kStripLeading) {
            const char* start = skipSpace(line);
            n -= static_cast<int>(start - line);
            std::memmove(line, start, static_cast<size_t>(n) + 1);
        }
        line[n] = '\n';
        line[n + 1] = 0;
        lineLength = n + 1;
        if (n == 0 && (flags & kSkipEmptyLines)) {
            // getChar never sees the LF of a skipped line, so the line is counted here.
            ++lineNumber;
            continue;
        }
        return 1;
    }
}

int CInStreamText::peek() {
    if (!line || !source) return kStreamError;
    if (position >= lineLength) {
        const int r = readNextLine();
        if (r == 0) return kStreamEnd;
        if (r < 0) return kStreamError;
    }
    // The cast keeps bytes above 127 from looking like negative stream codes.
    return static_cast<unsigned char>(line[position]);
}

int CInStreamText::getChar() {
    const int c = peek();
    if (c < 0) return c;
    ++position;
    if (c == '\n') ++lineNumber;
    return c;
}

int CInStreamText::ungetChar(int c) {
    if (c < 0 || c > 255 || !line) return 0;
    // c is checked for range but not compared with the line. An LF can be stepped back over until
    // peek or eof loads the next line; position is then 0 and this is fatal.
    if (position <= 0) GTFO("CInStreamText::ungetChar- not supported at end of line");
    --position;
    if (line[position] == '\n') --lineNumber;
    return 1;
}

int CInStreamText::read(void* buffer, int count) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int n = 0;
    while (n < count) {
        const int c = getChar();
        if (c == kStreamEnd) break;
        // An error wins over characters already copied, whereas the end of the data returns the
        // partial count.
        if (c < 0) return kStreamError;
        out[n++] = static_cast<unsigned char>(c);
    }
    return n > 0 || count <= 0 ? n : kStreamEnd;
}

int CInStreamText::getCharAt(int) {
    GTFO("CInStreamText::getCharAt not supported");
}

int CInStreamText::seek(int, int) {
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::tell() {
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::ok() {
    return source && line && source->ok() ? 1 : 0;
}

int CInStreamText::eof() {
    if (!ok()) return -1;
    if (position < lineLength) return 0;
    // This may replace the line buffer, but position stays at the start of the new line, so no
    // character is lost.
    const int r = readNextLine();
    if (r > 0) return 0;
    return r == 0 ? 1 : -1;
}
