// One step of a 15-bone rag-doll falling and tumbling: the world step of its
// bodies and joints, then the rag-doll's own step writing the bodies into the
// skinned model. Printed as a time ratio against the console's 1/30 s frame:
// the share of a frame one character's rag-doll takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <string>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "physics/qstep.h"
#include "physics/softbody.h"
#include "physics/velocity.h"
#include "sdk/host.h"
#include "tools/formats/skeletal_writers.h"

using namespace testsupport;

namespace {

constexpr int kBones = 15;
constexpr float kStep = 1.0f / 30.0f;
// Steps of falling before the rag-doll starts again from the model.
constexpr int kStepsPerFall = 90;

// A chain of kBones bones a foot apart along x, each a box with a joint of
// the kinds in turn: ball, hinge, universal, fixed, slider.
void buildRig(SkbSkeleton& skeleton, BfmModel& model, CSoftBodySim& sim) {
    for (int i = 0; i < kBones; ++i) {
        SkbBone b;
        b.name = "bone" + std::to_string(i);
        b.parent = i - 1;
        skeleton.bones.push_back(b);
        model.origins.push_back({i == 0 ? 0.0f : 1.0f, 0.0f, 0.0f});
        CSoftBodyBone* bone = new CSoftBodyBone;
        std::snprintf(bone->name, sizeof bone->name, "%s", b.name.c_str());
        bone->jointType = i % 5;
        bone->massLbs = 10.0f;
        bone->size[0] = 1.0f;
        bone->size[1] = bone->size[2] = 0.4f;
        bone->offset = CVector(1.0f, 0.0f, 0.0f);
        bone->bodyOffset = CVector(0.5f, 0.0f, 0.0f);
        for (int k = 0; k < 6; ++k) bone->limits[k] = k % 2 ? 0.6f : -0.6f;
        sim.bones[sim.boneCount++] = bone;
    }
    model.skeleton = "ragdoll.skl";
    model.boneCount = kBones;
}

void BM_RagdollStep(benchmark::State& state) {
    if (!gScratchMemory) initScratchMemory();
    SkbSkeleton skb;
    BfmModel bfm;
    dxWorld* world = WorldCreate();
    WorldSetGravity(world, 0.0f, -32.0f, 0.0f);
    {
        CSoftBodySim sim;
        buildRig(skb, bfm, sim);
        const std::string skeletonBytes = buildSkeleton(skb);
        const std::string modelBytes = buildSkinnedModel(bfm);
        CSkeleton skeleton;
        CDeformableModel model;
        DynamicString error;
        CInStreamMemory skeletonIn(skeletonBytes.data(), static_cast<int>(skeletonBytes.size()));
        CInStreamMemory modelIn(modelBytes.data(), static_cast<int>(modelBytes.size()));
        bool ready = skeleton.loadStreamBinary(skeletonIn, "ragdoll.skb", error) &&
                     model.loadHeaderChecked(modelIn, "ragdoll.bfm", error, nullptr);
        if (ready) model.setSkeletonPtr(&skeleton, error);
        CDeformableModelInstance instance;
        if (ready) {
            instance.setModelName("ragdoll.bfm");
            instance.setModelPtr(&model);
            ready = sim.setup(&instance, error, world, nullptr);
        }
        if (!ready) {
            state.SkipWithError(error.c_str());
        } else {
            const CMatrix facing{1, 0, 0, 0, 1, 0, 0, 0, 1};
            const CVector at(0.0f, 0.0f, 0.0f);
            CVector push(0.0f, 2.0f, 3.0f);
            CVector point(4.2f, 0.1f, 0.0f);
            int steps = 0;
            for (auto _ : state) {
                if (steps++ % kStepsPerFall == 0) {
                    state.PauseTiming();
                    sim.stopSBS();
                    instance.poseToHome(nullptr);
                    CVector start = at;
                    sim.startSBS(nullptr, &instance, &start, &facing, &push, &point, 0);
                    state.ResumeTiming();
                }
                WorldStepFast1(world, kStep, 10);
                sim.process(kStep, &instance, nullptr, &at, &facing, 0, 0);
                benchmark::DoNotOptimize(sim.bones[kBones - 1]->worldPosition);
            }
        }
        sim.reset();
        instance.setModelPtr(nullptr);
    }
    WorldDestroy(world);
}
BENCHMARK(BM_RagdollStep);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv, {"BM_RagdollStep"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
