// Wii Remote input and rumble. Analog values of a record:
//   0, 1    Nunchuk stick X and negated Y     11, 12  the same again
//   2-4     Remote acceleration                13      Nunchuk acceleration speed
//   5-7     Nunchuk acceleration               14      Remote acceleration speed
//   8, 9    pointer position                   15-17   Remote acceleration change (old - new)
//   10      pointer distance                   18-20   Nunchuk acceleration change (old - new)
//   21-24   always 0
// Nunchuk values are 0 while no Nunchuk is read; pointer values 0 while the
// pointer is not valid.

#include "platform/wiicont.h"
#include "core/qelheap.h"
#include "core/remheap.h"
#include "core/addr32.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "platform/controls.h"
#include "platform/gtfo.h"
#include "render/bitfont.h"
#include "sdk/kpad.h"
#include "sdk/os.h"
#include "sdk/pad.h"
#include "sdk/wpad.h"
#include "ui/InGameMenu.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

// Turns Wii Remote samples into controller records and drives the rumble motors. A poll reads one
// sample per Remote channel, works out what is connected, shows or removes the connection messages
// and pauses or resumes the game for channel 0, then fills the records and runs down the rumble
// times. Records persist between polls, because presses and acceleration changes come from
// comparing a sample with the one before. The start-up has to prepare the WPAD heap before the
// library starts, and the shutdown has to stop the motors while the records still name their
// controllers.
SController gController[kMaxControllers];
// While this is set pollControls returns at once, so the rumble times stand still as well as the
// records.
bool disableControlPolling;
// Consulted when channel 0 gains a controller; a later change takes effect at the next connection.
bool wiiUsePointer;
float videoDeltaT = 1.0f / 30.0f;

