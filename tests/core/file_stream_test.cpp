// File streams: raw and decoding input, text mode, entries inside archives,
// bounded retries of failing reads, output files and byte order.

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/dosio.h"
#include "core/pod.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/xform.h"
#include "platform/gcrun.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>

namespace core_file_stream_test {
namespace {

using testsupport::TestDisc;

std::string hostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileStreamTest : public testing::Test {
protected:
    void SetUp() override {
        disc.write("text\\lines.txt", "a\r\nb\rc");
        std::string big(300000, 0);
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 9));
        disc.write("data\\big.bin", big);
        bigData = big;
        disc.mount();
    }
    void TearDown() override { host::setSetting("OUT", nullptr); }
    TestDisc disc;
    std::string bigData;
};

TEST_F(FileStreamTest, TextModeNormalisesLineEndsAndPutsCRLFBackWhole) {
    CInStreamFile text("text\\lines.txt", eFileModeText);
    std::string got;
    for (int c; (c = text.getChar()) >= 0;) got += static_cast<char>(c);
    EXPECT_EQ(got, "a\nb\nc");

    ASSERT_TRUE(text.open("text\\lines.txt", eFileModeText));
    EXPECT_EQ(text.getChar(), 'a');
    EXPECT_EQ(text.peek(), '\n');
    EXPECT_EQ(text.getChar(), '\n');
    EXPECT_EQ(text.tell(), 3);
    EXPECT_EQ(text.ungetChar('\n'), 1);
    EXPECT_EQ(text.tell(), 1); // the CR went back too
    EXPECT_EQ(text.getChar(), '\n');
    EXPECT_EQ(text.ungetChar(256), 0);

    CInStreamFile binary("TEXT\\LINES.TXT", eFileModeBinary);
    got.clear();
    for (int c; (c = binary.getChar()) >= 0;) got += static_cast<char>(c);
    EXPECT_EQ(got, "a\r\nb\rc");
    EXPECT_EQ(binary.eof(), 1);
}

TEST_F(FileStreamTest, RawReadsCrossTheBufferAndStopAtTheEntrysEnd) {
    CInStreamRawFile raw;
    ASSERT_TRUE(raw.open("data\\big.bin"));
    std::string got(bigData.size() + 10, 0);
    EXPECT_EQ(raw.read(got.data(), static_cast<int>(got.size())), static_cast<int>(bigData.size()));
    got.resize(bigData.size());
    EXPECT_EQ(got, bigData);
    EXPECT_EQ(raw.read(got.data(), 1), -1);
    EXPECT_EQ(raw.getCharAt(131072 + 5), static_cast<unsigned char>(bigData[131077]));
    EXPECT_EQ(raw.getCharAt(static_cast<int>(bigData.size())), -1);
    EXPECT_EQ(raw.seek(-2, kSeekEnd), 1);
    EXPECT_EQ(raw.getChar(), static_cast<unsigned char>(bigData[bigData.size() - 2]));
    EXPECT_EQ(raw.seek(1, kSeekEnd), 0);
    raw.close();
    EXPECT_EQ(raw.getChar(), -2);
    EXPECT_EQ(raw.tell(), -1);
    EXPECT_EQ(raw.eof(), -1);

    // An archive entry followed by another: the first reads only its own bytes,
    // though the buffer holds more.
    disc.write("E.POD", testsupport::buildPod({{"first", "1234567", 0}, {"second", "abcdefgh", 0}}));
    disc.mount();
    char error[kPodErrorSize];
    ASSERT_TRUE(gPod->mountPodSet("E.POD", error, false));
    addGetFileInfoHook(getFileInfoPod);
    CInStreamFile entry("first", eFileModeBinary);
    char buf[64];
    EXPECT_EQ(entry.read(buf, sizeof buf), 7);
    EXPECT_EQ(std::string(buf, 7), "1234567");
    removeGetFileInfoHook(getFileInfoPod);
    gPod->kill();
}

