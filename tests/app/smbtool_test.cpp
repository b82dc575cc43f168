// The model tool as a program: a model and its materials built from a text
// description that the engine loads and draws as described, and an error
// naming the line or the rule for every source it cannot build.

#include "core/qestring.h"
#include "render/collision_mesh.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/texture.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/render_support.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/host_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace app_smbtool_test {
namespace {

using testsupport::runProgram;

// Each test gets its own temporary folder: a source text goes in, the tool runs on it as a
// separate process, and what it wrote is read back from the folder's "out". Tests that build more
// than once reuse the same folder, so a file from an earlier build stays there until it is
// overwritten or removed.
class SmbToolTest : public testing::Test {
protected:
    void SetUp() override { folder = testsupport::makeTempDir("smbtool"); }
    testsupport::ProgramRun build(const std::string& source) {
        const std::string path = folder + "/source.txt";
        testsupport::writeFile(path, source.data(), source.size());
        return runProgram(KELVANE_SMBTOOL, {path, folder + "/out"});
    }
    // Reads one file the tool wrote, by its path below "out". A file that cannot be read fails the
    // test without stopping it, so the caller goes on with whatever bytes were read.
    std::string output(const char* name) const {
        std::string bytes;
        EXPECT_TRUE(testsupport::readHostFile(folder + "/out/" + name, bytes)) << name;
        return bytes;
    }
    std::string folder;
};

// A quad of two triangles facing up, in a blended self-illuminated material
// referenced from the disc, beside an embedded textured one.
constexpr const char* kQuad = R"(# a quad
material tool\glow
transparency blend
flags self_illuminated two_sided

material plain
texture diffuse 1 plain.tga

image tool\green 8 4 0xFF102030

model tool\quad
palette tool\glow
embed plain
part surface 0
vertex 0 0 0  0 1 0  0 0
vertex 2 0 0  0 1 0  1 0
vertex 2 0 3  0 1 0  1 1
vertex 0 0 3  0 1 0  0 1
triangle 0 2 1
triangle 0 3 2
collision surface_coll
vertex 0 0 0
vertex 2 0 0
vertex 2 0 3
triangle 0 2 1
tag corner
)";

// Follows one source through the whole chain: the tool writes the files, a test disc carries them,
// the engine loads them by name, and the recorded draw calls are compared with the numbers in
// kQuad.
TEST_F(SmbToolTest, BuildsAModelAndMaterialsThatTheEngineLoadsAndDraws) {
    const testsupport::ProgramRun r = build(kQuad);
    ASSERT_EQ(r.status, 0) << r.output;
    // A backslash in a source name becomes a folder in the tool's output: material tool\glow is
    // written as out/materials/tool/glow.mtb. The files go onto the disc under the paths the
    // engine looks up.
    testsupport::TestDisc disc("smbtool-disc");
    disc.write("materials\\tool\\glow.mtb", output("materials/tool/glow.mtb"));
    disc.write("materials\\plain.mtb", output("materials/plain.mtb"));
    disc.write("models\\tool\\quad.smb", output("models/tool/quad.smb"));
    disc.write("art/tool/green.tex", output("art/tool/green.tex"));
    disc.mount();
    // The texture slots are global to the process, so they are set up only if nothing has done so
    // before.
    if (!slotList) initTexture(2048);

    // The image, a texture of 32-bit colour that the engine loads: the file
    // ends with its texels, each the colour as a little-endian word.
    const std::string file = output("art/tool/green.tex");
    // An 8 by 4 image has 32 texels of 4 bytes, 128 in all. Checking the size first keeps the
    // subtraction below from wrapping round on a short file.
    ASSERT_GE(file.size(), 32u * 4);
    for (size_t texel = 0; texel < 32; ++texel)
        EXPECT_EQ(file.substr(file.size() - 128 + texel * 4, 4), std::string("\x30\x20\x10\xFF", 4)) << texel;
    textureStruct green;
    green.setName("tool\\green");
    DynamicString textureError;
    CStrList textureWarnings;
    ASSERT_TRUE(CMini3D::cacheTexture(&green, textureError, textureWarnings)) << textureError.c_str();
    // The slot index is read only after the load has succeeded, which is why the check above stops
    // the test on failure.
    const STextureEntry& texture = slotList[green.slotIndex];
    EXPECT_EQ(texture.format.type, 3);
    EXPECT_EQ(texture.format.width, 8);
    EXPECT_EQ(texture.format.height, 4);
    EXPECT_EQ(texture.format.mipCount, 0);

    CModel m;
    DynamicString error;
    ASSERT_TRUE(m.load("tool\\quad", error, nullptr)) << error.c_str();
    ASSERT_EQ(m.getRenderPartCount(), 1);
    EXPECT_STREQ(m.getPartName(0), "surface");
    EXPECT_EQ(m.collisionPartCount, 1);
    // The source lists surface, surface_coll and corner in that order; the tag's index of 2 fits a
    // count from 0 over all three.
    EXPECT_EQ(m.findTagPartByName("corner"), 2);
    // The palette holds the referenced tool\glow at 0 and the embedded plain at 1, in source
    // order.
    EXPECT_EQ(m.materialCount, 2);
    CMaterial* glow = m.getMaterialForPart(0);
    EXPECT_STREQ(glow->name, "tool\\glow");
    EXPECT_EQ(glow->transparencyMode, 8);
    EXPECT_EQ(glow->flags, 0x200001u);
    EXPECT_EQ(m.materialPalette[1]->transparencyMode, 0) << "the embedded one";
    EXPECT_STREQ(m.materialPalette[1]->getTexture(4)->name, "plain.tga") << "diffuse, layer 1";
    // The box follows the vertices, whose x runs from 0 to 2 and z from 0 to 3.
    EXPECT_EQ(m.bbox.min.x, 0.0f);
    EXPECT_EQ(m.bbox.max.z, 3.0f);
    EXPECT_EQ(m.getCollisionPartByIndex(0)->numTriangles, 1);

    // Drawn, the part's list is one draw of both triangles' corners.
    bindRenderer();
    CMini3D::setValidStates();
    // Clearing the records just before the render leaves only this model's draws to be counted.
    host::gxClearRecords();
    m.render(nullptr);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& d = host::gxDraws()[0];
    EXPECT_EQ(d.type, GX_TRIANGLES);
    ASSERT_EQ(d.vertices.size(), 6u);
    // The corners come in the order the triangle lines name them: 0 2 1 gives (0,0,0), (2,0,3),
    // (2,0,0), and 0 3 2 gives (0,0,0), (0,0,3), (2,0,3).
    const float corners[6][3] = {{0, 0, 0}, {2, 0, 3}, {2, 0, 0}, {0, 0, 0}, {0, 0, 3}, {2, 0, 3}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d.vertices[i].pos[k], corners[i][k]) << i << " " << k;
    // Drawn corner 1 is source vertex 2, with normal 0 1 0 and texture coordinates 1 1.
    EXPECT_EQ(d.vertices[1].nrm[1], 1.0f);
    EXPECT_EQ(d.vertices[1].tex[0][0], 1.0f);
    EXPECT_EQ(d.vertices[1].tex[0][1], 1.0f);
}

