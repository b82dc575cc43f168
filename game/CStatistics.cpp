// The player's statistics.

#include "game/CStatistics.h"

#include "core/qestring.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "fish/Fish.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/savegame.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the player's running totals, best values and per-lake and per-item records, and formats
// rows of text for a page. Counters sit in two native arrays, while lake, rod and lure records
// exist just as big-endian bytes inside saveImage. save() therefore has to run before the image is
// stored, and load() fills both sides from one image. Casts and catches find their record through
// the tackle box's equipped entry, and a catch's weight finds its lake through the level name.
// Scripts reach the single object here through the proxies that initClass registers.
CStatistics theStatistics;
// The script's view of the statistics object.
Ptr32<CStatistics> gStatsScript;

// The career lakes, in the order of the scripts' lake index.
const char* const gpLakeNames[CStatistics::kLakesInUse] = {
    "AMISTAD",   "OUACHITA", "FORK",     "WYLIE",     "GUNTERSVILLE",
    "CHAMPLAIN", "ONEIDA",   "PICKWICK", "LAKE_TOHO", "TABLE_ROCK_LAKE",
};

// The tackle box's inventory of rods or lures and its equipped entry: the
// inventory, or null when there is none (no catalogue, no such inventory).
CInventory* tackleInventory(const char* inventory, int* equipped) {
    // Set before any early return, so a missing catalogue or inventory leaves -1, which
    // equippedIndex hands on as "nothing equipped".
    if (equipped) *equipped = -1;
    if (!gInvManager || !gInvManager->isLoaded()) return nullptr;
    const int system = gInvManager->getSystemIndex("Tackle Box");
    const int inv = system < 0 ? -1 : gInvManager->getInventoryIndex(system, inventory);
    if (inv < 0) return nullptr;
    // Asking for the active entry can change the inventory: with nothing equipped, the first entry
    // with a quantity gets equipped. Callers that want just the inventory pass null and skip this.
    if (equipped) *equipped = gInvManager->getActiveItem(system, inv);
    return gInvManager->getInventory(system, inv);
}

int equippedIndex(const char* inventory) {
    int equipped = -1;
    tackleInventory(inventory, &equipped);
    return equipped;
}

bool validLake(int lake) {
    // The limit is the ten named lakes, not the sixteen records, so script indices 10 to 15 are
    // refused although the image has room for them.
    return lake >= 0 && lake < CStatistics::kLakesInUse;
}

} // namespace

CStatistics* gStats = &theStatistics;

const char* const gpLakeFriendlyNames[CStatistics::kLakesInUse] = {
    "LAKE AMISTAD",   "LAKE OUACHITA", "LAKE FORK",     "LAKE WYLIE", "LAKE GUNTERSVILLE",
    "LAKE CHAMPLAIN", "ONEIDA LAKE",   "PICKWICK LAKE", "LAKE TOHO",  "TABLE ROCK LAKE",
};

// --- the page's rows ----------------------------------------------------------------------

void StatsPrinter::clear() {
    // Assigning a fresh Row also restores the default colours and scale, which zeroing the memory
    // would not.
    for (Row& r : rows) r = Row{};
    numRows = 0;
}

// Prepares the row at numRows but does not count it. The caller fills it and then calls added(),
// which returns the old count as the index and moves on. A row left without added() is overwritten
// by the next one.
StatsPrinter::Row* StatsPrinter::next(const char* text) {
    if (!text || !*text || numRows < 0 || numRows >= kMaxRows) return nullptr;
    Row* r = &rows[numRows];
    *r = Row{};
    return r;
}

namespace {

void setText(char (&out)[StatsPrinter::kTextSize], const char* text) {
    // Cuts the text to 63 characters and always terminates it, so a label of any length fits its
    // column.
    std::snprintf(out, sizeof out, "%s", text);
}

// A label and its value in the value column.
void labelAndValue(StatsPrinter::Row* r, const char* label) {
    r->columns = 2;
    setText(r->text[0], label);
    // The label's own position stays 0 from the fresh row, so just the value's column needs a
    // place.
    r->position[1] = StatsPrinter::kValueColumn;
}

} // namespace

