// The element tree: links, the recursive update, focus, control routing, the
// widgets' drawing routines and the input tests.

#include "ui/CUIElement.h"

#include "game/game.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "render/mini3d.h"
#include "ui/InGameMenu.h"
#include "ui/MenuFont.h"
#include "ui/ui_local.h"

// Keeps menu elements in a tree where a new element links itself under its parent and a parent
// deletes its children. Process and cache walk down the tree, while input goes the other way, from
// the element that holds the container's focus up through its parents. The quad helpers end in one
// four-corner routine. Keyboard and mouse presses share the latch below, so a press counted by one
// debounce test is not counted by another while it is held.
bool CUIElement::keyboardDebounced = false;

CUIElement::CUIElement(CUIElement* parentElement) : parent(parentElement) {
    if (!parent) return;
    // Root and owner are copied once, here, so the parent must already have its own. The element
    // goes to the end of the sibling list, which makes creation order the order of updating and
    // drawing.
    root = parent->root;
    owner = parent->owner;
    prevSibling = parent->lastChild;
    if (parent->lastChild)
        parent->lastChild->nextSibling = this;
    else
        parent->firstChild = this;
    parent->lastChild = this;
}

CUIElement::~CUIElement() {
    while (firstChild) delete firstChild;
    // The dialog forgets a return target that goes while it holds it.
    if (gInGameDialog) gInGameDialog->forgetReturnTarget(this);
    // An element destroyed while it holds its tree's focus hands it to its
    // parent, so the focus never names freed memory; no handler runs, as the
    // tree around it is being taken apart.
    if (root && root != this && root->focusedElement == this) root->focusedElement = parent;
    if (!parent) return;
    // Moving the parent's firstChild on is what ends the parent's own delete loop, which keeps
    // deleting firstChild until it is null.
    if (parent->firstChild == this) parent->firstChild = nextSibling;
    if (parent->lastChild == this) parent->lastChild = prevSibling;
    if (prevSibling) prevSibling->nextSibling = nextSibling;
    if (nextSibling) nextSibling->prevSibling = prevSibling;
}

// A child may delete itself during its own call: its sibling is read first.
void CUIElement::Process(float dt) {
    for (CUIElement *c = firstChild, *next = nullptr; c; c = next) {
        // Only the current child may go during its call; the sibling saved here must outlive it.
        next = c->nextSibling;
        c->Process(dt);
    }
}

void CUIElement::cache() {
    for (CUIElement *c = firstChild, *next = nullptr; c; c = next) {
        next = c->nextSibling;
        c->cache();
    }
}

void CUIElement::onEvent(int event, void* data, int value) {
    // An event number outside the table is ignored, as is a slot without a handler.
    if (event < 0 || event >= kEventSlots) return;
    if (events[event].handler) events[event].handler(this, data, value);
}

// --- drawing -----------------------------------------------------------------------------

void CUIElement::DrawQuadDirty(float x, float y, float z, float w, float h, float uLeft, float vTop,
                               float uRight, float vBottom, unsigned int c0, unsigned int c1, unsigned int c2,
                               unsigned int c3, bool flag) const {
    // The corner at y takes vBottom and the one at y + h takes vTop. Colours c0 to c3 run from (x,
    // y) to (x + w, y), (x + w, y + h) and (x, y + h), so c3 belongs to the second vertex.
    const SD3DLVertex v[4] = {
        {x, y, z, 0u, c0, 0u, uLeft, vBottom},
        {x, y + h, z, 0u, c3, 0u, uLeft, vTop},
        {x + w, y + h, z, 0u, c2, 0u, uRight, vTop},
        {x + w, y, z, 0u, c1, 0u, uRight, vBottom},
    };
    drawWidgetQuad(v, flag ? 0x80 : 0x40);
}

void CUIElement::DrawQuadUV(float x, float y, float z, float w, float h, float uLeft, float vTop,
                            float uRight, float vBottom, unsigned int colour, bool flag) const {
    DrawQuadDirty(x, y, z, w, h, uLeft, vTop, uRight, vBottom, colour, colour, colour, colour, flag);
}

