// Skinned model files with materials and levels of detail: the bone packets,
// their render packets and data, the materials they hold, and the refusals of
// indices and counts that do not fit.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "animation/skeleton_model.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/material.h"
#include "tools/formats/skeletal_writers.h"

namespace animation_skinned_model_test {

using namespace testsupport;

namespace {

// Runs the two checked stages on one stream, header first, so the data stage goes on from where
// the header stage left it. The && skips the data stage after a refused header, which leaves error
// with the header's message. badVersion reaches the header stage only, so a refusal in the data
// stage cannot set it; null means the caller does not want it.
bool readModel(CDeformableModel& model, const std::string& bytes, DynamicString& error,
               bool* badVersion = nullptr) {
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    return model.loadHeaderChecked(in, "rig.bfm", error, badVersion) && model.loadDataChecked(in, error);
}

TEST(SkinnedModel, ReadsMaterialsPacketsAndTheirData) {
    // Taken before any model exists. The checks below use the difference, so materials held
    // elsewhere in the same process do not disturb them.
    const int materialsBefore = CMaterialCache::getCount();
    {
        CDeformableModel model;
        DynamicString error;
        const std::string bytes = buildSkinnedModel(samplePacketModel());
        ASSERT_TRUE(readModel(model, bytes, error)) << error.c_str();
        EXPECT_EQ(model.headerSize % 16, 0);
        ASSERT_EQ(model.materialCount, 2);
        ASSERT_NE(model.materials[0], nullptr);
        ASSERT_NE(model.materials[1], nullptr);
        EXPECT_EQ(model.materials[1]->transparencyMode, CMaterialGen2::kAlphaBlended);
        EXPECT_EQ(CMaterialCache::getCount(), materialsBefore + 2);
        ASSERT_EQ(model.lodCount, 1);
        ASSERT_EQ(model.lods[0].packetCount, 3);
        const CBonePacket& b = model.lods[0].packets[1];
        EXPECT_EQ(b.partCount, 2);
        EXPECT_EQ(b.parts[1], 2);
        EXPECT_EQ(b.hidePartCount, 1);
        EXPECT_EQ(b.hideParts[0], 3);
        EXPECT_EQ(b.vertexType, CRenderPacket::kVertexTypeSkinned);
        // The expected size comes from building the same block again with the compressed flag set,
        // not from a literal, so it follows the writer when the block's layout changes.
        SkinnedBlockDesc compressed = oneTriangleSkin();
        compressed.compressed = true;
        const int plain = static_cast<int>(buildSkinnedBlock(oneTriangleSkin()).size());
        EXPECT_EQ(b.dataSize, static_cast<int>(buildSkinnedBlock(compressed).size()));
        EXPECT_NE(b.data, nullptr);
        EXPECT_EQ(model.lods[0].packets[2].paletteIndex, 1);
        EXPECT_EQ(model.lods[0].packets[2].materialIndex, 1);
        // The two calls differ only in the flag, and the difference must be the data of the three
        // packets: plain for packet 0, compressed for packet 1, plain for packet 2. A packet left
        // out or counted twice would break the sum.
        EXPECT_EQ(model.getMemoryUsage(0, false) - model.getMemoryUsage(0, true), plain + b.dataSize + plain);

        // Read again with no name: the counts match, and the materials read
        // again are released at once.
        model.headerSize = 0;
        // A new stream starts at the first byte again. Only the header stage is repeated, on a
        // model that still holds everything from the first read.
        CInStreamMemory again(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(model.loadHeaderChecked(again, nullptr, error, nullptr)) << error.c_str();
        EXPECT_EQ(CMaterialCache::getCount(), materialsBefore + 2);
    }
    // The block above has closed, so the model is already destroyed. No freeMemory call was made,
    // which means its destructor alone must give both materials back.
    EXPECT_EQ(CMaterialCache::getCount(), materialsBefore) << "freeing the model releases its materials";
}

// Each case makes one change to a sound sample, so the refusal can only come from that change.
// Messages are compared whole, with the offending number in them.
TEST(SkinnedModel, RefusesBadFiles) {
    const struct {
        const char* what;
        // Changes the description before the bytes are written, so no case has to know byte
        // offsets in the finished file.
        std::function<void(BfmModel&)> damage;
        const char* error;
        // Not the same as a message that speaks of a version: the render packet of version 8 and
        // the outdated data block are both refused with this left false.
        bool badVersion;
    } cases[] = {
        {"model version", [](BfmModel& m) { m.versions[0] = 19; },
         "Incorrect .bfm version 19 - current version is 20", true},
        {"material version", [](BfmModel& m) { m.versions[1] = 24; },
         "Incorrect .mtb version 24 - current version is 25", true},
        {"render packet version", [](BfmModel& m) { m.versions[2] = 8; },
         "Incorrect render packet version 8 - current version is 9", true},
        {"bone packet version", [](BfmModel& m) { m.versions[3] = 5; },
         "Incorrect bone packet version 5 - current version is 6", true},
        {"a packet's own version", [](BfmModel& m) { m.lods[0][1].version = 5; },
         "CBonePacket::loadHeader - Bad version 5 must be 6", true},
        {"a level of detail without materials", [](BfmModel& m) { m.materials.clear(); },
         "CDeformableModel::allocMemory - must have one texture", false},
        {"two levels of detail", [](BfmModel& m) { m.lods.push_back(m.lods[0]); },
         "Too many LODs in CDeformableModel::allocMemory.  Max is 1, requested 2.", false},
        {"a material count beyond the file", [](BfmModel& m) { m.statedMaterials = 100000; },
         "Bad material count 100000", false},
        {"301 packets", [](BfmModel& m) { m.statedPackets = 301; },
         "Level of detail 0 has 301 packets (at most 300)", false},
        {"a bad material index", [](BfmModel& m) { m.lods[0][2].material = 2; },
         "Packet 2 has a bad material 2", false},
        {"a bad palette index", [](BfmModel& m) { m.lods[0][0].palette = -1; },
         "Packet 0 has a bad palette -1", false},
        {"a bad part",
         [](BfmModel& m) {
             // Part 1 is accepted and part 5 is not, so a message naming 5 shows that the check
             // goes on past the first entry of the list.
             m.lods[0][1].parts = {1, 5};
         },
         "Packet 1 has a bad part 5", false},
        {"a bad hiding part", [](BfmModel& m) { m.lods[0][1].hideParts = {-1}; },
         "Packet 1 has a bad hiding part -1", false},
        {"13 parts", [](BfmModel& m) { m.lods[0][0].parts.assign(13, 0); },
         "Bone packet has 13 parts (at most 12)", false},
        {"13 hiding parts", [](BfmModel& m) { m.lods[0][0].hideParts.assign(13, 0); },
         "Bone packet has 13 hiding parts (at most 12)", false},
        {"a render packet of another version", [](BfmModel& m) { m.lods[0][0].packet.packetVersion = 8; },
         "CRenderPacket::loadBinary - Unknown version : 8", false},
        {"a data block that is not one",
         [](BfmModel& m) { m.lods[0][2].packet.data = buildPacketDataBlock(64, 3); },
         "Render packet version out of date.  Rebuild all sets/model non-incrementally!", false},
    };
    const int materialsBefore = CMaterialCache::getCount();
    for (const auto& c : cases) {
        // A fresh sample for each case; damage from one case would otherwise carry over into the
        // next and change which check refuses first.
        BfmModel m = samplePacketModel();
        c.damage(m);
        CDeformableModel model;
        DynamicString error;
        bool badVersion = false;
        EXPECT_FALSE(readModel(model, buildSkinnedModel(m), error, &badVersion)) << c.what;
        EXPECT_STREQ(error.c_str(), c.error) << c.what;
        EXPECT_EQ(badVersion, c.badVersion) << c.what;
        // The model lives until the end of the iteration, so it has to be emptied by hand before
        // the count below can show whether anything is still held.
        model.freeMemory();
        EXPECT_EQ(CMaterialCache::getCount(), materialsBefore)
            << c.what << ": a refused file holds no material";
    }
}

TEST(SkinnedModel, TruncationAtEveryCutFails) {
    const std::string bytes = buildSkinnedModel(samplePacketModel());
    const int materialsBefore = CMaterialCache::getCount();
    // Runs from the empty file to one byte short of the whole. The full length is left out because
    // that file loads.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CDeformableModel model;
        DynamicString error;
        EXPECT_FALSE(readModel(model, bytes.substr(0, cut), error)) << cut;
        // A refusal must also give a reason: a first character of zero would mean an empty
        // message.
        EXPECT_NE(error.c_str()[0], 0) << cut;
    }
    // Each model is destroyed at the end of its iteration, so one count after the loop covers
    // every cut: a material left behind at any of them would still be here.
    EXPECT_EQ(CMaterialCache::getCount(), materialsBefore);
}

// The ending DeathTest makes GoogleTest run this suite before the ordinary ones. The damage is of
// the same kind as in the case of a packet's own version above, but loadHeader ends the program
// where the checked reader returns the message.
TEST(SkinnedModelDeathTest, ABonePacketOfAnotherVersionIsFatalOutsideTheCheckedReader) {
    BfmModel m = samplePacketModel();
    // Only the packet's own version changes. The versions at the head of the file stay right, so
    // reading gets as far as the packet.
    m.lods[0][0].version = 7;
    const std::string bytes = buildSkinnedModel(m);
    // The statement runs in a child process, so its exit does not end the test program. The child
    // must end with status 70, and its stderr must match the text, which is taken as a regular
    // expression.
    EXPECT_EXIT(
        {
            CDeformableModel model;
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            model.loadHeader(in, "rig.bfm");
        },
        testing::ExitedWithCode(70),
        "Error loading 'rig.bfm'.  CBonePacket::loadHeader - Bad version 7 must be 6");
}

} // namespace
} // namespace animation_skinned_model_test
