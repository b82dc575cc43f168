// SC: settings come from KELVANE_LANGUAGE, KELVANE_SOUND_MODE, KELVANE_PROGRESSIVE,
// KELVANE_EURGB60, KELVANE_ASPECT and KELVANE_PARENTAL_RESTRICTION, with the
// console's defaults.

#include "sdk/sc.h"
#include "sdk/host.h"

#include <cstring>
#include <strings.h>

namespace {

using Named = host::SettingName;

// A setting given by number or by name.
u8 byNameOrNumber(const char* setting, const Named* names, int count, u8 fallback) {
    // The table holds only names; the fallback goes to the host along with it, so each getter sets
    // its own default.
    return static_cast<u8>(host::settingChoice(setting, fallback, names, count));
}

} // namespace

// Nothing is loaded up front: each getter below asks the host for its setting on every call, so
// SCCheckStatus can report ready at once.
void SCInit() {}
s32 SCCheckStatus() {
    return SC_STATUS_READY;
}

u8 SCGetLanguage() {
    // Two names share 7: "chinese" and "simplified-chinese" both stand for SC_LANG_SIMP_CHINESE.
    // The numbers must stay equal to the SC_LANG_ constants.
    static const Named kNames[] = {{"japanese", 0},
                                   {"english", 1},
                                   {"german", 2},
                                   {"french", 3},
                                   {"spanish", 4},
                                   {"italian", 5},
                                   {"dutch", 6},
                                   {"chinese", 7},
                                   {"simplified-chinese", 7},
                                   {"traditional-chinese", 8},
                                   {"korean", 9}};
    return byNameOrNumber("LANGUAGE", kNames, sizeof kNames / sizeof kNames[0], SC_LANG_ENGLISH);
}

u8 SCGetSoundMode() {
    static const Named kNames[] = {{"mono", 0}, {"stereo", 1}, {"surround", 2}};
    // The count is written by hand here, unlike the language table's sizeof, so a new name must
    // also raise the 3.
    return byNameOrNumber("SOUND_MODE", kNames, 3, SC_SOUND_MODE_STEREO);
}

u8 SCGetProgressiveMode() {
    // Reduced to exactly 0 or 1, because VIGetScanMode compares the result with 1.
    return host::settingNumber("PROGRESSIVE", 0, 0, 1) ? 1 : 0;
}
u8 SCGetEuRgb60Mode() {
    return host::settingNumber("EURGB60", 0, 0, 1) ? 1 : 0;
}

u8 SCGetAspectRatio() {
    static const Named kNames[] = {{"4:3", 0}, {"16:9", 1}};
    return byNameOrNumber("ASPECT", kNames, 2, SC_ASPECT_RATIO_4x3);
}

BOOL SCCheckPCMessageRestriction() {
    static const Named kNames[] = {{"off", 0}, {"on", 1}};
    return host::settingChoice("PARENTAL_RESTRICTION", 0, kNames, 2) ? TRUE : FALSE;
}
