// The boat actor: its type table and collision boxes, the state machine with
// its sounds, the engine-sound blend, and the contacts (boats pushed apart,
// buoys holding it back, the collision sound and the stuck hint).

#include <gtest/gtest.h>

#include "tests/support/sound_bank_rig.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "platform/controls.h"
#include "platform/wiicont.h"
#include "physics/collision_std.h"
#include "sound/st_sound_engine.h"
#include "collision/geomutil.h"
#include "animation/skeleton.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/boat_rig.h"
#include "tests/support/prop_rig.h"
#include "tools/formats/physics_scene.h"
#include "tools/formats/physics_world.h"

namespace angler_boat_test {
namespace {

// Thirty frames a second. The frame counts expected below, such as 23 held frames after a buoy,
// are right only for this step.
constexpr float kDt = 1.0f / 30.0f;

// The boat's cues: loops, and the one-shot start and stop of two seconds.
void addBoatCues(testsupport::SoundBankRig& sound) {
    std::vector<testsupport::RigCue> cues;
    for (const char* loop :
         {"boatMotorIdle", "boatMotorRPMLow", "boatMotorRPMMed", "boatMotorRPMHigh", "boatMotorReverse",
          "motorboat_troll_loop", "motorboat_wake_loop", "lake_waveslapping_light_loop"})
        cues.push_back({loop, 3.0f, true, 10.0f, 100.0f});
    // Two seconds long, which the hand-over test relies on: 1.4 s is short of three quarters of
    // the cue and 1.6 s is past it.
    for (const char* once : {"boatMotorStart", "boatMotorStop", "boat_collision"})
        cues.push_back({once, 2.0f, false, 10.0f, 100.0f});
    sound.load(cues);
}

// The cue an instance plays, or "" for none.
const char* cueOf(const HSoundInstance& i) {
    // A handle may still hold a number after its sound has ended, so activity is asked first.
    // Tests that need the handle itself to be released compare get() with 0 instead.
    if (!i.isActive()) return "";
    const CSoundCueInstance* r = i.dereference();
    const CSoundCue* c = r ? r->cue.dereference() : nullptr;
    return c ? c->name.c_str() : "";
}

class Boat : public testing::Test {
protected:
    // The cues are loaded before the boats cache them, and the empty warning list shows that the
    // caching found nothing to complain of. The bodies are bare, without geoms or mass set-up,
    // which is enough for states, sounds and pushes.
    void SetUp() override {
        addBoatCues(sound);
        boat.def.setOwner(&boat);
        CStrList warnings;
        for (CBoat* b : {&boat, &other}) {
            b->body = BodyCreate(scene.world);
            b->cacheCues(warnings);
        }
        EXPECT_EQ(warnings.count, 0);
        other.def.setOwner(&other);
        // With no player angler, neither boat counts as the player's until a test installs an
        // angler of its own. TearDown puts the saved pointer back.
        savedPlayer = gPlayerAngler;
        gPlayerAngler = nullptr;
        // The stuck-hint test reads the centre message's remaining time, so text left by an
        // earlier test has to go first.
        for (SOnScreenMessage& m : gGame->messages) m.reset();
    }
    void TearDown() override { gPlayerAngler = savedPlayer; }
    // Counts the instance slots in use whose cue is the collision sound. The total includes sounds
    // still playing from earlier hits, so callers compare the count before and after a hit.
    int collisionSounds() const {
        int n = 0;
        for (int i = 0; i < CSoundEngine::kMaxInstances; ++i) {
            const CSoundCueInstance* r = gSound->getInstanceSlot(i);
            if (r->handle != 0 && r->cue.get() == testsupport::SoundBankRig::find("boat_collision")) ++n;
        }
        return n;
    }

