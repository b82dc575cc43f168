// The disc-error screens and the synchronous read with error handling, driven
// by injected drive states.

#include "core/newmsg.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "platform/gcutil.h"
#include "platform/gtfo.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "sound/st_sound_engine.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform_disc_error_test {
namespace {

using testsupport::TestDisc;

// One row holds the texts expected under one console language. A null in cannotRead or fatalStart
// means the row makes no claim about that screen, so a loop has to test the pointer before using
// it.
struct LanguageTexts {
    const char* language;
    // The same text is expected for a missing disc and for a wrong one.
    const char* insert;
    const char* cannotRead;
    // Holds just the beginning of the fatal text. One test compares it as a prefix, the death test
    // uses it as the pattern to find in the child's error output.
    const char* fatalStart;
};
const LanguageTexts kLanguages[] = {
    {"english", "Please insert the Orvanta: Kelvane Disc.",
     "The Game Disc could not be read. Refer to the Wii Operations Manual for details.",
     "An error has occurred.\n\nPress the Eject Button"},
    {"french", "Veuillez insérer le disque Orvanta: Kelvane.",
     "Impossible de lire le disque. Veuillez vous référer au Mode d'emploi de la Wii pour plus de détails.",
     "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT"},
    {"spanish", "Por favor, inserta el disco Orvanta: Kelvane.",
     "No se puede leer el disco. Consulta el manual de operaciones de la consola Wii para obtener más "
     "información.",
     "Ocurrió un Error.\n\nOprime el Botón EJECT"},
    // Any other language reads the Spanish texts.
    {"german", "Por favor, inserta el disco Orvanta: Kelvane.", nullptr, nullptr},
};

class DiscErrorTest : public testing::Test {
protected:
    // The order matters: the file has to be written before the disc is mounted, and the disc
    // mounted before DVDOpen can find it. The log is cleared last so that entry 0 is the first
    // read a test makes itself.
    void SetUp() override {
        bindRenderer(); // the error screens present their frames through it
        std::string bytes(300, 0);
        // Byte i is i * 7 modulo 256, so the value tells which offset was read: byte 32 is 224. As
        // 7 is odd, no value repeats within 256 bytes.
        for (int i = 0; i < 300; ++i) bytes[i] = static_cast<char>(i * 7);
        disc.write("data\\file.bin", bytes);
        disc.mount();
        ASSERT_TRUE(DVDOpen("data/file.bin", &file));
        host::clearDiscReadLog();
    }
    void TearDown() override {
        // The language is host state, not part of the fixture, so the last one a test chose would
        // otherwise carry over into the next test.
        DVDClose(&file);
        host::setSetting("LANGUAGE", nullptr);
    }

    TestDisc disc;
    DVDFileInfo file;
    // Disc reads need a destination aligned to 32 bytes. The largest read here delivers 96 bytes.
    alignas(32) uint8_t buffer[256];
};

TEST_F(DiscErrorTest, ScreenTextsInTheConsoleLanguage) {
    char text[256];
    for (const LanguageTexts& l : kLanguages) {
        host::setSetting("LANGUAGE", l.language);
        ASSERT_TRUE(getDiscErrorText(DVD_STATE_NO_DISK, text, sizeof text));
        EXPECT_STREQ(text, l.insert) << l.language;
        ASSERT_TRUE(getDiscErrorText(DVD_STATE_WRONG_DISK, text, sizeof text));
        EXPECT_STREQ(text, l.insert);
        // The German row has null for the remaining texts, and std::strlen below must not be given
        // a null pointer.
        if (!l.cannotRead) continue;
        ASSERT_TRUE(getDiscErrorText(DVD_STATE_RETRY, text, sizeof text));
        EXPECT_STREQ(text, l.cannotRead);
        ASSERT_TRUE(getDiscErrorText(DVD_STATE_FATAL_ERROR, text, sizeof text));
        EXPECT_EQ(std::strncmp(text, l.fatalStart, std::strlen(l.fatalStart)), 0) << text;
    }
    // For these states the function reports by its result that there is nothing to show.
    for (int state : {DVD_STATE_END, DVD_STATE_BUSY, DVD_STATE_COVER_OPEN, DVD_STATE_CANCELED})
        EXPECT_FALSE(getDiscErrorText(state, text, sizeof text)) << state;
}

// The message file's translation is text, never a format: only its "%s" takes
// the title.
TEST_F(DiscErrorTest, ATranslationIsNeverUsedAsAFormat) {
    // The first "%s" becomes the title, "%n%x" and the second "%s" come through as written, and
    // "%%" shrinks to a single "%". Handed to a printf-style call, the "%n" would write through an
    // argument nobody passed.
    const std::string file = "messages\n0\nformat\n0\nfont\n\"none\"\n"
                             "\"WII:Please insert the %s Disc.\", \"WII:Insert %n%x %s now %s 100%%\"\n";
    CInStreamMemory in(file.data(), static_cast<int>(file.size()));
    ASSERT_TRUE(initMessage(in, "test messages"));
    char text[256];
    ASSERT_TRUE(getDiscErrorText(DVD_STATE_NO_DISK, text, sizeof text));
    // The result is already in the local array, so the messages can be dropped before the
    // comparison.
    killMessage();
    EXPECT_STREQ(text, "Insert %n%x Orvanta: Kelvane now %s 100%");
}

TEST_F(DiscErrorTest, ReadRoundsItsLengthDownToWholeUnits) {
    // 100 bytes hold three whole units of 32, so 96 is both the length sent to the drive and the
    // value returned. The read starts at offset 32, which is why the first byte is 32 * 7.
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 100, 32), 96);
    ASSERT_EQ(host::discReadCount(), 1);
    EXPECT_EQ(host::discRead(0).length, 96u);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(32 * 7));
}

