// The programs' tests on the sample disc.

#include "tests/app/sample_disc_fixture.h"

#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

namespace testsupport {

void SampleDiscTest::buildDisc(const char* tag) {
    folder = makeTempDir(tag);
    const ProgramRun built = runProgram(KELVANE_SAMPLEDISC, {KELVANE_SAMPLE_SOURCES, folder + "/disc"});
    ASSERT_EQ(built.status, 0) << built.output;
}

std::string SampleDiscTest::run(const std::string& name, const std::string& frames, const std::string& input,
                                const std::vector<std::string>& more) {
    const std::string log = folder + "/" + name + ".log";
    std::vector<std::string> settings = {"KELVANE_DISC=" + folder + "/disc", "KELVANE_FRAMES=" + frames,
                                         "KELVANE_OUT=" + folder + "/out-" + name, "KELVANE_LOG=" + log};
    if (!input.empty()) settings.push_back("KELVANE_INPUT=" + input);
    settings.insert(settings.end(), more.begin(), more.end());
    const ProgramRun r = runProgram(KELVANE_PROGRAM, {}, settings);
    status = r.status;
    output = r.output;
    EXPECT_EQ(status, 0) << outputTail();
    return readFile(log);
}

void SampleDiscTest::goStraightToThePropsLevel() {
    static constexpr char kAutorun[] =
        "wait(time=1)\nloadLevel(levelname=SAMPLE_PROPS.lvl)\nwait(time=100)\n";
    writeFile(folder + "/disc/autorun.txt", kAutorun, sizeof kAutorun - 1);
}

std::vector<std::string> SampleDiscTest::discAndGxLog(const std::string& name,
                                                      const std::string& frames) const {
    return {"KELVANE_DISC_LOG=1", "KELVANE_GX_LOG=" + folder + "/" + name + ".gx",
            "KELVANE_GX_FRAMES=" + frames};
}

std::string withoutThePropsLevelsWarning(std::string log) {
    for (const char* level : {"SAMPLE_PROPS.lvl", "SAMPLE_PROPS.LVL"}) {
        const std::string report =
            std::string("Unable to get ready for level '") + level + "'\n\n" + kPropsLevelWarning + "\n";
        for (size_t at = log.find(report); at != std::string::npos; at = log.find(report, at))
            log.erase(at, report.size());
    }
    return log;
}

std::string SampleDiscTest::outputTail() const {
    constexpr size_t kTail = 4000;
    return output.substr(output.size() > kTail ? output.size() - kTail : 0);
}

} // namespace testsupport
