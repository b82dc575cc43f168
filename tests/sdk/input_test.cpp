// The host's Remotes: KPAD samples and WPAD probes from the controller model,
// the motors, and the input timeline that drives them.

#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "sdk/host_input.h"
#include "sdk/kpad.h"
#include "sdk/os.h"
#include "sdk/pad.h"
#include "sdk/vi.h"
#include "sdk/wpad.h"
#include "tests/support/input_timeline.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sdk_input_test {
namespace {

// The Remotes, motors, reset button and disc faults are state of the host that outlives a test, so
// each test starts from a reset and leaves one behind.
class InputTest : public testing::Test {
protected:
    void SetUp() override { host::resetInput(); }
    // The timeline test sets the reset button and takes the disc out of the drive, and a failed
    // assertion can end a test halfway. Both are put back here rather than at the end of a test
    // body.
    void TearDown() override {
        host::resetInput();
        host::setResetButton(false);
        host::resetDiscFaults();
    }

    // The status starts zeroed, so a channel that gives no sample returns all zeros. Pass count to
    // tell that from a real sample of a Remote with nothing held.
    static KPADStatus read(s32 chan, s32* count = nullptr) {
        KPADStatus s{};
        const s32 n = KPADRead(chan, &s, 16);
        if (count) *count = n;
        return s;
    }
};

TEST_F(InputTest, TheDefaultRemoteLiesStillWithItsNunchuk) {
    // 99 is not the type expected below, so the check passes only if the probe writes its result.
    u32 type = 99;
    EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, WPAD_DEV_FREESTYLE);
    // Channels 1 to 3 exist but have no Remote, while 4 is out of range. The two answers are
    // different error codes.
    for (s32 chan = 1; chan < 4; ++chan) EXPECT_EQ(WPADProbe(chan, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(WPADProbe(4, &type), WPAD_ERR_INVALID);
    s32 n = 0;
    const KPADStatus s = read(0, &n);
    EXPECT_EQ(n, 1); // one sample per call
    EXPECT_EQ(s.acc.y, -1.0f);
    // acc_value is the length of the acceleration: a Remote at rest feels only gravity, (0, -1,
    // 0), which gives 1.
    EXPECT_EQ(s.acc_value, 1.0f);
    EXPECT_EQ(s.fs.acc.y, -1.0f);
    EXPECT_EQ(s.hold, 0u);
    read(1, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(InputTest, SamplesCarryEdgesSpeedsAndThePointerWhileEnabled) {
    host::pressButtons(0, WPAD_BUTTON_A | WPAD_BUTTON_C);
    host::setPointer(0, 0.5f, -0.5f, 2.0f);
    KPADStatus s = read(0);
    EXPECT_EQ(s.hold, WPAD_BUTTON_A | WPAD_BUTTON_C);
    // No sample came before this one, so every held button counts as newly pressed.
    EXPECT_EQ(s.trig, s.hold);
    EXPECT_EQ(s.dpd_valid_fg, 0); // the pointer is off until enabled
    KPADEnableDPD(0);
    // acc_speed is the length of the change since the last sample: from (0, -1, 0) to (0, -1, 0.5)
    // it is 0.5.
    host::setAcc(0, 0, -1, 0.5f);
    host::setNunchuk(0, false); // the Nunchuk's buttons go with it
    s = read(0);
    EXPECT_EQ(s.hold, WPAD_BUTTON_A);
    EXPECT_EQ(s.trig, 0u);
    // Edges compare two samples in a row: A and C were held, now only A is, so C is released and
    // nothing is newly pressed.
    EXPECT_EQ(s.release, WPAD_BUTTON_C);
    EXPECT_EQ(s.acc_speed, 0.5f);
    EXPECT_EQ(s.dpd_valid_fg, 1);
    // The position was set before the pointer was enabled. Enabling only lets samples show what
    // the model already holds.
    EXPECT_EQ(s.pos.x, 0.5f);
    EXPECT_EQ(s.dist, 2.0f);
    EXPECT_EQ(s.dev_type, WPAD_DEV_CORE);
    KPADReset(); // the previous sample is forgotten
    EXPECT_EQ(read(0).trig, WPAD_BUTTON_A);
    KPADDisableDPD(0);
    EXPECT_EQ(read(0).dpd_valid_fg, 0);
}

TEST_F(InputTest, MotorsRecordChangesOnly) {
    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    // Repeating the current state is not a change: rumble, rumble, stop, stop counts as 2.
    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    EXPECT_TRUE(host::remoteMotorOn(0));
    WPADControlMotor(0, WPAD_MOTOR_STOP);
    WPADControlMotor(0, WPAD_MOTOR_STOP);
    EXPECT_EQ(host::remoteMotorChanges(0), 2);
    PADControlMotor(1, PAD_MOTOR_RUMBLE);
    PADControlMotor(1, PAD_MOTOR_STOP_HARD);
    // There is no pad 9. The call has to return and leave pad 1's count at 2.
    PADControlMotor(9, PAD_MOTOR_RUMBLE);
    EXPECT_FALSE(host::padMotorOn(1));
    EXPECT_EQ(host::padMotorChanges(1), 2);
}

TEST_F(InputTest, TheTimelineAppliesEachEventAtItsRetraceOrTime) {
    char error[128];
    // The script also covers the syntax: comments and blank lines are skipped, commas and runs of
    // spaces both separate buttons, and button names may be lower case. Several events may share
    // one retrace.
    ASSERT_TRUE(host::setInputTimeline(testsupport::timelineFromNow("# a session\n"
                                                                    "f1 connect 1 nunchuk\n"
                                                                    "f2 press 0 A,HOME  B\n"
                                                                    "f2 stick 0 0.5 -1\n"
                                                                    "f3 release 0 a\n"
                                                                    "f3 acc 0 0.25 -0.5 1\n"
                                                                    "f3 nacc 0 1 2 3\n"
                                                                    "\n"
                                                                    "f4 pointer 0 0.1 0.2 3\n"
                                                                    "f5 pointer 0 off\n"
                                                                    "f5 nunchuk 0 off\n"
                                                                    "f6 disconnect 1\n"
                                                                    "f6 reset down\n"
                                                                    "f6 home 2\n"
                                                                    "f7 disc nodisc\n"
                                                                    "t1 reset up\n")
                                           .c_str(),
                                       error, sizeof error))
        << error;
    u32 type = 0;
    EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER); // nothing is due yet
    // The retrace moves the count on before the due events are applied, so the nth call of frame()
    // brings in the events marked fn. The checks below rely on that pairing.
    auto frame = [] {
        VIWaitForRetrace();
        host::applyDueInput();
    };
    frame();
    EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, WPAD_DEV_FREESTYLE);
    frame();
    EXPECT_EQ(read(0).hold, WPAD_BUTTON_A | WPAD_BUTTON_B | WPAD_BUTTON_HOME);
    EXPECT_EQ(host::remoteInput(0).stickY, -1.0f);
    frame();
    KPADStatus s = read(0);
    // Only A is released; B and HOME stay held from the retrace before.
    EXPECT_EQ(s.hold, WPAD_BUTTON_B | WPAD_BUTTON_HOME);
    EXPECT_EQ(s.acc.x, 0.25f);
    EXPECT_EQ(s.fs.acc.z, 3.0f);
    frame();
    // Read from the model and not from a sample, because this test never enables the pointer and a
    // sample would report it as invalid.
    EXPECT_TRUE(host::remoteInput(0).pointerValid);
    EXPECT_EQ(host::remoteInput(0).pointerDist, 3.0f);
    frame();
    EXPECT_FALSE(host::remoteInput(0).pointerValid);
    // Taking the Nunchuk away leaves the Remote connected; only its type changes.
    EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, WPAD_DEV_CORE);
    frame();
    EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_TRUE(OSGetResetButtonState());
    EXPECT_EQ(host::takeHomeMenuChoice(), 2);
    frame();
    EXPECT_EQ(host::discDriveCondition(), DVD_STATE_NO_DISK);
    // A t event is due by the clock and not by the retrace count. No frame() follows, so moving
    // the time on must be enough for the button to read as up.
    host::advanceTime(OSSecondsToTicks(1));
    EXPECT_FALSE(OSGetResetButtonState());
}

TEST_F(InputTest, MalformedLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Line numbers count comment lines too, and the message quotes the word as written, with its
    // leading f or t. Where several values are bad, the first is named: "5 -9" reports 5.
    const Case cases[] = {
        {"f1 jump 0", "line 1: unknown command \"jump\""},
        {"# fine\n1 press 0 A", "line 2: a line starts with f<retrace> or t<seconds>, not \"1\""},
        {"f1", "line 1: a time needs a command after it"},
        {"fx power", "line 1: a line starts with f<retrace> or t<seconds>, not \"fx\""},
        {"f99999999999 power", "line 1: bad retrace \"f99999999999\""},
        {"t-1 power", "line 1: a line starts with f<retrace> or t<seconds>, not \"t-1\""},
        {"tnan power", "line 1: a line starts with f<retrace> or t<seconds>, not \"tnan\""},
        {"t1e9 power", "line 1: bad time \"t1e9\""},
        {"f1 press 4 A", "line 1: \"press\" needs a channel from 0 to 3"},
        {"f1 press 0 A,JUMP", "line 1: unknown button \"JUMP\""},
        {"f1 press 0", "line 1: wrong number of words for \"press\""},
        {"f1 stick 0 0.5", "line 1: wrong number of words for \"stick\""},
        {"f1 acc 0 1 x 2", "line 1: bad number \"x\""},
        {"f1 acc 0 1 inf 2", "line 1: bad number \"inf\""},
        {"f1 connect 0 classic", "line 1: connect takes only \"nunchuk\" after the channel"},
        {"f1 nunchuk 0 maybe", "line 1: expected \"on\" or \"off\", not \"maybe\""},
        {"f1 reset sideways", "line 1: reset takes \"down\" or \"up\""},
        {"f1 power now", "line 1: wrong number of words for \"power\""},
        {"f1 home 3",
         "line 1: home takes a choice from 0 to 2 (0 back to the game, 1 console menu, 2 reset)"},
        {"f1 disc scratched",
         "line 1: disc takes ready, nodisc, wrongdisc, coveropen, retry, fatal or motorstopped"},
        {"f1 discfail * many", "line 1: discfail takes a count from -1 to 1000000"},
        {"f1 speaker 0 1", "line 1: speaker takes a result from -1000000 to 0, or \"default\""},
        {"f1 speaker 4 0", "line 1: \"speaker\" needs a channel from 0 to 3"},
        {"f1 pointer 0 1 2 3 4 5 6 7", "line 1: too many words"},
        // The stick and the pointer's position lie in -1 to 1, the distance is
        // not negative.
        {"f1 stick 0 5 -9", "line 1: stick takes x and y from -1 to 1, not \"5\""},
        {"f1 stick 0 0 -1.01", "line 1: stick takes x and y from -1 to 1, not \"-1.01\""},
        {"f1 pointer 0 2 -3 -1", "line 1: pointer takes x and y from -1 to 1, not \"2\""},
        {"f1 pointer 0 1 -1.5 1", "line 1: pointer takes x and y from -1 to 1, not \"-1.5\""},
        {"f1 pointer 0 0 0 -0.01", "line 1: pointer takes a distance of 0 or more, not \"-0.01\""},
    };
    for (const Case& k : cases) {
        // Emptied for each case, so a message left by an earlier one cannot satisfy the check.
        char error[160] = "";
        EXPECT_FALSE(host::setInputTimeline(k.text, error, sizeof error)) << k.text;
        EXPECT_STREQ(error, k.error) << k.text;
    }
    // The limits themselves are allowed: -1 and 1 for positions, 0 for the distance.
    char accepted[160] = "";
    EXPECT_TRUE(host::setInputTimeline("f1 stick 0 1 -1\nf1 pointer 0 -1 1 0\n", accepted, sizeof accepted))
        << accepted;
    // 11 characters and 300 more make 311, above the limit of 256. The length is reported, not the
    // unknown button name.
    const std::string longLine = "f1 press 0 " + std::string(300, 'A');
    char error[160];
    EXPECT_FALSE(host::setInputTimeline(longLine.c_str(), error, sizeof error));
    EXPECT_STREQ(error, "line 1: longer than 256 characters");
    // A refused timeline leaves nothing behind.
    VIWaitForRetrace();
    VIWaitForRetrace();
    // "f1 press 0 A,JUMP" names a real button before the bad one, and still no button may be held.
    EXPECT_EQ(host::remoteInput(0).buttons, 0u);
}

TEST_F(InputTest, AnUnusableTimelineStopsTheRunNamingTheSetting) {
    const std::string dir = testsupport::makeTempDir("input");
    const std::string path = dir + "/input.txt";
    const char text[] = "f1 press 0 A\nf2 jump 0\n";
    // The size less one keeps the string's terminating null out of the file.
    testsupport::writeFile(path, text, sizeof text - 1);
    // The statement runs in a child process, so neither the setting nor the exit reaches this one.
    // The pattern is anchored at both ends, so stderr must hold this message alone; ".*" stands
    // for the temporary directory.
    EXPECT_EXIT(
        {
            host::setSetting("INPUT", path.c_str());
            host::loadInputTimeline();
        },
        testing::ExitedWithCode(64),
        "^kelvane: setting KELVANE_INPUT=\".*input.txt\" cannot be used: line 2: unknown command "
        "\"jump\"\n$");
    // A file that cannot be opened has no line to blame, so the message says what the setting
    // needs instead.
    EXPECT_EXIT(
        {
            host::setSetting("INPUT", (dir + "/missing.txt").c_str());
            host::loadInputTimeline();
        },
        testing::ExitedWithCode(64),
        "^kelvane: setting KELVANE_INPUT=\".*missing.txt\" cannot be used: a readable text file of at most "
        "1048576 bytes\n$");
}

} // namespace
} // namespace sdk_input_test
