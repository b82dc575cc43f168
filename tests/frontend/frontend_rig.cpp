// The front end's test rig.

#include "tests/frontend/frontend_rig.h"

#include "entity/game_base.h"
#include "game/game.h"
#include "platform/wiicont.h"
#include "ui/CUIElement.h"

#include <cstdio>

namespace testsupport {

namespace {

// Prepares the game's globals for a front-end test and undoes the changes afterwards. SetUp lowers
// these flags and ties the first hero's controls to the first controller record, which hold() then
// writes as a poll would. Actors named through place() join the game's list and the rig's own, and
// TearDown uses the latter to unlink and delete them.
bool* const kFlags[] = {&g_go_straight_to_mainmenu, &gGoToTourLevelSelection,  &g_orvanta_quick_hunt,
                        &g_orvanta_season2,         &g_go_straight_to_credits, &CEntity::editorMode};

} // namespace

void FrontEndRig::SetUp() {
    // The count 6 must match both this table and savedFlags in the header, so a new flag means
    // changing all of them. Saving is finished before any flag is lowered.
    for (int i = 0; i < 6; ++i) savedFlags[i] = *kFlags[i];
    for (bool* f : kFlags) *f = false;
    savedLevelIndex = g_orvanta_selected_level_index;
    g_orvanta_selected_level_index = -1;
    SControlInstance& player = gGame->controlInstances[0];
    player.mappings.empty();
    // Control c reads button c of the first record.
    for (int c = 0; c < 32; ++c) player.mappings.add({c, 0, 0});
    player.port = 0;
    gController[0].resetState();
    // These input values are static and would carry over from one test to the next.
    CUIElement::keyboardDebounced = false;
    CUIListItem::upRepeatCounter = CUIListItem::downRepeatCounter = 0;
}

void FrontEndRig::TearDown() {
    // The last actor added goes first, and each is unlinked before it is deleted, so the game's
    // list never holds a dead pointer.
    for (auto it = actors.rbegin(); it != actors.rend(); ++it) {
        gGame->removeActorFromList(*it);
        delete *it;
    }
    actors.clear();
    for (int i = 0; i < 6; ++i) *kFlags[i] = savedFlags[i];
    g_orvanta_selected_level_index = savedLevelIndex;
    gController[0].resetState();
    gGame->controlInstances[0].mappings.empty();
    gHeroList[0] = nullptr;
}

void FrontEndRig::place(CActor* actor, const char* name) {
    std::snprintf(actor->name, sizeof actor->name, "%s", name);
    gGame->addActorToList(actor);
    actors.push_back(actor);
}

CMenuCameraPath* FrontEndRig::path(const char* name, CMenuActor* target, float seconds) {
    CMenuCameraPath* p = add(new CMenuCameraPath, name);
    p->target = target;
    // Without a positive time the path gets a target but no keys. Otherwise the first key carries
    // the whole time and the second, at the end, adds none.
    if (seconds > 0.0f) {
        p->setKeyCount(2);
        p->setKeyDuration(0, seconds);
        p->setKeyDuration(1, 0.0f);
        p->setupPath();
    }
    return p;
}

void FrontEndRig::hold(int control, bool held) {
    SController& c = gController[0];
    // The old state is kept before the new one is written, so a press shows as a change for one
    // step. A second hold with the same value makes it a button held down.
    c.prevButtonState[control] = c.buttonState[control];
    c.setButtonState(control, held ? 1 : 0);
}

SControlInstance* FrontEndRig::controls() {
    return &gGame->controlInstances[0];
}

} // namespace testsupport
