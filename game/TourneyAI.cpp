// Tournament opponents and standings.

#include "game/TourneyAI.h"

#include "core/mathutil.h"
#include "core/qestring.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "game/savegame.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "platform/gcrun.h"
#include "ui/overlay.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The computer anglers' first names; invitationals always bring the same three.
const char* const kNpcNames[CTourneyAI::kNpcNameCount] = {"Bo",   "Clem",    "Dale", "Earl",  "Gus",
                                                          "Hank", "Jody",    "Luke", "Merle", "Otis",
                                                          "Ray",  "Skeeter", "Tuck", "Vern",  "Wade"};
// Runs the computer anglers against the player and keeps a points table across tournaments. While
// fishing is allowed, update gives each opponent timed chances of a catch, whose weight comes from
// the level's own fish spawners; outside fishing it turns penalty seconds into lost pounds. Each
// change of a score is followed by sort, which keeps the players best first and finds the human's
// slot again. At the end finalizeStandings turns that order into points in the table, which is
// kept lowest first and can be packed into the profile image.
constexpr int kInvitationalNPCIndices[CTourneyAI::kOpponents] = {0, 2, 5};

} // namespace

// --- the standings -----------------------------------------------------------------------

namespace {

// The standings text's name column: names with narrow letters or spaces take
// less room, and a few of the opponents' names have corrections of their own.
struct SNameWidthCorrection {
    const char* name;
    int correction;
};
constexpr SNameWidthCorrection kNameWidthCorrections[] = {
    {"Wade", -5}, {"Merle", -2}, {"Bo", -1}, {"Jody", -1}, {"Ray", -1}, {"Clem", 2},
};
constexpr int kNameWidths[13] = {30, 30, 28, 26, 25, 24, 23, 22, 20, 19, 17, 16, 15};
constexpr int kLongestWidthRuleName = 12;

// Pieces of the name between "i", "I" and spaces, past the first.
int extraNamePieces(const char* name) {
    int pieces = 0;
    bool inPiece = false;
    for (const char* c = name; *c; ++c) {
        const bool cut = *c == 'i' || *c == 'I' || *c == ' ';
        if (!cut && !inPiece) ++pieces;
        inPiece = !cut;
    }
    return pieces > 1 ? pieces - 1 : 0;
}

// "Otis" has 4 letters, so 25, less 1 for its extra piece: 24. "Wade" gets 25 - 5 = 20.
int nameColumnWidth(const char* name) {
    const int length = static_cast<int>(std::strlen(name));
    // A name past the rule's longest takes that width and is cut to it.
    int width = kNameWidths[length < kLongestWidthRuleName ? length : kLongestWidthRuleName];
    if (length < kLongestWidthRuleName) width -= extraNamePieces(name);
    for (const SNameWidthCorrection& c : kNameWidthCorrections) {
        // Only the beginning is compared, so a player called "Bobby" gets the correction for "Bo"
        // as well.
        if (std::strncmp(name, c.name, std::strlen(c.name)) == 0) {
            width += c.correction;
            break;
        }
    }
    return width > 0 ? width : 0;
}

} // namespace

int TournamentScores::sortTournamentEntry(const TournamentStanding* a, const TournamentStanding* b) {
    return a->points < b->points ? -1 : a->points > b->points ? 1 : 0;
}

void TournamentScores::sort() {
    // Insertion keeps equal points in the order they were added.
    for (int i = 1; i < entries.count; ++i) {
        // A copy is needed because the shifting below overwrites slot i.
        const TournamentStanding moving = entries[i];
        int j = i;
        for (; j > 0 && sortTournamentEntry(&entries[j - 1], &moving) > 0; --j) entries[j] = entries[j - 1];
        entries[j] = moving;
    }
}

// Points add up under the same name: a first and a second place give 10 + 7 = 17. The human flag
// is part of the match, so a player who shares an opponent's name keeps a separate row.
void TournamentScores::AddEntry(const char* name, int points, bool human) {
    if (!name) name = "";
    for (TournamentStanding& e : entries) {
        if ((e.human != 0) == human && std::strncmp(e.name, name, TournamentStanding::kNameSize) == 0) {
            e.points += points;
            sort();
            return;
        }
    }
    TournamentStanding entry;
    entry.human = human ? 1 : 0;
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.points = points;
    entries.add(entry);
    sort();
}

