// The physics object tool as a program: a definition file built from a text
// description that the engine reads back as described (the sample disc's
// drum among them), and an error naming the line for every source it cannot
// read.

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "physics/physics_object_def.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/host_files.h"

#include <gtest/gtest.h>

#include <string>

namespace app_phystool_test {
namespace {

using testsupport::runProgram;

// Gives each test a folder of its own. build() writes a source there and runs the tool, and read()
// loads the result through the engine's reader. Source and output keep the same paths within a
// test, so a later run meets what an earlier one left.
class PhysToolTest : public testing::Test {
protected:
    void SetUp() override { folder = testsupport::makeTempDir("phystool"); }
    // Hands back the run without checking its status, since the refusal test needs the failing
    // ones too.
    testsupport::ProgramRun build(const std::string& source) {
        const std::string path = folder + "/source.txt";
        testsupport::writeFile(path, source.data(), source.size());
        return runProgram(KELVANE_PHYSTOOL, {path, out()});
    }
    std::string out() const { return folder + "/out.phys2b"; }
    // Reads the tool's file as the engine does.
    void read(CPhysicsFile& file, const std::string& path) {
        std::string bytes;
        // A failed ASSERT leaves only this helper, and the caller goes on. Callers therefore
        // assert the counts in file before they index into it.
        ASSERT_TRUE(testsupport::readHostFile(path, bytes));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString why;
        bool fatal = false;
        ASSERT_TRUE(file.readBinary(in, why, fatal)) << why.c_str();
    }
    std::string folder;
};

// A crate whose lid breaks off, with a gib set and two property records.
constexpr const char* kCrate = R"(# a crate
model crate_model
model crate_bits
gibset 1 0 1 2

properties
gib_chance 0.25
behaviour_flags 12
impact_threshold 40
impact_scale 0.5
break_sound crate_break
effect crate_dust

properties
gravity_scale 2

definition crate_lid
properties_index 1
hit_points 5
mass 2 0 1.5 0
component 2 5
logical 1 0 mass 2 0 1.5 0
render 0 0 1
collision 0 box 0 1.5 0 2 0.5 2

definition crate
hit_points 25
mass 6 0 1 0
inertia 4 0 0 0 5 0 0 0 6
gibset 0
component 1 20 anchor 1 neighbours 1
component 2 5 chunk crate_lid stages 2 gibset 0 neighbours 0
logical 1 0 mass 4 0 0.75 0
logical 1 1 stage 1 mass 2 0 1.5 0 inertia 1 0 0 0 2 0 0 0 3
render 0 0 0
render 1 0 1
collision 0 box 0 0.75 0 2 1.5 2 ground 3 material 7
collision 1 cylinder 0 1.5 0 2 0.5 2 model 0 handle 4
)";

// Checks the values of kCrate through the tool and back through the engine's reader. Floats are
// compared exactly, which works because the numbers chosen, such as 0.25, 0.5 and 40, have exact
// binary forms.
TEST_F(PhysToolTest, BuildsAFileTheEngineReadsAsDescribed) {
    const testsupport::ProgramRun r = build(kCrate);
    ASSERT_EQ(r.status, 0) << r.output;
    CPhysicsFile file;
    read(file, out());
    ASSERT_EQ(file.models.count, 2);
    EXPECT_STREQ(file.models[1]->name.c_str(), "crate_bits");
    ASSERT_EQ(file.gibSets.count, 1);
    ASSERT_EQ(file.definitions.count, 2);
    // The last described is the object, read into the first slot.
    const CPhysicsObjectDefinition& crate = file.definitions[0];
    EXPECT_STREQ(crate.name.c_str(), "crate");
    EXPECT_STREQ(file.definitions[1].name.c_str(), "crate_lid");
    EXPECT_EQ(crate.fullHitPoints, 25.0f);
    EXPECT_EQ(crate.mass.mass, 6.0f);
    ASSERT_EQ(crate.components.count, 2);
    EXPECT_EQ(crate.components[0].type, 1);
    EXPECT_EQ(crate.components[0].anchorMode, 1);
    EXPECT_EQ(crate.components[0].hitPoints, 20.0f);
    // The source names the chunk as crate_lid; after reading it must be a pointer to that very
    // definition in the same file, so addresses are compared and not names.
    EXPECT_EQ(crate.components[1].chunkDefinition, &file.definitions[1]);
    EXPECT_EQ(crate.components[1].damageStages, 2);
    EXPECT_EQ(crate.components[1].gibSetIndex, 0);
    // Asserted, not expected, because the next line reads the first neighbour. The source's
    // "neighbours 0" is a list of one entry, component 0, and not a count of none.
    ASSERT_EQ(crate.components[1].neighbourCount, 1);
    EXPECT_EQ(crate.components[1].neighbours[0], 0);
    ASSERT_EQ(crate.logicalParts.count, 2);
    EXPECT_EQ(crate.logicalParts[1].stage, 1);
    EXPECT_EQ(crate.logicalParts[1].mass.mass, 2.0f);
    ASSERT_EQ(crate.renderParts.count, 2);
    EXPECT_EQ(crate.renderParts[1].partIndex, 1);
    ASSERT_EQ(crate.collisionParts.count, 2);
    EXPECT_EQ(crate.collisionParts[0].geom.groundType, 3);
    EXPECT_EQ(crate.collisionParts[1].modelIndex, 0);
    EXPECT_EQ(crate.collisionParts[1].collisionPartHandle, 4);
    EXPECT_EQ(crate.collisionParts[1].geom.kind, 4) << "a cylinder";
    // Six numbers follow the word cylinder: 0 1.5 0 2 0.5 2. The last three are the size, so y is
    // 0.5; taking the first three instead would give 1.5.
    EXPECT_EQ(crate.collisionParts[1].geom.size.y, 0.5f);
    ASSERT_EQ(file.properties.count, 2);
    const CPhysicsObjectProperties* p = file.properties[0];
    EXPECT_EQ(p->gibChance, 0.25f);
    EXPECT_EQ(p->behaviourFlags, 12u);
    EXPECT_EQ(p->impactThreshold, 40.0f);
    EXPECT_STREQ(p->breakSoundName.c_str(), "crate_break");
    EXPECT_STREQ(p->effectName.c_str(), "crate_dust");
    EXPECT_EQ(file.properties[1]->gravityScale, 2.0f);
    // crate_lid has "properties_index 1", counted from zero, so props() must give the second
    // record, the one with gravity_scale 2.
    EXPECT_EQ(file.definitions[1].props(), file.properties[1]);
}

// The sample disc's drum, the class's default definition, builds and reads
// back: a standing body and a lid that leaves as its own chunk.
TEST_F(PhysToolTest, TheSampleDrumBuilds) {
    // Read straight from the sample sources, so the tool is run directly and not through build(),
    // which would write a copy first.
    const std::string source = std::string(KELVANE_SAMPLE_SOURCES) + "/physics/50Gallondrumgreen.txt";
    const testsupport::ProgramRun r = runProgram(KELVANE_PHYSTOOL, {source, out()});
    ASSERT_EQ(r.status, 0) << r.output;
    CPhysicsFile file;
    read(file, out());
    ASSERT_EQ(file.definitions.count, 2);
    const CPhysicsObjectDefinition& drum = file.definitions[0];
    EXPECT_STREQ(drum.name.c_str(), "50Gallondrumgreen");
    ASSERT_EQ(drum.components.count, 2);
    EXPECT_EQ(drum.components[0].type, 1);
    EXPECT_EQ(drum.components[1].chunkDefinition, &file.definitions[1]);
    // A loose bound on purpose: the exact threshold is left to the sample's source, and only an
    // enormous one fails.
    EXPECT_LT(drum.props()->impactThreshold, 1e30f) << "a knock can break it";
}

TEST_F(PhysToolTest, RefusesWhatItCannotRead) {
    const std::string object = "definition d\ncomponent 1 10\n";
    const struct {
        const char* what;
        std::string source;
        // Looked for anywhere in the output, so some cases give only the line number and the start
        // of the message.
        const char* message;
    } cases[] = {
        {"an unknown statement", "definition d\nwobble 3\n", "line 2: cannot read 'wobble 3'"},
        {"a statement outside a block", "hit_points 3\n", "line 1: cannot read 'hit_points 3'"},
        {"a property outside a record", object + "gib_chance 1\n", "line 3: cannot read 'gib_chance 1'"},
        {"a short mass", object + "mass 1 2\n", "line 3: cannot read 'mass 1 2'"},
        {"a mass that is not finite", object + "mass nan 0 0 0\n", "line 3: cannot read"},
        {"an unknown geom kind", object + "collision 0 cone 0 0 0 1 1 1\n", "line 3: cannot read"},
        {"an unknown component option", object + "component 1 10 colour 3\n", "line 3: cannot read"},
        {"an empty neighbour list", object + "component 1 10 neighbours ,\n", "line 3: cannot read"},
        {"a count beyond an int", object + "gibset 4294967296\n", "line 3: cannot read"},
        {"a gib set of half a pair", "gibset 1\n" + object, "line 1: cannot read 'gibset 1'"},
        {"no definition", "model m\n", "no definition"},
    };
    for (const auto& c : cases) {
        const testsupport::ProgramRun r = build(c.source);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
        std::string nothing;
        // A refused source must leave no output file. All cases share one output path, so a file
        // written by one case would also fail those after it.
        EXPECT_FALSE(testsupport::readHostFile(out(), nothing)) << c.what;
    }
    // The source left by the last case is there, but no output is named. That is wrong use of the
    // tool and ends with 2, while a source it cannot read ends with 1.
    EXPECT_EQ(runProgram(KELVANE_PHYSTOOL, {folder + "/source.txt"}).status, 2);
    // A source that does not exist has no line to name, so only the words "cannot read" are looked
    // for.
    const testsupport::ProgramRun missing = runProgram(KELVANE_PHYSTOOL, {folder + "/none.txt", out()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read"), std::string::npos);
}

} // namespace
} // namespace app_phystool_test
