// Debug primitives in the display list: the bytes each kind queues, the
// placement 3-D kinds push and pop, the kinds that queue nothing, and what
// the callbacks draw (gauges, 3-D texts, simple meshes, cylinders).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/backend_table.h"
#include "render/display_list.h"
#include "render/editor_tools.h"
#include "render/font.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/heap_support.h"
#include "tests/support/render_support.h"

namespace render_display_list_prim_test {
namespace {

// A record of T with its kind set and its defaults where it has them.
template <class T>
T made() {
    // The zero fill has to come before setDefaults(), which would otherwise be wiped, and the kind
    // is written last so neither step can change it. Members that setDefaults() leaves alone stay
    // zero. The mesh tests rely on this when they read unused polygon words as 0.
    T r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    // The requires test is settled at compile time for each T, so a record type without
    // setDefaults() still compiles and is simply left zeroed.
    if constexpr (requires { r.setDefaults(); }) r.setDefaults();
    r.kind = T::kKind;
    return r;
}

// A text is counted up to its terminator and not at its full capacity. "Hello" takes 6 bytes with
// its end, so 30 bytes mean 24 ahead of the 2-D text, and 46 mean 40 ahead of the 3-D one.
TEST(DisplayListPrims, EachKindQueuesItsBytes) {
    CDisplayList list;
    auto text2D = made<CDisplayListPrim_Text2D>();
    std::strcpy(text2D.text, "Hello");
    auto text3D = made<CDisplayListPrim_Text3DPos>();
    std::strcpy(text3D.text, "Hello");
    const auto x2D = made<CDisplayListPrim_X2D>();
    const auto x3D = made<CDisplayListPrim_X3DPos>();
    const auto outline = made<CDisplayListPrim_BoxOutline2D>();
    const auto gauge = made<CDisplayListPrim_Gauge2D>();
    const auto axis = made<CDisplayListPrim_Axis>();
    const auto coloured = made<CDisplayListPrim_ColoredAxis>();
    const auto sphere = made<CDisplayListPrim_Sphere>();
    const auto solid = made<CDisplayListPrim_BoxSolid3D>();
    const auto cross = made<CDisplayListPrim_Cross3D>();
    const auto line = made<CDisplayListPrim_Line3D>();
    const auto circle = made<CDisplayListPrim_Circle3D>();
    const auto corners = made<CDisplayListPrim_BoxCorners>();
    const auto cylinder = made<CDisplayListPrim_Cylinder>();
    const auto cone = made<CDisplayListPrim_Cone>();
    const auto mesh = made<CDisplayListPrim_SimpleMesh>();
    const struct {
        const CDisplayListPrim* prim;
        int bytes;
        bool is2D;
    } kinds[] = {
        {&x2D, 20, true},     {&x3D, 24, true},      {&text2D, 30, true},    {&text3D, 46, true},
        {&outline, 24, true}, {&gauge, 48, true},    {&axis, 64, false},     {&coloured, 60, false},
        {&sphere, 36, false}, {&solid, 88, false},   {&cross, 28, false},    {&line, 36, false},
        {&circle, 44, false}, {&corners, 84, false}, {&cylinder, 52, false}, {&cone, 56, false},
        {&mesh, 2828, false},
    };
    // The reset at the top of each pass makes the queued primitive the first of its family, which
    // is why the checks below can look at index 0.
    for (const auto& k : kinds) {
        list.reset();
        EXPECT_EQ(displayListPrimBytes(*k.prim), k.bytes) << "kind " << k.prim->getKind();
        // The growth is measured from here and compared with the padded size: 30 bytes take 32 of
        // the arena, 46 take 48, and the mesh's 2828 take 2832.
        const int used = list.userDataUsed;
        ASSERT_NE(list.addPrim(*k.prim), nullptr) << "kind " << k.prim->getKind();
        // The arena grows by the bytes, padded to 8.
        EXPECT_EQ(list.userDataUsed - used, (k.bytes + 7) / 8 * 8) << "kind " << k.prim->getKind();
        // The 2-D and 3-D families go into separate node arrays, so the copy is looked up by
        // family. The two count checks then show that the other array stayed empty.
        const void* copy = k.is2D ? list.nodes2D[0].userData : list.nodes[0].userData;
        EXPECT_EQ(std::memcmp(copy, k.prim, static_cast<size_t>(k.bytes)), 0) << "kind " << k.prim->getKind();
        EXPECT_EQ(list.node2DCount, k.is2D ? 1 : 0);
        EXPECT_EQ(list.nodeCount, k.is2D ? 0 : 1);
    }
    // A text that fills its record is cut before the last byte, which ends it.
    std::memset(text2D.text, 'a', sizeof text2D.text);
    // The fill leaves no terminator anywhere in the text. With 24 bytes ahead of it, the 256-byte
    // limit leaves 232 for the text: 231 letters and the closing zero written into the queued
    // copy.
    list.reset();
    EXPECT_EQ(displayListPrimBytes(text2D), 256);
    ASSERT_NE(list.addPrim(text2D), nullptr);
    EXPECT_EQ(std::strlen(static_cast<const CDisplayListPrim_Text2D*>(list.nodes2D[0].userData)->text), 231u);
    // Kinds outside 0 .. 16 queue nothing.
    for (int kind : {17, -1, 1000}) {
        // The record is a valid sphere apart from its kind, so the kind alone must cause the
        // refusal.
        auto stray = made<CDisplayListPrim_Sphere>();
        stray.kind = kind;
        list.reset();
        EXPECT_EQ(list.addPrim(stray), nullptr) << kind;
        // The sum is zero only if the refused primitive took neither a node nor arena bytes, so a
        // refusal must come before anything is claimed.
        EXPECT_EQ(list.nodeCount + list.node2DCount + list.userDataUsed, 0) << kind;
    }
    // Each family refuses the other's kinds.
    EXPECT_EQ(
        list.addPrim2D(*static_cast<const CDisplayListPrim2D*>(static_cast<const CDisplayListPrim*>(&line))),
        nullptr);
    EXPECT_EQ(
        list.addPrim3D(*static_cast<const CDisplayListPrim3D*>(static_cast<const CDisplayListPrim*>(&gauge))),
        nullptr);
}

TEST(DisplayListPrims, ThreeDKindsArePlacedFlaggedAndLeaveTheInstanceDepth) {
    // Placements add up: the caller's shift of 100 along x and the sphere's centre at x = 5 give
    // 105. The line has no placement of its own, so its node stays at the caller's (100, 0, 0)
    // whatever its end points are.
    CDisplayList list;
    auto sphere = made<CDisplayListPrim_Sphere>();
    sphere.centre = CVector(5, 0, 0);
    sphere.radius = 2.0f;
    auto solid = made<CDisplayListPrim_BoxSolid3D>();
    solid.pos = CVector(0, 3, 0);
    solid.minCorner = CVector(-1, -1, -1);
    solid.maxCorner = CVector(1, 1, 1);
    auto axis = made<CDisplayListPrim_Axis>();
    axis.pos = CVector(0, 0, 7);
    axis.size = 1;
    auto line = made<CDisplayListPrim_Line3D>();
    line.end = CVector(1, 1, 1);
    // Under one instance of the caller's: the depth is 1 before and after.
    list.translate(CVector(100, 0, 0));
    const struct {
        const CDisplayListPrim3D* prim;
        CVector position; // the node's instance position
        int flags;
    } cases[] = {
        {&sphere, CVector(105, 0, 0), 0x942},
        {&solid, CVector(100, 3, 0), 0x942},
        {&axis, CVector(100, 0, 7), 0x942},
        {&line, CVector(100, 0, 0), 0x942},
    };
    // The list is not reset between passes, so the nodes pile up in table order. The half-size
    // check further down reads nodes[0] and needs the sphere to remain the first case.
    for (const auto& c : cases) {
        CDisplayListNode* node = list.addPrim3D(*c.prim);
        ASSERT_NE(node, nullptr) << c.prim->getKind();
        EXPECT_EQ(node->position, c.position) << c.prim->getKind();
        EXPECT_EQ(node->flags, c.flags) << c.prim->getKind();
        EXPECT_EQ(list.instanceDepth, 1) << c.prim->getKind();
    }
    // Lit spheres and solid boxes lose the unlit bit.
    sphere.unlit = 0;
    // Clearing unlit takes 0x40 out of the flags: 0x942 becomes 0x902, and the other bits stay as
    // they were.
    solid.unlit = 0;
    EXPECT_EQ(list.addPrim3D(sphere)->flags, 0x902);
    EXPECT_EQ(list.addPrim3D(solid)->flags, 0x902);
    EXPECT_EQ(list.nodes[0].halfSize, CVector(2, 2, 2)) << "the sphere's box is its radius around the centre";
    // Rejected or not, the depth comes back.
    list.nodeCount = CDisplayList::kMaxNodes;
    // The list now counts as full, so the sphere gets no node. Its placement must still be undone
    // on this path, or whatever is queued next would inherit the sphere's offset.
    EXPECT_EQ(list.addPrim3D(sphere), nullptr);
    EXPECT_EQ(list.instanceDepth, 1);
    // This balances the translate() made before the table, which the primitives themselves must
    // leave in place.
    list.popInstance();
}

TEST(DisplayListPrims, SimpleMeshesWhoseListRunsOutsideTheRecordQueueNothing) {
    CDisplayList list;
    using Mesh = CDisplayListPrim_SimpleMesh;
    // The polygon list is a run of words: each polygon gives its corner count and then that many
    // vertex indices. This base case is one polygon, count 4 and corners 0 to 3; the words after
    // it are zero from made().
    auto quad = [] {
        Mesh m = made<Mesh>();
        m.vertexCount = 4;
        m.polyCount = 1;
        const int32_t words[5] = {4, 0, 1, 2, 3};
        std::memcpy(m.polyList, words, sizeof words);
        return m;
    };
    struct Case {
        const char* what;
        Mesh mesh;
        bool queued;
    };
    std::vector<Case> cases;
    cases.push_back({"a quad", quad(), true});
    // Each case stores its own copy of the mesh, so m can be altered and reused. Changes carry
    // over until the next m = quad(), which is why some cases first put a word back.
    Mesh m = quad();
    m.vertexCount = 100;
    cases.push_back({"100 vertices", m, true});
    m.vertexCount = 101;
    cases.push_back({"101 vertices", m, false});
    m.vertexCount = -1;
    cases.push_back({"a negative count", m, false});
    m = quad();
    // Word 4 is the quad's last corner. With 4 vertices the valid indices are 0 to 3, so 4 is the
    // first one out of range.
    m.polyList[4] = 4;
    cases.push_back({"an index at the vertex count", m, false});
    m.polyList[4] = 3;
    m.polyList[0] = 395; // 395 corners from word 1: words 1 .. 395 fit
    cases.push_back({"395 corners within the list", m, true});
    m = quad();
    m.vertexCount = 4;
    m.polyList[0] = 399; // ends at the last word
    // The list has 400 words, numbered 0 to 399. A count in word 0 followed by 399 corners fills
    // it exactly, and i % 4 keeps each corner below the vertex count. One corner more would need
    // word 400.
    for (int i = 1; i < 400; ++i) m.polyList[i] = i % 4;
    cases.push_back({"399 corners to the last word", m, true});
    m.polyList[0] = 400;
    cases.push_back({"400 corners past the list", m, false});
    m = quad();
    m.polyCount = 2; // the second polygon's count is word 5 (0 corners)
    cases.push_back({"an empty polygon", m, true});
    // Even an empty polygon uses one word for its count, so 401 polygons cannot fit in 400 words,
    // whatever the words hold.
    m.polyCount = 401;
    cases.push_back({"more polygons than words", m, false});
    m.polyCount = -1;
    cases.push_back({"a negative polygon count", m, false});
    for (const Case& c : cases) {
        list.reset();
        EXPECT_EQ(list.addPrim(c.mesh) != nullptr, c.queued) << c.what;
    }
}

// --- drawing --------------------------------------------------------------------------------

struct SDrawn {
    std::string what; // "quad" (a screen box), "poly" (a lit list), "line"
    std::vector<SD3DTLVertex> tl;
    int vertices = 0, polys = 0;
    std::vector<unsigned short> indices;
};
// The replacement back-end calls are lambdas without captures and cannot reach the fixture, so
// they record through this pointer. It is valid only between SetUp and TearDown.
std::vector<SDrawn>* gDrawn = nullptr;

class PrimDrawing : public testing::Test {
protected:
    void SetUp() override {
        // The stock materials the solid primitives select, and a font.
        writeStockMaterials(disc);
        testsupport::writeLetterFont(disc, "letters");
        bindRendererWithStockTextures(disc);
        CMaterialCache::init();
        bindRendererForScreenDrawing();
        // The entries are saved after both binds and before the hooks go in, so TearDown puts back
        // what the binds left in the table.
        saved.quad = pAPIDLLquadList;
        saved.poly = pAPIDLLpolyListV;
        saved.line = pAPIDLLlineListD3DL;
        gDrawn = &drawn;
        pAPIDLLquadList = [](const CVertexDesc*, const void* v, int n, int) {
            // The vertices are copied, because the caller's buffer need not outlive the call. They
            // are read as screen vertices whatever the descriptor says, so only drawings of that
            // layout may come through this hook.
            const auto* tl = static_cast<const SD3DTLVertex*>(v);
            gDrawn->push_back({"quad", {tl, tl + n}, n, 0, {}});
            return 1;
        };
        pAPIDLLpolyListV = [](const SVertex*, int n, const unsigned short* idx, int polys, int) {
            // The back end receives triangles, so the index list is three times the polygon count.
            gDrawn->push_back({"poly", {}, n, polys, {idx, idx + 3 * polys}});
            return 1;
        };
        pAPIDLLlineListD3DL = [](const SD3DLVertex*, int n, int, bool) {
            gDrawn->push_back({"line", {}, n, 0, {}});
            return 1;
        };
        // The camera sits at the origin and looks along +z, so the tests put shapes at z = 10 or
        // 20 to have them in view.
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f, eZoomFit4x3);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(kZeroEulerAngles);
    }
    void TearDown() override {
        CMaterialCache::kill();
        pAPIDLLquadList = saved.quad;
        pAPIDLLpolyListV = saved.poly;
        pAPIDLLlineListD3DL = saved.line;
        gDrawn = nullptr;
    }
    // Queues the primitive in a list of its own and draws its nodes, each
    // under its own placement, then its 2-D drawings.
    void drawPrim(const CDisplayListPrim& prim) {
        // The list lives only for this call, and its nodes and their data go with it; what remains
        // for the tests is the record in drawn. The helper returns void because a gtest ASSERT
        // needs that, and a failed one leaves only this helper, not the test.
        CDisplayList list;
        ASSERT_NE(list.addPrim(prim), nullptr) << "kind " << prim.getKind();
        drawn.clear();
        SDisplayListCallbackInfo info;
        info.displayList = &list;
        for (int i = 0; i < list.nodeCount; ++i) {
            info.node = &list.nodes[i];
            // The callback draws relative to the current instance, so the node's placement is
            // pushed before it and popped after it. Without the pop, the next node would be drawn
            // under this one's placement too.
            CMini3D::instance(list.nodes[i].rotation, list.nodes[i].position);
            list.nodes[i].callback(&info);
            CMini3D::instanceRestore();
        }
        SDisplayListCallbackInfo2D info2D{nullptr, &list, nullptr};
        for (int i = 0; i < list.node2DCount; ++i) {
            info2D.node = &list.nodes2D[i];
            list.nodes2D[i].callback(&info2D);
        }
    }

