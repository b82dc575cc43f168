// The widget tree: links and relinking, destruction order, focus (and the
// focus of a destroyed element), the control walk, the smallest scale, the
// quad drawing's states and the input tests with the keyboard latch.

#include "game/game.h"
#include "platform/keys.h"
#include "render/mini3d.h"
#include "tests/ui/widget_rig.h"
#include "ui/CUIElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_ui_tree_test {
namespace {

using testsupport::SRecordedQuad;

// Shared by the probes and the logging widgets. The tests compare the whole vector, so an extra,
// missing or reordered call fails just as a wrong one does.
std::vector<std::string> gEvents;

// An element that reports what happens to it.
class Probe : public CUIElement {
public:
    // Passing the parent to CUIElement links the probe into its list. The parent then owns it and
    // deletes it, which is why the tests use new and call delete only where removal is the
    // subject.
    Probe(CUIElement* parentElement, std::string n) : CUIElement(parentElement), name(std::move(n)) {}
    // This body runs before ~CUIElement, where the children are destroyed, so a parent's line
    // comes before those of its descendants.
    ~Probe() override { gEvents.push_back("~" + name); }
    void Render(float, float, float, float) const override { gEvents.push_back("render " + name); }
    void ProcessControls() override { gEvents.push_back("controls " + name); }
    void onFocus() override {
        // The base handler still runs, so the probe adds a log line without replacing the
        // element's own focus handling.
        CUIElement::onFocus();
        gEvents.push_back("focus " + name);
    }
    void onBlur() override {
        CUIElement::onBlur();
        gEvents.push_back("blur " + name);
    }
    std::string name;
};

class UITree : public testsupport::WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        // A test's root is a local, so its probes log their destruction after the last check.
        // Without this clear, those lines would open the next test's log.
        gEvents.clear();
    }
};

TEST_F(UITree, ChildrenLinkInConstructionOrderAndRelinkOnDestruction) {
    CUIContainer root(nullptr);
    Probe* a = new Probe(&root, "a");
    Probe* b = new Probe(&root, "b");
    Probe* c = new Probe(&root, "c");
    EXPECT_EQ(root.firstChild, a);
    EXPECT_EQ(root.lastChild, c);
    EXPECT_EQ(a->nextSibling, b);
    EXPECT_EQ(b->nextSibling, c);
    EXPECT_EQ(c->nextSibling, nullptr);
    EXPECT_EQ(c->prevSibling, b);
    EXPECT_EQ(a->prevSibling, nullptr);
    EXPECT_EQ(b->root, &root);
    EXPECT_EQ(b->parent, &root);

    // Removing the middle, then each end.
    delete b;
    // Taking out a middle child has to patch both neighbours: a's forward link and c's backward
    // link. Either one left alone would point at the deleted b.
    EXPECT_EQ(a->nextSibling, c);
    EXPECT_EQ(c->prevSibling, a);
    // Removing the first child must also move the parent's firstChild on and leave the new first
    // child without a predecessor.
    delete a;
    EXPECT_EQ(root.firstChild, c);
    EXPECT_EQ(c->prevSibling, nullptr);
    // The last removal has to empty both ends of the list. A stale lastChild would make the next
    // child link itself behind freed memory.
    delete c;
    EXPECT_EQ(root.firstChild, nullptr);
    EXPECT_EQ(root.lastChild, nullptr);
}

TEST_F(UITree, DestroyingATreeDestroysEveryDescendantBeforeItsParentUnlinks) {
    // Each probe notes, as its destructor starts, whether it is still its
    // parent's first child: the parent destroys its children one by one
    // before it goes itself.
    struct Linked : Probe {
        using Probe::Probe;
        // Runs ahead of ~Probe, so each element logs its place and then its name. It reads parent
        // and the parent's list, so the element must still be linked and its parent's links intact
        // at this point.
        ~Linked() override { gEvents.push_back(parent->firstChild == this ? "first" : "not first"); }
    };
    auto* root = new CUIContainer(nullptr);
    Probe* window = new Linked(root, "window");
    Probe* item = new Linked(window, "item");
    new Linked(item, "label");
    new Linked(window, "second");
    new Linked(root, "other");
    delete root;
    // Depth first in list order: window goes, then item with its label, then second, and only then
    // other. "second" reports "first" because item has already left the list. Deleting from the
    // tail, or unlinking late, would give "not first".
    const std::vector<std::string> want = {"first",  "~window", "first",   "~item", "first",
                                           "~label", "first",   "~second", "first", "~other"};
    EXPECT_EQ(gEvents, want);
}

