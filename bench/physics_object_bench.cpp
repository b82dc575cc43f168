// One damage step of a breakable physics object of 24 components in a 4 x 6
// grid (each joined to its grid neighbours): a hit at one corner spreads over
// the nearest components, marks what breaks and checks what is cut off.
// Breaking off is switched off, so every step starts from the same whole
// object. Printed as a time ratio against the console's 1/30 s frame: the
// share of a frame one damage step takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "physics/physics.h"
#include "physics/physics_object_base.h"
#include "physics/sweep.h"
#include "sdk/host.h"
#include "tools/formats/phys_writers.h"

namespace {

// Builds a grid definition in memory, writes it out as physics file bytes and reads those back
// through the engine's binary loader, so the object under test is set up from loaded data. The
// benchmark then applies one fixed hit again and again, restoring the hit points and attachment
// before each call. Scratch memory, the sweep objects and physics must be up before the file is
// read.
constexpr int kColumns = 4;
constexpr int kRows = 6;

testsupport::PhysDefinitionRecord gridDefinition() {
    testsupport::PhysDefinitionRecord d;
    d.name = "grid";
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            // Components are numbered row by row, so component 5 (row 1, column 1) gets neighbours
            // 4, 6, 1 and 9, while corner 0 gets just 1 and 4. The bounds tests keep links inside
            // the grid, and each link is listed from both ends.
            const int i = r * kColumns + c;
            testsupport::PhysComponentRecord comp{.type = 2, .hitPoints = 6};
            if (c > 0) comp.neighbours.push_back(i - 1);
            if (c + 1 < kColumns) comp.neighbours.push_back(i + 1);
            if (r > 0) comp.neighbours.push_back(i - kColumns);
            if (r + 1 < kRows) comp.neighbours.push_back(i + kColumns);
            d.components.push_back(comp);
            const float x = static_cast<float>(c), y = static_cast<float>(r);
            d.logicalParts.push_back(
                {.type = 1,
                 .componentIndex = i,
                 .mass = {.mass = 1, .centre = {x, y, 0}, .inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1}}});
            d.collisionParts.push_back(
                {.logicalPartIndex = i, .geom = {.kind = 1, .centre = {x, y, 0}, .size = {1, 1, 1}}});
        }
    }
    // 6 hit points times 24 components gives 144. The mass below is a literal sum of 24 parts of
    // mass 1, so it must be changed by hand if the grid size changes.
    d.fullHitPoints = 6.0f * kColumns * kRows;
    d.mass = {.mass = 24};
    return d;
}

void BM_PhysicsObjectDamageStep(benchmark::State& state) {
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gPhysics->init();
    {
        CGameBase game;
        testsupport::PhysFileSpec spec;
        spec.definitions = {gridDefinition()};
        spec.properties = {testsupport::PhysPropertiesRecord{.behaviourFlags = 0}};
        const std::string bytes = testsupport::buildPhysFile(spec);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CPhysicsFile file;
        DynamicString error;
        bool fatal = false;
        if (!file.readBinary(in, error, fatal)) {
            state.SkipWithError(error.c_str());
            gPhysics->kill();
            return;
        }
        file.computeBoundingBoxes();
        CPhysicsObject object;
        object.definitionName = "";
        // The object points into the file's definitions, so the file is declared first and is
        // destroyed after it.
        object.definition = &file.definitions[0];
        CStrList warnings;
        if (!object.setup(error, warnings)) {
            state.SkipWithError(error.c_str());
        } else {
            // This flag is static and outlives the object, so it is set to true again after the
            // loop.
            CPhysicsObjectBase::multiplayer_tossMarkedComponents = false;
            SDamageInfo hit;
            hit.reset();
            hit.strength = 30.0f;
            hit.continuousStrength = 0.0f;
            // Half a unit out from the centre of component 0 in x and y, given in the object's own
            // coordinates and converted by b2w.
            hit.collision.point = object.b2w(CVector(-0.5f, -0.5f, 0.0f));
            for (auto _ : state) {
                // The restore runs inside the timed loop, so its cost counts towards the step. The
                // values must match those in gridDefinition.
                for (int i = 0; i < object.componentStatus.count; ++i) {
                    object.componentStatus[i].attached = 1;
                    object.componentStatus[i].hitPoints = 6.0f;
                }
                object.hitPoints = 6.0f * kColumns * kRows;
                object.damagePool = 0.0f;
                benchmark::DoNotOptimize(object.damageComponents(hit));
            }
            CPhysicsObjectBase::multiplayer_tossMarkedComponents = true;
        }
    }
    gPhysics->kill();
}
BENCHMARK(BM_PhysicsObjectDamageStep);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    // The string must match the registered function's name.
    return benchsupport::runAgainstFrame(argc, argv, {"BM_PhysicsObjectDamageStep"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
