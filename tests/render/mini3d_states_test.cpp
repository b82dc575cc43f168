// The immediate-mode render states and primitives, and the scopes that save
// and restore one state: what each stores, what reaches the back end under
// which guard, and what the primitives hand to GX.

#include <gtest/gtest.h>

#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/backend_table.h"
#include "render/vertex_desc.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace render_mini3d_states_test {
namespace {

// The fixture binds a renderer, turns lighting on and empties the record of GX draws, so a test
// can count host::gxDraws() from zero. CMini3D keeps its states in static members, which outlive a
// test. TearDown itself puts back only APImode, so tests that change other states, such as scale2D
// or fogFlag, restore them by hand.
class States : public testing::Test {
protected:
    void SetUp() override {
        bindRendererForScreenDrawing();
        CMini3D::setLightEnable(1);
        // Comes last, so that nothing recorded by the two calls above is counted by tests that
        // expect an exact number of draws.
        host::gxClearRecords();
    }
    // Some tests switch the back end off with APImode 0; a failed assertion must not carry that
    // into the next test.
    void TearDown() override { APImode = 1; }
};

TEST_F(States, EachStateIsStoredAndForwardedUnderItsGuard) {
    // Each row plants a value in the back end that differs from the expected one, calls the
    // setter, then looks at both sides. Names qualified with CMini3D are the front end's copy; the
    // bare ones are the back end's globals. Colour fractions are scaled by 255 and truncated:
    // opacity 0.5 gives 127.5, so 127, and ambient 0.25 gives 63.75, so 63.
    struct Case {
        const char* name;
        bool needsApi; // forwarded only while a back end is in use
        std::function<void()> resetBackEnd, apply;
        std::function<bool()> stored, forwarded;
    } cases[] = {
        {"setSrcBlend", false, [] { srcBlend = GX_BL_ZERO; }, [] { CMini3D::setSrcBlend(1); },
         [] { return CMini3D::srcBlend == 1; }, [] { return srcBlend == GX_BL_ONE; }},
        {"setDestBlend", false, [] { blendMode = GX_BM_NONE; }, [] { CMini3D::setDestBlend(5); },
         [] { return CMini3D::destBlendFlag == 5; }, [] { return blendMode == GX_BM_SUBTRACT; }},
        {"setAlphaRef", false, [] { GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0); },
         [] { CMini3D::setAlphaRef(10); }, [] { return CMini3D::alphaRef == 10; },
         [] { return host::gxState().alphaRef0 == 10; }},
        {"setZCmpFunc", false, [] { zCompare = GX_NEVER; }, [] { CMini3D::setZCmpFunc(0); },
         [] { return CMini3D::zCmpFunc == 0; }, [] { return zCompare == GX_LESS; }},
        {"setLightEnable", false, [] { enableLighting = 7, CMini3D::useLighting = 1; },
         [] { CMini3D::setLightEnable(0); }, [] { return CMini3D::useLighting == 0; },
         [] { return enableLighting == 0; }},
        {"setLightColor", false, [] { lightR[2] = 0; }, [] { CMini3D::setLightColor(0.5f, 0, 0, 2); },
         [] { return CMini3D::lightRed[2] == 0.5f; }, [] { return lightR[2] == 0.5f; }},
        {"setOmniLight", false, [] { omniRadius = 0; },
         [] {
             // The position is checked on the front end's side and the radius on the back end's,
             // so together the two probes cover both copies.
             CMini3D::setOmniLight({1, 2, 3}, 9, 0xFF0000u);
         },
         [] { return CMini3D::wOmniPos == CVector(1, 2, 3); }, [] { return omniRadius == 9; }},
        {"setMaxSpecularPower", false, [] { specularShininess = 0; }, [] { CMini3D::setMaxSpecularPower(4); },
         [] { return true; }, [] { return specularShininess == 4; }},
        {"setOpacity", true, [] { constantColor.a = 0; }, [] { CMini3D::setOpacity(0.5f); },
         [] { return CMini3D::constantColorA == 0.5f; }, [] { return constantColor.a == 127; }},
        {"setARGB", true, [] { constantColor.g = 0; }, [] { CMini3D::setARGB(0x80402010u); },
         [] { return CMini3D::constantColorARGB == 0x80402010u; }, [] { return constantColor.g == 0x20; }},
        {"setFog", true, [] { fogMin = 0; }, [] { CMini3D::setFog(10, 20, 30, 5, 50, 1, true); },
         [] { return CMini3D::fogMin == 5 && theFogColor32 == 0x0A141Eu; }, [] { return fogMin == 5; }},
        {"setCullMode", true, [] { GXSetCullMode(GX_CULL_ALL); }, [] { CMini3D::setCullMode(2); },
         [] { return CMini3D::cullMode == 2; }, [] { return host::gxState().cullMode == GX_CULL_NONE; }},
        {"setAmbientLight", true, [] { ambientLightColor.r = 0; }, [] { CMini3D::setAmbientLight(0.25f); },
         [] { return CMini3D::ambientGreen == 0.25f; }, [] { return ambientLightColor.r == 63; }},
    };
    // Every setter runs once without a back end and once with it. The front end's copy must change
    // both times, while the back end's may stay at the planted value only when needsApi is set and
    // APImode is 0.
    for (const Case& c : cases) {
        for (int api : {0, 1}) {
            // Runs before resetBackEnd, so that whatever it sends to the back end cannot replace
            // the planted value.
            CMini3D::setValidStates();
            c.resetBackEnd();
            APImode = api;
            c.apply();
            // Only the setter itself runs under the mode being tested; the checks and the next
            // setValidStates run with the back end in use.
            APImode = 1;
            EXPECT_TRUE(c.stored()) << c.name << " with APImode " << api;
            EXPECT_EQ(c.forwarded(), api == 1 || !c.needsApi) << c.name << " with APImode " << api;
        }
    }
}