namespace {

// Ports below this are Remotes; the ports from here on go to the PAD library, so port 5 is PAD
// channel 1.
constexpr int kRemoteChannels = 4;
constexpr int kWpadMemorySize = 131072;
constexpr int kWpadGranularity = 32;
constexpr int kWpadMaxBlocks = 256;
constexpr float kAnalogDeadZone = 0.05f; // above it an analog value counts as input
constexpr float kShakeThreshold = 0.05f;
constexpr float kWeakStrength = 0.3f;    // below it a strength counts as 0
constexpr float kMotorResend = 0.5f;     // seconds between repeated stops
constexpr float kForever = 1e14f;        // a message duration that never runs out
constexpr float kDeltaTUnits = 65535.0f; // the timer's (slightly short) divisor

const char* const kRemoteLostText = "Communications with the Wii Remote have been interrupted.";
const char* const kConnectNunchukText = "Connect Nunchuk to the Wii Remote.";

void* sWpadMemory;
CRemoteHeap sWpadHeap;
OSMutex sPollLock; // zero is an unlocked mutex, so polls before initControls are safe

CForceFeedbackManager ourForceFeedbackManager;

// Physical D-pad bits that give logical left, right, up and down, by orientation.
struct SDpadMap {
    uint32_t left, right, up, down;
};
// Row orientation - 1 serves orientations 1 to 4. In orientation 2 the physical Up button gives
// logical left.
constexpr SDpadMap kDpadMaps[] = {
    {WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT, WPAD_BUTTON_UP, WPAD_BUTTON_DOWN}, // 1 and any other
    {WPAD_BUTTON_UP, WPAD_BUTTON_DOWN, WPAD_BUTTON_RIGHT, WPAD_BUTTON_LEFT}, // 2
    {WPAD_BUTTON_RIGHT, WPAD_BUTTON_LEFT, WPAD_BUTTON_DOWN, WPAD_BUTTON_UP}, // 3
    {WPAD_BUTTON_DOWN, WPAD_BUTTON_UP, WPAD_BUTTON_LEFT, WPAD_BUTTON_RIGHT}, // 4
};

// Buttons read straight from the Remote's bits: first Plus, Minus, HOME and
// the second copies of A, 1, 2 and B, later (after the analog values) the rest.
struct SButtonSource {
    int button;
    uint32_t bit;
};
constexpr SButtonSource kMenuButtons[] = {
    {SController::kButtonPlus, WPAD_BUTTON_PLUS}, {SController::kButtonMinus, WPAD_BUTTON_MINUS},
    {SController::kButtonHome, WPAD_BUTTON_HOME}, {SController::kButtonA2, WPAD_BUTTON_A},
    {SController::kButton1b, WPAD_BUTTON_1},      {SController::kButton2b, WPAD_BUTTON_2},
    {SController::kButtonB2, WPAD_BUTTON_B},
};
constexpr SButtonSource kPlayButtons[] = {
    {SController::kButtonA, WPAD_BUTTON_A}, {SController::kButtonB, WPAD_BUTTON_B},
    {SController::kButton1, WPAD_BUTTON_1}, {SController::kButton2, WPAD_BUTTON_2},
    {SController::kButtonZ, WPAD_BUTTON_Z}, {SController::kButtonC, WPAD_BUTTON_C},
};

const SDpadMap& dpadMap(int orientation) {
    return orientation >= 2 && orientation <= 4 ? kDpadMaps[orientation - 1] : kDpadMaps[0];
}

// Sets the caller's flag so that probeChannel can tell later that a message is up and has to be
// removed.
void showControllerMessage(const char* text, bool& flag) {
    gGame->displayMessage2(text, kForever, 0, -1, -1, eTextAlignCenter, true, 0xFFFFFFFFu, nullptr, 0.5f);
    flag = true;
}

void pauseForController() {
    gGame->gameLoopPause(false, false);
    gGame->pausedByController = true;
}

void resumeFromController() {
    // With the menu or a dialog open the game stays paused, and pausedByController stays set.
    if (gInGameMenu->enabled || gInGameDialog->shown) return;
    gGame->pausedByController = false;
    gGame->gameLoopGo(false, false);
}

// The Remote alone, or an extension the game cannot use: ask for the Nunchuk.
void askForNunchuk() {
    // Nothing is shown or paused while a screen fade is running or unfinished.
    if (gGame->screenFadeTime != 0 || !gGame->screenFadeDone) return;
    showControllerMessage(kConnectNunchukText, gGame->nunchukMessageShown);
    pauseForController();
}

void fillRecord(SController& c, const KPADStatus& s, uint32_t deviceType) {
    c.active = 1;
    c.prevDpadX = c.dpadX;
    c.prevDpadY = c.dpadY;
    // The previous states must be saved before any setButtonState call, which compares against
    // them to find changes.
    std::memcpy(c.prevButtonState, c.buttonState, sizeof c.buttonState);

    const uint32_t resetCombo = WPAD_BUTTON_A | WPAD_BUTTON_B | WPAD_BUTTON_PLUS | WPAD_BUTTON_MINUS;
    // All four buttons must be down together, whatever else is held. The record then stays zeroed
    // on each poll until one is let go.
    if ((s.hold & resetCombo) == resetCombo) {
        c.resetState();
        return;
    }

    float* a = c.analog;
    a[0] = a[1] = 0;
    // In other modes a connected Nunchuk is treated as absent and its values become 0.
    if (deviceType == WPAD_DEV_FREESTYLE && (c.nunchukMode == 6 || c.nunchukMode == 8)) {
        // The change is taken before the old value is overwritten: 0.2 followed by 0.5 gives -0.3.
        // The Remote's values 15-17 below depend on the same order.
        a[18] = a[5] - s.fs.acc.x;
        a[19] = a[6] - s.fs.acc.y;
        a[20] = a[7] - s.fs.acc.z;
        a[5] = s.fs.acc.x;
        a[6] = s.fs.acc.y;
        a[7] = s.fs.acc.z;
        a[11] = s.fs.stick.x;
        // The sign is turned so that up is negative, as in dpadY.
        a[12] = -s.fs.stick.y;
        a[13] = s.fs.acc_speed;
        a[0] = s.fs.stick.x;
        a[1] = -s.fs.stick.y;
    } else {
        for (int i : {5, 6, 7, 11, 12, 13, 18, 19, 20}) a[i] = 0;
    }

    for (int i = 21; i <= 24; ++i) a[i] = 0;
    for (int b = 16; b <= 27; ++b) c.setButtonState(b, 0);
    auto held = [&](uint32_t bit) { return (s.hold & bit) ? 1 : 0; };
    for (const SButtonSource& b : kMenuButtons) c.setButtonState(b.button, held(b.bit));

    a[15] = a[2] - s.acc.x;
    a[16] = a[3] - s.acc.y;
    a[17] = a[4] - s.acc.z;
    a[2] = s.acc.x;
    a[3] = s.acc.y;
    a[4] = s.acc.z;
    a[14] = s.acc_speed;
    c.pointerValid = s.dpd_valid_fg;
    const bool pointer = s.dpd_valid_fg != 0;
    for (int i = 8; i <= 10; ++i) c.analogPresent[i] = pointer;
    a[8] = pointer ? s.pos.x : 0;
    a[9] = pointer ? s.pos.y : 0;
    a[10] = pointer ? s.dist : 0;

    for (const SButtonSource& b : kPlayButtons) c.setButtonState(b.button, held(b.bit));
    const SDpadMap& map = dpadMap(c.dpadOrientation);
    c.setButtonState(SController::kButtonLeft, held(map.left));
    c.setButtonState(SController::kButtonRight, held(map.right));
    c.setButtonState(SController::kButtonUp, held(map.up));
    c.setButtonState(SController::kButtonDown, held(map.down));
    // The product keeps the sign of the axis, so only positive acceleration counts: 0.5 with an
    // acc_value of 0.2 gives 0.1 and sets the button, while -0.5 gives -0.1 and does not.
    c.setButtonState(SController::kButtonShakeX, s.acc.x * s.acc_value > kShakeThreshold);
    c.setButtonState(SController::kButtonShakeY, s.acc.y * s.acc_value > kShakeThreshold);
    c.setButtonState(SController::kButtonShakeZ, s.acc.z * s.acc_value > kShakeThreshold);

    const int32_t* b = c.buttonState;
    // Left wins over right when both are held, and up wins over down.
    c.dpadX = b[SController::kButtonLeft] ? -1 : b[SController::kButtonRight] ? 1 : 0;
    c.dpadY = b[SController::kButtonUp] ? -1 : b[SController::kButtonDown] ? 1 : 0;
    // A release is a change too and stores 0 in the event.
    if (c.dpadX != c.prevDpadX) c.dpadXEvent = c.dpadX;
    if (c.dpadY != c.prevDpadY) c.dpadYEvent = c.dpadY;

    bool input = c.dpadX != 0 || c.dpadY != 0;
    for (int i = 0; i < SController::kButtons; ++i) {
        if (b[i] != c.prevButtonState[i]) c.newPress[i] = b[i];
        if (b[i]) input = true;
    }
    // The accelerations and the pointer values take part in this test as well as the stick.
    for (float v : c.analog)
        if (std::fabs(v) > kAnalogDeadZone) input = true;
    if (input) c.idleTime = 0;
}

// Settles what is on the channel, then fills its record. Only channel 0 shows messages or pauses
// the game. The read error is the one pollControls got for this sample and may be replaced by the
// probe's result.
void probeChannel(int chan, s32& readError, const KPADStatus& sample) {
    SController& c = gController[chan];
    u32 type = 0;
    const s32 probe = WPADProbe(chan, &type);
    if (probe == WPAD_ERR_NO_CONTROLLER) {
        if (chan == 0 && gGame->screenFadeDone && !gGame->remoteMessageShown) {
            showControllerMessage(kRemoteLostText, gGame->remoteMessageShown);
            // During a fade the message appears without the pause.
            if (gGame->screenFadeTime == 0) pauseForController();
        }
        if (c.kind != kControllerNone) {
            // The motor is stopped before the record is cleared, because CForceFeedback::toggle
            // ignores a record without a controller.
            gForceFeedback->toggle(chan, 0, 0, 0);
            c.clearState(true);
            KPADReset();
        }
    } else if (probe == WPAD_ERR_NONE && type != WPAD_DEV_NOT_FOUND) {
        // Only the first Remote may stay connected; the others are dropped whenever they turn up.
        if (chan != 0) WPADDisconnect(chan);
        if (chan == 0 && c.kind == kControllerNone) {
            c.clearState(false);
            // A provisional kind, refined by the switch below; it remains when the extension is
            // one the game cannot use.
            c.kind = kControllerConnected;
            // Values 8-10 are left out because fillRecord marks them present sample by sample, as
            // the pointer comes and goes.
            for (int i : {2, 3, 4, 5, 6, 7, 11, 12, 13, 14}) c.analogPresent[i] = 1;
            c.active = 1;
            gForceFeedback->channels[0].setup(0, 1);
            if (wiiUsePointer) {
                KPADEnableDPD(0);
                KPADEnableAimingMode(0);
            } else {
                KPADDisableDPD(0);
            }
        }
        const bool messageUp = gGame->remoteMessageShown || gGame->nunchukMessageShown;
        switch (type) {
        case WPAD_DEV_FREESTYLE:
            if (chan == 0 && gGame->screenFadeDone && messageUp) {
                gGame->resetMessages2();
                gGame->remoteMessageShown = gGame->nunchukMessageShown = false;
                // While the channel is disabled, toggle refuses nonzero strengths, so resuming the
                // game cannot start the motor here.
                gForceFeedback->disable(0);
                resumeFromController();
                gForceFeedback->enable(0);
            }
            c.kind = kControllerNunchuk;
            break;
        case WPAD_DEV_CORE:
            if (chan == 0) askForNunchuk();
            c.kind = kControllerWiimote;
            if (c.dpadOrientation == 5) c.dpadOrientation = 1;
            break;
        case WPAD_DEV_CLASSIC:
        case WPAD_DEV_FUTURE:
        case WPAD_DEV_NOT_SUPPORTED:
        case WPAD_DEV_UNKNOWN:
            if (chan == 0) askForNunchuk();
            break;
        default:
            // Only the lost-Remote message is removed in this case; a request for the Nunchuk
            // stays up.
            if (chan == 0 && gGame->screenFadeDone && gGame->remoteMessageShown) {
                gGame->resetMessages2();
                gGame->remoteMessageShown = false;
                resumeFromController();
            }
            c.kind = kControllerWiimote;
            if (c.dpadOrientation == 5) c.dpadOrientation = 1;
            break;
        }
    }
    // The read may still report no controller when the probe already finds one. Taking the probe's
    // result lets a new connection fill its record in this same poll; after other read errors the
    // record keeps its old values.
    if (readError == WPAD_ERR_NO_CONTROLLER) readError = probe;
    if (c.kind != kControllerNone && readError == WPAD_ERR_NONE) fillRecord(c, sample, type);
}

} // namespace

