// Drawing the set through display lists, seen through the renderer's
// recording: the nodes the set and its actors queue, the packets each pass
// draws and in what order, the batches and their clip decisions, the light
// maps bound, the clears and the sky, the light contexts and their limit, and
// the set's load checks of the indices its drawing relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "render/backend_table.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"
#include "world/portal_display_list.h"
#include "world/skybox.h"

namespace world_set_draw_test {
namespace {

using namespace testsupport;

// Materials of the fixture set, by index.
enum : int16_t { kOpaque = 0, kAlphaTested = 1, kBlended = 2, kForcedBlend = 3, kUnlit = 4, kOpaqueToo = 5 };

MtbMaterial material(int32_t transparencyMode, uint32_t flags = 0) {
    MtbMaterial m;
    m.transparencyMode = transparencyMode;
    m.flags = flags;
    return m;
}

// A part of the material and lighting kind with a 2-foot mesh centred at (x, 0, z).
SetRenderPart part(int16_t materialIndex, int32_t lightingKind, float x, float z) {
    return makeDrawnPart(materialIndex, lightingKind, {{x - 1, -1, z - 1}, {x + 1, 1, z + 1}});
}

// Two rooms ahead of a camera at the origin looking down +z, "near" (z 0 to
// 40) and "far" (z 40 to 80), with the fixture's six materials.
SetDesc twoRooms() {
    SetDesc d;
    d.materials = {material(0), material(1), material(8), material(0, 0x80000), material(0, 1), material(0)};
    d.rooms.push_back(makeFloorRoom("near", -20, 0, 4, 10, -5));
    d.rooms.push_back(makeFloorRoom("far", -20, 40, 4, 10, -5));
    return d;
}

class SetDrawTest : public testing::Test {
protected:
    void SetUp() override {
        bindRendererWithStockTextures(disc);
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setNearFarClippingPlane(0.25f, 1000.0f);
        CMini3D::setOrigin(vzero);
        list.reset();
        scene = list.appendScene();
        scene->type = CDisplayListScene::kTypeCamera;
    }
    void TearDown() override {
        gPortalSet->unload();
        gDynamicLightQueue->count = 0;
    }

    // Loads the set and gives every meshed part its data, as the streaming of
    // its room would; the rooms' geometry counts as loaded.
    void load(const SetDesc& d) {
        const std::string file = buildSetFile(d);
        CInStreamMemory in(file.data(), static_cast<int>(file.size()));
        DynamicString error;
        bool fatal = false;
        ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal)) << error.c_str();
        ASSERT_TRUE(gPortalSet->finishedLoading(error)) << error.c_str();
        gPortalSet->numLightContexts = 0;
        labels.clear();
        for (size_t r = 0; r < d.rooms.size(); ++r) {
            CRoom& room = gPortalSet->rooms[static_cast<int>(r)];
            room.streamedGeometryLoaded = true;
            for (int k = 0; k < room.numRenderParts; ++k) {
                CRenderPart& p = room.renderParts[k];
                if (p.flags & CRenderPart::kBrushInstance) continue;
                attach(p.mesh, d.rooms[r].renderParts[static_cast<size_t>(k)].mesh);
                labels[toAddr32(p.mesh.getHeader()->displayList())] = static_cast<int>(r) * 1000 + k;
            }
        }
        for (size_t i = 0; i < d.brushMeshes.size(); ++i) {
            CMesh& m = gPortalSet->brushMeshes[static_cast<int>(i)];
            attach(m, d.brushMeshes[i]);
            labels[toAddr32(m.getHeader()->displayList())] = -1 - static_cast<int>(i);
        }
    }
    static void attach(CMesh& mesh, const MeshDesc& desc) {
        const std::string data = buildMeshData(desc);
        CInStreamMemory in(data.data(), static_cast<int>(data.size()));
        DynamicString error;
        ASSERT_TRUE(mesh.loadDataChecked(in, error)) << error.c_str();
    }
    CRenderPart& partAt(int room, int k) { return gPortalSet->rooms[room].renderParts[k]; }
    // The room streams and its stream is not in memory.
    static void unload(int room) {
        gPortalSet->rooms[room].streamSize = 64;
        gPortalSet->rooms[room].streamedGeometryLoaded = false;
    }

