// The renderer modules drawn through the recording layer: flags, quads and
// their corners, texture frames and passes, sort order, strips, models and
// bounding boxes, and their keys by file version.
#include <gtest/gtest.h>

#include "core/box3d.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_module.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/particles/pyl_test_text.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/skeletal_writers.h"
#include "animation/skeleton.h"
#include "animation/skeleton_modelinstance.h"
#include "animation/skeleton_model.h"
#include "core/garbage.h"
#include "core/scratch.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_renderer_writers.h"

#include <cfloat>
#include <vector>

namespace particles_particle_renderers_test {

using namespace testsupport;

namespace {

// An effect of one particle system holding the renderer under test (and any
// other children), one running instance, a camera at the origin looking
// along +z, and particles placed by hand.
struct RenderRig {
    // The renderer is bound and the heap set up before the system is made. The system hangs
    // directly off the effect, and the modules given to add() become children of the system.
    RenderRig() {
        bindRendererWithStockTextures(disc);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(kZeroEulerAngles);
        initPyrelleHeap();
        system = new CParticleSystem;
        effect.addModule(system);
        effect.attachChildModule(system);
        info.renderContext.reset();
        info.renderContext.renderMode = 0;
    }
    // Add modules before start(): the record layout comes from the system's children when the
    // effect is cached, so a module added later would have no place in the records. The pointer
    // keeps its own type, which lets a test set fields before the start.
    template <typename T>
    T* add(T* module) {
        effect.addModule(module);
        system->attachChildModule(module);
        module->effect = &effect;
        return module;
    }
    // Caches first, so that the instance is set up for the final layout. A failed ASSERT leaves
    // this function but not the test that called it.
    void start() {
        effect.cache();
        ASSERT_TRUE(effect.setupEffectInstance(&instance));
        instance.state = 2;
    }
    // A new particle at p with the initial size s.
    char* particle(const CVector& p, const CVector& s = CVector(1, 1, 0)) {
        char* r = system->addParticle(&instance, system->getBlock(&instance), 0.0f);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_NE(r, nullptr);
        set(r, ePylAttribPosition, p);
        // The records hold an initial size only if a module asked for one, so s is ignored in the
        // other rigs.
        if (system->hasAttrib(ePylAttribInitialSize)) set(r, ePylAttribInitialSize, s);
        return r;
    }
    template <typename T>
    void set(char* r, int attrib, const T& v) {
        // Stops before the write: an offset of -1 would put the value in front of the record.
        ASSERT_GE(system->attribOffset[attrib], 0) << attribInfo[attrib].name;
        pylSet(r, system->attribOffset[attrib], v);
    }
    // Returns the vertices of this call alone, as the earlier records are cleared first. The draws
    // are joined in order, so with one quad a pass, pass n starts at vertex 4 * n.
    std::vector<host::GXVertex> draw(CPyrelleModule* renderer) {
        host::gxClearRecords();
        renderer->render(&info, &instance);
        std::vector<host::GXVertex> v;
        for (const host::GXDraw& d : host::gxDraws())
            for (const host::GXVertex& x : d.vertices) v.push_back(x);
        return v;
    }

