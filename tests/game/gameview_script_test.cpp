// The game view's ambient sounds on the sound engine's clock with a seeded
// generator, its script class through the script VM, and the camera's tweak
// variables.

#include <gtest/gtest.h>

#include "actors/campath.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/vartable.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "sound/st_sound_engine.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/veska_assembler.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace game_gameview_script_test {
namespace {

// The shared generator's next draw, worked out here from its rule so the
// view's draws can be foreseen.
uint32_t nextSeed(uint32_t seed) {
    // The 32-bit product may wrap, which does no harm: only the low 31 bits are kept, and they do
    // not depend on the bits lost. Each result is both the value drawn and the state for the next
    // draw.
    return (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
}
// Advances the caller's seed by one draw and scales it into lo to hi. With 5 and 30, a seed of
// 2^30 gives 5 + 25 / 2 = 17.5. The order of the float operations matters, since one test below
// compares the result for exact equality.
float foreseeFloat(uint32_t& seed, float lo, float hi) {
    seed = nextSeed(seed);
    return lo + 0x1p-31f * ((hi - lo) * static_cast<float>(seed));
}
// Both ends can be drawn. For 0 to 1 the span is 1.99999, so a share of 0.5 gives 0.999995 and is
// cut to 0, while a share of 1 gives 1.99999 and is cut to 1, not 2.
int foreseeIndex(uint32_t& seed, int lo, int hi) {
    seed = nextSeed(seed);
    const float u = 0x1p-31f * static_cast<float>(seed);
    return static_cast<int>((static_cast<float>(hi - lo) + 0.99999f) * u + static_cast<float>(lo));
}

// The main view over a lake whose surface is at 0, with a bank of cues.
class AmbientSounds : public testing::Test {
protected:
    // The generator, the water and the main view are globals shared with other tests, so the seed
    // and the surface height are saved before anything is changed.
    void SetUp() override {
        savedSeed = gRandomNumber;
        savedSurface = gWater->surfaceHeight;
        gWater->setHeight(0.0f);
        // Up to four instances of a cue, so a cue may start again while the
        // last one plays.
        sound.load({{"Birds", 10.0f, false, 0, 1000, 0, true, 4},
                    {"Wind", 10.0f, false, 0, 1000, 0, true, 4},
                    {"Bubbles", 4.0f, false, 0, 1000, 0, true, 4}});
        view.reset();
        // A reset keeps the timer and the switch; each test starts afresh.
        view.ambientTimer = 0.0f;
        view.enableAmbientSounds(true);
        // 20 units over the surface at 0, so the set above water is the one in use until a test
        // lowers the camera.
        view.position = CVector(0, 20, 0);
        view.orientation = CEulerAngles(0, 0, 0);
        // The delay bounds are fixed here because the tests foresee the draws with the same 5 and
        // 20.
        view.ambientDelayMin = 5.0f;
        view.ambientDelayMax = 20.0f;
    }
    void TearDown() override {
        view.reset();
        view.ambientTimer = 0.0f;
        view.enableAmbientSounds(true);
        view.position = CVector(0, 0, 0);
        // The slots' volumes outlast view.reset(), so they are put back by hand. Otherwise a cue
        // added later with a volume of -1 would take over the volume left by an earlier test.
        for (float& v : view.ambientVolumes) v = 1.0f;
        for (float& v : view.underwaterVolumes) v = 1.0f;
        gWater->setHeight(savedSurface);
        gRandomNumber = savedSeed;
    }
    // A frame: the engine's clock, then the view's sounds.
    void frame(float dt) {
        // The engine goes first, so a cue the view starts in this frame has not yet been aged by
        // the frame's dt.
        sound.process(dt);
        view.processAmbientSounds(dt);
    }
    testsupport::SoundBankRig sound;
    // This is the global view itself and not a copy, so what a test sets on it stays until
    // TearDown puts it back.
    CGameView& view = *gMainView;
    uint32_t savedSeed = 0;
    float savedSurface = 0.0f;
};

// The first frame with a cue starts one at a random point around the camera
// (never above it) and draws the next delay up to the maximum plus the
// cue's length; nothing starts while the delay runs.
TEST_F(AmbientSounds, ACueStartsAroundTheCameraAndTheNextWaitsItsDelay) {
    view.addAmbientSound("Birds", 0.5f);
    view.addAmbientSound("Wind", -1.0f);
    ASSERT_EQ(view.ambientCount, 2);
    gRandomNumber = 4242;
    // A private copy of the state runs beside the real generator. The calls below must follow the
    // view's own order of draws, because each one depends on the state the last one left.
    uint32_t seed = 4242;
    frame(1.0f / 32.0f);
    // From 4242 the first draw is 1744812643, a share of about 0.8125. Times 1.99999 that is about
    // 1.62, so the index is 1 and the cue is Wind.
    const int cue = foreseeIndex(seed, 0, 1);
    // The heading itself is not checked, but its draw must still be made to keep the seed in step
    // for the pitch and the distance.
    foreseeFloat(seed, -kPi, kPi);
    const float pitch = foreseeFloat(seed, 0.0f, kPi);
    const float distance = foreseeFloat(seed, 10.0f, 25.0f);
    seed = nextSeed(seed); // the start's choice of the cue's one variant
    // The upper bound is the maximum delay of 20 plus the cue's length of 10. Both cues are 10
    // seconds long, so the bound holds whichever one was picked.
    const float delay = foreseeFloat(seed, 5.0f, 30.0f);
    // Equal states mean that the view made exactly these six draws; one more or one fewer would
    // leave another number.
    EXPECT_EQ(gRandomNumber, seed) << "cue, heading, pitch, distance, variant, delay";
    ASSERT_TRUE(view.ambientInstance.isActive());
    EXPECT_EQ(sound.device.starts, 1);
    const CSoundCueInstance* playing = view.ambientInstance.dereference();
    // Wind was added with -1, which leaves its slot at the volume of 1, while Birds was given 0.5.
    EXPECT_FLOAT_EQ(playing->userVolume, cue == 0 ? 0.5f : 1.0f);
    EXPECT_NEAR((playing->position - view.position).length(), distance, 1e-3f);
    EXPECT_LE(playing->position.y, view.position.y + 1e-4f) << "pitch " << pitch;
    EXPECT_FLOAT_EQ(view.ambientTimer, delay);

    // The delay runs out on exact frames of 1/32 second.
    const int frames = static_cast<int>(delay * 32.0f);
    // The frame count is cut to a whole number. A delay of 10.01 seconds gives 320 frames, which
    // use up 10 seconds and leave 0.01 on the timer, so the next frame is the one that starts a
    // cue.
    for (int i = 0; i < frames; ++i) frame(1.0f / 32.0f);
    EXPECT_EQ(sound.device.starts, 1) << "nothing while the delay runs";
    frame(1.0f / 32.0f);
    EXPECT_EQ(sound.device.starts, 2);
}

// Diving under the surface stops the sound above it in the same frame and
// the underwater set waits a fresh delay; a set without cues plays nothing.
TEST_F(AmbientSounds, CrossingTheSurfaceStopsTheOtherSetAndRestartsTheDelay) {
    view.addAmbientSound("Birds", -1.0f);
    frame(1.0f / 32.0f);
    ASSERT_TRUE(view.ambientInstance.isActive());
    view.addAmbientUnderwaterSound("Bubbles", 0.75f);
    view.position.y = -3.0f;
    // The copy is taken after the first cue's draws and before the crossing, so the next draw
    // foreseen is the one made when the camera goes under.
    uint32_t seed = gRandomNumber;
    frame(1.0f / 32.0f);
    EXPECT_FALSE(view.ambientInstance.isActive()) << "stopped in the same frame";
    // No cue starts in this frame, so no cue length is added and the upper bound stays at 20.
    const float delay = foreseeFloat(seed, 5.0f, 20.0f);
    // The timer holds the whole fresh delay: the dt of the crossing frame is not taken off it.
    EXPECT_EQ(view.ambientTimer, delay - 0.0f);
    EXPECT_FALSE(view.underwaterInstance.isActive()) << "the underwater set waits the fresh delay";
    const int frames = static_cast<int>(delay * 32.0f);
    for (int i = 0; i < frames; ++i) frame(1.0f / 32.0f);
    EXPECT_FALSE(view.underwaterInstance.isActive());
    frame(1.0f / 32.0f);
    ASSERT_TRUE(view.underwaterInstance.isActive());
    EXPECT_FLOAT_EQ(view.underwaterInstance.dereference()->userVolume, 0.75f);

    // Disabled, the view starts and stops nothing, and its timer stands.
    view.enableAmbientSounds(false);
    // Back above the surface, which would stop the underwater sound if the view were enabled.
    // Bubbles lasts 4 seconds, so its own end cannot come within this one frame either.
    view.position.y = 5.0f;
    const float timer = view.ambientTimer;
    frame(1.0f / 32.0f);
    EXPECT_TRUE(view.underwaterInstance.isActive());
    EXPECT_EQ(view.ambientTimer, timer);
}

TEST_F(AmbientSounds, ASetHoldsNineKnownCuesAndAVolumeOfMinusOneKeepsTheSlots) {
    // The volumes run from 0.1 in the first slot to 0.9 in the ninth. The tenth call brings 1.0,
    // which must not land in a slot.
    for (int i = 0; i < 10; ++i) view.addAmbientSound("Birds", 0.1f * static_cast<float>(i + 1));
    EXPECT_EQ(view.ambientCount, 9) << "the tenth is ignored";
    view.addAmbientUnderwaterSound("NoSuchCue", 1.0f);
    EXPECT_EQ(view.underwaterCount, 0) << "an unknown cue is ignored";
    view.addAmbientUnderwaterSound("Bubbles", 0.0f);
    EXPECT_EQ(view.underwaterVolumes[0], 1.0f) << "0 keeps the slot's volume";
    view.reset();
    EXPECT_EQ(view.ambientCount, 0);
    view.addAmbientSound("Wind", -1.0f);
    EXPECT_FLOAT_EQ(view.ambientVolumes[0], 0.1f) << "the slot keeps its volume across a reset";
    // Still the ninth call's volume, so neither the ignored tenth call nor the reset wrote to the
    // last slot.
    EXPECT_FLOAT_EQ(view.ambientVolumes[8], 0.9f);
}

TEST_F(AmbientSounds, AResetStopsThePlayingSounds) {
    view.addAmbientSound("Birds", -1.0f);
    frame(1.0f / 32.0f);
    ASSERT_TRUE(view.ambientInstance.isActive());
    view.reset();
    EXPECT_FALSE(view.ambientInstance.isActive());
}

// --- the script class ----------------------------------------------------------------------

uint32_t bits(float v) {
    // The VM takes its arguments as 32-bit words, so a float is passed by its bit pattern. Copying
    // the bytes avoids the undefined behaviour of reading a float through an integer pointer.
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

class GameViewScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        CGameView::initClass();
        view.reset(&actor);
        view.position = CVector(0, 0, 0);
    }
    void TearDown() override {
        gGVars->removeAll(true);
        VeskaTestVM::TearDown();
    }
    // Runs one export by its full signature. The block holds the view's address first and then the
    // arguments in the signature's order; lastError is overwritten by each call.
    EProcessTickResult call(const std::string& name, void* block) {
        DynamicString error;
        const EProcessTickResult r = callVeskaExport(name.c_str(), block, error);
        lastError = error.c_str();
        return r;
    }
    CGameView view;
    CActor actor;
    CCameraPathActor path;
    std::string lastError;
};

constexpr const char* kShakeCamera = "void CGameView::shakeCamera{@CGameView}(float,float,float,float)";

TEST_F(GameViewScript, TheGlobalIsTheMainView) {
    const VeskaExport* global = VeskaVirtualMachine::findExport("@CGameView gMainView");
    ASSERT_NE(global, nullptr);
    uint32_t address;
    // The export's value is the address of the global pointer, not of the view. The 4 bytes stored
    // there are read to get the view's own 32-bit address.
    std::memcpy(&address, fromAddr32<void>(static_cast<uint32_t>(global->value)), 4);
    EXPECT_EQ(address, toAddr32(gMainView));
    EXPECT_EQ(VeskaVirtualMachine::findExport("sizeof(CGameView)"), nullptr) << "exported without a size";
}

// Every function, through its export, on a view and on a null view (which
// changes nothing and raises nothing).
TEST_F(GameViewScript, TheThirteenFunctionsReachTheView) {
    // The null pass has to come first. It expects ambientEnabled still to be true, but the pass
    // with a real view switches it off, and a reset keeps that switch.
    for (const bool null : {true, false}) {
        const uint32_t self = null ? 0u : toAddr32(&view);
        const uint32_t pathAt = toAddr32(&path), actorAt = toAddr32(&actor);
        view.reset(&actor);
        {
            uint32_t b[] = {self,    actorAt,  bits(7), bits(0.5f), bits(0.25f),
                            bits(2), bits(-1), bits(0), bits(1)};
            EXPECT_EQ(
                call("void CGameView::setCameraModeOrbit{@CGameView}(@CActor,float,float,float,float,float,"
                     "float,float)",
                     b),
                0);
            EXPECT_EQ(view.cinematMode, null ? eViewModeNone : eViewModeCinematOrbit);
            EXPECT_EQ(view.orbitRadius, null ? 0.0f : 7.0f);
            EXPECT_EQ(view.orbitAngle, null ? 0.0f : 1.0f);
            EXPECT_EQ(view.orbitTimeLeft, -1.0f) << "unlimited";
        }
        {
            uint32_t b[] = {self, bits(10), bits(0)};
            EXPECT_EQ(call("void CGameView::setCameraModeNormal{@CGameView}(float,float)", b), 0);
            EXPECT_EQ(view.cinematMode, eViewModeNone);
        }
        {
            uint32_t b[] = {self, pathAt, actorAt, bits(0)};
            EXPECT_EQ(
                call("void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)", b),
                0);
            EXPECT_EQ(view.cinematMode, null ? eViewModeNone : eViewModeCinematFixed);
            uint32_t noTarget[] = {self, pathAt, 0u, bits(0)};
            // The call before left a real view in the fixed mode, so the mode is cleared first.
            // Otherwise the old value would look as if the call without a target had taken effect.
            view.cinematMode = eViewModeNone;
            EXPECT_EQ(call("void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)",
                           noTarget),
                      0);
            EXPECT_EQ(view.cinematMode, eViewModeNone) << "a fixed camera needs its target";
        }
        {
            uint32_t b[] = {self, pathAt, bits(0.5f), bits(2), 1u};
            EXPECT_EQ(
                call("void CGameView::setCameraPathActor{@CGameView}(@CCameraPathActor,float,float,int)", b),
                0);
            EXPECT_EQ(view.cinematMode, null ? eViewModeNone : eViewModeCinematPathActor);
            EXPECT_EQ(view.pathInfo.path.get(), null ? nullptr : &path);
            EXPECT_EQ(view.pathInfo.time, null ? 0.0f : 2.0f);
            EXPECT_EQ(view.pathInfo.allowQuickLook, !null);
            // On the null pass this is still the 1 left by view.reset.
            EXPECT_EQ(view.cameraReset, null ? 1 : 3);
        }
        {
            // The ramps of 0.25 and 0.5 add up to 0.75, which fits in the 1 second shake, so both
            // are kept.
            uint32_t b[] = {self, bits(2), bits(1), bits(0.25f), bits(0.5f)};
            EXPECT_EQ(call(kShakeCamera, b), 0);
            EXPECT_EQ(view.scriptShaker.timeLeft, null ? 0.0f : 1.0f);
            EXPECT_EQ(view.scriptShaker.rampDown, null ? 0.0f : 0.5f);
            EXPECT_EQ(view.gameShaker.timeLeft, 0.0f) << "the script's own shaker";
        }
        {
            // A Vector lies in the block as three words in place, so this call has six words for
            // its four values. The time left is the sum of the last two, 0.125 + 0.375 = 0.5.
            uint32_t b[] = {self, bits(1), bits(2), bits(3), bits(0.125f), bits(0.375f)};
            EXPECT_EQ(call("void CGameView::impactCamera{@CGameView}(Vector,float,float)", b), 0);
            EXPECT_EQ(view.impactVector.z, null ? 0.0f : 3.0f);
            EXPECT_EQ(view.impactTimeLeft, null ? 0.0f : 0.5f);
        }
        {
            // The field is already nonzero here, 1 or 3, so it is zeroed to let the call's own 1
            // be told from a call that did nothing.
            view.cameraReset = 0;
            uint32_t b[] = {self};
            EXPECT_EQ(call("void CGameView::resetCamera{@CGameView}()", b), 0);
            EXPECT_EQ(view.cameraReset, null ? 0 : 1);
        }
        {
            uint32_t b[] = {self, 1u};
            EXPECT_EQ(call("void CGameView::setCinematControlOverride{@CGameView}(bool)", b), 0);
            EXPECT_EQ(view.cinematControlOverride, !null);
            uint32_t off[] = {self, 0u};
            EXPECT_EQ(call("void CGameView::enableAmbientSounds{@CGameView}(bool)", off), 0);
            EXPECT_EQ(view.ambientEnabled, null);
        }
        {
            uint32_t b[] = {self, bits(1), bits(2)};
            EXPECT_EQ(call("void CGameView::setRandomDelay{@CGameView}(float,float)", b), 0);
            EXPECT_EQ(view.ambientDelayMax, null ? 20.0f : 2.0f);
            EXPECT_EQ(call("void CGameView::setRandomDistance{@CGameView}(float,float)", b), 0);
            EXPECT_EQ(view.ambientDistMin, null ? 10.0f : 1.0f);
            view.ambientDelayMin = 5, view.ambientDelayMax = 20, view.ambientDistMin = 10,
            view.ambientDistMax = 25;
        }
        EXPECT_EQ(lastError, "") << null;
    }
}

// Ramps that do not fit in the shake are dropped; ramps that just fit stay.
TEST_F(GameViewScript, TheScriptShakeDropsRampsLongerThanTheShake) {
    // It is the sum of the ramps that counts. 0.5 + 0.5 equals the 1 second shake and stays; 0.5 +
    // 0.5009766 is just over it, and both ramps go to 0 though each alone would fit.
    const struct {
        float rampUp, rampDown;
        float keptUp, keptDown;
    } cases[] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5009766f, 0.0f, 0.0f}, {1.25f, 0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        uint32_t b[] = {toAddr32(&view), bits(1), bits(1), bits(c.rampUp), bits(c.rampDown)};
        EXPECT_EQ(call(kShakeCamera, b), 0);
        EXPECT_EQ(view.scriptShaker.rampUp, c.keptUp) << c.rampUp << " " << c.rampDown;
        EXPECT_EQ(view.scriptShaker.rampDown, c.keptDown) << c.rampUp << " " << c.rampDown;
    }
}

