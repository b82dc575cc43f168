// Automation: command lines parsed, every command and its argument errors with
// their log texts, a level run unattended from "autorun.txt", the log and
// report files, and the switch files.

#include "entity/game_base.h"

#include "core/dosio.h"
#include "core/pod.h"
#include "core/strlist.h"
#include "core/vartable.h"
#include "entity/veska_globals.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_dirs.h"
#include "tests/support/veska_assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace entity_autorun_test {
namespace {

using A = VeskaAssembler;
using Op = EVeskaOpcode;

struct Parsed {
    bool ok;
    std::string command;
    std::vector<std::string> tags, values;
};

Parsed parse(const std::string& line) {
    char command[CGameBase::kAutorunNameSize];
    CStrList tags, values;
    Parsed p;
    p.ok = CGameBase::parseBatchCommandLine(line.c_str(), command, tags, values);
    p.command = command;
    for (int i = 0; i < tags.count; ++i) p.tags.push_back(tags.get(i));
    for (int i = 0; i < values.count; ++i) p.values.push_back(values.get(i));
    return p;
}

TEST(AutorunParser, ReadsNamesTagsAndValues) {
    const std::string name63(63, 'n'), tag63(63, 't'), value1023(1023, 'v');
    struct Case {
        std::string line;
        Parsed expected;
    } cases[] = {
        {"loadLevel(levelname = \"MAINMENU_OUTDOOR.lvl\")",
         {true, "loadLevel", {"levelname"}, {"MAINMENU_OUTDOOR.lvl"}}},
        {"exitGame", {true, "exitGame", {}, {}}},
        {"  unloadLevel ( )  ", {true, "unloadLevel", {}, {}}},
        {"setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=3)",
         {true,
          "setGlobalVariable",
          {"category", "label", "value"},
          {"PostProcessFx", "gen2_dofStart", "3"}}},
        {"call(signature=\"void f(@A a, @B b)\")", {true, "call", {"signature"}, {"void f(@A a, @B b)"}}},
        {"f(bare, , empty=)", {true, "f", {"bare", "empty"}, {"", ""}}},
        {"f(x=\"unterminated)", {false, "", {}, {}}},
        {"f(x=1", {false, "", {}, {}}},
        {"f(x=1) trailing", {false, "", {}, {}}},
        {"(x=1)", {false, "", {}, {}}},
        {name63, {true, name63, {}, {}}},
        {name63 + "n", {false, "", {}, {}}},
        {"f(" + tag63 + "=1)", {true, "f", {tag63}, {"1"}}},
        {"f(" + tag63 + "t=1)", {false, "", {}, {}}},
        {"f(x=" + value1023 + ")", {true, "f", {"x"}, {value1023}}},
        {"f(x=" + value1023 + "v)", {false, "", {}, {}}},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.line);
        EXPECT_EQ(p.ok, c.expected.ok) << c.line;
        EXPECT_EQ(p.command, c.expected.command) << c.line;
        EXPECT_EQ(p.tags, c.expected.tags) << c.line;
        EXPECT_EQ(p.values, c.expected.values) << c.line;
    }
}

std::string readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::string s(std::istreambuf_iterator<char>(in), {});
    std::string out; // the log is written as text: CR LF line ends
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

