// Writers of the sample disc's playable levels beyond its road: a contest card's
// boat race and casting contest on the test lake, and the career's lake and
// invitational that the level list names. Each level comes with its script
// program (".veska" text), written here instruction by instruction, so that a
// contest plays from its start to its final scores.
#pragma once

#include "tools/formats/level_writers.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The two kinds of contest a card of the Challenges station offers.
enum class EContestKind { eBoatRace, eCastingContest };

// A contest's kind by its level's name: "RACE" names a boat race, anything
// else a casting contest.
EContestKind contestKindOf(const std::string& levelFile);

// A boat race on the test lake: the hero boards the boat at the start and
// drives it west across the lake, through the finish gate, a trigger across
// the basin 80 feet ahead of the boat.
LevelText sampleRaceContestLevel();
// A casting contest on the test lake: the hero stands on the shore at the
// water's edge, facing the basin, with the rod in hand.
LevelText sampleCastingContestLevel();

// The number of casts a player's turn of the casting contest has, and the cast
// distances (feet) from which a cast scores more: under the first, 5 points;
// then 10, 15, 20, 30, 45 and, from the last, 60. The bands fit the hero's
// place on the shore: the Nunchuk's stick moves the target out from 15 feet to
// 111, short of the basin's far bank 126 feet off, and a good cast (one that
// lands on its target) at the farthest lands 103 feet out, at the nearest 8.
inline constexpr int kCastingContestCasts = 3;
inline constexpr int kCastingContestBands[] = {25, 40, 55, 70, 85, 100};
inline constexpr int kCastingContestPoints[] = {5, 10, 15, 20, 30, 45, 60};
// The boat race's timer runs at the game's frame rate.
inline constexpr int kRaceFramesPerSecond = 30;

// The script program of a contest level named `program` (the level's file
// name without ".lvl"). Each starts the hot-seat match on its first player's
// turn (a later turn reloads the level and keeps the match). A boat race's
// shows the race's map and counts the frames; the finish gate's event saves
// the turn's time in whole seconds (the player won) and passes to the next
// player, whose turn reloads the level, or, after the last, to the final
// times. A casting contest's starts the casting challenge, scores each landed
// cast by its distance (the score's effect shown over the lure) and, after
// the turn's casts, saves the turn's points and passes to the next player
// (each turn lets the hero cast again, since the last one's end stopped it).
std::string contestProgram(const std::string& program, EContestKind kind);

// The career's free-fishing level of the test lake ("TESTLAKE.lvl"): the hero
// on the dock with the boat, the bass and the walleye's spawner.
LevelText sampleCareerLakeLevel();
// The test lake's invitational ("TESTLAKE_INVITATIONAL.lvl"): a tournament
// on the lake whose script ends it after `seconds` and shows the standings.
LevelText sampleInvitationalLevel();
inline constexpr int kInvitationalSeconds = 120;
// The script programs of those two levels.
std::string careerLakeProgram(const std::string& program);
std::string invitationalProgram(const std::string& program);

// Every level file a menu can request that is not on the sample disc's road,
// with its program, by disc path in the WIISET archive ("world\<name>.lvl",
// "world\<name>.veska"): each card's contest and the level list's lake and
// invitational.
std::vector<std::pair<std::string, std::string>> menuLevelFiles();

} // namespace testsupport
