// A level of test actors for checkpoints: props with a few bytes of state,
// classes that checkpoints leave out, an actor flagged out of them and a hero;
// shared by the game tests, the checkpoint benchmark and the stream's fuzz
// harness. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entity/actor.h"

class CGameBase;

namespace testsupport {

// A prop whose checkpoint state is a counter and a value (8 bytes).
class CCheckpointProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CCheckpointProp; }
    int getSaveStateSize() override { return 8; }
    bool saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    static CEntityClassType registryEntry;

    int32_t counter = 0;
    float value = 0;
};

// Registers the test classes (and the classes they stand for) once a process.
void registerCheckpointTestClasses();

// The actors of a test level on a game base, deleted with the level.
class CheckpointLevel {
public:
    // props props named "Prop<n>", a trigger, a spline path, a prop flagged out
    // of checkpoints, and, when asked, a hero character "Angler" in slot 0.
    CheckpointLevel(CGameBase& game, int props, bool hero);
    ~CheckpointLevel();
    CheckpointLevel(const CheckpointLevel&) = delete;
    CheckpointLevel& operator=(const CheckpointLevel&) = delete;

    // Changes every prop's state by the step.
    void play(int step);
    // FNV-1a over every prop's state, flagged one included.
    uint64_t stateHash() const;

    std::vector<CCheckpointProp*> props;
    CCheckpointProp* flagged = nullptr; // flag 0x40
    CActor* trigger = nullptr;
    CActor* splinePath = nullptr;
    CActor* hero = nullptr;

private:
    CGameBase& game;
    std::vector<CActor*> actors;
};

// Offsets in an actor's base save-state record.
constexpr int kBasePositionOffset = 4;
constexpr int kBaseParentNameOffset = 28;
constexpr int kBaseRestingOnNameOffset = 92;

// Where the hero's own record starts in a checkpoint stream of the level.
size_t heroRecordOffset(const CGameBase& game, const CActor* hero);

// The stream's fuzz harness: arbitrary bytes laid over a test level of a game
// base of its own, current only meanwhile (the caller's game base and heroes
// are current again afterwards). 0 when every check held, else a number naming
// the broken one.
int runCheckpointFuzzHarness(const uint8_t* data, size_t size);
std::vector<std::string> checkpointSeedCorpus();
void writeCheckpointSeedCorpus(const std::string& dir);

} // namespace testsupport
