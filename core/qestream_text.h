// A line-buffered text stream over another input stream: each line can lose its
// comment and its leading and trailing white space, empty lines can be skipped,
// and the line number is kept for messages.
#pragma once

#include "core/qestream_base.h"

class CInStreamText : public CInStream {
public:
    // Flags of open.
    static constexpr int kStripLeading = 1;    // remove leading white space of each line
    static constexpr int kStripTrailing = 2;   // remove trailing white space
    static constexpr int kStripComments = 4;   // cut each line at its first "//"
    static constexpr int kSkipEmptyLines = 16; // skip lines that end up empty

    CInStreamText() = default;
    CInStreamText(CInStream& source, int flags, int bufferSize) { open(source, flags, bufferSize); }
    ~CInStreamText() override;
    CInStreamText(const CInStreamText&) = delete;
    CInStreamText& operator=(const CInStreamText&) = delete;

    // Forgets the source and frees the line buffer; 1.
    int close() override;
    // Characters of the processed lines, each ending with LF. At the end of the
    // data these return -1, as every stream does, so that scanf and getLine
    // report the end of a script file as an end and not as a read error; -2
    // means the source failed or the stream is closed.
    int getChar() override;
    int peek() override;
    // Steps back within the current line only; stepping back over the start of
    // a line is fatal.
    int ungetChar(int c) override;
    int read(void* buffer, int count) override;
    // Random access is fatal: the stream only goes forwards.
    int getCharAt(int position) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;
    int eof() override;

    // Reads the source line by line with the flags above, into a line buffer of
    // bufferSize bytes (a line keeps at most bufferSize - 2 characters).
    virtual void open(CInStream& source, int flags, int bufferSize);

    // The number of the line the next character comes from, counting every
    // line of the source from 1; 0 when closed.
    int getLineNumber() const { return lineNumber; }

private:
    // 1 when a line was read, 0 at the end of the data, -1 on error.
    int readNextLine();

    CInStream* source = nullptr; // not owned
    int flags = 0;
    char* line = nullptr;
    int bufferSize = 0;
    int lineNumber = 0;
    int position = 0;   // within the current line
    int lineLength = 0; // characters of the current line, its LF included
};
