// The read-ahead file stream: data that has not arrived reads as the end, the
// two halves refill in turn, seeks, margins, and what it refuses.

#include "platform/qestream_async.h"
#include "platform/gcasynio.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform_qestream_async_test {
namespace {

using testsupport::TestDisc;

std::string pattern(int n) {
    std::string s(static_cast<size_t>(n), 0);
    uint32_t x = 99;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[static_cast<size_t>(i)] = static_cast<char>(x >> 23);
    }
    return s;
}

int readsInFlight() {
    int n = 0;
    for (int i = 1; i < kMaxAsyncLoads; ++i) n += loadList[i].state == kAsyncLoadReading;
    return n;
}

class AsyncStreamTest : public testing::Test {
protected:
    void SetUp() override {
        data = pattern(200000);
        disc.write("movies/take.bin", data);
        disc.mount();
        initAsyncIO();
        host::clearDiscReadLog();
        std::memset(&info, 0, sizeof info);
        std::strcpy(info.name, "movies\\take.bin");
        ASSERT_TRUE(getFileInfo(&info));
    }
    void TearDown() override {
        killAsyncIO();
        host::resetDiscFaults();
    }

    // Calls getChar until something other than "not yet" comes.
    static int waitChar(CInStreamFileAsync& s) {
        int c = -1;
        for (int i = 0; i < 1000000 && c == -1 && !s.eof(); ++i) c = s.getChar();
        return c;
    }
    // Reads count bytes, polling through stalls.
    static std::string readAll(CInStreamFileAsync& s, int count, int piece = 1000) {
        std::string out;
        std::string buf(static_cast<size_t>(piece), 0);
        for (int i = 0; i < 10000000 && static_cast<int>(out.size()) < count; ++i) {
            const int want = std::min(piece, count - static_cast<int>(out.size()));
            const int n = s.read(buf.data(), want);
            if (n > 0) out.append(buf.data(), static_cast<size_t>(n));
            if (n < 0) break;
        }
        return out;
    }

    TestDisc disc{"readahead"};
    std::string data;
    SFileInfo info;
};

TEST_F(AsyncStreamTest, DataNotYetArrivedReadsAsTheEndUntilItComes) {
    CInStreamFileAsync s;
    ASSERT_TRUE(s.open(info, 65536, nullptr, 0));
    EXPECT_EQ(readsInFlight(), 0); // nothing before the first access
    EXPECT_EQ(s.getChar(), -1);
    EXPECT_EQ(s.peek(), -1);
    EXPECT_EQ(s.eof(), 0); // a stall, not the end
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(readsInFlight(), 1);
    EXPECT_EQ(waitChar(s), static_cast<uint8_t>(data[0]));
    EXPECT_EQ(s.tell(), 1);
}

// With a 64 KiB buffer the halves take turns: the second half is asked for as
// soon as one byte is read, the first again only once its bytes are behind.
TEST_F(AsyncStreamTest, TheHalvesRefillInTurn) {
    CInStreamFileAsync s;
    ASSERT_TRUE(s.open(info, 65536, nullptr, 0));
    ASSERT_EQ(waitChar(s), static_cast<uint8_t>(data[0]));
    ASSERT_EQ(host::discReadCount(), 1);
    EXPECT_EQ(host::discRead(0).offset, 0u);
    EXPECT_EQ(host::discRead(0).length, 32768u);
    EXPECT_EQ(s.getLookahead(), 32767);

    EXPECT_EQ(s.getChar(), static_cast<uint8_t>(data[1]));
    EXPECT_EQ(readsInFlight(), 1);
    EXPECT_TRUE(readAll(s, 32766) == data.substr(2, 32766)); // position 32768
    for (int i = 0; i < 1000000 && s.getLookahead() == 0; ++i) s.poll();
    ASSERT_EQ(host::discReadCount(), 2);
    EXPECT_EQ(host::discRead(1).offset, 32768u);
    EXPECT_EQ(s.getLookahead(), 32768);
    EXPECT_EQ(readsInFlight(), 0); // a whole half still lies ahead

    EXPECT_EQ(s.getChar(), static_cast<uint8_t>(data[32768])); // now less than a half lies ahead
    EXPECT_EQ(s.getChar(), static_cast<uint8_t>(data[32769]));
    EXPECT_EQ(readsInFlight(), 1);
    EXPECT_TRUE(readAll(s, 40000) == data.substr(32770, 40000));
    EXPECT_EQ(host::discRead(2).offset, 65536u);

    // The rest of the file, in odd pieces, up to the real end.
    EXPECT_TRUE(readAll(s, 200000, 777) == data.substr(72770));
    EXPECT_EQ(s.eof(), 1);
    EXPECT_EQ(s.getChar(), -1);
    EXPECT_EQ(s.read(&s, 1), -1);
}