    void see(std::initializer_list<int> rooms) {
        scene->numVisibleRooms = 0;
        for (int r : rooms) scene->visibleRooms[scene->numVisibleRooms++] = r;
    }
    // A callback record of the pass for the opaque set node.
    SDisplayListCallbackInfo info(int pass) {
        SDisplayListCallbackInfo i;
        i.renderContext.reset();
        i.renderContext.renderMode = pass;
        i.renderContext.setRenderOptions(list.renderOptions);
        i.displayList = &list;
        i.scene = scene;
        i.clipVolume = &list.visibleVolume;
        return i;
    }
    // The parts drawn since the records were cleared, in order: room * 1000 +
    // part index, or -1 - index for a brush mesh.
    std::vector<int> drawn() const {
        std::vector<int> out;
        for (const host::GXCommand& c : host::gxLog())
            if (std::strcmp(c.name, "GXCallDisplayList") == 0) {
                const auto it = labels.find(c.args[0]);
                out.push_back(it == labels.end() ? -9999 : it->second);
            }
        return out;
    }
    void opaquePass(int pass) {
        host::gxClearRecords();
        SDisplayListCallbackInfo i = info(pass);
        CPortalSet::opaqueDisplayListCallback(&i);
    }

    TestDisc disc;
    CDisplayList list;
    CDisplayListScene* scene = nullptr;
    std::map<uint32_t, int> labels;
};

// The back end's texture selections: handle and stage.
std::vector<std::pair<int, int>> selections;

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// --- render modes ----------------------------------------------------------------------------

TEST_F(SetDrawTest, RenderModesFollowTheLightingKindTheGenerationAndTheMoon) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts.push_back(part(kOpaque, 1, 0, 10));
    d.rooms[1].outdoor = true;
    d.rooms[1].renderParts.push_back(part(kOpaque, 1, 0, 50));
    load(d);
    CRenderPart& indoor = partAt(0, 0);
    CRenderPart& outdoor = partAt(1, 0);
    indoor.drawingRoom = 0;
    outdoor.drawingRoom = 1;
    // Generation 2 (the default options) knows three modes only.
    SRenderOptions gen2;
    gen2.setDefaults();
    // The other generation, lit, with light maps and baked lighting.
    SRenderOptions other = gen2;
    other.shadowScene = 0;
    SRenderOptions otherNoBaked = other;
    otherNoBaked.bakedLights = 0;
    SRenderOptions unlit = gen2;
    unlit.fullDynamic = 1;
    struct Case {
        int kind;
        const SRenderOptions* options;
        bool outdoorPart;
        bool moon;
        int expected;
    };
    const Case cases[] = {
        {0, &gen2, false, false, -1},
        {1, &gen2, false, false, 1},
        {6, &gen2, false, false, 1},
        {2, &gen2, false, false, 2},
        {4, &gen2, false, false, 2},
        {8, &gen2, false, false, 2},
        {7, &gen2, false, false, 0},
        {3, &gen2, false, false, 2},
        {5, &gen2, false, false, -1},
        {9, &gen2, false, false, -1},
        {1, &unlit, false, false, 0},
        {9, &unlit, false, false, 0},
        // No light map in the room: unbaked, moonlit or not.
        {1, &other, false, false, 3},
        {1, &other, true, true, 6},
        {1, &other, true, false, 3},
        {2, &other, false, false, 2},
        {2, &other, true, true, 2}, // the moon-baked flag keeps it off
        {2, &otherNoBaked, true, true, 6},
        {2, &otherNoBaked, false, true, 3},
        {7, &other, true, true, 6},
        {7, &other, false, true, 3},
        {3, &other, true, true, 2},
    };
    for (const Case& k : cases) {
        CRenderPart& p = k.outdoorPart ? outdoor : indoor;
        p.lightingKind = k.kind;
        gPortalSet->setMoonColor(k.moon ? 10 : 0, 0, 0);
        EXPECT_EQ(determinePartRenderMode(&p, *k.options), k.expected)
            << "kind " << k.kind << (k.outdoorPart ? " outdoor" : " indoor") << (k.moon ? " moon" : "")
            << " generation " << k.options->shadowScene;
    }
    // With a light map in the room, the other generation bakes kinds 1 and 6
    // into it, or into the vertices without the options' light-map flag.
    std::strcpy(
        reinterpret_cast<char*>(gPortalSet->rooms[1].lightMap.handle + SStreamingTexture::kNameOffset),
        "shore_lm");
    SRenderOptions otherVertex = other;
    otherVertex.secondSwitch = 0;
    struct MapCase {
        int kind;
        const SRenderOptions* options;
        bool moon, moonBaked;
        int expected;
    };
    const MapCase mapCases[] = {
        {1, &other, false, true, 1},         {6, &other, true, true, 1},
        {1, &other, true, false, 4},         {1, &otherVertex, false, true, 2},
        {1, &otherVertex, true, false, 5},   {1, &otherNoBaked, true, false, 6},
        {1, &otherNoBaked, false, false, 3},
    };
    for (const MapCase& k : mapCases) {
        outdoor.lightingKind = k.kind;
        gPortalSet->moonBaked = k.moonBaked;
        gPortalSet->setMoonColor(k.moon ? 10 : 0, 0, 0);
        EXPECT_EQ(determinePartRenderMode(&outdoor, *k.options), k.expected)
            << "kind " << k.kind << " light map" << (k.moon ? " moon" : "")
            << (k.moonBaked ? " baked moon" : "");
    }
    gPortalSet->rooms[1].lightMap.clear();
    gPortalSet->moonBaked = true;
    // With the moon-baked flag clear the moon reaches baked parts.
    gPortalSet->moonBaked = false;
    gPortalSet->setMoonColor(10, 0, 0);
    outdoor.lightingKind = 2;
    EXPECT_EQ(determinePartRenderMode(&outdoor, other), 5);
    gPortalSet->setMoonColor(0, 0, 0);
    EXPECT_EQ(determinePartRenderMode(&outdoor, other), 2);
}

