// Reading and writing a native call's argument block: the result slot (when the
// function returns a value), the object (for a method), then the arguments in
// declaration order, with no padding. Every value is 4 bytes except vectors (12).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/addr32.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "entity/veska.h"

class VeskaArgs {
public:
    explicit VeskaArgs(void* block) : at(static_cast<uint8_t*>(block)) {}

    // The result slot of the given width: skip it first, write it last.
    uint8_t* result(int bytes = 4) { return take(bytes); }
    // The object of a method, null when the script's reference is null.
    template <typename T>
    T* object() {
        return fromAddr32<T>(word());
    }
    int32_t getInt() { return static_cast<int32_t>(word()); }
    uint32_t getFunction() { return word(); }
    float getFloat() {
        float v;
        std::memcpy(&v, take(4), 4);
        return v;
    }
    bool getBool() { return veskaBool(take(4)); }
    // The string object itself, in the block.
    String& getString() { return *reinterpret_cast<String*>(take(4)); }
    template <typename T>
    T* getReference() {
        return fromAddr32<T>(word());
    }
    CVector getVector() {
        CVector v;
        std::memcpy(&v, take(12), 12);
        return v;
    }
    CEulerAngles getEulerAngles() {
        CEulerAngles e;
        std::memcpy(&e, take(12), 12); // pitch, heading, bank
        return e;
    }

    static void setInt(uint8_t* slot, int32_t v) { std::memcpy(slot, &v, 4); }
    static void setFloat(uint8_t* slot, float v) { std::memcpy(slot, &v, 4); }
    static void setBool(uint8_t* slot, bool v) { setInt(slot, v ? 1 : 0); }
    static void setVector(uint8_t* slot, const CVector& v) { std::memcpy(slot, &v, 12); }
    static void setReference(uint8_t* slot, const void* p) {
        setInt(slot, static_cast<int32_t>(toAddr32(p)));
    }
    // The caller constructed a string in the slot: assign to it.
    static void setString(uint8_t* slot, const char* text) { *reinterpret_cast<String*>(slot) = text; }
    static void setString(uint8_t* slot, const String& s) { *reinterpret_cast<String*>(slot) = s; }

private:
    uint8_t* take(int bytes) {
        uint8_t* p = at;
        at += bytes;
        return p;
    }
    uint32_t word() {
        uint32_t v;
        std::memcpy(&v, take(4), 4);
        return v;
    }

    uint8_t* at;
};

static_assert(sizeof(CVector) == 12 && sizeof(CEulerAngles) == 12);

// Raises the script exception of a method called on a null object.
void veskaNullObjectException(const char* className, const char* methodName);