TEST_F(UITree, SetFocusBlursTheOldAndSkipsTheSame) {
    CUIContainer root(nullptr);
    Probe* a = new Probe(&root, "a");
    Probe* b = new Probe(&root, "b");
    root.setfocus(a);
    root.setfocus(a); // already focused: no calls
    root.setfocus(b);
    // Null is a legal target: b is blurred and nothing gains the focus, so the log ends with a
    // blur that has no matching focus.
    root.setfocus(nullptr);
    // The old element's blur comes before the new one's focus, and the repeated setfocus(a) leaves
    // no trace between them.
    const std::vector<std::string> want = {"focus a", "blur a", "focus b", "blur b"};
    EXPECT_EQ(gEvents, want);
    EXPECT_EQ(root.focusedElement, nullptr);
    EXPECT_FALSE(a->isFocus());
}

TEST_F(UITree, DestroyingTheFocusedElementHandsTheFocusToItsParent) {
    CUIContainer root(nullptr);
    Probe* window = new Probe(&root, "window");
    Probe* card = new Probe(window, "card");
    Probe* other = new Probe(window, "other");
    root.setfocus(card);
    // Drops the "focus card" line, so that the check below sees only what the deletion causes.
    gEvents.clear();
    delete card;
    EXPECT_EQ(root.focusedElement, window) << "the focus never names freed memory";
    EXPECT_EQ(gEvents, std::vector<std::string>{"~card"}) << "no handler runs";

    // A window going with its focused item leaves the focus on the window's
    // parent, the container.
    root.setfocus(other);
    // The focused element is other, a child of the window. Its focus would pass to the window,
    // which is itself going, so it has to move on up to the container.
    delete window;
    EXPECT_EQ(root.focusedElement, &root);
    // An unfocused element leaves the focus alone.
    Probe* kept = new Probe(&root, "kept");
    Probe* dropped = new Probe(&root, "dropped");
    root.setfocus(kept);
    delete dropped;
    EXPECT_EQ(root.focusedElement, kept);
}

// The walk must fetch the next sibling before it calls a child, because the child may free itself
// during the call. Reading b's link afterwards would touch freed memory, and "process c" shows
// that the walk still gets past the gap.
TEST_F(UITree, ProcessAndCacheSurviveAChildDeletingItself) {
    struct SelfDeleting : Probe {
        using Probe::Probe;
        void Process(float) override {
            gEvents.push_back("process " + name);
            // Has to be the last statement: name and every other member are gone once it returns.
            delete this;
        }
    };
    struct Counting : Probe {
        using Probe::Probe;
        void Process(float) override { gEvents.push_back("process " + name); }
    };
    CUIContainer root(nullptr);
    new Counting(&root, "a");
    new SelfDeleting(&root, "b");
    new Counting(&root, "c");
    root.Process(0.1f);
    const std::vector<std::string> want = {"process a", "process b", "~b", "process c"};
    EXPECT_EQ(gEvents, want);
}

TEST_F(UITree, EventSlotsCallTheirHandler) {
    CUIContainer root(nullptr);
    Probe* p = new Probe(&root, "p");
    // Static, so that the lambda below can reach them without a capture.
    static int calls;
    static int lastValue;
    // Statics keep their values when the test is repeated in one process, so they are set again
    // here.
    calls = 0;
    p->events[8].handler = [](CUIElement*, void*, int value) { ++calls, lastValue = value; };
    p->onEvent(8, nullptr, 42);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastValue, 42);
    // Slot 8 was just used, so -1 and 9 lie directly outside the two ends. Such an index must be
    // ignored and not used to address the events array.
    for (int outside : {-1, 9}) p->onEvent(outside, nullptr, 1);
    p->onEvent(0, nullptr, 1); // no handler installed
    EXPECT_EQ(calls, 1);
}

