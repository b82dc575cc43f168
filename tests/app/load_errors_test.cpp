// What a user meets when a disc's file is broken or its automation is wrong:
// the error goes to stderr and the event log, not only to the automation log,
// and a run whose main program ends because a level could not be loaded ends
// with a status of its own.

#include "core/pod.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/snb_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace app_load_errors_test {
namespace {

using testsupport::runProgram;

// The sample disc's start-up screens, front end and the first level change
// fit well inside it.
constexpr const char* kFrames = "KELVANE_FRAMES=3000";
constexpr int kLevelNotLoaded = 65;
constexpr int kFatal = 70;

struct LoadErrorCase {
    const char* what;
    const char* cutFile; // a file of the sample's sources cut to its first bytes, or null
    size_t keep;
    const char* autorun; // the disc's automation
    int status;
    const char* errors;                // stderr, whole
    const char* cutDiscFile = nullptr; // a file of the built disc cut to its first bytes, or null
    size_t discKeep = 0;
    void (*damageDisc)(const std::string& sources, const std::string& disc) = nullptr;
};

// An entry of a built archive cut to its first bytes: the directory gives it
// fewer bytes (the sample disc's archives store their entries plainly).
void cutPodEntry(const std::string& archive, const std::string& name, uint32_t keep) {
    std::string pod = testsupport::readFile(archive);
    const testsupport::PodEntryRecord entry = testsupport::findPodEntry(pod, name);
    ASSERT_NE(entry.record, 0u) << name << " is not in " << archive;
    ASSERT_EQ(entry.compression, 0u) << name;
    testsupport::putLittle32(pod, entry.record + kPodEntryOffStoredSize, keep);
    testsupport::putLittle32(pod, entry.record + kPodEntryOffSize, keep);
    testsupport::writeFile(archive, pod.data(), pod.size());
}

void cutCrateModel(const std::string&, const std::string& disc) {
    cutPodEntry(disc + "/WIIMODEL.POD", "models\\sample_float_crate.smb", 100);
}

// Cut inside the asset build's dependency list, which follows the five
// version words.
void cutCrateModelsDependencies(const std::string&, const std::string& disc) {
    cutPodEntry(disc + "/WIIMODEL.POD", "models\\sample_float_crate.smb", 30);
}

// The sound archive made again from the sample's bank source, with the bank
// itself cut to its first bytes.
void cutSoundBank(const std::string& sources, const std::string& disc) {
    testsupport::SnbSource bank;
    std::string error;
    ASSERT_TRUE(
        testsupport::parseSnbSource(testsupport::readFile(sources + "/sound/Tolvane.txt"), bank, error))
        << error;
    std::vector<testsupport::PodEntry> entries = testsupport::snbSourceFiles(bank, "Tolvane");
    for (testsupport::PodEntry& e : entries)
        if (e.name == "sound\\Tolvane.snb") e.data.resize(64);
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const testsupport::PodEntry& a, const testsupport::PodEntry& b) { return a.name < b.name; });
    const std::string pod = testsupport::buildPod(entries);
    testsupport::writeFile(disc + "/WIISOUND.POD", pod.data(), pod.size());
}

