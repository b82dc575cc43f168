// The career's script functions: tournaments, standings, unlocks, the
// opponents' time penalty and reputation.

#include "game/tolvane.h"

#include "angler/Angler.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "frontend/CMS_BLevelSelect.h"
#include "game/TourneyAI.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/reputation.h"
#include "sdk/os.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"

#include <cstring>

namespace {

// The lodge shows five lakes; the standings move it on to the next.
constexpr int kLodgeLakes = 5;
constexpr float kBoatRaceMiniMapShow = 0.5f;

} // namespace

// The allowed list is replaced, not added to: it is emptied before the null test, so a null list
// leaves no classes from an earlier tournament behind.
void beginTournament(const Array<FastString>* allowableFishClasses) {
    Array<DynamicString>& allowed = gOverlay->root.tournamentWell.allowedClasses;
    allowed.empty();
    if (!allowableFishClasses) return;
    // A name whose c_str() is null goes in as an empty string, so the new list has one entry for
    // each name given.
    for (const FastString& name : *allowableFishClasses)
        allowed.add(DynamicString(name.c_str() ? name.c_str() : ""));
}

// Leaves without paying when the first hero is no angler, or when the level's script has no reward
// function that can be set up. In both cases retryOffered keeps its earlier value.
void endTournament() {
    if (!CEntity::cast(gHeroList[0], CAngler::registryEntry.hash)) return;
    CEventCommand reward("int GetTournamentCashReward(int PlayerPlacing)", 8);
    reward.setData("GetTournamentCashReward");
    FastString error;
    if (!reward.setup(error)) return;
    const int32_t rank = CTourneyAI::getInstance()->getPlayerRank();
    // Set before the script is called, so a call that fails still leaves the offer noted. Place 1
    // gives false, place 2 gives true.
    gGame->retryOffered = rank > 1;
    // The call's eight bytes are the int result at offset 0 and PlayerPlacing at offset 4, which
    // is why the rank is copied to block + 4 and the cash read from the start. The block's size
    // must match the 8 given to the command above.
    alignas(4) uint8_t block[8] = {};
    std::memcpy(block + 4, &rank, 4);
    if (!reward.call(block, 8, nullptr)) return;
    int32_t cash;
    std::memcpy(&cash, block, 4);
    // A reward of zero or less changes nothing in the profile, but the trace below still reports
    // it.
    if (cash > 0) gPlayerProfile->AddCash(static_cast<float>(cash));
    // The host's trace of the career, as the angler traces its steps.
    OSReport("Tournament over: place %d, reward $%d\n", rank, cash);
}

// Shows the scores as they stand and does not finalize them; that is the separate calcStandings
// script call. Each call also advances the lodge's lake, so showing the standings twice moves it
// on by two.
void displayStandings() {
    DynamicString text;
    const TournamentScores& scores = CTourneyAI::getInstance()->getTournamentScores();
    scores.GetStandings(&text);
    // The host's trace: one line a standing, best first, in fixed columns.
    for (int i = scores.count() - 1; i >= 0; --i) {
        // The scores are held worst first, so the loop runs down from the end: with three
        // standings, i = 2 is printed as "Standing 1 of 3" and i = 0 as "Standing 3 of 3".
        const TournamentStanding& e = scores.get(i);
        const char* name = e.name[0] ? e.name : "(no name)";
        OSReport("Standing %d of %d: %-*s %4d points%s\n", scores.count() - i, scores.count(),
                 TournamentStanding::kNameSize - 1, name, e.points, e.human ? ", the player" : "");
    }
    gInGameDialog->enableDialog(InGameDialog::kText, nullptr, "Standings", text.c_str(), nullptr, nullptr,
                                true, false, false);
    // Wraps after the last lake: index 3 becomes 4, and 4 becomes (4 + 1) % 5 = 0.
    g_orvanta_selected_level_index = (g_orvanta_selected_level_index + 1) % kLodgeLakes;
}

