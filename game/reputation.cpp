// The player's reputation per region.

#include "game/reputation.h"

#include <cstring>

#include "core/qestring.h"
#include "core/strutil.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/savegame.h"

namespace {

const char* const gpRepRegions[Reputation::kRegionCount] = {
    "AMISTAD",   "OUACHITA", "FORK",     "WYLIE",     "GUNTERSVILLE",
    "CHAMPLAIN", "ONEIDA",   "PICKWICK", "LAKE_TOHO", "TABLE_ROCK_LAKE",
};
const int32_t gpRepRequirements[Reputation::kRegionCount] = {50, 60, 70, 80, 90, 100, 110, 120, 130, 140};

constexpr int kTotalReputationStat = 35;

} // namespace

void Reputation::clearData() {
    for (int i = 0; i < kRegionCount; ++i) putBigS32(image + i * kRegionSize + kPointsOffset, 0);
}

int Reputation::Initialize() {
    for (int i = 0; i < kRegionCount; ++i) {
        uint8_t* r = image + i * kRegionSize;
        std::memset(r, 0, kRegionNameSize);
        std::memcpy(r, gpRepRegions[i], std::strlen(gpRepRegions[i]));
        putBigS32(r + kRequirementOffset, gpRepRequirements[i]);
    }
    putBigS32(image + kCountOffset, kRegionCount);
    return 1;
}

const uint8_t* Reputation::findRegion(const char* region) const {
    if (!region) return nullptr;
    for (int i = 0; i < kRegionCount; ++i) {
        const uint8_t* r = image + i * kRegionSize;
        char name[kRegionNameSize + 1] = {};
        std::memcpy(name, r, kRegionNameSize);
        if (__qel_stricmp(name, region) == 0) return r;
    }
    return nullptr;
}

uint8_t* Reputation::findRegion(const char* region) {
    return const_cast<uint8_t*>(static_cast<const Reputation*>(this)->findRegion(region));
}

int Reputation::getReputation(const char* region) const {
    const uint8_t* r = findRegion(region);
    return r ? getBigS32(r + kPointsOffset) : 0;
}

int Reputation::addReputation(const char* region, int amount, float) {
    if (gGame->getGameMode() != eGameModeNone) return 0;
    gStats->AddIntStat(kTotalReputationStat, amount);
    uint8_t* r = findRegion(region);
    if (!r) return 0;
    const int32_t points = getBigS32(r + kPointsOffset);
    const int32_t room = getBigS32(r + kRequirementOffset) - points;
    const int32_t added = amount < room ? amount : room;
    putBigS32(r + kPointsOffset, points + added);
    return added;
}
