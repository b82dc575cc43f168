// Physics object definition files: the stored order of definitions, chunk
// references, the records' fields and defaults, the fatal faults and the
// refused ones, the cache pass (models, boxes, convex parts, chunk lists,
// properties) and the file cache.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "fuzz/harnesses/phys_fuzz.h"
#include "physics/physics_object_def.h"
#include "render/collision_mesh.h"
#include "render/model.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/prop_rig.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/phys_writers.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace physics_physics_object_def_test {
namespace {

using namespace testsupport;

// A crate: the object's definition stored last, a lid chunk stored first.
PhysFileSpec crateSpec() {
    PhysFileSpec spec;
    spec.models = {"phys_crate.smf"};
    // One gib set of two entries, each a model index first. Both name model 0, which lets the
    // cache test check that a model used twice still gets one chunk list.
    spec.gibSets = {{{0, 0}, {0, 0}}};
    // The lid has to be stored before the crate that names it: a chunk name is looked up among the
    // definitions read so far, and a name that is not there yet stops the program.
    PhysDefinitionRecord lid;
    lid.name = "crate_lid";
    lid.propertiesIndex = 1;
    lid.components = {{.type = 2, .hitPoints = 5}};
    lid.logicalParts = {{.type = 1, .componentIndex = 0, .mass = {.mass = 2}}};
    lid.collisionParts = {{.logicalPartIndex = 0, .geom = {.kind = 1, .size = {2, 1, 2}}}};
    // Nothing refers to this definition. It fills the middle slot, which keeps index 1 when the
    // loader turns the stored order round.
    PhysDefinitionRecord unused;
    unused.name = "crate_splinter";
    PhysDefinitionRecord body;
    body.name = "crate";
    // The lid is named in capitals here and in small letters in its own definition, so the
    // reference resolves only if the lookup ignores case. The two components name each other as
    // neighbours by index.
    body.components = {{.type = 1,
                        .hitPoints = 20,
                        .propertiesIndex = 0,
                        .damageStages = 3,
                        .gibSetIndex = 0,
                        .neighbours = {1}},
                       {.type = 2, .chunkDefinition = "CRATE_LID", .anchorMode = 2, .neighbours = {0}}};
    // Component index -1 ties the first logical part to no component: it stands for the whole
    // object, and its box must not be added to a component's box.
    body.logicalParts = {{.type = 5, .componentIndex = -1},
                         {.type = 1, .componentIndex = 1, .mass = {.mass = 4, .centre = {0, 1, 0}}}};
    body.renderParts = {{0, 0, 0}};
    // A 2 x 4 x 6 box turned a quarter about y and raised 3 ft.
    body.collisionParts = {
        {.logicalPartIndex = 1,
         .geom = {
             .kind = 1, .centre = {0, 3, 0}, .size = {2, 4, 6}, .rotation = {0, 0, 1, 0, 1, 0, -1, 0, 0}}}};
    body.fullHitPoints = 25;
    // The file stores the inertia as nine floats, three to a row. After loading it has rows of
    // four, so the 2 stored at index 4 is found at I[5].
    body.mass = {.mass = 6, .centre = {0, 0.5f, 0}, .inertia = {1, 0, 0, 0, 2, 0, 0, 0, 3}};
    body.gibSetIndex = 0;
    spec.definitions = {lid, unused, body};
    PhysPropertiesRecord plain;
    plain.breakSound = "crate_break";
    plain.gibChance = 0.25f;
    plain.impactThreshold = 40;
    plain.behaviourFlags = 4;
    plain.reservedName = "abc"; // three letters: no filler after the terminator
    PhysPropertiesRecord lidProps;
    lidProps.damageThreshold = 3;
    lidProps.effectName = "fx_dust";
    spec.properties = {plain, lidProps};
    return spec;
}

// Runs a spec through the real writer and reader. The stream is given a pointer into the local
// string, so the string has to live until loadBinary returns.
bool readSpec(CPhysicsFile& file, const PhysFileSpec& spec, DynamicString& error) {
    const std::string bytes = buildPhysFile(spec);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return file.loadBinary(in, error);
}

TEST(PhysicsFile, DefinitionsAreStoredObjectLastAndChunksResolveByName) {
    CPhysicsFile file;
    DynamicString error;
    ASSERT_TRUE(readSpec(file, crateSpec(), error)) << error.c_str();
    ASSERT_EQ(file.definitions.count, 3);
    // Stored order is lid, splinter, crate; loaded order is the reverse, so stored index i becomes
    // 2 - i. Code that wants the object of a file can take definition 0.
    EXPECT_STREQ(file.definitions[0].name.c_str(), "crate") << "the last stored is the object";
    EXPECT_STREQ(file.definitions[2].name.c_str(), "crate_lid");
    // The search ignores case and gives -1 for a name the file does not hold.
    EXPECT_EQ(file.findObjectByName("Crate_Splinter"), 1);
    EXPECT_EQ(file.findObjectByName("barrel"), -1);
    const CPhysicsObjectDefinition& crate = file.definitions[0];
    EXPECT_EQ(crate.file, &file);
    ASSERT_EQ(crate.components.count, 2);
    EXPECT_EQ(crate.components[0].chunkDefinition, nullptr) << "an empty name looks nothing up";
    // The reference is a pointer into the file's own definitions, so it is good only as long as
    // the file is.
    EXPECT_EQ(crate.components[1].chunkDefinition, &file.definitions[2]);
    EXPECT_EQ(crate.components[0].damageStages, 3) << "stages come before the gib set";
    EXPECT_EQ(crate.components[0].gibSetIndex, 0);
    EXPECT_EQ(crate.components[1].anchorMode, 2);
    EXPECT_EQ(crate.components[1].neighbourCount, 1);
    EXPECT_EQ(crate.components[1].neighbours[0], 0);
    EXPECT_EQ(crate.fullHitPoints, 25.0f);
    EXPECT_EQ(crate.mass.mass, 6.0f);
    EXPECT_EQ(crate.mass.c[1], 0.5f);
    EXPECT_EQ(crate.mass.I[5], 2.0f) << "row 1, column 1 of rows of four";
    EXPECT_EQ(crate.logicalParts[1].mass.mass, 4.0f);
    EXPECT_EQ(crate.gibSetIndex, 0);
    ASSERT_EQ(file.gibSets.count, 1);
    EXPECT_EQ(file.gibSets[0].gibs.count, 2);
    ASSERT_EQ(file.models.count, 1);
    EXPECT_STREQ(file.models[0]->name.c_str(), "phys_crate.smf");
    // Properties: the values stored, the defaults where the file is silent.
    ASSERT_EQ(file.properties.count, 2);
    const CPhysicsObjectProperties* plain = crate.props();
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->breakSoundName.c_str(), "crate_break");
    EXPECT_EQ(plain->gibChance, 0.25f);
    EXPECT_EQ(plain->impactThreshold, 40.0f);
    EXPECT_EQ(plain->behaviourFlags, 4u);
    EXPECT_STREQ(plain->reservedName.c_str(), "abc");
    EXPECT_EQ(plain->reservedValue2, -1.0f);
    EXPECT_EQ(file.definitions[2].props()->damageThreshold, 3.0f);
    EXPECT_STREQ(file.definitions[2].props()->effectName.c_str(), "fx_dust");
    // Component 0 uses properties index 0, the same block as the whole crate, hence the same
    // pointer. Index 5 is past the two components and gives null instead of reading beyond the
    // list.
    EXPECT_EQ(crate.componentProps(0), plain);
    EXPECT_EQ(crate.componentProps(5), nullptr);
    const CPhysicsObjectProperties defaults;
    EXPECT_EQ(defaults.impactThreshold, 1e30f);
    EXPECT_EQ(defaults.gravityScale, 1.0f);
    EXPECT_EQ(defaults.behaviourFlags, 10u);
}

