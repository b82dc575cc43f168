// Dialog databases: a script program's spoken lines, each a tag and its text,
// found by tag without regard to case.
#pragma once

#include <cstdint>

#include "core/qestring.h"

class CDialogDatabaseEntry {
public:
    FastString tag;
    FastString text;

    // Declares the script class "CDialogDatabaseEntry" and binds its methods.
    static void initClass();
    static void initClass_IMPL();

    // The length of the entry's recorded speech in seconds (0 without one).
    float getDuration() const;
};

class CDialogDatabase {
public:
    CDialogDatabase() = default;
    ~CDialogDatabase() { freeMemory(); }
    CDialogDatabase(const CDialogDatabase&) = delete;
    CDialogDatabase& operator=(const CDialogDatabase&) = delete;

    // Reads the database named after the file's base name. Until the reader of
    // the database files is built this leaves the database empty and succeeds,
    // as it does for a program without spoken lines.
    bool load(const char* fileName, String& error);
    // Destroys every entry.
    void freeMemory();
    // The entry with that tag (binary search without regard to case), or null.
    CDialogDatabaseEntry* find(const char* tag) const;

    int32_t count = 0;
    CDialogDatabaseEntry* entries = nullptr; // from new[], sorted by tag
};

// 0.04 seconds per character plus 1 second; 0 for a null text.
float estimateDialogDurationBasedOnText(const char* text);
