// Drawing posed skinned models as the graphics recording sees it: at once,
// through a render context and from queued snapshots; packets chosen by parts,
// pass and morph, grouped by bone palette.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_skinned_draw_test {

using namespace testsupport;

namespace {

// The rig's packet model; packet 0 also carries a morph target that moves one
// of its vertices, so a morph naming target 0 moves that packet.
BfmModel morphPacketModel() {
    BfmModel m = samplePacketModel();
    MorphTargetDesc target;
    target.vertexCount = 1;
    target.vertices = std::string(52, '\0');
    m.lods[0][0].packet.morphs = {target};
    return m;
}

class SkinnedDraw : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        forceStateChanges = 1;
        initSkeletalSystem();
        const std::string skb = buildSkeleton(sampleRigSkeleton());
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        DynamicString error;
        ASSERT_TRUE(skeleton->loadStreamBinary(skeletonIn, "rig.skb", error)) << error.c_str();
        const std::string bfm = buildSkinnedModel(morphPacketModel());
        CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
        ASSERT_TRUE(model->loadHeaderChecked(modelIn, "rig.bfm", error, nullptr) &&
                    model->loadDataChecked(modelIn, error))
            << error.c_str();
        model->setSkeletonPtr(skeleton.get(), error);
        instance->setModelPtr(model.get());
        // Bone 1 leads palette 1 and bone 0 palette 0: moving bone 1 tells
        // which palette a packet was drawn with.
        instance->setBoneOrgInBodySpace(1, model->modelBoneOrigins[1] + CVector(0, 0, 2));
        host::gxClearRecords();
    }
    void TearDown() override {
        for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
            if (e.block) {
                skeletalHeap.freeMemory(toAddr32(e.block));
                e = SSkeletalRenderCacheEntry{};
            }
        CMini3D::boneCacheID = 0;
        currentFramesLoad = 0;
        instance.reset();
        model.reset();
        skeleton.reset();
    }

    // Where the skinned transform puts a rest-pose point carried by one bone.
    CVector skinned(const CVector& rest, int bone) {
        const CXForm& m = instance->getOneMatrix(bone);
        return m.rotate(rest - model->modelBoneOrigins[bone]) + m.extractTrans();
    }
    // The z of every draw's first vertex (each packet is one triangle whose
    // first vertex rests at the origin): 0 on palette 0, 2 on palette 1.
    static std::vector<float> drawnDepths() {
        std::vector<float> out;
        for (const host::GXDraw& d : host::gxDraws()) out.push_back(d.vertices[0].pos[2]);
        return out;
    }
    void showOnly(const std::vector<int>& parts) {
        for (int p = 0; p < model->partCount; ++p) instance->setPartStatus(p, false);
        for (int p : parts) instance->setPartStatus(p, true);
    }
    void morph() {
        SMorphChannel& c = instance->morphChannels[0];
        c.entry.weight = 1.0f;
        c.entry.indices[0] = 0;
        c.entry.weights[0] = 1.0f;
    }

    std::unique_ptr<CSkeleton> skeleton = std::make_unique<CSkeleton>();
    std::unique_ptr<CDeformableModel> model = std::make_unique<CDeformableModel>();
    std::unique_ptr<CDeformableModelInstance> instance = std::make_unique<CDeformableModelInstance>();
};

TEST_F(SkinnedDraw, VerticesFollowTheirPalettesBones) {
    SDeformableModelRenderOptions options;
    options.setDefaults();
    instance->render(options);
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), 2u) << "part 3 is shown, so it hides packet 1";
    const CVector rest[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const int bone[2] = {0, 1}; // packet 0 on palette 0, packet 2 on palette 1
    for (int d = 0; d < 2; ++d)
        for (int v = 0; v < 3; ++v) {
            const CVector want = skinned(rest[v], bone[d]);
            const host::GXVertex& got = draws[static_cast<size_t>(d)].vertices[static_cast<size_t>(v)];
            EXPECT_NEAR(got.pos[0], want.x, 1e-4f) << d << " " << v;
            EXPECT_NEAR(got.pos[1], want.y, 1e-4f) << d << " " << v;
            EXPECT_NEAR(got.pos[2], want.z, 1e-4f) << d << " " << v;
        }
}