CForceFeedbackManager* gForceFeedback = &ourForceFeedbackManager;

// --- records ---------------------------------------------------------------------

void SButtonHistory::reset() {
    for (int i = 0; i < kEntries; ++i) {
        state[i] = 0;
        age[i] = 0;
    }
    newest = kEntries - 1;
}

void SButtonHistory::push(int32_t buttonState) {
    // Entries are written downwards and wrap from 0 to the last slot, so going upwards from
    // newest, with the same wrap, goes back in time.
    newest = newest == 0 ? kEntries - 1 : newest - 1;
    state[newest] = buttonState;
    age[newest] = 0;
}

void SController::setButtonState(int button, int state) {
    buttonState[button] = state;
    // A button held over several polls is recorded once, at the change. A release is recorded too
    // and overwrites a press that nobody has consumed.
    if (state == prevButtonState[button]) return;
    newPress[button] = state;
    history[button].push(state);
}

int SController::debounceButton(int button) {
    // Reading consumes the press: a second call returns 0 until the button changes again.
    const int pressed = newPress[button];
    newPress[button] = 0;
    return pressed;
}

void SController::resetState() {
    // Clears the input only; the kind of controller, the Nunchuk mode and the D-pad orientation
    // stay.
    for (float& v : analog) v = 0;
    for (int i = 0; i < kButtons; ++i) {
        newPress[i] = buttonState[i] = prevButtonState[i] = 0;
        history[i].reset();
    }
    dpadXEvent = dpadYEvent = 0;
    dpadX = prevDpadX = dpadY = prevDpadY = 0;
    idleTime = 0;
}

