// The HUD polygon: corners by alignment, shear and bank against an independent
// computation, what makes it draw nothing, its trivial clip, the texture states
// it sets and the blend modes it leaves as they were.

#include <gtest/gtest.h>

#include "core/qestring.h"
#include "core/strlist.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "render/backend_table.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <cmath>
#include <vector>

namespace render_hudpoly_test {
namespace {

// Screen position of one corner. The tests count corners as top left, top right, bottom right,
// bottom left, so 0 and 2 are opposite.
struct Corner {
    float x, y;
};

// googletest builds a new fixture for each test, but the renderer's states are static and carry
// over, so tests that alter them have to put them back themselves.
class HUDPoly : public testing::Test {
public:
    void SetUp() override {
        bindRendererWithStockTextures(disc);
        // Cleared after binding, so that anything recorded while the renderer is set up is not
        // counted against the test.
        host::gxClearRecords();
    }
    testsupport::TestDisc disc;
    // The four corners as the immediate layer received them.
    static std::vector<Corner> drawnCorners(const host::GXDraw& d) {
        std::vector<Corner> c;
        for (const host::GXVertex& v : d.vertices) c.push_back({v.pos[0], v.pos[1]});
        return c;
    }
};

TEST_F(HUDPoly, CornersByAlignmentAndShear) {
    // Horizontal 1, 2 and 3 put x at the left edge, the right edge and the middle; vertical does
    // the same with top, bottom and middle. With x 100 and width 50, alignment 2 starts at 100 -
    // 50 = 50 and alignment 3 at 100 - 25 = 75. With y 40 and height 20 the tops are 20 and 30.
    struct Case {
        int horizontal, vertical;
        float shearX, shearY;
        float left, top; // where the unsheared rectangle starts
    } cases[] = {
        {1, 1, 0, 0, 100, 40}, {2, 1, 0, 0, 50, 40},  {3, 1, 0, 0, 75, 40},
        {1, 2, 0, 0, 100, 20}, {1, 3, 0, 0, 100, 30}, {3, 3, 4, -3, 75, 30},
    };
    for (const Case& c : cases) {
        CHUDPoly p;
        p.x = 100, p.y = 40, p.width = 50, p.height = 20;
        p.horizontalAlignment = c.horizontal, p.verticalAlignment = c.vertical;
        p.shearX = c.shearX, p.shearY = c.shearY;
        p.leftU = 0.25f, p.topV = 0.5f, p.rightU = 0.75f, p.bottomV = 1.0f;
        p.depth = 4.0f;
        p.perCornerColours = true;
        // Four different colours, so that a swapped corner shows up.
        const uint32_t colours[4] = {0x11000001u, 0x22000002u, 0x33000003u, 0x44000004u};
        std::copy(std::begin(colours), std::end(colours), p.cornerColours);
        const SD3DTLVertex* v = p.generateVertexList();
        const float l = c.left, t = c.top, r = l + 50, b = t + 20;
        // shearY moves the two right corners vertically and shearX the two bottom corners
        // horizontally, so the bottom right gets both. In the last row, with shear 4 and -3, the
        // corners are (75, 30), (125, 27), (129, 47) and (79, 50).
        const float want[4][4] = {{l, t, 0.25f, 0.5f},
                                  {r, t + c.shearY, 0.75f, 0.5f},
                                  {r + c.shearX, b + c.shearY, 0.75f, 1.0f},
                                  {l + c.shearX, b, 0.25f, 1.0f}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message()
                         << "alignment " << c.horizontal << "/" << c.vertical << " corner " << i);
            EXPECT_FLOAT_EQ(v[i].sx, want[i][0]);
            EXPECT_FLOAT_EQ(v[i].sy, want[i][1]);
            EXPECT_EQ(v[i].u, want[i][2]);
            EXPECT_EQ(v[i].v, want[i][3]);
            EXPECT_EQ(v[i].sz, 4.0f);
            // The reciprocal of the depth, 1 / 4.
            EXPECT_EQ(v[i].rhw, 0.25f);
            EXPECT_EQ(v[i].color, colours[i]);
            EXPECT_EQ(v[i].specular, 0u);
        }
    }
    // perCornerColours keeps its default here, and colour has to reach all four vertices.
    CHUDPoly single;
    single.width = single.height = 1;
    single.colour = 0x80FF0000u;
    const SD3DTLVertex* v = single.generateVertexList();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].color, 0x80FF0000u) << "one colour for every corner";
}

