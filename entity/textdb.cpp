// Dialog databases: reading the spoken lines of a script program from its
// language folder, the lookup by tag and the script class of an entry.

#include "entity/textdb.h"

#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/newmsg.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "entity/veska_args.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A line is cut after 2,055 characters.
constexpr int kLineBufferSize = 2056;

// Formats "world\<language>\<base>.txt"; false when it does not fit a path.
bool databasePath(char* path, const char* language, const char* base) {
    // snprintf() returns the length the whole path needs, so a result equal to kFilePathSize
    // already means that the last character was cut.
    const int n = std::snprintf(path, kFilePathSize, "world\\%s\\%s.txt", language, base);
    return n > 0 && n < kFilePathSize;
}

// Opens the database in the current language's folder, else in English.
// False with an empty error when neither is there.
bool openDatabase(CInStreamFile& in, const char* base, String& error) {
    char path[kFilePathSize];
    // A missing file only moves on to the next language. A path that does not fit sets error at
    // once, which is how load() tells a bad name from an absent database.
    for (const char* language : {getLanguageCode(getCurrentLanguage()), "en"}) {
        if (!databasePath(path, language, base)) {
            error.printf("Dialog database name too long: %.64s...", base);
            return false;
        }
        if (in.open(path, eFileModeBinary)) return true;
    }
    return false;
}

// Removes the extension of a tag: from its last '.' that follows any slash.
void removeTagExtension(char* tag) {
    // "hello.wav" becomes "hello", while "a.b/c" stays whole because a slash follows its last dot.
    char* dot = std::strrchr(tag, '.');
    if (dot && !std::strpbrk(dot, "\\/")) *dot = 0;
}

// Must order tags exactly as find() compares them, or the binary search would miss entries.
int compareEntries(const void* a, const void* b) {
    return __qel_stricmp(static_cast<const CDialogDatabaseEntry*>(a)->tag.c_str(),
                         static_cast<const CDialogDatabaseEntry*>(b)->tag.c_str());
}

// One pass over the file: counts the records, and stores them while there is
// room in entries (null for counting only).
bool readRecords(CInStream& in, const char* fileName, CDialogDatabaseEntry* entries, int capacity,
                 int& records, String& error) {
    // This one buffer serves the record's first line and its continuation lines, so anything
    // needed later has to be copied out before the next getLine().
    char line[kLineBufferSize];
    int lineNumber = 0;
    records = 0;
    for (;;) {
        const int length = in.getLine(line, sizeof line);
        // -1 is the regular end of the file; lower values are read errors, and the rest are line
        // lengths.
        if (length == -1) return true;
        ++lineNumber;
        if (length < -1) {
            error.printf("Error reading dialog database %s on line %d", fileName, lineNumber);
            return false;
        }
        char* text = line;
        // These three bytes are the UTF-8 byte order mark, which would otherwise become part of
        // the first tag.
        if (lineNumber == 1 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
        // Comments go before the test for an empty line, so a line holding nothing but a comment
        // is skipped like a blank one.
        removeCPlusPlusComments(text);
        trimSpace(text);
        if (!text[0]) continue;
        // Only the first comma separates, so the text may hold more: "greet.wav, Hello, friend"
        // gives the tag "greet" and the text "Hello, friend". A line without a comma, or with
        // nothing before it, is an error.
        char* comma = std::strchr(text, ',');
        if (!comma || comma == text) {
            error.printf("Error parsing dialog database %s record %d on line %d", fileName, records,
                         lineNumber);
            return false;
        }
        *comma = 0;
        char* value = comma + 1;
        trimSpace(value);
        // Checked after trimming, so that trailing spaces don't hide the backslash, and before
        // decoding, which works on the same backslashes.
        bool continued = CDialogDatabase::checkLineContinuation(value);
        decodeEscapeSequences(value);
        FastString joined(value);

        char* key = text;
        trimSpace(key);
        removeTagExtension(key);
        // A copy, because key points into the line buffer that the continuation lines overwrite.
        const FastString tag(key);

        while (continued) {
            const int next = in.getLine(line, sizeof line);
            if (next >= 0) ++lineNumber;
            char* more = line;
            if (next >= 0) trimSpace(more);
            if (next < 0 || !more[0]) {
                // The message names the line that holds the backslash. At the end of the file
                // lineNumber still stands on it; after an empty line it has moved one further.
                error.printf("Error parsing dialog database %s. Line %d ends in line-continuation escape "
                             "character, but nothing follows",
                             fileName, next < 0 ? lineNumber : lineNumber - 1);
                return false;
            }
            if (more[0] == '/' && more[1] == '/') {
                error.printf(
                    "Error parsing dialog database %s. Illegal comment on line %d, previous line uses "
                    "line-continuation escape character",
                    fileName, lineNumber);
                return false;
            }
            continued = CDialogDatabase::checkLineContinuation(more);
            decodeEscapeSequences(more);
            // Nothing is put between the parts. A space before the backslash survives, since
            // trimming came before its removal: "Hello \" followed by "there" gives "Hello there".
            joined += more;
        }

        // The second pass stores no more than the first one counted.
        if (entries && records < capacity) {
            entries[records].tag = tag;
            entries[records].text = joined;
        }
        ++records;
    }
}

} // namespace

