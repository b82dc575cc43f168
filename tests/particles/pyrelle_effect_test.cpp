// The effect file: its layout and version rules, its messages, render groups,
// module removal and caching.

#include <gtest/gtest.h>

#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"
#include "tests/particles/pyl_test_text.h"
#include "sound/st_sound_engine.h"
#include "tests/support/sound_bank_rig.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_writers.h"

#include <cstring>
#include <string>

namespace particles_pyrelle_effect_test {

using namespace testsupport;
using pyltest::TextSource;
using pyltest::VersionScope;

namespace {

// Variables: 0 a vector (1, 2, 3), 1 a float code input. Frames: the effect
// frame and a child of it. Modules: 0 a region holding 1 a sphere and 2 a box
// shape module; the root holds the region.
PylEffect sampleEffect(int version) {
    PylEffect e;
    // The description is the same for each version; buildPylEffect lays the text out by this
    // number, so one sample serves old and new files.
    e.version = version;
    e.duration = 2.5f;
    // Reaches the effect from version 32 on; for older files ReadsAWholeFile expects 0 instead.
    e.depthBias = 0.75f;
    e.variables = {{"offset", 13, {pylProp("name", "offset"), pylProp("value", pylVector(1, 2, 3))}},
                   {"strength",
                    8,
                    {pylProp("name", "strength"), pylProp("defaultValue", "0.5"), pylProp("min", "0"),
                     pylProp("max", "1")}}};
    PylFrame child;
    child.type = 4;
    child.posParent = 0;
    child.orientParent = 0;
    // Position and orientation are variable indices: 0 is the "offset" vector above, and -5 is the
    // constant zero orientation, as VariableIndicesOfTheConstants shows.
    child.position = 0;
    child.orientation = -5;
    e.frames = {PylFrame{}, child};
    PylModule region{"zone", 25, {}, {}};
    region.keys.name = "zone";
    // Children are indices into e.modules, so the region holds "ball" and "crate". The root lists
    // the region alone, which leaves each module with one parent.
    region.keys.children = {1, 2};
    PylModule sphere{"ball",
                     26,
                     {},
                     {pylProp("surfaceOnly", "0"), pylProp("thickness", "0"), pylProp("radius", "3"),
                      pylProp("hemisphere", "0")}};
    sphere.keys.name = "ball";
    sphere.keys.frameIndex = 1;
    PylModule box{"crate",
                  27,
                  {},
                  {pylProp("surfaceOnly", "0"), pylProp("thickness", "0"),
                   pylProp("size", pylVector(2, 2, 2)), pylProp("oneDirectionNormals", "0")}};
    box.keys.name = "crate";
    // Read from version 9 on. In a version 4 file the module is expected to keep order 1.
    box.keys.renderOrder = 4;
    e.modules = {region, sphere, box};
    e.root.name = "root";
    e.root.frameIndex = -2; // the root takes frame 0 whatever it says
    e.root.children = {0};
    return e;
}

bool readEffect(CEffect& effect, const std::string& text, String& error) {
    // The scope first stores the version unchanged; it is there for its destructor, which undoes
    // whatever version the read leaves behind, on failure as well.
    VersionScope keep(readingPylVersion);
    // The reader walks over the string held in src, so src has to live until readText returns.
    TextSource src(text);
    return effect.readText(src.reader, error);
}

TEST(PyrelleEffect, ReadsAWholeFile) {
    // 4 and 32 are the oldest and newest versions accepted. Between them lie the changes at 9
    // (render order), 21 (frame layout) and 32 (depth bias), with 31 standing just below the last.
    for (const int version : {4, 9, 21, 26, 31, 32}) {
        CEffect effect;
        DynamicString error;
        ASSERT_TRUE(readEffect(effect, buildPylEffect(sampleEffect(version)), error))
            << version << ": " << error.c_str();
        EXPECT_EQ(effect.duration, 2.5f);
        EXPECT_EQ(effect.depthBias, version >= 32 ? 0.75f : 0.0f) << version;
        ASSERT_EQ(effect.variables.count, 2);
        EXPECT_STREQ(effect.variables[0]->name.c_str(), "offset");
        EXPECT_EQ(effect.variables[1]->type, ePylVarFloatCodeInput);
        EXPECT_EQ(effect.variables[0]->owner, &effect);
        EXPECT_EQ(effect.frames.getFrameCount(), 2);
        ASSERT_EQ(effect.moduleCount, 3);
        const int types[] = {25, 26, 27};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(effect.modules[i]->getType(), types[i]);
            // A module's slot is its index in the effect's array;
            // RemovingAModuleRenumbersTheLaterOnes checks that this still holds after a removal.
            EXPECT_EQ(effect.modules[i]->instanceSlot, i);
            EXPECT_EQ(effect.modules[i]->effect, &effect);
        }
        EXPECT_STREQ(effect.modules[2]->name.c_str(), "crate");
        EXPECT_EQ(effect.modules[2]->renderOrder, version >= 9 ? 4 : 1) << version;
        EXPECT_EQ(effect.modules[1]->frame, effect.frames.getFrame(1));
        // The effect is itself the root of the module tree, so a top-level module has the effect
        // as its parent, not null.
        EXPECT_EQ(effect.modules[0]->parent, &effect);
        EXPECT_EQ(effect.modules[1]->parent, effect.modules[0]);
        // The casts are unchecked. They rest on module 1 being declared with type 26, the sphere,
        // which the loop above compares.
        EXPECT_EQ(
            static_cast<CPyrelleSphere*>(static_cast<CShapeModule*>(effect.modules[1])->moduleShape)->radius,
            3.0f);
        // The text gives the root frame index -2, which elsewhere means the world frame; the
        // effect takes its own frame 0 all the same.
        EXPECT_EQ(effect.frame, effect.frames.getFrame(0));
        EXPECT_STREQ(effect.name.c_str(), "root");
    }
}

TEST(PyrelleEffect, MessagesOfTheReader) {
    // Builds a valid text and changes the first match of one piece of it. Relabelling a version 31
    // text as 32 keeps the 31 layout, so the reader looks for a depth bias that is not there. If
    // the piece is not found the result is empty, which the loop below refuses.
    const auto edited = [](int version, const char* from, const char* to) {
        std::string text = buildPylEffect(sampleEffect(version));
        const size_t at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, std::strlen(from), to);
    };
    // Each description starts from the valid sample and breaks one thing, so the message can be
    // traced to a single cause.
    PylEffect badVariable = sampleEffect(32);
    badVariable.variables[0].type = 12;
    PylEffect badModule = sampleEffect(32);
    badModule.modules[2].type = 30;
    PylEffect rootModule = sampleEffect(32);
    rootModule.modules[2].type = 0;
    PylEffect unnamedSound = sampleEffect(32);
    // The property list is left empty, so the reader meets something else where the cue's name
    // should stand.
    unnamedSound.modules[2] = PylModule{"hum", 22, {}, {}};
    unnamedSound.modules[2].keys.name = "hum";
    // Module 2 moves from the region to the root, so it still has exactly one parent and the
    // missing name stays the only fault.
    unnamedSound.modules[0].keys.children = {1};
    unnamedSound.root.children = {0, 2};
    PylEffect badShape = sampleEffect(32);
    badShape.modules[2].keys.shapeType = 8;
    PylEffect tooMany = sampleEffect(32);
    // Only the declared count changes; the three modules stay as they are. 97 is the first count
    // above the limit of 96.
    tooMany.moduleCount = 97;
    PylEffect negative = sampleEffect(32);
    negative.moduleCount = -1;
    PylEffect badChild = sampleEffect(32);
    // The sample's modules are 0 to 2, so 3 is the first index that names nothing.
    badChild.root.children = {3};
    PylEffect badFrame = sampleEffect(32);
    // With two frames, 0 and 1, index 2 is the first one past the end.
    badFrame.frames[1].posParent = 2;
    // Message is the part of the error text to be found, and fatal the expected answer of
    // isFatalPylReadError for that text.
    const struct {
        const char* what;
        std::string text;
        const char* message;
        bool fatal;
    } cases[] = {
        {"version 3", edited(4, "version = 4", "version = 3"), "Invalid version 3.  Current version is 32.",
         false},
        {"version 33", edited(32, "version = 32", "version = 33"),
         "Invalid version 33.  Current version is 32.", false},
        {"version 32 without depth bias", edited(31, "version = 31", "version = 32"), "Tag mis-match", false},
        {"version 31 with depth bias", edited(32, "version = 32", "version = 31"), "Tag mis-match", false},
        {"variable type outside the table", buildPylEffect(badVariable), "PYRELLE - Out of memory", true},
        {"module type outside the table", buildPylEffect(badModule), "Invalid module type", false},
        {"the root's type declared", buildPylEffect(rootModule), "Invalid module type", false},
        {"a sound module without its cue's name", buildPylEffect(unnamedSound),
         "Parse error. Next item is not a property.", false},
        {"unknown shape type", buildPylEffect(badShape), "Unknown Pyrelle shape type", true},
        {"97 modules", buildPylEffect(tooMany), "Invalid moduleCount 97 (at most 96).", false},
        {"negative module count", buildPylEffect(negative), "Invalid moduleCount -1 (at most 96).", false},
        {"child naming nothing", buildPylEffect(badChild), "Invalid module index 3.", false},
        {"frame parent naming nothing", buildPylEffect(badFrame), "Invalid parent frame index 2.", false},
    };
    for (const auto& c : cases) {
        // Catches an edit that matched nothing; without this an empty text could fail to read for
        // a reason the case does not mean.
        ASSERT_FALSE(c.text.empty()) << c.what;
        CEffect effect;
        DynamicString error;
        EXPECT_FALSE(readEffect(effect, c.text, error)) << c.what;
        // Looks for a part of the text, so the reader may put more around the message.
        EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos)
            << c.what << ": " << error.c_str();
        // The verdict is taken from the message text alone, so rewording a reader's message can
        // change whether it counts as fatal.
        EXPECT_EQ(isFatalPylReadError(error.c_str()), c.fatal) << c.what;
    }
}

