// Save storage in NAND: the header and its CRC byte for byte, the result
// mapping, injected failures, reads and their checks, listings, random names,
// the banner and its image sources, the texts, and saves cut short by a power
// cut.

#include "platform/nand.h"

#include "core/mathutil.h"
#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "sdk/nand.h"
#include "tests/support/child_process.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/save_writers.h"
#include "tests/support/nand_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace platform_nand_test {
namespace {

using testsupport::buildSaveFile;
using testsupport::SaveFileSpec;

// The casts to uint8_t come first because char may be signed: a byte such as 0xAA would otherwise
// widen to 0xFFFFFFAA and overwrite the higher bytes. The caller must make sure that at + 3 is
// still inside the string.
uint32_t big32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// Since 7 is odd, the bytes run through all 256 values before they repeat, so data read from a
// wrong offset shows up. Two seeds that differ modulo 256 differ at every index. Seed 3 starts 3,
// 10, 17.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

// The texts here must stay the same as those in spec(), because tests compare a file the program
// wrote with one built from spec(). An empty name is allowed and makes the program choose one.
SConsoleFileInfo makeInfo(const char* name, int payloadSize) {
    SConsoleFileInfo info{};
    std::snprintf(info.fileName, sizeof info.fileName, "%s", name);
    std::snprintf(info.title, sizeof info.title, "Orvanta: Kelvane");
    std::snprintf(info.secondLine, sizeof info.secondLine, "Profile");
    std::snprintf(info.description, sizeof info.description, "Six anglers");
    info.payloadSize = payloadSize;
    return info;
}

// Uses the same pattern and seed as the icon in spec(); if one of them changes alone, the
// whole-file comparisons fail.
SConsoleFileIcon makeIcon() {
    SConsoleFileIcon icon;
    const std::string bytes = pattern(sizeof icon.data, 3);
    std::memcpy(icon.data, bytes.data(), sizeof icon.data);
    return icon;
}

// Start of 2026 in seconds from 2000-01-01, and as the C library counts it.
constexpr int64_t kSecondsSince2000 = 820454400;
// 946684800 is the number of seconds from 1970 to 2000, so the sum is 1767139200, which still fits
// an unsigned 32-bit header field.
constexpr uint32_t kUnixTime = 946684800u + kSecondsSince2000;

// Gives each test its own NAND and disc and a known clock. The helpers work on both sides: save()
// goes through the program, while spec(), hostFile() and putHostFile() build, read or replace the
// stored bytes without it.
class NandSaveTest : public testing::Test {
protected:
    void SetUp() override {
        disc.mount();
        // The creation time goes into the header and is covered by its CRC, so the clock must be
        // set before a save for its bytes to be predictable.
        host::setTime(OSSecondsToTicks(kSecondsSince2000));
    }
    // A save made through the storage interface.
    int save(const char* name, const std::string& payload) {
        // The info is a local copy, so a file name the program fills in is lost here. A test that
        // needs the chosen name has to make the call itself.
        SConsoleFileInfo info = makeInfo(name, static_cast<int>(payload.size()));
        return createStorageDeviceFileBegin(0, info, makeIcon(), payload.data());
    }
    // Describes the file that save() should produce for this payload at the fixture's start time.
    // A test that moves the clock before saving has to adjust creationTime too.
    SaveFileSpec spec(const std::string& payload) {
        SaveFileSpec s;
        s.title = "Orvanta: Kelvane";
        s.secondLine = "Profile";
        s.description = "Six anglers";
        s.icon = pattern(2048, 3);
        s.creationTime = kUnixTime;
        s.payload = payload;
        return s;
    }
    // A file that does not exist reads as the text "<missing>", which the space tests compare
    // against.
    std::string hostFile(const char* name) const { return memory.read(name); }
    void putHostFile(const char* name, const std::string& bytes) const { memory.write(name, bytes); }
    testsupport::TestNand memory;
    testsupport::TestDisc disc;
};

// Checks the program's CRC and the test support's own one against the same constants, so that
// later tests can use the second to judge the first. The byte 0x80 catches an update that
// sign-extends its input, and the empty string covers an update of length 0.
TEST(SaveFileCrc, FollowsTheConsoleDefinition) {
    struct Case {
        std::string bytes;
        uint32_t crc;
    } cases[] = {{"abc", 0x2C17398Cu}, {"", 0u}, {std::string(1, '\x80'), 0x690CE0EEu}};
    for (const Case& c : cases) {
        SConsoleSaveFileCrc crc;
        crc.begin();
        crc.update(c.bytes.data(), static_cast<int>(c.bytes.size()));
        crc.end();
        EXPECT_EQ(crc.value, c.crc) << c.bytes;
        EXPECT_EQ(testsupport::saveFileCrc(c.bytes), c.crc);
    }
}

TEST_F(NandSaveTest, ASaveIsWrittenAndReadBackByteForByte) {
    const std::string payload = pattern(1000, 11);
    ASSERT_EQ(save("ORVKEL.sav", payload), 0);
    const std::string file = hostFile("ORVKEL.sav");
    // The header takes 2560 bytes and the payload 1000, which makes 3560; rounded up to a multiple
    // of 32 that is 3584.
    ASSERT_EQ(file.size(), 3584u);
    EXPECT_EQ(file, buildSaveFile(spec(payload)));
    EXPECT_EQ(big32(file, 2112), 1000u);
    EXPECT_EQ(hostFile("banner.bin").size(), 29344u);

    std::string back(1000, '\0');
    // A load from offset 0 has delivered its data when the call returns, so no time is advanced
    // here. AsynchronousLoadsFinishOnTheTimeline shows loads from other offsets, which need it.
    EXPECT_EQ(loadStorageDeviceFileBegin(0, "ORVKEL.sav", back.data(), 0, 1000), 0);
    EXPECT_EQ(back, payload);
    int state = 7;
    // A result of 1 means the load is done, 0 that it is still running, and a negative value is
    // its error.
    EXPECT_EQ(storageDeviceFileProcess(&state), 1);

    SConsoleFileInfo list[4];
    ASSERT_EQ(findStorageDeviceFiles(0, list, 4), 1); // the banner is not a save
    EXPECT_STREQ(list[0].fileName, "ORVKEL.sav");
    // The listed size counts the header but not the padding: 2560 + 1000 = 3560, although the
    // stored file has 3584 bytes.
    EXPECT_EQ(list[0].payloadSize, 3560);
    EXPECT_STREQ(list[0].title, "Orvanta: Kelvane");
    EXPECT_STREQ(list[0].description, "Six anglers");
    EXPECT_EQ(list[0].creationTime, kUnixTime);
}

// The second payload is much shorter than the first, so comparing the whole file proves that no
// tail of the old save remains and that the creation time is the new one.
TEST_F(NandSaveTest, SavingAgainReplacesTheFileWhole) {
    ASSERT_EQ(save("ORVKEL.sav", pattern(5000, 1)), 0);
    host::setTime(OSSecondsToTicks(kSecondsSince2000 + 60));
    const std::string smaller = pattern(100, 2);
    ASSERT_EQ(save("ORVKEL.sav", smaller), 0);
    SaveFileSpec expected = spec(smaller);
    expected.creationTime = kUnixTime + 60;
    EXPECT_EQ(hostFile("ORVKEL.sav"), buildSaveFile(expected));
}

TEST_F(NandSaveTest, WriteFileKeepsAFileOfTheSameSizeAndRecreatesAnother) {
    ASSERT_EQ(save("ORVKEL.sav", pattern(100, 1)), 0);
    // Moving the clock on by a minute tells the two ways of writing apart: a header made afresh by
    // a save would carry kUnixTime + 60.
    host::setTime(OSSecondsToTicks(kSecondsSince2000 + 60));
    const std::string same = pattern(100, 9);
    ASSERT_EQ(nand.writeFile("ORVKEL.sav", same.data(), 100), 0);
    std::string file = hostFile("ORVKEL.sav");
    EXPECT_EQ(big32(file, 2116), kUnixTime); // the header was kept
    EXPECT_EQ(file.substr(2560, 100), same);

    // 700 bytes no longer match the stored 100, so the file is made anew: 2560 + 700 = 3260,
    // padded to 3264. The texts must be carried over from the old header, which the description at
    // the end of the test confirms.
    const std::string larger = pattern(700, 4);
    ASSERT_EQ(nand.writeFile("ORVKEL.sav", larger.data(), 700), 0);
    file = hostFile("ORVKEL.sav");
    EXPECT_EQ(file.size(), 3264u);
    EXPECT_EQ(big32(file, 2112), 700u);
    EXPECT_EQ(big32(file, 2248), testsupport::saveFileCrc(file.substr(0, 2248))); // the CRC follows the size
    SConsoleFileInfo list[2];
    ASSERT_EQ(nand.listFiles(nullptr, list, 2), 1);
    EXPECT_STREQ(list[0].description, "Six anglers");
}

// The left column is what NAND returns, the right what the program makes of it. Many negative
// results map to 0, so a 0 from checkNandErrors does not prove that the call worked; callers have
// to look at the NAND result as well, as InjectedFailuresAreReported checks.
TEST_F(NandSaveTest, ResultsMapAsTheTableSays) {
    struct Case {
        int nand;
        int program;
    } cases[] = {{5, 0},   {0, 0},     {-1, 0},  {-2, 0},  {-3, -6}, {-5, -7},  {-6, 0},  {-8, 0},  {-9, -3},
                 {-10, 0}, {-11, -11}, {-12, 0}, {-13, 0}, {-14, 0}, {-15, -7}, {-64, 0}, {-128, 0}};
    for (const Case& c : cases) EXPECT_EQ(checkNandErrors(c.nand), c.program) << c.nand;
}

// Code -4 has a fatal message of its own, and -7 and -99 stand for codes outside the table. Each
// check runs in a child process because the call ends the process.
TEST(NandDeathTest, DamagedSystemMemoryAndUnknownCodesStop) {
    EXPECT_EXIT(checkNandErrors(-4), testing::ExitedWithCode(host::kExitFatal),
                "The Wii system memory has been damaged");
    for (int code : {-7, -99})
        EXPECT_EXIT(checkNandErrors(code), testing::ExitedWithCode(host::kExitFatal),
                    "Unknown NAND error code");
}

// A NAND call that fails is never reported as success, except where it means
// there is nothing to do.
TEST_F(NandSaveTest, InjectedFailuresAreReported) {
    // A real save has to exist first, so that every failure comes from the injected result and not
    // from a missing file.
    ASSERT_EQ(save("ORVKEL.sav", pattern(100, 1)), 0);
    char dest[100];
    const std::string payload = pattern(100, 2);
    // The expected value is the mapped code where the table has one, for example -9 becomes -3.
    // Where the table gives 0 for a failure, as for -12, -1, -10 or -6, the operation must answer
    // -7 instead. The exceptions are finding and deleting with -12, where a missing file is a
    // valid answer of 0.
    struct Case {
        const char* call;
        int code;
        int (*operation)(char* dest, const std::string& payload);
        int expected;
    } cases[] = {
        {"Open", -12, [](char* d, const std::string&) { return nand.readFile("ORVKEL.sav", d, 100); }, -7},
        {"Open", -3, [](char* d, const std::string&) { return nand.readFile("ORVKEL.sav", d, 100); }, -6},
        {"Read", -5, [](char* d, const std::string&) { return nand.readFile("ORVKEL.sav", d, 100); }, -7},
        {"Seek", -1, [](char* d, const std::string&) { return nand.readFile("ORVKEL.sav", d, 100); }, -7},
        {"Open", -11, [](char* d, const std::string&) { return nand.readFileAsync("ORVKEL.sav", d, 1, 10); },
         -11},
        {"Write", -9, [](char*, const std::string& p) { return nand.writeFile("ORVKEL.sav", p.data(), 100); },
         -3},
        {"Close", -10,
         [](char*, const std::string& p) { return nand.writeFile("ORVKEL.sav", p.data(), 100); }, -7},
        {"Create", -6, [](char*, const std::string&) { return nand.createFile("new.sav", 10); }, -7},
        {"Check", -3, [](char*, const std::string&) { return nand.createFile("new.sav", 10); }, -6},
        {"Open", -12, [](char*, const std::string&) { return nand.findFile("ORVKEL.sav"); }, 0},
        {"Delete", -12, [](char*, const std::string&) { return nand.deleteFile("ORVKEL.sav"); }, 0},
        {"Delete", -3, [](char*, const std::string&) { return nand.deleteFile("ORVKEL.sav"); }, -6},
    };
    for (const Case& c : cases) {
        std::memset(dest, 0x5A, sizeof dest);
        host::injectNandResult(c.call, c.code);
        EXPECT_EQ(c.operation(dest, payload), c.expected) << c.call << " " << c.code;
        // The fault is cleared before the lookup, which then shows that the failed operation, be
        // it a write, a close or a delete, has left the save in place.
        host::resetNandFaults();
        EXPECT_EQ(nand.findFile("ORVKEL.sav"), 1) << c.call;
    }
    // A failed open must not touch the caller's buffer, so it is filled with a known byte
    // beforehand.
    std::memset(dest, 0x5A, sizeof dest);
    EXPECT_EQ(nand.readFile("missing.sav", dest, 100), -7);
    EXPECT_EQ(dest[0], 0x5A);
}

// There are two ways to ask for too much: the header claims 1000 bytes while the file holds 500,
// or the header is truthful and the caller wants 1000 of 500. Both give -7 and leave the buffer
// unchanged, while asking for exactly 500 works.
TEST_F(NandSaveTest, ReadsCheckThePayloadTheFileHolds) {
    SaveFileSpec shortFile = spec(pattern(500, 1));
    shortFile.payloadSizeField = 1000; // the header promises more than the file holds
    putHostFile("short.sav", buildSaveFile(shortFile));
    putHostFile("small.sav", buildSaveFile(spec(pattern(500, 1))));
    std::string dest(1000, 'z');
    EXPECT_EQ(nand.readFile("short.sav", dest.data(), 1000), -7);
    EXPECT_EQ(nand.readFile("small.sav", dest.data(), 1000), -7);
    EXPECT_EQ(dest, std::string(1000, 'z'));
    EXPECT_EQ(nand.readFile("small.sav", dest.data(), 500), 0);
    EXPECT_EQ(dest.substr(0, 500), pattern(500, 1));
}

// One flipped bit anywhere the program reads refuses the save: the header by
// its CRC, the payload by the payload's CRC. Bytes the program never reads
// (the header's spare tail, the padding) do not matter.
TEST_F(NandSaveTest, AFlippedBitRefusesTheSave) {
    const std::string payload = pattern(1000, 9);
    ASSERT_EQ(save("ORVKEL.sav", payload), 0);
    const std::string intact = hostFile("ORVKEL.sav");
    ASSERT_EQ(intact.size(), 3584u);
    // The offsets follow the layout: title at 0, payload size at 2112, creation time at 2116,
    // description from 2120 to 2247, header CRC at 2248, payload CRC at 2252, payload from 2560.
    // The header CRC covers bytes 0 to 2247, so damage to the payload CRC shows only when it is
    // compared with the payload.
    const struct {
        const char* what;
        int at; // -1: no flip
        int expected;
    } rows[] = {
        {"intact", -1, 0},
        {"the title", 0, -7},
        {"the icon", 1000, -7},
        {"the payload size", 2115, -7},
        {"the creation time", 2119, -7},
        {"the description's last byte", 2247, -7},
        {"the header CRC", 2248, -7},
        {"the header CRC's last byte", 2251, -7},
        {"the payload CRC", 2252, -7},
        {"the payload CRC's last byte", 2255, -7},
        {"the spare header bytes after it", 2256, 0},
        {"the payload's first byte", 2560, -7},
        {"the payload's middle", 3000, -7},
        {"the payload's last byte", 3559, -7},
        {"the padding after it", 3560, 0},
    };
    // Each row starts again from the intact bytes, so flips do not add up and a refusal belongs to
    // that row alone.
    for (const auto& r : rows) {
        std::string file = intact;
        if (r.at >= 0) file[r.at] ^= 0x10;
        putHostFile("ORVKEL.sav", file);
        std::string back(1000, 'z');
        EXPECT_EQ(loadStorageDeviceFileBegin(0, "ORVKEL.sav", back.data(), 0, 1000), r.expected) << r.what;
        int state = 0;
        // The failure must be reported twice, by the call that begins the load and by the later
        // poll, because a caller may look at either one.
        EXPECT_EQ(storageDeviceFileProcess(&state), r.expected ? r.expected : 1) << r.what;
        EXPECT_EQ(back, r.expected ? std::string(1000, 'z') : payload) << r.what;
        // A read of the payload's start still checks all of it.
        EXPECT_EQ(nand.readFile("ORVKEL.sav", back.data(), 10), r.expected) << r.what;
    }
    // A file written before payloads carried their CRC reads as it did.
    SaveFileSpec older = spec(payload);
    // Without this field there is nothing to compare the payload with, so the reader has to accept
    // the file instead of treating the absence as damage.
    older.payloadCrc = false;
    putHostFile("ORVKEL.sav", buildSaveFile(older));
    std::string back(1000, 'z');
    EXPECT_EQ(nand.readFile("ORVKEL.sav", back.data(), 1000), 0);
    EXPECT_EQ(back, payload);
    // A file cut inside its payload does not match its CRC.
    putHostFile("ORVKEL.sav", intact.substr(0, 3000));
    // The cut leaves 3000 - 2560 = 440 payload bytes, so the ten asked for are there. The read
    // still fails because a synchronous read checks more than the part it returns.
    EXPECT_EQ(nand.readFile("ORVKEL.sav", back.data(), 10), -7);
}

TEST_F(NandSaveTest, AsynchronousLoadsFinishOnTheTimeline) {
    const std::string payload = pattern(1000, 5);
    ASSERT_EQ(save("ORVKEL.sav", payload), 0);
    std::string dest(200, '\0');
    // Starting at offset 700 makes this load asynchronous: the call returns 0 to say it has begun,
    // and the buffer stays as it was until the clock moves. The buffer must live until then.
    ASSERT_EQ(loadStorageDeviceFileBegin(0, "ORVKEL.sav", dest.data(), 700, 200), 0);
    int state = 5;
    EXPECT_EQ(storageDeviceFileProcess(&state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(dest, std::string(200, '\0'));
    host::advanceTime(OSMillisecondsToTicks(50));
    EXPECT_EQ(storageDeviceFileProcess(&state), 1);
    EXPECT_EQ(dest, payload.substr(700, 200));

    // On a payload of 1000 bytes, 900 + 101 ends one byte too far. The last pair adds up to more
    // than the largest int, so a range check that simply adds offset and size would overflow and
    // could let it through.
    struct Bad {
        int offset, size;
    } bad[] = {{900, 101}, {-1, 10}, {0x7FFFFFF0, 100}};
    for (const Bad& b : bad)
        EXPECT_EQ(loadStorageDeviceFileBegin(0, "ORVKEL.sav", dest.data(), b.offset, b.size), -7);

    // This fault strikes when the read completes, not when it starts, so the begin call still
    // returns 0 and the error appears only in the poll.
    host::injectNandResult("NANDReadAsyncDone", -5);
    ASSERT_EQ(loadStorageDeviceFileBegin(0, "ORVKEL.sav", dest.data(), 10, 20), 0);
    host::advanceTime(OSMillisecondsToTicks(50));
    EXPECT_EQ(storageDeviceFileProcess(&state), -7);

    // Damage to the header is found while the load is being started, so here the begin call itself
    // returns -7 and no time has to pass.
    std::string file = hostFile("ORVKEL.sav");
    file[2130] ^= 1; // a byte of the description
    putHostFile("ORVKEL.sav", file);
    EXPECT_EQ(loadStorageDeviceFileBegin(0, "ORVKEL.sav", dest.data(), 10, 20), -7);
}

// An asynchronous read of the whole payload checks it against the payload's
// CRC as a synchronous read does: a flipped bit fails the read (-7) and leaves
// the destination alone. A read of part of the payload cannot be checked.
TEST_F(NandSaveTest, AnAsynchronousReadOfTheWholePayloadChecksItsCrc) {
    const std::string payload = pattern(1000, 6);
    ASSERT_EQ(save("ORVKEL.sav", payload), 0);
    const std::string intact = hostFile("ORVKEL.sav");
    SaveFileSpec older = spec(payload);
    older.payloadCrc = false;
    const std::string withoutCrc = buildSaveFile(older);
    std::string flipped = intact;
    // The flip is in payload byte 500. Rows that skip only byte 0 or byte 999 still read the
    // damaged byte, yet pass, because the CRC can be checked only over all 1000 bytes.
    flipped[2560 + 500] ^= 0x04;
    const struct {
        const char* what;
        const std::string* file;
        int offset, size;
        int expected;
    } rows[] = {
        {"intact, whole", &intact, 0, 1000, 0},
        {"flipped, whole", &flipped, 0, 1000, -7},
        {"flipped, all but the first byte", &flipped, 1, 999, 0},
        {"flipped, all but the last byte", &flipped, 0, 999, 0},
        {"flipped, a part around the flip", &flipped, 400, 200, 0},
        {"written before payloads carried their CRC, whole", &withoutCrc, 0, 1000, 0},
    };
    for (const auto& r : rows) {
        putHostFile("ORVKEL.sav", *r.file);
        std::string back(1000, 'z');
        // The start succeeds even for the flipped file, since its header is intact; the mismatch
        // is known only after the data has arrived, and callBackError then holds it.
        ASSERT_EQ(nand.readFileAsync("ORVKEL.sav", back.data(), r.offset, r.size), 0) << r.what;
        host::advanceTime(OSMillisecondsToTicks(50));
        ASSERT_FALSE(nandReadWriteInProgress) << r.what;
        EXPECT_EQ(callBackError, r.expected) << r.what;
        // Taken from the row's own file, so a partial read of the flipped file is expected to
        // deliver the damaged byte as it is stored.
        const std::string delivered = r.file->substr(2560 + static_cast<size_t>(r.offset), r.size);
        EXPECT_TRUE(back.substr(0, static_cast<size_t>(r.size)) ==
                    (r.expected ? std::string(static_cast<size_t>(r.size), 'z') : delivered))
            << r.what;
        // Comes after the checks and before the next row, which starts another read on the same
        // object.
        nand.releaseFinishedRead();
    }
}

// A damaged or too short file keeps its place in the list with a fixed description, so it can
// still be seen. The banner that the saves create is not counted.
TEST_F(NandSaveTest, ListingsShowCorruptFilesAndFollowThePattern) {
    ASSERT_EQ(save("ORVKEL.sav", pattern(10, 1)), 0);
    ASSERT_EQ(save("other.dat", pattern(10, 2)), 0);
    std::string file = hostFile("other.dat");
    file[2121] ^= 0x20;
    putHostFile("other.dat", file);
    putHostFile("tiny.sav", "too short for a header");
    SConsoleFileInfo list[8];
    ASSERT_EQ(nand.listFiles(nullptr, list, 8), 3);
    EXPECT_STREQ(list[0].fileName, "ORVKEL.sav");
    EXPECT_STREQ(list[0].description, "Six anglers");
    EXPECT_STREQ(list[1].fileName, "other.dat");
    EXPECT_STREQ(list[1].description, "Corrupt File");
    EXPECT_STREQ(list[2].description, "Corrupt File");
    // The pattern matches ORVKEL.sav and tiny.sav but not other.dat. The next two calls show the
    // limits: a list of one entry gives 1, while a null list of size 0 only counts and gives all
    // 3.
    EXPECT_EQ(nand.listFiles(".sav*", list, 8), 2);
    EXPECT_EQ(nand.listFiles(nullptr, list, 1), 1);
    EXPECT_EQ(nand.listFiles(nullptr, nullptr, 0), 3);
}

TEST_F(NandSaveTest, EmptyNamesBecomeRandomFreeNames) {
    // The first draw from this seed, worked out by hand from the generator.
    auto draw = [](uint32_t& seed) {
        std::string name;
        for (int i = 0; i < 7; ++i) {
            seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
            name += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"[static_cast<int>(36.0 * (seed / 2147483648.0))];
        }
        return name;
    };
    uint32_t seed = 12345;
    const std::string first = draw(seed);
    const std::string second = draw(seed);
    // Occupies the first name, so the program has to notice the clash and draw again; only then
    // does it arrive at the second name.
    putHostFile(first.c_str(), buildSaveFile(spec("x")));
    gRandomNumber = 12345;
    // Called with an info of its own because the chosen name is written back into it. The four
    // payload bytes make a file of 2564 bytes, padded to 2592.
    SConsoleFileInfo info = makeInfo("", 4);
    ASSERT_EQ(createStorageDeviceFileBegin(0, info, makeIcon(), "abcd"), 0);
    EXPECT_EQ(info.fileName, second);
    EXPECT_EQ(hostFile(second.c_str()).size(), 2592u);
    for (char c : second) EXPECT_TRUE(std::isupper(c) || std::isdigit(c)) << second;
}

// With no image files on the disc both pictures are filled with 0xFF. The size is 160 bytes of
// head, 24576 for the banner picture and 4608 for an icon of 48 x 48 pixels at 2 bytes each.
TEST_F(NandSaveTest, TheBannerFallsBackToWhite) {
    ASSERT_EQ(nand.createBanner(), 1);
    const std::string banner = hostFile("banner.bin");
    ASSERT_EQ(banner.size(), 29344u);
    EXPECT_EQ(big32(banner, 0), 0x5749424Eu);
    EXPECT_EQ(big32(banner, 4), 0x10u);
    EXPECT_EQ(big32(banner, 8) >> 16, 0xAAA8u); // the first frame's speed cleared
    // The title is stored as two-byte characters with the high byte first. The loop runs to sizeof
    // title, so it also checks the terminating zero.
    const char title[] = "Orvanta: Kelvane";
    for (size_t i = 0; i < sizeof title; ++i) {
        EXPECT_EQ(banner[32 + 2 * i], 0);
        EXPECT_EQ(banner[33 + 2 * i], title[i]);
    }
    // The length 16 is given explicitly because the literal contains zero bytes and would
    // otherwise end at the first one.
    EXPECT_EQ(banner.substr(96, 16), std::string("\0Q\0u\0i\0s\0t\0o\0r\0\0", 16));
    EXPECT_EQ(banner.substr(160), std::string(24576 + 4608, '\xFF'));
    ASSERT_EQ(nand.createBanner(), 1); // kept once made
}

// The pixel is written as red, green, blue, alpha from the top byte down. The first one is
// transparent, the second partly so, and the rest are opaque grey.
uint32_t rgbaPixel(int x, int y) {
    return x == 0 && y == 0 ? 0xF8080800u : (x == 1 && y == 0 ? 0x10203040u : 0x808080FFu);
}

TEST_F(NandSaveTest, TheBannerImagesComeFromTgaBlocksOrRawPixels) {
    const std::string texture = pattern(24576, 7);
    // The texture comes second so that the reader has to step over a block with another name. Its
    // bytes must reach the banner unchanged, whereas the raw icon is converted.
    disc.write("banner.tga", testsupport::buildTgaBlocks({{"nw4r_xxx", "skip me"}, {"nw4r_txd", texture}}));
    disc.write("icon.raw", testsupport::buildRawImage(48, 48, rgbaPixel));
    disc.mount();
    ASSERT_EQ(nand.createBanner(), 1);
    const std::string banner = hostFile("banner.bin");
    EXPECT_EQ(banner.substr(160, 24576), texture);
    const std::string icon = banner.substr(160 + 24576);
    EXPECT_EQ(uint8_t(icon[0]), 0x00); // alpha 0: nothing of the colour shows
    EXPECT_EQ(uint8_t(icon[1]), 0x00);
    // The colour is kept at full strength although alpha is 0x40: 0x10, 0x20 and 0x30 shifted
    // right by 3 give 2, 4 and 6. A tile is four pixels wide, so its second row starts at byte 8.
    EXPECT_EQ(uint8_t(icon[2]), 0x88); // 0x8000 | 2 << 10 | 4 << 5 | 6
    EXPECT_EQ(uint8_t(icon[3]), 0x86);
    EXPECT_EQ(uint8_t(icon[8]), 0xC2); // second row of the first tile: 0x8000 | 16 << 10 | 16 << 5 | 16
    EXPECT_EQ(uint8_t(icon[9]), 0x10);
}

TEST_F(NandSaveTest, TgaBlockWalksStayInsideTheFile) {
    // The optional third value of a block replaces its true size. A size smaller than the block's
    // own head, or one reaching past the file, must end the walk with -1, even though a valid
    // texture block follows.
    struct Case {
        const char* what;
        std::vector<testsupport::TgaBlock> blocks;
        int result;
    } cases[] = {
        {"found", {{"other", "1234"}, {"nw4r_txd", "abcdefgh"}}, 8},
        {"no texture block", {{"other", "1234"}}, -1},
        {"block below its head", {{"other", "", 4}, {"nw4r_txd", "abcdefgh"}}, -1},
        {"block past the end", {{"other", "1234", 4000}, {"nw4r_txd", "abcdefgh"}}, -1},
        {"texture cut short", {{"nw4r_txd", "abc"}}, -1},
    };
    for (const Case& c : cases) {
        disc.write("t.tga", testsupport::buildTgaBlocks(c.blocks));
        disc.mount();
        char out[8] = {};
        EXPECT_EQ(getTgaTexData("t.tga", out, 8), c.result) << c.what;
        if (c.result == 8) {
            EXPECT_EQ(std::string(out, 8), "abcdefgh");
        }
    }
    // A missing file and one too short for a file head give the same -1 as a failed walk, so
    // callers have a single failure value to test.
    char out[8];
    EXPECT_EQ(getTgaTexData("missing.tga", out, 8), -1);
    disc.write("short.tga", "tiny");
    disc.mount();
    EXPECT_EQ(getTgaTexData("short.tga", out, 8), -1);
}

TEST_F(NandSaveTest, MessagesAndSizes) {
    EXPECT_STREQ(getStorageDeviceMessageString(eStorageDeviceMessageLoading, 0),
                 "Loading. Do not turn off the power.");
    EXPECT_STREQ(getStorageDeviceMessageString(eStorageDeviceMessageSaving, 0),
                 "Saving. Do not turn off the power.");
    EXPECT_STREQ(getStorageDeviceMessageString(eStorageDeviceMessageDeleting, 0),
                 "Deleting. Do not turn off the power.");
    // Only the start of each text is compared. Codes -12 and -3 share one message, as do -13 and
    // -11, so a caller may pass on either code of a pair.
    struct Error {
        int code;
        const char* start;
    } errors[] = {{-7, "This file cannot be used"},
                  {-6, "This file cannot be used"},
                  {-12, "There is not enough available space in W~ system Memory. Create 1 block"},
                  {-3, "There is not enough available space in W~ system Memory. Create 1 block"},
                  {-13, "There is not enough available space in W~ system Memory. Either move"},
                  {-11, "There is not enough available space in W~ system Memory. Either move"},
                  {-8, "The Wii system memory has been damaged."},
                  {-1, "Unknown error"}};
    for (const Error& e : errors)
        EXPECT_EQ(std::strncmp(getStorageDeviceErrorMessageString(e.code, 0), e.start, std::strlen(e.start)),
                  0)
            << e.code;
    // A block here is 131072 bytes, and sizes round up: one byte more gives 2 blocks. Size 0 still
    // counts as 1 block, and only the plural takes an s.
    struct Size {
        int bytes;
        const char* text;
    } sizes[] = {{0, "1 block"},
                 {131072, "1 block"},
                 {131073, "2 blocks"},
                 {262144, "2 blocks"},
                 {262145, "3 blocks"}};
    for (const Size& s : sizes) {
        char out[32];
        getStorageDeviceSizeString(0, s.bytes, out, sizeof out);
        EXPECT_STREQ(out, s.text) << s.bytes;
    }
}

TEST_F(NandSaveTest, SpaceChecks) {
    EXPECT_EQ(runNANDCheck(0, 0), 0);
    EXPECT_EQ(runNANDCheck(1, 1), 0);
    // The banner's 29344 bytes need two NAND blocks of 16384, so a limit of one already refuses
    // it. createFile reports the shortage as -3, while the save reports -12.
    host::setSetting("NAND_BLOCKS", "1"); // not even room for the banner
    EXPECT_EQ(runNANDCheck(3, 1), -12);
    EXPECT_EQ(nand.createFile("big.sav", 40000), -3);
    EXPECT_EQ(save("ORVKEL.sav", pattern(40000, 1)), -12);
    EXPECT_EQ(hostFile("banner.bin"), "<missing>"); // the failed save took its banner with it
    host::setSetting("NAND_BLOCKS", nullptr);
    // A shortage of entries has its own code, -13, distinct from the -12 for blocks. Passing
    // nullptr afterwards removes the limit, so the next check sees only its own fault.
    host::setSetting("NAND_ENTRIES", "4");
    EXPECT_EQ(runNANDCheck(1, 1), -13);
    host::setSetting("NAND_ENTRIES", nullptr);
    host::injectNandResult("Check", -3);
    EXPECT_EQ(runNANDCheck(1, 1), -6);
}

// A save replaces the old one in one write, which needs room for the new file
// while the old one still stands (the console keeps the old file until the
// close): on a NAND whose only room for it is the old save's, the save is
// refused as out of space and the old save stays whole (deleting first would
// have made room, and lost the save on any failure after). A new save that
// fits beside the old one replaces it.
TEST_F(NandSaveTest, ANearlyFullNandRefusesASaveThatNeedsTheOldOnesRoom) {
    // The name counts in the 131072-byte blocks of the messages. In NAND blocks of 16384 the file
    // of 200000 + 2560 bytes takes 13, and the banner 2, so the limit set below is 16.
    const std::string twoBlocks = pattern(200000, 1);
    ASSERT_EQ(save("ORVKEL.sav", twoBlocks), 0);
    const std::string oldFile = hostFile("ORVKEL.sav");
    // The banner's blocks, the save's and one block free.
    const auto blocks = [](size_t bytes) { return static_cast<int>((bytes + 16383) / 16384); };
    const int used = blocks(hostFile("banner.bin").size()) + blocks(oldFile.size());
    ASSERT_EQ(blocks(oldFile.size()), 13);
    host::setSetting("NAND_BLOCKS", std::to_string(used + 1).c_str());
    EXPECT_EQ(runNANDCheck(1, 0), 0);
    EXPECT_EQ(runNANDCheck(2, 0), -12);
    host::setTime(OSSecondsToTicks(kSecondsSince2000 + 60));
    // Out of space: the message of -12, asking for room to be made.
    EXPECT_EQ(save("ORVKEL.sav", pattern(200000, 2)), -3);
    EXPECT_TRUE(hostFile("ORVKEL.sav") == oldFile) << "the old save is left as it was";
    EXPECT_NE(hostFile("banner.bin"), "<missing>") << "the banner the old save uses stays";
    std::string back(200000, 'z');
    EXPECT_EQ(nand.readFile("ORVKEL.sav", back.data(), 200000), 0);
    EXPECT_TRUE(back == twoBlocks);

    // This file is 3584 bytes, one block, so it fits beside the old save and may replace it under
    // the same limit.
    const std::string oneBlock = pattern(1000, 3);
    ASSERT_EQ(save("ORVKEL.sav", oneBlock), 0);
    EXPECT_EQ(nand.readFile("ORVKEL.sav", back.data(), 1000), 0);
    EXPECT_EQ(back.substr(0, 1000), oneBlock);
    host::setSetting("NAND_BLOCKS", nullptr);
}

TEST_F(NandSaveTest, NamesMustBeShorterThan64Characters) {
    // 63 characters is the longest name the program accepts; MisuseStops shows that one more ends
    // the process. Here the lookup simply answers 0.
    const std::string ok(63, 'a');
    EXPECT_EQ(nand.findFile(ok.c_str()), 0); // too long for the console: not found
}

TEST_F(NandSaveTest, IconsConvertToTheHeaderFormat) {
    uint32_t pixels[32 * 32];
    for (int i = 0; i < 32 * 32; ++i) pixels[i] = 0xFF000000u;
    // Each channel keeps its top bits, 3 for alpha and 4 for each colour: 0xA0 gives 5, and B, C,
    // D follow, hence 0x5BCD.
    pixels[0] = 0xA0B0C0D0u;  // alpha 5 of 8, red B, green C, blue D
    // Tiles are 4 x 4 pixels of 2 bytes, 32 bytes in all, so pixel 4 of the first row lands at
    // byte 32, and pixel 32, one row down, at byte 8.
    pixels[4] = 0x12345678u;  // first pixel of the second tile
    pixels[32] = 0xE0102030u; // second row of the first tile
    SConsoleFileIcon icon;
    icon.setFromARGB(pixels);
    EXPECT_EQ(uint8_t(icon.data[0]), 0x5B);
    EXPECT_EQ(uint8_t(icon.data[1]), 0xCD);
    EXPECT_EQ(uint8_t(icon.data[8]), 0x71);
    EXPECT_EQ(uint8_t(icon.data[9]), 0x23);
    EXPECT_EQ(uint8_t(icon.data[32]), 0x03);
    EXPECT_EQ(uint8_t(icon.data[33]), 0x57);
}

// Fatal paths, outside the fixture so that their processes make no folders.
TEST(NandDeathTest, MisuseStops) {
    EXPECT_EXIT(getStorageDeviceMessageString(EStorageDeviceMessage(2), 0),
                testing::ExitedWithCode(host::kExitFatal), "If this is a valid msg type implement it!");
    const std::string tooLong(64, 'a');
    EXPECT_EXIT(nand.findFile(tooLong.c_str()), testing::ExitedWithCode(host::kExitFatal),
                "Filename too long 64 characters.\nMust be < 64 characters.");
    SConsoleFileIcon icon;
    // The backslash in the path becomes a dot and the extension is added before the file is looked
    // up, which is why the message shows the name in that form.
    EXPECT_EXIT(icon.load("ui\\save_icon"), testing::ExitedWithCode(host::kExitFatal),
                "Unable to load icon : ui.save_icon.tif");
}

// A save cut short by a power cut at any operation leaves the previous save or
// the new one whole; the new one's banner may stay.
TEST_F(NandSaveTest, APowerCutAtAnyStepLeavesAWholeSave) {
    const std::string oldPayload = pattern(3000, 1), newPayload = pattern(1000, 2);
    ASSERT_EQ(save("ORVKEL.sav", oldPayload), 0);
    const std::string oldFile = hostFile("ORVKEL.sav");
    // Every save of the new payload happens at the same clock time, so newFile is the exact result
    // expected in each round.
    host::setTime(OSSecondsToTicks(kSecondsSince2000));
    const int before = host::nandOperationCount();
    ASSERT_EQ(save("ORVKEL.sav", newPayload), 0);
    // Counts the NAND operations of one complete replacement. The rounds below start from the same
    // old save with the banner already present, so the count holds for them too.
    const int operations = host::nandOperationCount() - before;
    const std::string newFile = hostFile("ORVKEL.sav");
    ASSERT_NE(oldFile, newFile);
    for (int n = 1; n <= operations; ++n) {
        putHostFile("ORVKEL.sav", oldFile);
        host::setTime(OSSecondsToTicks(kSecondsSince2000));
        // The cut ends the process, so it happens in a child; the files it leaves behind are then
        // read by the parent.
        const int status = testsupport::runInChild([&] {
            host::cutNandPowerAfter(n);
            save("ORVKEL.sav", newPayload);
            // Reached only if the cut did not happen. Exit code 3 then fails the status check, so
            // a round cannot pass without having been interrupted.
            host::exitProcess(3, "finished");
        });
        EXPECT_EQ(status, host::kExitPowerOff) << n;
        const std::string left = hostFile("ORVKEL.sav");
        EXPECT_TRUE(left == oldFile || left == newFile) << "cut after operation " << n;
    }
}

} // namespace
} // namespace platform_nand_test