TEST(PhysicsFileDeathTest, WrongVersionsAndBrokenReferencesStopTheProgram) {
    // Each case takes the good crate and spoils one value, so the message can come from that value
    // alone. The indices into definitions here are in stored order: 0 lid, 1 splinter, 2 crate.
    const struct {
        const char* what;
        PhysFileSpec spec;
        const char* message;
    } cases[] = {
        {"file",
         [] {
             PhysFileSpec s = crateSpec();
             s.version = 5;
             return s;
         }(),
         "Incorrect file version 5 - current version is 6"},
        {"base",
         [] {
             PhysFileSpec s = crateSpec();
             s.baseVersion = 2;
             return s;
         }(),
         "Incorrect base properties file version 2 - current version is 1"},
        {"properties",
         [] {
             PhysFileSpec s = crateSpec();
             s.propertiesVersion = 0;
             return s;
         }(),
         "Incorrect properties file version 0 - current version is 1"},
        {"negative",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[1].propertiesIndex = -1;
             return s;
         }(),
         "Invalid object def 'crate_splinter' properties index '-1'"},
        // The first stored definition can name no other: none is read yet.
        {"forward",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[0].components[0].chunkDefinition = "crate";
             return s;
         }(),
         "Can't find object def 'crate' referenced by object 'crate_lid'"},
    };
    for (const auto& c : cases) {
        // The body runs in a child process that is expected to die, so the loop carries on with
        // the next case. The message is matched as a pattern against what the child wrote to its
        // error stream.
        EXPECT_DEATH(
            {
                CPhysicsFile file;
                DynamicString error;
                readSpec(file, c.spec, error);
            },
            c.message)
            << c.what;
    }
}

