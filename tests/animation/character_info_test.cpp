// Character infos: the reader and its errors, the manager by name, files and
// package chunks, variants, rules and the model instance set-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fuzz/harnesses/character_info_fuzz.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_character_info_test {

using namespace testsupport;

namespace {

// A variant of the rig's model with its five parts, shown by default.
CibVariant rigVariant(const std::string& name) {
    CibVariant v;
    v.model = "rig.bfm";
    v.name = name;
    // Each row holds the flags, an index left at -1, the parent, the effect type, the bleed type
    // and the name. Flag bit 2 shows a part and bit 1 marks it as defined, so these parts are
    // shown but have no parent to report.
    for (const char* part : {"hips", "chest", "skull", "left", "right"})
        v.parts.push_back({2, -1, -1, 0, 0, part});
    return v;
}

// Both variants use the same model, so a test can damage or dress one and leave the other as a
// control. Tests that compute file offsets rely on the single dependency "rig.max".
CibInfo rigInfo(const std::string& name) {
    CibInfo info;
    info.name = name;
    info.dependencies = {"rig.max"};
    info.variants = {rigVariant("Plain"), rigVariant("Hat")};
    return info;
}

// Goes through the checked reader, which returns a refusal with its message instead of ending the
// process. Callers that do not care whether a variant's version was the cause leave badVersion
// out.
bool readInfo(CCharacterInfo& info, const std::string& bytes, DynamicString& error,
              bool* badVersion = nullptr) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return info.loadBinaryChecked(in, error, badVersion, true);
}

// Reads through the entry point, whose faults are fatal.
void loadEntryPoint(const std::string& bytes) {
    // Meant for the body of EXPECT_DEATH, where the load runs in a child process; a fault in a
    // plain test would end the whole test program.
    CCharacterInfo info;
    DynamicString error;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    info.loadBinary(in, error);
}

// The info lands in the global theCharacterInfoManager, so callers must reset it around each test,
// as the Manager fixture does. A chunk that fails to load or finds no room is fatal here;
// loadPackageChunk is the way to get the error back.
void feedChunk(const char* name, const std::string& bytes) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CCharacterInfoManager::packageHandler__cib(0, name, in);
}

TEST(CharacterInfo, ReadsEveryRecord) {
    CibInfo data = rigInfo("Angler");
    CibVariant& v = data.variants[0];
    // Flags 3 mean defined and shown, and the parent is part 0. Part 0 keeps flags 2, which lets
    // the checks below compare a defined part with an undefined one.
    v.parts[1] = {3, 7, 0, 4, 5, "chest"};
    v.voice = "gruff";
    v.voiceBone = "skull";
    v.materials = {{"", "skin"}};
    v.tags = {{"hat", "skull", {"a", "bb", "ccc"}}};
    v.variables = {{"a", "b", "c", "tag_body"}};
    // A rule is its kind, the parts it acts on and a reference part, with -1 where the kind uses
    // none.
    v.rules = {{2, {0, 1, 2}, -1}, {4, {3}, 4}};
    v.rangeAttack = v.meleeAttack = v.chargeAttack = v.grenadeAttack = true;
    CCharacterInfo info;
    DynamicString error;
    ASSERT_TRUE(readInfo(info, buildCharacterInfo(data), error)) << error.c_str();
    EXPECT_STREQ(info.getName(), "Angler");
    ASSERT_EQ(info.variantCount, 2);
    const CCharacterInfoVariant& r = info.variants[0];
    EXPECT_STREQ(r.getVariantName(), "Plain");
    EXPECT_STREQ(r.getModelName(), "rig.bfm");
    EXPECT_STREQ(r.getVoiceName(), "gruff");
    EXPECT_STREQ(r.getVoiceBone(), "skull");
    // The second variant was given no voice, and the reader reports that as "none".
    EXPECT_STREQ(info.variants[1].getVoiceName(), "none");
    EXPECT_STREQ(r.storedString.c_str(), "a");
    ASSERT_EQ(r.parts.count, 5);
    EXPECT_TRUE(r.isDefinedPart(1));
    EXPECT_FALSE(r.isDefinedPart(0));
    EXPECT_EQ(r.getParent(1), 0);
    EXPECT_EQ(r.getParent(0), -1); // not defined
    EXPECT_EQ(r.getPartFxType(1), 4);
    EXPECT_EQ(r.getPartBleedType(1), 5);
    // The indices just outside the five parts, 0 to 4. The getters must answer with neutral values
    // and not read past the array.
    for (int outside : {-1, 5}) {
        EXPECT_EQ(r.getParent(outside), -1);
        EXPECT_EQ(r.getPartFxType(outside), 0);
        EXPECT_EQ(r.getPartBleedType(outside), 0);
        EXPECT_FALSE(r.isDefinedPart(outside));
    }
    ASSERT_EQ(r.tags.count, 1);
    ASSERT_EQ(r.tags[0].strings.count, 3);
    EXPECT_STREQ(r.tags[0].strings[2].c_str(), "ccc");
    EXPECT_STREQ(r.variables[0].strings[3].c_str(), "tag_body");
    ASSERT_EQ(r.rules.count, 2);
    EXPECT_EQ(r.rules[0].kind, 2);
    EXPECT_EQ(r.rules[0].partCount, 3);
    EXPECT_EQ(r.rules[1].referencePart, 4);
    EXPECT_TRUE(r.rangeAttack && r.meleeAttack && r.chargeAttack && r.grenadeAttack);
    EXPECT_FLOAT_EQ(r.grenadeAttack->f7, 0.5f);
    EXPECT_TRUE(r.rangeAttack->flag2);
    // Attack data exists only for a variant that has it, so the pointer must be tested before use.
    EXPECT_FALSE(info.variants[1].rangeAttack);
}

