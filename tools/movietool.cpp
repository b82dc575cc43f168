// Writes a movie for the simple player (the sample disc's logo, fixtures).
//
//   kelvane_movietool <movie.thp> <frames> <frames a second> [<width> <height>] [--silent]
//
// The movie holds the frame count, rate and size the player paces and sizes
// its frames by; it has sound unless --silent is given.

#include "tools/formats/movie_writers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: kelvane_movietool <movie.thp> <frames> <frames a second> [<width> <height>] "
                         "[--silent]\n");
    return 2;
}

bool parseCount(const char* text, unsigned max, unsigned& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno || !*text || *end || text[0] == '-' || v > max) return false;
    out = static_cast<unsigned>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    testsupport::MovieSpec spec;
    int positional = 0;
    const char* values[5] = {};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") == 0)
            spec.sound = false;
        else if (positional < 5)
            values[positional++] = argv[i];
        else
            return usage();
    }
    if (positional != 3 && positional != 5) return usage();
    char* end = nullptr;
    const float rate = std::strtof(values[2], &end);
    if (!parseCount(values[1], 1000000, spec.frames) || *end || !(rate > 0.0f && rate <= 120.0f)) {
        std::fprintf(stderr,
                     "kelvane_movietool: frames must be 0 to 1000000 and the rate above 0 and at most 120\n");
        return 2;
    }
    spec.frameRate = rate;
    if (positional == 5 &&
        (!parseCount(values[3], 1024, spec.width) || !parseCount(values[4], 1024, spec.height) ||
         spec.width == 0 || spec.height == 0)) {
        std::fprintf(stderr, "kelvane_movietool: width and height must be 1 to 1024\n");
        return 2;
    }
    std::ofstream out(values[0], std::ios::binary);
    const std::string bytes = testsupport::buildThpMovie(spec);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "kelvane_movietool: cannot write %s\n", values[0]);
        return 1;
    }
    return 0;
}
