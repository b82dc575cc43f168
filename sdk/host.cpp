// Settings, the event log and the one exit routine of the host.

#include "sdk/host.h"
#include "sdk/ax_local.h"
#include "sdk/gx_local.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"
#include "sdk/host_nand.h"
#include "sdk/sc.h"
#include "sdk/vi.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Everything here lives in static storage: settings are read before the C main
// (static initialisers allocate and ask for the arena sizes first).
constexpr int kMaxOverrides = 32;
constexpr int kMaxFileSettings = host::kMaxFileSettings;

using host::SettingEntry;
constexpr int kNameLen = host::kSettingNameSize;
constexpr int kValueLen = host::kSettingValueSize;

pthread_mutex_t sSettingsLock = PTHREAD_MUTEX_INITIALIZER;
SettingEntry sOverrides[kMaxOverrides];
SettingEntry sFileSettings[kMaxFileSettings];
SettingEntry sEnvValues[kMaxOverrides];
bool sFileRead;

pthread_mutex_t sLogLock = PTHREAD_MUTEX_INITIALIZER;
FILE* sLog;
bool sLogOpened;
bool sLogToStderr;

// What the handler of SIGINT and SIGTERM needs to write the log's exit line
// with async-signal-safe calls alone. It may not read the clock (that takes a
// lock), so the line carries the time and retrace of the log's last line: each
// line leaves its stamp in one of two buffers in turn, the index naming the
// whole one.
volatile sig_atomic_t sLogFd = -1;
char sLogStamps[2][40];
std::atomic<int> sLogStamp{-1};
// The handler stops the log's writes and waits out one under way on another
// thread: each side sets its own flag before it reads the other's. The exit
// routine sets the first too, after its own exit line.
std::atomic<bool> sLogStopped, sLogWriting;
thread_local volatile sig_atomic_t tLogWriting; // this thread's line is the one under way

void copyBounded(char* dst, size_t cap, const char* src, size_t n) {
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// The names the program reads, without the KELVANE_ prefix. A settings file
// may name only these.
const char* const kKnownSettings[] = {"DISC",        "FRAMES",       "OUT",           "LOG",
                                      "LANGUAGE",    "SOUND_MODE",   "ASPECT",        "PROGRESSIVE",
                                      "EURGB60",     "TV",           "REALTIME",      "START_TIME",
                                      "MEM1_SIZE",   "MEM2_SIZE",    "INPUT",         "NAND",
                                      "NAND_BLOCKS", "NAND_ENTRIES", "FONT_ENCODING", "PARENTAL_RESTRICTION",
                                      "GX_LOG",      "GX_FRAMES",    "AUDIO_WAV",     "DISC_LOG"};

bool isKnownSetting(const char* name) {
    for (const char* known : kKnownSettings)
        if (std::strcmp(known, name) == 0) return true;
    return false;
}

// Environment variables that are not settings but reach every program the
// project's runs start: KELVANE_SETTINGS names the settings file, and CI sets
// KELVANE_FUZZ_CORPUS (where the tests write the fuzz harnesses' seeds) for a
// whole test run, the game's own runs among its tests included.
const char* const kRunVariables[] = {"SETTINGS", "FUZZ_CORPUS"};

// The variables the running program reads itself besides the settings
// (acceptEnvironmentNames), null-terminated; null for none.
const char* const* sProgramVariables;

// Every name, without its prefix, that a KELVANE_ variable of this program's
// environment may have, in turn, until visit returns true; true then.
template <typename Visit>
bool anyAcceptedName(Visit visit) {
    for (const char* name : kKnownSettings)
        if (visit(name)) return true;
    for (const char* name : kRunVariables)
        if (visit(name)) return true;
    for (const char* const* name = sProgramVariables; name && *name; ++name)
        if (visit(*name)) return true;
    return false;
}

// The optimal string alignment distance, letters compared in any case: the
// edits (a letter put in, left out, changed, or two swapped) that make one
// name the other. Names longer than kLongest count by their first letters.
int nameDistance(const char* a, size_t aLen, const char* b) {
    const auto letter = [](const char* s, size_t k) {
        return std::toupper(static_cast<unsigned char>(s[k]));
    };
    constexpr size_t kLongest = 63;
    aLen = std::min(aLen, kLongest);
    const size_t bLen = std::min(std::strlen(b), kLongest);
    int rows[3][kLongest + 1]; // the rows for a's letters i - 2, i - 1 and i
    for (size_t j = 0; j <= bLen; ++j) rows[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= aLen; ++i) {
        int* row = rows[i % 3];
        const int* above = rows[(i - 1) % 3];
        const int* twoAbove = rows[(i + 1) % 3];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= bLen; ++j) {
            const int change = letter(a, i - 1) == letter(b, j - 1) ? 0 : 1;
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, above[j - 1] + change});
            if (i > 1 && j > 1 && letter(a, i - 1) == letter(b, j - 2) &&
                letter(a, i - 2) == letter(b, j - 1))
                row[j] = std::min(row[j], twoAbove[j - 2] + 1);
        }
    }
    return rows[aLen % 3][bLen];
}