TEST_F(HUDPoly, BankAboutEachCentre) {
    // A quarter turn about the middle of a 10 x 20 rectangle at the origin.
    CHUDPoly p;
    // A fresh polygon turns about its middle, here (5, 10), without a call to SetBankCenter. The
    // top left corner lies (-5, -10) from it; a quarter turn sends (dx, dy) to (-dy, dx), which is
    // (10, -5), giving (15, 5).
    p.width = 10, p.height = 20, p.bank = 1.5707963f;
    const SD3DTLVertex* v = p.generateVertexList();
    const Corner quarter[4] = {{15, 5}, {15, 15}, {-5, 15}, {-5, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].sx, quarter[i].x, 1e-4f) << i;
        EXPECT_NEAR(v[i].sy, quarter[i].y, 1e-4f) << i;
    }
    // The other centres: the explicit one, then the anchor of a centred or
    // right-aligned rectangle.
    struct Case {
        // middle is false in all four rows, since that centre is covered above. Without an
        // explicit centre the expected one is (x, y) itself, (50, 60), whichever edge or middle
        // the alignment puts there.
        bool middle, useCentre;
        int horizontal, vertical;
        float cx, cy;
    } cases[] = {
        {false, true, 1, 1, 7, -3},
        {false, false, 3, 2, 50, 60},
        {false, false, 2, 3, 50, 60},
        {false, false, 1, 1, 50, 60},
    };
    for (const Case& c : cases) {
        CHUDPoly q;
        q.x = 50, q.y = 60, q.width = 30, q.height = 12, q.bank = 0.4f;
        q.SetBankCenter(c.middle);
        q.useCentre = c.useCentre, q.centreX = 7, q.centreY = -3;
        q.horizontalAlignment = c.horizontal, q.verticalAlignment = c.vertical;
        // The same polygon without bank supplies the corners to rotate, so the expected values
        // rest on the alignment but not on the rotation under test.
        CHUDPoly flat = q;
        flat.bank = 0;
        std::vector<Corner> unrotated;
        const SD3DTLVertex* f = flat.generateVertexList();
        // Copied out before the next generateVertexList call, so the comparison does not depend on
        // whether the two polygons share a vertex buffer.
        for (int i = 0; i < 4; ++i) unrotated.push_back({f[i].sx, f[i].sy});
        const SD3DTLVertex* r = q.generateVertexList();
        const double cs = std::cos(0.4), sn = std::sin(0.4);
        for (int i = 0; i < 4; ++i) {
            const double dx = unrotated[i].x - c.cx, dy = unrotated[i].y - c.cy;
            EXPECT_NEAR(r[i].sx, c.cx + dx * cs - dy * sn, 1e-3) << c.horizontal << " " << i;
            EXPECT_NEAR(r[i].sy, c.cy + dx * sn + dy * cs, 1e-3) << c.vertical << " " << i;
        }
    }
}

TEST_F(HUDPoly, InvisiblePolygonsChangeNothing) {
    CHUDPoly empty;
    empty.width = 0, empty.height = 10;
    CHUDPoly clear;
    clear.width = clear.height = 10;
    // colour is opaque but not used while perCornerColours is set: four corners of zero alpha have
    // to be enough to skip the draw.
    clear.perCornerColours = true;
    for (uint32_t& c : clear.cornerColours) c = 0x00FFFFFFu;
    clear.colour = 0xFFFFFFFFu;
    CHUDPoly transparent;
    transparent.width = transparent.height = 10;
    transparent.colour = 0x00FFFFFFu;
    CHUDPoly left; // wholly left of the window
    left.x = -40, left.y = 10, left.width = 30, left.height = 30;
    CHUDPoly below;
    below.x = 10, below.y = 10000, below.width = below.height = 30;
    for (CHUDPoly* p : {&empty, &clear, &transparent, &left, &below}) {
        const int alphaRef = CMini3D::alphaRef;
        // 77 is a marker that shows whether draw touched the alpha reference. It is set ahead of
        // the clear, so whatever the setter sends stays out of the log being checked.
        CMini3D::setAlphaRef(77);
        host::gxClearRecords();
        p->draw(ePolyBlendAlpha, eClampNone);
        EXPECT_TRUE(host::gxDraws().empty());
        EXPECT_TRUE(host::gxLog().empty()) << "not one state sent";
        EXPECT_EQ(CMini3D::alphaRef, 77);
        CMini3D::setAlphaRef(alphaRef);
    }
}

