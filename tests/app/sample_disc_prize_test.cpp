// The prize lures on the sample disc: the catalogue's "Deep Diver Crank", a
// prize the hero may win from a reward fish and does not own, has a paint of
// its own. The lake, whose hero is an angler, loads the paint as it gets ready;
// the race, which awards no prize, does not, and neither does the props level,
// whose hero is a path point and no angler.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace app_sample_disc_prize_test {
namespace {

// Frames enough for the lake, the race and the props level's start.
constexpr const char* kFrames = "6700";
constexpr const char* kPaintRead = "disc     read 'materials/sample_lure_paint.mtb'";

class SampleDiscPrize : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("prize"); }
};

// The log from a level's load to its start.
std::string levelSetUp(const std::string& log, const std::string& level) {
    const size_t load = log.find("report   Loading level " + level + ".lvl");
    const size_t start = log.find("report   Starting level " + level, load);
    if (load == std::string::npos || start == std::string::npos) return "";
    return log.substr(load, start - load);
}

TEST_F(SampleDiscPrize, LevelsThatAwardPrizesLoadThePrizeLuresPaint) {
    const std::string log = run("a", kFrames, "", {"KELVANE_DISC_LOG=1"});
    const struct {
        const char* level;
        bool reads;
    } cases[] = {{"TESTLAKE_QUICK", true}, {"TESTLAKE_RACE", false}, {"SAMPLE_PROPS", false}};
    for (const auto& c : cases) {
        const std::string setUp = levelSetUp(log, c.level);
        ASSERT_FALSE(setUp.empty()) << c.level;
        EXPECT_EQ(setUp.find(kPaintRead) != std::string::npos, c.reads) << c.level;
    }
}

} // namespace
} // namespace app_sample_disc_prize_test
