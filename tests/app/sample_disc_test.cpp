// The game on its sample disc, as a program: the start-up screens, the
// front-end level, the lake level and back as "autorun.txt" asks, and the
// power-off at the frame limit; the same run gives the same event log.

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using testsupport::runProgram;

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Frames enough for the start-up screens, both levels and the return.
constexpr const char* kFrames = "4800";

class SampleDisc : public testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::makeTempDir("sample");
        const testsupport::ProgramRun built =
            runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
        ASSERT_EQ(built.status, 0) << built.output;
    }
    // One logged run; returns the event log.
    std::string run(const std::string& tag, const char* frames) {
        const std::string log = folder + "/" + tag + ".log";
        const testsupport::ProgramRun r =
            runProgram(KELVANE_PROGRAM, {},
                       {"KELVANE_DISC=" + folder + "/disc", std::string("KELVANE_FRAMES=") + frames,
                        "KELVANE_OUT=" + folder + "/out-" + tag, "KELVANE_LOG=" + log});
        EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
        output = r.output;
        return testsupport::readFile(log);
    }
    std::string folder, output;
};

TEST_F(SampleDisc, TheGameGoesToTheLakeAndBackAndPowersOff) {
    const std::string log = run("a", kFrames);
    // The start-up, then the front end, the lake and the front end again, each
    // through the loading indicator, and the power-off at the frame limit.
    const size_t start = log.find("Starting up the application...");
    ASSERT_NE(start, std::string::npos) << log.substr(0, 2000);
    size_t at = start;
    for (int level = 0; level < 3; ++level) {
        at = log.find("Starting loading indicator.", at);
        ASSERT_NE(at, std::string::npos) << level;
        at = log.find("Setting up actors", at);
        ASSERT_NE(at, std::string::npos) << level;
        at = log.find("All done with loading indicator", at);
        ASSERT_NE(at, std::string::npos) << level;
    }
    EXPECT_EQ(log.find("Starting loading indicator.", at), std::string::npos);
    EXPECT_NE(log.find("power    power button pressed", at), std::string::npos);
    EXPECT_NE(log.find("exit     0 OSShutdownSystem", at), std::string::npos);
    // The start-up screens (20 s of wrist-strap pages, the movie, 40 s of
    // legal screens) come before the first level.
    const size_t firstLevel = log.find("Starting loading indicator.");
    EXPECT_NE(log.find("     61.", start), std::string::npos);
    EXPECT_LT(log.find("     61."), firstLevel);
    const std::string autorun = testsupport::readFile(folder + "/out-a/automation/autorun.log");
    EXPECT_NE(autorun.find("Loading level->TESTLAKE_QUICK.lvl"), std::string::npos) << autorun;
    EXPECT_NE(autorun.find("Loading level->MAINMENU_OUTDOOR.lvl"), std::string::npos) << autorun;
    EXPECT_NE(autorun.find("Autorun log closed"), std::string::npos) << autorun;
    // The same run again gives the same log, byte for byte.
    EXPECT_EQ(run("b", kFrames), log);
}

// A golden run of the front end alone: the start-up screens and the first
// frames of "MAINMENU_OUTDOOR.lvl", the event log hashed.
TEST_F(SampleDisc, GoldenFrontEndRun) {
    std::string log = run("golden", "3800");
    EXPECT_NE(log.find("Setting up actors"), std::string::npos);
    // The disc's folder is this run's own.
    const std::string disc = folder + "/disc";
    for (size_t at; (at = log.find(disc)) != std::string::npos;) log.replace(at, disc.size(), "<disc>");
    // A frame's command hash covers addresses of the program's own static
    // data, which move from one build to the next: the golden hash leaves the
    // frame hashes out (the runs above compare them within one build).
    const std::string frameHash = ", hash ";
    for (size_t at = 0; (at = log.find(frameHash, at)) != std::string::npos;)
        log.erase(at, frameHash.size() + 8);
    EXPECT_EQ(fnv1a(log), 13889343435876455816ull) << "log of " << log.size() << " bytes";
}

} // namespace