int StatsPrinter::AddHeader(const char* text, bool flag) {
    Row* r = next(text);
    if (!r) return 0;
    r->columns = 1;
    setText(r->text[0], text);
    r->colour = kHeaderColour;
    r->spacing = kHeaderSpacing;
    r->flag = flag ? 1 : 0;
    return added();
}

int StatsPrinter::AddSpace() {
    // A single blank is used because next() refuses an empty text.
    Row* r = next(" ");
    if (!r) return 0;
    r->columns = 1;
    setText(r->text[0], " ");
    r->colour = kHeaderColour;
    return added();
}

int StatsPrinter::AddRow(const char* label, int value) {
    // Goes through the format overload, so the label check and the row layout exist once.
    return AddRow(label, "%d", value);
}

int StatsPrinter::AddRow(const char* label, float value) {
    // One decimal is kept: 12.34 becomes "12.3". The cast makes explicit the promotion to double
    // that a variadic call performs.
    return AddRow(label, "%0.1f", static_cast<double>(value));
}

int StatsPrinter::AddRow(const char* label, const char* format, ...) {
    Row* r = next(label);
    if (!r) return 0;
    labelAndValue(r, label);
    va_list args;
    va_start(args, format);
    std::vsnprintf(r->text[1], sizeof r->text[1], format, args);
    va_end(args);
    return added();
}

int StatsPrinter::AddHeader2Columns(const char* left, const char* right) {
    Row* r = next(left);
    if (!r) return 0;
    labelAndValue(r, left);
    setText(r->text[1], right ? right : "");
    // Both colours are set because the second column would otherwise keep the default value
    // colour.
    r->colour = r->secondColour = kHeaderColour;
    r->spacing = kHeaderSpacing;
    return added();
}

int StatsPrinter::AddRowSpecialSize(const char* text, float scale) {
    if (!text || !*text) return 0;
    const size_t length = std::strlen(text);
    size_t split = length;
    if (length > static_cast<size_t>(kSplitLength)) {
        // Each pass looks forward from its start for a space, and the start moves back by 5 until
        // one is found. With 60 characters and the only space at index 47, the search from 50
        // finds nothing and the one from 45 gives split 47. Without any space, split stays equal
        // to length and the text remains one row.
        for (int from = kSplitLength; from >= 0 && split == length; from -= 5) {
            const char* space = std::strchr(text + from, ' ');
            if (space) split = static_cast<size_t>(space - text);
        }
    }
    // Adds one piece of the text as a row. Failure is -1 here because 0 is a valid row index; the
    // outer method turns it into its own 0.
    const auto addPart = [&](const char* part, size_t n) {
        Row* r = next(part);
        if (!r) return -1;
        r->columns = 1;
        std::snprintf(r->text[0], sizeof r->text[0], "%.*s", static_cast<int>(n), part);
        r->scale = scale;
        return added();
    };
    if (split == length) {
        const int first = addPart(text, length);
        return first < 0 ? 0 : first;
    }
    // The first row keeps the space, the second begins with it.
    const int first = addPart(text, split + 1);
    if (first < 0) return 0;
    // The result is ignored: if the first part took the last free row, the second is dropped and
    // the first row's index is still returned.
    addPart(text + split, length - split);
    return first;
}

CStatistics::CStatistics() {
    fillLakeNames();
}

CStatistics::~CStatistics() {
    // Clears the global only when it points at this object, so destroying another instance leaves
    // gStats alone.
    if (gStats == this) gStats = nullptr;
}

void CStatistics::fillLakeNames() {
    for (int i = 0; i < kLakeRecords; ++i) {
        // The whole field is zeroed first, so a shorter name leaves no tail of an older one and
        // the copied name is followed by zeros.
        std::memset(lake(i) + kLakeName, 0, kLakeNameSize);
        // The records past the career's lakes name none.
        if (i < kLakesInUse) std::memcpy(lake(i) + kLakeName, gpLakeNames[i], std::strlen(gpLakeNames[i]));
    }
}

