// The career's script globals and level list: the lakes of the career and the
// invitational events, read once at start-up from "data\Levels.txt". A lake's
// index in the list is the index the profile's unlock bytes and the scripts use.
#pragma once

#include <cstdint>

class String;
template <typename T>
class Array;
class FastString;

constexpr int kMaxTolvaneLevels = 16;
constexpr int kMaxInvitationalLevels = 16;
// The most bytes the level list may hold (it is read whole into a buffer of
// this size, which keeps one byte for the terminator).
constexpr int kLevelsFileBufferSize = 32 * 1024;

// One lake of the career.
struct TolvaneLevel {
    static constexpr int kFieldSize = 256;

    int32_t reserved = -1; // never set from the file
    char identifier[kFieldSize] = {};
    char name[kFieldSize] = {};
    char filename[kFieldSize] = {};  // the lake's level for free fishing
    char tfilename[kFieldSize] = {}; // the lake's tournament level
    uint8_t unlocked = 0;            // the keyword "unlocked" was given
};

// One invitational event.
struct TolvaneInvLevel {
    static constexpr int kFieldSize = 256;

    int32_t reserved = -1;
    char identifier[kFieldSize] = {};
    char name[kFieldSize] = {};
    char filename[kFieldSize] = {};
};

extern TolvaneLevel g_tolvane_levels[kMaxTolvaneLevels];
extern int32_t g_tolvane_num_levels;
extern TolvaneInvLevel g_tolvane_inv_levels[kMaxInvitationalLevels];
// Invitationals in the level list (at most kMaxInvitationalLevels).
extern int32_t g_tolvane_num_inv_levels;

// Reads "Levels.txt" from the folder "data" into the two tables. Every fault of
// the list is fatal, its report naming the file: there is never a partial list.
void loadLevelsFile();
// Parses a level list's text of the given length into the two tables: false
// with the fault's message in error (a zero byte inside the text is one).
bool parseLevelsFile(const char* text, int length, String& error);

// The current profile's unlocks by the level list's indices. A lake's level
// and tournament bytes are its pair in the profile's unlock bytes. Indices
// outside the lists change nothing; unlockLevel reports either way on the
// debug output and remembers the lake it unlocked.
void unlockLevel(int levelIndex);
void unlockTournament(int levelIndex);
void unlockInvitational(int levelIndex);
void lockInvitational(int levelIndex);

// The tournament's allowed fish classes become copies of the names (none for
// a null list).
void beginTournament(const Array<FastString>* allowableFishClasses);
// Pays the level script's cash reward for the player's place
// ("int GetTournamentCashReward(int PlayerPlacing)") and notes whether a
// retry is offered (any place but the first).
void endTournament();
// The standings in the dialog's text window; the lodge moves on to its next
// lake.
void displayStandings();

// The career's script functions (global functions, no class).
class TolvaneGlobals {
public:
    static void initClass();
};