// Ninety characters go in and 79 come back: a name that is too long is cut but still ends, so
// getName can be used as a C string.
TEST(CharacterInfo, TheNameFieldIsTerminated) {
    CibInfo data = rigInfo(std::string(90, 'q'));
    CCharacterInfo info;
    DynamicString error;
    ASSERT_TRUE(readInfo(info, buildCharacterInfo(data), error)) << error.c_str();
    EXPECT_EQ(std::string(info.getName()), std::string(79, 'q'));
}

TEST(CharacterInfo, RefusesBadFiles) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*damage)(CibInfo&);
        const char* message;
        // Only a wrong version inside a variant's own record raises the badVersion flag. The two
        // version numbers in the header fail with a message alone.
        bool badVariantVersion;
    };
    const Case cases[] = {
        {"version", [](CibInfo& i) { i.version = 13; },
         "CCharacterInfo::loadBinary - Bad version 13 should be 14", false},
        {"variant version in the header", [](CibInfo& i) { i.variantVersion = 10; },
         "CCharacterInfo::loadBinary - Bad variant version 10 should be 11", false},
        {"variant version", [](CibInfo& i) { i.variants[1].version = 12; },
         "CCharacterInfoVariant::loadBinary - Bad version 12 should be 11", true},
    };
    for (const Case& c : cases) {
        CibInfo data = rigInfo("Bad");
        c.damage(data);
        CCharacterInfo info;
        DynamicString error;
        bool badVersion = false;
        EXPECT_FALSE(readInfo(info, buildCharacterInfo(data), error, &badVersion)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
        EXPECT_EQ(badVersion, c.badVariantVersion) << c.what;
        // In the last case the first variant is good and the second is bad, and still no variant
        // may remain: a failed read leaves the info empty, not half filled.
        EXPECT_EQ(info.variantCount, 0) << c.what;
    }
}

TEST(CharacterInfo, TruncationAtEveryCutFails) {
    CibInfo data = rigInfo("Cut");
    // Tags, rules and attack data are added so that cuts also fall inside these optional records.
    data.variants[0].tags = {{"a", "b", {"c"}}};
    data.variants[0].rules = {{1, {0, 1}, -1}};
    data.variants[1].rangeAttack = data.variants[1].grenadeAttack = true;
    const std::string bytes = buildCharacterInfo(data);
    // The full length is left out because it is the one that loads. Every shorter prefix must
    // fail, which means that the reader needs the file to its very last byte.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CCharacterInfo info;
        DynamicString error;
        EXPECT_FALSE(readInfo(info, bytes.substr(0, cut), error)) << "cut at " << cut;
        EXPECT_NE(error.c_str()[0], 0) << "cut at " << cut;
    }
}