TEST_F(HUDPoly, OverlappingTheWindowByAPixelIsDrawnWhole) {
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    CHUDPoly p;
    // The right edge falls at x1 - 29 + 30 = x1 + 1, one pixel inside the window. The clip is all
    // or nothing, so the corners go out unchanged.
    p.x = x1 - 29, p.y = 100, p.width = 30, p.height = 30;
    p.draw(ePolyBlendOpaque, eClampNone);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    EXPECT_EQ(d.type, GX_QUADS);
    ASSERT_EQ(d.count, 4);
    const std::vector<Corner> c = drawnCorners(d);
    EXPECT_EQ(c[0].x, x1 - 29) << "not cut at the window's edge";
    EXPECT_EQ(c[2].x, x1 + 1);
}

TEST_F(HUDPoly, BankedPolygonsDrawAsTriangles) {
    CHUDPoly p;
    p.x = 100, p.y = 100, p.width = 40, p.height = 20, p.bank = 0.3f;
    p.draw(ePolyBlendOpaque, eClampNone);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    // A banked rectangle goes out as two triangles of three vertices, where the upright one above
    // is a single quad of four.
    EXPECT_EQ(host::gxDraws()[0].type, GX_TRIANGLES);
    EXPECT_EQ(host::gxDraws()[0].count, 6);
}

