// Packages: chunk layout, dispatch by tag, handlers confined to their chunk,
// and the errors of broken packages.

#include "core/dosio.h"
#include "core/package.h"
#include "core/qestream_memory.h"
#include "particles/particle_fx.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace core_package_test {
namespace {

using testsupport::buildPackage;
using testsupport::PackageChunk;

// What the handlers saw, in order.
struct Seen {
    // The tag is the chunk's own four characters from recordChunk but a fixed "grdy" from
    // greedyChunk; data holds the bytes the handler really got.
    std::string tag, name, data;
};
// Handlers are plain functions with no context argument, so they report through this global, which
// SetUp empties before a test.
std::vector<Seen> gSeen;
int gReadLimit = INT_MAX; // how much a handler reads of its chunk

// Reads in pieces of up to 64 bytes until the chunk ends or gReadLimit is reached. A 200-byte
// chunk without a limit arrives as 64, 64, 64 and 8; with a limit of 7 a single read of 7 ends the
// loop, and with 0 the stream is not touched.
void recordChunk(int tag, const char* name, CInStream& in) {
    char text[5];
    packageTagText(static_cast<uint32_t>(tag), text);
    std::string data;
    char buf[64];
    int n;
    while (static_cast<int>(data.size()) < gReadLimit &&
           (n = in.read(buf, std::min<int>(sizeof buf, gReadLimit - static_cast<int>(data.size())))) > 0)
        data.append(buf, static_cast<size_t>(n));
    gSeen.push_back({text, name, data});
}

// A greedy handler: tries to read past its chunk, seek outside it and read back.
void greedyChunk(int tag, const char* name, CInStream& in) {
    // The buffer is larger than the biggest chunk given to this handler, 300 bytes, so the first
    // read takes the whole chunk. The next read must then report the end, even though more of the
    // package follows in the underlying stream.
    char buf[512];
    const int n = in.read(buf, sizeof buf);
    EXPECT_EQ(in.read(buf, 1), -1);
    EXPECT_EQ(in.seek(1, kSeekEnd), 0);
    EXPECT_EQ(in.seek(0, kSeekSet), 1);
    // After the rewind the first byte comes again, or -1 for an empty chunk. The cast keeps bytes
    // above 127 from comparing as negative numbers.
    EXPECT_EQ(in.getChar(), n > 0 ? static_cast<unsigned char>(buf[0]) : -1);
    gSeen.push_back({"grdy", name, std::string(buf, static_cast<size_t>(n > 0 ? n : 0))});
}

class PackageTest : public testing::Test {
protected:
    // PackageFileTest inherits this function, so it runs once for that suite as well; the static
    // flag keeps the second run from adding the handlers again to a table of limited size.
    static void SetUpTestSuite() {
        // Handlers are registered once for the whole run: the table only grows.
        static bool registered;
        if (registered) return;
        registered = true;
        addPackageLoadHandler("_smf", recordChunk);
        addPackageLoadHandler("_mat", recordChunk); // the fuzz harness has "1tex"
        addPackageLoadHandler("grdy", greedyChunk);
        gFx->addPackageLoadHandlers();
    }
    void SetUp() override {
        gSeen.clear();
        gReadLimit = INT_MAX;
    }
    // Copies the error text out on success too, which lets a test check that a good package leaves
    // it empty.
    bool load(const std::string& bytes, std::string* errorText = nullptr) {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        char error[kPackageErrorSize];
        const bool ok = loadPackage(in, error);
        if (errorText) *errorText = error;
        return ok;
    }
};

TEST_F(PackageTest, LayoutAndTags) {
    EXPECT_EQ(buildPackage({}).size(), 96u); // only the end chunk
    // Passing false leaves out the end chunk. The header takes 96 bytes and the 5 bytes of data
    // are padded to 32, giving 128; without data the header stands alone.
    EXPECT_EQ(buildPackage({{"_smf", "m", "12345"}}, false).size(), 128u);
    EXPECT_EQ(buildPackage({{"_smf", "m", ""}}, false).size(), 96u);
    const std::string pkg = buildPackage({{"_smf", "m", "x"}});
    // The tag is stored as a little-endian number: 0x5F736D66 is written as 66 6D 73 5F, which
    // reads "fms_".
    EXPECT_EQ(pkg.substr(4, 4), "fms_"); // a tag's characters run from the high byte down
    EXPECT_EQ(packageTagValue("_smf"), 0x5F736D66u);
    char text[5];
    packageTagText(0x4E6F4D6F, text);
    EXPECT_STREQ(text, "NoMo");
}

TEST_F(PackageTest, ChunksGoToTheirHandlersWhateverTheyRead) {
    std::string error = "stale";
    ASSERT_TRUE(load(buildPackage({}), &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(gSeen.empty());

    const std::vector<PackageChunk> chunks = {
        {"_smf", "models\\boat.smb", std::string(200, 'b')},
        {"_mat", "materials\\water.mtb", "mat"},
        {"_smf", "models\\empty.smb", ""},
        {"_pyl", "fx\\splash.pyl", "pyl data"}, // the effect handler reads nothing
        {"_mat", "materials\\last.mtb", std::string(33, 'l')},
    };
    // A handler may leave part of its chunk unread. With a limit of 7, 193 bytes of the first
    // chunk remain, and the loader still has to find the next header.
    for (int limit : {INT_MAX, 0, 7}) {
        gSeen.clear();
        gReadLimit = limit;
        ASSERT_TRUE(load(buildPackage(chunks))) << limit;
        ASSERT_EQ(gSeen.size(), 4u);
        // Two indices are needed because the _pyl chunk goes to a handler that records nothing. At
        // i = 3, c also arrives at 3, finds _pyl and steps to 4, the last chunk.
        for (int i = 0, c = 0; i < 4; ++i, ++c) {
            if (chunks[c].tag == "_pyl") ++c;
            EXPECT_EQ(gSeen[i].tag, chunks[c].tag);
            EXPECT_EQ(gSeen[i].name, chunks[c].name);
            EXPECT_EQ(gSeen[i].data, chunks[c].data.substr(0, static_cast<size_t>(limit))) << limit;
        }
    }
}

TEST_F(PackageTest, AHandlerSeesOnlyItsOwnChunk) {
    // The three sizes cover a chunk smaller than its padding, one that spans several 32-byte
    // units, and one with no data at all.
    ASSERT_TRUE(load(buildPackage(
        {{"grdy", "first", "abc"}, {"grdy", "second", std::string(300, 's')}, {"grdy", "empty", ""}})));
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[0].data, "abc");
    EXPECT_EQ(gSeen[1].data, std::string(300, 's'));
    EXPECT_EQ(gSeen[2].data, "");
}

TEST_F(PackageTest, BrokenPackagesFailWithTheirReason) {
    const std::string io = "I/O error or file is corrupt";
    const std::string one = buildPackage({{"_smf", "a", "12345"}}, false);
    std::string badMagic = buildPackage({{"_smf", "a", "x"}});
    badMagic[0] = 0;
    std::string unterminatedName = buildPackage({{"zzzz", std::string(83, 'n'), "x"}});
    // The builder terminates the name, so the field from byte 12 to the end of the header is
    // overwritten. That makes 84 characters without a terminator, of which the report shows 83.
    for (int i = 12; i < 96; ++i) unterminatedName[i] = 'n';
    // Overwrites the size of the first chunk, at offset 8 of its header. A second good chunk
    // follows, so a wrong size cannot pass merely because the stream ends there.
    auto withSize = [&](uint32_t size) {
        std::string s = buildPackage({{"_smf", "a", "12345"}, {"_smf", "b", "later"}});
        testsupport::putLittle32(s, 8, size);
        return s;
    };
    // The size cases expect no chunk to be handled, so the size must be checked before the handler
    // is called. The last one, 2147483607, fits an int, but adding the 96-byte header to it would
    // overflow.
    struct Case {
        const char* what;
        std::string bytes;
        std::string error; // what the message starts with
        size_t handled;    // chunks handed over before the failure
    } cases[] = {
        {"empty stream", "", io, 0},
        {"no end chunk after the data", one, io, 1},
        {"a truncated header", one + std::string(40, '\0'), io, 1},
        {"bad magic", badMagic, "File is corrupt - magic value mismatch in chunk head", 0},
        {"unknown tag", buildPackage({{"_smf", "a", "1"}, {"abcd", "mystery", "2"}}),
         "Unknown tag 'abcd', name 'mystery'", 1},
        {"a name filling its field", unterminatedName,
         "Unknown tag 'zzzz', name '" + std::string(83, 'n') + "'", 0},
        {"a negative size", withSize(static_cast<uint32_t>(-96)), io, 0},
        {"a size past the end", withSize(1000), io, 0},
        {"a size near the limit", withSize(INT_MAX - 40), io, 0},
    };
    for (const Case& c : cases) {
        gSeen.clear();
        std::string error;
        EXPECT_FALSE(load(c.bytes, &error)) << c.what;
        // Compares just the start of the message, which leaves room for details after the reason.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what << ": " << error;
        EXPECT_EQ(gSeen.size(), c.handled) << c.what;
    }
}

class PackageFileTest : public PackageTest {
protected:
    testsupport::TestDisc disc;
};

TEST_F(PackageFileTest, LoadByNameFromThePackageFolder) {
    disc.write("editdata\\package\\level.pkg", buildPackage({{"_smf", "m", "model"}}));
    disc.write("editdata\\package\\broken.pkg", buildPackage({{"abcd", "m", "?"}}));
    disc.mount();
    // A missing package merely returns false, while one that exists but is broken ends the program
    // with its name in front of the reason.
    EXPECT_FALSE(loadPackage("missing.pkg"));
    EXPECT_TRUE(loadPackage("level.pkg"));
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].data, "model");
    EXPECT_EXIT(loadPackage("broken.pkg"), testing::ExitedWithCode(70),
                "Error loading broken.pkg: Unknown tag 'abcd', name 'm'");

    char name[kFilePathSize];
    getPackageName("common", name);
    EXPECT_STREQ(name, "common.pkg");
    // The prefix is the code of the current language, English by default on the host.
    getLocalizedPackageName("common", name);
    EXPECT_STREQ(name, "en_common.pkg");
}

TEST(PackageDeathTest, HandlerRegistrationLimits) {
    EXPECT_EXIT(addPackageLoadHandler("tex", recordChunk), testing::ExitedWithCode(70),
                "addPackageLoadHandler - Invalid tag name 'tex'");
    // Twenty-one additions exceed the limit even from an empty table. They happen in the child
    // process, so "abcd" stays an unknown tag for the tests that rely on that.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 21; ++i) addPackageLoadHandler("abcd", recordChunk);
        },
        testing::ExitedWithCode(70), "addPackageLoadHandler - too many!");
}

} // namespace
} // namespace core_package_test