// --- the control walk --------------------------------------------------------------------

class LoggingContainer : public CUIContainer {
public:
    LoggingContainer() : CUIContainer(nullptr) {}
    // Does not call the base, so the entry shows only that the walk came as far as the top of the
    // tree.
    void ProcessControls() override { gEvents.push_back("controls container"); }
};

class LoggingWindow : public CUIWindow {
public:
    using CUIWindow::CUIWindow;
    // Logs before calling the base, which is what invokes onCancel. "controls window" therefore
    // comes before "cancel window" in the expected lists.
    void ProcessControls() override {
        gEvents.push_back("controls window");
        CUIWindow::ProcessControls();
    }
    void onCancel() override { gEvents.push_back("cancel window"); }
};

class LoggingButton : public CUIListButton {
public:
    using CUIListButton::CUIListButton;
    // The same order as in the window: the entry first, then the base, which calls onPress when it
    // takes the OK press.
    void ProcessControls() override {
        gEvents.push_back("controls item");
        CUIListButton::ProcessControls();
    }
    void onPress() override { gEvents.push_back("press item"); }
};

TEST_F(UITree, ControlsWalkFromTheItemUpAndTheInnermostTakesThePress) {
    LoggingContainer root;
    auto* window = new LoggingWindow(&root);
    // A new window starts at fade 0 and heeds Cancel only at 1, so the second half of the test
    // depends on this.
    window->fade = 1.0f;
    auto* item = new LoggingButton(window);
    root.setfocus(item);

    hold(eControlMenuOK, true);
    // The walk starts at the focused item and follows the parents up to the container. The item
    // takes the OK press, yet the window and the container still get their turn, only without a
    // press to act on.
    root.routeControls(&player);
    std::vector<std::string> want = {"controls item", "press item", "controls window", "controls container"};
    EXPECT_EQ(gEvents, want);
    EXPECT_EQ(item->controls, nullptr) << "the controls are cleared after each call";

    gEvents.clear();
    // OK is let go so that only Cancel is left. The item has no use for it, so the press is still
    // there when the walk reaches the window.
    hold(eControlMenuOK, false);
    hold(eControlMenuCancel, true);
    root.routeControls(&player);
    want = {"controls item", "controls window", "cancel window", "controls container"};
    EXPECT_EQ(gEvents, want);

    // An owner that closes on a call stops the walk there.
    gEvents.clear();
    hold(eControlMenuCancel, false);
    hold(eControlMenuOK, true);
    // The owner's open flag. routeControls gets its address and has to look at it after a call,
    // before it moves to the parent.
    uint8_t open = 1;
    struct Closing : LoggingButton {
        using LoggingButton::LoggingButton;
        uint8_t* open = nullptr;
        // Clears the flag without logging, so "press item" is absent below. A list holding just
        // "controls item" means that neither the window nor the container was called.
        void onPress() override { *open = 0; }
    };
    auto* closing = new Closing(window);
    closing->open = &open;
    root.setfocus(closing);
    root.routeControls(&player, &open);
    EXPECT_EQ(gEvents, std::vector<std::string>{"controls item"});
}

// --- drawing -----------------------------------------------------------------------------

