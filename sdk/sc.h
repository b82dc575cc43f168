// SC: the console's settings (language, sound, video) as the engine reads them.
#pragma once

#include "sdk/sdk_types.h"

enum : u8 {
    SC_LANG_JAPANESE = 0,
    SC_LANG_ENGLISH = 1,
    SC_LANG_GERMAN = 2,
    SC_LANG_FRENCH = 3,
    SC_LANG_SPANISH = 4,
    SC_LANG_ITALIAN = 5,
    SC_LANG_DUTCH = 6,
    SC_LANG_SIMP_CHINESE = 7,
    SC_LANG_TRAD_CHINESE = 8,
    SC_LANG_KOREAN = 9,
};

enum : u8 { SC_SOUND_MODE_MONO = 0, SC_SOUND_MODE_STEREO = 1, SC_SOUND_MODE_SURROUND = 2 };
enum : u8 { SC_ASPECT_RATIO_4x3 = 0, SC_ASPECT_RATIO_16x9 = 1 };

constexpr s32 SC_STATUS_READY = 0;

void SCInit();
s32 SCCheckStatus();
u8 SCGetLanguage();
u8 SCGetSoundMode();
u8 SCGetProgressiveMode();
u8 SCGetEuRgb60Mode();
u8 SCGetAspectRatio();
// Whether the console's parental controls keep this game from running: TRUE
// when restricted (the host's KELVANE_PARENTAL_RESTRICTION, off by default).
BOOL SCCheckPCMessageRestriction();