bool CDialogDatabase::checkLineContinuation(char* line) {
    const size_t length = std::strlen(line);
    size_t backslashes = 0;
    while (backslashes < length && line[length - 1 - backslashes] == '\\') ++backslashes;
    // Pairs are escaped backslashes and belong to the text. One at the end means continuation, two
    // do not, and three mean continuation with two left for decodeEscapeSequences().
    if (backslashes % 2 == 0) return false;
    line[length - 1] = 0;
    return true;
}

bool CDialogDatabase::load(const char* fileName, String& error) {
    // The old entries go first, so a failed load leaves the database empty and not with its former
    // lines.
    freeMemory();
    char base[kFilePathSize];
    splitFilename(fileName, nullptr, nullptr, base, nullptr);

    // Problems are collected apart: text the caller left in error must not be
    // taken for a failure to open.
    FastString problem;
    int counted = 0;
    {
        CInStreamFile in;
        if (!openDatabase(in, base, problem)) {
            // No message means that no file was found in either language, which counts as success.
            if (!problem.c_str()[0]) return true;
            error = problem;
            return false;
        }
        if (!readRecords(in, fileName, nullptr, 0, counted, problem)) {
            error = problem;
            return false;
        }
    }
    if (counted == 0) return true;

    // The first pass counted the records, so the array is allocated once at its full size; the
    // second pass opens the file again to fill it.
    entries = new CDialogDatabaseEntry[counted];
    int stored = 0;
    {
        CInStreamFile in;
        if (!openDatabase(in, base, problem) ||
            !readRecords(in, fileName, entries, counted, stored, problem)) {
            // When the file can't be opened the second time, openDatabase() leaves no message, so
            // one is supplied here.
            if (!problem.c_str()[0]) problem.printf("Error reading dialog database %s", fileName);
            error = problem;
            freeMemory();
            return false;
        }
    }
    // The second pass may count more records than it stored, or fewer than the first pass did, if
    // the file changed in between. The smaller number covers only filled entries.
    count = stored < counted ? stored : counted;
    // qsort() moves entries as plain bytes, so no member may hold a pointer into its own entry.
    std::qsort(static_cast<void*>(entries), static_cast<size_t>(count), sizeof(CDialogDatabaseEntry),
               compareEntries);
    // A line without recorded speech is fine: its duration is estimated.
    for (int i = 0; i < count; ++i) entries[i].sound.cache(entries[i].tag.c_str(), false);
    return true;
}

void CDialogDatabase::freeMemory() {
    delete[] entries;
    entries = nullptr;
    count = 0;
}

CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const {
    // With an empty database hi starts at -1 and the null entries pointer is not touched. Among
    // tags that compare equal, whichever the search meets first is returned.
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = __qel_stricmp(entries[mid].tag.c_str(), tag);
        if (c == 0) return &entries[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

float estimateDialogDurationBasedOnText(const char* text) {
    if (!text) return 0.0f;
    // "Hello" gives 5 * 0.04 + 1 = 1.2 seconds. strlen() counts bytes, so a character of several
    // bytes in UTF-8 adds more than 0.04.
    return static_cast<float>(std::strlen(text)) * 0.04f + 1.0f;
}

float CDialogDatabaseEntry::getDuration() const {
    return sound.getLengthInSeconds();
}

namespace {

void CDialogDatabaseEntry_getDuration_proxy(void* block) {
    VeskaArgs args(block);
    // The result slot is taken from the arguments before the object, and this order has to stay.
    // For a null object an exception is raised and the result is not written.
    uint8_t* result = args.result();
    const CDialogDatabaseEntry* entry = args.object<CDialogDatabaseEntry>();
    if (!entry) return veskaNullObjectException("CDialogDatabaseEntry", "getDuration");
    VeskaArgs::setFloat(result, entry->getDuration());
}

void CDialogDatabaseEntry_estimateDurationBasedOnText_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    const CDialogDatabaseEntry* entry = args.object<CDialogDatabaseEntry>();
    if (!entry) return veskaNullObjectException("CDialogDatabaseEntry", "estimateDurationBasedOnText");
    VeskaArgs::setFloat(result, estimateDialogDurationBasedOnText(entry->text.c_str()));
}

} // namespace

void CDialogDatabaseEntry::initClass() {
    // Scripts know entries by reference and as global variables only.
    VeskaVirtualMachine::exportClass("CDialogDatabaseEntry", nullptr, -1);
    initClass_IMPL();
}

void CDialogDatabaseEntry::initClass_IMPL() {
    // Scripts reach both strings at these offsets, so a new member must not be placed before them.
    static_assert(offsetof(CDialogDatabaseEntry, tag) == 0 && offsetof(CDialogDatabaseEntry, text) == 4);
    VeskaVirtualMachine::exportMemberVariable("CDialogDatabaseEntry", "string tag",
                                              offsetof(CDialogDatabaseEntry, tag));
    VeskaVirtualMachine::exportMemberVariable("CDialogDatabaseEntry", "string text",
                                              offsetof(CDialogDatabaseEntry, text));
    VeskaVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "float getDuration()",
                                              CDialogDatabaseEntry_getDuration_proxy);
    VeskaVirtualMachine::exportNativeFunction("CDialogDatabaseEntry", "float estimateDurationBasedOnText()",
                                              CDialogDatabaseEntry_estimateDurationBasedOnText_proxy);
}
