// The module base: the child list, the keys every module carries by version,
// the kinds checked where references resolve, and deletion through the tree.

#include <gtest/gtest.h>

#include "core/box3d.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_module.h"
#include "particles/pyrelle_shapes.h"
#include "tests/particles/pyl_test_text.h"
#include "tools/formats/pyl_writers.h"

#include <cstring>
#include <string>

namespace particles_pyrelle_module_test {

using namespace testsupport;
using pyltest::TextSource;
using pyltest::VersionScope;

namespace {

// A module of any type number that counts its deletions.
class CountedModule : public CPyrelleModule {
public:
    // The type is free to choose because the reference checks go by getType, so one class can
    // stand for a particle system, an emitter, a region or a sound.
    explicit CountedModule(int type_) : type(type_) {}
    ~CountedModule() override { ++deletions; }
    int getType() const override { return type; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    int type;
    // One count for the whole test process: modules deleted by earlier tests are in it too, so a
    // test that reads it must set it to 0 first.
    static inline int deletions = 0;
};

// An effect with a defined effect frame and modules of the given types.
void addModules(CEffect& effect, std::initializer_list<int> types) {
    // The frame is made on the first call only, so a second call on the same effect would add
    // modules and leave its frames as they are. The index is set by hand here to match the place
    // in the array.
    if (effect.frames.getFrameCount() == 0) {
        effect.frames.frames.add(effect.frames.createNewReferenceFrame(ePylEffectFrame));
        effect.frames.frames[0]->index = 0;
    }
    // The effect owns the modules from here on, and no test deletes them. A failed ASSERT leaves
    // only this helper, not the test that called it.
    for (const int t : types) ASSERT_TRUE(effect.addModule(new CountedModule(t)));
}

// The version counts twice: the argument decides which keys are written, and the scope decides
// which keys the reader expects. Both get the same number here, and the scope has to outlive the
// read.
bool readKeys(CPyrelleModule& module, const PylModuleKeys& keys, int version, String& error) {
    VersionScope v(version);
    TextSource src(buildPylModuleKeys(keys, version));
    return module.readText(src.reader, error);
}

// Detaching does not keep the order of the children. With children 1, 2, 3, taking out 1 puts 3
// into place 0 and leaves 3, 2. Code that walks the list while detaching must expect an unvisited
// child in the place just freed.
TEST(PyrelleModule, DetachMovesTheLastChildIntoThePlace) {
    CEffect effect;
    addModules(effect, {1, 1, 1, 1});
    CPyrelleModule& parent = *effect.modules[0];
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(parent.attachChildModule(effect.modules[i]));
    EXPECT_TRUE(parent.detachChildModule(effect.modules[1]));
    ASSERT_EQ(parent.childCount, 2);
    EXPECT_EQ(parent.children[0], effect.modules[3]);
    EXPECT_EQ(parent.children[1], effect.modules[2]);
    EXPECT_EQ(effect.modules[1]->parent, nullptr);
    // The module is no longer in the list, so a second detach changes nothing and reports false.
    EXPECT_FALSE(parent.detachChildModule(effect.modules[1]));
    EXPECT_TRUE(parent.detachChildModule(effect.modules[2])); // the last one
    EXPECT_EQ(parent.childCount, 1);
    EXPECT_EQ(parent.children[0], effect.modules[3]);
}

TEST(PyrelleModule, AgeOverLifetime) {
    struct Probe : CParticleSystemModule {
        Probe() : CParticleSystemModule(0, 0, 0) {}
        int getMemorySizeInBytes() const override { return sizeof(*this); }
    } m;
    // The offsets are byte positions in a particle record: age fills bytes 4 to 7 and lifetime
    // bytes 8 to 11. Bytes 0 to 3 stay zero, so a read at the wrong place would give a wrong
    // quotient.
    m.ageOffset = 4;
    m.lifetimeOffset = 8;
    // The result is age divided by lifetime, with 0 for a lifetime of 0 instead of a division. It
    // is not clamped: age 5 of lifetime 2 gives 2.5.
    const struct {
        float age, lifetime, expected;
    } cases[] = {{1, 4, 0.25f}, {3, 0, 0}, {0, 2, 0}, {5, 2, 2.5f}};
    for (const auto& c : cases) {
        char record[12] = {};
        std::memcpy(record + 4, &c.age, 4);
        std::memcpy(record + 8, &c.lifetime, 4);
        EXPECT_EQ(m.getAgeT(record), c.expected) << c.age << "/" << c.lifetime;
    }
}

TEST(PyrelleModule, CommonKeysByVersion) {
    // The versions stand in pairs around each change. "renderOrder" is read from 9 on, and below
    // that the module keeps its 1; "regionIndex" is read from 26 on, and below that the region
    // stays null.
    const struct {
        int version;
        int renderOrder; // as read
        bool hasRegion;  // "regionIndex" read
    } cases[] = {{4, 1, false},  {7, 1, false}, {8, 1, false}, {9, 5, false},
                 {25, 5, false}, {26, 5, true}, {32, 5, true}};
    for (const auto& c : cases) {
        CEffect effect;
        // Module 1 has the region type 25, so that regionIndex 1 names something a region
        // reference accepts.
        addModules(effect, {1, 25});
        PylModuleKeys keys;
        keys.name = "spray";
        keys.flags = 99; // read and ignored below 8
        keys.frameIndex = 0;
        keys.renderOrder = 5;
        keys.regionIndex = 1;
        keys.enabled = false;
        DynamicString error;
        ASSERT_TRUE(readKeys(*effect.modules[0], keys, c.version, error))
            << c.version << ": " << error.c_str();
        const CPyrelleModule& m = *effect.modules[0];
        EXPECT_STREQ(m.name.c_str(), "spray");
        EXPECT_EQ(m.frame, effect.frames.frames[0]);
        EXPECT_EQ(m.renderOrder, c.renderOrder) << c.version;
        EXPECT_EQ(m.region, c.hasRegion ? effect.modules[1] : nullptr) << c.version;
        EXPECT_FALSE(m.enabled);
        EXPECT_EQ(m.moduleFlags, 0);
    }
    // "flags" belongs to files below 8 only, from both sides.
    for (const int version : {7, 8}) {
        CEffect effect;
        addModules(effect, {1});
        PylModuleKeys keys;
        VersionScope v(version);
        // The text is laid out for the other version on purpose. At 7 the reader wants a "flags"
        // key the text lacks, and at 8 it meets one it does not expect; either way the tags
        // disagree and the read fails.
        TextSource src(buildPylModuleKeys(keys, version == 7 ? 8 : 7));
        DynamicString error;
        EXPECT_FALSE(effect.modules[0]->readText(src.reader, error)) << version;
        EXPECT_NE(std::string(error.c_str()).find("Tag mis-match"), std::string::npos) << error.c_str();
    }
}

TEST(PyrelleModule, FramesAndShapesOfModules) {
    const struct {
        int frameIndex;
        int expected; // -3 for none, else the frame's index
    } frames[] = {{-3, -3}, {-2, -2}, {-1, -1}, {-4, -4}, {-5, -5}, {0, 0}, {1, -3}, {-6, -3}};
    // The effect has a single frame, index 0. Index 1 lies past it and -6 below the built-in ones,
    // and both leave the module without a frame while the read still succeeds.
    for (const auto& c : frames) {
        CEffect effect;
        addModules(effect, {1});
        PylModuleKeys keys;
        keys.frameIndex = c.frameIndex;
        DynamicString error;
        ASSERT_TRUE(readKeys(*effect.modules[0], keys, 32, error)) << error.c_str();
        const CPyrelleRefFrame* f = effect.modules[0]->frame;
        // A null frame is reported as -3 here, so for index -3 this line alone does not tell a
        // missing frame from one that calls itself -3.
        EXPECT_EQ(f ? f->getFrameIndex() : -3, c.expected) << c.frameIndex;
        // A module without a frame works in the world's.
        CEffectInstance instance;
        // The world's instance is expected for no frame, for -2 and for 0, the last on an instance
        // that was never set up. The frames -1, -4 and -5 must give something else.
        EXPECT_EQ(instance.getFrameInstance(effect.modules[0]) == gPylWorldFrameInstance,
                  c.expected == -3 || c.expected == -2 || c.expected == 0)
            << c.frameIndex;
    }
    CEffect effect;
    addModules(effect, {1, 1});
    PylModuleKeys keys;
    keys.shapeType = 3;
    // The order matters: the two keys common to shapes come first, then the sphere's own.
    keys.shapeData = {pylProp("surfaceOnly", "1"), pylProp("thickness", "0"), pylProp("radius", "4"),
                      pylProp("hemisphere", "0")};
    DynamicString error;
    ASSERT_TRUE(readKeys(*effect.modules[0], keys, 32, error)) << error.c_str();
    ASSERT_NE(effect.modules[0]->shape, nullptr);
    // The cast holds only because shape type 3 creates a sphere.
    EXPECT_EQ(static_cast<CPyrelleSphere*>(effect.modules[0]->shape)->radius, 4.0f);
    // An unknown shape type is the reader's message, for its caller to stop with.
    keys.shapeType = 8;
    EXPECT_FALSE(readKeys(*effect.modules[1], keys, 32, error));
    EXPECT_STREQ(error.c_str(), "Unknown Pyrelle shape type");
    // The failed read leaves the module without a shape.
    EXPECT_EQ(effect.modules[1]->shape, nullptr);
}

TEST(PyrelleModule, ReferencesAreCheckedWhereTheyResolve) {
    // Modules: 0 particle system, 1 emitter, 2 region, 3 sphere shape,
    // 4 particle system, 5 emitter, 6 sound.
    const struct {
        const char* what;
        // The index of the module that reads the keys; its type decides which children are
        // allowed.
        int reader;
        std::vector<int> children;
        int regionIndex;
        // When set, this count is written in place of the real number of children, so the text can
        // claim 2 and list 1.
        std::optional<int> childCount;
        const char* message; // null: the read succeeds
    } cases[] = {
        {"per-particle child of a particle system", 0, {1}, -1, {}, nullptr},
        {"forward children", 2, {3}, -1, {}, nullptr},
        {"region forward", 1, {}, 2, {}, nullptr},
        {"child naming nothing", 0, {7}, -1, {}, "Invalid module index 7."},
        {"negative child", 0, {-1}, -1, {}, "Invalid module index -1."},
        {"itself", 0, {0}, -1, {}, "Invalid module index 0."},
        {"per-particle child of another", 6, {1}, -1, {}, "Invalid module index 1."},
        {"region child not a shape", 2, {6}, -1, {}, "Invalid module index 6."},
        {"region naming no region", 1, {}, 3, {}, "Invalid module index 3."},
        {"region naming nothing", 1, {}, 96, {}, "Invalid module index 96."},
        {"child count above 32", 0, {}, -1, 33, "Invalid child count 33 (at most 32)."},
        {"negative child count", 0, {}, -1, -1, "Invalid child count -1 (at most 32)."},
        {"child count beyond the children", 0, {1}, -1, 2, "Parse error"},
    };
    for (const auto& c : cases) {
        CEffect effect;
        // Each case gets a new effect, because a successful read attaches children and a later
        // case would then be refused for that reason. The modules all exist before the read, which
        // is what lets region 2 name shape 3. Valid indices run from 0 to 6, so 7 is the first
        // that names nothing.
        addModules(effect, {1, 2, 25, 26, 1, 2, 22});
        PylModuleKeys keys;
        keys.children = c.children;
        keys.regionIndex = c.regionIndex;
        keys.childCount = c.childCount;
        DynamicString error;
        const bool ok = readKeys(*effect.modules[c.reader], keys, 32, error);
        EXPECT_EQ(ok, c.message == nullptr) << c.what << ": " << error.c_str();
        if (c.message) {
            EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos)
                << c.what << ": " << error.c_str();
        }
    }
    // A child that already has a parent, or an ancestor, is refused: no module
    // is owned twice and the tree has no cycle.
    CEffect effect;
    addModules(effect, {1, 1, 2});
    DynamicString error;
    PylModuleKeys keys;
    keys.children = {1};
    ASSERT_TRUE(readKeys(*effect.modules[0], keys, 32, error)) << error.c_str();
    keys.children = {2};
    ASSERT_TRUE(readKeys(*effect.modules[1], keys, 32, error)) << error.c_str();
    // Emitter 2 already belongs to module 1, so module 0 may not take it as well, though its kind
    // would fit.
    keys.children = {2};
    EXPECT_FALSE(readKeys(*effect.modules[0], keys, 32, error));
    EXPECT_STREQ(error.c_str(), "Invalid module index 2.");
    // Module 0 has no parent, and a type 1 child under a type 1 parent was accepted above. What
    // refuses it is that it is the parent of module 1, so attaching it would close a loop.
    keys.children = {0};
    EXPECT_FALSE(readKeys(*effect.modules[1], keys, 32, error));
    EXPECT_STREQ(error.c_str(), "Invalid module index 0.");
}

// Modules hang both in the effect's list and in the child tree. Walking only the tree from the
// root would delete 0, 1 and 2 and give 3; deleting through both would count some twice. Six means
// each went exactly once.
TEST(PyrelleModule, DeletingAnEffectDeletesEachModuleOnce) {
    CountedModule::deletions = 0;
    {
        // The inner block ends the effect's life before the count is read.
        CEffect effect;
        addModules(effect, {1, 1, 1, 1, 1, 1});
        // 0 -> 1 -> 2 under the root; 3 -> 4 reached by no list from the root; 5 alone.
        effect.attachChildModule(effect.modules[0]);
        effect.modules[0]->attachChildModule(effect.modules[1]);
        effect.modules[1]->attachChildModule(effect.modules[2]);
        effect.modules[3]->attachChildModule(effect.modules[4]);
    }
    EXPECT_EQ(CountedModule::deletions, 6);
}

TEST(PyrelleModule, BaseInstanceSlotAndBounds) {
    CEffect effect;
    addModules(effect, {1});
    CPyrelleModule& m = *effect.modules[0];
    CEffectInstance instance;
    // The block has to come from the instance allocator, because killInstance gives the slot's
    // memory back to the Pyrelle heap.
    instance.moduleData[0] = CEffectInstance::allocInstanceMemory(64);
    ASSERT_NE(instance.moduleData[0], nullptr);
    // Measured after the allocation, so the later rise in free bytes can only come from
    // killInstance.
    const int freeWith = gPyrelleHeap.totalFreeBytes();
    m.killInstance(&instance);
    EXPECT_EQ(instance.moduleData[0], nullptr);
    EXPECT_GT(gPyrelleHeap.totalFreeBytes(), freeWith);
    // Any non-null address would do here: it shows that the base setup clears the slot itself. The
    // pointer must be gone before anything frees the slot, since it is not heap memory.
    instance.moduleData[0] = &instance;
    EXPECT_TRUE(m.setupInstance(&instance));
    EXPECT_EQ(instance.moduleData[0], nullptr);
    CBoundingBox3D box;
    box.min = box.max = CVector(0, 0, 0);
    m.calculateBoundingBox(box, &instance);
    // The base returns an inverted box, min far above max, so it has no extent and the first real
    // box joined to it replaces both ends.
    EXPECT_EQ(box.min.x, 1e37f);
    EXPECT_EQ(box.max.y, -1e37f);
    EXPECT_EQ(m.getDisplayListFlags(), 0);
    EXPECT_EQ(m.getInstanceMemoryUsed(&instance), 0);
    EXPECT_EQ(effect.getType(), 0);
    EXPECT_EQ(effect.moduleFlags, 2);
    // The effect takes no slot in moduleData, hence -1, while the first module added takes slot 0.
    EXPECT_EQ(effect.instanceSlot, -1);
    EXPECT_EQ(m.instanceSlot, 0);
}

} // namespace
} // namespace particles_pyrelle_module_test