uint32_t CStatistics::save(const char*) {
    // Integers take bytes 0 to 187 and floats 188 to 227, followed by the 12 reserved bytes. Until
    // this runs, the image holds the counters of the last load, reset or save.
    for (int i = 0; i < kIntStatistics; ++i) putBigS32(saveImage + 4 * i, intStatistics[i]);
    for (int i = 0; i < kFloatStatistics; ++i)
        putBigFloat(saveImage + 4 * (kIntStatistics + i), floatStatistics[i]);
    std::memset(saveImage + kReservedOffset, 0, 12);
    return 1;
}

void CStatistics::load(const uint8_t* image) {
    // The image must hold at least kImageSize bytes. Copying it whole brings in the lake, rod and
    // lure records, which have no native copy; the loops after it decode just the counters.
    std::memcpy(saveImage, image, kImageSize);
    for (int i = 0; i < kIntStatistics; ++i) intStatistics[i] = getBigS32(image + 4 * i);
    for (int i = 0; i < kFloatStatistics; ++i)
        floatStatistics[i] = getBigFloat(image + 4 * (kIntStatistics + i));
    std::memset(saveImage + kReservedOffset, 0, 12); // reserved, always zero
    // The career lakes' names are the game's own: a stored name is never
    // trusted (saves made before the lakes were named hold none).
    fillLakeNames();
}

void CStatistics::Reset() {
    std::memset(intStatistics, 0, sizeof intStatistics);
    std::memset(floatStatistics, 0, sizeof floatStatistics);
    // Clears the counters and the reserved bytes, stopping where the lake records begin so that
    // the names survive. The loop then clears each lake's fields one by one.
    std::memset(saveImage, 0, kLakeRecordsOffset);
    for (int i = 0; i < kLakeRecords; ++i) {
        uint8_t* record = lake(i);
        putBigFloat(record + kLakeWeight, 0.0f);
        putBigFloat(record + kLakeSecond, 0.0f);
        std::memset(record + kLakeSpots, 0, kExplorationSpots + 1); // the spots and the won mark
    }
    // Rod and lure records lie next to each other at the image's end, so one call clears both.
    std::memset(saveImage + kRodRecordsOffset, 0, kImageSize - kRodRecordsOffset);
}

// --- counters -----------------------------------------------------------------------------

int CStatistics::AddIntStat(int index, int amount) {
    if (index < 0 || index >= kIntStatistics) return 0;
    // Summed in 64 bits so that the addition cannot overflow before the clamp: 2147483640 plus 10
    // gives 2147483650, stored as 2147483646. A negative amount lowers the counter.
    const int64_t sum = static_cast<int64_t>(intStatistics[index]) + amount;
    intStatistics[index] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, kIntCeiling));
    return intStatistics[index];
}

// Keeps the larger of the two values, except near the ceiling: a stored 2000000000 with a new
// 200000000 sums past it, so the ceiling is stored although neither value reaches it.
int CStatistics::AddMaxIntStat(int index, int value) {
    if (index < 0 || index >= kIntStatistics) return 0;
    int32_t& stat = intStatistics[index];
    // The ceiling is measured against the sum, as the counters' totals are.
    if (static_cast<int64_t>(stat) + value > kIntCeiling)
        stat = kIntCeiling;
    else
        stat = std::max(stat, static_cast<int32_t>(value));
    return stat;
}

int CStatistics::GetIntStat(int index) const {
    return index >= 0 && index < kIntStatistics ? intStatistics[index] : 0;
}

float CStatistics::AddFloatStat(int index, float amount) {
    if (index < 0 || index >= kFloatStatistics) return 0.0f;
    float& stat = floatStatistics[index];
    // The finite check matters because a NaN or infinity added once would stay in the total. A sum
    // too large for a float becomes infinity, and the minimum turns that into the ceiling.
    if (std::isfinite(amount)) stat = std::min(stat + amount, kFloatCeiling);
    return stat;
}

