// Bone simulation and cloth: the ".jug" layouts of every version and the
// reader's refusals, the one-slot file cache, set-up of shapes and links, and
// the step: hanging, ground, angle limits, shapes, the activity timer and
// sub-steps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/bonesim.h"
#include "animation/skeleton_modelinstance.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fuzz/harnesses/cloth_fuzz.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tests/support/skeletal_rig.h"
#include "tools/formats/cloth_writers.h"

namespace animation_bonesim_test {

using namespace testsupport;

namespace {

// The longest step the simulation takes: TheTimeStepIsClamped... below shows longer ones cut to
// 1/30 s. A run at kStep therefore advances by exactly the time it names.
constexpr float kStep = 1.0f / 30.0f;

// Parses straight from memory, past the disc and the one-slot cache, so tests can use many layouts
// without meeting the cache's fatal second name. "test.jug" is just the name handed to the reader.
bool parseJug(CClothSim& cloth, const std::string& text, DynamicString& error) {
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    return cloth.parse(in, "test.jug", error);
}

// A root 10 ft up (or `height`), with two loose bones under it: "hair" at the
// root with its child "end" 1 ft along x, and "hair2" half a foot along x with
// "end2" 1 ft further.
SkbSkeleton clothSkeleton() {
    SkbSkeleton s;
    // Each parent is an index into this same list, and parents stand before their children. The
    // tests use the positions as bone numbers: hair 1, end 2, hair2 3, end2 4.
    const std::pair<const char*, int> bones[] = {
        {"root", -1}, {"hair", 0}, {"end", 1}, {"hair2", 0}, {"end2", 3}};
    for (const auto& [name, parent] : bones) {
        SkbBone b;
        b.name = name;
        b.parent = parent;
        s.bones.push_back(b);
    }
    return s;
}

BfmModel clothModel(float height) {
    BfmModel m;
    m.skeleton = "cloth.skl";
    m.boneCount = 5;
    // Offsets from the parent, not from the world: "hair" coincides with the root, so at height 10
    // "end" is at (1, 10, 0), "hair2" at (0.5, 10, 0) and "end2" at (1.5, 10, 0).
    m.origins = {{0, height, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}};
    // The child each bone points at, by index, with -1 for the two leaves. The set-up test for a
    // shape on "end" needs that -1 to get its refusal.
    m.orientingChildren = {1, 2, -1, 4, -1};
    return m;
}

// The index counts only in file versions below 8. Later versions are looked up by name, so
// hairBone("hair2") finds bone 3 although its index still says 1. The tip equals the offset of
// "end", which gives a bone length of 1 ft.
JugBone hairBone(const char* name = "hair") {
    JugBone b;
    b.name = name;
    b.index = 1;
    b.tip = {1, 0, 0};
    return b;
}

class Cloth : public testing::Test {
protected:
    explicit Cloth(float height = 10.0f) : rig(clothSkeleton(), clothModel(height)) {
        instance.setModelName("cloth.bfm");
        instance.setModelPtr(&rig.model);
    }
    void TearDown() override { releaseJugCache(); }

    // Can be called again on the same fixture to start over from a fresh file. A failed ASSERT
    // returns from this helper but not from the test that called it. The parse has to succeed
    // before setup, which resolves what the file names.
    void load(const JugFile& file) {
        DynamicString error;
        ASSERT_TRUE(parseJug(cloth, buildJugFile(file), error)) << error.c_str();
        ASSERT_TRUE(cloth.setup(&instance));
    }
    // Frames of the given length, the animation putting the model at home first.
    void run(int frames, float dt = kStep, int groundMode = 0, const CVector* worldPos = nullptr) {
        for (int i = 0; i < frames; ++i) {
            // The step turns the simulated bones in this same instance. Without the reset, the
            // next frame would take the simulated pose for the animated one.
            instance.poseToHome(nullptr);
            cloth.process(dt, &instance, nullptr, worldPos, nullptr, groundMode);
        }
    }
    // Reads the instance's current matrix, so after a step it shows where the simulation left the
    // bone, not where the animation put it.
    CVector boneOrigin(int bone) { return instance.getOneMatrix(bone).extractTrans(); }

