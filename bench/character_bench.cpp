// A character's capsule swept through the world: one frame's move of a walker
// across open floor (a sweep and a new floor query), and one pushed into a
// wall (sweeps that hit and slide). Each is printed as a time ratio against
// the console's 1/30 s frame: the share of a frame one character's move takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "characters/character.h"
#include "core/scratch.h"
#include "sdk/host.h"
#include "tools/formats/obstacle_scene.h"

namespace {

// The least concrete character: a capsule with an empty model instance.
class CBenchWalker : public CCharacter {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    CDeformableModelInstance model;
};

// An 80-foot floor with a wall along z = 40.
std::string benchSet() {
    return testsupport::buildObstacleFloor(8, 10, {{{80, 0, 40}, {0, 0, 40}}});
}

// Moves the walker by `step` and back each two iterations.
void sweepBench(benchmark::State& state, const CVector& start, const CVector& step, bool hits) {
    testsupport::CObstacleScene scene(benchSet());
    if (!scene.ok()) {
        state.SkipWithError("the set did not load");
        return;
    }
    if (!gScratchMemory) initScratchMemory();
    CBenchWalker walker;
    walker.collisionRadius = 1.0f;
    walker.collisionHeight = 6.0f;
    walker.computeCog();
    walker.setPhysicsMode(CCharacter::ePhysicsModeKinematic);
    walker.setPosEulerAngles(&start, nullptr);
    CVector there = step;
    walker.collisionDetection(there);
    const bool moved = (walker.pos.get() - start).length() > 0.1f;
    walker.setPosEulerAngles(&start, nullptr);
    if (!moved || (walker.contactCount > 0) != hits) {
        state.SkipWithError(hits ? "the walker did not slide along the wall"
                                 : "the walker did not move freely");
        return;
    }
    bool back = false;
    for (auto _ : state) {
        CVector d = back ? step * -1.0f : step;
        walker.collisionDetection(d);
        back = !back;
    }
}

void BM_CharacterSweepOpenFloor(benchmark::State& s) {
    sweepBench(s, CVector(20.0f, 0.0f, 20.0f), CVector(0.3f, 0.0f, 0.4f), false);
}
void BM_CharacterSweepIntoWall(benchmark::State& s) {
    sweepBench(s, CVector(20.0f, 0.0f, 38.9f), CVector(0.3f, 0.0f, 0.4f), true);
}
BENCHMARK(BM_CharacterSweepOpenFloor);
BENCHMARK(BM_CharacterSweepIntoWall);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv,
                                         {"BM_CharacterSweepOpenFloor", "BM_CharacterSweepIntoWall"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