    testsupport::TestDisc disc;
    std::vector<SDrawn> drawn;
    struct {
        decltype(pAPIDLLquadList) quad;
        decltype(pAPIDLLpolyListV) poly;
        decltype(pAPIDLLlineListD3DL) line;
    } saved{};
};

TEST_F(PrimDrawing, EachKindDrawsItsShapeAndPutsTheColourAndPolyFlagBack) {
    auto sphere = made<CDisplayListPrim_Sphere>();
    sphere.centre = CVector(0, 0, 20);
    auto solid = made<CDisplayListPrim_BoxSolid3D>();
    solid.pos = CVector(0, 0, 20);
    solid.maxCorner = CVector(1, 1, 1);
    auto cross = made<CDisplayListPrim_Cross3D>();
    cross.centre = CVector(0, 0, 20);
    cross.size = 1;
    auto line = made<CDisplayListPrim_Line3D>();
    line.start = CVector(0, 0, 20);
    line.end = CVector(1, 0, 20);
    auto circle = made<CDisplayListPrim_Circle3D>();
    circle.centre = CVector(0, 0, 20);
    circle.axis = CVector(0, 0, 1);
    circle.radius = 1;
    circle.step = 1000; // one line an arc
    auto corners = made<CDisplayListPrim_BoxCorners>();
    corners.pos = CVector(0, 0, 20);
    corners.orient.identity();
    corners.maxCorner = CVector(1, 1, 1);
    auto cone = made<CDisplayListPrim_Cone>();
    cone.start = CVector(0, 0, 20);
    cone.end = CVector(0, 1, 20);
    cone.startRadius = 1;
    auto axis = made<CDisplayListPrim_Axis>();
    axis.orient.identity();
    auto outline = made<CDisplayListPrim_BoxOutline2D>();
    outline.right = outline.bottom = 10;
    const auto x2D = made<CDisplayListPrim_X2D>();
    // The counts follow from the shapes: three lines for the cross, one line for each of the
    // circle's four arcs, and three lines at each of a box's eight corners, 24 in all. The 2-D X
    // and the axis reach none of the three hooked calls.
    const struct {
        const CDisplayListPrim* prim;
        const char* what; // the back end's calls, in order
        int calls;
    } cases[] = {
        {&x2D, "", 0},          {&outline, "quad", 4}, {&axis, "", 0},     {&sphere, "poly", 1},
        {&solid, "poly", 1},    {&cross, "line", 3},   {&line, "line", 1}, {&circle, "line", 4},
        {&corners, "line", 24}, {&cone, "poly", 1},
    };
    for (const auto& c : cases) {
        // The colour and flag are set anew for each kind, so a callback that leaves its own values
        // behind is caught and cannot affect the next case.
        CMini3D::setARGB(0xFF123456u);
        CMini3D::polyFlag = 7;
        drawPrim(*c.prim);
        EXPECT_EQ(static_cast<int>(drawn.size()), c.calls) << "kind " << c.prim->getKind();
        for (const SDrawn& d : drawn) EXPECT_EQ(d.what, c.what) << "kind " << c.prim->getKind();
        EXPECT_EQ(CMini3D::constantColorARGB, 0xFF123456u) << "kind " << c.prim->getKind();
        EXPECT_EQ(CMini3D::polyFlag, 7) << "kind " << c.prim->getKind();
    }
    // This state is static and outlives the fixture, so it is set again for the tests that follow.
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::polyFlag = 192;
}

TEST_F(PrimDrawing, AMeshWhoseBuffersCannotBeHadIsFatal) {
    CDisplayList list;
    auto mesh = made<CDisplayListPrim_SimpleMesh>();
    mesh.vertexCount = 3;
    mesh.polyCount = 1;
    const int32_t words[] = {3, 0, 1, 2};
    std::memcpy(mesh.polyList, words, sizeof words);
    // The mesh is queued while memory is still available, so the failure can only come from the
    // callback. EXPECT_EXIT runs its block in a child process, and the exhausted heap does not
    // reach later tests.
    ASSERT_NE(list.addPrim(mesh), nullptr);
    SDisplayListCallbackInfo info;
    info.node = &list.nodes[0];
    info.displayList = &list;
    EXPECT_EXIT(
        {
            testsupport::exhaustMem1Heap();
            list.nodes[0].callback(&info);
        },
        testing::ExitedWithCode(host::kExitFatal), "CDisplayListPrim_SimpleMesh_callback - Out of memory");
}

TEST_F(PrimDrawing, GaugesFillTheirBarByTheValue) {
    // Outline 10,20 .. 109,29: the inside is 11 .. 108 (98 pixels) by 21 .. 28 (8).
    const struct {
        float value;
        bool vertical;
        float minimum, maximum;
        int barEnd; // the bar's far edge (exclusive), 0 for no bar
    } cases[] = {
        {-0.5f, false, 0, 1, 0},   {0.0f, false, 0, 1, 0},  {0.005f, false, 0, 1, 0},
        {0.006f, false, 0, 1, 12}, {0.5f, false, 0, 1, 60}, {1.0f, false, 0, 1, 109},
        {7.0f, false, 0, 1, 109},  {0.5f, true, 0, 1, 25},  {15.0f, false, 10, 20, 60},
        {0.5f, false, 1, 1, 0},
    };
    // The bar's length is the value's share of the range times the inside, rounded to the nearest
    // pixel: 0.005 of 98 is 0.49 and gives none, 0.006 is 0.588 and gives one, ending at 12. Half
    // gives 49, ending at 60. Values beyond the range are clamped, and an empty range draws no
    // bar.
    for (const auto& c : cases) {
        auto gauge = made<CDisplayListPrim_Gauge2D>();
        gauge.left = 10, gauge.top = 20, gauge.right = 109, gauge.bottom = 29;
        gauge.value = c.value;
        gauge.vertical = c.vertical;
        gauge.minimum = c.minimum, gauge.maximum = c.maximum;
        drawPrim(gauge);
        // Four outline bars in the frame colour, the inside in the background colour.
        ASSERT_EQ(drawn.size(), c.barEnd ? 6u : 5u) << c.value;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(drawn[i].tl[0].color, 0xFFFFFFFFu);
        EXPECT_EQ(drawn[4].tl[0].color, 0xFF000000u);
        EXPECT_EQ(drawn[4].tl[0].sx, 11.0f);
        // Corner 2 lies opposite corner 0, and its edge is exclusive: 109 for an inside whose last
        // pixel is 108.
        EXPECT_EQ(drawn[4].tl[2].sx, 109.0f);
        if (!c.barEnd) continue;
        const SDrawn& bar = drawn[5];
        EXPECT_EQ(bar.tl[0].color, 0xFF00FF00u);
        EXPECT_EQ(bar.tl[0].sx, 11.0f);
        EXPECT_EQ(bar.tl[0].sy, 21.0f);
        // A vertical bar grows in y from the top edge: half of the 8 rows is 4, so it runs from 21
        // to 25.
        EXPECT_EQ(c.vertical ? bar.tl[2].sy : bar.tl[2].sx, static_cast<float>(c.barEnd)) << c.value;
    }
}

TEST_F(PrimDrawing, ThreeDTextsDrawAtTheirProjectedPointAndNotBehindTheCamera) {
    CBitFont font;
    ASSERT_TRUE(font.loadFnt("letters.fnt"));
    font.cache();
    CBitFont* fontPointer = &font;
    // The source must be set before the text record is made, because the record's defaults take
    // their font from it. It points at a local variable, so it has to be cleared before the test
    // returns.
    CEditorTools::fontSource = &fontPointer;
    auto text = made<CDisplayListPrim_Text3DPos>();
    EXPECT_EQ(text.font.get(), &font) << "the default font is the editor tools' one";
    std::strcpy(text.text, "ab");
    const struct {
        CVector position;
        bool drawn;
    } cases[] = {{CVector(0, 0, 10), true}, {CVector(0, 0, -10), false}, {CVector(0, 0, 0.5f), false}};
    for (const auto& c : cases) {
        text.position = c.position;
        // The font collects its letters in a pending batch that drawPrim does not empty, so the
        // count restarts for each case. Two letters of four vertices make 8. The point at z = 0.5
        // is in front of the camera but still too near to be drawn.
        font.pendingVertices = 0;
        drawPrim(text);
        EXPECT_EQ(font.pendingVertices, c.drawn ? 8 : 0) << c.position.z;
    }
    // The background box comes first, black.
    text.position = CVector(0, 0, 10);
    // Only the box shows up in drawn; the letters are still waiting in the font's batch, which is
    // why one drawing is expected.
    text.background = 1;
    drawPrim(text);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].tl[0].color, 0xFF000000u);
    font.pendingVertices = 0;
    CEditorTools::fontSource = nullptr;
}