// --- the nodes -------------------------------------------------------------------------------

TEST_F(SetDrawTest, TheSetQueuesOneOpaqueNodeAndANodePerVisibleTransparentPart) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaque, 1, 0, 10), part(kBlended, 1, 0, 12), part(kForcedBlend, 2, 2, 14),
                              part(kBlended, 1, 4, 16)};
    d.rooms[1].renderParts = {part(kBlended, 1, 0, 50)};
    load(d);
    partAt(0, 3).flags |= CRenderPart::kSwitchedOff;
    unload(1);
    list.roomMask[0] = 0x1;
    list.roomMask[1] = 0x1;
    gPortalSet->addToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 3) << "the opaque node, two transparent parts; hidden and unloaded ones none";
    const CDisplayListNode& opaque = list.nodes[0];
    // The list adds its own "no instance" bit to a node queued without one.
    EXPECT_EQ(opaque.flags, 0x1025 | eDLNoInstance);
    EXPECT_EQ(opaque.sortBias, -10000.0f);
    EXPECT_EQ(opaque.userData, nullptr);
    EXPECT_EQ(opaque.callback, &CPortalSet::opaqueDisplayListCallback);
    EXPECT_EQ(opaque.centre, gPortalSet->bounds.center());
    for (int n = 1; n < 3; ++n) {
        const CDisplayListNode& node = list.nodes[n];
        CRenderPart& p = partAt(0, n);
        EXPECT_EQ(node.flags & 0x22, 0x22) << n;
        EXPECT_EQ(node.callback, &CPortalSet::transparentDisplayListCallback);
        EXPECT_EQ(node.userData, &p);
        EXPECT_EQ(node.roomIndex, 0);
        EXPECT_EQ(node.lightingProbe, p.lightingProbe);
        // A box 2 feet on a side: minus half its diagonal.
        EXPECT_FLOAT_EQ(node.sortBias, -std::sqrt(12.0f) * 0.5f);
        EXPECT_EQ(p.drawingRoom, 0);
    }
    EXPECT_EQ(partAt(0, 3).drawingRoom, 0) << "the room is stored before a hidden part is skipped";

    // A room seen only by a shadow scene shows no transparent parts; any other
    // mark does.
    for (const uint8_t mark : {uint8_t{0x4}, uint8_t{0x2}, uint8_t{0x6}}) {
        list.reset();
        list.appendScene();
        list.roomMask[0] = mark;
        gPortalSet->addToDisplayList(list);
        EXPECT_EQ(list.nodeCount, mark == 0x4 ? 1 : 3) << int{mark};
    }
    // Collision only: no set node at all; the switches take their nodes away.
    list.reset();
    list.appendScene();
    list.roomMask[0] = 1;
    list.renderOptions.collisionGeometry = 1;
    gPortalSet->addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0);
    struct Switch {
        bool* flag;
        int nodes;
    };
    for (const Switch s :
         {Switch{&gRenderSet, 0}, Switch{&gRenderOpaqueSet, 2}, Switch{&gRenderTransparentSet, 1}}) {
        list.reset();
        list.appendScene();
        list.roomMask[0] = 1;
        *s.flag = false;
        gPortalSet->addToDisplayList(list);
        *s.flag = true;
        EXPECT_EQ(list.nodeCount, s.nodes);
    }
}

TEST_F(SetDrawTest, ATransparentPartUnderATransformIsQueuedUnderItAndTheStackIsLeftAsItWas) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kBlended, 1, 0, 10)};
    load(d);
    CXForm moved;
    moved.setupLocalToParent(CVector(5, 0, 20), CMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1});
    partAt(0, 0).instanceTransform = &moved;
    list.roomMask[0] = 1;
    list.instance(CVector(1, 2, 3), CMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1});
    gPortalSet->addToDisplayList(list);
    EXPECT_EQ(list.instanceDepth, 1);
    ASSERT_EQ(list.nodeCount, 2);
    // The mesh's box centre (0, 0, 10) under both transforms.
    EXPECT_EQ(list.nodes[1].centre, CVector(6, 2, 33));
}

// --- the lit pass ----------------------------------------------------------------------------

