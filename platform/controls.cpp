// Logical controls, the idle timers and the menu-key layer.

#include "platform/controls.h"
#include "platform/keys.h"
#include "platform/wiicont.h"

#include <algorithm>

// Logical controls are read by resolving a control to its mapping and a port to its controller
// record; if either lookup fails the answer is 0 or false. New presses live in the record, so a
// debounce through one instance is seen by every instance on that port. In menu control mode,
// D-pad events and three buttons become writes to keyset, with per-port state deciding when a held
// direction is written again. Separately, the idle timers grow by videoDeltaT at each update, and
// the smallest one is the idle time reported.
float gKeyboardIdleTimer;
float gMouseIdleTimer;
float gControllerChangedTimer;

namespace {

constexpr float kFirstRepeat = 0.35f; // seconds a direction is held before it repeats
constexpr float kNextRepeat = 0.1f;   // and between later repeats

int32_t menuControlMode;
int32_t sMenuX[kMaxControllers]; // the D-pad direction last turned into keys
int32_t sMenuY[kMaxControllers];
// Counts down only while a direction is held; at zero or below, the direction is sent again.
float sRepeatTimer[kMaxControllers];

bool validButton(int button) {
    return button >= 0 && button < SController::kButtons;
}

bool validAnalog(int analog) {
    return analog >= 0 && analog < SController::kAnalogs;
}

bool isConnected(const SController& c) {
    return c.kind != kControllerNone;
}

} // namespace

// --- logical controls ------------------------------------------------------------------

SControlInstance::SControlInstance() : mappings(0, 0, 0x7FFFFFFF), invert(), port(0), locked(0) {}

SControlInstance::~SControlInstance() {
    mappings.freeMemory();
}

SController* SControlInstance::getPhysicalController() {
    return port >= 0 && port < kMaxControllers ? &gController[port] : nullptr;
}

const SControlMapping* SControlInstance::mapping(int control) const {
    return control >= 0 && control < mappings.count ? &mappings[control] : nullptr;
}

float SControlInstance::getControlState(int control) {
    const SControlMapping* m = mapping(control);
    SController* c = getPhysicalController();
    if (!m || !c) return 0.0f;
    const int i = m->physicalIndex;
    if (m->kind == kControlAxis || m->kind == kControlAxisNegated) {
        if (!validAnalog(i)) return 0.0f;
        // Returns before the invert flags are looked at: an analog value of 0.5 gives -0.5 here
        // whatever they hold, while a kControlAxis mapping gives -0.5 only when its invertSlot is
        // 0 to 7 and that flag is set.
        if (m->kind == kControlAxisNegated) return -c->analog[i];
        const bool inverted = m->invertSlot >= 0 && m->invertSlot < kInvertSlots && invert[m->invertSlot];
        return inverted ? -c->analog[i] : c->analog[i];
    }
    return validButton(i) && c->buttonState[i] ? 1.0f : 0.0f;
}

bool SControlInstance::isPressed(int control) {
    const SControlMapping* m = mapping(control);
    SController* c = getPhysicalController();
    if (!m || !c || !validButton(m->physicalIndex)) return false;
    const int b = m->physicalIndex;
    return c->newPress[b] && !locked && c->buttonState[b];
}

bool SControlInstance::justPressed(int control) {
    const SControlMapping* m = mapping(control);
    SController* c = getPhysicalController();
    if (!m || !c || !validButton(m->physicalIndex)) return false;
    const int b = m->physicalIndex;
    return c->newPress[b] && !locked && !c->prevButtonState[b] && c->buttonState[b];
}

bool SControlInstance::debounce(int control) {
    // Leaving before debounceButton is called keeps the new press in the record instead of
    // consuming it.
    if (locked) return false;
    const SControlMapping* m = mapping(control);
    SController* c = getPhysicalController();
    if (!m || !c || !validButton(m->physicalIndex)) return false;
    return c->debounceButton(m->physicalIndex) != 0;
}

void SControlInstance::debounceAll() {
    if (SController* c = getPhysicalController())
        for (int32_t& p : c->newPress) p = 0;
}

