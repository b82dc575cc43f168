// Streams over memory: input from a block of bytes, output into a caller's fixed
// buffer or a growable buffer of the stream's own.
#pragma once

#include "core/qestream_base.h"

#include <cstdint>
#include <typeinfo>

// Reads a block of bytes, the caller's (open) or its own (attach: freed with
// ourFree when the stream closes).
class CInStreamMemory : public CInStream {
public:
    CInStreamMemory() = default;
    CInStreamMemory(const void* data, int size) { open(data, size); }
    ~CInStreamMemory() override;
    CInStreamMemory(const CInStreamMemory&) = delete;
    CInStreamMemory& operator=(const CInStreamMemory&) = delete;

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override { return data != nullptr; }
    int eof() override;

    // Reads the caller's bytes (not owned). A null data leaves the stream closed.
    virtual void open(const void* data, int size);
    // The same, but the stream owns the bytes and frees them when it closes.
    virtual void attach(void* data, int size);

    const unsigned char* getData() const { return data; }
    int getSize() const { return size; }
    // The read position without a call through the stream, for readers that
    // scan the bytes in place; setPosition takes 0 to getSize() only.
    int getPosition() const { return position; }
    void setPosition(int at) {
        if (at >= 0 && at <= size) position = at;
    }

private:
    const unsigned char* data = nullptr; // null while closed
    int size = 0;
    int position = 0;
    bool owned = false;
};

// The stream as a memory stream when it is exactly one (not a kind derived from
// it), so that a reader may scan its bytes in place instead of a call per byte.
inline CInStreamMemory* asMemoryStream(CInStream& in) {
    return typeid(in) == typeid(CInStreamMemory) ? static_cast<CInStreamMemory*>(&in) : nullptr;
}

// Writes into a caller's fixed buffer, or into a growable buffer of the
// stream's own on the engine heap.
class COutStreamMemory : public COutStream {
public:
    COutStreamMemory() = default; // empty and growable
    COutStreamMemory(void* buffer, int size) { open(buffer, size); }
    ~COutStreamMemory() override;
    COutStreamMemory(const COutStreamMemory&) = delete;
    COutStreamMemory& operator=(const COutStreamMemory&) = delete;

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    // Whence 0 from the start, 1 from the position, 2 from the length (the end
    // of the data written, so seek(0, 2) then tell() measures it). A fixed
    // buffer cannot seek beyond its capacity; a growable one can, and the gap
    // reads as zeros.
    int seek(int offset, int whence) override;
    int tell() override { return position; }
    // Frees a growable buffer; the stream is empty and growable again. 1.
    virtual int close();
    // Empties the stream and keeps a growable buffer for what comes next (a
    // fixed one is closed): the bytes written are zeroed again, so everything
    // past the data still reads as zeros.
    void clear();
    // Writes into the caller's buffer from its start: fixed, length 0.
    virtual void open(void* buffer, int size);

    // Hands the buffer and its length to the caller and closes without freeing
    // it: a growable buffer is then the caller's, to free with ourFree.
    void* detach(int& length);
    // Detaches into an input stream that owns the bytes (closed when there
    // were none): how a written value becomes readable.
    void detachToInStreamMemory(CInStreamMemory& in);

    char* getBuffer() const { return buffer; }
    int getLength() const { return length; }
    int getCapacity() const { return capacity; }
    // How many bytes a write takes whole now: what is left of a fixed buffer;
    // a growable one takes any count its heap can hold (INT32_MAX).
    int getRoom() const { return growable ? INT32_MAX : capacity - position; }

private:
    bool grow(int newCapacity);

    char* buffer = nullptr;
    int capacity = 0;
    int position = 0;
    int length = 0; // highest position written: the data's length
    bool growable = true;
};

// The stream as a memory stream when it is exactly one, so that a writer may
// learn beforehand how much it takes (getRoom).
inline COutStreamMemory* asMemoryStream(COutStream& out) {
    return typeid(out) == typeid(COutStreamMemory) ? static_cast<COutStreamMemory*>(&out) : nullptr;
}
