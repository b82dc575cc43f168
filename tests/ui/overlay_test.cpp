// The HUD: the elements' fade machine on every row of its table, turned-round
// fades, the animated tracks and colour channels, screen placement through the
// parents, the root's order, the text and model elements, the overlay's switch
// of the front end's elements and its drawing.

#include "core/strlist.h"
#include "core/qestring.h"
#include "game/gameview.h"
#include "render/backend_table.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"
#include "game/game.h"
#include "ui/overlay.h"
#include "ui/overlay_element.h"
#include "ui/tagged_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace ui_overlay_test {
namespace {

using EState = CHudElement::EState;
constexpr EState kInactive = CHudElement::eStateInactive;
constexpr EState kActivating = CHudElement::eStateActivating;
constexpr EState kActive = CHudElement::eStateActive;
constexpr EState kDeactivating = CHudElement::eStateDeactivating;

// One hook call: 'l' for leave, 'e' for enter, with the state named, its time
// and the state the element reported during the call.
struct SHook {
    char kind;
    EState state;
    float t;
    EState during;
    // Times are compared exactly. That works because a call's time reaches both hooks unchanged,
    // and the end of a fade passes exactly 0.
    bool operator==(const SHook&) const = default;
};

// An element that records its hooks and what it is asked to do.
class CRecordingElement : public CHudElement {
public:
    // The state member is read inside the hook, so the record shows whether the element had
    // already switched when it made the call. The same holds for leave.
    void enter(EState s, float t) override { hooks.push_back({'e', s, t, state}); }
    void leave(EState s, float t) override { hooks.push_back({'l', s, t, state}); }
    bool cache(String& error, CStrList& warnings) override {
        ++cached;
        // The base call comes first, so the children are cached even when this element is set to
        // fail. With cacheResult false the result is false whatever they return.
        return CHudElement::cache(error, warnings) && cacheResult;
    }
    void render() override {
        ++rendered;
        CHudElement::render();
    }
    void process(float dt) override {
        // Counted before the base runs, so the number is of calls received, including those on
        // which an inactive element does nothing.
        ++processed;
        CHudElement::process(dt);
    }
    void processInput(float dt) override {
        ++inputs;
        CHudElement::processInput(dt);
    }