TEST_F(AsyncStreamTest, AReadReturnsOnlyWhatHasArrived) {
    CInStreamFileAsync s;
    alignas(32) static uint8_t buffer[8192];
    ASSERT_TRUE(s.open(info, sizeof buffer, buffer, 0));
    std::string out(10000, 0);
    EXPECT_EQ(s.read(out.data(), 10000), 0); // nothing yet
    ASSERT_EQ(waitChar(s), static_cast<uint8_t>(data[0]));
    EXPECT_EQ(s.read(out.data(), 10000), 4095); // the first half, less the byte taken
    EXPECT_TRUE(out.substr(0, 4095) == data.substr(1, 4095));
}

TEST_F(AsyncStreamTest, SeeksLandOnTheRightBytes) {
    CInStreamFileAsync s;
    ASSERT_TRUE(s.open(info, 16384, nullptr, 0));
    EXPECT_TRUE(readAll(s, 50000) == data.substr(0, 50000));
    struct Case {
        int offset, whence, expected;
    } cases[] = {
        {100, 0, 100},       // back, outside both buffers
        {45000, 0, 45000},   // inside the buffers
        {-10, 1, 47990},     // relative
        {-5, 2, 199995},     // from the end
        {150000, 0, 150000}, // far ahead
    };
    for (const Case& c : cases) {
        ASSERT_EQ(s.seek(c.offset, c.whence), 1);
        EXPECT_EQ(s.tell(), c.expected);
        const int n = std::min(3000, 200000 - c.expected);
        EXPECT_EQ(readAll(s, n), data.substr(static_cast<size_t>(c.expected), static_cast<size_t>(n)))
            << c.offset;
    }
    const int here = s.tell();
    EXPECT_EQ(s.seek(-1, 0), 0);
    EXPECT_EQ(s.seek(1, 2), 0);
    EXPECT_EQ(s.seek(0, 3), 0);
    EXPECT_EQ(s.tell(), here);
}

// A margin makes read ask for the next half later; one of a half or more
// counts as none.
TEST_F(AsyncStreamTest, AMarginOfAHalfCountsAsNone) {
    struct Case {
        int margin;
        bool refills;
    } cases[] = {{0, true}, {32768, true}, {40000, true}, {32767, false}};
    for (const Case& c : cases) {
        CInStreamFileAsync s;
        ASSERT_TRUE(s.open(info, 65536, nullptr, c.margin));
        ASSERT_EQ(waitChar(s), static_cast<uint8_t>(data[0]));
        uint8_t byte;
        EXPECT_EQ(s.read(&byte, 1), 1);
        EXPECT_EQ(readsInFlight() == 1, c.refills) << c.margin;
    }
}

TEST_F(AsyncStreamTest, RefusesWhatItCannotRead) {
    CInStreamFileAsync s;
    SFileInfo compressed = info;
    compressed.compressionType = 1;
    EXPECT_FALSE(s.open(compressed, 4096, nullptr, 0));
    EXPECT_EQ(s.ok(), 0);
    EXPECT_EQ(s.getChar(), -2);
    EXPECT_EQ(s.eof(), -1);
    SFileInfo noEntry = info;
    noEntry.discEntry = -1;
    EXPECT_FALSE(s.open(noEntry, 4096, nullptr, 0));
    EXPECT_FALSE(s.open(info, 1, nullptr, 0));
    EXPECT_EQ(s.ok(), 0);
}

TEST_F(AsyncStreamTest, ClosingWithdrawsTheReadInFlight) {
    alignas(32) static uint8_t buffer[4096];
    std::memset(buffer, 0xEE, sizeof buffer);
    {
        CInStreamFileAsync s;
        ASSERT_TRUE(s.open(info, sizeof buffer, buffer, 0));
        EXPECT_EQ(s.getChar(), -1);
        EXPECT_EQ(readsInFlight(), 1);
    }
    EXPECT_EQ(readsInFlight(), 0);
    for (int i = 0; i < 1000; ++i) asyncLoadGetStatus(1); // time passes
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xEE);
}

TEST_F(AsyncStreamTest, FatalCases) {
    CInStreamFileAsync s;
    ASSERT_TRUE(s.open(info, 4096, nullptr, 0));
    EXPECT_EXIT(s.getCharAt(0), testing::ExitedWithCode(70), "CInStreamFileAsync does not support getCharAt");
    host::failDiscReads("movies/take.bin", 1);
    EXPECT_EXIT(waitChar(s), testing::ExitedWithCode(70),
                "Error with async read request from 'movies.take.bin' in 'movies/take.bin'");
}

} // namespace
} // namespace platform_qestream_async_test
