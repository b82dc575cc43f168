// The mallard: set-up, its slow turning and the fly loop.

#include "characters/Mallard.h"

#include <cmath>

#include "animation/character_info.h"
#include "core/mathutil.h"
#include "entity/entity.h"
#include "entity/veska.h"
#include "sdk/os.h"

// Runs a bird that plays its fly animation on the spot. setup loads the model and caches the index
// of FLY, or -1 when there is no skeleton, and the per-frame overrides work from that:
// processAutonomy sets the turn allowance before the base class runs, and processAIControls starts
// the animation through applyNavAnimation unless a locked transition or a navigation hold is under
// way. With the index at -1, applyNavAnimation does nothing.
int CMallard::fileVersion = 1;
CEntityClassType CMallard::registryEntry(
    "CMallard", []() -> void* { return new CMallard; }, &CMallard::fileVersion, 1, &CAnimal::registryEntry,
    sizeof(CMallard));

namespace {

const char* kMallardAnimations[] = {"NULL", "FLY", "MALLARD_TAKESOFF"};

// The absolute heading of the model's root turn this frame.
float rootTurn(const CDeformableModelInstance& model) {
    return std::fabs(quat2euler_L2P(model.cancelledRotation).heading);
}

} // namespace

CMallard::CMallard() {
    collisionRadius = kCollisionRadius;
    collisionHeight = kCollisionHeight;
}

void CMallard::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMallard", "CAnimal", -1);
}

bool CMallard::setup(String& error, CStrList& warnings) {
    modelInstance.setModelName("Mallard.dfm");
    charInfoFilename = "Mallard.cit";
    collisionRadius = kCollisionRadius;
    collisionHeight = kCollisionHeight;
    if (!CAnimal::setup(error, warnings)) return false;
    // The 3 is the number of entries in kMallardAnimations and has to change with it.
    if (charInfo && !charInfo->setupAnimations(kMallardAnimations, 3, error)) return false;
    setupNavAnimationTable();
    setupStandAnimationTable();
    assignMotions();
    flyAnimation = modelInstance.hasSkeleton()
                       ? modelInstance.getSkeletonPtr()->findAnimationByName("FLY", nullptr)
                       : -1;
    setPhysicsMode(ePhysicsModeKinematic);
    return true;
}

void CMallard::processAutonomy(float dt) {
    // Outside a turn animation the allowance is 18 degrees a second, so dt = 0.1 gives 1.8
    // degrees; during one it is what the root itself turned.
    maxTurn = isPlayingTurnAni() ? rootTurn(modelInstance) : kPi * dt / 10.0f;
    CAnimal::processAutonomy(dt);
}

void CMallard::processPresentationPostPose(float dt) {
    poseModel();
    positionObjectsIAmCarrying();
    setBox();
    modelInstance.processMorphChannels(dt);
    processVoice(dt);
}

void CMallard::processAIControls(float) {
    if (isPlayingLockedTransAni() || navigationHoldTime > 0.0f) return;
    applyNavAnimation();
}

void CMallard::applyNavAnimation() {
    if (flyAnimation < 0 || modelInstance.channels[0].animation == flyAnimation) return;
    const CSkeletalAnimation* fly = modelInstance.getAnimationPtr(flyAnimation);
    const int frames = fly ? fly->frameCount : 1;
    // A random start frame between the first and the last keeps several birds from flapping in
    // step. A missing animation counts as one frame, which makes this 0.
    const float frame = static_cast<float>(inlineRand()) / 2147483648.0f * static_cast<float>(frames - 1);
    setAnimation(flyAnimation, frame, 0.0f, 0);
    OSReport("%s flaps in place\n", getName());
}