TEST_F(SkinnedDraw, PacketsByPartsPassMorphAndContext) {
    enum EWay { eImmediate, eLitContext, eNothingContext, eQueued };
    const struct {
        const char* what;
        EWay way;
        std::vector<int> shown;
        bool opaque, transparent, morphing;
        std::vector<float> depths; // per draw, in order
    } cases[] = {
        {"both passes, every part", eImmediate, {0, 1, 2, 3, 4}, true, true, false, {0, 2}},
        {"the hiding part hidden", eImmediate, {0, 1, 2, 4}, true, true, false, {0, 0, 2}},
        {"opaque only", eImmediate, {0, 1, 2, 4}, true, false, false, {0, 0}},
        {"transparent only", eImmediate, {0, 1, 2, 4}, false, true, false, {2}},
        {"one of several parts", eImmediate, {2}, true, true, false, {0}},
        {"every part hidden", eImmediate, {}, true, true, false, {}},
        {"at once a morphed packet is left out", eImmediate, {0, 1, 2, 4}, true, true, true, {0, 2}},
        {"a context draws it", eLitContext, {0, 1, 2, 4}, true, true, true, {0, 0, 2}},
        {"a context without morph", eLitContext, {0, 4}, true, true, false, {0, 2}},
        {"a context of kind 13 draws nothing", eNothingContext, {0, 1, 2, 4}, true, true, false, {}},
        {"queued, both passes", eQueued, {0, 1, 2, 4}, true, true, false, {0, 0, 2}},
        {"queued, morphed", eQueued, {0, 1, 2, 4}, true, true, true, {0, 0, 2}},
        {"queued, transparent pass", eQueued, {0, 1, 2, 4}, false, true, false, {2}},
    };
    for (const auto& c : cases) {
        showOnly(c.shown);
        std::memset(static_cast<void*>(instance->morphChannels), 0, sizeof instance->morphChannels);
        if (c.morphing) morph();
        SDeformableModelRenderOptions options;
        options.setDefaults();
        options.opaque = c.opaque;
        options.transparent = c.transparent;
        SRenderContext context;
        context.reset();
        context.renderMode = c.way == eNothingContext ? eRenderModeNothing : eRenderModeLit;
        CDisplayList list;
        host::gxClearRecords();
        switch (c.way) {
        case eImmediate:
            instance->render(options);
            break;
        case eLitContext:
        case eNothingContext:
            instance->render(context, options);
            break;
        case eQueued:
            ASSERT_NE(instance->addToDisplayList(list, options), nullptr) << c.what;
            // With the frame's skinning budget spent, queued packets are
            // skinned straight into the recorded draws too.
            currentFramesLoad = kSkeletalFrameBudget + 1;
            list.draw();
            currentFramesLoad = 0;
            break;
        }
        EXPECT_EQ(drawnDepths(), c.depths) << c.what;
    }
}

TEST_F(SkinnedDraw, ASnapshotDrawsItsOwnPoseUnderItsNodesCacheName) {
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayList list;
    CDisplayListNode* node = instance->addToDisplayList(list, options);
    ASSERT_NE(node, nullptr);
    // Posed again after queueing: the node still draws the pose it was given.
    instance->setBoneOrgInBodySpace(1, model->modelBoneOrigins[1] + CVector(0, 0, 5));
    currentFramesLoad = kSkeletalFrameBudget + 1;
    list.draw();
    EXPECT_EQ(drawnDepths(), (std::vector<float>{0, 2}));
    // With room in the frame's budget, the skinned vertices go to the render
    // cache under the node's name.
    currentFramesLoad = 0;
    list.draw();
    int cached = 0;
    for (const SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block) {
            EXPECT_EQ(e.boneCacheID, static_cast<int>(toAddr32(node)));
            ++cached;
        }
    EXPECT_EQ(cached, 2);
    // At once, every palette set starts the cache name afresh.
    instance->render(options);
    EXPECT_EQ(CMini3D::boneCacheID, 0);
}

