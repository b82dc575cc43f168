// Trigger volumes: the volume and its point codes, the enter, inside and leave
// events with the direction of travel, the filters, the tracked table's limit,
// the activation types, periods and one-shots, damage, the set-up findings,
// and script events that delete the actors the trigger holds, or the trigger.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "actors/trigger.h"
#include "collision/collide_main.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "render/display_list.h"
#include "render/mini3d.h"

namespace actors_trigger_test {
namespace {

using VM = VeskaVirtualMachine;

// What the events called, in order: "<event>:<actor name or ->".
std::vector<std::string> gCalls;
// An actor an event deletes, and whether the event deletes its trigger.
CActor* gDeleteOnEnter = nullptr;
// recordProxy leaves this flag set after the deletion, so SetUp clears it for the next test;
// gDeleteOnEnter is cleared at once instead.
bool gDeleteTriggerOnEnter = false;

// Indexed by the event number, so the order must follow CTrigger::EEvent. The same names build the
// exported script functions, the event texts and the recorded calls, which keeps the three in
// step.
const char* const kEventNames[CTrigger::kEventCount] = {
    "onEvent", "rising",  "falling",   "enter",   "inside",
    "leave",   "enterUp", "enterDown", "leaveUp", "leaveDown",
};

// One instance is exported per event. The block holds only the arguments and not which event was
// raised, so the event number has to be fixed at compile time.
template <int Event>
void recordProxy(void* block) {
    // The block holds one 32-bit word per argument: the trigger, then the actor for events whose
    // block is 8 bytes. Copying exactly the listed size avoids reading past a shorter block, and
    // the second word stays zero.
    uint32_t words[2] = {};
    std::memcpy(words, block, CTrigger::kEventBlockSizes[Event]);
    CTrigger* trigger = fromAddr32<CTrigger>(words[0]);
    CActor* actor = CTrigger::kEventBlockSizes[Event] == 8 ? fromAddr32<CActor>(words[1]) : nullptr;
    // The call is recorded before the deletions below, because the text reads the actor's name.
    gCalls.push_back(std::string(kEventNames[Event]) + ":" + (actor ? actor->getName() : "-"));
    // The actor leaves the level's list before it is freed. Clearing the pointer keeps a later
    // event from matching the freed address and deleting twice.
    if (Event == CTrigger::eActorEnter && gDeleteOnEnter && actor == gDeleteOnEnter) {
        gGameBase->removeActorFromList(actor);
        delete actor;
        gDeleteOnEnter = nullptr;
    }
    // This frees the trigger whose processAutonomy is still running further up the call stack,
    // which is the case the last trigger test needs.
    if (Event == CTrigger::eActorEnter && gDeleteTriggerOnEnter) {
        gGameBase->removeActorFromList(trigger);
        delete trigger;
    }
}

// The fold over the comma operator makes one export per event number. The signature gets a second
// parameter exactly when the event's block is 8 bytes, the same test that eventName and
// recordProxy use.
template <int... Events>
void exportRecorders(std::integer_sequence<int, Events...>) {
    (VM::exportNativeFunction(
         nullptr,
         (std::string("void ") + kEventNames[Events] +
          (CTrigger::kEventBlockSizes[Events] == 8 ? "(int trigger, int actor)" : "(int trigger)"))
             .c_str(),
         recordProxy<Events>),
     ...);
}

// Registers the classes once per process, since the registry outlives the tests. The base classes
// are looked up first because something else in the same program may have registered them already.
void registerClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VM::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    // The lookup above does not cover this class; only the static flag keeps it from being
    // registered twice.
    CTrigger::initClass(gActorClassRegistry);
    VM::kill();
}

// Holds a small level with walkers and triggers. Events reach recordProxy through the script
// machine and end up in gCalls, which the tests compare with the expected order. Actors built by
// the helpers belong to owned, so a test whose event deletes one must erase it from there first.
class Trigger : public testing::Test {
protected:
    void SetUp() override {
        // Queries against the volume run on the scratch stack.
        if (!gScratchMemory) initScratchMemory();
        // Must come before VM::init below: on its first run it ends with VM::kill, which would
        // take down a machine started earlier.
        registerClasses();
        VM::init();
        // The natives must be exported before a test calls setup, which fails on an event text
        // naming an unknown function when late binding is off.
        exportRecorders(std::make_integer_sequence<int, CTrigger::kEventCount>());
        gCalls.clear();
        gDeleteOnEnter = nullptr;
        gDeleteTriggerOnEnter = false;
        // The services are a global table of callbacks. Each test starts from the default table
        // and installs just the callbacks it needs; TearDown puts the saved table back.
        savedServices = gTriggerServices;
        gTriggerServices = STriggerServices();
        gHeroCount = 0;
        gHeroList[0] = gHeroList[1] = nullptr;
    }
    void TearDown() override {
        // Tests often take an actor out of the level themselves but leave it in owned, so the
        // removal here can run a second time for the same actor. The delete happens only here for
        // such actors.
        for (CActor* a : owned) {
            game.removeActorFromList(a);
            delete a;
        }
        owned.clear();
        gHeroCount = 0;
        gHeroList[0] = nullptr;
        gTriggerServices = savedServices;
        // The machine goes last, after the triggers whose events refer to its functions have been
        // deleted.
        VM::kill();
    }
    // A walker: a plain actor with a small box, added to the level.
    CActor* walker(const char* name, const CVector& at) {
        CActor* a = new CActor;
        std::strncpy(a->name, name, sizeof a->name - 1);
        // The box is 0.2 feet wide and has no height, so a walker behaves almost like a point at
        // its position.
        CBoundingBox3D box;
        box.min = CVector(-0.1f, 0.0f, -0.1f);
        box.max = CVector(0.1f, 0.0f, 0.1f);
        a->setBoundingBox(box);
        place(a, at);
        game.addActorToList(a);
        // TearDown deletes what is listed here, so the returned pointer is only borrowed by the
        // test.
        owned.push_back(a);
        return a;
    }
    // The null second argument means that only a position is given, so moving a walker passes no
    // orientation.
    static void place(CActor* a, const CVector& at) { a->setPos(&at, nullptr); }
    // A trigger of the type at the origin, events named after the table above.
    CTrigger* trigger(int type, std::initializer_list<CTrigger::EEvent> named) {
        auto* t = new CTrigger;
        std::strcpy(t->name, "Trigger1");
        // The raw number is stored without a check so that tests can pass types that setup
        // rewrites or does not act on.
        t->activationType = type;
        // Only the named events get a text. Setup may still empty some of them, depending on the
        // activation type.
        for (CTrigger::EEvent e : named) t->events[e].setData(eventName(e).c_str());
        game.addActorToList(t);
        owned.push_back(t);
        return t;
    }
    // Builds the call text for an event, such as "void enter(int,int)". Its parameter types must
    // agree with the signature exported by exportRecorders, which also gives the parameters names.
    static std::string eventName(CTrigger::EEvent e) {
        return std::string("void ") + kEventNames[e] +
               (CTrigger::kEventBlockSizes[e] == 8 ? "(int,int)" : "(int)");
    }
    // Clears the results of the previous run first, so that the error text and the warning count
    // belong to this set-up alone.
    bool setup(CTrigger* t) {
        error = "";
        warnings.removeAll();
        return t->setup(error, warnings);
    }
    // Compares the whole text, so a warning that merely contains the given words does not count.
    bool warned(const char* text) const {
        for (int i = 0; i < warnings.count; ++i)
            if (std::strcmp(warnings.get(i), text) == 0) return true;
        return false;
    }
    CGameBase game;
    std::vector<CActor*> owned;
    STriggerServices savedServices;
    DynamicString error;
    CStrList warnings;
};

// Code 0 means inside. Outside, the code is the sign of the point's x in the trigger's own axes,
// even when the point missed through y or z, and x = 0 counts as positive.
TEST_F(Trigger, PointsAreCodedByTheVolumeItsMarginsAndTheSideOfTheBodyX) {
    struct Row {
        int shape;
        CVector size;
        float heading; // degrees
        CVector point;
        int code;
    };
    // The box spans x -5 to 5, z -4.5 to 4.5 and y -0.9 to 10.9, so y 10.85 is inside and 10.95 is
    // not. For the cylinder, (3/5)² + (3/5)² = 0.72 is inside and 2 x (4.9/5)² = 1.92 is outside.
    // With a depth of 4 the half-depth is 2, so z 2.1 gives 1.1 and misses.
    const Row rows[] = {
        // Box 10 x 10 x 9 on the origin: 0.9 feet of margin below and above.
        {0, {10, 10, 9}, 0, {4.9f, -0.8f, 4.4f}, 0},
        {0, {10, 10, 9}, 0, {4.9f, -1.0f, 0}, 1},
        {0, {10, 10, 9}, 0, {-4.9f, 10.85f, 0}, 0},
        {0, {10, 10, 9}, 0, {-4.9f, 10.95f, 0}, -1},
        {0, {10, 10, 9}, 0, {0, 5, 4.55f}, 1},
        {0, {10, 10, 9}, 0, {-5.05f, 5, 0}, -1},
        // The elliptic cylinder: inside its footprint only.
        {1, {10, 10, 10}, 0, {3, 5, 3}, 0},
        {1, {10, 10, 10}, 0, {4.9f, 5, 4.9f}, 1},
        {1, {10, 10, 10}, 0, {-4.9f, 5, -4.9f}, -1},
        {1, {10, 10, 4}, 0, {4.9f, 5, 0}, 0},
        {1, {10, 10, 4}, 0, {0, 5, 2.1f}, 1},
        // A cylinder without depth contains nothing, not even its axis.
        {1, {10, 10, 0}, 0, {0, 5, 0}, 1},
        // Turned by 180 degrees, world +x is the body's -x.
        {0, {10, 10, 9}, 180, {6, 5, 0}, -1},
        {0, {10, 10, 9}, 180, {-6, 5, 0}, 1},
    };
    for (const Row& r : rows) {
        CTrigger* t = trigger(CTrigger::eActivateNone, {});
        t->shape = r.shape;
        t->triggerSize = r.size;
        // The heading is the second Euler angle, the turn about the vertical axis, and is given in
        // radians.
        const CEulerAngles turn(0, r.heading * 3.14159265f / 180.0f, 0);
        const CVector origin(0, 0, 0);
        t->setPosEulerAngles(&origin, &turn);
        ASSERT_TRUE(setup(t)) << error.c_str();
        EXPECT_EQ(t->codePoint(r.point), r.code) << r.shape << " " << r.point.x << "," << r.point.y << ","
                                                 << r.point.z << " heading " << r.heading;
    }
}

// The direction event comes just before the plain enter or leave event of the same crossing, and
// the frame of entry raises inside as well.
TEST_F(Trigger, AnActorWalkingThroughAFlowTriggerRaisesItsDirectionsEventsInOrder) {
    using T = CTrigger;
    const std::initializer_list<T::EEvent> all = {
        T::eActorEnter,           T::eActorInside,        T::eActorLeave,          T::eActorEnterUpStream,
        T::eActorEnterDownStream, T::eActorLeaveUpStream, T::eActorLeaveDownStream};
    struct Walk {
        float from, step;
        std::vector<std::string> calls;
    };
    // With a step of -3 the walker stands at x 6.5, 3.5, 0.5, -2.5, -5.5 and -8.5. Frame 0 only
    // records its side, frames 1 to 3 are inside, frame 4 raises the two leave events and frame 5
    // raises nothing. The second walk mirrors this.
    const Walk walks[] = {
        // Toward -x: in from the +x side (up-stream), out on the -x side.
        {6.5f,
         -3.0f,
         {"enterUp:Walker", "enter:Walker", "inside:Walker", "inside:Walker", "inside:Walker",
          "leaveUp:Walker", "leave:Walker"}},
        {-6.5f,
         3.0f,
         {"enterDown:Walker", "enter:Walker", "inside:Walker", "inside:Walker", "inside:Walker",
          "leaveDown:Walker", "leave:Walker"}},
    };
    for (const Walk& w : walks) {
        CActor* a = walker("Walker", CVector(w.from, 1, 0));
        T* t = trigger(T::eActivateFlow, all);
        ASSERT_TRUE(setup(t)) << error.c_str();
        gCalls.clear();
        // Three frames inside the box's x -5..5, one before and two after.
        for (int frame = 0; frame < 6; ++frame) {
            place(a, CVector(w.from + w.step * static_cast<float>(frame), 1, 0));
            t->processAutonomy(0.5f);
        }
        EXPECT_EQ(gCalls, w.calls) << w.step;
        // Both leave the level before the next walk; otherwise the second trigger would also find
        // the first walker, which has the same name.
        game.removeActorFromList(t);
        game.removeActorFromList(a);
    }
}

// The direction events need a side the actor was seen on before. This walker is already inside at
// the first frame, so enter is raised without enterUp although that event has a text.
TEST_F(Trigger, AnActorFoundInsideEntersWithoutAFlowEventAndLeavesOnceWhenItStopsMatching) {
    using T = CTrigger;
    CActor* a = walker("Alpha", CVector(0, 1, 0));
    T* t =
        trigger(T::eActivateFlow, {T::eActorEnter, T::eActorInside, T::eActorLeave, T::eActorEnterUpStream});
    // The filter is in capitals and the actor is called Alpha, so the match ignores case; the star
    // stands for the rest of the name.
    std::strcpy(t->filterBaseName, "ALPHA*");
    ASSERT_TRUE(setup(t)) << error.c_str();
    t->processAutonomy(0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enter:Alpha", "inside:Alpha"}));
    EXPECT_TRUE(t->containsActor(a));
    EXPECT_FALSE(t->containsActor(nullptr));
    gCalls.clear();
    // Renamed inside: no longer valid, it leaves once and is dropped.
    std::strcpy(a->name, "Beta");
    t->processAutonomy(0.5f);
    // A second frame shows that the leave event is not repeated once the actor has been dropped
    // from the table.
    t->processAutonomy(0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"leave:Beta"}));
    EXPECT_EQ(t->getTrackedCount(), 0);
}