// Renderers of the given orders, in declaration order.
void addRenderers(CEffect& effect, std::initializer_list<int> orders) {
    for (const int order : orders) {
        auto* m = new CPyrelleRegion; // any module; the flag marks a renderer
        // Assigned rather than or-ed in, so the module carries this flag and no other.
        m->moduleFlags = CPyrelleModule::kRendererFlag;
        m->renderOrder = order;
        // Adding gives the module its index, and attaching makes it a child of the effect. The
        // indices expected by the tests below therefore follow the order of the list.
        ASSERT_TRUE(effect.addModule(m));
        effect.attachChildModule(m);
    }
}

TEST(PyrelleEffect, RenderGroupsByOrder) {
    CEffect effect;
    // Takes index 0, so the renderers below get 1 to 4. That tells module indices apart from a
    // count of renderers.
    effect.addModule(new CPyrelleRegion); // not a renderer
    addRenderers(effect, {5, 1, 5, 3});
    effect.calculateRenderOrder();
    // Modules 1 to 4 have orders 5, 1, 5 and 3. Sorted, order 1 gives {2}, order 3 gives {4} and
    // order 5 gives {1, 3}, where equal orders keep the order of declaration.
    const std::vector<std::vector<int>> expected = {{2}, {4}, {1, 3}};
    for (size_t g = 0; g < expected.size(); ++g) {
        ASSERT_EQ(effect.renderGroups[g].count, static_cast<int>(expected[g].size())) << g;
        for (size_t i = 0; i < expected[g].size(); ++i)
            EXPECT_EQ(effect.renderGroups[g].modules[i], expected[g][i]);
    }
    // A count of -1 marks the end of the groups in use, so a walk over them can stop there.
    EXPECT_EQ(effect.renderGroups[3].count, -1);

    // With no renderers the end mark stands in the very first group.
    CEffect none;
    none.calculateRenderOrder();
    EXPECT_EQ(none.renderGroups[0].count, -1);
}

