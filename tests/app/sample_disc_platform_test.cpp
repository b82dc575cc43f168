// The moving platform on the sample disc: the props level places a camera path
// and a platform riding it; the platform sets up with the level and rides its
// path. The level's checkpoint reloads the level before the ride ends; the
// platform of the reloaded level rides the path to its end within the level's
// ten seconds and reports its arrival once.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace app_sample_disc_platform_test {
namespace {

// Frames enough for the lake's visit and the props level after it.
constexpr const char* kPropsFrames = "14800";

class SampleDiscPlatform : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("platform"); }
};

TEST_F(SampleDiscPlatform, ThePropsLevelsPlatformRidesItsPathToTheEnd) {
    const std::string log = run("a", kPropsFrames);
    const char* trace[] = {"main      report   Loading level SAMPLE_PROPS.lvl",
                           "main      report   Setting up actors",
                           "main      report   Starting level SAMPLE_PROPS",
                           "main      report   Level request: SAMPLE_PROPS (checkpoint Pier)",
                           "main      report   Starting level SAMPLE_PROPS",
                           "main      report   Platform Platform1 arrived at the end",
                           "main      report   Unloading level SAMPLE_PROPS"};
    size_t at = 0;
    ASSERT_TRUE(testsupport::findInOrder(log, trace, at));
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);
    EXPECT_EQ(testsupport::withoutThePropsLevelsWarning(log).find("Unable to get ready"), std::string::npos);
    // One arrival: the platform then rests at the end.
    const size_t first = log.find("Platform Platform1 arrived at the end");
    EXPECT_EQ(log.find("Platform Platform1 arrived at the end", first + 1), std::string::npos);
    // Four seconds of path at the forward rate of 1: the arrival comes no
    // sooner than four seconds into the reloaded level, and well before its end.
    const std::string reloaded = log.substr(log.find("(checkpoint Pier)"));
    const auto secondsAt = [&](const char* line) { return testsupport::secondsAtLine(reloaded, line); };
    const double ride = secondsAt("Platform Platform1 arrived") - secondsAt("Starting level SAMPLE_PROPS");
    EXPECT_GE(ride, 4.0);
    EXPECT_LT(ride, 6.0);
}

} // namespace
} // namespace app_sample_disc_platform_test
