// Scratch memory: one fixed stack of short-lived frames too large for the
// thread stack (collision queries above all), popped in strict reverse order,
// each frame closed by guard words that catch overruns at pop time.
#pragma once

#include <cstdint>
#include <new>

// Bytes of the stack.
constexpr int kScratchMemorySize = 24576;
// Each frame ends in four of these, right below the new top.
constexpr uint32_t kScratchGuardWord = 0xDEADBEEFu;

extern void* gScratchMemoryAlloc;    // the heap block holding the stack (16 bytes more, for alignment)
extern char* gScratchMemory;         // the stack's base, 16-byte aligned
extern char* gScratchMemoryStackPtr; // the current top; the base when nothing is pushed

void initScratchMemory();
void killScratchMemory();

// A new 16-byte aligned frame of at least size bytes; file and line name the caller.
void* pushScratchMemoryFunction(int size, const char* file, int line);
// Releases the top frame; size must be the size that was pushed.
void popScratchMemoryFunction(int size, const char* file, int line);

#define pushScratchMemory(size) pushScratchMemoryFunction((size), __FILE__, __LINE__)
#define popScratchMemory(size) popScratchMemoryFunction((size), __FILE__, __LINE__)

// Pops the frame of an object built in scratch memory when the scope ends,
// first resetting the object when its type has setDefaults.
template <typename T>
class CScratchLocalCleanupHelper {
public:
    CScratchLocalCleanupHelper(T* object, const char* file, int line)
        : object(object), file(file), line(line) {}
    ~CScratchLocalCleanupHelper() {
        if constexpr (requires(T & t) { t.setDefaults(); }) {
            if (object) object->setDefaults();
        }
        popScratchMemoryFunction(static_cast<int>(sizeof(T)), file, line);
    }
    CScratchLocalCleanupHelper(const CScratchLocalCleanupHelper&) = delete;
    CScratchLocalCleanupHelper& operator=(const CScratchLocalCleanupHelper&) = delete;

private:
    T* object;
    const char* file;
    int line;
};
