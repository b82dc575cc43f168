// Dialog databases: a script program's spoken lines, each a tag and its text,
// found by tag without regard to case.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "sound/st_sound_engine.h"

class CDialogDatabaseEntry {
public:
    FastString tag;
    FastString text;
    HSound sound; // the recorded speech, cached under the tag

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

    // Reads "world\<language>\<base>.txt" for the file's base name, in the
    // current language or else in English. A missing file is success with an
    // empty database; a malformed one, or a name too long for a path, fails
    // with a message in error.
    bool load(const char* fileName, String& error);
    // Destroys every entry.
    void freeMemory();
    // The entry with that tag (binary search without regard to case), or null.
    CDialogDatabaseEntry* find(const char* tag) const;
    // Whether the line ends in an odd number of backslashes, the last of which
    // is then removed: the record continues on the next line.
    static bool checkLineContinuation(char* line);

    int32_t count = 0;
    CDialogDatabaseEntry* entries = nullptr; // from new[], sorted by tag
};

// 0.04 seconds per character plus 1 second; 0 for a null text.
float estimateDialogDurationBasedOnText(const char* text);
