// The engine's trigger volume, particle emitter and wind source on the sample
// disc: the props level places one of each; all three set up, and the trigger
// around the hero's start calls its level-script function as the hero is found
// inside on the level's first frame; the run ends with status 0 and the same
// event log twice.

#include "tests/app/sample_disc_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_sample_disc_actors_test {
namespace {

// Frames enough for the start-up screens, the front end's first second and the
// props level's set-up and first frames, which the automation goes to at once.
constexpr const char* kFrames = "4400";

class SampleDiscActors : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("actors");
        goStraightToThePropsLevel();
    }
};

TEST_F(SampleDiscActors, ThePropsLevelsTriggerEmitterAndWindSetUpAndTheTriggerCallsItsScript) {
    const std::string log = run("a", kFrames);
    const char* trace[] = {
        "main      report   Loading level SAMPLE_PROPS.lvl",
        "main      report   Setting up actors",
        // Type 1 (actors inside), heroes only.
        "main      report   Trigger Trigger1: type 1, ",
        "main      report   Emitter Emitter1: type 2, effect 'fx_water_bubbles_submerge.pyl', sound ''",
        // Heading 90: the wind blows along +x at its maximum until the first gust.
        "main      report   Wind source Wind1: force 2.000, 0.000, -0.000",
        "main      report   Starting level SAMPLE_PROPS",
        // The hero stands inside from the first frame: its enter event.
        "main      report   Trigger Trigger1 calls sendPlatformToEnd",
    };
    size_t at = 0;
    for (const char* line : trace) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    // One event named: the enter event.
    const size_t setUp = log.find("Trigger Trigger1: type 1, ");
    const std::string setUpLine = log.substr(setUp, log.find('\n', setUp) - setUp);
    EXPECT_NE(setUpLine.find(" candidates, 1 events"), std::string::npos) << setUpLine;
    // Entered once a level start: the hero stays inside, and the level's
    // checkpoint reloads the level once.
    const size_t call = log.find("Trigger Trigger1 calls");
    const size_t reload = log.find("(checkpoint Pier)");
    ASSERT_NE(reload, std::string::npos);
    EXPECT_GT(reload, call);
    const size_t second = log.find("Trigger Trigger1 calls", reload);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.find("Trigger Trigger1 calls", call + 1), second);
    EXPECT_EQ(log.find("Trigger Trigger1 calls", second + 1), std::string::npos);
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);
    EXPECT_EQ(testsupport::withoutThePropsLevelsWarning(log).find("Unable to get ready"), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    EXPECT_EQ(run("b", kFrames), log);
}

} // namespace
} // namespace app_sample_disc_actors_test