// --- the script functions ---------------------------------------------------------------------

namespace {

void TolvaneGlobals_setupBoatRace_proxy(void*) {
    gOverlay->root.miniMapBoatRace.activate(kBoatRaceMiniMapShow);
}

// The list reaches beginTournament as a pointer, so a null reference from the script is taken
// there as "no classes".
void TolvaneGlobals_beginTournament_proxy(void* block) {
    VeskaArgs args(block);
    beginTournament(args.getReference<Array<FastString>>());
}

void TolvaneGlobals_endTournament_proxy(void*) {
    endTournament();
}

void TolvaneGlobals_calcStandings_proxy(void*) {
    CTourneyAI::getInstance()->finalizeStandings();
}

void TolvaneGlobals_displayStandings_proxy(void*) {
    displayStandings();
}

// A script function's result is written into the call's own block, at the place args.result()
// gives, since the proxy itself returns void.
void TolvaneGlobals_getStandingsResult_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setInt(args.result(), CTourneyAI::getInstance()->getTournamentScores().getStandingsRank());
}

void TolvaneGlobals_resetStandings_proxy(void*) {
    CTourneyAI::getInstance()->getTournamentScores().Reset();
}

// One body serves the four lock and unlock functions. The function to call is a template argument
// because the export table takes plain void (*)(void*) pointers, which leave no room for another
// parameter.
template <void (*unlock)(int)>
void TolvaneGlobals_unlock_proxy(void* block) {
    VeskaArgs args(block);
    unlock(args.getInt());
}

void TolvaneGlobals_setPenaltySeconds_proxy(void* block) {
    VeskaArgs args(block);
    CTourneyAI::getInstance()->penaltySeconds = args.getInt();
}

void TolvaneGlobals_influencePlayerReputationBy_proxy(void* block) {
    VeskaArgs args(block);
    influencePlayerReputationBy(args.getInt());
}

void TolvaneGlobals_getPlayerReputation_proxy(void* block) {
    VeskaArgs args(block);
    VeskaArgs::setInt(args.result(), getPlayerReputation());
}

} // namespace

// Exports every function of the table with a null class, which makes them global to the scripts. A
// prototype and its proxy must agree: the proxy reads the arguments and writes the result that the
// prototype text declares.
void TolvaneGlobals::initClass() {
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kFunctions[] = {
        {"void setupBoatRace()", TolvaneGlobals_setupBoatRace_proxy},
        {"void beginTournament(@StringList allowableFishClasses)", TolvaneGlobals_beginTournament_proxy},
        {"void endTournament()", TolvaneGlobals_endTournament_proxy},
        {"void calcStandings()", TolvaneGlobals_calcStandings_proxy},
        {"void displayStandings()", TolvaneGlobals_displayStandings_proxy},
        {"int getStandingsResult()", TolvaneGlobals_getStandingsResult_proxy},
        {"void resetStandings()", TolvaneGlobals_resetStandings_proxy},
        {"void unlockLevel(int levelindex)", TolvaneGlobals_unlock_proxy<unlockLevel>},
        {"void unlockTournament(int levelindex)", TolvaneGlobals_unlock_proxy<unlockTournament>},
        {"void unlockInvitational(int levelindex)", TolvaneGlobals_unlock_proxy<unlockInvitational>},
        {"void lockInvitational(int levelindex)", TolvaneGlobals_unlock_proxy<lockInvitational>},
        {"void setPenaltySeconds(int nSeconds)", TolvaneGlobals_setPenaltySeconds_proxy},
        {"void influencePlayerReputationBy(int amount)", TolvaneGlobals_influencePlayerReputationBy_proxy},
        {"int getPlayerReputation()", TolvaneGlobals_getPlayerReputation_proxy},
    };
    for (const auto& f : kFunctions) VeskaVirtualMachine::exportNativeFunction(nullptr, f.prototype, f.proxy);
}