    // Declared before the boats so that the sounds and the physics world outlive them: members are
    // destroyed in reverse order.
    testsupport::SoundBankRig sound;
    physicstest::CTestScene scene;
    CBoat boat, other;
    CAngler* savedPlayer = nullptr;
};

TEST(BoatTypes, EachTypeHasItsTuningAndEngineBox) {
    const struct {
        int type;
        int soundIndex;
        float waterline, floatOffset;
        CVector engine;
    } kCases[] = {
        {0, 0, 1.1f, 1.2f, {1.5f, 4, 2.5f}},  {1, 0, 0.85f, 1.3f, {1.0f, 4, 2.5f}},
        {2, 1, 0.7f, 1.35f, {1.5f, 4, 2.5f}}, {3, 2, 0.7f, 1.5f, {1.7f, 4, 2.8f}},
        {4, 1, 0.4f, 1.6f, {1.7f, 4, 2.8f}},  {5, 1, 0.9f, 1.3f, {1.5f, 4, 2.8f}},
        {6, 1, 0.8f, 1.3f, {1.9f, 4, 3.2f}},  {7, 2, 1.0f, 1.3f, {1.9f, 4, 2.7f}},
        {8, 2, 0.6f, 1.5f, {2.5f, 4, 3.7f}},
    };
    for (const auto& c : kCases) {
        CBoat boat;
        boat.boatType = c.type;
        // The lookup works from boatType, so the type is set first. It writes the waterline to the
        // boat and to its vehicle definition, and the two must agree; type 4, for example, gives
        // 0.4 in both.
        boat.getBoat();
        EXPECT_EQ(boat.engineSoundIndex, c.soundIndex) << c.type;
        EXPECT_EQ(boat.waterlineOffset, c.waterline) << c.type;
        EXPECT_EQ(boat.def.waterlineOffset, c.waterline) << c.type;
        EXPECT_EQ(boat.floatOffset, c.floatOffset) << c.type;
        EXPECT_EQ(CBoat::getEngineSize(static_cast<CBoat::EBoatType>(c.type)), c.engine) << c.type;
        EXPECT_EQ(CBoat::kTypeInfo[c.type].topLowered, c.type == 6 || c.type == 8);
    }
    // A type past the table's last row, 8, gets an engine box with no width or length instead of a
    // read beyond the end.
    EXPECT_EQ(CBoat::getEngineSize(static_cast<CBoat::EBoatType>(9)), CVector(0, 4, 0));
    CBoat fresh;
    EXPECT_EQ(fresh.boatType, CBoat::eBoatType1);
    EXPECT_EQ(fresh.GetState(), CBoat::eBoatOff);
    EXPECT_STREQ(fresh.seatTag, "Seat");
    // The base class reaches the definition through a pointer, which must lead to this boat's own
    // member as soon as the boat is constructed.
    EXPECT_EQ(static_cast<CVehicleBase&>(fresh).def, &fresh.def);
}

TEST(BoatHull, TheSevenBoxesSurroundTheHull) {
    // A hull 16 long centred on z 0 ends at -8 and 8. The engine box, 2.5 long and centred at
    // -6.75, therefore reaches from -5.5 back to exactly -8.
    const CVector S(6, 5, 16), C(0, 0.5f, 0), E(1.5f, 4, 2.5f);
    SHullBox b[CBoat::kGeomCount];
    CBoat::computeHullBoxes(S, C, E, b);
    // The boxes are in geom order, which the bow and stern lists rely on. Headings are in radians:
    // the bow sides turn 18 degrees either way and the bow point 45. The transom is a thin plate
    // flush with the hull box's back: -2.325 - 4.3 and -6.575 - 0.05 are both -6.625.
    const struct {
        CVector size, centre;
        float heading;
    } kBoxes[] = {
        {{6, 3, 8.6f}, {0, 0.5f, -2.325f}, 0},                       // hull
        {{6 / 3.6f, 3, 4.928f}, {-1.5f, 0.5f, 3.9424f}, 0.3141593f}, // bow sides
        {{6 / 3.6f, 3, 4.928f}, {1.5f, 0.5f, 3.9424f}, -0.3141593f}, //
        {{2.4f, 3, 2.4f}, {0, 0.5f, 6.632f}, 0.7853982f},            // bow point
        {{6, 3, 0.1f}, {0, 0.5f, -6.575f}, 0},                       // transom
        {{2, 3, 16 / 3.0f}, {0, 0.5f, 8 / 3.0f}, 0},                 // keel
        {{1.5f, 4, 2.5f}, {0, 0.5f, -6.75f}, 0},                     // engine
    };
    for (int i = 0; i < CBoat::kGeomCount; ++i) {
        EXPECT_TRUE(b[i].size.isCloseTo(kBoxes[i].size, 1e-4f)) << i;
        EXPECT_TRUE(b[i].centre.isCloseTo(kBoxes[i].centre, 1e-4f)) << i;
        EXPECT_FLOAT_EQ(b[i].heading, kBoxes[i].heading) << i;
    }
}

TEST_F(Boat, EnteringEachStateStartsAndStopsItsSounds) {
    boat.soundsActive = true;
    boat.playerOwned = true;
    // A turn that is not zero, so that the check below proves that entering the starting state
    // straightens the seat.
    boat.fishingSeatTurn = 12.0f;
    boat.SetState(CBoat::eBoatStarting);
    EXPECT_STREQ(cueOf(boat.oneShot), "boatMotorStart");
    EXPECT_EQ(boat.fishingSeatTurn, 0.0f);

    // An open throttle, so that the zero after it can only come from entering the idling state.
    boat.def.setThrottle(0.7f);
    boat.SetState(CBoat::eBoatIdling);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    // Slot 0 holds the idle loop and slots 1 to 3 the running loops. Reverse takes over slot 1, so
    // a handle's slot alone doesn't tell which cue it plays.
    EXPECT_STREQ(cueOf(boat.engineSlots[0]), "boatMotorIdle");
    EXPECT_STREQ(cueOf(boat.waveSlapLoop), "lake_waveslapping_light_loop");

    boat.SetState(CBoat::eBoatForward);
    EXPECT_STREQ(cueOf(boat.engineSlots[1]), "boatMotorRPMLow");
    EXPECT_STREQ(cueOf(boat.engineSlots[2]), "boatMotorRPMMed");
    EXPECT_STREQ(cueOf(boat.engineSlots[3]), "boatMotorRPMHigh");
    EXPECT_STREQ(cueOf(boat.wakeLoop), "motorboat_wake_loop");
    // The wave slap belongs to the boat lying still. It stops when the boat drives off, just as
    // the wake loop starts.
    EXPECT_STREQ(cueOf(boat.waveSlapLoop), "");

    boat.SetState(CBoat::eBoatReverse);
    EXPECT_STREQ(cueOf(boat.engineSlots[1]), "boatMotorReverse");

    boat.SetState(CBoat::eBoatIdling);
    for (int i = 1; i < 4; ++i) EXPECT_STREQ(cueOf(boat.engineSlots[i]), "") << i;
    EXPECT_STREQ(cueOf(boat.wakeLoop), "");

    boat.SetState(CBoat::eBoatStopping);
    // Checked on the handle and not through cueOf, which would also give an empty name for a
    // handle that is kept but no longer active.
    for (const HSoundInstance& slot : boat.engineSlots) EXPECT_EQ(slot.get(), 0) << "released";
    EXPECT_STREQ(cueOf(boat.oneShot), "boatMotorStop");

    // The same state again does nothing; states above 8 are only stored.
    const int32_t stop = boat.oneShot.get();
    boat.SetState(CBoat::eBoatStopping);
    EXPECT_EQ(boat.oneShot.get(), stop);
    // A number without a state of its own is accepted and read back unchanged, so SetState is no
    // check on its argument.
    boat.SetState(11);
    EXPECT_EQ(boat.GetState(), 11);
}

TEST_F(Boat, AnotherAnglersBoatIdlesWithoutTheWaveSlap) {
    // playerOwned is left unset here, the one difference from the test before, where idling does
    // start the wave slap.
    boat.soundsActive = true;
    boat.SetState(CBoat::eBoatIdling);
    EXPECT_STREQ(cueOf(boat.waveSlapLoop), "");
    // Without sounds the idle loop stays off too.
    other.SetState(CBoat::eBoatIdling);
    EXPECT_STREQ(cueOf(other.engineSlots[0]), "");
}

TEST_F(Boat, TheStartSoundHandsOverToIdlingPastThreeQuartersOrWhenCut) {
    boat.soundsActive = true;
    boat.SetState(CBoat::eBoatStarting);
    // 1.4 s of the two-second cue is 70 percent, too early to hand over; the further 0.2 s makes
    // 80 percent. The state changes in ProcessSounds, not in the sound engine's step.
    sound.process(1.4f);
    boat.ProcessSounds(kDt, 0, 0);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatStarting);
    sound.process(0.2f);
    boat.ProcessSounds(kDt, 0, 0);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatIdling);

    boat.SetState(CBoat::eBoatStartingFromTrolling);
    // A one-shot that is no longer playing counts as finished. Without that rule a start cut off
    // by something else would leave the boat in the starting state for good.
    boat.oneShot.stop(true);
    boat.ProcessSounds(kDt, 0, 0);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatIdling) << "a start cut short still idles";

    boat.SetState(CBoat::eBoatStoppingIntoTrolling);
    boat.ProcessSounds(kDt, 0, 0);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatStoppingIntoTrolling);
    // Longer than the whole cue, so the stop sound has ended and the boat may go on to trolling.
    sound.process(2.5f);
    boat.ProcessSounds(kDt, 0, 0);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatTrolling);
}

