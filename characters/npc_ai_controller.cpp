// The computer anglers' AI controller and its drive goal.

#include "characters/npc_ai_controller.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "angler/Angler.h"
#include "animation/skeleton.h"

const char* const CNPCAiController::kMotionNames[kMotionCount] = {
    "angler_idle",
    "angler_waiting",
    "NPC_IDLE",
    "NPC_WAVE",
    "NPC_behindCounter",
    "NPC_UNDERHAND_CAST_LEFTSIDE",
    "NPC_UNDERHAND_CAST_RIGHTSIDE",
    "NPC_OVERHAND_CAST",
    "NPC_PULLBACK",
    "NPC_REEL",
    "DRIVE_BOAT_LEFT",
    "DRIVE_BOAT_NEUTRAL",
    "DRIVE_BOAT_RIGHT",
};

CNPCAiController::CNPCAiController(CCharacter* owner)
    : CAiControllerBase(owner),
      angler(static_cast<CAngler*>(CEntity::cast(owner, CAngler::registryEntry.hash))) {
    std::fill(std::begin(motions), std::end(motions), -1);
    pathfindingDisabled = true;
}

CAIGoal* CNPCAiController::createNewGoal(EGoalType type) {
    if (type == eGoalDrive) return new CDriveGoal(owner, this);
    return CAiControllerBase::createNewGoal(type);
}

void CNPCAiController::assignMotions() {
    CDeformableModelInstance* model = owner ? owner->getDFMInstancePtr() : nullptr;
    const CSkeleton* skeleton = model && model->hasSkeleton() ? model->getSkeletonPtr() : nullptr;
    char ignored[256];
    for (int i = 0; i < kMotionCount; ++i)
        motions[i] = skeleton ? skeleton->findAnimationByName(kMotionNames[i], ignored) : -1;
    currentMotion = motions[0];
    if (owner) owner->selectAnimation(currentMotion, 0);
}

void CNPCAiController::setCurrentMotion(int index) {
    if (index == currentMotion) return;
    currentMotion = index;
    if (owner) owner->selectAnimation(index, 0);
}

void CDriveGoal::enter() {
    if (controller && controller->angler) controller->angler->npcDriveStarted = true;
}
