// The claim: the fish records and scores itself once the angler has landed it:
// the catch statistics, the trophy record of its class, then reputation on the
// lake or, in tournaments, the live well.

#include <cstdio>
#include <cstring>

#include "angler/Angler.h"
#include "core/strutil.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/fish_ai_local.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "platform/wiicont.h"
#include "sdk/os.h"
#include "ui/overlay.h"

namespace {

constexpr float kMessageScale = 0.5f;
constexpr unsigned int kWhite = 0xFFFFFFFFu;

// Species with a catch counter of their own: the eel (12) has none, since the
// next counter is the first species' legendary one.
constexpr int kCountedSpecies = 12;
constexpr int kLegendaryCounterBase = 12;

// Base points by score tier.
constexpr int kTierPoints[] = {10, 20, 40};

// What a body size class is worth: points, reputation, the statistic it counts in.
struct SClaimScore {
    int points;
    int reputation;
};
constexpr SClaimScore kSizeScores[] = {{25, 4}, {50, 10}, {100, 20}, {200, 50}};

// The angler's wrong-species dialog cue (an index of CAngler::kDialogCues) by
// species; -1 for the Sunfish and the eel, who have none.
constexpr int kWrongSpeciesCue[kFishSpeciesCount] = {
    8,  // Black Crappie  "dialog_243"
    10, // Catfish        "dialog_245"
    0,  // Large Mouth    "dialog_235"
    5,  // Musky          "dialog_240"
    4,  // Northern Pike  "dialog_239"
    1,  // Small Mouth    "dialog_236"
    3,  // Spotted Bass   "dialog_238"
    2,  // Striped Bass   "dialog_237"
    -1, // Sunfish
    6,  // Walleye        "dialog_241"
    9,  // White Crappie  "dialog_244"
    7,  // Trout          "dialog_242"
    -1, // American Eel
};

// Copies a name into a fixed field, cut to the field's size less one.
template <size_t N>
void copyName(char (&field)[N], const char* name) {
    std::memset(field, 0, N);
    if (name) std::memcpy(field, name, strnlen(name, N - 1));
}

bool isTournament(int mode) {
    return mode == eGameModeTournament || mode == eGameModeInvitational;
}

} // namespace

void CFish::displayClaimInformation() {
    if (claimShown) return;
    callEventCommandPassingThis(claimEvent);
    claimShown = true;
    if (!legendary) return;
    char text[128];
    std::snprintf(text, sizeof text, "Congratulations! You caught the Legendary %s!", getSpeciesName());
    gGame->displayMessage(text, 3.0f, eMessageSlotCustom2, 320, 130, eTextAlignCenter, false, kWhite, nullptr,
                          kMessageScale);
}

void CFish::onClaim(CActor* angler, bool recordOnly) {
    LeaveFight();
    displayClaimInformation();
    gForceFeedback->kill();

    // Catch statistics.
    const int species = attributes.species;
    const bool counted = species >= 0 && species < kCountedSpecies;
    const int counter = legendary ? species + kLegendaryCounterBase : species;
    if (counted) gStats->AddIntStat(counter, 1);
    gStats->AddKill(counter);

    // Points and reputation by body size class.
    float points = scoreTier >= 0 && scoreTier <= 2 ? static_cast<float>(kTierPoints[scoreTier]) : 0.0f;
    int reputation = 0;
    if (bodySize >= eBodySizeSmall && bodySize <= eBodySizeLegendary) {
        const SClaimScore& score = kSizeScores[bodySize - eBodySizeSmall];
        points += static_cast<float>(score.points);
        reputation = score.reputation;
        if (bodySize == eBodySizeLegendary) {
            gStats->AddIntStat(CStatistics::kLegendaryCaught, 1);
            if (counted) gStats->AddIntStat(species + kLegendaryCounterBase, 1);
        } else {
            gStats->AddIntStat(CStatistics::kFishCaught, 1);
        }
    }

    // The trophy record of the fish's class; a full list takes no new class.
    const bool legendaryCatch = bodySize == eBodySizeLegendary;
    AnimalTrophyList& trophies = gPlayerProfile->trophies;
    const char* className = getClassName();
    if (TrophyData* record = trophies.getTrophyData(className)) {
        if (legendaryCatch) {
            record->legendaryCaught = 1;
            record->legendaryLevel = gGame->getLevelIndex();
        } else if (weight > record->heaviest.weight) {
            record->bodySize = bodySize;
            record->heaviest = attributes;
            record->level = gGame->getLevelIndex();
        }
    } else if (trophies.count < AnimalTrophyList::kMaxEntries) {
        // The slot may hold an earlier record's levels: a new record starts clean.
        TrophyData& added = trophies.entries[trophies.count++];
        added = TrophyData();
        copyName(added.className, className);
        if (legendaryCatch) {
            added.legendaryCaught = 1;
            added.legendaryLevel = gGame->getLevelIndex();
        } else {
            added.bodySize = bodySize;
            added.level = gGame->getLevelIndex();
        }
        added.heaviest = attributes;
    }

    const int whole = static_cast<int>(points);
    const char* outcome = "record only";
    char reputationText[32];
    if (recordOnly) {
        // Counted, but a tournament fight won after the time is up scores nothing.
    } else if (!isTournament(gGame->getGameMode())) {
        gPlayerProfile->reputation.addReputation(gGameBase->levelName, reputation, points);
        std::snprintf(reputationText, sizeof reputationText, "reputation %d", reputation);
        outcome = reputationText;
    } else if (!gOverlay->root.tournamentWell.isAllowed(className)) {
        char text[128];
        std::snprintf(text, sizeof text, "That %s won't help me win the tournament!", getSpeciesName());
        gGame->displayMessage(text, 4.0f, eMessageSlotCenter, -1, -1, eTextAlignCenter, false, kWhite,
                              nullptr, kMessageScale);
        CAngler* hero = fishai::heroAngler();
        const int cue = species >= 0 && species < kFishSpeciesCount ? kWrongSpeciesCue[species] : -1;
        if (hero && cue >= 0)
            hero->sounds[1 + cue].start(hero->pos.get(), nullptr, CAngler::kDialogCues[cue], 0, 0);
        outcome = "not eligible";
    } else {
        TournamentWell::TournamentWellEntry entry;
        entry.points = whole;
        copyName(entry.className, className);
        copyName(entry.displayName, getSpeciesName());
        entry.bodySize = bodySize;
        entry.weight = weight;
        entry.species = species;
        const bool kept = gOverlay->root.tournamentWell.addFish(entry) != 0;
        gGame->displayMessage(
            kept ? "Your fish has been added to the live well." : "You have larger fish in the live well.",
            5.0f, eMessageSlotCustom, -1, 0, eTextAlignCenter, false, kWhite, nullptr, kMessageScale);
        outcome = kept ? "live well accepted" : "live well refused";
    }
    OSReport("Claimed %s: %.2f lbs, size class %d, %d points, %s\n", getSpeciesName(),
             static_cast<double>(weight), static_cast<int>(bodySize), whole, outcome);
}
