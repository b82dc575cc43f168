// Drawing the lake's water through the renderer's recording: the patch lists
// and the still-water mesh, the detail levels by distance and their stitching,
// the flattened outer ring, the Fresnel alpha, the reflection passes above and
// below the water, the colour over the sky box, and the renderer's state put
// back afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/flib.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "render/backend_table.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"
#include "world/skybox.h"

namespace fish_water_render_test {
namespace {

using testsupport::makeWater;

constexpr float kH = 3.0f; // the water height of every test

// The fast square root as the drawing must take it.
float estimate(float x) {
    return std::bit_cast<float>((std::bit_cast<int32_t>(x) >> 1) + 0x1FC00000);
}

// Everything the back end is asked around the drawing, in order.
struct Event {
    std::string what; // "begin", "end", "clear"
    int a = 0, b = 0;
    unsigned int colour = 0;
    float viewY = 0;
    size_t draws = 0; // recorded draws when it happened
};
std::vector<Event> events;
// The draws of each patch polyList, by draw index.
std::vector<std::pair<size_t, size_t>> patchDrawRanges;
std::vector<CVector> stillOrigins;

decltype(pAPIDLLbeginRenderToTexture) realBegin;
decltype(pAPIDLLendRenderToTexture) realEnd;
decltype(pAPIDLLclear) realClear;
decltype(pAPIDLLpolyListBasis) realBasis;
decltype(pAPIDLLpolyListV) realV;

void note(const char* what, int a, int b, unsigned int colour) {
    events.push_back({what, a, b, colour, CMini3D::getViewPosition().y, host::gxDraws().size()});
}

class WaterRender : public testing::Test {
protected:
    void SetUp() override {
        bindRendererWithStockTextures(disc);
        gSpecialTextures.renderTextureCount = 4;
        for (int i = 0; i < 4; ++i) gSpecialTextures.renderTextures[i] = {128, 64};
        CMini3D::createSpecialTextures();
        gWater = &ourWater;
        gPortalSet->unload();
        ourWater.kill();
        gSkyBox->reset();
        loadSet(false);
        loadWater(makeWater(2, 8, 0.5f, [](int f, int r, int c) { return static_cast<int8_t>(f + r - c); }));
        ourWater.setHeight(kH);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f, eZoomFit4x3);
        CMini3D::setNearFarClippingPlane(1.0f, 20000.0f);
        look(CVector(20, kH + 10, 20), CVector(0, -0.5f, 1));
        events.clear();
        patchDrawRanges.clear();
        stillOrigins.clear();
        realBegin = pAPIDLLbeginRenderToTexture;
        realEnd = pAPIDLLendRenderToTexture;
        realClear = pAPIDLLclear;
        realBasis = pAPIDLLpolyListBasis;
        realV = pAPIDLLpolyListV;
        pAPIDLLbeginRenderToTexture = [](int target, int mode) {
            note("begin", target, mode, 0);
            return realBegin(target, mode);
        };
        pAPIDLLendRenderToTexture = [] {
            note("end", 0, 0, 0);
            return realEnd();
        };
        pAPIDLLclear = [](int flags, unsigned int colour) {
            const int r = realClear(flags, colour);
            note("clear", flags, 0, colour); // after the clear's own drawing
            return r;
        };
        pAPIDLLpolyListBasis = [](const SVertexBasis* v, int n, const unsigned short* idx, int polys, int f) {
            const size_t first = host::gxDraws().size();
            const int r = realBasis(v, n, idx, polys, f);
            patchDrawRanges.push_back({first, host::gxDraws().size()});
            return r;
        };
        pAPIDLLpolyListV = [](const SVertex* v, int n, const unsigned short* idx, int polys, int f) {
            stillOrigins.push_back(CMini3D::getOrigin());
            return realV(v, n, idx, polys, f);
        };
        host::gxClearRecords();
    }
    void TearDown() override {
        pAPIDLLbeginRenderToTexture = realBegin;
        pAPIDLLendRenderToTexture = realEnd;
        pAPIDLLclear = realClear;
        pAPIDLLpolyListBasis = realBasis;
        pAPIDLLpolyListV = realV;
        gSkyBox->reset();
        gPortalSet->unload();
        ourWater.kill();
    }

