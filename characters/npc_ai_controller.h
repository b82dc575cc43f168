// The computer anglers' AI controller. So far the least the angler asks of it:
// the table of angler motions it looks up and selects, its current motion,
// and the drive goal, which for now only tells the angler that it has started.
#pragma once

#include <cstdint>

#include "characters/ai_controller_base.h"

class CAngler;

class CNPCAiController : public CAiControllerBase {
public:
    // The motions, in table order.
    static constexpr int kMotionCount = 13;
    static const char* const kMotionNames[kMotionCount];

    // The angler never paths over the navigation mesh: its drive goal steers
    // the boat directly.
    explicit CNPCAiController(CCharacter* owner);
    CAIGoal* createNewGoal(EGoalType type) override;
    void setDisablePathfindFlag(bool) override {}

    // Looks every motion up in the owner's skeleton (-1 when absent) and
    // selects "angler_idle".
    void assignMotions();
    // Selects the animation on the owner when it differs from the current one.
    void setCurrentMotion(int index);
    int getCurrentMotion() const { return currentMotion; }

    int32_t motions[kMotionCount];
    CAngler* angler = nullptr;
    int32_t currentMotion = -1;
};

class CDriveGoal : public CAIGoal {
public:
    static constexpr float priority = 5.0f;
    static constexpr const char* name = "Drive";

    CDriveGoal(CCharacter* owner, CNPCAiController* controller)
        : CAIGoal(eGoalDrive, owner), controller(controller) {}

    float getDesirability() override { return 1.0f; }
    // Tells the angler that its drive has started.
    void enter() override;
    void leave() override {}
    void process(float) override {}
    void debug(CBitFont* font, STVertex& position) override { debugName(font, position); }
    const char* getName() override { return name; }
    float getPriority() override { return priority; }

    CNPCAiController* controller;
};