// The table runs lowest first, so in a table of kLoadedStandings rows the last index gives rank 1.
// Without a human row the result is the bottom rank.
int TournamentScores::getStandingsRank() const {
    for (int i = 0; i < entries.count; ++i)
        if (entries[i].human) return kLoadedStandings - i;
    return kLoadedStandings;
}

void TournamentScores::GetStandings(DynamicString* text) const {
    if (!text) return;
    DynamicString body;
    for (int i = 0; i < entries.count; ++i) {
        const TournamentStanding& e = entries[i];
        const int width = nameColumnWidth(e.name);
        char padded[64];
        // The width serves as both minimum and maximum, so short names are padded and long ones
        // cut. It never exceeds 32, which fits the buffer.
        std::snprintf(padded, sizeof padded, "%-*.*s", width, width, e.name);
        DynamicString line;
        line.printf("    %d       %s%d\n", entries.count - i, padded, e.points);
        // Each new line goes in front of the text so far, which puts the row with the most points,
        // last in the table, at the top.
        line += body.c_str();
        body = line;
    }
    *text = "Rank    Name               Points\n";
    *text += body.c_str();
}

void TournamentScores::SaveToProfile(uint8_t* profileImage) const {
    // Clearing the whole image first leaves zeros in the records that have no entry.
    std::memset(profileImage, 0, kImageSize);
    for (int i = 0; i < entries.count && i < kSavedStandings; ++i) {
        uint8_t* record = profileImage + i * static_cast<int>(sizeof(TournamentStanding));
        record[0] = entries[i].human;
        std::memcpy(record + 1, entries[i].name, TournamentStanding::kNameSize);
        // Points are stored big-endian whatever the machine, and LoadFromProfile reads them back
        // the same way.
        putBigS32(record + offsetof(TournamentStanding, points), entries[i].points);
    }
}

// Replaces the table with exactly kLoadedStandings rows; a zeroed record becomes a row with an
// empty name and no points. The order is taken from the image, without a sort.
void TournamentScores::LoadFromProfile(const uint8_t* profileImage) {
    entries.empty();
    for (int i = 0; i < kLoadedStandings; ++i) {
        const uint8_t* record = profileImage + i * static_cast<int>(sizeof(TournamentStanding));
        TournamentStanding entry;
        entry.human = record[0];
        std::memcpy(entry.name, record + 1, TournamentStanding::kNameSize);
        entry.name[TournamentStanding::kNameSize - 1] = 0; // a saved name may fill its field
        entry.points = getBigS32(record + offsetof(TournamentStanding, points));
        entries.add(entry);
    }
}

// --- one player ---------------------------------------------------------------------------

float CTourneyAI::STourneyPlayer::getScore() const {
    // The penalty comes off the total only here, so the catches stay intact and a large penalty
    // stops at zero.
    const float score = total - penalty;
    return score < 0.0f ? 0.0f : score;
}

void CTourneyAI::STourneyPlayer::addCatch(float weight) {
    // The new fish is added before the trim, so a full well briefly uses one slot past kWellSize.
    well[wellCount++] = weight;
    // Insertion from the end keeps the heaviest first.
    for (int i = wellCount - 1; i > 0 && well[i] > well[i - 1]; --i) {
        const float t = well[i];
        well[i] = well[i - 1];
        well[i - 1] = t;
    }
    // With the heaviest first, trimming the count drops the lightest, which may be the fish just
    // added.
    if (wellCount > kWellSize) wellCount = kWellSize;
    total = 0.0f;
    for (int i = 0; i < wellCount; ++i) total += well[i];
}

bool CTourneyAI::STourneyPlayer::update(int64_t time) {
    if (human || time < nextCheck) return false;
    CTourneyAI& ai = *getInstance();
    // An opponent with fewer than two fish skips the chance roll, and the weight draw repeats
    // until it finds an allowed spawner.
    const bool forced = wellCount < 2;
    const float r = static_cast<float>(inlineRand()) / 2147483648.0f;
    bool caught = false;
    if (forced || r < ai.getProbabilityOfAdvance()) {
        const float weight = ai.generateAICatchWeight(forced);
        if (weight > 0.0f) {
            addCatch(weight);
            caught = true;
        }
    }
    // Steps from the planned time, not from the current one, so a late call does not shift the
    // schedule; several missed checks are made up one per call.
    nextCheck += interval;
    return caught;
}