TEST_F(PrimDrawing, MeshesFanTheirPolygonsAndCylindersHaveTwelveSegmentsAtLeast) {
    auto mesh = made<CDisplayListPrim_SimpleMesh>();
    mesh.vertexCount = 5;
    for (int i = 0; i < 5; ++i) mesh.vertices[i] = CVector(static_cast<float>(i), 0, 10);
    // A polygon of n corners is fanned from its first corner into n - 2 triangles. Corners 0, 1,
    // 2, 3 give 0 1 2 and 0 2 3, the triangle gives itself, and the two-corner polygon adds none,
    // which makes 3. It still adds two lines to the outline.
    mesh.polyCount = 3;
    // A quad, a triangle and a two-corner polygon (no triangle).
    const int32_t words[] = {4, 0, 1, 2, 3, 3, 2, 3, 4, 2, 0, 4};
    std::memcpy(mesh.polyList, words, sizeof words);
    mesh.outline = 1;
    drawPrim(mesh);
    ASSERT_GE(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].what, "poly");
    EXPECT_EQ(drawn[0].polys, 3);
    EXPECT_EQ(drawn[0].indices, (std::vector<unsigned short>{0, 1, 2, 0, 2, 3, 2, 3, 4}));
    // The outline: every edge of every polygon.
    EXPECT_EQ(drawn.size(), 1u + 4 + 3 + 2);
    // A cylinder of 2 segments is drawn with 12: 24 vertices, 24 side and 20 cap triangles.
    auto cylinder = made<CDisplayListPrim_Cylinder>();
    // Each end has a ring of 12 vertices, the side takes two triangles a segment, and each cap is
    // a fan of 12 - 2 = 10.
    cylinder.start = CVector(0, 0, 10);
    cylinder.end = CVector(0, 1, 10);
    cylinder.segments = 2;
    drawPrim(cylinder);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].vertices, 24);
    EXPECT_EQ(drawn[0].polys, 24 + 20);
    // Three segments are kept as they are; only the count of 2 was replaced by 12. Two rings of 3
    // make 6 vertices and 6 side triangles, and with the start cap off the end cap adds 3 - 2 = 1.
    cylinder.segments = 3;
    cylinder.startCap = 0;
    drawPrim(cylinder);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].vertices, 6);
    EXPECT_EQ(drawn[0].polys, 6 + 1);
}

} // namespace
} // namespace render_display_list_prim_test
