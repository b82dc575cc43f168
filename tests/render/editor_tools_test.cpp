// The editor tools: the memory reports' size format at each of its
// boundaries, the queue of debug primitives, the script methods, the debug
// drawing's vertex and triangle counts and batches, the spline's subdivision
// and the message box.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/addr32.h"
#include "core/spline.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "render/backend_table.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "sdk/host.h"
#include "sdk/host_input.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/input_timeline.h"
#include "tests/support/render_support.h"
#include "tests/support/veska_assembler.h"

namespace render_editor_tools_test {
namespace {

TEST(MemorySizeFormat, EachRangeHasItsUnitAndDecimals) {
    struct Case {
        double bytes;
        const char* text;
    };
    // The unit follows from the byte count, and two decimals are used below ten units; rounding
    // comes after both choices. So 10239 bytes, 9.999 KB, still print as "10.00KB", 10240 as
    // "10KB", and 1048575 as "1024KB" instead of moving on to MB. Less than one byte prints a bare
    // "0" without a unit.
    const Case cases[] = {
        {0.5, "0"},
        {1, "1b"},
        {1023, "1023b"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {10239, "10.00KB"},
        {10240, "10KB"},
        {102399, "100KB"},
        {102400, "100KB"},
        {1048575, "1024KB"},
        {1048576, "1.00MB"},
        {10485759, "10.00MB"},
        {10485760, "10MB"},
        {104857600, "100MB"},
        {1073741823, "1024MB"},
        {1073741824, "1.00GB"},
    };
    for (const Case& c : cases) {
        char text[32];
        formatMemorySizeStringApprox(c.bytes, text);
        EXPECT_EQ(std::string(text), c.text) << c.bytes;
    }
}

TEST(EditorToolsOthers, TheBusyCounterNestsAndTheMemoryInfoSaysItHasNone) {
    // The counter is global, so the test measures from the value it finds and leaves it the same.
    const int before = gBusyCounter;
    CEditorTools::beginBusy();
    CEditorTools::beginBusy();
    EXPECT_EQ(gBusyCounter, before + 2);
    CEditorTools::endBusy();
    CEditorTools::endBusy();
    EXPECT_EQ(gBusyCounter, before);
    char info[64];
    CEditorTools::getMemUsageInfo(info, sizeof info);
    EXPECT_STREQ(info, "No memory debug info available for this compiler.");
    // Eight bytes hold seven characters and the terminator, so the cut text is still a proper
    // string.
    char small[8];
    CEditorTools::getMemUsageInfo(small, sizeof small);
    EXPECT_STREQ(small, "No memo") << "cut to the room given";
}

// --- the queue ------------------------------------------------------------------------------

class QueuedCalls : public testing::Test {
protected:
    void SetUp() override { tools.clearQueuedRenderCalls(); }
    // Reads the raw storage of a queued call as a sphere. It does not check the kind, so it may be
    // used only on calls made by queueSphere.
    static const CDisplayListPrim_Sphere& sphereOf(const SQueuedRenderCall& call) {
        return *reinterpret_cast<const CDisplayListPrim_Sphere*>(call.prim);
    }
    CEditorTools tools;
};

TEST_F(QueuedCalls, ANameIsReusedAndAFullQueueDropsTheNext) {
    tools.queueSphere(CVector(1, 0, 0), 1.0f, 0, 0xFF0000FFu, 10, "Probe");
    tools.queueSphere(CVector(2, 0, 0), 2.0f, 3, 0xFF00FF00u, 20, "PROBE");
    ASSERT_EQ(tools.queuedRenderCallCount(), 1) << "the name matches whatever its case";
    // The second sphere took over the first one's place whole: frames, position, segments and even
    // the spelling of the name are those of the later call.
    const SQueuedRenderCall& call = tools.queuedRenderCall(0);
    EXPECT_EQ(call.frames, 20);
    EXPECT_EQ(sphereOf(call).centre, CVector(2, 0, 0));
    EXPECT_EQ(sphereOf(call).segments, 3);
    EXPECT_EQ(sphereOf(call).kind, 8);
    EXPECT_STREQ(call.name, "PROBE");
    // Names compare in their first 32 characters; unnamed calls never match.
    const std::string longName(32, 'n');
    tools.queueLine(CVector(0, 0, 0), CVector(1, 1, 1), 0xFFFFFFFFu, 5, (longName + "a").c_str());
    tools.queueLine(CVector(0, 0, 0), CVector(2, 2, 2), 0xFFFFFFFFu, 5, (longName + "b").c_str());
    EXPECT_EQ(tools.queuedRenderCallCount(), 2);
    EXPECT_EQ(std::string(tools.queuedRenderCall(1).name), longName) << "the name is cut to 32";
    // Neither the empty nor the null name matches anything, not even another unnamed call, so each
    // of these takes a place of its own and the count goes from 2 to 4.
    tools.queueLine(CVector(0, 0, 0), CVector(1, 1, 1), 0xFFFFFFFFu, 5, "");
    tools.queueLine(CVector(0, 0, 0), CVector(1, 1, 1), 0xFFFFFFFFu, 5, nullptr);
    EXPECT_EQ(tools.queuedRenderCallCount(), 4);
    // Four places are taken already; 246 more unnamed lines fill the queue to its 250.
    for (int i = 4; i < CEditorTools::kMaxQueuedRenderCalls; ++i)
        tools.queueLine(CVector(0, 0, 0), CVector(1, 1, 1), 0xFFFFFFFFu, 5, nullptr);
    EXPECT_EQ(tools.queuedRenderCallCount(), 250);
    // This name is new, so there is no place to reuse, and the call is dropped without an error.
    tools.queueLine(CVector(0, 0, 0), CVector(1, 1, 1), 0xFFFFFFFFu, 5, "the 251st");
    EXPECT_EQ(tools.queuedRenderCallCount(), 250);
    // A named call already queued is still reused in a full queue.
    tools.queueSphere(CVector(3, 0, 0), 1.0f, 0, 0xFFFFFFFFu, 7, "probe");
    EXPECT_EQ(sphereOf(tools.queuedRenderCall(0)).centre, CVector(3, 0, 0));
}

TEST_F(QueuedCalls, CallsCountDownAndAOneFrameCallIsDrawnOnce) {
    // One pass takes 1, 3, 1, 1, 2 to 0, 2, 0, 0, 1. The three that reach 0 leave, and the
    // survivors keep their order as 2, 1. A call that moved into a freed place without being
    // counted would still show 3 here.
    const int frames[] = {1, 3, 1, 1, 2};
    for (int f : frames) tools.queueLine(CVector(0, 0, 0), CVector(0, 1, 0), 0xFFFFFFFFu, f, nullptr);
    CDisplayList list;
    // Adding to the display list leaves the frame counts alone; processQueuedRenderCalls is what
    // counts down. Drawing therefore has to come before processing, or one-frame calls would
    // vanish unseen.
    tools.addQueuedRenderCallsToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 5) << "every call is drawn in the frame it was queued";
    // The calls moved into freed places are counted in the same pass.
    tools.processQueuedRenderCalls();
    ASSERT_EQ(tools.queuedRenderCallCount(), 2);
    EXPECT_EQ(tools.queuedRenderCall(0).frames, 2);
    EXPECT_EQ(tools.queuedRenderCall(1).frames, 1);
    tools.processQueuedRenderCalls();
    EXPECT_EQ(tools.queuedRenderCallCount(), 1);
    tools.processQueuedRenderCalls();
    EXPECT_EQ(tools.queuedRenderCallCount(), 0);
}

TEST_F(QueuedCalls, TextsAreCutAndNullIsEmpty) {
    const std::string text(300, 'x');
    tools.queueText3D(text.c_str(), CVector(1, 2, 3), 0xFF112233u, 4, "label");
    tools.queueText3D(nullptr, CVector(1, 2, 3), 0xFF112233u, 4, "empty");
    const auto& cut = *reinterpret_cast<const CDisplayListPrim_Text3DPos*>(tools.queuedRenderCall(0).prim);
    EXPECT_EQ(cut.kind, 3);
    EXPECT_EQ(std::strlen(cut.text), 215u);
    EXPECT_EQ(cut.position, CVector(1, 2, 3));
    EXPECT_EQ(cut.argb, 0xFF112233u);
    const auto& empty = *reinterpret_cast<const CDisplayListPrim_Text3DPos*>(tools.queuedRenderCall(1).prim);
    EXPECT_EQ(empty.text[0], 0);
    CDisplayList list;
    tools.addQueuedRenderCallsToDisplayList(list);
    EXPECT_EQ(list.node2DCount, 2);
    // Each text takes 41 bytes plus its length, rounded up to a multiple of 8. The cut text needs
    // 256 bytes and the empty one 48, together 304.
    EXPECT_EQ(list.userDataUsed, (41 + 215 + 7) / 8 * 8 + (41 + 7) / 8 * 8);
}

// --- the script methods ---------------------------------------------------------------------

class EditorToolsScript : public VeskaTestVM {
protected:
    // The base sets up the virtual machine first, then the class is registered, and only then is
    // gEd used. That object is shared between tests, so its queue is emptied both before and after
    // each one.
    void SetUp() override {
        VeskaTestVM::SetUp();
        CEditorTools::initClass();
        gEd->clearQueuedRenderCalls();
    }
    void TearDown() override {
        gEd->clearQueuedRenderCalls();
        VeskaTestVM::TearDown();
    }
    // Gives the bits of a float as a 32-bit word, since the argument block of a script call is
    // made of such words. A plain conversion would turn 0.5 into 0.
    static uint32_t f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    }
};

TEST_F(EditorToolsScript, MethodsQueueNamedCallsInTheirColour) {
    DynamicString name("probe");
    static_assert(sizeof(String) == 4);
    // The block follows the method's signature: word 0 is the object's address, 1 to 3 the vector,
    // 4 the radius, 5 the string, and 6 to 10 the integers. The string is copied as its four
    // bytes, hence the assertion on its size, so name has to stay alive during the calls.
    uint32_t block[16] = {toAddr32(gEd), f(1), f(2), f(3), f(0.5f)};
    std::memcpy(&block[5], &name, 4);
    const uint32_t tail[5] = {30, 255, 0, 255, 0}; // frames, a, b, r, g
    std::memcpy(&block[6], tail, sizeof tail);
    DynamicString error;
    const char* kSphere =
        "void CEditorTools::queueSphere{@CEditorTools}(Vector,float,String,int,int,int,int,int)";
    ASSERT_EQ(callVeskaExport(kSphere, block, error), 0) << error.c_str();
    ASSERT_EQ(gEd->queuedRenderCallCount(), 1);
    const SQueuedRenderCall& call = gEd->queuedRenderCall(0);
    // Names coming from a script get " from script" appended, which keeps them from matching a
    // call queued under the same name by native code.
    EXPECT_STREQ(call.name, "probe from script");
    EXPECT_EQ(call.frames, 30);
    const auto& sphere = *reinterpret_cast<const CDisplayListPrim_Sphere*>(call.prim);
    EXPECT_EQ(sphere.argb, 0xFFFF0000u);
    EXPECT_EQ(sphere.radius, 0.5f);
    EXPECT_EQ(sphere.segments, 0);
    // Components beyond a byte are masked before they are shifted.
    const uint32_t wide[5] = {30, 0x100, 0x102, 0x180, 0x7FFFFF01u}; // frames, a, b, r, g
    std::memcpy(&block[6], wide, sizeof wide);
    ASSERT_EQ(callVeskaExport(kSphere, block, error), 0);
    EXPECT_EQ(reinterpret_cast<const CDisplayListPrim_Sphere*>(gEd->queuedRenderCall(0).prim)->argb,
              0x00800102u);
    // On a null object each method raises its text.
    const struct {
        const char* name;
        const char* text;
    } methods[] = {
        {kSphere, "CEditorTools::veska_queueSphere - called on NULL object"},
        {"void CEditorTools::queueLine{@CEditorTools}(Vector,Vector,String,int,int,int,int,int)",
         "CEditorTools::veska_queueLine - called on NULL object"},
        {"void CEditorTools::queueText3D{@CEditorTools}(String,Vector,String,int,int,int,int,int)",
         "CEditorTools::veska_queueText3D - called on NULL object"},
    };
    for (const auto& m : methods) {
        // Word 0 stays zero and so passes a null object. Word 1 is the text of queueText3D and
        // word 7 the name of queueLine, so these strings are real ones while the object is
        // missing.
        uint32_t words[20] = {};
        std::memcpy(&words[1], &name, 4);
        std::memcpy(&words[4], &name, 4);
        std::memcpy(&words[7], &name, 4);
        EXPECT_EQ(callVeskaExport(m.name, words, error), eProcessTickNativeException) << m.name;
        EXPECT_STREQ(error.c_str(), m.text);
    }
    // Still one call: both spheres shared a name and thus a place, and the methods that raised
    // queued nothing.
    EXPECT_EQ(gEd->queuedRenderCallCount(), 1);
    EXPECT_NE(VeskaVirtualMachine::findExport("CEditorTools editorTools"), nullptr);
}

// --- drawing --------------------------------------------------------------------------------

struct SBatch {
    int vertices, triangles;
};
// The replacement drawing functions are lambdas stored in plain function pointers, which cannot
// capture anything. They reach the running fixture's records through these globals, which are set
// only between SetUp and TearDown.
std::vector<SBatch>* gBatches = nullptr;
int* gLines = nullptr;

class DebugDrawing : public testing::Test {
protected:
    // The stock materials have to be on the disc before the material cache is built. The two
    // drawing pointers are saved after the renderer is bound and then replaced, so that the tests
    // count calls instead of drawing.
    void SetUp() override {
        writeStockMaterials(disc);
        bindRendererWithStockTextures(disc);
        CMaterialCache::init();
        bindRendererForScreenDrawing();
        saved.poly = pAPIDLLpolyListV;
        saved.line = pAPIDLLlineListD3DL;
        gBatches = &batches;
        gLines = &lines;
        pAPIDLLpolyListV = [](const SVertex*, int n, const unsigned short*, int polys, int) {
            gBatches->push_back({n, polys});
            return 1;
        };
        // Counts calls, not vertices: the tests below rely on one call for each line drawn.
        pAPIDLLlineListD3DL = [](const SD3DLVertex*, int, int, bool) {
            ++*gLines;
            return 1;
        };
        viewFromTheOrigin();
    }
    void TearDown() override {
        CMaterialCache::kill();
        pAPIDLLpolyListV = saved.poly;
        pAPIDLLlineListD3DL = saved.line;
        gBatches = nullptr;
        gLines = nullptr;
    }
    // Turns the records into pairs, because SBatch has no comparison operator and EXPECT_EQ needs
    // one.
    std::vector<std::pair<int, int>> drawn() const {
        std::vector<std::pair<int, int>> out;
        for (const SBatch& b : batches) out.push_back({b.vertices, b.triangles});
        return out;
    }

