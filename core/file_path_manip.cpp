// File-name helpers. Every write into a caller's buffer is bounded by
// kFilePathSize; a result that would not fit is cut.

#include "core/file_path_manip.h"
#include "core/strutil.h"

#include <cstring>

namespace {

bool isSlash(char c) {
    return c == '\\' || c == '/';
}

// Appends src to the terminated text in dst (kFilePathSize characters).
void appendBounded(char* dst, const char* src) {
    // The room passed on includes the terminator: with 250 characters in use copyFilePath gets 6
    // and adds at most five. A full buffer is left as it is, so text that does not fit is dropped
    // silently.
    const size_t used = std::strlen(dst);
    if (used + 1 >= static_cast<size_t>(kFilePathSize)) return;
    copyFilePath(dst + used, src, kFilePathSize - static_cast<int>(used));
}

void appendChar(char* dst, char c) {
    const char s[2] = {c, 0};
    appendBounded(dst, s);
}

// Copies n characters of src (n may exceed what fits).
void copyPart(char* dst, const char* src, size_t n) {
    // This test is what lets callers of splitFilename pass null for parts they do not want.
    if (!dst) return;
    if (n >= static_cast<size_t>(kFilePathSize)) n = kFilePathSize - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

// size counts the terminator, so 256 keeps at most 255 characters. A null src gives an empty
// string, and memmove allows src and dst to overlap.
void copyFilePath(char* dst, const char* src, int size) {
    if (size <= 0) return;
    size_t n = src ? std::strlen(src) : 0;
    if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
    if (n) std::memmove(dst, src, n);
    dst[n] = 0;
}

const char* nextSlash(const char* s) {
    for (; *s; ++s)
        if (isSlash(*s)) return s;
    return nullptr;
}

char* nextSlash(char* s) {
    // The cast to const picks the other overload; without it this function would call itself.
    return const_cast<char*>(nextSlash(static_cast<const char*>(s)));
}

// "C:\data.old\a.b.txt" gives "C:", "\data.old\", "a.b" and ".txt". No output may overlap path,
// because later parts are still read from it after earlier ones are written.
void splitFilename(const char* path, char* drive, char* directory, char* base, char* extension) {
    const char* p = path ? path : "";
    size_t driveLen = 0;
    // Any character followed by ':' counts as a drive. p[0] is tested first so that an empty path
    // is not read beyond its terminator.
    if (p[0] && p[1] == ':') driveLen = 2;
    copyPart(drive, p, driveLen);
    p += driveLen;

    const char* lastSlash = nullptr;
    for (const char* s = p; *s; ++s)
        if (isSlash(*s)) lastSlash = s;
    const size_t dirLen = lastSlash ? static_cast<size_t>(lastSlash - p + 1) : 0;
    copyPart(directory, p, dirLen);
    p += dirLen;

    // Searched only after the last slash, so a dot in a directory name is no extension. The last
    // dot wins, and ".cfg" has an empty base. Without a dot the extension starts at the terminator
    // and comes out empty.
    const char* dot = std::strrchr(p, '.');
    const size_t baseLen = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
    copyPart(base, p, baseLen);
    copyPart(extension, p + baseLen, std::strlen(p + baseLen));
}

void mergeFilename(char* out, const char* drive, const char* directory, const char* base,
                   const char* extension) {
    // The parts may live in out itself (removeExtension merges in place).
    char result[kFilePathSize] = "";
    if (drive && *drive) {
        appendBounded(result, drive);
        // Accepts a drive as "C" or "C:"; the directory's backslash and the extension's dot are
        // likewise added only when absent.
        appendIfNotPresent(result, ':');
    }
    if (directory && *directory) {
        appendBounded(result, directory);
        appendIfNotPresent(result, '\\');
    }
    if (base) appendBounded(result, base);
    if (extension && *extension) {
        if (extension[0] != '.') appendChar(result, '.');
        appendBounded(result, extension);
    }
    copyFilePath(out, result);
}

// s must be a buffer of kFilePathSize characters, since the append is bounded by that size and not
// by the caller's.
void appendIfNotPresent(char* s, char c) {
    const size_t n = std::strlen(s);
    if (n && s[n - 1] == c) return;
    appendChar(s, c);
}

void splitDirname(const char* path, char* drive, char* directory) {
    char dir[kFilePathSize], base[kFilePathSize], ext[kFilePathSize];
    splitFilename(path, drive, dir, base, ext);
    if (!directory) return;
    // Puts base and extension back behind the directory, because the last component belongs to the
    // directory here: "C:\a\b.c" gives "C:" and "\a\b.c\". The drive is left out as it has its own
    // output.
    mergeFilename(directory, nullptr, dir, base, ext);
    const size_t n = std::strlen(directory);
    // An empty rest becomes a lone backslash, so "C:" yields the root directory.
    if (!n || !isSlash(directory[n - 1])) appendChar(directory, '\\');
}

// "C:\data\maps\a.txt" without "c:/data" becomes "maps\a.txt". path is written only once the whole
// match is certain.
bool removeLeadingDirectory(char* path, const char* directory) {
    if (!path || !directory || !*path || !*directory) return false;
    size_t n = std::strlen(directory);
    if (isSlash(directory[n - 1])) --n; // a trailing slash is ignored
    if (n == 0) return false;           // the directory was only a slash
    for (size_t i = 0; i < n; ++i) {
        const char a = path[i];
        const char b = directory[i];
        if (!a) return false;
        if (isSlash(a) && isSlash(b)) continue;
        // The casts keep characters above 127 from becoming negative table indexes.
        if (gCharToLowerTable[static_cast<unsigned char>(a)] !=
            gCharToLowerTable[static_cast<unsigned char>(b)])
            return false;
    }
    // The path is the directory itself, so nothing remains of it, which still counts as removed.
    if (path[n] == 0) {
        path[0] = 0;
        return true;
    }
    // The match must end at a component boundary: "C:\data" is not a leading directory of
    // "C:\database\x".
    if (!isSlash(path[n])) return false;
    // Source and target overlap, hence memmove; the extra 1 carries the terminator along.
    std::memmove(path, path + n + 1, std::strlen(path + n + 1) + 1);
    return true;
}

void removeExtension(char* path) {
    char drive[kFilePathSize], dir[kFilePathSize], base[kFilePathSize];
    splitFilename(path, drive, dir, base, nullptr);
    mergeFilename(path, drive, dir, base, nullptr);
}

// A null or empty extension makes this the same as removeExtension. The new name is built apart
// before path is overwritten, so extension may even point into path.
void changeExtension(char* path, const char* extension) {
    char drive[kFilePathSize], dir[kFilePathSize], base[kFilePathSize];
    splitFilename(path, drive, dir, base, nullptr);
    mergeFilename(path, drive, dir, base, extension);
}

int compareExtensions(const char* a, const char* b) {
    if (a && *a == '.') ++a;
    if (b && *b == '.') ++b;
    return __qel_stricmp(a, b);
}

// With base "C:\game", "maps\a.txt" gives "C:\game\maps\a.txt" and "\maps\a.txt" gives
// "C:\maps\a.txt". All of base counts as a directory, even a last part with a dot. ".." components
// are joined as they stand. out is written last, so it may be base or relative.
void appendPath(const char* base, const char* relative, char* out) {
    char relDrive[kFilePathSize], relDir[kFilePathSize], relBase[kFilePathSize], relExt[kFilePathSize];
    splitFilename(relative, relDrive, relDir, relBase, relExt);
    if (relDrive[0] || (isSlash(relDir[0]) && isSlash(relDir[1]))) {
        copyFilePath(out, relative);
        return;
    }
    char drive[kFilePathSize], dir[kFilePathSize];
    splitDirname(base, drive, dir);
    if (isSlash(relDir[0]))
        copyFilePath(dir, relDir);
    else
        appendBounded(dir, relDir);
    mergeFilename(out, drive, dir, relBase, relExt);
}
