// The sample cache: caching by name and from packages, the header reader's
// refusals, the slot and buffer limits, handles, removeUnused, demand loads
// and the memory report.

#include "core/package.h"
#include "core/qestream_memory.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_handles.h"
#include "tests/sound/sample_fixture.h"
#include "tools/formats/format_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace sound_sample_cache_test {
namespace {

using sampletest::countingBytes;
using sampletest::RecordingBuffer;
using sampletest::SampleCacheTest;
using testsupport::buildSmpFile;
using testsupport::SmpFile;

// Returns what memoryUsageReport writes, as one string to compare. The array starts zeroed and the
// stream is given one byte less than its size, so the last byte stays zero and the text is
// terminated even when the stream is full.
std::string report(bool verbose) {
    char text[8192] = {};
    COutStreamMemory out(text, sizeof(text) - 1);
    gSampleCache->memoryUsageReport(out, verbose);
    return text;
}

// Names are matched without regard to case. The cache call completes a bare name with .smp, while
// find compares the whole stored name, so find("Bell.SMP") succeeds where find("bell") gives -1.
TEST_F(SampleCacheTest, CachingTwiceGivesTheSameSlotAndAnotherControlReportsTheMismatch) {
    put("bell.smp", testsupport::silentSmpFile(140));
    mount();
    const int first = cache("bell", eSampleCacheDemand);
    ASSERT_GE(first, 0) << error.c_str();
    EXPECT_EQ(cache("BELL.smp", eSampleCacheDemand), first);
    EXPECT_STREQ(error.c_str(), "");
    // A mismatch is a warning in effect: the call still returns the valid slot although the error
    // text is set. A caller must therefore judge success by the index, not by an empty error
    // string.
    EXPECT_EQ(cache("bell", eSampleCacheStatic), first);
    EXPECT_STREQ(error.c_str(), "Cache control mismatch for sample 'bell.smp', attempting to cache as static "
                                "when previously cached as demand");
    // The existing sample is used as it is: still demand, no buffer made.
    EXPECT_EQ(gSampleCache->getSample(first)->cacheControl, eSampleCacheDemand);
    // The second request asked for static, which would have needed a buffer, so an empty list
    // shows that the later control was not acted on.
    EXPECT_TRUE(device.buffers.empty());
    EXPECT_EQ(gSampleCache->find("Bell.SMP"), first);
    EXPECT_EQ(gSampleCache->find("bell"), -1);
    EXPECT_EQ(cache("", eSampleCacheStatic), -1);
    EXPECT_EQ(cache(nullptr, eSampleCacheStatic), -1);
}

// The dependencies make the header longer than the plain 160 bytes, and the counting bytes differ
// from one another in sequence, so data read from the wrong place would show in the comparison at
// the end.
TEST_F(SampleCacheTest, AStaticSampleHoldsItsDataFromTheDataOffset) {
    SmpFile f = testsupport::silentSmpFile(280);
    f.dependencies = {"sound\\source\\bell.wav", "sound\\bell.txt"};
    f.data = countingBytes(f.data.size());
    put("bell.smp", f);
    mount();
    // The test means something only if this holds: with a header of exactly 160 bytes, a reader
    // that assumed a fixed data offset would pass as well.
    ASSERT_NE(testsupport::smpHeaderSize(f.dependencies), 160);
    const int index = cache("bell", eSampleCacheStatic);
    ASSERT_GE(index, 0) << error.c_str();
    const CSample& s = *gSampleCache->getSample(index);
    EXPECT_STREQ(s.name.c_str(), "bell.smp");
    EXPECT_EQ(s.length, 280);
    EXPECT_EQ(s.dataOffset, testsupport::smpHeaderSize(f.dependencies));
    // 280 samples at 14 to a packet are 20 packets, and 20 packets of 8 bytes are 160 bytes. That
    // this equals the plain header size is a coincidence.
    EXPECT_EQ(s.dataSize, 160);
    EXPECT_EQ(s.format.formatType, 2);
    EXPECT_EQ(s.format.channelCount, 1);
    EXPECT_EQ(s.format.bitsPerSample, 4);
    EXPECT_EQ(s.format.sampleRate, 32000);
    EXPECT_EQ(std::memcmp(s.format.deviceHeader, f.deviceHeader.data(), 108), 0);
    ASSERT_NE(device.only(), nullptr);
    EXPECT_EQ(s.buffer, device.only());
    // Comparing the whole contents catches a wrong start and a wrong length alike.
    EXPECT_EQ(std::string(device.only()->memory.begin(), device.only()->memory.end()), f.data);
}

// Both samples get a slot, but no device buffer exists after caching. A demand sample gets its
// buffer later, from beginDemandStreaming.
TEST_F(SampleCacheTest, StreamAndDemandSamplesKeepOnlyTheirHeader) {
    put("music.smp", testsupport::silentSmpFile(5000));
    put("speech.smp", testsupport::silentSmpFile(5000));
    mount();
    EXPECT_GE(cache("music", eSampleCacheStream), 0);
    EXPECT_GE(cache("speech", eSampleCacheDemand), 0);
    EXPECT_TRUE(device.buffers.empty());
}

// Every refusal of a header names the sample or the fault; a row just inside
// each limit loads.
TEST_F(SampleCacheTest, HeadersAreCheckedBeforeUse) {
    // Each row starts from the same good file of 28 samples and spoils one thing, so a refusal can
    // be traced to that change. The file is a 160-byte header and two 8-byte packets, 176 bytes in
    // all. The lambdas capture nothing, which lets them convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*change)(SmpFile&);
        const char* error; // null: the sample loads
    };
    const Case cases[] = {
        {"good", [](SmpFile&) {}, nullptr},
        {"v5", [](SmpFile& f) { f.version = 5; },
         "Corrupt sample 'sound\\v5.smp': Wrong sample binary version 5, should be 6"},
        {"v7", [](SmpFile& f) { f.version = 7; },
         "Corrupt sample 'sound\\v7.smp': Wrong sample binary version 7, should be 6"},
        {"nolength", [](SmpFile& f) { f.length = 0; }, nullptr},
        {"neglength", [](SmpFile& f) { f.length = -1; },
         "Corrupt sample 'sound\\neglength.smp': negative length"},
        {"zerooffset", [](SmpFile& f) { f.dataOffset = 0; }, nullptr},
        {"negoffset", [](SmpFile& f) { f.dataOffset = -2; },
         "Corrupt sample 'sound\\negoffset.smp': negative data offset"},
        {"nodata", [](SmpFile& f) { f.dataSize = 0; }, nullptr},
        {"negsize", [](SmpFile& f) { f.dataSize = -8; },
         "Corrupt sample 'sound\\negsize.smp': negative data size"},
        {"rate1", [](SmpFile& f) { f.sampleRate = 1; }, nullptr},
        {"rate0", [](SmpFile& f) { f.sampleRate = 0; },
         "Corrupt sample 'sound\\rate0.smp': sample rate below 1"},
        {"mono", [](SmpFile& f) { f.channelCount = 1; }, nullptr},
        {"nochannels", [](SmpFile& f) { f.channelCount = 0; },
         "Corrupt sample 'sound\\nochannels.smp': channel count below 1"},
        {"wholeheader",
         [](SmpFile& f) {
             // With the data gone, 160 bytes are exactly the header and the sample loads. The
             // shortheader row, one byte less, is the other side of this limit.
             f.data.clear();
             f.truncate = 160;
         },
         nullptr},
        // The data (16 bytes from byte 160) must lie inside the file.
        {"wholedata", [](SmpFile& f) { f.truncate = 176; }, nullptr},
        {"cutdata", [](SmpFile& f) { f.truncate = 175; },
         "Corrupt sample 'sound\\cutdata.smp': its data (16 bytes from byte 160) runs past the file's end "
         "(175 "
         "bytes)"},
        {"faroffset",
         [](SmpFile& f) {
             // The offset is chosen so that offset plus size, 2147483640 + 16, passes the largest
             // 32-bit int by 9. A check that added the two as ints could wrap to a negative end
             // and let the file through. placeAtOffset is cleared so the file stays 176 bytes, as
             // the message reports, instead of growing to reach the offset.
             f.dataOffset = 2147483640;
             f.placeAtOffset = false;
         },
         "Corrupt sample 'sound\\faroffset.smp': its data (16 bytes from byte 2147483640) runs past the "
         "file's "
         "end (176 bytes)"},
        {"shortheader", [](SmpFile& f) { f.truncate = 159; },
         "Corrupt sample 'sound\\shortheader.smp': the file ends inside its header"},
        {"noversion", [](SmpFile& f) { f.truncate = 3; },
         "Corrupt sample 'sound\\noversion.smp': the file ends inside its header"},
        {"cutlist",
         [](SmpFile& f) {
             // The dependency gives the header a list to read, and the cut at 12 bytes ends the
             // file before the header is complete. The message is the same as for a file cut in
             // its first 4 bytes.
             f.dependencies = {"a.wav"};
             f.truncate = 12;
         },
         "Corrupt sample 'sound\\cutlist.smp': the file ends inside its header"},
    };
    // The lambda is called on the spot to make a fresh file for each row, so one row's change
    // can't carry over into the next.
    for (const Case& c : cases)
        put(std::string(c.name) + ".smp", [&] {
            SmpFile f = testsupport::silentSmpFile(28);
            c.change(f);
            return f;
        }());
    mount();
    // The samples are cached as demand, which makes no buffer, so what is tested is the header
    // reader and not the loading of data. After a refusal the name must not be found, which shows
    // that the slot did not stay taken.
    for (const Case& c : cases) {
        const int index = cache(c.name, eSampleCacheDemand);
        if (c.error) {
            EXPECT_EQ(index, -1) << c.name;
            EXPECT_STREQ(error.c_str(), c.error) << c.name;
            EXPECT_EQ(gSampleCache->find((std::string(c.name) + ".smp").c_str()), -1) << c.name;
        } else {
            EXPECT_GE(index, 0) << c.name << ": " << error.c_str();
        }
    }
}

