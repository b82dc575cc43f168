// The immediate-mode front end's frames, views and transforms: the matrix
// stack, zoom, window and aspect ratios, the derived matrices, the visibility
// tests and the thread-safe mode.

#include <gtest/gtest.h>

#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <cmath>

namespace render_mini3d_view_test {
namespace {

// Each test starts with an empty scale and wide-screen setting and a camera at the origin looking
// along +z. Most expected numbers build on this view: zoomX is 1, so at depth z the view reaches
// from -z to z sideways and about 0.75 z up and down.
class View : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::scale2D = 1;
        CMini3D::wideScreenFlag = 0;
        CMini3D::setValidStates();
        lookFrom({0, 0, 0});
    }
    // The camera at pos looking along +z, with the window's standard zoom.
    static void lookFrom(const CVector& pos) {
        // The window comes first because the zoom is worked out from its shape.
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f, eZoomFit4x3);
        CMini3D::setViewPosition(pos);
        CMini3D::setViewOrientation(kZeroEulerAngles);
    }
};

// The sixteen floats are rows of a row-vector matrix, so elements 12 to 14 hold the translation.
void expectMatrix(const float* m, const float (&want)[16], const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-5f) << what << " element " << i;
}

TEST_F(View, FourNestedInstancesAreAcceptedTheFifthOverflowsAndARestoreAtTheTopUnderflows) {
    // Each instance takes one level of the stack and four fill it. The overflow is provoked with
    // translate, which takes a level as well; it runs in a child process, so iptr is still 4 here
    // afterwards.
    for (int i = 0; i < 4; ++i) CMini3D::instance(kZeroEulerAngles, {1, 0, 0});
    EXPECT_EQ(CMini3D::iptr, 4);
    EXPECT_EXIT(CMini3D::translate({0, 0, 1}), testing::ExitedWithCode(host::kExitFatal), "Matrix overflow");
    for (int i = 0; i < 4; ++i) CMini3D::instanceRestore();
    EXPECT_EQ(CMini3D::iptr, 0);
    EXPECT_EXIT(CMini3D::instanceRestore(), testing::ExitedWithCode(host::kExitFatal), "Matrix underflow");
}

TEST_F(View, ZoomMethodsOnFourByThreeAndSixteenByNineWindows) {
    // Horizontal fixes zoomX and derives zoomY from the window: 640 / 360 = 1.7778. Vertical fixes
    // zoomY: 360 / 640 = 0.5625. The 4 by 3 fit keeps zoomY at 1.3333 and narrows zoomX to 1.3333
    // * 360 / 640 = 0.75. On a 480-high window the fit and the horizontal method agree.
    struct Case {
        float height; // of a 640-wide window
        EZoomMethod method;
        float zoomX, zoomY;
    } cases[] = {
        {480, eZoomFit4x3, 1.0f, 1.3333334f},     {480, eZoomHorizontal, 1.0f, 1.3333334f},
        {480, eZoomVertical, 0.75f, 1.0f},        {360, eZoomFit4x3, 0.75f, 1.3333334f},
        {360, eZoomHorizontal, 1.0f, 1.7777778f}, {360, eZoomVertical, 0.5625f, 1.0f},
    };
    for (const Case& c : cases) {
        CMini3D::setWindow(0, 0, 640, c.height);
        CMini3D::setZoom(1.0f, c.method);
        EXPECT_NEAR(CMini3D::zoomX, c.zoomX, 1e-6f) << c.height << " " << c.method;
        EXPECT_NEAR(CMini3D::zoomY, c.zoomY, 1e-6f) << c.height << " " << c.method;
        EXPECT_FLOAT_EQ(CMini3D::invAspect1, 1.0f / CMini3D::zoomX);
    }
    CMini3D::setFocalLength(36.0f, eZoomHorizontal);
    EXPECT_FLOAT_EQ(CMini3D::zoomX, 2.0f);
}

