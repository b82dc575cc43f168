// The player's statistics.

#include "game/CStatistics.h"

#include "fish/Fish.h"
#include "game/CInventory.h"
#include "game/savegame.h"

#include <algorithm>
#include <cstring>

namespace {
CStatistics theStatistics;
// Bytes of the image after the counters: three reserved words and the records.
constexpr int kCountersSize = (CStatistics::kIntStatistics + CStatistics::kFloatStatistics) * 4;
// The records after the counters, the three reserved words and the 16 lake
// records: rods, then lures, 12 bytes each (a zero word, casts, catches).
constexpr int kRodRecordsOffset = kCountersSize + 12 + 16 * 52;
constexpr int kLureRecordsOffset = kRodRecordsOffset + CStatistics::kRodRecords * 12;
constexpr int kRecordCasts = 4;
static_assert(kLureRecordsOffset + CStatistics::kLureRecords * 12 == CStatistics::kImageSize);

// The equipped entry of a tackle-box inventory, or -1.
int equippedIndex(const char* inventory) {
    if (!gInvManager || !gInvManager->isLoaded()) return -1;
    const int system = gInvManager->getSystemIndex("Tackle Box");
    const int inv = gInvManager->getInventoryIndex(system, inventory);
    return system < 0 || inv < 0 ? -1 : gInvManager->getActiveItem(system, inv);
}
} // namespace

CStatistics* gStats = &theStatistics;

void CStatistics::save() {
    for (int i = 0; i < kIntStatistics; ++i) putBigS32(saveImage + 4 * i, intStatistics[i]);
    for (int i = 0; i < kFloatStatistics; ++i)
        putBigFloat(saveImage + 4 * (kIntStatistics + i), floatStatistics[i]);
}

void CStatistics::load(const uint8_t* image) {
    std::memcpy(saveImage, image, kImageSize);
    for (int i = 0; i < kIntStatistics; ++i) intStatistics[i] = getBigS32(image + 4 * i);
    for (int i = 0; i < kFloatStatistics; ++i)
        floatStatistics[i] = getBigFloat(image + 4 * (kIntStatistics + i));
    std::memset(saveImage + kCountersSize, 0, 12); // reserved, always zero
}

void CStatistics::Reset() {
    std::memset(intStatistics, 0, sizeof intStatistics);
    std::memset(floatStatistics, 0, sizeof floatStatistics);
    std::memset(saveImage, 0, sizeof saveImage);
}

void CStatistics::AddIntStat(int index, int amount) {
    if (index >= 0 && index < kIntStatistics) intStatistics[index] += amount;
}

void CStatistics::RecordFishStats(CFish* fish) {
    if (!fish) return;
    floatStatistics[kTotalWeight] += fish->weight;
    if (fish->weight > floatStatistics[kLargestFish]) floatStatistics[kLargestFish] = fish->weight;
    CalculateAverages();
}

float CStatistics::AddFloatStat(int index, float amount) {
    if (index < 0 || index >= kFloatStatistics) return 0.0f;
    float& stat = floatStatistics[index];
    stat = std::min(stat + amount, kFloatCeiling);
    return stat;
}

float CStatistics::AddMaxFloatStat(int index, float value) {
    if (index < 0 || index >= kFloatStatistics) return 0.0f;
    float& stat = floatStatistics[index];
    stat = value + stat > kFloatCeiling ? kFloatCeiling : std::max(stat, value);
    return stat;
}

int32_t CStatistics::getRodCasts(int rod) const {
    if (rod < 0 || rod >= kRodRecords) return 0;
    return getBigS32(saveImage + kRodRecordsOffset + rod * 12 + kRecordCasts);
}

int32_t CStatistics::getLureCasts(int lure) const {
    if (lure < 0 || lure >= kLureRecords) return 0;
    return getBigS32(saveImage + kLureRecordsOffset + lure * 12 + kRecordCasts);
}

void CStatistics::AddCast() {
    if (const int rod = equippedIndex("Rods"); rod >= 0 && rod < kRodRecords)
        putBigS32(saveImage + kRodRecordsOffset + rod * 12 + kRecordCasts, getRodCasts(rod) + 1);
    if (const int lure = equippedIndex("Lures"); lure >= 0 && lure < kLureRecords)
        putBigS32(saveImage + kLureRecordsOffset + lure * 12 + kRecordCasts, getLureCasts(lure) + 1);
}

void CStatistics::CalculateFavorites() {
    const int rod = equippedIndex("Rods");
    if (rod >= 0 && getRodCasts(rod) > getRodCasts(intStatistics[kFavoredRod]))
        intStatistics[kFavoredRod] = rod;
    const int lure = equippedIndex("Lures");
    if (lure >= 0 && getLureCasts(lure) > getLureCasts(intStatistics[kFavoredLure]))
        intStatistics[kFavoredLure] = lure;
}

void CStatistics::CalculateAverages() {
    if (intStatistics[kCastsLanded] != 0)
        floatStatistics[kAverageCast] =
            floatStatistics[kTotalCastDistance] / static_cast<float>(intStatistics[kCastsLanded]);
    if (intStatistics[kFishCaught] != 0)
        floatStatistics[kAverageWeight] =
            floatStatistics[kTotalWeight] /
            static_cast<float>(intStatistics[kFishCaught] + intStatistics[kLegendaryCaught]);
    floatStatistics[kTournamentSuccess] = intStatistics[kTournamentsEntered] != 0
                                              ? static_cast<float>(intStatistics[kTournamentsWon]) /
                                                    static_cast<float>(intStatistics[kTournamentsEntered])
                                              : 0.0f;
}