TEST_F(Boat, WithoutSoundsTheTransitionsHappenAtOnce) {
    // States 1 and 2 go to 3, 8 goes to 0 and 7 to 6. The last three rows are states that wait for
    // no sound and have to stay as they are.
    const struct { int from, to; } kCases[] = {{1, 3}, {2, 3}, {8, 0}, {7, 6}, {3, 3}, {4, 4}, {6, 6}};
    for (const auto& c : kCases) {
        // Written directly and not through SetState, so that nothing done on entering a state
        // takes part in the result.
        boat.boatState = c.from;
        boat.ProcessSounds(kDt, 0, 0);
        EXPECT_EQ(boat.GetState(), c.to) << c.from;
    }
}

TEST_F(Boat, LeavingSoundRangeStopsTheLoopsAndComingBackRestartsThem) {
    boat.soundsActive = true;
    boat.SetState(CBoat::eBoatForward);
    // The state stays at forward while the sounds are off. Starting them again reads it to choose
    // the loops, which is why the running loops and the wake come back without a new SetState.
    boat.stopProcessingSounds();
    EXPECT_FALSE(boat.soundsActive);
    for (const HSoundInstance& slot : boat.engineSlots) EXPECT_EQ(slot.get(), 0);
    EXPECT_EQ(boat.wakeLoop.get(), 0);
    boat.startProcessingSounds();
    EXPECT_TRUE(boat.soundsActive);
    EXPECT_STREQ(cueOf(boat.engineSlots[1]), "boatMotorRPMLow");
    EXPECT_STREQ(cueOf(boat.engineSlots[3]), "boatMotorRPMHigh");
    EXPECT_STREQ(cueOf(boat.wakeLoop), "motorboat_wake_loop");
    // The handle is compared and not the cue name, because a restarted loop would have the same
    // name but a new handle.
    const int32_t low = boat.engineSlots[1].get();
    boat.startProcessingSounds();
    EXPECT_EQ(boat.engineSlots[1].get(), low) << "starting twice restarts nothing";
}

TEST(EngineSoundBlend, EachLoopIsLoudestAtTheCentreOfItsShare) {
    // With n loops, loop i is centred at (i + 0.5) / n. The volumes fit 1.5 minus n times the
    // distance to that centre, held to 0 and 1; the pitches fit 1 plus 0.4 times the signed
    // distance. For 0.625 and four loops, loop 1 sits at 0.375: volume 1.5 - 4 x 0.25 = 0.5, pitch
    // 1.1. The row for -1 fits the value 1, so only the size of the value counts.
    const struct {
        float value;
        int count;
        float volumes[4];
        float pitches[4];
    } kCases[] = {
        {0.0f, 1, {1, 0, 0, 0}, {0.8f, 1, 1, 1}},
        {-1.0f, 2, {0, 1, 0, 0}, {1.3f, 1.1f, 1, 1}},
        {0.25f, 4, {1, 1, 0, 0}, {1.05f, 0.95f, 0.85f, 0.75f}},
        {0.625f, 4, {0, 0.5f, 1, 0.5f}, {1.2f, 1.1f, 1.0f, 0.9f}},
    };
    for (const auto& c : kCases) {
        // A new blender for each row, because the lagged value carries over between calls. 1.2 s
        // at 0.9 a second allows a change of 1.08, enough to go from 0 to 1 or -1 in one call.
        EngineSoundBlender blender;
        // A frame long enough for the lag to reach its target.
        blender.processBlend(1.2f, 1.0f, c.value, c.count, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_NEAR(blender.volumes[i], c.volumes[i], 1e-5f) << c.value << " loop " << i;
            EXPECT_NEAR(blender.pitches[i], c.pitches[i], 1e-5f) << c.value << " loop " << i;
        }
    }
    // The blend value lags: 0.9 of the way per second.
    EngineSoundBlender blender;
    blender.processBlend(0.5f, 1.0f, 1.0f, 1, nullptr);
    // Half a second at 0.9 a second moves the value from 0 to 0.45, although the target is 1.
    EXPECT_NEAR(blender.lagger.value, 0.45f, 1e-6f);
}

TEST_F(Boat, HitsPushInTheBodyFrameAtMostOncePerPause) {
    // At the origin without a turn, the body frame and the world frame agree, so the expected push
    // can be read straight from the hit.
    boat.setPosEulerAngles(&vzero, nullptr);
    boat.hitBoat(CVector(2, 5, 4));
    EXPECT_EQ(boat.pushVector, CVector(4, 0, 2)) << "sideways doubled, lengthways halved, no lift";
    EXPECT_EQ(boat.pushTimer, CBoat::kPushTime);
    // A second hit within 0.2 s pushes nothing and restarts the pause.
    boat.timeSinceLastHit = 0.15f;
    boat.pushVector = CVector(0, 0, 0);
    // The ignored hit still sets the time since the last hit to zero. A boat in constant contact
    // therefore keeps extending its own pause.
    boat.hitBoat(CVector(2, 0, 0));
    EXPECT_EQ(boat.pushVector, CVector(0, 0, 0));
    EXPECT_EQ(boat.timeSinceLastHit, 0.0f);

    // While the timer runs the definition carries the push; then both are cleared.
    boat.hitBoat(CVector(1, 0, 0));
    // The hit just before this came too soon to push. Setting the time past the 0.2 s pause lets
    // the next one through, and its 1 sideways becomes 2.
    boat.timeSinceLastHit = 1.0f;
    boat.hitBoat(CVector(1, 0, 0));
    // Eight frames carry the push and the ninth clears both the definition's force and the stored
    // vector. Clearing only the vector would leave the force acting on the boat.
    for (int frame = 0; frame < 9; ++frame) {
        boat.process(kDt);
        if (frame < 8) {
            EXPECT_EQ(boat.def.pushForce, CVector(2, 0, 0)) << frame;
        } else {
            EXPECT_EQ(boat.def.pushForce, CVector(0, 0, 0)) << frame;
            EXPECT_EQ(boat.pushVector, CVector(0, 0, 0));
        }
    }
}

TEST_F(Boat, ABuoyHoldsTheBoatBackForThreeQuartersOfASecond) {
    boat.hitBuoy();
    EXPECT_EQ(boat.stuckTimer, CBoat::kBuoyHoldTime);
    // Three quarters of a second is 22.5 frames at this step. A frame begun while time is left is
    // held to its end, so the count comes to 23.
    int held = 0;
    for (int frame = 0; frame < 30; ++frame) {
        boat.process(kDt);
        if (boat.def.headingResistance == CBoat::kBuoyResistance) ++held;
    }
    EXPECT_EQ(held, 23);
    EXPECT_EQ(boat.def.headingResistance, 0.0f);
}