TEST_F(HUDPoly, BlendModesAreSetForTheDrawAndPutBack) {
    // Mode 0 turns blending off, mode 2 adds and mode 3 subtracts. Mode 4 weights the source by
    // zero and the screen by the source colour, which multiplies the two.
    struct Case {
        int mode;
        GXBlendMode gxMode;
        GXBlendFactor source, destination;
    } cases[] = {
        {0, GX_BM_NONE, GX_BL_ZERO, GX_BL_ZERO},    {1, GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA},
        {2, GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE},     {3, GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE},
        {4, GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Something else in force before the call.
        CMini3D::blendFlag = 1;
        // The values in force differ from each other, so one put back in the wrong place is
        // noticed.
        CMini3D::setSrcBlend(2);
        CMini3D::setDestBlend(3);
        CMini3D::setMultiTextureBlend(4);
        host::gxClearRecords();
        CHUDPoly p;
        p.x = 10, p.y = 10, p.width = p.height = 20;
        // Differs from the 4 in force, so the check on mtb fails if the draw leaves its own value
        // behind.
        p.multiTextureBlend = 3;
        p.draw(static_cast<EPolyBlend>(c.mode), eClampNone);
        ASSERT_EQ(host::gxDraws().size(), 1u);
        // The state recorded with the draw shows what was in force at that moment; the CMini3D
        // members show what is left afterwards.
        const host::GXState& s = *host::gxDraws()[0].state;
        EXPECT_EQ(s.blendMode, c.gxMode);
        // With blending off the factors have no effect, so they are not compared.
        if (c.gxMode != GX_BM_NONE) {
            EXPECT_EQ(s.blendSrc, c.source);
            EXPECT_EQ(s.blendDst, c.destination);
        }
        EXPECT_EQ(CMini3D::blendFlag, 1);
        EXPECT_EQ(CMini3D::srcBlend, 2);
        EXPECT_EQ(CMini3D::destBlendFlag, 3);
        EXPECT_EQ(CMini3D::mtb, 4);
    }
    host::gxClearRecords();
    CHUDPoly p;
    p.width = p.height = 20;
    p.draw(static_cast<EPolyBlend>(5), eClampNone);
    EXPECT_TRUE(host::gxDraws().empty()) << "an unknown mode draws nothing";
    // The states forced in the loop are static and outlive the fixture, so the test does not end
    // with them in place.
    CMini3D::setValidStates();
}

TEST_F(HUDPoly, InvalidAlignmentIsFatal) {
    CHUDPoly p;
    p.width = p.height = 5;
    // The alignment table uses 1 to 3, and 4 is the first value past it. EXPECT_EXIT runs the draw
    // in a child process, so the fatal exit does not end the test run.
    p.verticalAlignment = 4;
    EXPECT_EXIT(p.draw(ePolyBlendAlpha, eClampNone), testing::ExitedWithCode(host::kExitFatal),
                "Invalid alignment in your CHUDPoly");
}

class HUDPolyTextures : public HUDPoly {
public:
    void SetUp() override {
        const std::vector<uint32_t> pixels(16, 0xFF808080u);
        disc.write("art/tested.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, pixels, 1));
        disc.write("art/blended.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, pixels, 8));
        // Runs after the files are written, so they are on the disc when the renderer is bound to
        // it.
        HUDPoly::SetUp();
        tested.setName("tested.tga");
        blended.setName("blended.tga");
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on
        // both textures being cached.
        ASSERT_TRUE(CMini3D::cacheTexture(&tested, error, warnings)) << error.c_str();
        ASSERT_TRUE(CMini3D::cacheTexture(&blended, error, warnings)) << error.c_str();
        host::gxClearRecords();
    }
    textureStruct tested, blended;
    DynamicString error;
    CStrList warnings;
};

TEST_F(HUDPolyTextures, AlphaReferenceForAlphaTestedTexturesOnly) {
    // The reference is 248 scaled by the opacity, so half opacity gives 248 * 0.5 = 124. It is 0
    // when the polygon asks for no test, for the blended texture, and without a texture.
    struct Case {
        textureStruct* texture;
        bool alphaTest;
        float opacity;
        int alphaRef;
    } cases[] = {
        {&tested, true, 1.0f, 248}, {&tested, true, 0.5f, 124}, {&tested, false, 1.0f, 0},
        {&blended, true, 1.0f, 0},  {nullptr, true, 1.0f, 0},
    };
    for (const Case& c : cases) {
        // 99 is in none of the rows, so the draw has to set the reference itself, even to 0.
        // Unlike the blend modes, it stays set after the draw.
        CMini3D::setAlphaRef(99);
        CMini3D::setOpacity(c.opacity);
        CHUDPoly p;
        p.x = p.y = 10, p.width = p.height = 20;
        p.texture = c.texture;
        p.alphaTest = c.alphaTest;
        p.draw(ePolyBlendAlpha, eClampUV);
        EXPECT_EQ(CMini3D::alphaRef, c.alphaRef) << (c.texture ? c.texture->name : "white");
    }
    CMini3D::setOpacity(1.0f);
}

TEST_F(HUDPolyTextures, SamplesItsTextureOrTheStockWhite) {
    CHUDPoly p;
    p.x = p.y = 10, p.width = p.height = 20;
    p.texture = &tested;
    p.draw(ePolyBlendAlpha, eClampNone);
    EXPECT_EQ(CMini3D::currentSlot[0], tested.slotIndex);
    p.texture = nullptr;
    p.draw(ePolyBlendAlpha, eClampNone);
    textureStruct white;
    CMini3D::getWhiteTexture(&white);
    // Cached here to learn its slot; the draw above had to select the white texture by itself.
    CMini3D::cacheTextureUngracefully(&white);
    EXPECT_EQ(CMini3D::currentSlot[0], white.slotIndex);
    ASSERT_EQ(host::gxDraws().size(), 2u);
    EXPECT_NE(host::gxDraws()[0].state->texMap[0].obj.image, host::gxDraws()[1].state->texMap[0].obj.image);
}

} // namespace
} // namespace render_hudpoly_test
