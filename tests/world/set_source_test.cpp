// The set sources the sample disc is built from: a source taking in another's
// statements, statements sent back to an earlier room, floors in collision
// parts of their own (a breaker's piece among them), and materials whose
// textures come with the room streams, with the texture files they name.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/formats/set_writers.h"
#include "tools/formats/texture_writers.h"

namespace world_set_source_test {
namespace {

using testsupport::SetDesc;
using testsupport::SetSourceReader;

// Stands in for files on the disc, keyed by the name an include statement gives. The second line
// of bad.txt cannot be read, so a failure inside an included source can be told from one in the
// source around it. self.txt includes itself, so reading it has to end in an error instead of
// going round for good.
const std::map<std::string, std::string> kSources = {
    {"lake.txt", "room a 0 0 2 10 0\nroom b 20 0 2 10 1\n"},
    {"bad.txt", "room a 0 0 2 10 0\nwall 1 2\n"},
    {"self.txt", "include self.txt\n"},
};

// A name that is not in the map returns false and leaves the text as it was; the row with
// missing.txt takes this path.
const SetSourceReader kReader = [](const std::string& name, std::string& text) {
    const auto found = kSources.find(name);
    if (found == kSources.end()) return false;
    text = found->second;
    return true;
};

TEST(SetSource, AnIncludedSourceReadsAsIfWrittenInItsPlace) {
    SetDesc d;
    std::string error;
    ASSERT_TRUE(testsupport::parseSetSource("include lake.txt\n"
                                            "floorpart shelf 0x1000 1 2 3 4 5\n"
                                            "inroom 0\n"
                                            "floorpart low 0x20000000 0 0 1 1 -2\n",
                                            d, error, kReader))
        << error;
    // An assertion that stops the test, because the references below index rooms 0 and 1.
    ASSERT_EQ(d.rooms.size(), 2u);
    // The included source's last room takes the statements of the last room;
    // "inroom" sends them back to the first.
    const testsupport::SetRoom& b = d.rooms[1];
    // A room has one collision part before any floorpart adds to it, so the added one is at index
    // 1, the number its triangles carry below.
    ASSERT_EQ(b.collisionParts.size(), 2u);
    EXPECT_EQ(b.collisionParts[1].name, "shelf");
    EXPECT_EQ(b.collisionParts[1].flags, 0x1000u);
    const testsupport::SetRoom& a = d.rooms[0];
    ASSERT_EQ(a.collisionParts.size(), 2u);
    EXPECT_EQ(a.collisionParts[1].name, "low");
    EXPECT_EQ(a.collisionParts[1].flags, 0x20000000u);
    // Each floor is two triangles of its own part at its height, facing up.
    for (const testsupport::SetRoom* r : {&a, &b}) {
        // The height is the last number of the floorpart statement: 5 for the shelf in room b, -2
        // for the low floor in room a.
        const float y = r == &a ? -2.0f : 5.0f;
        ASSERT_GE(r->triangles.size(), 2u);
        // The size is unsigned. With fewer than two triangles the subtraction would wrap to a huge
        // start and the loop would check nothing, which the assertion before it rules out.
        for (size_t t = r->triangles.size() - 2; t < r->triangles.size(); ++t) {
            const testsupport::BvtTriangle& tri = r->triangles[t];
            EXPECT_EQ(tri.part, 1u);
            for (const auto& corner : tri.corner) EXPECT_EQ(corner[1], y);
            // Two edges from the first corner, u and v; the y of their cross product is uz * vx -
            // ux * vz. With u along +z and v along +x that gives 1 * 1 - 0 = 1, which points up.
            const float ux = tri.corner[1][0] - tri.corner[0][0], uz = tri.corner[1][2] - tri.corner[0][2];
            const float vx = tri.corner[2][0] - tri.corner[0][0], vz = tri.corner[2][2] - tri.corner[0][2];
            EXPECT_GT(uz * vx - ux * vz, 0.0f) << "the normal's y, up";
        }
    }
}

TEST(SetSource, StatementsItCannotUseFailNamingTheLine) {
    struct SCase {
        const char* text;
        bool ok;
        const char* error; // a part of the message
    };
    // Several rows sit on either side of a limit: flags 0xFFFFFFFF pass and 0x100000000, one past
    // 32 bits, fails; a width of 1024 passes and 2048 fails; a fill of 255 passes and 256 fails.
    // Room numbers start at 0, so "inroom 1" fails with a single room. A floorpart or texture
    // needs a room before it, a material does not. The last floorpiece runs from x 1 to x 1 and so
    // has no width.
    const SCase cases[] = {
        {"include missing.txt\n", false, "line 1: cannot read 'include missing.txt'"},
        {"room a 0 0 2 10 0\ninclude bad.txt\n", false, "line 2: bad.txt: line 2: cannot read 'wall 1 2'"},
        {"include self.txt\n", false, "self.txt"},
        {"floorpart shelf 0 0 0 1 1 0\n", false, "line 1"},
        {"room a 0 0 2 10 0\nfloorpart shelf 0x1g 0 0 1 1 0\n", false, "line 2"},
        {"room a 0 0 2 10 0\nfloorpart shelf 0x100000000 0 0 1 1 0\n", false, "line 2"},
        {"room a 0 0 2 10 0\nfloorpart shelf 0xFFFFFFFF 0 0 1 1 0\n", true, ""},
        {"room a 0 0 2 10 0\nfloorpart shelf 0 1 0 1 1 0\n", false, "line 2"},
        {"room a 0 0 2 10 0\ninroom 1\n", false, "line 2"},
        {"room a 0 0 2 10 0\ninroom 0\n", true, ""},
        {"material 0 stone cached\n", false, "line 1"},
        {"material 0 stone\n", true, ""},
        {"room a 0 0 2 10 0\ntexture t 1024 4 255\n", true, ""},
        {"room a 0 0 2 10 0\ntexture t 2048 4 0\n", false, "line 2"},
        {"room a 0 0 2 10 0\ntexture t 4 3 0\n", false, "line 2"},
        {"room a 0 0 2 10 0\ntexture t 4 4 256\n", false, "line 2"},
        {"texture t 4 4 0\n", false, "line 1"},
        {"room a 0 0 2 10 0\nbreaker rack 0\nfloorpiece 3 1 2 1 6 4\n", false, "line 3"},
    };
    for (const SCase& c : cases) {
        // Fresh for each row, so that a room from an earlier row cannot satisfy a statement that
        // needs one.
        SetDesc d;
        std::string error;
        EXPECT_EQ(testsupport::parseSetSource(c.text, d, error, kReader), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
        }
    }
}

TEST(SetSource, AFloorPieceIsABreakersPlankWhoseCollisionPartIsItsTop) {
    SetDesc d;
    std::string error;
    ASSERT_TRUE(
        testsupport::parseSetSource("room a 0 0 2 10 0\nbreaker rack 0\nfloorpiece 3 1 2 5 6 4\n", d, error))
        << error;
    ASSERT_EQ(d.breakers.size(), 1u);
    const testsupport::SetBreaker& rack = d.breakers[0];
    ASSERT_EQ(rack.parts.size(), 1u);
    EXPECT_EQ(rack.parts[0].kind, 3);
    // The statement gives x 1 to 5, z 2 to 6 and the top at 4. The centre is (1 + 5) / 2 = 3 and
    // (2 + 6) / 2 = 4, and the plank is 0.25 thick, so its middle lies 0.125 below the top, at
    // 3.875.
    EXPECT_EQ(rack.parts[0].position, (testsupport::SetVec{3, 3.875f, 4}));
    EXPECT_EQ(rack.parts[0].size, (testsupport::SetVec{4, 0.25f, 4}));
    // Its collision part (after the floor's) holds the two triangles of the top.
    ASSERT_EQ(rack.refs.size(), 2u);
    EXPECT_TRUE(rack.refs[1].collisionPart);
    // An index into the room's collision parts, the same number the triangles are picked by below.
    EXPECT_EQ(rack.refs[1].part, 1);
    const testsupport::SetRoom& a = d.rooms[0];
    int top = 0;
    for (const testsupport::BvtTriangle& t : a.triangles)
        if (t.part == 1) {
            ++top;
            for (const auto& corner : t.corner) {
                EXPECT_EQ(corner[1], 4.0f);
                EXPECT_TRUE(corner[0] == 1.0f || corner[0] == 5.0f);
                EXPECT_TRUE(corner[2] == 2.0f || corner[2] == 6.0f);
            }
        }
    // Without this count the loop would also pass when no triangle belongs to the part.
    EXPECT_EQ(top, 2);
}

TEST(SetSource, AStreamedMaterialTextureIsMarkedAndWrittenWithItsRoomsTexels) {
    SetDesc d;
    std::string error;
    ASSERT_TRUE(testsupport::parseSetSource("room a 0 0 2 10 0\n"
                                            "material 8\n"
                                            "material 0 world\\stone streamed\n"
                                            "material 1 world\\moss\n"
                                            "texture world\\stone 8 4 100\n",
                                            d, error))
        << error;
    // One mask for each material in the order of the statements, with bit 0 set for the streamed
    // texture at diffuse[0]. The number after "material" is not the index: "material 0" comes
    // second and is found at 1.
    EXPECT_EQ(d.streamedStageMasks, (std::vector<uint16_t>{0, 1, 0}));
    EXPECT_EQ(d.materials[1].diffuse[0], "world\\stone");
    EXPECT_TRUE(d.streams);
    ASSERT_EQ(d.rooms[0].streamedTextures.size(), 1u);
    EXPECT_EQ(d.rooms[0].streamedTextures[0].width, 8);
    EXPECT_EQ(d.rooms[0].streamedTextures[0].height, 4);
    EXPECT_EQ(d.rooms[0].streamedTextures[0].fill, 100);
    // The files: the streamed one with the room's size and texels, the other
    // four by four and white.
    const auto files = testsupport::setTextureFiles(d);
    ASSERT_EQ(files.size(), 2u);
    // The backslash of the material's name becomes a slash, with "art/" put before it and ".tex"
    // after. The material without a texture adds no file.
    EXPECT_EQ(files[0].first, "art/world/stone.tex");
    // 8 x 4 gives 32 texels, and the fill of 100 is 0x64 in each of the four bytes.
    EXPECT_EQ(files[0].second,
              testsupport::buildTexFromPixels(3, 8, 4, 0, std::vector<uint32_t>(32, 0x64646464u)));
    EXPECT_EQ(files[1].first, "art/world/moss.tex");
    EXPECT_EQ(files[1].second,
              testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
}

} // namespace
} // namespace world_set_source_test