TEST(CharacterInfo, HugeCountsAreRefusedBeforeAllocating) {
    std::string bytes = buildCharacterInfo(rigInfo("Huge"));
    // The variant count follows the header, the dependency list and the name.
    const std::string head = buildCharacterInfo(CibInfo{14, 11, {"rig.max"}, "Huge", {}});
    // The head has no variants, so it ends with their four-byte count, and its size less four is
    // where the count sits in the full file too. This holds only while version, dependencies and
    // name match those of rigInfo("Huge").
    const size_t at = head.size() - 4;
    // One byte of the count changes and the file keeps its size, so the count now promises far
    // more variants than the two whose bytes follow.
    bytes[at + 3] = 0x7F;
    CCharacterInfo info;
    DynamicString error;
    EXPECT_FALSE(readInfo(info, bytes, error));
    EXPECT_NE(error.c_str()[0], 0);
}

TEST(CharacterInfoDeathTest, AWrongVariantVersionIsFatalOutsideTheCheckedReader) {
    CibInfo data = rigInfo("Fatal");
    data.variants[0].version = 9;
    // Built before EXPECT_DEATH, so that only the load itself can be what dies.
    const std::string bytes = buildCharacterInfo(data);
    EXPECT_DEATH(loadEntryPoint(bytes), "CCharacterInfoVariant::loadBinary - Bad version 9 should be 11");
}

TEST(CharacterInfoDeathTest, AMaterialOrDecalThatCannotLoadIsFatal) {
    // The unknown name goes on the second variant, once as a material and once as a decal; the
    // message tells which of the two lists failed.
    for (bool decal : {false, true}) {
        CibInfo data = rigInfo("Dressed");
        (decal ? data.variants[1].decals : data.variants[1].materials) = {{"no_such_material", "skin"}};
        const std::string bytes = buildCharacterInfo(data);
        // The expected text is a regular expression, hence the escaped dot. The two spaces after
        // it belong to the message.
        EXPECT_DEATH(loadEntryPoint(bytes), decal ? "Can't load decal no_such_material\\.  "
                                                  : "Can't load material no_such_material\\.  ");
    }
}