// Keeps known as the nearest name to the first len letters of name when it is
// strictly nearer than the nearest so far (or there is none yet).
void nearer(const char* name, size_t len, const char* known, const char*& nearest, int& distance) {
    const int d = nameDistance(name, len, known);
    if (!nearest || d < distance) nearest = known, distance = d;
}

// A variable KELVANE_<name> that names no setting nor any variable this
// program reads is a mistake (a misspelt KELVANE_FRAMES would leave the run
// without its frame limit): it stops the program, naming the nearest name.
void checkEnvironmentNames() {
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "KELVANE_", 8) != 0) continue;
        const char* name = *entry + 8;
        const char* eq = std::strchr(name, '=');
        const size_t nameLen = eq ? static_cast<size_t>(eq - name) : std::strlen(name);
        if (anyAcceptedName([&](const char* known) {
                return std::strlen(known) == nameLen && std::strncmp(known, name, nameLen) == 0;
            }))
            continue;
        const char* nearest = nullptr;
        int nearestDistance = 0;
        anyAcceptedName([&](const char* known) {
            nearer(name, nameLen, known, nearest, nearestDistance);
            return false;
        });
        char nameText[kValueLen];
        copyBounded(nameText, sizeof nameText, name, nameLen);
        char allowed[96];
        std::snprintf(allowed, sizeof allowed, "no such setting (the nearest is KELVANE_%s)", nearest);
        host::badSetting(nameText, eq ? eq + 1 : "", allowed);
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text between the first and last non-blank characters of src[0, n).
void trimmed(const char*& src, size_t& n) {
    while (n && isBlank(*src)) ++src, --n;
    while (n && isBlank(src[n - 1])) --n;
}

// The settings file named by KELVANE_SETTINGS, read once; a file that cannot
// be used stops the program with the reason.
void readSettingsFile() {
    sFileRead = true;
    const char* path = std::getenv("KELVANE_SETTINGS");
    if (!path) return;
    constexpr char kAllowed[] = "a readable file of NAME=value lines";
    FILE* f = *path ? std::fopen(path, "r") : nullptr;
    if (!f) host::badSetting("SETTINGS", path, kAllowed);
    char why[host::kSettingsReasonSize];
    const bool read = host::readSettingsLines(f, sFileSettings, why);
    // A folder opens for reading and then fails the first read: refused, not
    // taken for an empty file.
    const bool readWhole = !std::ferror(f);
    std::fclose(f);
    if (!readWhole) host::badSetting("SETTINGS", path, kAllowed);
    if (!read) host::badSetting("SETTINGS", path, why);
}

