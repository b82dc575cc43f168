// Humans: set-up, the frame's autonomy and control dispatch, the AI step and
// the walk/run filter.

#include "characters/human.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdio>

#include "animation/character_info.h"
#include "characters/ai_controller_base.h"
#include "entity/game_base.h"
#include "entity/veska.h"

int CHuman::fileVersion = 1;
// No creation function: no level places a bare human.
CEntityClassType CHuman::registryEntry("CHuman", nullptr, &CHuman::fileVersion, 1, &CCharacter::registryEntry,
                                       sizeof(CHuman));

CHuman::CHuman() {
    std::fill(std::begin(partIndices), std::end(partIndices), -1);
    std::fill(std::begin(boneIndices), std::end(boneIndices), -1);
    std::fill(std::begin(tagIndices), std::end(tagIndices), -1);
    collisionRadius = kCollisionRadius;
    collisionHeight = kCollisionHeight;
    allocCarryHandList(kCarryHands);
}

void CHuman::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CHuman", "CCharacter", -1);
}

bool CHuman::setup(String& error, CStrList& warnings) {
    if (!CCharacter::setup(error, warnings)) return false;
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (model && model->hasSkeleton()) {
        model->setAnimation(0, 0.0f, 0.0f, 0);
        model->poseToAnimation();
    }
    if (!findParts(error)) return false;
    char message[256] = {};
    if (!findBones(message)) {
        error += message;
        return false;
    }
    if (model && model->hasSkeleton() && boneIndices[eBoneTorso] >= 0)
        model->addChannel(1.0f, boneIndices[eBoneTorso], "torso", eChannelAdditive);
    initializeCarryHandInformation();
    poiseStage = 0;
    poiseBlendTime = 0.0f;
    return true;
}

void CHuman::initializeCarryHandInformation() {
    const char* const defaults[] = {"R_hand", "L_hand"};
    for (int hand = 0; hand < carryHandCount && hand < static_cast<int>(std::size(defaults)); ++hand) {
        CActor* held = carryHands[hand].carriedActor;
        std::snprintf(carryHands[hand].carryTagName, SCarryHand::kTagSize, "%s",
                      held ? held->getTagNameForCarryHand(hand) : defaults[hand]);
    }
}

void CHuman::spawn(const CVector& p, const CEulerAngles& o) {
    CCharacter::spawn(p, o);
    for (int hand = 0; hand < carryHandCount; ++hand)
        if (carryHands[hand].carriedActor) dropObjectNow(hand, nullptr);
    if (CDeformableModelInstance* model = getDFMInstancePtr(); model && model->hasSkeleton())
        model->setAnimation(0, 0.0f, 0.0f, 0);
    initializeCarryHandInformation();
    assignMotions();
}

void CHuman::processAutonomy(float dt) {
    CCharacter::processAutonomy(dt);
    simUpdate();
    if (!isSoftBodyActive()) advanceAnimation(dt * animationSpeedScale);
    animationSpeedScale = 1.0f;
    updateTimers(dt);
    processControls(dt);
    if (isSoftBodyActive()) return;
    if (isInAniRange(eRangeNoGravity))
        keepStillFlag = 1;
    else
        addGravity(kGravityFactor, dt);
    if (CDeformableModelInstance* model = getDFMInstancePtr()) {
        displacement += model->cancelledMovement;
        model->cancelledMovement = CVector(0.0f, 0.0f, 0.0f);
    }
}

void CHuman::processControls(float dt) {
    switch (processControlOverride(dt)) {
    case eControlAI:
        processAI(dt);
        break;
    case eControlLocalPlayer:
        processPlayerControls(dt, !processCurrentAction(dt));
        break;
    case eControlScriptWalk:
        processAIControls(dt);
        break;
    case eControlAnimationSync:
        syncAnimation(dt);
        break;
    case eControlFollowSpline:
        processFollowSpline(dt);
        break;
    default: // script animations and cinematics drive themselves
        break;
    }
}

void CHuman::processAI(float dt) {
    if (gGameBase && !gGameBase->allowEnemyAttack) {
        selectAnimation(0, 0);
        return;
    }
    const bool busy = processCurrentAction(dt);
    if (!aiController) return;
    aiController->updateTimers(dt);
    if (busy) return;
    aiController->process(dt);
    processAIControls(dt);
}

void CHuman::updateTimers(float dt) {
    CCharacter::updateTimers(dt);
    poiseBlendTime = std::max(0.0f, poiseBlendTime - dt);
}

void CHuman::getWalkRunBlendPct(float& walk, float& run) const {
    const float m = getMovementPct();
    if (m <= kWalkPct || (frameFlags & eFrameFlagWalk)) {
        walk = 1.0f;
        run = 0.0f;
    } else if (m >= kRunPct) {
        walk = 0.0f;
        run = 1.0f;
    } else {
        run = std::clamp((m - kWalkPct) / (kRunPct - kWalkPct), 0.0f, 1.0f);
        walk = 1.0f - run;
    }
}

float CHuman::filterWalkRunPct(float dt) {
    float walk = 0.0f, run = 0.0f;
    getWalkRunBlendPct(walk, run);
    const float step = kWalkRunRate * dt;
    filteredWalkPct += std::clamp(walk - filteredWalkPct, -step, step);
    runBlendWeight = 1.0f - filteredWalkPct;
    return filteredWalkPct;
}

int CHuman::getAni(int animation) {
    return charInfo ? charInfo->getAnimation(animation) : CCharacter::getAni(animation);
}

const char* CHuman::getSoftBodyFilename() {
    static char name[CDeformableModelInstance::kMaxNameLength + 1];
    const CDeformableModelInstance* model = getDFMInstancePtr();
    const char* file = model && model->getModelName() ? model->getModelName() : "";
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    const char* dot = nullptr;
    for (const char* p = base; *p; ++p)
        if (*p == '.') dot = p;
    const int length = dot ? static_cast<int>(dot - base) : static_cast<int>(std::strlen(base));
    std::snprintf(name, sizeof name, "%.*s.sbs", std::min(length, static_cast<int>(sizeof name) - 5), base);
    return name;
}

bool CHuman::holsterWeapon(bool holster) {
    weaponHolstered = holster;
    stopFiring();
    assignMotions();
    return true;
}

void CHuman::setGunPoiseStage(int stage, float blendTime) {
    poiseBlendTime = blendTime;
    if (stage == poiseStage) return;
    poiseStage = stage;
    assignMotions();
}