// --- the tournament -----------------------------------------------------------------------

CTourneyAI* CTourneyAI::getInstance() {
    static CTourneyAI instance;
    return &instance;
}

int64_t CTourneyAI::now() {
    const uint32_t raw = static_cast<uint32_t>(getTime());
    // The unsigned difference survives the wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10 adds
    // 32. The first call only records the starting point.
    if (clockStarted) clock += static_cast<int32_t>(raw - lastClock);
    clockStarted = true;
    lastClock = raw;
    return clock;
}

float CTourneyAI::getProbabilityOfAdvance() const {
    return gPlayerProfile->difficulty == eDifficultyOrvanta ? 0.85f : 0.75f;
}

float CTourneyAI::getScaleBoost() const {
    return gPlayerProfile->difficulty == eDifficultyOrvanta ? 0.25f : 0.15f;
}

float CTourneyAI::generateAICatchWeight(bool retry) {
    CActorGroup spawners;
    const int n = gGameBase ? gGameBase->findActorsByWildcard(&spawners, "FishSpawner*") : 0;
    // The class a spawner makes when the tournament counts it, else null.
    const auto allowedClass = [&](int i) -> const char* {
        const auto* spawner =
            static_cast<CFishSpawner*>(CEntity::cast(spawners.get(i), CFishSpawner::registryEntry.hash));
        if (!spawner || spawner->fishClass < 0 || spawner->fishClass >= kFishClassCount) return nullptr;
        const char* name = kFishClassEnum[spawner->fishClass];
        return gOverlay->root.tournamentWell.isAllowed(name) ? name : nullptr;
    };
    // A level without an allowed spawner would keep a forced draw going for ever.
    bool anyAllowed = false;
    for (int i = 0; i < n && !anyAllowed; ++i) anyAllowed = allowedClass(i) != nullptr;
    // Also covers a level with no spawners, where the draw below would have an empty range.
    if (!anyAllowed) return 0.0f;
    for (;;) {
        // Draws among all spawners, so an unforced check that lands on a disallowed class ends
        // without a catch.
        const int pick = iRand(0, n - 1);
        if (allowedClass(pick)) {
            const auto* spawner = static_cast<CFishSpawner*>(spawners.get(pick));
            float weight = 0.0f, length = 0.0f;
            // The scale boost is the lower bound of the random factor, so a higher boost removes
            // the bottom of the range.
            CFish::generateRandomWeightLength(static_cast<EFishSpecies>(spawner->fishClass),
                                              fRand(getScaleBoost(), 1.0f), weight, length);
            return weight;
        }
        if (!retry) return 0.0f;
    }
}

// The points in scores are left alone, so they carry over from one tournament to the next.
void CTourneyAI::reset() {
    createPlayers();
    paused = false;
    intervalsStarted = false;
    penaltySeconds = 0;
}

void CTourneyAI::createPlayers() {
    for (STourneyPlayer& p : players) p = STourneyPlayer();
    playerCount = 0;
    STourneyPlayer& human = players[playerCount++];
    std::snprintf(human.name, sizeof human.name, "%s", gPlayerProfile->name.c_str());
    human.human = 1;
    // Points into the players array, so it holds only until players change places; sort sets it
    // again.
    humanPlayer = &human;
    int chosen[kOpponents];
    for (int i = 0; i < kOpponents; ++i) {
        int pick = kInvitationalNPCIndices[i];
        if (gGame->getGameMode() != eGameModeInvitational) {
            // Three different names.
            for (bool repeated = true; repeated;) {
                pick = inlineRand() % kNpcNameCount;
                repeated = false;
                for (int j = 0; j < i; ++j) repeated = repeated || chosen[j] == pick;
            }
        }
        chosen[i] = pick;
        STourneyPlayer& opponent = players[playerCount++];
        std::snprintf(opponent.name, sizeof opponent.name, "%s", kNpcNames[pick]);
    }
    startIntervals();
}

