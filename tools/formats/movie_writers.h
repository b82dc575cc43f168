// Writer of the movie format the simple player reads: a 32-byte header (magic,
// version, frame count, frame rate, width, height, sound flag) and a 32-byte
// record per frame holding its number, every number big-endian. Fixtures, the
// movie tool and the sample disc build their movies through it. No test
// framework here.
#pragma once

#include <string>

namespace testsupport {

struct MovieSpec {
    unsigned frames = 30;
    float frameRate = 29.97f;
    unsigned width = 640;
    unsigned height = 448;
    bool sound = true;
};

std::string buildThpMovie(const MovieSpec& spec);

} // namespace testsupport
