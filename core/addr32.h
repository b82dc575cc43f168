// 32-bit addresses. Every engine object lives in an arena, in static storage or
// on a low stack, so its address fits in 31 bits; records whose layout is fixed
// (script-visible objects, file images) hold addresses as 32-bit words through
// these helpers.
#pragma once

#include <cstdint>

// The address of p as a 32-bit word. Fatal when p lies above 2 GB.
uint32_t toAddr32(const void* p);

// The pointer that a 32-bit address word stands for.
template <typename T>
inline T* fromAddr32(uint32_t a) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(a));
}

// A pointer field that is 4 bytes wide on every host.
template <typename T>
class Ptr32 {
public:
    Ptr32() = default;
    Ptr32(T* p) : mAddr(toAddr32(p)) {}
    Ptr32& operator=(T* p) {
        mAddr = toAddr32(p);
        return *this;
    }
    T* get() const { return fromAddr32<T>(mAddr); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    uint32_t addr() const { return mAddr; }

private:
    uint32_t mAddr = 0;
};

static_assert(sizeof(Ptr32<int>) == 4);
