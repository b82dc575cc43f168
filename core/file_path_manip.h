// File-name helpers: splitting names into drive, directory, base and extension
// and putting them back together. Names use '\' (or '/') as separator; "X:" is a
// drive prefix. Every output is a caller's buffer of kFilePathSize characters;
// longer results are cut there, always terminated.
#pragma once

constexpr int kFilePathSize = 256;

// The first '\' or '/' of s, or null.
const char* nextSlash(const char* s);
char* nextSlash(char* s);

// Splits a path: drive "C:" (or empty), directory up to and including its last
// slash, base, and extension from the last '.' (".txt", or empty). Any output
// may be null.
void splitFilename(const char* path, char* drive, char* directory, char* base, char* extension);

// Joins the parts: the drive with ':', the directory with a trailing '\', the
// base, the extension with a leading '.'. Null or empty parts are left out.
void mergeFilename(char* out, const char* drive, const char* directory, const char* base,
                   const char* extension);

// Appends c unless s already ends with it (an empty s gets it).
void appendIfNotPresent(char* s, char c);

// Takes the whole path as a directory: the drive, and everything else with a
// trailing slash.
void splitDirname(const char* path, char* drive, char* directory);

// Removes directory and the slash after it from the front of path (without
// regard to case, '\' matching '/'). True when removed; path is left alone
// otherwise.
bool removeLeadingDirectory(char* path, const char* directory);

void removeExtension(char* path);
// The extension may be given with or without its '.'.
void changeExtension(char* path, const char* extension);

// __qel_stricmp of the two extensions, each with one leading '.' ignored.
int compareExtensions(const char* a, const char* b);

// relative taken from base: a relative name with a drive, or whose directory
// starts with two slashes, stands alone; one leading slash keeps only base's
// drive; otherwise relative's directory is appended to base's.
void appendPath(const char* base, const char* relative, char* out);

// Copies src into dst of the given size, cut and terminated.
void copyFilePath(char* dst, const char* src, int size = kFilePathSize);