TEST_F(UITree, NothingDrawsBelowTheSmallestScale) {
    CUIContainer root(nullptr);
    auto* window = new GenericTexturedUI::Window(&root);
    window->fade = 1.0f;
    window->SetTitle("menu");
    auto* button = new GenericTexturedUI::Button(window, 102, -22, "go");
    root.setfocus(button);
    auto* plain = new CUIWindow(&root);
    plain->fade = 1.0f;
    auto* label = new CUILabel(plain);
    // A label without text draws nothing at any scale, which would fail the check just above the
    // limit.
    label->text = "abc";
    auto* slider = new CUISlider(window, 0, 0, 256, 32, 1.0f, "vol");
    const CUIElement* levels[] = {&root, window, button, plain, label, slider};
    for (const CUIElement* e : levels) {
        // The two scales lie either side of 0.001, close enough to catch a changed limit. Each
        // element is rendered directly, so each has to make the test itself and cannot lean on its
        // parent.
        e->Render(0, 0, 0, 0.0009f);
        EXPECT_TRUE(takeQuads().empty());
        e->Render(0, 0, 0, 0.0011f);
        EXPECT_FALSE(takeQuads().empty()) << "just above the limit it draws";
    }
    // The container does not even pass the call on.
    new Probe(&root, "child");
    // The probe is added only after the loop, because the container's render at 0.0011 would have
    // passed the call on and logged it.
    root.Render(0, 0, 0, 0.0009f);
    EXPECT_TRUE(gEvents.empty());
    takeQuads();
}

TEST_F(UITree, DrawQuadSetsItsStatesForTheDrawAndRestoresThem) {
    CUIContainer root(nullptr);
    // Known values go in before the draw so that the checks at the end of the loop can tell
    // whether DrawQuadDirty put each of them back.
    CMini3D::polyFlag = 0xC0;
    CMini3D::blendFlag = 0;
    CMini3D::fogFlag = 1;
    CMini3D::setCullMode(1);
    // Read back and not taken to be 1, so the check holds however setCullMode stores the mode.
    const int cull = CMini3D::cullMode;
    struct Case {
        // The last argument of DrawQuadDirty. It decides only whether depth is written: the depth
        // test stays on in both cases.
        bool flag;
        bool depthTest, depthWrite;
    } cases[] = {{false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        root.DrawQuadDirty(1, 2, 3, 4, 5, 0.25f, 0.5f, 0.75f, 1.0f, 0xFF000001u, 0xFF000002u, 0xFF000003u,
                           0xFF000004u, c.flag);
        const std::vector<SRecordedQuad> quads = takeQuads();
        ASSERT_EQ(quads.size(), 1u);
        const SRecordedQuad& q = quads[0];
        EXPECT_EQ(q.depthTest, c.depthTest) << c.flag;
        EXPECT_EQ(q.depthWrite, c.depthWrite) << c.flag;
        EXPECT_TRUE(q.blend);
        EXPECT_TRUE(q.clampU && q.clampV) << "texture clamp 3";
        // Bottom-left, top-left, top-right, bottom-right.
        const float want[4][5] = {
            {1, 2, 1, 0.25f, 1.0f}, {1, 7, 4, 0.25f, 0.5f}, {5, 7, 3, 0.75f, 0.5f}, {5, 2, 2, 0.75f, 1.0f}};
        // The corners come from x 1 + width 4 = 5 and y 2 + height 5 = 7, with v 1.0 at the bottom
        // and 0.5 at the top. The colour arguments run bottom-left, bottom-right, top-right,
        // top-left while the vertices run the other way round, hence 1, 4, 3, 2.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.x[i], want[i][0]) << i;
            EXPECT_EQ(q.y[i], want[i][1]) << i;
            EXPECT_EQ(q.z[i], 3.0f);
            EXPECT_EQ(q.colour[i], 0xFF000000u | static_cast<uint32_t>(want[i][2])) << i;
            EXPECT_EQ(q.u[i], want[i][3]) << i;
            EXPECT_EQ(q.v[i], want[i][4]) << i;
        }
        EXPECT_EQ(CMini3D::polyFlag, 0xC0) << "restored after the draw";
        EXPECT_EQ(CMini3D::blendFlag, 0);
        EXPECT_EQ(CMini3D::fogFlag, 1);
        EXPECT_EQ(CMini3D::cullMode, cull);
    }
    // These flags are static and outlive the test, so the fog turned on above must not reach the
    // next one.
    CMini3D::fogFlag = 0;
    CMini3D::setValidStates();
}

