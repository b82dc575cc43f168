// The tournament's live well.

#include "game/TournamentWell.h"

#include <algorithm>

#include "core/strutil.h"
#include "game/CStatistics.h"
#include "game/TourneyAI.h"
#include "ui/overlay.h"

namespace {
// Keeps the player's heaviest fish in fixed slots and passes each change on. A kept fish fills a
// free slot or pushes out the lightest, then the HUD window is told and the angler's weights are
// fed afresh to the tournament ranking. A fish let go, new or old, goes through the released
// statistic.
constexpr int kFishReleasedStat = 33;
} // namespace

int TournamentWell::addFish(const TournamentWellEntry& entry) {
    using EAnimation = HUDTournamentWellDisplayWindow::EAnimationState;
    EAnimation shown = HUDTournamentWellDisplayWindow::eAnimationShow;
    if (count < kMaxFish) {
        entries[count++] = entry;
    } else {
        int lightest = 0;
        for (int i = 1; i < kMaxFish; ++i)
            if (entries[i].weight < entries[lightest].weight) lightest = i;
        // Equal weight is not enough: with 2.0 the lightest, another 2.0 is released and the slots
        // stay unchanged.
        if (!(entry.weight > entries[lightest].weight)) {
            discardFish(-1);
            return 0;
        }
        // Must come before the overwrite, since it copies the outgoing fish into replaced.
        discardFish(lightest);
        entries[lightest] = entry;
        shown = HUDTournamentWellDisplayWindow::eAnimationReplace;
    }
    // The HUD's window shows the change (when this is the overlay's well).
    if (gOverlay && &gOverlay->root.tournamentWell == this) {
        HUDTournamentWellDisplayWindow& window = gOverlay->root.tournamentWellDisplayWindow;
        window.setDesiredAnimationState(shown);
        window.activate(0.0f);
    }
    CTourneyAI* ai = CTourneyAI::getInstance();
    // addPlayerCatch only adds, so without emptying first the fish already there would count
    // twice.
    ai->resetPlayerWell();
    for (int i = 0; i < count; ++i) ai->addPlayerCatch(entries[i].weight);
    return 1;
}

void TournamentWell::discardFish(int i) {
    gStats->AddIntStat(kFishReleasedStat, 1);
    if (i < 0 || i >= count) return;
    replaced = entries[i];
    replacedIndex = i;
}

void TournamentWell::sortWell() {
    std::stable_sort(
        entries, entries + count,
        [](const TournamentWellEntry& a, const TournamentWellEntry& b) { return a.weight < b.weight; });
}

void TournamentWell::reset() {
    for (TournamentWellEntry& e : entries) e = TournamentWellEntry{};
    count = 0;
    replaced = TournamentWellEntry{};
    replacedIndex = -1;
    allowedClasses.empty();
}

bool TournamentWell::isAllowed(const char* className) const {
    for (int i = 0; i < allowedClasses.count; ++i)
        if (__qel_stricmp(allowedClasses[i].c_str(), className) == 0) return true;
    return false;
}
