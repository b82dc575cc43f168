// One frame of the boat's force model on still water: the definition's frame
// step, the two substeps' force evaluations through the body callback and the
// box buoyancy. Printed as a time ratio against the console's 1/30 s frame:
// the share of a frame one boat takes.

#include "game/game_main.h"
#include "bench/bench_lake.h"
#include "bench/bench_support.h"

#include "angler/boat.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "physics/velocity.h"
#include "sdk/host.h"

namespace {

void BM_BoatForceModelFrame(benchmark::State& state) {
    if (!benchsupport::loadStillLake("boat bench")) {
        state.SkipWithError("the lake did not load");
        return;
    }
    dxWorld* world = WorldCreate();
    {
        CBaseItem base;
        CItemBoat item("Utility 16", &base, nullptr, 0.0, "");
        const float speeds[4] = {-10.0f, 25.0f, 45.0f, 4.0f};
        for (int i = 0; i < 4; ++i) item.speeds[i] = speeds[i];
        CBoat boat;
        boat.boundingBox.min = CVector(-3, -1, -8);
        boat.boundingBox.max = CVector(3, 2, 8);
        boat.setupBasedOnModel();
        boat.def.setOwner(&boat);
        boat.reset();
        gGame->gameMode = eGameModeQuick;
        boat.def.engine.prepare(&item);
        boat.body = BodyCreate(world);
        Mass mass;
        MassSetBoxTotal(&mass, 100.0f, 6, 5, 16);
        BodySetMass(boat.body, &mass);
        BodySetPosition(boat.body, 0, -0.5f, 0);
        BodySetLinearVel(boat.body, 1.0f, 0.0f, 30.0f);
        BodySetAngularVel(boat.body, 0.0f, 0.3f, 0.05f);
        BodyEnable(boat.body);
        boat.boatState = CBoat::eBoatForward;
        boat.def.setAccelerationAnalog(1.0f, 0.0f, boat.setupState, 1.0f / 30);
        boat.def.setSteeringAnalog(0.4f, boat.setupState, 1.0f / 30);
        float force[3], torque[3];
        for (auto _ : state) {
            boat.def.process(boat.state, 1.0f / 30);
            CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
            CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
            makeBoxFloat(boat.body, CVector(6, 0.9f, 16), CVector(0, 0, 1), 2.0f, 1.3f);
            benchmark::DoNotOptimize(force);
            benchmark::DoNotOptimize(torque);
        }
    }
    WorldDestroy(world);
}
BENCHMARK(BM_BoatForceModelFrame);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv, {"BM_BoatForceModelFrame"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