TEST_F(Boat, OnlyThePlayersBoatSoundsItsCollisionsAndNeverTwiceInHalfASecond) {
    CAngler angler;
    angler.boat = &boat;
    gPlayerAngler = &angler;
    // The rows run in order. A boat contact is silent at 0.4 s after the last hit and heard at 0.6
    // s; a buoy waits longer, silent at 0.9 s and heard at 1.0 s. The other boat is silent even
    // after 5 s because the player isn't in it.
    const struct {
        CBoat* who;
        float sinceLastHit;
        bool buoy;
        int sounds;
    } kCases[] = {
        {&other, 5.0f, false, 0}, {&boat, 5.0f, false, 1}, {&boat, 0.4f, false, 0},
        {&boat, 0.6f, false, 1},  {&boat, 0.9f, true, 0},  {&boat, 1.0f, true, 1},
    };
    for (const auto& c : kCases) {
        const int before = collisionSounds();
        // Set by hand for each row, because the hit in the row before has put it back to zero.
        c.who->timeSinceLastHit = c.sinceLastHit;
        if (c.buoy)
            c.who->hitBuoy();
        else
            c.who->hitBoat(CVector(1, 0, 0));
        EXPECT_EQ(collisionSounds() - before, c.sounds) << c.sinceLastHit << (c.buoy ? " buoy" : "");
        // Three seconds outlast the two-second cue, so its instance is over before the next row
        // counts.
        sound.process(3.0f);
    }
    // The angler is a local of this test, so the global pointer is cleared before it goes out of
    // scope.
    gPlayerAngler = nullptr;
}

TEST_F(Boat, TwoBoatsAtRestArePushedApartThePlayersLess) {
    CAngler angler;
    angler.boat = &boat;
    gPlayerAngler = &angler;
    const CVector a(10, 0, 0), b(0, 0, 0);
    boat.setPosEulerAngles(&a, nullptr);
    other.setPosEulerAngles(&b, nullptr);
    dxGeom* g1 = CreateSphere(scene.space, 1.0f);
    dxGeom* g2 = CreateSphere(scene.space, 1.0f);
    GeomSetActor(g1, &boat);
    GeomSetActor(g2, &other);
    Contact contact{};
    // The normal points along x from the other boat toward the player's, so the player's boat, the
    // first of the pair, is pushed to plus x and the other to minus x.
    contact.geom.normal[0] = 1.0f;
    const dxJointContactGroup* group = physicstest::makeContactGroup(scene.world, scene.contactGroup, g1, g2,
                                                                     boat.body, other.body, &contact, 1);
    // One notification, made for the first boat, has to push both. The 2 in the expected values is
    // hitBoat's sideways doubling; the shares 0.8 and 1.2 give the player 0.96 and the other boat
    // 1.44.
    CBoat::ODENotifyContact(&boat, group);
    EXPECT_TRUE(boat.pushVector.isCloseTo(CVector(2 * 0.6f * 0.8f, 0, 0), 1e-5f));
    EXPECT_TRUE(other.pushVector.isCloseTo(CVector(-2 * 0.6f * 1.2f, 0, 0), 1e-5f));
    gPlayerAngler = nullptr;
    GeomDestroy(g1);
    GeomDestroy(g2);
}

TEST_F(Boat, TheWorldPushesTheDrivenBoatBackAndTheStuckHintNeedsBothEnds) {
    CAngler angler;
    angler.boat = &boat;
    // The contacts with the world count only while the player is driving; the end of the test
    // repeats a touch in another state.
    angler.state = CAngler::eAnglerDriving;
    gPlayerAngler = &angler;
    dxGeom* bow = CreateSphere(scene.space, 1.0f);
    dxGeom* stern = CreateSphere(scene.space, 1.0f);
    GeomSetActor(bow, &boat);
    GeomSetActor(stern, &boat);
    boat.bowGeoms.add(bow);
    boat.sternGeoms.add(stern);
    Contact contacts[2] = {};
    // Both normals point backwards and the second also upwards. The lift has to vanish, and two
    // contacts must not push twice as hard as one.
    contacts[0].geom.normal[2] = -1.0f;
    contacts[1].geom.normal[2] = -1.0f;
    contacts[1].geom.normal[1] = 1.0f;
    auto touch = [&](dxGeom* g) {
        // Each touch is put past the pause between hits, which would otherwise swallow the pushes
        // of a quick series.
        boat.timeSinceLastHit = 1.0f;
        // The second geom and body are null, which stands for a contact with the fixed world and
        // not with another actor.
        const dxJointContactGroup* group = physicstest::makeContactGroup(
            scene.world, scene.contactGroup, g, nullptr, boat.body, nullptr, contacts, 2);
        CBoat::ODENotifyContact(&boat, group);
    };
    touch(bow);
    EXPECT_TRUE(boat.pushVector.isCloseTo(CVector(0, 0, -0.25f), 1e-5f))
        << "0.2 x 2.5 along the normals, halved";
    // One notification adds one to the count, although it brought two contacts.
    EXPECT_EQ(boat.bowHits, 1);
    // The bow is now at 201. The hint needs more than 200 at both ends, so it waits for the 201st
    // touch of the stern.
    for (int i = 0; i < 200; ++i) touch(bow);
    for (int i = 0; i < 200; ++i) touch(stern);
    EXPECT_EQ(gGame->messages[eMessageSlotCenter].timeLeft, 0.0f) << "200 stern hits are not enough";
    touch(stern);
    EXPECT_STREQ(gGame->messages[eMessageSlotCenter].text,
                 "Try using the trolling motor to finesse your way out of a tough spot.");
    // Showing the hint clears both counts, so the boat has to collect a full set again before the
    // text can return.
    EXPECT_EQ(boat.bowHits, 0);
    EXPECT_EQ(boat.sternHits, 0);
    // Moving on restarts the counts.
    boat.bowHits = 150;
    // Two units away from where the hits were counted is enough. The touch that notices the move
    // resets the count and isn't counted itself, so the result is 0 and not 1.
    const CVector away(0, 0, 2);
    boat.setPosEulerAngles(&away, nullptr);
    touch(bow);
    EXPECT_EQ(boat.bowHits, 0);
    // Not driving: the world's contacts do nothing.
    angler.state = CAngler::eAnglerTrolling;
    // Emptied first, so that a push from the next touch would show.
    boat.pushVector = CVector(0, 0, 0);
    touch(bow);
    EXPECT_EQ(boat.pushVector, CVector(0, 0, 0));
    gPlayerAngler = nullptr;
    // The lists hold plain pointers to the two spheres, so they are emptied before the spheres are
    // destroyed.
    boat.bowGeoms.empty();
    boat.sternGeoms.empty();
    GeomDestroy(bow);
    GeomDestroy(stern);
}

} // namespace

