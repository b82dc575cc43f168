// The HUD's skinned model element drawing a posed model in front of the
// camera: it draws only while not inactive and with a model, draws with its own
// render states and gives every one of them back.

#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"
#include "tools/formats/skeletal_writers.h"
#include "ui/overlay_element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ui_hud_model_test {
namespace {

class HudModelDraw : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        // Skinning poses from the scratch stack the program makes at start-up.
        if (!gScratchMemory) initScratchMemory();
        initSkeletalSystem();
        const std::string skb = testsupport::buildSkeleton(testsupport::sampleRigSkeleton());
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        DynamicString error;
        ASSERT_TRUE(skeleton->loadStreamBinary(skeletonIn, "rig.skb", error)) << error.c_str();
        const std::string bfm = testsupport::buildSkinnedModel(testsupport::samplePacketModel());
        CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
        ASSERT_TRUE(model->loadHeaderChecked(modelIn, "rig.bfm", error, nullptr) &&
                    model->loadDataChecked(modelIn, error))
            << error.c_str();
        model->setSkeletonPtr(skeleton.get(), error);
        instance->setModelPtr(model.get());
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
        host::gxClearRecords();
    }

    std::unique_ptr<CSkeleton> skeleton = std::make_unique<CSkeleton>();
    std::unique_ptr<CDeformableModel> model = std::make_unique<CDeformableModel>();
    std::unique_ptr<CDeformableModelInstance> instance = std::make_unique<CDeformableModelInstance>();
};

// The renderer's states the element sets for its draw.
struct SStates {
    int blend, polyFlags, lighting;
    unsigned int colour;
    float opacity, ambient;
    bool operator==(const SStates&) const = default;
};

SStates currentStates() {
    float r, g, b;
    CMini3D::getAmbientLight(&r, &g, &b);
    return {CMini3D::blendFlag,         CMini3D::polyFlag,       CMini3D::useLighting,
            CMini3D::constantColorARGB, CMini3D::constantColorA, r};
}

TEST_F(HudModelDraw, DrawsOnlyWithAModelWhileShownAndGivesItsStatesBack) {
    CHudDeformableModel element;
    element.reset();
    element.offset = CVector(0, 0, 3);
    element.render();
    EXPECT_TRUE(host::gxDraws().empty()) << "no model";

    // States unlike the element's own, to see them given back; the test's
    // own are put back at its end.
    const SStates initial = currentStates();
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0x20;
    CMini3D::setLightEnable(0);
    CMini3D::setAmbientLight(0.25f);
    CMini3D::setARGB(0x80102030u);
    const SStates before = currentStates();

    element.SetModelInstance(instance.get());
    element.render();
    EXPECT_FALSE(host::gxDraws().empty()) << "the model draws";
    EXPECT_EQ(currentStates(), before) << "every state it set is given back";
    // Its light descriptions were set up for the draw.
    EXPECT_EQ(element.lights[1].color, 0xE8CF9Bu);

    host::gxClearRecords();
    element.deactivate(0.0f);
    element.render();
    EXPECT_TRUE(host::gxDraws().empty()) << "an inactive element draws nothing";
    CMini3D::blendFlag = initial.blend;
    CMini3D::polyFlag = initial.polyFlags;
    CMini3D::setLightEnable(initial.lighting);
    CMini3D::setAmbientLight(initial.ambient);
    CMini3D::setARGB(initial.colour);
    CMini3D::setValidStates();
}

} // namespace
} // namespace ui_hud_model_test