    // One outdoor room that shows the sky (setting 5) when asked.
    void loadSet(bool sky) {
        testsupport::SetDesc d;
        std::string error;
        ASSERT_TRUE(
            testsupport::parseSetSource("room lake -2000 -2000 2 2000 -20 outdoor\nwater 0\n", d, error))
            << error;
        d.rooms[0].showsSky = sky;
        d.rooms[0].skySetting = 5;
        const std::string bytes = testsupport::buildSetFile(d);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString message;
        bool fatal = false;
        ASSERT_TRUE(gPortalSet->loadBstFromStream(in, message, fatal) && gPortalSet->finishedLoading(message))
            << message.c_str();
        gPortalSet->globalWaterColor[0] = 10, gPortalSet->globalWaterColor[1] = 20;
        gPortalSet->globalWaterColor[2] = 30;
        ourWater.setHeight(kH);
    }
    void loadWater(const testsupport::WaterDesc& d) {
        const std::string bytes = testsupport::buildWaterFile(d);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(ourWater.loadBinary(in, error, "lake.wdf")) << error.c_str();
    }
    // Puts the renderer's camera (and the main view's, which the water's
    // plane adjustment reads) at p looking along d.
    void look(const CVector& p, CVector d) {
        d.normalize();
        CMatrix m;
        m.setupToLookInDirection(d);
        CMini3D::setViewPosition(p);
        CMini3D::setViewOrientation(m);
        gMainView->position = p;
        ourWater.isCameraUnderwater();
    }
    // A scene whose camera is the renderer's, seeing the set's one room.
    CDisplayListScene* sceneSeeingTheRoom() {
        scene = std::make_unique<CDisplayListScene>();
        scene->camera.setCameraFromMini3D();
        scene->numVisibleRooms = 1;
        scene->visibleRooms[0] = 0;
        return scene.get();
    }
    void addSkyLayer() {
        ASSERT_TRUE(gSkyBox->SetLayerType(0, eSkyLayerStarField));
        auto* l = static_cast<SkyBoxLayerStarField*>(gSkyBox->GetLayer(0));
        l->common.SetTextureName("");
        l->inUse = l->shown = true;
        l->stars.starCount = 3;
        l->opacity = 1.0f;
        l->ReInit();
        gSkyBox->layerSkySetting[0] = 5;
        ASSERT_FALSE(gSkyBox->isEmpty());
    }
    // Forgets what was recorded so far.
    void forget() {
        events.clear();
        patchDrawRanges.clear();
        stillOrigins.clear();
        host::gxClearRecords();
    }
    void render() {
        CDisplayList list;
        ourWater.render(list, scene ? scene.get() : sceneSeeingTheRoom());
    }

    // One drawn patch: its field patch, level and vertices as recorded.
    struct PatchDraw {
        int px, pz, level;
        std::vector<host::GXVertex> vertices;
    };
    std::vector<PatchDraw> patchDraws() const {
        std::vector<PatchDraw> out;
        const auto& draws = host::gxDraws();
        for (const auto& [first, last] : patchDrawRanges) {
            PatchDraw p{};
            for (size_t d = first; d < last; ++d)
                p.vertices.insert(p.vertices.end(), draws[d].vertices.begin(), draws[d].vertices.end());
            std::set<float> xs;
            float minX = 1e30f, minZ = 1e30f;
            for (const host::GXVertex& v : p.vertices) {
                xs.insert(v.pos[0]);
                minX = std::min(minX, v.pos[0]);
                minZ = std::min(minZ, v.pos[2]);
            }
            p.px = static_cast<int>(std::floor(minX / 40.0f));
            p.pz = static_cast<int>(std::floor(minZ / 40.0f));
            p.level = std::countr_zero(static_cast<unsigned>(xs.size() - 1));
            out.push_back(std::move(p));
        }
        return out;
    }
    static const PatchDraw* find(const std::vector<PatchDraw>& draws, int px, int pz) {
        for (const PatchDraw& p : draws)
            if (p.px == px && p.pz == pz) return &p;
        return nullptr;
    }

