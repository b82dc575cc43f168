// The UI icon table "data\icons.dat": a little-endian int32 count, then
// records of 92 bytes (int32 id, six float32 values, a 64-byte texture name
// padded with NULs).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <vector>

namespace testsupport {

struct IconRecord {
    int32_t id = 0;
    std::array<float, 6> values{};
    // Written as its first 64 bytes, NUL-padded: a name of 64 bytes or more
    // fills the field without a terminator.
    std::string texture;
};

// The table; the count written is the records' unless one is given.
std::string buildIconTable(const std::vector<IconRecord>& records,
                           std::optional<int32_t> count = std::nullopt);

// The sample disc's table as (path from the disc's root, bytes): a few icons
// naming textures of the menu look.
std::pair<std::string, std::string> sampleIconFile();

} // namespace testsupport
