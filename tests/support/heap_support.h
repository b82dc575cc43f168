// Helpers for tests of what happens when the engine heaps run out.
#pragma once

namespace testsupport {

// Takes every block the MEM1 heap can still give, down to the smallest, and
// never frees them: for death tests of out-of-memory paths.
void exhaustMem1Heap();

} // namespace testsupport