    testsupport::TestDisc disc;
    CEffect effect;
    CParticleSystem* system;
    // Declared after the disc and the effect, so it is destroyed before them, while the modules it
    // was set up from still exist.
    CEffectInstance instance;
    SDisplayListCallbackInfo info;
};

uint8_t alphaOf(const host::GXVertex& v) {
    return v.clr[0][3];
}

// With lighting mode 0 the flags are 0x42; mode 1 takes away the bit 0x40 and leaves 2.
TEST(ParticleRenderers, DisplayListFlagsFollowTheLightingMode) {
    CQuadRendererModule quad;
    CStripRendererModule strip;
    CModelRendererModule model;
    for (CPyrelleModule* m : {static_cast<CPyrelleModule*>(&quad), static_cast<CPyrelleModule*>(&strip),
                              static_cast<CPyrelleModule*>(&model)}) {
        EXPECT_EQ(m->getDisplayListFlags(), 0x42) << m->getType();
        EXPECT_EQ(m->moduleFlags, 48) << m->getType();
    }
    quad.lightingMode = strip.lightingMode = model.lightingMode = 1;
    EXPECT_EQ(quad.getDisplayListFlags(), 2);
    EXPECT_EQ(strip.getDisplayListFlags(), 2);
    EXPECT_EQ(model.getDisplayListFlags(), 2);
    // A strip joins its particles in record order. A removal that filled the gap with the last
    // record would join the wrong neighbours, so the strip asks for removal that keeps the order.
    EXPECT_EQ(strip.hookMask, CParticleSystemModule::kHookOrderedRemoval);
}

// The size counts from the centre to the edge: an x of 2 about position 10 gives a quad from 8 to
// 12.
TEST(ParticleRenderers, AQuadSpansTwiceItsSizeAboutThePositionWithItsCornersReversed) {
    RenderRig rig;
    auto* quad = rig.add(new CQuadRendererModule);
    rig.start();
    rig.particle(CVector(10, 20, 30), CVector(2, 1, 0));
    const auto v = rig.draw(quad);
    ASSERT_EQ(v.size(), 4u);
    // Corners 0-3 are P + X, P - Y, P - X, P + Y with X = (2, 1, 0), Y = (-2, 1, 0),
    // written from corner 3 down.
    const float want[4][2] = {{8, 21}, {8, 19}, {12, 19}, {12, 21}};
    // Vertex i is corner 3 - i. Vertex 0 is corner 3, P + Y = (10 - 2, 20 + 1) = (8, 21), and
    // vertex 3 is corner 0, P + X = (12, 21).
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].pos[0], want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].pos[1], want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].pos[2], 30.0f) << i;
        EXPECT_EQ(alphaOf(v[i]), 255) << "no colour attribute: white";
    }
    // The texture's corners (from corner 3): (1, 0), (1, 1), (0, 1), (0, 0).
    EXPECT_EQ(v[0].tex[0][0], 1.0f);
    EXPECT_EQ(v[0].tex[0][1], 0.0f);
    EXPECT_EQ(v[2].tex[0][0], 0.0f);
    EXPECT_EQ(v[2].tex[0][1], 1.0f);
}

// The whole part of the frame picks the column and the fraction is the weight of the next one.
// Frame 2.25 of 4 draws column 2 at u 2 / 4 = 0.5 with alpha 255 * 0.75 = 191.25, cut to 191, then
// column 3 at u 0.75 with 255 * 0.25 = 63.75, cut to 63. Without blending the fraction is dropped,
// so 2.75 stays on column 2.
TEST(ParticleRenderers, AnimatedFramesPickTheirColumnAndBlendIntoTheNextInASecondPass) {
    struct Case {
        const char* name;
        int frames;
        bool blend;
        float current;
        // Per pass drawn: u of the frame's left edge and the alpha.
        std::vector<std::pair<float, int>> passes;
    } cases[] = {
        {"2.25 of 4 blended", 4, true, 2.25f, {{0.5f, 191}, {0.75f, 63}}},
        {"3.5 of 4 wraps to frame 0", 4, true, 3.5f, {{0.75f, 127}, {0.0f, 127}}},
        {"2.75 of 4 unblended", 4, false, 2.75f, {{0.5f, 255}}},
        {"a frame count of 0 acts as 1", 0, false, 0.0f, {{0.0f, 255}}},
        {"a frame beyond the row is clamped to the last", 4, false, 9.0f, {{0.75f, 255}}},
        {"a frame below the row is clamped to the first", 4, false, -3.0f, {{0.0f, 255}}},
    };
    for (const Case& c : cases) {
        RenderRig rig;
        auto* anim = rig.add(new CAnimatedTextureModule);
        anim->numberOfFrames = c.frames;
        anim->blendBetweenFrames = c.blend;
        auto* quad = rig.add(new CQuadRendererModule);
        rig.start();
        char* p = rig.particle(CVector(0, 0, 10));
        // Written straight into the record. No process() call follows, so the frame is still this
        // value when the quad is drawn.
        rig.set(p, ePylAttribCurrentAnimationFrame, c.current);
        const auto v = rig.draw(quad);
        // One quad a pass, so this also proves that an unblended frame draws no second pass.
        // Fatal, because the loop indexes the vertices by pass.
        ASSERT_EQ(v.size(), 4 * c.passes.size()) << c.name;
        // A count below 1 is taken as 1 here too, which avoids a division by zero and gives the
        // single frame the full width.
        const float width = c.frames < 1 ? 1.0f : 1.0f / static_cast<float>(c.frames);
        for (size_t pass = 0; pass < c.passes.size(); ++pass) {
            // Vertex 2 of a quad is corner 1 (u0, 1); vertex 0 is corner 3 (u1, 0).
            EXPECT_FLOAT_EQ(v[4 * pass + 2].tex[0][0], c.passes[pass].first) << c.name << " pass " << pass;
            EXPECT_FLOAT_EQ(v[4 * pass + 0].tex[0][0], c.passes[pass].first + width)
                << c.name << " pass " << pass;
            EXPECT_EQ(alphaOf(v[4 * pass]), c.passes[pass].second) << c.name << " pass " << pass;
        }
    }
}

