// The loading screen's texts: bounded copies, null keeping the previous text,
// the progress that draws nothing and raises nothing, and done's time.

#include "platform/gcrun.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ui_level_indicator_test {
namespace {

// A null passed to any of the three setters leaves the earlier text in place. The limits come from
// the buffers: one place always goes to the terminator, so a text one character too long loses its
// last character.
TEST(LevelIndicator, CopiesItsTextsBoundedAndKeepsThemForNull) {
    CLevelIndicator indicator;
    indicator.setLevelTitle("Lake Fork");
    indicator.setLevelTitle(nullptr);
    EXPECT_STREQ(indicator.levelTitle, "Lake Fork");
    indicator.setBackgroundTexture("ui\\loadingscreen.tga");
    indicator.setBackgroundTexture(nullptr);
    EXPECT_STREQ(indicator.backgroundTexture, "ui\\loadingscreen.tga");
    indicator.setLevelDescription("A lake.");
    indicator.setLevelDescription(nullptr);
    EXPECT_STREQ(indicator.levelDescription, "A lake.");

    struct SRow {
        size_t length, kept;
    };
    // The description holds 1,023 characters, the title 255.
    for (const SRow r : {SRow{1023, 1023}, SRow{1024, 1023}, SRow{5000, 1023}}) {
        // The string is a temporary that is gone by the next line, so the check also shows that
        // the indicator keeps a copy and not the pointer.
        indicator.setLevelDescription(std::string(r.length, 'd').c_str());
        EXPECT_EQ(std::strlen(indicator.levelDescription), r.kept) << r.length;
    }
    for (const SRow r : {SRow{255, 255}, SRow{256, 255}}) {
        indicator.setLevelTitle(std::string(r.length, 't').c_str());
        EXPECT_EQ(std::strlen(indicator.levelTitle), r.kept) << r.length;
    }
}

TEST(LevelIndicator, ProgressRaisesNothingAndDoneGivesTheTime) {
    CLevelIndicator indicator;
    indicator.update("Setting up actors", 0);
    EXPECT_EQ(indicator.active, 0) << "nothing in this game makes it active";
    EXPECT_STREQ(indicator.lastUpdate, "Setting up actors");
    // Unlike the setters, update() takes null as an empty text and drops the previous one.
    indicator.update(nullptr, 0);
    EXPECT_STREQ(indicator.lastUpdate, "");

    // Raised by hand, so that done() has something to clear.
    indicator.active = 1;
    const int32_t before = getTime();
    const int32_t at = indicator.done();
    // The two clock readings bracket done()'s. With 100, 103 and 105 the check is 3 <= 5; a time
    // of 99 would give -1, which as an unsigned number is huge and fails.
    const int32_t after = getTime();
    EXPECT_EQ(indicator.active, 0);
    // The clock wraps: compare differences.
    EXPECT_LE(static_cast<uint32_t>(at - before), static_cast<uint32_t>(after - before));
    indicator.cleanUp();
    EXPECT_EQ(indicator.backgroundTextureHandle.slotIndex, 0);
}

} // namespace
} // namespace ui_level_indicator_test
