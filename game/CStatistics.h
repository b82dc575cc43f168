// The player's statistics: counters and records addressed by number, the
// career lakes' weights, exploration spots and tournament wins, and casts and
// catches per rod and lure of the tackle box. The records live in the save
// image the profile stores (big-endian), read and written field by field.
#pragma once

#include <cstdint>

#include "fish/FishTables.h"

class CFish;

// The rows of the statistics page: the page empties it and adds its rows every
// time it draws. Each add function writes the row at the current count and
// returns its index; an empty text, or a full list, adds nothing and gives 0.
class StatsPrinter {
public:
    static constexpr int kMaxRows = 80;
    static constexpr int kColumns = 3;
    static constexpr int kTextSize = 64;
    static constexpr unsigned kTextColour = 0xFFFFFAC8u;
    static constexpr unsigned kHeaderColour = 0xFFF6EB73u;
    static constexpr unsigned kValueColour = 0xFFFFFFFFu;
    // The value column's place, as a fraction of the page width.
    static constexpr float kValueColumn = 0.85f;
    // Extra room below a header.
    static constexpr float kHeaderSpacing = 0.2f;
    // A text longer than this is split in two by AddRowSpecialSize.
    static constexpr int kSplitLength = 50;

    struct Row {
        int32_t columns = 0;
        char text[kColumns][kTextSize] = {};
        float position[kColumns] = {};
        uint8_t spare = 0;
        uint32_t colour = kTextColour;
        uint32_t secondColour = kValueColour;
        float scale = 1.0f;
        float spacing = 0.0f;
        uint8_t flag = 0; // a separating line under the row
    };

    StatsPrinter() { clear(); }

    // Every row fresh and the count 0.
    void clear();
    int AddHeader(const char* text, bool flag);
    int AddSpace();
    int AddRow(const char* label, int value);
    int AddRow(const char* label, float value);
    int AddRow(const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A text longer than 50 characters becomes two rows, split at a space:
    // the first at or after character 50, else at or after 45, 40 and so on;
    // the index of the first row.
    int AddRowSpecialSize(const char* text, float scale);
    int AddHeader2Columns(const char* left, const char* right);

    Row rows[kMaxRows];
    int32_t numRows = 0;

private:
    // The fresh row at the count, or null when the text is empty or the list
    // full.
    Row* next(const char* text);
    int added() { return numRows++; }
};

class CStatistics {
public:
    static constexpr int kIntStatistics = 47;
    static constexpr int kFloatStatistics = 10;
    static constexpr int kImageSize = 3340;
    static constexpr int kMoneyEarned = 36;  // total cash earned
    static constexpr int kMostCashHeld = 46; // highest cash held
    static constexpr int kCastsLanded = 26, kPerfectCasts = 27, kFishCaught = 30, kLegendaryCaught = 31;
    static constexpr int kTournamentsEntered = 38, kTournamentsWon = 39;
    static constexpr int kFavoredRod = 40, kFavoredLure = 41, kSuccessfulRod = 42, kSuccessfulLure = 43;
    static constexpr int kBestCastingScore = 44, kEasterEggs = 45;
    static constexpr int kAverageCast = 0, kAverageWeight = 1, kLongestCast = 2, kTotalWeight = 3;
    static constexpr int kTotalCastDistance = 5, kTournamentSuccess = 6, kBoatRaceTime = 8, kMoneySpent = 9;
    static constexpr int32_t kIntCeiling = 2147483646;
    static constexpr float kFloatCeiling = 2147483648.0f;
    // The per-item records: casts and catches per tackle-box index, at most
    // this many rods and lures.
    static constexpr int kRodRecords = 24, kLureRecords = 165;
    // The career lakes: ten of the sixteen lake records are in use.
    static constexpr int kLakeRecords = 16, kLakesInUse = 10;
    static constexpr int kExplorationSpots = 5;
    static constexpr int kLakeNameSize = 32;
    // The names the catch's statistics use for the same counters.
    static constexpr int kCasts = kCastsLanded, kSuccessRate = kTournamentSuccess, kLargestFish = 4;

    // The ten lake names in place, everything else zero.
    CStatistics();
    ~CStatistics();

    // Fills the save image's counters (the records already live there); 1.
    uint32_t save(const char* = nullptr);
    // Takes counters and records from a save image.
    void load(const uint8_t* image);
    // Every counter and record back to zero; the lake names stay.
    void Reset();

