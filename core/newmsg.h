// The localised message table and the game's languages.
//
// Texts shown to the player are looked up by tag; a tag is usually the English
// text itself, so a missing table or entry shows the tag. The table comes from
// one text file of quoted tag and text pairs (the main program loads
// "world\en\msglist.txt"); its tags compare byte for byte.
#pragma once

class CInStream;
class String;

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

// The console's language setting as a game language (English for any other).
ELanguage getInitialLanguage();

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

// Loads the table from a message file; false, leaving the table empty, when
// the file has no length or cannot be opened. A malformed file is fatal, its
// report naming the file.
bool initMessage(const char* fileName);
// The same from the message text in a stream (from its position to its end);
// fileName names it in messages (as the disc holds it).
bool initMessage(CInStream& in, const char* fileName);
// The checking reader beneath initMessage: false with an empty error when the
// text is empty, false with the reason in error when it is malformed (the
// table is then left empty; initMessage stops the program with the reason).
bool loadMessageTable(CInStream& in, const char* fileName, String& error);
// Frees the table.
void killMessage();

// The text of a tag, or the tag itself when the table has none (also when no
// table is loaded).
const char* messageLookup(const char* tag);

// Reads one quoted string with its escapes (\t, \n, \', \\, \") into buffer
// (maxLength bytes, its terminator included) and returns its length; line
// names the message in the fatal messages of a malformed string.
int readString(CInStream& in, char* buffer, int maxLength, int line);

// Console texts carry a four-character platform prefix, "WII:" or "Wii:", in
// the tag and in the translation. The text after the prefix, or the text
// itself when it has none.
const char* skipConsoleTextPrefix(const char* text);

// Two-letter language codes ("en", "fr", ...; "??" for an unknown language).
const char* getLanguageCode(ELanguage language);
// Three-letter platform codes ("WII"); an unknown platform is fatal.
const char* getPlatformCode(EPlatform platform);
// The language of the run, from the console's setting.
ELanguage getCurrentLanguage();
