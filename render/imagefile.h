// The TIFF image reader (the save icon's source). It reads no images yet:
// every load fails, so callers take their failure path.
#pragma once

#include <cstdint>

class CImageFile {
public:
    // Names the file to load; false when no such file can be read.
    bool prepareToLoad(const char* name);
    bool load();
    // The pixels, 8-bit ARGB with alpha in the top byte, row by row; null
    // until an image has loaded.
    const uint32_t* getARGB() const { return pixels; }

    int width = 0;
    int height = 0;

private:
    const uint32_t* pixels = nullptr;
};
