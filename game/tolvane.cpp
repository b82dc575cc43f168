// The career's script globals and level list.

#include "game/tolvane.h"

#include "core/dosio.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "game/player_profile.h"
#include "platform/gtfo.h"
#include "sdk/os.h"

#include <cstring>

TolvaneLevel g_tolvane_levels[kMaxTolvaneLevels];
int32_t g_tolvane_num_levels = 0;
TolvaneInvLevel g_tolvane_inv_levels[kMaxInvitationalLevels];
int32_t g_tolvane_num_inv_levels = 0;

namespace {

// How much of a bad token an error message quotes: a token may be nearly as
// long as printf's work buffer.
constexpr int kQuotedTokenChars = 64;

// The level list's tokens: words, quoted texts, "{" and "}", with "#" comments
// and every byte up to 0x20, and from 0x80 up, as white space.
class CLevelsTokenizer {
public:
    static constexpr int kTokenSize = 4096;

    CLevelsTokenizer(const char* text, int length) : at(text), end(text + length) {}

    // The next token into token(); false at the end of the text. A token too
    // long for the buffer keeps its first kTokenSize - 1 characters.
    bool next() {
        length = 0;
        token[0] = 0;
        for (;;) {
            if (atEnd()) return false;
            if (isSpace(*at)) {
                ++at;
            } else if (*at == '#') {
                while (!atEnd() && *at != '\n' && *at != '\r') ++at;
            } else {
                break;
            }
        }
        if (*at == '{' || *at == '}') {
            append(*at++);
            return true;
        }
        if (*at == '"') {
            ++at;
            while (!atEnd() && *at != '"') {
                // An escaped quote goes, with its backslash, and the text goes on.
                if (*at == '\\' && at + 1 < end && at[1] == '"') {
                    at += 2;
                    continue;
                }
                append(*at++);
            }
            if (atEnd())
                ended = true; // an open quote runs to the end of the text
            else
                ++at;
            return true;
        }
        while (!atEnd() && !isSpace(*at) && *at != '"' && *at != '#' && *at != '{' && *at != '}')
            append(*at++);
        return true;
    }
    const char* text() const { return token; }
    bool is(const char* word) const { return std::strcmp(token, word) == 0; }

private:
    static bool isSpace(char c) { return static_cast<signed char>(c) <= 0x20 && c != 0; }
    bool atEnd() const { return ended || at >= end || *at == 0; }
    void append(char c) {
        if (length + 1 < kTokenSize) token[length++] = c;
        token[length] = 0;
    }

    const char* at;
    const char* end;
    bool ended = false;
    char token[kTokenSize];
    int length = 0;
};

constexpr const char* kParseFailure = "failed to parsed Levels.txt";

// A value into a 256-byte field: a longer value keeps its first 255 characters.
void copyField(char* field, const char* value) {
    const size_t n = strnlen(value, TolvaneLevel::kFieldSize - 1);
    std::memcpy(field, value, n);
    field[n] = 0;
}

// A block after its identifier: "{", then its entries up to "}". The entry
// says which field a keyword's value fills and which keywords stand alone.
template <typename Entry>
bool parseBlock(CLevelsTokenizer& tokens, Entry& entry, const char* blockName, String& error) {
    copyField(entry.identifier, tokens.text());
    if (!tokens.next() || !tokens.is("{")) {
        error = kParseFailure;
        return false;
    }
    for (;;) {
        if (!tokens.next()) {
            error = kParseFailure;
            return false;
        }
        if (tokens.is("}")) return true;
        char* field = entry.fieldFor(tokens.text());
        if (!field) {
            if (entry.takeFlag(tokens.text())) continue;
            error.printf("bad token \"%.*s\" in %s", kQuotedTokenChars, tokens.text(), blockName);
            return false;
        }
        if (!tokens.next()) {
            error = kParseFailure;
            return false;
        }
        copyField(field, tokens.text());
    }
}

// The keywords of a lake's block.
struct SLevelEntry {
    TolvaneLevel& level;
    char* identifier; // where the block's identifier goes
    char* fieldFor(const char* keyword) const {
        if (std::strcmp(keyword, "name") == 0) return level.name;
        if (std::strcmp(keyword, "filename") == 0) return level.filename;
        if (std::strcmp(keyword, "tfilename") == 0) return level.tfilename;
        return nullptr;
    }
    bool takeFlag(const char* keyword) const {
        if (std::strcmp(keyword, "unlocked") != 0) return false;
        level.unlocked = 1;
        return true;
    }
};

// The keywords of an invitational's block.
struct SInvLevelEntry {
    TolvaneInvLevel& level;
    char* identifier;
    char* fieldFor(const char* keyword) const {
        if (std::strcmp(keyword, "name") == 0) return level.name;
        if (std::strcmp(keyword, "filename") == 0) return level.filename;
        return nullptr;
    }
    bool takeFlag(const char*) const { return false; }
};

// A block's identifier and block into the next entry of a table of N.
template <typename Entry, typename Level, int N>
bool parseTableBlock(CLevelsTokenizer& tokens, Level (&table)[N], int32_t& count, const char* tooMany,
                     const char* blockName, String& error) {
    if (!tokens.next()) {
        error = kParseFailure;
        return false;
    }
    if (count >= N) {
        error.printf(tooMany, N);
        return false;
    }
    Level& level = table[count];
    level = Level();
    Entry entry{level, level.identifier};
    if (!parseBlock(tokens, entry, blockName, error)) return false;
    ++count;
    return true;
}

} // namespace