TEST_F(SetDrawTest, TheLitPassDrawsLoadedVisibleOpaquePartsByMaterialAndMarksTheirRoomsBusy) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaqueToo, 1, 0, 10),    part(kOpaque, 1, 2, 12),
                              part(kBlended, 1, 4, 14),      part(kOpaque, 5, 6, 16),   // a sky part
                              part(kOpaque, 2, 8, 18),                                  // hidden below
                              part(kAlphaTested, 2, -2, 20), part(kOpaque, 0, -4, 22)}; // no render mode
    d.rooms[1].renderParts = {part(kOpaque, 1, 0, 50)};
    load(d);
    partAt(0, 4).flags |= CRenderPart::kSwitchedOff;
    unload(1);
    gPortalSet->rooms[1].busyFrames = 1;
    see({0, 1});
    const int queued = gPortalSet->numQueuedRenderParts;
    opaquePass(0);
    EXPECT_EQ(gPortalSet->numQueuedRenderParts - queued, 3) << "the far room's part is not counted";
    // By material: 0, then 1, then 5; transparent, sky, hidden and unmoded
    // parts are not drawn.
    EXPECT_EQ(drawn(), (std::vector<int>{1, 5, 0}));
    EXPECT_EQ(gPortalSet->rooms[0].busyFrames, 3);
    EXPECT_EQ(gPortalSet->rooms[1].busyFrames, 1) << "a room not streamed in is left as it is";
    // The same frame's light pass, the raw pass and the depth pass draw too.
    opaquePass(11);
    EXPECT_EQ(sorted(drawn()), (std::vector<int>{0, 1, 2, 5}));
    // The depth pass takes every opaque and alpha-tested part that shows.
    opaquePass(8);
    EXPECT_EQ(sorted(drawn()), (std::vector<int>{0, 1, 3, 5, 6}));
    // Not in the lighting generation: the lit pass draws nothing, the raw pass still does.
    list.renderOptions.shadowScene = 0;
    opaquePass(0);
    EXPECT_TRUE(drawn().empty());
    opaquePass(11);
    EXPECT_EQ(drawn().size(), 4u);
}

TEST_F(SetDrawTest, EachLitPassDrawsOnlyWhatItQueuedUpToTheSetsLastMaterial) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaqueToo, 1, 0, 10), part(kOpaque, 1, 2, 12)};
    load(d);
    see({0});
    opaquePass(0);
    EXPECT_EQ(drawn(), (std::vector<int>{1, 0})) << "by material: the first, then the last";
    // The next frame's pass no longer queues the last material's part.
    partAt(0, 0).flags |= CRenderPart::kSwitchedOff;
    opaquePass(0);
    EXPECT_EQ(drawn(), (std::vector<int>{1}));
    partAt(0, 1).flags |= CRenderPart::kSwitchedOff;
    opaquePass(0);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(SetDrawTest, ALightPassAfterASmallerSetsLitPassFindsNothingALargerSetQueuedBefore) {
    // An unbaked light around the near room's parts, and its accumulation pass.
    CBasicLightInfo light;
    light.position = CVector(0, 0, 10);
    light.baked = 0;
    light.precomputeStuff();
    const auto lightPass = [&] {
        host::gxClearRecords();
        SDisplayListCallbackInfo i = info(4);
        i.renderContext.activeLight = &light;
        CPortalSet::opaqueDisplayListCallback(&i);
    };
    SetDesc large = twoRooms();
    large.rooms[0].renderParts = {part(kOpaque, 1, 0, 10), part(kOpaqueToo, 1, 2, 12)};
    load(large);
    see({0});
    opaquePass(0);
    lightPass();
    EXPECT_EQ(drawn(), (std::vector<int>{0, 1})) << "the light draws what the lit pass queued";
    // A set of two materials and nothing to draw has its lit pass, after
    // which the last material's list of the set unloaded must be empty too.
    gPortalSet->unload();
    SetDesc small = twoRooms();
    small.materials.resize(2);
    load(small);
    opaquePass(0);
    EXPECT_TRUE(drawn().empty());
    // The large set loaded again and lit before a lit pass of its own: no
    // list holds a part of the set unloaded.
    gPortalSet->unload();
    load(large);
    lightPass();
    EXPECT_EQ(drawn(), std::vector<int>{});
}