TEST_F(SampleCacheTest, FilesThatCannotBeReadAreNamed) {
    disc.write("sound\\wave.wav", "RIFF");
    mount();
    EXPECT_EQ(cache("missing", eSampleCacheStatic), -1);
    EXPECT_STREQ(error.c_str(), "Could not find file 'sound\\missing.smp'");

    // The reader is called directly on a sample, with the file looked up first, so that the
    // refusal comes from the file's extension and not from a failed lookup. The file itself exists
    // and holds four bytes.
    CSample sample;
    SFileInfo file{};
    file.setName("sound", "wave.wav");
    ASSERT_TRUE(getFileInfo(&file));
    EXPECT_FALSE(sample.getSampleInfoFromFile(file, error, warnings));
    EXPECT_STREQ(error.c_str(), "Unknown file extension '.wav'");
}

// Slots are handed out in order from 0, so the sample cached in turn i must get index i. The first
// loop runs one past the limit and writes s0 to s256, so the file of the sample that fails does
// exist and the lack of a slot is the sole reason for the failure.
TEST_F(SampleCacheTest, The257thSampleFindsNoSlotAndIsListedForTheReport) {
    for (int i = 0; i <= kMaxSamples; ++i)
        put("s" + std::to_string(i) + ".smp", testsupport::silentSmpFile(14));
    mount();
    for (int i = 0; i < kMaxSamples; ++i)
        ASSERT_EQ(cache(("s" + std::to_string(i)).c_str(), eSampleCacheDemand), i) << error.c_str();
    EXPECT_EQ(cache("s256", eSampleCacheDemand), -1);
    EXPECT_STREQ(error.c_str(), "Could not allocate sample 's256.smp', no free slots");
    ASSERT_EQ(gSampleCache->getErrorCount(), 1);
    EXPECT_STREQ(gSampleCache->getError(0).name.c_str(), "s256.smp");
    // No buffer size is recorded for this failure. Compare the refused allocation of a static
    // sample, which is listed with the bytes it wanted.
    EXPECT_EQ(gSampleCache->getError(0).size, 0);
    // A second failure of the same name is not listed again.
    EXPECT_EQ(cache("S256", eSampleCacheDemand), -1);
    EXPECT_EQ(gSampleCache->getErrorCount(), 1);
    // A sample in the table is still found.
    EXPECT_EQ(cache("s17", eSampleCacheDemand), 17);
}