// Until the platform gives the streams its read with the disc-error screens
// (a tool, a test of the core alone), a plain read serves: the same bytes, a
// drive that retries a hard read waited out, and a drive error failing the read
// at once instead of waiting for a screen that nobody shows.
TEST_F(FileStreamTest, WithoutThePlatformsReadAPlainReadServes) {
    struct SReadScope {
        int (*saved)(DVDFileInfo*, void*, int, int) = discReadHook;
        ~SReadScope() {
            discReadHook = saved;
            host::setDiscDriveState(DVD_STATE_END);
        }
    } scope;
    discReadHook = defaultDiscRead;
    CInStreamFile in;
    ASSERT_TRUE(in.open("data\\big.bin", eFileModeBinary));
    EXPECT_EQ(in.getCharAt(1), static_cast<unsigned char>(bigData[1]));

    host::setDiscDriveState(DVD_STATE_RETRY);
    host::setDiscDriveState(DVD_STATE_END, OSMillisecondsToTicks(200));
    EXPECT_EQ(in.getCharAt(200000), static_cast<unsigned char>(bigData[200000]));

    const s32 errors[] = {DVD_STATE_WRONG_DISK, DVD_STATE_NO_DISK, DVD_STATE_COVER_OPEN,
                          DVD_STATE_FATAL_ERROR};
    for (s32 state : errors) {
        host::setDiscDriveState(state);
        EXPECT_EQ(in.getCharAt(5000), -1) << state;
        host::setDiscDriveState(DVD_STATE_END);
        EXPECT_EQ(in.getCharAt(5000), static_cast<unsigned char>(bigData[5000])) << state;
        EXPECT_EQ(in.getCharAt(250000), static_cast<unsigned char>(bigData[250000])) << state; // a new piece
    }
}

TEST_F(FileStreamTest, FailingReadsAreRetriedButNotForEver) {
    CInStreamFile in;
    host::failDiscReads("data/big.bin", 2); // two bad reads: the third attempt succeeds
    ASSERT_TRUE(in.open("data\\big.bin", eFileModeBinary));
    EXPECT_EQ(in.getChar(), static_cast<unsigned char>(bigData[0]));

    host::failDiscReads("data/big.bin", -1); // unreadable for good
    char buf[16];
    EXPECT_EQ(in.seek(200000, kSeekSet), 1);
    EXPECT_EQ(in.read(buf, sizeof buf), -2);
    EXPECT_EQ(in.getCharAt(250000), -1);
    host::failDiscReads("data/big.bin", 0);
    EXPECT_EQ(in.read(buf, sizeof buf), 16); // it reads again once the disc can be read

    // A file shorter on the host than on the disc's index fails the same way.
    std::filesystem::resize_file(disc.root() + "/data/big.bin", 1000);
    EXPECT_EQ(in.getCharAt(5000), -1);
}