TEST_F(SetDrawTest, LightMappedPartsBindTheirRoomsLightMapOrWhiteAndVanishWithTheirSwitch) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaque, 1, 0, 10), part(kOpaque, 2, 2, 12), part(kBlended, 1, 4, 14)};
    load(d);
    see({0});
    list.roomMask[0] = 1;
    // The textures the back end is told to select, by stage.
    auto* const saved = pAPIDLLselectTexture;
    pAPIDLLselectTexture = [](int handle, int stage) {
        selections.push_back({handle, stage});
        return 1;
    };
    CMini3D::invalidateTextureStage(3);
    selections.clear();
    CMini3D::selectWhiteTexture(3);
    ASSERT_EQ(selections.size(), 1u);
    const std::pair<int, int> white = selections[0];
    CMini3D::invalidateTextureStage(3);
    selections.clear();
    opaquePass(0);
    pAPIDLLselectTexture = saved;
    EXPECT_EQ(drawn(), (std::vector<int>{0, 1}));
    int bound = 0;
    for (const auto& sel : selections) bound += sel == white;
    EXPECT_EQ(bound, 1) << "no light map: the white texture on stage 3";

    gRenderLightMappedSetGeometry = false;
    opaquePass(0);
    const std::vector<int> opaque = drawn();
    gPortalSet->addToDisplayList(list);
    host::gxClearRecords();
    list.draw();
    const std::vector<int> all = drawn();
    gRenderLightMappedSetGeometry = true;
    EXPECT_EQ(opaque, (std::vector<int>{1})) << "only the vertex-lit part";
    EXPECT_EQ(all, (std::vector<int>{1})) << "the transparent light-mapped part is gone as well";
    host::gxClearRecords();
    list.draw();
    EXPECT_EQ(sorted(drawn()), (std::vector<int>{0, 1, 2}));
}

TEST_F(SetDrawTest, BatchesHold2048PacketsWithOneClipDecisionEach) {
    SetDesc d = twoRooms();
    // The first mesh crosses the near plane; the other 2048 are in full view.
    d.rooms[0].renderParts.push_back(part(kOpaque, 1, 0, 0.5f));
    for (int i = 0; i < 2048; ++i) d.rooms[0].renderParts.push_back(part(kOpaque, 1, 0, 30));
    load(d);
    see({0});
    opaquePass(0);
    // The clip modes set and the runs of packets between them.
    std::vector<std::string> clipAndCalls;
    for (const host::GXCommand& c : host::gxLog()) {
        if (std::strcmp(c.name, "GXSetClipMode") == 0) {
            const std::string mode = c.args[0] == GX_CLIP_ENABLE ? "on" : "off";
            if (clipAndCalls.empty() || clipAndCalls.back() != mode) clipAndCalls.push_back(mode);
        }
        if (std::strcmp(c.name, "GXCallDisplayList") == 0) {
            if (clipAndCalls.empty() || clipAndCalls.back()[0] != 'x') clipAndCalls.push_back("x0");
            clipAndCalls.back() = "x" + std::to_string(std::stoi(clipAndCalls.back().substr(1)) + 1);
        }
    }
    // The parts are queued last first: the first batch of 2048 holds no mesh
    // that needs clipping and is drawn unclipped; the last part, which does,
    // is drawn alone with clipping on.
    const std::vector<std::string> expected{"off", "x2048", "on", "x1"};
    EXPECT_NE(std::search(clipAndCalls.begin(), clipAndCalls.end(), expected.begin(), expected.end()),
              clipAndCalls.end());
    EXPECT_EQ(drawn().size(), 2049u);
}

TEST_F(SetDrawTest, PartsThatNeedTheirOwnLightsAreDrawnOneByOneWithAContextEach) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaque, 7, 0, 10), part(kOpaque, 7, 2, 12), part(kOpaque, 1, 4, 14)};
    load(d);
    see({0});
    opaquePass(0);
    EXPECT_EQ(sorted(drawn()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gPortalSet->numLightContexts, 2) << "the two dynamic parts";
    EXPECT_NE(partAt(0, 0).lightContext, nullptr);
    EXPECT_EQ(partAt(0, 2).lightContext, nullptr);
    opaquePass(0);
    EXPECT_EQ(gPortalSet->numLightContexts, 2) << "kept for the next frame";
    DynamicString error;
    gPortalSet->initScene(error);
    EXPECT_EQ(gPortalSet->numLightContexts, 0);
    EXPECT_EQ(partAt(0, 0).lightContext, nullptr);
}

using SetDrawDeathTest = SetDrawTest;

TEST_F(SetDrawDeathTest, The1025thLightContextStopsTheProgram) {
    for (int i = 0; i < 1024; ++i) ASSERT_NE(gPortalSet->addGen2LightContext(), nullptr);
    EXPECT_EXIT(gPortalSet->addGen2LightContext(), testing::ExitedWithCode(host::kExitFatal),
                "Need to add and increase MAX_PORTAL_GEN2_LIGHT_CONTEXTS in your global.h!");
}