class AutorunTest : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        VeskaGlobals::initClass();
        out = testsupport::makeTempDir("out");
        host::setSetting("OUT", out.c_str());
        gGVars->insertInt("PostProcessFx", "gen2_dofStart", &dofStart, 0, 100, 1);
        gGVars->insertFloat("PostProcessFx", "gen2_dofScale", &dofScale, 0.0f, 10.0f, 0.5f);
        gGVars->insertBool("PostProcessFx", "gen2_dofOn", &dofOn);
        gForceSkipFirstMIP = false;
    }
    void TearDown() override {
        gGVars->remove("PostProcessFx", "gen2_dofStart");
        gGVars->remove("PostProcessFx", "gen2_dofScale");
        gGVars->remove("PostProcessFx", "gen2_dofOn");
        host::setSetting("OUT", nullptr);
        gForceSkipFirstMIP = false;
        VeskaTestVM::TearDown();
    }
    void commands(const std::string& text) {
        disc.write("autorun.txt", text);
        disc.mount();
    }
    std::string log() const { return readHost(out + "/automation/autorun.log"); }
    // Whether the log holds the entry (its line end included) at the start of
    // a line, followed at once by the entry that closes the log.
    static bool endsAWholeLineThenCloses(const std::string& text, const std::string& entry) {
        const size_t at = text.find(entry);
        if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return false;
        const std::string closed = "Autorun log closed ";
        return text.compare(at + entry.size(), closed.size(), closed) == 0;
    }
    // Runs one command line through the parser and the command table.
    int run(const char* line) {
        char command[CGameBase::kAutorunNameSize];
        CStrList tags, values;
        CGameBase::parseBatchCommandLine(line, command, tags, values);
        return base.executeAutorunCommand(command, tags, values);
    }
    // A program exporting "void onTest(@CActor a)", which idles once and ends.
    void loadTestScript() {
        A a{"level"};
        a.function("void onTest(@CActor a)");
        a.op(Op::CALL, A::native("void idle()"), A::none(), A::imm16(-1));
        a.op(Op::RET);
        loadVeskaProgramOrFail(a);
    }
    testsupport::TestDisc disc;
    std::string out;
    CGameBase base;
    int dofStart = 0;
    float dofScale = 0.0f;
    bool dofOn = false;
};