void CTourneyAI::startIntervals() {
    const int64_t time = now();
    for (int i = 0; i < playerCount; ++i) {
        STourneyPlayer& p = players[i];
        if (p.human) continue;
        p.interval = kCheckInterval;
        // The random part spreads the opponents out so that they are not all checked at the same
        // moment.
        p.nextCheck = time + iRand(0, static_cast<int>(kCheckInterval)) + kFirstCheckDelay;
    }
}

void CTourneyAI::update() {
    if (paused) return;
    if (gGame->allowFishing()) {
        // createPlayers has already set the times, but they are drawn again at the first update
        // with fishing allowed, so waiting before that earns no checks.
        if (!intervalsStarted) {
            intervalsStarted = true;
            startIntervals();
        }
        const int64_t time = now();
        bool caught = false;
        // The update call stands left of the ||, so each player is still updated after an earlier
        // one has caught something.
        for (int i = 0; i < playerCount; ++i) caught = players[i].update(time) || caught;
        if (caught) sort();
        return;
    }
    if (!humanPlayer) return;
    // One pound for every started minute of penalty.
    const float penalty = std::ceil(static_cast<float>(penaltySeconds) / 60.0f);
    if (penalty != humanPlayer->penalty) {
        humanPlayer->penalty = penalty;
        sort();
    }
}

void CTourneyAI::pause() {
    if (paused) return;
    paused = true;
    pauseStart = now();
}

void CTourneyAI::unpause() {
    if (!paused) return;
    paused = false;
    const int64_t pausedFor = now() - pauseStart;
    // now() keeps running during a pause, so the checks move back by its length; otherwise they
    // would fall due at once.
    for (int i = 0; i < playerCount; ++i) players[i].nextCheck += pausedFor;
}

void CTourneyAI::addPlayerCatch(float weight) {
    if (!humanPlayer) return;
    humanPlayer->addCatch(weight);
    sort();
}

// Does not sort; the standings catch up at the next addPlayerCatch.
void CTourneyAI::resetPlayerWell() {
    if (!humanPlayer) return;
    humanPlayer->wellCount = 0;
    humanPlayer->total = 0.0f;
}

// Higher score goes first, then the larger single catch, and on a full tie the human moves ahead.
// Two equal opponents do not swap, which lets the passes come to an end.
void CTourneyAI::sort() {
    const auto movesUp = [](const STourneyPlayer& later, const STourneyPlayer& earlier) {
        if (later.getScore() != earlier.getScore()) return later.getScore() > earlier.getScore();
        if (later.getLargestCatch() != earlier.getLargestCatch())
            return later.getLargestCatch() > earlier.getLargestCatch();
        return later.human != 0;
    };
    for (bool moved = true; moved;) {
        moved = false;
        for (int i = 0; i + 1 < playerCount; ++i) {
            if (!movesUp(players[i + 1], players[i])) continue;
            const STourneyPlayer t = players[i];
            players[i] = players[i + 1];
            players[i + 1] = t;
            moved = true;
        }
    }
    // The swaps copy whole players between slots, so the old pointer may now name an opponent.
    humanPlayer = nullptr;
    for (int i = 0; i < playerCount; ++i)
        if (players[i].human) humanPlayer = &players[i];
}

// Relies on players being sorted best first. Each call adds points again, so it belongs once at
// the end of a tournament.
void CTourneyAI::finalizeStandings() {
    static constexpr int kStandingsPoints[kMaxPlayers] = {10, 7, 5, 0};
    for (int i = 0; i < playerCount; ++i)
        scores.AddEntry(players[i].name, kStandingsPoints[i], players[i].human != 0);
}

// Rank 1 is the leader, because the array is kept best first; -1 means there is no human player
// yet.
int CTourneyAI::getPlayerRank() const {
    for (int i = 0; i < playerCount; ++i)
        if (players[i].human) return i + 1;
    return -1;
}

// The outputs are left untouched when the index is out of range.
bool CTourneyAI::getPlayerInfo(int i, const char*& name, float& score, bool& human) const {
    if (i < 0 || i >= playerCount) return false;
    name = players[i].name;
    score = players[i].getScore();
    human = players[i].human != 0;
    return true;
}
