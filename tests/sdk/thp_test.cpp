// The simple movie player and the audio DMA on the timeline: movies are checked
// at open, frames decode once the disc has delivered them and are drawn by
// number, the sound is silence, DMA buffers are taken every 5 ms.

#include "sdk/ai.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_disc.h"
#include "sdk/host_gx.h"
#include "sdk/thp.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/movie_writers.h"

#include <gtest/gtest.h>

#include <vector>

namespace sdk_thp_test {
namespace {

using testsupport::buildThpMovie;
using testsupport::MovieSpec;

// Plays generated movies through the simple player from a test disc, and checks the audio DMA
// callback separately against the host's time. A movie is written to the disc and mounted, then
// opened, given an aligned buffer and preloaded; after that, decoding moves on one frame per call
// and drawing returns the number of the frame shown. The fixture owns the player's buffer, and its
// tear-down quits the player before that buffer is destroyed. Tear-down also removes the
// registered read function and disc faults, so neither carries over to the next test.
class ThpTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(THPSimpleInit()); }
    void TearDown() override {
        THPSimpleQuit();
        THPSimpleSetReadFunction(nullptr);
        host::resetDiscFaults();
    }
    // Reuses one path, so a later mount replaces the earlier movie.
    void mount(const std::string& movie) {
        disc.write("movies\\logo.thp", movie);
        disc.mount();
    }
    // The size needed is known only after the open. The player's buffer is rounded up to a 32-byte
    // boundary: an address ending in 0x10 becomes 0x2f after adding 31, and 0x20 after masking.
    // That skips at most 31 bytes, which the 32 extra cover.
    bool openAndPreload() {
        if (!THPSimpleOpen("movies/logo.thp")) return false;
        memory.assign(THPSimpleCalcNeedMemory() + 32, 0);
        u8* aligned =
            reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(memory.data()) + 31) & ~uintptr_t{31});
        return THPSimpleSetBuffer(aligned) && THPSimplePreLoad(FALSE);
    }
    testsupport::TestDisc disc;
    std::vector<u8> memory;
};

TEST_F(ThpTest, OpensMoviesAndRefusesOtherFiles) {
    MovieSpec spec;
    spec.frames = 3;
    spec.frameRate = 25.0f;
    spec.width = 320;
    spec.height = 240;
    std::string good = buildThpMovie(spec);
    // The damaged copies differ from the good movie in one respect each. Dropping the last 32
    // bytes leaves the header intact, so the open must also check the file's length. The width
    // becomes 00 01 00 00, or 65536 in big-endian order; its explicit length of 4 is needed
    // because a plain C string would end at the first zero.
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"movie", good, true},
        {"cut short", good.substr(0, good.size() - 32), false},
        {"bad magic", "XHP" + good.substr(3), false},
        {"no rate", good.substr(0, 12) + std::string(4, '\0') + good.substr(16), false},
        {"too wide", good.substr(0, 16) + std::string("\x00\x01\x00\x00", 4) + good.substr(20), false},
        {"tiny", "THP", false},
    };
    for (const Case& c : cases) {
        mount(c.bytes);
        EXPECT_EQ(THPSimpleOpen("movies/logo.thp"), c.opens ? TRUE : FALSE) << c.what;
        if (c.opens) {
            THPVideoInfo info;
            ASSERT_TRUE(THPSimpleGetVideoInfo(&info));
            EXPECT_EQ(info.numFrames, 3u);
            EXPECT_EQ(info.frameRate, 25.0f);
            EXPECT_EQ(info.xSize, 320u);
            EXPECT_EQ(info.ySize, 240u);
            // At least three bytes per pixel, 230400 for this size.
            EXPECT_GE(THPSimpleCalcNeedMemory(), 320u * 240 * 3);
            THPSimpleClose();
        }
    }
    EXPECT_FALSE(THPSimpleOpen("movies/missing.thp"));
}

TEST_F(ThpTest, FramesDecodeOneByOneAndDrawByNumber) {
    MovieSpec spec;
    spec.frames = 12;
    mount(buildThpMovie(spec));
    host::clearThpLog();
    // With nothing decoded there is no frame to draw, and the attempt is not counted among the two
    // draws below.
    EXPECT_EQ(THPSimpleDrawCurrentFrame(nullptr, 0, 0, 640, 448), -1);
    ASSERT_TRUE(openAndPreload());
    for (int i = 0; i < 8; ++i) ASSERT_EQ(THPSimpleDecode(), THP_DECODE_OK) << i;
    // Frames count from 0, so eight decodes leave number 7 current.
    EXPECT_EQ(THPSimpleDrawCurrentFrame(nullptr, 0, 0, 640, 448), 7);
    for (int i = 8; i < 12; ++i) ASSERT_EQ(THPSimpleDecode(), THP_DECODE_OK) << i;
    EXPECT_EQ(THPSimpleDecode(), THP_DECODE_NOT_READY); // past the last frame
    // The decode that found no further frame leaves the last one current.
    EXPECT_EQ(THPSimpleDrawCurrentFrame(nullptr, 0, 0, 640, 448), 11);
    EXPECT_EQ(host::thpFramesDrawn(), 2);
    const host::GXDraw& quad = host::gxDraws().back();
    EXPECT_EQ(quad.type, GX_QUADS);
    ASSERT_EQ(quad.vertices.size(), 4u);
    // Vertex 2 is the corner opposite the origin, so it carries the full width and height.
    EXPECT_EQ(quad.vertices[2].pos[0], 640.0f);
    EXPECT_EQ(quad.vertices[2].pos[1], 448.0f);
    EXPECT_EQ(quad.vertices[2].clr[0][3], 255);
    EXPECT_EQ(host::thpFrameDrawn(1), 11);
}

