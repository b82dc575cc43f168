// The boat race match.

#include "game/BoatRace.h"

#include "angler/Angler.h"
#include "angler/boat.h"
#include "core/qestring.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "game/CStatistics.h"
#include "game/game.h"

#include <algorithm>
#include <iterator>
#include <cstdio>

// Runs a boat race in which players take turns on the same level and the lowest time ranks first.
// The script drives it through the proxies at the end: it sets the number of players, records each
// result and moves to the next player, which reloads the level or shows the final times. After the
// final times, or when a turn is terminated, Retry asks whether to go again and ReturnToMenu acts
// on the answer. Those two are static callbacks, so the match is reached through gBoatRace and
// m_bRetry tells them which case they are in.
BoatRace global_boat_race;
BoatRace* gBoatRace = &global_boat_race;
bool BoatRace::m_bRetry = false;

namespace {
// The script's view of the match.
Ptr32<BoatRace> gBoatRaceScript;
} // namespace

void BoatRace::start(const char* level) {
    startOn(level);
    restart();
}

// The number of players is left alone, so a match replayed after the final times keeps it.
void BoatRace::restart() {
    active = true;
    currentPlayer = 0;
    scoresShown = false;
    std::fill(std::begin(playerTimes), std::end(playerTimes), 0);
    std::fill(std::begin(playerWon), std::end(playerWon), false);
    scores.empty();
    lastScore = BoatRaceScore();
}

// Returns 1 in either case; when no race is active, the script's call changes nothing.
int BoatRace::Initialize(int players) {
    if (!active) return 1;
    currentPlayer = 0;
    numPlayers = clampPlayers(players);
    scoresShown = false;
    scores.empty();
    return 1;
}

// The won flag is read from playerWon, so setPlayerWon has to be called before this for a win to
// be recorded with the time.
void BoatRace::SaveScores(int time) {
    lastScore.player = currentPlayer;
    lastScore.time = time;
    // playerSlot() is tested first, so playerWon is not indexed when it fails.
    lastScore.won = playerSlot() && playerWon[currentPlayer];
    scores.add(lastScore);
    if (playerSlot()) playerTimes[currentPlayer] = time;
    gStats->AddMinFloatStat(CStatistics::kBoatRaceTime, static_cast<float>(time));
}

// Also looks up the first hero again and stores it in gPlayerAngler, which becomes null if the
// cast fails. Drifter collision is switched off on that angler's boat for a loss as well as a win.
void BoatRace::setPlayerWon(bool won) {
    if (playerSlot()) playerWon[currentPlayer] = won;
    gPlayerAngler = static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    if (gPlayerAngler && gPlayerAngler->boat) gPlayerAngler->boat->disableDrifterCollision();
}

// Negative when a is faster, so the shortest time sorts first.
int BoatRace::aiRacingScoreSort(const BoatRaceScore* a, const BoatRaceScore* b) {
    return a->time - b->time;
}

// The script's argument is ignored; the turn advances from currentPlayer. With two players, the
// first call moves to index 1 and reloads, and the second reaches 2 and shows the times.
void BoatRace::NextPlayer(int) {
    ++currentPlayer;
    if (currentPlayer < numPlayers) {
        reloadLevel();
        return;
    }
    if (scoresShown) return;
    DynamicString text(numPlayers == 1 ? "Final Time\n\n" : "Final Times\n\n");
    // Equal times stay in the order they were raced.
    std::stable_sort(scores.begin(), scores.end(), [](const BoatRaceScore& a, const BoatRaceScore& b) {
        return aiRacingScoreSort(&a, &b) < 0;
    });
    for (const BoatRaceScore& s : scores) {
        char line[96];
        // Players are numbered from 1 on screen. Time is in seconds, shown as minutes and two
        // digits: 125 gives 2, then 5 / 10 = 0, then 5, so "2:05".
        std::snprintf(line, sizeof line, "Player %d      %d:%d%d\n", s.player + 1, s.time / 60,
                      s.time % 60 / 10, s.time % 10);
        text += line;
    }
    showFinalScores(text, Retry);
}

void BoatRace::terminateBoatRace() {
    // Set before asking, so that a yes replays this turn and keeps the times already saved.
    m_bRetry = true;
    Retry();
}

