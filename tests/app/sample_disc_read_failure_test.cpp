// A read of the sample disc made to fail by the input timeline is named as a
// failed read of the whole file, not as a damaged file. It stops the program
// for the logo movie as it plays, the loading screen's texture and the prize
// lure's paint as the lake gets ready; the run goes on without the logo movie
// when its opening read fails, and without its automation when the reads of
// "autorun.txt" fail.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/timeline_writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_sample_disc_read_failure_test {
namespace {

constexpr int kFatal = 70;

using SampleDiscReadFailure = testsupport::SampleDiscTest;

TEST_F(SampleDiscReadFailure, TheStopNamesTheFileWhoseReadFailed) {
    buildDisc("read-failure");
    const struct {
        const char* what;
        int frame;        // when the timeline's rule takes effect
        const char* path; // the disc file whose reads fail, "*" for the next read of any
        int count;
        const char* frames; // the run's length
        const char* stop;   // the fatal report's message line
    } cases[] = {
        // The logo movie plays from retrace 1210: the rule meets a frame's read.
        {"the movie", 1212, "*", 1, "1400",
         "Msg: Movie 'video/brasque.thp': Fail to decode video data: the disc read failed (frame 3 of 60)"},
        {"the loading screen", 1, "art/ui/loadingscreen.tex", -1, "2200",
         "Msg: 'ui\\loadingscreen.tga': Error loading file 'art\\ui\\loadingscreen.tex': the disc read "
         "failed"},
        {"the prize lure's paint", 1, "materials/sample_lure_paint.mtb", -1, "2600",
         "Msg: Material file 'materials\\sample_lure_paint.mtb': the disc read failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::InputTimeline timeline;
        timeline.at(c.frame).discFail(c.path, c.count);
        const std::string input = folder + "/read-failure.txt";
        testsupport::writeFile(input, timeline.text().data(), timeline.text().size());
        const testsupport::ProgramRun r = testsupport::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", KELVANE_PROGRAM},
            {"KELVANE_DISC=" + folder + "/disc", std::string("KELVANE_FRAMES=") + c.frames,
             "KELVANE_INPUT=" + input, "KELVANE_OUT=" + folder + "/out", "KELVANE_NAND=" + folder + "/nand",
             "KELVANE_LOG=" + folder + "/read-failure.log"});
        EXPECT_EQ(r.status, kFatal);
        EXPECT_NE(r.output.find(std::string(c.stop) + "\n"), std::string::npos) << r.output;
        const std::string log = testsupport::readFile(folder + "/read-failure.log");
        EXPECT_NE(log.find(std::string("fatal    ") + c.stop + "\n"), std::string::npos) << c.stop;
        EXPECT_EQ(log.find("Corrupt"), std::string::npos) << "a whole file is not called corrupt";
    }
}

// The runs the program outlives end with status 0; the file whose read failed
// is named as such where a user looks: the event log, and stderr for an
// error. A movie cut in half, whose reads succeed, is still no movie, and
// there the automation asks for the lake at frame 2034.
TEST_F(SampleDiscReadFailure, AFailedReadTheRunOutlivesIsNamed) {
    buildDisc("read-failure-outlived");
    const std::string disc = folder + "/disc";
    const std::string movie = testsupport::readFile(disc + "/video/brasque.thp");
    const struct {
        const char* what;
        const char* path; // the disc file whose reads fail, none when null
        bool cutTheMovie;
        const char* frames;
        std::vector<const char*> logged; // the event log's lines, in order
        const char* stderrLine;          // "" for none
        const char* notLogged;
    } cases[] = {
        // The logo movie opens at retrace 1210: the rule meets its header's read.
        {"the logo movie's header",
         "video/brasque.thp",
         false,
         "1400",
         {"thp      'video/brasque.thp': the disc read failed\n",
          "report   Movie video/brasque.thp could not be opened: the disc read failed\n"},
         "",
         "is not a movie"},
        // The automation's first step reads the file as the front end's game loop starts.
        {"the automation",
         "autorun.txt",
         false,
         "2100",
         {"error    autorun.txt(1) : Failed to read next command: the disc read failed\n"},
         "autorun.txt(1) : Failed to read next command: the disc read failed\n",
         "Level request: TESTLAKE_QUICK.lvl (autorun)"},
        {"a logo movie cut in half",
         nullptr,
         true,
         "2100",
         {"thp      'video/brasque.thp' is not a movie\n",
          "report   Movie video/brasque.thp could not be opened\n",
          "report   Level request: TESTLAKE_QUICK.lvl (autorun)\n"},
         "",
         "the disc read failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.cutTheMovie ? movie.substr(0, movie.size() / 2) : movie;
        testsupport::writeFile(disc + "/video/brasque.thp", bytes.data(), bytes.size());
        testsupport::InputTimeline timeline;
        if (c.path) timeline.at(1).discFail(c.path, 50);
        const std::string input = folder + "/read-failure-outlived.txt";
        testsupport::writeFile(input, timeline.text().data(), timeline.text().size());
        const testsupport::ProgramRun r = testsupport::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", KELVANE_PROGRAM},
            {"KELVANE_DISC=" + disc, std::string("KELVANE_FRAMES=") + c.frames, "KELVANE_INPUT=" + input,
             "KELVANE_OUT=" + folder + "/out", "KELVANE_NAND=" + folder + "/nand",
             "KELVANE_LOG=" + folder + "/read-failure-outlived.log"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, c.stderrLine);
        const std::string log = testsupport::readFile(folder + "/read-failure-outlived.log");
        size_t at = 0;
        EXPECT_TRUE(testsupport::findInOrder(log, c.logged, at));
        EXPECT_EQ(log.find(c.notLogged), std::string::npos) << c.notLogged;
    }
}

} // namespace
} // namespace app_sample_disc_read_failure_test
