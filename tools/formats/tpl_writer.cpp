// Writer of texture palette files.

#include "tools/formats/tpl_writer.h"

#include <cstdint>

namespace testsupport {

namespace {

void putBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

void putBig16(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

} // namespace

std::string writeTplPalette(int width, int height, int level) {
    constexpr uint32_t kVersion = 0x0020AF30u;
    constexpr uint32_t kDescriptors = 12;   // the descriptor table follows the head
    constexpr uint32_t kTextureHeader = 32; // after the table, padded
    constexpr uint32_t kTexels = 64;        // after the texture header, aligned
    constexpr uint32_t kFormatI4 = 0;
    std::string out;
    putBig32(out, kVersion);
    putBig32(out, 1);
    putBig32(out, kDescriptors);
    putBig32(out, kTextureHeader); // the texture's header
    putBig32(out, 0);              // no palette
    out.resize(kTextureHeader, 0);
    putBig16(out, static_cast<uint16_t>(height));
    putBig16(out, static_cast<uint16_t>(width));
    putBig32(out, kFormatI4);
    putBig32(out, kTexels);
    out.resize(kTexels, 0);
    const char texel = static_cast<char>((level & 15) << 4 | (level & 15));
    out.append(static_cast<size_t>(width * height / 2), texel);
    return out;
}

} // namespace testsupport
