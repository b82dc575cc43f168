// The props level's checkpoint on the sample disc: the level's script defines
// the checkpoint "Pier" as the level starts and loads it some seconds later,
// so the level reloads from its files and, as it starts again, runs the
// checkpoint's command. The command allows fishing and marks the level as resumed, so the
// reloaded level plays on instead of loading the checkpoint again.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace app_sample_disc_checkpoint_test {
namespace {

// Frames enough for the start-up screens, the front end's first second, the
// props level's two starts and the platform's ride after the second.
constexpr const char* kFrames = "2400";

class SampleDiscCheckpoint : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("checkpoint");
        goStraightToThePropsLevel();
    }
};

size_t count(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST_F(SampleDiscCheckpoint, ThePropsLevelRestartsFromItsCheckpointAndRunsItsCommandOnce) {
    const std::string log = run("a", kFrames);
    const char* trace[] = {
        "main      report   Loading level SAMPLE_PROPS.lvl", "main      report   Starting level SAMPLE_PROPS",
        "main      report   Level request: SAMPLE_PROPS (checkpoint Pier)",
        "main      report   Unloading level SAMPLE_PROPS",
        // The checkpoint's level, named from its definition.
        "main      report   Loading level SAMPLE_PROPS.LVL", "main      report   Starting level SAMPLE_PROPS",
        "main      report   ----->I'm I allowed to fish 1?",
        "main      report   Platform Platform1 arrived at the end"};
    size_t at = 0;
    ASSERT_TRUE(testsupport::findInOrder(log, trace, at));
    // Loaded once, its command run once: the resumed level does not load it again.
    EXPECT_EQ(count(log, "(checkpoint Pier)"), 1u);
    EXPECT_EQ(count(log, "Starting level SAMPLE_PROPS"), 2u);
    EXPECT_EQ(count(log, "I'm I allowed to fish"), 1u);
    EXPECT_EQ(log.find("Could not load checkpoint"), std::string::npos);
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);
    EXPECT_EQ(testsupport::withoutThePropsLevelsWarning(log).find("Unable to get ready"), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
}

} // namespace
} // namespace app_sample_disc_checkpoint_test