TEST_F(SetDrawDeathTest, ADynamicLightOfAnUnknownLightingModeStopsTheProgram) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaque, 1, 0, 10)};
    load(d);
    see({0});
    CDynamicLightInfo light;
    light.lightType = eLightOmni;
    light.position = CVector(0, 0, 10);
    light.precomputeStuff();
    light.blendMode = 3;
    gDynamicLightQueue->addDynamicLightNextFrame(light);
    EXPECT_EXIT(opaquePass(0), testing::ExitedWithCode(host::kExitFatal),
                "Invalid lighting mode for dynamic light: 3");
    // Modes 0 to 2 draw the part a second time, in the light's box.
    for (int mode = 0; mode <= 2; ++mode) {
        gDynamicLightQueue->lights[0].blendMode = mode;
        opaquePass(0);
        EXPECT_EQ(drawn(), (std::vector<int>{0, 0})) << mode;
    }
}

// --- other passes ----------------------------------------------------------------------------

TEST_F(SetDrawTest, TheDepthPassDrawsNearestFirstAndAlphaTestedPartsLastUnderTheirSwitch) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaque, 1, 0, 30), part(kAlphaTested, 1, 0, 8), part(kOpaque, 1, 0, 10),
                              part(kOpaque, 1, 0, 20)};
    load(d);
    see({0});
    opaquePass(8);
    EXPECT_EQ(drawn(), (std::vector<int>{2, 3, 0, 1}));
    gRenderSetTransparentShadowPieces = false;
    opaquePass(8);
    gRenderSetTransparentShadowPieces = true;
    EXPECT_EQ(drawn(), (std::vector<int>{2, 3, 0}));
    const SShadowPart a{nullptr, 1.0f}, b{nullptr, 2.0f};
    EXPECT_EQ(compareShadowParts(&a, &b), -1);
    EXPECT_EQ(compareShadowParts(&b, &a), 1);
    EXPECT_EQ(compareShadowParts(&a, &a), 0);
}

TEST_F(SetDrawTest, WithinABoxAtMost256PartsDrawAndOnlyInRoomsTheLitPassTouched) {
    SetDesc d = twoRooms();
    for (int i = 0; i < 300; ++i)
        d.rooms[0].renderParts.push_back(part(i % 2 ? kOpaque : kOpaqueToo, 1, 0, 20));
    d.rooms[1].renderParts = {part(kOpaque, 1, 0, 60)};
    load(d);
    const CBoundingBox3D box{{-30, -10, -10}, {30, 10, 90}};
    gPortalSet->rooms[0].busyFrames = 3;
    gPortalSet->rooms[1].busyFrames = 2;
    host::gxClearRecords();
    gPortalSet->renderSetWithinBox(box, true);
    const std::vector<int> withMaterials = drawn();
    EXPECT_EQ(withMaterials.size(), 256u);
    for (int label : withMaterials) EXPECT_LT(label, 1000) << "the far room was not drawn this frame";
    host::gxClearRecords();
    gPortalSet->renderSetWithinBox(box, false);
    EXPECT_EQ(drawn().size(), 300u) << "without materials there is no limit";
    gPortalSet->rooms[1].busyFrames = 3;
    host::gxClearRecords();
    gPortalSet->renderSetWithinBox(CBoundingBox3D{{-30, -10, 59}, {30, 10, 90}}, false);
    EXPECT_EQ(drawn(), (std::vector<int>{1000}));
    // A box touching the part's face counts.
    host::gxClearRecords();
    gPortalSet->renderSetWithinBox(CBoundingBox3D{{-30, -10, 61}, {30, 10, 90}}, false);
    EXPECT_EQ(drawn(), (std::vector<int>{1000}));
    host::gxClearRecords();
    gPortalSet->renderSetWithinBox(CBoundingBox3D{{-30, -10, 61.01f}, {30, 10, 90}}, false);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(SetDrawTest, AProjectorDrawsThePartsInItsFrustumUnderItsMatrix) {
    SetDesc d = twoRooms();
    // The frustum's box: z 5 to 50, x and y within the far half width 50 / 2.
    // Parts inside, just inside, just beside and beyond it.
    d.rooms[0].renderParts = {part(kOpaque, 1, 0, 20), part(kOpaque, 1, 25.99f, 45),
                              part(kOpaque, 1, 26.01f, 45)};
    d.rooms[1].renderParts = {part(kOpaque, 1, 0, 60)};
    load(d);
    for (int r = 0; r < 2; ++r) gPortalSet->rooms[r].busyFrames = 3;
    CVector position(0, 0, 0);
    CMatrix orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int savedPolyFlags = CMini3D::polyFlag;
    host::gxClearRecords();
    gPortalSet->renderProjTex(position, orientation, 36.0f, 5.0f, 50.0f);
    EXPECT_EQ(sorted(drawn()), (std::vector<int>{0, 1}));
    EXPECT_EQ(CMini3D::polyFlag, savedPolyFlags);
    // Scaled across by ratio / 18 = 2, the position taken through the rows.
    position = CVector(1, 2, 3);
    gPortalSet->renderProjTex(position, orientation, 36.0f, 5.0f, 50.0f);
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -2, -4, -3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(CMini3D::worldToLight4x4[i], expected[i]) << i;
}

TEST_F(SetDrawTest, DoorwaysAreQueuedByIndexWhenTheListAsksForThem) {
    SetDesc d = twoRooms();
    d.doorways.push_back({{{-20, -5, 40}, {-20, 5, 40}, {20, 5, 40}, {20, -5, 40}}, 0, 1});
    load(d);
    gPortalSet->addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 1) << "the opaque node alone";
    list.reset();
    list.appendScene();
    list.doorwayDisplay = 1;
    gPortalSet->addToDisplayList(list);
    ASSERT_EQ(list.nodeCount, 2);
    const CDisplayListNode& node = list.nodes[1];
    EXPECT_EQ(node.flags & ~eDLNoInstance, 0x52);
    EXPECT_EQ(node.callback, &renderDoorwayCallback);
    int32_t index = -1;
    std::memcpy(&index, node.userData, sizeof index);
    EXPECT_EQ(index, 0);
    host::gxClearRecords();
    list.draw();
    ASSERT_EQ(host::gxDraws().size(), 1u) << "the box, solid";
    // A degenerate doorway (no axis thin, or two) also marks its points on the
    // screen: five pixels for each of the three in view.
    gPortalSet->doorways[0].points[0] = CVector(-20, -5, 30);
    gPortalSet->doorways[0].points[3] = CVector(20, -5, -30); // behind the camera
    host::gxClearRecords();
    list.draw();
    EXPECT_EQ(host::gxDraws().size(), 1u + 3 * 5);
    list.doorwayDisplay = 0;
}

