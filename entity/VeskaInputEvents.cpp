// Script button bindings of the local player.

#include "entity/VeskaInputEvents.h"

#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "game/game.h"
#include "platform/wiicont.h"

// Runs script functions when buttons of the local player's controller go down. Class set-up
// exports the button enum and bindButton to the script; bindButton's proxy stores a function
// address in this table, and callScriptEvents compares two controller states and runs the rows
// just pressed. The script's button value is the row index, so the row order has to match the
// values in initClass_IMPL. An address of 0 leaves a row unbound.
VeskaInputEvents::SEventControlPair VeskaInputEvents::eventMappings[kBindings] = {
    {{"void onXXXXX()", 0}, SController::kButtonA},    {{"void onXXXXX()", 0}, SController::kButtonB},
    {{"void onXXXXX()", 0}, SController::kButtonLeft}, {{"void onXXXXX()", 0}, SController::kButtonRight},
    {{"void onXXXXX()", 0}, SController::kButtonUp},   {{"void onXXXXX()", 0}, SController::kButtonDown},
    {{"void onXXXXX()", 0}, SController::kButtonC},    {{"void onXXXXX()", 0}, SController::kButtonZ},
    {{"void onXXXXX()", 0}, SController::kButton1},    {{"void onXXXXX()", 0}, SController::kButton2},
};

void VeskaInputEvents_bindButton_proxy(void* block) {
    VeskaArgs args(block);
    const uint32_t function = args.getFunction();
    const int32_t which = args.getInt();
    // Only the ten bindings exist; any other button is ignored.
    if (which < 0 || which >= VeskaInputEvents::kBindings) return;
    // A row holds one address, so binding a button again replaces its earlier function.
    VeskaInputEvents::eventMappings[which].command.setFunctionAddress(function);
}

void VeskaInputEvents::initClass() {
    VeskaVirtualMachine::exportEnum("EControllerButton");
    initClass_IMPL();
}

void VeskaInputEvents::initClass_IMPL() {
    // Some names share a value: eButtonX and eButtonC are both 6, so binding either one fills row
    // 6, kButtonC.
    static const struct {
        const char* name;
        int value;
    } kButtons[] = {
        {"eButtonA", 0},          {"eButtonB", 1},           {"eButtonDPadLeft", 2}, {"eButtonDPadRight", 3},
        {"eButtonDPadUp", 4},     {"eButtonDPadDown", 5},    {"eButtonX", 6},        {"eButtonY", 7},
        {"eButtonLeftBumper", 8}, {"eButtonRightBumper", 9}, {"eButtonC", 6},        {"eButtonZ", 7},
        {"eButton1", 8},          {"eButton2", 9},
    };
    for (const auto& b : kButtons) VeskaVirtualMachine::exportEnumValue("EControllerButton", b.name, b.value);
    VeskaVirtualMachine::exportNativeFunction(
        nullptr, "void bindButton((void()) eventFunction, EControllerButton whichButton)",
        VeskaInputEvents_bindButton_proxy);
}

void VeskaInputEvents::onLevelSetup(String&) {
    for (SEventControlPair& m : eventMappings) m.command.setFunctionAddress(0);
}

void VeskaInputEvents::callScriptEvents() {
    CActor* hero = gHeroList[0];
    if (!hero) return;
    const int player = hero->getLocalPlayerIndex();
    if (player < 0 || !gGame || gGame->getSkipBindButtonEvent()) return;
    const SController* c = gGame->getPlayerPhysicalController(player);
    if (!c) return;
    // Down now and up before is a press; while both states are set, a held button calls nothing.
    for (const SEventControlPair& m : eventMappings)
        if (c->buttonState[m.button] && !c->prevButtonState[m.button]) m.command.executeCommand(nullptr);
}
