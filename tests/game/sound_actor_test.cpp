// The positional sound actor on the sound engine's clock: its run per visit,
// its loop types, repetitions and pauses, and its properties read from level
// text.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/sound_actor.h"
#include "sound/st_sound_engine.h"
#include "tests/support/sound_bank_rig.h"

#include <string>
#include <vector>

namespace game_sound_actor_test {
namespace {

// Drives sound actors frame by frame against a small sound bank and counts the plays that the
// device starts and stops. The fixture puts one hero on the x axis, and his distance from the
// actor decides whether a visit begins, goes on or ends. A test sets the actor's properties, runs
// its set-up, which looks up the cue and may change loop type and radii, and then lets time pass.
// Sound engine and actor must advance together, since the actor reacts to plays that end. The last
// tests cover set-up without a usable cue and reading the properties from text.
class CHero : public CActor {};

// The registry outlives a single test, so registration happens once per process. The base classes
// are added only if nobody registered them before, and the script machine runs just for this step.
void registerClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    VeskaVirtualMachine::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    CSoundActor::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

class SoundActor : public testing::Test {
protected:
    void SetUp() override {
        registerClasses();
        // Both cues last 1 s and have radii of 3 and 40 feet. Birds plays through once, while
        // River loops by itself.
        sound.load({{"Birds", 1.0f, false, 3, 40}, {"River", 1.0f, true, 3, 40}});
        gHeroList[0] = &hero;
        gHeroList[1] = nullptr;
        gHeroCount = 1;
        place(hero, 0);
    }
    void TearDown() override {
        // The hero is a member of the fixture, so the global list must drop him before he is
        // destroyed.
        gHeroList[0] = nullptr;
        gHeroCount = 0;
    }
    static void place(CActor& a, float x) {
        const CVector at(x, 0, 0);
        a.setPosEulerAngles(&at, nullptr);
    }
    // Sets the actor up on a cue; the hero stands `distance` feet away.
    void setUp(CSoundActor& a, const char* cue, int loopType, float distance = 10) {
        // Name, loop type and any radius override must be in place before setup, which reads them.
        // The hero moves only afterwards, so no frame has run when he reaches his distance.
        a.m_soundName = cue;
        a.m_loopType = loopType;
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(a.setup(error, warnings)) << error.c_str();
        place(hero, distance);
    }
    // Runs frames of `dt` seconds on the actor and the sound engine.
    void run(CSoundActor& a, float seconds, float dt = 0.1f) {
        // The small margin absorbs the rounding of the summed steps: 0.2 s at 0.1 s gives two
        // frames, not a third one. The engine goes first, so the actor sees a play that ended in
        // the same frame.
        for (float t = 0; t < seconds - 1e-4f; t += dt) {
            sound.process(dt);
            a.process(dt);
        }
    }
    testsupport::SoundBankRig sound;
    CGameBase game;
    CHero hero;
};

TEST_F(SoundActor, ReplaysWhileTheHeroStaysAndStopsAnEndlessRunWhenHeLeaves) {
    CSoundActor a;
    setUp(a, "Birds", CSoundActor::eLoopReplay, 40);
    run(a, 2);
    EXPECT_EQ(sound.device.starts, 0) << "exactly at the maximum radius nothing starts";
    // 32 feet: a power of two, where the approximate length is exact.
    place(hero, 32);
    run(a, 0.7f);
    EXPECT_EQ(a.state, CSoundActor::ePlaying);
    EXPECT_EQ(sound.device.starts, 1);
    // A play lasts 1 s, so 2.5 s more bring two replays: 1 + 2 = 3 starts.
    run(a, 2.5f);
    EXPECT_EQ(sound.device.starts, 3) << "replayed as soon as each play ends";
    place(hero, 100);
    run(a, 0.1f);
    EXPECT_EQ(a.state, CSoundActor::eOutOfRange);
    EXPECT_FALSE(a.instance.isActive()) << "an endless run is stopped at once";
    // The two plays that ran out by themselves are not counted as stops; the single stop comes
    // from the hero leaving.
    EXPECT_EQ(sound.device.stops, 1);
    run(a, 0.2f);
    EXPECT_EQ(a.state, CSoundActor::eIdle);

    gHeroCount = 0;
    gHeroList[0] = nullptr;
    run(a, 2);
    EXPECT_EQ(a.state, CSoundActor::eIdle) << "no hero: out of range";
}

TEST_F(SoundActor, AFiniteRunPlaysItsCountFinishesOnLeavingAndStartsAgainOnReturn) {
    CSoundActor a;
    // Equal limits take the chance out of the draw: each run has exactly three plays.
    a.m_minReps = a.m_maxReps = 3;
    setUp(a, "Birds", CSoundActor::eLoopReplay);
    run(a, 6);
    EXPECT_EQ(sound.device.starts, 3) << "three plays per visit";
    EXPECT_EQ(a.state, CSoundActor::eFinished);
    place(hero, 100);
    // The actor notices the hero's absence only in a frame, so some must run while he is away.
    // Without them the visit would not end and no new run would begin.
    run(a, 0.2f);
    place(hero, 10);
    run(a, 1);
    EXPECT_EQ(sound.device.starts, 4) << "the next visit starts a new run";
    place(hero, 100);
    run(a, 0.1f);
    EXPECT_TRUE(a.instance.isActive()) << "a finite run finishes its play on leaving";
    EXPECT_EQ(sound.device.stops, 0);

    // A count drawn below 1 still ends the run, after one play.
    gRandomNumber = 777;
    CSoundActor zero;
    // Nearly every number in this range lies below 1, and the fixed random seed makes the draw
    // repeatable. A countdown that tested only for exactly zero might never end from there.
    zero.m_minReps = -1000, zero.m_maxReps = 1;
    const int startsBefore = sound.device.starts;
    setUp(zero, "Birds", CSoundActor::eLoopReplay);
    run(zero, 8);
    EXPECT_EQ(sound.device.starts - startsBefore, 1);
    EXPECT_EQ(zero.state, CSoundActor::eFinished);
}

TEST_F(SoundActor, OncePerVisitLoopingCuesAndRandomPauses) {
    CSoundActor river;
    setUp(river, "River", CSoundActor::eLoopReplay);
    // Replay was asked for, but set-up replaced it: a cue that loops by itself never ends, so
    // there would be no moment to replay it.
    EXPECT_EQ(river.m_loopType, CSoundActor::eLoopOncePerVisit) << "a looping cue plays once per visit";
    EXPECT_TRUE(river.cueLoops);
    run(river, 5);
    EXPECT_EQ(sound.device.starts, 1);

    gRandomNumber = 12345;
    CSoundActor birds;
    birds.m_minDelay = 2, birds.m_maxDelay = 4;
    setUp(birds, "Birds", CSoundActor::eLoopRandomPause);
    const int before = sound.device.starts;
    // A negative time means that no play has started yet, so the first start has no gap to check.
    double last = -1, now = 0;
    uint32_t lastHandle = 0;
    for (int frame = 0; frame < 400; ++frame) {
        sound.process(0.05f);
        birds.process(0.05f);
        now += 0.05;
        // A new instance handle is a new play, started this frame.
        if (sound.device.starts != before && birds.instance.isActive() &&
            birds.instance.get() != lastHandle) {
            lastHandle = birds.instance.get();
            const double started = now;
            if (last >= 0) {
                // Gaps run from start to start, so they hold the 1 s play plus the pause: 1 + 2 =
                // 3 s up to 1 + 4 = 5 s. The extra 0.1 s allows for two frames of 0.05 s, since
                // starts fall on frames.
                EXPECT_GE(started - last, 3.0 - 1e-3) << "length 1 plus at least 2 s";
                EXPECT_LE(started - last, 5.0 + 0.1) << "length 1 plus at most 4 s";
            }
            last = started;
        }
    }
    // 400 frames of 0.05 s make 20 s. Even with the longest gap of 5 s, four starts fit.
    EXPECT_GE(sound.device.starts - before, 4);
}

TEST_F(SoundActor, RadiiComeFromTheCueOrOverrideItForEveryUser) {
    CSoundActor plain, overriding;
    setUp(plain, "Birds", CSoundActor::eLoopReplay);
    // Without an override the actor takes its radii from the cue.
    EXPECT_EQ(plain.m_minRadius, 3.0f);
    EXPECT_EQ(plain.m_maxRadius, 40.0f);
    overriding.m_radiusOverride = true;
    overriding.m_minRadius = 7, overriding.m_maxRadius = 70;
    setUp(overriding, "Birds", CSoundActor::eLoopReplay);
    // The lower-case name finds the same cue, so this reads the object that the actors share.
    HSound cue;
    ASSERT_TRUE(cue.cache("birds", true));
    EXPECT_EQ(cue.dereference()->getMinDist(), 7.0f);
    EXPECT_EQ(cue.dereference()->getMaxDist(), 70.0f) << "the shared cue takes the override";
    CSoundActor later;
    setUp(later, "Birds", CSoundActor::eLoopReplay);
    // This actor overrides nothing, yet it gets 70 instead of 40, because the earlier set-up
    // changed the cue itself. The order of set-ups therefore matters.
    EXPECT_EQ(later.m_maxRadius, 70.0f);

    CSoundActor silent, missing;
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(silent.setup(error, warnings)) << "no sound name: idle and silent";
    run(silent, 2);
    EXPECT_EQ(silent.state, CSoundActor::eIdle);
    missing.m_soundName = "Owls";
    EXPECT_FALSE(missing.setup(error, warnings)) << "a cue the bank lacks fails set-up";
}

// A sound actor without its cue fails its set-up; when the cue is in the bank
// but its sample file is not on the disc, the warnings name the file too.
TEST_F(SoundActor, ACueWhoseSampleFileIsMissingFailsTheSetUpNamingTheFile) {
    using testsupport::CueState;
    const std::vector<std::string> named = {testsupport::SoundBankRig::missingSampleWarning("River")};
    for (CueState state : testsupport::kCueStates) {
        SCOPED_TRACE(describe(state));
        sound.loadAs(state, {{"River", 1.0f, true, 3, 40}});
        CSoundActor a;
        a.m_soundName = "River";
        DynamicString error;
        CStrList warnings;
        // Set-up succeeds in the cached state alone. The other states give the same error text,
        // and only the missing sample adds a warning that tells them apart.
        const bool ok = state == CueState::kCached;
        EXPECT_EQ(a.setup(error, warnings), ok);
        EXPECT_EQ(testsupport::SoundBankRig::cueWarnings(warnings),
                  state == CueState::kSampleMissing ? named : std::vector<std::string>{});
        EXPECT_STREQ(error.c_str(), ok ? "" : "CSoundActor: no sound \"River\"");
    }
}

TEST_F(SoundActor, ReadFromLevelText) {
    char buffer[4096];
    COutStreamMemory out(buffer, sizeof(buffer));
    CWriter writer(out);
    DynamicString error;
    const DynamicString name("River");
    // These fractions are exact in binary, so a correct round trip can be compared for equality
    // without a tolerance.
    const float volume = 0.25f, minRadius = 6, maxRadius = 60, minDelay = 1.5f, maxDelay = 2.5f;
    const bool override = true;
    const int loopType = 2, minReps = 2, maxReps = 4;
    ASSERT_TRUE(writer.beginBlock("CSoundActor", error));
    ASSERT_TRUE(writer.write_String("m_soundName", &name, error));
    ASSERT_TRUE(writer.write_float("m_volume", &volume, error));
    ASSERT_TRUE(writer.write_bool("m_radiusOverride", &override, error));
    ASSERT_TRUE(writer.write_float("m_minRadius", &minRadius, error));
    ASSERT_TRUE(writer.write_float("m_maxRadius", &maxRadius, error));
    ASSERT_TRUE(writer.write_int("m_loopType", &loopType, error));
    ASSERT_TRUE(writer.write_int("m_minReps", &minReps, error));
    ASSERT_TRUE(writer.write_int("m_maxReps", &maxReps, error));
    ASSERT_TRUE(writer.write_float("m_minDelay", &minDelay, error));
    ASSERT_TRUE(writer.write_float("m_maxDelay", &maxDelay, error));
    ASSERT_TRUE(writer.endBlock(error));

    // The reader gets just the bytes written, as the rest of the buffer was never filled.
    CInStreamMemory in(buffer, static_cast<int>(out.tell()));
    CReader reader(in);
    CSoundActor a;
    ASSERT_TRUE(reader.beginBlock(nullptr, error)) << error.c_str();
    ASSERT_TRUE(a.readText(reader, error)) << error.c_str();
    EXPECT_STREQ(a.m_soundName.c_str(), "River");
    EXPECT_EQ(a.m_volume, 0.25f);
    EXPECT_TRUE(a.m_radiusOverride);
    EXPECT_EQ(a.m_minRadius, 6.0f);
    EXPECT_EQ(a.m_maxRadius, 60.0f);
    // Set-up is not run here, so loop type and radii must still be the values from the text, not
    // those of a cue.
    EXPECT_EQ(a.m_loopType, 2);
    EXPECT_EQ(a.m_minReps, 2);
    EXPECT_EQ(a.m_maxReps, 4);
    EXPECT_EQ(a.m_minDelay, 1.5f);
    EXPECT_EQ(a.m_maxDelay, 2.5f);
}

} // namespace
} // namespace game_sound_actor_test
