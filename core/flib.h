// Float bit constants behind the engine's bit-level square-root estimates.
#pragma once

#include <bit>
#include <cstdint>

// The bit pattern of 1.0f.
inline constexpr int32_t OneAsInteger = std::bit_cast<int32_t>(1.0f);
// Added to half a float's bits, it estimates the square root: 0x1FC00000.
inline constexpr int32_t kSqrShift = OneAsInteger >> 1;
// Half a float's bits subtracted from it estimates the inverse square root: 0x5F400000.
inline constexpr int32_t kInvShift = OneAsInteger + kSqrShift;

// The 32-bit pattern of a float, unchanged (a reinterpreting copy, not a conversion).
inline int32_t AsInteger(float f) {
    return std::bit_cast<int32_t>(f);
}

// Start-up and shut-down hooks of the float library; the constants are ready
// before the program starts, so there is nothing to do.
void initFloat();
void killFloat();