// While gShouldNotHitTheDisk is set, a name already in the table still gives its slot, and a name
// that would need its header read is refused, even though its file is there.
TEST_F(SampleCacheTest, DuringPlayOnlyCachedSamplesCanBeHad) {
    put("cached.smp", testsupport::silentSmpFile(14));
    put("late.smp", testsupport::silentSmpFile(14));
    mount();
    const int index = cache("cached", eSampleCacheStatic);
    ASSERT_GE(index, 0);
    gShouldNotHitTheDisk = 1;
    EXPECT_EQ(cache("late", eSampleCacheStatic), -1);
    // The text is copied here because the next cache call uses the same error string.
    const std::string message = error.c_str();
    EXPECT_EQ(cache("cached", eSampleCacheStatic), index);
    gShouldNotHitTheDisk = 0;
    EXPECT_EQ(message, "Can not read header for sample 'late.smp', not ok to hit the disk");
}

// Every sample read from the disc by name is announced to the game's
// response-file hook first, as "sound" and its file name, even one whose file
// is missing; a streamed one, one already cached and one refused during play
// are not.
TEST_F(SampleCacheTest, TheResponseFileHookHearsOfEverySampleReadButStreams) {
    // The hook is a plain function pointer, so the lambda given to it can't capture anything. A
    // static vector can be used without capture, and it is cleared because it keeps its contents
    // if the test runs again in the same process.
    static std::vector<std::string> heard;
    heard.clear();
    ASSERT_NE(createResponseFileHook, nullptr) << "the game registers it with the engine's handlers";
    // Saves the hook when the object is made, before it is replaced, and puts it back when the
    // test is left by any path, including a failed ASSERT that returns early. Without this, later
    // tests would call into this test's lambda.
    struct SHookScope {
        void (*saved)(const char*, const char*) = createResponseFileHook;
        ~SHookScope() { createResponseFileHook = saved; }
    } scope;
    createResponseFileHook = [](const char* folder, const char* name) {
        heard.push_back(std::string(folder) + "|" + name);
    };
    put("bell.smp", testsupport::silentSmpFile(140));
    put("music.smp", testsupport::silentSmpFile(5000));
    put("speech.smp", testsupport::silentSmpFile(5000));
    mount();
    EXPECT_GE(cache("bell", eSampleCacheStatic), 0) << error.c_str();
    EXPECT_GE(cache("music", eSampleCacheStream), 0) << error.c_str();
    EXPECT_GE(cache("speech", eSampleCacheDemand), 0) << error.c_str();
    EXPECT_GE(cache("Bell", eSampleCacheStatic), 0) << error.c_str();
    EXPECT_EQ(cache("gone", eSampleCacheStatic), -1);
    gShouldNotHitTheDisk = 1;
    EXPECT_EQ(cache("late", eSampleCacheStatic), -1);
    gShouldNotHitTheDisk = 0;
    // Comparing the whole vector checks order and count as well as names. "Bell" adds no second
    // entry, and "gone" is present, so the hook is called before the missing file makes the load
    // fail.
    EXPECT_EQ(heard, (std::vector<std::string>{"sound|bell.smp", "sound|speech.smp", "sound|gone.smp"}));
}