void BoatRace::Retry() {
    askRetry(ReturnToMenu);
}

void BoatRace::ReturnToMenu() {
    BoatRace& race = *gBoatRace;
    // m_bRetry is read before it is cleared. Both answers clear it, so a terminated turn does not
    // affect the question after the final times.
    if (answeredYes()) {
        // A retried turn keeps the match; after the final times it starts again.
        if (!m_bRetry) race.restart();
        m_bRetry = false;
        race.reloadLevel();
    } else {
        m_bRetry = false;
        returnToMainMenu();
    }
}

// --- the script class ------------------------------------------------------------------------

namespace {

// Takes the object from the arguments and reports a script exception if it is null. The proxies
// still test the returned pointer before using it.
BoatRace* race(VeskaArgs& args, const char* method) {
    BoatRace* r = args.object<BoatRace>();
    if (!r) veskaNullObjectException("BoatRace", method);
    return r;
}

// As in the other proxies that return a value, the result slot is taken first, then the object,
// then the parameters. The parameter is read even for a null object, and the result is then left
// unwritten.
void BoatRace_Initialize_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    BoatRace* r = race(args, "Initialize");
    const int players = args.getInt();
    if (r) VeskaArgs::setInt(result, r->Initialize(players));
}

void BoatRace_SaveScores_proxy(void* block) {
    VeskaArgs args(block);
    BoatRace* r = race(args, "SaveScores");
    const int time = args.getInt();
    if (r) r->SaveScores(time);
}

void BoatRace_DisplayScores_proxy(void* block) {
    VeskaArgs args(block);
    race(args, "DisplayScores");
}

void BoatRace_NextPlayer_proxy(void* block) {
    VeskaArgs args(block);
    BoatRace* r = race(args, "NextPlayer");
    const int player = args.getInt();
    if (r) r->NextPlayer(player);
}

void BoatRace_GetCurrentPlayer_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    if (BoatRace* r = race(args, "GetCurrentPlayer")) VeskaArgs::setInt(result, r->currentPlayer);
}

void BoatRace_GetNumberOfPlayer_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    if (BoatRace* r = race(args, "GetNumberOfPlayer")) VeskaArgs::setInt(result, r->numPlayers);
}

void BoatRace_setPlayerWon_proxy(void* block) {
    VeskaArgs args(block);
    BoatRace* r = race(args, "setPlayerWon");
    const bool won = args.getBool();
    if (r) r->setPlayerWon(won);
}

void BoatRace_terminateBoatRace_proxy(void* block) {
    VeskaArgs args(block);
    if (BoatRace* r = race(args, "terminateBoatRace")) r->terminateBoatRace();
}

} // namespace

void BoatRace::initClass() {
    VeskaVirtualMachine::exportClass("BoatRace", nullptr, -1);
    // The script is given the address of this Ptr32, not of gBoatRace, so pointing gBoatRace at
    // another object later would not change what the script sees.
    gBoatRaceScript = gBoatRace;
    VeskaVirtualMachine::exportGlobalVariable("@BoatRace gBoatRace", &gBoatRaceScript, nullptr, nullptr);
    initClass_IMPL();
}

// Each prototype is paired with the proxy that unpacks its arguments, so a changed parameter list
// needs the same change in the proxy's reads.
void BoatRace::initClass_IMPL() {
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kFunctions[] = {
        {"int Initialize(int numPlayers)", BoatRace_Initialize_proxy},
        {"void SaveScores(int score)", BoatRace_SaveScores_proxy},
        {"void DisplayScores(int player)", BoatRace_DisplayScores_proxy},
        {"void NextPlayer(int player)", BoatRace_NextPlayer_proxy},
        {"int GetCurrentPlayer(int player)", BoatRace_GetCurrentPlayer_proxy},
        {"int GetNumberOfPlayer()", BoatRace_GetNumberOfPlayer_proxy},
        {"void setPlayerWon(bool bWon)", BoatRace_setPlayerWon_proxy},
        {"void terminateBoatRace()", BoatRace_terminateBoatRace_proxy},
    };
    for (const auto& f : kFunctions)
        VeskaVirtualMachine::exportNativeFunction("BoatRace", f.prototype, f.proxy);
}
