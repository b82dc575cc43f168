// The save file's container and records: the bytes written, the files
// refused whole, and corrupt records read safely.

#include "tests/game/save_fixture.h"

#include "core/timefact.h"
#include "platform/gcrun.h"
#include "sdk/os.h"
#include "ui/menu.h"
#include "sound/st_sound_engine.h"

#include <cmath>
#include <limits>

namespace game_savegame_test {
namespace {

using testsupport::SaveGamePayloadSpec;
using testsupport::SaveGameRecordSpec;
using testsupport::SaveGameTest;

// Checks the save file from the single record up to the whole container and the profile read from
// it. The record tests pin byte offsets and the clamping of names and counts without touching
// storage. The container tests write and load the slots through the NAND of the fixture: a version
// word, the slots and an end tag, all behind a 2560-byte header. Files with a wrong version, a
// wrong tag or a missing end must be refused whole, while odd values inside a well-formed file are
// accepted and corrected field by field. The helper here reads big-endian words, going through
// unsigned bytes so that values from 0x80 up do not sign-extend.
uint32_t big32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// Seed 5 gives 5, 18, 31 and so on. As 13 is odd, all 256 byte values come up before the sequence
// repeats, so a small shift or a swapped block shows in a comparison.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return s;
}

TEST(SaveGameRecord, FieldsLieAtTheirOffsets) {
    SSaveGameFileDetails record;
    record.setName("Amy");
    record.setFloat(SSaveGameFileDetails::kCash, 1.5f);
    record.setInt(SSaveGameFileDetails::kDifficulty, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record.bytes), 4), std::string("Amy\0", 4));
    // 1.5f is 0x3FC00000 in IEEE 754 form, so this pins both the offset and the big-endian order.
    EXPECT_EQ(getBigU32(record.bytes + 68), 0x3FC00000u);
    EXPECT_EQ(getBigU32(record.bytes + 64), 1u);

    // A 64-byte name without a terminator reads as its first 63 characters.
    std::memset(record.bytes, 'x', 64);
    char name[64];
    record.getName(name);
    EXPECT_EQ(std::string(name), std::string(63, 'x'));
    // 80 characters are cut to 63, which leaves byte 63 for the terminator and keeps the name out
    // of the field at 64.
    record.setName(std::string(80, 'y').c_str());
    EXPECT_EQ(record.bytes[62], 'y');
    EXPECT_EQ(record.bytes[63], 0);
}

TEST(SaveGameRecord, TrophyListRoundTripsAndClampsItsCount) {
    AnimalTrophyList list;
    // New entries start with display at 1. The test never sets it, so the 1 found later at image
    // byte 88 is this default being stored.
    for (const TrophyData& e : list.entries) EXPECT_EQ(e.display, 1);
    std::snprintf(list.entries[0].className, 32, "CLargemouthBass");
    list.entries[0].bodySize = 2;
    list.entries[0].legendaryCaught = 1;
    list.entries[0].heaviest.weight = 7.25f;
    list.entries[0].heaviest.species = 3;
    list.entries[0].level = 4;
    list.entries[0].legendaryLevel = 5;
    list.count = 1;
    uint8_t image[AnimalTrophyList::kImageSize];
    list.store(image);
    // 16 bytes are the 15 letters and their terminator.
    EXPECT_EQ(std::memcmp(image, "CLargemouthBass", 16), 0);
    EXPECT_EQ(getBigU32(image + 32), 2u);
    EXPECT_EQ(image[36], 1);
    EXPECT_EQ(getBigU32(image + 40), 3u);
    EXPECT_EQ(getBigFloat(image + 44), 7.25f);
    EXPECT_EQ(getBigU32(image + 80), 4u);
    EXPECT_EQ(getBigU32(image + 84), 5u);
    EXPECT_EQ(image[88], 1);
    EXPECT_EQ(getBigU32(image + 1104), 1u);

    AnimalTrophyList back;
    back.take(image);
    EXPECT_STREQ(back.entries[0].className, "CLargemouthBass");
    EXPECT_EQ(back.entries[0].heaviest.weight, 7.25f);
    EXPECT_EQ(back.count, 1);

    // The stored count is clamped to the range 0 to 12, the number of entries: -1 becomes 0, while
    // 13 and 1000000 become 12. Without this a corrupt count would lead a loop past the array.
    for (int32_t stored : {-1, 13, 1000000}) {
        putBigS32(image + 1104, stored);
        back.take(image);
        EXPECT_EQ(back.count, stored < 0 ? 0 : 12) << stored;
    }
    back.Reset();
    EXPECT_EQ(back.count, 0);
    EXPECT_EQ(back.entries[0].className[0], 0);
}