// --- clears and the sky ----------------------------------------------------------------------

std::vector<std::pair<int, unsigned int>> clears;

TEST_F(SetDrawTest, TheFrameIsClearedOnceBehindASkyAndTwiceWithoutOne) {
    SetDesc d = twoRooms();
    d.fogEnabled = 0;
    load(d);
    gSkyBox->reset();
    ASSERT_TRUE(gSkyBox->SetLayerType(0, eSkyLayerStarField));
    SkyBoxLayerInfo* layer = gSkyBox->GetLayer(0);
    layer->GetCommon()->SetTextureName("");
    layer->inUse = layer->shown = true;
    layer->ReInit();
    auto* const saved = pAPIDLLclear;
    pAPIDLLclear = [](int flags, unsigned int colour) {
        clears.push_back({flags, colour});
        return 1;
    };
    struct Case {
        bool skyRoom;
        bool drawSky;
        bool fog;
        std::vector<std::pair<int, unsigned int>> expected;
    };
    const Case cases[] = {
        {true, true, false, {{2, 0}}},
        {false, true, false, {{2, 0}, {25, 0}}},
        {true, false, false, {{2, 0}, {25, 0}}},
        {false, true, true, {{2, 0}, {41, 0x50}}},
    };
    for (const Case& k : cases) {
        gPortalSet->rooms[1].showsSky = k.skyRoom;
        gPortalSet->fogEnabled = k.fog;
        CMini3D::setFog(0, 0, 0x50, 10, 20, 1, true);
        see({0, 1});
        clears.clear();
        SDisplayListCallbackInfo i = info(0);
        gPortalSet->clearDisplayList(&i, k.drawSky);
        EXPECT_EQ(clears, k.expected) << k.skyRoom << k.drawSky << k.fog;
    }
    pAPIDLLclear = saved;
    gSkyBox->reset();
}

// --- actors ----------------------------------------------------------------------------------

class CWatchedActor : public CActor {
public:
    void prepareRender(bool on) override { calls.push_back(on ? "prepare" : "release"); }
    void setMipDemand(EMipDemand demand) override { calls.push_back("mip" + std::to_string(int{demand})); }
    CDisplayListNode* addToDisplayList(CDisplayList&) override {
        calls.push_back("add");
        return nullptr;
    }
    std::vector<std::string> calls;
};

