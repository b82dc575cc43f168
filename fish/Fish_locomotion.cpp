// How a fish swims: the animation it plays for its movement, how far that
// carries it, how it leans, twists and bends, where in the water it may be and
// how it is drawn.

#include "fish/Fish.h"

void CFish::setPos(const CVector* p, const CMatrix* o) {
    CCharacter::setPos(pinned ? nullptr : p, o);
}

CDisplayListNode* CFish::addToDisplayList(CDisplayList& list) {
    return CCharacter::addToDisplayList(list);
}

void CFish::poseModel() {
    CCharacter::poseModel();
}

void CFish::assignMotions() {}

int CFish::getAni(int animation) {
    return animation;
}

void CFish::processAnimationSignal(const SAnimationEvent* event) {
    CCharacter::processAnimationSignal(event);
}

int CFish::getPosture() {
    return 2;
}

CVector CFish::getEyeWPos() {
    return CCharacter::getEyeWPos();
}

int CFish::calcDisplacement(float, CVector&) {
    return 0;
}

float CFish::filterWalkRunPct(float pct) {
    return pct;
}

bool CFish::processCurrentAction(float) {
    return false;
}

void CFish::updateTimers(float dt) {
    CCharacter::updateTimers(dt);
}

bool CFish::findBones(char*) {
    return true;
}

bool CFish::findAnimationVariables(String&) {
    return true;
}

void CFish::processAnimationVariables(float) {}

void CFish::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) {
    IDeformableModelPoser::getModelPoseFrame(instance, info);
}

bool CFish::poseWalkRunBlend(const CDeformableModelInstance&, const SGetPoseInfo&) {
    return false;
}

void CFish::getWalkRunBlendPct(float& slow, float& fast) {
    slow = 1.0f;
    fast = 0.0f;
}

void CFish::processAIControls(float) {
    applyNavAnimation();
}

int CFish::getNavAnimation() {
    return 0;
}

void CFish::applyNavAnimation() {}

void CFish::setupNavAnimationTable() {}

void CFish::setupStandAnimationTable() {}

void CFish::processControls(float) {}

void CFish::processAI(float) {}

bool CFish::needToBlendNavAni(int) {
    return false;
}

bool CFish::needToUsePrevMotions(int) {
    return false;
}

void CFish::getSwimSpeeds(float&, float&, float&, float&, float&, float&) {}