    std::vector<SHook> hooks;
    bool cacheResult = true;
    int cached = 0, rendered = 0, processed = 0, inputs = 0;
};

constexpr float kPi = 3.14159265f;

TEST(HudElement, StartsZeroedDisabledAndInactiveWhereverItIsBuilt) {
    // Built over dirty memory: nothing but the children array may keep a byte
    // of what was there.
    alignas(CRecordingElement) unsigned char storage[sizeof(CRecordingElement)];
    // Filled through a pointer the optimiser cannot see through, so the fill
    // is not dropped as dead before the object's life begins.
    void* (*volatile fill)(void*, int, size_t) = std::memset;
    fill(storage, 0xAB, sizeof storage);
    auto* e = new (storage) CRecordingElement;
    EXPECT_FALSE(e->enabled);
    EXPECT_FALSE(e->debugDump);
    EXPECT_EQ(e->state, kInactive);
    EXPECT_EQ(e->stateTimer, 0.0f);
    EXPECT_EQ(e->stateDuration, 0.0f);
    for (const SHudTrack<float>* track : {&e->bank, &e->scale, &e->opacity}) {
        EXPECT_EQ(track->current, 0.0f);
        EXPECT_EQ(track->start, 0.0f);
        EXPECT_EQ(track->target, 0.0f);
        EXPECT_EQ(track->timer, 0.0f);
        EXPECT_EQ(track->duration, 0.0f);
    }
    EXPECT_EQ(e->position.current.x, 0.0f);
    EXPECT_EQ(e->position.target.z, 0.0f);
    EXPECT_EQ(e->position.duration, 0.0f);
    EXPECT_EQ(e->color.current, 0u);
    EXPECT_EQ(e->color.target, 0u);
    EXPECT_EQ(e->color.duration, 0.0f);
    EXPECT_EQ(e->parent, nullptr);
    EXPECT_EQ(e->children.count, 0);
    e->activate(1.0f);
    EXPECT_EQ(e->state, kInactive) << "disabled until its first reset";
    EXPECT_TRUE(e->hooks.empty());
    // Placement new has no matching delete, so the destructor is called by hand. The storage
    // itself is a local array and goes with the stack frame.
    e->~CRecordingElement();
}

TEST(HudElement, ResetEnablesActivatesAndRestsEveryTrack) {
    CRecordingElement e, child;
    e.addChild(&child);
    // The two-second transitions and the dump flag give the reset something to undo. Without them
    // the checks below could not tell a rested track from one that was never started.
    e.setColor(0x12345678u, 2.0f);
    e.setScale(3.0f, 2.0f);
    e.debugDump = true;
    e.reset();
    // The reset is called on the parent alone, so the same checks on the child show that it
    // travels down the tree.
    for (const CRecordingElement* x : {&e, &child}) {
        EXPECT_TRUE(x->enabled);
        EXPECT_FALSE(x->debugDump);
        EXPECT_EQ(x->state, kActive);
        EXPECT_EQ(x->scale.current, 1.0f);
        EXPECT_EQ(x->scale.start, 1.0f);
        EXPECT_EQ(x->scale.target, 1.0f);
        EXPECT_EQ(x->scale.duration, 0.0f);
        EXPECT_EQ(x->opacity.current, 1.0f);
        EXPECT_EQ(x->bank.current, 0.0f);
        EXPECT_EQ(x->color.current, 0xFFFFFFFFu);
        EXPECT_EQ(x->color.start, 0xFFFFFFFFu);
        EXPECT_EQ(x->color.timer, 0.0f);
        EXPECT_EQ(x->position.current.y, 0.0f);
    }
    // Active already: neither activate(0) nor activate(1) starts anything.
    e.activate(0.0f);
    e.activate(1.0f);
    EXPECT_EQ(e.state, kActive);
    EXPECT_EQ(e.stateDuration, 0.0f);
    // Even the reset left no record: it puts the element into the active state without calling
    // leave or enter. The table test below relies on this, as it resets each element and then
    // expects the hooks of a single call.
    EXPECT_TRUE(e.hooks.empty());
}

// Every row of the state table. A call that changes the state leaves the old
// one and enters the new one, both seeing the old state.
TEST(HudElement, EveryRowOfTheStateTable) {
    struct Case {
        const char* name;
        EState from;
        float timer, duration;
        bool enabled;
        bool activate; // else deactivate
        float t;
        EState to;
        // A fade that is turned round keeps its place: the new timer is the new time multiplied by
        // the share of the old fade already done. Deactivating with 0.7 of 1.0 left is 30 % done,
        // so activate(2) starts at 2 * (1 - 0.7) = 0.6 with a duration of 2. An old duration of 0
        // has no such share, and the element goes straight to the end state.
        float toTimer, toDuration;
    };
    // clang-format off
    const Case cases[] = {
        {"inactive, activate with time",           kInactive,     0,    0,    true,  true,  0.5f,  kActivating,   0.5f,  0.5f},
        {"inactive, activate at once",             kInactive,     0,    0,    true,  true,  0.0f,  kActive,       0,     0},
        {"inactive, activate, negative time",      kInactive,     0,    0,    true,  true,  -1.0f, kActive,       0,     0},
        {"deactivating 30 % in, turned round",     kDeactivating, 0.7f, 1.0f, true,  true,  2.0f,  kActivating,   0.6f,  2.0f},
        {"deactivating, activate at once",         kDeactivating, 0.7f, 1.0f, true,  true,  0.0f,  kActive,       0,     0},
        {"deactivating without a duration",        kDeactivating, 0,    0,    true,  true,  1.0f,  kActive,       0,     0},
        {"activating 30 % in, turned round",       kActivating,   0.7f, 1.0f, true,  false, 1.0f,  kDeactivating, 0.3f,  1.0f},
        {"activating, deactivate at once",         kActivating,   0.7f, 1.0f, true,  false, 0.0f,  kInactive,     0,     0},
        {"activating without a duration",          kActivating,   0,    0,    true,  false, 1.0f,  kInactive,     0,     0},
        {"active, deactivate with time",           kActive,       0,    0,    true,  false, 0.25f, kDeactivating, 0.25f, 0.25f},
        {"active, deactivate at once",             kActive,       0,    0,    true,  false, 0.0f,  kInactive,     0,     0},
        {"a disabled element deactivates",         kActive,       0,    0,    false, false, 0.25f, kDeactivating, 0.25f, 0.25f},
        // The calls that do nothing.
        {"active, activate",                       kActive,       0,    0,    true,  true,  1.0f,  kActive,       0,     0},
        {"activating, activate",                   kActivating,   0.4f, 1.0f, true,  true,  1.0f,  kActivating,   0.4f,  1.0f},
        {"inactive, deactivate",                   kInactive,     0,    0,    true,  false, 1.0f,  kInactive,     0,     0},
        {"deactivating, deactivate",               kDeactivating, 0.4f, 1.0f, true,  false, 1.0f,  kDeactivating, 0.4f,  1.0f},
        {"disabled and inactive, activate",        kInactive,     0,    0,    false, true,  1.0f,  kInactive,     0,     0},
        {"disabled and deactivating, activate",    kDeactivating, 0.4f, 1.0f, false, true,  1.0f,  kDeactivating, 0.4f,  1.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        CRecordingElement e;
        e.reset();
        // These writes must follow the reset, which enables the element and makes it active and
        // would otherwise undo the row's starting state.
        e.enabled = c.enabled;
        e.state = c.from;
        e.stateTimer = c.timer;
        e.stateDuration = c.duration;
        if (c.activate)
            e.activate(c.t);
        else
            e.deactivate(c.t);
        EXPECT_EQ(e.state, c.to) << c.name;
        // The timer of a turned-round fade is calculated from 0.7, which has no exact binary form,
        // so it gets a tolerance. The duration is the argument itself and is compared exactly.
        EXPECT_NEAR(e.stateTimer, c.toTimer, 1e-6f) << c.name;
        EXPECT_EQ(e.stateDuration, c.toDuration) << c.name;
        const bool changed = c.to != c.from;
        // Both hooks carry the time given to the call, even a negative one: the third row expects
        // -1 in each, although the change happens at once.
        const std::vector<SHook> hooks =
            changed ? std::vector<SHook>{{'l', c.from, c.t, c.from}, {'e', c.to, c.t, c.from}}
                    : std::vector<SHook>{};
        EXPECT_EQ(e.hooks, hooks) << c.name;
    }
}

TEST(HudElement, AFadeEndsOnTheFrameAfterItsTimerReachesZero) {
    struct Case {
        bool in;
        EState during, after;
    };
    for (const Case c : {Case{true, kActivating, kActive}, Case{false, kDeactivating, kInactive}}) {
        CRecordingElement e;
        e.reset();
        // The reset leaves the element active, where activate does nothing, so the fade-in case
        // has to go to inactive first. The hooks of that step are then cleared to leave only those
        // of the fade.
        if (c.in) e.deactivate(0.0f);
        e.hooks.clear();
        if (c.in)
            e.activate(0.5f);
        else
            e.deactivate(0.5f);
        // Quarters and halves are exact in binary, so 0.5 - 0.25 - 0.25 gives exactly 0 and the
        // timer can be compared without a tolerance.
        e.process(0.25f);
        e.process(0.25f); // the timer reaches 0 here...
        EXPECT_EQ(e.state, c.during) << c.in;
        EXPECT_EQ(e.stateTimer, 0.0f) << c.in;
        e.process(0.25f); // ...and the state changes on the next frame
        EXPECT_EQ(e.state, c.after) << c.in;
        // Starting the fade gave a leave and an enter. Its end adds just one hook, an enter with
        // time 0, and no leave for the fading state, so the count is three and not four.
        ASSERT_EQ(e.hooks.size(), 3u) << c.in;
        EXPECT_EQ(e.hooks[2], (SHook{'e', c.after, 0.0f, c.during})) << c.in;
    }
}

TEST(HudElement, AFadeInTurnedRoundAfterThirtyPercentFadesOutFromThere) {
    CRecordingElement e;
    e.reset();
    e.deactivate(0.0f);
    e.activate(1.0f);
    // Three steps of 0.1 leave 0.7 of the 1.0 second, so the turn starts the fade-out at 1 * (1 -
    // 0.7) = 0.3. The rounding of 0.1 adds up over the steps, hence the wider tolerance below.
    for (int i = 0; i < 3; ++i) e.process(0.1f);
    e.deactivate(1.0f);
    EXPECT_EQ(e.state, kDeactivating);
    EXPECT_NEAR(e.stateTimer, 0.3f, 1e-5f);
    EXPECT_EQ(e.stateDuration, 1.0f);

    CRecordingElement at;
    at.reset();
    at.deactivate(0.0f);
    at.activate(1.0f);
    for (int i = 0; i < 3; ++i) at.process(0.1f);
    // With a time of 0 the progress made so far does not matter: the element is inactive at once
    // instead of finishing the remaining 0.3.
    at.deactivate(0.0f);
    EXPECT_EQ(at.state, kInactive);
}

TEST(HudElement, AnInactiveElementStandsStillAndResumesWhereItStood) {
    CRecordingElement e, child;
    e.addChild(&child);
    e.reset();
    // After the reset the opacity is 1, so this track runs from 1 to 0 and its value equals the
    // time left on its timer. That makes the numbers below easy to follow.
    e.setOpacity(0.0f, 1.0f);
    e.process(0.5f);
    EXPECT_EQ(e.opacity.timer, 0.5f);
    e.deactivate(0.0f);
    for (int i = 0; i < 4; ++i) e.process(0.5f);
    EXPECT_EQ(e.opacity.timer, 0.5f) << "no timer runs while inactive";
    EXPECT_EQ(child.processed, 1) << "nor are the children processed";
    e.activate(0.0f);
    e.process(0.25f);
    // A frame first works out the value from the timer and then lowers the timer. This frame still
    // sees the 0.5 left from before the pause and gives 0.5, then lowers the timer to 0.25, which
    // the next frame shows.
    EXPECT_FLOAT_EQ(e.opacity.current, 0.5f);
    e.process(0.25f);
    EXPECT_FLOAT_EQ(e.opacity.current, 0.25f);
}

TEST(HudElement, PositionTransitionsRestartAndTurnRound) {
    const CVector p(0, 0, 0), a(100, 40, 0), b(200, 0, 0);
    CRecordingElement e;
    e.reset();
    e.setPosition(p, 0.0f);
    e.setPosition(a, 1.0f);
    EXPECT_EQ(e.position.current.x, 0.0f);
    e.process(0.5f); // half way: the timer is now 0.5
    // A new target in the middle of a move makes the old target the new start: the move now goes
    // from A to B with 0.5 of 1 second left. The current value is refreshed inside the call, so x
    // is 200 + (100 - 200) * 0.5 = 150 before another frame runs.
    e.setPosition(b, 1.0f);
    EXPECT_EQ(e.position.start.x, 100.0f);
    EXPECT_EQ(e.position.target.x, 200.0f);
    EXPECT_EQ(e.position.timer, 0.5f);
    EXPECT_EQ(e.position.duration, 1.0f);
    EXPECT_FLOAT_EQ(e.position.current.x, 150.0f) << "the midpoint of A and B";
    EXPECT_FLOAT_EQ(e.position.current.y, 20.0f);
    e.process(0.5f);
    // The frame before this one brought the timer to 0 but had worked out its position from 0.5. A
    // frame of zero length writes the final position without moving any time on.
    e.process(0.0f);
    EXPECT_FLOAT_EQ(e.position.current.x, 200.0f) << "B half a second later";

    // Turned back to where it came from: it goes on smoothly from where it stood.
    CRecordingElement r;
    r.reset();
    r.setPosition(a, 1.0f);
    r.process(0.5f);
    r.process(0.0f);
    const float before = r.position.current.x;
    // The same rule makes a return seamless: the start becomes A, the target the origin, and with
    // half the time left x is 0 + (100 - 0) * 0.5 = 50, just where the element stood.
    r.setPosition(p, 1.0f);
    EXPECT_FLOAT_EQ(before, 50.0f);
    EXPECT_FLOAT_EQ(r.position.current.x, 50.0f);
    EXPECT_FLOAT_EQ(r.position.current.y, 20.0f);

    // At once, z included.
    r.setPosition(CVector(7, 8, 9), 0.0f);
    EXPECT_EQ(r.position.current.x, 7.0f);
    EXPECT_EQ(r.position.current.y, 8.0f);
    EXPECT_EQ(r.position.current.z, 9.0f);
}

TEST(HudElement, InterpolateSitsAtTheTargetWithoutADuration) {
    // The timer counts down, so a full timer gives the start and an empty one the target: with
    // 0.25 of 1 left, 6 + (2 - 6) * 0.25 = 5. Durations of 0 or less give the target instead of a
    // division. The last row shows that a tiny positive duration is still a real one and gives the
    // start.
    struct Case {
        float start, target, timer, duration, expected;
    } cases[] = {
        {2, 6, 0.5f, 0.0f, 6}, {2, 6, 0.5f, -1.0f, 6}, {2, 6, 1.0f, 1.0f, 2},
        {2, 6, 0.0f, 1.0f, 6}, {2, 6, 0.25f, 1.0f, 5}, {2, 6, 1e-6f, 1e-6f, 2},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CHudElement::interpolate(c.start, c.target, c.timer, c.duration), c.expected)
            << c.start << " " << c.target << " " << c.timer << " " << c.duration;
}

TEST(HudElement, ColoursBlendChannelByChannelAndBanksWrap) {
    CRecordingElement e;
    e.reset();
    // Setting the colour at once first makes it the start of the next transition. Otherwise the
    // blend would run from the white that the reset leaves.
    e.setColor(0x00000000u, 0.0f);
    e.setColor(0xFF804020u, 1.0f);
    e.process(0.5f);
    e.process(0.0f);
    // Half of 255, 128, 64 and 32, each truncated on its own.
    EXPECT_EQ(e.color.current, 0x7F402010u);
    // A channel falling while its neighbour rises borrows nothing.
    e.setColor(0x00FF0001u, 0.0f);
    e.setColor(0x0000FF00u, 1.0f);
    e.process(0.75f);
    e.process(0.0f);
    // A quarter of the time is left. Red falls from 255 to 63.75, kept as 0x3F, green rises from 0
    // to 191.25, kept as 0xBF, and blue falls from 1 to 0.25, kept as 0. Blending the packed
    // number as a whole would carry between the channels.
    EXPECT_EQ(e.color.current, 0x003FBF00u);

    // A bank is brought into one turn starting at 0: -1 becomes 2 * pi - 1, about 5.28, and a turn
    // plus 0.5 becomes 0.5.
    struct Case {
        float target, expected;
    } banks[] = {{-1.0f, 2 * kPi - 1.0f}, {1.0f, 1.0f}, {2 * kPi + 0.5f, 0.5f}};
    for (const Case& c : banks) {
        e.setBank(c.target, 0.0f);
        EXPECT_NEAR(e.getBank(), c.expected, 1e-5f) << c.target;
    }
}

TEST(HudElement, ScreenValuesComposeThroughTheParents) {
    CRecordingElement root, parent, child;
    root.addChild(&parent);
    parent.addChild(&child);
    // The reset reaches the parent and the child as well, so it has to come before the setters
    // below or it would wipe their values.
    root.reset();
    root.setPosition(10, 5, 0);
    parent.setPosition(100, 50, 0);
    parent.setBank(kPi / 2, 0);
    parent.setScale(2.0f, 0);
    parent.setOpacity(0.5f, 0);
    child.setPosition(10, 0, 0);
    child.setScale(0.5f, 0);
    child.setOpacity(0.5f, 0);
    EXPECT_EQ(child.parent, &parent);
    // Opacity and scale multiply up the tree: 0.5 * 0.5 * 1 = 0.25 for the opacity and 0.5 * 2 * 1
    // = 1 for the scale, the root adding the 1 from its reset.
    EXPECT_FLOAT_EQ(child.getScreenOpacity(), 0.25f);
    EXPECT_FLOAT_EQ(child.getScreenScale(), 1.0f);
    // The child's (10, 0) turned a quarter by the parent's bank to (0, 10),
    // doubled to (0, 20), moved by the parent to (100, 70) and by the root to
    // (110, 75).
    const CVector s = child.getScreenPosition();
    EXPECT_NEAR(s.x, 110.0f, 1e-4f);
    EXPECT_NEAR(s.y, 75.0f, 1e-4f);
    // The whole transform: the child's axes halved by its own scale, doubled
    // by the parent's and turned a quarter.
    const CXForm x = child.getLocalToScreenTransform();
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 110, 75, 0, 0};
    // Entries 3, 7, 11 and 15 are left out, so the zeros at those places in the expected array say
    // nothing about the matrix. The position is in entries 12 to 14.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) EXPECT_NEAR(x.m[i], expected[i], 1e-5f) << i;
    // An element of its own: its local transform only.
    CRecordingElement alone;
    alone.reset();
    alone.setPosition(3, 4, 0);
    alone.setScale(2.0f, 0);
    // Without a parent there is nothing to multiply by, so the two matrices can be compared
    // exactly.
    EXPECT_EQ(alone.getLocalToScreenTransform(), alone.getTransform());
    EXPECT_EQ(alone.getScreenPosition().x, 3.0f);
}

TEST(HudElement, TheTreeCachesDrawsAndTakesInputByItsRules) {
    CRecordingElement root, first, second, third;
    for (CRecordingElement* c : {&first, &second, &third}) root.addChild(c);
    root.reset();
    // Children are cached in the order they were added. With the failure in the middle one, the
    // first shows that caching got under way and the third that it stopped.
    second.cacheResult = false;
    DynamicString error;
    CStrList warnings;
    EXPECT_FALSE(root.cache(error, warnings));
    EXPECT_EQ(first.cached, 1);
    EXPECT_EQ(second.cached, 1);
    EXPECT_EQ(third.cached, 0) << "left uncached after the failure";
    second.cacheResult = true;
    EXPECT_TRUE(root.cache(error, warnings));

    second.enabled = false;
    root.render();
    EXPECT_EQ(first.rendered, 1);
    EXPECT_EQ(second.rendered, 0) << "a disabled child is not drawn";
    root.processInput(0.1f);
    EXPECT_EQ(second.inputs, 1) << "input reaches disabled children too";
    // A one-second fade-out separates drawing from input: the root is still visible but no longer
    // active, so the render reaches its children and the input does not.
    root.deactivate(1.0f);
    root.render();
    root.processInput(0.1f);
    EXPECT_EQ(first.rendered, 2) << "a fading element still draws";
    EXPECT_EQ(first.inputs, 1) << "but takes no input";
    // This call does nothing, since a fading-out element ignores another deactivate. The
    // activate(0) after it makes the root active at once, and from there deactivate(0) reaches the
    // inactive state.
    root.deactivate(0.0f);
    root.activate(0.0f);
    root.deactivate(0.0f);
    root.render();
    EXPECT_EQ(first.rendered, 2) << "an inactive element draws nothing";

    // A child added twice is processed twice.
    CRecordingElement twice;
    CRecordingElement holder;
    // The list does not look for duplicates: both entries point to the same element, so one frame
    // of the holder runs its process twice and moves its timers on twice.
    holder.addChild(&twice);
    holder.addChild(&twice);
    holder.reset();
    holder.process(0.1f);
    EXPECT_EQ(twice.processed, 2);
}

TEST(HudRoot, HoldsItsElementsInOrderAndProcessesThemInListOrder) {
    auto* root = new CHudRootElement;
    EXPECT_FALSE(root->enabled) << "built disabled: its constructor's activate changes nothing";
    EXPECT_EQ(root->state, kInactive);
    // The members in the order of their declaration.
    const void* declared[] = {&root->lureStats,
                              &root->boatSpeedometer,
                              &root->aquariumInfo,
                              &root->menuButtonHints,
                              &root->levelSelectionHints,
                              &root->lineTensionMeter,
                              &root->dragAdjustment,
                              &root->tournamentWellDisplayWindow,
                              &root->tournamentWell,
                              &root->fishFinder,
                              &root->miniMapBoatRace,
                              &root->reputationMeter,
                              &root->fishStamina,
                              &root->tourneyInfo,
                              &root->giftCard,
                              &root->attractionMeter};
    // Members declared later have higher addresses within an object, so rising addresses show the
    // order of declaration, which is also the order of construction.
    for (size_t i = 1; i < std::size(declared); ++i)
        EXPECT_LT(static_cast<const char*>(declared[i - 1]), static_cast<const char*>(declared[i])) << i;
    // The well is declared in the root but is not one of its children: 16 members are listed above
    // and 15 in the order below. The display window reaches it through this pointer.
    EXPECT_EQ(root->tournamentWellDisplayWindow.well, &root->tournamentWell);

    root->init();
    const CHudElement* order[] = {
        &root->lineTensionMeter,    &root->dragAdjustment,  &root->tournamentWellDisplayWindow,
        &root->miniMapBoatRace,     &root->reputationMeter, &root->aquariumInfo,
        &root->menuButtonHints,     &root->fishStamina,     &root->boatSpeedometer,
        &root->tourneyInfo,         &root->giftCard,        &root->lureStats,
        &root->levelSelectionHints, &root->fishFinder,      &root->attractionMeter,
    };
    // The count must stop the test when it differs, because the loop below uses the child's index
    // to read the order array.
    ASSERT_EQ(root->children.count, static_cast<int>(std::size(order)));
    // Outside a tournament and a race, and before the front end switches them
    // on, the live well, the race map and the front end's elements are
    // disabled; the live well and the map are also hidden at once.
    const CHudElement* disabled[] = {&root->tournamentWellDisplayWindow, &root->miniMapBoatRace,
                                     &root->aquariumInfo, &root->menuButtonHints, &root->levelSelectionHints};
    const CHudElement* hidden[] = {&root->tournamentWellDisplayWindow, &root->miniMapBoatRace};
    for (int i = 0; i < root->children.count; ++i) {
        EXPECT_EQ(root->children[i], order[i]) << i;
        EXPECT_EQ(root->children[i]->parent, root) << i;
        // The gift card waits for a request; outside play (the game starts in
        // a front-end mode) the attraction meter, the lure stats and the fish
        // finder are off, and the fish finder starts hidden.
        const bool off =
            std::find(std::begin(disabled), std::end(disabled), order[i]) != std::end(disabled) ||
            order[i] == &root->giftCard || order[i] == &root->attractionMeter ||
            order[i] == &root->lureStats || order[i] == &root->fishFinder;
        EXPECT_EQ(root->children[i]->enabled, !off) << i;
        // Being disabled and being inactive are separate: the front end's elements, the gift card,
        // the lure stats and the attraction meter are disabled yet still active, while the live
        // well, the map and the fish finder are both disabled and inactive.
        const bool inactive = std::find(std::begin(hidden), std::end(hidden), order[i]) != std::end(hidden) ||
                              order[i] == &root->fishFinder;
        EXPECT_EQ(root->children[i]->state, inactive ? kInactive : kActive) << i;
    }
    DynamicString error;
    CStrList warnings;
    {
        // The meters' atlas and the other pictures the elements cache.
        testsupport::TestDisc disc;
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        // The pictures are written before the renderer is bound to the disc, and the caching
        // happens inside this block because the disc is destroyed at its end.
        bindRendererWithStockTextures(disc);
        EXPECT_TRUE(root->cache(error, warnings)) << "every element caches";
    }

    // The root processes its children though it is itself inactive, and never
    // runs its own tracks.
    // (The reputation meter runs in the mode without a tag only.)
    const int savedMode = gGame->gameMode;
    gGame->gameMode = eGameModeNone;
    root->reputationMeter.deactivate(1.0f);
    // The opacity is set at once and its timer then forced to a full second. If the root ran its
    // own tracks, the quarter-second frame would leave 0.75 instead of 1.
    root->setOpacity(0.0f, 0.0f);
    root->opacity.timer = root->opacity.duration = 1.0f;
    root->process(0.25f);
    // The fade-out of one second started above lost one frame of 0.25, so the root's inactive
    // state did not hold its child back.
    EXPECT_EQ(root->reputationMeter.stateTimer, 0.75f);
    EXPECT_EQ(root->opacity.timer, 1.0f);
    root->reputationMeter.enabled = false;
    root->process(0.25f);
    EXPECT_EQ(root->reputationMeter.stateTimer, 0.75f) << "a disabled child is not processed";
    // The mode belongs to the shared game object, so the saved value is put back for the tests
    // that run after this one.
    gGame->gameMode = savedMode;
    delete root;
}

TEST(HudOverlay, SwitchesTheFrontEndsTwoElements) {
    auto* overlay = new COverlay;
    overlay->init();
    HUDMenuButtonHints& hints = overlay->root.menuButtonHints;
    HUDLevelSelectionHints& bar = overlay->root.levelSelectionHints;
    char title[] = "Quick Fish";
    // The arguments are the element, whether it is enabled, its mode, whether it shows when idle
    // only, and a text. Mode 2 selects the upper hints and mode 1 the lower ones.
    overlay->switchOverlayElement(eOverlayMenuButtonHints, false, 2, false, title);
    EXPECT_FALSE(hints.enabled);
    EXPECT_EQ(hints.hintsMode, eHUDMenuButtonHintsUpper);
    EXPECT_FALSE(hints.idleOnly);
    EXPECT_STREQ(bar.hintText, "") << "element 0 ignores the text";
    overlay->switchOverlayElement(eOverlayMenuButtonHints, true, 1, true, nullptr);
    EXPECT_TRUE(hints.enabled);
    EXPECT_EQ(hints.hintsMode, eHUDMenuButtonHintsLower);
    EXPECT_TRUE(hints.idleOnly);

    overlay->switchOverlayElement(eOverlayLevelSelectionHints, false, 0, false, title);
    EXPECT_FALSE(bar.enabled);
    EXPECT_STREQ(bar.hintText, "Quick Fish");
    overlay->switchOverlayElement(eOverlayLevelSelectionHints, true, 0, false, nullptr);
    EXPECT_TRUE(bar.enabled);
    EXPECT_STREQ(bar.hintText, "Quick Fish") << "no text keeps the previous one";
    // The lengths lie on both sides of the limit of 255 kept characters. The 0 row shows that an
    // empty text replaces the previous one, unlike the null above, which keeps it.
    struct Case {
        size_t length, kept;
    } texts[] = {{255, 255}, {256, 255}, {300, 255}, {0, 0}};
    for (const Case c : texts) {
        std::string text(c.length, 'x');
        overlay->switchOverlayElement(eOverlayLevelSelectionHints, true, 0, false, text.data());
        EXPECT_EQ(std::strlen(bar.hintText), c.kept) << c.length;
    }

    // Any other element: nothing changes.
    hints.enabled = false;
    bar.enabled = false;
    std::strcpy(bar.hintText, "kept");
    char other[] = "other";
    for (int element : {2, 3, -1}) {
        overlay->switchOverlayElement(static_cast<EOverlayElement>(element), true, 2, true, other);
        EXPECT_FALSE(hints.enabled) << element;
        EXPECT_FALSE(bar.enabled) << element;
        EXPECT_STREQ(bar.hintText, "kept") << element;
    }
    delete overlay;
}

// The back end's clears.
std::vector<int> clears;

TEST(HudOverlay, DrawsOnlyWhileEnabledAfterClearingTheDepth) {
    auto* const savedClear = pAPIDLLclear;
    const int savedMode = APImode;
    APImode = 1;
    pAPIDLLclear = [](int flags, unsigned int) {
        clears.push_back(flags);
        return 1;
    };
    auto* overlay = new COverlay;
    overlay->init();
    CRecordingElement extra;
    // The extra child stands in for the HUD's drawing: its render count shows whether the overlay
    // reached the tree. It is added before the reset, which enables it, and it outlives the
    // overlay deleted below.
    overlay->root.addChild(&extra);
    overlay->reset();
    // An inactive element draws nothing, so the root has to be active here. Otherwise the count of
    // 0 below could come from the root and not from the overlay's own switch.
    overlay->root.activate(0.0f);
    EXPECT_FALSE(overlay->overlayEnabled) << "built disabled";
    // Drops whatever init or reset may have recorded, so that only the clears made by render are
    // compared.
    clears.clear();
    overlay->render();
    EXPECT_TRUE(clears.empty());
    EXPECT_EQ(extra.rendered, 0);
    overlay->overlayEnabled = true;
    overlay->render();
    EXPECT_EQ(clears, std::vector<int>{2}) << "the depth buffer only";
    EXPECT_EQ(extra.rendered, 1);
    delete overlay;
    // The back end's pointer and mode are global, so both are put back once the overlay is gone.
    pAPIDLLclear = savedClear;
    APImode = savedMode;
}

class HudTextTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test measures text with
        // a font that failed to load.
        ASSERT_TRUE(testsupport::readLetterFont(font));
        text.reset();
    }
    // The text is given a pointer to this font. Members are destroyed in reverse order, so
    // declaring the font first keeps it alive as long as the text.
    CBitFont font;
    CHudText text;
};

