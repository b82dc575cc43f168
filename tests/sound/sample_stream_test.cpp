// The stream manager over a recording device: ring sizes, the reads of a
// stream that ends and of one that loops, the limits on streams and
// commands, and commands that come after their stream is gone.

#include "sound/st_sample_cache.h"
#include "sound/st_sound_handles.h"
#include "tests/sound/sample_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sound_sample_stream_test {
namespace {

using sampletest::RecordedLoad;
using sampletest::RecordingBuffer;
using testsupport::SmpFile;

// A streamed sample whose data is exactly `bytes` long.
SmpFile streamFile(int bytes) {
    SmpFile f;
    // Each 8-byte packet holds 14 samples, so 1000 bytes give 125 packets and a length of 1750.
    // The division drops a partial packet: 32767 bytes count as 4095 packets, while the data keeps
    // its exact byte size.
    f.length = bytes / 8 * 14;
    // Silence is enough here: the recording buffer notes a streaming read without touching the
    // file, so these tests compare positions and sizes, not sound.
    f.data.assign(static_cast<size_t>(bytes), '\0');
    return f;
}

// Steps the stream manager by hand. Requests and callbacks only queue commands; process() carries
// them out, which may record a new read in the buffer's loads. A test then answers that read with
// land() or reports a played buffer with consume().
class SampleStreamTest : public sampletest::SampleCacheTest {
protected:
    // Returns with the ring allocated but the open command still queued, so the stream is not
    // fully open until the next process(). The checks are EXPECTs because a fatal assertion cannot
    // be used in a function that returns a value.
    HSample open(const char* name) {
        HSample h(cache(name, eSampleCacheStream));
        EXPECT_TRUE(h) << error.c_str();
        EXPECT_TRUE(gSampleCache->openStream(h)) << name;
        return h;
    }
    // The cast holds because the fixture's device allocates nothing but RecordingBuffers. Null
    // means the handle has no sample or the sample has no buffer, as after a close.
    RecordingBuffer* bufferOf(const HSample& h) {
        return static_cast<RecordingBuffer*>(h.dereference() ? h.dereference()->buffer : nullptr);
    }
    // Only for a sample whose stream is open: the result of the lookup is dereferenced unchecked.
    const CSampleStream& streamOf(const HSample& h) { return *gStreamManager->findStreamForSample(h); }
    // Lands the read in flight, as the device's completion does, and carries
    // out the commands.
    void land(const HSample& h) {
        const RecordingBuffer* b = bufferOf(h);
        ASSERT_NE(b, nullptr);
        ASSERT_FALSE(b->loads.empty());
        // This refers into the loads vector, which process() may grow with the next read, so the
        // callback has to run first and info must not be used afterwards.
        const SSampleAsyncLoadInfo& info = b->loads.back().info;
        info.loadedCallback(info.user);
        gSampleCache->process(0.0f);
    }
    // Reports one buffer as played. At least one read must have been recorded, since the callback
    // and its user pointer are taken from the latest one.
    void consume(const HSample& h) {
        const RecordingBuffer* b = bufferOf(h);
        ASSERT_NE(b, nullptr);
        const SSampleAsyncLoadInfo& info = b->loads.back().info;
        info.consumedCallback(info.user);
        gSampleCache->process(0.0f);
    }
    static void expectLoads(const std::vector<RecordedLoad>& got, const std::vector<RecordedLoad>& want) {
        // A fatal check, so that the loop below never indexes past the shorter list.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].file, "sound\\" + want[i].file) << i;
            EXPECT_EQ(got[i].offset, want[i].offset) << i;
            EXPECT_EQ(got[i].size, want[i].size) << i;
            EXPECT_EQ(got[i].destination, want[i].destination) << i;
            EXPECT_EQ(got[i].info.lastPiece, want[i].info.lastPiece) << i;
        }
    }
    // Builds an expected read. The name goes without its "sound\" folder, which expectLoads adds,
    // and of the info only lastPiece is filled in because nothing else in it is compared.
    static RecordedLoad load(const char* file, int offset, int size, int destination, bool last) {
        RecordedLoad l{file, offset, size, destination, {}};
        l.info.lastPiece = last;
        return l;
    }
};

