// The player's statistics.

#include "game/CStatistics.h"

#include "fish/Fish.h"
#include "game/savegame.h"

#include <cstring>

namespace {
CStatistics theStatistics;
// Bytes of the image after the counters: three reserved words and the records.
constexpr int kCountersSize = (CStatistics::kIntStatistics + CStatistics::kFloatStatistics) * 4;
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

void CStatistics::CalculateAverages() {
    const int32_t* n = intStatistics;
    float* f = floatStatistics;
    if (n[kCasts] != 0) f[kAverageCast] = f[kTotalCastDistance] / static_cast<float>(n[kCasts]);
    if (n[kFishCaught] != 0)
        f[kAverageWeight] = f[kTotalWeight] / static_cast<float>(n[kFishCaught] + n[kLegendaryCaught]);
    f[kSuccessRate] = n[kTournamentsEntered] != 0 ? static_cast<float>(n[kTournamentsWon]) /
                                                        static_cast<float>(n[kTournamentsEntered])
                                                  : 0.0f;
}