TEST(PyrelleEffect, RenderGroupLimits) {
    CEffect orders;
    // Module i has order i + 1, so group 15 holds module 15 with order 16, and order 17 finds all
    // sixteen groups taken.
    addRenderers(orders, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    orders.calculateRenderOrder();
    EXPECT_EQ(orders.renderGroups[15].count, 1);
    EXPECT_EQ(orders.renderGroups[15].modules[0], 15)
        << "the sixteenth order is drawn, the seventeenth is not";

    CEffect crowd;
    // Seventeen renderers share one order. The group keeps the first sixteen, modules 0 to 15; the
    // last is left out and does not open a second group.
    addRenderers(crowd, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    crowd.calculateRenderOrder();
    EXPECT_EQ(crowd.renderGroups[0].count, 16);
    EXPECT_EQ(crowd.renderGroups[0].modules[15], 15);
    EXPECT_EQ(crowd.renderGroups[1].count, -1);
}

TEST(PyrelleEffect, RemovingAModuleRenumbersTheLaterOnes) {
    CEffect effect;
    DynamicString error;
    ASSERT_TRUE(readEffect(effect, buildPylEffect(sampleEffect(32)), error)) << error.c_str();
    // Becomes module 3. It is added but not attached, so the region stays the effect's only child.
    effect.addModule(new CBoxShapeModule);
    // Kept as a pointer because the removal moves the module from index 3 to index 0.
    CPyrelleModule* last = effect.modules[3];
    // The children go with their parent: 4 modules less the region, sphere and box leave 1.
    effect.removeModule(effect.modules[0]); // the region and its two children
    ASSERT_EQ(effect.moduleCount, 1);
    EXPECT_EQ(effect.modules[0], last);
    EXPECT_EQ(last->instanceSlot, 0);
    EXPECT_EQ(effect.childCount, 0);
}

TEST(PyrelleEffect, CachingCountsCodeInputsAndGroupsRenderers) {
    CEffect effect;
    DynamicString error;
    ASSERT_TRUE(readEffect(effect, buildPylEffect(sampleEffect(32)), error)) << error.c_str();
    // The flag alone makes the box count as a renderer; its type plays no part in the grouping.
    effect.modules[2]->moduleFlags |= CPyrelleModule::kRendererFlag;
    EXPECT_FALSE(effect.cached);
    // -1 means not counted yet, as distinct from an effect that was counted and has no code
    // inputs.
    EXPECT_EQ(effect.codeInputCount, -1);
    effect.cache();
    EXPECT_TRUE(effect.cached);
    // Only "strength" is a code input; "offset" is a constant.
    EXPECT_EQ(effect.codeInputCount, 1);
    EXPECT_EQ(effect.renderGroups[0].count, 1);
    EXPECT_EQ(effect.renderGroups[0].modules[0], 2);
    EXPECT_GT(effect.getMemorySizeInBytes(), static_cast<int>(sizeof(CEffect)));

    // Frame 1 took its position from this variable. The pointer falls back to the shared zero
    // vector, so the frame is never left with a null or stale position.
    effect.removeVariablePointer(effect.variables[0]);
    auto* child = static_cast<CPylChildFrame*>(effect.frames.getFrame(1));
    EXPECT_EQ(child->position, &kPyrelleConstantZeroVector);
}

TEST(PyrelleEffect, VariableIndicesOfTheConstants) {
    CEffect effect;
    const CPyrelleVariable* expected[] = {&kPyrelleConstantZeroFloat,  &kPyrelleConstantOneFloat,
                                          &kPyrelleConstantZeroVector, &kPyrelleConstantZeroOrient,
                                          &kPyrelleConstantWhiteColor, &kPyrelleConstantBlackColor};
    // Codes run downwards from -2: i = 0 gives -2, the zero float, and i = 5 gives -7, black. The
    // neighbours -1 and -8 on either side name nothing.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(effect.getVariableFromIndex(-2 - i), expected[i]) << -2 - i;
    EXPECT_EQ(effect.getVariableFromIndex(-1), nullptr);
    EXPECT_EQ(effect.getVariableFromIndex(-8), nullptr);
    // Index 0 is checked on an effect without variables first, then again once one has been added.
    EXPECT_EQ(effect.getVariableFromIndex(0), nullptr);
    effect.addVariable(effect.createNewVariable(ePylVarFloatConstant));
    EXPECT_EQ(effect.getVariableFromIndex(0), effect.variables[0]);
    EXPECT_EQ(effect.getVariableFromIndex(1), nullptr);
}

} // namespace

namespace {

// The spray (its particles live 0.25 s) with a sound module beside its
// particle system, playing the named cue.
std::string sprayWithSound(const char* cue) {
    PylEffect e = buildPylSprayEffectDesc();
    PylModule sound{"sound", 22, {}, pylSoundEffectKeys(cue)};
    sound.keys.name = "sound";
    e.modules.push_back(sound);
    // Taken after the push, so size - 1 is the sound module's own index. start() relies on it
    // being the last module too.
    e.root.children.push_back(static_cast<int>(e.modules.size()) - 1);
    return buildPylEffect(e);
}

// An effect read from its text and cached, one instance of it set up, active,
// and the sound engine with a bank of two cues: "Hum" loops and fades out over
// a second when it is stopped, "Plop" plays once for 1 s.
class SoundModule : public testing::Test {
protected:
    void SetUp() override {
        initPyrelleHeap();
        bank.load({{"Plop", 1.0f, false}, {"Hum", 3.0f, true, 0, 1000, 1.0f}});
    }
    // Runs before the members are destroyed, so the effect and the sound bank still exist while
    // the instance lets go of its sound.
    void TearDown() override { instance.release(); }
    void start(const char* cue) {
        DynamicString error;
        ASSERT_TRUE(readEffect(effect, sprayWithSound(cue), error)) << error.c_str();
        // sprayWithSound puts the sound module last. The type is checked on the next line, before
        // any member is read through the cast.
        sound = static_cast<CPyrelleSoundEffect*>(effect.modules[effect.moduleCount - 1]);
        ASSERT_EQ(sound->getType(), 22);
        EXPECT_STREQ(sound->soundName.c_str(), cue);
        effect.cache();
        // Set before the first step, because a one-shot cue stays where the instance was when it
        // started.
        instance.position = CVector(1, 2, 3);
        ASSERT_TRUE(effect.setupEffectInstance(&instance));
        instance.state = ePylStateActive;
    }
    void step() {
        // A step is a thirtieth of a second, so 30 make one second. The effect goes first, so the
        // sound engine handles in the same step what the effect has just started, moved or keyed
        // off.
        effect.process(1.0f / 30.0f, &instance);
        bank.process(1.0f / 30.0f);
    }
    // Looked up afresh at each call, so the tests see the block's present state.
    CPyrelleSoundEffect::SInstance* block() { return sound->getInstance(&instance); }
    // The engine's live instance of a cue, if it has one (never two).
    const CSoundCueInstance* liveInstanceOf(const char* cue) {
        const CSoundCueInstance* found = nullptr;
        for (int slot = 0; slot < CSoundEngine::kMaxInstances; ++slot) {
            // Slots outlive the sounds in them, so the active flag has to be checked along with
            // the cue.
            const CSoundCueInstance* i = gSound->getInstanceSlot(slot);
            if (!(i->flags & CSoundCueInstance::kActive) ||
                i->cue.get() != testsupport::SoundBankRig::find(cue))
                continue;
            EXPECT_EQ(found, nullptr) << "one instance of " << cue;
            found = i;
        }
        return found;
    }
    // A running total that does not fall when a voice ends, so an unchanged value proves that
    // nothing was started again.
    int voicesStarted() const { return bank.device.starts; }

    testsupport::SoundBankRig bank;
    CEffect effect;
    CEffectInstance instance;
    CPyrelleSoundEffect* sound = nullptr;
};

TEST_F(SoundModule, ALoopingCueFollowsTheInstanceAndIsKeyedOffWhenItIsReleased) {
    start("Hum");
    ASSERT_EQ(sound->sound, testsupport::SoundBankRig::find("Hum"));
    ASSERT_NE(block(), nullptr);
    // Setting the instance up reserves the block but starts nothing; the cue starts with the first
    // processing.
    EXPECT_EQ(block()->playState, CPyrelleSoundEffect::kNotStarted);
    EXPECT_EQ(sound->getInstanceMemoryUsed(&instance),
              static_cast<int>(sizeof(CPyrelleSoundEffect::SInstance)));
    step();
    EXPECT_EQ(voicesStarted(), 1);
    EXPECT_EQ(block()->playState, CPyrelleSoundEffect::kPlaying);
    const CSoundCueInstance* hum = liveInstanceOf("Hum");
    ASSERT_NE(hum, nullptr);
    // For a looping cue the block keeps the engine's handle, through which later steps can move
    // the sound and key it off.
    EXPECT_EQ(static_cast<uint32_t>(block()->playing), hum->handle);
    EXPECT_EQ(hum->position, CVector(1, 2, 3));
    EXPECT_EQ(hum->speakerBits, 0);
    // It follows the instance, in place and orientation, without starting again.
    instance.position = CVector(-4, 5, 6);
    instance.orientation.genMatrix(CEulerAngles(0, 1.5f, 0));
    step();
    EXPECT_EQ(voicesStarted(), 1);
    EXPECT_EQ(hum->position, CVector(-4, 5, 6));
    EXPECT_EQ(hum->orientation, instance.orientation);
    EXPECT_FALSE(hum->flags & CSoundCueInstance::kKeyedOff);
    // Released, with particles still alive: keyed off, fading with the cue's
    // own fade-out, and still followed while it fades.
    instance.state = ePylStateReleased;
    step();
    EXPECT_EQ(block()->playState, CPyrelleSoundEffect::kKeyedOff);
    ASSERT_EQ(liveInstanceOf("Hum"), hum) << "keyed off, not stopped at once";
    EXPECT_TRUE(hum->flags & CSoundCueInstance::kKeyedOff);
    instance.position = CVector(7, 8, 9);
    step();
    EXPECT_EQ(hum->position, CVector(7, 8, 9));
    EXPECT_EQ(voicesStarted(), 1);
    // The fade ends the sound within its second.
    for (int i = 0; i < 40; ++i) step();
    EXPECT_EQ(liveInstanceOf("Hum"), nullptr);
}

TEST_F(SoundModule, AOneShotCuePlaysOnceWhereTheInstanceStarts) {
    start("Plop");
    step();
    EXPECT_EQ(block()->playState, CPyrelleSoundEffect::kPlaying);
    // Without a handle the module cannot move the sound or key it off later, which is why the
    // position below stays put.
    EXPECT_EQ(block()->playing, 0) << "a one-shot is not kept";
    const CSoundCueInstance* plop = liveInstanceOf("Plop");
    ASSERT_NE(plop, nullptr);
    instance.position = CVector(10, 0, 0);
    // With the first step this makes 11, about 0.37 s, so the one-second cue is still playing when
    // its position is read.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_EQ(plop->position, CVector(1, 2, 3)) << "it stays where it started";
    // 46 steps in all, about 1.53 s, well past the cue's end while the instance is still active.
    for (int i = 0; i < 35; ++i) step();
    EXPECT_EQ(voicesStarted(), 1) << "once, though it ended after 30 frames";
    EXPECT_EQ(liveInstanceOf("Plop"), nullptr);
    instance.state = ePylStateReleased;
    step();
    EXPECT_EQ(voicesStarted(), 1);
}

TEST_F(SoundModule, KillingTheInstanceKeysItsSoundOff) {
    start("Hum");
    step();
    const CSoundCueInstance* hum = liveInstanceOf("Hum");
    ASSERT_NE(hum, nullptr);
    // No step follows, so the key-off has to come from release() itself and not from the next
    // processing.
    instance.release();
    ASSERT_EQ(liveInstanceOf("Hum"), hum) << "keyed off, not stopped at once";
    EXPECT_TRUE(hum->flags & CSoundCueInstance::kKeyedOff);
}

// A cue the bank lacks, or none named, leaves the effect silent; it still
// loads, sets up and runs.
TEST_F(SoundModule, ACueTheBankLacksIsSilent) {
    start("Missing");
    // -1 stands for a cue that was not found.
    EXPECT_EQ(sound->sound, -1);
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(voicesStarted(), 0);
    // The block stays in its first state, though the instance is active and has been processed
    // three times.
    EXPECT_EQ(block()->playState, CPyrelleSoundEffect::kNotStarted);
}

} // namespace
} // namespace particles_pyrelle_effect_test