float CStatistics::AddMaxFloatStat(int index, float value) {
    if (index < 0 || index >= kFloatStatistics) return 0.0f;
    float& stat = floatStatistics[index];
    if (std::isfinite(value)) stat = value + stat > kFloatCeiling ? kFloatCeiling : std::max(stat, value);
    return stat;
}

float CStatistics::AddMinFloatStat(int index, float value) {
    if (index < 0 || index >= kFloatStatistics) return 0.0f;
    float& stat = floatStatistics[index];
    if (!std::isfinite(value)) return stat;
    if (value + stat > kFloatCeiling) return 0.0f;
    // A best time is never negative, not even as the first one.
    if (value >= 0.0f && (stat == 0.0f || value < stat)) stat = value;
    return stat;
}

float CStatistics::GetFloatStat(int index) const {
    return index >= 0 && index < kFloatStatistics ? floatStatistics[index] : 0.0f;
}

// --- rods, lures and lakes ----------------------------------------------------------------

int32_t CStatistics::itemField(int base, int records, int i, int field) const {
    if (i < 0 || i >= records) return 0;
    // Records are 12 bytes each. The casts of rod 2 are at 1072 + 24 + 4 = 1100, the catches of
    // lure 3 at 1360 + 36 + 8 = 1404. An index outside the records reads as 0, so callers can pass
    // a stored or missing index unchecked.
    return getBigS32(saveImage + base + i * 12 + field);
}

void CStatistics::addItemField(int base, int records, int i, int field) {
    if (i < 0 || i >= records) return;
    const int32_t value = itemField(base, records, i, field);
    // Stops at the ceiling instead of wrapping to a negative count. An index of -1, meaning
    // nothing equipped, has already returned, so such a cast or catch is not recorded.
    if (value < kIntCeiling) putBigS32(saveImage + base + i * 12 + field, value + 1);
}

void CStatistics::AddCast() {
    addItemField(kRodRecordsOffset, kRodRecords, equippedIndex("Rods"), kRecordCasts);
    addItemField(kLureRecordsOffset, kLureRecords, equippedIndex("Lures"), kRecordCasts);
}

void CStatistics::AddKill(int) {
    addItemField(kRodRecordsOffset, kRodRecords, equippedIndex("Rods"), kRecordCatches);
    addItemField(kLureRecordsOffset, kLureRecords, equippedIndex("Lures"), kRecordCatches);
    // Runs after both counts have been raised, so this catch takes part in the comparison. AddCast
    // does not do this, so new casts affect the stored favourites at the next catch or when a name
    // is requested.
    CalculateFavorites();
}

void CStatistics::CalculateFavorites() {
    const int rod = equippedIndex("Rods");
    const int lure = equippedIndex("Lures");
    // Strictly greater, so a tie keeps the present holder. Starting from index 0 with no casts,
    // rod 3 takes over with its first cast. A stored index outside the records counts as 0 and is
    // easily replaced.
    if (rod >= 0 && getRodCasts(rod) > getRodCasts(intStatistics[kFavoredRod]))
        intStatistics[kFavoredRod] = rod;
    if (lure >= 0 && getLureCasts(lure) > getLureCasts(intStatistics[kFavoredLure]))
        intStatistics[kFavoredLure] = lure;
    if (rod >= 0 && getRodCatches(rod) > getRodCatches(intStatistics[kSuccessfulRod]))
        intStatistics[kSuccessfulRod] = rod;
    if (lure >= 0 && getLureCatches(lure) > getLureCatches(intStatistics[kSuccessfulLure]))
        intStatistics[kSuccessfulLure] = lure;
}