namespace {

TEST(BoatBody, TheHullIsSevenBoxesOnOneBodyThatDriftersCanBeToldToMiss) {
    physicstest::CPhysicsWorldScene scene(physicstest::buildFloor(100.0f, -20.0f));
    ASSERT_TRUE(scene.ok());
    // One type with the normal top and one with the lowered top, whose box ends at 1.3 instead of
    // 2.0.
    for (const int type : {1, 8}) {
        CBoat boat;
        boat.boatType = type;
        testsupport::rigTestBoat(boat, CVector(0, 0, 30), nullptr, true);
        ASSERT_NE(boat.body, nullptr);
        ASSERT_NE(boat.geoms, nullptr);
        SCOPED_TRACE(type);
        EXPECT_EQ(boat.geoms->getGeomCount(), CBoat::kGeomCount);
        EXPECT_FLOAT_EQ(boat.boundingBox.max.y, type == 8 ? 2.0f - 0.7f : 2.0f)
            << "types 6 and 8 lower the top";
        EXPECT_FLOAT_EQ(BodyGetMassValue(boat.body), 100.0f);
        EXPECT_GT(boat.setupState.inertia.x, 0.0f);
        // The start height is 0, so the body's height is the centre of mass offset alone.
        EXPECT_FLOAT_EQ(BodyGetPosition(boat.body)[1], boat.centreOfMassOffset.y);
        EXPECT_TRUE(BodyIsEnabled(boat.body));
        EXPECT_EQ(boat.body->derivativeCallback, &CVehicleBase::calculateFM);
        EXPECT_EQ(boat.body->notifyMovedCallback, &CVehicleBase::notifyMoved);
        // The bow list begins with geom 1, a bow side, and the stern list ends with geom 6, the
        // engine. The stuck hint's counts depend on this sorting.
        ASSERT_EQ(boat.bowGeoms.count, 3);
        ASSERT_EQ(boat.sternGeoms.count, 2);
        EXPECT_EQ(boat.bowGeoms[0], boat.geoms->getGeom(1));
        EXPECT_EQ(boat.sternGeoms[1], boat.geoms->getGeom(6));
        for (int i = 0; i < CBoat::kGeomCount; ++i) {
            dxGeom* g = boat.geoms->getGeom(i);
            EXPECT_EQ(GeomGetActor(g), &boat);
            EXPECT_EQ(GeomGetBody(g), boat.body);
            EXPECT_EQ(GeomGetCollideBits(g), CBoat::kCollideBits);
            EXPECT_EQ(g->categoryBits, CBoat::kCategoryBits);
            // Each of the seven geoms needs the actor pointer and the callback, since a contact
            // can arrive through whichever box was touched.
            EXPECT_EQ(g->notifyContactCallback, &CBoat::ODENotifyContact);
        }
        // The engine box turns with the engine and slides with its angle.
        boat.engineAngle = 0.5f;
        boat.rotateEngineCollisionGeom(CEulerAngles(0, 0.3f, 0));
        // An engine angle of 0.5 moves the box 0.1 to the side. The position is read from the
        // geom's inner transform, so it is relative to the hull and not to the lake.
        EXPECT_FLOAT_EQ(boat.geoms->getGeom(6)->transform->localPosition[0], 0.1f);
        // Drifting props stop meeting the boat, and its push ends.
        boat.pushTimer = 0.2f;
        boat.def.pushForce = boat.pushVector = CVector(1, 0, 0);
        // Only bit 4 is taken from the collide mask; the other bits stay, so the boat goes on
        // meeting everything else. A push under way is dropped with it, or it would run on until
        // its timer ended.
        boat.disableDrifterCollision();
        EXPECT_EQ(boat.def.pushForce, CVector(0, 0, 0));
        EXPECT_EQ(boat.pushTimer, 0.0f);
        for (int i = 0; i < CBoat::kGeomCount; ++i)
            EXPECT_EQ(GeomGetCollideBits(boat.geoms->getGeom(i)), CBoat::kCollideBits & ~4u);
        // Switching the simulation off stops the body and clears the commands.
        boat.def.setThrottle(1.0f);
        // Speed and throttle are set so that the zeros after the switch prove something.
        BodySetLinearVel(boat.body, 0, 0, 5);
        boat.onSimEnabled(false);
        EXPECT_FALSE(BodyIsEnabled(boat.body));
        EXPECT_EQ(boat.def.getThrottle(), 0.0f);
        EXPECT_EQ(BodyGetLinearVel(boat.body)[2], 0.0f);
        // With the callback gone, the physics step no longer asks the vehicle for forces on a body
        // that is switched off.
        EXPECT_EQ(boat.body->derivativeCallback, nullptr);
        // Done at the end of each pass, while the scene still exists, and it must leave no stale
        // geom pointer behind.
        boat.killODE();
        EXPECT_EQ(boat.geoms, nullptr);
    }
}

} // namespace

namespace {

// The local player's controls on analog values and buttons the test sets.
class BoatControls : public testing::Test {
protected:
    // Free slots in the controller's arrays, chosen by the test. What matters is that they differ
    // and that SetUp maps the logical controls to them.
    enum : int { kForwardAxis = 2, kReverseAxis = 3, kSteerAxis = 4 };
    enum : int { kLeft = 10, kRight = 11, kUp = 12, kDown = 13 };
    void SetUp() override {
        SControlInstance& c = gGame->controlInstances[0];
        // The mappings, the port, the controller setting and the hero entry are shared by the
        // whole program, so they are copied here and put back in TearDown.
        saved.n(c.mappings.count);
        for (int i = 0; i < c.mappings.count; ++i) saved[i] = c.mappings[i];
        savedPort = c.port;
        savedAnalog = gGame->usingDefaultController;
        c.port = 0;
        c.mappings.n(eLogicalControlCount);
        // First all the controls are unmapped, so that only the seven set below can reach the boat
        // and a default mapping cannot interfere.
        for (SControlMapping& m : c.mappings) m = {-1, 0, -1};
        c.mappings[eControlThrottleForward] = {kForwardAxis, kControlAxis, -1};
        c.mappings[eControlThrottleReverse] = {kReverseAxis, kControlAxis, -1};
        c.mappings[eControlSteer] = {kSteerAxis, kControlAxis, -1};
        c.mappings[eControlSteerLeft] = {kLeft, 0, -1};
        c.mappings[eControlSteerRight] = {kRight, 0, -1};
        c.mappings[eControlMoveUp] = {kUp, 0, -1};
        c.mappings[eControlMoveDown] = {kDown, 0, -1};
        pad().analog[kForwardAxis] = pad().analog[kReverseAxis] = pad().analog[kSteerAxis] = 0.0f;
        for (int b : {kLeft, kRight, kUp, kDown}) pad().buttonState[b] = pad().newPress[b] = 0;
        savedHero = gHeroList[0];
        gHeroList[0] = nullptr;
        boat.def.setOwner(&boat);
        boat.body = BodyCreate(holder);
    }
    void TearDown() override {
        SControlInstance& c = gGame->controlInstances[0];
        c.mappings.n(saved.count);
        for (int i = 0; i < saved.count; ++i) c.mappings[i] = saved[i];
        c.port = savedPort;
        gGame->usingDefaultController = savedAnalog;
        gHeroList[0] = savedHero;
    }
    SController& pad() { return gController[0]; }
    // Sets the held state and the new press together, so a control reading either one sees the
    // button. The press stays on until the test lets go.
    void press(int button, bool on) { pad().buttonState[button] = pad().newPress[button] = on ? 1 : 0; }

