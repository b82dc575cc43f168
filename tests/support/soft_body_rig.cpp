// The test rag-doll: its skeleton, model, definition and pool slot.

#include "tests/support/soft_body_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/qestring.h"
#include "physics/velocity.h"

namespace testsupport {

namespace {

std::vector<std::string> ragdollNames() {
    return std::vector<std::string>(std::begin(kRagdollBones), std::end(kRagdollBones));
}

// The chain with two animations without keys, "bind" and "getUp".
SkbSkeleton ragdollSkeleton() {
    SkbSkeleton s = chainSkeleton(ragdollNames());
    for (const char* name : {"bind", "getUp"}) {
        SkbAnimation a;
        a.name = name;
        s.animations.push_back(a);
    }
    return s;
}

} // namespace

// The definition's array and the caller share the returned bone, so changes made through it reach
// the definition. The array needs a free entry at boneCount.
CSoftBodyBone* addRagdollBone(CSoftBodySim& sim, const char* name) {
    CSoftBodyBone* b = new CSoftBodyBone;
    // A name longer than the field is cut short and still terminated.
    std::snprintf(b->name, sizeof b->name, "%s", name);
    b->size[0] = b->size[1] = b->size[2] = 0.4f;
    b->massLbs = 10.0f;
    sim.bones[sim.boneCount++] = b;
    return b;
}

std::unique_ptr<CSoftBodySim> makeRagdoll() {
    auto sim = std::make_unique<CSoftBodySim>();
    // Entry i belongs to bone i, so the order must follow kRagdollBones; the root is given an
    // entry too.
    const int32_t kinds[kRagdollBoneCount] = {
        CSoftBodyBone::eBall,  CSoftBodyBone::eBall,   CSoftBodyBone::eHinge, CSoftBodyBone::eUniversal,
        CSoftBodyBone::eFixed, CSoftBodyBone::eSlider, CSoftBodyBone::eBall};
    for (int i = 0; i < kRagdollBoneCount; ++i) {
        CSoftBodyBone* b = addRagdollBone(*sim, kRagdollBones[i]);
        b->jointType = kinds[i];
        // Replaces the 10 pounds set by addRagdollBone: "Hand", at i = 6, weighs 16.
        b->massLbs = 10.0f + static_cast<float>(i);
        // The root has no parent to be offset from, so it skips the offsets and limits and keeps
        // their initial values.
        if (i == 0) {
            b->size[0] = b->size[1] = b->size[2] = 0.6f;
            continue;
        }
        // The bone sits one foot from its parent and its box is centred half a foot further on;
        // being 1 foot long, the box reaches from the joint to the next bone. The other two sides
        // stay at 0.4.
        b->offset = CVector(1.0f, 0.0f, 0.0f);
        b->bodyOffset = CVector(0.5f, 0.0f, 0.0f);
        b->size[0] = 1.0f;
        // Fills three low and high pairs: even entries get -0.5 and odd ones 0.5.
        for (int k = 0; k < 6; ++k) b->limits[k] = (k % 2 ? 0.5f : -0.5f);
    }
    sim->bones[kRagdollBoneCount - 1]->kinematic = 1;
    // The link refers to bones by name, so both names must match entries of kRagdollBones. They
    // are bones 0 and 2, which the chain itself does not join directly.
    CBoneLink* link = new CBoneLink;
    std::snprintf(link->name1, sizeof link->name1, "%s", "Pelvis");
    std::snprintf(link->name2, sizeof link->name2, "%s", "Neck");
    sim->links[sim->linkCount++] = link;
    return sim;
}

BfmModel ragdollModel() {
    // The step of 1 matches the x offset makeRagdoll gives each bone, so the model's rest pose and
    // the definition agree.
    return chainModel(kRagdollBoneCount, 1.0f, "chain.skl");
}

// The instance points at rig.model, so rig is declared first: it is built before the instance and
// destroyed after it.
RagdollRig::RagdollRig(const BfmModel& model) : rig(ragdollSkeleton(), model) {
    instance.setModelName("models\\Ragdoll.bfm");
    instance.setModelPtr(&rig.model);
    // Posing comes after the model is bound, since the home pose is that of the model's skeleton.
    instance.poseToHome(nullptr);
    world = WorldCreate();
}

RagdollRig::~RagdollRig() {
    WorldDestroy(world);
}

std::unique_ptr<CSoftBodySim> RagdollRig::setUp(std::unique_ptr<CSoftBodySim> sim) {
    DynamicString error;
    // A failed setup is recorded without stopping the test, and the definition is handed back
    // either way.
    EXPECT_TRUE(sim->setup(&instance, error, world, nullptr)) << error.c_str();
    return sim;
}

// Slot 0 is reset before it is filled, and the count is raised last. The release passes the
// definition to the slot's raw pointer, so the scope keeps no owner of its own.
SoftBodyPoolScope::SoftBodyPoolScope(const char* name, std::unique_ptr<CSoftBodySim> sim) {
    SSoftBodyDef& def = softBodySimPool[0];
    def.reset();
    std::snprintf(def.name, sizeof def.name, "%s", name);
    def.instance.sim = sim.release();
    softBodyDefCount = 1;
}

// The count drops first, so the slot is no longer listed when it is reset.
SoftBodyPoolScope::~SoftBodyPoolScope() {
    softBodyDefCount = 0;
    softBodySimPool[0].reset();
}

} // namespace testsupport