    testsupport::TestDisc disc;
    std::unique_ptr<CDisplayListScene> scene;
};

// Twice the signed area of a triangle of patch vertices in (column, row) units.
int signedArea2(int n, const uint16_t* t) {
    const int x0 = t[0] % (n + 1), z0 = t[0] / (n + 1);
    const int x1 = t[1] % (n + 1), z1 = t[1] / (n + 1);
    const int x2 = t[2] % (n + 1), z2 = t[2] / (n + 1);
    return (x1 - x0) * (z2 - z0) - (z1 - z0) * (x2 - x0);
}

// Whether the point (x along columns, z along rows) lies inside the triangle.
bool inside(int n, const uint16_t* t, float x, float z) {
    float s[3];
    for (int k = 0; k < 3; ++k) {
        const int a = t[k], b = t[(k + 1) % 3];
        const float ax = static_cast<float>(a % (n + 1)), az = static_cast<float>(a / (n + 1));
        const float bx = static_cast<float>(b % (n + 1)), bz = static_cast<float>(b / (n + 1));
        s[k] = (bx - ax) * (z - az) - (bz - az) * (x - ax);
    }
    return (s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0);
}

TEST_F(WaterRender, EveryPatchListCoversItsPatchAndSkipsTheCoarserNeighboursMissingVertices) {
    for (int level = 0; level < CWater::kDetailLevels; ++level) {
        const int n = 1 << level;
        // Every cell two triangles; with all four edges stitched, the inner
        // cells two each and each edge three triangles a pair of cells less
        // the two corners the z edges own (none at level 0, never stitched).
        EXPECT_EQ(CWater::pat[level][0].faceCount, 2 * n * n) << level;
        const int stitched = level == 0 ? 0 : 2 * (n - 2) * (n - 2) + 4 * (3 * n / 2 - 2);
        EXPECT_EQ(CWater::pat[level][15].faceCount, stitched) << level;
        for (int flags = 0; flags < 16 && level > 0; ++flags) {
            SCOPED_TRACE(testing::Message() << "level " << level << " flags " << flags);
            const SWaterPatch& p = CWater::pat[level][flags];
            ASSERT_LE(p.faceCount * 6, CWater::patchFaceListBytes(level));
            // Points inside every cell, on no triangle's edge: each must lie in
            // exactly one triangle, so the list tiles the patch without gaps
            // or overlaps.
            std::vector<int> cover(static_cast<size_t>(4 * n * n), 0);
            const float offsets[4][2] = {{0.3f, 0.6f}, {0.6f, 0.2f}, {0.2f, 0.1f}, {0.8f, 0.9f}};
            for (int t = 0; t < p.faceCount; ++t) {
                const uint16_t* tri = p.faceList + 3 * t;
                ASSERT_NE(signedArea2(n, tri), 0) << "degenerate triangle " << t;
                for (int k = 0; k < 3; ++k) {
                    const int column = tri[k] % (n + 1), row = tri[k] / (n + 1);
                    ASSERT_LE(tri[k], (n + 1) * (n + 1) - 1);
                    const bool skipped =
                        ((flags & 1) && column == 0 && row % 2) || ((flags & 4) && column == n && row % 2) ||
                        ((flags & 8) && row == 0 && column % 2) || ((flags & 2) && row == n && column % 2);
                    ASSERT_FALSE(skipped) << "triangle " << t << " uses an edge vertex the neighbour lacks";
                }
                for (int cell = 0; cell < n * n; ++cell)
                    for (int o = 0; o < 4; ++o)
                        if (inside(n, tri, static_cast<float>(cell % n) + offsets[o][0],
                                   static_cast<float>(cell / n) + offsets[o][1]))
                            ++cover[static_cast<size_t>(4 * cell + o)];
            }
            for (size_t i = 0; i < cover.size(); ++i) ASSERT_EQ(cover[i], 1) << "cell " << i / 4;
        }
    }
    for (int level = 0; level < CWater::kDetailLevels; ++level) {
        const float d = 20.0f * static_cast<float>(1 << (2 * (4 - level)));
        EXPECT_EQ(CWater::lodLevel[level], d * d);
    }
}

TEST_F(WaterRender, TheStillWatersHoleIsExactlyTheDetailedField) {
    EXPECT_EQ(ourWater.stillVertexCount, 441);
    ASSERT_EQ(ourWater.stillTriangleCount, 792);
    const SVertex* v = ourWater.stillVertices;
    // The grid's columns and rows 9 to 11 span the hole: -600, 40, 640.
    EXPECT_EQ(v[10 * 21 + 9].x, -600.0f);
    EXPECT_EQ(v[10 * 21 + 10].x, 40.0f);
    EXPECT_EQ(v[10 * 21 + 11].x, 640.0f);
    EXPECT_EQ(v[9 * 21 + 10].z, -600.0f);
    EXPECT_EQ(v[11 * 21 + 10].z, 640.0f);
    EXPECT_EQ(v[0].x, -6360.0f);
    EXPECT_EQ(v[440].z, 6400.0f);
    double area = 0;
    for (int t = 0; t < ourWater.stillTriangleCount; ++t) {
        const uint16_t* tri = ourWater.stillIndices + 3 * t;
        const SVertex &a = v[tri[0]], &b = v[tri[1]], &c = v[tri[2]];
        EXPECT_EQ(a.y, 127.98f);
        area += std::fabs((b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x)) / 2;
        const float cx = (a.x + b.x + c.x) / 3, cz = (a.z + b.z + c.z) / 3;
        EXPECT_FALSE(cx > -600 && cx < 640 && cz > -600 && cz < 640) << "a triangle in the hole: " << t;
    }
    const double outer = 12760.0 * 12760.0, hole = 1240.0 * 1240.0;
    EXPECT_NEAR(area, outer - hole, 1.0) << "no gap, no overlap";

    // Drawn, its origin puts the hole under the camera's field, at the water
    // height plus the plane adjustment, and the origin is put back after.
    look(CVector(-130, kH + 30, 500), CVector(0, -1, 0.2f));
    const CVector before = CMini3D::getOrigin();
    render();
    ASSERT_EQ(stillOrigins.size(), 1u);
    // Camera cells -53 and 200: patches -4 and 12, field origins -19 and -3.
    EXPECT_EQ(ourWater.patchOriginX, -19);
    EXPECT_EQ(ourWater.patchOriginZ, -3);
    EXPECT_FLOAT_EQ(stillOrigins[0].x, -160.0f);
    EXPECT_FLOAT_EQ(stillOrigins[0].z, 480.0f);
    EXPECT_FLOAT_EQ(stillOrigins[0].y, kH - 127.98f - 20.0f);
    EXPECT_EQ(CMini3D::getOrigin(), before);
}

TEST_F(WaterRender, PatchesTakeTheirLevelByDistanceAndStitchToCoarserNeighbours) {
    // The distance from the patch's centre on the water to the camera.
    struct Case {
        CVector camera;
        int px, level;
        float down = 0.5f; // how steeply the camera looks down
    };
    const Case cases[] = {
        {{20, kH + 10, 20}, 0, 4},            // 10 ft: straight above the centre
        {{20, kH + 19.9f, 20}, 0, 4},         // just within 20 ft
        {{20, kH + 20, 20}, 0, 3},            // 20 ft is no longer within
        {{20, kH + 10, 20}, 1, 3},            // 40 ft
        {{-80, kH + 10, 20}, 0, 2},           // 100 ft ahead
        {{20, kH + 10, 20}, 8, 1},            // 320 ft
        {{20, kH + 1280, 20}, 0, 0, 1000.0f}, // 1,280 ft straight below
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.camera.x << " " << k.camera.y << " patch " << k.px);
        look(k.camera, CVector(1, -k.down, 0));
        scene.reset();
        forget();
        render();
        const auto drawn = patchDraws();
        const PatchDraw* p = find(drawn, k.px, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->level, k.level);
    }
    look(CVector(20, kH + 10, 20), CVector(1, -0.5f, 0));
    scene.reset();
    forget();
    render();
    const auto draws = patchDraws();
    ASSERT_EQ(find(draws, 1, 0)->level, 3);
    ASSERT_EQ(find(draws, 2, 0)->level, 2);
    // Patch (1, 0) at level 3 meets (2, 0) at level 2 on its +x side: that
    // edge carries only the coarser patch's vertices, every 10 ft.
    std::set<float> edge;
    for (const host::GXVertex& v : find(draws, 1, 0)->vertices)
        if (v.pos[0] == 80.0f) edge.insert(v.pos[2]);
    EXPECT_EQ(edge, (std::set<float>{0, 10, 20, 30, 40}));
    // No crack anywhere: neighbours use the same points of their shared edge.
    std::map<std::pair<int, int>, const PatchDraw*> byPatch;
    for (const PatchDraw& p : draws) byPatch[{p.px, p.pz}] = &p;
    int sharedEdges = 0;
    const auto edgePoints = [](const PatchDraw& p, int axis, float at) {
        std::set<std::pair<float, float>> points;
        for (const host::GXVertex& v : p.vertices)
            if (v.pos[axis] == at) points.insert({v.pos[2 - axis], v.pos[1]});
        return points;
    };
    for (const PatchDraw& p : draws)
        for (int axis : {0, 2}) {
            const auto it = byPatch.find(axis == 0 ? std::pair{p.px + 1, p.pz} : std::pair{p.px, p.pz + 1});
            if (it == byPatch.end()) continue;
            const float at = 40.0f * static_cast<float>((axis == 0 ? p.px : p.pz) + 1);
            EXPECT_EQ(edgePoints(p, axis, at), edgePoints(*it->second, axis, at))
                << p.px << " " << p.pz << " axis " << axis;
            ++sharedEdges;
        }
    EXPECT_GT(sharedEdges, 100);
}