TEST_F(SampleStreamTest, TheRingHasOneBufferForAShortSampleAndTwoOtherwise) {
    struct Case {
        int bytes, buffers;
    };
    // 32767 and 32768 sit on either side of the step from one buffer to two; 200000 shows that a
    // longer sample still gets no third.
    const Case cases[] = {{20000, 1}, {32767, 1}, {32768, 2}, {200000, 2}};
    for (const Case& c : cases) put("s" + std::to_string(c.bytes) + ".smp", streamFile(c.bytes));
    mount();
    for (const Case& c : cases) {
        HSample h = open(("s" + std::to_string(c.bytes)).c_str());
        ASSERT_NE(bufferOf(h), nullptr);
        EXPECT_TRUE(bufferOf(h)->stream);
        EXPECT_EQ(bufferOf(h)->memory.size(), static_cast<size_t>(c.buffers) * kStreamingBufferSize)
            << c.bytes;
        EXPECT_EQ(streamOf(h).bufferCount, c.buffers) << c.bytes;
        EXPECT_EQ(streamOf(h).flags, CSampleStream::kOpenRequested);
        gSampleCache->process(0.0f);
        EXPECT_EQ(streamOf(h).flags, CSampleStream::kOpen);
        EXPECT_EQ(streamOf(h).buffersFree, c.buffers);
        // The sample data starts at byte 160 of the file, after the header, so that is where
        // reading begins.
        EXPECT_EQ(streamOf(h).readPosition, 160);
        EXPECT_TRUE(gSampleCache->closeStream(h));
        // Closing is queued too: the buffer goes back to the device here, while the handle itself
        // stays valid.
        gSampleCache->process(0.0f);
        EXPECT_EQ(h.dereference()->buffer, nullptr) << c.bytes;
        EXPECT_TRUE(device.buffers.empty()) << c.bytes;
    }
}

TEST_F(SampleStreamTest, ANonLoopingStreamReadsToItsEndAndStops) {
    put("music.smp", streamFile(100000));
    mount();
    HSample h = open("music");
    ASSERT_TRUE(gSampleCache->beginStreaming(h, false));
    // Carries out the open and the start together and issues the first read.
    gSampleCache->process(0.0f);
    land(h); // buffer 0 full: on to buffer 1
    land(h); // both full: wait for the voice
    EXPECT_EQ(streamOf(h).buffersFree, 0);
    EXPECT_EQ(bufferOf(h)->loads.size(), 2u);
    consume(h); // buffer 0 played: refill it
    land(h);
    consume(h);
    land(h); // the last piece
    EXPECT_EQ(streamOf(h).flags, CSampleStream::kOpen);
    // Playing out the remaining buffers after the last piece must not cause another read; the list
    // below still has four.
    consume(h);
    consume(h);
    // 100000 bytes are three full buffers of 32768 and a rest of 1696. The destinations alternate
    // between 0 and 32768, and the last read ends at 98464 + 1696 = 100160, the header plus the
    // data.
    expectLoads(bufferOf(h)->loads,
                {load("music.smp", 160, 32768, 0, false), load("music.smp", 32928, 32768, 32768, false),
                 load("music.smp", 65696, 32768, 0, false), load("music.smp", 98464, 1696, 32768, true)});
    const RecordedLoad& first = bufferOf(h)->loads[0];
    EXPECT_EQ(first.info.loadedCallback, CStreamManager::bufferLoaded);
    EXPECT_EQ(first.info.consumedCallback, CStreamManager::bufferConsumed);
    EXPECT_EQ(first.info.totalDataSize, 100000);
}

TEST_F(SampleStreamTest, ALoopingStreamWrapsToTheDataAndKeepsFillingTheSameBuffer) {
    put("ambience.smp", streamFile(40000));
    mount();
    HSample h = open("ambience");
    ASSERT_TRUE(gSampleCache->beginStreaming(h, true));
    gSampleCache->process(0.0f);
    land(h); // buffer 0 full
    land(h); // the end of the data inside buffer 1: back to the start
    land(h); // the rest of buffer 1
    consume(h);
    land(h);
    EXPECT_NE(streamOf(h).flags & CSampleStream::kStreaming, 0u);
    // The first pass leaves 40000 - 32768 = 7232 bytes for buffer 1, so the wrapped read fills its
    // other 25536 from destination 40000. The next starts at 160 + 25536 = 25696 with 14464 bytes
    // left, and after another wrap 18304 more complete buffer 0. No piece is marked last, as the
    // stream has no end.
    expectLoads(bufferOf(h)->loads,
                {load("ambience.smp", 160, 32768, 0, false), load("ambience.smp", 32928, 7232, 32768, false),
                 load("ambience.smp", 160, 25536, 40000, false), load("ambience.smp", 25696, 14464, 0, false),
                 load("ambience.smp", 160, 18304, 14464, false)});
}

