// The hash of golden tests: 64-bit FNV-1a over the bytes of a state, so a run
// is pinned by one recorded number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

inline constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;

inline uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace testsupport