TEST_F(UITree, LabelDrawsItsTextCentredInFront) {
    CUIContainer root(nullptr);
    auto* label = new CUILabel(&root);
    label->Render(1, 2, 3, 2.0f);
    EXPECT_TRUE(takeQuads().empty()) << "no text";
    label->text = "ab";
    label->depth = 0.5f;
    label->Render(1, 2, 3, 2.0f);
    const std::vector<SRecordedQuad> q = takeQuads();
    ASSERT_EQ(q.size(), 2u);
    // Half the text's width left of x and half its height above y, at the
    // depth offset times the scale.
    EXPECT_FLOAT_EQ(q[0].left(), 1.0f - 0.5f * 2 * 2 * testsupport::kLetterAdvance);
    // A glyph is 0.5 x 2 = 1 high, so half of it above y 2 gives 2.5, and the 0.05 shift makes
    // 2.45. The depth checked below is 3 + 0.5 x 2 = 4.
    EXPECT_FLOAT_EQ(q[0].bottom(), 2.0f + 0.5f * 2 * 0.5f - 0.05f);
    EXPECT_FLOAT_EQ(q[0].height(), 1.0f);
    EXPECT_EQ(q[0].z[0], 4.0f);
    EXPECT_EQ(q[0].colour[0], 0xFF000000u);
}

// --- input tests -------------------------------------------------------------------------

TEST_F(UITree, InputTestsReadTheirControlOnce) {
    using Test = bool (*)(SControlInstance*);
    struct Case {
        const char* name;
        Test test;
        int control;
    } cases[] = {
        {"OK", CUIElement::debounceOK, eControlMenuOK},
        {"Cancel", CUIElement::debounceCancel, eControlMenuCancel},
        {"Left", CUIElement::debounceLeft, eControlMenuLeft},
        {"Right", CUIElement::debounceRight, eControlMenuRight},
        {"Up", CUIElement::debounceUp, eControlMenuUp},
        {"Down", CUIElement::debounceDown, eControlMenuDown},
        {"LeftShoulder", CUIElement::debounceLeftShoulder, eControlDebugShoulderL},
        {"RightShoulder", CUIElement::debounceRightShoulder, eControlDebugShoulderR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.test(&player));
        hold(c.control, true);
        // Comes before the call with the player on purpose: a call without controls must return
        // false and also leave the press for the next line.
        EXPECT_FALSE(c.test(nullptr)) << "without controls";
        EXPECT_TRUE(c.test(&player));
        EXPECT_FALSE(c.test(&player)) << "the press was taken";
        // Another control's press is not this test's.
        hold(c.control, false);
        // OK serves as the foreign control, except in the OK case, where it would be the control
        // under test and Cancel takes its place.
        hold(c.control == eControlMenuOK ? eControlMenuCancel : eControlMenuOK, true);
        EXPECT_FALSE(c.test(&player));
        // Both are let go, since either may have been held, and the next case begins by expecting
        // false.
        hold(eControlMenuOK, false), hold(eControlMenuCancel, false);
    }
    hold(eControlMenuOK, true);
    EXPECT_FALSE(CUIElement::pressedCheat(&player));
}

TEST_F(UITree, HeldDirectionsReadKeysAndControls) {
    using Test = bool (*)(SControlInstance*);
    struct Case {
        const char* name;
        Test test;
        // Each direction answers to two key codes, the second being the first plus 256, as in 75
        // and 331. Both must work alone.
        int control, key, extendedKey;
    } cases[] = {
        {"Left", CUIElement::pressedLeft, eControlMenuLeft, 75, 331},
        {"Right", CUIElement::pressedRight, eControlMenuRight, 77, 333},
        {"Up", CUIElement::pressedUp, eControlMenuUp, 72, 328},
        {"Down", CUIElement::pressedDown, eControlMenuDown, 80, 336},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.test(&player));
        for (int k : {c.key, c.extendedKey}) {
            key(k, true);
            EXPECT_TRUE(c.test(&player)) << k;
            // The second identical call is the difference from the debounce tests: reading a held
            // direction does not use it up.
            EXPECT_TRUE(c.test(&player)) << "held, not taken";
            EXPECT_FALSE(c.test(nullptr)) << "without controls";
            // Set while the key is still down, so the false result comes from the flag and not
            // from a released key.
            gKey->disabled = 1;
            EXPECT_FALSE(c.test(&player)) << "a disabled keyboard holds nothing";
            gKey->disabled = 0;
            key(k, false);
        }
        // No key is down by now, so the control alone has to be enough.
        hold(c.control, true);
        EXPECT_TRUE(c.test(&player));
        hold(c.control, false);
        EXPECT_FALSE(c.test(&player));
    }
}

