// One cloth step of a 20-bone rig: 16 simulated hair bones in four strands,
// 4 collision shapes and 6 links between the strands, each bone colliding.
// Reported in simulated bones per second, and printed as a time ratio against
// the console's 1/30 s frame: the share of a frame one character's cloth takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <array>
#include <string>

#include "animation/bonesim.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "sdk/host.h"
#include "tools/formats/cloth_writers.h"
#include "tools/formats/skeletal_writers.h"

using namespace testsupport;

namespace {

// Writes a skeleton, a skinned model and a cloth description into memory, loads each through the
// engine's own readers, then times CClothSim::process on an instance of that model. The pieces are
// tied together by bone names, so buildRig and the jug entries in BM_ClothStep must spell them
// alike, as in hair_0_1. Building and loading come before the timed loop, and a failed load or
// setup skips the run with the error text.
constexpr int kStrands = 4;
constexpr int kStrandBones = 4;

// "root", "spine", "head", "jaw", then four strands of four bones side by
// side behind the head, each bone 0.4 ft behind its parent.
void buildRig(SkbSkeleton& skeleton, BfmModel& model) {
    // Appends one bone to three parallel arrays, so the same index means the same bone in
    // skeleton.bones, model.origins and model.orientingChildren. Parents and children are given as
    // indices, with -1 for none.
    auto add = [&](const std::string& name, int parent, std::array<float, 3> origin, int child) {
        SkbBone b;
        b.name = name;
        b.parent = parent;
        skeleton.bones.push_back(b);
        model.origins.push_back(origin);
        model.orientingChildren.push_back(child);
    };
    add("root", -1, {0, 0, 0}, 1);
    add("spine", 0, {0, 3, 0}, 2);
    add("head", 1, {0, 2, 0}, 3);
    add("jaw", 2, {0, 0.5f, 0.3f}, -1);
    for (int s = 0; s < kStrands; ++s)
        for (int b = 0; b < kStrandBones; ++b) {
            // The size before adding is the index the new bone will get. The first bone of strand
            // 1 gets 4 + 4 = 8 and hangs from the head, bone 2; the next gets 9 with parent 8.
            const int index = static_cast<int>(skeleton.bones.size());
            const int parent = b == 0 ? 2 : index - 1;
            // Strands start at x = -0.3, -0.1, 0.1 and 0.3 relative to the head. Later bones are
            // offset from their own parent, and the last of a strand has no child to point at.
            add("hair_" + std::to_string(s) + "_" + std::to_string(b), parent,
                b == 0 ? std::array<float, 3>{-0.3f + 0.2f * s, 0.2f, -0.3f}
                       : std::array<float, 3>{0, 0, -0.4f},
                b + 1 < kStrandBones ? index + 1 : -1);
        }
    model.skeleton = "cloth.skl";
    model.boneCount = static_cast<int32_t>(skeleton.bones.size());
}

void BM_ClothStep(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count, so
    // the scratch memory is set up only if it is not there yet.
    if (!gScratchMemory) initScratchMemory();
    SkbSkeleton skb;
    BfmModel bfm;
    buildRig(skb, bfm);
    const std::string skeletonBytes = buildSkeleton(skb);
    const std::string modelBytes = buildSkinnedModel(bfm);
    CSkeleton skeleton;
    CDeformableModel model;
    DynamicString error;
    CInStreamMemory skeletonIn(skeletonBytes.data(), static_cast<int>(skeletonBytes.size()));
    CInStreamMemory modelIn(modelBytes.data(), static_cast<int>(modelBytes.size()));
    if (!skeleton.loadStreamBinary(skeletonIn, "cloth.skb", error) ||
        !model.loadHeaderChecked(modelIn, "cloth.bfm", error, nullptr)) {
        state.SkipWithError(error.c_str());
        return;
    }
    model.setSkeletonPtr(&skeleton, error);

    JugFile jug;
    for (int s = 0; s < kStrands; ++s)
        for (int b = 0; b < kStrandBones; ++b) {
            JugBone bone;
            bone.name = "hair_" + std::to_string(s) + "_" + std::to_string(b);
            // The same offset that buildRig puts between a strand bone and the next, so a bone's
            // tip falls on its child's origin.
            bone.tip = {0, 0, -0.4f};
            bone.stiffness = 40.0f;
            bone.collide = 1;
            bone.limitAngles = 1;
            jug.bones.push_back(bone);
        }
    jug.shapes = {{"spine", 0.6f, 0.4f}, {"head", 0.4f, 0.4f}, {"root", 0.5f, 0.5f}, {"head", 0.3f, 0.5f}};
    // Joins neighbouring strands at their second and third bones: i = 0 to 2 gives b = 1 and i = 3
    // to 5 gives b = 2, each with s = 0, 1, 2. For example i = 4 links hair_1_2 to hair_2_2.
    // Strands 3 and 0 are not joined, so the links form rows and not a ring.
    for (int i = 0; i < 6; ++i) {
        const int s = i % (kStrands - 1);
        const int b = 1 + i / (kStrands - 1);
        jug.links.push_back({0, 0, "hair_" + std::to_string(s) + "_" + std::to_string(b),
                             "hair_" + std::to_string(s + 1) + "_" + std::to_string(b), 0.0f});
    }
    const std::string text = buildJugFile(jug);
    {
        CDeformableModelInstance instance;
        instance.setModelName("cloth.bfm");
        instance.setModelPtr(&model);
        CClothSim cloth;
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        if (!cloth.parse(in, "bench.jug", error) || !cloth.setup(&instance)) {
            state.SkipWithError(error.c_str());
            return;
        }
        CVector carried(0.05f, 0.0f, 0.1f);
        for (auto _ : state) {
            // The pose is reset before each step, inside the timed loop, so its cost counts
            // towards the reported time.
            instance.poseToHome(nullptr);
            cloth.process(1.0f / 30.0f, &instance, &carried, nullptr, nullptr, 1);
            benchmark::DoNotOptimize(cloth.boneSims[0].position);
        }
        // A rate counter is divided by the elapsed time: 1,000 iterations of 16 bones in half a
        // second would show as 32,000 bones per second.
        state.counters["bones"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * cloth.boneSimCount, benchmark::Counter::kIsRate);
    }
}
BENCHMARK(BM_ClothStep);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    // The name must match the registered benchmark, since the result is looked up by it.
    return benchsupport::runAgainstFrame(argc, argv, {"BM_ClothStep"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
