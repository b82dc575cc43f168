// Writer of the water file (".wdf"): the magic, two ignored words, the frame
// count, the grid size, the height scale and the signed samples, frame after
// frame, row after row. Every field can be set to anything, so the broken
// files the reader must refuse are written by the same code. Also the reader
// of the small text source the sample disc's water is built from. No test
// framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WaterDesc {
    std::string magic = "WDF2"; // written as its first four bytes, padded with zeros
    uint32_t ignored[2] = {0, 0};
    int32_t frames = 1;
    int32_t size = 4;
    float scale = 0.1f;
    // Written as they are, whatever the header says (frames x size x size of
    // them make a good file).
    std::vector<int8_t> samples;
    // When not negative, at most this many sample bytes are written.
    int64_t truncateSamples = -1;
};

// The sample of (frame, row, column) in a desc's list.
inline size_t waterSampleIndex(const WaterDesc& d, int frame, int row, int column) {
    return (static_cast<size_t>(frame) * d.size + row) * d.size + column;
}

// A file of frames x size x size samples, each given by value(frame, row, column).
template <typename F>
WaterDesc makeWater(int frames, int size, float scale, F value) {
    WaterDesc d;
    d.frames = frames;
    d.size = size;
    d.scale = scale;
    d.samples.resize(static_cast<size_t>(frames) * size * size);
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) d.samples[waterSampleIndex(d, f, r, c)] = value(f, r, c);
    return d;
}

std::string buildWaterFile(const WaterDesc& d);

// A named broken copy of a good file, for the reader's refusals.
struct WaterCorruption {
    const char* field; // the field the reader names
    WaterDesc desc;
};
// Zero and negative frame counts and sizes, a size not a power of two, frames
// beyond the file (by one byte, and by gigabytes), non-finite scales.
std::vector<WaterCorruption> waterCorruptions(const WaterDesc& good);

// The water source: lines "frames F", "size N", "scale S" (feet per unit) and
// any number of "wave <amplitude in units> <cycles along x> <cycles along z>";
// '#' starts a comment. Each wave is a sine with whole cycles over one tile, so
// the surface tiles without a seam, and runs one full period over the frames.
bool parseWaterSource(const std::string& text, WaterDesc& out, std::string& error);

} // namespace testsupport
