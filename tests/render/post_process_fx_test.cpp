// The full-screen effects: the setters' refusals and clamps, the script class
// through the VM, and what each effect hands the back end (render targets,
// screen-space polygons) as the back end's slots receive it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "render/backend_table.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/texture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "tests/support/veska_assembler.h"

namespace render_post_process_fx_test {
namespace {

// Copies the float's bits into a word with memcpy, since script arguments travel as uint32_t
// words. For example f(1.5f) is 0x3FC00000, not the integer 1.
uint32_t f(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

// --- the settings ------------------------------------------------------------------------

class PostProcessScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        // The base set-up runs first, then both script classes are initialised. The settings are
        // static members that outlive a test, so reset gives each test the same starting values.
        SDOFPlanes::initClass();
        CPostProcessFx::initClass();
        gPostProcessFx->reset();
    }
    void TearDown() override {
        // Values a test stored in the static settings would otherwise be seen by later tests, so
        // they are put back before the base fixture is torn down.
        gPostProcessFx->reset();
        VeskaTestVM::TearDown();
    }
    // Calls a script function with the object word, then the argument words.
    static EProcessTickResult call(const std::string& function, const char* arguments, CPostProcessFx* fx,
                                   std::vector<uint32_t> words, DynamicString& error) {
        // The export is looked up by its full signature. For "setContrast" with "float" this gives
        // "void CPostProcessFx::setContrast{@CPostProcessFx}(float)", so the argument string must
        // match the script's declaration exactly.
        const std::string name = "void CPostProcessFx::" + function + "{@CPostProcessFx}(" + arguments + ")";
        // The object goes in front of the arguments. A null fx becomes the word 0, which is how
        // the tests make a call on a null object.
        words.insert(words.begin(), fx ? toAddr32(fx) : 0u);
        // The callee gets a bare pointer without a count, so the list is padded to eight words.
        // The longest call here uses four: the object and three ints.
        words.resize(8, 0u);
        return callVeskaExport(name.c_str(), words.data(), error);
    }
};

TEST_F(PostProcessScript, SettersClampOrRefuseWithTheirTexts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // setContrast: clamped to 0 .. 2; NaN keeps the value.
    const struct {
        float given, stored;
    } contrasts[] = {{-1.0f, 0.0f}, {-0.001f, 0.0f}, {0.0f, 0.0f}, {1.5f, 1.5f},
                     {2.0f, 2.0f},  {2.001f, 2.0f},  {3.0f, 2.0f}, {nan, 2.0f}};
    // The rows run in order on one static setting. The NaN row expects 2 because the 3.0 row
    // before it was clamped to 2 and NaN must leave that value alone.
    for (const auto& c : contrasts) {
        DynamicString error;
        EXPECT_EQ(call("setContrast", "float", gPostProcessFx, {f(c.given)}, error), 0);
        EXPECT_EQ(CPostProcessFx::contrast, c.stored) << c.given;
    }
    // setBrightThreshold: not above 0 (and NaN) refused, the value kept.
    const char* kThreshold = "CPostProcessFx::setBrightThreshold - threshold must be greater than 0";
    // The order matters here too: the first row stores 0.25, and the three refused rows must still
    // find it. The last row shows that a value as small as 1e-6 is accepted, so the bound is zero
    // itself.
    const struct {
        float given;
        bool refused;
        float stored;
    } thresholds[] = {{0.25f, false, 0.25f},
                      {0.0f, true, 0.25f},
                      {-1.0f, true, 0.25f},
                      {nan, true, 0.25f},
                      {1e-6f, false, 1e-6f}};
    for (const auto& t : thresholds) {
        DynamicString error;
        const EProcessTickResult r = call("setBrightThreshold", "float", gPostProcessFx, {f(t.given)}, error);
        EXPECT_EQ(r, t.refused ? eProcessTickNativeException : 0) << t.given;
        EXPECT_STREQ(error.c_str(), t.refused ? kThreshold : "") << t.given;
        EXPECT_EQ(CPostProcessFx::brightThreshold, t.stored) << t.given;
    }
    // setDOFSettings_Gen2: each bound from both sides.
    const char* kStart = "CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0";
    const char* kStep = "CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501";
    const char* kOpacity = "CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255";
    // The rows sit on the edges of the ranges: start 1 passes and 0 fails, step 1 and 500 pass
    // while 0 and 501 fail, opacity 0 and 255 pass while -1 and 256 fail. Each refused row breaks
    // one bound, so its text is unambiguous.
    const struct {
        int start, step, opacity;
        const char* refusal;
    } settings[] = {{1, 500, 255, nullptr}, {0, 100, 31, kStart}, {20, 1, 0, nullptr},
                    {20, 0, 31, kStep},     {20, 501, 31, kStep}, {20, 100, 256, kOpacity},
                    {20, 100, -1, kOpacity}};
    for (const auto& s : settings) {
        // Starting each row from the defaults exposes a half-applied call. With {20, 501, 31}, a
        // setter that stored the start before checking the step would leave dofStart at 20 instead
        // of 500.
        CPostProcessFx::gen2Settings = CPostProcessFx::SGen2Settings();
        DynamicString error;
        const EProcessTickResult r = call(
            "setDOFSettings_Gen2", "int,int,int", gPostProcessFx,
            {static_cast<uint32_t>(s.start), static_cast<uint32_t>(s.step), static_cast<uint32_t>(s.opacity)},
            error);
        EXPECT_EQ(r, s.refusal ? eProcessTickNativeException : 0)
            << s.start << " " << s.step << " " << s.opacity;
        EXPECT_STREQ(error.c_str(), s.refusal ? s.refusal : "");
        const CPostProcessFx::SGen2Settings& g = CPostProcessFx::gen2Settings;
        if (s.refusal) {
            EXPECT_EQ(g.dofStart, 500);
            EXPECT_EQ(g.dofStep, 100);
            EXPECT_EQ(g.dofAlpha, 31);
        } else {
            EXPECT_EQ(g.dofStart, s.start);
            EXPECT_EQ(g.dofStep, s.step);
            EXPECT_EQ(g.dofAlpha, s.opacity);
        }
    }
}

TEST_F(PostProcessScript, FunctionsReachTheSettingsAndNullObjectsRaise) {
    // One row per setter: its argument type, the word passed and the static member it must change.
    // nullName is filled where the text for a null object uses another name than the function;
    // nullptr means the two agree.
    const struct {
        const char* function;
        const char* arguments;
        uint32_t word;
        const void* target;
        const char* nullName;
    } functions[] = {
        {"enableDOF", "bool", 1, &CPostProcessFx::enableDOF, "veska_enableDOF"},
        {"enableHDR", "bool", 0, &CPostProcessFx::enableHDR, "veska_enableHDR"},
        {"setBloomIntensity", "float", f(3.5f), &CPostProcessFx::bloomIntensity, nullptr},
        {"setBloomMultiplier", "float", f(3.5f), &CPostProcessFx::bloomMultiplier, nullptr},
        {"setBloomSize", "float", f(3.5f), &CPostProcessFx::bloomSize, nullptr},
        {"setExposure", "float", f(3.5f), &CPostProcessFx::exposure, nullptr},
        {"setRedMin", "float", f(3.5f), &CPostProcessFx::redMin, nullptr},
        {"setRedScale", "float", f(3.5f), &CPostProcessFx::redScale, nullptr},
        {"setRedMax", "float", f(3.5f), &CPostProcessFx::redMax, nullptr},
        {"setGreenMin", "float", f(3.5f), &CPostProcessFx::greenMin, nullptr},
        {"setGreenScale", "float", f(3.5f), &CPostProcessFx::greenScale, nullptr},
        {"setGreenMax", "float", f(3.5f), &CPostProcessFx::greenMax, nullptr},
        {"setBlueMin", "float", f(3.5f), &CPostProcessFx::blueMin, nullptr},
        {"setBlueScale", "float", f(3.5f), &CPostProcessFx::blueScale, nullptr},
        {"setBlueMax", "float", f(3.5f), &CPostProcessFx::blueMax, nullptr},
        {"setGrainEnable", "bool", 1, &CPostProcessFx::enableFilmGrain, nullptr},
        {"setGrainSize", "float", f(3.5f), &CPostProcessFx::grainSize, nullptr},
        {"setGrainValue", "float", f(3.5f), &CPostProcessFx::grainValue, nullptr},
        {"setContrast", "float", f(1.5f), &CPostProcessFx::contrast, nullptr},
        {"setBrightThreshold", "float", f(3.5f), &CPostProcessFx::brightThreshold, nullptr},
    };
    for (const auto& fn : functions) {
        // The null call comes before the valid one, while the setting still has its starting
        // value, so a write that slipped through would show in the check below.
        DynamicString error;
        // On a null object: the text, and nothing changes.
        EXPECT_EQ(call(fn.function, fn.arguments, nullptr, {fn.word}, error), eProcessTickNativeException);
        const std::string text = std::string("CPostProcessFx::") + (fn.nullName ? fn.nullName : fn.function) +
                                 " - called on NULL object";
        EXPECT_EQ(error.c_str(), text);
        // target has no type of its own. The argument string decides whether it is read as a bool
        // or a float, so a row with another argument type would need its own branch here.
        const bool isBool = std::strcmp(fn.arguments, "bool") == 0;
        if (isBool)
            EXPECT_NE(*static_cast<const bool*>(fn.target), fn.word != 0) << fn.function;
        else
            EXPECT_NE(*static_cast<const float*>(fn.target), 3.5f) << fn.function;
        // The string is shared by both calls, so the text of the refused one is emptied before the
        // valid call.
        error = "";
        EXPECT_EQ(call(fn.function, fn.arguments, gPostProcessFx, {fn.word}, error), 0) << error.c_str();
        // A bool row expects the word passed. A float row expects 3.5, except setContrast, which
        // is given 1.5 because 3.5 would be clamped to 2.
        if (isBool)
            EXPECT_EQ(*static_cast<const bool*>(fn.target), fn.word != 0) << fn.function;
        else
            EXPECT_EQ(*static_cast<const float*>(fn.target), fn.word == f(1.5f) ? 1.5f : 3.5f) << fn.function;
    }
    // The planes by reference; a null reference changes nothing.
    SDOFPlanes planes{1, 2, 3, 4};
    DynamicString error;
    // A null reference is not treated like a null object: the call returns 0 without raising, and
    // startNearDepth keeps its 5.
    EXPECT_EQ(call("setDOFPlanes", "@SDOFPlanes", gPostProcessFx, {0u}, error), 0);
    EXPECT_EQ(CPostProcessFx::dofPlanes.startNearDepth, 5.0f);
    // The script receives the address of this local, so it must stay alive during the call. The
    // values have to arrive both in dofPlanes and in desiredPlanes.
    EXPECT_EQ(call("setDOFPlanes", "@SDOFPlanes", gPostProcessFx, {toAddr32(&planes)}, error), 0);
    EXPECT_EQ(CPostProcessFx::dofPlanes.endFarDepth, 4.0f);
    EXPECT_EQ(CPostProcessFx::desiredPlanes.startFarDepth, 3.0f);
    EXPECT_EQ(call("setDOFPlanes", "@SDOFPlanes", nullptr, {toAddr32(&planes)}, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CPostProcessFx::setDOFPlanes - called on NULL object");
    // reset through the script.
    CPostProcessFx::exposure = 0.3f;
    EXPECT_EQ(call("reset", "", gPostProcessFx, {}, error), 0);
    EXPECT_EQ(CPostProcessFx::exposure, 0.9f);
    EXPECT_EQ(call("reset", "", nullptr, {}, error), eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CPostProcessFx::reset - called on NULL object");
    EXPECT_EQ(call("setDOFSettings_Gen2", "int,int,int", nullptr, {1, 1, 1}, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CPostProcessFx::setDOFSettings_Gen2 - called on NULL object");
    // The global is the object's 32-bit address; the planes' constructor copies the current planes.
    EXPECT_NE(VeskaVirtualMachine::findExport("CPostProcessFx postProcessFx"), nullptr);
    // Zeroed first, so the values found afterwards can only come from the constructor. The far end
    // is 400, not the 4 set above, because the script's reset has put the planes back in between.
    SDOFPlanes made{};
    uint32_t words[8] = {toAddr32(&made)};
    EXPECT_EQ(callVeskaExport("void SDOFPlanes::constructor{@SDOFPlanes}()", words, error), 0)
        << error.c_str();
    EXPECT_EQ(made.startNearDepth, CPostProcessFx::dofPlanes.startNearDepth);
    EXPECT_EQ(made.endFarDepth, 400.0f);
}

TEST(PostProcessGrain, GridCountsFiniteSizesUpTo256CellsASide) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float size;
        int columns, rows;
    } cases[] = {{1.2f, 9, 7},
                 {1.0f, 8, 6},
                 {0.0f, 0, 0},
                 {-1.0f, 0, 0},
                 {inf, 0, 0},
                 {-inf, 0, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0},
                 {32.0f, 256, 192},
                 {31.99f, 255, 191},
                 {32.01f, 256, 192},
                 {1e30f, 256, 256}};
    // This test has no fixture to reset the static setting, so it saves the value and puts it back
    // itself.
    const float saved = CPostProcessFx::grainSize;
    for (const auto& c : cases) {
        CPostProcessFx::grainSize = c.size;
        // Starting at -1 shows that grainGrid writes both counts even for a refused size, where
        // the answer is 0 and not an untouched variable.
        int columns = -1, rows = -1;
        CPostProcessFx::grainGrid(&columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.size;
        EXPECT_EQ(rows, c.rows) << c.size;
    }
    CPostProcessFx::grainSize = saved;
}

TEST(PostProcessGrey, LevelsAreClampedToAByte) {
    const struct {
        float level;
        int grey;
    } cases[] = {{0.9f, 229},
                 {1.0f, 255},
                 {1.004f, 255},
                 {2.0f, 255},
                 {0.0f, 0},
                 {-0.5f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& c : cases) EXPECT_EQ(CPostProcessFx::greyOf(c.level), c.grey) << c.level;
}

// --- the drawing ------------------------------------------------------------------------

// What the back end was handed, in order.
struct SEvent {
    std::string what; // "copy", "begin", "end", "select", "tl" (screen-space list), "l" (lit list)
    int target = 0;
    std::vector<SD3DTLVertex> tl;
    std::vector<SD3DLVertex> l;
    std::vector<unsigned short> indices;
    int polys = 0;
};
// The slots are plain function pointers and cannot carry a fixture with them, so the recorders
// reach the running test's events through this pointer. It is null outside PostProcessDrawing
// tests.
std::vector<SEvent>* gEvents = nullptr;

// Replaces six back-end slots with recorders that append to events, so a test can call render and
// then examine the calls in order without a real back end drawing anything.
class PostProcessDrawing : public testing::Test {
protected:
    void SetUp() override {
        bindRendererForScreenDrawing();
        // Saved after the renderer is bound and before a slot is replaced, so TearDown restores
        // exactly what was in place here.
        saved.copy = pAPIDLLcopyBackBufferToRenderTexture;
        saved.begin = pAPIDLLbeginRenderToTexture;
        saved.end = pAPIDLLendRenderToTexture;
        saved.select = pAPIDLLselectRenderTexture;
        saved.tl = pAPIDLLpolyListD3DTL;
        saved.l = pAPIDLLpolyListD3DL;
        gEvents = &events;
        pAPIDLLcopyBackBufferToRenderTexture = [](int t, float, float, float, float) {
            gEvents->push_back({"copy", t, {}, {}, {}, 0});
            return 1;
        };
        pAPIDLLbeginRenderToTexture = [](int t, int) {
            gEvents->push_back({"begin", t, {}, {}, {}, 0});
            return 1;
        };
        pAPIDLLendRenderToTexture = [] {
            gEvents->push_back({"end", 0, {}, {}, {}, 0});
            return 1;
        };
        pAPIDLLselectRenderTexture = [](int t, int) {
            gEvents->push_back({"select", t, {}, {}, {}, 0});
            return 1;
        };
        // A polygon is a triangle with three indices, so the copy takes 3 * polys of them; n
        // counts vertices. The last argument is not recorded.
        pAPIDLLpolyListD3DTL = [](const SD3DTLVertex* v, int n, const unsigned short* idx, int polys, int) {
            gEvents->push_back({"tl", 0, {v, v + n}, {}, {idx, idx + 3 * polys}, polys});
            return 1;
        };
        pAPIDLLpolyListD3DL = [](const SD3DLVertex* v, int n, const unsigned short* idx, int polys, int) {
            gEvents->push_back({"l", 0, {}, {v, v + n}, {idx, idx + 3 * polys}, polys});
            return 1;
        };
        // Two render textures of 256 by 256 are declared. The bloom test depends on both: it
        // expects targets 0 and 1, and a shift of one texel as 1/256.
        gSpecialTextures = {};
        gSpecialTextures.renderTextureCount = 2;
        gSpecialTextures.renderTextures[0] = {256, 256};
        gSpecialTextures.renderTextures[1] = {256, 256};
        gPostProcessFx->reset();
        // These follow reset so that its values cannot override them. With the effects switched
        // off, a test turns on just what it wants to see recorded.
        CPostProcessFx::enableHDR = false;
        CPostProcessFx::enableDOF = false;
        gPostProcessFx->setBlurAmount(0.0f);
        CPostProcessFx::services = SPostProcessServices();
    }
    void TearDown() override {
        pAPIDLLcopyBackBufferToRenderTexture = saved.copy;
        pAPIDLLbeginRenderToTexture = saved.begin;
        pAPIDLLendRenderToTexture = saved.end;
        pAPIDLLselectRenderTexture = saved.select;
        pAPIDLLpolyListD3DTL = saved.tl;
        pAPIDLLpolyListD3DL = saved.l;
        // Cleared after the slots are restored, since a recorder called with a null pointer here
        // would crash.
        gEvents = nullptr;
        CPostProcessFx::services = SPostProcessServices();
        CPostProcessFx::enableHDR = true;
        gPostProcessFx->setBlurAmount(0.0f);
        gPostProcessFx->reset();
    }
    // Picks the events of one kind, keeping their order. The result points into events, so it is
    // valid only until events is cleared or another render adds to it.
    std::vector<const SEvent*> lists(const char* kind) const {
        std::vector<const SEvent*> out;
        for (const SEvent& e : events)
            if (e.what == kind) out.push_back(&e);
        return out;
    }
    // Writes the events as one string for comparison. Copy, begin and select carry their target
    // number, and each event ends in a space, as in "copy 0 select 0 l ".
    std::string order() const {
        std::string s;
        for (const SEvent& e : events) {
            const bool numbered = e.what == "copy" || e.what == "begin" || e.what == "select";
            s += e.what + (numbered ? " " + std::to_string(e.target) + " " : " ");
        }
        return s;
    }

    std::vector<SEvent> events;
    struct {
        decltype(pAPIDLLcopyBackBufferToRenderTexture) copy;
        decltype(pAPIDLLbeginRenderToTexture) begin;
        decltype(pAPIDLLendRenderToTexture) end;
        decltype(pAPIDLLselectRenderTexture) select;
        decltype(pAPIDLLpolyListD3DTL) tl;
        decltype(pAPIDLLpolyListD3DL) l;
    } saved{};
};

TEST_F(PostProcessDrawing, DepthOfFieldLayersAtTheirDepthsWithTheirAlpha) {
    CPostProcessFx::enableDOF = true;
    gPostProcessFx->render();
    const std::vector<const SEvent*> layers = lists("l");
    ASSERT_EQ(layers.size(), 5u) << order();
    // The layers run from the farthest to the nearest: start 500, less 100 each time, down to 100.
    // A layer at depth 0 is not drawn.
    const float depths[] = {500, 400, 300, 200, 100};
    for (size_t i = 0; i < layers.size(); ++i) {
        ASSERT_EQ(layers[i]->l.size(), 4u);
        for (const SD3DLVertex& v : layers[i]->l) {
            EXPECT_EQ(v.z, depths[i]);
            EXPECT_EQ(v.color, 0x1FFFFFFFu) << "white at alpha 31";
        }
        EXPECT_EQ(layers[i]->l[2].u, 1.0f);
        EXPECT_EQ(layers[i]->l[2].v, 1.0f);
    }
    // rfind with position 0 tests for a prefix: the back buffer must be copied and that texture
    // selected before the first layer is drawn.
    EXPECT_EQ(order().rfind("copy 0 select 0 l", 0), 0u) << order();
    // A step of 250 from 600: two layers.
    events.clear();
    CPostProcessFx::gen2Settings.dofStart = 600;
    CPostProcessFx::gen2Settings.dofStep = 250;
    gPostProcessFx->render();
    // 600 less 250 twice is 100, which is still drawn; the next step would be -150 and is not.
    ASSERT_EQ(lists("l").size(), 3u) << "600, 350 and 100";
    EXPECT_EQ(lists("l")[2]->l[0].z, 100.0f);
}

TEST_F(PostProcessDrawing, EdgeBlurStartsAtHalfAndDrawsNinePassesOfTheRing) {
    // The effect has a threshold that includes 0.5: at 0.49 render hands nothing at all to the
    // back end.
    gPostProcessFx->setBlurAmount(0.49f);
    gPostProcessFx->render();
    EXPECT_TRUE(events.empty()) << order();
    gPostProcessFx->setBlurAmount(0.5f);
    gPostProcessFx->render();
    const std::vector<const SEvent*> passes = lists("tl");
    ASSERT_EQ(passes.size(), 9u) << order();
    const float W = static_cast<float>(PIXX), H = static_cast<float>(PIXY);
    const SEvent& first = *passes[0];
    // The ring is 17 pairs of an inner (even) and an outer (odd) vertex, which makes 34. They
    // bound 16 segments of two triangles, hence 32 polygons.
    ASSERT_EQ(first.tl.size(), 34u);
    EXPECT_EQ(first.polys, 32);
    // s = 75: a = 282.5, b = 173.75; pair 0 at angle 0, pair 4 at a quarter turn.
    EXPECT_FLOAT_EQ(first.tl[0].sx, 0.5f * W + 282.5f);
    EXPECT_FLOAT_EQ(first.tl[0].sy, 0.5f * H);
    // Vertex 8 is the inner one of pair 4, at 4/16 of the turn, so the whole radius lies along y.
    // The tolerance allows for rounding in the trigonometry.
    EXPECT_NEAR(first.tl[8].sy, 0.5f * H + 173.75f, 1e-3f);
    // The inner edge has alpha 0 and the outer edge 0x80, so the blur fades in from the middle of
    // the screen towards its borders.
    EXPECT_EQ(first.tl[0].color, 0x00FFFFFFu);
    EXPECT_EQ(first.tl[1].color, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(first.tl[1].sx, 0.5f * W + 1.1f * W);
    EXPECT_FLOAT_EQ(first.tl[32].sx, first.tl[0].sx) << "the last pair repeats the first";
    // In the first pass a vertex samples the texture at its own screen position, as a fraction of
    // the width.
    EXPECT_FLOAT_EQ(first.tl[1].u, first.tl[1].sx / W);
    // Segment 3 joins pairs 3 and 4, vertices 6, 7 and 8, 9. With six indices to a segment, its
    // own begin at 3 * 6 = 18.
    const unsigned short segment3[6] = {6, 7, 9, 6, 9, 8};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(first.indices[18 + i], segment3[i]);
    // The second pass: the outer ring 16 pixels wider, its texture where it was.
    EXPECT_FLOAT_EQ(passes[1]->tl[1].sx, 0.5f * W + 1.1f * W + 16.0f);
    EXPECT_FLOAT_EQ(passes[1]->tl[1].u, first.tl[1].u);
    // Vertex 9 is the outer one at the quarter turn. The 10 is subtracted inside the factor 1.1,
    // so it counts for 11 pixels.
    EXPECT_NEAR(passes[1]->tl[9].sy, 0.5f * H + 1.1f * (1.1f * H - 10.0f), 1e-3f);
    // Read after the last pass: render must leave these two flags at these values for whatever
    // draws next.
    EXPECT_EQ(CMini3D::polyFlag, 192);
    EXPECT_EQ(CMini3D::fogFlag, 1);
}

TEST_F(PostProcessDrawing, TheWaveRunsUnderWaterOutsideMenuLevels) {
    // Static, so that lambdas without captures can read them; the loop below changes the answers
    // between renders without replacing the services.
    static bool underwater, menu;
    CPostProcessFx::services.cameraUnderwater = [] { return underwater; };
    CPostProcessFx::services.menuLevel = [] { return menu; };
    const struct {
        bool underwater, menu;
        size_t draws;
    } cases[] = {{false, false, 0}, {true, true, 0}, {false, true, 0}, {true, false, 1}};
    // The one row that draws comes last, so its events are still there for the grid checks after
    // the loop.
    for (const auto& c : cases) {
        events.clear();
        underwater = c.underwater, menu = c.menu;
        gPostProcessFx->render();
        ASSERT_EQ(lists("tl").size(), c.draws) << c.underwater << c.menu;
    }
    const SEvent& grid = *lists("tl")[0];
    // 400 vertices are a grid of 20 by 20. That leaves 19 by 19 cells of two triangles, or 722
    // polygons.
    EXPECT_EQ(grid.tl.size(), 400u);
    EXPECT_EQ(grid.polys, 722);
    EXPECT_FLOAT_EQ(grid.tl[399].sx, static_cast<float>(PIXX));
    EXPECT_EQ(grid.tl[399].u, 1.0f) << "the border keeps its texture coordinates";
}

TEST_F(PostProcessDrawing, FilmGrainCoversTheScreenInCellsTwice) {
    testsupport::TestDisc disc;
    // The grain texture is a 4 by 4 picture with every bit set. It has to be written and mounted
    // before render asks for it.
    disc.write("art/grain.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, ~0u)));
    disc.mount();
    CPostProcessFx::enableHDR = true;
    CPostProcessFx::enableFilmGrain = true;
    CPostProcessFx::grainValue = 0.5f;
    // A fixed seed makes the random offsets the same in every run.
    gRandomNumber = 1;
    gPostProcessFx->render();
    const std::vector<const SEvent*> quads = lists("tl");
    // The bloom's 21 quads, then the grain in destination blends 1 and 5.
    ASSERT_EQ(quads.size(), 23u) << order();
    for (const SEvent* grain : {quads[21], quads[22]}) {
        // The grid is 9 by 7 cells, the counts grainGrid gives for a size of 1.2. Each cell has
        // four vertices of its own, so 63 cells make 252 vertices and 126 triangles.
        ASSERT_EQ(grain->tl.size(), 4u * 9 * 7);
        EXPECT_EQ(grain->polys, 2 * 9 * 7);
        // The grain value 0.5 becomes 127.5 and is cut to 127, or 0x7F, in each colour channel.
        EXPECT_EQ(grain->tl[0].color, 0xFF7F7F7Fu);
        // The last cell ends at the screen's corner.
        EXPECT_FLOAT_EQ(grain->tl[4 * 62 + 2].sx, static_cast<float>(PIXX));
        EXPECT_FLOAT_EQ(grain->tl[4 * 62 + 2].sy, static_cast<float>(PIXY));
        // Each cell's texture spans one repeat from its random offset.
        EXPECT_FLOAT_EQ(grain->tl[2].u - grain->tl[0].u, 1.0f);
        EXPECT_GE(grain->tl[0].u, 0.0f);
        EXPECT_LT(grain->tl[0].u, 1.0f);
    }
    EXPECT_NE(quads[21]->tl[0].u, quads[22]->tl[0].u) << "fresh offsets for each pass";
    CPostProcessFx::enableFilmGrain = false;
}

TEST_F(PostProcessDrawing, BloomPassesTapsAndComposite) {
    CPostProcessFx::enableHDR = true;
    CPostProcessFx::exposure = 2.0f; // the grey stops at white: nothing spills into alpha
    gRandomNumber = 12345;
    gPostProcessFx->render();
    // The two textures take turns, so a pass never reads the one it is drawing into: 0 is blurred
    // sideways into 1, and 1 is blurred vertically back into 0. The quads add up as 2 + 9 + 9 + 1
    // = 21.
    EXPECT_EQ(order(), "copy 0 begin 0 tl tl end begin 1 select 0 tl tl tl tl tl tl tl tl tl end begin 0 "
                       "select 1 tl tl tl tl tl tl tl tl tl end select 0 tl ")
        << order();
    const std::vector<const SEvent*> quads = lists("tl");
    ASSERT_EQ(quads.size(), 21u);
    EXPECT_EQ(quads[0]->tl[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(quads[1]->tl[0].color, 0xFF000000u);
    // The horizontal taps: the centre is the streak alpha over black, then
    // i = -4 .. 4 moved by 1.333 i pixels, grey (int)(255 w 0.125) + a draw 0 .. 7.
    EXPECT_EQ(quads[2]->tl[0].color, 0x75000000u);
    // The test runs the same generator from the same seed. The match holds only if render takes
    // one draw per tap, in tap order, and none before them; another random draw in the bloom would
    // shift all the expected greys.
    uint32_t seed = 12345;
    const int taps[] = {-4, -3, -2, -1, 1, 2, 3, 4};
    // For i = -4 the weight is 0.2, and 255 x 0.2 x 0.125 = 6.375 gives 6. For i = 1 it is 0.8,
    // and 25.5 gives 25.
    const int base[] = {6, 12, 19, 25, 25, 19, 12, 6}; // (int)(255 x (1 - |i| / 5) x 0.125)
    for (int k = 0; k < 8; ++k) {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        // The seed keeps 31 bits, so shifting by 28 leaves the top three, a number from 0 to 7.
        // The largest grey is 25 + 7 = 32, so multiplying by 0x010101 cannot carry from one
        // channel into the next.
        const int grey = base[k] + static_cast<int>(seed >> 28); // a draw scaled to 0 .. 7
        // Quad 2 is the centre, drawn ahead of the others, so the taps begin at quad 3 and the
        // list has no entry for i = 0.
        const SEvent& tap = *quads[3 + k];
        EXPECT_EQ(tap.tl[0].color, 0x75000000u | static_cast<uint32_t>(grey) * 0x010101u) << taps[k];
        EXPECT_FLOAT_EQ(tap.tl[0].sx, 1.333f * static_cast<float>(taps[k]));
        EXPECT_EQ(tap.tl[0].sy, 0.0f);
    }
    // The vertical taps move along y by 1.5 i.
    EXPECT_FLOAT_EQ(quads[12]->tl[0].sy, 1.5f * -4.0f);
    EXPECT_EQ(quads[12]->tl[0].sx, 0.0f);
    // The composite covers the view with the texture shifted by one texel.
    EXPECT_EQ(quads[20]->tl[0].color, 0xFFFFFFFFu);
    // The coordinates run from 1/256 to 257/256: the whole texture is still spanned, only
    // displaced.
    EXPECT_FLOAT_EQ(quads[20]->tl[0].u, 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(quads[20]->tl[2].u, 1.0f + 1.0f / 256.0f);
    EXPECT_EQ(CMini3D::polyFlag, 192);
}

} // namespace
} // namespace render_post_process_fx_test