    // Declared before the instance, and so destroyed after it, because the instance is given a
    // pointer to rig.model.
    TestRig rig;
    CDeformableModelInstance instance;
    CClothSim cloth;
};

// --- the file ------------------------------------------------------------------------------

TEST(ClothFile, EachVersionReadsItsOwnFieldsAndDefaultsTheRest) {
    JugBone b;
    b.name = "hair";
    // The values checked against a default below differ from it (index 3 against 0, gravity 20
    // against 32, radius 0.2 against 0.0625), so a field that was skipped can't pass for one that
    // was read.
    b.index = 3;
    b.stiffness = 1.5f;
    b.damping = 0.5f;
    b.gravity = 20.0f;
    b.inertia = 0.25f;
    b.collide = 1;
    b.tip = {1, 2, 3};
    b.reservedFlag = 7;
    b.radius = 0.2f;
    b.pitchMin = -1.0f;
    b.pitchMax = 1.0f;
    b.headingMin = -2.0f;
    b.headingMax = 2.0f;
    b.groundFriction = 0.3f;
    b.reservedFactor = 0.4f;
    b.limitAngles = 1;
    b.collideMidpoints = 1;
    b.midpointRadius = 0.1f;
    // The first version that stores each field.
    struct Row {
        int version;
        int index, name; // index stored; name line read (else a comment)
        // 1 where the version stores the field, 0 where the default is expected. Collide,
        // limitFlag and midpoints are compared with the parsed value directly, which works because
        // the bone above sets those three to 1.
        int gravity, tip, inertia, collide, flag, radius, limits, limitFlag, midpoints;
    };
    // Version 8 is the turning point between the two ways to identify a bone: up to 7 the index is
    // stored, from 8 the name alone. Version 1 carries both.
    const Row rows[] = {
        {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  {4, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {5, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0},  {6, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        {7, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0},  {8, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
        {9, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},  {10, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
        {11, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {12, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
        {13, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {14, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {16, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        JugFile file;
        file.version = r.version;
        file.bones = {b};
        file.linkLengthScale = 2.0f;
        file.hairPose = 1;
        CClothSim cloth;
        DynamicString error;
        ASSERT_TRUE(parseJug(cloth, buildJugFile(file), error)) << error.c_str();
        // The parser leaves the version it read in currentVersion, outside the cloth object, so
        // the value belongs to the most recent parse.
        EXPECT_EQ(currentVersion, r.version);
        ASSERT_EQ(cloth.boneSimCount, 1);
        const SBoneSim& s = cloth.boneSims[0];
        // From version 8 the index stays 0 after parsing; it is setup that finds the bone by its
        // name.
        EXPECT_EQ(s.boneIndex, r.index ? 3 : 0);
        EXPECT_STREQ(s.boneName, r.name ? "hair" : "");
        // Exact comparison of floats: the writer must print enough digits for a value to come back
        // as the same float.
        EXPECT_EQ(s.stiffness, 1.5f);
        EXPECT_EQ(s.damping, 0.5f);
        EXPECT_EQ(s.gravity, r.gravity ? 20.0f : 32.0f);
        EXPECT_EQ(s.tipOffset.z, r.tip ? 3.0f : 0.0f);
        EXPECT_EQ(s.inertia, r.inertia ? 0.25f : 0.0f);
        EXPECT_EQ(s.collide, r.collide);
        EXPECT_EQ(s.reservedFlag, r.flag ? 7 : 0);
        EXPECT_EQ(s.radius, r.radius ? 0.2f : 0.0625f);
        EXPECT_EQ(s.pitchMin, r.limits ? -1.0f : -9999.9f);
        EXPECT_EQ(s.headingMax, r.limits ? 2.0f : 9999.9f);
        EXPECT_EQ(s.groundFriction, r.limits ? 0.3f : 0.5f);
        EXPECT_EQ(s.reservedFactor, r.limits ? 0.4f : 0.75f);
        EXPECT_EQ(s.limitAngles, r.limitFlag);
        EXPECT_EQ(s.collideMidpoints, r.midpoints);
        EXPECT_EQ(s.midpointRadius, r.midpoints ? 0.1f : 0.0625f);
        // These two belong to the file rather than to a bone and have no column in the table, so
        // their first versions, 15 and 16, are written out here.
        EXPECT_EQ(cloth.hairPoseFlag, r.version >= 15 ? 1 : 0);
        EXPECT_EQ(cloth.linkLengthScale, r.version >= 16 ? 2.0f : 1.0f);
    }
}

TEST(ClothFile, ShapesAndLinksInTheirVersions) {
    JugFile file;
    file.bones = {hairBone(), hairBone("hair2")};
    // The three angles are given as pitch, bank, heading, which the checks below tell apart by
    // 0.1, 0.2 and 0.3. The last number is the length override.
    file.shapes = {{"root", 0.5f, 0.25f, {1, 2, 3}, 0.1f, 0.2f, 0.3f, 4.0f}};
    file.links = {{0, 1, "hair", "hair2", 0.5f}};
    // Pairs on either side of a change: 5 and 6 for shapes, 8 and 9 for links, 12 and 13 for links
    // that name their bones instead of numbering them.
    for (int version : {5, 6, 8, 9, 12, 13}) {
        SCOPED_TRACE(version);
        file.version = version;
        CClothSim cloth;
        DynamicString error;
        ASSERT_TRUE(parseJug(cloth, buildJugFile(file), error)) << error.c_str();
        ASSERT_EQ(cloth.collideBoneCount, version >= 6 ? 1 : 0);
        ASSERT_EQ(cloth.linkCount, version >= 9 ? 1 : 0);
        if (version >= 6) {
            const SCollideBone& s = cloth.collideBones[0];
            EXPECT_STREQ(s.boneName, "root");
            EXPECT_EQ(s.radiusB, 0.25f);
            EXPECT_EQ(s.offset.z, 3.0f);
            EXPECT_EQ(s.rotation.pitch, 0.1f);
            EXPECT_EQ(s.rotation.bank, 0.2f);
            EXPECT_EQ(s.rotation.heading, 0.3f);
            EXPECT_EQ(s.lengthOverride, 4.0f);
        }
        if (version >= 9) {
            const SBoneLink& l = cloth.boneLinks[0];
            // Below version 13 the stored number 1 is read. From 13 the names are stored and the
            // index stays 0 until setup.
            EXPECT_EQ(l.b, version < 13 ? 1 : 0);
            EXPECT_STREQ(l.nameB, version >= 13 ? "hair2" : "");
            EXPECT_EQ(l.restLength, 0.5f);
        }
    }
}

TEST(ClothFile, ABadLineFailsTheLoadWithItsNumber) {
    // The two sides of the name limit: 31 characters are accepted, 32 refused.
    const std::string name31(31, 'n'), name32(32, 'n');
    JugFile good;
    good.bones = {hairBone()};
    good.shapes = {{name31}};
    good.links = {{0, 0, "hair", "hair", 0.0f}};
    const std::string base = buildJugFile(good);
    // Lines of `base`: 1 comment, 2 version, 3 comment, 4 count, 5 comment,
    // 6 name, 7 parameters, 8 comment, 9 shape count, 10 shape, 11 comment,
    // 12 link count, 13 link, 14-17 hair pose and scale.
    auto replaceLine = [&](int number, const std::string& text) {
        std::string out;
        size_t start = 0;
        for (int n = 1; start < base.size(); ++n) {
            const size_t end = base.find('\n', start);
            out += (n == number ? text : base.substr(start, end - start)) + "\n";
            start = end + 1;
        }
        return out;
    };
    struct Row {
        std::string text;
        const char* expected; // null: loads
    };
    const std::vector<Row> rows = {
        {base, nullptr},
        {replaceLine(2, "x"), "line 2 does not match"},
        {replaceLine(4, "-1"), "line 4: count -1"},
        {replaceLine(4, "7"), "line 4: count 7 does not fit the 13 lines left"},
        {replaceLine(4, "6"), "line 9 does not match"}, // fits, then the records are read wrongly
        {replaceLine(7, jugBoneLine(16, hairBone()) + "x"), nullptr},
        {replaceLine(7, "0,0.98,32,0,0,1,0,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0"),
         "line 7 does not match"},
        {replaceLine(7, "1e39,0.98,32,0,0,1,0,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625"),
         "line 7 does not match"},
        {replaceLine(7, "nan,0.98,32,0,0,1,0,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625"),
         "line 7 does not match"},
        {replaceLine(
             7, "0,0.98,32,0,2147483648,1,0,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625"),
         "line 7 does not match"},
        {replaceLine(
             7, "0,0.98,32,0,2147483647,1,0,0,0,0.0625,-9999.9,9999.9,-9999.9,9999.9,0.5,0.75,0,0,0.0625"),
         nullptr},
        {replaceLine(10, "\"" + name32 + "\",0.5,0.5, 0,0,0, 0,0,0, 0"), "line 10 does not match"},
        {replaceLine(10, "\"\",0.5,0.5, 0,0,0, 0,0,0, 0"), "line 10 does not match"},
        {replaceLine(6, ""), "line 6 does not match"},
        {base.substr(0, base.find("// hair pose")), "ends before line 14"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        CClothSim cloth;
        DynamicString error;
        const bool loaded = parseJug(cloth, rows[i].text, error);
        EXPECT_EQ(loaded, rows[i].expected == nullptr) << error.c_str();
        if (rows[i].expected) {
            // Searches for a part of the message, so the wording around it is free to change, but
            // the line number has to be right.
            EXPECT_NE(std::string(error.c_str()).find(rows[i].expected), std::string::npos) << error.c_str();
        }
    }
    // A shape name of 31 characters is read whole.
    CClothSim cloth;
    DynamicString error;
    ASSERT_TRUE(parseJug(cloth, base, error));
    EXPECT_EQ(std::string(cloth.collideBones[0].boneName), name31);
}

TEST(ClothFile, LinkIndicesOutsideTheBonesFailTheLoad) {
    JugFile file;
    // Version 12 is the last to store links as indices, so the reader can check them against the
    // bone count while it parses.
    file.version = 12;
    file.bones = {hairBone(), hairBone("hair2")};
    // With two bones the valid indices are 0 and 1. A bone linked to itself (1, 1) loads; 2 is one
    // past the end and -1 is below the start.
    for (const auto& [a, b, loads] : {std::tuple{1, 1, true}, {0, 2, false}, {-1, 0, false}}) {
        file.links = {{a, b, "", "", 0.0f}};
        CClothSim cloth;
        DynamicString error;
        EXPECT_EQ(parseJug(cloth, buildJugFile(file), error), loads) << a << "," << b;
        if (!loads) {
            EXPECT_NE(std::string(error.c_str()).find("line 14: a link names"), std::string::npos);
        }
    }
}

TEST(ClothFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory before the replay.
    // Without it, the test touches no files of its own.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writeClothSeedCorpus(dir);
    const std::vector<std::string> seeds = clothSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Built inside the loop, so each seed gets its own deadline, labelled with its number.
        const ReplayDeadline deadline("cloth seed " + std::to_string(i));
        EXPECT_EQ(runClothFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()), 0)
            << "seed " << i;
    }
}

// --- the cache -------------------------------------------------------------------------------

class ClothCache : public testing::Test {
protected:
    // Releases before as well as after: the slot outlives a test, and a name left in it would make
    // the next different name fatal.
    void SetUp() override { releaseJugCache(); }
    void TearDown() override { releaseJugCache(); }
};

TEST_F(ClothCache, ReadsTheFileOnceFromSkeletalOrTheRoot) {
    TestDisc disc;
    JugFile file;
    file.bones = {hairBone()};
    disc.write("skeletal\\hero.jug", buildJugFile(file));
    // The second file gets one bone more, so the bone count below tells which of the two was read.
    file.bones.push_back(hairBone("hair2"));
    disc.write("other.jug", buildJugFile(file));
    disc.mount();
    CClothSim cloth;
    DynamicString error;
    ASSERT_TRUE(cloth.load("hero.jug", error)) << error.c_str();
    EXPECT_EQ(cloth.boneSimCount, 1);
    EXPECT_STREQ(jugCacheTag, "hero.jug");
    // Still one file counted; the second load, in capitals, must match the tag already in the
    // slot.
    EXPECT_EQ(jugFileCount, 1);
    // Without regard to case, from the cached bytes.
    ASSERT_TRUE(cloth.load("HERO.JUG", error));
    EXPECT_EQ(cloth.boneSimCount, 1);

    // The slot has to be emptied before another name is asked for, or the load would end the
    // process.
    releaseJugCache();
    ASSERT_TRUE(cloth.load("other.jug", error)) << error.c_str();
    EXPECT_EQ(cloth.boneSimCount, 2);

    releaseJugCache();
    EXPECT_FALSE(cloth.load("missing.jug", error));
    EXPECT_STREQ(error.c_str(), "cacheJugFile - Can't load missing.jug. File not found");
}

using ClothCacheDeathTest = ClothCache;

TEST_F(ClothCacheDeathTest, ASecondNameIsFatalEvenAfterTheFirstWasNotFound) {
    TestDisc disc;
    JugFile file;
    file.bones = {hairBone()};
    disc.write("skeletal\\hero.jug", buildJugFile(file));
    disc.mount();
    // Runs in a child process, so the slot filled there is still empty here when the next death
    // check starts. The abort prints none of the expected text: if the first load goes the wrong
    // way, the check fails instead of passing on the wrong death.
    EXPECT_DEATH(
        {
            CClothSim cloth;
            DynamicString error;
            if (!cloth.load("hero.jug", error)) std::abort();
            cloth.load("villain.jug", error);
        },
        "cacheJugFile - Too many of them");
    // A name that was not found still occupies the slot, so a file that does exist is refused
    // after it.
    EXPECT_DEATH(
        {
            CClothSim cloth;
            DynamicString error;
            if (cloth.load("missing.jug", error)) std::abort();
            cloth.load("hero.jug", error);
        },
        "cacheJugFile - Too many of them");
}

// --- set-up ------------------------------------------------------------------------------------

TEST_F(Cloth, SetupFindsBonesByNameOrIndexAndPlacesTheTips) {
    // 7 is the last version to store the index, 16 one that stores the name. Both must end in the
    // same set-up.
    for (int version : {7, 16}) {
        SCOPED_TRACE(version);
        JugFile file;
        file.version = version;
        file.bones = {hairBone()};
        // In version 7 the name line is a mere comment. Had setup looked up "ignored", it would
        // have died; instead it goes by index 1 and fills in the name "hair" from the skeleton.
        file.bones[0].name = version < 8 ? "ignored" : "hair";
        load(file);
        const SBoneSim& s = cloth.boneSims[0];
        EXPECT_EQ(s.boneIndex, 1);
        EXPECT_STREQ(s.boneName, "hair");
        EXPECT_EQ(s.parentBone, 0);
        EXPECT_FLOAT_EQ(s.boneLength, 1.0f);
        // Root height 10, "hair" at offset 0, plus the tip 1 ft along x.
        EXPECT_TRUE(s.position.isCloseTo(CVector(1, 10, 0), 1e-5f));
        EXPECT_EQ(s.parentSim, nullptr);
        EXPECT_EQ(cloth.instanceBoneCount, 5);
        EXPECT_EQ(cloth.activityTimer, 1.0f);
    }
}

TEST_F(Cloth, ABoneWithoutAParentSitsAtItsOrigin) {
    JugFile file;
    file.bones = {hairBone("root"), hairBone("hair")};
    load(file);
    EXPECT_TRUE(cloth.boneSims[0].position.isCloseTo(CVector(0, 10, 0), 1e-5f));
    // The file gave this bone the tip (1, 0, 0); setup clears it because there is no parent.
    EXPECT_EQ(cloth.boneSims[0].tipOffset, kZeroVector);
    // A simulated parent is linked by pointer into boneSims. In the test above the root was not
    // simulated, so the same bone had a null parentSim.
    EXPECT_EQ(cloth.boneSims[1].parentSim, &cloth.boneSims[0]);
}

TEST_F(Cloth, ShapesHangFromTheirBonesTowardsTheFirstChild) {
    JugFile file;
    file.bones = {hairBone()};
    // The first shape has no length of its own and takes the 1 ft from "hair" to its child "end".
    // The second overrides its length with 3.
    file.shapes = {{"hair", 0.5f, 0.25f}, {"hair2", 0.5f, 0.5f, {0, 1, 0}, 0, 0, 0, 3.0f}};
    load(file);
    const SCollideBone& a = cloth.collideBones[0];
    EXPECT_EQ(a.boneIndex, 1);
    EXPECT_FLOAT_EQ(a.length, 1.0f);
    // The mean of the two radii: (0.5 + 0.25) / 2.
    EXPECT_FLOAT_EQ(a.endRadius, 0.375f);
    EXPECT_FLOAT_EQ(cloth.collideBones[1].length, 3.0f);
    run(1);
    // The first shape's axis runs from "hair" towards "end" (+x), the second's is lifted 1 ft.
    EXPECT_TRUE(a.centre.isCloseTo(CVector(0, 10, 0), 1e-5f));
    // Row 2 of the matrix is the shape's axis. The tight tolerance also shows that the axis comes
    // from the animated pose: after one step's fall of about 0.036 ft the turned bone would give
    // roughly 0.9994.
    EXPECT_NEAR(a.rotation3[2][0], 1.0f, 1e-5f);
    EXPECT_TRUE(cloth.collideBones[1].centre.isCloseTo(CVector(0.5f, 11, 0), 1e-5f));
}

TEST_F(Cloth, LinksTakeTheirLengthFromTheHomePose) {
    JugFile file;
    file.bones = {hairBone(), hairBone("hair2")};
    // The 99 in the file is ignored, since setup measures the distance again. The bones are 0.5 ft
    // apart in the home pose, and the scale of 2 makes the greatest distance 1 ft.
    file.links = {{0, 0, "hair", "hair2", 99.0f}, {0, 0, "hair2", "hair2", 0.0f}};
    file.linkLengthScale = 2.0f;
    load(file);
    EXPECT_FLOAT_EQ(cloth.boneLinks[0].restLength, 0.5f);
    const SBoneSim& a = cloth.boneSims[0];
    const SBoneSim& b = cloth.boneSims[1];
    ASSERT_EQ(a.linkCount, 1);
    EXPECT_EQ(a.links[0].partner, &b);
    EXPECT_FLOAT_EQ(a.links[0].maxDistance, 1.0f);
    // The same bone twice links it to itself.
    ASSERT_EQ(b.linkCount, 3);
    EXPECT_EQ(b.links[1].partner, &b);
    EXPECT_EQ(b.links[2].partner, &b);
}

using ClothDeathTest = Cloth;

// Each row copies the working base file and spoils one thing in it, so the message can come from
// nothing else.
TEST_F(ClothDeathTest, SetupRefusesWhatTheRigCannotCarry) {
    struct Row {
        JugFile file;
        const char* message;
    };
    JugFile base;
    base.bones = {hairBone(), hairBone("hair2")};
    std::vector<Row> rows;
    rows.push_back({base, "Can't find bone nose"});
    rows.back().file.bones[1].name = "nose";
    rows.push_back({base, "SBoneSim::setup - invalid bone index"});
    rows.back().file.version = 7;
    // The rig has bones 0 to 4, so 5 is the first index outside it.
    rows.back().file.bones[1].index = 5;
    rows.push_back({base, "Can't setup collide bone.  Can't find bone chin"});
    rows.back().file.shapes = {{"chin"}};
    rows.push_back({base, "Can't orient bone with no children!"});
    rows.back().file.shapes = {{"end"}};
    rows.push_back({base, "CClothSim::setupLinks - Didn't find two"});
    // "end" exists in the skeleton but is not simulated, and a link needs two simulated bones.
    rows.back().file.links = {{0, 0, "hair", "end", 0.0f}};
    rows.push_back({base, "Too many bone links"});
    // A bone held three links without complaint in the test above; the fourth is refused.
    rows.back().file.links = {{0, 0, "hair", "hair2", 0.0f},
                              {0, 0, "hair", "hair2", 0.0f},
                              {0, 0, "hair", "hair2", 0.0f},
                              {0, 0, "hair", "hair2", 0.0f}};
    rows.push_back({base, "Can't find animation \"hair_pose\""});
    rows.back().file.hairPose = 1;
    // Each load dies in a child process, so the fixture's cloth is left as it was for the next
    // row. The messages are matched as regular expressions.
    for (const Row& r : rows) EXPECT_DEATH(load(r.file), r.message);
}

// --- the step ----------------------------------------------------------------------------------

TEST_F(Cloth, WithoutStiffnessATipHangsStraightDownAtTheBoneLength) {
    JugFile file;
    file.bones = {hairBone()};
    load(file);
    // Kept awake: a tip at rest stops the simulation, and the animated pose shows again.
    for (int i = 0; i < 600; ++i) {
        cloth.pump();
        run(1);
    }
    const SBoneSim& s = cloth.boneSims[0];
    EXPECT_NEAR(s.position.x, 0.0f, 1e-3f);
    EXPECT_NEAR(s.position.y, 9.0f, 1e-4f);
    // Tighter than the checks on the resting place, because the length is restored in the step
    // itself and does not depend on the swing having settled.
    EXPECT_NEAR((s.position - boneOrigin(1)).length(), 1.0f, 1e-5f);
    // The bone turned with it: its child now hangs at the tip.
    EXPECT_TRUE(boneOrigin(2).isCloseTo(s.position, 1e-3f))
        << boneOrigin(2).x << "," << boneOrigin(2).y << "," << boneOrigin(2).z << " vs " << s.position.x
        << "," << s.position.y << "," << s.position.z;
}

TEST_F(Cloth, AVersion2BoneFallsWithTheDefaultGravity) {
    JugFile file;
    file.version = 2;
    file.bones = {hairBone()};
    file.bones[0].damping = 1.0f;
    load(file);
    run(1);
    // Version 2 stores no tip: the bone has no length and its point falls free.
    // One step: v = -32 dt, the point moved by v dt.
    EXPECT_NEAR(cloth.boneSims[0].position.y, 10.0f - 32.0f * kStep * kStep, 1e-4f);
}

TEST_F(Cloth, StiffnessPullsTheTipBackToTheAnimatedPose) {
    JugFile file;
    file.bones = {hairBone()};
    file.bones[0].stiffness = 2000.0f;
    file.bones[0].damping = 0.5f;
    load(file);
    run(60);
    // Held near the animated tip (1, 10, 0), sagging a little under gravity.
    EXPECT_NEAR(cloth.boneSims[0].position.x, 1.0f, 0.01f);
    // A tip that hung free would be at 9, so 9.9 shows the pull at work. The strict limit of 10
    // below shows that gravity still acts against it.
    EXPECT_GT(cloth.boneSims[0].position.y, 9.9f);
    EXPECT_LT(cloth.boneSims[0].position.y, 10.0f);
}

TEST_F(Cloth, TheTipLagsBehindTheCarriersMoveByItsInertia) {
    JugFile file;
    file.bones = {hairBone()};
    file.bones[0].tip = {0, -1, 0}; // hanging straight down
    // Without gravity, and with the tip starting at its animated place, the carrier's movement is
    // the one thing that can displace it.
    file.bones[0].gravity = 0.0f;
    // The carrier moves 0.1 ft along +x in one 1/30 s frame: the tip feels
    // -0.1 * 900 * inertia ft/s^2 along x.
    const std::pair<float, float> rows[] = {{0.0f, 0.0f}, {1.0f, -0.1f}, {0.5f, -0.05f}};
    for (const auto& [inertia, dx] : rows) {
        file.bones[0].inertia = inertia;
        // Loading again in each row puts the tip back at its start without any speed from the row
        // before.
        load(file);
        CVector carried(0.1f, 0.0f, 0.0f);
        instance.poseToHome(nullptr);
        cloth.process(kStep, &instance, &carried, nullptr, nullptr, 0);
        const CVector p = cloth.boneSims[0].position;
        // Moved dx, then held at its length from the bone's origin (0, 10, 0).
        const CVector expected =
            CVector(dx, -1.0f, 0.0f) * (1.0f / std::sqrt(dx * dx + 1.0f)) + CVector(0, 10, 0);
        EXPECT_TRUE(p.isCloseTo(expected, 1e-5f)) << inertia << ": " << p.x << ", " << p.y;
    }
}

TEST_F(Cloth, TheAngleLimitsHoldTheTipInTheirRange) {
    JugFile file;
    file.bones = {hairBone()};
    file.bones[0].tip = {0, 0, 1}; // along the canonical forward axis
    file.bones[0].limitAngles = 1;
    // Copied before the limits are narrowed, so this one keeps the wide defaults.
    JugFile wide = file;
    // A range of zero width leaves the forward axis as the single direction allowed, so gravity
    // can't move the tip at all.
    file.bones[0].pitchMin = file.bones[0].pitchMax = 0.0f;
    file.bones[0].headingMin = file.bones[0].headingMax = 0.0f;
    load(file);
    run(30);
    EXPECT_TRUE(cloth.boneSims[0].position.isCloseTo(CVector(0, 10, 1), 1e-4f));

    // Limits of +-9999.9 change nothing.
    CClothSim free;
    DynamicString error;
    wide.bones[0].limitAngles = 0;
    ASSERT_TRUE(parseJug(free, buildJugFile(wide), error));
    instance.poseToHome(nullptr);
    free.setup(&instance);
    wide.bones[0].limitAngles = 1;
    load(wide);
    for (int i = 0; i < 30; ++i) {
        // Both simulations write to the one instance, so it is reset before each of them.
        // Otherwise the second would start from the pose the first had just turned.
        instance.poseToHome(nullptr);
        free.process(kStep, &instance, nullptr, nullptr, nullptr, 0);
        instance.poseToHome(nullptr);
        cloth.process(kStep, &instance, nullptr, nullptr, nullptr, 0);
    }
    EXPECT_TRUE(cloth.boneSims[0].position.isCloseTo(free.boneSims[0].position, 1e-4f));
    // Shows that the tip really fell. Two tips that had both stayed put would have agreed as well.
    EXPECT_LT(free.boneSims[0].position.y, 9.5f);
}

TEST_F(Cloth, AShapeKeepsAFallingTipOutside) {
    JugFile file;
    file.bones = {hairBone()};
    file.bones[0].radius = 0.0f;
    // A shape along +x hung on "hair2", moved so that its axis runs at
    // height 9.1 and depth 0.1 from x = 0 to 2, across the tip's path.
    file.shapes = {{"hair2", 0.3f, 0.3f, {-0.5f, -0.9f, 0.1f}, 0, 0, 0, 2.0f}};
    for (int collide : {0, 1}) {
        SCOPED_TRACE(collide);
        file.bones[0].collide = collide;
        load(file);
        run(90);
        const CVector p = cloth.boneSims[0].position;
        const float fromAxis = std::hypot(p.y - 9.1f, p.z - 0.1f);
        if (collide) {
            EXPECT_GE(fromAxis, 0.3f - 1e-3f);
        } else {
            EXPECT_LT(fromAxis, 0.3f); // it hangs through the shape
        }
    }
}

TEST(ClothShape, PushesPointsOutOfTheBodyAndTheCaps) {
    SCollideBone s;
    s.radiusA = 1.0f;
    s.radiusB = 0.5f;
    s.endRadius = 0.75f;
    s.length = 2.0f;
    // With an identity matrix the axis runs along z from 0 to 2, radiusA applies along x and
    // radiusB along y.
    for (int i = 0; i < 3; ++i) s.rotation3[i][i] = 1.0f;
    struct Row {
        CVector p;
        float r;
        bool inside;
        CVector pushed;
    };
    // In the body the point's own radius is added to the shape's: y = 0.51 is outside 0.5, but
    // with radius 0.1 the limit is 0.6 and it is pushed there. The caps reach endRadius past both
    // ends, to z = -0.75 and 2.75.
    const Row rows[] = {
        {{0.5f, 0, 1}, 0.0f, true, {1, 0, 1}},        {{0, 0.49f, 1}, 0.0f, true, {0, 0.5f, 1}},
        {{0, 0.51f, 1}, 0.0f, false, {0, 0.51f, 1}},  {{0, 0.51f, 1}, 0.1f, true, {0, 0.6f, 1}},
        {{0, 0, -0.74f}, 0.0f, true, {0, 0, -0.75f}}, {{0, 0, -0.76f}, 0.0f, false, {0, 0, -0.76f}},
        {{0, 0, 2.74f}, 0.0f, true, {0, 0, 2.75f}},   {{0, 0, 2.76f}, 0.0f, false, {0, 0, 2.76f}},
    };
    for (const Row& r : rows) {
        CVector p = r.p;
        EXPECT_EQ(s.pushOut(p, r.r), r.inside) << r.p.x << "," << r.p.y << "," << r.p.z;
        EXPECT_TRUE(p.isCloseTo(r.pushed, 1e-5f)) << p.x << "," << p.y << "," << p.z;
    }
    // A shape without extent contains nothing, even its own axis.
    SCollideBone flat = s;
    flat.radiusA = flat.radiusB = flat.endRadius = 0.0f;
    // A point on the axis has no direction to be pushed in, so it must come back unchanged, as the
    // zero tolerance demands.
    CVector p(0, 0, 1);
    EXPECT_FALSE(flat.pushOut(p, 0.0f));
    EXPECT_TRUE(p.isCloseTo(CVector(0, 0, 1), 0.0f));
}

class ClothGround : public Cloth {
protected:
    // The root 1.0625 ft up: the tip, 1.2 ft straight down from it, starts
    // 0.1375 ft under the ground.
    ClothGround() : Cloth(1.0625f) {}
    void SetUp() override {
        JugFile file;
        file.bones = {hairBone()};
        // Straight down, so gravity has no sideways swing to add and the height depends on the
        // ground alone.
        file.bones[0].tip = {0, -1.2f, 0};
        load(file);
    }
};

TEST_F(ClothGround, TheGroundLiftsTheTipInBodyOrWorldSpace) {
    struct Row {
        int mode;
        float worldY;
        float expected;
    };
    // Mode 0 has no ground. Mode 1 puts it at y = 0 in body space, and the tip rests one radius,
    // 0.0625, above it. Mode 2 puts it at minus worldY: for -0.5 that is 0.5 + 0.0625 = 0.5625,
    // and for 0.2 it is -0.2 + 0.0625 = -0.1375, just where the tip already is.
    const Row rows[] = {
        {0, 0.0f, -0.1375f}, {1, 0.0f, 0.0625f}, {2, 0.0f, 0.0625f}, {2, 0.2f, -0.1375f}, {2, -0.5f, 0.5625f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        // Called by hand to reload the cloth, so a tip lifted in one row does not start the next
        // from there.
        SetUp();
        const CVector world(0, r.worldY, 0);
        run(5, kStep, r.mode, &world);
        EXPECT_NEAR(cloth.boneSims[0].position.y, r.expected, 1e-4f);
    }
}

TEST_F(ClothGround, ATipAtRestStaysAndTheTimerStopsTheSimulationAfterASecond) {
    // The first frame lifts the tip out of the ground; the rest position is taken after it.
    run(1, kStep, 1);
    const CVector rest = cloth.boneSims[0].position;
    int frames = 0;
    // The limit of 100 keeps the test from hanging if the timer never runs out.
    while (cloth.activityTimer > 0.0f && frames < 100) {
        run(1, kStep, 1);
        ++frames;
        EXPECT_TRUE(cloth.boneSims[0].position.isCloseTo(rest, 1e-5f));
    }
    // One second at 1/30 s is 30 frames, with one either way for rounding and for the frame
    // already run.
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 31);
    // Stopped: nothing moves until it is pumped or carried.
    cloth.boneSims[0].position.y = 5.0f;
    run(1, kStep, 1);
    EXPECT_EQ(cloth.boneSims[0].position.y, 5.0f);
    cloth.pump();
    run(1, kStep, 1);
    EXPECT_NE(cloth.boneSims[0].position.y, 5.0f);
    // Emptied by hand again, so that the carrier's movement alone can account for the timer being
    // refilled.
    cloth.activityTimer = 0.0f;
    CVector carried(0.1f, 0, 0);
    instance.poseToHome(nullptr);
    cloth.process(kStep, &instance, &carried, nullptr, nullptr, 1);
    // The refill is to 1 s; 0.9 leaves room for this frame's 1/30 s to have been taken off
    // already.
    EXPECT_GT(cloth.activityTimer, 0.9f);
}

TEST_F(Cloth, TheTimeStepIsClampedAndSubStepsBlendFromTheSavedPose) {
    JugFile file;
    file.bones = {hairBone()};
    // Each row: the step given and the step the simulation takes.
    const std::pair<float, float> rows[] = {{0.5f, 1.0f / 30.0f}, {0.001f, 1.0f / 60.0f}, {0.02f, 0.02f}};
    for (const auto& [given, taken] : rows) {
        CClothSim reference;
        DynamicString error;
        ASSERT_TRUE(parseJug(reference, buildJugFile(file), error));
        reference.setup(&instance);
        load(file);
        run(3, given);
        for (int i = 0; i < 3; ++i) {
            instance.poseToHome(nullptr);
            // Steps the bone directly instead of through the cloth, so the expected step is used
            // as given, without the clamp under test.
            reference.boneSims[0].process(taken, &instance, nullptr, nullptr, nullptr, 0, nullptr, 0);
        }
        EXPECT_TRUE(cloth.boneSims[0].position.isCloseTo(reference.boneSims[0].position, 1e-6f)) << given;
    }

    // With the animation at rest, two sub-steps of a 1/15 s frame are two 1/30 s steps.
    CClothSim single;
    DynamicString error;
    ASSERT_TRUE(parseJug(single, buildJugFile(file), error));
    single.setup(&instance);
    load(file);
    for (int frame = 0; frame < 5; ++frame) {
        instance.poseToHome(nullptr);
        // The second argument is the number of sub-steps. Five frames of two make the ten single
        // steps compared with below.
        cloth.process(2.0f / 30.0f, 2, &instance, nullptr, nullptr, nullptr, 0);
    }
    SPoseBone saved[5];
    // Has to be read now: the next loop poses this same instance for the other simulation, and the
    // pose is needed for the comparison at the end.
    instance.getPose(saved);
    for (int step = 0; step < 10; ++step) {
        instance.poseToHome(nullptr);
        single.process(kStep, &instance, nullptr, nullptr, nullptr, 0);
    }
    EXPECT_TRUE(cloth.boneSims[0].position.isCloseTo(single.boneSims[0].position, 1e-6f));
    // No sub-steps asked for is one step, not a division by zero.
    CClothSim once;
    ASSERT_TRUE(parseJug(once, buildJugFile(file), error));
    once.setup(&instance);
    instance.poseToHome(nullptr);
    once.process(kStep, 0, &instance, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(once.boneSims[0].position.isOk());
    // Having fallen below its start shows that a step was really taken, not that the call returned
    // early.
    EXPECT_LT(once.boneSims[0].position.y, 10.0f);
    // The frame's final pose is kept for the next frame's blend.
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(std::memcmp(&saved[b], &cloth.savedPose[b], sizeof saved[b]), 0) << b;
}

} // namespace
} // namespace animation_bonesim_test