TEST_F(View, TheWindowInTwoDUnitsInPixelsAndAsTheViewport) {
    CMini3D::setWindow(10, 20, 110, 220);
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y2, 220);
    EXPECT_EQ(winX1, 10);
    EXPECT_EQ(winY1, 20);
    // The back end's window includes its last pixel, so the far edges are one less: 110 - 1 and
    // 220 - 1.
    EXPECT_EQ(winX2, 109);
    EXPECT_EQ(winY2, 219);
    // These are half extents from the centre: (110 - 10) / 2 = 50. The vertical one is negative
    // because y points up in the view and down on the screen.
    EXPECT_EQ(CMini3D::screenSizeX, 50);
    EXPECT_EQ(CMini3D::screenSizeY, -100);
    EXPECT_EQ(CMini3D::screenCenterX, 60);
    u32 left, top, width, height;
    GXGetScissor(&left, &top, &width, &height);
    EXPECT_EQ(width, static_cast<u32>(100 * scaleX));
    EXPECT_EQ(height, static_cast<u32>(200 * scaleY));
    CMini3D::scale2D = 2;
    CMini3D::setWindow(10, 20, 110, 220);
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 110) << "read back in 2-D units";
    // The far edge is scaled before the last pixel is taken off: 110 * 2 - 1 = 219.
    EXPECT_EQ(winX2, 219) << "the pixel window is scaled";
}

TEST_F(View, AspectRatiosInEachRenderTargetMode) {
    // The wide modes scale the 4:3 target: mode 1 gives 4/3 * 4/3 = 16/9 and mode 2 gives 4/3 *
    // 0.9 = 1.2. Rendering to a texture overrides the wide setting with 1.
    struct Case {
        int wide;
        int renderToTexture;
        float target;
    } cases[] = {
        {0, 0, 1.3333334f}, {1, 0, 1.3333334f * 1.3333333f}, {2, 0, 1.3333334f * 0.9f}, {1, 1, 1.0f}};
    for (const Case& c : cases) {
        CMini3D::wideScreenFlag = c.wide;
        CMini3D::renderToTextureFlag = c.renderToTexture;
        EXPECT_FLOAT_EQ(CMini3D::getRenderTargetAspectRatio(), c.target) << c.wide;
        // The pixel ratio is the target's ratio divided by that of its 640 by 480 pixels, so plain
        // 4:3 has square pixels. A texture has square pixels by definition, without that division.
        EXPECT_FLOAT_EQ(CMini3D::getPixelAspectRatio(), c.renderToTexture ? 1.0f : c.target * 480 / 640);
        EXPECT_FLOAT_EQ(CMini3D::getWindowAspectRatio(), CMini3D::getPixelAspectRatio() * 640 / 480);
    }
    CMini3D::wideScreenFlag = 0;
    CMini3D::renderToTextureFlag = 0;
}