TEST_F(WaterRender, TheFieldsOuterEdgesLieFlat) {
    loadWater(makeWater(1, 4, 0.5f, [](int, int, int) { return static_cast<int8_t>(4); }));
    // High over the field, looking straight down: every patch is seen.
    look(CVector(20, kH + 2000, 20), CVector(0, -1, 0.001f));
    render();
    const auto draws = patchDraws();
    ASSERT_EQ(draws.size(), 31u * 31u);
    int outer = 0, inner = 0;
    for (const PatchDraw& p : draws)
        for (const host::GXVertex& v : p.vertices) {
            const bool onRim =
                v.pos[0] == -600.0f || v.pos[0] == 640.0f || v.pos[2] == -600.0f || v.pos[2] == 640.0f;
            if (onRim) {
                EXPECT_EQ(v.pos[1], kH) << v.pos[0] << " " << v.pos[2];
                ++outer;
            } else {
                EXPECT_EQ(v.pos[1], kH + 2.0f) << v.pos[0] << " " << v.pos[2];
                ++inner;
            }
        }
    EXPECT_GT(outer, 0);
    EXPECT_GT(inner, 0);
}

TEST_F(WaterRender, FresnelAndTheFastSquareRootFollowTheirFormulas) {
    for (const float x : {0.0f, 0.25f, 1.0f, 2.0f, 4.0f, 25.0f, 1e6f}) EXPECT_EQ(fsqrt(x), estimate(x)) << x;
    EXPECT_EQ(fsqrt(4.0f), 2.0f);
    EXPECT_EQ(fsqrt(25.0f), 5.125f) << "an estimate, not the square root";
    for (const float c : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
        const double g = estimate(1.7768888f + c * c - 1.0f);
        const double f = (g - c) * (g - c) / (2 * (g + c) * (g + c)) *
                         (1 + std::pow(c * (g + c) - 1, 2) / std::pow(c * (g - c) + 1, 2));
        EXPECT_NEAR(fresnel(c), f, 1e-6) << c;
    }
    EXPECT_NEAR(fresnel(0.0f), 1.0f, 1e-6f) << "grazing light is all reflected";
    EXPECT_GT(fresnel(1.0f), 0.02f) << "a few per cent from straight above";
    EXPECT_LT(fresnel(1.0f), 0.03f);
}

