// Fuzz harness bodies and seeds of the skeletal readers.

#include "fuzz/harnesses/skeletal_fuzz.h"

#include <cmath>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "core/qestring.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "tools/formats/skeletal_writers.h"

namespace testsupport {

namespace {

// Feeds arbitrary bytes to the skeleton, animation file and skinned model readers, then uses
// whatever loaded. Each runner keeps one object for the whole process, so it has to be freed after
// use and a refused load must leave it empty, or the next input would start from old data. A
// refusal counts as a pass when it gives a reason and leaves the counts at zero. The harness
// number picks the runner, the seed set and the name in this table, whose order must follow the
// enum.
const char* const kNames[kSkeletalFuzzHarnessCount] = {"skeleton", "animation_file", "skinned_model"};

// Poses every descriptor at a few frames, with and without variables.
int exerciseSkeleton(CSkeleton& s) {
    // Static buffers of MAX_BONES entries, indexed below up to boneCount, so the loops rely on a
    // loaded skeleton never having more bones than that.
    static SPoseBone pose[MAX_BONES];
    static CXForm matrices[MAX_BONES];
    CAnimationVarContext context;
    // Each variable gets its own nonzero value: 0.37 for the first, 0.74 for the second, and so
    // on.
    for (int v = 0; v < s.variableCount; ++v) context.set(&s.variables[v], 0.37f * static_cast<float>(v + 1));
    for (int a = 0; a < s.animationCount; ++a) {
        // Before the start, exactly on it, between two whole frames, and a frame number far beyond
        // ordinary clips.
        for (float frame : {-1.0f, 0.0f, 2.5f, 1.0e9f}) {
            SGetPoseInfo q;
            q.animation = a;
            q.frame = frame;
            q.pose = pose;
            q.mirrored = frame > 1.0f;
            // Odd descriptors are posed with the variables and even ones without, so descriptor 0
            // takes the null path and descriptor 1 the other.
            q.varContext = a % 2 ? &context : nullptr;
            // Every bone is reset before each query, so a bone the query does not write cannot
            // keep the previous query's result.
            for (int b = 0; b < s.boneCount; ++b) pose[b].home();
            s.getPoseFrame(q);
        }
        const CSkeletalAnimation& d = s.animations[a];
        CVector move;
        CQuat turn;
        d.sumCanceledMovement(0.0f, 3.5f, &move, &turn, true, context, &s);
        if (!std::isfinite(d.getFPS(context, &s))) return 3;
        d.getEndFrame();
    }
    s.computeMatricesForPose(matrices, pose);
    for (int b = 0; b < s.boneCount; ++b) s.boneBranchLevel(b, -1);
    SSkeletonStats stats;
    s.getStats(&stats);
    return 0;
}

int runSkeleton(const uint8_t* data, size_t size) {
    static CSkeleton* skeleton = new CSkeleton;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    bool badVersion = false;
    if (!skeleton->loadStreamBinaryChecked(in, "fuzz.skb", error, &badVersion)) {
        if (!error.c_str()[0]) return 1; // a failure always says why
        return skeleton->boneCount == 0 && skeleton->animationCount == 0 ? 0 : 2;
    }
    // The status is held back so that the memory is freed even when a check broke.
    const int status = exerciseSkeleton(*skeleton);
    skeleton->freeMemory();
    return status;
}

int runAnimationFile(const uint8_t* data, size_t size) {
    static CSkeletalAnimationFile* file = new CSkeletalAnimationFile;
    CInStreamMemory in(data, static_cast<int>(size));
    DynamicString error;
    if (!file->loadStreamBinary(in, error)) {
        if (!error.c_str()[0]) return 1;
        // Besides the counts, the key data pointer must be null, so a refused file leaves no
        // buffer attached.
        return file->trackCount == 0 && file->tagCount == 0 && !file->keyData ? 0 : 2;
    }
    for (float frame : {-3.0f, 0.0f, 0.5f, 7.25f, 16383.0f, 1.0e12f}) {
        for (int t = 0; t < file->trackCount; ++t) {
            const SKeyFrameList& l = file->tracks[t].list;
            // Lists without keys are passed over, so sampling is asked only of lists that hold at
            // least one.
            if (l.count <= 0) continue;
            // Types up to 1 are sampled as vectors and the others as quaternions. Only the
            // quaternion's w is checked; the vector sample merely has to complete.
            if (l.type <= 1)
                l.vector(frame);
            else if (!std::isfinite(l.quat(frame).w))
                return 3;
        }
        // Tags are asked with the flag off for frames -3, 0 and 0.5, and on for 7.25 and above.
        for (int g = 0; g < file->tagCount; ++g)
            file->tags[g].getTagToBoneMatrixForFrame(frame, frame > 1.0f);
        CVector move;
        CQuat turn;
        file->sumCanceledMovement(0.0f, frame, &move, &turn);
    }
    SSkeletalAnimationFileStats stats;
    file->getStats(&stats);
    file->freeMemory();
    return 0;
}

int runSkinnedModel(const uint8_t* data, size_t size) {
    static CDeformableModel* model = new CDeformableModel;
    DynamicString error;
    {
        CInStreamMemory in(data, static_cast<int>(size));
        if (!model->loadHeaderChecked(in, "fuzz.bfm", error, nullptr)) {
            if (!error.c_str()[0]) return 1;
            return model->partCount == 0 && model->tagCount == 0 && model->materialCount == 0 ? 0 : 2;
        }
        // Data that fails with a reason breaks no check, and the run goes on to the header rereads
        // and part tests with the header that did load.
        if (!model->loadDataChecked(in, error) && !error.c_str()[0]) return 7;
    }
    // Read again: once skipping by the known size, once checking the counts.
    {
        CInStreamMemory in(data, static_cast<int>(size));
        if (!model->loadHeaderChecked(in, nullptr, error, nullptr)) return 4;
        // The skip must end exactly where the header does, or the data after it would be read from
        // the wrong offset.
        if (in.tell() != model->headerSize) return 5;
    }
    {
        const int32_t kept = model->headerSize;
        // With the size zeroed the reader has to work it out again, and the result must match the
        // size from the first read.
        model->headerSize = 0;
        CInStreamMemory in(data, static_cast<int>(size));
        if (!model->loadHeaderChecked(in, nullptr, error, nullptr) || model->headerSize != kept) return 6;
    }
    static CXForm matrices[MAX_BONES];
    static uint8_t shown[CDeformableModel::kMaxParts];
    // Identity matrices and every part shown, so that no part is left out of the three tests
    // below. Their results are not checked; they only have to return.
    for (CXForm& m : matrices) m.identity();
    for (uint8_t& s : shown) s = 1;
    CBoundingBox3D box;
    model->calcBoundingBox(&box, matrices, shown);
    model->approxRayTrace(CVector(-5, 0.1f, 0.2f), CVector(10, 0, 0), matrices, shown);
    model->approxFindDistanceToPoint(CVector(3, 2, 1), matrices, shown, nullptr);
    model->freeMemory();
    return 0;
}

} // namespace

const char* skeletalFuzzHarnessName(int harness) {
    // Negative numbers and the count itself fall outside the table and give the fallback name.
    return harness >= 0 && harness < kSkeletalFuzzHarnessCount ? kNames[harness] : "unknown";
}

int runSkeletalFuzzHarness(int harness, const uint8_t* data, size_t size) {
    // Posing takes its scratch poses from the scratch stack.
    if (!gScratchMemory) initScratchMemory();
    switch (harness) {
    case kFuzzSkeleton:
        return runSkeleton(data, size);
    case kFuzzAnimationFile:
        return runAnimationFile(data, size);
    case kFuzzSkinnedModel:
        return runSkinnedModel(data, size);
    default:
        // Kept apart from the runners' own codes, which run from 0 to 7.
        return 99;
    }
}

std::vector<std::string> skeletalSeedCorpus(int harness) {
    std::vector<std::string> files;
    switch (harness) {
    case kFuzzSkeleton: {
        SkbSkeleton rig = sampleRigSkeleton();
        files.push_back(buildSkeleton(rig));
        SkbSkeleton layered = rig;
        SkbAnimation layer;
        layer.name = "layer";
        layer.hasNode = true;
        layer.node = {2, {1, 2, -1, -1, -1}, 0};
        // Copied after the layer is filled in, so sweep keeps hasNode and replaces only the name
        // and node.
        SkbAnimation sweep = layer;
        sweep.name = "sweep";
        sweep.node = {4, {3, -1, -1, -1, -1}, 0};
        layered.animations.push_back(layer);
        layered.animations.push_back(sweep);
        files.push_back(buildSkeleton(layered));
        SkbSkeleton looped = rig;
        // Index 3 is among the inputs of animation 3 itself, so following the inputs comes back to
        // the start. The sample rig must hold at least four animations for this.
        looped.animations[3].node.inputs = {1, 3, -1, -1, -1};
        files.push_back(buildSkeleton(looped));
        SkbSkeleton old = rig;
        old.version = 28;
        files.push_back(buildSkeleton(old));
        files.push_back(buildSkeleton(SkbSkeleton()));
        break;
    }
    case kFuzzAnimationFile:
        // The same walk is written once per version, so these seeds differ only in how the writer
        // lays out each version.
        for (uint32_t version : {3u, 4u, 5u, 7u}) {
            AniFile walk = sampleWalkAnimation();
            walk.version = version;
            files.push_back(buildAnimation(walk));
        }
        files.push_back(buildAnimation(sampleIdleAnimation()));
        {
            AniFile future = sampleIdleAnimation();
            future.version = 8;
            files.push_back(buildAnimation(future));
        }
        break;
    case kFuzzSkinnedModel: {
        files.push_back(buildSkinnedModel(sampleRigModel()));
        files.push_back(buildSkinnedModel(samplePacketModel()));
        BfmModel empty;
        files.push_back(buildSkinnedModel(empty));
        BfmModel wrong = sampleRigModel();
        wrong.versions[1] = 24;
        files.push_back(buildSkinnedModel(wrong));
        break;
    }
    default:
        break;
    }
    // Added for every harness number, so even an unknown one passes an empty input to the damage
    // step.
    files.push_back("");
    return withDamage(files);
}

void writeSkeletalSeedCorpus(const std::string& dir) {
    for (int h = 0; h < kSkeletalFuzzHarnessCount; ++h) writeSeedFiles(dir, kNames[h], skeletalSeedCorpus(h));
}

} // namespace testsupport
