// Logical controls over the controller records, the menu keys with their
// auto-repeat, the key table's reader and the idle timers.

#include "tests/platform/controller_fixture.h"

#include "sdk/wpad.h"

#include <cfloat>
#include <string>

namespace platform_controls_test {
namespace {

class ControlsTest : public ControllerTest {
protected:
    // Controls 0 to 5: button A, an axis inverted by slot 2, an always negated
    // axis, an axis with no invert slot, a button and an axis out of range.
    void map() {
        const SControlMapping mappings[] = {
            {SController::kButtonA, 0, 0}, {2, kControlAxis, 2}, {3, kControlAxisNegated, 9},
            {4, kControlAxis, 8},          {48, 0, 0},           {25, kControlAxis, 0},
        };
        for (const SControlMapping& m : mappings) player.mappings.add(m);
    }
    SControlInstance player;
};

TEST_F(ControlsTest, MappingsOfEachKind) {
    map();
    host::setAcc(0, 0.25f, -0.5f, 0.75f);
    host::pressButtons(0, WPAD_BUTTON_A);
    pollControls();
    EXPECT_EQ(player.getControlState(0), 1.0f);
    EXPECT_EQ(player.getControlState(1), 0.25f);
    EXPECT_EQ(player.getControlState(2), 0.5f);
    EXPECT_EQ(player.getControlState(3), 0.75f);
    player.invert[2] = 1;
    player.invert[0] = 1; // slot 8 and 9 select nothing
    EXPECT_EQ(player.getControlState(1), -0.25f);
    EXPECT_EQ(player.getControlState(2), 0.5f);
    EXPECT_EQ(player.getControlState(3), 0.75f);
    player.locked = 1; // the lock leaves values alone
    EXPECT_EQ(player.getControlState(0), 1.0f);

    // Indexes outside the record, control indexes outside the table. The fields
    // that follow the arrays hold values, so a read past an array would show.
    SController& c = remote();
    c.dpadXEvent = 1;         // just past the analog values
    c.dpadX = 1;              // just past the new presses
    c.prevButtonState[0] = 1; // just past the states
    for (int control : {4, 5, 6, -1}) {
        EXPECT_EQ(player.getControlState(control), 0.0f) << control;
        player.locked = 0;
        EXPECT_FALSE(player.isPressed(control)) << control;
        EXPECT_FALSE(player.justPressed(control)) << control;
        EXPECT_FALSE(player.debounce(control)) << control;
    }
}

TEST_F(ControlsTest, PortsWithoutARecordReadAsNothing) {
    map();
    host::pressButtons(0, WPAD_BUTTON_A);
    pollControls();
    for (int port : {-1, 8, 1000}) {
        player.port = port;
        EXPECT_EQ(player.getPhysicalController(), nullptr) << port;
        EXPECT_EQ(player.getControlState(0), 0.0f) << port;
        EXPECT_FALSE(player.isPressed(0)) << port;
        EXPECT_FALSE(player.debounce(0)) << port;
        player.debounceAll();
    }
    player.port = 0;
    EXPECT_EQ(player.getPhysicalController(), &gController[0]);
    EXPECT_TRUE(player.isPressed(0));
}

TEST_F(ControlsTest, PressesDebouncesAndTheLock) {
    map();
    host::pressButtons(0, WPAD_BUTTON_A);
    pollControls();
    EXPECT_TRUE(player.isPressed(0));
    EXPECT_TRUE(player.justPressed(0));
    player.locked = 1;
    EXPECT_FALSE(player.isPressed(0));
    EXPECT_FALSE(player.justPressed(0));
    EXPECT_FALSE(player.debounce(0));
    player.locked = 0;

    pollControls(); // held: still a new press, no longer a fresh one
    EXPECT_TRUE(player.isPressed(0));
    EXPECT_FALSE(player.justPressed(0));
    EXPECT_TRUE(player.debounce(0));
    EXPECT_FALSE(player.isPressed(0));
    EXPECT_FALSE(player.debounce(0));
    pollControls();
    EXPECT_FALSE(player.isPressed(0)); // held on, still debounced

    host::releaseButtons(0, WPAD_BUTTON_A);
    pollControls();
    EXPECT_FALSE(player.isPressed(0));
    host::pressButtons(0, WPAD_BUTTON_A);
    pollControls();
    EXPECT_TRUE(player.isPressed(0));
    player.debounceAll();
    EXPECT_FALSE(player.isPressed(0));
}

TEST_F(ControlsTest, DebouncingEverything) {
    host::pressButtons(0, WPAD_BUTTON_A | WPAD_BUTTON_B);
    setMenuControlMode(1);
    pollControls();
    gController[5].newPress[3] = 1;
    keyset[kKeyDown] = 1;
    debounceAllControls();
    for (const SController& c : gController)
        for (int p : c.newPress) EXPECT_EQ(p, 0);
    EXPECT_FALSE(gKey->pressed(kKeyEnter));
    EXPECT_FALSE(gKey->pressed(kKeyDown));

    setMenuControlMode(0); // outside menu control mode the keys stay
    keyset[kKeyDown] = 1;
    debounceAllControls();
    EXPECT_TRUE(gKey->pressed(kKeyDown));
}

TEST_F(ControlsTest, MenuKeysRepeatAfterAThirdOfASecondThenEveryTenth) {
    videoDeltaT = 0.0625f; // exact in binary: a repeat after 6 frames, then every 2
    setMenuControlMode(1);
    pollControls(); // a frame without a direction arms the first repeat
    host::pressButtons(0, WPAD_BUTTON_LEFT);
    std::string sent;
    for (int frame = 1; frame <= 11; ++frame) {
        pollControls();
        sent += gKey->debounce(kKeyLeft) ? 'L' : '.';
    }
    EXPECT_EQ(sent, "L....L.L.L.");
    EXPECT_FALSE(gKey->pressed(kKeyRight));

    // A key nobody consumes stays set until the release.
    pollControls();
    pollControls();
    EXPECT_TRUE(gKey->pressed(kKeyLeft));
    host::releaseButtons(0, WPAD_BUTTON_LEFT);
    pollControls();
    EXPECT_FALSE(gKey->pressed(kKeyLeft));

    // Switching the mode off and on sends a still-held direction again.
    host::pressButtons(0, WPAD_BUTTON_DOWN);
    pollControls();
    EXPECT_TRUE(gKey->debounce(kKeyDown));
    pollControls();
    EXPECT_FALSE(gKey->debounce(kKeyDown));
    setMenuControlMode(0);
    setMenuControlMode(1);
    pollControls();
    EXPECT_TRUE(gKey->debounce(kKeyDown));
}

TEST_F(ControlsTest, MenuButtonsBecomeKeysOnlyInMenuControlMode) {
    struct Case {
        uint32_t bit;
        int key;
    };
    const Case cases[] = {{WPAD_BUTTON_PLUS, kKeyStart},
                          {WPAD_BUTTON_A, kKeyEnter},
                          {WPAD_BUTTON_B, kKeyEscape},
                          {WPAD_BUTTON_UP, kKeyUp},
                          {WPAD_BUTTON_RIGHT, kKeyRight}};
    for (const Case& k : cases) {
        host::pressButtons(0, k.bit);
        pollControls();
        EXPECT_FALSE(gKey->pressed(k.key)) << k.key;
        host::releaseButtons(0, k.bit);
        pollControls();
        setMenuControlMode(1);
        host::pressButtons(0, k.bit);
        pollControls();
        EXPECT_TRUE(gKey->pressed(k.key)) << k.key;
        host::releaseButtons(0, k.bit);
        pollControls();
        EXPECT_FALSE(gKey->pressed(k.key)) << k.key;
        setMenuControlMode(0);
    }
}

TEST_F(ControlsTest, TheKeyReader) {
    keyset[kKeyEnter] = 1;
    EXPECT_TRUE(gKey->pressed(kKeyEnter));
    gKey->disabled = 1;
    EXPECT_FALSE(gKey->pressed(kKeyEnter));
    EXPECT_FALSE(gKey->debounce(kKeyEnter)); // cleared all the same
    gKey->disabled = 0;
    EXPECT_FALSE(gKey->pressed(kKeyEnter));
    keyset[kKeyEnter] = 1;
    EXPECT_TRUE(gKey->debounce(kKeyEnter));
    EXPECT_FALSE(gKey->debounce(kKeyEnter));
    for (int key : {-1, kKeyCount}) {
        EXPECT_FALSE(gKey->pressed(key));
        EXPECT_FALSE(gKey->debounce(key));
    }

    // Alt: the right Alt key counts even while the reader is disabled.
    struct Case {
        int key;
        bool disabled, alt, ctrl;
    };
    const Case cases[] = {
        {kKeyAlt, false, true, false}, {kKeyAlt, true, false, false},       {kKeyRightAlt, true, true, false},
        {kKeyCtrl, true, false, true}, {kKeyRightCtrl, false, false, true}, {kKeyStart, false, false, false},
    };
    for (const Case& k : cases) {
        gKey->clear();
        keyset[k.key] = 1;
        gKey->disabled = k.disabled;
        EXPECT_EQ(gKey->pressedAlt(), k.alt) << k.key;
        EXPECT_EQ(gKey->pressedCtrl(), k.ctrl) << k.key;
    }
    gKey->disabled = 0;

    // The scan mask is only the keyboard buffer's: key 524 is not key 12.
    gKey->allowExtendedKeys(1);
    EXPECT_EQ(keyScanMask, 511);
    gKey->clear();
    keyset[kKeyStart] = 1;
    EXPECT_TRUE(gKey->pressed(kKeyStart));
    EXPECT_FALSE(gKey->pressed(kKeyStart & keyScanMask));
    gKey->allowExtendedKeys(0);
    EXPECT_EQ(keyScanMask, 127);

    setMousePosition(10, 20);
    gMouse.buttons = 3;
    gMouse.moveX = 5;
    unbufferMouse();
    EXPECT_EQ(gMouse.buttons, 0);
    EXPECT_EQ(gMouse.moveX, 0);
    EXPECT_EQ(gMouse.x, 10);
    clearInput();
    EXPECT_EQ(gMouse.x, 0);
    EXPECT_FALSE(gKey->pressed(kKeyStart));
}

TEST_F(ControlsTest, IdleTimers) {
    resetIdleControlTimers();
    host::setAcc(0, 0, 0, 0); // nothing moves
    host::setNunchukAcc(0, 0, 0, 0);
    pollControls();
    pollControls();
    EXPECT_NEAR(getMinIdleControlTimer(), videoDeltaT, 1e-6); // the first poll saw the change

    // The controller-changed timer is the smallest; unconnected records count for nothing.
    gControllerChangedTimer = 0.01f;
    gController[5].idleTime = 0;
    EXPECT_EQ(getMinIdleControlTimer(), 0.01f);

    // A record of kind 4 takes the keyboard timer.
    gController[5].kind = kControllerKeyboard;
    gKeyboardIdleTimer = 7;
    gMouseIdleTimer = 9;
    gControllerChangedTimer = 9;
    remote().idleTime = 8;
    updateIdleControlTimers();
    EXPECT_EQ(gController[5].idleTime, gKeyboardIdleTimer);
    EXPECT_NEAR(getMinIdleControlTimer(), 7 + videoDeltaT, 1e-5);
    resetIdleControlTimers();
    EXPECT_EQ(getMinIdleControlTimer(), 0.0f);
    gController[5] = SController{};
}

TEST_F(ControlsTest, TheNewestHistoryEntryAges) {
    host::pressButtons(0, WPAD_BUTTON_B);
    pollControls();
    const SButtonHistory& h = remote().history[SController::kButtonB];
    const float start = h.age[h.newest];
    pollControls();
    pollControls();
    EXPECT_NEAR(h.age[h.newest] - start, 2 * videoDeltaT, 1e-6);
}

} // namespace
} // namespace platform_controls_test