// The class expression and the hero filter must both accept an actor. Filter 1 admits heroes only,
// 0 admits the others only, and 2 admits both.
TEST_F(Trigger, TheClassAndHeroFiltersChooseTheActorsThatCount) {
    using T = CTrigger;
    CActor* hero = walker("Hero", CVector(1, 1, 0));
    walker("Other", CVector(-1, 1, 0));
    gHeroList[0] = hero;
    gHeroCount = 1;
    struct Row {
        const char* classes;
        int heroFilter;
        std::vector<std::string> calls;
    };
    // The trigger stands in its own volume and is itself a CTrigger, yet the row asking for that
    // class expects no call: a trigger does not raise events for itself.
    const Row rows[] = {
        {"CActor", 2, {"enter:Hero", "enter:Other"}},
        {"CActor", 1, {"enter:Hero"}},
        {"CActor", 0, {"enter:Other"}},
        {"CTrigger", 2, {}},
        {"!CTrigger", 2, {"enter:Hero", "enter:Other"}},
    };
    for (const Row& r : rows) {
        T* t = trigger(T::eActivateContainsActor, {T::eActorEnter});
        t->allowedActorClasses = r.classes;
        t->filterHeroExclusive = r.heroFilter;
        ASSERT_TRUE(setup(t)) << error.c_str();
        gCalls.clear();
        t->processAutonomy(0.5f);
        EXPECT_EQ(gCalls, r.calls) << r.classes << " " << r.heroFilter;
        // Only the trigger is taken out, so the two walkers serve the next row and are met by a
        // new trigger with an empty table.
        game.removeActorFromList(t);
    }
}