void SController::clearState(bool keepIdleTime) {
    // The two settings outlive a lost or new connection, so they are carried across the fresh
    // record. Without keepIdleTime the idle time goes back to its default.
    const int32_t mode = nunchukMode;
    const int32_t orientation = dpadOrientation;
    const float idle = idleTime;
    *this = SController{};
    for (SButtonHistory& h : history) h.reset();
    nunchukMode = mode;
    dpadOrientation = orientation;
    if (keepIdleTime) idleTime = idle;
}

// --- WPAD memory -------------------------------------------------------------------

void* allocForWPAD(unsigned long size) {
    // Checked before the cast, since a size beyond the int range would not survive it.
    if (size > static_cast<unsigned long>(kWpadMemorySize)) return nullptr;
    const unsigned int address = sWpadHeap.allocMemory(static_cast<int>(size));
    // The heap works with 32-bit addresses, and 0 means that no block was found.
    return address ? fromAddr32<void>(address) : nullptr;
}

uint8_t freeForWPAD(void* block) {
    if (!block) return 0;
    sWpadHeap.freeMemory(toAddr32(block));
    return 1;
}

// --- start, stop, poll ---------------------------------------------------------------

void initControls() {
    for (SController& c : gController) {
        c.clearState(false);
        // With the largest float a record counts as long idle until a controller connects or input
        // arrives.
        c.idleTime = FLT_MAX;
        c.dpadOrientation = 1;
        c.nunchukMode = 8;
    }
    sWpadMemory = ourMemAlign2(kWpadGranularity, kWpadMemorySize);
    if (!sWpadMemory) GTFO("Can't allocate memory for the wpad, there's big trouble.");
    // The heap must be ready before WPADInit, because from then on the library may allocate
    // through the callbacks registered below.
    sWpadHeap.init(toAddr32(sWpadMemory), kWpadMemorySize, kWpadGranularity, kWpadMaxBlocks);
    WPADRegisterAllocator([](u32 size) { return allocForWPAD(size); },
                          [](void* block) -> u8 { return freeForWPAD(block); });
    WPADInit();
    KPADInit();
    for (int chan = 0; chan < kRemoteChannels; ++chan) {
        KPADSetAccParam(chan, 0.3f, 0.85f);
        KPADSetPosParam(chan, 0.05f, 1.0f);
    }
    pollControls();
}