void CUIElement::DrawQuad(float x, float y, float z, float w, float h, unsigned int colour, bool flag) const {
    DrawQuadUV(x, y, z, w, h, 0.0f, 0.0f, 1.0f, 1.0f, colour, flag);
}

void CUIElement::DrawText(float x, float y, float z, float scale, const char* text, unsigned int colour,
                          int spacing, int font) const {
    // The text is measured unscaled, so scale is applied in the offsets below: a width of 100 at
    // scale 0.5 moves x back by 25, half the drawn width.
    const float w = MenuFont_TextWidth(text, spacing, 1);
    const float h = MenuFont_TextHeight(text, spacing);
    MenuFont_DrawString(x - 0.5f * scale * w, y + 0.5f * scale * h, z, scale, colour, text, spacing, font, 2);
}

// --- input tests -------------------------------------------------------------------------

namespace {

constexpr int kExtendedUp = 328, kExtendedLeft = 331, kExtendedRight = 333, kExtendedDown = 336;

bool keyHeld(int key) {
    return gKey && gKey->pressed(key);
}

bool mouseLeftDown() {
    return (gMouse.buttons & 1) != 0;
}

// A keyboard or mouse press counts once: it sets the latch, and while the
// latch is set no further press counts.
bool countKeyboardPress(bool down) {
    if (!down || CUIElement::keyboardDebounced) return false;
    CUIElement::keyboardDebounced = true;
    return true;
}

bool debounceControl(SControlInstance* controls, int control) {
    return controls && controls->debounce(control);
}

bool pressedControl(SControlInstance* controls, int control, int key, int extendedKey) {
    // Without controls the keys are not looked at either, whereas the debounce tests still count
    // them.
    if (!controls) return false;
    return keyHeld(key) || keyHeld(extendedKey) || controls->isPressed(control);
}

} // namespace

// Decides when the latch may be released, so it has to cover each key and button that
// countKeyboardPress is given. One left out could be held through a release and count again.
bool CUIElement::anyKeyboardButtonPressed() {
    // Enter, A, S, D, W, Escape, Backspace and the arrows, plain and extended.
    static constexpr int kKeys[] = {kKeyEnter, 30,     31,  32,        17,  kKeyEscape, 14, kKeyLeft,
                                    331,       kKeyUp, 328, kKeyRight, 333, kKeyDown,   336};
    for (int key : kKeys)
        if (keyHeld(key)) return true;
    return mouseLeftDown();
}

bool CUIElement::debounceOK(SControlInstance* controls) {
    if (debounceControl(controls, eControlMenuOK)) return true;
    const bool down = keyHeld(kKeyEnter) || mouseLeftDown();
    // The latch opens only when none of the menu keys is down. With Enter still held, letting go
    // of an arrow does not make Enter count twice.
    if (!down && !anyKeyboardButtonPressed()) keyboardDebounced = false;
    return countKeyboardPress(down);
}

bool CUIElement::debounceCancel(SControlInstance* controls) {
    if (debounceControl(controls, eControlMenuCancel)) return true;
    const bool down = keyHeld(kKeyEscape);
    if (!down && !anyKeyboardButtonPressed()) keyboardDebounced = false;
    return countKeyboardPress(down);
}

bool CUIElement::debounceLeft(SControlInstance* controls) {
    // This sets the latch but does not clear it. Of the tests here, debounceOK and debounceCancel
    // clear it, so one of them must be polled while the keys are up before another key press
    // counts.
    return debounceControl(controls, eControlMenuLeft) || countKeyboardPress(keyHeld(kExtendedLeft));
}

bool CUIElement::debounceRight(SControlInstance* controls) {
    return debounceControl(controls, eControlMenuRight) || countKeyboardPress(keyHeld(kExtendedRight));
}

bool CUIElement::debounceUp(SControlInstance* controls) {
    return debounceControl(controls, eControlMenuUp) || countKeyboardPress(keyHeld(kExtendedUp));
}

bool CUIElement::debounceDown(SControlInstance* controls) {
    return debounceControl(controls, eControlMenuDown) || countKeyboardPress(keyHeld(kExtendedDown));
}

bool CUIElement::debounceLeftShoulder(SControlInstance* controls) {
    return debounceControl(controls, eControlDebugShoulderL);
}