    // Owns the world and stands before the boat, so the world is destroyed after the boat. The
    // conversion lets BodyCreate take the holder directly.
    struct SWorldHolder {
        SWorldHolder() : world(WorldCreate()) {}
        ~SWorldHolder() { WorldDestroy(world); }
        operator dxWorld*() const { return world; }
        dxWorld* world;
    } holder;
    CBoat boat;
    Array<SControlMapping> saved;
    int savedPort = 0;
    bool savedAnalog = true;
    CActor* savedHero = nullptr;
};

TEST_F(BoatControls, AnalogDrivingInTheRunningStates) {
    gGame->usingDefaultController = true;
    boat.boatState = CBoat::eBoatIdling;
    pad().analog[kForwardAxis] = 0.5f;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatForward) << "a forward throttle leaves idling";
    // Running: beyond its dead zone of 0.1 the forward control's value is sent
    // negated; within it nothing is sent. The steering has a dead zone of 0.1.
    pad().analog[kForwardAxis] = 0.8f;
    pad().analog[kSteerAxis] = 0.05f;
    // Moving ahead at 3 keeps the boat out of the rule further down, by which a slow boat with its
    // throttle released goes back to idling.
    BodySetLinearVel(boat.body, 0, 0, 3.0f);
    boat.ProcessControls(kDt);
    EXPECT_FLOAT_EQ(boat.def.getThrottle(), -0.8f);
    pad().analog[kForwardAxis] = 0.05f;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    // A negative reading on the forward axis sends nothing, however large: the forward control
    // doesn't work as a reverse.
    pad().analog[kForwardAxis] = -0.8f;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    // The steering axis has stood at 0.05 through these calls, inside the dead zone, so nothing
    // has been sent.
    EXPECT_EQ(boat.def.getSteer(), 0.0f);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatForward);
    pad().analog[kSteerAxis] = -0.5f;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getSteer(), -0.5f);
    // Let go while nearly stopped: idling.
    pad().analog[kForwardAxis] = 0.0f;
    // At a speed of 0.5 with the throttle released the boat counts as nearly stopped. At 3 with
    // the throttle at 0.05 it stayed in forward.
    BodySetLinearVel(boat.body, 0, 0, 0.5f);
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatIdling);
    // Moving backwards is reverse.
    boat.boatState = CBoat::eBoatForward;
    // No reverse input is given; the sign of the speed along the boat's own z axis is enough to
    // change the state.
    BodySetLinearVel(boat.body, 0, 0, -4.0f);
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatReverse);
}

TEST_F(BoatControls, ButtonsSteerAndTheOtherStatesIgnoreTheControls) {
    gGame->usingDefaultController = false;
    boat.boatState = CBoat::eBoatForward;
    BodySetLinearVel(boat.body, 0, 0, 3.0f);
    press(kRight, true);
    pad().analog[kForwardAxis] = 1.0f;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getSteer(), 1.0f);
    EXPECT_EQ(boat.def.getThrottle(), 1.0f);
    // Released before the left button goes down, so that the two never act together and the result
    // is a clean -1.
    press(kRight, false);
    press(kLeft, true);
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getSteer(), -1.0f);
    // These states must not touch the commands. Left is still held and the throttle axis still
    // full, so a steering value that stays at 0.25 shows that the input was passed over.
    for (const int s : {0, 1, 2, 7, 8}) {
        boat.boatState = s;
        // A value that no button gives, so an overwrite would be seen.
        boat.def.setSteer(0.25f);
        boat.ProcessControls(kDt);
        EXPECT_EQ(boat.def.getSteer(), 0.25f) << s;
    }
}

TEST_F(BoatControls, TrollingMovesOnlyAtTheAnglersLimits) {
    testsupport::SoundBankRig sound;
    addBoatCues(sound);
    CStrList warnings;
    boat.cacheCues(warnings);
    gGame->usingDefaultController = false;
    boat.boatState = CBoat::eBoatTrolling;
    // Right and up are both held from the start. What changes in the steps that follow is the
    // limit flags, one at a time.
    press(kRight, true);
    press(kUp, true);
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getSteer(), 0.0f) << "no limit flag: no steering";
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    EXPECT_STREQ(cueOf(boat.engineSlots[0]), "");
    // This flag opens the steering alone. The throttle still gives 0, yet the trolling motor is
    // already heard, because turning uses it too.
    boat.seatTurnLimit = true;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getSteer(), 1.0f);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    EXPECT_STREQ(cueOf(boat.engineSlots[0]), "motorboat_troll_loop");
    // The second flag opens the throttle: up gives 1 and, further down, down gives -1.
    boat.castDistanceLimit = true;
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getThrottle(), 1.0f);
    press(kUp, false);
    press(kDown, true);
    boat.ProcessControls(kDt);
    EXPECT_EQ(boat.def.getThrottle(), -1.0f);
    press(kDown, false);
    press(kRight, false);
    boat.ProcessControls(kDt);
    // Both limit flags are still set here, so it is the missing input that stops the motor and
    // releases slot 0.
    EXPECT_EQ(boat.engineSlots[0].get(), 0u) << "without input the trolling motor stops";
}

// --- the boat on its hull rig ------------------------------------------------------------------

