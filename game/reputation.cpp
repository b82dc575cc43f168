// The player's reputation per region.

#include "game/reputation.h"

#include <cstring>

#include "core/qestring.h"
#include "core/strutil.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "game/game_messages.h"
#include "game/player_profile.h"
#include "game/tolvane.h"
#include "game/savegame.h"
#include "world/portal.h"

namespace {

// Keeps the reputation points of ten regions in one big-endian byte image and unlocks a region's
// tournament when its points reach the requirement. Each 52-byte record holds a name, the points
// and the requirement, and lookups by name go through findRegionIndex. The position of a region in
// the two tables here becomes its record index, which is also what unlockTournament receives, so
// the tables must keep the same order as the lakes. The free functions at the end apply this to
// the current profile and world set.
const char* const gpRepRegions[Reputation::kRegionCount] = {
    "AMISTAD",   "OUACHITA", "FORK",     "WYLIE",     "GUNTERSVILLE",
    "CHAMPLAIN", "ONEIDA",   "PICKWICK", "LAKE_TOHO", "TABLE_ROCK_LAKE",
};
const int32_t gpRepRequirements[Reputation::kRegionCount] = {50, 60, 70, 80, 90, 100, 110, 120, 130, 140};

constexpr int kTotalReputationStat = 35;
// Seconds of the unlock message before the game offers the tournament.
constexpr float kKeepFishingSeconds = 4.0f;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

} // namespace

void Reputation::clearData() {
    for (int i = 0; i < kRegionCount; ++i) putBigS32(image + i * kRegionSize + kPointsOffset, 0);
}

int Reputation::Initialize() {
    for (int i = 0; i < kRegionCount; ++i) {
        uint8_t* r = image + i * kRegionSize;
        // The whole field is zeroed first because the copy below brings no terminator; the zeros
        // left after the name end it.
        std::memset(r, 0, kRegionNameSize);
        std::memcpy(r, gpRepRegions[i], std::strlen(gpRepRegions[i]));
        putBigS32(r + kRequirementOffset, gpRepRequirements[i]);
    }
    putBigS32(image + kCountOffset, kRegionCount);
    return 1;
}

int Reputation::findRegionIndex(const char* region) const {
    if (!region) return -1;
    for (int i = 0; i < kRegionCount; ++i) {
        // One byte longer than the field, so a name that fills all 44 bytes still ends in a zero.
        char name[kRegionNameSize + 1] = {};
        std::memcpy(name, image + i * kRegionSize, kRegionNameSize);
        if (__qel_stricmp(name, region) == 0) return i;
    }
    return -1;
}

const uint8_t* Reputation::findRegion(const char* region) const {
    const int index = findRegionIndex(region);
    return index < 0 ? nullptr : image + index * kRegionSize;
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
    // Counted before the region is looked up, so an amount earned outside the ten regions still
    // reaches the statistic.
    gStats->AddIntStat(kTotalReputationStat, amount);
    uint8_t* r = findRegion(region);
    if (!r) return 0;
    const int32_t points = getBigS32(r + kPointsOffset);
    const int32_t room = getBigS32(r + kRequirementOffset) - points;
    // Capped at what is still missing: with 45 of 50 points, an amount of 10 adds 5 and reaches
    // the requirement.
    const int32_t added = amount < room ? amount : room;
    putBigS32(r + kPointsOffset, points + added);
    // Adding 0 leaves here, so a region already at its requirement is not unlocked and announced
    // again by later gains.
    if (added == 0 || points + added < getBigS32(r + kRequirementOffset)) return added;
    unlockTournament(findRegionIndex(region));
    gGame->displayMessage("Tournament Unlocked", 3.0f, eMessageSlotCenter, -1, -1, eTextAlignCenter, false,
                          kOpaqueWhite, nullptr, 1.0f);
    ignorePlayerInput(true);
    gGame->keepFishingTimer = kKeepFishingSeconds;
    return added;
}

namespace {
// The current world set's name, the region reputation is earned in.
const char* currentRegion() {
    return gPortalSet ? gPortalSet->getSetName() : "";
}
} // namespace

int influencePlayerReputationBy(int amount) {
    return gPlayerProfile->reputation.addReputation(currentRegion(), amount, 0.0f);
}

int getPlayerReputation() {
    return gPlayerProfile->reputation.getReputation(currentRegion());
}
