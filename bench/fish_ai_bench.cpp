// A frame of fifty schooling fish: each fish's AI controller (goals, spline
// navigation, turning and the swim step) and its move, on a lake of 200 by
// 200 ft whose water has a navigation mesh. Printed as a time ratio against
// the console's 1/30 s frame: the share of a frame the fifty fish take.

#include "bench/bench_support.h"

#include <string>
#include <vector>

#include "characters/ainode.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "sdk/host.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int kFish = 50;

int gBenchFishVersion = 1;

// A fish swimming 3 ft/s forward in place of its animation's root motion.
class CBenchFish : public CFish {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    int calcDisplacement(float dt, CVector& move) override {
        move = CVector(0.0f, 0.0f, 3.0f * dt);
        return 1;
    }
    void step() {
        maxTurn = 0.1f;
        aiController->updateTimers(kFrame);
        aiController->process(kFrame);
        const CVector p = pos.get() + b2i(displacement);
        displacement = CVector(0, 0, 0);
        setPosEulerAngles(&p, nullptr);
        reinsertIntoBsp();
    }
    static CEntityClassType registryEntry;
};
CEntityClassType CBenchFish::registryEntry("CBenchFish", nullptr, &gBenchFishVersion, 1,
                                           &CFish::registryEntry, sizeof(CBenchFish));

void registerClasses() {
    VeskaVirtualMachine::init();
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CAINode::initClass(gActorClassRegistry);
    CCharacter::initClass(gActorClassRegistry);
    CFish::registryEntry.registerWithParent(gActorClassRegistry);
    CTerritoryNode::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
    CBenchFish::registryEntry.registerWithParent(gActorClassRegistry);
}

// The lake: a floor 20 ft down, the water at 0, the mesh's squares on the floor.
bool loadLake() {
    testsupport::SetDesc set;
    std::string error;
    if (!testsupport::parseSetSource("room lake -100 0 10 20 -20 outdoor\n"
                                     "water 0\n"
                                     "navpart water 2\n"
                                     "navgrid -100 0 10 20 -20 -20 0\n",
                                     set, error))
        return false;
    const std::string bytes = testsupport::buildSetFile(set);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString why;
    bool fatal = false;
    return gPortalSet->loadBstFromStream(in, why, fatal) && gPortalSet->finishedLoading(why);
}

void BM_FiftySchoolingFish(benchmark::State& state) {
    if (!loadLake()) {
        state.SkipWithError("the lake did not load");
        return;
    }
    if (!gScratchMemory) initScratchMemory();
    gRandomNumber = 12345;
    CTerritoryNode territory;
    territory.radius = 80.0f;
    const CVector centre(0, -20, 100);
    territory.setPosEulerAngles(&centre, nullptr);
    territory.insertIntoBsp();
    std::vector<CBenchFish*> fish;
    for (int i = 0; i < kFish; ++i) {
        CBenchFish* f = new CBenchFish;
        f->collisionRadius = 0.5f;
        f->depthTop = 0.0f;
        f->depthBottom = -20.0f;
        const CVector p(-50.0f + 2.0f * static_cast<float>(i), -10.0f, 100.0f);
        f->setPosEulerAngles(&p, nullptr);
        f->insertIntoBsp();
        CFishAiController* c = new CFishAiController(f);
        c->setMovementType(eMovementSwim);
        f->aiController = c;
        f->fishAi = c;
        c->setup();
        fish.push_back(f);
    }
    for (int frame = 0; frame < 30; ++frame) // the schools form
        for (CBenchFish* f : fish) f->step();
    for (auto _ : state)
        for (CBenchFish* f : fish) f->step();
    for (CBenchFish* f : fish) {
        f->removeFromBsp();
        delete f;
    }
    territory.removeFromBsp();
    gPortalSet->unload();
}
BENCHMARK(BM_FiftySchoolingFish);

int benchMain(int argc, char** argv) {
    registerClasses();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFrameRatio("BM_FiftySchoolingFish");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
