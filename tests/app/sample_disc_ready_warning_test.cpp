// The props level's get-ready warning on the sample disc: its second spinner
// asks for its model's collision part, and the drum it spins has none, so the
// spinner collides by its box and the level loop reports the warning as the
// level gets ready, at its first load and at its checkpoint's reload. While the
// automation runs, the report is all: no box waits for a key, and the level
// starts and plays on.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace app_sample_disc_ready_warning_test {
namespace {

// Frames enough for the start-up screens, the front end's first second, the
// props level's two loads and its first seconds after the second.
constexpr const char* kFrames = "2200";

class SampleDiscReadyWarning : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("ready-warning");
        goStraightToThePropsLevel();
    }
};

TEST_F(SampleDiscReadyWarning, ThePropsLevelReportsItsSpinnersMissingCollisionPartAndPlaysOn) {
    const std::string log = run("a", kFrames);
    const std::string warning = std::string("main      report   ") + testsupport::kPropsLevelWarning;
    const std::string first = "main      report   Unable to get ready for level 'SAMPLE_PROPS.lvl'";
    const std::string again = "main      report   Unable to get ready for level 'SAMPLE_PROPS.LVL'";
    const char* trace[] = {"main      report   Loading level SAMPLE_PROPS.lvl",
                           "main      report   Warning",
                           first.c_str(),
                           warning.c_str(),
                           "main      report   Starting level SAMPLE_PROPS",
                           "main      report   Trigger Trigger1 calls sendPlatformToEnd",
                           "main      report   Loading level SAMPLE_PROPS.LVL",
                           "main      report   Warning",
                           again.c_str(),
                           warning.c_str(),
                           "main      report   Starting level SAMPLE_PROPS",
                           "main      report   Trigger Trigger1 calls sendPlatformToEnd"};
    size_t at = 0;
    ASSERT_TRUE(testsupport::findInOrder(log, trace, at));
    // The warning alone: every get-ready report of the run holds it and nothing else.
    EXPECT_EQ(testsupport::withoutThePropsLevelsWarning(log).find("Unable to get ready"), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
}

} // namespace
} // namespace app_sample_disc_ready_warning_test
