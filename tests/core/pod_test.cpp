// POD archives: every version's layout, compressed entries read and sought
// through the file streams, mount checks, chains, priorities and the default set.

#include "core/codec.h"
#include "core/dosio.h"
#include "core/pod.h"
#include "core/qestream_memory.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace core_pod_test {
namespace {

using testsupport::buildPod;
using testsupport::PodEntry;
using testsupport::PodLayout;
using testsupport::TestDisc;

// Text with repeats and runs, so that every codec has something to do.
std::string sampleText(int n, int seed) {
    // The sequence depends on the seed alone, so a failure can be repeated. The top three bits of
    // x choose the next piece: 0 gives a run of 1 to 40 equal letters, 1 gives the phrase, and the
    // other six values give a single raw byte.
    std::string s;
    unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
    while (static_cast<int>(s.size()) < n) {
        x = x * 1103515245u + 12345u;
        switch (x >> 29) {
        case 0:
            s.append(1 + (x >> 8) % 40, static_cast<char>('a' + (x >> 16) % 26));
            break;
        case 1:
            s += "largemouth bass near the weed line; ";
            break;
        default:
            s += static_cast<char>(x >> 20);
        }
    }
    // The last run or phrase can overshoot the wanted length, so the surplus is cut off.
    s.resize(static_cast<size_t>(n));
    return s;
}

// Opens the name through the file hooks, so it reads from whichever mounted archive wins. The
// marker text keeps a missing file apart from an empty one, which yields an empty string.
std::string readAll(const char* name) {
    CInStreamFile in;
    if (!in.open(name, eFileModeBinary)) return "<not found>";
    std::string out;
    char buf[700];
    for (int n; (n = in.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
}

class PodTest : public testing::Test {
protected:
    // gPod and the hook list are shared by the whole process. Archives left from before are
    // dismounted first, and TearDown takes out the same two hooks, so that tests do not find each
    // other's files.
    void SetUp() override {
        gPod->kill();
        addGetFileInfoHook(getFileInfoPod);
        addGetFileInfoHook(getLocalFileInfo);
    }
    void TearDown() override {
        gPod->kill();
        removeGetFileInfoHook(getFileInfoPod);
        removeGetFileInfoHook(getLocalFileInfo);
    }
    // Mounts with the names kept; HashModeFindsNamesByTheirHash passes true to mountPodSet itself.
    // The buffer starts empty so that errorText is defined even if a successful mount writes
    // nothing to it.
    bool mount(const char* name, std::string* errorText = nullptr) {
        char error[kPodErrorSize] = "";
        const bool ok = gPod->mountPodSet(name, error, false);
        if (errorText) *errorText = error;
        return ok;
    }
    TestDisc disc;
};

TEST_F(PodTest, EveryVersionFindsItsEntriesByNameInAnyCase) {
    const std::vector<PodEntry> entries = {
        {"world\\lake.lvl", "lake level", 0},
        {"data\\tweak.txt", "x=1", 0},
        {"Art\\A.tex", std::string(100, 't'), 0},
        {"zz\\last", "", 0},
    };
    for (int version : {3, 4, 5}) {
        // The three archives hold the same entries, so the earlier one has to go or it could
        // answer for the one under test.
        gPod->kill();
        const std::string name = "V" + std::to_string(version) + ".POD";
        PodLayout layout;
        layout.version = version;
        layout.dataAlignment = version == 4 ? 1 : 32; // entries need not start on a unit
        disc.write(name.c_str(), buildPod(entries, layout));
        // The disc is mounted again after the write so that the new file is on it.
        disc.mount();
        ASSERT_TRUE(mount(name.c_str())) << version;
        ASSERT_EQ(gPod->count, 1);
        const CPodFile& pod = *gPod->pods[0];
        // The version is kept in hundredths, so a version 5 archive reads 500.
        EXPECT_EQ(pod.version, version * 100);
        EXPECT_EQ(pod.entryCount, 4);
        EXPECT_GE(pod.find("WORLD\\LAKE.LVL"), 0);
        // A name must match in full; leaving off the extension finds nothing.
        EXPECT_EQ(pod.find("world\\lake"), -1);
        SFileInfo info;
        info.setName(nullptr, "art\\a.TEX");
        ASSERT_TRUE(getFileInfo(&info));
        // For an entry in an archive the full path and the disc entry are those of the archive,
        // since that is the file to be read on the disc.
        EXPECT_STREQ(info.fullPath, name.c_str());
        EXPECT_EQ(info.source, eFileSourcePod);
        // An uncompressed entry takes as many bytes in the archive as it yields, so both sizes are
        // 100.
        EXPECT_EQ(info.storedSize, 100);
        EXPECT_EQ(info.size, 100);
        EXPECT_EQ(info.discEntry, DVDConvertPathToEntrynum(name.c_str()));
        for (const PodEntry& e : entries) EXPECT_EQ(readAll(e.name.c_str()), e.data) << version << e.name;
    }
}

// The name index is sorted without regard to case: names whose case-sensitive
// order differs from their case-blind one ("Zoo" before "aa", or after) are
// all found, in any case.
TEST_F(PodTest, NamesWhoseCaseOrdersDifferAreAllFound) {
    const std::vector<PodEntry> entries = {
        {"Zoo\\z.bin", "zoo", 0}, {"aa\\a.bin", "aa", 0},   {"Mid\\m.bin", "mid", 0},
        {"b\\B.bin", "b", 0},     {"YAK\\y.bin", "yak", 0}, {"c\\c.bin", "c", 0},
    };
    for (int version : {3, 4, 5}) {
        gPod->kill();
        const std::string name = "C" + std::to_string(version) + ".POD";
        PodLayout layout;
        layout.version = version;
        disc.write(name.c_str(), buildPod(entries, layout));
        disc.mount();
        ASSERT_TRUE(mount(name.c_str())) << version;
        const CPodFile& pod = *gPod->pods[0];
        for (const PodEntry& e : entries) {
            std::string upper = e.name, lower = e.name;
            // toupper and tolower take an int that must be in the range of unsigned char, hence
            // the inner cast.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const std::string& asked : {e.name, upper, lower})
                EXPECT_GE(pod.find(asked.c_str()), 0) << version << " " << asked;
            // The find calls prove just that some index came back; reading the data shows that it
            // is the right entry.
            EXPECT_EQ(readAll(lower.c_str()), e.data) << version << " " << e.name;
        }
    }
}

TEST_F(PodTest, CompressedEntriesOfEveryTypeReadAndSeekThroughTheStreams) {
    std::vector<PodEntry> entries;
    // One entry for each compression type, with a different length and seed. The mask rounds the
    // length down to a multiple of 4, for the codecs that work in 2- and 4-byte units: type 1
    // gives 5997, cut to 5996.
    for (int type = 0; type < kCompressionTypeCount; ++type)
        entries.push_back(
            {"c\\type" + std::to_string(type), sampleText((5000 + 997 * type) & ~3, type), type});
    PodLayout layout;
    layout.dataAlignment = 4;
    disc.write("PACKED.POD", buildPod(entries, layout));
    disc.mount();
    ASSERT_TRUE(mount("PACKED.POD"));
    for (const PodEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(readAll(e.name.c_str()), e.data);
        CInStreamFile in;
        ASSERT_TRUE(in.open(e.name.c_str(), eFileModeBinary));
        const int size = static_cast<int>(e.data.size());
        // Seeking to the very end is allowed, and the position there is the unpacked size, not the
        // stored one.
        EXPECT_EQ(in.seek(0, kSeekEnd), 1);
        EXPECT_EQ(in.tell(), size);
        // At the end a read reports -1 and has nothing to store, so the null buffer is not written
        // to.
        EXPECT_EQ(in.read(nullptr, 1), -1);
        // The order mixes jumps back and forth. For 5000 bytes it is 2501, 17, 4997, 3 and 0, so
        // the stream has to return to data it has already passed, and once reads exactly up to the
        // end.
        for (int at : {size / 2 + 1, 17, size - 3, 3, 0}) { // inside the 2- and 4-byte units too
            ASSERT_EQ(in.seek(at, kSeekSet), 1) << at;
            char buf[3];
            ASSERT_EQ(in.read(buf, 3), 3) << at;
            EXPECT_EQ(std::string(buf, 3), e.data.substr(static_cast<size_t>(at), 3)) << at;
        }
        // Takes an absolute position. The byte is compared as unsigned, because a negative char
        // would look like an error value.
        EXPECT_EQ(in.getCharAt(size - 1), static_cast<unsigned char>(e.data[e.data.size() - 1]));
        // The end itself is a valid position, but one byte beyond it is refused.
        EXPECT_EQ(in.seek(size + 1, kSeekSet), 0);
    }
}

// What a corrupt archive is told, and that it leaves nothing mounted.
TEST_F(PodTest, CorruptArchivesFailAtMountAndMountNothing) {
    // The second entry is compressed and is the one whose fields get patched, while the first
    // stays intact for the lookup at the end of a round.
    const std::vector<PodEntry> entries = {{"a\\one.txt", "one", 0}, {"a\\two.txt", "two two", 1}};
    const std::string good = buildPod(entries);
    const testsupport::PodPlacement at = testsupport::podPlacement(good);
    const std::string corrupt = "File is corrupt";
    const std::string io = "I/O Error accessing file, or file is corrupt";
    // Works on a fresh copy of the good archive, so a case has a single damaged field.
    auto patched = [&](size_t offset, uint32_t value) {
        std::string s = good;
        testsupport::putLittle32(s, offset, value);
        return s;
    };
    // Entries lie one after another in the directory, so the second starts one entry size after
    // its beginning.
    const size_t entry1 = static_cast<size_t>(at.directoryOffset + at.entrySize);
    // An archive too short for its magic or header counts as a read error; the rest are judged by
    // their values. Names need at least a terminator, so a table of 1 byte cannot serve 2 entries.
    // The last case overwrites the final byte of the file, which is the terminator of the last
    // name.
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"POD2 magic", "POD2" + good.substr(4), corrupt},
        {"PODX magic", "PODX" + good.substr(4), corrupt},
        {"shorter than its header", good.substr(0, 200), io},
        {"shorter than its magic", "PO", io},
        {"negative entry count", patched(kPodOffEntryCount, 0xFFFFFFFFu), corrupt},
        {"huge entry count", patched(kPodOffEntryCount, 10000000), corrupt},
        {"directory past the end", patched(kPodOffDirectory, static_cast<uint32_t>(good.size())), corrupt},
        {"name table below the entry count", patched(kPodOffNameTableSize, 1), corrupt},
        {"name table past the end",
         patched(kPodOffNameTableSize, static_cast<uint32_t>(at.nameTableSize + 64)), corrupt},
        {"name offset at the table's size",
         patched(entry1 + kPodEntryOffName, static_cast<uint32_t>(at.nameTableSize)), corrupt},
        {"negative name offset", patched(entry1 + kPodEntryOffName, 0xFFFFFFF0u), corrupt},
        {"data past the end", patched(entry1 + kPodEntryOffOffset, static_cast<uint32_t>(good.size() - 2)),
         corrupt},
        {"negative data offset", patched(entry1 + kPodEntryOffOffset, 0x80000000u), corrupt},
        {"negative stored size", patched(entry1 + kPodEntryOffStoredSize, 0xFFFFFFFFu), corrupt},
        {"negative size", patched(entry1 + kPodEntryOffSize, 0xFFFFFF00u), corrupt},
        {"compression type 11", patched(entry1 + kPodEntryOffCompression, 11), corrupt},
        {"unterminated name table", good.substr(0, good.size() - 1) + "x", corrupt},
    };
    for (const Case& c : cases) {
        disc.write("BAD.POD", c.bytes);
        disc.mount();
        std::string error;
        EXPECT_FALSE(mount("BAD.POD", &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A refused archive must leave no trace: the count stays 0, and even its undamaged first
        // entry cannot be found.
        EXPECT_EQ(gPod->count, 0) << c.what;
        SFileInfo info;
        info.setName(nullptr, "a\\one.txt");
        EXPECT_FALSE(getFileInfo(&info)) << c.what;
    }
    std::string error;
    EXPECT_FALSE(mount("MISSING.POD", &error));
    EXPECT_EQ(error, "File not found");
}

TEST_F(PodTest, ChainsMountTogetherAndALoopingChainStops) {
    PodLayout v5;
    v5.version = 5;
    // buildPod uses the value of next at the time of the call, so one layout is altered between
    // the archives to link them.
    v5.next = "B.POD";
    disc.write("A.POD", buildPod({{"a.txt", "from a", 0}}, v5));
    v5.next = "C.POD";
    disc.write("B.POD", buildPod({{"b.txt", "from b", 0}}, v5));
    // The name is in lower case while the archive was mounted as A.POD, so the loop is recognized
    // only if the comparison ignores case.
    v5.next = "a.pod"; // back to the start
    disc.write("C.POD", buildPod({{"c.txt", "from c", 0}}, v5));
    v5.next = "SELF.POD";
    disc.write("SELF.POD", buildPod({{"s.txt", "self", 0}}, v5));
    v5.next = "NOWHERE.POD";
    disc.write("BROKEN.POD", buildPod({{"x.txt", "x", 0}}, v5));
    disc.mount();

    ASSERT_TRUE(mount("A.POD"));
    // Mounting A brings in B and C, and the link back to A adds nothing.
    EXPECT_EQ(gPod->count, 3);
    EXPECT_EQ(readAll("c.txt"), "from c");
    ASSERT_TRUE(mount("SELF.POD"));
    // An archive that names itself as next is mounted once, on top of the three from before.
    EXPECT_EQ(gPod->count, 4);

    gPod->kill();
    std::string error;
    EXPECT_FALSE(mount("BROKEN.POD", &error)); // its next archive is missing
    EXPECT_EQ(error, "File not found");
    EXPECT_EQ(gPod->count, 1); // the first stays mounted
    EXPECT_EQ(readAll("x.txt"), "x");

    // A set is named by any file name, however long; only the names that
    // headers give are limited to their field.
    const std::string folder(90, 'd');
    // The path is 99 characters long: 90 for the folder, then the separator and the file name.
    const std::string deep = folder + "\\DEEP.POD";
    v5.next = "A.POD";
    disc.write(deep.c_str(), buildPod({{"deep.txt", "deep", 0}}, v5));
    disc.mount();
    gPod->kill();
    ASSERT_TRUE(mount(deep.c_str(), &error)) << error;
    EXPECT_EQ(gPod->count, 4); // and its chain: A, B, C
    EXPECT_EQ(readAll("deep.txt"), "deep");
}

TEST_F(PodTest, PriorityAndMountOrderDecideWhoseEntryIsFound) {
    PodLayout layout;
    // A lower number means a higher rank, so LOW.POD with 2 is searched before the two archives
    // with 5.
    layout.priority = 5;
    disc.write("FIRST.POD", buildPod({{"same.txt", "first", 0}}, layout));
    disc.write("SECOND.POD", buildPod({{"same.txt", "second", 0}}, layout));
    layout.priority = 2;
    disc.write("LOW.POD", buildPod({{"same.txt", "low number", 0}, {"other.txt", "o", 0}}, layout));
    disc.mount();
    ASSERT_TRUE(mount("FIRST.POD"));
    ASSERT_TRUE(mount("SECOND.POD"));
    // The sort must keep the mount order among equal priorities, otherwise SECOND.POD could move
    // ahead of FIRST.POD.
    gPod->enforceMountPriority();
    EXPECT_EQ(readAll("same.txt"), "first"); // equal priorities: mounted first wins
    ASSERT_TRUE(mount("LOW.POD"));
    gPod->enforceMountPriority();
    EXPECT_EQ(readAll("same.txt"), "low number");
    // After the sort LOW.POD is at index 0, and FIRST.POD follows as the earlier of the two
    // equals.
    EXPECT_EQ(gPod->pods[1]->priority, 5);
    EXPECT_STREQ(gPod->pods[1]->path, "FIRST.POD");

    // The old copy is taken out and the archive appended, giving LOW, SECOND, FIRST.
    // enforceMountPriority is not called here, so that order stands.
    ASSERT_TRUE(mount("FIRST.POD")); // mounted again: one copy, at the end
    EXPECT_EQ(gPod->count, 3);
    EXPECT_STREQ(gPod->pods[2]->path, "FIRST.POD");

    COutStreamMemory report;
    gPod->getMemoryUsageReport(report, false);
    // The first 17 characters hold the totals: three archives with 1, 1 and 2 entries.
    EXPECT_EQ(std::string(report.getBuffer(), static_cast<size_t>(report.getLength())).substr(0, 17),
              "3 PODs, 4 files, ");
    COutStreamMemory detailed;
    gPod->getMemoryUsageReport(detailed, true);
    const std::string text(detailed.getBuffer(), static_cast<size_t>(detailed.getLength()));
    char line[64];
    std::snprintf(line, sizeof line, "%-20s %6d files ", "LOW.POD", 2);
    // Position 0 means that the detailed report begins with the archive searched first; the total
    // may come anywhere after it.
    EXPECT_EQ(text.find(line), 0u) << text;
    std::snprintf(line, sizeof line, "%-20s %6d files ", "TOTAL", 4);
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(PodTest, HashModeFindsNamesByTheirHash) {
    disc.write("H.POD", buildPod({{"world\\lake.lvl", "lake", 0}, {"b", "bee", 0}, {"c", "sea", 0}}));
    disc.mount();
    char error[kPodErrorSize];
    ASSERT_TRUE(gPod->mountPodSet("H.POD", error, true));
    // In this mode the names are not kept, so a lookup has just the hash to go by, and it still
    // has to ignore case.
    EXPECT_EQ(gPod->pods[0]->nameTable, nullptr);
    EXPECT_EQ(readAll("WORLD\\Lake.LVL"), "lake");
    EXPECT_EQ(readAll("b"), "bee");
    EXPECT_EQ(gPod->pods[0]->find("d"), -1);
}

TEST_F(PodTest, TheHundredAndFirstArchiveIsRefused) {
    // The bound is inclusive, so 101 archives are written, P0 to P100. The names differ because
    // mounting one name twice would not raise the count.
    for (int i = 0; i <= CPod::kMaxPods; ++i) {
        const std::string name = "P" + std::to_string(i) + ".POD";
        disc.write(name.c_str(), buildPod({{"f" + std::to_string(i), "x", 0}}));
    }
    disc.mount();
    for (int i = 0; i < CPod::kMaxPods; ++i)
        ASSERT_TRUE(mount(("P" + std::to_string(i) + ".POD").c_str())) << i;
    std::string error;
    EXPECT_FALSE(mount("P100.POD", &error));
    EXPECT_EQ(error, "Too many PODs already mounted");
    // The refusal leaves the archives already mounted in place.
    EXPECT_EQ(gPod->count, CPod::kMaxPods);
}

using PodDeathTest = PodTest;

// The default set, in a fresh process for each console language: which
// archives were mounted, in search order, on stderr. The language is taken
// while the process starts, so the death test's new process gets it from its
// environment.
struct LanguageForChild {
    // The object must be alive while EXPECT_EXIT starts its child, hence the blocks around its
    // uses. Its destructor removes the variable again, so the next child does not inherit the
    // language.
    explicit LanguageForChild(const char* language) { setenv("KELVANE_LANGUAGE", language, 1); }
    ~LanguageForChild() { unsetenv("KELVANE_LANGUAGE"); }
};

// Runs in the child process. The report goes to stderr because that is the output a death test
// matches, and exit code 0 sets it apart from the fatal errors, which end with 70.
void mountDefaultsAndReport() {
    CPod::init();
    std::string order;
    for (int i = 0; i < gPod->count; ++i) order += std::string(gPod->pods[i]->path) + " ";
    std::fprintf(stderr, "mounted: %s\n", order.c_str());
    host::exitProcess(0, "mounted");
}

TEST_F(PodDeathTest, TheDefaultSetFollowsTheLanguageAndTheTestArchive) {
    const char* required[] = {"WIISET.POD",   "WIIART.POD",   "WIIMODEL.POD",
                              "WIISOUND.POD", "LANGUAGE.POD", "COMMON.POD"};
    for (const char* r : required) disc.write(r, buildPod({{r, r, 0}}));
    disc.write("WIIFRPKG.POD", buildPod({{"p", "fr", 0}}));
    disc.write("WIIENPKG.POD", buildPod({{"p", "en", 0}}));
    disc.write("WIIPKG.POD", buildPod({{"q", "pkg", 0}}));
    disc.write("WIIENSND.POD", buildPod({{"s", "en", 0}}));
    disc.mount();
    {
        // French has its own package archive but no sound archive on this disc, so the English
        // sound archive takes that place.
        LanguageForChild french("french");
        EXPECT_EXIT(mountDefaultsAndReport(), testing::ExitedWithCode(0),
                    "mounted: WIIFRPKG.POD WIIPKG.POD WIIENSND.POD WIISET.POD WIIART.POD WIIMODEL.POD "
                    "WIISOUND.POD LANGUAGE.POD COMMON.POD \n");
    }
    {
        // No German package archive was written, so the English one is mounted in its stead.
        LanguageForChild german("german");
        EXPECT_EXIT(mountDefaultsAndReport(), testing::ExitedWithCode(0), "mounted: WIIENPKG.POD WIIPKG.POD");
    }

    PodLayout low;
    // The low number puts TEST.POD at the front of the search order.
    low.priority = 1;
    disc.write("TEST.POD", buildPod({{"t", "test", 0}}, low));
    disc.mount();
    {
        LanguageForChild french("french");
        EXPECT_EXIT(mountDefaultsAndReport(), testing::ExitedWithCode(0),
                    "mounted: TEST.POD WIIENSND.POD WIISET.POD"); // no package archives with a test archive
    }

    // The file is deleted from the folder behind the disc, and mounting again makes the disc
    // notice. Unlike the language archives, COMMON.POD has no substitute, so its absence is fatal.
    std::remove((disc.root() + "/COMMON.POD").c_str());
    disc.mount();
    EXPECT_EXIT(mountDefaultsAndReport(), testing::ExitedWithCode(70),
                "Can't mount COMMON.POD: File not found");
}

TEST_F(PodDeathTest, InvalidUses) {
    // SetUp has dismounted everything, so even index 0 is out of range.
    EXPECT_EXIT(gPod->dismountPod(0), testing::ExitedWithCode(70), "CPod::dismountPod - invalid index");
    // gPod is cleared in the child process, so the parent still has its pointer when TearDown uses
    // it.
    EXPECT_EXIT(
        {
            gPod = nullptr;
            CPod::init();
        },
        testing::ExitedWithCode(70), "CPod::init - No .POD to init!");
}

} // namespace
} // namespace core_pod_test
