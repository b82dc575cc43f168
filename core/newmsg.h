// The localised message table and the game's languages.
#pragma once

// The game's languages; the values name localised files through their codes.
enum ELanguage {
    eLanguageEnglish = 1,
    eLanguageFrench = 2,
    eLanguageItalian = 3,
    eLanguageSpanish = 4,
    eLanguageGerman = 5,
    eLanguageJapanese = 6,
    eLanguagePortuguese = 7,
    eLanguageDutch = 8,
    eLanguageKorean = 9,
    eLanguageCzech = 10,
    eLanguageHungarian = 11,
    eLanguagePolish = 12,
    eLanguageRussian = 13,
};

// The platforms whose codes name archives, staging folders and reports; this
// program only ever asks for its own.
enum EPlatform {
    ePlatformW32 = 1,
    ePlatformMAC = 2,
    ePlatformPS2 = 3,
    ePlatformXBX = 4,
    ePlatformGCB = 5,
    ePlatformXB2 = 6,
    ePlatformPSP = 7,
    ePlatformEDT = 8,
    ePlatformPS3 = 9,
    ePlatformWII = 10,
};

// The text of a tag, or the tag itself when the table has none. No table is
// loaded yet, so every tag stands for itself.
const char* messageLookup(const char* tag);

// Two-letter language codes ("en", "fr", ...; "??" for an unknown language).
const char* getLanguageCode(ELanguage language);
// Three-letter platform codes ("WII"); an unknown platform is fatal.
const char* getPlatformCode(EPlatform platform);
// The language of the run, from the console's setting.
ELanguage getCurrentLanguage();
