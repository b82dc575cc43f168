// The controller records filled from the Remotes, the lost-Remote and
// missing-Nunchuk messages with their pause, and rumble.

#include "tests/platform/controller_fixture.h"

#include "sdk/host.h"
#include "sdk/os.h"
#include "sdk/vi.h"
#include "sdk/wpad.h"
#include "core/qelheap.h"
#include "tests/support/input_timeline.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace platform_wiicont_test {
namespace {

// Simulated Remotes are set up through host:: calls, pollControls() turns their state into the
// gController records, and the tests then read those records, the messages and pause flags in
// gGame, and the motor state. Edges, histories, ages and idle times move on with the polls, so the
// number and order of polls in a test are part of what it checks. Rumble differs: a toggle on
// gForceFeedback reaches the motor at once, while its time runs down during the polls. The last
// test drives the same path from a timeline of input events, one poll to each retrace.
constexpr const char* kRemoteLost = "Communications with the Wii Remote have been interrupted.";
constexpr const char* kConnectNunchuk = "Connect Nunchuk to the Wii Remote.";

using WiiContTest = ControllerTest;

// The records come out of the fixture already polled into a known state, which the other tests
// build on. Analogs 2 to 7 and 11 to 14 are marked present here; 8 to 10 belong to the pointer and
// stay absent until it is switched on.
TEST_F(WiiContTest, StartsWithTheDefaultRemoteAndNunchukConnected) {
    const SController& c = remote();
    EXPECT_EQ(c.kind, kControllerNunchuk);
    EXPECT_EQ(c.nunchukMode, 8);
    EXPECT_EQ(c.dpadOrientation, 1);
    EXPECT_EQ(c.active, 1);
    for (int i = 0; i < SController::kAnalogs; ++i) {
        const bool present = (i >= 2 && i <= 7) || (i >= 11 && i <= 14);
        EXPECT_EQ(c.analogPresent[i] != 0, present) << i;
    }
    for (int port = 1; port < kMaxControllers; ++port) {
        EXPECT_EQ(gController[port].kind, kControllerNone) << port;
        // An unconnected port holds the largest float as its idle time, so it compares as idle for
        // longer than a port in use.
        EXPECT_EQ(gController[port].idleTime, FLT_MAX) << port;
    }
    EXPECT_EQ(messages2Showing(), 0);
    EXPECT_FALSE(gGame->gameLoopPaused);
}

// The history is a ring of four entries filled downwards: newest starts at 3, so the press lands
// in entry 2 and the release in entry 1. Only a change of state takes a new entry. One physical A
// drives both kButtonA and kButtonA2.
TEST_F(WiiContTest, ButtonsGiveStatesEdgesAndHistories) {
    SController& c = remote();
    host::pressButtons(0, WPAD_BUTTON_A | WPAD_BUTTON_Z);
    pollControls();
    for (int b : {SController::kButtonA, SController::kButtonA2, SController::kButtonZ}) {
        EXPECT_EQ(c.buttonState[b], 1) << b;
        EXPECT_EQ(c.newPress[b], 1) << b;
        EXPECT_EQ(c.history[b].newest, 2) << b;
        EXPECT_EQ(c.history[b].state[2], 1) << b;
    }
    EXPECT_EQ(c.idleTime, 0.0f);

    // Held: the edge stays until debounced, the history does not move.
    pollControls();
    EXPECT_EQ(c.prevButtonState[SController::kButtonA], 1);
    EXPECT_EQ(c.newPress[SController::kButtonA], 1);
    EXPECT_EQ(c.history[SController::kButtonA].newest, 2);
    // The entry's age starts at the poll that saw the press, so one further poll makes it a single
    // frame time.
    EXPECT_NEAR(c.history[SController::kButtonA].age[2], videoDeltaT, 1e-6);
    // The first call reports the press and uses it up, so the second finds nothing although the
    // button is still held.
    EXPECT_EQ(c.debounceButton(SController::kButtonA), 1);
    EXPECT_EQ(c.debounceButton(SController::kButtonA), 0);

    host::releaseButtons(0, WPAD_BUTTON_A);
    pollControls();
    EXPECT_EQ(c.buttonState[SController::kButtonA], 0);
    EXPECT_EQ(c.newPress[SController::kButtonA], 0);
    EXPECT_EQ(c.history[SController::kButtonA].newest, 1);
    EXPECT_EQ(c.history[SController::kButtonA].state[1], 0);
    EXPECT_EQ(c.buttonState[SController::kButtonZ], 1);

    // Four more changes wrap the ring from 0 to 3.
    for (int i = 0; i < 4; ++i) {
        (i % 2 ? host::releaseButtons : host::pressButtons)(0, WPAD_BUTTON_A);
        // Polling inside the loop makes each change a separate edge; newest goes 1, 0, 3, 2, 1.
        // The last release is then in entry 1 and the press before it in entry 2.
        pollControls();
    }
    EXPECT_EQ(c.history[SController::kButtonA].newest, 1);
    EXPECT_EQ(c.history[SController::kButtonA].state[1], 0);
    EXPECT_EQ(c.history[SController::kButtonA].state[2], 1);
}

TEST_F(WiiContTest, AnalogValuesWithAndWithoutTheNunchuk) {
    SController& c = remote();
    // The flag has to be set before the Remote reconnects, because the pointer is switched on at
    // the connection. Hence the disconnection and the poll that follow.
    wiiUsePointer = true;
    host::disconnectRemote(0);
    pollControls();
    host::connectRemote(0, true); // reconnected: the pointer is switched on
    pollControls();
    host::setStick(0, 0.5f, 0.25f);
    host::setAcc(0, 0.1f, -0.9f, 0.2f);
    host::setNunchukAcc(0, -0.3f, -1.0f, 0.4f);
    host::setPointer(0, 0.2f, -0.4f, 1.5f);
    pollControls();
    // Entries 0 and 1 are the stick with Y negated, repeated in 11 and 12; 2 to 4 and 5 to 7 are
    // the two accelerations, and 8 to 10 the pointer and its distance. Entries 15 to 17 and 18 to
    // 20 are the previous acceleration minus the new one: from rest at (0, -1, 0) to (0.1, -0.9,
    // 0.2) gives (-0.1, -0.1, -0.2).
    const float expected[SController::kAnalogs] = {
        0.5f, -0.25f, 0.1f,  -0.9f, 0.2f,  -0.3f, -1.0f, 0.4f,  0.2f, -0.4f, 1.5f, 0.5f, -0.25f,
        0,    0,      -0.1f, -0.1f, -0.2f, 0.3f,  0.0f,  -0.4f, 0,    0,     0,    0,
    };
    for (int i = 0; i < SController::kAnalogs; ++i) {
        if (i == 13 || i == 14) continue; // the speeds, below
        EXPECT_NEAR(c.analog[i], expected[i], 1e-6) << i;
    }
    EXPECT_NEAR(c.analog[14], std::sqrt(0.06f), 1e-6); // |(0.1, -0.9, 0.2) - (0, -1, 0)|
    EXPECT_NEAR(c.analog[13], 0.5f, 1e-6);             // |(-0.3, -1, 0.4) - (0, -1, 0)|
    for (int i = 8; i <= 10; ++i) EXPECT_EQ(c.analogPresent[i], 1) << i;
    EXPECT_NE(c.pointerValid, 0);

    host::pointerOff(0);
    host::setNunchuk(0, false);
    pollControls();
    // These are the values that come from the Nunchuk or the pointer. The Remote's own, 2 to 4 and
    // 14 to 17, are left out because it is still connected.
    for (int i : {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 19, 20}) EXPECT_EQ(c.analog[i], 0.0f) << i;
    for (int i = 8; i <= 10; ++i) EXPECT_EQ(c.analogPresent[i], 0) << i;
    EXPECT_EQ(c.kind, kControllerWiimote);

    // A Nunchuk mode other than 6 or 8 leaves its values unread.
    host::setNunchuk(0, true);
    c.nunchukMode = 0;
    pollControls();
    EXPECT_EQ(c.analog[0], 0.0f);
    EXPECT_EQ(c.analog[5], 0.0f);
}

// Orientation 1 passes directions through, 2 to 4 turn them by quarter turns, and 7 again leaves
// right as right. With orientation 2, for example, physical up is reported as left and physical
// left as down. Down is positive in dpadY.
TEST_F(WiiContTest, TheDpadFollowsTheOrientation) {
    struct Case {
        int orientation;
        uint32_t physical;
        int button;
        int dpadX, dpadY;
    };
    const Case cases[] = {
        {1, WPAD_BUTTON_LEFT, SController::kButtonLeft, -1, 0},
        {1, WPAD_BUTTON_DOWN, SController::kButtonDown, 0, 1},
        {2, WPAD_BUTTON_UP, SController::kButtonLeft, -1, 0},
        {2, WPAD_BUTTON_LEFT, SController::kButtonDown, 0, 1},
        {3, WPAD_BUTTON_RIGHT, SController::kButtonLeft, -1, 0},
        {3, WPAD_BUTTON_DOWN, SController::kButtonUp, 0, -1},
        {4, WPAD_BUTTON_DOWN, SController::kButtonLeft, -1, 0},
        {4, WPAD_BUTTON_RIGHT, SController::kButtonDown, 0, 1},
        {7, WPAD_BUTTON_RIGHT, SController::kButtonRight, 1, 0},
    };
    SController& c = remote();
    for (const Case& k : cases) {
        c.dpadOrientation = k.orientation;
        host::pressButtons(0, k.physical);
        pollControls();
        // Walking the whole range checks that the expected direction is on and also that the
        // others in it are off.
        for (int b = SController::kButtonLeft; b <= SController::kButtonDown; ++b)
            EXPECT_EQ(c.buttonState[b], b == k.button) << k.orientation << " " << b;
        EXPECT_EQ(c.dpadX, k.dpadX) << k.orientation;
        EXPECT_EQ(c.dpadY, k.dpadY) << k.orientation;
        // Each case moves one axis, so this picks the event of the axis whose expected value is
        // not zero.
        EXPECT_EQ(k.dpadX ? c.dpadXEvent : c.dpadYEvent, k.dpadX ? k.dpadX : k.dpadY);
        // The release keeps one case's button out of the next, and shows that letting go gives no
        // event of its own.
        host::releaseButtons(0, k.physical);
        pollControls();
        EXPECT_EQ(c.dpadXEvent, 0);
        EXPECT_EQ(c.dpadYEvent, 0);
    }
}

// Shake answers to a change in acceleration, not to its size: X moves from 0 to 0.3 and sets its
// button, while Y stays at the -1 of gravity and does not.
TEST_F(WiiContTest, ShakeAndTheStillRemotesIdleTime) {
    SController& c = remote();
    host::setAcc(0, 0.3f, -1.0f, 0.0f);
    pollControls();
    EXPECT_EQ(c.buttonState[SController::kButtonShakeX], 1);
    EXPECT_EQ(c.buttonState[SController::kButtonShakeY], 0);
    EXPECT_EQ(c.idleTime, 0.0f); // gravity alone counts as input

    // Nothing above the dead zone: the idle time grows by the frame time.
    host::setAcc(0, 0.0f, 0.0f, 0.04f);
    host::setNunchukAcc(0, 0.0f, 0.0f, 0.0f);
    // Three polls add only two frame times. The first still sees the jump from the old readings to
    // the new ones, which counts as input and holds the idle time at zero.
    pollControls();
    pollControls();
    pollControls();
    EXPECT_NEAR(c.idleTime, 2 * videoDeltaT, 1e-6);
}

TEST_F(WiiContTest, APlusBPlusPlusMinusResetsTheRecord) {
    SController& c = remote();
    host::pressButtons(0, WPAD_BUTTON_A | WPAD_BUTTON_B | WPAD_BUTTON_PLUS);
    host::setStick(0, 1, 1);
    pollControls();
    EXPECT_EQ(c.buttonState[SController::kButtonB], 1);
    // Minus joins the three buttons already held and completes the combination. The whole record
    // is cleared in that same poll, although the buttons are still down and the stick is still
    // pushed over; only the kind of controller is kept.
    host::pressButtons(0, WPAD_BUTTON_MINUS);
    pollControls();
    for (int b = 0; b < SController::kButtons; ++b) {
        EXPECT_EQ(c.buttonState[b], 0) << b;
        EXPECT_EQ(c.newPress[b], 0) << b;
        // 3 is the ring's starting position, so the next change would again go to entry 2.
        EXPECT_EQ(c.history[b].newest, 3) << b;
    }
    for (float v : c.analog) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(c.kind, kControllerNunchuk);
}

// Only the Remote on port 0 is kept. The poll that finds another one disconnects it but still
// fills its record, so its button is visible for one frame and the next poll empties the record.
TEST_F(WiiContTest, ASecondRemoteIsDisconnectedAtOnce) {
    host::connectRemote(2, false);
    host::pressButtons(2, WPAD_BUTTON_A);
    pollControls();
    EXPECT_FALSE(host::remoteInput(2).connected);
    EXPECT_EQ(gController[2].kind, kControllerWiimote); // seen for the frame it appeared
    EXPECT_EQ(gController[2].buttonState[SController::kButtonA], 1);
    pollControls();
    EXPECT_EQ(gController[2].kind, kControllerNone);
    EXPECT_EQ(gController[2].buttonState[SController::kButtonA], 0);
    EXPECT_EQ(remote().kind, kControllerNunchuk);
}

TEST_F(WiiContTest, ALostRemotePausesUntilItIsBack) {
    gForceFeedback->toggle(0, 1, 1, 10);
    ASSERT_TRUE(host::remoteMotorOn(0));
    // A value that is neither zero nor FLT_MAX shows whether the idle time is carried on or reset
    // when the Remote goes.
    remote().idleTime = 3;
    host::disconnectRemote(0);
    pollControls();
    EXPECT_STREQ(lastMessage(), kRemoteLost);
    // The time left is so large that the message does not run out by itself; it goes when the
    // Remote is back.
    EXPECT_EQ(gGame->messages2[0].timeLeft, 1e14f);
    EXPECT_TRUE(gGame->remoteMessageShown);
    EXPECT_TRUE(gGame->gameLoopPaused);
    EXPECT_TRUE(gGame->pausedByController);
    EXPECT_FALSE(host::remoteMotorOn(0));
    EXPECT_EQ(remote().kind, kControllerNone);
    EXPECT_NEAR(remote().idleTime, 3 + videoDeltaT, 1e-6); // kept across the disconnection
    EXPECT_EQ(remote().nunchukMode, 8);

    pollControls(); // shown once
    EXPECT_EQ(messages2Showing(), 1);

    host::connectRemote(0, true);
    pollControls();
    EXPECT_EQ(messages2Showing(), 0);
    EXPECT_FALSE(gGame->remoteMessageShown);
    EXPECT_FALSE(gGame->gameLoopPaused);
    EXPECT_FALSE(gGame->pausedByController);
    EXPECT_EQ(remote().kind, kControllerNunchuk);
    EXPECT_EQ(gForceFeedback->channels[0].enabled, 1);
}

TEST_F(WiiContTest, AMissingNunchukPausesAndNoResumeWhileAMenuIsOpen) {
    // The flags are pointers to members, so one loop can open the menu, the dialog or neither; a
    // null pointer leaves that object alone.
    struct Case {
        const char* name;
        uint8_t InGameMenu::*menuFlag;
        uint8_t InGameDialog::*dialogFlag;
    };
    const Case cases[] = {
        {"nothing open", nullptr, nullptr},
        {"menu open", &InGameMenu::enabled, nullptr},
        {"dialog open", nullptr, &InGameDialog::shown},
    };
    for (const Case& k : cases) {
        host::setNunchuk(0, false);
        pollControls();
        pollControls();
        EXPECT_EQ(messages2Showing(), 1) << k.name; // a repeat replaces it
        EXPECT_STREQ(lastMessage(), kConnectNunchuk);
        EXPECT_TRUE(gGame->gameLoopPaused);
        EXPECT_EQ(remote().kind, kControllerWiimote);

        if (k.menuFlag) gInGameMenu->*k.menuFlag = 1;
        if (k.dialogFlag) gInGameDialog->*k.dialogFlag = 1;
        host::setNunchuk(0, true);
        pollControls();
        // The message goes as soon as the Nunchuk is back, but with a menu or dialog open the game
        // stays paused, and pausedByController stays set with it.
        const bool open = k.menuFlag || k.dialogFlag;
        EXPECT_EQ(messages2Showing(), 0) << k.name;
        EXPECT_FALSE(gGame->nunchukMessageShown);
        EXPECT_EQ(gGame->gameLoopPaused, open) << k.name;
        EXPECT_EQ(gGame->pausedByController, open) << k.name;
        EXPECT_EQ(remote().kind, kControllerNunchuk);
        // The open cases end with the game still paused, so the next case needs a fresh state.
        resetGame();
    }
}

TEST_F(WiiContTest, MessagesWaitForTheFade) {
    gGame->screenFadeDone = false;
    host::disconnectRemote(0);
    pollControls();
    EXPECT_EQ(messages2Showing(), 0);
    EXPECT_FALSE(gGame->gameLoopPaused);

    // The fade has finished but another one runs: the message shows, no pause.
    gGame->screenFadeDone = true;
    gGame->screenFadeTime = 0.5f;
    pollControls();
    EXPECT_STREQ(lastMessage(), kRemoteLost);
    EXPECT_FALSE(gGame->gameLoopPaused);

    // Without the Nunchuk nothing is asked for while a fade runs.
    host::connectRemote(0, false);
    // The lost-Remote message and its flag are cleared by hand, so that any message found after
    // the poll could come only from the Nunchuk check.
    gGame->resetMessages2();
    gGame->remoteMessageShown = false;
    pollControls();
    EXPECT_EQ(messages2Showing(), 0);
}

TEST_F(WiiContTest, OtherExtensionsAskForTheNunchukAndKeepTheKind) {
    for (uint32_t type : {WPAD_DEV_CLASSIC, WPAD_DEV_FUTURE, WPAD_DEV_NOT_SUPPORTED, WPAD_DEV_UNKNOWN}) {
        host::setExtension(0, type);
        pollControls();
        EXPECT_STREQ(lastMessage(), kConnectNunchuk) << type;
        // With some other extension plugged in the kind stays kControllerNunchuk, whereas with no
        // extension at all it drops to kControllerWiimote.
        EXPECT_EQ(remote().kind, kControllerNunchuk) << type;
        // Emptying the list makes each type bring up the message itself instead of passing on the
        // one left by the type before.
        gGame->resetMessages2();
    }
    // An extension still being identified changes nothing.
    host::setExtension(0, WPAD_DEV_NOT_FOUND);
    pollControls();
    EXPECT_EQ(messages2Showing(), 0);
}

TEST_F(WiiContTest, NothingIsReadWhilePollingIsDisabled) {
    disableControlPolling = true;
    host::pressButtons(0, WPAD_BUTTON_A);
    pollControls();
    EXPECT_EQ(remote().buttonState[SController::kButtonA], 0);
    disableControlPolling = false;
    // The button has been held all along, so the first poll after polling is allowed again picks
    // it up.
    pollControls();
    EXPECT_EQ(remote().buttonState[SController::kButtonA], 1);
}

// A game whose pause hands the processor to a higher-priority thread that polls
// too, as the loading indicator may in the middle of the main thread's poll.
class CPreemptedGame : public CGame {
public:
    // The pause is completed before the rival wakes. This call is made from inside the main
    // thread's poll, so the rival's own poll starts while that one is unfinished.
    void gameLoopPause(bool a, bool b) override {
        CGame::gameLoopPause(a, b);
        if (rival) OSResumeThread(rival);
    }
    OSThread* rival = nullptr;
};

float sTimerBeforeRival, sTimerAfterRival;

// A poll that really runs adds the frame time to gKeyboardIdleTimer, so equal values before and
// after mean that the poll returned without doing its work.
void* rivalPoll(void*) {
    sTimerBeforeRival = gKeyboardIdleTimer;
    pollControls();
    sTimerAfterRival = gKeyboardIdleTimer;
    return nullptr;
}

TEST_F(WiiContTest, OnePollerAtATime) {
    static OSThread thread;
    static uint8_t stack[16384];
    CPreemptedGame game;
    // The thread starts suspended and runs only once it is resumed. Lower numbers mean higher
    // priority, so at 15 it preempts the main thread at 16. The stack argument is the upper end,
    // since stacks grow downwards.
    ASSERT_TRUE(OSCreateThread(&thread, rivalPoll, nullptr, stack + sizeof stack, sizeof stack, 15, 0));
    game.rival = &thread;
    CGame* saved = gGame;
    gGame = &game;
    host::disconnectRemote(0); // the poll pauses the game, which wakes the rival
    pollControls();
    // The game object is a local, so the global is put back before an assertion can leave the test
    // early.
    gGame = saved;
    ASSERT_TRUE(OSJoinThread(&thread, nullptr));
    EXPECT_TRUE(game.gameLoopPaused);
    EXPECT_EQ(sTimerAfterRival, sTimerBeforeRival); // the rival's poll was skipped
    pollControls();                                 // and the lock was given back
    EXPECT_NEAR(gKeyboardIdleTimer, sTimerAfterRival + videoDeltaT, 1e-6);
}

// --- rumble ---------------------------------------------------------------------------

TEST_F(WiiContTest, RumbleRequests) {
    // Strengths of 0.2 and 0.1 leave a stopped motor off, while 0.2 with 0.3, or 0.5 alone, starts
    // it. A running motor is kept going by 0.2 alone. A disabled channel refuses a start but still
    // lets a stop through.
    struct Case {
        const char* name;
        bool running;  // the motor runs before the request
        bool disabled; // the channel is disabled before the request
        bool vibration;
        float strength1, strength2;
        bool on; // afterwards
    };
    const Case cases[] = {
        {"weak on a running motor", true, false, true, 0.2f, 0, true},
        {"weak on a stopped motor", false, false, true, 0.2f, 0.1f, false},
        {"weak and strong", false, false, true, 0.2f, 0.3f, true},
        {"stop", true, false, true, 0, 0, false},
        {"start", false, false, true, 0.5f, 0, true},
        {"start on a disabled channel", false, true, true, 1, 1, false},
        {"stop on a disabled channel", true, true, true, 0, 0, false},
        {"vibration off", false, false, false, 1, 1, false},
    };
    for (const Case& k : cases) {
        gForceFeedback->toggle(0, k.running ? 1.0f : 0.0f, 0, 10);
        ASSERT_EQ(host::remoteMotorOn(0), k.running) << k.name;
        if (k.disabled) gForceFeedback->disable(0);
        gPlayerVibrationEnabled = k.vibration;
        // The count is taken after the channel is disabled, so the difference below covers the
        // request alone. A running motor on a disabled channel must still show one change, which
        // proves that the request stopped it and not the disabling.
        const int changes = host::remoteMotorChanges(0);
        gForceFeedback->toggle(0, k.strength1, k.strength2, 1);
        EXPECT_EQ(host::remoteMotorOn(0), k.on) << k.name;
        EXPECT_EQ(gForceFeedback->channels[0].motorOn != 0, k.on) << k.name;
        EXPECT_EQ(host::remoteMotorChanges(0) - changes, k.on != k.running) << k.name;
        // Vibration and the channel are enabled again before the final stop, so that the next case
        // can start its motor.
        gPlayerVibrationEnabled = 1;
        gForceFeedback->enable(0);
        gForceFeedback->toggle(0, 0, 0, 0);
    }
    // Channels outside 0 to 7, and a channel whose port has nothing connected.
    gForceFeedback->toggle(8, 1, 1, 1);
    gForceFeedback->toggle(-1, 1, 1, 1);
    gForceFeedback->channels[1].setup(1, 1);
    gForceFeedback->toggle(1, 1, 1, 1);
    EXPECT_FALSE(host::remoteMotorOn(1));
    // A refused request leaves no time on the channel either.
    EXPECT_EQ(gForceFeedback->channels[1].remainingTime, 0.0f);
}

TEST_F(WiiContTest, ARequestRunsOutAndItsStopIsSentAgainEveryHalfSecond) {
    CForceFeedback& f = gForceFeedback->channels[0];
    gForceFeedback->toggle(0, 1, 0, 0.1f); // about three frames of 2184/65,536 s
    // Three steps of about 0.033326 s use up 0.099977 of the 0.1 s, so a trace remains and the
    // fourth poll stops the motor. The channel then waits 0.5 s before it repeats the stop.
    const float step = 2184.0f / 65535.0f;
    int frames = 0;
    while (host::remoteMotorOn(0) && frames < 10) {
        pollControls();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(f.remainingTime, 0.5f);
    EXPECT_EQ(host::remoteMotorChanges(0), 2);
    // Fifteen steps cover 0.499886 of the 0.5 s, the sixteenth runs it out and sets it back to
    // 0.5, and the seventeenth takes one step off.
    for (int i = 0; i < 17; ++i) pollControls();
    EXPECT_NEAR(f.remainingTime, 0.5f - step, 1e-5); // the stop went out again
    EXPECT_EQ(host::remoteMotorChanges(0), 2);       // and changed nothing
}

TEST_F(WiiContTest, TheWpadAllocatorServesTheWpadBlock) {
    void* a = allocForWPAD(1000);
    void* b = allocForWPAD(64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(isMem2Address(a));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
    // A request too large for the block gives a null pointer and leaves the earlier allocations
    // valid to free.
    EXPECT_EQ(allocForWPAD(200000), nullptr);
    EXPECT_EQ(freeForWPAD(a), 1);
    EXPECT_EQ(freeForWPAD(b), 1);
}

} // namespace

namespace {

// The records frame by frame as an input timeline drives the Remotes.
TEST_F(WiiContTest, ATimelineDrivesTheRecordsFrameByFrame) {
    // The frame numbers count retraces from this call, so the loop below waits for one retrace
    // before each poll to stay in step with them.
    testsupport::setTimelineFromNow("f1 press 0 A\n"
                                    "f1 stick 0 0 1\n"
                                    "f3 release 0 A\n"
                                    "f3 acc 0 0.5 -1 0\n"
                                    "f4 connect 3\n"
                                    "f5 press 0 RIGHT\n"
                                    "f6 disconnect 0\n"
                                    "f7 connect 0 nunchuk\n");
    struct Expect {
        int a, newA, dpadX, kind, remote3Kind;
        float analog1, analog15;
        bool paused;
    };
    // The last float is analog 15, the change in X acceleration. Tilting from 0 to 0.5 gives -0.5
    // in frame 3 and 0 in frame 4, although the Remote is still tilted. The stick's 1 reads as -1
    // until the disconnection in frame 6 clears it.
    const Expect frames[] = {
        {1, 1, 0, kControllerNunchuk, kControllerNone, -1, 0, false},     // A pressed, stick up
        {1, 1, 0, kControllerNunchuk, kControllerNone, -1, 0, false},     // held
        {0, 0, 0, kControllerNunchuk, kControllerNone, -1, -0.5f, false}, // released, tilted
        {0, 0, 0, kControllerNunchuk, kControllerWiimote, -1, 0, false},  // a second Remote shows once
        {0, 0, 1, kControllerNunchuk, kControllerNone, -1, 0, false},     // and is gone
        {0, 0, 0, kControllerNone, kControllerNone, 0, 0, true},          // Remote 0 lost
        {0, 0, 0, kControllerNunchuk, kControllerNone, 0, 0, false},      // back, a fresh still Remote
    };
    int n = 0;
    for (const Expect& e : frames) {
        ++n;
        VIWaitForRetrace();
        pollControls();
        const SController& c = remote();
        EXPECT_EQ(c.buttonState[SController::kButtonA], e.a) << "frame " << n;
        EXPECT_EQ(c.newPress[SController::kButtonA], e.newA) << "frame " << n;
        EXPECT_EQ(c.dpadX, e.dpadX) << "frame " << n;
        EXPECT_EQ(c.kind, e.kind) << "frame " << n;
        EXPECT_EQ(gController[3].kind, e.remote3Kind) << "frame " << n;
        EXPECT_EQ(c.analog[1], e.analog1) << "frame " << n;
        EXPECT_EQ(c.analog[15], e.analog15) << "frame " << n;
        EXPECT_EQ(gGame->gameLoopPaused, e.paused) << "frame " << n;
    }
}

} // namespace
} // namespace platform_wiicont_test
