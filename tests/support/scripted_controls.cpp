// Scripted logical controls, through the controller record.

#include "tests/support/scripted_controls.h"

#include "platform/controls.h"
#include "platform/wiicont.h"

namespace testsupport {

// The port is saved here, before the body overwrites it; the scheme in force is not saved, and the
// destructor goes back to the default one.
ScriptedControls::ScriptedControls(bool defaultScheme) : savedPort(gGame->controlInstances[0].port) {
    gGame->defaultControls();
    gGame->changeWIIControls(defaultScheme);
    // Set after the two scheme calls, so that port 0 and the cleared lock hold whatever those
    // calls left.
    gGame->controlInstances[0].port = 0;
    gGame->controlInstances[0].locked = 0;
    gController[0].resetState();
}

ScriptedControls::~ScriptedControls() {
    gController[0].resetState();
    gGame->changeWIIControls(true);
    gGame->controlInstances[0].port = savedPort;
}

void ScriptedControls::set(ELogicalControl control, float value) {
    // The mapping is looked up on each call, so a scheme changed in between is followed.
    const SControlMapping& m = gGame->controlInstances[0].mappings[control];
    SController& c = gController[0];
    if (m.kind == kControlAxis || m.kind == kControlAxisNegated) {
        // A negated axis stores the opposite sign, so that 0.5 is written as -0.5; an index
        // outside the record is ignored.
        if (m.physicalIndex >= 0 && m.physicalIndex < SController::kAnalogs)
            c.analog[m.physicalIndex] = m.kind == kControlAxisNegated ? -value : value;
        return;
    }
    if (m.physicalIndex < 0 || m.physicalIndex >= SController::kButtons) return;
    // The old state moves to the previous one first: 1 after 0 reads as a new press, while a
    // second 1 reads as still held.
    c.prevButtonState[m.physicalIndex] = c.buttonState[m.physicalIndex];
    c.setButtonState(m.physicalIndex, value > 0.0f ? 1 : 0);
}

void ScriptedControls::releaseAll() {
    gController[0].resetState();
}

} // namespace testsupport