TEST(CharacterInfo, VariantsByIndexNameAndAtRandom) {
    CCharacterInfo info;
    DynamicString error;
    ASSERT_TRUE(readInfo(info, buildCharacterInfo(rigInfo("Pick")), error));
    EXPECT_EQ(info.getVariant(0), &info.variants[0]);
    EXPECT_EQ(info.getVariant(1), &info.variants[1]);
    EXPECT_EQ(info.getVariant(2), nullptr);
    // Names match in any case, while an unknown name or an index past the end gives null and not
    // some default variant.
    EXPECT_EQ(info.getVariant("hAT"), &info.variants[1]);
    EXPECT_EQ(info.getVariant("cap"), nullptr);
    // A fixed seed makes the draws below the same on each run.
    gRandomNumber = 12345;
    int seen[2] = {};
    for (int i = 0; i < 64; ++i) {
        // Index -1 and the name "random", in any case, both ask for a random variant. The loop
        // alternates between them, 32 draws each.
        const CCharacterInfoVariant* v = i % 2 ? info.getVariant(-1) : info.getVariant("RANDOM");
        ASSERT_NE(v, nullptr);
        // The pointer difference is the variant's index, since the result points into the info's
        // own array.
        ++seen[v - info.variants];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    // With no variants there is nothing to draw from, so a random request must return null too.
    CCharacterInfo none;
    EXPECT_EQ(none.getVariant(-1), nullptr);
    EXPECT_EQ(none.getVariant("random"), nullptr);
}

// The rig bound to a model instance outside the caches.
class VariantSetup : public testing::Test {
protected:
    void SetUp() override {
        const std::string skb = buildSkeleton(sampleRigSkeleton());
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        DynamicString error;
        // A failed ASSERT in SetUp keeps the test body from running on a half-built rig.
        ASSERT_TRUE(skeleton->loadStreamBinaryChecked(skeletonIn, "rig.skb", error, nullptr))
            << error.c_str();
        const std::string bfm = buildSkinnedModel(sampleRigModel());
        CInStreamMemory modelIn(bfm.data(), static_cast<int>(bfm.size()));
        // The header is enough here: the set-up works with the model's name, parts, bones and
        // tags, and nothing is drawn.
        ASSERT_TRUE(model->loadHeaderChecked(modelIn, "rig.bfm", error, nullptr)) << error.c_str();
        // The skeleton is bound before any variant is set up, because a variant's variables may
        // name bones and tags that must be found.
        model->setSkeletonPtr(skeleton.get(), error);
        instance->setModelName("rig.bfm");
        instance->setModelPtr(model.get());
    }
    // The instance points to the model and the model to the skeleton, so each goes before what it
    // points to.
    void TearDown() override {
        instance.reset();
        model.reset();
        skeleton.reset();
    }
    // Reads a one-variant info and sets the instance up from it.
    bool setup(const CibVariant& variant, DynamicString& error) {
        // The info is read anew on every call but the instance stays the same, so part states
        // carry over from one call to the next within a test. A read failure is reported here; the
        // result and error passed back belong to the set-up alone.
        CibInfo data;
        data.name = "Setup";
        data.variants = {variant};
        DynamicString readError;
        EXPECT_TRUE(readInfo(info, buildCharacterInfo(data), readError)) << readError.c_str();
        return info.setupVariantModelInstance(info.getVariant(0), instance.get(), error);
    }
    // One digit per part, part 0 first: "10101" means that parts 1 and 3 are hidden.
    std::string shown() const {
        std::string s;
        for (int p = 0; p < instance->getPartCount(); ++p) s += instance->getPartStatus(p) ? '1' : '0';
        return s;
    }

    std::unique_ptr<CSkeleton> skeleton = std::make_unique<CSkeleton>();
    std::unique_ptr<CDeformableModel> model = std::make_unique<CDeformableModel>();
    std::unique_ptr<CDeformableModelInstance> instance = std::make_unique<CDeformableModelInstance>();
    CCharacterInfo info;
};

TEST_F(VariantSetup, PartsFollowTheVariantsFlags) {
    DynamicString error;
    CibVariant v = rigVariant("Plain");
    ASSERT_TRUE(setup(v, error)) << error.c_str();
    EXPECT_EQ(shown(), "11111"); // the default flags show every part
    // Neither 1 nor 0 has the bit that shows a part: being defined does not make a part visible.
    // Parts 1 and 3 go, which gives "10101".
    v.parts[1].flags = 1;
    v.parts[3].flags = 0;
    ASSERT_TRUE(setup(v, error)) << error.c_str();
    EXPECT_EQ(shown(), "10101");
    // A shorter list leaves the model's other parts as they are.
    v.parts.resize(2);
    // The list now covers parts 0 and 1 only, and both are hidden. Parts 2 to 4 keep "101" from
    // the call before, so the result is "00101", with part 3 still hidden.
    v.parts[0].flags = 0;
    ASSERT_TRUE(setup(v, error)) << error.c_str();
    EXPECT_EQ(shown(), "00101");
}

TEST_F(VariantSetup, RefusalsNameTheirCause) {
    struct Case {
        const char* what;
        void (*change)(CibVariant&);
        const char* message;
    };
    const Case cases[] = {
        {"no parts", [](CibVariant& v) { v.parts.clear(); }, "No model or parts"},
        {"another model", [](CibVariant& v) { v.model = "fish.bfm"; },
         "Model name mismatch rig.bfm - fish.bfm"},
        {"missing bone",
         [](CibVariant& v) {
             // The fourth string of a variable is the name that gets looked up. The prefixes
             // "bone_" and "helper_", the latter here in capitals, send it to the bones, and other
             // names go to the tags.
             v.variables = {{"", "", "", "bone_tail"}};
         },
         "Can't find model bone bone_tail\n"},
        {"missing helper",
         [](CibVariant& v) {
             v.variables = {{"", "", "", "HELPER_x"}};
         },
         "Can't find model bone HELPER_x\n"},
        {"missing tag",
         [](CibVariant& v) {
             v.variables = {{"", "", "", "tag_hat"}};
         },
         "Can't find model tag tag_hat\n"},
        {"a bone is no tag",
         [](CibVariant& v) {
             // Without one of the bone prefixes the name is looked up as a tag, so naming an
             // existing bone does not help.
             v.variables = {{"", "", "", "head"}};
         },
         "Can't find model tag head\n"},
    };
    for (const Case& c : cases) {
        CibVariant v = rigVariant("Plain");
        c.change(v);
        DynamicString error;
        EXPECT_FALSE(setup(v, error)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
    }
    // The info still holds the variant of the last case, so in the second call below only the
    // instance is null.
    DynamicString error;
    EXPECT_FALSE(info.setupVariantModelInstance(nullptr, instance.get(), error));
    EXPECT_FALSE(info.setupVariantModelInstance(info.getVariant(0), nullptr, error));
}

TEST_F(VariantSetup, NamedTagsAndModelNameInAnyCase) {
    CibVariant v = rigVariant("Plain");
    // The comparison with the instance's model name ignores case, so this is no mismatch.
    v.model = "RIG.BFM";
    v.variables = {{"a", "b", "c", "tag_eye"}, {"", "", "", ""}};
    DynamicString error;
    EXPECT_TRUE(setup(v, error)) << error.c_str();
}

TEST_F(VariantSetup, RulesApplyInOrder) {
    struct Case {
        const char* what;
        // Kind 1 shows one of its parts at random, kind 3 copies the reference's status to its
        // parts, and kind 4 hides its parts when the reference is shown.
        std::vector<CibRule> rules;
        std::vector<int32_t> flags;
        const char* expected;
    };
    // In the first case part 0 is hidden by its flags and parts 1 and 2 copy it, which gives
    // "00011". In the third, part 4 is hidden, so the rule leaves parts 0 and 1 alone and the
    // result is "11110".
    const Case cases[] = {
        {"copy the reference's status", {{3, {1, 2}, 0}}, {0, 2, 2, 2, 2}, "00011"},
        {"hide when the reference shows", {{4, {0, 1}, 4}}, {2, 2, 2, 2, 2}, "00111"},
        {"reference hidden: nothing hides", {{4, {0, 1}, 4}}, {2, 2, 2, 2, 0}, "11110"},
        {"an empty rule does nothing", {{1, {}, -1}}, {2, 2, 2, 2, 2}, "11111"},
        {"in order: one of two, then copied", {{1, {0, 1}, -1}, {3, {2, 3}, 1}}, {2, 2, 2, 2, 2}, ""},
    };
    for (const Case& c : cases) {
        CibVariant v = rigVariant("Plain");
        v.rules = c.rules;
        // The flags give each part its status before any rule runs.
        for (size_t p = 0; p < c.flags.size(); ++p) v.parts[p].flags = c.flags[p];
        DynamicString error;
        ASSERT_TRUE(setup(v, error)) << c.what << ": " << error.c_str();
        if (c.expected[0]) {
            EXPECT_EQ(shown(), c.expected) << c.what;
        } else {
            const std::string s = shown();
            // The draw decides which of parts 0 and 1 is shown, so only relations can be checked.
            // Parts 2 and 3 must match part 1 as the first rule left it; had the copy run first,
            // they would have taken its status from the flags and always been shown.
            EXPECT_NE(s[0], s[1]) << c.what;
            EXPECT_EQ(s[2], s[1]) << c.what;
            EXPECT_EQ(s[3], s[1]) << c.what;
        }
    }
}

TEST_F(VariantSetup, RandomRulesOverSeededDraws) {
    // Kind 1 always shows exactly one; kind 2 over three parts leaves all
    // hidden about one draw in four.
    for (int kind : {1, 2}) {
        CibVariant v = rigVariant("Plain");
        v.rules = {{kind, {1, 2, 3}, -1}};
        // Seeded again for each kind, so that the draws of one kind do not depend on the other
        // having run.
        gRandomNumber = 2024;
        int noneShown = 0;
        int perPart[3] = {};
        constexpr int kDraws = 400;
        for (int i = 0; i < kDraws; ++i) {
            DynamicString error;
            // Each set-up applies the flags again before it draws, so a part hidden in one round
            // can be shown in the next.
            ASSERT_TRUE(setup(v, error)) << error.c_str();
            const std::string s = shown();
            // Parts 0 and 4 are not in the rule and must keep the status from their flags.
            EXPECT_EQ(s[0], '1');
            EXPECT_EQ(s[4], '1');
            const int count = (s[1] == '1') + (s[2] == '1') + (s[3] == '1');
            ASSERT_LE(count, 1);
            if (count == 0) ++noneShown;
            for (int p = 0; p < 3; ++p) perPart[p] += s[1 + p] == '1';
        }
        if (kind == 1) {
            EXPECT_EQ(noneShown, 0);
        } else {
            // A quarter of 400 draws is 100, so 61 to 139 rounds with nothing shown are accepted.
            EXPECT_GT(noneShown, kDraws / 4 - 40);
            EXPECT_LT(noneShown, kDraws / 4 + 40);
        }
        // Each part is expected about 133 times for kind 1 and 100 times for kind 2, so more than
        // 50 shows that none is left out of the draw.
        for (int p = 0; p < 3; ++p) EXPECT_GT(perPart[p], kDraws / 8) << "kind " << kind << " part " << p;
    }
}

// The rig's skeleton and model in the caches, fed as package chunks.
class Manager : public testing::Test {
protected:
    void SetUp() override {
        // The manager is global, so infos left by another test would otherwise be found by name or
        // take up room.
        theCharacterInfoManager.reset();
        const std::string skb = buildSkeleton(sampleRigSkeleton());
        CInStreamMemory skeletonIn(skb.data(), static_cast<int>(skb.size()));
        CSkeletonCache::packageHandler__skl(0, "rig.skl", skeletonIn);
        const std::string bfm = buildSkinnedModel(sampleRigModel());
        CInStreamMemory headerIn(bfm.data(), static_cast<int>(bfm.size()));
        CDeformableModelCache::packageHandler__sdfm(0, "rig.bfm", headerIn);
        // The same bytes go to the data handler through a new stream, so that both handlers start
        // at the first byte.
        CInStreamMemory dataIn(bfm.data(), static_cast<int>(bfm.size()));
        CDeformableModelCache::packageHandler__dfm(0, "rig.bfm", dataIn);
    }
    void TearDown() override {
        // From the users down: infos first, then models, then skeletons, so that each cache is
        // cleared after what may still use its entries.
        theCharacterInfoManager.reset();
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
    }
    CStrList warnings;
};

TEST_F(Manager, FindsAChunkByNameInAnyCaseAndMapsAnimations) {
    feedChunk("Angler", buildCharacterInfo(rigInfo("Angler")));
    feedChunk("Angler", buildCharacterInfo(rigInfo("Angler"))); // listed already: ignored
    EXPECT_EQ(theCharacterInfoManager.getCount(), 1);
    const char* names[] = {"walk", "swim", "IDLE"};
    DynamicString error;
    CCharacterInfo* info = theCharacterInfoManager.getCharacterInfo("aNGLER", names, 3, error, warnings);
    ASSERT_NE(info, nullptr) << error.c_str();
    // A second lookup returns the same info. It passes no animation names, and the checks below
    // show that it leaves the earlier mapping in place.
    EXPECT_EQ(theCharacterInfoManager.getCharacterInfo("Angler", nullptr, 0, error, warnings), info);
    // getAnimation takes an index into the caller's names and gives the skeleton's animation
    // index: "walk" is 2 there, and "IDLE" is found as 1 in spite of its case.
    EXPECT_EQ(info->getAnimation(0), 2);
    EXPECT_EQ(info->getAnimation(1), -1); // the skeleton lacks it
    EXPECT_EQ(info->getAnimation(2), 1);
    // Three names were passed, so 3 is the first index past them.
    EXPECT_EQ(info->getAnimation(3), -1);
    EXPECT_EQ(info->getAnimation(-1), -1);
}

TEST_F(Manager, AnInfoWhoseAnimationsCannotMapLeavesTheList) {
    CibInfo noVariants = rigInfo("Empty");
    noVariants.variants.clear();
    CibInfo otherModel = rigInfo("Lost");
    otherModel.variants[0].model = "missing.bfm";
    // All three chunks load without complaint. The first two fail only when a lookup has to map
    // animation names, which needs a variant whose model can be found.
    feedChunk("Empty", buildCharacterInfo(noVariants));
    feedChunk("Lost", buildCharacterInfo(otherModel));
    feedChunk("Kept", buildCharacterInfo(rigInfo("Kept")));
    const char* names[] = {"walk"};
    DynamicString error;
    EXPECT_EQ(theCharacterInfoManager.getCharacterInfo("Empty", names, 1, error, warnings), nullptr);
    EXPECT_STREQ(error.c_str(), "No variations present");
    EXPECT_EQ(theCharacterInfoManager.getCharacterInfo("Lost", names, 1, error, warnings), nullptr);
    EXPECT_NE(error.c_str()[0], 0);
    // Only "Kept" remains, so a failed mapping frees the place its info had taken.
    EXPECT_EQ(theCharacterInfoManager.getCount(), 1);
    EXPECT_EQ(theCharacterInfoManager.findByName("Empty"), nullptr);
    EXPECT_EQ(theCharacterInfoManager.findByName("Lost"), nullptr);
    EXPECT_NE(theCharacterInfoManager.findByName("Kept"), nullptr);
}

TEST_F(Manager, FilesFromTheDataFolderAndAFullManager) {
    TestDisc disc("cib");
    disc.write("data\\extra.cib", buildCharacterInfo(rigInfo("extra")));
    disc.mount();
    DynamicString error;
    EXPECT_EQ(theCharacterInfoManager.getCharacterInfo("absent.cit", nullptr, 0, error, warnings), nullptr);
    // The caller asked for a .cit and the message names a .cib: the extension is replaced before
    // the file is opened.
    EXPECT_STREQ(error.c_str(), "Can't open absent.cib");
    // One short of the limit, 31 infos, which leaves a single place for the info read from disc.
    for (int i = 0; i < CCharacterInfoManager::kMaxInfos - 1; ++i) {
        const std::string name = "info" + std::to_string(i);
        feedChunk(name.c_str(), buildCharacterInfo(rigInfo(name)));
    }
    CCharacterInfo* extra = theCharacterInfoManager.getCharacterInfo("extra", nullptr, 0, error, warnings);
    ASSERT_NE(extra, nullptr) << error.c_str();
    // The count also shows that the failed lookup of "absent" took no place.
    EXPECT_EQ(theCharacterInfoManager.getCount(), 32);
    // The file does exist, so the refusal below can only come from the full manager.
    disc.write("data\\more.cib", buildCharacterInfo(rigInfo("more")));
    disc.mount();
    EXPECT_EQ(theCharacterInfoManager.getCharacterInfo("more.cit", nullptr, 0, error, warnings), nullptr);
    EXPECT_STREQ(error.c_str(), "Character info manager is full.  (Size is 32)");
    // A listed info is still found.
    EXPECT_EQ(theCharacterInfoManager.getCharacterInfo("EXTRA", nullptr, 0, error, warnings), extra);
}

TEST_F(Manager, AChunkThatDoesNotLoadOrDoesNotFitFails) {
    const std::string bad = buildCharacterInfo(CibInfo{13, 11, {}, "bad", {}});
    DynamicString error;
    CInStreamMemory in(bad.data(), static_cast<int>(bad.size()));
    // Called directly and not through the package handler, which would turn this failure into a
    // fatal error.
    EXPECT_FALSE(theCharacterInfoManager.loadPackageChunk("bad", in, error));
    EXPECT_STREQ(
        error.c_str(),
        "Character info manager - can't load bad: CCharacterInfo::loadBinary - Bad version 13 should be 14");
    EXPECT_EQ(theCharacterInfoManager.getCount(), 0);
}

using ManagerDeathTest = Manager;

TEST_F(ManagerDeathTest, TheThirtyThirdChunkIsFatal) {
    // The loop includes the limit itself, so it feeds 33 chunks, "info0" to "info32", and the last
    // finds no room. It runs in the child process, so this process's manager stays empty.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= CCharacterInfoManager::kMaxInfos; ++i) {
                const std::string name = "info" + std::to_string(i);
                feedChunk(name.c_str(), buildCharacterInfo(rigInfo(name)));
            }
        },
        "Character info manager is full.  \\(Size is 32\\)");
}

TEST_F(ManagerDeathTest, AChunkThatDoesNotLoadIsFatal) {
    // The file's own version, 14, is right here; the variant version in the header is the one
    // refused.
    EXPECT_DEATH(
        feedChunk("bad", buildCharacterInfo(CibInfo{14, 12, {}, "bad", {}})),
        "Character info manager - can't load bad: CCharacterInfo::loadBinary - Bad variant version 12 "
        "should be 11");
}

TEST(CharacterInfoFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that folder; the replay below runs
    // either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writeCharacterInfoSeedCorpus(dir);
    const std::vector<std::string> seeds = characterInfoSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Made anew in each round, so the deadline covers one seed and its text says which.
        const ReplayDeadline deadline("character_info seed " + std::to_string(i));
        EXPECT_EQ(
            runCharacterInfoFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()),
            0)
            << "seed " << i;
    }
}

} // namespace
} // namespace animation_character_info_test
