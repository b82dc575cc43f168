// Settings, the event log and the one exit routine of the host.

#include "sdk/host.h"
#include "sdk/host_cpu.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/personality.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Everything here lives in static storage: settings are read before the C main
// (static initialisers allocate and ask for the arena sizes first).
constexpr int kMaxOverrides = 32;
constexpr int kMaxFileSettings = 64;
constexpr int kNameLen = 48;
constexpr int kValueLen = 256;

struct SettingEntry {
    char name[kNameLen];
    char value[kValueLen];
    bool used;
};

pthread_mutex_t sSettingsLock = PTHREAD_MUTEX_INITIALIZER;
SettingEntry sOverrides[kMaxOverrides];
SettingEntry sFileSettings[kMaxFileSettings];
bool sFileRead;

pthread_mutex_t sLogLock = PTHREAD_MUTEX_INITIALIZER;
FILE* sLog;
bool sLogOpened;
bool sLogToStderr;

void copyBounded(char* dst, size_t cap, const char* src, size_t n) {
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

void readSettingsFile() {
    sFileRead = true;
    const char* path = std::getenv("KELVANE_SETTINGS");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    char line[512];
    int n = 0;
    while (n < kMaxFileSettings && std::fgets(line, sizeof line, f)) {
        char* eq = std::strchr(line, '=');
        if (!eq || line[0] == '#') continue;
        size_t vlen = std::strcspn(eq + 1, "\r\n");
        const char* name = line;
        if (std::strncmp(name, "KELVANE_", 8) == 0) name += 8;
        copyBounded(sFileSettings[n].name, kNameLen, name, static_cast<size_t>(eq - name));
        copyBounded(sFileSettings[n].value, kValueLen, eq + 1, vlen);
        sFileSettings[n].used = true;
        ++n;
    }
    std::fclose(f);
}

const SettingEntry* findEntry(const SettingEntry* table, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (table[i].used && std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

void openLog() {
    sLogOpened = true;
    const char* path = host::setting("LOG");
    if (path && *path) sLog = std::fopen(path, "w");
}

} // namespace

namespace host {

const char* setting(const char* name) {
    pthread_mutex_lock(&sSettingsLock);
    const char* result = nullptr;
    if (const SettingEntry* e = findEntry(sOverrides, kMaxOverrides, name)) result = e->value;
    if (!result) {
        char env[kNameLen + 8];
        std::snprintf(env, sizeof env, "KELVANE_%s", name);
        result = std::getenv(env);
    }
    if (!result) {
        if (!sFileRead) readSettingsFile();
        if (const SettingEntry* e = findEntry(sFileSettings, kMaxFileSettings, name)) result = e->value;
    }
    pthread_mutex_unlock(&sSettingsLock);
    return result;
}

long settingInt(const char* name, long fallback) {
    const char* v = setting(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 0);
    return end && *end == 0 ? n : fallback;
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
            copyBounded(slot->value, kValueLen, value, std::strlen(value));
            slot->used = true;
        }
    }
    pthread_mutex_unlock(&sSettingsLock);
}

void setLogToStderr(bool on) {
    sLogToStderr = on;
}

void logEvent(const char* kind, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The clock is read without advancing it: logging must not move time.
    static OSTime sLogStart = peekTime();
    const double seconds = static_cast<double>(peekTime() - sLogStart) / OS_TIMER_CLOCK;
    pthread_mutex_lock(&sLogLock);
    if (!sLogOpened) openLog();
    if (sLog || sLogToStderr) {
        char line[1200];
        std::snprintf(line, sizeof line, "%14.6f r%-7u %-9s %-8s %s\n", seconds, retraceCountForLog(),
                      currentThreadName(), kind, text);
        if (sLog) {
            std::fputs(line, sLog);
            std::fflush(sLog);
        }
        if (sLogToStderr) std::fputs(line, stderr);
    }
    pthread_mutex_unlock(&sLogLock);
}

void rerunWithFixedLayout(const char* what) {
    const int persona = personality(0xffffffff);
    if (persona == -1 || (persona & ADDR_NO_RANDOMIZE)) return;
    if (personality(static_cast<unsigned long>(persona | ADDR_NO_RANDOMIZE)) == -1) return;
    // The arguments again, from the kernel's copy (no allocation: this runs
    // before the heaps exist).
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
    std::fprintf(stderr, "host: %s is taken; running again with a fixed address layout\n", what);
    execv("/proc/self/exe", argv);
}

void exitProcess(int status, const char* reason) {
    logEvent("exit", "%d %s", status, reason);
    std::fflush(stdout);
    std::fflush(stderr);
    pthread_mutex_lock(&sLogLock);
    if (sLog) std::fflush(sLog);
    _exit(status);
}

} // namespace host