// The camera is at the origin looking along +z, so z is the depth. Type 0 keeps the record order,
// 1 draws the farthest first and 2 the nearest first. The two particles at z 20 are records 1 and
// 3 and come out in that order under both sorts.
TEST(ParticleRenderers, SortingDrawsByDepthAndKeepsRecordOrderForEqualDepths) {
    struct Case {
        int sortType;
        std::vector<float> drawnZ; // of the particles at z 5, 20, 10, 20 in record order; x tells ties apart
        std::vector<float> drawnX;
    } cases[] = {
        {0, {5, 20, 10, 20}, {0, 1, 2, 3}},
        {1, {20, 20, 10, 5}, {1, 3, 2, 0}},
        {2, {5, 10, 20, 20}, {0, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        RenderRig rig;
        auto* quad = rig.add(new CQuadRendererModule);
        quad->sortType = c.sortType;
        rig.start();
        const float z[4] = {5, 20, 10, 20};
        // x carries the record number, and a size of zero puts the corners on the position itself,
        // so one vertex of a quad is enough to tell which particle it is.
        for (int i = 0; i < 4; ++i) rig.particle(CVector(static_cast<float>(i), 0, z[i]), CVector(0, 0, 0));
        const auto v = rig.draw(quad);
        ASSERT_EQ(v.size(), 16u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[4 * i].pos[2], c.drawnZ[i]) << "sort " << c.sortType << " quad " << i;
            EXPECT_EQ(v[4 * i].pos[0], c.drawnX[i]) << "sort " << c.sortType << " quad " << i;
        }
    }
}

// a and b have the same depth and differ in their second field, the record order, which settles
// the tie. A sort such as qsort leaves the order of equal elements open, so a result of 0 could
// let overlapping particles swap from frame to frame.
TEST(ParticleRenderers, TheComparatorsNeverReportEquality) {
    const SPylSortEntry a{1.0f, 0}, b{1.0f, 1}, nearer{0.5f, 2};
    EXPECT_LT(particleZBackToFrontCmpFunc(&a, &b), 0);
    EXPECT_GT(particleZBackToFrontCmpFunc(&b, &a), 0);
    EXPECT_LT(particleZFrontToBackCmpFunc(&a, &b), 0);
    EXPECT_GT(particleZFrontToBackCmpFunc(&b, &a), 0);
    EXPECT_LT(particleZBackToFrontCmpFunc(&a, &nearer), 0) << "farther first";
    EXPECT_GT(particleZFrontToBackCmpFunc(&a, &nearer), 0) << "nearer first";
}

// The alpha is the top byte: 0xFF * 0.75 = 191.25 is cut to 191, or 0xBF, and 0x80 * 0.5 gives
// 0x40. The weight is held to 0 to 1, so 2.0 leaves 0xFF as it is instead of carrying out of the
// byte, and -1.0 gives 0.
TEST(ParticleRenderers, BlendAlphaScalesOnlyTheAlphaByte) {
    struct Case {
        unsigned int colour;
        float weight;
        unsigned int want;
    } cases[] = {
        {0xFF123456u, 0.75f, 0xBF123456u}, {0xFF123456u, 1.0f, 0xFF123456u},
        {0x80FFFFFFu, 0.0f, 0x00FFFFFFu},  {0x80FFFFFFu, 0.5f, 0x40FFFFFFu},
        {0xFF000000u, 2.0f, 0xFF000000u},  {0xFF000000u, -1.0f, 0x00000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blendAlpha(c.colour, c.weight), c.want) << std::hex << c.colour << " x " << c.weight;
}

// Modes 0 and 3 draw the plain quad. In modes 1, 4 and 8 a renderer needs both lighting and a
// material; this quad has no material, so turning the lighting on is not enough.
TEST(ParticleRenderers, OutsideTheMaterialModesOnlyLitMaterialRenderersDraw) {
    RenderRig rig;
    auto* quad = rig.add(new CQuadRendererModule);
    rig.start();
    rig.particle(CVector(0, 0, 10));
    for (const int mode : {0, 3}) {
        rig.info.renderContext.renderMode = mode;
        EXPECT_EQ(rig.draw(quad).size(), 4u) << "mode " << mode;
    }
    for (const int mode : {1, 4, 8}) {
        rig.info.renderContext.renderMode = mode;
        EXPECT_TRUE(rig.draw(quad).empty()) << "mode " << mode;
        quad->lightingMode = 1;
        EXPECT_TRUE(rig.draw(quad).empty()) << "mode " << mode << ", lit without a material";
        // Back to unlit, since the next mode starts by checking the unlit quad.
        quad->lightingMode = 0;
    }
}

TEST(ParticleRenderers, AMaterialThatFailsToLoadLeavesTheTextureToDraw) {
    RenderRig rig;
    auto* quad = rig.add(new CQuadRendererModule);
    // Set before start(), so that the name is in place when the effect is cached. The failed load
    // must leave material null, which the draw takes as the sign to use the texture.
    quad->useMaterial = true;
    // The cache's message about a missing material is longer than the name buffer.
    quad->materialName = "fx_a_material_no_disc_holds_with_a_long_name";
    rig.start();
    EXPECT_EQ(quad->material, nullptr);
    rig.particle(CVector(0, 0, 10));
    EXPECT_EQ(rig.draw(quad).size(), 4u);
}

// A quad joins two neighbouring particles, so one particle has nothing to join and two make one
// quad. The first record is the tail and the last is the head.
TEST(ParticleRenderers, AStripNeedsTwoParticlesAndRunsFromTailToHead) {
    RenderRig rig;
    auto* strip = rig.add(new CStripRendererModule);
    rig.start();
    rig.particle(CVector(0, 0, 10), CVector(1, 1, 0));
    EXPECT_TRUE(rig.draw(strip).empty()) << "one particle";
    rig.particle(CVector(0, 4, 10), CVector(0.5f, 1, 0));
    const auto v = rig.draw(strip);
    ASSERT_EQ(v.size(), 4u);
    // Width along body X: the tail (0, 0) spans x +-1, the head (0, 4) x +-0.5.
    // Corners: tail + e, tail - e, head - e, head + e, written from corner 3.
    const float want[4][3] = {{0.5f, 4, 1}, {-0.5f, 4, 1}, {-1, 0, 0}, {1, 0, 0}};
    // The strip keeps its default texture fields, so v is 0 at the tail and 1 at the head.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].pos[0], want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].pos[1], want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].tex[0][1], want[i][2]) << i << ": v runs from vOffset to vOffset + vRepeat";
    }
}

// The ends slide so that the strip does not jump when a particle is born or dies. Each part is the
// weight given to the end record: the tail keeps 0.25 / 0.75 = 1/3 of the oldest, and the head
// takes 0.1 / 0.4 = 1/4 of the newest.
TEST(ParticleRenderers, StripEndsMoveWithTheOldestRemainingLifeAndTheNewestAge) {
    RenderRig rig;
    auto* strip = rig.add(new CStripRendererModule);
    // Added for the lifetime attribute that set() writes below; the pointer itself is not needed.
    auto* life = rig.add(new CLifetimeModule);
    (void)life;
    rig.start();
    // Lives left: oldest 0.25, next 1.0 (delta 0.75, x = 0.5): the tail is 2/3
    // of the way to the next. Newest age 0.1 of a 0.4 spacing: head a quarter
    // of the way from the second-newest.
    const float ages[4] = {1.75f, 1.4f, 0.5f, 0.1f};
    // The particles stand at y 0, 3, 6 and 9, oldest first. The second lives 2.4 s, which leaves
    // it 2.4 - 1.4 = 1.0 s. The tail is then at 0 + 3 * 2/3 = 2 and the head at 6 + 3 * 1/4 =
    // 6.75.
    for (int i = 0; i < 4; ++i) {
        char* p = rig.particle(CVector(0, static_cast<float>(3 * i), 0));
        rig.set(p, ePylAttribAge, ages[i]);
        rig.set(p, ePylAttribLifetime, 2.0f + (i == 1 ? 0.4f : 0.0f));
    }
    // Filled by position, so the values have to follow the order of the struct's fields. The frame
    // instances exist only once start() has set up the instance.
    SPylRenderData d{&rig.instance,
                     rig.system,
                     rig.system->getBlock(&rig.instance),
                     strip,
                     rig.instance.getFrameInstance(strip),
                     rig.instance.getFrameInstance(rig.system)};
    const SPylStripEnds e = getStripEndPositions(d);
    EXPECT_FLOAT_EQ(e.tail.y, 2.0f);
    EXPECT_FLOAT_EQ(e.tailPart, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(e.head.y, 6.75f);
    EXPECT_FLOAT_EQ(e.headPart, 0.25f);
}

// A quad grows the box by |size x| + |size y|, which covers its corners however it is turned: (2,
// 1) and (-1, 2) both give 3. The first case ends at 999990 + 3 = 999993 and is kept; the second
// would end at 1000003 and collapses to a point at the origin.
TEST(ParticleRenderers, BoxesGrowBySizeAndAnOversizedOrEmptyOneBecomesTheOrigin) {
    struct Case {
        const char* name;
        float farX;
        CVector wantMin, wantMax;
    } cases[] = {
        {"inside the limit", 999990.0f, {-3, -3, 7}, {999993, 3, 13}},
        {"just beyond the limit", 1000000.0f, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        RenderRig rig;
        auto* quad = rig.add(new CQuadRendererModule);
        rig.start();
        CBoundingBox3D box;
        quad->calculateBoundingBox(box, &rig.instance);
        EXPECT_TRUE(box.isEmpty()) << c.name << ": no particles";
        rig.particle(CVector(0, 0, 10), CVector(2, 1, 0)); // radius 3
        rig.particle(CVector(c.farX, 0, 10), CVector(-1, 2, 0));
        quad->calculateBoundingBox(box, &rig.instance);
        EXPECT_EQ(box.min, c.wantMin) << c.name;
        EXPECT_EQ(box.max, c.wantMax) << c.name;
    }
    RenderRig rig;
    auto* strip = rig.add(new CStripRendererModule);
    rig.start();
    // The x of -2 counts as 2 and the y of 5 is left out, so the box runs from (1 - 2, 2 - 2, 3 -
    // 2) to (1 + 2, 2 + 2, 3 + 2).
    rig.particle(CVector(1, 2, 3), CVector(-2, 5, 0));
    CBoundingBox3D box;
    strip->calculateBoundingBox(box, &rig.instance);
    EXPECT_EQ(box.min, CVector(-1, 0, 1)) << "a strip grows by |size x| only";
    EXPECT_EQ(box.max, CVector(3, 4, 5));
}

// The versions stand on both sides of each change: round normals are read from 5, the billboard
// keys from 17, the pivot from 19, the sort type and depth writing from 23, the lighting mode from
// 24. Below its version a field has to show the default.
TEST(ParticleRenderers, KeysAreReadByVersion) {
    struct Case {
        int version;
        bool billboard, sortTypeKey, roundNormals, pivot, lighting;
    } cases[] = {
        {4, false, false, false, false, false}, {5, false, false, true, false, false},
        {16, false, false, true, false, false}, {17, true, false, true, false, false},
        {18, true, false, true, false, false},  {19, true, false, true, true, false},
        {22, true, false, true, true, false},   {23, true, true, true, true, false},
        {24, true, true, true, true, true},     {32, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        PylEffect e;
        e.version = c.version;
        e.variables = {{"pivot", 13, {pylProp("name", "pivot"), pylProp("value", pylVector(0, 1, 0))}}};
        PylQuadRendererKeys q;
        // The values differ from the defaults, so a key that was skipped cannot pass for one that
        // was read. Before version 23 the sort is written as a plain true or false, so type 2
        // comes back as 1.
        q.billboardAxis = 2, q.billboardStyle = 1, q.blendMode = 1, q.sortType = 2, q.writeZBuffer = true;
        q.texture = "spark", q.roundNormals = true, q.pivotPos = 0, q.lightingMode = 3;
        PylStripRendererKeys s;
        s.orientStyle = 2, s.vRepeat = 4.0f, s.lightingMode = 1;
        e.modules = {{"system", 1, {}, pylParticleSystemKeys()},
                     {"quad", 16, {}, pylQuadRendererKeys(q, c.version)},
                     {"strip", 17, {}, pylStripRendererKeys(s, c.version)},
                     {"model", 20, {}, pylModelRendererKeys("pebble", c.version, 0, 1)}};
        for (auto& m : e.modules) m.keys.name = m.name;
        // Indices into e.modules: the three renderers belong to the system, and the root below
        // holds the system.
        e.modules[0].keys.children = {1, 2, 3};
        e.root.name = "root";
        e.root.children = {0};
        CEffect effect;
        DynamicString error;
        ASSERT_TRUE(pyltest::readEffectText(effect, buildPylEffect(e), error))
            << "version " << c.version << ": " << error.c_str();
        const auto* quad = static_cast<const CQuadRendererModule*>(effect.modules[1]);
        const auto* strip = static_cast<const CStripRendererModule*>(effect.modules[2]);
        const auto* model = static_cast<const CModelRendererModule*>(effect.modules[3]);
        ASSERT_EQ(quad->getType(), ePylModuleQuadRenderer);
        EXPECT_EQ(quad->billboardAxis, c.billboard ? 2 : 0) << c.version;
        EXPECT_EQ(quad->sortType, c.sortTypeKey ? 2 : 1) << c.version << ": sortParticles true reads as 1";
        EXPECT_EQ(quad->writeZBuffer, c.sortTypeKey) << c.version;
        EXPECT_STREQ(quad->texture.name, "spark");
        EXPECT_EQ(quad->roundNormals, c.roundNormals) << c.version;
        // Compared by address. Without a pivot key the pointer leads to the shared zero vector and
        // not to null.
        EXPECT_EQ(quad->pivotPos != &kPyrelleConstantZeroVector, c.pivot) << c.version;
        EXPECT_EQ(quad->lightingMode, c.lighting ? 3 : 0) << c.version;
        EXPECT_EQ(strip->orientStyle, 2);
        EXPECT_EQ(strip->vRepeat, 4.0f);
        EXPECT_EQ(strip->lightingMode, c.lighting ? 1 : 0) << c.version;
        EXPECT_EQ(model->pivotPos != &kPyrelleConstantZeroVector, c.pivot) << c.version;
    }
}

TEST(ParticleRenderers, EachSkinnedParticleOwnsItsInstanceAndOnlyThoseWithAModelDraw) {
    RenderRig rig;
    for (const auto& [path, bytes] : sampleRigFiles()) rig.disc.write(path.c_str(), bytes);
    // Mounted after the writes, so that the model and animation files are on the disc when the
    // cache looks for them.
    rig.disc.mount();
    // Posing takes its scratch poses from the stack the game base sets up.
    if (!gScratchMemory) initScratchMemory();
    auto* skinned = rig.add(new CDeformableModelRendererModule);
    ASSERT_NE(skinned->templateInstance, nullptr) << "the animation library registers skinned instances";
    {
        // The template names the model and the animation through its keys.
        CEffect read;
        DynamicString error;
        ASSERT_TRUE(pyltest::readEffectText(read, buildPylEffect(pylRendererEffect(32)), error))
            << error.c_str();
        ASSERT_EQ(read.modules[6]->getType(), ePylModuleDeformableModelRenderer);
        const auto* dfm = static_cast<CDeformableModelRendererModule*>(read.modules[6]);
        EXPECT_STREQ(dfm->animName.c_str(), "swim");
        EXPECT_STREQ(gPylSkinnedInstanceOps->modelName(dfm->templateInstance), "minnow.bfm");
    }
    rig.start();
    // Taken after start() and after the effect read above is gone, so that from here the
    // particles' instances account for the change. The same figure has to come back once they are
    // removed.
    const int freeBefore = gPyrelleHeap.totalFreeBytes();
    CDeformableModelRendererModule* r = skinned;
    // The template names the model as a read does.
    {
        pyltest::TextSource src("x = rig.bfm\n");
        DynamicString error;
        ASSERT_TRUE(gPylSkinnedInstanceOps->read(src.reader, "x", r->templateInstance, error))
            << error.c_str();
    }
    // Like the model name, this is set before the first particle is added, because a particle gets
    // its skinned instance from the template when it is made.
    r->animName = "walk";
    rig.particle(CVector(0, 0, 10));
    rig.particle(CVector(5, 0, 10));
    const int offset = rig.system->attribOffset[ePylAttribDeformableModelInstance];
    ASSERT_GE(offset, 0);
    // The record holds the instance as a 32-bit address, which has to be turned back into a
    // pointer. The block and the record are looked up on each call.
    auto instanceOf = [&](int i) {
        return fromAddr32<CDeformableModelInstance>(
            pylGet<uint32_t>(rig.system->getParticle(rig.system->getBlock(&rig.instance), i), offset));
    };
    ASSERT_NE(instanceOf(0), nullptr);
    ASSERT_NE(instanceOf(1), instanceOf(0)) << "one instance per particle";
    EXPECT_NE(instanceOf(0)->getModelPtr(), nullptr);
    EXPECT_LT(gPyrelleHeap.totalFreeBytes(), freeBefore) << "the instances live in the private heap";
    // Drawing counted through the skinned instances' render operation.
    static std::vector<const void*> drawn;
    // A copy of the real table with one entry replaced, so the other operations go on working
    // while the draws are counted.
    SPylSkinnedInstanceOps counting = *gPylSkinnedInstanceOps;
    counting.render = [](void* instance, const SDisplayListCallbackInfo*) { drawn.push_back(instance); };
    const SPylSkinnedInstanceOps* real = gPylSkinnedInstanceOps;
    gPylSkinnedInstanceOps = &counting;
    drawn.clear();
    rig.draw(r);
    EXPECT_EQ(drawn, (std::vector<const void*>{instanceOf(0), instanceOf(1)}));
    // A particle whose model is gone is skipped; the other still draws.
    instanceOf(1)->setModelPtr(nullptr);
    drawn.clear();
    rig.draw(r);
    EXPECT_EQ(drawn, (std::vector<const void*>{instanceOf(0)}));
    // Put back before the table's copy goes out of scope, or the global would be left pointing at
    // a dead local. No fatal assertion stands between the swap and this line, so a failed check
    // cannot skip it.
    gPylSkinnedInstanceOps = real;
    CBoundingBox3D box;
    r->calculateBoundingBox(box, &rig.instance);
    EXPECT_FALSE(box.isEmpty());
    // Removing the particles destroys their instances and gives their memory back.
    rig.system->removeAllParticles(&rig.instance);
    EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeBefore);
    // Released before the caches are swept, because they drop only the entries that nothing uses
    // any longer.
    rig.instance.release();
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

} // namespace
} // namespace particles_particle_renderers_test