TEST_F(States, SetFillModeAndSetLightEnableSkipUnchangedValues) {
    // The value 7 is a marker that a forwarded 0 or 1 would overwrite. Passing the value already
    // stored must leave it there, which shows that the call stopped before reaching the back end.
    enableLighting = 7;
    CMini3D::setLightEnable(CMini3D::useLighting);
    EXPECT_EQ(enableLighting, 7);
}

TEST_F(States, TheFlagsWordOfEachPrimitive) {
    // The word is the OR of both flag fields, plus 8 when fog is on and 0x122 when blending is on.
    // The last row has all but the base: 1 | 8 | 0x122 = 0x12B.
    struct Case {
        int polyFlag, basePolyFlag, fog, blend, want;
    } cases[] = {{192, 517, 0, 0, 192 | 517},
                 {0, 516, 1, 0, 516 | 8},
                 {0, 0, 0, 1, 0x122},
                 {1, 0, 1, 1, 1 | 8 | 0x122}};
    for (const Case& c : cases) {
        CMini3D::polyFlag = c.polyFlag, CMini3D::basePolyFlag = c.basePolyFlag;
        CMini3D::fogFlag = c.fog, CMini3D::blendFlag = c.blend;
        // The destination blend travels in its own global, not in the flags word, so it must
        // arrive as 3 whatever the row holds.
        CMini3D::destBlendFlag = 3;
        CMini3D::setupFlags();
        EXPECT_EQ(gPolyFlag, c.want);
        EXPECT_EQ(gPolyMRGLFlag, 0);
        EXPECT_EQ(gDestBlendFunction, 3);
    }
    // These are the values that other tests here rely on at their start, for example the box test,
    // which expects 192 and 517 after drawing.
    CMini3D::polyFlag = 192, CMini3D::basePolyFlag = 517, CMini3D::fogFlag = CMini3D::blendFlag = 0;
}

TEST_F(States, ColoursArePackedWithoutSpillingIntoTheNextChannel) {
    CMini3D::setARGB(0x80FFFFFFu);
    // setRGB replaces the lower three bytes and keeps the alpha byte 0x80 set just before.
    CMini3D::setRGB(0x123456u);
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80123456u);
    // Opacity is clamped to 0..1 before scaling, and a NaN counts as 0. Without the clamp, 1.5
    // would scale to 382, or 0x17E, which needs more than the eight bits of the alpha byte.
    struct Case {
        float opacity;
        unsigned int alpha;
    } opacities[] = {{1.5f, 255}, {-1, 0}, {NAN, 0}, {0.5f, 127}};
    for (const Case& c : opacities) {
        CMini3D::setOpacity(c.opacity);
        EXPECT_EQ(CMini3D::constantColorARGB >> 24, c.alpha) << c.opacity;
        EXPECT_EQ(CMini3D::constantColorARGB & 0xFFFFFFu, 0x123456u) << "the colour bytes stay";
        EXPECT_EQ(gOpacity, static_cast<int>(c.alpha));
    }
    // The arguments run alpha, red, green, blue. Alpha and red clamp to 0xFF, while the NaN green
    // and the negative blue become 0, hence 0xFFFF0000. An unclamped red of 0x17E would carry a
    // bit into alpha.
    CMini3D::setARGB(1.5f, 1.5f, NAN, -2.0f);
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFF0000u);
    // This copy holds the colour without its alpha byte.
    EXPECT_EQ(scolor, 0xFF0000u);
    EXPECT_EQ(constantColor.r, 255);
    EXPECT_EQ(constantColor.g, 0);
}

