// Skeletons and skinned models for tests, read from written files.

#include "tests/support/skeletal_rig.h"

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"

namespace testsupport {

TestRig::TestRig(const SkbSkeleton& s, const BfmModel& m) {
    // Posing takes its scratch poses from the scratch stack, which the game
    // base sets up at start-up.
    if (!gScratchMemory) initScratchMemory();
    const std::string skb = buildSkeleton(s);
    CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
    DynamicString error;
    EXPECT_TRUE(skeleton.loadStreamBinary(skeletonIn, "rig.skb", error)) << error.c_str();
    const std::string bfm = buildSkinnedModel(m);
    CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
    EXPECT_TRUE(model.loadHeaderChecked(modelIn, "rig.bfm", error, nullptr)) << error.c_str();
    model.setSkeletonPtr(&skeleton, error);
}

SkbSkeleton chainSkeleton(const std::vector<std::string>& names) {
    SkbSkeleton s;
    for (size_t i = 0; i < names.size(); ++i) {
        SkbBone b;
        b.name = names[i];
        b.parent = static_cast<int32_t>(i) - 1;
        s.bones.push_back(b);
    }
    return s;
}

BfmModel chainModel(int bones, float step, const std::string& skeleton) {
    BfmModel m;
    m.skeleton = skeleton;
    m.boneCount = bones;
    for (int i = 0; i < bones; ++i) m.origins.push_back({i == 0 ? 0.0f : step, 0.0f, 0.0f});
    return m;
}

} // namespace testsupport