TEST_F(SetDrawTest, ActorsArePreparedOnceOnEnteringAndReleasedOnceOnLeavingTheRoomsInView) {
    load(twoRooms());
    CGameBase game;
    CWatchedActor actor;
    actor.actorFlags |= 0x1 | 0x200; // drawn, never culled by its sphere
    actor.roomIndex = 1;
    actor.boundingSphereRadius = 1.0f;
    game.displayActorList[0] = &actor;
    game.displayActorCount = 1;
    struct Frame {
        std::vector<int> pvs;
        float distance;
        std::vector<std::string> calls;
    };
    const Frame frames[] = {
        {{0, 1}, 30, {"prepare", "add"}},
        {{0, 1}, 30, {"add"}},
        {{0}, 30, {"release"}},
        {{0}, 30, {}},
        // Doorway entries name no room; 11 feet less the radius is not near.
        {{1, int(0x80000000u | 3)}, 11.0f, {"prepare", "add"}},
        {{1}, 10.99f, {"mip2", "add"}},
    };
    for (const Frame& f : frames) {
        scene->numActorRooms = 0;
        for (int r : f.pvs) scene->actorRooms[scene->numActorRooms++] = r;
        actor.worldCentre = CVector(0, 0, f.distance);
        actor.calls.clear();
        gPortalSet->addToDisplayList(list);
        EXPECT_EQ(actor.calls, f.calls) << f.distance;
    }
    // Always in view, whatever the rooms.
    actor.actorFlags |= 0x400;
    scene->numActorRooms = 0;
    actor.calls.clear();
    gPortalSet->addToDisplayList(list);
    EXPECT_EQ(actor.calls, (std::vector<std::string>{"mip2", "add"}));
    gRenderActors = false;
    actor.calls.clear();
    gPortalSet->addToDisplayList(list);
    gRenderActors = true;
    EXPECT_TRUE(actor.calls.empty());
    game.displayActorCount = 0;
}

// --- the view's frame ------------------------------------------------------------------------

TEST_F(SetDrawTest, AViewsFrameFindsItsRoomsMarksThemAndHoldsTheSetsNodes) {
    SetDesc d = twoRooms();
    d.rooms[0].renderParts = {part(kOpaque, 1, 0, 10), part(kBlended, 1, 2, 20)};
    d.rooms[0].pvs = {1};
    load(d);
    CBaseView view;
    view.setWindow(0, 0, 640, 480);
    view.listenerPoint = CVector(0, 0, 5);
    CMini3D::setViewPosition(CVector(0, 0, 5));
    view.createDisplayList(list);
    ASSERT_GE(list.sceneCount, 1);
    EXPECT_GE(list.scenes[0].numVisibleRooms, 1);
    EXPECT_EQ(list.roomMask[0], 1) << "seen by the camera scene";
    EXPECT_EQ(list.roomMask[2], 0) << "no such room";
    ASSERT_EQ(list.nodeCount, 2);
    EXPECT_EQ(list.nodes[0].flags, 0x1025 | eDLNoInstance);
    EXPECT_EQ(list.nodes[1].userData, &partAt(0, 1));
    host::gxClearRecords();
    list.draw();
    EXPECT_EQ(sorted(drawn()), (std::vector<int>{0, 1}));
}

// --- the load checks -------------------------------------------------------------------------

TEST_F(SetDrawTest, TheSetRefusesPartsNamingMaterialsOrBrushMeshesItDoesNotHold) {
    struct Case {
        int16_t material;
        int32_t brushMesh;
        const char* error; // null: loads
    };
    const Case cases[] = {
        {5, 0, nullptr},
        {-1, 0, nullptr},
        {6, 0, "Room near names material 6 of 6"},
        {-2, 0, "Room near names material -2 of 6"},
        {0, 1, "Brush instance 0 names mesh 1 of 1"},
        {0, -1, "Brush instance 0 names mesh -1 of 1"},
    };
    for (const Case& k : cases) {
        SetDesc d = twoRooms();
        d.rooms[0].renderParts = {part(k.material, 1, 0, 10)};
        SetRenderPart brush;
        brush.materialIndex = 0;
        brush.lightingKind = 1;
        d.rooms[0].renderParts.push_back(brush);
        d.brushMeshes = {part(0, 0, 0, 0).mesh};
        SetBrushInstance instance;
        instance.meshIndex = k.brushMesh;
        instance.position = {3, 0, 20};
        d.brushInstances = {instance};
        const std::string file = buildSetFile(d);
        CInStreamMemory in(file.data(), static_cast<int>(file.size()));
        DynamicString error;
        bool fatal = false;
        const bool loaded = gPortalSet->loadBstFromStream(in, error, fatal);
        EXPECT_EQ(loaded, k.error == nullptr) << k.material << " " << k.brushMesh;
        if (k.error) {
            EXPECT_NE(std::string(error.c_str()).find(k.error), std::string::npos) << error.c_str();
        }
        gPortalSet->unload();
    }
}

TEST_F(SetDrawTest, ABrushPartDrawsItsSharedMeshAtTheInstance) {
    SetDesc d = twoRooms();
    SetRenderPart brush;
    brush.materialIndex = kOpaque;
    brush.lightingKind = 7;
    brush.brushInstance = 0;
    d.rooms[0].renderParts = {brush};
    d.brushMeshes = {part(0, 0, 0, 0).mesh};
    SetBrushInstance instance;
    instance.position = {3, 0, 20};
    d.brushInstances = {instance};
    load(d);
    see({0});
    opaquePass(0);
    EXPECT_EQ(drawn(), (std::vector<int>{-1}));
    EXPECT_EQ(CMini3D::getOrigin(), vzero) << "the origin is put back";
}

} // namespace
} // namespace world_set_draw_test
