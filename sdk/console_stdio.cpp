// The C library's output: files by name, confined to the output directory,
// and the standard error stream.

#include "sdk/console_stdio.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

constexpr size_t kMaxPath = 1024;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Appends the name's components to the path. False for a name that is not a
// plain relative name.
bool appendConfined(char* path, size_t n, const char* name) {
    if (!name || !*name || isSeparator(name[0])) return false;
    const char* colon = std::strchr(name, ':');
    if (colon) return false; // a drive prefix, or a stream name: neither stays inside
    const char* p = name;
    for (;;) {
        const char* end = p;
        while (*end && !isSeparator(*end)) ++end;
        const size_t len = static_cast<size_t>(end - p);
        if (len == 0) return false;
        if ((len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.')) return false;
        if (n + len + 2 > kMaxPath) return false;
        path[n++] = '/';
        std::memcpy(path + n, p, len);
        n += len;
        path[n] = 0;
        if (!*end) return true;
        p = end + 1;
    }
}

// Makes the folder and its parents.
bool makeFolders(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        const bool made = mkdir(path, 0777) == 0 || errno == EEXIST;
        *p = '/';
        if (!made) return false;
    }
    return mkdir(path, 0777) == 0 || errno == EEXIST;
}

} // namespace

bool consoleOutputNameIsConfined(const char* name) {
    char path[kMaxPath] = "";
    return appendConfined(path, 0, name);
}

bool consoleOutputPath(const char* name, char* path, size_t capacity) {
    const char* root = host::setting("OUT");
    if (!root || !*root) root = "out/";
    char built[kMaxPath];
    size_t n = std::strlen(root);
    if (n + 1 >= kMaxPath) return false;
    std::memcpy(built, root, n + 1);
    while (n > 1 && built[n - 1] == '/') built[--n] = 0;
    if (!appendConfined(built, n, name)) return false;
    const size_t length = std::strlen(built);
    if (length >= capacity) return false;
    std::memcpy(path, built, length + 1);
    return true;
}

FILE* consoleFopen(const char* name, const char* mode) {
    host::boundary();
    char path[kMaxPath];
    if (!consoleOutputPath(name, path, sizeof path)) {
        host::logEvent("out", "refused output name '%s'", name ? name : "(null)");
        return nullptr;
    }
    // The program goes on without the file, as it would on the console; the
    // log says what was lost.
    char* const slash = std::strrchr(path, '/');
    *slash = 0;
    const bool made = makeFolders(path);
    *slash = '/';
    FILE* f = made ? std::fopen(path, mode) : nullptr;
    if (!f) host::logEvent("out", "cannot write '%s': %s", path, std::strerror(errno));
    return f;
}

void consolePrintError(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    host::printOutput(stderr, "error", format, ap);
    va_end(ap);
}
