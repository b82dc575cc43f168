// Writer of the movie format.

#include "tools/formats/movie_writers.h"

#include "sdk/thp.h"
#include "tools/formats/save_writers.h"

#include <cstring>

namespace testsupport {

std::string buildThpMovie(const MovieSpec& spec) {
    std::string out;
    appendBig32(out, THP_MAGIC);
    appendBig32(out, THP_VERSION);
    appendBig32(out, spec.frames);
    uint32_t rate;
    // Copies the float's bits, since a plain conversion would turn 29.97 into 29.
    std::memcpy(&rate, &spec.frameRate, sizeof rate);
    appendBig32(out, rate);
    appendBig32(out, spec.width);
    appendBig32(out, spec.height);
    appendBig32(out, spec.sound ? 1 : 0);
    // The eighth word brings the header to its 32 bytes.
    appendBig32(out, 0);
    for (unsigned i = 0; i < spec.frames; ++i) {
        appendBig32(out, i);
        // The frame number already took 4 bytes of the record.
        out.append(THP_FRAME_SIZE - 4, '\0');
    }
    return out;
}

} // namespace testsupport