TEST_F(WaterRender, EachVertexTakesTheWaterColourUnderItsFresnelAlpha) {
    loadWater(makeWater(1, 4, 0.5f, [](int, int, int) { return static_cast<int8_t>(0); }));
    gPortalSet->globalWaterColor[0] = 0x12, gPortalSet->globalWaterColor[1] = 0x34;
    gPortalSet->globalWaterColor[2] = 0x56;
    render();
    const auto draws = patchDraws();
    const CVector camera(20, kH + 10, 20);
    std::set<int> alphas;
    for (const int pz : {0, 3}) {
        const PatchDraw* p = find(draws, 0, pz);
        ASSERT_NE(p, nullptr);
        for (const host::GXVertex& v : p->vertices) {
            const CVector at(v.pos[0], v.pos[1], v.pos[2]);
            // A flat surface: the normal (0, 5, 0) scaled by the estimate.
            const CVector normal = CVector(0, 5, 0) * (1.0f / estimate(25.0f));
            const CVector d = camera - at;
            const CVector toCamera = d * (1.0f / estimate(d.lengthSq()));
            const float c = std::fabs(normal * toCamera);
            const int alpha = static_cast<int>(255.0f * fresnel(c));
            ASSERT_EQ(v.clr[0][3], alpha) << at.x << " " << at.z;
            ASSERT_EQ(v.clr[0][0], 0x12);
            ASSERT_EQ(v.clr[0][1], 0x34);
            ASSERT_EQ(v.clr[0][2], 0x56);
            alphas.insert(alpha);
        }
    }
    EXPECT_GT(alphas.size(), 5u) << "steeper views see through more";
    EXPECT_LT(*alphas.begin(), 30);
}

