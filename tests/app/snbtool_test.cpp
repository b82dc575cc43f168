// The bank tool as a program: a text description becomes a sound bank that
// the engine reads and tone samples that the sample cache reads; every line it
// cannot use gets one line naming the file and the line.

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "sound/st_sample.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/host_files.h"

#include <gtest/gtest.h>

#include <string>

namespace app_snbtool_test {
namespace {

using testsupport::runProgram;

// Runs the bank tool as a separate process on short text descriptions and judges it by exit
// status, output text and the files it leaves. The fixture gets its folder in SetUp, and build()
// writes the description there before starting the tool, so both tests rely on that order. One
// test follows a good description through to the bank and tone bytes; the other feeds single
// faults and matches the reported message.
class SnbToolTest : public testing::Test {
protected:
    void SetUp() override { folder = testsupport::makeTempDir("snbtool"); }
    // Overwrites the same Bank.txt on every call, so a test can build repeatedly; the out folder
    // is not cleared between calls. The stem "Bank" matters because the tool names its bank file
    // after it.
    testsupport::ProgramRun build(const std::string& text) {
        const std::string path = folder + "/Bank.txt";
        testsupport::writeFile(path, text.data(), text.size());
        return runProgram(KELVANE_SNBTOOL, {path, folder + "/out"});
    }
    std::string folder;
};

TEST_F(SnbToolTest, WritesTheBankAndItsTones) {
    const testsupport::ProgramRun r = build("channel 0 Effects 1\n"
                                            "cue Splash spatial=1 max=3 fade_out=0.5 # a comment\n"
                                            "sound loop=1\n"
                                            "variant splash_tone\n"
                                            "variant splash_alt stream\n"
                                            "tone splash_tone 0.25 880 6000 loop\n");
    // Fatal, because the files read below exist only after a successful run.
    ASSERT_EQ(r.status, 0) << r.output;
    std::string bank, smp;
    ASSERT_TRUE(testsupport::readHostFile(folder + "/out/sound/Bank.snb", bank));
    ASSERT_TRUE(testsupport::readHostFile(folder + "/out/sound/splash_tone.smp", smp));
    // The bank: version 10, an empty dependency list, one channel "Effects".
    ASSERT_GE(bank.size(), 8u);
    // The explicit length keeps the zero bytes, which a plain C string would lose at the first
    // one: 10 is stored as 0a 00 00 00, low byte first.
    EXPECT_EQ(bank.substr(0, 4), std::string("\x0a\0\0\0", 4));
    EXPECT_NE(bank.find(std::string("Effects\0", 8)), std::string::npos);
    // 15 bytes: ten letters, the terminating zero and a four-byte 1, which comes from the "stream"
    // word on the second variant.
    EXPECT_NE(bank.find(std::string("splash_alt\0\x01\0\0\0", 15)), std::string::npos) << "streamed";
    // The tone: 8,000 samples that the sample cache's reader accepts.
    CInStreamMemory in(smp.data(), static_cast<int>(smp.size()));
    CSample sample;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(sample.readSmpHeader(in, error, warnings)) << error.c_str();
    // 0.25 seconds at 32,000 samples a second gives 8,000.
    EXPECT_EQ(sample.length, 8000);
    EXPECT_EQ(sample.format.sampleRate, 32000);
}

TEST_F(SnbToolTest, EveryUnusableLineIsNamed) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"cue a max=0\n", "line 1: cue option max=0: from 1 to 256 instances"},
        {"cue a max=256\nsound\nvariant x\n", nullptr},
        {"cue a channel=8\n", "line 1: cue option channel=8: a channel from 0 to 7"},
        {"cue a\nsound\nvariant x demand\nvariant y later\n",
         "line 4: variant cache control later: static, stream or demand"},
        {"variant x\n", "line 1: variant before any sound"},
        {"cue a\nsound\nsound\nsound\nsound\n", "line 5: a cue plays at most 3 sounds"},
        {"tone t 0 440 100\n", "line 1: tone: <sample> <seconds 0.001-60>"},
        {"cue a\n", "cue a: no sound with a variant"},
        {"gong\n", "line 1: unknown statement gong"},
    };
    for (const auto& c : cases) {
        const testsupport::ProgramRun r = build(c.text);
        if (!c.message) {
            EXPECT_EQ(r.status, 0) << c.text << r.output;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.text;
        // Searches for the program name, full path and message as one run of text, so other output
        // may surround it.
        EXPECT_NE(r.output.find("kelvane_snbtool: " + folder + "/Bank.txt: " + c.message), std::string::npos)
            << r.output;
    }
    // A wrong argument count gives status 2, apart from the 1 given for a bad description.
    EXPECT_EQ(runProgram(KELVANE_SNBTOOL, {"only-one"}).status, 2);
}

} // namespace
} // namespace app_snbtool_test
