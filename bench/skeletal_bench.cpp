// Skeletal animation speed: key sampling (keys per second) and one frame of a
// 60-bone rig playing two channels (advance, pose and all bone matrices;
// instances per second), each against a plain reference doing the same work
// on keys already unpacked to floats: a bisection and a slerp per key, a
// blend and a matrix chain per bone. The engine samples the packed 16-bit keys
// the files hold. Also printed: one rig frame's share of a 1/30 s frame.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/xform.h"
#include "sdk/host.h"
#include "tools/formats/skeletal_writers.h"

using namespace testsupport;

namespace {

constexpr int kBones = 60;
constexpr int kKeys = 16;     // per track
constexpr int kFrameStep = 4; // frames between keys
constexpr int kFrames = (kKeys - 1) * kFrameStep + 1;
constexpr int kSamples = 256; // per benchmark iteration of the sampling pair
constexpr float kDt = 1.0f / 30.0f;

// A unit quaternion key as the files store it (w, x, y, z times 10,000).
AniKey quatKey(int frame, unsigned& seed) {
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f - 0.5f;
    };
    CQuat q = euler2quat_L2P(CEulerAngles(next(), next() * 2.0f, next()));
    if (q.w < 0) q = CQuat(-q.w, -q.x, -q.y, -q.z);
    AniKey k;
    k.frame = frame;
    k.v = {static_cast<int16_t>(std::lround(q.w * 10000)), static_cast<int16_t>(std::lround(q.x * 10000)),
           static_cast<int16_t>(std::lround(q.y * 10000)), static_cast<int16_t>(std::lround(q.z * 10000))};
    return k;
}

std::string boneName(int i) {
    return "bone" + std::to_string(i);
}

// One looping animation of the rig: a quaternion track per bone.
AniFile rigAnimation(unsigned seed) {
    AniFile f;
    f.frames = kFrames;
    for (int b = 0; b < kBones; ++b) {
        AniList list{eKeyQuat, {}};
        for (int k = 0; k < kKeys; ++k) list.keys.push_back(quatKey(k * kFrameStep, seed));
        f.tracks.push_back({boneName(b), list});
    }
    return f;
}

// The reference's keys: the same keys unpacked to floats once.
struct SFloatKey {
    int frame;
    CQuat q;
};
using TFloatTrack = std::vector<SFloatKey>;

TFloatTrack unpacked(const AniList& list) {
    TFloatTrack t;
    for (const AniKey& k : list.keys)
        t.push_back(
            {k.frame, CQuat(k.v[0] / 10000.0f, k.v[1] / 10000.0f, k.v[2] / 10000.0f, k.v[3] / 10000.0f)});
    return t;
}

CQuat sampleReference(const TFloatTrack& t, float frame) {
    if (frame <= static_cast<float>(t.front().frame)) return t.front().q;
    if (frame >= static_cast<float>(t.back().frame)) return t.back().q;
    const auto hi = std::upper_bound(t.begin(), t.end(), frame, [](float f, const SFloatKey& k) {
        return f < static_cast<float>(k.frame);
    });
    const auto lo = hi - 1;
    const float u = (frame - static_cast<float>(lo->frame)) / static_cast<float>(hi->frame - lo->frame);
    return slerp(lo->q, hi->q, u);
}

// The rig: a skeleton of 60 bones (a binary tree), its model, the two
// animations in the file cache and an instance playing both.
struct SRig {
    AniFile walk = rigAnimation(1), wave = rigAnimation(2);
    std::vector<TFloatTrack> walkTracks, waveTracks;
    std::vector<int> parents;
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
    CVector origins[kBones];
    bool ok = false;

