// The front end's test rig: a little level of stations, camera points and
// camera paths in the game's actor list, with the first hero's controls
// reading the first controller record, and the front-end flags restored.
#pragma once

#include "frontend/CMS_BLevelSelect.h"
#include "frontend/CMS_BMainMenu.h"
#include "frontend/CMenuActor.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"

#include <gtest/gtest.h>

#include <vector>

namespace testsupport {

class FrontEndRig : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Names the actor and links it into the game's actor list; the rig
    // deletes it.
    template <typename T>
    T* add(T* actor, const char* name) {
        place(actor, name);
        return actor;
    }
    // A camera path to the target whose keys last the given seconds.
    CMenuCameraPath* path(const char* name, CMenuActor* target, float seconds);
    // The first controller's record holds the control down (true) or up, as a
    // poll would leave it: the state before is the previous read.
    static void hold(int control, bool held);
    // A press and its release, each with a call of the step between.
    template <typename Step>
    static void tap(int control, Step step) {
        hold(control, true);
        step();
        hold(control, false);
        step();
    }
    SControlInstance* controls();

private:
    void place(CActor* actor, const char* name);
    std::vector<CActor*> actors;
    bool savedFlags[6] = {};
    int32_t savedLevelIndex = -1;
};

} // namespace testsupport