// A read that fails on the disc at every attempt stays with the file, past its
// close, so that its loader names the failed read instead of the bytes it
// never got; a read that succeeds on a retry, and a fresh open, leave none.
TEST_F(FileStreamTest, AFailedReadIsKeptWithTheFileAndNamed) {
    const struct {
        const char* what;
        int failures;
        bool failed;
        const char* message;
    } cases[] = {
        {"read at once", 0, false, "'data\\big.bin': Unexpected end of file"},
        {"read at the last retry", CInStreamRawFile::kMaxReadRetries, false,
         "'data\\big.bin': Unexpected end of file"},
        {"every attempt failed", CInStreamRawFile::kMaxReadRetries + 1, true,
         "'data\\big.bin': the disc read failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CInStreamFile in;
        ASSERT_TRUE(in.open("data\\big.bin", eFileModeBinary));
        host::failDiscReads("data/big.bin", c.failures);
        char buf[16];
        EXPECT_EQ(in.read(buf, sizeof buf), c.failed ? -2 : 16);
        in.close();
        EXPECT_EQ(in.readFailed(), c.failed);
        DynamicString error;
        error = "Unexpected end of file";
        nameFileInError(error, in);
        EXPECT_STREQ(error.c_str(), c.message);
        host::failDiscReads("data/big.bin", 0);
        ASSERT_TRUE(in.open("data\\big.bin", eFileModeBinary));
        EXPECT_FALSE(in.readFailed());
    }
}

// Text whose read fails part way is not taken for the whole text, though
// part of it came before the failure.
TEST_F(FileStreamTest, TextCutByAFailedReadIsNotLoaded) {
    // Gives the first piece of its bytes, then fails every read.
    class PieceThenFailure : public CInStreamMemory {
    public:
        using CInStreamMemory::CInStreamMemory;
        int read(void* buffer, int count) override {
            if (reads++ > 0) return kStreamError;
            return CInStreamMemory::read(buffer, count < 10 ? count : 10);
        }
        int reads = 0;
    };
    const std::string bytes = "a line of text\nand another\n";
    {
        PieceThenFailure in(bytes.data(), static_cast<int>(bytes.size()));
        CInStreamMemory text;
        EXPECT_FALSE(loadTextIntoMemory(in, text));
        EXPECT_EQ(in.reads, 2); // the piece came, then the failure
        EXPECT_EQ(text.getSize(), 0);
    }

    // A file whose read fails keeps that failure for its reader to name.
    CInStreamFile in;
    ASSERT_TRUE(in.open("data\\big.bin", eFileModeBinary));
    host::failDiscReads("data/big.bin", -1);
    CInStreamMemory text;
    EXPECT_FALSE(loadTextIntoMemory(in, text));
    EXPECT_TRUE(in.readFailed());
    host::failDiscReads("data/big.bin", 0);
    ASSERT_EQ(in.seek(0, kSeekSet), 1);
    ASSERT_TRUE(loadTextIntoMemory(in, text));
    EXPECT_EQ(text.getSize(), static_cast<int>(bigData.size()));
}

TEST_F(FileStreamTest, OutputFilesGoUnderTheOutputFolder) {
    const std::string out = testsupport::makeTempDir("out");
    host::setSetting("OUT", out.c_str());
    {
        COutStreamFile text("automation\\log.txt", "wt");
        EXPECT_EQ(text.putChar('a'), 0);
        EXPECT_EQ(text.write("\nb\n", 3), 3);
        EXPECT_EQ(text.tell(), 6);
    }
    EXPECT_EQ(hostFile(out + "/automation/log.txt"), "a\r\nb\r\n");

    COutStreamFile bin;
    ASSERT_TRUE(bin.open("automation", "bin.dat", "wb"));
    const std::string big(1500, 'x');
    EXPECT_EQ(bin.write("head", 4), 4);
    EXPECT_EQ(bin.write(big.data(), static_cast<int>(big.size())), 1500); // past the buffer: written directly
    EXPECT_EQ(bin.seek(1, kSeekSet), 1);
    EXPECT_EQ(bin.write("EA", 2), 2);
    EXPECT_EQ(bin.seek(0, kSeekEnd), 0);
    EXPECT_EQ(bin.close(), 1);
    EXPECT_EQ(hostFile(out + "/automation/bin.dat"), "hEAd" + big);
    {
        COutStreamFile more;
        ASSERT_TRUE(more.open("automation\\bin.dat", "ab"));
        EXPECT_EQ(more.write("!", 1), 1);
    }
    EXPECT_EQ(hostFile(out + "/automation/bin.dat"), "hEAd" + big + "!");

    COutStreamFile refused;
    EXPECT_FALSE(refused.open("..\\escape.txt", "wb"));
    EXPECT_FALSE(refused.open("C:\\escape.txt", "wb"));
    EXPECT_EQ(refused.putChar('x'), -2);

    COutStreamFile files[5];
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(files[i].open(("f" + std::to_string(i)).c_str(), "wb")) << i;
    EXPECT_FALSE(files[4].open("f4", "wb")); // a fifth output file
    files[0].close();
    EXPECT_TRUE(files[4].open("f4", "wb"));
}

TEST(ByteOrder, ReadBinaryAndBothHostOrders) {
    const unsigned char bytes[] = {1, 0, 0, 0, 0x34, 0x12};
    CInStreamMemory in(bytes, sizeof bytes);
    int i = 0;
    EXPECT_TRUE(readBinary(in, &i));
    EXPECT_EQ(i, 1);
    unsigned short s = 0;
    EXPECT_TRUE(readBinary(in, &s));
    EXPECT_EQ(s, 0x1234);
    EXPECT_FALSE(readBinary(in, &i));

    EXPECT_EQ(byteorder::fromLittle32<std::endian::big>(0x01020304u), 0x04030201u);
    EXPECT_EQ(byteorder::fromLittle32<std::endian::little>(0x01020304u), 0x01020304u);
    EXPECT_EQ(byteorder::fromLittle16<std::endian::big>(0x0102), 0x0201);
    EXPECT_EQ(byteorder::fromLittle16<std::endian::little>(0x0102), 0x0102);
    int32_t v = 0x11223344;
    FixBytes(v);
    EXPECT_EQ(v, 0x11223344); // this host is little-endian
    const uint8_t le[] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(loadLittle32(le), 0x11223344u);
}

// The maths types come out of a file as their floats in memory order.
TEST(ByteOrder, MathsTypesReadAsLittleEndianFloats) {
    std::string bytes;
    for (int i = 0; i < 16; ++i) {
        const float f = static_cast<float>(i) + 0.5f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(u >> (8 * b)));
    }
    auto readFromStart = [&](auto* value) {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        return readBinary(in, value);
    };
    CVector v;
    ASSERT_TRUE(readFromStart(&v));
    EXPECT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.z, 2.5f);
    CEulerAngles a;
    ASSERT_TRUE(readFromStart(&a));
    EXPECT_EQ(a.pitch, 0.5f);
    EXPECT_EQ(a.bank, 2.5f);
    CMatrix m;
    ASSERT_TRUE(readFromStart(&m));
    EXPECT_EQ(m.m0, 0.5f);
    EXPECT_EQ(m.m8, 8.5f);
    CXForm x;
    ASSERT_TRUE(readFromStart(&x));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(x.m[k], static_cast<float>(k) + 0.5f) << k;
    CBoundingBox3D b;
    ASSERT_TRUE(readFromStart(&b));
    EXPECT_EQ(b.min.x, 0.5f);
    EXPECT_EQ(b.max.z, 5.5f);
    CInStreamMemory cut(bytes.data(), 11);
    EXPECT_FALSE(readBinary(cut, &v));
}