TEST_F(WaterRender, TheReflectionIsTheMirroredSkyWithTheSmearedFrameAboveWater) {
    struct Case {
        bool sky;
        float cameraY;
        unsigned int clearColour;
        float clearViewY; // where the camera stood when the reflection was cleared
        bool overlay;
    };
    const Case cases[] = {
        {true, kH + 10, 0xFF000000u, kH - 10, true},  // the sky from below the water plane
        {false, kH + 10, 0xFF7F7F7Fu, kH + 10, true}, // no room shows the sky: grey
        {true, kH - 4, 0xFF7F7F7Fu, kH - 4, false},   // under water: no sky, no overlay
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "sky " << k.sky << " camera " << k.cameraY);
        gPortalSet->unload();
        loadSet(k.sky);
        loadWater(makeWater(1, 4, 0.5f, [](int, int, int) { return static_cast<int8_t>(1); }));
        gSkyBox->reset();
        addSkyLayer();
        look(CVector(20, k.cameraY, 20), CVector(0, -0.5f, 1));
        scene.reset();
        forget();
        render();
        std::vector<std::string> order;
        for (const Event& e : events)
            order.push_back(e.what + std::to_string(e.a) + "," + std::to_string(e.b));
        std::vector<std::string> expected = {"begin0,0", "clear25,0", "end0,0"};
        if (k.overlay) expected.insert(expected.end(), {"begin0,2", "end0,0"});
        ASSERT_EQ(order, expected);
        EXPECT_EQ(events[1].colour, k.clearColour);
        EXPECT_FLOAT_EQ(events[1].viewY, k.clearViewY);
        // The stars' draw between the clear and the end of the first pass.
        EXPECT_EQ(events[2].draws - events[1].draws, k.sky && k.cameraY > kH ? 1u : 0u);
        if (k.overlay) {
            // Darkened once, smeared eight times, sampling the frame's copy.
            const size_t overlayDraws = events[4].draws - events[3].draws;
            EXPECT_GE(overlayDraws, 9u);
            const auto& draws = host::gxDraws();
            const host::GXDraw& last = draws[events[4].draws - 1];
            EXPECT_EQ(last.state->blendSrc, GX_BL_ONE);
            EXPECT_EQ(last.state->blendDst, GX_BL_ONE);
        }
        // The scene's camera is back for the surface.
        EXPECT_FLOAT_EQ(CMini3D::getViewPosition().y, k.cameraY);
        EXPECT_FALSE(patchDraws().empty());
    }
}