// 1,400 samples are 100 packets of 8 bytes, which gives the 800 bytes in the message and in the
// error list. The slot is given up again, so the name is not found afterwards.
TEST_F(SampleCacheTest, AStaticSampleWithoutDeviceMemoryFailsAndIsListed) {
    put("big.smp", testsupport::silentSmpFile(1400));
    mount();
    device.refuseAllocations = true;
    EXPECT_EQ(cache("big", eSampleCacheStatic), -1);
    EXPECT_STREQ(error.c_str(), "Could not allocate 800 bytes for sample 'big.smp'");
    ASSERT_EQ(gSampleCache->getErrorCount(), 1);
    EXPECT_EQ(gSampleCache->getError(0).size, 800);
    EXPECT_EQ(gSampleCache->find("big.smp"), -1);
}

// The data ends before the header's size: the file is refused before a
// buffer is made for it. (A read that fails gives its buffer back: the
// package's chunk cut short below.)
TEST_F(SampleCacheTest, AStaticLoadThatFailsKeepsNoBuffer) {
    // 140 samples make 80 bytes of data after a 160-byte header, so the file has 240 bytes while
    // its header claims 4,000 bytes of data.
    SmpFile f = testsupport::silentSmpFile(140);
    f.dataSize = 4000;
    put("short.smp", f);
    mount();
    EXPECT_EQ(cache("short", eSampleCacheStatic), -1);
    EXPECT_STREQ(
        error.c_str(),
        "Corrupt sample 'sound\\short.smp': its data (4000 bytes from byte 160) runs past the file's end "
        "(240 bytes)");
    EXPECT_TRUE(device.buffers.empty());
    // An empty buffer list alone would also fit a buffer that was made and then released. The zero
    // count rules that out.
    EXPECT_EQ(device.released, 0);
    EXPECT_EQ(gSampleCache->find("short.smp"), -1);
}

// A static sample's data is read whole as it is cached: each packet of the
// console's ADPCM must name one of its 8 predictors and a scale of at most 12,
// or the decoder would run to full scale and stay there. Data that fails is
// named and its buffer goes back; other formats' data is not looked into.
TEST_F(SampleCacheTest, StaticDataIsCheckedPacketByPacket) {
    // The header byte of a packet holds the predictor in its high four bits and the scale in its
    // low four. 0x7C is predictor 7 with scale 12, the highest of each that is accepted. 0xCF
    // breaks both limits, with predictor 12 and scale 15, and the predictor is the one reported.
    struct Case {
        const char* name;
        uint8_t header; // of the second packet
        int formatType;
        const char* error; // null: the sample loads
    };
    const Case cases[] = {
        {"last", 0x7C, 2, nullptr},
        {"predictor8", 0x80, 2,
         "Corrupt sample 'sound\\predictor8.smp': packet 1 of its data names predictor 8 of 8 (header 0x80)"},
        {"flipped", 0xCF, 2,
         "Corrupt sample 'sound\\flipped.smp': packet 1 of its data names predictor 12 of 8 (header 0xCF)"},
        {"scale12", 0x0C, 2, nullptr},
        {"scale13", 0x0D, 2,
         "Corrupt sample 'sound\\scale13.smp': packet 1 of its data has the scale 13, above 12 (header "
         "0x0D)"},
        {"pcm", 0xCF, 5, nullptr},
    };
    for (const Case& c : cases) {
        SmpFile f = testsupport::silentSmpFile(28);
        f.formatType = c.formatType;
        // Type 5 needs 16 bits here: with 4 bits its packet size comes out as 0, as
        // PacketSizesAndByteCounts shows.
        f.bitsPerSample = c.formatType == 5 ? 16 : 4;
        // Packets are 8 bytes long, so byte 8 is the header of the second one, which the messages
        // call packet 1 because they count from 0. Spoiling the second packet shows that the check
        // goes on past the first.
        f.data[8] = static_cast<char>(c.header);
        put(std::string(c.name) + ".smp", f);
    }
    mount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device's count runs on through all the rows, so each row compares against its own
        // starting value.
        const int released = device.released;
        const int index = cache(c.name, eSampleCacheStatic);
        if (!c.error) {
            EXPECT_GE(index, 0) << error.c_str();
            continue;
        }
        EXPECT_EQ(index, -1);
        EXPECT_STREQ(error.c_str(), c.error);
        // Exactly one release: the data is checked after it has been read into a buffer, unlike a
        // bad header, which is refused before one is made.
        EXPECT_EQ(device.released, released + 1);
        EXPECT_EQ(gSampleCache->find((std::string(c.name) + ".smp").c_str()), -1);
    }
}