bool CUIElement::debounceRightShoulder(SControlInstance* controls) {
    return debounceControl(controls, eControlDebugShoulderR);
}

bool CUIElement::pressedLeft(SControlInstance* controls) {
    return pressedControl(controls, eControlMenuLeft, kKeyLeft, kExtendedLeft);
}

bool CUIElement::pressedRight(SControlInstance* controls) {
    return pressedControl(controls, eControlMenuRight, kKeyRight, kExtendedRight);
}

bool CUIElement::pressedUp(SControlInstance* controls) {
    return pressedControl(controls, eControlMenuUp, kKeyUp, kExtendedUp);
}

bool CUIElement::pressedDown(SControlInstance* controls) {
    return pressedControl(controls, eControlMenuDown, kKeyDown, kExtendedDown);
}

bool CUIElement::pressedCheat(SControlInstance*) {
    return false;
}

// --- the container and the label ---------------------------------------------------------

CUIContainer::CUIContainer(CMenuActor* ownerActor) : CUIElement(nullptr) {
    // A container has no parent to copy from, so it is its own root, and the elements built under
    // it inherit that.
    root = this;
    owner = ownerActor;
}

// The tree goes while the container is whole, so the elements' destructors
// still find their root.
CUIContainer::~CUIContainer() {
    // With the focus cleared first, no element's destructor hands it up to a parent that is about
    // to go too.
    focusedElement = nullptr;
    while (firstChild) delete firstChild;
}

void CUIContainer::setfocus(CUIElement* e) {
    if (e == focusedElement) return;
    // The old element gets onBlur while it still holds the focus, and the new one gets onFocus
    // once it has it. Null just clears the focus.
    if (focusedElement) focusedElement->onBlur();
    focusedElement = e;
    if (e) e->onFocus();
}

void CUIContainer::Render(float x, float y, float z, float scale) const {
    if (scale < kMinScale) return;
    for (const CUIElement* c = firstChild; c; c = c->nextSibling) c->Render(x, y, z, scale);
}

void CUIContainer::routeControls(SControlInstance* playerControls, const uint8_t* stillOpen) {
    for (CUIElement* e = focusedElement; e;) {
        e->controls = playerControls;
        e->ProcessControls();
        // The element is written to after its handler returns, so it must not delete itself there.
        // The stillOpen byte is tested before the parent is read, and a zero ends the walk. A
        // focus change made by the handler does not redirect the walk, which goes on from this
        // element's parent.
        e->controls = nullptr;
        if (stillOpen && !*stillOpen) break;
        e = e->parent;
    }
}

void CUILabel::Render(float x, float y, float z, float scale) const {
    if (scale < kMinScale || !text) return;
    // The depth offset shrinks with the scale, like the text.
    DrawText(x, y, z + depth * scale, scale, text, 0xFF000000u, 0, 1);
}

// --- auto-repeat -------------------------------------------------------------------------

namespace {

// One below the first count that fires, so the first held step goes from 9 to 10 and fires at
// once.
constexpr int32_t kRepeatRest = 9;

// Fires at 10, 15 and so on up to 45, then at 51, 54 and so on up to 498. The count that reaches
// 500 is set back to 50 and the next step fires at 51, three steps after 498, so the rhythm holds
// and the counter stays bounded.
bool repeatFires(int32_t& c) {
    if (c >= 10 && c < 50) return c % 5 == 0;
    if (c >= 50 && c < 500) return c % 3 == 0;
    if (c >= 500) c = 50;
    return false;
}

} // namespace

// The caller keeps both counters between calls, and each call is one step. Letting go puts a
// counter back to rest, so the next press fires at once. The two directions are independent and
// can fire in the same step.
SAutoRepeatStep stepAutoRepeat(int32_t& upCounter, int32_t& downCounter, bool upHeld, bool downHeld) {
    upCounter = upHeld ? upCounter + 1 : kRepeatRest;
    downCounter = downHeld ? downCounter + 1 : kRepeatRest;
    SAutoRepeatStep step;
    step.up = repeatFires(upCounter);
    step.down = repeatFires(downCounter);
    return step;
}
