// What a user meets when one file of the sample disc is damaged and the run
// stops on it, or its automation does: stderr and the event log name the file
// as the disc holds it and the reader's reason, on the road the file's fault
// takes (a level that cannot get ready ends the main program with 65, a
// fatal error with 70, an automation fault ends the automation alone).

#include "animation/character_info.h"
#include "core/pod.h"
#include "game/game.h"
#include "sdk/host.h"
#include "tests/support/file_damage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/bvt_writers.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/set_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_sample_disc_damaged_files_test {
namespace {

using testsupport::runProgram;

// The start-up screens, the front end and the lake's get-ready fit well inside it.
constexpr const char* kFrames = "KELVANE_FRAMES=3000";

// The bytes of a built archive's entry, which the sample disc's archives
// store plainly: damage changes them in place.
class PodEntry {
public:
    PodEntry(const std::string& archive, const std::string& name) : path(archive) {
        pod = testsupport::readFile(archive);
        entry = testsupport::findPodEntry(pod, name);
        EXPECT_NE(entry.record, 0u) << name << " is not in " << archive;
        EXPECT_EQ(entry.compression, 0u) << name;
    }
    std::string bytes() const { return pod.substr(entry.offset, entry.storedSize); }
    // The entry's bytes at `at` replaced by `with`, the archive written back.
    void put(size_t at, const std::string& with) {
        ASSERT_LE(at + with.size(), entry.storedSize);
        pod.replace(entry.offset + at, with.size(), with);
        testsupport::writeFile(path, pod.data(), pod.size());
    }
    // The word `distance` bytes on from the first place the entry holds `text` set to value.
    void putWordAfter(const std::string& text, size_t distance, uint32_t value) {
        const size_t at = bytes().find(text);
        ASSERT_NE(at, std::string::npos) << text;
        std::string word(4, '\0');
        testsupport::putLittle32(word, 0, value);
        put(at + distance, word);
    }

private:
    std::string path, pod;
    testsupport::PodEntryRecord entry;
};

// Every byte of a loose text file zeroed, its length kept.
void zeroFile(const std::string& path) {
    std::string bytes = testsupport::readFile(path);
    testsupport::zeroAll(bytes);
    testsupport::writeFile(path, bytes.data(), bytes.size());
}

void zeroTheLevelList(const std::string& disc) {
    zeroFile(disc + "/data/Levels.txt");
}

void emptyTheLevelList(const std::string& disc) {
    testsupport::writeFile(disc + "/data/Levels.txt", "", 0);
}

void zeroTheIconTable(const std::string& disc) {
    zeroFile(disc + "/data/icons.dat");
}

// The disc has no tweak file: one of zero bytes is written.
void zeroedTweakFile(const std::string& disc) {
    const std::string zeros(64, '\0');
    testsupport::writeFile(disc + "/data/tweak.txt", zeros.data(), zeros.size());
}

void zeroTheAutomation(const std::string& disc) {
    zeroFile(disc + "/autorun.txt");
}

// "filename" of the first lake's block split in two: "f" is no keyword.
void splitAKeyword(const std::string& disc) {
    const std::string path = disc + "/data/Levels.txt";
    std::string text = testsupport::readFile(path);
    const size_t at = text.find("filename");
    ASSERT_NE(at, std::string::npos);
    text[at + 1] = ' ';
    testsupport::writeFile(path, text.data(), text.size());
}

// The tenth message, on line 16, no longer opens with a quote.
void unquoteLine16(const std::string& disc) {
    PodEntry messages(disc + "/LANGUAGE.POD", "world\\en\\msglist.txt");
    const std::string text = messages.bytes();
    size_t at = 0;
    for (int line = 1; line < 16; ++line) at = text.find('\n', at) + 1;
    ASSERT_EQ(text[at], '"');
    messages.put(at, "x");
}

// The menu room's tree, found by its bytes, states a block too small for its root.
void shrinkTheMenuTree(const std::string& disc) {
    testsupport::SetDesc set;
    std::string error;
    ASSERT_TRUE(testsupport::parseSetSource(
        testsupport::readFile(std::string(KELVANE_SAMPLE_SOURCES) + "/sets/mainmenu.txt"), set, error))
        << error;
    PodEntry tree(disc + "/WIISET.POD", "sets\\mainmenu.bst");
    tree.putWordAfter(testsupport::buildBvtBlock(set.rooms[0].triangles), 4, 1);
}

// The hero's part "torso_m_hoodie" (a name field of 30 bytes) hangs on bone 9 of 5.
void moveAPartToAMissingBone(const std::string& disc) {
    PodEntry(disc + "/WIIMODEL.POD", "skeletal\\Angler_cau_m.bfm").putWordAfter("torso_m_hoodie", 30, 9);
}

// The bass's character info claims 65534 variants.
void claimManyVariants(const std::string& disc) {
    PodEntry(disc + "/WIIMODEL.POD", "data\\LargeMouthBass.cib")
        .putWordAfter("LargeMouthBass.cit", CCharacterInfo::kNameSize, 65534);
}

// The loading screen's texture is of the version before.
void olderLoadingScreen(const std::string& disc) {
    const std::string path = disc + "/art/ui/loadingscreen.tex";
    std::string tex = testsupport::readFile(path);
    testsupport::putLittle32(tex, 0, 6);
    testsupport::writeFile(path, tex.data(), tex.size());
}

// The hero's bone "Spine" (bone 1) names bone 7 as its parent (a record's
// parent follows its 24-byte name and 4-byte hash).
void reparentTheSpine(const std::string& disc) {
    PodEntry(disc + "/WIIMODEL.POD", "skeletal\\Angler_cau_m.skb").putWordAfter("Spine", 28, 7);
}

struct DamagedFileCase {
    const char* what;
    void (*damage)(const std::string& disc);
    int status;
    const char*
        stderrHolds; // the file as the disc holds it, then the reason; empty: nothing, the lake starts
};

TEST(SampleDiscDamagedFiles, StderrNamesTheFileAndTheReason) {
    const DamagedFileCase kCases[] = {
        {"the level list", splitAKeyword, host::kExitFatal,
         "Msg: 'data\\Levels.txt': bad token \"f\" in level block\n"},
        {"the level list zeroed", zeroTheLevelList, host::kExitFatal,
         "Msg: 'data\\Levels.txt': the file is not text (a zero byte at byte 0)\n"},
        // The text loader reads no bytes.
        {"the level list of no bytes", emptyTheLevelList, host::kExitFatal,
         "Msg: 'data\\Levels.txt': the file is empty (no bytes)\n"},
        // Read as empty, with nothing to say: a binary count of 0, a text
        // without a line to use.
        {"the icon table zeroed", zeroTheIconTable, 0, ""},
        {"a tweak file zeroed", zeroedTweakFile, 0, ""},
        // The automation ends on it; the front end waits for the player.
        {"the automation zeroed", zeroTheAutomation, 0,
         "autorun.txt(1) : Failed to read next command: the line holds a zero byte, so the file is not "
         "text.\n"},
        {"the message table", unquoteLine16, host::kExitFatal,
         "Msg: 'world\\en\\msglist.txt': Error reading message file on line 16\n"},
        {"the set's tree", shrinkTheMenuTree, host::kExitFatal,
         "Msg: 'sets\\mainmenu.bst': CBoundingVolumeTree::loadBinary - Memory mismatch\n"},
        {"the hero's skinned model", moveAPartToAMissingBone, kMainLevelNotLoaded,
         "Unable to get ready for level 'MAINMENU_OUTDOOR.lvl'\n"
         "\tActor 'Angler': 'skeletal\\Angler_cau_m.bfm': Part 1 has a bad bone 9\n"},
        {"a character info", claimManyVariants, kMainLevelNotLoaded,
         "Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n"
         "\tActor 'Bass1': 'data\\LargeMouthBass.cib': Bad variants count 65534: the file holds "},
        {"a texture", olderLoadingScreen, host::kExitFatal,
         "Msg: 'ui\\loadingscreen.tga': Error loading file 'art\\ui\\loadingscreen.tex': Bad texture version "
         "6 "
         "must be 7\n"},
        {"a skeleton", reparentTheSpine, kMainLevelNotLoaded,
         "Unable to get ready for level 'MAINMENU_OUTDOOR.lvl'\n"
         "\tActor 'Angler': Can't cache skeleton Angler_cau_m.skl.  'skeletal\\Angler_cau_m.skb': Bone 1 has "
         "a "
         "bad parent 7\n"},
    };
    const std::string folder = testsupport::makeTempDir("damaged-files");
    const testsupport::ProgramRun built =
        runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/sample"});
    ASSERT_EQ(built.status, 0) << built.output;
    int n = 0;
    for (const DamagedFileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string run = folder + "/" + std::to_string(n++), disc = run + "/disc";
        std::filesystem::create_directory(run);
        std::filesystem::copy(folder + "/sample", disc, std::filesystem::copy_options::recursive);
        c.damage(disc);
        // The shell keeps the program's stderr alone.
        const testsupport::ProgramRun r =
            runProgram("/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", KELVANE_PROGRAM},
                       {"KELVANE_DISC=" + disc, kFrames, "KELVANE_OUT=" + run + "/out",
                        "KELVANE_LOG=" + run + "/run.log"});
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.stderrHolds), std::string::npos) << r.output;
        // The event log holds the same lines, as the error or fatal report's.
        const std::string events = testsupport::readFile(run + "/run.log");
        if (!c.stderrHolds[0]) {
            EXPECT_EQ(r.output, "");
            EXPECT_NE(events.find("report   Starting level TESTLAKE_QUICK\n"), std::string::npos);
        }
        for (std::string_view line : testsupport::splitLines(c.stderrHolds))
            EXPECT_NE(events.find(line), std::string::npos) << line;
    }
}

} // namespace
} // namespace app_sample_disc_damaged_files_test
