// Asynchronous disc reads: aligned and bounced requests, the record table,
// failures, retries and reads that must never land after they were given up.

#include "core/dosio.h"
#include "platform/gcasynio.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform_gcasynio_test {
namespace {

using testsupport::TestDisc;

// A file of 256 bytes whose byte i is i.
std::string counting(int n) {
    std::string s(n, 0);
    for (int i = 0; i < n; ++i) s[i] = static_cast<char>(i);
    return s;
}

class AsyncIOTest : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer(); // the error screens present their frames through it
        disc.write("data\\bytes.bin", counting(256));
        disc.mount();
        initAsyncIO();
        host::clearDiscReadLog();
    }
    void TearDown() override { killAsyncIO(); }

    // The record of a file, as if it were an archive entry at containerOffset.
    SFileInfo entry(int containerOffset = 0) {
        SFileInfo info;
        std::memset(&info, 0, sizeof info);
        std::strcpy(info.name, "data\\bytes.bin");
        std::strcpy(info.fullPath, "data/bytes.bin");
        info.discEntry = DVDConvertPathToEntrynum(info.fullPath);
        info.offset = containerOffset;
        info.storedSize = info.size = 256 - containerOffset;
        return info;
    }

    int waitDone(int handle) {
        int status = kAsyncLoadBusy;
        for (int i = 0; i < 100000 && status == kAsyncLoadBusy; ++i) status = asyncLoadGetStatus(handle);
        return status;
    }

    TestDisc disc;
};

TEST_F(AsyncIOTest, RequestsReadTheWantedBytesAlignedOrBounced) {
    struct Case {
        int container, offset, size, destShift;
        uint32_t discOffset, readLength; // what the drive was asked for
    } cases[] = {
        {0, 64, 96, 0, 64, 96},   // aligned: straight into the destination
        {0, 24, 28, 0, 0, 64},    // 28 bytes at 24 read as the two units around them
        {0, 32, 32, 4, 32, 32},   // unaligned destination
        {40, 0, 32, 0, 32, 64},   // an archive entry off a unit: the disc position decides
        {40, 24, 32, 0, 64, 32},  // entry and request offsets that add up to a unit
        {8, 100, 50, 12, 96, 64}, // everything unaligned
    };
    for (const Case& c : cases) {
        host::clearDiscReadLog();
        alignas(32) uint8_t memory[160];
        std::memset(memory, 0xEE, sizeof memory);
        uint8_t* dest = memory + c.destShift;
        const int handle = asyncLoadBegin(entry(c.container), c.offset, c.size, dest);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(asyncLoadGetStatus(handle), kAsyncLoadBusy);
        EXPECT_EQ(waitDone(handle), kAsyncLoadDone) << c.offset;
        EXPECT_EQ(asyncLoadGetStatus(handle), kAsyncLoadDone); // until closed
        for (int i = 0; i < c.size; ++i)
            ASSERT_EQ(dest[i], c.container + c.offset + i) << c.offset << " " << i;
        for (int i = c.destShift + c.size; i < 160; ++i) ASSERT_EQ(memory[i], 0xEE) << "copied too much";
        ASSERT_EQ(host::discReadCount(), 1);
        EXPECT_EQ(host::discRead(0).offset, c.discOffset);
        EXPECT_EQ(host::discRead(0).length, c.readLength);
        EXPECT_EQ(host::discRead(0).priority, DVD_PRIO_MEDIUM);
        asyncLoadClose(handle);
        EXPECT_EQ(asyncLoadGetStatus(handle), 0);
    }
}

TEST_F(AsyncIOTest, FifteenRecordsAtMost) {
    alignas(32) static uint8_t dest[15][32];
    int handles[15];
    for (int i = 0; i < 15; ++i) {
        handles[i] = asyncLoadBegin(entry(), 0, 32, dest[i]);
        EXPECT_EQ(handles[i], i + 1);
    }
    EXPECT_EQ(asyncLoadBegin(entry(), 0, 32, dest[0]), 0);
    asyncLoadClose(handles[6]);
    EXPECT_EQ(asyncLoadBegin(entry(), 0, 32, dest[6]), 7);
    SFileInfo none = entry();
    none.discEntry = -1;
    asyncLoadClose(7);
    EXPECT_EQ(asyncLoadBegin(none, 0, 32, dest[6]), 0); // a file without a disc entry
    EXPECT_EQ(asyncLoadGetStatus(0), 0);
    EXPECT_EQ(asyncLoadGetStatus(16), 0);
}

TEST_F(AsyncIOTest, FailedReadsEndAsFailed) {
    alignas(32) uint8_t dest[32];
    host::failDiscReads("data/bytes.bin", 1);
    int handle = asyncLoadBegin(entry(), 0, 32, dest);
    EXPECT_EQ(waitDone(handle), kAsyncLoadFailed);
    EXPECT_EQ(asyncLoadRetry(handle), handle); // the owner may try again
    EXPECT_EQ(waitDone(handle), kAsyncLoadDone);
    asyncLoadClose(handle);

    // A cancelled command, an ignored one and a stopped motor all fail, and
    // nothing lands in the destination afterwards.
    for (s32 state : {DVD_STATE_CANCELED, DVD_STATE_IGNORED, DVD_STATE_MOTOR_STOPPED}) {
        std::memset(dest, 0xEE, sizeof dest);
        host::setDiscDriveState(state);
        handle = asyncLoadBegin(entry(), 0, 32, dest);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(asyncLoadGetStatus(handle), kAsyncLoadFailed) << state;
        host::setDiscDriveState(DVD_STATE_END);
        host::advanceTime(OSSecondsToTicks(1));
        EXPECT_EQ(asyncLoadGetStatus(handle), kAsyncLoadFailed);
        EXPECT_EQ(dest[0], 0xEE) << state;
        asyncLoadClose(handle);
    }
}

TEST_F(AsyncIOTest, ARetriedOrClosedReadNeverLandsFromItsFirstCommand) {
    alignas(32) uint8_t a[32], b[32];
    std::memset(a, 0xEE, sizeof a);
    std::memset(b, 0xEE, sizeof b);
    int handle = asyncLoadBegin(entry(), 0, 32, a);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(asyncLoadRetry(handle), handle);
    EXPECT_EQ(waitDone(handle), kAsyncLoadDone);
    EXPECT_EQ(host::discReadCount(), 1); // the first command was withdrawn
    asyncLoadClose(handle);

    handle = asyncLoadBegin(entry(), 0, 32, b);
    asyncLoadClose(handle);
    host::advanceTime(OSSecondsToTicks(1));
    EXPECT_EQ(b[0], 0xEE);
}

TEST_F(AsyncIOTest, AWrongDiscWhilePollingShowsTheScreenAndStartsTheReadAgain) {
    alignas(32) uint8_t dest[32];
    const int handle = asyncLoadBegin(entry(), 0, 32, dest);
    host::setDiscDriveState(DVD_STATE_WRONG_DISK);
    host::setDiscDriveState(DVD_STATE_END, OSSecondsToTicks(1));
    const u32 frames = host::framesPresented();
    const OSTime start = OSGetTime();
    EXPECT_EQ(waitDone(handle), kAsyncLoadDone);
    EXPECT_GE(OSGetTime() - start, OSSecondsToTicks(1));
    EXPECT_GT(host::framesPresented(), frames + 20); // the screen was up all along
    EXPECT_EQ(dest[5], 5);
    asyncLoadClose(handle);
}

} // namespace
} // namespace platform_gcasynio_test
