// The checked conversion from pointers to 32-bit address words.

#include "core/addr32.h"
#include "core/run.h"

uint32_t toAddr32(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a >= 0x80000000u) GTFO("Address %p does not fit in 31 bits", p);
    return static_cast<uint32_t>(a);
}