TEST_F(DiscErrorTest, AWrongDiscDuringTheReadShowsTheScreenAndFailsTheRead) {
    // The disc goes while the command runs and comes back a second later.
    host::setDiscDriveState(DVD_STATE_WRONG_DISK, host::discReadLatency(64) / 2);
    // Both changes are scheduled before the read starts, because errorCheckDVDRead does not return
    // until the whole episode is over.
    host::setDiscDriveState(DVD_STATE_END, OSSecondsToTicks(1));
    const u32 frames = host::framesPresented();
    // The caller gets -1 and has to treat the buffer as not read, whatever the drive's log says.
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1);
    EXPECT_GT(host::framesPresented(), frames + 20);                 // the screen stayed up
    EXPECT_FALSE(gSound->isPaused());                                // and let the sound go again
    // The last log entry carries the full 64 bytes, so the -1 comes from errorCheckDVDRead's own
    // judgement and not from the drive.
    EXPECT_EQ(host::discRead(host::discReadCount() - 1).result, 64); // though the read completed
}

TEST_F(DiscErrorTest, ScreensBeforeOrDuringAReadThatThenSucceeds) {
    // An open cover has no text of its own: the insert-disc screen stays up
    // while the read waits on it, so frames go on.
    const s32 states[] = {DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK, DVD_STATE_RETRY, DVD_STATE_COVER_OPEN};
    for (s32 state : states) {
        // Without a delay the state holds before the read is issued, so the read has to wait for
        // the drive to recover and then delivers all 64 bytes.
        host::setDiscDriveState(state);
        host::setDiscDriveState(DVD_STATE_END, OSMillisecondsToTicks(500));
        const u32 frames = host::framesPresented();
        EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), 64) << state;
        EXPECT_GT(host::framesPresented(), frames + 10) << state;
    }
    // A retrying drive during the read is no reason to fail it.
    host::setDiscDriveState(DVD_STATE_RETRY, host::discReadLatency(64) / 2);
    // The retry state began halfway through the command, the same moment at which a wrong disc
    // fails the read in the test above.
    host::setDiscDriveState(DVD_STATE_END, OSMillisecondsToTicks(500));
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), 64);
}

TEST_F(DiscErrorTest, CommandsThatCanNeverFinishFailTheReadAndNeverLand) {
    for (s32 state : {DVD_STATE_CANCELED, DVD_STATE_IGNORED, DVD_STATE_MOTOR_STOPPED}) {
        // The file's first byte is 0, so a 0xEE still in place shows that nothing was written.
        std::memset(buffer, 0xEE, sizeof buffer);
        host::setDiscDriveState(state);
        EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1) << state;
        host::setDiscDriveState(DVD_STATE_END);
        // With the drive well again, a command left outstanding would have a full second to finish
        // and write into the buffer.
        host::advanceTime(OSSecondsToTicks(1));
        EXPECT_EQ(buffer[0], 0xEE) << state;
    }
    // Here the drive state is normal and the read itself fails, with the same -1 for the caller.
    host::failDiscReads("data/file.bin", 1);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1);
}

TEST_F(DiscErrorTest, WrapTextBalancesTheLastLine) {
    // 12 pixels a character: 20 characters fit 240 pixels.
    CStrList lines;
    wrapText("aaaa bbbb cccc dddd eeee ffff gggg hhhh x", lines, 240);
    ASSERT_GE(lines.count, 2);
    for (int i = 0; i < lines.count; ++i) EXPECT_LE(gROMFont->getTextWidth(lines.get(i)), 240) << i;
    EXPECT_STRNE(lines.get(lines.count - 1), "x"); // a lone short word was pulled down
    // Both words would fit on one line of 600 pixels, so the break comes from the newline alone.
    // The count of 2 also shows that wrapText replaces what the list held and does not append.
    wrapText("one\ntwo", lines, 600);
    ASSERT_EQ(lines.count, 2);
    EXPECT_STREQ(lines.get(1), "two");
}

using DiscErrorDeathTest = DiscErrorTest;

TEST_F(DiscErrorDeathTest, AFatalDriveErrorStopsOnTheFatalScreen) {
    for (const LanguageTexts& l : kLanguages) {
        if (!l.fatalStart) continue;
        // The block runs in a child process, so neither the fatal drive state nor the language
        // reaches the next row or the next test.
        EXPECT_EXIT(
            {
                host::setSetting("LANGUAGE", l.language);
                host::setDiscDriveState(DVD_STATE_FATAL_ERROR);
                errorCheckDVDRead(&file, buffer, 64, 0);
            },
            testing::ExitedWithCode(70), l.fatalStart);
    }
}

TEST_F(DiscErrorDeathTest, WrappingFailsLoudly) {
    CStrList lines;
    // "short" fits the width, the second word does not and has no place to break. The message
    // quotes that word and not the whole string.
    EXPECT_EXIT(wrapText("short averyveryverylongword", lines, 120), testing::ExitedWithCode(70),
                "wrapText message string too long: \"averyveryverylongword\"");
    EXPECT_EXIT(
        {
            host::setDiscDriveState(DVD_STATE_NO_DISK);
            wiiDVDRetry("", DVD_STATE_NO_DISK);
        },
        testing::ExitedWithCode(70), "Empty message passed to wiiDVDRetry");
}

} // namespace
} // namespace platform_disc_error_test