TEST_F(SampleCacheTest, ConversionsUseTheSampleRateAndLength) {
    CSample s;
    s.format.sampleRate = 32000;
    s.length = 16000;
    // The result is not limited to the sample's length: the huge value two lines down gives the
    // largest int, not 16000. Converting such a float, or a NaN, straight to int is undefined in
    // C++, so both need handling before the conversion.
    EXPECT_EQ(s.secondsToSamples(0.5f), 16000);
    // This comes to -0.99999 of a sample. Rounding down would give -1, which a caller could take
    // for an invalid position.
    EXPECT_EQ(s.secondsToSamples(-0.99999f / 32000), 0); // toward 0
    EXPECT_EQ(s.secondsToSamples(1e30f), 2147483647);
    EXPECT_EQ(s.secondsToSamples(std::numeric_limits<float>::quiet_NaN()), 0);
    // Despite its name, the result is a fraction from the length: 8000 of 16000 samples is 0.5,
    // not 50.
    EXPECT_FLOAT_EQ(s.samplesToPercent(8000), 0.5f);
    EXPECT_FLOAT_EQ(s.samplesToSeconds(8000), 0.25f);
    s.name = "bell.smp";
    char file[kFilePathSize];
    ASSERT_TRUE(s.getFilename(file));
    EXPECT_STREQ(file, "sound\\bell.smp");
    EXPECT_FALSE(s.getFilename(nullptr));
}

TEST_F(SampleCacheTest, PacketSizesAndByteCounts) {
    struct Case {
        int type, channels, bits;
        int samples, bytes;
    };
    // For type 5, a packet is one sample of every channel, so 2 channels of 16 bits are 4 bytes.
    // The last two rows, type 3 and type 5 with 4 bits, have no packet size and give 0 for both
    // values.
    const Case cases[] = {{1, 2, 0, 1024, 304}, {2, 1, 4, 14, 8},  {4, 2, 0, 256, 268}, {5, 2, 16, 1, 4},
                          {8, 1, 8, 1, 1},      {6, 1, 0, 28, 16}, {3, 1, 16, 0, 0},    {5, 1, 4, 0, 0}};
    for (const Case& c : cases) {
        CSampleFormat f;
        f.formatType = c.type;
        f.channelCount = c.channels;
        f.bitsPerSample = c.bits;
        // Starting from -1 shows that the zeros of the last two rows are really written and not
        // left over.
        int samples = -1, bytes = -1;
        f.getPacketSize(&samples, &bytes);
        EXPECT_EQ(samples, c.samples) << c.type;
        EXPECT_EQ(bytes, c.bytes) << c.type;
    }
    CSampleFormat adpcm;
    adpcm.formatType = 2;
    // With 14 samples in 8 bytes, 20 bytes are two and a half packets. Mode 0 scales in proportion
    // and gives 35, -1 keeps the 2 whole packets for 28, and roundSamplesUp counts 3 packets for
    // 42. Whole packets, as with 16 bytes, are not rounded any further.
    EXPECT_EQ(adpcm.bytesToSamples(20, 0), 35);
    EXPECT_EQ(adpcm.bytesToSamples(20, -1), 28);
    EXPECT_EQ(adpcm.bytesToSamples(20, roundSamplesUp), 42);
    EXPECT_EQ(adpcm.bytesToSamples(16, roundSamplesUp), 28);
    // 2,000,000,000 / 8 * 14 is 3,500,000,000, which does not fit in an int.
    EXPECT_EQ(adpcm.bytesToSamples(2000000000, 0), 2147483647); // beyond int: clamped
    CSampleFormat unknown;
    // A format with no packet size must give 0 here and not divide by it.
    EXPECT_EQ(unknown.bytesToSamples(100, 0), 0);
}

