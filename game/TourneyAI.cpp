// Tournament opponents and standings.

#include "game/TourneyAI.h"

#include "core/mathutil.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "platform/gcrun.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The computer anglers' first names; invitationals always bring the same three.
const char* const kNpcNames[CTourneyAI::kNpcNameCount] = {"Bo",   "Clem",    "Dale", "Earl",  "Gus",
                                                          "Hank", "Jody",    "Luke", "Merle", "Otis",
                                                          "Ray",  "Skeeter", "Tuck", "Vern",  "Wade"};
constexpr int kInvitationalNPCIndices[CTourneyAI::kOpponents] = {0, 2, 5};

} // namespace

void TournamentScores::SaveToProfile(uint8_t* profileImage) const {
    std::memcpy(profileImage, standings, kImageSize);
}

void TournamentScores::LoadFromProfile(const uint8_t* profileImage) {
    std::memcpy(standings, profileImage, kImageSize);
}

void TournamentScores::Reset() {
    std::memset(standings, 0, sizeof standings);
}

// --- one player ---------------------------------------------------------------------------

float CTourneyAI::STourneyPlayer::getScore() const {
    const float score = total - penalty;
    return score < 0.0f ? 0.0f : score;
}

void CTourneyAI::STourneyPlayer::addCatch(float weight) {
    well[wellCount++] = weight;
    // Insertion from the end keeps the heaviest first.
    for (int i = wellCount - 1; i > 0 && well[i] > well[i - 1]; --i) {
        const float t = well[i];
        well[i] = well[i - 1];
        well[i - 1] = t;
    }
    if (wellCount > kWellSize) wellCount = kWellSize;
    total = 0.0f;
    for (int i = 0; i < wellCount; ++i) total += well[i];
}

bool CTourneyAI::STourneyPlayer::update(int64_t time) {
    if (human || time < nextCheck) return false;
    CTourneyAI& ai = *getInstance();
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

// The opponents catch what the level's fish spawners hold. No fish species
// exists yet, so there is nothing to draw: no catch, and no second draw (it
// could never succeed).
float CTourneyAI::generateAICatchWeight(bool) {
    return 0.0f;
}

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
        p.nextCheck = time + iRand(0, static_cast<int>(kCheckInterval)) + kFirstCheckDelay;
    }
}

void CTourneyAI::update() {
    if (paused) return;
    if (gGame->allowFishing()) {
        if (!intervalsStarted) {
            intervalsStarted = true;
            startIntervals();
        }
        const int64_t time = now();
        bool caught = false;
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
    for (int i = 0; i < playerCount; ++i) players[i].nextCheck += pausedFor;
}

void CTourneyAI::addPlayerCatch(float weight) {
    if (!humanPlayer) return;
    humanPlayer->addCatch(weight);
    sort();
}

void CTourneyAI::resetPlayerWell() {
    if (!humanPlayer) return;
    humanPlayer->wellCount = 0;
    humanPlayer->total = 0.0f;
}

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
    humanPlayer = nullptr;
    for (int i = 0; i < playerCount; ++i)
        if (players[i].human) humanPlayer = &players[i];
}

int CTourneyAI::getPlayerRank() const {
    for (int i = 0; i < playerCount; ++i)
        if (players[i].human) return i + 1;
    return -1;
}

bool CTourneyAI::getPlayerInfo(int i, const char*& name, float& score, bool& human) const {
    if (i < 0 || i >= playerCount) return false;
    name = players[i].name;
    score = players[i].getScore();
    human = players[i].human != 0;
    return true;
}