    SRig() {
        if (!gScratchMemory) initScratchMemory();
        for (const auto& [name, file] : {std::pair{"walk60.ani", &walk}, std::pair{"wave60.ani", &wave}}) {
            const std::string bytes = buildAnimation(*file);
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            CSkeletalAnimationFileCache::packageHandler__ani(0, name, in);
        }
        SkbSkeleton s;
        BfmModel m;
        m.skeleton = "rig60.skl";
        m.boneCount = kBones;
        for (int b = 0; b < kBones; ++b) {
            SkbBone bone;
            bone.name = boneName(b);
            bone.parent = b == 0 ? -1 : (b - 1) / 2;
            parents.push_back(bone.parent);
            s.bones.push_back(bone);
            origins[b] = b == 0 ? CVector(0, 1, 0) : CVector(0.1f, 0.2f, 0.05f);
            m.origins.push_back({origins[b].x, origins[b].y, origins[b].z});
        }
        SkbAnimation bind, walkDescriptor, waveDescriptor;
        bind.name = "bind";
        walkDescriptor.name = "walk";
        walkDescriptor.file = "walk60.ani";
        walkDescriptor.frames = kFrames;
        walkDescriptor.next = CSkeletalAnimation::kNextLoop;
        waveDescriptor = walkDescriptor;
        waveDescriptor.name = "wave";
        waveDescriptor.file = "wave60.ani";
        s.animations = {bind, walkDescriptor, waveDescriptor};
        const std::string skb = buildSkeleton(s);
        const std::string bfm = buildSkinnedModel(m);
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
        DynamicString error;
        if (!skeleton.loadStreamBinary(skeletonIn, "rig60.skb", error) ||
            !model.loadHeaderChecked(modelIn, "rig60.bfm", error, nullptr)) {
            std::printf("the rig did not load: %s\n", error.c_str());
            return;
        }
        model.setSkeletonPtr(&skeleton, error);
        instance.setModelPtr(&model);
        const int second = instance.addChannel(1.0f, -1, "Upper", eChannelReplace);
        instance.setAnimation(1, 0.0f, 0.0f, 0);
        instance.setAnimation(2, 0.0f, 0.0f, second);
        instance.channels[second].weight = 0.5f;
        for (const AniTrack& t : walk.tracks) walkTracks.push_back(unpacked(t.list));
        for (const AniTrack& t : wave.tracks) waveTracks.push_back(unpacked(t.list));
        ok = instance.channelCount == 2;
    }
};

SRig& rig() {
    static SRig theRig;
    return theRig;
}

// Sample frames spread over the animation, fractional ones included.
float sampleFrame(int i) {
    return static_cast<float>((i * 37) % (kFrames * 8)) / 8.0f;
}

void BM_SampleKeys(benchmark::State& state) {
    SRig& r = rig();
    const CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::findByName("walk60.ani");
    if (!r.ok || !file) {
        state.SkipWithError("the rig did not load");
        return;
    }
    for (auto _ : state) {
        CQuat sum(0, 0, 0, 0);
        for (int i = 0; i < kSamples; ++i) {
            const CQuat q = file->tracks[i % kBones].list.quat(sampleFrame(i));
            sum.w += q.w;
            sum.x += q.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SampleKeys);

void BM_SampleKeysReference(benchmark::State& state) {
    SRig& r = rig();
    if (!r.ok) {
        state.SkipWithError("the rig did not load");
        return;
    }
    for (auto _ : state) {
        CQuat sum(0, 0, 0, 0);
        for (int i = 0; i < kSamples; ++i) {
            // The engine's tracks are sorted by name hash, these by bone:
            // other tracks in turn, the same work per sample.
            const CQuat q = sampleReference(r.walkTracks[static_cast<size_t>(i % kBones)], sampleFrame(i));
            sum.w += q.w;
            sum.x += q.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SampleKeysReference);

void BM_RigFrame(benchmark::State& state) {
    SRig& r = rig();
    if (!r.ok) {
        state.SkipWithError("the rig did not load");
        return;
    }
    for (auto _ : state) {
        r.instance.advance(kDt);
        r.instance.poseToAnimation();
        r.instance.cacheAllMatrices();
        benchmark::DoNotOptimize(r.instance.matrices[kBones - 1]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RigFrame);

// The same frame done plainly: both animations sampled per bone, blended half
// and half, and the bone matrices chained from the root.
void BM_RigFrameReference(benchmark::State& state) {
    SRig& r = rig();
    if (!r.ok) {
        state.SkipWithError("the rig did not load");
        return;
    }
    float frame = 0.0f;
    CXForm matrices[kBones];
    for (auto _ : state) {
        frame += kDt * 30.0f;
        if (frame > static_cast<float>(kFrames - 1)) frame -= static_cast<float>(kFrames - 1);
        for (int b = 0; b < kBones; ++b) {
            const size_t i = static_cast<size_t>(b);
            const CQuat q =
                slerp(sampleReference(r.walkTracks[i], frame), sampleReference(r.waveTracks[i], frame), 0.5f);
            CXForm local = quat2xform(q);
            local.setTrans(r.origins[b]);
            matrices[b] = r.parents[i] < 0 ? local : local * matrices[r.parents[i]];
        }
        benchmark::DoNotOptimize(matrices[kBones - 1]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RigFrameReference);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("key sampling", "BM_SampleKeys", "BM_SampleKeysReference");
    reporter.printRatio("60-bone rig frame, two channels", "BM_RigFrame", "BM_RigFrameReference");
    const auto frame = reporter.times.find("BM_RigFrame");
    if (frame != reporter.times.end() && frame->second > 0) {
        // Benchmark times are in nanoseconds.
        const double share = frame->second / (1.0e9 / 30.0);
        std::printf("60-bone rig frame: %.0f instances per second, %.3f%% of a 1/30 s frame each\n",
                    1.0e9 / frame->second, 100.0 * share);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