const SettingEntry* findEntry(const SettingEntry* table, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (table[i].used && std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

// An environment value, trimmed, kept in a slot of its own name.
const char* fromEnvironment(const char* name) {
    char env[kNameLen + 8];
    std::snprintf(env, sizeof env, "KELVANE_%s", name);
    const char* raw = std::getenv(env);
    if (!raw) return nullptr;
    size_t n = std::strlen(raw);
    trimmed(raw, n);
    if (n >= kValueLen) host::badSetting(name, raw, "a value of at most 255 characters");
    SettingEntry* slot = nullptr;
    for (SettingEntry& e : sEnvValues)
        if (e.used ? std::strcmp(e.name, name) == 0 : !slot) slot = &e;
    if (!slot) host::badSetting(name, raw, "fewer settings in the environment");
    copyBounded(slot->name, kNameLen, name, std::strlen(name));
    copyBounded(slot->value, kValueLen, raw, n);
    slot->used = true;
    return slot->value;
}

void openLog() {
    sLogOpened = true;
    const char* path = host::setting("LOG");
    if (path && *path) {
        sLog = std::fopen(path, "w");
        if (!sLog) host::badSetting("LOG", path, "a file that can be written, in a folder that exists");
        sLogFd = fileno(sLog);
        host::endRunOnSignals();
    }
}

} // namespace

namespace host {

// Lines "NAME=value" (the KELVANE_ prefix optional), blank lines and lines
// starting with '#'; anything else is refused.
bool readSettingsLines(FILE* f, SettingEntry* table, char* why) {
    for (int i = 0; i < kMaxFileSettings; ++i) table[i].used = false;
    constexpr size_t kWhySize = kSettingsReasonSize;
    char line[kValueLen + kNameLen + 16];
    int n = 0;
    int lineOf[kMaxFileSettings];
    for (int number = 1; std::fgets(line, sizeof line, f); ++number) {
        size_t len = std::strlen(line);
        const bool whole = len && line[len - 1] == '\n';
        if (!whole && !std::feof(f)) {
            std::snprintf(why, kWhySize, "line %d is longer than %d characters", number,
                          static_cast<int>(sizeof line) - 2);
            return false;
        }
        const char* text = line;
        trimmed(text, len);
        if (len == 0 || text[0] == '#') continue;
        const char* eq = static_cast<const char*>(std::memchr(text, '=', len));
        const char* name = text;
        size_t nameLen = eq ? static_cast<size_t>(eq - text) : 0;
        trimmed(name, nameLen);
        if (nameLen > 8 && std::strncmp(name, "KELVANE_", 8) == 0) name += 8, nameLen -= 8;
        char nameText[kNameLen] = {};
        if (nameLen < kNameLen) std::memcpy(nameText, name, nameLen);
        if (!eq || !isKnownSetting(nameText)) {
            // A line that names a setting, misspelt, gets the nearest name,
            // as the same name in the environment does.
            char hint[64] = "";
            if (eq && nameLen > 0) {
                const char* nearest = nullptr;
                int distance = 0;
                for (const char* known : kKnownSettings) nearer(name, nameLen, known, nearest, distance);
                std::snprintf(hint, sizeof hint, " (the nearest is KELVANE_%s)", nearest);
            }
            std::snprintf(why, kWhySize, "line %d \"%.*s\" is not NAME=value of a known setting%s", number,
                          static_cast<int>(std::min<size_t>(len, kValueLen)), text, hint);
            return false;
        }
        const char* value = eq + 1;
        size_t valueLen = len - static_cast<size_t>(value - text);
        trimmed(value, valueLen);
        // Cut short, a value would be another value: it is refused, as from
        // the environment.
        if (valueLen >= static_cast<size_t>(kValueLen)) {
            std::snprintf(why, kWhySize, "line %d has a value of more than %d characters", number,
                          kValueLen - 1);
            return false;
        }
        // A setting given twice leaves it unclear which value was meant.
        for (int i = 0; i < n; ++i)
            if (std::strcmp(table[i].name, nameText) == 0) {
                std::snprintf(why, kWhySize, "line %d gives %s again (line %d gave it first)", number,
                              nameText, lineOf[i]);
                return false;
            }
        if (n == kMaxFileSettings) {
            std::snprintf(why, kWhySize, "more than %d settings", kMaxFileSettings);
            return false;
        }
        copyBounded(table[n].name, kNameLen, nameText, nameLen);
        copyBounded(table[n].value, kValueLen, value, valueLen);
        table[n].used = true;
        lineOf[n] = number;
        ++n;
    }
    return true;
}

const char* setting(const char* name) {
    pthread_mutex_lock(&sSettingsLock);
    const char* result = nullptr;
    if (const SettingEntry* e = findEntry(sOverrides, kMaxOverrides, name)) result = e->value;
    if (!result) result = fromEnvironment(name);
    if (!result) {
        if (!sFileRead) readSettingsFile();
        if (const SettingEntry* e = findEntry(sFileSettings, kMaxFileSettings, name)) result = e->value;
    }
    pthread_mutex_unlock(&sSettingsLock);
    return result;
}

namespace {

// Ends the process with kExitBadSetting and one line, "kelvane: " and the text.
[[noreturn]] __attribute__((format(printf, 1, 2))) void refuse(const char* format, ...) {
    char line[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::fputs("kelvane: ", stderr);
    writeText(stderr, line, std::strlen(line));
    std::fputc('\n', stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(kExitBadSetting);
}

} // namespace

void badSetting(const char* name, const char* value, const char* allowed) {
    refuse("setting KELVANE_%s=\"%s\" cannot be used: %s", name, value, allowed);
}

void checkArguments(int argc, char** argv) {
    if (argc > 1)
        refuse("argument \"%s\" cannot be used: the program takes no arguments; its settings are KELVANE_* "
               "environment variables or lines of the file KELVANE_SETTINGS names (README.md, \"Settings\")",
               argv[1]);
}

void acceptEnvironmentNames(const char* const* names) {
    sProgramVariables = names;
}

namespace {

// A whole decimal number, perhaps negative, and where it ended.
bool parseDecimal(const char* v, long long& out, const char** rest) {
    const char* p = v;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        n = n * 10 + (*p - '0');
        if (n > (1ll << 40)) return false; // beyond every setting's range
    }
    out = negative ? -n : n;
    *rest = p;
    return true;
}

} // namespace

long settingNumber(const char* name, long fallback, long min, long max) {
    const char* v = setting(name);
    if (!v) return fallback;
    long long n = 0;
    const char* rest = nullptr;
    if (!parseDecimal(v, n, &rest) || *rest || n < min || n > max) {
        char allowed[96];
        std::snprintf(allowed, sizeof allowed, "a decimal number from %ld to %ld", min, max);
        badSetting(name, v, allowed);
    }
    return static_cast<long>(n);
}

long settingChoice(const char* name, long fallback, const SettingName* names, int count, bool byNumber) {
    const char* v = setting(name);
    if (!v) return fallback;
    long long n = 0;
    const char* rest = nullptr;
    for (int i = 0; i < count; ++i)
        if (strcasecmp(v, names[i].name) == 0 ||
            (byNumber && parseDecimal(v, n, &rest) && !*rest && n == names[i].value))
            return names[i].value;
    char allowed[kValueLen];
    int at = std::snprintf(allowed, sizeof allowed, "one of");
    for (int i = 0; i < count && at < static_cast<int>(sizeof allowed); ++i) {
        const bool sameNumber = !byNumber || (i > 0 && names[i - 1].value == names[i].value);
        at += sameNumber
                  ? std::snprintf(allowed + at, sizeof allowed - at, "%s %s", i ? "," : "", names[i].name)
                  : std::snprintf(allowed + at, sizeof allowed - at, "%s %ld %s", i ? "," : "",
                                  names[i].value, names[i].name);
    }
    badSetting(name, v, allowed);
}

u32 settingBytes(const char* name, u32 fallback, u32 min, u32 max) {
    const char* v = setting(name);
    if (!v) return fallback;
    long long n = 0;
    const char* rest = nullptr;
    if (parseDecimal(v, n, &rest) && (*rest == 'M' || *rest == 'm') && !rest[1]) {
        n <<= 20;
        rest = "";
    }
    if (!rest || *rest || n < min || n > max) {
        char allowed[96];
        std::snprintf(allowed, sizeof allowed, "a size in bytes, or megabytes with M, from %uM to %uM",
                      min >> 20, max >> 20);
        badSetting(name, v, allowed);
    }
    return static_cast<u32>(n);
}

long frameLimitSetting() {
    return settingNumber("FRAMES", 0, 0, 0x7FFFFFFF);
}

u32 tvFormatSetting() {
    static const SettingName kNames[] = {
        {"NTSC", VI_NTSC}, {"PAL", VI_PAL}, {"MPAL", VI_MPAL}, {"EURGB60", VI_EURGB60}};
    return static_cast<u32>(settingChoice("TV", VI_NTSC, kNames, 4, false));
}

bool realTimeSetting() {
    return settingNumber("REALTIME", 0, 0, 1) != 0;
}

bool discLogSetting() {
    return settingNumber("DISC_LOG", 0, 0, 1) != 0;
}

long startSecondsSetting() {
    // Runs start at noon of 2010-05-31 unless told; the range ends with 2099.
    return settingNumber("START_TIME", 328622400, 0, 3155760000);
}

void checkFolderSetting(const char* name, const char* fallback) {
    const char* given = setting(name);
    const char* folder = given && *given ? given : fallback;
    constexpr char kAllowed[] = "a folder that exists or can be made, and can be written";
    // The folder itself when it exists, else the nearest folder above it that
    // does: that one must take the new folders.
    char path[kValueLen];
    std::snprintf(path, sizeof path, "%s", folder);
    struct stat st;
    for (;;) {
        if (stat(path, &st) == 0) break;
        if (errno != ENOENT) badSetting(name, folder, kAllowed); // a file on the way, say
        size_t n = std::strlen(path);
        while (n > 1 && path[n - 1] == '/') path[--n] = 0;
        char* slash = std::strrchr(path, '/');
        if (!slash)
            std::snprintf(path, sizeof path, ".");
        else
            slash[slash == path ? 1 : 0] = 0; // the parent, or the root
    }
    if (!S_ISDIR(st.st_mode) || faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0)
        badSetting(name, folder, kAllowed);
}

namespace {

// The disc's folder, given by KELVANE_DISC or else the default, which the
// user may never have heard of: its line says which setting names it.
void checkDiscFolder(const char* disc, bool given) {
    struct stat st;
    char fault[96];
    if (stat(disc, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        std::snprintf(fault, sizeof fault, "is not a folder");
    } else if (errno == ENOENT || errno == ENOTDIR) {
        std::snprintf(fault, sizeof fault, errno == ENOENT ? "does not exist" : "is not a folder");
    } else {
        std::snprintf(fault, sizeof fault, "cannot be reached (%s)", std::strerror(errno));
    }
    if (given) {
        char allowed[sizeof fault + 8];
        std::snprintf(allowed, sizeof allowed, "it %s", fault);
        badSetting("DISC", disc, allowed);
    }
    refuse("the disc folder \"%s\" %s; KELVANE_DISC names the disc's folder (the build makes build/disc)",
           disc, fault);
}

} // namespace

void checkSettings(bool needDisc) {
    checkEnvironmentNames();
    pthread_mutex_lock(&sSettingsLock);
    if (!sFileRead) readSettingsFile();
    pthread_mutex_unlock(&sSettingsLock);

    // A setting given without a value is a mistake, not a request for its
    // default: every reader below would otherwise take it as absent.
    for (const char* name : kKnownSettings)
        if (const char* v = setting(name); v && !*v)
            badSetting(name, v, "a value (leave the setting out for its default)");

    if (const char* disc = setting("DISC"))
        checkDiscFolder(disc, true);
    else if (needDisc)
        checkDiscFolder("disc/", false);
    checkFolderSetting("OUT", "out/");
    checkNandSettings();
    pthread_mutex_lock(&sLogLock);
    if (!sLogOpened) openLog();
    pthread_mutex_unlock(&sLogLock);
    frameLimitSetting();
    tvFormatSetting();
    realTimeSetting();
    discLogSetting();
    startSecondsSetting();
    SCGetLanguage();
    SCGetSoundMode();
    SCGetAspectRatio();
    SCGetProgressiveMode();
    SCGetEuRgb60Mode();
    SCCheckPCMessageRestriction();
    mem1Size();
    mem2Size();
    gxTextLogStart();
    audioWavSetting();
}

void setSetting(const char* name, const char* value) {
    pthread_mutex_lock(&sSettingsLock);
    SettingEntry* slot = nullptr;
    for (SettingEntry& e : sOverrides)
        if (e.used && std::strcmp(e.name, name) == 0) slot = &e;
    if (!value) {
        if (slot) slot->used = false;
    } else {
        if (!slot)
            for (SettingEntry& e : sOverrides)
                if (!e.used && !slot) slot = &e;
        if (slot) {
            copyBounded(slot->name, kNameLen, name, std::strlen(name));
            size_t n = std::strlen(value);
            trimmed(value, n);
            copyBounded(slot->value, kValueLen, value, n);
            slot->used = true;
        }
    }
    pthread_mutex_unlock(&sSettingsLock);
}

void setLogToStderr(bool on) {
    sLogToStderr = on;
}

namespace {

// The time the log's times count from: that of the first line made (or
// passed over while the log was off). The clock is read without advancing
// it: logging must not move time.
OSTime logStart() {
    static const OSTime sLogStart = peekTime();
    return sLogStart;
}

void logLine(const char* thread, const char* kind, const char* format, va_list ap) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    const OSTime start = logStart();
    const double seconds = static_cast<double>(peekTime() - start) / OS_TIMER_CLOCK;
    pthread_mutex_lock(&sLogLock);
    if (!sLogOpened) openLog();
    tLogWriting = 1;
    sLogWriting = true;
    if ((sLog || sLogToStderr) && !sLogStopped) {
        // One line an event: a text of several lines (a warning box's title
        // and body, a report ending in a line of its own) gives each of its
        // lines the event's time, thread and kind, and its blank lines none.
        const unsigned retrace = retraceCountForLog();
        const int stamp = sLogStamp.load() == 0 ? 1 : 0;
        std::snprintf(sLogStamps[stamp], sizeof sLogStamps[stamp], "%14.6f r%-7u ", seconds, retrace);
        sLogStamp = stamp;
        const char* piece = text;
        bool wrote = false;
        for (;;) {
            const char* end = std::strchr(piece, '\n');
            const int len = static_cast<int>(end ? end - piece : std::strlen(piece));
            if (len > 0 || (!end && !wrote)) {
                char line[1200];
                std::snprintf(line, sizeof line, "%s%-9s %-8s %.*s\n", sLogStamps[stamp], thread, kind, len,
                              piece);
                const size_t lineLength = std::strlen(line);
                if (sLog) writeText(sLog, line, lineLength);
                if (sLogToStderr) writeText(stderr, line, lineLength);
                wrote = true;
            }
            if (!end) break;
            piece = end + 1;
        }
        if (sLog) std::fflush(sLog);
    }
    sLogWriting = false;
    tLogWriting = 0;
    pthread_mutex_unlock(&sLogLock);
}

// Appends text to a line being built in a signal handler; returns the new end.
char* appendText(char* at, const char* end, const char* text) {
    while (*text && at < end) *at++ = *text++;
    return at;
}

// The handler of SIGINT and SIGTERM: the WAV file is completed, the event log
// ends with its exit line on the thread "signal" ("exit 130 SIGINT", or 143
// SIGTERM: the status the shell gives), and the signal, raised again, ends the
// run as it would have. Only async-signal-safe calls.
void endRunOnSignal(int signal) {
    completeAudioWavOnSignal();
    const bool ended = sLogStopped.exchange(true);
    if (!tLogWriting)
        while (sLogWriting) {}
    const int index = sLogStamp.load();
    if (!ended && (sLogFd >= 0 || sLogToStderr) && index >= 0) {
        char line[160];
        const char* end = line + sizeof line;
        char* at = appendText(line, end, sLogStamps[index]);
        at = appendText(at, end, "signal    exit     ");
        at = appendText(at, end, signal == SIGINT ? "130 SIGINT\n" : "143 SIGTERM\n");
        const size_t length = static_cast<size_t>(at - line);
        if (sLogFd >= 0) (void)write(sLogFd, line, length);
        if (sLogToStderr) (void)write(STDERR_FILENO, line, length);
    }
    // The handler was installed to run once (SA_RESETHAND): the signal raised
    // again takes its default action as the handler returns.
    raise(signal);
}

} // namespace

void endRunOnSignals() {
    static std::atomic<bool> installed;
    if (installed.exchange(true)) return;
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        // A signal the run was started to ignore, or one the host handles
        // itself, is left as it is.
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = endRunOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

bool eventLogOn() {
    logStart();
    pthread_mutex_lock(&sLogLock);
    if (!sLogOpened) openLog();
    const bool on = sLog || sLogToStderr;
    pthread_mutex_unlock(&sLogLock);
    return on;
}

void logEvent(const char* kind, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    logLine(currentThreadName(), kind, format, ap);
    va_end(ap);
}

void logEventAs(const char* thread, const char* kind, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    logLine(thread, kind, format, ap);
    va_end(ap);
}

namespace {
bool sReportsPrinted = true;
} // namespace

void setReportsPrinted(bool printed) {
    sReportsPrinted = printed;
}
bool reportsPrinted() {
    return sReportsPrinted;
}

namespace {

// The length of the character that starts p (left bytes on) when it is
// printable text, 1 to 4 bytes; 0 when its first byte is to be escaped.
size_t textCharLength(const unsigned char* p, size_t left) {
    const unsigned lead = p[0];
    if (lead < 0x80) return (lead >= 0x20 && lead != 0x7F) || lead == '\t' || lead == '\n' ? 1 : 0;
    // The lead byte gives the length and the range of the second byte, which
    // keeps out the overlong forms, the surrogates (ED A0 to ED BF), the code
    // points beyond U+10FFFF and the control characters U+0080 to U+009F.
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0; // a continuation byte, C0, C1 or F5 to FF
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

} // namespace

size_t escapeNonText(const char* text, size_t length, char* out, size_t capacity) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t taken = 0, put = 0;
    while (taken < length) {
        const auto* p = reinterpret_cast<const unsigned char*>(text + taken);
        const size_t n = textCharLength(p, length - taken);
        if (put + (n ? n : 4) >= capacity) break;
        if (n) {
            std::memcpy(out + put, p, n);
            put += n;
            taken += n;
        } else {
            out[put++] = '\\';
            out[put++] = 'x';
            out[put++] = kHex[*p >> 4];
            out[put++] = kHex[*p & 0xF];
            ++taken;
        }
    }
    if (capacity) out[put] = 0;
    return taken;
}

void writeText(FILE* stream, const char* text, size_t length) {
    char out[1024];
    while (length) {
        const size_t taken = escapeNonText(text, length, out, sizeof out);
        std::fputs(out, stream);
        text += taken;
        length -= taken;
    }
}

void printText(FILE* stream, const char* format, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n > 0) writeText(stream, text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

void printOutput(FILE* stream, const char* kind, const char* format, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    if (stream) {
        writeText(stream, text, std::strlen(text));
        std::fflush(stream);
    }
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '\n') text[--n] = 0;
    logEvent(kind, "%s", text);
    boundary();
}

namespace {

// The fixed region's fate, decided before the program's first static
// initialiser: set aside (mapped without access, so nothing else can take
// any of it, the C library's heap included) or, where that could not be done
// even with address randomisation off, left to each mapping to find free.
bool sFixedLayoutDecided;
bool sFixedRegionReserved;

// The process's low addresses are taken by something else (the C library's
// heap is placed at random anywhere in the first gigabyte). Runs the program
// again from the start with address randomisation off, which leaves them
// free; returns only when that has already been done, or cannot be.
void rerunWithFixedLayout() {
    const int persona = personality(0xffffffff);
    if (persona == -1 || (persona & ADDR_NO_RANDOMIZE)) return;
    if (personality(static_cast<unsigned long>(persona | ADDR_NO_RANDOMIZE)) == -1) return;
    // The arguments again, from the kernel's copy (no allocation: no heap is
    // to be used before the region is set aside).
    static char args[32768];
    static char* argv[512];
    const int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0) return;
    ssize_t n = 0, r;
    while (n < static_cast<ssize_t>(sizeof args) - 1 && (r = read(fd, args + n, sizeof args - 1 - n)) > 0)
        n += r;
    close(fd);
    args[n] = 0;
    int argc = 0;
    for (ssize_t i = 0; i < n && argc < 511; i += static_cast<ssize_t>(std::strlen(args + i)) + 1)
        argv[argc++] = args + i;
    argv[argc] = nullptr;
    execv("/proc/self/exe", argv);
}

bool reserveFixedRegion() {
    void* want = reinterpret_cast<void*>(kFixedRegionStart);
    const size_t size = kFixedRegionEnd - kFixedRegionStart;
    void* got =
        mmap(want, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == want) return true;
    if (got != MAP_FAILED) munmap(got, size);
    return false;
}

// Once, before the first fixed mapping. Randomisation off already, or not to
// be turned off, each mapping takes its chance, and one that finds its
// addresses taken stops the run.
void decideFixedLayout() {
    if (sFixedLayoutDecided) return;
    sFixedLayoutDecided = true;
    sFixedRegionReserved = reserveFixedRegion();
    if (!sFixedRegionReserved) rerunWithFixedLayout();
}

// The layout is decided here, before any static initialiser of the program
// (theirs run after every constructor given a priority) and so before any
// program or tool can print, read or write: were the region found taken
// later, at the first arena or stack mapping, the run that follows would
// repeat all the process had done by then. The run that starts again here
// is the run, and its output must not depend on which layout the kernel
// chose first, so it says nothing.
__attribute__((constructor(101))) void decideFixedLayoutFirst() {
    decideFixedLayout();
}

} // namespace

bool mapFixed(uintptr_t address, size_t size, int flags) {
    decideFixedLayout();
    void* want = reinterpret_cast<void*>(address);
    // Inside the set-aside region the pages replace its own inaccessible ones;
    // anywhere else, nothing that is mapped may be replaced.
    const bool reserved =
        sFixedRegionReserved && address >= kFixedRegionStart && size <= kFixedRegionEnd - address;
    flags |= MAP_PRIVATE | MAP_ANONYMOUS | (reserved ? MAP_FIXED : MAP_FIXED_NOREPLACE);
    void* got = mmap(want, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (got == want) return true;
    // A kernel older than MAP_FIXED_NOREPLACE maps elsewhere instead.
    if (got != MAP_FAILED) munmap(got, size);
    return false;
}

void exitProcess(int status, const char* reason) {
    char afterReport[160];
    if (fatalReported() && status != kExitFatal) {
        std::snprintf(afterReport, sizeof afterReport, "%s (status %d) after a fatal report", reason, status);
        status = kExitFatal;
        reason = afterReport;
    }
    finishAudio();
    logEvent("exit", "%d %s", status, reason);
    sLogStopped = true; // a signal from here on writes no second exit line
    std::fflush(stdout);
    std::fflush(stderr);
    pthread_mutex_lock(&sLogLock);
    if (sLog) std::fflush(sLog);
    _exit(status);
}

} // namespace host
