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
};
