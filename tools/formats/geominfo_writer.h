// The stored description of one physics geom (72 bytes, little-endian), as
// physics definition files hold it. No test framework here.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct GeomInfoRecord {
    int32_t kind = 1; // 1 box, 2 sphere, 3 capsule, 4 cylinder, 6 convex
    float centre[3] = {0, 0, 0};
    float size[3] = {1, 1, 1};
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row by row
    int32_t groundType = 0;
    int32_t material = 0;
};
std::string buildGeomInfoRecord(const GeomInfoRecord& r);

} // namespace testsupport