// Constructing and copying a handle each add a reference, and reassigning or destroying one takes
// it away. These counts are what removeUnused goes by, so a missed step would either keep a sample
// for good or drop one still in use.
TEST_F(SampleCacheTest, HandlesHoldReferences) {
    put("bell.smp", testsupport::silentSmpFile(16000));
    mount();
    const int index = cache("bell", eSampleCacheDemand);
    ASSERT_GE(index, 0);
    const CSample& s = *gSampleCache->getSample(index);
    {
        HSample a(index);
        EXPECT_EQ(s.referenceCount, 1);
        HSample b(a);
        EXPECT_EQ(s.referenceCount, 2);
        b = a; // the same value: no change
        EXPECT_EQ(s.referenceCount, 2);
        b = HSample::kInvalidHandle;
        EXPECT_EQ(s.referenceCount, 1);
        EXPECT_TRUE(a == HSample(index));
        EXPECT_STREQ(a.getName(), "bell.smp");
        // 16,000 samples at 32,000 a second.
        EXPECT_FLOAT_EQ(a.getLengthInSeconds(), 0.5f);
        EXPECT_EQ(a.dereference(), &s);
    }
    EXPECT_EQ(s.referenceCount, 0);
    struct Case {
        int index;
        bool valid;
    };
    // A handle's truth is a range check on the index, from 0 to 255. Slot 255 has not been filled
    // by this test and its handle is still true, so a true handle does not prove that a sample is
    // loaded. An invalid handle gives a length of -1, which can't be mistaken for an empty
    // sample's 0.
    for (const Case& c : {Case{-1, false}, Case{0, true}, Case{255, true}, Case{256, false}}) {
        HSample h(c.index);
        EXPECT_EQ(static_cast<bool>(h), c.valid) << c.index;
        if (!c.valid) {
            EXPECT_EQ(h.dereference(), nullptr) << c.index;
            EXPECT_EQ(h.getName(), nullptr) << c.index;
            EXPECT_FLOAT_EQ(h.getLengthInSeconds(), -1.0f) << c.index;
        }
    }
}

// Whether a sample stays depends on its reference count, not on its control: a static and a demand
// sample without a handle both go. Static buffers are released with their samples, so the two
// buffers become one.
TEST_F(SampleCacheTest, RemoveUnusedKeepsOnlyReferencedSamples) {
    put("kept.smp", testsupport::silentSmpFile(140));
    put("dropped.smp", testsupport::silentSmpFile(140));
    put("alsodropped.smp", testsupport::silentSmpFile(140));
    mount();
    HSample kept(cache("kept", eSampleCacheStatic));
    ASSERT_TRUE(kept);
    ASSERT_GE(cache("dropped", eSampleCacheStatic), 0);
    ASSERT_GE(cache("alsodropped", eSampleCacheDemand), 0);
    // Puts an entry in the error list so that the last check can show removeUnused emptying it
    // too.
    gSampleCache->logCacheError("failed.smp", 12);
    ASSERT_EQ(device.buffers.size(), 2u);
    gSampleCache->removeUnused();
    EXPECT_EQ(gSampleCache->find("kept.smp"), kept.get());
    EXPECT_EQ(gSampleCache->find("dropped.smp"), -1);
    EXPECT_EQ(gSampleCache->find("alsodropped.smp"), -1);
    ASSERT_EQ(device.buffers.size(), 1u);
    EXPECT_EQ(kept.dereference()->buffer, device.only());
    EXPECT_EQ(gSampleCache->getErrorCount(), 0);
}

// kill does not wait for references: the sample held by a handle goes as well, and that handle
// then dereferences to null.
TEST_F(SampleCacheTest, KillReleasesEveryBuffer) {
    put("a.smp", testsupport::silentSmpFile(140));
    put("b.smp", testsupport::silentSmpFile(140));
    mount();
    HSample a(cache("a", eSampleCacheStatic));
    ASSERT_GE(cache("b", eSampleCacheStatic), 0);
    gSampleCache->kill();
    EXPECT_TRUE(device.buffers.empty());
    EXPECT_EQ(a.dereference(), nullptr);
    // The cache is started again before the handle a is destroyed at the end of the test and
    // before the fixture's own teardown.
    gSampleCache->init();
}