void killControls() {
    // This comes first because stopping a motor needs a record whose kind is still set.
    gForceFeedback->kill();
    for (SController& c : gController) c = SController{};
    sWpadHeap.kill();
    ourFree2(sWpadMemory);
    sWpadMemory = nullptr;
}

void pollControls() {
    if (disableControlPolling) return;
    // The main thread, the level-load thread and the loading indicator all
    // poll; a poll that meets another thread's poll leaves the records to it.
    if (!OSTryLockMutex(&sPollLock)) return;
    KPADStatus samples[kRemoteChannels];
    s32 readError[kRemoteChannels];
    for (int chan = 0; chan < kRemoteChannels; ++chan) {
        samples[chan] = KPADStatus{};
        // Without a sample the error is a transfer error, so probeChannel still handles the
        // connection but leaves the record's values alone.
        readError[chan] = KPADRead(chan, &samples[chan], 1) > 0 ? samples[chan].wpad_err : WPAD_ERR_TRANSFER;
    }
    updateIdleControlTimers();
    for (int chan = 0; chan < kRemoteChannels; ++chan) probeChannel(chan, readError[chan], samples[chan]);
    processMenuControls();
    gForceFeedback->poll();
    OSUnlockMutex(&sPollLock);
}

// --- rumble ------------------------------------------------------------------------