TEST(LoadErrors, ReachStderrAndTheEventLogAndAFailedLevelHasItsOwnStatus) {
    const LoadErrorCase kCases[] = {
        {"a lake level cut short", "WIISET/world/TESTLAKE_QUICK.lvl", 100,
         "loadLevel(levelname=TESTLAKE_QUICK.lvl)\n", kLevelNotLoaded,
         "Can't load level TESTLAKE_QUICK.lvl: Failed to read actor-list type for actor VehicleEntry. Failed "
         "to parse the value. End of file.\n"},
        {"a level script cut short", "WIISET/world/TESTLAKE_QUICK.veska", 200,
         "loadLevel(levelname=TESTLAKE_QUICK.lvl)\n", kLevelNotLoaded,
         "Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n\tCan't load level script.  Can't load script "
         "'TESTLAKE_QUICK'."},
        {"the global script cut short", "WIISET/world/global.veska", 60, "", kLevelNotLoaded,
         "Unable to get ready for level 'MAINMENU_OUTDOOR.lvl'\n\tCan't load level script.  Can't load "
         "global "
         "script."},
        {"a level that is not on the disc", nullptr, 0, "loadLevel(levelname=NOPE.lvl)\n", kLevelNotLoaded,
         "Can't load level NOPE.lvl: Can't open world\\NOPE.lvl\n"},
        // A failing command ends the automation; the game goes on to the limit.
        {"a command that does not parse", nullptr, 0, "wait(time=1)\nloadLevel(levelname=NOPE.lvl\n", 0,
         "autorun.txt(2) : Cannot parse the command 'loadLevel(levelname=NOPE.lvl'\n"},
        {"an unknown command", nullptr, 0, "frobnicate()\n", 0,
         "autorun.txt(1) : Unknown command 'frobnicate'\n"},
        {"a bad value", nullptr, 0, "wait(time=soon)\n", 0,
         "autorun.txt(1) : Invalid value parameter. Syntax is 'wait(time=<seconds>'.\n"},
        // A damaged table of the start-up is named; the game goes on without
        // the records it lacks.
        {"the icon table cut short", nullptr, 0, "", 0,
         "Icon table 'data\\icons.dat' is damaged: it holds 1 of its 3 records\n", "data/icons.dat", 100},
        // A damaged bank is named where it is read and again by every actor whose
        // cue it lacks.
        {"the sound bank cut short", nullptr, 0, "", kLevelNotLoaded,
         "Corrupt sound bank 'sound\\Tolvane.snb': Bad channel count 3: the file holds 36 more bytes\n"
         "Unable to get ready for level 'MAINMENU_OUTDOOR.lvl'\n"
         "\tActor 'MenuStation_MainMenu0': Could not find sound definition 'menu_scroll': Corrupt sound bank "
         "'sound\\Tolvane.snb': Bad channel count 3: the file holds 36 more bytes\n",
         nullptr, 0, cutSoundBank},
        // A material that does not read stops the program, naming the file.
        {"the map's material cut short", nullptr, 0, "loadLevel(levelname=TESTLAKE_QUICK.lvl)\n", kFatal,
         "Msg: Corrupt material file 'materials\\equipment\\GPSMAP_testlake.mtb': Unexpected end of file\n",
         "materials/equipment/GPSMAP_testlake.mtb", 40},
        // A model that does not read is named by each actor that places it.
        {"the crate's model cut short", nullptr, 0, "loadLevel(levelname=TESTLAKE_QUICK.lvl)\n",
         kLevelNotLoaded,
         "Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n\tActor 'Crate1': Can't read model file "
         "models\\sample_float_crate.smb: CModel - Counts exceed the file (1 parts, 1 materials, 1 frames)\n",
         nullptr, 0, cutCrateModel},
        // A damaged dependency list fails the model's load as any other damage
        // does: the level is not loaded, and the file is named; the game does
        // not stop.
        {"the crate's model cut in its dependency list", nullptr, 0,
         "loadLevel(levelname=TESTLAKE_QUICK.lvl)\n", kLevelNotLoaded,
         "Unable to get ready for level 'TESTLAKE_QUICK.lvl'\n\tActor 'Crate1': Can't read model file "
         "models\\sample_float_crate.smb: Corrupt skipping asset build dependency list\n",
         nullptr, 0, cutCrateModelsDependencies},
        {"a sound disc", nullptr, 0, "wait(time=1)\nloadLevel(levelname=TESTLAKE_QUICK.lvl)\n", 0, ""},
    };
    for (const LoadErrorCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string folder = testsupport::makeTempDir("load-errors");
        const std::string sources = folder + "/sources", disc = folder + "/disc", log = folder + "/run.log";
        std::filesystem::copy(KELVANE_SAMPLE_SOURCES, sources, std::filesystem::copy_options::recursive);
        if (c.cutFile) std::filesystem::resize_file(sources + "/" + c.cutFile, c.keep);
        const testsupport::ProgramRun built = runProgram(KELVANE_SAMPLEDISC, {sources, disc});
        ASSERT_EQ(built.status, 0) << built.output;
        testsupport::writeFile(disc + "/autorun.txt", c.autorun, std::strlen(c.autorun));
        if (c.cutDiscFile) std::filesystem::resize_file(disc + "/" + c.cutDiscFile, c.discKeep);
        if (c.damageDisc) c.damageDisc(sources, disc);

        // The shell keeps the program's stderr alone.
        const testsupport::ProgramRun run = runProgram(
            "/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", KELVANE_PROGRAM},
            {"KELVANE_DISC=" + disc, kFrames, "KELVANE_OUT=" + folder + "/out", "KELVANE_LOG=" + log});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.output.substr(0, std::strlen(c.errors)), c.errors);
        if (!*c.errors) {
            EXPECT_EQ(run.output, "");
        }
        const std::string events = testsupport::readFile(log);
        const std::string firstLine = std::string(c.errors).substr(0, std::string(c.errors).find('\n'));
        if (*c.errors) {
            EXPECT_NE(events.find((c.status == kFatal ? " fatal    " : " error    ") + firstLine),
                      std::string::npos)
                << events;
        }
        const char* exitLine = c.status == kLevelNotLoaded ? "exit     65 main returned 65"
                               : c.status == kFatal        ? "exit     70 OSFatal"
                                                           : "exit     0 OSShutdownSystem";
        EXPECT_NE(events.find(exitLine), std::string::npos)
            << events.substr(events.size() > 2000 ? events.size() - 2000 : 0);
    }
}

} // namespace
} // namespace app_load_errors_test