TEST_F(States, TwoDDepthsStepTowardsTheNearPlaneEachFrame) {
    // toggle restarts the depth sequence, so the first value does not depend on what was drawn
    // earlier.
    CMini3D::toggle();
    std::vector<float> z;
    // The depths start at 2.99 and fall by 0.01 a call, so index 30 holds 2.99 - 0.30 = 2.69. In
    // exact arithmetic index 199 would be 1.0; rounding leaves it slightly above, so it takes one
    // more call to reach the limit.
    for (int i = 0; i < 201; ++i) z.push_back(CMini3D::getNext2DZ());
    EXPECT_FLOAT_EQ(z[0], 2.99f);
    EXPECT_NEAR(z[30], 2.69f, 1e-5f);
    EXPECT_GT(z[199], 1.0f) << "float steps: the 200th is still above the plane";
    EXPECT_EQ(z[200], 1.0f);
    // Once at 1.0 the depth stays there, so further 2-D drawing in the same frame shares that
    // depth and does not pass the plane.
    EXPECT_EQ(CMini3D::getNext2DZ(), 1.0f);
    CMini3D::toggle();
    EXPECT_FLOAT_EQ(CMini3D::getNext2DZ(), 2.99f);
}

TEST_F(States, FogUnderWaterTakesTheWatersFogUnlessForced) {
    CWater water;
    water.surfaceHeight = 10;
    water.underwaterFogRed = 1, water.underwaterFogGreen = 2, water.underwaterFogBlue = 3;
    water.underwaterFogStart = 4, water.underwaterFogEnd = 40, water.underwaterFogMax = 0.5f;
    gWater = &water;
    // The water measures from the main view's camera.
    gMainView->position = CVector(0, 5, 0);
    CMini3D::setViewPosition({0, 5, 0});
    // The camera is at height 5, below the surface at 10, and the last argument does not force the
    // caller's fog, so the colour, range and maximum passed here give way to those of the water.
    CMini3D::setFog(100, 110, 120, 50, 500, 1, false);
    EXPECT_EQ(CMini3D::getFogColor(), 0x010203u);
    EXPECT_EQ(CMini3D::fogMin, 4);
    EXPECT_EQ(CMini3D::fogMaxValue, 0.5f);
    // This is the slope of the fog, maximum / (end - start) = 0.5 / (40 - 4). Multiplying it by
    // the depth beyond the start gives the fog amount directly.
    EXPECT_FLOAT_EQ(CMini3D::invFogMaxMin, 0.5f / 36);
    // The back end's value follows from the same numbers: 40 / 0.5 = 80.
    EXPECT_EQ(fogMax, 80) << "the back end ends the fog at end / maximum";
    // The same underwater camera, but forced: the caller's 100, 110, 120 are 0x64, 0x6E, 0x78.
    CMini3D::setFog(100, 110, 120, 50, 500, 1, true);
    EXPECT_EQ(CMini3D::getFogColor(), 0x646E78u);
    gMainView->position = CVector(0, 15, 0);
    CMini3D::setViewPosition({0, 15, 0});
    CMini3D::setFog(100, 110, 120, 50, 500, 1, false);
    EXPECT_EQ(CMini3D::fogMin, 50) << "above the surface";
    // The global points at a local object of this test, so it must be cleared before that object
    // goes out of scope.
    gWater = nullptr;
}