void CForceFeedback::setup(int newPort, int enable) {
    // The old port's motor is stopped directly, before the port changes; afterwards nothing here
    // would know which motor to stop.
    if (motorOn && port >= 0 && port < kMaxControllers) {
        if (port < kRemoteChannels)
            WPADControlMotor(port, WPAD_MOTOR_STOP);
        else
            PADControlMotor(port - kRemoteChannels, PAD_MOTOR_STOP_HARD);
    }
    motorOn = 0;
    // A port of -1 makes toggle return early, whatever the strengths.
    port = enable ? newPort : -1;
    enabled = enable;
}

void CForceFeedback::toggle(float strength1, float strength2, float duration) {
    // A disabled channel can still be stopped, but not started.
    if (!enabled && (strength1 != 0 || strength2 != 0)) return;
    if (!gPlayerVibrationEnabled || port < 0 || port >= kMaxControllers) return;
    if (gController[port].kind == kControllerNone) return;
    bool weak = false;
    // The motor is only on or off, so the strengths just choose between the two. Strengths above 0
    // but below 0.3 become 0 without counting as a stop: (0.2, 0) leaves the motor as it was and
    // only sets the time, (0.2, 0.5) starts it, and (0, 0) stops it.
    for (float* s : {&strength1, &strength2})
        if (*s > 0 && *s < kWeakStrength) {
            *s = 0;
            weak = true;
        }
    if (strength1 > 0 || strength2 > 0) {
        if (port < kRemoteChannels)
            WPADControlMotor(port, WPAD_MOTOR_RUMBLE);
        else
            PADControlMotor(port - kRemoteChannels, PAD_MOTOR_RUMBLE);
        motorOn = 1;
    } else if (!weak) {
        if (port < kRemoteChannels)
            WPADControlMotor(port, WPAD_MOTOR_STOP);
        else
            PADControlMotor(port - kRemoteChannels, PAD_MOTOR_STOP_HARD);
        motorOn = 0;
    }
    remainingTime = duration;
}

void CForceFeedback::poll() {
    if (!enabled || port > 7) return;
    // A deltaT of 2184 takes off about 1/30 of a second.
    remainingTime -= static_cast<float>(deltaT) / kDeltaTUnits;
    if (remainingTime < 0) {
        toggle(0, 0, 0);
        // Must follow toggle, which sets the time to 0. The stop is thus repeated every half
        // second until a new rumble sets its own time.
        remainingTime = kMotorResend;
    }
}

void CForceFeedbackManager::toggle(int channel, float strength1, float strength2, float duration) {
    // The channel selects the entry; the motor it drives is the port given to setup.
    if (channel < 0 || channel >= kChannels) return;
    channels[channel].toggle(strength1, strength2, duration);
}

void CForceFeedbackManager::enable(int channel) {
    if (channel >= 0 && channel < kChannels) channels[channel].enabled = 1;
}

void CForceFeedbackManager::disable(int channel) {
    // Only the flag changes: a running motor goes on and its time stands still, so stopping it
    // takes a toggle with both strengths 0.
    if (channel >= 0 && channel < kChannels) channels[channel].enabled = 0;
}

void CForceFeedbackManager::poll() {
    for (CForceFeedback& f : channels) f.poll();
}

void CForceFeedbackManager::kill() {
    // Zero strengths pass for disabled channels too, so their motors are also stopped.
    for (int channel = 0; channel < kChannels; ++channel) toggle(channel, 0, 0, 0);
}
