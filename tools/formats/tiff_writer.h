// A writer of uncompressed TIFF files for fixtures and seeds: either byte
// order, one strip or several (through an offset table), palette images with
// or without an alpha plane, RGB and RGBA. The pixel data comes first and the
// directory last, as many programs write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TiffImage {
    bool littleEndian = false; // "II", else "MM"
    int width = 1, height = 1;
    int samples = 4;                // 1 palette indices, 2 indices and alpha, 3 RGB, 4 RGBA
    std::vector<uint8_t> data;      // width x height x samples bytes, row by row
    std::vector<uint16_t> colorMap; // 768 values (all reds, greens, blues) for palette images
    int strips = 1;                 // rows are shared out evenly, the last strip taking what is left
    uint32_t compression = 1;
    uint32_t planar = 1;
    uint32_t photometric = 0; // 0: the one the samples need (3 palette, 2 RGB)
    int bitsPerSample = 8;
    bool unknownTag = true; // a "Software" text the reader skips
    // Sizes the directory claims instead of the real ones (0: the real ones).
    uint32_t claimedWidth = 0, claimedHeight = 0, claimedRowsPerStrip = 0;
    bool colorMapTag = true; // palette images: leave the colour map out when false
};
std::string buildTiff(const TiffImage& image);

// An RGB (alpha left out) or RGBA image of 0xAARRGGBB pixels, row by row.
TiffImage tiffFromARGB(int width, int height, const std::vector<uint32_t>& argb, bool withAlpha);

} // namespace testsupport