TEST_F(HudTextTest, KeepsBoundedTextsAndMeasuresItsBoxOnce) {
    EXPECT_STREQ(text.text, "");
    EXPECT_EQ(text.hAlignment, eHAlignLeft);
    EXPECT_EQ(text.vAlignment, eVAlignCenter);
    EXPECT_EQ(text.shadowColor, 0u);
    EXPECT_EQ(text.boxWidth, 0.0f);

    struct Case {
        size_t length, kept;
    } cases[] = {{255, 255}, {256, 255}, {400, 255}};
    for (const Case c : cases) {
        const std::string s(c.length, 'a');
        text.setText(s.c_str(), &font, eHAlignCenter, eVAlignTop);
        EXPECT_EQ(std::strlen(text.text), c.kept) << c.length;
    }

    // The long texts above have already fixed the box width, so the reset is needed to set it back
    // and let the next text be measured.
    text.reset();
    const float shortWidth = font.getTextWidth("ab");
    ASSERT_GT(shortWidth, 0.0f);
    text.setText("ab", &font, eHAlignRight, eVAlignBottom);
    // The width is measured only while it is still 0. A later text keeps it, so aligned text does
    // not move as its content changes, and a caller that wants a new measurement has to reset
    // first.
    EXPECT_EQ(text.boxWidth, shortWidth);
    EXPECT_EQ(text.hAlignment, eHAlignRight);
    EXPECT_EQ(text.vAlignment, eVAlignBottom);
    text.setText("abcdefgh", &font, eHAlignLeft, eVAlignTop);
    EXPECT_EQ(text.boxWidth, shortWidth) << "the first text's width is kept";

    text.setText("abc", nullptr, eHAlignCenter, eVAlignCenter);
    EXPECT_STREQ(text.text, "") << "no font, no text";
    EXPECT_EQ(text.font, nullptr);
    // The font is given again here, so this empties the text because of the null text alone and
    // not because of a missing font.
    text.setText(nullptr, &font, eHAlignCenter, eVAlignCenter);
    EXPECT_STREQ(text.text, "");
}