TEST_F(SaveGameTest, TheContainerIsWrittenAndReadBackByteForByte) {
    SConsoleFileIcon icon;
    icon.load("SaveGameIcon");
    const std::string data = pattern(kSaveSlotsSize, 5);
    std::string none(kSaveSlotsSize, '\0');
    ASSERT_EQ(
        loadVersionedDataFromMemoryDevice(none.data(), kSaveSlotsSize, kSaveGameFileName, kSaveGameVersion),
        0); // a failed read before does not fail the write
    gShouldNotHitTheDisk = 1;
    ASSERT_EQ(saveVersionedDataToMemoryDevice(const_cast<char*>(data.data()), kSaveSlotsSize,
                                              kSaveGameFileName, kSaveGameVersion),
              0);
    EXPECT_EQ(gShouldNotHitTheDisk, 1); // restored after the save
    const std::string file = nandMemory.read(kSaveGameFileName);
    // The 74384 payload bytes are 4 for the version, 74376 for the slots and 4 for the tag, which
    // therefore lies at 4 + 74376 = 74380. The file may be longer than header and payload
    // together.
    ASSERT_GE(file.size(), 2560u + 74384u);
    EXPECT_EQ(big32(file, 2112), 74384u); // the header's payload size
    EXPECT_EQ(std::string(file.data() + 2120, 8), std::string("Kelvane\0", 8));
    // The disc's "SaveGameIcon.tif" goes into the header.
    EXPECT_TRUE(file.substr(kHeaderIcon, sizeof icon.data) ==
                std::string(reinterpret_cast<const char*>(icon.data), sizeof icon.data));
    // Guards the comparison above, which two blank icons would also pass.
    EXPECT_NE(file.substr(kHeaderIcon, sizeof icon.data), std::string(sizeof icon.data, '\0'));
    const std::string payload = savedPayload();
    EXPECT_EQ(big32(payload, 0), 9u);
    EXPECT_TRUE(payload.substr(4, kSaveSlotsSize) == data);
    EXPECT_EQ(big32(payload, 74380), 0xABADFEEFu);

    std::string back(kSaveSlotsSize, '\0');
    EXPECT_EQ(
        loadVersionedDataFromMemoryDevice(back.data(), kSaveSlotsSize, kSaveGameFileName, kSaveGameVersion),
        1);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(gShouldNotHitTheDisk, 1);
    // The fixture does not reset this global flag, so the test has to lower it itself.
    gShouldNotHitTheDisk = 0;
}

TEST_F(SaveGameTest, RefusedFilesLeaveTheDestinationUntouched) {
    // The cuts count payload bytes. At 74380 the version and all slots are there and only the tag
    // is gone; at 74382 half of the tag is left; 20000 ends among the slots.
    struct Case {
        const char* what;
        int32_t version;
        uint32_t endTag;
        int64_t cutTo;
    } cases[] = {
        {"version 8", 8, 0xABADFEEFu, -1},         {"version 10", 10, 0xABADFEEFu, -1},
        {"broken end tag", 9, 0xABADFEEEu, -1},    {"cut before the tag", 9, 0xABADFEEFu, 74380},
        {"cut in the tag", 9, 0xABADFEEFu, 74382}, {"cut in a record", 9, 0xABADFEEFu, 20000},
        {"only the version", 9, 0xABADFEEFu, 4},   {"empty", 9, 0xABADFEEFu, 0},
    };
    for (const Case& c : cases) {
        SaveGamePayloadSpec spec;
        spec.slots = {{.name = "Amy"}};
        spec.version = c.version;
        spec.endTag = c.endTag;
        spec.cutTo = c.cutTo;
        putSaveFile(spec);
        // The Z filling makes even a partial copy visible: a loader that filled the destination
        // before checking the tag would fail here.
        std::string destination(kSaveSlotsSize, 'Z');
        EXPECT_EQ(loadVersionedDataFromMemoryDevice(destination.data(), kSaveSlotsSize, kSaveGameFileName,
                                                    kSaveGameVersion),
                  0)
            << c.what;
        EXPECT_TRUE(destination == std::string(kSaveSlotsSize, 'Z')) << c.what;
    }
}

