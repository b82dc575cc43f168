// Script button bindings: a level's script binds a function to a button of
// the local player's controller, and it is called in the frame the button
// goes down.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/eventobj.h"

class VeskaInputEvents {
public:
    static constexpr int kBindings = 10;

    // One binding: the command calling the script's function, and the
    // physical button of the player's controller record.
    struct SEventControlPair {
        CEventCommand command{"void onXXXXX()", 0};
        int32_t button;
    };

    // Declares "EControllerButton" and "bindButton".
    static void initClass();
    static void initClass_IMPL();
    // Unbinds all ten when a level's game loop starts.
    static void onLevelSetup(String& error);
    // Once per frame: calls the bindings whose button went down.
    static void callScriptEvents();

    static SEventControlPair eventMappings[kBindings];
};
