// Helpers shared by the world's files: the set files' counts and lists, read
// with the shared bounded reader against the capacity of the tables they fill.
#pragma once

#include <cstdint>

#include "core/field_reader.h"

// An unsigned count of records of at least minBytes each, at most limit.
inline bool readCount(CFieldReader& r, int32_t& n, int limit, int minBytes, const char* what) {
    uint32_t u;
    if (!r.u32(u)) return false;
    if (u > static_cast<uint32_t>(limit)) return r.fail("Too many %s (%u, at most %d)", what, u, limit);
    n = static_cast<int32_t>(u);
    return r.fits(n, minBytes) || r.truncated();
}

// A list of count 32-bit words, count checked against the table's capacity.
inline bool readList(CFieldReader& r, int32_t& count, int32_t* out, int capacity, const char* what) {
    if (!r.i32(count)) return false;
    if (count < 0 || count > capacity) return r.fail("Too many %s (%d, at most %d)", what, count, capacity);
    for (int i = 0; i < count; ++i)
        if (!r.i32(out[i])) return false;
    return true;
}