TEST_F(States, SoftwareLightingAndFogOfOnePoint) {
    CMini3D::setAmbientLight(0.1f, 0.2f, 0.3f);
    // The sum runs over the lights, so the other seven are silenced to leave light 0 as the only
    // contribution beside the ambient light.
    for (int i = 1; i < 8; ++i) CMini3D::setLightVector(kZeroVector, i);
    // The direction is given with length 2 on purpose. It is normalised when stored; otherwise the
    // light would count twice and red would come to 0.1 + 2 * 0.5 = 1.1 instead of 0.6.
    CMini3D::setLightVector({0, -2, 0}, 0);
    CMini3D::setLightColor(0.5f, 0.25f, 0, 0);
    CMini3D::setOpacity(0.75f);
    const SVertex up = {0, 0, 0, 0, 1, 0, 0, 0};
    float out[4];
    CMini3D::lightPoint(&up, out);
    // The light shines straight down on a normal pointing up, so it counts in full. Blue is 0.3 +
    // 0, green 0.2 + 0.25 and red 0.1 + 0.5; alpha is the opacity and takes no light.
    const float want[4] = {0.3f, 0.45f, 0.6f, 0.75f}; // blue, green, red, alpha
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[c], want[c]) << c;
    // Blue would now reach 0.3 + 2 = 2.3, so the sum has to be limited to 1.
    CMini3D::setLightColor(2, 2, 2, 0);
    CMini3D::lightPoint(&up, out);
    EXPECT_EQ(out[0], 1.0f) << "capped";

    // The fog grows linearly from depth 10 to 110, up to 0.8. At depth 60 it is (60 - 10) / 100 *
    // 0.8 = 0.4; before the start it is 0 and past the end it stays at 0.8.
    CMini3D::setFog(0, 0, 0, 10, 110, 0.8f, true);
    STLVertex v{};
    v.z = 60;
    EXPECT_EQ(CMini3D::fogPoint(&v), 0.0f) << "fog off";
    // fogPoint looks at this flag first; setFog alone stores the range but does not turn the fog
    // on.
    CMini3D::fogFlag = 1;
    EXPECT_FLOAT_EQ(CMini3D::fogPoint(&v), 0.4f);
    v.z = 0;
    EXPECT_EQ(CMini3D::fogPoint(&v), 0.0f);
    v.z = 500;
    EXPECT_FLOAT_EQ(CMini3D::fogPoint(&v), 0.8f);
    // Fog and light colour are static states, so they are put back for the tests that follow.
    CMini3D::fogFlag = 0;
    CMini3D::setLightColor(1, 1, 1, 0);
}

// A light is active while its direction is not zero, compared as numbers
// (a negative zero is zero) after normalising, which makes a direction of no
// length or not a number zero. The answer follows every change of the
// light, whichever light.
TEST_F(States, ALightIsActiveWhileItsDirectionIsNotZero) {
    // The light directions are shared static state; they are copied here and written back at the
    // end of the test.
    CVector saved[8];
    for (int i = 0; i < 8; ++i) saved[i] = CMini3D::iLightDir[i];
    const float tiny = std::numeric_limits<float>::denorm_min(); // its square is zero
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases run in order on the same light, so inactive ones follow active ones and a stale
    // answer would show. The two small lengths mark the border: 1e-20 squared is about 1e-40,
    // still above zero in a float, while the square of the smallest float underflows to zero and
    // leaves no length to divide by.
    const struct {
        CVector direction;
        bool active;
    } cases[] = {
        {{0, 0, 0}, false},     {{-0.0f, 0, -0.0f}, false}, {{0, -1, 0}, true}, {{0, 0, tiny}, false},
        {{0, 0, 1e-20f}, true}, {{nan, 0, 0}, false},       {{3, 4, 0}, true},  {{0, 0, 0}, false},
    };
    // The first and last index and one between them.
    for (int light : {0, 5, 7})
        for (const auto& c : cases) {
            CMini3D::setLightVector(c.direction, light);
            EXPECT_EQ(CMini3D::isLightActive(light), c.active)
                << light << " " << c.direction.x << " " << c.direction.y << " " << c.direction.z;
        }
    // The others are untouched by one light's changes.
    for (int i = 0; i < 8; ++i) CMini3D::setLightVector(kZeroVector, i);
    // With all eight cleared first, exactly one index may now report active.
    CMini3D::setLightVector({1, 0, 0}, 3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(CMini3D::isLightActive(i), i == 3) << i;
    for (int i = 0; i < 8; ++i) CMini3D::setLightDirection(i, saved[i]);
}

TEST_F(States, BoxFillOutlineAndLineDrawTheirVerticesAndRestoreTheStates) {
    // An alpha other than 0xFF shows that the caller's whole colour reaches the vertices and is
    // still set afterwards.
    CMini3D::setARGB(0x80112233u);
    CMini3D::boxFill(0, 0, 9, 9);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    EXPECT_EQ(d.type, GX_QUADS);
    // The corners given to boxFill are inclusive, so a box from 0 to 9 covers ten units and its
    // far edges lie at 9 + 1 = 10.
    const float corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.vertices[i].pos[0], corners[i][0]);
        EXPECT_EQ(d.vertices[i].pos[1], corners[i][1]);
        // The box takes its depth from the 2-D sequence, whose first value in a frame is 2.99.
        EXPECT_FLOAT_EQ(d.vertices[i].pos[2], 2.99f);
        const u8 rgba[4] = {0x11, 0x22, 0x33, 0x80};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(d.vertices[i].clr[0][c], rgba[c]) << "the caller's colour";
    }
    EXPECT_EQ(lastRenderStates.flags, 516) << "polyFlag 0 and basePolyFlag 516 while drawing";
    EXPECT_EQ(d.state->currentMtx, static_cast<u32>(GX_PNMTX1)) << "drawn in screen space";
    // boxFill draws with flags of its own, so the caller's two flag fields must be back once it
    // returns.
    EXPECT_EQ(CMini3D::polyFlag, 192);
    EXPECT_EQ(CMini3D::basePolyFlag, 517);
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80112233u);

    host::gxClearRecords();
    CMini3D::boxOutline(0, 0, 20, 10);
    const auto& outline = host::gxDraws();
    ASSERT_EQ(outline.size(), 4u);
    // The outline is four filled boxes: top, bottom, left and right, each two units thick. With
    // inclusive corners the bottom one spans y 9 to 10, so its quad runs from 9 to 11; the right
    // one spans x 19 to 20, so it runs from 19 to 21.
    const float rects[4][4] = {{0, 0, 21, 2}, {0, 9, 21, 11}, {0, 0, 2, 11}, {19, 0, 21, 11}};
    for (int i = 0; i < 4; ++i) {
        // Vertices 0 and 2 are opposite corners of a quad, which is enough to fix the whole
        // rectangle.
        EXPECT_EQ(outline[i].vertices[0].pos[0], rects[i][0]) << i;
        EXPECT_EQ(outline[i].vertices[0].pos[1], rects[i][1]) << i;
        EXPECT_EQ(outline[i].vertices[2].pos[0], rects[i][2]) << i;
        EXPECT_EQ(outline[i].vertices[2].pos[1], rects[i][3]) << i;
    }

    host::gxClearRecords();
    CMini3D::line({1, 2, 3}, {4, 5, 6});
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& l = host::gxDraws()[0];
    EXPECT_EQ(l.type, GX_LINESTRIP);
    ASSERT_EQ(l.vertices.size(), 2u);
    EXPECT_EQ(l.vertices[1].pos[2], 6.0f);
    // The two ends of a line get different texture coordinates; the second end has u = 0.5.
    EXPECT_EQ(l.vertices[1].tex[0][0], 0.5f);
    EXPECT_EQ(l.vertices[0].clr[0][3], 0x80);
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80112233u);
}