using FileStreamDeathTest = FileStreamTest;

TEST_F(FileStreamDeathTest, ExhaustedResourcesAndForbiddenOpensAreFatal) {
    EXPECT_EXIT(
        {
            CInStreamRawFile raw[4];
            for (CInStreamRawFile& r : raw) r.open("data\\big.bin");
        },
        testing::ExitedWithCode(70), "Too many files open, can't open data/big.bin");
    EXPECT_EXIT(
        {
            gShouldNotHitTheDisk = 1;
            CInStreamFile in("data\\big.bin", eFileModeBinary);
        },
        testing::ExitedWithCode(70), "Opening file data.big.bin synchronously!");
    EXPECT_EXIT(CInStreamFile("missing.txt", eFileModeBinary), testing::ExitedWithCode(70),
                "Can't open 'missing.txt' for reading");
    EXPECT_EXIT(
        {
            COutStreamFile out;
            out.open("x.txt", "r+");
        },
        testing::ExitedWithCode(70), "COutStreamFile::open: Sorry, '\\+' mode specifier not supported");
    EXPECT_EXIT(
        {
            DVDFileInfo* stray = reinterpret_cast<DVDFileInfo*>(&gShouldNotHitTheDisk);
            closeFilePtr(stray);
        },
        testing::ExitedWithCode(70), "Tried to close a file we didn't open!");
}

} // namespace
} // namespace core_file_stream_test
