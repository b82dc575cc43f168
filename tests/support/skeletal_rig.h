// A skeleton and a skinned model read from files written by the shared
// writers, held outside the caches and bound together, for tests that pose
// model instances.
#pragma once

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "tools/formats/skeletal_writers.h"

namespace testsupport {

class TestRig {
public:
    // Reads both (a failure fails the test) and binds the model to the
    // skeleton; sets up the scratch stack when nothing has.
    TestRig(const SkbSkeleton& skeleton, const BfmModel& model);

    CSkeleton skeleton;
    CDeformableModel model;
};

// A chain of bones: bone i named names[i], the child of bone i - 1, each
// placed `step` from its parent along x in the model's rest pose.
SkbSkeleton chainSkeleton(const std::vector<std::string>& names);
BfmModel chainModel(int bones, float step, const std::string& skeleton = "chain.skl");

} // namespace testsupport