TEST_F(WaterRender, OverTheSkyBoxTheWaterIsAPlaneAboveOrAFarQuadBelow) {
    ourWater.underwaterFogRed = 1, ourWater.underwaterFogGreen = 2, ourWater.underwaterFogBlue = 3;
    ourWater.underwaterFogEnd = 102;
    // Above: one opaque plane in the underwater fog's colour, half the plane
    // adjustment above the water, 2,560 feet across.
    look(CVector(100, kH + 8, -50), CVector(0, 0, 1));
    ourWater.renderOverSkyBox();
    ASSERT_EQ(host::gxDraws().size(), 1u);
    {
        const host::GXDraw& d = host::gxDraws()[0];
        ASSERT_EQ(d.count, 6);
        std::set<float> xs, zs;
        for (const host::GXVertex& v : d.vertices) {
            EXPECT_FLOAT_EQ(v.pos[1], kH - 4.0f);
            xs.insert(v.pos[0]);
            zs.insert(v.pos[2]);
            EXPECT_EQ(v.clr[0][0], 1);
            EXPECT_EQ(v.clr[0][2], 3);
            EXPECT_EQ(v.clr[0][3], 255);
        }
        EXPECT_EQ(xs, (std::set<float>{-1180, 1380}));
        EXPECT_EQ(zs, (std::set<float>{-1330, 1230}));
    }
    // Below: a black plane added onto the sky, then a red quad facing the
    // camera where the fog ends (capped by the far clip and 1024), then the
    // depth cleared.
    struct Case {
        float fogEnd, farClip, distance;
    };
    for (const Case k : {Case{102, 20000, 100}, Case{602, 500, 500}, Case{3000, 2000, 1024}}) {
        SCOPED_TRACE(k.fogEnd);
        ourWater.underwaterFogEnd = k.fogEnd;
        CMini3D::setNearFarClippingPlane(1.0f, k.farClip);
        look(CVector(100, kH - 6, -50), CVector(0, 0, 1));
        forget();
        ourWater.renderOverSkyBox();
        const auto& draws = host::gxDraws();
        ASSERT_GE(draws.size(), 2u) << "the plane and the quad, then whatever the clear draws";
        EXPECT_EQ(draws[0].vertices[0].clr[0][3], 255);
        EXPECT_EQ(draws[0].vertices[0].clr[0][0], 0);
        EXPECT_FLOAT_EQ(draws[0].vertices[0].pos[1], kH + 3.0f);
        EXPECT_EQ(draws[0].state->blendDst, GX_BL_ONE);
        ASSERT_EQ(draws[1].count, 6);
        for (const host::GXVertex& v : draws[1].vertices) {
            EXPECT_NEAR(v.pos[2], -50 + k.distance, 1e-2f);
            EXPECT_EQ(v.clr[0][0], 255);
            EXPECT_EQ(v.clr[0][1], 0);
            EXPECT_EQ(v.tex[0][0], 0.5f);
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].a, 2);
    }
}