// The buffer is attached to the sample as soon as the load is requested. 700 samples are 50
// packets, or 400 bytes, and they are asked for as one load from the data offset to the start of
// the buffer, with no callbacks and marked as the last piece.
TEST_F(SampleCacheTest, ADemandSampleLoadsInTheBackgroundOnce) {
    SmpFile f = testsupport::silentSmpFile(700);
    f.dependencies = {"x.wav"};
    put("speech.smp", f);
    mount();
    HSample h(cache("speech", eSampleCacheDemand));
    ASSERT_TRUE(h);
    ASSERT_TRUE(gSampleCache->beginDemandStreaming(h));
    RecordingBuffer* buffer = device.only();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(h.dereference()->buffer, buffer);
    EXPECT_EQ(buffer->memory.size(), 400u);
    ASSERT_EQ(buffer->loads.size(), 1u);
    const sampletest::RecordedLoad& load = buffer->loads[0];
    EXPECT_EQ(load.file, "sound\\speech.smp");
    EXPECT_EQ(load.offset, testsupport::smpHeaderSize(f.dependencies));
    EXPECT_EQ(load.size, 400);
    EXPECT_EQ(load.destination, 0);
    EXPECT_EQ(load.info.loadedCallback, nullptr);
    EXPECT_EQ(load.info.consumedCallback, nullptr);
    EXPECT_EQ(load.info.totalDataSize, 400);
    EXPECT_TRUE(load.info.lastPiece);
}

// The first failure comes after the buffer is made, so the buffer must be released and the
// sample's pointer cleared, or the sample would keep pointing at freed memory.
TEST_F(SampleCacheTest, ARefusedDemandLoadKeepsNoBuffer) {
    put("speech.smp", testsupport::silentSmpFile(700));
    mount();
    HSample h(cache("speech", eSampleCacheDemand));
    device.refuseLoads = true;
    EXPECT_FALSE(gSampleCache->beginDemandStreaming(h));
    EXPECT_TRUE(device.buffers.empty());
    EXPECT_EQ(h.dereference()->buffer, nullptr);
    // Loads are allowed again so that the second failure can come from the allocation alone.
    device.refuseLoads = false;
    device.refuseAllocations = true;
    EXPECT_FALSE(gSampleCache->beginDemandStreaming(h));
}

// The package's chunks go through the handlers the game base registers.
TEST_F(SampleCacheTest, PackageChunksCacheTheirSamples) {
    // The handlers are registered for the whole program and not for one test, so the flag keeps a
    // repeated run in the same process from adding them twice.
    static bool registered = false;
    if (!registered) {
        addPackageLoadHandler("_smp", CSoundEngine::packageHandler__smp);
        addPackageLoadHandler("ssmp", CSoundEngine::packageHandler_ssmp);
        addPackageLoadHandler("dsmp", CSoundEngine::packageHandler_dsmp);
        registered = true;
    }
    SmpFile resident = testsupport::silentSmpFile(280);
    resident.data = countingBytes(resident.data.size());
    // 280 samples give 160 bytes of data while the header claims 400. From a package this shows up
    // when the read fails, after the buffer was made, and not in the check against the file's end
    // that a load from disc goes through.
    SmpFile shortData = testsupport::silentSmpFile(280);
    shortData.dataSize = 400;
    const std::string package = testsupport::buildPackage({
        {"_smp", "bell", buildSmpFile(resident)},
        {"ssmp", "music", buildSmpFile(testsupport::silentSmpFile(50000))},
        {"dsmp", "speech.smp", buildSmpFile(testsupport::silentSmpFile(700))},
        {"_smp", "cut", buildSmpFile(shortData)},
        {"_smp", "old",
         [] {
             SmpFile f = testsupport::silentSmpFile(14);
             f.version = 5;
             return buildSmpFile(f);
         }()},
        {"_smp", "bell", buildSmpFile(testsupport::silentSmpFile(14))}, // already there: kept as it is
    });
    CInStreamMemory in(package.data(), static_cast<int>(package.size()));
    char packageError[kPackageErrorSize] = {};
    testing::internal::CaptureStderr();
    // The package as a whole loads even though two of its chunks fail. Those failures reach the
    // error output and do not stop the chunks after them.
    ASSERT_TRUE(loadPackage(in, packageError)) << packageError;
    // Each chunk that could not be cached is named on the error output.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Can't cache sample 'cut': Could not load sample 'cut.smp'\n"
        "Can't cache sample 'old': Corrupt sample 'old.smp': Wrong sample binary version 5, should be 6\n");

    const int bell = gSampleCache->find("bell.smp");
    ASSERT_GE(bell, 0);
    const CSample& b = *gSampleCache->getSample(bell);
    EXPECT_EQ(b.cacheControl, eSampleCacheStatic);
    EXPECT_EQ(b.referenceCount, 0); // the handler's handle went at once
    // The second "bell" chunk has 14 samples, so a length of 280 shows that the first one was
    // kept. That chunk adds nothing to the error output either.
    EXPECT_EQ(b.length, 280);
    ASSERT_NE(b.buffer, nullptr);
    const auto* memory = &static_cast<sampletest::RecordingBuffer*>(b.buffer)->memory;
    EXPECT_EQ(std::string(memory->begin(), memory->end()), resident.data);
    const int music = gSampleCache->find("music.smp");
    ASSERT_GE(music, 0);
    EXPECT_EQ(gSampleCache->getSample(music)->cacheControl, eSampleCacheStream);
    EXPECT_EQ(gSampleCache->getSample(music)->buffer, nullptr);
    const int speech = gSampleCache->find("speech.smp");
    ASSERT_GE(speech, 0);
    EXPECT_EQ(gSampleCache->getSample(speech)->cacheControl, eSampleCacheDemand);
    EXPECT_EQ(gSampleCache->find("cut.smp"), -1);
    EXPECT_EQ(gSampleCache->find("old.smp"), -1);
    EXPECT_EQ(device.buffers.size(), 1u); // the cut sample's buffer went back
    // Nothing references them: they go at the next removeUnused.
    gSampleCache->removeUnused();
    EXPECT_EQ(gSampleCache->find("bell.smp"), -1);
    EXPECT_TRUE(device.buffers.empty());
}

