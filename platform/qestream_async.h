// The read-ahead file stream: reads a stored file sequentially during play,
// keeping one background disc read in flight so that reading never waits.
#pragma once

#include <cstdint>

#include "core/dosio.h"
#include "core/qestream.h"

// The buffer is split into two halves; while one is consumed the other is
// filled. The stream never blocks: bytes that have not arrived yet read as the
// end of the data (peek and getChar give -1, read a short count), so a reader
// tells a stall from the real end with eof() or the lookahead.
class CInStreamFileAsync : public CInStream {
public:
    CInStreamFileAsync();
    ~CInStreamFileAsync() override;
    CInStreamFileAsync(const CInStreamFileAsync&) = delete;
    CInStreamFileAsync& operator=(const CInStreamFileAsync&) = delete;

    // Opens the file with a buffer of bufferSize bytes, the caller's or (null)
    // one of its own; a margin not below half the buffer counts as 0. False for
    // a compressed file (its stored bytes are not its contents), a file without
    // a disc entry, or a buffer too small to split; the stream is then closed.
    // No read starts before the first access.
    bool open(const SFileInfo& file, int bufferSize, void* buffer, int margin);

    int close() override;
    int getChar() override;
    // Not supported: fatal.
    int getCharAt(int position) override;
    int peek() override;
    // May return fewer bytes than were left in the file: those not yet read.
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override { return position; }
    int ok() override { return file.fullPath[0] != 0; }
    int eof() override;

    // Completes a finished disc read and starts the next one.
    void poll();
    void computeLookaheadSize();
    // Bytes readable from the position without waiting.
    int getLookahead() const { return lookahead; }

private:
    struct SBuffer {
        uint8_t* data;
        int32_t length;   // 0 while empty
        int32_t position; // file position of the first byte
    };

    // The buffer holding the byte at pos, or null.
    const SBuffer* bufferHolding(int32_t pos) const;
    // Whether read ahead should go on: nothing in flight and the lookahead
    // (plus the extra) below a half buffer, short of the end.
    bool wantsMore(int extra) const;

    SFileInfo file;
    int32_t position = 0;
    int32_t halfSize = 0;
    int32_t margin = 0;          // extra read-ahead that read asks for
    void* ownedBuffer = nullptr; // allocated here when the caller gave none
    SBuffer buffers[2] = {};
    int32_t request = 0;       // outstanding disc read, 0 for none
    int32_t requestBuffer = 0; // the buffer it fills
    int32_t requestPosition = 0;
    int32_t requestLength = 0;
    int32_t lookahead = 0;
};