TEST_F(AutorunTest, ALevelRunsUnattended) {
    commands("// automation test\n"
             "skipFirstMIP(value=1)\n"
             "\n"
             "setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=3)\n"
             "wait(time=2.5)   // passed over: no level plays yet\n"
             "loadLevel(levelname = \"MAINMENU_OUTDOOR.lvl\")\n"
             "wait(time=0.1)\n"
             "call(signature=void onTest(@CActor a))\n"
             "dumpMemoryReport()\n"
             "exitGame\n");
    loadTestScript();
    EXPECT_EQ(base.processAutorunFile(), 0); // not in automation yet
    ASSERT_TRUE(base.beginAutorunIfPresent());
    EXPECT_TRUE(base.isInAutorunMode());

    EXPECT_EQ(base.processAutorunFile(), 2);
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl");
    EXPECT_TRUE(gForceSkipFirstMIP);
    EXPECT_EQ(dofStart, 3);
    EXPECT_EQ(base.autorunLine, 6);

    std::snprintf(base.levelName, sizeof base.levelName, "MAINMENU_OUTDOOR");
    base.gameLoopRunning = true;
    base.frameTime = 0.04f;
    int frames = 0;
    while (base.processAutorunFile() == 1 && base.autorunState == 1) ++frames;
    EXPECT_EQ(frames, 3); // the frame that read the wait, then 0.06 and 0.02 s left
    EXPECT_EQ(base.autorunState, 4);
    EXPECT_EQ(base.processAutorunFile(), 4);
    FastString error;
    for (int tick = 0; tick < 3; ++tick) {
        VeskaVirtualMachine::beginTick(base.frameTime);
        VeskaVirtualMachine::processTick(error);
    }
    EXPECT_EQ(base.processAutorunFile(), 8);
    EXPECT_FALSE(base.isInAutorunMode());
    EXPECT_EQ(base.processAutorunFile(), 8);

    const std::string text = log();
    EXPECT_EQ(text.find("Autorun log opened "), 0u) << text;
    for (const char* line :
         {"autorun.txt(2) : Processing command 'skipFirstMIP'\n",
          "autorun.txt(6) : Processing command 'loadLevel'\n\tLoading level->MAINMENU_OUTDOOR.lvl\n",
          "autorun.txt(8) : Processing command 'call'\n",
          "autorun.txt(10) : Processing command 'exitGame'\nAutorun log closed "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const std::string report = readHost(out + "/automation/mem_MAINMENU_OUTDOOR.txt");
    EXPECT_NE(report.find("Actual available memory (24MB budget)"), std::string::npos) << report;
    EXPECT_NE(report.find("-- Memory 2 Stats"), std::string::npos);
    EXPECT_EQ(readHost(out + "/automation/auto_recovery.log"), "");
}

TEST_F(AutorunTest, AnUnknownCommandEndsAutomation) {
    commands("frobnicate(x=1)\nexitGame\n");
    ASSERT_TRUE(base.beginAutorunIfPresent());
    EXPECT_EQ(base.processAutorunFile(), -1);
    EXPECT_FALSE(base.isInAutorunMode());
    const std::string text = log();
    const size_t at = text.find("autorun.txt(1) : Processing command 'frobnicate'\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("Autorun log closed ", at), at + 49) << text; // nothing between
    EXPECT_EQ(text.find("exitGame"), std::string::npos);
}

TEST_F(AutorunTest, AnOverlongLineEndsAutomationAsAnEmptyCommand) {
    commands("loadLevel(levelname=" + std::string(2000, 'x') + ")\nexitGame\n");
    ASSERT_TRUE(base.beginAutorunIfPresent());
    EXPECT_EQ(base.processAutorunFile(), -1);
    EXPECT_NE(log().find("Processing command ''"), std::string::npos);
}

// A command file of no bytes holds no commands: automation ends at once and
// says nothing. One with a zero byte in a line is not text (a zeroed file
// would read as blank lines): the line ends automation, said where a user
// looks and in the automation log, the lines before it run.
TEST_F(AutorunTest, ALineWithAZeroByteEndsAutomationAndAnEmptyFileEndsIt) {
    const struct {
        const char* what;
        std::string file;
        int result;
        int dofStart;     // the first line sets it to 4
        const char* said; // on the error output and in the automation log; empty: nothing
    } kCases[] = {
        {"no bytes", "", 0, 0, ""},
        {"zeroed", std::string(200, '\0'), -1, 0,
         "autorun.txt(1) : Failed to read next command: the line holds a zero byte, so the file is not "
         "text.\n"},
        {"a zero byte in the second line",
         std::string("setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=4)\nexit") + '\0' +
             "Game\n",
         -1, 4,
         "autorun.txt(2) : Failed to read next command: the line holds a zero byte, so the file is not "
         "text.\n"},
        {"a zero byte after the last line end",
         std::string("setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=4)\n") + '\0', -1,
         4,
         "autorun.txt(2) : Failed to read next command: the line holds a zero byte, so the file is not "
         "text.\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        dofStart = 0;
        commands(c.file);
        ASSERT_TRUE(base.beginAutorunIfPresent());
        testing::internal::CaptureStderr();
        EXPECT_EQ(base.processAutorunFile(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_FALSE(base.isInAutorunMode());
        EXPECT_EQ(dofStart, c.dofStart);
        if (c.said[0]) {
            EXPECT_NE(log().find(c.said), std::string::npos) << log();
        }
    }
}

// A command file whose read fails on the disc is named as such, where a user
// looks and in the automation log, and automation ends with nothing more run:
// the bytes that did not come are no end of the file and no command, whether
// the read fails at the first step or at a later one, which reads the file
// again from its start. The same file read whole runs to its end; a file cut
// short is blamed on its own bytes; a missing one starts no automation and
// says nothing.
TEST_F(AutorunTest, AFailedReadOfTheCommandFileIsNamed) {
    const std::string setTo4 = "setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=4)\n";
    const std::string loadFirst = "loadLevel(levelname=A.lvl)\n" + setTo4 + "exitGame\n";
    const struct {
        const char* what;
        std::string file;
        bool loadsFirst;  // a first step, read whole, asks for a level
        bool readFails;   // from the next step on
        int result;       // of that step
        int dofStart;     // the line after the first sets it to 4
        const char* said; // on the error output (a failed read in the automation log too); empty: nothing
    } kCases[] = {
        {"its read fails", setTo4 + "exitGame\n", false, true, -1, 0,
         "autorun.txt(1) : Failed to read next command: the disc read failed\n"},
        {"read whole", setTo4 + "exitGame\n", false, false, 8, 4, ""},
        {"its read fails after a level's load", loadFirst, true, true, -1, 0,
         "autorun.txt(1) : Failed to read from file: the disc read failed\n"},
        {"read whole after a level's load", loadFirst, true, false, 8, 4, ""},
        {"cut in its last command", setTo4 + "exitGa", false, false, -1, 4,
         "autorun.txt(2) : Unknown command 'exitGa'\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        dofStart = 0;
        commands(c.file);
        ASSERT_TRUE(base.beginAutorunIfPresent());
        if (c.loadsFirst) {
            EXPECT_EQ(base.processAutorunFile(), 2);
            EXPECT_STREQ(gLevelToLoad, "A.lvl");
        }
        if (c.readFails) host::failDiscReads("autorun.txt", -1);
        const size_t logged = log().size();
        testing::internal::CaptureStderr();
        EXPECT_EQ(base.processAutorunFile(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        host::failDiscReads("autorun.txt", 0);
        EXPECT_FALSE(base.isInAutorunMode());
        EXPECT_EQ(dofStart, c.dofStart);
        const std::string text = log().substr(logged);
        // The failure's entry is a line of its own, and the log's closing
        // entry starts the next one.
        if (c.readFails) {
            EXPECT_TRUE(endsAWholeLineThenCloses(text, c.said)) << text;
        }
        EXPECT_EQ(text.find(kDiscReadFailed) != std::string::npos, c.readFails) << text;
    }

    std::filesystem::remove(disc.root() + "/autorun.txt");
    disc.mount();
    const std::string before = log();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(base.beginAutorunIfPresent());
    EXPECT_EQ(base.processAutorunFile(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log(), before);
}

TEST_F(AutorunTest, AMissingCommandFileIsLogged) {
    disc.mount();
    EXPECT_FALSE(base.beginAutorunIfPresent());
    base.autorunLine = 0;
    EXPECT_EQ(base.processAutorunFile(), -1);
    EXPECT_TRUE(endsAWholeLineThenCloses(log(), "autorun.txt(-1) : Failed to open file\n")) << log();
}

TEST_F(AutorunTest, AStepAskedForInTheMiddleOfALevelChangeEndsAutomation) {
    // The game steps the automation again only once the level it asked for
    // has loaded or unloaded, and a command that failed has ended it: a step
    // taken after a failed command (-1), a level asked for (2) or one unloaded
    // (3) is out of order.
    for (const int state : {-1, 2, 3}) {
        SCOPED_TRACE(state);
        commands("exitGame\n");
        ASSERT_TRUE(base.beginAutorunIfPresent());
        base.autorunState = state;
        const size_t logged = log().size();
        testing::internal::CaptureStderr();
        EXPECT_EQ(base.processAutorunFile(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "autorun.txt : Unexpected order of operations. Internal error.\n");
        EXPECT_FALSE(base.isInAutorunMode());
        EXPECT_TRUE(endsAWholeLineThenCloses(log().substr(logged),
                                             "Unexpected order of operations. Internal error.\n"))
            << log();
    }
}

TEST_F(AutorunTest, CommandsCheckTheirArguments) {
    struct Case {
        const char* line;
        int result;
        const char* logged; // "" for nothing
    } cases[] = {
        {"loadLevel()", -1, "Expecting 1 parameter for command 'loadLevel'.\n"},
        {"loadLevel(level=a)", -1, "Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\n"},
        {"unloadLevel(x)", -1, "Expecting no parameter for command 'unloadLevel'.\n"},
        {"unloadLevel", 3, "\tLevel Unloaded\n\n"},
        {"wait(a=1,b=2)", -1, "Expecting 1 parameter for command 'wait'.\n"},
        {"wait(tim=1)", -1, "Invalid tag. Syntax is 'wait(time=<seconds>'.\n"},
        {"wait(time=soon)", -1, "Invalid value parameter. Syntax is 'wait(time=<seconds>'.\n"},
        {"skipFirstMIP()", -1, "Expecting 1 parameter for command 'skipFirstMIP'.\n"},
        {"skipFirstMIP(val=1)", -1, "Invalid tag. Syntax is 'skipFirstMIP(value=<0|1>)'.\n"},
        {"skipFirstMIP(value=x)", -1, "Invalid value parameter. Syntax is 'skipFirstMIP(value=<0|1>)'.\n"},
        {"call()", -1,
         "Expecting 1 parameter for command 'call'.\nSyntax is call(prototype=<function-prototype>).\n"},
        {"call(prototype=void f(@A a))", -1,
         "Invalid token 'prototype' in command 'call'.\nSyntax is call(prototype=<function-prototype>).\n"},
        {"call(signature=int f(@A a))", -1,
         "Function prototype needs to match 'void *(@* *)'.\nSyntax is "
         "call(prototype=<function-prototype>).\n"},
        {"call(signature=void missing(@A a))", -1,
         "Failed to function 'void missing(@A a)' in script.\nSyntax is "
         "call(prototype=<function-prototype>).\n"},
        {"dumpProfile(a,b)", 0,
         "Expecting no more than 1 parameter for command 'dumpProfile'.\nSyntax is "
         "dumpProfile([filename=<filename>]).\n"},
        {"dumpProfile(file=x)", 0,
         "Invalid token 'file' in command 'dumpProfile'.\nSyntax is dumpProfile([filename=<filename>]).\n"},
        {"dumpProfile", 0, ""},
        {"setGlobalVariable(category=PostProcessFx)", 0,
         "Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n"},
        {"setGlobalVariable(label=a, category=b, value=c)", 0,
         "Parse error. Possibly a spelling mistake.\nSyntax is setGlobalVariable(category=<category>, "
         "label=<label>, value=<value>).\n"},
        {"setGlobalVariable(category=PostProcessFx, label=gen2_nothing, value=1)", 0,
         "Failed to find global variable by name 'gen2_nothing'.\n"},
        {"setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=many)", 0,
         "Failed to parse value parameter value='many'. Required to be a int.\n"},
        {"setGlobalVariable(category=PostProcessFx, label=gen2_dofScale, value=big)", 0,
         "Failed to parse value parameter value='big'. Required to be a float.\n"},
        {"setGlobalVariable(category=PostProcessFx, label=gen2_dofOn, value=true)", 0,
         "Failed to parse value parameter value='true'. Required to be either 'yes' or 'no'.\n"},
        {"exitGame(now)", 8, "Expecting no parameters for command 'exitGame'.\nSyntax is exitGame().\n"},
        {"dumpMemoryReport(a,b)", 0,
         "Expecting no more than 1 parameter for command 'dumpMemoryReport'.\nSyntax is "
         "dumpMemoryReport([filename=<filename>]).\n"},
        {"dumpMemoryUsageSummary(name=x)", 0,
         "Invalid token 'name' in command 'dumpMemoryUsageSummary'.\nSyntax is "
         "dumpMemoryUsageSummary([filename=<filename>]).\n"},
        {"dumpMemoryUsageDetail()", 0,
         "dumpMemoryUsageDetail command is only supported when __MEMDBG__ is defined. Command ignored.\n"},
        {"DUMPMEMORYUSAGESUMMARY", 0,
         "dumpMemoryUsageSummary command is only supported when __MEMDBG__ is defined. Command ignored.\n"},
        {"nothing", -1, ""},
    };
    for (const Case& c : cases) {
        const size_t before = log() == "<missing>" ? 0 : log().size();
        EXPECT_EQ(run(c.line), c.result) << c.line;
        const std::string now = log() == "<missing>" ? "" : log();
        EXPECT_EQ(now.substr(before), c.logged) << c.line;
    }
}

// Automation runs unattended: a command that fails is said on stderr (and in
// the event log) as well as in the automation log, with its line and its
// first fault; a command that runs says nothing there.
TEST_F(AutorunTest, AFailingCommandIsSaidWhereAUserLooks) {
    const struct {
        const char* file;
        const char* said;
    } kCases[] = {
        {"wait(time=0)\nloadLevel(level=a)\n",
         "autorun.txt(2) : Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\n"},
        {"call()\n", "autorun.txt(1) : Expecting 1 parameter for command 'call'.\n"},
        // A fault that lets the automation go on is said all the same.
        {"setGlobalVariable(category=PostProcessFx)\nexitGame\n",
         "autorun.txt(1) : Syntax is setGlobalVariable(category=<category>, label=<label>, "
         "value=<value>).\n"},
        {"frobnicate(x=1)\n", "autorun.txt(1) : Unknown command 'frobnicate'\n"},
        {"loadLevel(levelname=a\n", "autorun.txt(1) : Cannot parse the command 'loadLevel(levelname=a'\n"},
        {"dumpMemoryUsageDetail()\nloadLevel(levelname=a.lvl)\n", ""},
    };
    for (const auto& c : kCases) {
        commands(c.file);
        ASSERT_TRUE(base.beginAutorunIfPresent());
        testing::internal::CaptureStderr();
        base.processAutorunFile();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.file;
        base.exitAutorunMode();
    }
}

TEST_F(AutorunTest, TweakVariablesOfEveryTypeAreSet) {
    EXPECT_EQ(run("setGlobalVariable(category=PostProcessFx, label=gen2_dofStart, value=42)"), 0);
    EXPECT_EQ(run("setGlobalVariable(category=PostProcessFx, label=gen2_dofScale, value=2.5)"), 0);
    EXPECT_EQ(run("setGlobalVariable(category=PostProcessFx, label=gen2_dofOn, value=yes)"), 0);
    EXPECT_EQ(dofStart, 42);
    EXPECT_EQ(dofScale, 2.5f);
    EXPECT_TRUE(dofOn);
    EXPECT_EQ(run("skipFirstMIP(value=1)"), 0);
    EXPECT_TRUE(gForceSkipFirstMIP);
}

TEST_F(AutorunTest, ReportsStayInsideTheOutputFolder) {
    EXPECT_EQ(run("dumpMemoryReport(filename=mine.txt)"), 0);
    EXPECT_NE(readHost(out + "/automation/mine.txt"), "<missing>");
    EXPECT_EQ(run("dumpMemoryReport(filename=\"..\\..\\escape.txt\")"), 0);
    EXPECT_EQ(readHost(out + "/../escape.txt"), "<missing>");
}

TEST_F(AutorunTest, SwitchFilesChooseTheLookup) {
    disc.write("staging.yes", "");
    disc.write("skipmip.yes", "");
    disc.mount();
    EXPECT_TRUE(checkUseStagingArea());
    EXPECT_TRUE(enableStagingArea(true));
    EXPECT_FALSE(gUsePods);
    EXPECT_TRUE(gUseStagingArea);
    EXPECT_FALSE(enableStagingArea(false));
    EXPECT_TRUE(gUsePods);
    removeGetFileInfoHook(getFileInfoPod);
    gUsePods = true;
    gUseStagingArea = false;
}

} // namespace
} // namespace entity_autorun_test