// Reads the header and frame 0 from the drive, fails every other read.
s32 failingRead(DVDFileInfo* file, void* buffer, s32 length, s32 offset) {
    // The limit applies to where a read starts, not to where it ends.
    if (offset >= 64 || !DVDReadAsyncPrio(file, buffer, length, offset, nullptr, DVD_PRIO_MEDIUM)) return -1;
    // The player expects the data when this function returns, so the asynchronous read is waited
    // out here by polling; no callback is given.
    while (DVDGetCommandBlockStatus(&file->cb) != DVD_STATE_END) {}
    return length;
}

TEST_F(ThpTest, ReadsGoThroughTheRegisteredFunction) {
    MovieSpec spec;
    spec.frames = 4;
    mount(buildThpMovie(spec));
    // Registered before the open, because the header is read through it too.
    THPSimpleSetReadFunction(failingRead); // the header and frame 0 only
    ASSERT_TRUE(openAndPreload());
    EXPECT_EQ(THPSimpleDecode(), THP_DECODE_OK);
    // Preloading succeeded with frame 0 alone; the failed read shows up when the next frame is
    // wanted.
    EXPECT_EQ(THPSimpleDecode(), THP_DECODE_ERROR);
}

TEST_F(ThpTest, SoundIsSilenceWhileStarted) {
    MovieSpec spec;
    mount(buildThpMovie(spec));
    ASSERT_TRUE(openAndPreload());
    // Room for 240 stereo pairs. The value 99 tells untouched samples from the silence written
    // later.
    s16 samples[480];
    for (s16& s : samples) s = 99;
    EXPECT_EQ(THPSimpleAudioOutput(samples, 240, 127), 0u);
    EXPECT_EQ(samples[0], 99);
    ASSERT_TRUE(THPSimpleAudioStart());
    EXPECT_TRUE(host::thpAudioRunning());
    EXPECT_EQ(THPSimpleAudioOutput(samples, 240, 127), 240u);
    for (s16 s : samples) ASSERT_EQ(s, 0);
    EXPECT_TRUE(THPSimpleAudioStop());
    spec.sound = false;
    // Closed before the next preload, which reassigns the memory the old movie was using.
    THPSimpleClose();
    mount(buildThpMovie(spec));
    ASSERT_TRUE(openAndPreload());
    EXPECT_FALSE(THPSimpleAudioStart());
}

int gDmaCalls;
void onDma() {
    ++gDmaCalls;
}

TEST(AiTest, BuffersAreTakenEvery5Milliseconds) {
    alignas(32) static u8 buffer[960];
    const AIDCallback old = AIRegisterDMACallback(onDma);
    // Registering returns the previous callback, so doing it twice shows that the first took
    // effect.
    EXPECT_EQ(AIRegisterDMACallback(onDma), onDma);
    gDmaCalls = 0;
    AIInitDMA(0x40000000u, 960);
    EXPECT_EQ(host::aiDmaLength(), 960u);
    AIStartDMA();
    EXPECT_TRUE(AIGetDMAEnableFlag());
    // Ten periods of 5 ms, plus one tick to be past the tenth boundary. At 48 kHz, 960 bytes are
    // 240 stereo pairs of 16-bit samples, which is 5 ms.
    host::advanceTime(OSMillisecondsToTicks(50) + 1);
    EXPECT_EQ(gDmaCalls, 10);
    AIStopDMA();
    host::advanceTime(OSMillisecondsToTicks(50));
    EXPECT_EQ(gDmaCalls, 10);
    AIRegisterDMACallback(old);
    (void)buffer;
}

TEST(AiDeathTest, UnalignedBuffersPanic) {
    // The address is 16 bytes past a 32-byte boundary, while the length of 960 is a multiple of
    // 32, so the address alone causes the panic.
    EXPECT_EXIT(AIInitDMA(0x40000010u, 960), testing::ExitedWithCode(host::kExitPanic), "unaligned");
}

} // namespace
} // namespace sdk_thp_test
