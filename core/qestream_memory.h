// Streams over memory.
#pragma once

#include "core/qestream.h"

// Output into memory: a caller's fixed buffer, or a growable buffer of its own
// on the engine heap.
class COutStreamMemory : public COutStream {
public:
    COutStreamMemory();
    COutStreamMemory(void* buffer, int size);
    ~COutStreamMemory() override;

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    virtual void close();
    virtual void open(void* buffer, int size);

    // Hands the buffer and its length to the caller and closes without freeing.
    void* detach(int& length);

    char* getBuffer() const { return buffer; }
    int getLength() const { return length; }

private:
    bool grow(int needed);

    char* buffer;
    int capacity;
    int position;
    int length; // highest position written
    bool growable;
};