    testsupport::TestDisc disc;
    std::vector<SBatch> batches;
    int lines = 0;
    struct {
        decltype(pAPIDLLpolyListV) poly;
        decltype(pAPIDLLlineListD3DL) line;
    } saved{};
};

TEST_F(DebugDrawing, SpheresInMeridiansAndBatches) {
    using Batches = std::vector<std::pair<int, int>>;
    CMini3D::translate(CVector(0, 0, 50)); // in front of the camera
    // Detail 4: 9 meridians of 9 vertices, 8 joins of 16 triangles, one batch.
    CEditorTools::drawSphere(1.0f, 4);
    EXPECT_EQ(drawn(), (Batches{{81, 128}}));
    // Detail 16: 33 vertices a meridian, 64 triangles a join; four joins fill
    // 256 triangles, and each batch starts again from its last meridian.
    batches.clear();
    CEditorTools::drawSphere(1.0f, 16);
    // Detail 16 makes 32 joins of 64 triangles, 2048 in all, hence 8 batches of 256. Four joins
    // need five meridians of 33 vertices, which is 165. At detail 32, 64 joins of 128 make 32
    // batches, each with three meridians of 65, or 195 vertices.
    EXPECT_EQ(drawn(), Batches(8, {165, 256}));
    // Above 32 the detail is 32: 65 vertices, 128 triangles a join, two a batch.
    batches.clear();
    CEditorTools::drawSphere(1.0f, 40);
    EXPECT_EQ(drawn(), Batches(32, {195, 256}));
    // Behind the camera nothing is drawn.
    batches.clear();
    // Takes back the first move, so that the second places the sphere behind the camera and not
    // relative to the old position.
    CMini3D::instanceRestore();
    CMini3D::translate(CVector(0, 0, -50));
    CEditorTools::drawSphere(1.0f, 4);
    EXPECT_TRUE(batches.empty());
    CMini3D::instanceRestore();
}

TEST_F(DebugDrawing, ConesAndCylindersKeepTheirSegmentsBetween3And64) {
    // With n segments there are 2n vertices and 2n side triangles, and each cap adds n - 2. So 12
    // segments with one cap give 24 + 10 = 34 triangles, and 64 with both give 128 + 124 = 252.
    // The rows for 2 and 65 expect the counts of 3 and 64.
    const struct {
        int segments;
        bool capFrom, capTo;
        int vertices, triangles;
    } cases[] = {
        {2, true, true, 6, 6 + 2},  {3, true, true, 6, 6 + 2}, {12, false, false, 24, 24},
        {12, true, false, 24, 34},  {12, false, true, 24, 34}, {64, true, true, 128, 128 + 124},
        {65, true, true, 128, 252},
    };
    for (const auto& c : cases) {
        batches.clear();
        CMini3D::setLightEnable(1);
        CEditorTools::drawCylinder(CVector(0, 0, 10), CVector(0, 2, 10), 1.0f, c.capFrom, c.capTo, c.segments,
                                   false);
        EXPECT_EQ(drawn(), (std::vector<std::pair<int, int>>{{c.vertices, c.triangles}})) << c.segments;
        EXPECT_EQ(CMini3D::useLighting, 1) << "the lighting switch comes back";
    }
    // A cone of two radii draws the same counts.
    batches.clear();
    // The end of radius 0 is not collapsed to a point: it keeps its 8 vertices, and its cap still
    // adds 6 triangles.
    CEditorTools::drawCone(CVector(0, 0, 10), CVector(0, 2, 10), 1.0f, 0.0f, true, true, 8, true);
    EXPECT_EQ(drawn(), (std::vector<std::pair<int, int>>{{16, 16 + 12}}));
    // Solid boxes: 24 vertices lit, 8 unlit, 12 triangles.
    batches.clear();
    CMini3D::setLightEnable(1);
    // Lit faces need a normal of their own at each corner, so the six faces cannot share vertices:
    // 6 x 4 = 24. Unlit, the 8 corners are shared.
    CEditorTools::drawBoxSolid(CVector(-1, -1, 9), CVector(1, 1, 11));
    CMini3D::setLightEnable(0);
    CEditorTools::drawBoxSolid(CVector(-1, -1, 9), CVector(1, 1, 11));
    EXPECT_EQ(drawn(), (std::vector<std::pair<int, int>>{{24, 12}, {8, 12}}));
    // Box corners: three short lines at each of the 8 corners.
    lines = 0;
    CEditorTools::drawBoxCorners(CVector(-1, -1, 9), CVector(1, 1, 11));
    EXPECT_EQ(lines, 24);
}

TEST_F(DebugDrawing, SplinesSplitInFourUntilWithinTheTolerance) {
    // A straight spline is one line at any tolerance.
    C3DCubicSpline straight;
    straight.setupLinear(CVector(-1, 0, 10), CVector(1, 0, 10));
    CEditorTools::drawSpline(straight, 0.5f);
    EXPECT_EQ(lines, 1);
    // A quarter circle of radius 5 at 10 feet: split at 0.5 pixels, one line
    // at a tolerance wider than the whole arc.
    C3DCubicSpline arc;
    // The tangents are 7.85 long, about 5 x pi / 2, the length of the quarter arc. The order is
    // start point, start tangent, end tangent, end point.
    arc.setupHermite(CVector(5, 0, 10), CVector(0, 7.85f, 0), CVector(-7.85f, 0, 0), CVector(0, 5, 10));
    lines = 0;
    CEditorTools::drawSpline(arc, 1000.0f);
    EXPECT_EQ(lines, 1);
    lines = 0;
    CEditorTools::drawSpline(arc, 0.5f);
    EXPECT_GT(lines, 4);
    // A split replaces one line with four and so adds three: the possible counts are 1, 4, 7, 10
    // and so on, each leaving 1 when divided by 3. More than 4 means that at least one quarter was
    // split again.
    EXPECT_EQ(lines % 3, 1) << "every split turns one line into four";
    const int fine = lines;
    lines = 0;
    CEditorTools::drawSpline(arc, 0.1f);
    EXPECT_EQ(lines, fine) << "a tolerance below half a pixel counts as half";
    // An ellipse is four arcs.
    lines = 0;
    CEditorTools::drawEllipse(CVector(0, 0, 10), CVector(1, 0, 0), CVector(0, 1, 0), 1000.0f);
    EXPECT_EQ(lines, 4);
}

// --- the message box ------------------------------------------------------------------------

std::vector<std::vector<uint32_t>>* gFrames = nullptr;

class MessageBox : public testing::Test {
protected:
    // The tools hold a pointer to a font pointer, so fontPointer has to live as long as the
    // fixture. Input is reset and the menu control mode set to 0, the value the test expects to
    // find again after the box closes.
    void SetUp() override {
        testsupport::writeLetterFont(disc, "letters");
        bindRendererWithStockTextures(disc);
        ASSERT_TRUE(font.loadFnt("letters.fnt"));
        font.cache();
        fontPointer = &font;
        CEditorTools::fontSource = &fontPointer;
        host::resetInput();
        initControls();
        clearInput();
        setMenuControlMode(0);
        saved = pAPIDLLquadList;
        gFrames = &frames;
        // Each flush of the font: the colours of its glyphs' first vertices.
        pAPIDLLquadList = [](const CVertexDesc*, const void* v, int n, int) {
            gFrames->emplace_back();
            for (int i = 0; i < n; i += 4)
                gFrames->back().push_back(static_cast<const SD3DTLVertex*>(v)[i].color);
            return 1;
        };
    }
    // The quad function is put back and the font source cleared before the fixture's font and
    // records go away. Non-interactive mode is switched on again because a test here turns it off,
    // and a later message would otherwise wait for a key.
    void TearDown() override {
        pAPIDLLquadList = saved;
        gFrames = nullptr;
        CEditorTools::fontSource = nullptr;
        killControls();
        host::resetInput();
        gNonInteractiveMode = true;
    }
    testsupport::TestDisc disc;
    CBitFont font;
    CBitFont* fontPointer = nullptr;
    std::vector<std::vector<uint32_t>> frames;
    decltype(pAPIDLLquadList) saved = nullptr;
};

TEST_F(MessageBox, DrawsTheTitleAndTwelveLinesUntilAKey) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "a\n";
    // The box blocks until a key arrives, so the press has to be scheduled before it opens. Coming
    // at frame 4, it leaves time for the three frames expected below.
    testsupport::setTimelineFromNow("f4 press 0 A\n");
    const uint32_t before = gFrameNumber;
    messageUI("t", text.c_str(), 0xFF123456u);
    EXPECT_GE(gFrameNumber - before, 3u);
    ASSERT_FALSE(frames.empty());
    const std::vector<uint32_t>& first = frames[0];
    // Each line is a single "a" and the title a single "t", so the number of glyphs equals the
    // number of lines shown, plus one.
    ASSERT_EQ(first.size(), 13u) << "the title and 12 lines of the 20";
    EXPECT_EQ(first[0], 0xFF123456u);
    for (size_t i = 1; i < first.size(); ++i) EXPECT_EQ(first[i], 0xFFFFFFFFu);
    EXPECT_EQ(getMenuControlMode(), 0) << "the menu control mode is put back";
}