bool parseLevelsFile(const char* text, int length, String& error) {
    g_tolvane_num_levels = 0;
    g_tolvane_num_inv_levels = 0;
    if (length < 0) length = 0;
    // The list is text: a zero byte inside it (a zeroed file) is damage, not
    // the list's end, which would leave a list without its lakes.
    if (const void* zero = std::memchr(text, 0, static_cast<size_t>(length))) {
        error.printf("the file is not text (a zero byte at byte %d)",
                     static_cast<int>(static_cast<const char*>(zero) - text));
        return false;
    }
    CLevelsTokenizer tokens(text, length);
    while (tokens.next()) {
        bool ok;
        if (tokens.is("level")) {
            ok = parseTableBlock<SLevelEntry>(tokens, g_tolvane_levels, g_tolvane_num_levels,
                                              "exceeded max number of levels (%d)", "level block", error);
        } else if (tokens.is("level_inv")) {
            ok = parseTableBlock<SInvLevelEntry>(tokens, g_tolvane_inv_levels, g_tolvane_num_inv_levels,
                                                 "exceeded max number of inv levels (%d)", "inv level block",
                                                 error);
        } else {
            error.printf("bad token \"%.*s\" in levels file", kQuotedTokenChars, tokens.text());
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

void loadLevelsFile() {
    CInStreamFile file;
    if (!file.open("data\\Levels.txt", eFileModeBinary))
        GTFO("Can't open Levels.txt - you probably need to rebuild COMMON.POD");
    CInStreamMemory text;
    const bool read = loadTextIntoMemory(file, text);
    // A list of no bytes is named as the list's other damage is, by its file.
    const bool empty = !read && file.seek(0, kSeekEnd) > 0 && file.tell() == 0;
    file.close();
    if (!read) {
        DynamicString error;
        error = empty ? "the file is empty (no bytes)" : "the file cannot be read";
        nameFileInError(error, file);
        GTFO("%s", error.c_str());
    }
    if (text.getSize() >= kLevelsFileBufferSize)
        GTFO("Levels.txt is too long (%d bytes, at most %d)", text.getSize(), kLevelsFileBufferSize - 1);
    DynamicString error;
    if (!parseLevelsFile(reinterpret_cast<const char*>(text.getData()), text.getSize(), error)) {
        nameFileInError(error, file);
        GTFO("%s", error.c_str());
    }
}

static_assert(2 * kMaxTolvaneLevels <= PlayerProfile::kLevelUnlocksSize,
              "a level and a tournament byte per lake");
static_assert(kMaxInvitationalLevels <= PlayerProfile::kInvitationalUnlocksSize);

void unlockLevel(int levelIndex) {
    if (levelIndex < 0 || levelIndex >= g_tolvane_num_levels) {
        OSReport("unlockLevel: bad level index %d\n", levelIndex);
        return;
    }
    gPlayerProfile->levelUnlocks[2 * levelIndex] = 1;
    gPlayerProfile->lastUnlockedLevel = levelIndex;
    OSReport("unlockLevel: unlocked the level index %d\n", levelIndex);
}

void unlockTournament(int levelIndex) {
    if (levelIndex >= 0 && levelIndex < g_tolvane_num_levels)
        gPlayerProfile->levelUnlocks[2 * levelIndex + 1] = 1;
}

void unlockInvitational(int levelIndex) {
    if (levelIndex >= 0 && levelIndex < g_tolvane_num_inv_levels)
        gPlayerProfile->invitationalUnlocks[levelIndex] = 1;
}

void lockInvitational(int levelIndex) {
    if (levelIndex >= 0 && levelIndex < g_tolvane_num_inv_levels)
        gPlayerProfile->invitationalUnlocks[levelIndex] = 0;
}
