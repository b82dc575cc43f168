// Writer of ".cinemat" files.

#include "tools/formats/cinemat_writer.h"

#include <cstring>

namespace testsupport {

namespace {

// Shifting instead of copying memory puts the low byte first on any host: 10 becomes 0A 00 00 00.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}
void putFloat(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(out, v);
}
// Takes 20 bytes: three floats, three 16-bit angles and a 16-bit zero that fills up the last word.
// cinematFrameSize counts on this number.
void putTransform(std::string& out, const CinematTransform& t) {
    putFloat(out, t.x);
    putFloat(out, t.y);
    putFloat(out, t.z);
    put16(out, static_cast<uint16_t>(t.pitch));
    put16(out, static_cast<uint16_t>(t.heading));
    put16(out, static_cast<uint16_t>(t.bank));
    put16(out, 0);
}

} // namespace

std::string buildCinematHeader(const CinematFile& file) {
    std::string out;
    put32(out, static_cast<uint32_t>(file.version));
    // Zero is a valid override; only a negative value means the real count. buildCinemat writes
    // the frames it has either way.
    const int32_t frames = file.frameCount >= 0 ? file.frameCount : static_cast<int32_t>(file.frames.size());
    put32(out, static_cast<uint32_t>(frames));
    putFloat(out, file.frameRate);
    // Version 8 stores the six floats once, here; from version 9 each frame carries its own.
    if (file.version == 8)
        for (float v : file.vectors) putFloat(out, v);
    out.append(reinterpret_cast<const char*>(file.roomMask.data()), file.roomMask.size());
    put32(out, static_cast<uint32_t>(file.elements.size()));
    for (const CinematElement& e : file.elements) {
        out += e.name;
        out.push_back(0);
        // The outer remainder turns a padding of 4 into 0. A 6-letter name takes 7 bytes with its
        // zero and gets 1 more; a 3-letter name takes 4 and gets none.
        out.append((4 - (e.name.size() + 1) % 4) % 4, '\0'); // to a multiple of 4 with the zero
        put32(out, static_cast<uint32_t>(e.parts.size()));
        for (const auto& [id, index] : e.parts) {
            put32(out, static_cast<uint32_t>(id));
            put32(out, static_cast<uint32_t>(index));
        }
    }
    return out;
}

// Must match what buildCinemat writes per frame: 24 bytes for six floats, 20 per transform and 68
// for a camera (2 + 2 + 64). A version 10 file with just a camera without parts gives 24 + 20 + 68
// = 112.
int cinematFrameSize(const CinematFile& file) {
    int size = file.version >= 9 ? 24 : 0;
    for (const CinematElement& e : file.elements)
        size += 20 * (1 + static_cast<int>(e.parts.size())) + (e.camera ? 68 : 0);
    return size;
}

std::string buildCinemat(const CinematFile& file) {
    std::string out = buildCinematHeader(file);
    for (const CinematFrame& frame : file.frames) {
        if (file.version >= 9)
            for (float v : frame.vectors) putFloat(out, v);
        // Goes by the file's elements, not the frame's transforms, so each record has the same
        // size.
        for (size_t i = 0; i < file.elements.size(); ++i) {
            const CinematElement& e = file.elements[i];
            if (e.camera) {
                put16(out, frame.fieldOfView);
                put16(out, 0);
                out.append(reinterpret_cast<const char*>(frame.roomMask.data()), frame.roomMask.size());
            }
            const size_t count = 1 + e.parts.size();
            // Transforms the frame lacks are written as zeros, and surplus ones are ignored.
            for (size_t k = 0; k < count; ++k)
                putTransform(out, i < frame.transforms.size() && k < frame.transforms[i].size()
                                      ? frame.transforms[i][k]
                                      : CinematTransform{});
        }
    }
    return out;
}

} // namespace testsupport