TEST_F(SampleCacheTest, APackageSampleWithoutASlotSaysSo) {
    std::string one = buildSmpFile(testsupport::silentSmpFile(14));
    for (int i = 0; i < kMaxSamples; ++i) {
        // Each call gets a new stream over the same bytes, because reading moves a stream's
        // position on.
        CInStreamMemory in(one.data(), static_cast<int>(one.size()));
        ASSERT_EQ(
            gSampleCache->cache(in, ("p" + std::to_string(i)).c_str(), eSampleCacheDemand, error, warnings),
            i);
    }
    CInStreamMemory in(one.data(), static_cast<int>(one.size()));
    EXPECT_EQ(gSampleCache->cache(in, "p256", eSampleCacheDemand, error, warnings), -1);
    // This text differs from the one for a load by name: it leaves out the sample's name and ends
    // with a line break.
    EXPECT_STREQ(error.c_str(), "Could not allocate sample, no free slots\n");
    EXPECT_EQ(gSampleCache->getErrorCount(), 0); // only loads by name are listed
}

// 1,792 samples are 128 packets of 8 bytes, shown as 1.00k. The streamed sample counts as a file
// but adds 0.00k, since it has no buffer.
TEST_F(SampleCacheTest, TheMemoryReport) {
    put("bell.smp", testsupport::silentSmpFile(1792)); // 1,024 bytes
    put("music.smp", testsupport::silentSmpFile(50000));
    mount();
    HSample bell(cache("bell", eSampleCacheStatic));
    HSample music(cache("music", eSampleCacheStream));
    EXPECT_EQ(report(false), "Total for    2 sample (.smp) files            1.00k\n");
    EXPECT_EQ(report(true), "-- Sample Cache -----------------------------------\n"
                            "Name                                          Bytes\n"
                            "--------------------------------------------------\n"
                            "bell.smp                                      1.00k\n"
                            "music.smp                                     0.00k\n"
                            "Total for    2 sample (.smp) files            1.00k\n");
    // The device is asked about its memory when there are errors to report, so two reports without
    // errors leave the count at 0 and the next one, with errors, makes it 1.
    EXPECT_EQ(device.memoryQueries, 0);
    gSampleCache->logCacheError("huge.smp", 5 * 1024 * 1024);
    // The same name in another case is dropped and the first size stays, which is why the reports
    // below show 2 errors and 5120.00k.
    gSampleCache->logCacheError("HUGE.SMP", 1);
    gSampleCache->logCacheError("none.smp", 0);
    EXPECT_EQ(report(false), "Total for    2 sample (.smp) files            1.00k\n"
                             "Total errors:    2 sample (.smp) files     5120.00k\n");
    EXPECT_EQ(device.memoryQueries, 1);
    EXPECT_EQ(report(true), "-- Sample Cache -----------------------------------\n"
                            "Name                                          Bytes\n"
                            "--------------------------------------------------\n"
                            "bell.smp                                      1.00k\n"
                            "music.smp                                     0.00k\n"
                            "Total for    2 sample (.smp) files            1.00k\n"
                            "-- Sample Cache Errors ----------------------------\n"
                            "Name                                          Bytes\n"
                            "--------------------------------------------------\n"
                            "huge.smp                                   5120.00k\n"
                            "none.smp                                      0.00k\n"
                            "Total errors:    2 sample (.smp) files     5120.00k\n"
                            "--------------\n");
    int bytes = 0, count = 0;
    gSampleCache->getMemoryUsage(&bytes, &count);
    EXPECT_EQ(count, 2);
    // The byte figure is the size of the whole slot table, however many slots are filled. The
    // 1,024 bytes held in the device buffer are not part of it, while the count is of cached
    // samples.
    EXPECT_EQ(bytes, kMaxSamples * static_cast<int>(sizeof(CSample)));
}

} // namespace
} // namespace sound_sample_cache_test