TEST_F(SmbToolTest, RefusesWhatItCannotBuild) {
    const std::string part = "model m\npalette x\npart p 0\nvertex 0 0 0 0 1 0 0 0\n";
    const struct {
        const char* what;
        std::string source;
        const char* message;
    } cases[] = {
        {"an unknown statement", "model m\nwobble 3\n", "line 2: cannot read 'wobble 3'"},
        {"a short vertex", part + "vertex 1 2 3\n", "line 5: cannot read 'vertex 1 2 3'"},
        {"a corner past the vertices", part + "triangle 0 0 1\n", "line 5: cannot read 'triangle 0 0 1'"},
        {"a palette entry past the palette",
         "model m\npalette x\npart p 1\nvertex 0 0 0 0 1 0 0 0\ntriangle 0 0 0\n",
         "part p names palette entry 1 of 1"},
        {"a part without triangles", part, "part p has no triangles"},
        {"an embedded material not described", "model m\nembed nowhere\n",
         "line 2: cannot read 'embed nowhere'"},
        {"a material name of 40 characters", "material " + std::string(40, 'n') + "\n",
         "line 1: cannot read"},
        {"an unknown flag", "material a\nflags glowing\n", "line 2: cannot read 'flags glowing'"},
        {"a texture layer past 2", "material a\ntexture diffuse 3 a.tga\n", "line 2: cannot read"},
        {"a second model", "model a\nmodel b\n", "line 2: cannot read 'model b'"},
        {"a part outside a model", "part p 0\n", "line 1: cannot read 'part p 0'"},
        {"an image side not a multiple of 4", "image i 6 4 0xFF000000\n", "line 1: cannot read"},
        {"an image side past 256", "image i 260 4 0xFF000000\n", "line 1: cannot read"},
        {"an image colour of seven digits", "image i 4 4 0xFF00000\n", "line 1: cannot read"},
        {"an image colour not hexadecimal", "image i 4 4 0xFF00000G\n", "line 1: cannot read"},
        {"an image named twice", "image i 4 4 0xFF000000\nimage i 8 8 0xFF000000\n", "line 2: cannot read"},
    };
    for (const auto& c : cases) {
        const testsupport::ProgramRun r = build(c.source);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
        std::string nothing;
        // Nothing may be written for a refused source, even when the error comes late: the image
        // named twice has a valid first line, yet i.tex must not exist. As the cases share one
        // folder, a file left by one would also fail those after it.
        EXPECT_FALSE(testsupport::readHostFile(folder + "/out/models/m.smb", nothing)) << c.what;
        EXPECT_FALSE(testsupport::readHostFile(folder + "/out/art/i.tex", nothing)) << c.what;
    }
    // The sides' bounds, from the side that builds.
    for (const char* sides : {"4 4", "256 4", "4 256"}) {
        const testsupport::ProgramRun r = build(std::string("image i ") + sides + " 0xff00ff00\n");
        EXPECT_EQ(r.status, 0) << sides << ": " << r.output;
        std::string texture;
        EXPECT_TRUE(testsupport::readHostFile(folder + "/out/art/i.tex", texture)) << sides;
        // Removed so that the next size cannot pass on this one's file.
        std::remove((folder + "/out/art/i.tex").c_str());
    }
    // A missing output argument is a usage error with status 2, apart from the status 1 of a
    // source that cannot be used.
    EXPECT_EQ(runProgram(KELVANE_SMBTOOL, {folder + "/source.txt"}).status, 2);
    const testsupport::ProgramRun missing = runProgram(KELVANE_SMBTOOL, {folder + "/none.txt", folder});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read"), std::string::npos);
}

} // namespace
} // namespace app_smbtool_test