TEST(PhysicsFile, BadIndicesAndShortFilesAreRefusedWithTheirReason) {
    // Unlike the faults above, these make loadBinary return false with a reason and leave the
    // program running. A null message marks a spec that has to load.
    const struct {
        const char* what;
        PhysFileSpec spec;
        const char* message;
    } cases[] = {
        {"27 neighbours",
         [] {
             PhysFileSpec s = crateSpec();
             // 27 entries is the most a component may have and 28 is refused. The repeated 0 is a
             // valid index, so the count alone decides.
             s.definitions[2].components[0].neighbours.assign(27, 0);
             return s;
         }(),
         nullptr},
        {"28 neighbours",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[2].components[0].neighbours.assign(28, 0);
             return s;
         }(),
         "Invalid neighbour count index 28 in object def 'crate'"},
        {"neighbour",
         [] {
             PhysFileSpec s = crateSpec();
             // The crate has two components, so 2 is the first index past the end. The cases below
             // do the same with two properties blocks, one model, two logical parts and one gib
             // set.
             s.definitions[2].components[0].neighbours = {2};
             return s;
         }(),
         "Invalid neighbour index 2 in object def 'crate'"},
        {"properties",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[2].propertiesIndex = 2;
             return s;
         }(),
         "Invalid properties index 2 in object def 'crate'"},
        {"model",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[2].renderParts[0].modelIndex = 1;
             return s;
         }(),
         "Invalid model index 1 in object def 'crate'"},
        {"logical part",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[2].renderParts[0].logicalPartIndex = 2;
             return s;
         }(),
         "Invalid logical part index 2 in object def 'crate'"},
        {"gib set",
         [] {
             PhysFileSpec s = crateSpec();
             s.definitions[2].gibSetIndex = 1;
             return s;
         }(),
         "Invalid gib set index 1 in object def 'crate'"},
        {"gib model",
         [] {
             PhysFileSpec s = crateSpec();
             s.gibSets[0][1].first = 1;
             return s;
         }(),
         "Invalid model index 1 in a gib set"},
    };
    for (const auto& c : cases) {
        CPhysicsFile file;
        DynamicString error;
        EXPECT_EQ(readSpec(file, c.spec, error), c.message == nullptr) << c.what << " " << error.c_str();
        if (c.message) {
            EXPECT_STREQ(error.c_str(), c.message) << c.what;
        }
    }
    // Every cut of a good file is refused, never read past.
    const std::string whole = buildPhysFile(crateSpec());
    // The cuts run from the empty stream upwards in steps of 7 bytes and stay below the full
    // length, so each one lacks at least one byte.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        CInStreamMemory in(whole.data(), static_cast<int>(cut));
        CPhysicsFile file;
        DynamicString error;
        EXPECT_FALSE(file.loadBinary(in, error)) << cut;
        EXPECT_NE(error.c_str()[0], 0) << cut;
    }
}

// --- caching ---------------------------------------------------------------------------------