TEST_F(GameViewScript, TheAmbientCueFunctionsPassTheirNames) {
    // The view ignores cue names that are not known, so a bank with both names has to be loaded
    // before the calls.
    testsupport::SoundBankRig sound;
    sound.load({{"Birds", 1.0f, false}, {"Bubbles", 1.0f, false}});
    // Mirrors the argument block for (String,float): the string object lies between the view's
    // address and the volume, so the order of the members must follow the signature.
    struct {
        uint32_t self;
        FastString name;
        uint32_t volume;
    } above{toAddr32(&view), FastString("Birds"), bits(0.5f)},
        below{toAddr32(&view), FastString("Bubbles"), bits(-1.0f)};
    EXPECT_EQ(call("void CGameView::addAmbientSound{@CGameView}(String,float)", &above), 0);
    EXPECT_EQ(call("void CGameView::addAmbientUnderwaterSound{@CGameView}(String,float)", &below), 0);
    EXPECT_EQ(view.ambientCount, 1);
    EXPECT_EQ(view.ambientVolumes[0], 0.5f);
    EXPECT_EQ(view.underwaterCount, 1);
    EXPECT_EQ(view.underwaterVolumes[0], 1.0f);
    // The rig is destroyed when this test's body ends, before the fixture's view. The reset
    // empties the view's sets while the bank still exists.
    view.reset();
}