// A boat set up by its own set-up from the skinned hull rig on a test disc,
// floating on the test lake.
class BoatRig : public testing::Test {
protected:
    testsupport::GameEffectsForTest gameEffects; // first made, last gone
    void SetUp() override {
        // The skeletal system and the scratch memory are made ready before a boat is set up from
        // its model. The scratch memory is shared by the program and made only if an earlier test
        // hasn't done so.
        initSkeletalSystem();
        if (!gScratchMemory) initScratchMemory();
        ASSERT_TRUE(lake.loaded()) << lake.error();
        addBoatCues(sound);
        savedPlayer = gPlayerAngler;
        gPlayerAngler = nullptr;
    }
    void TearDown() override {
        // The boat goes first, while the model, the effects and the sounds it uses are still
        // there. Only then is the rig forgotten.
        boat.reset();
        gPlayerAngler = savedPlayer;
        testsupport::forgetBoatRig();
    }
    testsupport::SoundBankRig sound;
    // Mounts the rig and sets a boat up on it, 40 ft out on the lake.
    bool setUpBoat(bool playerOwned, const testsupport::BoatRigOptions& options = {}) {
        // The order matters: the rig must be on the disc before the boat loads it, and the owner
        // must be known before the set-up, which asks the player's boat for more than the others.
        testsupport::mountBoatRig(disc, options);
        boat.emplace();
        boat->playerOwned = playerOwned;
        const CVector at(0.0f, 0.0f, 40.0f);
        boat->setPosEulerAngles(&at, nullptr);
        error = "";
        return boat->setup(error, warnings);
    }
    // The effects running, as a string of their indices.
    std::string activeEffects() const {
        // One digit for each running effect, in rising order, so a result such as "0135" can be
        // compared as a whole and shows a surplus effect as well as a missing one.
        std::string on;
        for (int e = 0; e < CBoat::eFxCount; ++e)
            if (boat->effects[e].IsActive()) on += static_cast<char>('0' + e);
        return on;
    }

    testsupport::TestDisc disc{"boatrig"};
    testsupport::CPropLake lake;
    // Optional, so that a test can drop the boat and set up another one. It stands after the disc
    // and the lake, so it is destroyed before them.
    std::optional<CBoat> boat;
    CAngler* savedPlayer = nullptr;
    DynamicString error;
    CStrList warnings;
};

