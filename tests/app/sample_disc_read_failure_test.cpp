// A read of the sample disc made to fail by the input timeline stops the
// program, and its stop names the whole file whose read failed as such, not as
// a damaged file: the logo movie as it plays, the loading screen's texture and
// the prize lure's paint as the lake gets ready.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/timeline_writers.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace app_sample_disc_read_failure_test
