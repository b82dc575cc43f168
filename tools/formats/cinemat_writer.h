// Writer of ".cinemat" files (versions 8, 9 and 10): the header with its
// element list and the frame records, all little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct CinematTransform {
    float x = 0, y = 0, z = 0;
    int16_t pitch = 0, heading = 0, bank = 0; // units of pi/32767 radians
};

struct CinematElement {
    std::string name;
    bool camera = false;                            // frames carry the camera's 68 extra bytes
    std::vector<std::pair<int32_t, int32_t>> parts; // bone id, cached bone index
};

// One frame: the two vectors (versions 9 and 10), the camera's field of view
// (units of 1/2048) and room mask, and per element its transform followed by
// one per part.
struct CinematFrame {
    std::array<float, 6> vectors{};
    uint16_t fieldOfView = 0;
    std::array<uint8_t, 64> roomMask{};
    std::vector<std::vector<CinematTransform>> transforms;
};

struct CinematFile {
    int32_t version = 10;
    int32_t frameCount = -1; // -1: the number of frames given
    float frameRate = 30.0f;
    std::array<float, 6> vectors{}; // version 8 only
    std::array<uint8_t, 64> roomMask{};
    std::vector<CinematElement> elements;
    std::vector<CinematFrame> frames;
};

// The header alone, as a package chunk carries it.
std::string buildCinematHeader(const CinematFile& file);
// The header followed by every frame record.
std::string buildCinemat(const CinematFile& file);
// Bytes of one frame record of the file.
int cinematFrameSize(const CinematFile& file);

} // namespace testsupport