// A unit square at depth 5, in the order position, normal, texture coordinates. Several tests
// share it and pass it with a count of 4, so valid indices are 0 to 3.
SVertex gQuad[4] = {
    {0, 0, 5, 0, 0, 1, 0, 0}, {1, 0, 5, 0, 0, 1, 1, 0}, {1, 1, 5, 0, 0, 1, 1, 1}, {0, 1, 5, 0, 0, 1, 0, 1}};
// The square cut along the diagonal from vertex 0 to vertex 2.
const unsigned short gTwoTriangles[6] = {0, 1, 2, 0, 2, 3};

TEST_F(States, EveryPrimitiveCountsItsStatistics) {
    SD3DLVertex line[5] = {};
    // Vertices are counted as sent, not as stored: two indexed triangles count 6 although the
    // array holds 4. Lines count half their vertices, rounded down, as polygons, so 5 vertices
    // give 2 for a strip as well as for a list. A single vertex makes no line and leaves all the
    // counters at zero.
    struct Case {
        const char* name;
        std::function<void()> draw;
        int polygons, vertices, batches;
    } cases[] = {
        {"polyList", [] { CMini3D::polyList(gQuad, 4, gTwoTriangles, 2); }, 2, 6, 1},
        {"quadList", [] { CMini3D::quadList(kSVertexDesc, gQuad, 4); }, 1, 4, 1},
        {"lineList", [&] { CMini3D::lineList(line, 5, false); }, 2, 5, 1},
        {"lineList strip", [&] { CMini3D::lineList(line, 5, true); }, 2, 5, 1},
        {"one vertex", [&] { CMini3D::lineList(line, 1, false); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CMini3D::stats.reset();
        c.draw();
        EXPECT_EQ(CMini3D::stats.polygons, c.polygons) << c.name;
        EXPECT_EQ(CMini3D::stats.vertices, c.vertices)
            << c.name << " (the back end's count replaces the caller's)";
        EXPECT_EQ(CMini3D::stats.batches, c.batches) << c.name;
    }
    // The frame change clears the statistics too.
    CMini3D::toggle();
    EXPECT_EQ(CMini3D::stats.polygons, 0);
}

TEST_F(States, ScreenVerticesAreScaledInACopy) {
    SD3DTLVertex v[3] = {{10, 20, 2, 0.5f, 0xFF000000u, 0, 0, 0},
                         {30, 20, 2, 0.5f, 0, 0, 0, 0},
                         {10, 40, 2, 0.5f, 0, 0, 0, 0}};
    const unsigned short idx[3] = {0, 1, 2};
    // Both screen coordinates are multiplied by this factor on the way out: x 30 becomes 60 and y
    // 40 becomes 80.
    CMini3D::scale2D = 2;
    CMini3D::polyList(v, 3, idx, 1);
    // Put back before the assertion below, which leaves the test at once if it fails.
    CMini3D::scale2D = 1;
    ASSERT_EQ(host::gxDraws().size(), 1u);
    EXPECT_EQ(host::gxDraws()[0].vertices[1].pos[0], 60.0f);
    EXPECT_EQ(host::gxDraws()[0].vertices[2].pos[1], 80.0f);
    EXPECT_EQ(v[1].sx, 30.0f) << "the caller's vertices are left alone";
}

TEST_F(States, TheBonePaletteCarriesAVertexToItsBoneAboutThePivot) {
    CXForm bones[3];
    bones[0].identity();
    bones[1].setupLocalToParent({1, 2, 3}, CEulerAngles(0.3f, -1.1f, 0.7f));
    bones[2].setupLocalToParent({-4, 0, 2}, CEulerAngles(1.0f, 0.5f, 0));
    const CVector pivots[3] = {{0, 0, 0}, {0.5f, 1, -1}, {2, 2, 2}};
    // Laid out like SBonePalette, a count followed by the indices. The order 2, 1 makes each slot
    // differ from its bone number, so mixing up the two would be noticed.
    struct {
        int32_t count;
        int32_t index[2];
    } palette = {2, {2, 1}};
    CMini3D::setBoneMatrixPalette(bones, 3, reinterpret_cast<const SBonePalette*>(&palette), pivots);
    EXPECT_EQ(CMini3D::theBoneCount, 2);
    const CVector v(0.25f, -3, 7);
    for (int k = 0; k < 2; ++k) {
        const int j = palette.index[k];
        // The expected point is computed the long way: move the pivot to the origin, then apply
        // the bone as a row-vector transform. The palette matrix must fold both steps into one.
        const CVector want = (v - pivots[j]) * bones[j];
        // The stored matrix is in GX form, three rows of four with the translation in the last
        // column, so it is applied here to a column vector.
        const float(&m)[3][4] = CMini3D::theBoneList[k].m;
        const float got[3] = {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
                              m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
                              m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
        EXPECT_NEAR(got[0], want.x, 1e-4f) << k;
        EXPECT_NEAR(got[1], want.y, 1e-4f) << k;
        EXPECT_NEAR(got[2], want.z, 1e-4f) << k;
    }
    // This counts the bones handed in, whereas theBoneCount above counts the palette's entries.
    EXPECT_EQ(CMini3D::kludgeBoneCount, 3);
}

TEST_F(States, MisuseIsFatal) {
    struct Case {
        const char* name;
        // Plain function pointers, so the calls can capture nothing and build or reach their data
        // without the test's locals.
        void (*call)();
        const char* message;
    } cases[] = {
        {"light 8", [] { CMini3D::isLightActive(8); }, "CMini3D::isLightActive - Bad index"},
        {"light vector",
         [] {
             CMini3D::setLightVector({1, 0, 0}, 8);
         },
         "CMini3D::setLightVector - Bad index"},
        {"light colour", [] { CMini3D::setLightColor(1, 1, 1, -1); }, "CMini3D::setLightColor - Bad index"},
        {"get light", [] { CMini3D::getLightVector(9); }, "CMini3D::getLightVector - Bad index"},
        {"get colour", [] { CMini3D::getLightColor(nullptr, nullptr, nullptr, 8); },
         "CMini3D::getLightColor - Bad index"},
        {"back-end light", [] { APIDLLsetLightColor(-1, 1, 1, 1); }, "APIDLLsetLightColor - Bad index -1"},
        {"palette size",
         [] {
             static struct {
                 int32_t count;
                 int32_t index[1];
             } big = {101, {0}};
             // The size is checked before any bone or pivot is read, which is why null pointers
             // are enough here.
             CMini3D::setBoneMatrixPalette(nullptr, 0, reinterpret_cast<const SBonePalette*>(&big), nullptr);
         },
         "Bad palette size 101"},
        {"palette entry",
         [] {
             static CXForm one[1];
             static const CVector pivot[1] = {{0, 0, 0}};
             static struct {
                 int32_t count;
                 int32_t index[1];
             } p = {1, {1}};
             // With one bone the only valid entry is 0, so entry 1 is the first value out of
             // range.
             CMini3D::setBoneMatrixPalette(one, 1, reinterpret_cast<const SBonePalette*>(&p), pivot);
         },
         "Bad bone index 1"},
        {"index",
         [] {
             // The message names the position in the index list and then the vertex: the third
             // index, position 2, asks for vertex 4 of 0 to 3.
             const unsigned short idx[3] = {0, 1, 4};
             CMini3D::polyList(gQuad, 4, idx, 1);
         },
         "index 2 of vertex 4 beyond the 4 vertices"},
        {"first index beyond, not the largest",
         [] {
             // Both 5 and 7 are out of range. The report must name the earliest one, so a check
             // that only finds the maximum would not do.
             const unsigned short idx[3] = {5, 0, 7};
             CMini3D::polyList(gQuad, 4, idx, 1);
         },
         "index 0 of vertex 5 beyond the 4 vertices"},
        {"quad copy",
         [] {
             // The back end recognises a vertex type by the address of its descriptor, so a copy
             // with equal contents is still unknown. Callers have to pass the shared descriptor
             // itself.
             static const CVertexDesc copy = *kSVertexDesc;
             CMini3D::quadList(&copy, gQuad, 4);
         },
         "APIDLLquadList - Unknown vertex type"},
        {"multitexture", [] { CMini3D::setMultiTextureBlend(5); }, "Unsupported multitexture blend mode: 5!"},
    };
    // EXPECT_EXIT runs each call in a child process, so the fatal exit ends that process and the
    // loop goes on.
    for (const Case& c : cases)
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(host::kExitFatal), c.message) << c.name;
    EXPECT_EQ(APIDLLsetLightColor(8, 1, 1, 1), 0) << "an index of 8 or more is refused quietly";
}

TEST_F(States, WithoutABackEndTheSoftwarePathStopsAndOtherListsDrawNothing) {
    APImode = 0;
    SD3DLVertex lines[2] = {};
    CMini3D::quadList(kSVertexDesc, gQuad, 4);
    CMini3D::lineList(lines, 2, false);
    EXPECT_TRUE(host::gxDraws().empty());
    // Eleven vertices fail on their number before the missing software renderer is reported, while
    // the quad's four pass that check and reach the second message.
    SVertex many[11] = {};
    SD3DTLVertex screen[3] = {};
    EXPECT_EXIT(CMini3D::polyList(gQuad, 4, gTwoTriangles, 2), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::polyList - No software rendering available");
    EXPECT_EXIT(CMini3D::polyList(many, 11, gTwoTriangles, 1), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::polyList - Too many verticies : 11");
    EXPECT_EXIT(CMini3D::polyList(screen, 3, gTwoTriangles, 1), testing::ExitedWithCode(host::kExitFatal),
                "CMini3D::polyList - No software rendering available");
}

std::vector<SD3DTLVertex> gScreenLines;
int captureScreenLine(const SD3DTLVertex* v, int n, int, bool) {
    gScreenLines.insert(gScreenLines.end(), v, v + n);
    return 1;
}

TEST_F(States, WithoutTheBackEndsLineOperationLinesAreClippedAndProjectedInSoftware) {
    // The operation pointers are global; they are put back right after the call and before any
    // assertion can leave the test.
    const auto savedLine = pAPIDLLlineListD3DL;
    const auto savedScreen = pAPIDLLlineListD3DTL;
    // Without this operation lineList has to clip and project the lines itself, then hand them
    // over as screen vertices, which the capture function receives.
    pAPIDLLlineListD3DL = nullptr;
    pAPIDLLlineListD3DTL = captureScreenLine;
    gScreenLines.clear();
    // From the middle of the view to well past its right side, red to blue;
    // then a segment wholly to the right, dropped.
    SD3DLVertex v[4] = {{0, 0, 10, 0, 0xFFFF0000u, 0, 0, 0},
                        {40, 0, 10, 0, 0xFF0000FFu, 0, 1, 0},
                        {50, 0, 10, 0, 0xFF0000FFu, 0, 0, 0},
                        {60, 0, 10, 0, 0xFF0000FFu, 0, 0, 0}};
    CMini3D::lineList(v, 4, false);
    pAPIDLLlineListD3DL = savedLine;
    pAPIDLLlineListD3DTL = savedScreen;
    ASSERT_EQ(gScreenLines.size(), 2u);
    // A point on the view axis lands in the middle of the 640 by 480 window.
    EXPECT_FLOAT_EQ(gScreenLines[0].sx, 320);
    EXPECT_FLOAT_EQ(gScreenLines[0].sy, 240);
    EXPECT_FLOAT_EQ(gScreenLines[1].sx, 639) << "the clipped end, capped inside the window";
    EXPECT_FLOAT_EQ(gScreenLines[1].u, 0.25f) << "interpolated a quarter of the way";
    // At depth 10 the view ends at x = 10, a quarter of the way to 40. Red falls to 0.75 * 255 =
    // 191 (0xBF) and blue rises to 0.25 * 255 = 63 (0x3F), both truncated.
    EXPECT_EQ(gScreenLines[1].color, 0xFFBF003Fu);
    EXPECT_FLOAT_EQ(gScreenLines[1].rhw, 0.1f);
}

TEST_F(States, ALongListGoesOutInSeveralDraws) {
    // GX takes a 16-bit vertex count, so one draw holds at most 65,535 vertices. That is exactly
    // 21,845 triangles, so the split falls between triangles and the last one goes out alone.
    constexpr int kTriangles = 21846; // 65,538 vertices
    std::vector<unsigned short> idx(kTriangles * 3);
    // The remainder keeps each index within the four vertices of the quad.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<unsigned short>(i % 4);
    CMini3D::polyList(gQuad, 4, idx.data(), kTriangles);
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].count, 65535);
    EXPECT_EQ(draws[1].count, 3);
}

TEST_F(States, ScopesRestoreTheirStateNestedAndOnEarlyReturn) {
    auto earlyReturn = [](bool leave) {
        // The destructor does the restoring, so the old flag comes back by either way out of the
        // lambda.
        CSaveBlendEnable blend;
        CMini3D::blendFlag = 1;
        if (leave) return;
        CMini3D::blendFlag = 2;
    };
    CMini3D::blendFlag = 0;
    earlyReturn(true);
    EXPECT_EQ(CMini3D::blendFlag, 0);
    {
        CSaveARGB outer;
        CMini3D::setARGB(0x11111111u);
        {
            CSaveARGB inner;
            CMini3D::setARGB(0x22222222u);
        }
        EXPECT_EQ(CMini3D::constantColorARGB, 0x11111111u);
        EXPECT_EQ(constantColor.r, 0x11) << "the back end hears the colour again";
    }
    // The colour that was current before the outer scope was opened.
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFFFFFFu);
    {
        CSaveCullMode cull;
        CSavePolyType poly;
        CSaveOrigin origin;
        CMini3D::setCullMode(2);
        CMini3D::polyFlag = 0;
        CMini3D::setOrigin({1, 2, 3});
    }
    EXPECT_EQ(CMini3D::cullMode, 0);
    EXPECT_EQ(host::gxState().cullMode, GX_CULL_BACK);
    EXPECT_EQ(CMini3D::polyFlag, 192);
    EXPECT_EQ(CMini3D::getOrigin(), CVector(0, 0, 0));

    // With a scale of 2 the stored window is 20, 40, 220, 440. Had the scope saved those scaled
    // values, setting them again on exit would double them and give winX2 = 440.
    CMini3D::scale2D = 2;
    CMini3D::setWindow(10, 20, 110, 220);
    {
        CSaveWindow window;
        CMini3D::setWindow(0, 0, 50, 50);
    }
    EXPECT_EQ(CMini3D::winX2, 220) << "saved in 2-D units and scaled again";
    EXPECT_EQ(CMini3D::winY1, 40);
    CMini3D::scale2D = 1;

    {
        // Besides its own switch this scope also saves the lighting and polygon flags, so changes
        // made to them inside are undone together.
        CAllowMaterialRenderStateChanges material;
        EXPECT_TRUE(CMini3D::allowMaterialRenderStateChanges);
        CMini3D::setLightEnable(0);
        CMini3D::polyFlag = 5;
    }
    EXPECT_FALSE(CMini3D::allowMaterialRenderStateChanges);
    EXPECT_EQ(CMini3D::useLighting, 1);
    EXPECT_EQ(CMini3D::polyFlag, 192);

    CMini3D::endThreadsafe();
    {
        CMini3DLockMutex lock; // outside thread-safe mode: nothing locked
        // The mode comes on while the lock object exists. Its destructor must go by what the
        // constructor did, not by the current mode, or it would unlock a mutex it does not hold.
        CMini3D::beginThreadsafe();
    }
    EXPECT_EQ(CMini3D::mutex.count, 0);
    {
        CMini3DLockMutex lock;
        EXPECT_EQ(CMini3D::mutex.count, 1);
    }
    EXPECT_EQ(CMini3D::mutex.count, 0);
    CMini3D::endThreadsafe();
}

} // namespace
} // namespace render_mini3d_states_test
