// A rag-doll for tests: a seven-bone chain skeleton from the skeletal writers,
// a model instance posed on it, a physics world of its own and a soft-body
// definition filled for that skeleton (the program itself never fills one).
#pragma once

#include <memory>

#include "animation/skeleton_modelinstance.h"
#include "physics/softbody.h"
#include "tests/support/skeletal_rig.h"

struct dxWorld;

namespace testsupport {

// The chain's bones, one foot apart along x from "Pelvis" at the origin.
inline constexpr const char* kRagdollBones[] = {"Pelvis",   "Spine",   "Neck", "Head",
                                                "UpperArm", "Forearm", "Hand"};
inline constexpr int kRagdollBoneCount = 7;

// The definition: bone 0 "Pelvis" the root (a 0.6 ft cube), then one bone of
// each joint kind along the chain: "Spine" ball, "Neck" hinge on its x axis,
// "Head" universal, "UpperArm" fixed, "Forearm" slider, and "Hand" a
// kinematic ball. Every non-root bone is a box 1 x 0.4 x 0.4 ft centred half
// a foot along its bone; bone i weighs 10 + i pounds. One link welds
// "Pelvis" to "Neck".
std::unique_ptr<CSoftBodySim> makeRagdoll();
// Appends a bone named `name` to the definition (a 0.4 ft box, 10 lb, ball).
CSoftBodyBone* addRagdollBone(CSoftBodySim& sim, const char* name);

// The skeleton (with two animations without keys, 0 "bind" and 1 "getUp"),
// model, instance (named "models\Ragdoll.bfm") and world.
// The chain's skinned model: its bones one foot apart, no parts.
BfmModel ragdollModel();

class RagdollRig {
public:
    explicit RagdollRig(const BfmModel& model = ragdollModel());
    ~RagdollRig();
    RagdollRig(const RagdollRig&) = delete;
    RagdollRig& operator=(const RagdollRig&) = delete;

    // Sets the definition up on the instance in the rig's world (a failure
    // fails the test).
    std::unique_ptr<CSoftBodySim> setUp(std::unique_ptr<CSoftBodySim> sim);

    TestRig rig;
    CDeformableModelInstance instance;
    dxWorld* world = nullptr;
};

// Fills the program's pool with one definition for the life of the scope, and
// empties it again (one slot, no definition) however the scope ends.
class SoftBodyPoolScope {
public:
    SoftBodyPoolScope(const char* name, std::unique_ptr<CSoftBodySim> sim);
    ~SoftBodyPoolScope();
    SoftBodyPoolScope(const SoftBodyPoolScope&) = delete;
    SoftBodyPoolScope& operator=(const SoftBodyPoolScope&) = delete;
};

} // namespace testsupport