void debounceAllControls() {
    for (SController& c : gController)
        for (int32_t& p : c.newPress) p = 0;
    // The stored menu directions are left alone, so a direction still held does not set its key
    // again until its repeat is due.
    if (menuControlMode)
        for (uint8_t& k : keyset) k = 0;
}

// --- menu keys ----------------------------------------------------------------------

int getMenuControlMode() {
    return menuControlMode;
}

void setMenuControlMode(int mode) {
    // Setting the current mode again must not disturb a repeat that is already running.
    if (mode == menuControlMode) return;
    menuControlMode = mode;
    for (int port = 0; port < kMaxControllers; ++port) {
        sMenuX[port] = sMenuY[port] = 0;
        sRepeatTimer[port] = 0;
    }
}

void processMenuControls() {
    if (!menuControlMode) return;
    for (int port = 0; port < kMaxControllers; ++port) processMenuControls(port, videoDeltaT);
}

void processMenuControls(int port, float dt) {
    const SController& c = gController[port];
    if (!isConnected(c) || c.kind == kControllerKeyboard) return;
    // With polls 0.1 s apart, a direction pressed after a neutral poll is sent at once, again on
    // the fourth poll, when 0.35 has fallen to -0.05, and then on each poll while held.
    if (c.dpadXEvent != 0 || c.dpadYEvent != 0) {
        sRepeatTimer[port] -= dt;
        if (sRepeatTimer[port] <= 0) {
            sMenuX[port] = sMenuY[port] = 0; // sends the held direction again now
            sRepeatTimer[port] = kNextRepeat;
        }
    } else {
        sRepeatTimer[port] = kFirstRepeat;
    }
    // Keys are written only on a change, so a key cleared elsewhere stays clear during a hold
    // until the repeat zeroes the stored direction. A return to neutral clears both keys of the
    // pair.
    if (c.dpadXEvent != sMenuX[port]) {
        sMenuX[port] = c.dpadXEvent;
        keyset[kKeyLeft] = c.dpadXEvent < 0;
        keyset[kKeyRight] = c.dpadXEvent > 0;
    }
    if (c.dpadYEvent != sMenuY[port]) {
        sMenuY[port] = c.dpadYEvent;
        keyset[kKeyUp] = c.dpadYEvent < 0;
        keyset[kKeyDown] = c.dpadYEvent > 0;
    }
    struct SKeyButton {
        int button, key;
    };
    constexpr SKeyButton kKeyButtons[] = {
        {SController::kButtonPlus, kKeyStart},
        {SController::kButtonA2, kKeyEnter},
        {SController::kButtonB2, kKeyEscape},
    };
    // Only a press or a release writes the key, so these buttons do not repeat while held.
    for (const SKeyButton& kb : kKeyButtons)
        if (c.buttonState[kb.button] != c.prevButtonState[kb.button])
            keyset[kb.key] = static_cast<uint8_t>(c.buttonState[kb.button] != 0);
}

// --- idle timers ---------------------------------------------------------------------

void resetIdleControlTimers() {
    gKeyboardIdleTimer = gMouseIdleTimer = gControllerChangedTimer = 0;
    for (SController& c : gController) c.idleTime = 0;
}

void updateIdleControlTimers() {
    const float dt = videoDeltaT;
    gKeyboardIdleTimer += dt;
    gMouseIdleTimer += dt;
    gControllerChangedTimer += dt;
    for (SController& c : gController) {
        if (!isConnected(c)) continue;
        // The keyboard's record copies the global timer, which must therefore be advanced first.
        if (c.kind == kControllerKeyboard)
            c.idleTime = gKeyboardIdleTimer;
        else
            c.idleTime += dt;
        for (SButtonHistory& h : c.history) h.age[h.newest & 3] += dt;
    }
}

float getMinIdleControlTimer() {
    float idle = std::min(gKeyboardIdleTimer, gMouseIdleTimer);
    // Unconnected records do not age, so after a reset their idleTime of 0 would hold the minimum
    // at zero.
    for (const SController& c : gController)
        if (isConnected(c)) idle = std::min(idle, c.idleTime);
    return std::min(idle, gControllerChangedTimer);
}