    // Integer statistics: the sum saturates at kIntCeiling (and, below, at
    // the int range's bottom); the maximum keeps the larger value, or the
    // ceiling when the sum would pass it. Out of range: nothing, 0.
    int AddIntStat(int index, int amount);
    int AddMaxIntStat(int index, int value);
    int GetIntStat(int index) const;
    // Float statistics: the sum, the larger, or the smaller non-negative value
    // (a stored 0 takes any value), all held below kFloatCeiling. A value that
    // is not finite, or an index out of range, changes nothing.
    float AddFloatStat(int index, float amount);
    float AddMaxFloatStat(int index, float value);
    float AddMinFloatStat(int index, float value);
    float GetFloatStat(int index) const;

    // One more cast, or catch, with the equipped rod and lure of the tackle box.
    void AddCast();
    void AddKill(int);
    // The catch's weight into the totals and the current lake, then the averages.
    void RecordFishStats(CFish* fish);
    // Adds to the lake named after the level, less the game mode's suffix.
    void AddLakeScore(const char* level, float second, float weight, EFishSpecies species);
    // The average cast distance, fish weight and tournament success rate.
    void CalculateAverages();
    // The favourite and most successful rod and lure follow the equipped ones
    // once these pass them.
    void CalculateFavorites();
    // The most cast and the most successful rod and lure by name: "None"
    // before the first cast or catch, empty without an inventory entry.
    const char* GetFavoredRod();
    const char* GetFavoredLure();
    const char* GetSuccessfulRod();
    const char* GetSuccessfulLure();

    // Exploration spots of the ten lakes; anything outside changes nothing.
    void ExplorationFound(int lake, int spot);
    uint32_t HasSpotBeenFound(int lake, int spot) const;
    int GetExplorationsFound() const;
    // A won tournament: only for reward 1 in tournament or invitational mode.
    void AddTournamentWon(int lake, int reward);
    bool getTournamentWon(int lake) const;

    // Record fields of the save image.
    int32_t getRodCasts(int rod) const {
        return itemField(kRodRecordsOffset, kRodRecords, rod, kRecordCasts);
    }
    int32_t getLureCasts(int lure) const {
        return itemField(kLureRecordsOffset, kLureRecords, lure, kRecordCasts);
    }
    int32_t getRodCatches(int rod) const {
        return itemField(kRodRecordsOffset, kRodRecords, rod, kRecordCatches);
    }
    int32_t getLureCatches(int lure) const {
        return itemField(kLureRecordsOffset, kLureRecords, lure, kRecordCatches);
    }
    // The lake's name (within its 32 bytes), total weight and second total.
    const char* getLakeName(int lake, char (&out)[kLakeNameSize + 1]) const;
    float getLakeWeight(int lake) const;
    float getLakeSecondTotal(int lake) const;

    // Declares the script class "CStatistics" and "@CStatistics gStats".
    static void initClass();

    // Where the image's pieces begin.
    static constexpr int kReservedOffset = (kIntStatistics + kFloatStatistics) * 4;
    static constexpr int kLakeRecordsOffset = kReservedOffset + 12;
    static constexpr int kLakeRecordSize = 52;
    static constexpr int kRodRecordsOffset = kLakeRecordsOffset + kLakeRecords * kLakeRecordSize;
    static constexpr int kLureRecordsOffset = kRodRecordsOffset + kRodRecords * 12;
    static_assert(kReservedOffset == 228 && kLakeRecordsOffset == 240 && kRodRecordsOffset == 1072 &&
                  kLureRecordsOffset == 1360 && kLureRecordsOffset + kLureRecords * 12 == kImageSize);
    // Fields of a lake record and of a rod or lure record.
    static constexpr int kLakeName = 4, kLakeWeight = 36, kLakeSecond = 40, kLakeSpots = 44, kLakeWon = 49;
    static constexpr int kRecordCasts = 4, kRecordCatches = 8;

    int32_t intStatistics[kIntStatistics] = {};
    float floatStatistics[kFloatStatistics] = {};
    uint8_t saveImage[kImageSize] = {};
    StatsPrinter statsPrinter;

private:
    int32_t itemField(int base, int records, int i, int field) const;
    void addItemField(int base, int records, int i, int field);
    uint8_t* lake(int i) { return saveImage + kLakeRecordsOffset + i * kLakeRecordSize; }
    const uint8_t* lake(int i) const { return saveImage + kLakeRecordsOffset + i * kLakeRecordSize; }
    void fillLakeNames();
    // The index of the largest count (the first of equals) into the statistic,
    // and that item's name.
    const char* favourite(int stat, bool lures, bool catches);
};

extern CStatistics* gStats;

// The career lakes' titles, in the order of the lake records.
extern const char* const gpLakeFriendlyNames[CStatistics::kLakesInUse];