TEST_F(SampleStreamTest, StreamsAreLimitedToSixAndOnePerSample) {
    for (int i = 0; i < 7; ++i) put("m" + std::to_string(i) + ".smp", streamFile(1000));
    put("resident.smp", streamFile(1000));
    mount();
    std::vector<HSample> open6;
    // No process() runs in between, so a stream counts against the limit from openStream() on, not
    // from when its command is carried out.
    for (int i = 0; i < 6; ++i) open6.push_back(open(("m" + std::to_string(i)).c_str()));
    HSample seventh(cache("m6", eSampleCacheStream));
    EXPECT_FALSE(gSampleCache->openStream(seventh));
    EXPECT_EQ(seventh.dereference()->buffer, nullptr);
    EXPECT_FALSE(gSampleCache->openStream(open6[2])); // already open
    HSample resident(cache("resident", eSampleCacheDemand));
    EXPECT_FALSE(gSampleCache->openStream(resident)); // not a "stream" sample
    EXPECT_FALSE(gSampleCache->openStream(HSample()));
    // The refused opens left no buffer behind.
    EXPECT_EQ(device.buffers.size(), 6u);
    // A closed stream's slot is free for the next.
    EXPECT_TRUE(gSampleCache->closeStream(open6[0]));
    // The slot comes free only when the queued close is carried out.
    gSampleCache->process(0.0f);
    EXPECT_TRUE(gSampleCache->openStream(seventh));
}

// A stream without data would keep its voice waiting for ever; a file whose
// size does not match its header cannot be streamed.
TEST_F(SampleStreamTest, StreamsThatCannotPlayDoNotOpen) {
    put("empty.smp", streamFile(0));
    SmpFile listed = streamFile(1000);
    listed.dependencies = {"music.wav"};
    put("listed.smp", listed);
    SmpFile cut = streamFile(1000);
    // The whole file would be 160 + 1000 = 1160 bytes, so this cuts off the last 60.
    cut.truncate = 1100;
    put("cut.smp", cut);
    // One packet, 14 samples: very short data alone is no reason to refuse a stream.
    put("fine.smp", streamFile(8));
    mount();
    for (const char* name : {"empty", "listed"}) {
        HSample h(cache(name, eSampleCacheStream));
        ASSERT_TRUE(h) << name;
        EXPECT_FALSE(gSampleCache->openStream(h)) << name;
    }
    // A file cut short is refused as it is cached, naming it.
    EXPECT_EQ(cache("cut", eSampleCacheStream), -1);
    EXPECT_STREQ(
        error.c_str(),
        "Corrupt sample 'sound\\cut.smp': its data (1000 bytes from byte 160) runs past the file's end "
        "(1100 bytes)");
    EXPECT_TRUE(device.buffers.empty());
    HSample fine(cache("fine", eSampleCacheStream));
    EXPECT_TRUE(gSampleCache->openStream(fine));
}

TEST_F(SampleStreamTest, AStreamClosedWithAReadInFlightIgnoresItsLandedRead) {
    put("music.smp", streamFile(100000));
    mount();
    HSample h = open("music");
    ASSERT_TRUE(gSampleCache->beginStreaming(h, false));
    gSampleCache->process(0.0f);
    ASSERT_NE(streamOf(h).flags & CSampleStream::kReadInFlight, 0u);
    // A copy, not a reference: closing destroys the buffer and its recorded loads, and the
    // callback is still needed after the close is requested.
    const SSampleAsyncLoadInfo info = bufferOf(h)->loads.back().info;
    // Looked up while the stream is open, to inspect the same slot once it no longer belongs to
    // the sample.
    const CSampleStream* stream = gStreamManager->findStreamForSample(h);
    EXPECT_TRUE(gSampleCache->closeStream(h));
    info.loadedCallback(info.user); // queued after the close
    gSampleCache->process(0.0f);
    EXPECT_EQ(stream->flags, 0u);
    EXPECT_EQ(stream->readPosition, 0);
    EXPECT_FALSE(stream->sample);
    EXPECT_EQ(h.dereference()->referenceCount, 1); // only this test's handle
    EXPECT_TRUE(device.buffers.empty());
    EXPECT_EQ(device.released, 1);
    // Callbacks for no stream are ignored.
    CStreamManager::bufferLoaded(nullptr);
    CStreamManager::bufferConsumed(nullptr);
    gSampleCache->process(0.0f);
}

