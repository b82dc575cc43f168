// The back-end function table: which slots are bound, what the constant stubs
// answer, the remembered window handle, and the table emptied by the kill.

#include <gtest/gtest.h>

#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/backend_table.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "tests/support/render_support.h"

#include <map>
#include <set>
#include <string>

namespace render_backend_table_test {
namespace {

// Calls a slot with zero or null for every argument.
template <class R, class... A>
int callWithDefaults(R (*f)(A...)) {
    // A void slot is reported as 0, so that slots of either kind fit the one int() signature that
    // Slot stores.
    if constexpr (std::is_void_v<R>) {
        f(A{}...);
        return 0;
    } else {
        return f(A{}...);
    }
}

// The bound flag is read once, when slots() runs, while call looks the pointer up at the moment it
// is invoked. Invoke it just for a slot that is bound: otherwise it calls through a null function
// pointer.
struct Slot {
    bool bound;
    std::function<int()> call;
};

std::map<std::string, Slot> slots() {
    std::map<std::string, Slot> all;
// The slot list supplies a name, a result type and parameters, and this expansion uses the name
// alone: as the map's key and to reach the pointer. callWithDefaults deduces the types from the
// pointer itself.
#define KELVANE_COLLECT(name, result, params)                                                                \
    all[#name] = {pAPIDLL##name != nullptr, [] { return callWithDefaults(pAPIDLL##name); }};
    KELVANE_APIDLL_SLOTS(KELVANE_COLLECT)
#undef KELVANE_COLLECT
    return all;
}

// The stubs that answer a constant, with the constant.
const std::map<std::string, int> kConstants = {
    {"initCard", -1},
    {"setMotionBlur", 0},
    {"beginScene", 1},
    {"endScene", 1},
    {"lockFrame", 0},
    {"unlockFrame", 0},
    {"createDynamicMeshBasis", -1},
    {"renderDynamicMeshBasis", -1},
    {"polyListStencil", -1},
    {"setMatrixPalette", 0},
    {"polyList", 1},
    {"triList", 0},
    {"dotListD3DL", 0},
    {"dotListD3DTL", 0},
    {"lineListD3DTL", 0},
    {"setFillMode", 0},
    {"drawPixels", 0},
    {"beginCubeMapRender", 0},
    {"endCubeMapRender", 0},
    {"selectCubeTexture", 0},
    {"beginShadowMapRender", -1},
    {"endShadowMapRender", -1},
    {"selectShadowMapTexture", -1},
    {"allocVertexBuffer", -1},
    {"freeVertexBuffer", -1},
    {"getVertexBuffer", 0},
    {"unregisterVertexBuffer", -1},
    {"allocIndexBuffer", -1},
    {"freeIndexBuffer", -1},
    {"getIndexBuffer", 0},
    {"unregisterIndexBuffer", -1},
    {"setStencilEnable", 0},
    {"setStencilPass", 0},
    {"setStencilFunc", 0},
    {"setWaterConstants", -1},
};

// These slots are still null after bindRenderer(). A name must not stand both here and in
// kConstants, or the counts in the first test no longer add up.
const std::set<std::string> kEmpty = {
    "setColorWriteEnable",
    "polyListBone",
    "invalidateTextureStage",
    "setGlow",
    "getShadowMapTextureHandle",
    "getRenderTextureHandle",
    "copyDepthToTexture",
    "selectDepthTexture",
    "beginShadowCubeRender",
    "endShadowCubeRender",
    "selectShadowCubeTexture",
    "transferDataToVolume",
    "selectVolumeTexture",
    "selectDynamicTexture",
    "beginUpdateDynamicTexture",
    "endUpdateDynamicTexture",
    "setDepthBias",
    "setShaderGPRAllocation",
    "setShaderConstant",
    "setTextureFilterMode",
    "setCustomClipPlaneEnable",
    "setCustomClipPlane",
};

TEST(BackEndTable, BoundWorkingConstantAndEmptySlots) {
    bindRenderer();
    const auto all = slots();
    // The totals hang together: 106 slots are 84 bound and 22 empty, and the 84 are 35 constant
    // stubs and 49 working ones. Adding a slot or moving one between the groups changes several of
    // these numbers.
    ASSERT_EQ(all.size(), 106u);
    EXPECT_EQ(isDLLLoaded, 1);
    EXPECT_EQ(APImode, 1);
    int bound = 0, working = 0;
    for (const auto& [name, slot] : all) {
        EXPECT_EQ(slot.bound, !kEmpty.count(name)) << name;
        if (!slot.bound) continue;
        ++bound;
        // Just the constant stubs are called. A working slot would run for real on zeros and null
        // pointers, so it is counted instead.
        if (auto c = kConstants.find(name); c != kConstants.end())
            EXPECT_EQ(slot.call(), c->second) << name;
        else
            ++working;
    }
    EXPECT_EQ(bound, 84);
    EXPECT_EQ(working, 49);
    EXPECT_EQ(kConstants.size(), 35u);
    EXPECT_EQ(kEmpty.size(), 22u);
    char error[128] = {};
    // The loop above called this stub with a null error pointer; a real buffer shows the message
    // it writes besides answering -1.
    EXPECT_EQ(APIDLLinitCard(0, nullptr, error), -1);
    EXPECT_STREQ(error, "You should not call initCard on the GC if you can avoid it.");
}

TEST(BackEndTable, EmptySlotsAreSkippedAndTheWindowHandleIsRemembered) {
    bindRenderer();
    // The slots for the depth bias, the clip plane and the texture stage are listed in kEmpty, so
    // these wrappers must test the pointer before calling it.
    CMini3D::setDepthBias(2.0f);
    CMini3D::setCustomClipPlane(0, {1, 0, 0}, 1.0f);
    CMini3D::invalidateTextureStage(0);
    // The cast picks the overload for bone vertices, which a bare nullptr could not do.
    CMini3D::polyList(static_cast<const SBoneVertex*>(nullptr), 0, nullptr, 0);
    EXPECT_EQ(CMini3D::depthBias, 2.0f) << "stored though nothing was called";

    // The two ints stand in for windows: their addresses are compared and their values are not
    // used.
    int window = 0, other = 0;
    DynamicString error;
    EXPECT_EQ(initAccelerator(&window, error), 1);
    EXPECT_EQ(lastHwnd, &window);
    EXPECT_EQ(initAccelerator(nullptr, error), 1);
    EXPECT_EQ(lastHwnd, &window) << "a null handle reuses the last one";
    EXPECT_EQ(initAccelerator(&other, error), 1);
    EXPECT_EQ(lastHwnd, &other);
}

TEST(BackEndTable, KillEmptiesEverySlot) {
    // The statement runs in a child process, so the emptied table does not reach the tests that
    // follow. Exit code 1 means something was still bound or flagged as loaded, 2 that the colour
    // was not stored, and 0 is the pass.
    EXPECT_EXIT(
        {
            bindRenderer();
            CMini3D::restoreVideoMode();
            int stillBound = 0;
            for (const auto& [name, slot] : slots()) stillBound += slot.bound;
            if (stillBound || pAPIDLLdrawSpriteFloat || APImode || isDLLLoaded) std::_Exit(1);
            // Drawing with nothing bound does nothing and does not fail.
            CMini3D::setARGB(0x12345678u);
            SD3DLVertex v[2] = {};
            CMini3D::lineList(v, 2, false);
            CMini3D::clear(3);
            CMini3D::toggle();
            std::_Exit(CMini3D::constantColorARGB == 0x12345678u ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace render_backend_table_test
