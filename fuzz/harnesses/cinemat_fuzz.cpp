// Fuzz harness bodies and seeds of the ".cinemat" header reader.

#include "fuzz/harnesses/cinemat_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/cinemat_writer.h"

#include "core/qestream_memory.h"
#include "entity/cinemat_stream.h"
#include "world/portal.h"

#include <cstring>

namespace testsupport {

namespace {

// The world the seeds name: one breaker, "crate" (the camera needs nothing).
void prepareWorld() {
    if (gPortalSet->findBreakerByName("crate") >= 0) return;
    CBreaker* b = gPortalSet->breakers.add();
    std::strcpy(b->name, "crate");
}

// Checks what a loaded header must hold.
int checkHeader(const CStreamingCinemat& c, size_t size) {
    if (c.version < 8 || c.version > 10) return 3;
    if (c.frameCount < 1 || !(c.frameRate > 0.0f)) return 4;
    if (c.headerSize <= 0 || static_cast<size_t>(c.headerSize) > size) return 5;
    int64_t frame = c.version >= 9 ? 24 : 0;
    for (int i = 0; i < c.elements.count; ++i) {
        const CStreamingCinemat::CElement& e = c.elements[i];
        if (e.type != 1 && e.type != 4) return 6; // no actors exist here
        frame += e.frameDataSize;
    }
    if (frame != c.frameSize) return 7;
    return 0;
}

} // namespace

int runCinematFuzzHarness(int harness, const uint8_t* data, size_t size) {
    prepareWorld();
    char error[CStreamingCinemat::kErrorSize + 1];
    std::memset(error, 0, sizeof error);
    CInStreamMemory in(data, static_cast<int>(size));
    int status = 0;
    if (harness == eCinematFuzzFile) {
        CStreamingCinemat c;
        const bool ok = c.loadHeader(in, error, "fuzz.cinemat");
        if (error[CStreamingCinemat::kErrorSize] != 0) return 1; // the message stayed in its buffer
        if (!ok && error[0] == 0) return 2;                      // a failure always says why
        if (ok) status = checkHeader(c, size);
    } else {
        // The chunk handler refuses a bad header fatally, so it is only handed
        // the chunks its reader accepts.
        CStreamingCinemat probe;
        if (!probe.loadHeader(in, error, "fuzz.cinemat")) return error[0] == 0 ? 2 : 0;
        CInStreamMemory chunk(data, static_cast<int>(size));
        CStreamingCinemat::packageHandler__cin(0, "fuzz", chunk);
        const CStreamingCinemat* c = findStreamingCinemat("fuzz.cinemat");
        if (!c) return 8;
        status = checkHeader(*c, size);
        resetStreamingCinematCache();
    }
    return status;
}

std::vector<std::string> cinematSeedCorpus() {
    std::vector<std::string> files;
    for (int version : {8, 9, 10}) {
        CinematFile f;
        f.version = version;
        f.roomMask[0] = 0x0F;
        f.elements = {{"Camera", true, {}}, {"crate", false, {{1, 0}, {2, 1}}}, {"CRATE", false, {}}};
        CinematFrame frame;
        frame.fieldOfView = 4096;
        frame.transforms = {{CinematTransform{}},
                            {CinematTransform{}, CinematTransform{}, CinematTransform{}}};
        f.frames = {frame, frame};
        files.push_back(buildCinemat(f));
    }
    CinematFile empty;
    empty.frameCount = 3;
    files.push_back(buildCinematHeader(empty));
    CinematFile ghost;
    ghost.elements = {{"nobody", false, {}}};
    files.push_back(buildCinematHeader(ghost));
    files.push_back("");
    return withDamage(files);
}

void writeCinematSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "cinemat_file", cinematSeedCorpus());
    writeSeedFiles(dir, "cinemat_chunk", cinematSeedCorpus());
}

} // namespace testsupport
