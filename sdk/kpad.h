// KPAD: the Remotes' processed samples (buttons with their edges, acceleration,
// pointer, Nunchuk) as the engine reads them once per frame.
#pragma once

#include "sdk/sdk_types.h"

struct Vec2 {
    f32 x, y;
};
struct KPADVec3 {
    f32 x, y, z;
};

// The Nunchuk's part of a sample.
struct KPADFreestyleStatus {
    Vec2 stick;    // -1 to 1 each, y up
    KPADVec3 acc;  // in g
    f32 acc_value; // length of acc
    f32 acc_speed; // length of the change of acc since the previous sample
};

// One sample of a Remote.
struct KPADStatus {
    u32 hold;        // WPAD_BUTTON_* held
    u32 trig;        // pressed since the previous sample
    u32 release;     // released since the previous sample
    KPADVec3 acc;    // in g; a Remote lying still reads gravity
    f32 acc_value;   // length of acc
    f32 acc_speed;   // length of the change of acc since the previous sample
    Vec2 pos;        // pointer position, -1 to 1 across the screen
    f32 dist;        // distance to the sensor bar in metres
    u8 dev_type;     // WPAD_DEV_*
    s8 wpad_err;     // WPAD_ERR_* of this sample
    s8 dpd_valid_fg; // non-zero while the pointer sees the sensor bar
    u8 pad;
    KPADFreestyleStatus fs; // valid when dev_type is WPAD_DEV_FREESTYLE
};

void KPADInit();
// Reads up to `length` samples of a channel into `samples`, newest first;
// returns how many (0 when the Remote is not connected).
s32 KPADRead(s32 chan, KPADStatus* samples, u32 length);
// Forgets every channel's previous sample (no edges on the next read).
void KPADReset();
void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADEnableDPD(s32 chan);
void KPADDisableDPD(s32 chan);
void KPADEnableAimingMode(s32 chan);