class PhysicsFileCache : public testing::Test {
protected:
    void SetUp() override {
        // The scratch memory is shared by the whole process, so it is set up once and later tests
        // find it there.
        if (!gScratchMemory) initScratchMemory();
        // The bounds are the corners (-1, 0, -1) and (1, 2, 1). The model gets one render part,
        // handle 0, and one collision part, handle 1; the convex part tests depend on that
        // numbering.
        ASSERT_TRUE(cacheBoxModel("phys_crate.smf", {-1, 0, -1}, {1, 2, 1}, true));
        // The test keeps a reference of its own, so that a file dropping its
        // references leaves the model for the next file.
        model = CModelCache::findByName("phys_crate.smf");
        CModelCache::addReference(model);
        saved = gPhysicsObjectServices;
        made = destroyed = 0;
        // The services are plain function pointers, so these lambdas cannot capture the fixture.
        // The counters are static for that reason and have to be set back to 0 for each test.
        gPhysicsObjectServices.createChunkList = [](const CModel*) {
            ++made;
            // The list is really an int behind a cast pointer. It must not be used as a
            // CChunkList, and the matching stub casts it back so that delete sees the type that
            // new made.
            return reinterpret_cast<CChunkList*>(new int(0));
        };
        gPhysicsObjectServices.destroyChunkList = [](CChunkList* list) {
            ++destroyed;
            delete reinterpret_cast<int*>(list);
        };
        gPhysicsObjectServices.cacheEffect = [](const char* name, String& error, CStrList&) {
            if (std::string(name) != "fx_missing") return true;
            error = "no such effect";
            return false;
        };
    }
    // The order matters: cached files drop their models and chunk lists first, while the stub that
    // can delete those lists is still installed. The test's own model reference goes next and the
    // real services come back last.
    void TearDown() override {
        resetPhysicsManager();
        CModelCache::removeReference(model);
        gPhysicsObjectServices = saved;
    }
    CModel* model = nullptr;
    static inline int made = 0, destroyed = 0;
    SPhysicsObjectServices saved;
};

TEST_F(PhysicsFileCache, CachingLoadsModelsBoxesConvexPartsChunkListsAndProperties) {
    PhysFileSpec spec = crateSpec();
    // The lid is a convex hull from the model's collision part (handle 1: the
    // model's one render part comes first).
    spec.definitions[0].collisionParts[0].modelIndex = 0;
    spec.definitions[0].collisionParts[0].collisionPartHandle = 1;
    spec.definitions[0].collisionParts[0].geom.kind = 6;
    {
        // The file lives in a block of its own, so its destructor has run by the time the
        // destroyed count is checked.
        CPhysicsFile file;
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(readSpec(file, spec, error)) << error.c_str();
        ASSERT_TRUE(file.cache(error, warnings)) << error.c_str();
        const CModel* model = CModelCache::findByName("phys_crate.smf");
        EXPECT_EQ(file.models[0]->model, model);
        EXPECT_EQ(made, 1) << "one chunk list for a model a gib set uses twice";
        // The lid's convex part points at the model's hull.
        const SGeomInfo& hull = file.definitions[2].collisionParts[0].geom;
        EXPECT_EQ(hull.vertexCount, model->getCollisionPart(1)->numVertices);
        // The pointers are equal: the hull uses the model's own triangle array and holds no copy,
        // so the model has to stay loaded for as long as the hull is used.
        EXPECT_EQ(hull.indices, model->getCollisionPart(1)->triangles);
        // Boxes: the render part's box on the whole-object part; the turned
        // collision box (2 x 4 x 6, a quarter turn about y, raised 3) on the
        // lid's part and its component.
        const CPhysicsObjectDefinition& crate = file.definitions[0];
        const CBoundingBox3D& turned = crate.logicalParts[1].bounds;
        // Half sizes 1, 2, 3 become 3, 2, 1 once the quarter turn swaps x and z. Around the centre
        // (0, 3, 0) that gives (-3, 1, -1) to (3, 5, 1).
        EXPECT_EQ(turned.min, CVector(-3, 1, -1));
        EXPECT_EQ(turned.max, CVector(3, 5, 1));
        EXPECT_EQ(crate.logicalParts[1].flags, CPhysicsObjectLogicalPart::kHasCollisionParts);
        EXPECT_EQ(crate.logicalParts[0].flags, CPhysicsObjectLogicalPart::kHasRenderParts);
        EXPECT_EQ(crate.components[1].bounds.max, CVector(3, 5, 1));
        // A box that nothing was added to has its maximum below its minimum, and this is how an
        // empty one is told apart.
        EXPECT_EQ(crate.components[0].bounds.max.x < crate.components[0].bounds.min.x, true)
            << "a whole-object part adds to no component";
        // The union of the render box, (-1, 0, -1) to (1, 2, 1), and the turned collision box.
        EXPECT_EQ(crate.bounds.min, CVector(-3, 0, -1));
        EXPECT_EQ(crate.bounds.max, CVector(3, 5, 1));
        // The missing sound only warns.
        ASSERT_GE(warnings.count, 1);
        EXPECT_NE(std::string(warnings.get(0)).find("Can't cache 'crate_break'."), std::string::npos)
            << warnings.get(0);
    }
    EXPECT_EQ(destroyed, 1) << "the file's model entry deletes its chunk list";
}

