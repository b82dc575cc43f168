// The waveform generator: every shape over a table of phases, constancy, and
// the text form with its two errors.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "entity/veska.h"
#include "render/waveform.h"
#include "tools/formats/animated_value_writer.h"

#include <cmath>
#include <cstring>
#include <string>

namespace render_waveform_test {
namespace {

// Checks the waveform controller by value, by text and as seen from scripts. The first test
// computes each shape at times whose phases are known, then follows one controller from varying to
// constant. The second parses generated text, once whole and twice broken. The third starts the
// script machine, registers the classes, looks up their exports and shuts the machine down, then
// copies a controller from the script type to the engine type and back.
TEST(WaveformTest, EveryShapeOverAPeriod) {
    // Bias 1, amplitude 2, frequency 0.5, phase 0.125: phase p at time t is
    // (0.5 t + 0.125) mod 1.
    const struct {
        int type;
        float t, expect;
    } rows[] = {
        {0, 0.75f, 1.0f},                // constant: the bias
        {1, 0.75f, 1.0f + 2.0f * 0.5f},  // saw at p = 0.5
        {1, 2.75f, 1.0f + 2.0f * 0.5f},  // one period later
        {1, -1.25f, 1.0f + 2.0f * 0.5f}, // and one before
        {2, 0.5f, 1.0f},                 // square: p = 0.375 -> 0
        {2, 1.0f, 3.0f},                 // p = 0.625 -> 1
        {3, 0.25f, 1.0f + 2.0f},         // sine at p = 0.25
        {3, 1.25f, 1.0f - 2.0f},         // p = 0.75
        {4, 0.25f, 1.0f + 2.0f * 0.5f},  // triangle: q = 0.5
        {4, 1.25f, 1.0f + 2.0f * 0.5f},  // q = 1.5 -> 0.5
        {4, 0.75f, 1.0f + 2.0f},         // q = 1
        {5, 0.25f, 3.0f},                // on-on-off: p = 0.25 on
        {5, 1.25f, 1.0f},                // p = 0.75 off
        {6, 0.25f, 1.0f},                // off-off-on
        {6, 1.25f, 3.0f},
        {7, 1.25f, 1.0f}, // unknown: the bias
    };
    for (const auto& r : rows) {
        // The fields are type, bias, amplitude, frequency and phase shift. At t = -1.25 the phase
        // is -0.625 + 0.125 = -0.5, which must wrap up to 0.5; a plain fmod would keep it
        // negative.
        CWaveformControl w{r.type, 1.0f, 2.0f, 0.5f, 0.125f};
        EXPECT_NEAR(w.compute(r.t), r.expect, 1e-5f) << "type " << r.type << " t " << r.t;
    }
    CWaveformControl w{3, 1.0f, 2.0f, 0.5f, 0.125f};
    EXPECT_FALSE(w.isConstant());
    // With no amplitude even a sine yields just its bias, so it counts as constant though its type
    // is unchanged.
    w.amplitude = 0.0f;
    EXPECT_TRUE(w.isConstant());
    w.reset();
    EXPECT_TRUE(w.type == eWaveType_Constant && w.bias == 0 && w.amplitude == 0 && w.frequency == 0 &&
                w.phaseShift == 0);
    EXPECT_TRUE(w.isConstant());
}

TEST(WaveformTest, TextFormAndItsErrors) {
    testsupport::WaveformText text;
    text.type = 4;
    text.bias = 0.5f;
    text.amplitude = 2.0f;
    text.frequency = 3.0f;
    text.phaseShift = 0.25f;
    const struct {
        int version;
        bool cut; // the data line is missing
        const char* error;
    } rows[] = {{1, false, ""},
                {2, false, "Invalid CWaveformControl version number 2"},
                {1, true, "Corrupt CWaveformControl"}};
    for (const auto& r : rows) {
        // Only the version changes between rows; the five values stay the same.
        text.version = r.version;
        std::string s = testsupport::buildWaveformText(text);
        // The data line begins with the type, 4, and no later value contains that digit, so the
        // last "4," marks its start. Cutting there leaves the version in place and the data
        // absent.
        if (r.cut) s = s.substr(0, s.rfind("4,"));
        CInStreamMemory in(s.data(), static_cast<int>(s.size()));
        CWaveformControl w;
        w.reset();
        char error[kLoadTextErrorSize] = "";
        // loadText returns 1 for success and 0 for failure, and leaves the error text empty on
        // success.
        EXPECT_EQ(w.loadText(in, error), r.error[0] ? 0 : 1) << r.error;
        EXPECT_STREQ(error, r.error);
        if (!r.error[0]) {
            EXPECT_TRUE(w.type == 4 && w.bias == 0.5f && w.amplitude == 2.0f && w.frequency == 3.0f &&
                        w.phaseShift == 0.25f);
        }
    }
}

TEST(WaveformTest, ScriptClassAndEnumerations) {
    using VM = VeskaVirtualMachine;
    // The machine is started before the classes are registered, and the lookups come before kill.
    VM::init();
    SWaveformControl::initClass();
    WaveformControlGlobals::initClass();
    // Five fields of 4 bytes each make 20.
    EXPECT_EQ(VM::findExport("sizeof(SWaveformControl)")->value, 20);
    // For a field the exported value is its byte offset; for an enumerator it is its number.
    const struct {
        const char* name;
        int value;
    } exports[] = {
        {"EWaveType SWaveformControl::type", 0},
        {"float SWaveformControl::bias", 4},
        {"float SWaveformControl::amplitude", 8},
        {"float SWaveformControl::frequency", 12},
        {"float SWaveformControl::phaseShift", 16},
        {"EWaveType eWaveType_Constant", 0},
        {"EWaveType eWaveType_Sine", 3},
        {"EWaveType eWaveType_OffOffOn", 6},
        {"E2DTransformControllerSlot e2DTransformController_Animation", 0},
        {"E2DTransformControllerSlot e2DTransformController_VTrans", 5},
    };
    for (const auto& e : exports) {
        const VeskaExport* found = VM::findExport(e.name);
        // This must stop the test on a missing name, since the next line reads through the
        // pointer.
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->value, e.value) << e.name;
    }
    VM::kill();

    // The two copies carry the five fields both ways.
    const SWaveformControl script{eWaveType_Triangle, 0.5f, 2.0f, 0.25f, 0.75f};
    CWaveformControl engine;
    engine.reset();
    engine = script;
    EXPECT_EQ(engine.type, eWaveType_Triangle);
    EXPECT_EQ(engine.phaseShift, 0.75f);
    SWaveformControl back{};
    back = engine;
    // Comparing bytes works because five 4-byte fields fill the 20 bytes with no padding between
    // them, and the chosen fractions are exact in a float.
    EXPECT_EQ(std::memcmp(&back, &script, sizeof back), 0);
}

} // namespace
} // namespace render_waveform_test