const char* CStatistics::favourite(int stat, bool lures, bool catches) {
    const int records = lures ? kLureRecords : kRodRecords;
    const int base = lures ? kLureRecordsOffset : kRodRecordsOffset;
    const int field = catches ? kRecordCatches : kRecordCasts;
    int best = 0;
    // Scans all records, unlike CalculateFavorites, which looks just at the equipped item. Counts
    // of 0, 4, 4 choose index 1, as a later equal count does not replace the earlier one.
    for (int i = 1; i < records; ++i)
        if (itemField(base, records, i, field) > itemField(base, records, best, field)) best = i;
    // Stored before the inventory is looked up, so the statistic is updated even when no name can
    // be given.
    intStatistics[stat] = best;
    CInventory* inventory = tackleInventory(lures ? "Lures" : "Rods", nullptr);
    if (!inventory) return "";
    if (itemField(base, records, best, field) == 0) return "None";
    const char* name = inventory->getItemName(best);
    return name ? name : "";
}

const char* CStatistics::GetFavoredRod() {
    return favourite(kFavoredRod, false, false);
}

const char* CStatistics::GetFavoredLure() {
    return favourite(kFavoredLure, true, false);
}

const char* CStatistics::GetSuccessfulRod() {
    return favourite(kSuccessfulRod, false, true);
}

const char* CStatistics::GetSuccessfulLure() {
    return favourite(kSuccessfulLure, true, true);
}

void CStatistics::RecordFishStats(CFish* fish) {
    if (!fish) return;
    floatStatistics[kTotalWeight] += fish->weight;
    if (fish->weight > floatStatistics[kLargestFish]) floatStatistics[kLargestFish] = fish->weight;
    // Comes after the new weight is in the total. The fish count is not raised here, so the
    // average includes this fish in its divisor only if the caller has already counted it.
    CalculateAverages();
    // Without a game object the level is empty, which matches no lake. The second total is given 0
    // and so stays as it was.
    AddLakeScore(gGameBase ? gGameBase->levelName : "", 0.0f, fish->weight, fish->getSpecies());
}

void CStatistics::AddLakeScore(const char* level, float second, float weight, EFishSpecies) {
    if (!level) return;
    const int mode = gGame->getGameMode();
    const char* suffix = mode == eGameModeTournament     ? "_TOURNAMENT"
                         : mode == eGameModeQuick        ? "_QUICK"
                         : mode == eGameModeInvitational ? "_ORVANTA_INVITATIONAL"
                                                         : "";
    // This level uses a short lake name. Cutting the suffix from it would leave "TRL", which no
    // record carries, so the full lake name is substituted first.
    if (mode == eGameModeInvitational && __qel_stricmp(level, "TRL_ORVANTA_INVITATIONAL") == 0)
        level = "TABLE_ROCK_LAKE_ORVANTA_INVITATIONAL";
    const size_t length = std::strlen(level);
    const size_t cut = std::strlen(suffix);
    // A name no longer than the suffix names no lake.
    if (cut > 0 && length <= cut) return;
    char name[256];
    // The ending is removed by length and not compared, so the level name must really end in the
    // current mode's suffix. In tournament mode "FORK_TOURNAMENT" has 15 characters, less 11,
    // which leaves "FORK" and finds record 2. The check above also keeps this unsigned subtraction
    // from wrapping.
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length - cut), level);
    for (int i = 0; i < kLakeRecords; ++i) {
        char lakeName[kLakeNameSize + 1];
        // The call fills lakeName before the second test reads it. That test skips the unnamed
        // records, which an empty level name would otherwise match.
        if (__qel_stricmp(getLakeName(i, lakeName), name) != 0 || lakeName[0] == 0) continue;
        putBigFloat(lake(i) + kLakeWeight, getLakeWeight(i) + weight);
        putBigFloat(lake(i) + kLakeSecond, getLakeSecondTotal(i) + second);
        return;
    }
}

const char* CStatistics::getLakeName(int i, char (&out)[kLakeNameSize + 1]) const {
    out[0] = 0;
    if (i < 0 || i >= kLakeRecords) return out;
    std::memcpy(out, lake(i) + kLakeName, kLakeNameSize);
    // The buffer is one byte larger than the field, so a name using all 32 bytes still ends
    // properly.
    out[kLakeNameSize] = 0; // a loaded name may fill its field
    return out;
}