TEST_F(PhysicsFileCache, BadConvexPartsAndEffectsFailTheFile) {
    // Handle 1 is the one valid collision part, so 0 and 2 test either side of it. The effect case
    // has a good part, so that the effect is what fails.
    const struct {
        const char* what;
        int modelIndex, handle;
        const char* effect;
        const char* message;
    } cases[] = {
        {"no model", -1, 1, "fx_dust", "Invalid model index '-1' for model '(none)'."},
        {"render part handle", 0, 0, "fx_dust", "Invalid collision part handle 0 for part"},
        {"past the parts", 0, 2, "fx_dust", "Invalid collision part handle 2 for part"},
        {"effect", 0, 1, "fx_missing", "no such effect"},
    };
    for (const auto& c : cases) {
        PhysFileSpec spec = crateSpec();
        spec.definitions[0].collisionParts[0].geom.kind = 6;
        spec.definitions[0].collisionParts[0].modelIndex = c.modelIndex;
        spec.definitions[0].collisionParts[0].collisionPartHandle = c.handle;
        spec.properties[1].effectName = c.effect;
        CPhysicsFile file;
        DynamicString error;
        CStrList warnings;
        // Reading accepts these values. The faults come out in cache(), where the part handles can
        // be compared with the loaded model.
        ASSERT_TRUE(readSpec(file, spec, error)) << c.what << " " << error.c_str();
        EXPECT_FALSE(file.cache(error, warnings)) << c.what;
        EXPECT_STREQ(error.c_str(), c.message) << c.what;
    }
}

TEST_F(PhysicsFileCache, FilesLoadOnceByNameAndTheCacheHoldsTwoHundredFiftySix) {
    TestDisc disc;
    disc.write("physics\\crate.phys2b", buildPhysFile(crateSpec()));
    const std::string empty = buildPhysFile(PhysFileSpec{});
    // One more file than can fit beside the crate: the crate takes one place, empty0 to empty254
    // take the other 255, and empty255 exists on the disc but finds no room.
    for (int i = 0; i < kMaxPhysicsFiles; ++i)
        disc.write(("physics\\empty" + std::to_string(i) + ".phys2b").c_str(), empty);
    disc.mount();
    DynamicString error;
    CStrList warnings;
    CPhysicsObjectDefinition* crate = getPhysicsObjectDefinition("crate.phys", error, warnings);
    ASSERT_NE(crate, nullptr) << error.c_str();
    EXPECT_STREQ(crate->name.c_str(), "crate");
    // The same file under another spelling gives the same pointer, so the name is compared without
    // case and nothing is loaded twice.
    EXPECT_EQ(getPhysicsFile("CRATE.PHYS", error, warnings), crate->file) << "loaded once";
    EXPECT_EQ(getPhysicsFileCount(), 1);
    EXPECT_EQ(getPhysicsFile("missing", error, warnings), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't open 'missing.phys2b'");
    for (int i = 0; i < kMaxPhysicsFiles - 1; ++i)
        ASSERT_NE(getPhysicsFile(("empty" + std::to_string(i)).c_str(), error, warnings), nullptr) << i;
    // 1 + 255 = 256, so the failed open of the missing file took no place in the cache.
    EXPECT_EQ(getPhysicsFileCount(), kMaxPhysicsFiles);
    EXPECT_EQ(getPhysicsFile("empty255", error, warnings), nullptr);
    EXPECT_STREQ(error.c_str(), "Physics object definition cache is full. (256 definitions).");
    EXPECT_EQ(getPhysicsFile("Crate.Phys", error, warnings), crate->file) << "the cached stay usable";
    resetPhysicsManager();
    EXPECT_EQ(getPhysicsFileCount(), 0);
}

TEST(PhysFileFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory. The replay below runs
    // either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) writePhysFileSeedCorpus(dir);
    const std::vector<std::string> seeds = physFileSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // A new deadline for each seed, labelled with the seed's number, so a hang can be traced
        // to its input.
        const ReplayDeadline deadline("phys_file seed " + std::to_string(i));
        EXPECT_EQ(runPhysFileFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace physics_physics_object_def_test