TEST_F(Trigger, TheThirtyThirdActorNearbyIsNotTrackedAndTheSixtyFifthEmptiesTheCandidates) {
    using T = CTrigger;
    for (int i = 0; i < 33; ++i) walker(("W" + std::to_string(i)).c_str(), CVector(0, 1, 0));
    T* t = trigger(T::eActivateContainsActor, {T::eActorEnter});
    ASSERT_TRUE(setup(t)) << error.c_str();
    // A CTrigger is also a CActor, so the class filter lets the trigger into its own candidate
    // list: 33 + 1 = 34.
    EXPECT_EQ(t->getCandidateCount(), 34) << "the walkers and the trigger itself";
    t->processAutonomy(0.5f);
    EXPECT_EQ(t->getTrackedCount(), T::kMaxTracked);
    // The table being full does not suppress the event: the walker without a place raises enter
    // too, and since nothing remembers it, it raises enter again in the next frame.
    ASSERT_EQ(gCalls.size(), 33u);
    gCalls.clear();
    t->processAutonomy(0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enter:W32"})) << "the untracked one is found again";

    // 64 actors of the class are candidates; a 65th empties the list.
    for (int i = 33; i < 63; ++i) walker(("W" + std::to_string(i)).c_str(), CVector(50, 1, 0));
    // The candidates are gathered anew by setup. There are now 63 walkers and the trigger, which
    // makes exactly 64, the largest list that is kept.
    ASSERT_TRUE(setup(t)) << error.c_str();
    EXPECT_EQ(t->getCandidateCount(), 64);
    walker("W63", CVector(50, 1, 0));
    ASSERT_TRUE(setup(t)) << error.c_str();
    // Over the limit the list is emptied rather than cut short, so the trigger does not work from
    // a partial list; the next test covers the search that takes over.
    EXPECT_EQ(t->getCandidateCount(), 0);
}

TEST_F(Trigger, TheVicinitySearchServesWithoutCandidatesAndSkipsActorsBeyondTheRadius) {
    using T = CTrigger;
    walker("Near", CVector(0, 1, 0));
    walker("Far", CVector(0, 1, 0));
    T* t = trigger(T::eActivateContainsActor, {T::eActorEnter});
    for (int i = 0; i < 64; ++i) walker("Filler", CVector(500, 0, 0)); // 65 candidates: none kept
    ASSERT_TRUE(setup(t)) << error.c_str();
    ASSERT_EQ(t->getCandidateCount(), 0);
    // These are static because the service is a plain function pointer, so the lambda that fills
    // it cannot capture local variables.
    static CActor* found[2];
    static const char* classesAsked;
    found[0] = game.findActorByName("Near");
    found[1] = game.findActorByName("Far");
    gTriggerServices.findActorsInVicinity = [](const CVector&, float radius, CActor** out, int max,
                                               const char* classes) {
        classesAsked = classes;
        // The radius is 20 feet plus the distance from the origin to a far corner of the box:
        // half-width 5, full height 10, half-depth 4.5. That is 20 + 12.05 = 32.05, so a walker at
        // z 40 is beyond it.
        EXPECT_FLOAT_EQ(radius, 20.0f + std::sqrt(5.0f * 5.0f + 10.0f * 10.0f + 4.5f * 4.5f));
        out[0] = found[0];
        out[1] = found[1];
        return max >= 2 ? 2 : 0;
    };
    place(found[1], CVector(0, 1, 40)); // inside the world's answer, beyond the radius
    t->processAutonomy(0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enter:Near"}));
    EXPECT_EQ(classesAsked, nullptr) << "\"CActor\" asks for any class";
}

// The walker stands inside throughout, so the trigger stays active and only the period and the
// one-shot setting decide when onEvent is raised.
TEST_F(Trigger, OnEventRepeatsByItsPeriodWhileActiveAndAOneShotFiresOnceThenDisablesItself) {
    using T = CTrigger;
    walker("Walker", CVector(0, 1, 0));
    struct Row {
        bool oneShot;
        float period;
        std::vector<int> firingFrames;
    };
    // A frame is 0.5 seconds, so a period of 2 spans four frames and fires at 0, 4 and 8. A period
    // of 0 fires in every frame.
    const Row rows[] = {
        {false, 2.0f, {0, 4, 8}}, {false, 0.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {true, 2.0f, {0}}};
    for (const Row& r : rows) {
        T* t = trigger(T::eActivateContainsActor, {T::eOnEvent});
        t->oneShot = r.oneShot;
        t->onEventPeriod = r.period;
        ASSERT_TRUE(setup(t)) << error.c_str();
        std::vector<int> fired;
        for (int frame = 0; frame < 10; ++frame) {
            gCalls.clear();
            // The test calls processAutonomy directly, so it has to leave out a disabled trigger
            // itself.
            if (t->isEnabled()) t->processAutonomy(0.5f);
            if (!gCalls.empty()) fired.push_back(frame);
        }
        EXPECT_EQ(fired, r.firingFrames) << r.period << " one-shot " << r.oneShot;
        EXPECT_EQ(t->isEnabled(), !r.oneShot);
        game.removeActorFromList(t);
    }
}

// Setup rewrites type 2 to type 1, so both passes must give the same calls.
TEST_F(Trigger, EdgesFollowTheActivationAndTypeTwoActsAsTypeOne) {
    using T = CTrigger;
    CActor* a = walker("Walker", CVector(20, 1, 0));
    for (int type : {1, 2}) {
        T* t = trigger(type, {T::eRisingEdge, T::eFallingEdge, T::eActorEnter, T::eActorLeave});
        ASSERT_TRUE(setup(t)) << error.c_str();
        EXPECT_EQ(t->activationType, T::eActivateContainsActor);
        gCalls.clear();
        // The walker is outside, inside for two frames, then outside for two. Only the changes
        // raise events: the second and the fourth frame. The actor's event precedes the edge
        // event, which carries no actor and is recorded with a dash.
        for (float x : {20.0f, 0.0f, 0.0f, 20.0f, 20.0f}) {
            place(a, CVector(x, 1, 0));
            t->processAutonomy(0.5f);
        }
        EXPECT_EQ(gCalls, (std::vector<std::string>{"enter:Walker", "rising:-", "leave:Walker", "falling:-"}))
            << type;
        game.removeActorFromList(t);
    }
}

TEST_F(Trigger, TheCameraTypesLookAtTheMainViewsCameraAndOthersStopAskingToBeProcessed) {
    using T = CTrigger;
    // Static so that the captureless lambda below can read it while the loop moves the camera.
    static CVector camera;
    gTriggerServices.mainCameraPosition = [](CVector* p) {
        *p = camera;
        return true;
    };
    T* t = trigger(T::eActivateCameraInside, {T::eRisingEdge, T::eFallingEdge});
    ASSERT_TRUE(setup(t)) << error.c_str();
    // Inside, still inside, then above the box at y 50: one rising edge, no repeat, and one
    // falling edge.
    for (const CVector& at : {CVector(0, 5, 0), CVector(0, 5, 0), CVector(0, 50, 0)}) {
        camera = at;
        t->processAutonomy(0.5f);
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"rising:-", "falling:-"}));

    for (int type : {0, 3, 9}) {
        T* idle = trigger(type, {T::eOnEvent});
        ASSERT_TRUE(setup(idle)) << error.c_str();
        // Checks that setup leaves the flag on; otherwise the check after the frame would not show
        // that processAutonomy cleared it.
        ASSERT_NE(idle->actorFlags & CActorBase::eFlagProcessable, 0u);
        idle->processAutonomy(0.5f);
        EXPECT_EQ(idle->actorFlags & CActorBase::eFlagProcessable, 0u) << type;
    }
}

TEST_F(Trigger, LookedAtAndNearTriggersRaiseEnterAndLeaveAsTheirVisibilityChanges) {
    using T = CTrigger;
    T* t = trigger(T::eActivateNear, {T::eActorEnter, T::eActorLeave, T::eOnEvent});
    ASSERT_TRUE(setup(t)) << error.c_str();
    EXPECT_TRUE(t->events[T::eOnEvent].isEmpty()) << "types 7 and 8 drop onEvent";
    // The drawn flag matters although a trigger is a volume: addToDisplayList is where the hero's
    // distance and view are tested and the trigger is marked visible.
    EXPECT_NE(t->actorFlags & CActorBase::eFlagDrawn, 0u);
    t->processAutonomy(0.5f);
    EXPECT_TRUE(gCalls.empty());
    // Marks the trigger as seen in the current frame. processAutonomy turns that change into an
    // enter event without an actor, hence the dash.
    t->updateLastFrameNumberVisible();
    t->processAutonomy(0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enter:-"}));
}

// A hero 2 feet south of the trigger's centre line looks north along +z.
TEST_F(Trigger, AHeroNearOrLookingAtTheTriggerMakesItVisibleUnlessTheWorldBlocksTheView) {
    using T = CTrigger;
    // The callbacks cannot capture, so the row's wall and camera position reach them through these
    // statics.
    static bool blocked;
    static CVector eye;
    gTriggerServices.heroCamera = [](CActor*, CVector* position, CMatrix* orient) {
        *position = eye;
        orient->genMatrix(CEulerAngles(0, 0, 0));
        return true;
    };
    gTriggerServices.worldBlocksLine = [](const CVector&, const CVector&) { return blocked; };
    CActor* hero = walker("Hero", CVector(0, 0, -6));
    gHeroList[0] = hero;
    gHeroCount = 1;
    auto list = std::make_unique<CDisplayList>();
    struct Row {
        int type;
        CVector eye;
        float heroZ;
        bool blocked;
        bool seen;
    };
    // The distance for type 8 runs from the hero to the trigger's centre; for type 7 it runs along
    // the view to the box, whose near face is at z -4.5. From z -14 that is 9.5 feet, over the
    // focus distance of 7. With the camera inside the box there is no stretch of view for a wall
    // to block.
    const Row rows[] = {
        {8, {0, 5, -20}, -6.5f, false, true},  // near: 6.5 feet away, focus 7
        {8, {0, 5, -20}, -7.5f, false, false}, // too far
        {7, {0, 5, -9}, -6.5f, false, true},   // the view meets the box 4.5 feet ahead
        {7, {0, 5, -9}, -6.5f, true, false},   // a wall between
        {7, {0, 5, 0}, -6.5f, true, true},     // the camera inside the box: t = 0
        {7, {0, 5, -14}, -6.5f, false, false}, // the box beyond the focus distance
        {7, {20, 5, -9}, -6.5f, false, false}, // looking past it
    };
    for (const Row& r : rows) {
        T* t = trigger(r.type, {T::eActorEnter});
        t->playerFocusDistance = 7;
        ASSERT_TRUE(setup(t)) << error.c_str();
        eye = r.eye;
        blocked = r.blocked;
        place(hero, CVector(0, 0, r.heroZ));
        // Puts the last sighting far in the past, so wasVisible(1) can be true only if
        // addToDisplayList marks the trigger now.
        t->lastFrameVisible = gFrameNumber - 999;
        t->addToDisplayList(*list);
        EXPECT_EQ(t->wasVisible(1), r.seen) << r.type << " eye " << r.eye.x << "," << r.eye.z;
        game.removeActorFromList(t);
    }
}

TEST_F(Trigger, DamageCountsByTypeThresholdAttackAndSourceAndFiresAtEachHundredHitPoints) {
    using T = CTrigger;
    CActor* shooter = walker("Shooter", CVector(30, 0, 0));
    T* t = trigger(T::eActivateDamage, {T::eOnEvent});
    // Each bit allows one damage type, counted from 101: 101 is 0x1, 102 is 0x2, 103 is 0x4 and
    // 104 is 0x8. This mask therefore allows 102 and 104.
    t->damageTypes = 0x2 | 0x8;
    t->damageThreshold = 10;
    ASSERT_TRUE(setup(t)) << error.c_str();
    EXPECT_EQ(t->hitPoints, 100.0f);
    struct Hit {
        int type;
        float strength;
        bool sameAttack;
        bool fromShooter;
        int environment;
        bool answer;
        float hitPointsAfter;
    };
    // The rows share one trigger, so their order matters: 100 - 10 = 90, 90 - 40 = 50, three hits
    // that take nothing, then 50 - 50 = 0, which raises onEvent and restores 100. The last hit
    // leaves 0.5 and does not fire. A strength equal to the threshold counts.
    const Hit hits[] = {
        {101, 50, false, false, 2, false, 100},   // 0x1 is not allowed
        {102, 9.5f, false, false, 2, false, 100}, // below the threshold
        {102, 10, false, false, 2, true, 90},      {104, 40, false, true, 2, true, 50},
        {104, 40, true, true, 2, true, 50},    // the same attack again: strength 0
        {104, 40, false, true, 1, false, 50},  // only damage without a firing actor
        {104, 40, false, false, 0, false, 50}, // only damage with one
        {102, 50, false, false, 2, true, 100}, // 0: onEvent, back to the maximum
        {102, 99.5f, false, false, 2, true, 0.5f},
    };
    int32_t lastAttack = 0;
    int fired = 0;
    for (const Hit& h : hits) {
        SDamageInfo damage;
        damage.reset();
        // Starts false so that the check below shows getHurt setting it, which it does for refused
        // hits as well.
        damage.flag = false;
        // Putting the previous id back makes this hit part of the same attack. It is still
        // answered with true but takes no hit points.
        if (h.sameAttack) damage.attackId = lastAttack;
        lastAttack = damage.attackId;
        damage.damageType = h.type;
        damage.strength = h.strength;
        damage.continuousStrength = 0;
        damage.whoFired = h.fromShooter ? shooter : nullptr;
        // 2 accepts hits from either source, 1 only those without a firing actor, and 0 only those
        // with one.
        t->causedByEnvironment = h.environment;
        gCalls.clear();
        EXPECT_EQ(t->getHurt(damage), h.answer) << h.type << " " << h.strength;
        EXPECT_TRUE(damage.flag);
        EXPECT_FLOAT_EQ(t->hitPoints, h.hitPointsAfter) << h.type << " " << h.strength;
        fired += static_cast<int>(gCalls.size());
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(t->damageTypeToDamageTriggerFlag(103), 0x4u);
    // A type below the first known one has no bit, so an ordinary mask refuses it.
    EXPECT_EQ(t->damageTypeToDamageTriggerFlag(100), 0u);
    // Every bit allows every type, even unknown ones.
    t->damageTypes = 0xFFFFFFFFu;
    SDamageInfo other;
    other.reset();
    other.damageType = 7;
    other.continuousStrength = 0;
    other.whoFired = nullptr;
    other.strength = 20;
    EXPECT_TRUE(t->getHurt(other));
    // A trigger of another type is not hurt.
    T* plain = trigger(T::eActivateContainsActor, {T::eActorEnter});
    ASSERT_TRUE(setup(plain));
    SDamageInfo ignored;
    ignored.reset();
    // The flag starts true here because a trigger of another type must clear it, the opposite of
    // the damage trigger above.
    ignored.flag = true;
    ignored.whoFired = nullptr;
    EXPECT_FALSE(plain->getHurt(ignored));
    EXPECT_FALSE(ignored.flag);
}

TEST_F(Trigger, ScriptsEnableAndDisableTheActorsInsideByClassAndName) {
    using T = CTrigger;
    CActor* a = walker("GateA", CVector(1, 1, 0));
    CActor* b = walker("Lamp", CVector(-1, 1, 0));
    CActor* outside = walker("GateOut", CVector(30, 1, 0));
    // Type none raises nothing on its own, but its volume still serves the script calls below.
    T* t = trigger(T::eActivateNone, {});
    ASSERT_TRUE(setup(t));
    // The walkers start disabled, so each later check shows exactly which call enabled them.
    for (CActor* x : {a, b, outside}) game.enableActor(x, false);
    // An actor must be inside, be of the class and match the name. GateA passes because the match
    // ignores case, Lamp fails on the name and GateOut on its position.
    t->enableActorsInsideMeNameFilter("CActor", "gate*");
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled()) << "the name does not match";
    EXPECT_FALSE(outside->isEnabled()) << "outside the volume";
    t->enableActorsInsideMe("CTrigger");
    EXPECT_FALSE(b->isEnabled()) << "not of the class";
    t->enableActorsInsideMe("CActor");
    EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(outside->isEnabled());

    static CActor* near[3];
    near[0] = a;
    near[1] = outside;
    near[2] = t;
    // The deletion gets its actors from the vicinity service, so the answer deliberately includes
    // one outside the volume and the trigger itself to show that both are sorted out afterwards.
    gTriggerServices.findActorsInVicinity = [](const CVector&, float, CActor** out, int max, const char*) {
        EXPECT_EQ(max, CTrigger::kMaxDeleteVicinity);
        for (int i = 0; i < 3; ++i) out[i] = near[i];
        return 3;
    };
    // Enabled again first, because it was still disabled from above and the check after the
    // deletion would otherwise prove nothing.
    game.enableActor(outside, true);
    t->deleteActorsInsideMe("CActor");
    // Deleting from a script shows here as disabling. The object itself still exists, which is why
    // it can be asked, and the fixture frees it.
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(outside->isEnabled());
    EXPECT_TRUE(t->isEnabled()) << "never itself";
}

TEST_F(Trigger, OnlyADamageTriggerAnswersProjectileAndMeleeQueriesWithGroundTypeOne) {
    using T = CTrigger;
    struct Row {
        int type;
        int purpose;
        bool hit;
    };
    // Type 3 is the damage trigger. It answers purposes 2 and 5 and lets rays of purposes 1 and 4
    // pass; the contains-actor trigger does not answer even purpose 2.
    const Row rows[] = {{3, 2, true}, {3, 5, true}, {3, 1, false}, {3, 4, false}, {1, 2, false}};
    for (const Row& r : rows) {
        T* t = trigger(r.type, {T::eOnEvent, T::eActorEnter});
        ASSERT_TRUE(setup(t)) << error.c_str();
        CCollisionInfo query;
        // The ray runs along z at half the box's height and crosses it completely, so a miss can
        // come only from the type or the purpose.
        query.setupRay(CVector(0, 5, -20), CVector(0, 5, 20));
        query.purpose = r.purpose;
        EXPECT_EQ(t->collideWithMe(query), r.hit) << r.type << " " << r.purpose;
        if (r.hit) {
            ASSERT_GT(query.resultCount, 0);
            EXPECT_EQ(query.results[0].context.groundType, 1);
        }
        CVector aim[1];
        EXPECT_EQ(t->getAimPointList(aim), 1);
        // The aim point is at half the height of 10 feet, and it is given for trigger types that
        // cannot be hit too.
        EXPECT_EQ(aim[0].y, 5.0f);
        game.removeActorFromList(t);
    }
}

TEST_F(Trigger, SetMaxHitPointsStoresTheNearestInt) {
    using T = CTrigger;
    T* t = trigger(T::eActivateDamage, {T::eOnEvent});
    struct Row {
        float value;
        int32_t stored;
    };
    // The fraction is cut off towards zero, so 250.7 gives 250 and -3.9 gives -3. Values outside
    // the int range stop at its ends, infinity included, and a NaN gives 0.
    const Row rows[] = {{250.7f, 250},
                        {-3.9f, -3},
                        {1e20f, std::numeric_limits<int32_t>::max()},
                        {-1e20f, std::numeric_limits<int32_t>::min()},
                        {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
                        {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Row& r : rows) {
        t->veska_setMaxHitPoints(r.value);
        EXPECT_EQ(t->maxHitPoints, r.stored) << r.value;
    }
    t->veska_setMaxHitPoints(250.7f);
    // The current hit points take the float as given, while the maximum beside them holds the
    // whole number 250.
    EXPECT_FLOAT_EQ(t->hitPoints, 250.7f);
}

TEST_F(Trigger, SetUpWarnsOfUselessSettingsFailsOnABadClassExpressionAndCleansEventTexts) {
    using T = CTrigger;
    struct Row {
        int type;
        int shape;
        bool oneShot;
        uint32_t damageTypes;
        std::initializer_list<T::EEvent> named;
        const char* warning;
    };
    // Each row is wrong in just one respect, so exactly one warning is expected. The damage mask
    // has every bit set except in the row about missing damage types.
    const Row rows[] = {
        {T::eActivateFlow,
         0,
         false,
         ~0u,
         {T::eActorEnter},
         "Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' "
         "trigger?"},
        {T::eActivateContainsActor,
         0,
         true,
         ~0u,
         {T::eActorEnter, T::eActorLeave},
         "One-shot trigger specifies multiple events that can be raised."},
        {T::eActivateContainsActor,
         0,
         false,
         ~0u,
         {},
         "Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the "
         "'none' "
         "type"},
        {T::eActivateDamage,
         0,
         false,
         0u,
         {T::eOnEvent},
         "Damage trigger doesn't have any allowed damage types.  Will never be activated."},
        {T::eActivateDamage,
         1,
         false,
         ~0u,
         {T::eOnEvent},
         "Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a box"},
    };
    for (const Row& r : rows) {
        T* t = trigger(r.type, r.named);
        t->shape = r.shape;
        t->oneShot = r.oneShot;
        t->damageTypes = r.damageTypes;
        ASSERT_TRUE(setup(t)) << error.c_str();
        EXPECT_TRUE(warned(r.warning)) << r.warning;
        EXPECT_EQ(warnings.count, 1) << r.warning;
    }
    // The events a type does not keep are emptied; a kept one stays.
    T* none = trigger(T::eActivateNone, {T::eActorEnter, T::eOnEvent});
    // Type none keeps the onEvent text but not its period, which setup sets back to 0.
    none->onEventPeriod = 3;
    ASSERT_TRUE(setup(none));
    EXPECT_TRUE(none->events[T::eActorEnter].isEmpty());
    EXPECT_FALSE(none->events[T::eOnEvent].isEmpty());
    EXPECT_EQ(none->onEventPeriod, 0.0f);

    T* bad = trigger(T::eActivateContainsActor, {T::eActorEnter});
    bad->allowedActorClasses = "CActor;";
    EXPECT_FALSE(setup(bad));
    EXPECT_STREQ(
        error.c_str(),
        "Invalid character in allowedActorClasses string. Only class name and logical operators allowed");

    // A call text written with its closing semicolon loses it.
    T* semicolon = trigger(T::eActivateContainsActor, {});
    // The text has blanks on both sides as well as the semicolon; setup must remove all of them to
    // leave the plain call text.
    semicolon->events[T::eActorEnter].setData(("  " + eventName(T::eActorEnter) + ";  ").c_str());
    ASSERT_TRUE(setup(semicolon)) << error.c_str();
    EXPECT_EQ(std::string(semicolon->events[T::eActorEnter].getData()), eventName(T::eActorEnter));
    // A name the script lacks fails the set-up.
    T* missing = trigger(T::eActivateContainsActor, {});
    missing->events[T::eActorLeave].setData("noSuchFunction");
    // With late binding allowed, an unknown name need not fail during setup. The setting is shared
    // by the whole program, so it is switched off for this one call and then restored.
    const bool lateBinding = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    EXPECT_FALSE(setup(missing));
    CEventBase::allowLateBinding = lateBinding;
}

TEST_F(Trigger, AnEventDeletingTheTrackedActorOrTheTriggerLeavesNothingDangling) {
    using T = CTrigger;
    // At x 7 the walkers are outside the box but near enough to be tracked. The first frame
    // records their side, which lets the later entry raise the up-stream event.
    CActor* doomed = walker("Doomed", CVector(7, 1, 0));
    walker("Keeper", CVector(7, 1, 1));
    T* t = trigger(T::eActivateFlow, {T::eActorEnter, T::eActorInside, T::eActorEnterUpStream});
    ASSERT_TRUE(setup(t)) << error.c_str();
    t->processAutonomy(0.5f);
    EXPECT_EQ(t->getTrackedCount(), 2);
    // Both walk in; the enter event deletes the first.
    gDeleteOnEnter = doomed;
    // The enter event will free this actor, so it must leave owned now or TearDown would delete it
    // again.
    owned.erase(std::find(owned.begin(), owned.end(), doomed));
    place(doomed, CVector(0, 1, 0));
    place(game.findActorByName("Keeper"), CVector(0, 1, 1));
    gCalls.clear();
    t->processAutonomy(0.5f);
    // Doomed gets no inside event after its enter event deleted it, while Keeper, next in the
    // table, still gets its full set.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"enterUp:Doomed", "enter:Doomed", "enterUp:Keeper",
                                                "enter:Keeper", "inside:Keeper"}));
    EXPECT_EQ(t->getTrackedCount(), 1);
    gCalls.clear();
    t->processAutonomy(0.5f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"inside:Keeper"}));

    // A trigger whose enter event deletes it stops at once.
    CActor* late = walker("Late", CVector(0, 1, 0));
    (void)late;
    T* self = trigger(T::eActivateContainsActor, {T::eActorEnter, T::eActorInside});
    // Erased for the same reason as the doomed walker: recordProxy deletes this trigger, and
    // TearDown must not.
    owned.erase(std::find(owned.begin(), owned.end(), static_cast<CActor*>(self)));
    ASSERT_TRUE(setup(self)) << error.c_str();
    gDeleteTriggerOnEnter = true;
    gCalls.clear();
    self->processAutonomy(0.5f);
    ASSERT_FALSE(gCalls.empty());
    // An inside event or a second enter after this one would mean that processAutonomy went on
    // using the freed trigger.
    EXPECT_EQ(gCalls.back().substr(0, 6), "enter:") << "nothing after the deleting event";
}

} // namespace
} // namespace actors_trigger_test