TEST_F(HudTextTest, LaysOutAtItsScreenPlaceWithItsColourAndAlignment) {
    CHudElement parent;
    parent.addChild(&text);
    parent.reset();
    text.reset();
    parent.setPosition(100, 200, 0);
    parent.setScale(2.0f, 0);
    parent.setOpacity(0.5f, 0);
    // The offset is doubled by the parent's scale, which puts the text on screen at x = 100 + 2 *
    // 10 = 120 and y = 200 + 2 * 20 = 240. These are the numbers used below.
    text.setPosition(10, 20, 0);
    text.setColor(0xFF00FF00u, 0);
    text.shadowColor = 0xFF000000u;
    const float width = font.getTextWidth("ab");
    struct Case {
        EHAlignment h;
        EVAlignment v;
        float x; // the run's left edge
    } cases[] = {
        {eHAlignLeft, eVAlignTop, 120},
        {eHAlignRight, eVAlignTop, 120 - width},      // the box ends there
        {eHAlignCenter, eVAlignTop, 120 - width / 2}, // the box is centred on it
    };
    for (const Case& c : cases) {
        // A width set beforehand is not measured again by setText, so each case starts from the
        // same box whatever the one before it left.
        text.boxWidth = width; // scaled by 2 on screen: room for twice the text
        text.setText("ab", &font, c.h, c.v);
        CTaggedTextParser parser;
        char buffer[CHudText::kTextSize];
        ASSERT_TRUE(text.parseText(parser, buffer)) << buffer;
        ASSERT_EQ(parser.elements.count, 1);
        const CTaggedTextElement& run = parser.elements[0];
        EXPECT_NEAR(run.x, c.x, 1.0f) << c.h;
        EXPECT_EQ(run.y, 240) << "top-aligned at the screen position";
        EXPECT_EQ(run.color, 0xFF00FF00u);
        EXPECT_EQ(run.shadowColor, 0xFF000000u);
        // The parent's 0.5 times the text's own 1. It is kept apart from the colour, whose top
        // byte stays 0xFF.
        EXPECT_FLOAT_EQ(run.opacity, 0.5f);
    }
    // Bottom-aligned: the run ends at the screen position.
    text.setText("ab", &font, eHAlignLeft, eVAlignBottom);
    CTaggedTextParser parser;
    char buffer[CHudText::kTextSize];
    ASSERT_TRUE(text.parseText(parser, buffer));
    EXPECT_EQ(parser.elements[0].y + parser.elements[0].height, 240);
}

