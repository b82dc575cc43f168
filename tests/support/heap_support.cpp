// Helpers for tests of what happens when the engine heaps run out.

#include "tests/support/heap_support.h"

#include "core/qelheap.h"

namespace testsupport {

void exhaustMem1Heap() {
    for (int chunk = 1 << 20; chunk >= 32; chunk /= 2)
        while (ourMalloc(chunk)) {}
}

} // namespace testsupport
