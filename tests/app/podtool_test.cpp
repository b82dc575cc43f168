// The archive tool as a program: what it builds, and an error naming the
// option or file at fault for every use it cannot carry out.

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

namespace app_podtool_test {
namespace {

using testsupport::runProgram;

// Each test starts with a folder holding one small text file, world/lake.txt, as the input to
// pack.
class PodtoolTest : public testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::makeTempDir("podtool");
        // 300 equal letters compress well, which lets a test tell a compressed archive from a
        // plain one.
        const std::string text(300, 'k');
        testsupport::writeFile(folder + "/in/world/lake.txt", text.data(), text.size());
    }
    std::string folder;
};

// A type by name builds the same archive as by number.
TEST_F(PodtoolTest, CompressionTypesAreTakenByNameOrNumber) {
    const std::string byName = folder + "/name.pod", byNumber = folder + "/number.pod";
    const testsupport::ProgramRun a =
        runProgram(KELVANE_PODTOOL, {"pod", folder + "/in", byName, "--compress", "LZW"});
    const testsupport::ProgramRun b =
        runProgram(KELVANE_PODTOOL, {"pod", folder + "/in", byNumber, "--compress", "1"});
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    // Compares whole files, so the bytes of an archive must not depend on its own file name, which
    // differs between the two runs.
    EXPECT_EQ(testsupport::readFile(byName), testsupport::readFile(byNumber));
    // The comparison above would also pass if --compress were ignored both times. An archive made
    // without the option must therefore differ.
    const testsupport::ProgramRun plain =
        runProgram(KELVANE_PODTOOL, {"pod", folder + "/in", folder + "/plain.pod"});
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(testsupport::readFile(byName), testsupport::readFile(folder + "/plain.pod"));
}

// Status 2 stands for a command line that is refused, such as an unknown option, a bad value or a
// missing argument. Status 1 stands for a well-formed command that fails on its files: no such
// folder, an output that cannot be written, or a file outside a tag folder.
TEST_F(PodtoolTest, EveryErrorNamesItsOptionOrFile) {
    const std::string in = folder + "/in", out = folder + "/out.pod";
    const struct {
        std::vector<std::string> args;
        int status;
        // Part of the expected output, not all of it. It holds the option with the value as typed,
        // or the path, so a general failure message would not pass.
        std::string message;
    } kCases[] = {
        {{"pod", in, out, "--compress", "zip"},
         2,
         "--compress \"zip\": expected a type from 0 to 10 or its name"},
        {{"pod", in, out, "--compress", "11"}, 2, "--compress \"11\""},
        {{"pod", in, out, "--version", "6"}, 2, "--version \"6\": expected 3, 4 or 5"},
        {{"pod", in, out, "--version", "3", "--compress", "lzw"}, 2, "--compress \"lzw\": version 3 stores"},
        {{"pod", in, out, "--priority", "12ab"}, 2, "--priority \"12ab\": expected a decimal 32-bit number"},
        {{"pod", in, out, "--next", "b.pod"}, 2, "--next \"b.pod\": only version 5 names a next archive"},
        {{"pod", in, out, "--level", "9"}, 2, "--level: unknown option"},
        {{"pod", in, out, "--version"}, 2, "--version: needs a value"},
        {{"pod", in}, 2, "pod: needs a folder and an output file"},
        {{"package", in, out, "--compress", "1"}, 2, "--compress: packages take no options"},
        {{"pod", folder + "/none", out}, 1, "/none is not a folder"},
        {{"pod", in, folder + "/missing/out.pod"}, 1, "cannot write " + folder + "/missing/out.pod"},
        {{"package", in, out}, 1, "world\\lake.txt is not inside a four-character tag folder"},
    };
    // Both checks are expectations, so one failing case does not hide the rest. The message is
    // printed with each to tell which case it was.
    for (const auto& c : kCases) {
        const testsupport::ProgramRun run = runProgram(KELVANE_PODTOOL, c.args);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << "\n" << run.output;
    }
}

} // namespace
} // namespace app_podtool_test