TEST(HudDeformableModel, WithoutADisplayTimeItFadesOutOnItsFirstFrame) {
    CHudDeformableModel m;
    m.reset();
    m.process(0.1f);
    EXPECT_EQ(m.state, kActive) << "no model: nothing runs";
    // Any non-null model: process never touches it.
    m.SetModelInstance(reinterpret_cast<CDeformableModelInstance*>(&m));
    // The display timer is still 0, so the next frame with a model starts the fade-out at once,
    // and this value becomes its duration.
    m.fadeTime = 0.5f;
    m.process(0.1f);
    EXPECT_EQ(m.state, kDeactivating);
    EXPECT_EQ(m.stateDuration, 0.5f);

    CHudDeformableModel held;
    held.reset();
    held.SetModelInstance(reinterpret_cast<CDeformableModelInstance*>(&held));
    held.fadeTime = 0.25f;
    // Two frames of 0.125 use up the 0.25 exactly. The frame that reaches 0 still found time on
    // the timer and leaves the element active; the third finds none and starts the fade.
    held.displayTimer = 0.25f;
    held.process(0.125f);
    held.process(0.125f);
    EXPECT_EQ(held.state, kActive) << "shown while the timer was above 0";
    EXPECT_EQ(held.displayTimer, 0.0f);
    held.process(0.125f);
    EXPECT_EQ(held.state, kDeactivating);
    EXPECT_EQ(held.displayTimer, 0.0f) << "never below 0";
}

