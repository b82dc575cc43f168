// The credits roll: reading the lines, their places and fades, and the end of
// the roll.

#include "frontend/CreditsDisplay.h"

#include "fuzz/harnesses/credits_fuzz.h"

#include "core/qestream_memory.h"
#include "game/game.h"
#include "tools/formats/frontend_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace frontend_credits_test {
namespace {

// Checks the credits roll from text to finish: how a file is split into lines, how a line fades
// near the edges, and when the roll counts as over. Text goes through a memory stream into
// readLines, so no file on disc is needed. The display then takes its rectangle from SetDimenions,
// and each Update moves the lines up by an amount that depends on the game's frame time. A last
// test replays the fuzz seeds through their harness.
CreditsDisplay read(const std::string& text) {
    CreditsDisplay d;
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    d.readLines(in);
    return d;
}

TEST(Credits, EveryTextLineIsACreditLineCutTo63Characters) {
    // The two lengths stand on either side of the limit: 63 characters fit whole, and 64 lose the
    // last one. The count of five shows that the lost character does not become a line of its own.
    const std::string long64(64, 'x');
    const std::string long63(63, 'y');
    const CreditsDisplay d =
        read(testsupport::buildCreditsFile({"Director", "", long63, long64, "last"}, "\r\n"));
    ASSERT_EQ(d.lines.count, 5);
    EXPECT_STREQ(d.lines[0].text, "Director") << "the carriage return is skipped";
    EXPECT_STREQ(d.lines[1].text, "");
    EXPECT_EQ(std::string(d.lines[2].text), long63);
    EXPECT_EQ(std::string(d.lines[3].text), long64.substr(0, 63));
    EXPECT_STREQ(d.lines[4].text, "last") << "the rest of the cut line is dropped";

    // Empty input gives no line at all, while a last line without a line end still counts.
    EXPECT_EQ(read("").lines.count, 0);
    EXPECT_EQ(read("no end").lines.count, 1);
}

// The rectangle from y 100 to 356; a line is 19.2 pixels high.
TEST(Credits, LinesFadeWithinALineOfEitherEdge) {
    CreditsDisplay d;
    d.SetDimenions(0, 100, 640, 256);
    ASSERT_FLOAT_EQ(CreditsDisplay::lineHeight(), 19.2f);
    const struct {
        float y, fade;
    } rows[] = {
        {100.0f, 0.0f}, {100.5f, 0.5f / 19.2f}, {119.2f, 1.0f},         {228.0f, 1.0f},
        {336.8f, 1.0f}, {346.4f, 0.5f},         {355.9f, 0.1f / 19.2f}, {356.0f, 0.0f},
    };
    // The fade is the distance to the nearer edge divided by the line height, at most 1. At y
    // 346.4 the bottom edge is 9.6 away, and 9.6 / 19.2 = 0.5.
    for (const auto& r : rows) EXPECT_NEAR(d.lineFade(r.y), r.fade, 1e-4f) << r.y;
}

TEST(Credits, TheRollEndsWhenItsLastLinePassesTheTop) {
    CreditsDisplay d = read("one\ntwo\n");
    d.SetDimenions(0, 100, 640, 256);
    // The first line is already above the top at 100 and the last is just below it, so only the
    // last line can decide the end.
    d.lines[0].y = 80.0f;
    d.lines[1].y = 100.5f;
    const float savedFrame = gGame->frameTime;
    gGame->frameTime = 1.0f / 60.0f; // half a pixel a frame
    d.Update();
    EXPECT_FLOAT_EQ(d.lines[1].y, 100.0f);
    EXPECT_FALSE(d.finished) << "at the top, not above it";
    // The second frame takes the last line from 100 to 99.5. The end needs a position strictly
    // above the edge.
    d.Update();
    EXPECT_TRUE(d.finished);

    // Without lines the roll never ends by itself, as with a missing file.
    CreditsDisplay empty;
    empty.SetDimenions(0, 100, 640, 256);
    for (int i = 0; i < 3; ++i) empty.Update();
    EXPECT_FALSE(empty.finished);
    // The frame time is shared by the whole game, so it is put back for later tests.
    gGame->frameTime = savedFrame;

    d.Reset();
    EXPECT_FALSE(d.finished);
    EXPECT_FALSE(d.initialised);
}

TEST(CreditsFuzzCorpus, ReplaysEverySeed) {
    // Setting the variable also writes the seeds to that folder for a fuzzer to start from. The
    // replay below runs either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeCreditsSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::creditsSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runCreditsFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                     seeds[i].size()),
                  0)
            << "seed " << i;
}

} // namespace
} // namespace frontend_credits_test
