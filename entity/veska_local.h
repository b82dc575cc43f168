// Helpers shared by the files of the script VM (not part of its interface).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/qestring.h"
#include "entity/veska.h"

namespace veska_detail {

// VM code addresses are word indices 1 to 65,535; a function value at or above
// 65,536 names a native function.
constexpr uint32_t kFirstNativeAddress = 0x10000;
// Operand addresses from 65,536 up to 2^31 are valid: every engine address lies
// there, and nothing below 65,536 is ever a VM object.
constexpr uint32_t kFirstValidAddress = 0x10000;
constexpr uint32_t kFirstInvalidHighAddress = 0x80000000u;

inline bool isVmCodeAddress(int64_t address) {
    return address >= 1 && address < VeskaVirtualMachine::kCodeWords;
}

inline bool isValidDataAddress(uint32_t address) {
    return address - kFirstValidAddress < kFirstInvalidHighAddress - kFirstValidAddress;
}

// Unaligned-safe access to VM memory.
inline int32_t loadInt(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t loadWord(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float loadFloat(const void* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeInt(void* p, int32_t v) {
    std::memcpy(p, &v, 4);
}
inline void storeWord(void* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline void storeFloat(void* p, float v) {
    std::memcpy(p, &v, 4);
}

// A string object held in VM memory: 4 bytes holding a text address.
inline String& stringAt(void* p) {
    return *static_cast<String*>(p);
}

// Copies a message into a caller's error buffer of kErrorBufferSize characters.
void copyToErrorBuffer(char* buffer, const char* message);

// Forgets the interpreter's decodings of the instructions that read any of the
// count code words from first on (all of them for count < 0).
void forgetDecodedCode(int first, int count);

// Forgets the registered native functions (at VM start and stop).
void resetNativeFunctions();
// Files the address of a native function that scripts may call.
void registerNativeFunction(uint32_t function);
// Removes the special variables of the program with the given index.
void removeSpecialVariables(int owner);

} // namespace veska_detail