TEST(HudDeformableModel, ItsThreeLightsTurnWithTheCamera) {
    CHudDeformableModel m;
    m.reset();
    // The offset is in the camera's own axes, so the model's place follows the camera's turn as
    // well as its position.
    m.offset = CVector(0, 0, 5);
    struct Light {
        CEulerAngles angles;
        uint32_t color;
        float intensity;
    } table[] = {
        {{2.33963f, 0.0f, -0.0843095f}, 0xFFFFFF, 1.0f},
        {{0.560204f, 0.0f, -1.16539f}, 0xE8CF9B, 0.87f},
        {{-1.04201f, 0.0f, -1.05729f}, 0x889FAE, 1.0f},
    };
    // A camera turned a quarter to the side.
    CMatrix camera;
    camera.genMatrix(CEulerAngles(0.0f, kPi / 2, 0.0f));
    m.setupLights(camera);
    // Without a main view the origin serves as the eye, so the expected positions can be worked
    // out either way.
    const CVector eye = gMainView ? gMainView->position : CVector(0, 0, 0);
    const CVector model = eye + camera.xformB2I(m.offset);
    for (int i = 0; i < CHudDeformableModel::kLights; ++i) {
        const CBasicLightInfo& light = m.lights[i];
        EXPECT_EQ(light.lightType, 2) << i;
        EXPECT_EQ(light.color, table[i].color) << i;
        EXPECT_EQ(light.intensity, table[i].intensity) << i;
        EXPECT_EQ(light.size.x, 4.0f) << i;
        EXPECT_EQ(light.size.z, 4.0f) << i;
        // Two feet behind the model along the light's direction, which is the
        // light's own direction seen from the turned camera.
        CMatrix own, turned;
        own.genMatrix(table[i].angles);
        // Directions are compared and not angles, because different sets of Euler angles can
        // describe the same orientation.
        turned.genMatrix(light.orientation);
        const CVector expectedDir = camera.xformB2I(own.getBodyZAxisInInertialSpace());
        const CVector dir = turned.getBodyZAxisInInertialSpace();
        EXPECT_NEAR(dir.x, expectedDir.x, 1e-4f) << i;
        EXPECT_NEAR(dir.y, expectedDir.y, 1e-4f) << i;
        EXPECT_NEAR(dir.z, expectedDir.z, 1e-4f) << i;
        // Going back along the direction puts the model in front of the light: from the light's
        // position, two units along its direction lead to the model.
        EXPECT_NEAR(light.position.x, model.x - 2 * expectedDir.x, 1e-4f) << i;
        EXPECT_NEAR(light.position.y, model.y - 2 * expectedDir.y, 1e-4f) << i;
        EXPECT_NEAR(light.position.z, model.z - 2 * expectedDir.z, 1e-4f) << i;
    }
}

} // namespace
} // namespace ui_overlay_test