// The device's message shows for at least half a second of real time, also
// while the game's time stands still, and goes afterwards.
TEST_F(SaveGameTest, TheDeviceMessageStaysUpHalfASecond) {
    // With game time stopped, a timer fed by it would never run down, so the wait has to follow
    // the real clock.
    gTimeFactor->setCheatTimeFactor(0.0f);
    gMenuController->menuActive = true;
    const int rendered = gMenuController->screensRendered;
    beginMemoryUnitAccess(eStorageDeviceMessageSaving);
    EXPECT_STREQ(gMenuController->getMessage(),
                 getStorageDeviceMessageString(eStorageDeviceMessageSaving, 1));
    EXPECT_EQ(memoryUnitMessageTimer, 0.5f);
    const OSTime start = OSGetTime();
    EXPECT_NE(waitForMemoryUnit(), 0);                     // done, or the last transfer's error
    EXPECT_GT(gMenuController->screensRendered, rendered); // the menu screen is drawn while waiting
    endMemoryUnitAccess();
    // Ending the access holds the caller until the half second is over. The upper bound of 600 ms
    // keeps the wait from growing unnoticed.
    EXPECT_GE(OSTicksToMilliseconds(OSGetTime() - start), 500);
    EXPECT_LT(OSTicksToMilliseconds(OSGetTime() - start), 600);
    EXPECT_STREQ(gMenuController->getMessage(), "");
    EXPECT_EQ(memoryUnitMessageTimer, 0.0f);
    // Menu state and time factor are global; left as they are, they would change the tests that
    // follow.
    gMenuController->menuActive = false;
    gTimeFactor->setCheatTimeFactor(1.0f);
}

// Slots of a file with the right version and tag are taken whatever they
// hold; every field is read within its bounds and sane where it must be.
TEST_F(SaveGameTest, GarbageRecordsAreAcceptedAndReadSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The name fills all 64 bytes without a terminator, the floats are not finite and the trophy
    // count is far above 12, so each needs its own correction on reading.
    SaveGameRecordSpec garbage{.name = std::string(64, 'G'),
                               .cash = nan,
                               .soundVolume = inf,
                               .musicVolume = nan,
                               .brightness = -inf,
                               .trophyCount = 99,
                               .customizationCount = 2,
                               .fill = '\xFF'};
    SaveGamePayloadSpec spec;
    spec.slots = {garbage, {.name = "", .fill = '\xEE'}};
    putSaveFile(spec);

    gPlayerProfile->EnumerateSaveFiles();
    EXPECT_EQ(gPlayerProfile->saveFilePresent, 1);
    // The list of profile names keeps 41 characters, fewer than the 63 that the record's name
    // yields.
    EXPECT_EQ(std::string(cProfileNames[0]), std::string(41, 'G'));
    EXPECT_EQ(bVacantSlots[0], 0);
    EXPECT_STREQ(cProfileNames[1], "Vacant"); // vacancy is the first byte alone
    EXPECT_EQ(bVacantSlots[1], 1);

    const std::string name(63, 'G');
    // The profile is looked up by the 63 characters that the unterminated 64-byte name reads as.
    EXPECT_EQ(gPlayerProfile->changeCharacter(name.c_str(), false), 1u);
    EXPECT_STREQ(gPlayerProfile->name.c_str(), name.c_str());
    // Values that are not finite give way to usable ones: NaN cash becomes 100, both volumes
    // become 1 whether infinity or NaN was stored, and a brightness of minus infinity becomes 0.8.
    EXPECT_EQ(gPlayerProfile->cash, 100.0f);
    EXPECT_EQ(gSound->getChannelVolume(0), 1.0f);
    EXPECT_EQ(gSound->getChannelVolume(2), 1.0f);
    EXPECT_EQ(gameBrightness, 0.8f);
    EXPECT_EQ(gPlayerProfile->trophies.count, 12);
    // The class name is 32 bytes long, and its last byte must be zero whatever the file held, or
    // string functions would run on into the next field.
    EXPECT_EQ(gPlayerProfile->trophies.entries[0].className[31], 0);
}

} // namespace
} // namespace game_savegame_test
