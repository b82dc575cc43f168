// The program's settings as the program itself takes them: a setting that
// cannot be used stops it before start-up with one line and its own status;
// good settings, blanks around them included, run it to its end.

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/format_writers.h"
#include "tools/formats/boot_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace app_settings_test {
namespace {

using testsupport::runProgram;

struct SettingsCase {
    std::vector<std::string> environment; // "@" stands for a fresh folder, "@/x" for a path in it
    int status;
    const char* message; // a part of the output
};

// The six archives the file system mounts, empty, and the files read before
// the first level: the game starts, finds no level to load and ends.
void writeBootArchives(const std::string& folder) {
    const std::string empty = testsupport::buildPod({});
    for (const char* name : {"WIISET", "WIIART", "WIIMODEL", "WIISOUND", "LANGUAGE", "COMMON"})
        testsupport::writeFile(folder + "/" + name + ".POD", empty.data(), empty.size());
    for (const auto& [path, bytes] : testsupport::bootDiscFiles())
        testsupport::writeFile(folder + "/" + path, bytes.data(), bytes.size());
}

std::vector<std::string> withFolder(const std::vector<std::string>& environment, const std::string& folder) {
    std::vector<std::string> out;
    for (std::string e : environment) {
        const size_t at = e.find('@');
        if (at != std::string::npos) e.replace(at, 1, folder);
        out.push_back(e);
    }
    return out;
}

TEST(ProgramSettings, EachSettingIsTakenOrRefusedByName) {
    const SettingsCase kCases[] = {
        // The disc is a folder: a missing path and a file are refused, each
        // line saying which, no more.
        {{"KELVANE_DISC=@/missing"}, 64, "KELVANE_DISC=\"@/missing\" cannot be used: it does not exist\n"},
        {{"KELVANE_DISC=@/COMMON.POD"},
         64,
         "KELVANE_DISC=\"@/COMMON.POD\" cannot be used: it is not a folder\n"},
        {{"KELVANE_DISC=@/COMMON.POD/x"},
         64,
         "KELVANE_DISC=\"@/COMMON.POD/x\" cannot be used: it is not a folder\n"},
        // A variable named KELVANE_ and what is no setting is a misspelt
        // setting: refused, with the nearest name, rather than left out (a
        // run without its frame limit would never end; each case here has
        // one, so that a run that takes the name ends). A name is exact, its
        // case too; a variable without the whole prefix is not the program's.
        {{"KELVANE_FRAME=100", "KELVANE_FRAMES=5"},
         64,
         "kelvane: setting KELVANE_FRAME=\"100\" cannot be used: no such setting (the nearest is "
         "KELVANE_FRAMES)\n"},
        {{"KELVANE_frames=5", "KELVANE_FRAMES=5"},
         64,
         "KELVANE_frames=\"5\" cannot be used: no such setting (the nearest is KELVANE_FRAMES)\n"},
        {{"KELVANE_GXLOG=@/gx.txt", "KELVANE_FRAMES=5"},
         64,
         "cannot be used: no such setting (the nearest is KELVANE_GX_LOG)\n"},
        {{"KELVANE_DISK=@", "KELVANE_FRAMES=5"},
         64,
         "KELVANE_DISK=\"@\" cannot be used: no such setting (the nearest is KELVANE_DISC)\n"},
        {{"KELVANE_SETTING=@/settings.txt", "KELVANE_FRAMES=5"},
         64,
         "no such setting (the nearest is KELVANE_SETTINGS)\n"},
        {{"KELVANE_=5", "KELVANE_FRAMES=5"}, 64, "KELVANE_=\"5\" cannot be used: no such setting"},
        {{"KELVANE_FRAMES=5", "KELVANEFRAME=100", "kelvane_FRAME=100", "XKELVANE_FRAME=100"},
         0,
         "Starting up the application..."},
        // CI sets the folder of the tests' fuzz seeds for its whole test run,
        // which runs the game too; a test process's own folders are not the
        // game's business.
        {{"KELVANE_FRAMES=5", "KELVANE_FUZZ_CORPUS=@/corpus"}, 0, "Starting up the application..."},
        {{"KELVANE_RUN_FOLDER=@", "KELVANE_FRAMES=5"},
         64,
         "KELVANE_RUN_FOLDER=\"@\" cannot be used: no such setting"},
        {{"KELVANE_DISC=@", "KELVANE_FRAMES=5"}, 0, "Starting up the application..."},
        {{"KELVANE_MEM1_SIZE=abc"},
         64,
         "KELVANE_MEM1_SIZE=\"abc\" cannot be used: a size in bytes, or megabytes"},
        {{"KELVANE_MEM1_SIZE=0"}, 64, "KELVANE_MEM1_SIZE=\"0\" cannot be used"},
        {{"KELVANE_MEM2_SIZE=999M"}, 64, "KELVANE_MEM2_SIZE=\"999M\" cannot be used"},
        {{"KELVANE_AUDIO_WAV=../mix.wav"},
         64,
         "KELVANE_AUDIO_WAV=\"../mix.wav\" cannot be used: a file name inside the output directory"},
        {{"KELVANE_LANGUAGE=klingon"},
         64,
         "KELVANE_LANGUAGE=\"klingon\" cannot be used: one of 0 japanese, 1 english"},
        {{"KELVANE_FRAMES=-5"},
         64,
         "KELVANE_FRAMES=\"-5\" cannot be used: a decimal number from 0 to 2147483647"},
        {{"KELVANE_FRAMES=0x10"}, 64, "KELVANE_FRAMES=\"0x10\" cannot be used"},
        {{"KELVANE_TV=SECAM"}, 64, "KELVANE_TV=\"SECAM\" cannot be used: one of NTSC, PAL, MPAL, EURGB60"},
        {{"KELVANE_ASPECT=21:9"}, 64, "KELVANE_ASPECT=\"21:9\" cannot be used: one of 0 4:3, 1 16:9"},
        {{"KELVANE_PARENTAL_RESTRICTION=maybe"},
         64,
         "KELVANE_PARENTAL_RESTRICTION=\"maybe\" cannot be used: one of 0 off, 1 on"},
        {{"KELVANE_DISC_LOG=2"}, 64, "KELVANE_DISC_LOG=\"2\" cannot be used: a decimal number from 0 to 1"},
        {{"KELVANE_REALTIME=yes"},
         64,
         "KELVANE_REALTIME=\"yes\" cannot be used: a decimal number from 0 to 1"},
        {{"KELVANE_SETTINGS=@/missing.txt"}, 64, "KELVANE_SETTINGS=\"@/missing.txt\" cannot be used"},
        {{"KELVANE_LOG=@/missing/log.txt"},
         64,
         "KELVANE_LOG=\"@/missing/log.txt\" cannot be used: a file that"},
        // Given empty is not the same as not given; a folder is no settings file.
        {{"KELVANE_FRAMES="}, 64, "KELVANE_FRAMES=\"\" cannot be used: a value (leave the setting out"},
        {{"KELVANE_LOG= "}, 64, "KELVANE_LOG=\"\" cannot be used"},
        {{"KELVANE_SETTINGS=@"}, 64, "KELVANE_SETTINGS=\"@\" cannot be used: a readable file"},
        // The NAND's settings are checked before start-up, not at its first use.
        {{"KELVANE_NAND_BLOCKS=abc"},
         64,
         "KELVANE_NAND_BLOCKS=\"abc\" cannot be used: a decimal number from 0 to 10000000"},
        {{"KELVANE_NAND_BLOCKS=-1"}, 64, "KELVANE_NAND_BLOCKS=\"-1\" cannot be used"},
        {{"KELVANE_NAND_ENTRIES=10000001"}, 64, "KELVANE_NAND_ENTRIES=\"10000001\" cannot be used"},
        {{"KELVANE_NAND=@/COMMON.POD"},
         64,
         "KELVANE_NAND=\"@/COMMON.POD\" cannot be used: a folder that exists or can be made, and can be "
         "written"},
        {{"KELVANE_OUT=@/COMMON.POD/out"}, 64, "KELVANE_OUT=\"@/COMMON.POD/out\" cannot be used: a folder"},
        {{"KELVANE_INPUT=@/missing.txt"},
         64,
         "KELVANE_INPUT=\"@/missing.txt\" cannot be used: a readable text file"},
        {{"KELVANE_FRAMES=5", "KELVANE_NAND_BLOCKS=0", "KELVANE_NAND_ENTRIES=10000000",
          "KELVANE_NAND=@/nand/new", "KELVANE_OUT=@/out/new"},
         0,
         "Starting up the application..."},
        {{"KELVANE_GX_FRAMES=0-3", "KELVANE_GX_LOG=@/gx.txt"},
         64,
         "KELVANE_GX_FRAMES=\"0-3\" cannot be used: a presented frame N or frames FIRST-LAST, from 1 to "
         "2147483647"},
        {{"KELVANE_GX_FRAMES=5-4", "KELVANE_GX_LOG=@/gx.txt"},
         64,
         "KELVANE_GX_FRAMES=\"5-4\" cannot be used"},
        {{"KELVANE_GX_FRAMES=3-", "KELVANE_GX_LOG=@/gx.txt"}, 64, "KELVANE_GX_FRAMES=\"3-\" cannot be used"},
        {{"KELVANE_GX_FRAMES=1-2147483648", "KELVANE_GX_LOG=@/gx.txt"},
         64,
         "KELVANE_GX_FRAMES=\"1-2147483648\" cannot be used"},
        {{"KELVANE_GX_FRAMES=7"}, 64, "KELVANE_GX_FRAMES=\"7\" cannot be used: only with KELVANE_GX_LOG"},
        {{"KELVANE_GX_LOG=@/gx.txt"}, 64, "KELVANE_GX_FRAMES=\"\" cannot be used: the frames to log"},
        {{"KELVANE_GX_LOG=@/missing/gx.txt", "KELVANE_GX_FRAMES=1"},
         64,
         "KELVANE_GX_LOG=\"@/missing/gx.txt\" cannot be used: a file that can be written"},
        {{"KELVANE_GX_LOG=@/gx.txt", "KELVANE_GX_FRAMES=1-2147483647", "KELVANE_FRAMES=5"},
         0,
         "Starting up the application..."},
        {{"KELVANE_FRAMES=010", "KELVANE_MEM1_SIZE= 32M ", "KELVANE_LANGUAGE=French", "KELVANE_TV=pal"},
         0,
         "Starting up the application..."},
        {{"KELVANE_FRAMES=50 ", "KELVANE_SOUND_MODE=2", "KELVANE_ASPECT=16:9", "KELVANE_MEM2_SIZE=67108864"},
         0,
         "Starting up the application..."},
        {{"KELVANE_FRAMES=5", "KELVANE_AUDIO_WAV=sound\\..mix.wav"}, 0, "Starting up the application..."},
    };
    for (const SettingsCase& c : kCases) {
        const std::string folder = testsupport::makeTempDir("settings");
        std::vector<std::string> environment = withFolder(c.environment, folder);
        // The fresh folder is the disc unless a case names another path.
        writeBootArchives(folder);
        bool discGiven = false;
        for (const std::string& e : environment) discGiven |= e.rfind("KELVANE_DISC=", 0) == 0;
        if (!discGiven) environment.push_back("KELVANE_DISC=" + folder);
        const testsupport::ProgramRun run = runProgram(KELVANE_PROGRAM, {}, environment);
        std::string message = c.message;
        if (const size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, folder);
        EXPECT_EQ(run.status, c.status) << c.environment[0] << "\n" << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << c.environment[0] << "\n" << run.output;
        if (c.status != 0) {
            // One line, and nothing of the start-up before it.
            EXPECT_EQ(run.output.find("Starting up"), std::string::npos) << run.output;
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        }
    }
}

// The program takes no arguments: one is refused, pointing to the settings,
// before anything else is looked at. Its disc is the folder "disc/" unless
// KELVANE_DISC says otherwise: where that is missing or no folder, the line
// says so and names the setting, which the user may never have set.
TEST(ProgramSettings, ArgumentsAreRefusedAndTheDefaultDiscIsNamed) {
    constexpr char kNoArguments[] = "the program takes no arguments; its settings are KELVANE_* environment "
                                    "variables or lines of the file "
                                    "KELVANE_SETTINGS names (README.md, \"Settings\")\n";
    const struct {
        const char* setUp; // a shell command in the program's working folder; "@" stands for a disc
        std::vector<std::string> arguments;
        int status;
        std::string message; // the whole output when the status is 64, else a part of it
    } kCases[] = {
        {"true", {"--help"}, 64, std::string("kelvane: argument \"--help\" cannot be used: ") + kNoArguments},
        {"ln -s @ disc",
         {"-h", "x"},
         64,
         std::string("kelvane: argument \"-h\" cannot be used: ") + kNoArguments},
        {"ln -s @ disc", {""}, 64, std::string("kelvane: argument \"\" cannot be used: ") + kNoArguments},
        {"ln -s @ disc", {}, 0, "Starting up the application..."},
        {"true",
         {},
         64,
         "kelvane: the disc folder \"disc/\" does not exist; KELVANE_DISC names the disc's folder (the build "
         "makes "
         "build/disc)\n"},
        {": >disc",
         {},
         64,
         "kelvane: the disc folder \"disc/\" is not a folder; KELVANE_DISC names the disc's folder (the "
         "build makes "
         "build/disc)\n"},
    };
    for (const auto& c : kCases) {
        const std::string disc = testsupport::makeTempDir("default-disc");
        writeBootArchives(disc);
        std::string setUp = c.setUp;
        if (const size_t at = setUp.find('@'); at != std::string::npos)
            setUp.replace(at, 1, "'" + disc + "'");
        std::vector<std::string> arguments = {"-c", setUp + " && exec \"$0\" \"$@\"", KELVANE_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const testsupport::ProgramRun run = runProgram("/bin/sh", arguments, {"KELVANE_FRAMES=5"});
        const std::string what = c.setUp + (c.arguments.empty() ? std::string() : " " + c.arguments[0]);
        EXPECT_EQ(run.status, c.status) << what << "\n" << run.output;
        if (c.status == 64)
            EXPECT_EQ(run.output, c.message) << what;
        else
            EXPECT_NE(run.output.find(c.message), std::string::npos) << what << "\n" << run.output;
    }
}

// A settings file holds NAME=value lines (the prefix optional), blank lines
// and comments; a value from it is checked like one from the environment, and
// a line of any other form stops the program naming the file and the line.
// Where the environment gives a setting too, its value is the one used.
TEST(ProgramSettings, TheSettingsFileIsReadStrictly) {
    const struct {
        const char* text;
        int status;
        const char* message;
        const char* environment = nullptr; // a variable given besides the file
    } kCases[] = {
        {"# a comment\n\n KELVANE_LANGUAGE = german \nFRAMES=3\n", 0, "Starting up the application..."},
        {"LANGUAGE=4\nMEM1_SIZE=3G\n", 64, "KELVANE_MEM1_SIZE=\"3G\" cannot be used"},
        {"LANGUAGE=4\nfrobnicate\n", 64, "line 2 \"frobnicate\" is not NAME=value of a known setting"},
        {"COLOUR=blue\n", 64, "line 1 \"COLOUR=blue\" is not NAME=value of a known setting"},
        {"FRAME=100\n", 64,
         "line 1 \"FRAME=100\" is not NAME=value of a known setting (the nearest is KELVANE_FRAMES)"},
        // Which of two values was meant is anyone's guess, the prefix or not.
        {"FRAMES=3\n\nKELVANE_FRAMES=4\n", 64, "line 3 gives FRAMES again (line 1 gave it first)"},
        {"FRAMES=\n", 64, "KELVANE_FRAMES=\"\" cannot be used"},
        {"LANGUAGE=klingon\nFRAMES=3\n", 64, "KELVANE_LANGUAGE=\"klingon\" cannot be used"},
        {"LANGUAGE=klingon\nFRAMES=3\n", 0, "Starting up the application...", "KELVANE_LANGUAGE=german"},
    };
    for (const auto& c : kCases) {
        const std::string folder = testsupport::makeTempDir("settings");
        const std::string file = folder + "/settings.txt";
        testsupport::writeFile(file, c.text, std::strlen(c.text));
        writeBootArchives(folder);
        std::vector<std::string> environment = {"KELVANE_DISC=" + folder, "KELVANE_SETTINGS=" + file};
        if (c.environment) environment.push_back(c.environment);
        const testsupport::ProgramRun run = runProgram(KELVANE_PROGRAM, {}, environment);
        EXPECT_EQ(run.status, c.status) << c.text << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.text << run.output;
    }
}

// A frame limit presses the power button at that frame, however early: the
// press of a limit of one or two frames comes before the program has set its
// power callback and is kept for it. The run powers off (its own log says
// so), not running on until the disc's missing level ends it.
TEST(ProgramSettings, AnyFrameLimitEndsTheRunWithAPowerOff) {
    for (const char* frames : {"1", "2", "3"}) {
        const std::string folder = testsupport::makeTempDir("frames");
        writeBootArchives(folder);
        const testsupport::ProgramRun run =
            runProgram(KELVANE_PROGRAM, {},
                       {"KELVANE_DISC=" + folder, std::string("KELVANE_FRAMES=") + frames,
                        "KELVANE_LOG=" + folder + "/log.txt"});
        const std::string log = testsupport::readFile(folder + "/log.txt");
        EXPECT_EQ(run.status, 0) << frames << "\n" << run.output;
        EXPECT_NE(log.find("power button pressed"), std::string::npos) << frames << "\n" << log;
        EXPECT_NE(log.find("exit     0 OSShutdownSystem"), std::string::npos) << frames << "\n" << log;
    }
}

// An open cover that never closes: the insert-disc screen keeps presenting
// frames while the start-up's read waits on the drive, so the frame limit
// still ends the run.
TEST(ProgramDisc, AnOpenCoverStillLetsTheFrameLimitEndTheRun) {
    const std::string folder = testsupport::makeTempDir("cover");
    writeBootArchives(folder);
    const char timeline[] = "f100 disc coveropen\n";
    testsupport::writeFile(folder + "/input.txt", timeline, sizeof timeline - 1);
    const testsupport::ProgramRun run =
        runProgram(KELVANE_PROGRAM, {},
                   {"KELVANE_DISC=" + folder, "KELVANE_FRAMES=1000", "KELVANE_INPUT=" + folder + "/input.txt",
                    "KELVANE_LOG=" + folder + "/log.txt"});
    const std::string log = testsupport::readFile(folder + "/log.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(log.find(" frame    1000, "), std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem"), std::string::npos);
}

// The console's parental controls: restricted, the screen goes black and the
// console's menu comes back before the engine starts; not restricted (given or
// by default), the game starts.
TEST(ProgramSettings, ARestrictedConsoleReturnsToItsMenuBeforeAnythingStarts) {
    const struct {
        const char* restriction; // null: not given
        int status;
    } kCases[] = {{"on", 82}, {"1", 82}, {"off", 0}, {nullptr, 0}};
    for (const auto& c : kCases) {
        const std::string folder = testsupport::makeTempDir("parental");
        writeBootArchives(folder);
        std::vector<std::string> environment = {"KELVANE_DISC=" + folder, "KELVANE_FRAMES=20",
                                                "KELVANE_LOG=" + folder + "/log.txt"};
        if (c.restriction)
            environment.push_back(std::string("KELVANE_PARENTAL_RESTRICTION=") + c.restriction);
        const testsupport::ProgramRun run = runProgram(KELVANE_PROGRAM, {}, environment);
        const std::string log = testsupport::readFile(folder + "/log.txt");
        const char* name = c.restriction ? c.restriction : "(default)";
        EXPECT_EQ(run.status, c.status) << name << "\n" << run.output;
        const bool restricted = c.status == 82;
        EXPECT_EQ(log.find("82 OSReturnToMenu") != std::string::npos, restricted) << name << "\n" << log;
        if (restricted) {
            // The screen was black when the console's menu came back.
            const size_t black = log.rfind(" black ");
            ASSERT_NE(black, std::string::npos) << log;
            EXPECT_EQ(log.substr(log.find('\n', black) - 2, 2), "on") << log;
        }
        // Restricted, not one frame of the start-up screens is shown.
        EXPECT_EQ(log.find(" frame ") == std::string::npos, restricted) << name << "\n" << log;
    }
}

// A disc folder holding a link to itself and folders nested past the index's
// depth: the program starts, says which folders it left out, and ends.
TEST(ProgramDisc, FolderLinksAreNotFollowedAndDeepFoldersAreReported) {
    const std::string disc = testsupport::makeTempDir("disc");
    std::filesystem::create_directory_symlink(disc, disc + "/loop");
    std::string deep = disc;
    for (int i = 0; i < 34; ++i) deep += "/d";
    std::filesystem::create_directories(deep);
    writeBootArchives(disc);
    const testsupport::ProgramRun run =
        runProgram(KELVANE_PROGRAM, {}, {"KELVANE_DISC=" + disc, "KELVANE_FRAMES=5"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("disc folder '" + disc + "/loop' left out: it is a link to a folder"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("left out: it is nested deeper than 32 folders"), std::string::npos)
        << run.output;
}

} // namespace
} // namespace app_settings_test