TEST_F(BoatRig, TheModelsBoxPlacesTheHullPointsAndTheBonesAndSeatsAreFound) {
    ASSERT_TRUE(setUpBoat(true)) << error.c_str();
    EXPECT_STREQ(boat->model.getModelName(), "SKELETAL\\BOAT.bfm");
    const CVector lo(testsupport::kBoatRigHullMin[0], testsupport::kBoatRigHullMin[1],
                     testsupport::kBoatRigHullMin[2]);
    const CVector hi(testsupport::kBoatRigHullMax[0], testsupport::kBoatRigHullMax[1],
                     testsupport::kBoatRigHullMax[2]);
    // Compared exactly: the box must come from the model as it is, without a margin.
    EXPECT_EQ(boat->hullMin, lo);
    EXPECT_EQ(boat->hullMax, hi);
    // Each point 1.5 ft below the hull, a quarter of the beam plus a foot in
    // from its side and 2 ft in from the bow or the stern.
    const float inset = 0.25f * (hi.x - lo.x) + 1.0f;
    // The order is bow, then stern, with the low x side first in each pair. A beam of 8, for
    // example, gives an inset of 0.25 x 8 + 1 = 3.
    const CVector points[4] = {{lo.x + inset, lo.y - 1.5f, hi.z - 2.0f},
                               {hi.x - inset, lo.y - 1.5f, hi.z - 2.0f},
                               {lo.x + inset, lo.y - 1.5f, lo.z + 2.0f},
                               {hi.x - inset, lo.y - 1.5f, lo.z + 2.0f}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(boat->def.hull.points[i].location, points[i]) << i;
    // An index below zero would mean that the model has no such bone or animation.
    EXPECT_GE(boat->engineBone, 0);
    EXPECT_GE(boat->steeringBone, 0);
    EXPECT_GE(boat->propellerBone, 0);
    EXPECT_GE(boat->trollingAnimation, 0);
    EXPECT_GE(boat->trollingUpAnimation, 0);
    EXPECT_GE(boat->aimingAnimation, 0);
    ASSERT_NE(boat->fishingSweep, nullptr);
    ASSERT_NE(boat->body, nullptr);
    EXPECT_NE(boat->actorFlags & CVehicleBase::kFlagVehicleReady, 0u);
    // The seats are the model's tags: a passenger put on one stands there.
    const struct {
        // Plain function pointers, filled by lambdas that capture nothing, let one loop try three
        // different calls. The driver's row names the base class to reach its setDriver directly.
        bool (*seat)(CBoat&, CActor&);
        const float* at;
    } seats[] = {
        {[](CBoat& b, CActor& a) { return b.setFishing(&a, 0); }, testsupport::kBoatRigFishingSeat},
        {[](CBoat& b, CActor& a) { return b.setClaiming(&a); }, testsupport::kBoatRigClaiming},
        {[](CBoat& b, CActor& a) { return b.CVehicleBase::setDriver(&a); }, testsupport::kBoatRigSeat}};
    for (const auto& s : seats) {
        CActor passenger;
        ASSERT_TRUE(s.seat(*boat, passenger));
        // The boat was placed without a turn, so a seat's place is the boat's position plus the
        // tag's offset.
        const CVector expected = boat->pos.get() + CVector(s.at[0], s.at[1], s.at[2]);
        EXPECT_NEAR(passenger.pos.get().x, expected.x, 1e-3f) << passenger.attachTag;
        EXPECT_NEAR(passenger.pos.get().y, expected.y, 1e-3f) << passenger.attachTag;
        EXPECT_NEAR(passenger.pos.get().z, expected.z, 1e-3f) << passenger.attachTag;
        // Detached at the end of each pass, because the passenger is a local and the boat must not
        // keep hold of it afterwards.
        passenger.detachMe();
    }
}

TEST_F(BoatRig, OnlyThePlayersBoatNeedsTheFishingSweep) {
    const testsupport::BoatRigOptions noSweep{.fishingSweep = false};
    // The set-up fails and names both the model and the variable, so the message alone tells what
    // to add to the model.
    EXPECT_FALSE(setUpBoat(true, noSweep));
    EXPECT_STREQ(error.c_str(), "SKELETAL\\BOAT.bfm missing animation blending variable FishingSweep");
    // The boat is dropped before the rig is forgotten and mounted again, so nothing from the
    // failed set-up reaches the second one.
    boat.reset();
    testsupport::forgetBoatRig();
    EXPECT_TRUE(setUpBoat(false, noSweep)) << error.c_str();
    EXPECT_EQ(boat->fishingSweep, nullptr);
}

TEST_F(BoatRig, TheEngineTurnsWithTheSteeringThePropellerWithTheThrottleAndTheSeatSweeps) {
    ASSERT_TRUE(setUpBoat(true)) << error.c_str();
    boat->boatState = CBoat::eBoatIdling;
    boat->def.setSteer(1.0f);
    // Handed to the model's blending variable at full value in process: it reads 12 after the
    // frames below, while the engine only creeps toward its target.
    boat->setFishingSeatTurn(12.0f);
    // The engine follows the steering by 0.16 a frame, turned up to 30 degrees.
    float follow = 0.0f;
    for (int frame = 1; frame <= 3; ++frame) {
        boat->process(kDt);
        // Each frame covers 0.16 of what is left, giving 0.16, 0.2944 and 0.4073. The engine turns
        // 30 degrees times this value and the steering wheel 45, both to the negative side.
        follow += 0.16f * (1.0f - follow);
        EXPECT_NEAR(boat->engineAngle, follow, 1e-5f) << frame;
        const CEulerAngles engine = quat2euler_L2P(boat->model.calcBoneOrientInBodySpace(boat->engineBone));
        EXPECT_NEAR(engine.heading, -3.1415927f / 6.0f * follow, 1e-4f) << frame;
        const CEulerAngles wheel =
            quat2euler_L2P(boat->model.getBoneOrientInParentBoneSpace(boat->steeringBone));
        EXPECT_NEAR(wheel.bank, -3.1415927f / 4.0f * follow, 1e-4f) << frame;
    }
    EXPECT_EQ(boat->model.varContext.getValue(boat->fishingSweep), 12.0f);
    // Idling, the propeller stands; with the throttle open it turns 8 times a
    // second backwards.
    EXPECT_EQ(boat->propellerAngle, 0.0f);
    boat->def.setAccelerationAnalog(1.0f, 0.0f, boat->setupState, kDt);
    // Read back instead of assuming 1, since the analog call may not open the throttle fully in
    // one frame.
    const float throttle = boat->def.getThrottle();
    ASSERT_GT(throttle, 0.0f);
    boat->process(kDt);
    // Eight turns a second are 16 pi radians. At full throttle one frame of 1/30 s would turn the
    // propeller by about -1.68.
    EXPECT_NEAR(boat->propellerAngle, -16.0f * 3.1415927f * kDt * throttle, 1e-5f);
    // Off, the engine holds its angle.
    boat->boatState = CBoat::eBoatOff;
    const float held = boat->engineAngle;
    // The steering is still hard over, so a following engine would have moved on in this frame.
    boat->process(kDt);
    EXPECT_EQ(boat->engineAngle, held);
}

TEST_F(BoatRig, TheWakeEffectsFollowTheSpeedAndTheState) {
    ASSERT_TRUE(setUpBoat(true)) << error.c_str();
    testsupport::TestBoatRecord record;
    {
        const int32_t savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        // Gives the engine a definition to take its top speed from. The game mode is changed only
        // for this call and put back at once.
        boat->def.engine.prepare(&record.item);
        gGame->gameMode = savedMode;
    }
    const float top = 1.4666667f * boat->def.getMaxSpeed();
    // Makes sure that the near-top row is clearly faster than the row at 10 ft/s, as the two
    // differ only in the bow's shadow.
    ASSERT_GT(top, 20.0f);
    // Effects: 0 tail, 1 tail spray, 2 tail in reverse, 3 bow cut, 4 its
    // shadow, 5 motor, 6 slow cut, 7 idle, 8 ripple. In order, so each row
    // also shows what the row before it leaves behind.
    const struct {
        int state;
        float forwardSpeed; // ft/s
        const char* effects;
    } kCases[] = {
        {CBoat::eBoatOff, 0.0f, "8"},               // at rest: the ripple
        {CBoat::eBoatIdling, 0.0f, "7"},            // the engine idling
        {CBoat::eBoatForward, 3.0f, ""},            // too slow for a wake, moving
        {CBoat::eBoatForward, 10.0f, "0135"},       // the bow low in the water: no shadow
        {CBoat::eBoatForward, top - 1.0f, "01345"}, // near the top speed the shadow shows
        {CBoat::eBoatIdling, 10.0f, ""},            // the wake is the driven boat's
        {CBoat::eBoatReverse, -10.0f, "2"},         // backing up
        {CBoat::eBoatForward, -10.0f, ""},          // moving backwards while in forward
        {CBoat::eBoatTrolling, 0.0f, "8"},
    };
    for (const auto& c : kCases) {
        // The state is written directly and the effects aren't cleared between rows. A single
        // process must both start what the new row needs and stop what the last one left.
        boat->boatState = c.state;
        BodySetLinearVel(boat->body, 0.0f, 0.0f, c.forwardSpeed);
        boat->process(kDt);
        EXPECT_EQ(activeEffects(), c.effects) << "state " << c.state << " at " << c.forwardSpeed << " ft/s";
    }
}

// The boat caches its nine wake effects at set-up: one whose file is damaged
// is named in the set-up's warnings, as a missing one is, and the boat
// sets up and runs without it, its state showing the other effects.
TEST_F(BoatRig, AWakeEffectThatCannotBeCachedIsNamedAndLeftOut) {
    const struct {
        const char* name;
        int state;
        float forwardSpeed;  // ft/s
        const char* effects; // running with every effect loaded
        const char* without; // running without this one
    } kCases[] = {
        {"fx_water_boat_motor.pyl", CBoat::eBoatForward, 10.0f, "0135", "013"},
        {"fx_water_boat_idle.pyl", CBoat::eBoatIdling, 0.0f, "7", ""},
    };
    for (const auto& c : kCases) {
        // Each effect is tried with its file in each of the prepared states, always on a fresh
        // boat, because the effects are cached during the set-up.
        for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
            SCOPED_TRACE(std::string(c.name) + " " + state.what);
            boat.reset();
            testsupport::forgetBoatRig();
            // The file is put in place before the set-up, which is when it is read. The warnings
            // are emptied too, so those compared below come from this pass alone.
            testsupport::putGameEffectAs(state, c.name, disc);
            warnings.removeAll();
            ASSERT_TRUE(setUpBoat(true)) << error.c_str();
            EXPECT_EQ(testsupport::effectWarnings(warnings), testsupport::gameEffectWarnings(state, c.name));
            boat->boatState = c.state;
            BodySetLinearVel(boat->body, 0.0f, 0.0f, c.forwardSpeed);
            boat->process(kDt);
            // Losing the motor effect, number 5, leaves "013"; losing the idle effect leaves
            // nothing, as no other one runs in that state. The remaining effects must not change.
            EXPECT_EQ(activeEffects(), state.loaded ? c.effects : c.without);
        }
    }
}

} // namespace
} // namespace angler_boat_test