TEST_F(View, DerivedMatricesOfAnInstanceAgainstHandComputedValues) {
    lookFrom({0, 0, -10});
    // An object at (1, 2, 3) turned a quarter turn about y: its x axis points
    // along world -z, its z axis along world +x.
    CMatrix r;
    r.genMatrix({0, kHalfPi, 0});
    CMini3D::instance(r, {1, 2, 3});
    const float objectToWorld[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    // The inverse: the rotation is transposed and the translation is minus the position measured
    // along each object axis. The x axis is (0, 0, -1), so its entry is -(-3) = 3; the others are
    // -2 and -1.
    const float worldToObject[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, -2, -1, 1};
    expectMatrix(CMini3D::getObjectToWorldMatrix(), objectToWorld, "object to world");
    expectMatrix(CMini3D::getWorldToObjectMatrix(), worldToObject, "world to object");
    // Fetching the two matrices above has marked both as computed.
    EXPECT_EQ(CMini3D::matricesValid & 3, 3);

    // The back end loads the unzoomed local-to-camera matrix with z flipped.
    CMini3D::loadMatrix();
    const Mtx& pos = host::gxState().posMtx[0];
    // The camera stands at z = -10, so the object lies 13 ahead, and the flip makes that -13. Here
    // the object's axes are the columns: its x axis along world -z becomes +z after the flip.
    const float rows[3][4] = {{0, 0, 1, 1}, {0, 1, 0, 2}, {1, 0, 0, -13}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(pos[i][j], rows[i][j], 1e-5f) << i << "," << j;
    EXPECT_EQ(host::gxState().currentMtx, static_cast<u32>(GX_PNMTX0));
    const Mtx& nrm = host::gxState().nrmMtx[0];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(nrm[i][j], rows[i][j], 1e-5f) << "normal " << i << "," << j;

    // A translation inside it moves along the object's own axes.
    CMini3D::translate({0, 0, 1});
    // The object's z axis points along world +x, so the step of (0, 0, 1) changes x from 1 to 2.
    const float moved[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 2, 3, 1};
    expectMatrix(CMini3D::getObjectToWorldMatrix(), moved, "translated");
    CMini3D::instanceRestore();
    // Two restores, because translate saved a level just as instance did.
    CMini3D::instanceRestore();
    // With no instance active the result is the identity although the camera is at -10: the matrix
    // maps to the world, not to the camera.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectMatrix(CMini3D::getObjectToWorldMatrix(), view, "view frame");
    CMini3D::setOrigin({5, 0, 0});
    EXPECT_EQ(CMini3D::getOrigin(), CVector(5, 0, 0));
    const float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    expectMatrix(CMini3D::getObjectToWorldMatrix(), shifted, "origin moved");
}

TEST_F(View, ClippingATableOfBoxes) {
    // The bits are 1 right, 2 left, 4 above, 16 near and 32 far. A box wholly beyond one plane
    // gives 0; one that crosses planes is still drawn and reports each of them, so the box from
    // -20 to 20 at depth 10 sets 1 | 2.
    struct Case {
        CVector min, max;
        int result;
        int clipBits; // bits that must be set (0: none at all)
    } cases[] = {
        {{-1, -1, 9}, {1, 1, 11}, 1, 0},                // inside
        {{-0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 2}, 1, 16}, // across the near plane
        {{-1, -1, -5}, {1, 1, -3}, 0, 16},              // behind the camera
        {{-1, -1, 3000}, {1, 1, 3100}, 0, 32},          // beyond the far plane
        {{100, -1, 10}, {110, 1, 11}, 0, 1},            // right
        {{-110, -1, 10}, {-100, 1, 11}, 0, 2},          // left
        {{-1, 20, 10}, {1, 30, 11}, 0, 4},              // above
        {{-20, -1, 10}, {20, 1, 11}, 1, 3},             // wider than the view
    };
    for (const Case& c : cases) {
        // Clears the bits of the previous box, so that those read below belong to this one.
        CMini3D::disableClipping();
        EXPECT_EQ(CMini3D::setClipping(c.min, c.max), c.result) << c.min.x << " " << c.min.z;
        if (c.clipBits)
            EXPECT_EQ(CMini3D::getClipEnable() & c.clipBits, c.clipBits) << c.min.x << " " << c.min.z;
        else
            EXPECT_EQ(CMini3D::getClipEnable(), 0);
        if (c.result)
            EXPECT_EQ(host::gxState().clipMode, c.clipBits ? GX_CLIP_ENABLE : GX_CLIP_DISABLE)
                << "the flags reach the back end only for a box that is drawn";
        else
            EXPECT_EQ(host::gxState().clipMode, GX_CLIP_DISABLE);
    }
}

TEST_F(View, OutcodesAndSphereVisibility) {
    // At depth 10 the limits are 10 sideways and 7.5 upwards. Behind the camera the near bit joins
    // the side bits and does not replace them: (20, 0, -10) gives 16 | 1, while (0, 0, -10) gives
    // 16 alone.
    struct Point {
        float p[3];
        int code;
    } points[] = {{{0, 0, 10}, 0},   {{20, 0, 10}, 1},   {{-20, 0, 10}, 2}, {{0, 20, 10}, 4},
                  {{0, -20, 10}, 8}, {{0, 0, 0.5f}, 16}, {{0, 0, -10}, 16}, {{20, 0, -10}, 16 | 1}};
    for (const Point& pt : points) EXPECT_EQ(CMini3D::returnCode(pt.p), pt.code) << pt.p[0] << "," << pt.p[2];
    STVertex v;
    const float inside[3] = {1, 0, 10};
    CMini3D::rotatePoint(inside, &v);
    EXPECT_FLOAT_EQ(v.rhw, 0.1f);
    EXPECT_FLOAT_EQ(v.sx, 320 + 320 * 0.1f);
    // The height in pixels is half the window height times zoomY over the depth: 240 * 1.3333 / 10
    // = 32.
    EXPECT_FLOAT_EQ(CMini3D::getPixelHeight(1, inside), 240 * 1.3333334f / 10);
    const float nearer[3] = {0, 0, 0.25f};
    EXPECT_FLOAT_EQ(CMini3D::getPixelHeight(1, nearer), 240 * 1.3333334f) << "depth raised to the near plane";

    // The last two spheres test the slanted side plane x = z, where the distance is (x - z) /
    // sqrt(2). For 11.2 it is 0.85, within the radius of 1; for 11.6 it is 1.13, so the sphere is
    // out.
    struct Sphere {
        float c[3];
        float r;
        int visible;
    } spheres[] = {
        {{0, 0, 10}, 1, 1},     {{0, 0, -0.5f}, 2, 1}, // behind the camera but reaching past the near plane
        {{0, 0, -5}, 1, 0},     {{0, 0, 3000}, 10, 0},  {{100, 0, 10}, 1, 0},
        {{0, -100, 10}, 1, 0},  {{11.2f, 0, 10}, 1, 1}, // just overlapping the right side
        {{11.6f, 0, 10}, 1, 0},                         // just outside it
    };
    for (const Sphere& s : spheres)
        EXPECT_EQ(CMini3D::checkSphereVis(s.c, s.r), s.visible) << s.c[0] << "," << s.c[2];
}

// Carries the second thread's findings back to the test. The result starts at -1, which lockMutex
// is not expected to return, so a thread that did not run cannot pass for one that did.
struct Locker {
    OSThread thread;
    bool ownerWhileLocked = false;
    int result = -1;
};
alignas(32) u8 gLockerStack[16384];

void* lockFromAnotherThread(void* arg) {
    auto* l = static_cast<Locker*>(arg);
    l->result = CMini3D::lockMutex();
    l->ownerWhileLocked = CMini3D::isOkToRender();
    // Only a call that returned nonzero took the lock, so only then is there one to give back.
    if (l->result) CMini3D::unlockMutex();
    return nullptr;
}

TEST_F(View, ThreadSafeModeMovesOwnershipAndUnlocksWhatItLocked) {
    EXPECT_TRUE(CMini3D::isOkToRender());
    EXPECT_EQ(CMini3D::lockMutex(), 0) << "outside thread-safe mode nothing is locked";
    CMini3D::unlockMutex();
    EXPECT_EQ(CMini3D::mutex.count, 0);

    CMini3D::beginThreadsafe();
    Locker l;
    // The stack grows downwards, so the thread is given the end of the array as its start.
    ASSERT_TRUE(OSCreateThread(&l.thread, lockFromAnotherThread, &l, gLockerStack + sizeof gLockerStack,
                               sizeof gLockerStack, 10, 0));
    // A thread is created suspended and does nothing until it is resumed.
    OSResumeThread(&l.thread);
    // The results may be read only after the join, which also keeps the local Locker alive for as
    // long as the thread uses it.
    OSJoinThread(&l.thread, nullptr);
    EXPECT_EQ(l.result, 1);
    EXPECT_TRUE(l.ownerWhileLocked) << "the locking thread owns the renderer";
    EXPECT_TRUE(CMini3D::isOkToRender()) << "ownership went back to the main thread";

    // A lock held while the mode is switched off is still undone.
    EXPECT_EQ(CMini3D::lockMutex(), 1);
    EXPECT_EQ(CMini3D::lockMutex(), 1);
    CMini3D::endThreadsafe();
    CMini3D::unlockMutex();
    CMini3D::unlockMutex();
    EXPECT_EQ(CMini3D::mutex.count, 0);
    EXPECT_EQ(CMini3D::mutex.owner, nullptr);
    // A lock taken outside the mode is never undone, even once the mode is on.
    EXPECT_EQ(CMini3D::lockMutex(), 0);
    CMini3D::beginThreadsafe();
    CMini3D::unlockMutex();
    EXPECT_EQ(CMini3D::mutex.count, 0);
    // The mode is static state, so it is switched off again for the tests that follow.
    CMini3D::endThreadsafe();
}

} // namespace
} // namespace render_mini3d_view_test