// The "Camera" variables are persistent and a tweak file sets them; the
// settings no camera reads are in "Camera - Other".
TEST_F(GameViewScript, TheCameraTweaksAreRegisteredAndSetFromATweakFile) {
    const struct {
        const char* category;
        const char* label;
        const float* variable;
        float minimum, maximum, step;
        bool persistent;
    } cases[] = {
        {"Camera", "Impact Blur Amount", &sGVarImpactBlurAmount, 0, 50, 0.5f, true},
        {"Camera", "Standard Distance", &sGVarStandard_Dist, 1, 50, 0.05f, true},
        {"Camera", "Standard Pitch", &sGVarStandard_Pitch, -10, 10, 0.5f, true},
        {"Camera", "Aim Pivot Height", &sGVarStandard_AimPivotY, 1, 10, 0.05f, true},
        {"Camera", "Aim Pivot Heading Offset", &sGVarStandard_AimHeadingOffset, 0, 5, 0.05f, true},
        {"Camera - Other", "Big Hurt Pitch", &sGVar_BigHurtPitchDeg, -45, 45, 0.05f, false},
        {"Camera - Other", "Rail Heading Extent", &sGVar_RailHeadingExtent, 0, 50, 1, false},
    };
    for (const auto& c : cases) {
        const CGlobalVariable* v = gGVars->findMember(c.category, c.label);
        ASSERT_NE(v, nullptr) << c.label;
        // Compares addresses, not values: the entry must point at the tunable itself, or a loaded
        // tweak would not reach it.
        EXPECT_EQ(v->variable, c.variable) << c.label;
        EXPECT_EQ(v->minimum, c.minimum) << c.label;
        EXPECT_EQ(v->maximum, c.maximum) << c.label;
        EXPECT_EQ(v->step, c.step) << c.label;
        EXPECT_EQ(v->persistent, c.persistent) << c.label;
    }
    // The label exists, but under "Camera - Other"; a lookup needs the category and the label to
    // match.
    EXPECT_EQ(gGVars->findMember("Camera", "Big Hurt Pitch"), nullptr);
    EXPECT_EQ(gGVars->findMember("Camera", "Standard Heading Lag"), nullptr)
        << "unlabelled tunables stay out";

    const float savedDistance = sGVarStandard_Dist, savedPivot = sGVarStandard_AimPivotY;
    // Both values lie within their variables' ranges, 1 to 50 and 1 to 10, and are exact in
    // binary, so they can be compared for equality after the text is parsed.
    const std::string tweaks = "[Camera]\nStandard Distance=7.5\nAim Pivot Height=6.25\n";
    CInStreamMemory in(tweaks.data(), static_cast<int>(tweaks.size()));
    gGVars->loadIni(in);
    // These checks do not end the test when they fail, so the tunables below are put back either
    // way.
    EXPECT_EQ(sGVarStandard_Dist, 7.5f);
    EXPECT_EQ(sGVarStandard_AimPivotY, 6.25f);
    sGVarStandard_Dist = savedDistance;
    sGVarStandard_AimPivotY = savedPivot;
}

} // namespace
} // namespace game_gameview_script_test
