// The host's handles on the controllers, for tests and the input timeline
// (KELVANE_INPUT): what each Remote reports, the HOME Button Menu's choice,
// the console's buttons, and what the motors were told. Engine code never
// calls it.
#pragma once

#include "sdk/hbm.h"
#include "sdk/sdk_types.h"

namespace host {

constexpr int kRemoteChannels = 4;
constexpr int kPadPorts = 4;

// What one Remote channel reports. Accelerations are in g; the pointer runs
// from -1 to 1 across the screen and its distance is in metres.
struct RemoteInput {
    bool connected;
    u32 deviceType; // WPAD_DEV_*: the extension plugged in (0 none, 1 Nunchuk)
    u32 buttons;    // WPAD_BUTTON_* held
    f32 stickX, stickY;
    f32 acc[3];
    f32 nunchukAcc[3];
    bool pointerValid;
    f32 pointerX, pointerY, pointerDist;
};

// Back to the state a run starts in: Remote 0 with its Nunchuk connected and
// lying still (gravity along -y), every other channel empty, no buttons, no
// pointer, no HOME Button Menu choice, motors stopped, the timeline empty.
void resetInput();

void connectRemote(int chan, bool nunchuk);
void disconnectRemote(int chan);
void setNunchuk(int chan, bool on);
void setExtension(int chan, u32 deviceType);
void pressButtons(int chan, u32 buttons);
void releaseButtons(int chan, u32 buttons);
void setStick(int chan, f32 x, f32 y);
void setAcc(int chan, f32 x, f32 y, f32 z);
void setNunchukAcc(int chan, f32 x, f32 y, f32 z);
void setPointer(int chan, f32 x, f32 y, f32 dist);
void pointerOff(int chan);
const RemoteInput& remoteInput(int chan);

// The HOME Button Menu's selection: the open menu (or the next one) ends with
// it. -1 withdraws a choice not yet taken.
void chooseHomeMenu(int choice);
// Takes the pending choice (-1 when there is none).
int takeHomeMenuChoice();

// Motor state as last commanded, and how many times it changed (the event log
// gets a "rumble" line per change, never for a repeated command).
bool remoteMotorOn(int chan);
int remoteMotorChanges(int chan);
bool padMotorOn(int port);
int padMotorChanges(int port);

// The input timeline: one event per line, "f<n>" (at retrace n) or "t<s>" (at
// s seconds of the run) followed by a command (see sdk/README.md). Lines
// starting with '#' and empty lines are skipped. setInputTimeline replaces the
// timeline with the text (times counted from now); on a malformed line it
// leaves the timeline empty, writes "line N: what is wrong" into `error` and
// returns false.
bool setInputTimeline(const char* text, char* error, int errorSize);
// Reads the file named by KELVANE_INPUT, if any; a file that cannot be read or
// holds a malformed line stops the run with one line naming the setting
// (status 64). Called once before the console's main thread starts.
void loadInputTimeline();
// Applies every timeline event that is due. The controller, HOME Button Menu
// and reset-button calls run it first, so the game sees each event at its
// first input read at or after the event's time.
void applyDueInput();
// True while the input timeline still holds a press not yet applied (a
// button, the reset button or power): something may yet answer a box that
// waits for a key.
bool inputCanStillPress();
// After a fatal report (consoleFatalReport) the report's box waits for a key;
// the reset-button and controller reads call this first, before the input
// that is due. Where nothing can press one any more (no input timeline, or
// none of its presses left) it ends the run with status 70 once the box has
// had its pass since it was shown or since the last press came: a frame
// presented where GX runs, else a retrace (at once when the video never
// started). Each call moves the clock on as a busy poll does, so a box that
// draws nothing still lets retraces and the timeline's presses come.
void pollAfterFatalReport();

} // namespace host

namespace host {

// What the HOME Button Menu library was asked to do.
struct HomeMenuRecord {
    bool created; // between HBMCreate and HBMDelete
    bool soundCreated;
    int creates, inits, calcs, draws, soundUpdates, blackOuts;
    s32 selected;     // the button that ended the last menu, -1 while one is open or none ended
    HBMDataInfo info; // as given to the last HBMCreate
};
const HomeMenuRecord& homeMenuRecord();
void resetHomeMenuRecord();

} // namespace host