TEST_F(SampleStreamTest, ARefusedReadStopsStreamingButKeepsTheStreamOpen) {
    put("music.smp", streamFile(100000));
    mount();
    // Must be set before the open, because the device copies the flag into each buffer as it
    // allocates it.
    device.refuseLoads = true;
    HSample h = open("music");
    ASSERT_TRUE(gSampleCache->beginStreaming(h, false));
    gSampleCache->process(0.0f);
    EXPECT_EQ(streamOf(h).flags, CSampleStream::kOpen);
    // The buffer notes a read before refusing it, so one entry means a single attempt that was not
    // repeated.
    EXPECT_EQ(bufferOf(h)->loads.size(), 1u);
}

TEST_F(SampleStreamTest, AFullQueueDropsTheCommand) {
    put("music.smp", streamFile(1000));
    mount();
    HSample h = open("music"); // one command queued
    // Starts at 1 because the open already holds one place; the loop fills the queue to exactly
    // kMaxCommands.
    for (int i = 1; i < CStreamManager::kMaxCommands; ++i)
        EXPECT_TRUE(gStreamManager->queueCommand(eStreamCommandBufferConsumed,
                                                 gStreamManager->findStreamForSample(h)))
            << i;
    EXPECT_FALSE(gSampleCache->beginStreaming(h, false));
    EXPECT_FALSE(gStreamManager->queueCommand(eStreamCommandStart, nullptr));
    // Empties the queue, after which the same request is accepted.
    gSampleCache->process(0.0f);
    EXPECT_TRUE(gSampleCache->beginStreaming(h, false));
}

TEST_F(SampleStreamTest, TheDebugPanelShowsTheCacheAndEachStream) {
    const std::string longName = "a_sample_whose_name_runs_past_forty_characters";
    put(longName + ".smp", streamFile(100000));
    put("short.smp", streamFile(1000));
    mount();
    HSample a = open(longName.c_str());
    HSample b = open("short");
    ASSERT_TRUE(gSampleCache->beginStreaming(a, false));
    gSampleCache->process(0.0f);
    gSampleCache->renderDebug(nullptr);
    gStreamManager->renderDebug(nullptr);
    // Names are cut to 40 characters, which also drops the long one's ".smp". Its first read of
    // 32768 bytes is issued but has not landed, so both its buffers still count as free. The short
    // sample has a ring of one buffer and was never started, hence read: 0.
    const std::vector<std::string> want = {
        "Sample cache",
        "2 (of 256)",
        "Streams",
        "a_sample_whose_name_runs_past_forty_char",
        "buffersFree: 2 (of 2), offset: 160 read: 32768",
        "short.smp",
        "buffersFree: 1 (of 1), offset: 160 read: 0",
    };
    EXPECT_EQ(device.texts, want);
}

// The engine's reload kills the cache with its streams still open: the
// streams go with it, so all six can open again on the new table.
TEST_F(SampleStreamTest, StreamsOpenAtTheCachesKillGoWithIt) {
    for (int i = 0; i < CStreamManager::kMaxStreams; ++i)
        put("m" + std::to_string(i) + ".smp", streamFile(1000));
    mount();
    {
        std::vector<HSample> open6;
        for (int i = 0; i < CStreamManager::kMaxStreams; ++i)
            open6.push_back(open(("m" + std::to_string(i)).c_str()));
        // Left queued along with the opens, so the kill meets streams with commands still waiting.
        ASSERT_TRUE(gSampleCache->beginStreaming(open6[0], true));
        gSampleCache->kill();
    }
    EXPECT_TRUE(device.buffers.empty());
    gSampleCache->init();
    for (int i = 0; i < CStreamManager::kMaxStreams; ++i) {
        HSample h = open(("m" + std::to_string(i)).c_str());
        // The local handle ends with each pass, but the stream's own reference keeps the sample in
        // use, so all six streams are open together by the last pass.
        EXPECT_EQ(h.dereference()->referenceCount, 2) << i; // this handle and the stream's
    }
}

} // namespace
} // namespace sound_sample_stream_test