float CStatistics::getLakeWeight(int i) const {
    return i >= 0 && i < kLakeRecords ? getBigFloat(lake(i) + kLakeWeight) : 0.0f;
}

float CStatistics::getLakeSecondTotal(int i) const {
    return i >= 0 && i < kLakeRecords ? getBigFloat(lake(i) + kLakeSecond) : 0.0f;
}

void CStatistics::CalculateAverages() {
    // With no landed casts the previous average stays, which avoids a division by zero. The
    // success rate below differs: it goes back to 0 when no tournament was entered.
    if (intStatistics[kCastsLanded] != 0)
        floatStatistics[kAverageCast] =
            floatStatistics[kTotalCastDistance] / static_cast<float>(intStatistics[kCastsLanded]);
    if (intStatistics[kFishCaught] != 0)
        floatStatistics[kAverageWeight] =
            floatStatistics[kTotalWeight] /
            static_cast<float>(intStatistics[kFishCaught] + intStatistics[kLegendaryCaught]);
    // A fraction and not a percentage: 3 won of 4 entered gives 0.75.
    floatStatistics[kTournamentSuccess] = intStatistics[kTournamentsEntered] != 0
                                              ? static_cast<float>(intStatistics[kTournamentsWon]) /
                                                    static_cast<float>(intStatistics[kTournamentsEntered])
                                              : 0.0f;
}

// --- exploration and tournaments -----------------------------------------------------------

void CStatistics::ExplorationFound(int lakeIndex, int spot) {
    // The spot limit protects the neighbouring field: spots use bytes 44 to 48 of the record, and
    // a spot of 5 would set the won mark at 49. Spot 2 of lake 1 is image byte 240 + 52 + 44 + 2 =
    // 338.
    if (validLake(lakeIndex) && spot >= 0 && spot < kExplorationSpots) lake(lakeIndex)[kLakeSpots + spot] = 1;
}

uint32_t CStatistics::HasSpotBeenFound(int lakeIndex, int spot) const {
    if (!validLake(lakeIndex) || spot < 0 || spot >= kExplorationSpots) return 0;
    return lake(lakeIndex)[kLakeSpots + spot];
}

int CStatistics::GetExplorationsFound() const {
    int found = 0;
    // Adds 1 for each nonzero mark whatever its value, as loaded bytes need not be exactly 1. The
    // total is at most 50.
    for (int i = 0; i < kLakesInUse; ++i)
        for (int s = 0; s < kExplorationSpots; ++s) found += lake(i)[kLakeSpots + s] != 0;
    return found;
}

void CStatistics::AddTournamentWon(int lakeIndex, int reward) {
    const int mode = gGame->getGameMode();
    if (reward != 1 || (mode != eGameModeTournament && mode != eGameModeInvitational)) return;
    // Counted before the lake is checked, so a win with an unknown lake index still raises the
    // total but marks no lake. Winning again at a lake raises the total and leaves its mark at 1.
    AddIntStat(kTournamentsWon, 1);
    if (validLake(lakeIndex)) lake(lakeIndex)[kLakeWon] = 1;
}

bool CStatistics::getTournamentWon(int lakeIndex) const {
    return validLake(lakeIndex) && lake(lakeIndex)[kLakeWon] != 0;
}

// --- the script class ----------------------------------------------------------------------

namespace {

void CStatistics_AddTournamentEntered_proxy(void* block) {
    VeskaArgs args(block);
    CStatistics* stats = args.object<CStatistics>();
    if (!stats) return veskaNullObjectException("CStatistics", "AddTournamentEntered");
    // The script's lake number is not read: entries are counted for all lakes together.
    stats->AddIntStat(CStatistics::kTournamentsEntered, 1);
}

void CStatistics_AddTournamentWon_proxy(void* block) {
    VeskaArgs args(block);
    CStatistics* stats = args.object<CStatistics>();
    const int lakeIndex = args.getInt();
    const int reward = args.getInt();
    if (!stats) return veskaNullObjectException("CStatistics", "AddTournamentWon");
    stats->AddTournamentWon(lakeIndex, reward);
}

// The proxies that return a value fetch the result slot first, then the object, then the arguments
// in the order of the script prototype. On a null object the exception is raised and no result is
// written.
void CStatistics_getTournamentWon_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CStatistics* stats = args.object<CStatistics>();
    const int lakeIndex = args.getInt();
    if (!stats) return veskaNullObjectException("CStatistics", "getTournamentWon");
    VeskaArgs::setBool(result, stats->getTournamentWon(lakeIndex));
}

