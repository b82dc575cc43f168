// Fuzz harness bodies and seeds of the ".cinemat" header reader.

#include "fuzz/harnesses/cinemat_fuzz.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/cinemat_writer.h"

#include "platform/qestream_async.h"
#include "core/qestream_memory.h"
#include "core/remheap.h"
#include "entity/actor.h"
#include "entity/cinemat_stream.h"
#include "entity/game_base.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "platform/gcasynio.h"
#include "world/portal.h"

#include <cstring>
#include <memory>

namespace testsupport {

namespace {

// The world the seeds name: one breaker, "crate" (the camera needs nothing).
void prepareWorld() {
    if (gPortalSet->findBreakerByName("crate") >= 0) return;
    CBreaker* b = gPortalSet->breakers.add();
    std::strcpy(b->name, "crate");
}

// Frames played at most: a header may promise more than any file holds.
constexpr int kMaxFramesPlayed = 90;
constexpr float kFrameTime = 1.0f / 30.0f;

// Lets the disc deliver: polls until the stream holds two frames ahead or the
// rest of the file.
void waitForData(CStreamingCinemat& c) {
    for (int i = 0; i < 10000 && c.stream; ++i) {
        c.stream->poll();
        const int64_t remaining = c.headerSize + int64_t{c.frameSize} * c.frameCount - c.stream->tell();
        const int64_t want = remaining < 2 * int64_t{c.frameSize} ? remaining : 2 * int64_t{c.frameSize};
        if (c.stream->getLookahead() >= want) return;
    }
}

// Cues a cinematic whose header reads and plays it to its end (or for
// kMaxFramesPlayed frames) in a world of the camera, the breaker "crate" and
// the actor "boat".
int playFrames(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        started = true;
        initAsyncIO();
        if (!streamBufferDynamic.streamBuffer) {
            streamBufferDynamic.allocate();
            streamBufferHeap.init(toAddr32(streamBufferDynamic.streamBuffer), CStreamBufferDynamic::kSize, 1,
                                  128);
        }
    }
    if (!mountFuzzDisc({{"cinemats/fuzz.cinemat", std::string(reinterpret_cast<const char*>(data), size)}}))
        return 20;
    std::unique_ptr<CGameBase> owned;
    if (!gGameBase) owned.reset(new CGameBase);
    // On the engine heap: actors are known by 32-bit addresses, which the
    // host's own stack does not have.
    std::unique_ptr<CActor> boat(new CActor);
    std::strcpy(boat->name, "boat");
    gGameBase->addActorToList(boat.get());

    int status = 0;
    char error[CStreamingCinemat::kErrorSize + 1] = {};
    if (CStreamingCinemat* c = getStreamingCinemat("fuzz", error)) {
        c->cue(0.0f);
        waitForData(*c);
        const int ready = c->isReadyToPlay(error);
        if (ready < 0) status = 21; // cued and not playing: it can always be played
        if (ready == 1) {
            c->play();
            for (int frame = 0; frame < kMaxFramesPlayed && c->state == CStreamingCinemat::ePlaying;
                 ++frame) {
                processStreamingCinemats(kFrameTime);
                waitForData(*c);
                applyStreamingCinemats();
                if (c->stream && c->stream->tell() > static_cast<int64_t>(size)) status = 22;
            }
        }
        c->stop();
        if (c->stream || c->streamBuffer) status = 23; // a stopped cinematic holds no stream
    } else if (error[0] == 0) {
        status = 2;
    }
    resetStreamingCinematCache();
    if (streamBufferHeap.getUsedBlocks() != 0) status = 24; // every cue gave its buffer back
    gGameBase->removeActorFromList(boat.get());
    return status;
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
    } else if (harness == eCinematFuzzFrames) {
        status = playFrames(data, size);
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
    // Frames that move the camera, the crate and the boat, of every version;
    // one file promising more frames than it holds.
    for (int version : {8, 9, 10}) {
        CinematFile f;
        f.version = version;
        f.roomMask[0] = 0x05;
        f.elements = {{"Camera", true, {}}, {"crate", false, {}}, {"boat", false, {}}};
        for (int n = 0; n < 12; ++n) {
            CinematFrame frame;
            const float fn = static_cast<float>(n);
            frame.vectors = {1, 2, 3, 4, 5, fn};
            frame.fieldOfView = static_cast<uint16_t>(2048 + 64 * n);
            frame.roomMask[0] = static_cast<uint8_t>(n % 2 ? 0x02 : 0x01);
            CinematTransform camera, crate, boat;
            camera.z = 10 * fn;
            camera.heading = static_cast<int16_t>(1000 * n);
            crate.y = fn;
            boat.x = fn;
            boat.bank = static_cast<int16_t>(-300 * n);
            frame.transforms = {{camera}, {crate}, {boat}};
            f.frames.push_back(frame);
        }
        if (version == 9) f.frameCount = 40;
        files.push_back(buildCinemat(f));
    }
    files.push_back("");
    return withDamage(files);
}

void writeCinematSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "cinemat_file", cinematSeedCorpus());
    writeSeedFiles(dir, "cinemat_chunk", cinematSeedCorpus());
    writeSeedFiles(dir, "cinemat_frames", cinematSeedCorpus());
}

} // namespace testsupport
