// The render context and options: lighting modes and their switches, the
// blend modes a context determines, the basic light rig, how each render mode
// batches, selects and skips meshes and skinned packets, and the static opaque
// mesh list's one display-list node.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"
#include "tools/formats/model_writers.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render_render_context_test {

using namespace testsupport;

namespace {

// Both dynamic enumerators end up stored as 4, so code reading the field back cannot tell them
// apart. Full dynamic, basic and dynamic share the second switch, and only full dynamic sets the
// first one too.
TEST(RenderOptions, LightingModesSetTheirSwitches) {
    struct Case {
        ELightingMode mode;
        int stored;
        uint8_t fullDynamic, second, baked, probes;
    } cases[] = {
        {eLightingModeNormal, 0, 0, 1, 1, 1},       {eLightingModeFullDynamic, 1, 1, 0, 0, 0},
        {eLightingModeBasic, 2, 1, 0, 0, 0},        {eLightingModeDynamic, 4, 1, 0, 0, 0},
        {eLightingModeDynamicAlias, 4, 1, 0, 0, 0}, {eLightingModeBakedOnly, 6, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SRenderOptions o;
        o.setDefaults();
        // This and the next field are moved off the expected 2 and 1, so the checks below show
        // setLightingMode writing them and not values left by setDefaults.
        o.shadowScene = 7;
        o.afterShadowScene = 0;
        o.setLightingMode(c.mode);
        EXPECT_EQ(o.lightingMode, c.stored) << c.mode;
        EXPECT_EQ(o.fullDynamic, c.fullDynamic) << c.mode;
        EXPECT_EQ(o.secondSwitch, c.second) << c.mode;
        EXPECT_EQ(o.bakedLights, c.baked) << c.mode;
        EXPECT_EQ(o.lightProbes, c.probes) << c.mode;
        EXPECT_EQ(o.shadowScene, 2) << c.mode;
        EXPECT_EQ(o.afterShadowScene, 1) << c.mode;
    }
}

// Modes 0 and 1 answer 0 for a baked light, while mode 4 still gives a baked directional light 1.
// Modes 2, 3 and 6 give 0 even with every light and shadow flag set. The third row shows that the
// actor flags alone are enough, with both set flags off.
TEST(RenderOptions, LightShadowMethod) {
    struct Case {
        const char* what;
        int mode;
        int type, lightsSet, lightsActors, setShadows, actorShadows, baked;
        int want;
    } cases[] = {
        {"normal, dynamic", 0, eLightSpot, 1, 1, 1, 0, 0, 3},
        {"normal, baked", 0, eLightSpot, 1, 1, 1, 0, 1, 0},
        {"full dynamic, dynamic", 1, eLightOmni, 0, 1, 0, 1, 0, 1},
        {"full dynamic, baked", 1, eLightOmni, 1, 0, 1, 1, 1, 0},
        {"dynamic mode, baked", 4, eLightDirectional, 1, 1, 1, 1, 1, 1},
        {"basic", 2, eLightSpot, 1, 1, 1, 1, 0, 0},
        {"basic unlit", 3, eLightSpot, 1, 1, 1, 1, 0, 0},
        {"baked only", 6, eLightSpot, 1, 1, 1, 1, 0, 0},
        {"lights nothing", 0, eLightSpot, 0, 0, 1, 1, 0, 0},
        {"casts nothing", 0, eLightSpot, 1, 1, 0, 0, 0, 0},
        {"omni projector", 4, eLightOmniProjector, 1, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SRenderOptions o;
        o.setDefaults();
        // Written straight to the field and not through setLightingMode, so the switches keep
        // their default values and the rows differ only in the mode and the light.
        o.lightingMode = c.mode;
        CBasicLightInfo light;
        light.lightType = c.type;
        light.lightSetFlag = c.lightsSet;
        light.lightActorFlag = c.lightsActors;
        light.castSetShadows = c.setShadows;
        light.castActorShadows = c.actorShadows;
        light.baked = c.baked;
        EXPECT_EQ(o.getLightShadowMethod(&light), c.want) << c.what;
    }
}

TEST(RenderContext, ResetAndBlendModes) {
    SRenderContext c;
    // The fill pattern makes a field that reset does not write stand out, since 0x5A bytes match
    // none of the values checked below.
    std::memset(&c, 0x5A, sizeof c);
    c.reset();
    EXPECT_EQ(c.renderMode, 0);
    EXPECT_EQ(c.activeLight, nullptr);
    EXPECT_EQ(c.options.shadowScene, 2);
    EXPECT_EQ(c.options.spareLevel, 128);
    EXPECT_EQ(c.options.spareFloat, 0.5f);
    const int32_t shadowModes[6] = {15, 15, 17, 17, 0, 0};
    // Compares the first six entries as raw 32-bit words, so the array type here has to match the
    // element type of the context's table.
    EXPECT_EQ(std::memcmp(c.multiTextureBlendModes, shadowModes, sizeof shadowModes), 0);
    EXPECT_EQ(c.multiTextureBlendModes[4], 0) << "the lit passes' mode";
    EXPECT_EQ(c.blendModesSet, 65);

    SRenderOptions o;
    o.setDefaults();
    o.setLightingMode(eLightingModeFullDynamic);
    c.setRenderOptions(o);
    // Full dynamic lighting replaces the whole table, including the entries that reset had left at
    // 15, 17 and 0.
    for (int32_t m : c.multiTextureBlendModes) EXPECT_EQ(m, 53);
    // Neither switch: the modes stay as they were.
    o.fullDynamic = 0;
    o.shadowScene = 0;
    // The 9 is planted so that a rewrite would show: had setRenderOptions filled the table again,
    // this entry would be back at 53 like its neighbours.
    c.multiTextureBlendModes[2] = 9;
    c.setRenderOptions(o);
    EXPECT_EQ(c.multiTextureBlendModes[2], 9);
    EXPECT_EQ(c.multiTextureBlendModes[0], 53);
}

TEST(RenderContext, BasicLightingRig) {
    bindRenderer();
    SRenderContext c;
    c.reset();
    // Lighting mode 0 only switches lighting on.
    CMini3D::setLightEnable(0);
    // A colour that the rig does not use for light 0. Finding 0.1 afterwards shows that mode 0
    // left the lights' colours alone.
    CMini3D::setLightColor(0.1f, 0.2f, 0.3f, 0);
    c.applyBasicLightingState();
    EXPECT_EQ(CMini3D::useLighting, 1);
    float r, g, b;
    CMini3D::getLightColor(&r, &g, &b, 0);
    EXPECT_EQ(r, 0.1f);
    // Mode 3 leaves lighting off but still sets the rig.
    c.options.lightingMode = eLightingModeBasicUnlit;
    // Light 5 is made white first, so the zero sum below proves that the rig turns the unused
    // light black and did not merely find it so.
    CMini3D::setLightColor(1, 1, 1, 5);
    c.applyBasicLightingState();
    EXPECT_EQ(CMini3D::useLighting, 0);
    CMini3D::getLightColor(&r, &g, &b, 0);
    EXPECT_EQ(r, 0.48f);
    EXPECT_EQ(b, 0.5f);
    CMini3D::getLightColor(&r, &g, &b, 1);
    EXPECT_EQ(r, 0.52f);
    CMini3D::getLightColor(&r, &g, &b, 5);
    EXPECT_EQ(r + g + b, 0.0f);
    // The rig's direction is normalised when it is set: the squares 1, 0.64 and 0.25 add up to
    // 1.89, so x is -1 / 1.3748, about -0.7274. The tolerance allows for rounding in the square
    // root.
    EXPECT_NEAR(CMini3D::getLightVector(1).x, -1.0f / std::sqrt(1.0f + 0.64f + 0.25f), 1e-6f);
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_EQ(g, 0.4f);
    // Lighting is still off from the unlit mode, so the 1 checked next can only come from this
    // call.
    c.options.lightingMode = eLightingModeBasic;
    c.applyBasicLightingState();
    EXPECT_EQ(CMini3D::useLighting, 1);
}

// --- meshes through the render modes --------------------------------------------------------

// Meshes whose blocks describe their own vertex format, so every render-state
// set-up shows in the log as one GXClearVtxDesc: one per packet list drawn.
class ContextDraw : public testing::Test {
protected:
    // The mesh is built once as bytes, and addMesh loads a fresh copy from them each time. Header
    // and data are joined in the order in which the loader reads them.
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        context.reset();
        GXPacketDesc p;
        p.vertexFormat = 7;
        MeshDesc d;
        d.data = buildGXPacketBlock(p);
        // In front of the camera, which looks along z.
        const float box[6] = {-1, -1, 5, 1, 1, 6};
        std::memcpy(d.box, box, sizeof box);
        bytes = buildMeshHeader(d) + buildMeshData(d);
    }
    // Header and data come from one stream, so the header must be loaded first to leave the stream
    // at the data, and a failed header skips the data load. The fixture owns the mesh through a
    // unique_ptr, so the returned pointer stays valid when the vector grows.
    CMesh* addMesh() {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        meshes.push_back(std::make_unique<CMesh>());
        DynamicString error;
        EXPECT_TRUE(meshes.back()->loadHeaderChecked(in, error) && meshes.back()->loadDataChecked(in, error));
        return meshes.back().get();
    }
    // A material selectable without textures; the UV word tells selections apart.
    CMaterial* addMaterial(int transparencyMode, uint32_t uvWord, uint32_t flags = 0) {
        // The fixture keeps ownership here as well. The UV word should differ between materials
        // used in one test, because it is the only trace a selection leaves in materialUVChannels.
        materials.push_back(std::make_unique<CMaterial>());
        CMaterial* m = materials.back().get();
        m->setDefaults();
        m->renderReady = 1;
        m->transparencyMode = transparencyMode;
        m->uvChannelBits = uvWord;
        m->flags = flags;
        return m;
    }
    // Meshes and materials are parallel arrays and the count comes from the meshes, so mats must
    // be at least as long. The log is cleared just before drawing, so the result is the number of
    // packet lists of this call alone, and count can then be asked about the same draw.
    int draw(std::vector<CMesh*> list, std::vector<CMaterial*> mats, int mode) {
        context.renderMode = mode;
        host::gxClearRecords();
        context.renderMesh(list.data(), mats.data(), static_cast<int>(list.size()), nullptr);
        return count("GXClearVtxDesc");
    }
    static int count(const char* name) {
        int n = 0;
        for (const host::GXCommand& c : host::gxLog()) n += std::strcmp(c.name, name) == 0;
        return n;
    }
    SRenderContext context;
    std::string bytes;
    std::vector<std::unique_ptr<CMesh>> meshes;
    std::vector<std::unique_ptr<CMaterial>> materials;
};

TEST_F(ContextDraw, ThreeHundredMeshesInListsOf256And44) {
    CMaterial* m = addMaterial(0, 1);
    CMesh* mesh = addMesh();
    // One mesh stands in all 300 places, as the batching depends on the number of entries and not
    // on distinct meshes.
    std::vector<CMesh*> list(300, mesh);
    std::vector<CMaterial*> mats(300, m);
    // A list holds at most 256 meshes, so 300 are drawn as 256 and then 44. The 300 display-list
    // calls show that none is lost at the split.
    EXPECT_EQ(draw(list, mats, eRenderModeOpaqueUnclipped), 2);
    EXPECT_EQ(count("GXCallDisplayList"), 300);
    EXPECT_EQ(draw(list, mats, eRenderModeLightPass), 2) << "one material: one selection, two lists";
    EXPECT_EQ(materialUVChannels, 1u);
}

TEST_F(ContextDraw, WhatEachModeSelectsAndSkips) {
    CMesh* mesh = addMesh();
    CMaterial* blendedA = addMaterial(CMaterialGen2::kAlphaBlended, 11);
    CMaterial* testedA = addMaterial(CMaterialGen2::kAlphaTested, 21);
    CMaterial* testedB = addMaterial(CMaterialGen2::kAlphaTested, 22);
    CMaterial* glowing = addMaterial(0, 31, CMaterialGen2::kSelfIlluminated);
    CMaterial* plain = addMaterial(0, 41);
    // The first row gives two lists for three meshes because the two testedB entries are
    // neighbours and share one. In the second row both materials have the same transparency mode,
    // so only the first is selected and 21 remains. Mode 11 draws both meshes yet leaves the UV
    // word at 0.
    struct Case {
        const char* what;
        int mode;
        std::vector<CMaterial*> mats;
        int lists, listCalls;
        uint32_t lastSelected; // the UV word of the last selection, 0 when none
    } cases[] = {
        {"lit: a list per material", 0, {testedA, testedB, testedB}, 2, 3, 22},
        {"transparent: one selection per transparency mode", 8, {testedA, testedB}, 1, 2, 21},
        {"transparent: alpha-blended skipped", 12, {blendedA, testedB}, 1, 1, 22},
        {"light pass: self-illuminated skipped", 4, {glowing, plain}, 1, 1, 41},
        {"no selection", 11, {testedA, testedB}, 1, 2, 0},
        {"nothing drawn", 13, {plain}, 0, 0, 0},
        {"unhandled mode", 6, {plain}, 0, 0, 0},
        {"out of range", 15, {plain}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The global keeps the last selection, so without this the mode 11 row would still see the
        // 41 selected by the light pass row before it.
        materialUVChannels = 0;
        const std::vector<CMesh*> list(c.mats.size(), mesh);
        EXPECT_EQ(draw(list, c.mats, c.mode), c.lists) << c.what;
        EXPECT_EQ(count("GXCallDisplayList"), c.listCalls) << c.what;
        EXPECT_EQ(materialUVChannels, c.lastSelected) << c.what;
    }
}

TEST_F(ContextDraw, SkinnedPacketsSelectPerMaterial) {
    // The test's bone packets are its meshes.
    gBonePacketRenderPacket = [](CBonePacket* p) { return reinterpret_cast<CRenderPacket*>(p); };
    CMesh* mesh = addMesh();
    CMaterial* testedA = addMaterial(CMaterialGen2::kAlphaTested, 21);
    CMaterial* testedB = addMaterial(CMaterialGen2::kAlphaTested, 22);
    CMaterial* blended = addMaterial(CMaterialGen2::kAlphaBlended, 23);
    // These are mesh addresses under another type. They are only usable through the hook installed
    // above, which hands the same pointer back as a render packet.
    CBonePacket* packets[3] = {reinterpret_cast<CBonePacket*>(mesh), reinterpret_cast<CBonePacket*>(mesh),
                               reinterpret_cast<CBonePacket*>(mesh)};
    CMaterial* mats[3] = {testedA, testedB, blended};
    context.renderMode = eRenderModeTransparent;
    // An arbitrary blend mode set beforehand, so that the check after drawing can tell restored
    // from merely reset.
    CMini3D::setMultiTextureBlend(17);
    host::gxClearRecords();
    context.renderBoneMesh(packets, mats, 3);
    // Skinned packets are not grouped by transparency mode as the meshes are: with the same two
    // tested materials renderMesh selects once and stays at 21, while here the second selection
    // follows and leaves 22.
    EXPECT_EQ(materialUVChannels, 22u) << "both selected, one after the other; the blended one skipped";
    EXPECT_EQ(count("GXCallDisplayList"), 2);
    EXPECT_EQ(CMini3D::mtb, 17) << "the blend mode is restored";
    // Mode 14 draws only opaque materials; mode 13 nothing; skinned drawing can be off.
    CMaterial* plain = addMaterial(0, 41);
    CMaterial* both[2] = {testedA, plain};
    context.renderMode = eRenderModeOpaqueUnclipped;
    host::gxClearRecords();
    context.renderBoneMesh(packets, both, 2);
    EXPECT_EQ(count("GXCallDisplayList"), 1);
    context.renderMode = eRenderModeNothing;
    host::gxClearRecords();
    context.renderBoneMeshMorph(packets[0], plain, nullptr);
    EXPECT_EQ(count("GXCallDisplayList"), 0);
    context.renderMode = eRenderModeLit;
    gRenderBoneMeshes = 0;
    context.renderBoneMeshMorph(packets[0], plain, nullptr);
    gRenderBoneMeshes = 1;
    // The log has not been cleared since the mode 13 call, so this zero covers both calls. The
    // same call drawing once after the switch is back on shows that the switch alone held it back.
    // The switch is a global, so it must be set to 1 again for later tests.
    EXPECT_EQ(count("GXCallDisplayList"), 0);
    context.renderBoneMeshMorph(packets[0], plain, nullptr);
    EXPECT_EQ(count("GXCallDisplayList"), 1);

    context.renderMode = 7;
    // The mode is put in the message as a number. The exit happens in a child process, so this
    // process goes on to the line that removes the hook.
    EXPECT_EXIT(context.renderBoneMesh(packets, mats, 1), testing::ExitedWithCode(host::kExitFatal),
                "FIXME! unhandled render mode = 7");
    // The hook is a global and would otherwise stay installed for the tests that follow.
    gBonePacketRenderPacket = nullptr;
}

TEST_F(ContextDraw, StaticOpaqueMeshListIsOneNode) {
    CDisplayList list;
    // The list is a global shared with other tests, so it is emptied before use and again at the
    // end.
    CStaticOpaqueMeshList& s = *gStaticOpaqueMeshList;
    s.reset();
    s.addToDisplayList(list);
    EXPECT_EQ(list.nodeCount, 0) << "no entries, no node";

    CMesh* a = addMesh();
    CMesh* b = addMesh();
    CMaterial* m = addMaterial(0, 51);
    // Entry 2 heads chain 0 and leads to entry 0; entry 1 heads chain 9.
    for (int i = 0; i < 3; ++i) {
        // Entries 0 and 2 hold mesh a and entry 1 holds b, so the listed order shows which chain
        // was walked first.
        s.entries[i].mesh = i == 1 ? b : a;
        s.entries[i].material = m;
        s.entries[i].transform.identity();
        s.entries[i].transform.setTrans(CVector(static_cast<float>(i), 0, 0));
        // -1 ends a chain. Every entry starts as the end of its own, and only entry 2 is linked on
        // afterwards.
        s.entries[i].next = -1;
    }
    // The count, heads and links are filled in by hand here, so they have to agree: three entries,
    // chain 0 running 2, 0, end, and chain 9 holding just 1.
    s.count = 3;
    s.chainHeads[0] = 2;
    s.entries[2].next = 0;
    s.chainHeads[9] = 1;
    s.addToDisplayList(list);
    // An assertion and not an expectation, because the lines below read the first node.
    ASSERT_EQ(list.nodeCount, 1);
    EXPECT_EQ(list.instanceDepth, 0) << "the instance is popped";
    const CDisplayListNode* node = &list.nodes[0];
    EXPECT_EQ(node->flags, eDLOpaque | eDLCastsShadow) << "under an instance: no 0x8";
    EXPECT_EQ(node->halfSize.y, 9999.9f);
    EXPECT_EQ(node->centre, CVector(0, 0, 0));
    // The node's data starts with a 32-bit count, and the mesh pointers follow from byte 8. The
    // count is checked first, since the reads after it rely on three pointers being there.
    const auto* bytes = static_cast<const uint8_t*>(node->userData);
    int32_t listed;
    std::memcpy(&listed, bytes, sizeof listed);
    ASSERT_EQ(listed, 3);
    const auto* meshes = reinterpret_cast<CMesh* const*>(bytes + 8);
    EXPECT_EQ(meshes[0], a);
    EXPECT_EQ(meshes[1], a);
    // Chains are listed in ascending order of their index, so entry 1 on chain 9 comes last even
    // though it lies between the other two in the array.
    EXPECT_EQ(meshes[2], b);

    // Drawn through the lit pass: one instance each, so one set-up per mesh.
    host::gxClearRecords();
    list.draw();
    EXPECT_EQ(count("GXCallDisplayList"), 3);
    EXPECT_EQ(materialUVChannels, 51u);
    // The entries point at meshes and materials owned by the fixture, so the global list has to
    // let go of them before the fixture is destroyed.
    s.reset();
    list.reset();
}

} // namespace
} // namespace render_render_context_test
