// The localised message table and the language and platform codes.

#include "core/newmsg.h"

#include <cstring>
#include <memory>

#include "core/dosio.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "sdk/sc.h"
#include "core/run.h"

namespace {

// The tables hold 1,024 entries, of which a file fills at most 1,023.
constexpr int kMaxMessages = 1024;
// String buffers, terminators included: a tag of 1,023 characters, a text of
// 20,479.
constexpr int kTagSize = 1024;
constexpr int kTextSize = 20480;
// The header's lines are read into buffers of this size.
constexpr int kHeaderLineSize = 255;
// Messages are counted as lines after the six header lines, from 7.
constexpr int kFirstMessageLine = 7;

const char* tagList[kMaxMessages];
const char* textList[kMaxMessages];
int messageCount = 0;
char* memBlock = nullptr; // every tag and text, each zero-terminated, in file order
int doubleByteFlag = 0;   // the header's two values; nothing else reads them
char doubleByteFont[256];

ELanguage currentLanguage = eLanguageEnglish;

// Takes the console's language before the program's first lookup.
struct CInitialLanguageSetter {
    CInitialLanguageSetter() { currentLanguage = getInitialLanguage(); }
};
CInitialLanguageSetter sInitialLanguageSetter;

// Reads one quoted string with its escapes into buffer; its length, or -1
// with the reason in error when the string is malformed.
int readQuoted(CInStream& in, char* buffer, int maxLength, int line, String& error) {
    in.skipWhitespace();
    if (in.getChar() != '"') {
        error.printf("Error reading message file on line %d", line);
        return -1;
    }
    int n = 0;
    for (;;) {
        int c = in.getChar();
        if (c < 32) {
            error.printf("Error reading message file on line %d", line);
            return -1;
        }
        if (c == '"') break;
        if (c == '\\') {
            c = in.getChar();
            switch (c) {
            case 't':
                c = '\t';
                break;
            case 'n':
                c = '\n';
                break;
            case '\'':
            case '\\':
            case '"':
                break;
            default:
                if (c < 32)
                    error.printf("Error reading message file on line %d", line);
                else
                    error.printf("Unknown character excape sequence \\%c in message file on line %d", c,
                                 line);
                return -1;
            }
        }
        if (n >= maxLength - 1) {
            error.printf("Message too long on line %d", line);
            return -1;
        }
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
    return n;
}

// Reads one message, tag and text, into the buffers; false with the reason in
// error when it is malformed.
bool readMessage(CInStream& in, char* tag, char* text, int line, String& error) {
    if (readQuoted(in, tag, kTagSize, line, error) < 0) return false;
    if (in.getChar() != ',') {
        error.printf("Error reading message file on line %d", line);
        return false;
    }
    return readQuoted(in, text, kTextSize, line, error) >= 0;
}

// Skips white space; true when the messages go on before end.
bool moreMessages(CInStream& in, int end) {
    in.skipWhitespace();
    const int position = in.tell();
    return position >= 0 && position < end;
}

// The entries i and j, tag and text together.
void swapEntries(int i, int j) {
    const char* tag = tagList[i];
    const char* text = textList[i];
    tagList[i] = tagList[j];
    textList[i] = textList[j];
    tagList[j] = tag;
    textList[j] = text;
}

} // namespace

int readString(CInStream& in, char* buffer, int maxLength, int line) {
    FastString error;
    const int length = readQuoted(in, buffer, maxLength, line, error);
    if (length < 0) GTFO("%s", error.c_str());
    return length;
}

bool initMessage(const char* fileName) {
    killMessage();
    if (dosFileLength(nullptr, fileName) <= 0) return false;
    CInStreamFile file;
    if (!file.open(fileName, eFileModeText)) return false;
    // The second pass seeks back to the first message: from memory, not through
    // a file that may decompress.
    CInStreamMemory text;
    const bool loaded = loadTextIntoMemory(file, text);
    file.close();
    return loaded && initMessage(text, fileName);
}

bool initMessage(CInStream& in, const char* fileName) {
    FastString error;
    if (loadMessageTable(in, fileName, error)) return true;
    if (error.c_str() && error.c_str()[0]) {
        nameFileInError(error, fileName);
        GTFO("%s", error.c_str());
    }
    return false;
}

bool loadMessageTable(CInStream& in, const char* fileName, String& error) {
    killMessage();
    error = "";
    const int start = in.tell();
    if (start < 0 || in.seek(0, kSeekEnd) <= 0) return false;
    const int end = in.tell();
    if (end <= start || in.seek(start, kSeekSet) <= 0) return false;

    char line[kHeaderLineSize];
    int version = -1;
    in.getLine(line, kHeaderLineSize);
    in.scanf("%d\n", &version);
    if (version != 0) {
        error = "Unknown message file version";
        return false;
    }
    in.getLine(line, kHeaderLineSize);
    in.scanf("%d\n", &doubleByteFlag);
    in.getLine(line, kHeaderLineSize);
    doubleByteFont[0] = 0;
    in.scanf("\"%255[^\"]\"\n", doubleByteFont);

    std::unique_ptr<char[]> tag(new char[kTagSize]);
    std::unique_ptr<char[]> text(new char[kTextSize]);
    const int firstMessage = in.tell();
    int count = 0;
    int total = 0;
    while (moreMessages(in, end)) {
        if (!readMessage(in, tag.get(), text.get(), count + kFirstMessageLine, error)) return false;
        if (count >= kMaxMessages - 1) {
            error.printf("Too many messages in %s", fileName);
            return false;
        }
        total += static_cast<int>(std::strlen(tag.get()) + std::strlen(text.get())) + 2;
        ++count;
    }

    // The second pass reads from memory what the first one found whole.
    memBlock = new char[total > 0 ? total : 1];
    in.seek(firstMessage, kSeekSet);
    char* next = memBlock;
    for (int i = 0; i < count; ++i) {
        moreMessages(in, end);
        if (!readMessage(in, tag.get(), text.get(), i + kFirstMessageLine, error)) {
            killMessage();
            return false;
        }
        const size_t tagBytes = std::strlen(tag.get()) + 1;
        const size_t textBytes = std::strlen(text.get()) + 1;
        std::memcpy(next, tag.get(), tagBytes);
        tagList[i] = next;
        next += tagBytes;
        std::memcpy(next, text.get(), textBytes);
        textList[i] = next;
        next += textBytes;
    }
    messageCount = count;

    // Byte order: upper case sorts before lower case.
    for (int i = 0; i + 1 < messageCount; ++i)
        for (int j = i + 1; j < messageCount; ++j)
            if (std::strcmp(tagList[i], tagList[j]) > 0) swapEntries(i, j);
    return true;
}

void killMessage() {
    delete[] memBlock;
    memBlock = nullptr;
    messageCount = 0;
    doubleByteFlag = 0;
}

const char* messageLookup(const char* tag) {
    int low = 0;
    int high = messageCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = std::strcmp(tag, tagList[middle]);
        if (order == 0) return textList[middle];
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return tag;
}

const char* skipConsoleTextPrefix(const char* text) {
    if (text && (std::strncmp(text, "WII:", 4) == 0 || std::strncmp(text, "Wii:", 4) == 0)) return text + 4;
    return text;
}

ELanguage getInitialLanguage() {
    static bool known;
    static ELanguage language;
    if (!known) {
        switch (SCGetLanguage()) {
        case SC_LANG_JAPANESE:
            language = eLanguageJapanese;
            break;
        case SC_LANG_ENGLISH:
            language = eLanguageEnglish;
            break;
        case SC_LANG_GERMAN:
            language = eLanguageGerman;
            break;
        case SC_LANG_FRENCH:
            language = eLanguageFrench;
            break;
        case SC_LANG_SPANISH:
            language = eLanguageSpanish;
            break;
        case SC_LANG_ITALIAN:
            language = eLanguageItalian;
            break;
        case SC_LANG_DUTCH:
            language = eLanguageDutch;
            break;
        default:
            language = eLanguageEnglish;
            break;
        }
        known = true;
    }
    return language;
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
    return currentLanguage;
}