TEST_F(UITree, KeyboardPressesCountOnceUnderTheLatch) {
    // Enter counts once; while it stays down (or another key is down) OK
    // reads nothing; once every key is up the latch clears.
    key(kKeyEnter, true);
    // The press that counts also sets the latch, which is static and so shared by the tests of all
    // the buttons.
    EXPECT_TRUE(CUIElement::debounceOK(&player));
    EXPECT_TRUE(CUIElement::keyboardDebounced);
    EXPECT_FALSE(CUIElement::debounceOK(&player));
    key(kKeyEnter, false);
    key(30, true); // another key of the list still down
    // Enter is up, but key 30 keeps the latch. Clearing needs every listed key released, not just
    // the one that set it.
    EXPECT_FALSE(CUIElement::debounceOK(&player));
    EXPECT_TRUE(CUIElement::keyboardDebounced);
    key(30, false);
    EXPECT_FALSE(CUIElement::debounceOK(&player)) << "clears the latch, reports nothing";
    EXPECT_FALSE(CUIElement::keyboardDebounced);
    // The left mouse button counts as Enter.
    gMouse.buttons = 1;
    // Works without controls, unlike the control presses: the mouse is read on its own. It sets
    // the latch too, so the call after the release only clears it.
    EXPECT_TRUE(CUIElement::debounceOK(nullptr));
    gMouse.buttons = 0;
    EXPECT_FALSE(CUIElement::debounceOK(nullptr));
    EXPECT_TRUE(CUIElement::debounceOK(nullptr) == false && !CUIElement::keyboardDebounced);

    // Escape for Cancel; the arrows count under the latch but never clear it.
    key(kKeyEscape, true);
    EXPECT_TRUE(CUIElement::debounceCancel(&player));
    EXPECT_FALSE(CUIElement::debounceCancel(&player));
    key(kKeyEscape, false);
    EXPECT_FALSE(CUIElement::debounceCancel(&player));
    EXPECT_FALSE(CUIElement::keyboardDebounced);
    key(333, true);
    EXPECT_TRUE(CUIElement::debounceRight(&player));
    key(333, false);
    // Every key is up here, yet an arrow test does not clear the latch. That is why the left arrow
    // pressed next still counts for nothing until OK has been asked once.
    EXPECT_FALSE(CUIElement::debounceLeft(&player));
    key(331, true);
    EXPECT_FALSE(CUIElement::debounceLeft(&player)) << "the latch is still set by the right arrow";
    key(331, false);
    EXPECT_FALSE(CUIElement::debounceOK(&player));
    key(331, true);
    EXPECT_TRUE(CUIElement::debounceLeft(&player)) << "OK with every key up cleared it";

    // The keys that hold the latch, one by one.
    key(331, false);
    for (int k : {28, 30, 31, 32, 17, 1, 14, 75, 331, 72, 328, 77, 333, 80, 336}) {
        // One key at a time, released before the next, so that no key can answer for another that
        // is missing from the list.
        key(k, true);
        EXPECT_TRUE(CUIElement::anyKeyboardButtonPressed()) << k;
        key(k, false);
    }
    key(2, true); // not one of them
    EXPECT_FALSE(CUIElement::anyKeyboardButtonPressed());
    key(2, false);
}

} // namespace
} // namespace ui_ui_tree_test