TEST_F(MessageBox, WarningsAreSilentWithoutAnyoneToAnswer) {
    const uint32_t before = gFrameNumber;
    gNonInteractiveMode = true;
    gEd->warning("lost %d", 3);
    gEd->error("lost %s", "it");
    EXPECT_EQ(gFrameNumber, before);
    EXPECT_TRUE(frames.empty());
    // Now the warning opens a box and waits, so a press of B is scheduled first. The title is
    // drawn first, which is why the first glyph has the warning colour.
    gNonInteractiveMode = false;
    testsupport::setTimelineFromNow("f2 press 0 B\n");
    gEd->warning("%s", "ab");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].front(), CEditorTools::warningTextColor);
    EXPECT_EQ(frames[0].size(), 6u + 2) << "\"arning\" and \"ab\": the font has lower-case letters only";
}

TEST(EditorToolsMessages, FormattedTextsStopAt2047Characters) {
    gNonInteractiveMode = true;
    // The text stops at 2047 characters: the lengths on both sides of that limit show that the
    // last allowed one is not cut and that one more loses its end without an error.
    const struct { size_t length, kept; } cases[] = {{2046, 2046}, {2047, 2047}, {2048, 2047}, {5000, 2047}};
    for (const auto& c : cases) {
        const std::string text(c.length, 'x');
        testing::internal::CaptureStdout();
        gEd->error("%s", text.c_str());
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(output, "Error\n" + std::string(c.kept, 'x') + "\n") << c.length;
    }
}

// The body runs in a child process, so the callback and the flags it sets do not reach other
// tests. No key is scheduled, so the power press is the one event that can end the wait inside
// messageUI.
TEST_F(MessageBox, APowerPressEndsTheRun) {
    EXPECT_EXIT(
        {
            OSSetPowerCallback([] { shouldPowerOff = 1; });
            mainProgramStarted = true; // a request counts only once the game runs
            testsupport::setTimelineFromNow("f3 power\n");
            messageUI("t", "a", 0xFFFFFFFFu);
        },
        testing::ExitedWithCode(host::kExitPowerOff), "");
}

} // namespace
} // namespace render_editor_tools_test
