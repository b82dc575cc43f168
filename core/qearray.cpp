// The out-of-line parts of the containers: their storage calls and fatal errors.

#include "core/qearray.h"

#include "core/run.h"

namespace qearray_detail {

void outOfMemory() {
    GTFO("Out of memory");
}

void growBeyondMax(int maxAlloc) {
    GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxAlloc);
}

void invalidCount(int count) {
    GTFO("Array - invalid element count %d", count);
}

void invalidIndex(int index, int count) {
    GTFO("Array::insert - invalid index %d (count %d)", index, count);
}

void* allocateStorage(void* old, int elementSize, int n, bool inMem2) {
    // A byte size beyond the heap's int range would give an undersized block.
    if (n > INT_MAX / elementSize) outOfMemory();
    const int bytes = n * elementSize;
    void* block;
    if (old)
        block = isMem2Address(old) ? ourRealloc2(old, bytes) : ourRealloc(old, bytes);
    else
        block = inMem2 ? ourMalloc2(bytes) : ourMalloc(bytes);
    if (!block) outOfMemory();
    return block;
}

} // namespace qearray_detail
