// The localised message table and the language and platform codes.

#include "core/newmsg.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"

const char* messageLookup(const char* tag) {
    return tag;
}

const char* getLanguageCode(ELanguage language) {
    static const char* const kCodes[] = {"en", "fr", "it", "es", "de", "ja", "pt",
                                         "nl", "ko", "cs", "hu", "pl", "ru"};
    const int i = static_cast<int>(language) - 1;
    return i >= 0 && i < static_cast<int>(sizeof kCodes / sizeof kCodes[0]) ? kCodes[i] : "??";
}

const char* getPlatformCode(EPlatform platform) {
    static const char* const kCodes[] = {"W32", "MAC", "PS2", "XBX", "GCB",
                                         "XB2", "PSP", "EDT", "PS3", "WII"};
    const int i = static_cast<int>(platform) - 1;
    if (i < 0 || i >= static_cast<int>(sizeof kCodes / sizeof kCodes[0])) GTFO("Unknown platform");
    return kCodes[i];
}

ELanguage getCurrentLanguage() {
    return getInitialLanguage(); // the console's setting, read once
}
