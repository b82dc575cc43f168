// The engine's trigger volume, particle emitter and wind source on the sample
// disc: the props level places one of each; all three set up, and the trigger
// around the hero's start calls its level-script function as the hero is found
// inside on the level's first frames; the run ends with status 0.

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::runProgram;

// Frames enough for the lake's visit and the start of the props level.
constexpr const char* kFrames = "13300";

TEST(SampleDiscActors, ThePropsLevelsTriggerEmitterAndWindSetUpAndTheTriggerCallsItsScript) {
    const std::string folder = testsupport::makeTempDir("actors");
    const testsupport::ProgramRun built =
        runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
    ASSERT_EQ(built.status, 0) << built.output;
    const std::string logPath = folder + "/actors.log";
    const std::vector<std::string> settings = {"KELVANE_DISC=" + folder + "/disc",
                                               std::string("KELVANE_FRAMES=") + kFrames,
                                               "KELVANE_OUT=" + folder + "/out", "KELVANE_LOG=" + logPath};
    const testsupport::ProgramRun r = runProgram(KELVANE_PROGRAM, {}, settings);
    EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    const std::string log = testsupport::readFile(logPath);
    const char* trace[] = {
        "main      report   Loading level SAMPLE_PROPS.lvl",
        "main      report   Setting up actors",
        // Heroes only: one event named, the level's nine actors its candidates.
        "main      report   Trigger Trigger1: type 1, 9 candidates, 1 events",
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
    // Entered once: the hero stays inside.
    EXPECT_EQ(log.find("Trigger Trigger1 calls", at + 1), std::string::npos);
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);
    EXPECT_EQ(log.find("Unable to get ready"), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
}

} // namespace
