// Fuzz harness body and seeds of the game save's reader.

#include "fuzz/harnesses/savegame_fuzz.h"

#include "fuzz/harnesses/fuzz_seeds.h"
#include "game/game.h"
#include "game/TourneyAI.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "platform/gcrun.h"
#include "sdk/host_nand.h"
#include "tools/formats/save_writers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

// Writes arbitrary bytes to the host file that stands for the save on NAND, then drives the global
// player profile over it: enumerate, compare the slot tables, load each occupied slot and check
// what the load left behind. The file must be written before enumeration, which reads it from disk
// rather than from the caller's buffer. State lives in shared globals (profile, game, tournament
// AI), so it carries from one input to the next.
bool store(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(host::nandHostPath(kSaveGameFileName).c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose runs first, so the file is closed even after a short write, and its result counts
    // because buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int runSaveGameFuzzHarness(const uint8_t* data, size_t size) {
    if (!store(data, size)) return 1;
    PlayerProfile& profile = *gPlayerProfile;
    // A run that returned a broken check's number left its slots in the shared profile.
    profile.dropSlots();
    profile.EnumerateSaveFiles();
    if (!profile.slots) return 0; // no room on NAND: nothing to read
    for (int i = 0; i < kSaveSlotCount; ++i) {
        if (std::memchr(cProfileNames[i], 0, kProfileNameSize) == nullptr) return 2;
        if ((bVacantSlots[i] != 0) != profile.slots[i].isVacant()) return 3;
    }
    for (int i = 0; i < kSaveSlotCount; ++i) {
        if (profile.slots[i].isVacant()) continue;
        char name[SSaveGameFileDetails::kNameSize];
        profile.slots[i].getName(name);
        profile.changeCharacter(name, false);
        processWiiThreads(); // the load thread's slot, as the frame loop frees it
        if (std::strcmp(profile.name.c_str(), name) != 0) return 4;
        if (!std::isfinite(profile.cash)) return 5;
        if (profile.trophies.count < 0 || profile.trophies.count > AnimalTrophyList::kMaxEntries) return 6;
        // The cast folds two tests into one: a count of -1 becomes 4294967295 and fails the upper
        // bound.
        if (uint32_t(profile.customizations.getCount()) > CustomizationsList::kMaxConfigurations) return 7;
        if (gGame->isLoadThreadActive()) return 8;
        const TournamentScores& standings = CTourneyAI::getInstance()->getTournamentScores();
        if (standings.count() != TournamentScores::kLoadedStandings) return 9;
        for (int k = 0; k < standings.count(); ++k)
            if (!std::memchr(standings.get(k).name, 0, TournamentStanding::kNameSize)) return 10;
    }
    profile.dropSlots();
    return 0;
}

std::vector<std::string> saveGameSeedCorpus() {
    std::vector<std::string> seeds;
    SaveGamePayloadSpec players;
    players.slots = {{.name = "Amy",
                      .cash = 12.5f,
                      .trophyCount = 2,
                      .trophyClass = "CPike",
                      .standings = {{false, "Bo", 17}, {true, "Amy", 20}, {false, std::string(35, 'W'), -5}}},
                     {.name = "Bob", .customizationCount = 9},
                     {.name = std::string(64, 'Z'), .fill = '\x7F'}};
    seeds.push_back(buildSaveGameFile(players));
    // Each variant copies players and changes one field, so version and length are tried
    // separately.
    SaveGamePayloadSpec old = players;
    old.version = 8;
    seeds.push_back(buildSaveGameFile(old));
    SaveGamePayloadSpec cut = players;
    cut.cutTo = 30000;
    seeds.push_back(buildSaveGameFile(cut));
    seeds.push_back(buildSaveGameFile(SaveGamePayloadSpec{}));
    return withDamage(seeds);
}

void writeSaveGameSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "save_game", saveGameSeedCorpus());
}

} // namespace testsupport