TEST_F(WaterRender, TheRenderersStateIsPutBackAndNothingDrawsIntoATexture) {
    CMini3D::setFillMode(0);
    CMini3D::setLightEnable(0);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 0;
    CMini3D::setSrcBlend(4);
    CMini3D::setDestBlend(5);
    CMini3D::setARGB(0x80402010u);
    CMini3D::setMultiTextureBlend(6);
    const CVector origin = CMini3D::getOrigin();
    render();
    EXPECT_FALSE(patchDraws().empty());
    EXPECT_EQ(CMini3D::fillMode, 0);
    EXPECT_EQ(CMini3D::useLighting, 0);
    EXPECT_EQ(CMini3D::fogFlag, 0);
    EXPECT_EQ(CMini3D::blendFlag, 0);
    EXPECT_EQ(CMini3D::srcBlend, 4);
    EXPECT_EQ(CMini3D::destBlendFlag, 5);
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80402010u);
    EXPECT_EQ(CMini3D::mtb, 6);
    EXPECT_EQ(CMini3D::getOrigin(), origin);
    EXPECT_EQ(CMini3D::renderToTextureFlag, 0);

    // While the renderer draws into a texture, a cube map or a shadow map the
    // water draws nothing.
    for (int* flag : {&CMini3D::renderToTextureFlag, &CMini3D::inCubeMapRender, &CMini3D::inShadowCubeRender,
                      &CMini3D::inShadowMapRender}) {
        *flag = 1;
        forget();
        render();
        *flag = 0;
        EXPECT_TRUE(host::gxDraws().empty());
        EXPECT_TRUE(events.empty());
    }
}

// Every word the surface sends, pinned: positions, normals, colours and
// texture coordinates of every patch as the per-vertex formulas give them,
// over a rough wave seen from cameras whose fields mix every detail level,
// partly hidden patches and the flattened rim. The drawing shares work between
// neighbouring patches and their corners and computes several vertices at
// once; any vertex that comes out other than it would alone changes the hash.
TEST_F(WaterRender, TheSurfacesWordsAreThoseOfEachVertexComputedAlone) {
    loadWater(makeWater(3, 16, 0.37f, [](int f, int r, int c) {
        return static_cast<int8_t>((r * 37 + c * c * 11 + f * 53) % 61 - 30);
    }));
    struct Case {
        CVector camera, direction;
        size_t patches;
        uint64_t hash;
    };
    const Case cases[] = {
        {{20, kH + 10, 20}, {1, -0.5f, 0}, 248, 14252179760806865350ull}, // every level, most patches hidden
        {{-130, kH + 30, 515}, {0.2f, -0.3f, 1}, 253, 10593926807237478902ull}, // toward the rim
        {{33, kH + 900, -17},
         {0, -1, 0.001f},
         961,
         12054858927113664026ull}, // straight down over the whole field
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.camera.x << " " << k.camera.y << " " << k.camera.z);
        look(k.camera, k.direction);
        scene.reset();
        forget();
        render();
        uint64_t hash = 1469598103934665603ull;
        const auto mix = [&hash](uint32_t word) {
            for (int b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 255)) * 1099511628211ull;
        };
        const auto draws = patchDraws();
        for (const PatchDraw& p : draws) {
            mix(static_cast<uint32_t>(p.vertices.size()));
            for (const host::GXVertex& v : p.vertices) {
                for (const float f : v.pos) mix(std::bit_cast<uint32_t>(f));
                for (const float f : v.nrm) mix(std::bit_cast<uint32_t>(f));
                mix(std::bit_cast<uint32_t>(v.clr[0]));
                mix(std::bit_cast<uint32_t>(v.tex[0][0]));
                mix(std::bit_cast<uint32_t>(v.tex[0][1]));
            }
        }
        EXPECT_EQ(draws.size(), k.patches);
        EXPECT_EQ(hash, k.hash);
    }
}

TEST_F(WaterRender, AScratchBufferTooSmallForTheFinestPatchIsFatalAtSetUp) {
    EXPECT_EXIT(
        {
            CMini3D::tempVertexBufferBytes = 289 * 68 - 1;
            loadWater(makeWater(1, 4, 0.5f, [](int, int, int) { return static_cast<int8_t>(0); }));
        },
        testing::ExitedWithCode(host::kExitFatal),
        "temporary vertex buffer holds 19651 bytes; the water needs 19652");
}

} // namespace
} // namespace fish_water_render_test
