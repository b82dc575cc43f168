// HBM: the console's HOME Button Menu library: set-up, one step a frame, the
// drawing, its sounds and the choice the player made.
#pragma once

#include "sdk/kpad.h"
#include "sdk/sdk_types.h"

// What the menu is made from: the data files, its work memory and settings.
struct HBMDataInfo {
    void* layoutBuf;                         // the language's layout archive
    void* spkSeBuf;                          // the speaker sound archive
    void* msgBuf;                            // the message table
    void* configBuf;                         // the configuration file
    void* mem;                               // work memory
    int (*sound_callback)(int evt, int num); // none
    int backFlag;
    int region; // the console language
    int cursor;
    int messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;
    Vec2 adjust; // horizontal and vertical scale of the layout
    void* pAllocator;
};

// One Remote's samples for the menu (null when it has none this frame).
struct HBMKPadData {
    KPADStatus* kpad;
    Vec2 pos;
    u32 use_devtype;
};
struct HBMControllerData {
    HBMKPadData wiiCon[4];
};

// The menu's result: none yet, or the button that ended it.
enum HBMSelectBtnNum : s32 {
    HBM_SELECT_NULL = -1,
    HBM_SELECT_HOMEBTN = 0, // back to the game
    HBM_SELECT_BTN1 = 1,    // the console's menu
    HBM_SELECT_BTN2 = 2,    // reset
    HBM_SELECT_BTN3 = 3,
    HBM_SELECT_BTN4 = 4,
};

void HBMCreate(const HBMDataInfo* info);
void HBMDelete();
void HBMInit();
// One step: HBM_SELECT_NULL while the menu stays open, else the button that
// ended it.
HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers);
void HBMDraw();
HBMSelectBtnNum HBMGetSelectBtnNum();
BOOL HBMIsReassignedControllers();
void HBMCreateSound(void* soundData, void* memBuf, u32 memSize);
void HBMDeleteSound();
void HBMUpdateSound();
void HBMStartBlackOut();