TEST_F(SkinnedDraw, TheLevelOfDetailBeyondTheModelDrawsNothing) {
    SDeformableModelRenderOptions options;
    options.setDefaults();
    options.lod = 1;
    instance->render(options);
    EXPECT_TRUE(host::gxDraws().empty());
    options.lod = -1; // chosen by the model: level 0
    instance->render(options);
    EXPECT_EQ(host::gxDraws().size(), 2u);
}

// The sample disc's rigs draw a box a part (the writer skins each part's box
// wholly to its bone): the boat's four parts at rest, each where its bone
// stands, its origin taken from its parent's.
TEST_F(SkinnedDraw, ARigsPartBoxesAreDrawnWhereTheirBonesRest) {
    std::string skb, bfm;
    for (const auto& [path, bytes] : boatRigFiles()) {
        if (path.ends_with(".skb")) skb = bytes;
        if (path.ends_with(".bfm")) bfm = bytes;
    }
    instance = std::make_unique<CDeformableModelInstance>();
    model = std::make_unique<CDeformableModel>();
    skeleton = std::make_unique<CSkeleton>();
    CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
    DynamicString error;
    ASSERT_TRUE(skeleton->loadStreamBinary(skeletonIn, "boat.skb", error)) << error.c_str();
    CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
    ASSERT_TRUE(model->loadHeaderChecked(modelIn, "boat.bfm", error, nullptr) &&
                model->loadDataChecked(modelIn, error))
        << error.c_str();
    model->setSkeletonPtr(skeleton.get(), error);
    instance->setModelPtr(model.get());
    host::gxClearRecords();

    SDeformableModelRenderOptions options;
    options.setDefaults();
    instance->render(options);
    const struct {
        const char* part;
        float lo[3], hi[3];
    } boxes[] = {
        {"the hull", {-3, -1, -8}, {3, 2, 8}},
        {"the engine, half a foot up at the transom", {-0.3f, 0.2f, -7.7f}, {0.3f, 0.8f, -7.3f}},
        {"the propeller, 1.2 ft below the engine", {-0.2f, -0.9f, -7.7f}, {0.2f, -0.5f, -7.5f}},
        {"the wheel at the console", {0.8f, 1.0f, -3.2f}, {1.2f, 1.4f, -2.8f}},
    };
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), std::size(boxes)) << "a packet a part";
    for (size_t d = 0; d < draws.size(); ++d) {
        ASSERT_EQ(draws[d].vertices.size(), 36u) << "six faces of two triangles";
        for (int axis = 0; axis < 3; ++axis) {
            float lo = 1e9f, hi = -1e9f;
            for (const host::GXVertex& v : draws[d].vertices) {
                lo = std::min(lo, v.pos[axis]);
                hi = std::max(hi, v.pos[axis]);
            }
            // Fixed point of 8 fractional bits.
            EXPECT_NEAR(lo, boxes[d].lo[axis], 1.0f / 256) << boxes[d].part << " axis " << axis;
            EXPECT_NEAR(hi, boxes[d].hi[axis], 1.0f / 256) << boxes[d].part << " axis " << axis;
        }
    }
}

using SkinnedDrawDeathTest = SkinnedDraw;

TEST_F(SkinnedDrawDeathTest, ANullMaterialIsFatal) {
    CMaterial* palette[2] = {model->materials[0], nullptr};
    SDeformableModelRenderOptions options;
    options.setDefaults();
    options.materials = palette;
    EXPECT_EXIT(instance->render(options), testing::ExitedWithCode(host::kExitFatal),
                "Bogus material palette");
}

} // namespace
} // namespace animation_skinned_draw_test
