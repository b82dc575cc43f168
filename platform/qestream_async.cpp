// The read-ahead file stream over the asynchronous disc reads.

#include "platform/qestream_async.h"

#include "core/qelheap.h"
#include "platform/gcasynio.h"
#include "core/run.h"

#include <cstring>

// Reads a stored file through two half buffers, one being consumed while a background disc read
// fills the other. Opening only prepares the state; the reading and seeking calls drive poll,
// which collects a finished read, recounts the lookahead and issues the next one. At most one
// request is outstanding, and the buffer it fills has length 0 until poll publishes it, so bytes
// still arriving are not handed out. Code that moves the position has to keep the lookahead in
// step with it.
CInStreamFileAsync::CInStreamFileAsync() {
    std::memset(&file, 0, sizeof file);
}

CInStreamFileAsync::~CInStreamFileAsync() {
    close();
}

bool CInStreamFileAsync::open(const SFileInfo& info, int bufferSize, void* buffer, int extra) {
    close();
    // The stored bytes are read as they are: a compressed file would read as
    // its compressed data.
    if (info.compressionType != 0 || info.discEntry == -1 || bufferSize < 2 || info.size < 0) return false;
    if (!buffer) {
        ownedBuffer = ourMalloc(bufferSize);
        if (!ownedBuffer) GTFO("Out of memory");
        buffer = ownedBuffer;
    }
    halfSize = bufferSize / 2;
    buffers[0] = {static_cast<uint8_t*>(buffer), 0, 0};
    buffers[1] = {static_cast<uint8_t*>(buffer) + halfSize, 0, 0};
    margin = extra < halfSize ? extra : 0;
    // ok() tests fullPath, so this assignment is what opens the stream; the failing return above
    // leaves the record zeroed by close().
    file = info;
    return true;
}

int CInStreamFileAsync::close() {
    // Withdrawn, so that nothing lands in the buffer after it is given back.
    if (request) asyncLoadClose(request);
    if (ownedBuffer) ourFree(ownedBuffer);
    ownedBuffer = nullptr;
    std::memset(&file, 0, sizeof file);
    position = halfSize = margin = lookahead = 0;
    request = requestBuffer = requestPosition = requestLength = 0;
    buffers[0] = buffers[1] = {};
    return 1;
}

const CInStreamFileAsync::SBuffer* CInStreamFileAsync::bufferHolding(int32_t pos) const {
    for (const SBuffer& b : buffers)
        if (b.length > 0 && pos >= b.position && pos - b.position < b.length) return &b;
    return nullptr;
}

// Hops from buffer end to buffer end while the bytes are contiguous. With buffers at 0-999 and
// 1000-1999 and the position at 300, end goes to 1000, then 2000, and the lookahead is 1700.
void CInStreamFileAsync::computeLookaheadSize() {
    int32_t end = position;
    while (const SBuffer* b = bufferHolding(end)) end = b->position + b->length;
    lookahead = end - position;
}

void CInStreamFileAsync::poll() {
    if (request) {
        const int status = asyncLoadGetStatus(request);
        if (status == kAsyncLoadReading || status == kAsyncLoadBusy) return;
        if (status != kAsyncLoadDone)
            GTFO("Error with async read request from '%s' in '%s'", file.name, file.fullPath);
        asyncLoadClose(request);
        request = 0;
        // Only now does the buffer get a length, which makes its bytes visible to bufferHolding.
        buffers[requestBuffer].position = requestPosition;
        buffers[requestBuffer].length = requestLength;
        computeLookaheadSize();
    }
    if (lookahead >= halfSize || position + lookahead >= file.size) return;

    // The buffer to fill: an empty one, else one wholly behind the position,
    // else the one further on.
    int target;
    if (buffers[0].length == 0)
        target = 0;
    else if (buffers[1].length == 0)
        target = 1;
    else if (buffers[0].position + buffers[0].length <= position)
        target = 0;
    else if (buffers[1].position + buffers[1].length <= position)
        target = 1;
    else
        target = buffers[0].position < buffers[1].position ? 1 : 0;
    // Emptying the target can cut the contiguous run, so the lookahead is recounted before the
    // request is placed at its end. With halves of 1000, a file of 2600, buffers at 0 and 1000 and
    // the position at 1200, buffer 0 is refilled from 2000 with the last 600 bytes.
    buffers[target].length = 0;
    computeLookaheadSize();
    requestBuffer = target;
    requestPosition = position + lookahead;
    requestLength = file.size - requestPosition;
    if (requestLength > halfSize) requestLength = halfSize;
    request = asyncLoadBegin(file, requestPosition, requestLength, buffers[target].data);
    if (!request) GTFO("Error issuing async read request from '%s' in '%s'", file.name, file.fullPath);
}

bool CInStreamFileAsync::wantsMore(int extra) const {
    // With a half of 1000 and an extra of 200, this asks for more once the lookahead is below 800.
    return lookahead + extra < halfSize && !request && position + lookahead < file.size;
}

int CInStreamFileAsync::peek() {
    if (!ok()) return kStreamError;
    if (position >= file.size) return kStreamEnd;
    if (lookahead < 1 || wantsMore(0)) poll();
    const SBuffer* b = bufferHolding(position);
    return b ? b->data[position - b->position] : kStreamEnd;
}

int CInStreamFileAsync::getChar() {
    const int c = peek();
    if (c >= 0) {
        ++position;
        --lookahead;
    }
    return c;
}

int CInStreamFileAsync::getCharAt(int) {
    GTFO("CInStreamFileAsync does not support getCharAt");
}

int CInStreamFileAsync::read(void* buffer, int count) {
    if (!ok()) return kStreamError;
    if (position >= file.size) return kStreamEnd;
    if (count > file.size - position) count = file.size - position;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int copied = 0;
    while (copied < count) {
        const int remaining = count - copied;
        if (lookahead < remaining || wantsMore(margin)) poll();
        const SBuffer* b = bufferHolding(position);
        // The next bytes have not arrived: the count so far is returned, which can be 0, while the
        // real end gave kStreamEnd above.
        if (!b) break;
        int n = b->position + b->length - position;
        if (n > remaining) n = remaining;
        std::memcpy(out + copied, b->data + (position - b->position), static_cast<size_t>(n));
        copied += n;
        position += n;
        lookahead -= n;
    }
    return copied;
}

int CInStreamFileAsync::seek(int offset, int whence) {
    if (!ok()) return 0;
    int32_t target;
    if (!seekTarget(offset, whence, position, file.size, target)) return 0;
    // Both buffers and a read in flight are kept, since each carries its own file position. If a
    // read is still running, poll returns and the read for the new position waits for a later
    // poll.
    position = target;
    computeLookaheadSize();
    poll();
    return 1;
}

int CInStreamFileAsync::eof() {
    if (!ok()) return -1;
    return position >= file.size ? 1 : 0;
}