void CStatistics_EasterEggFound_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CStatistics* stats = args.object<CStatistics>();
    if (!stats) return veskaNullObjectException("CStatistics", "EasterEggFound");
    VeskaArgs::setInt(result, stats->AddIntStat(CStatistics::kEasterEggs, 1));
}

void CStatistics_SaveCastingChallengeScore_proxy(void* block) {
    VeskaArgs args(block);
    CStatistics* stats = args.object<CStatistics>();
    const int score = args.getInt();
    if (!stats) return veskaNullObjectException("CStatistics", "SaveCastingChallengeScore");
    stats->AddMaxIntStat(CStatistics::kBestCastingScore, score);
}

void CStatistics_SaveBoatRaceScore_proxy(void* block) {
    VeskaArgs args(block);
    CStatistics* stats = args.object<CStatistics>();
    const float time = args.getFloat();
    if (!stats) return veskaNullObjectException("CStatistics", "SaveBoatRaceScore");
    stats->AddMaxFloatStat(CStatistics::kBoatRaceTime, time);
}

void CStatistics_ExplorationFound_proxy(void* block) {
    VeskaArgs args(block);
    CStatistics* stats = args.object<CStatistics>();
    const int lakeIndex = args.getInt();
    const int spot = args.getInt();
    if (!stats) return veskaNullObjectException("CStatistics", "ExplorationFound");
    stats->ExplorationFound(lakeIndex, spot);
}

void CStatistics_HasExplorationBeenFound_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CStatistics* stats = args.object<CStatistics>();
    const int lakeIndex = args.getInt();
    const int spot = args.getInt();
    if (!stats) return veskaNullObjectException("CStatistics", "HasExplorationBeenFound");
    // The stored byte is compared with 0 so that the script gets a plain boolean.
    VeskaArgs::setBool(result, stats->HasSpotBeenFound(lakeIndex, spot) != 0);
}

} // namespace

void CStatistics::initClass() {
    using VM = VeskaVirtualMachine;
    VM::exportClass("CStatistics", nullptr, -1);
    // Filled before its address is exported. The script variable refers to this static handle, so
    // a later change of gStats alone would not reach scripts.
    gStatsScript = gStats;
    VM::exportGlobalVariable("@CStatistics gStats", &gStatsScript, nullptr, nullptr);
    // Each prototype must agree with what its proxy reads, in type and order. The proxies share
    // one untyped signature, so the compiler cannot catch a mismatch.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kMethods[] = {
        {"void AddTournamentEntered(int LakeID)", CStatistics_AddTournamentEntered_proxy},
        {"void AddTournamentWon(int LakeID, int rewardID)", CStatistics_AddTournamentWon_proxy},
        {"bool getTournamentWon(int LakeID)", CStatistics_getTournamentWon_proxy},
        {"int EasterEggFound(int LakeID)", CStatistics_EasterEggFound_proxy},
        {"void SaveCastingChallengeScore(int nScore)", CStatistics_SaveCastingChallengeScore_proxy},
        {"void SaveBoatRaceScore(float fTime)", CStatistics_SaveBoatRaceScore_proxy},
        {"void ExplorationFound(int LakeID, int LocationID)", CStatistics_ExplorationFound_proxy},
        {"bool HasExplorationBeenFound(int LakeID, int LocationID)",
         CStatistics_HasExplorationBeenFound_proxy},
    };
    for (const auto& m : kMethods) VM::exportNativeFunction("CStatistics", m.prototype, m.proxy);
}
