// Reference frames: indices, the frame section in both layouts, transforms
// (the version-20 forward parent included) and the instances' transform pairs.

#include <gtest/gtest.h>

#include "core/garbage.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_frame.h"
#include "render/mini3d.h"
#include "tests/particles/pyl_test_text.h"
#include "tools/formats/pyl_writers.h"

#include <cmath>
#include <string>
#include <vector>

namespace particles_pyrelle_frame_test {

using namespace testsupport;
using pyltest::TextSource;
using pyltest::VersionScope;

namespace {

// Turns degrees into radians, the unit CEulerAngles is given here: 90 * kDeg is about 1.5708.
constexpr float kDeg = 3.14159265f / 180.0f;

// An effect with variables: 0 a vector (1, 0, 0), 1 a vector (5, 0, 0),
// 2 an orientation of heading 90, 3 a float.
void addVariables(CEffect& effect) {
    auto* a = static_cast<CVectorConstant*>(effect.createNewVariable(ePylVarVectorConstant));
    a->value = CVector(1, 0, 0);
    auto* b = static_cast<CVectorConstant*>(effect.createNewVariable(ePylVarVectorConstant));
    b->value = CVector(5, 0, 0);
    auto* o = static_cast<COrientConstant*>(effect.createNewVariable(ePylVarOrientConstant));
    o->eulerValue = CEulerAngles(0, 90 * kDeg, 0);
    // The matrix is a field of its own and does not follow eulerValue, so it has to be generated
    // whenever the angles are set by hand.
    o->matrix.genMatrix(o->eulerValue);
    // The index of a variable comes from the order of these calls, not from the order of creation;
    // the frame texts below refer to them as 0 to 3.
    effect.addVariable(a);
    effect.addVariable(b);
    effect.addVariable(o);
    effect.addVariable(effect.createNewVariable(ePylVarFloatConstant));
}

bool readFrames(CEffect& effect, const std::string& text, int version, String& error) {
    // The section is read on its own here, so the version that decides its layout has to be set
    // first; the scope puts the old one back.
    VersionScope v(version);
    TextSource src(text);
    // Frames look their variables up in the effect while reading, so addVariables has to come
    // before this.
    return effect.frames.readText(src.reader, error);
}

PylFrame child(int posParent, int orientParent, int position, int orientation) {
    // The first two arguments are frame indices and the last two variable indices, with separate
    // negative codes: -5 as a parent is the face-camera frame, but as an orientation it is the
    // constant zero orientation.
    PylFrame f;
    f.type = 4;
    f.posParent = posParent;
    f.orientParent = orientParent;
    f.position = position;
    f.orientation = orientation;
    return f;
}

PylFrame orientFrame(int parent, int orientation, bool allow) {
    // This kind has one parent and no position; it only turns.
    PylFrame f;
    f.type = 5;
    f.orientParent = parent;
    f.orientation = orientation;
    f.allowPerParticleParents = allow;
    return f;
}

TEST(PyrelleFrames, IndicesOfSharedAndDefinedFrames) {
    CEffect effect;
    addVariables(effect);
    DynamicString error;
    ASSERT_TRUE(readFrames(effect, buildPylFrameSection({PylFrame{}, child(-2, -2, 0, 2)}, 32), 32, error))
        << error.c_str();
    const CPyrelleRefFrameArray& frames = effect.frames;
    // Covers each shared code, the unused -3 between them, and the first index past either end: -6
    // below the codes and 2 after the two defined frames.
    const struct {
        int index;
        CPyrelleRefFrame* frame;
    } cases[] = {
        {-6, nullptr},         {-5, gPylFaceCameraFrame}, {-4, gPylVelocityFrame},
        {-3, nullptr},         {-2, gPylWorldFrame},      {-1, gPylScreenFrame},
        {0, frames.frames[0]}, {1, frames.frames[1]},     {2, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(frames.getFrame(c.index), c.frame) << c.index;
    // Shared frames give their codes whatever the array; defined ones their position.
    CPyrelleRefFrameArray other;
    EXPECT_EQ(other.getFrameIndex(gPylWorldFrame), -2);
    EXPECT_EQ(other.getFrameIndex(gPylScreenFrame), -1);
    EXPECT_EQ(other.getFrameIndex(gPylVelocityFrame), -4);
    EXPECT_EQ(other.getFrameIndex(gPylFaceCameraFrame), -5);
    EXPECT_EQ(frames.frames[1]->getFrameIndex(), 1);
    EXPECT_EQ(gPylWorldFrame->getFrameIndex(), -2);
    EXPECT_EQ(frames.frames[0]->getFrameType(), ePylEffectFrame);
    // The pointer array counts with four bytes for each slot allocated (alloc, not the number in
    // use), and each frame with the size of its own class.
    EXPECT_EQ(frames.getMemorySizeInBytes(),
              4 * frames.frames.alloc + static_cast<int>(sizeof(CPylEffectFrame) + sizeof(CPylChildFrame)));
}

TEST(PyrelleFrames, BothSectionLayoutsReadTheSameFrames) {
    // Before 21 the type stands in each frame's data; the orient frame's flag
    // is "allowVelocityFrame" before 22.
    for (const int version : {4, 20, 21, 22, 32}) {
        CEffect effect;
        addVariables(effect);
        DynamicString error;
        const std::vector<PylFrame> list = {PylFrame{}, child(0, -2, 1, 2), orientFrame(1, 2, true)};
        // The extra property is a marker: a reader that stops too early or runs too far would not
        // find "after" next.
        const std::string text = buildPylFrameSection(list, version) + "after = 7\n";
        VersionScope v(version);
        // The source is built here and not through readFrames because the same reader must go on
        // past the section.
        TextSource src(text);
        ASSERT_TRUE(effect.frames.readText(src.reader, error)) << version << ": " << error.c_str();
        // The reader stands after the section.
        int after = 0;
        EXPECT_TRUE(src.reader.read_int("after", &after, error)) << version << ": " << error.c_str();
        EXPECT_EQ(after, 7);

        ASSERT_EQ(effect.frames.getFrameCount(), 3) << version;
        auto* c = static_cast<CPylChildFrame*>(effect.frames.frames[1]);
        auto* o = static_cast<CPylOrientFrame*>(effect.frames.frames[2]);
        // The casts above are unchecked, so the types are asserted before any member is read
        // through them.
        ASSERT_EQ(c->getFrameType(), ePylChildFrame);
        ASSERT_EQ(o->getFrameType(), ePylOrientFrame);
        EXPECT_EQ(c->posParent, effect.frames.frames[0]);
        EXPECT_EQ(c->orientParent, gPylWorldFrame);
        EXPECT_EQ(c->position, effect.variables[1]);
        EXPECT_EQ(c->orientation, effect.variables[2]);
        EXPECT_EQ(o->orientParent, c);
        EXPECT_TRUE(o->allowPerParticleParents);
        // A frame's own index has to match its place in the array, since other frames refer to it
        // by that number.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(effect.frames.frames[i]->index, i);
        EXPECT_EQ(c->owner, &effect.frames);
    }
}

TEST(PyrelleFrames, SectionFaultsFailTheRead) {
    // An empty count writes the true number of frames; a given one replaces it. A variable of the
    // wrong kind, such as the orientation 2 used as a position, gets the same message as a missing
    // one. The count of 1000000 is not refused as such: the read fails where the next frame should
    // begin.
    const struct {
        const char* what;
        std::vector<PylFrame> frames;
        int version;
        std::optional<int> count;
        const char* message;
    } cases[] = {
        {"parent none", {PylFrame{}, child(-3, -2, 0, 2)}, 32, {}, "Invalid parent frame index -3."},
        {"parent beyond", {PylFrame{}, child(-2, 2, 0, 2)}, 32, {}, "Invalid parent frame index 2."},
        {"parent below the codes",
         {PylFrame{}, orientFrame(-6, 2, false)},
         32,
         {},
         "Invalid parent frame index -6."},
        {"shared type declared", {PylFrame{1}}, 32, {}, "Failed to create new reference frame."},
        {"shared type in old data", {PylFrame{6}}, 20, {}, "Failed to create new reference frame."},
        {"unknown type", {PylFrame{8}}, 21, {}, "Failed to create new reference frame."},
        {"variable missing",
         {PylFrame{}, child(-2, -2, 9, 2)},
         32,
         {},
         "Variable with 9 index not found in effect"},
        {"position of another kind",
         {PylFrame{}, child(-2, -2, 2, 2)},
         32,
         {},
         "Variable with 2 index not found in effect"},
        {"orientation of another kind",
         {PylFrame{}, orientFrame(-2, 3, false)},
         32,
         {},
         "Variable with 3 index not found in effect"},
        {"negative count", {PylFrame{}}, 32, -1, "Invalid frame count -1."},
        {"count beyond the frames", {PylFrame{}}, 32, 1000000, "Parse error"},
        {"old count beyond the frames", {PylFrame{}}, 20, 1000000, "Expected block start"},
    };
    for (const auto& c : cases) {
        CEffect effect;
        addVariables(effect);
        DynamicString error;
        // The text is built and read with the same version, so the failure comes from the frames
        // or the count and not from the layout.
        EXPECT_FALSE(readFrames(effect, buildPylFrameSection(c.frames, c.version, c.count), c.version, error))
            << c.what;
        EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos)
            << c.what << ": " << error.c_str();
    }
    // The flag's key follows the version from both sides of 22.
    for (const int version : {21, 22}) {
        CEffect effect;
        addVariables(effect);
        DynamicString error;
        const std::string text =
            buildPylFrameSection({PylFrame{}, orientFrame(0, 2, false)}, version == 21 ? 22 : 21);
        EXPECT_FALSE(readFrames(effect, text, version, error)) << version;
    }
}

TEST(PyrelleFrames, ChildOfTheWorldWithConstantsPlacesAtThem) {
    CEffect effect;
    addVariables(effect);
    DynamicString error;
    ASSERT_TRUE(readFrames(effect, buildPylFrameSection({PylFrame{}, child(-2, -2, 1, 2)}, 32), 32, error));
    CEffectInstance instance;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // The transforms are computed here by hand; setting the instance up does not stand in for it.
    effect.frames.computeAllXForms(0, &instance);
    SPylFrameInstance* fi = instance.frameInstances.getFrameInstance(1);
    // The frame's origin at (5, 0, 0); its forward axis turned onto +x.
    const CVector origin = CVector(0, 0, 0) * fi->localToParent;
    const CVector forward = CVector(0, 0, 1) * fi->localToParent;
    EXPECT_NEAR(origin.x, 5.0f, 1e-5f);
    EXPECT_NEAR(forward.x, 6.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    // The inverse takes (6, 0, 0) back to (0, 0, 1), so both halves of the pair are checked.
    const CVector back = CVector(6, 0, 0) * fi->parentToLocal;
    EXPECT_NEAR(back.z, 1.0f, 1e-5f);
    instance.release();
}

TEST(PyrelleFrames, EffectAndOrientFramesFollowTheInstance) {
    CEffect effect;
    addVariables(effect);
    DynamicString error;
    ASSERT_TRUE(
        readFrames(effect, buildPylFrameSection({PylFrame{}, orientFrame(0, 2, false)}, 32), 32, error));
    CEffectInstance instance;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // Moved after the set-up, so the test shows that the effect frame reads the instance's place
    // when it is computed.
    instance.position = CVector(0, 3, 0);
    instance.orientation.genMatrix(CEulerAngles(0, 90 * kDeg, 0));
    effect.frames.computeAllXForms(0, &instance);
    // (0, 0, 1) turns to (1, 0, 0) and then moves up by 3, giving (1, 3, 0).
    const CVector p0 = CVector(0, 0, 1) * instance.frameInstances.getFrameInstance(0)->localToParent;
    EXPECT_NEAR(p0.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p0.y, 3.0f, 1e-5f);
    // The orient frame: the effect's turn and its own, about the world origin.
    const CVector p1 = CVector(0, 0, 1) * instance.frameInstances.getFrameInstance(1)->localToParent;
    EXPECT_NEAR(p1.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p1.y, 0.0f, 1e-5f);
    EXPECT_NEAR(p1.z, -1.0f, 1e-5f);
    instance.release();
}

TEST(PyrelleFrames, ForwardParentUsesThePreviousComputation) {
    // The rule is the same on both sides of the layout change at 21.
    for (const int version : {20, 21}) {
        CEffect effect;
        addVariables(effect);
        DynamicString error;
        // Frame 1 sits at (1, 0, 0) in frame 2, which sits at (5, 0, 0) in the world.
        ASSERT_TRUE(readFrames(
            effect, buildPylFrameSection({PylFrame{}, child(2, -2, 0, -5), child(-2, -2, 1, -5)}, version),
            version, error))
            << version << ": " << error.c_str();
        CEffectInstance instance;
        ASSERT_TRUE(effect.setupEffectInstance(&instance));
        // Frames are computed in index order, so frame 1 uses frame 2's transform before it has
        // been renewed: 1 + 0 = 1.
        effect.frames.computeAllXForms(0, &instance);
        EXPECT_NEAR((CVector(0, 0, 0) * instance.frameInstances.getFrameInstance(1)->localToParent).x, 1.0f,
                    1e-5f)
            << "frame 2 is still identity on the first computation";
        // Frame 1 now finds what the first computation left in frame 2: 1 + 5 = 6. A forward
        // parent is thus one computation behind.
        effect.frames.computeAllXForms(0, &instance);
        EXPECT_NEAR((CVector(0, 0, 0) * instance.frameInstances.getFrameInstance(1)->localToParent).x, 6.0f,
                    1e-5f);
        auto* first = effect.frames.frames[1];
        // Frame 1 has frame 2 as its position parent and the world as its orientation parent, and
        // either counts as a dependency. The reverse does not hold.
        EXPECT_TRUE(first->dependsOnFrame(effect.frames.frames[2]));
        EXPECT_TRUE(first->dependsOnFrame(gPylWorldFrame));
        EXPECT_FALSE(effect.frames.frames[2]->dependsOnFrame(first));
        instance.release();
    }
}

TEST(PyrelleFrames, ScreenFrameFollowsTheView) {
    // The view is global, so it is saved here and put back at the end. The checks between are
    // EXPECTs, which do not leave the test, so the restoring lines are reached.
    const CVector savedPosition = CMini3D::getViewPosition();
    const CEulerAngles savedOrientation = CMini3D::getViewOrientation();
    CMini3D::setViewPosition(CVector(0, 0, -4));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    SPylFrameInstance fi;
    gPylScreenFrame->computeXForms(0, &fi);
    // The view stands at z = -4 without a turn. A point 1 ahead of it is at 1 - 4 = -3 in the
    // world, and the world's origin is 4 ahead of the view.
    EXPECT_NEAR((CVector(0, 0, 1) * fi.localToParent).z, -3.0f, 1e-5f);
    EXPECT_NEAR((CVector(0, 0, 0) * fi.parentToLocal).z, 4.0f, 1e-5f);
    // The same instance is reused, so the world frame has to overwrite the screen's transform with
    // identity.
    gPylWorldFrame->computeXForms(0, &fi);
    EXPECT_EQ((CVector(2, 3, 4) * fi.localToParent).y, 3.0f);
    CMini3D::setViewPosition(savedPosition);
    CMini3D::setViewOrientation(savedOrientation);
}

TEST(PyrelleFrames, ParentsAndVariablesAreReplaced) {
    CEffect effect;
    addVariables(effect);
    DynamicString error;
    ASSERT_TRUE(readFrames(
        effect, buildPylFrameSection({PylFrame{}, child(0, 0, 1, 2), orientFrame(0, 2, false)}, 32), 32,
        error));
    auto* c = static_cast<CPylChildFrame*>(effect.frames.frames[1]);
    auto* o = static_cast<CPylOrientFrame*>(effect.frames.frames[2]);
    // Both parents were frame 0, and one call replaces both. The result says whether anything
    // changed, so the same call is false the second time, and the effect frame, which has no
    // parents, also answers false.
    EXPECT_TRUE(c->updateParentFrames(effect.frames.frames[0], gPylWorldFrame));
    EXPECT_EQ(c->posParent, gPylWorldFrame);
    EXPECT_EQ(c->orientParent, gPylWorldFrame);
    EXPECT_FALSE(c->updateParentFrames(effect.frames.frames[0], gPylWorldFrame));
    EXPECT_FALSE(effect.frames.frames[0]->updateParentFrames(gPylWorldFrame, gPylScreenFrame));
    // Replaces the variable in each frame that uses it, here the child and the orient frame. The
    // child's position uses another variable and stays until that one is removed as well.
    effect.frames.removeVariablePointer(effect.variables[2]);
    EXPECT_EQ(c->orientation, &kPyrelleConstantZeroOrient);
    EXPECT_EQ(o->orientation, &kPyrelleConstantZeroOrient);
    EXPECT_EQ(c->position, effect.variables[1]);
    effect.frames.removeVariablePointer(effect.variables[1]);
    EXPECT_EQ(c->position, &kPyrelleConstantZeroVector);
}

TEST(PyrelleFrames, FrameInstancesComeFromThePrivateHeapAndGoBack) {
    initPyrelleHeap();
    // The free bytes are compared for equality after each reset, so a single block kept back would
    // show.
    const int freeBefore = gPyrelleHeap.totalFreeBytes();
    SPylFrameInstanceArray a;
    // 96 is the most an array takes. A refused count leaves the array empty.
    EXPECT_FALSE(a.setFrameInstanceCount(97));
    EXPECT_EQ(a.count, 0);
    ASSERT_TRUE(a.setFrameInstanceCount(96));
    EXPECT_EQ(a.count, 96);
    // A fresh instance belongs to no frame yet.
    EXPECT_EQ(a.getFrameInstance(95)->owner, nullptr);
    // Negative indices use the same codes as the frames and lead to shared instances, not to
    // entries of this array.
    EXPECT_EQ(a.getFrameInstance(-2), gPylWorldFrameInstance);
    EXPECT_EQ(a.getFrameInstance(-1), gPylScreenFrameInstance);
    EXPECT_EQ(a.getFrameInstance(-4), gPylVelocityFrameInstance);
    EXPECT_EQ(a.getFrameInstance(-5), gPylFaceCameraFrameInstance);
    EXPECT_LT(gPyrelleHeap.totalFreeBytes(), freeBefore);
    a.reset();
    EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeBefore);

    // A heap with room for three: the set-up of four fails with nothing kept.
    std::vector<void*> taken;
    while (void* block = pyrelleHeapAlloc(128)) taken.push_back(block);
    // Rounds up to whole blocks: 128 bytes need 1, 129 bytes need 2.
    const int blocksPerInstance = static_cast<int>((sizeof(SPylFrameInstance) + 127) / 128);
    for (int i = 0; i < 3 * blocksPerInstance; ++i) {
        pyrelleHeapFree(taken.back());
        taken.pop_back();
    }
    // Measured after the room for three was made, because this is the state the failed call has to
    // restore.
    const int freeFew = gPyrelleHeap.totalFreeBytes();
    EXPECT_FALSE(a.setFrameInstanceCount(4));
    EXPECT_EQ(a.count, 0);
    // The instances that did fit were handed back when the fourth did not.
    EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeFew);
    // Three succeed right after the failure, so the returned room can be used again.
    EXPECT_TRUE(a.setFrameInstanceCount(3));
    // The array's blocks and the ones taken above both have to go back before the last comparison
    // with the starting value.
    a.reset();
    for (void* block : taken) pyrelleHeapFree(block);
    EXPECT_EQ(gPyrelleHeap.totalFreeBytes(), freeBefore);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

// In the sanitizer build the private heap tells AddressSanitizer which bytes
// are free: a frame instance used after its array let it go is caught.
TEST(PyrelleFramesUnderASan, FrameInstanceUsedAfterResetIsCaught) {
    // The statement runs in a child process, so the abort does not end the test run. The pointer
    // is taken before the reset and written through after it; volatile keeps the compiler from
    // dropping that store, without which nothing would be caught.
    EXPECT_DEATH(
        {
            SPylFrameInstanceArray a;
            a.setFrameInstanceCount(2);
            volatile float* m = a.getFrameInstance(1)->localToParent.m;
            a.reset();
            m[3] = 1.0f;
        },
        "use-after-poison");
}

} // namespace
#endif
} // namespace particles_pyrelle_frame_test
