// The tackle's models.

#include "tools/formats/tackle_writers.h"

#include <algorithm>

#include "tools/formats/model_writers.h"
#include "tools/formats/skeletal_writers.h"

namespace testsupport {

namespace {

// A static box `half` feet from its centre each way, one render part on an
// embedded material.
std::string boxModel(const char* part, float half) {
    SmbModel m;
    m.materials.resize(1);
    m.renderParts.resize(1);
    m.renderParts[0].name = part;
    // Lowest corner first, then the highest: a half of 0.15 gives a cube 0.3 on a side. The same
    // six numbers serve as the model's box and the mesh's shape, so the two agree.
    const std::array<float, 6> box{-half, -half, -half, half, half, half};
    std::copy(box.begin(), box.end(), m.box);
    m.renderParts[0].mesh = boxMesh(box);
    return buildSmb(m);
}

} // namespace

std::vector<std::pair<std::string, std::string>> tackleModelFiles(const TackleModelOptions& options) {
    // The stem is used for both the .skb path and the .skl name inside the skinned model, which
    // keeps the two files paired.
    const std::string rod = modelNameStem(options.rod);
    // The rod: a chain along +z, bent down toward the tip by its animation.
    SkbSkeleton skeleton;
    // Leaving out the tip bone only renames the third bone, so the chain keeps three bones and
    // still matches boneCount and the origins below.
    const char* bones[] = {"Rod_root", "Bone_Mid", options.tipBone ? "Bone_Tip" : "Bone_End"};
    for (int i = 0; i < 3; ++i) {
        SkbBone bone;
        bone.name = bones[i];
        // Gives parents -1, 0 and 1: a root, then each bone hanging from the one before.
        bone.parent = i - 1;
        skeleton.bones.push_back(bone);
    }
    SkbAnimation bind;
    bind.name = "bind";
    bind.file = "bind.ani";
    bind.flags = 4;
    SkbAnimation bend;
    // Without the bend the entry keeps its file and frame count under another name, so only a
    // search by name misses it.
    bend.name = options.bendAnimation ? "rod_bend_forward" : "rod_still";
    bend.file = "rod_bend_forward.ani";
    bend.frames = 11;
    skeleton.animations = {bind, bend};

    AniFile bending;
    bending.frames = 11;
    AniKey straight, bent;
    straight.frame = 0;
    // Frames count from 0, so the last of the 11 is frame 10.
    bent.frame = 10;
    bent.v = {3000, 0, 0, 0};
    bending.tracks.push_back({"Bone_Mid", {2, {straight, bent}}});

    BfmModel model;
    model.skeleton = rod + ".skl";
    model.boneCount = 3;
    const float step = kTackleRodLength / 2.0f;
    // With a rod length of 6 the step is 3, which puts the bones at 0, 3 and 6 along z, the last
    // one at the rod's tip.
    model.origins = {{0, 0, 0}, {0, 0, step}, {0, 0, 2.0f * step}};
    model.parts.push_back({"rod", 0, {-0.1f, -0.1f, 0.0f, 0.1f, 0.1f, kTackleRodLength}});
    if (options.reelTag) model.tags.push_back({"Reel", 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -0.2f, 0.5f}});
    // These values equal the parents set in the skeleton's loop, and the call comes after the part
    // has been added to the model.
    skinPartBoxes(model, {-1, 0, 1});

    std::vector<std::pair<std::string, std::string>> files = {
        {"animations\\rod_bend_forward.ani", buildAnimation(bending)},
        {"models\\" + modelNameWithExtension(options.reel, ".smb"), boxModel("reel", 0.15f)},
        {"skeletal\\" + modelNameWithExtension(options.rod, ".bfm"), buildSkinnedModel(model)},
        {"skeletal\\" + rod + ".skb", buildSkeleton(skeleton)},
    };
    if (!options.lure.empty())
        files.push_back({"models\\" + modelNameWithExtension(options.lure, ".smb"), boxModel("lure", 0.1f)});
    if (options.sinker) files.push_back({"models\\LURES\\DRP_SINKER.smb", boxModel("sinker", 0.05f)});
    return files;
}

} // namespace testsupport
