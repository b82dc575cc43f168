// Fuzz harness body of the level reader, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// text is read as a level into a game base, then unloaded. No test framework
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CActor;
class CGameBase;

namespace testsupport {

// 0 when every check held, else a number naming the broken one: 1 a failed
// load without a message, 2 a successful load that left a message, 3 an
// unload that left actors, groups or cinematics behind.
int runLevelFuzzHarness(const uint8_t* data, size_t size);

// Whether the actor lies within the world's bounds with `margin` feet to
// spare on every side, and a path's first key too, where setting the path up
// moves it. A level holds its actors within the world: one that its set-up
// moves beyond it (a path to its first key, a rod to its carrier's hand) stops
// the game, as the actor base's rule says.
bool liesWithinWorld(CActor& actor, float margin);

// Whether no actor lies in the hands of two characters. A level holds each
// carried actor in one character's hands: setting up the second carrier stops
// the game, as the character's rule says ("B is carrying Rod, but Rod thinks
// it is being carried by A").
bool carriedByOneCharacterAtMost(CGameBase& game);

// What became of a level in loadLevelAndUnload.
enum class LevelOutcome {
    refused, // its load failed
    read,    // read and unloaded, not set up
    setUp,   // read, its actors set up, and unloaded
};

// The harness's checks for any game base: reads the bytes as a level, with
// setUp sets its actors up (4: a set-up error without its text) unless one of
// them lies beyond the world (which stops the game as set-up moves it) or is
// carried by two characters (which stops the game as set-up picks it up
// twice), then unloads it. The same numbers as above; `outcome`, when given,
// says what became of the level.
int loadLevelAndUnload(CGameBase& game, const uint8_t* data, size_t size, bool setUp,
                       LevelOutcome* outcome = nullptr);

// Seeds: valid levels (of the placeable classes "CFuzzActor" and the character
// "CFuzzCharacter", with its own tags) and damaged copies.
std::vector<std::string> levelFuzzSeedCorpus();
// Writes the seeds as files dir/level_text/seed-<n>.
void writeLevelFuzzSeedCorpus(const std::string& dir);

// No seed: a level whose group names one actor more than a group holds (256),
// whose load stops the game as the group takes the last ("CActorGroup::add -
// actor group 'Crowd' is full (256 actors) - can't add actor A256"). .ci/extra
// replays it through the fuzz program, which must abort and keep it.
std::string levelFuzzFatalInput();
// Writes it as the file dir/fatal_stop/level_text, apart from the seeds.
void writeLevelFuzzFatalInput(const std::string& dir);

} // namespace testsupport
