// The message slots and the screen fade: showing, replacing and counting down
// messages, the setters, both sets, and fades to and from a colour.

#include "entity/game_base.h"
#include "game/game.h"
#include "render/light_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace game_game_messages_test {
namespace {

constexpr unsigned kWhite = 0xFFFFFFFFu;

// Works on the shared gGame, so both message sets are emptied before and after each test. The
// frame time is set through the local CGameBase object, yet gGame's countdown steps by it, as the
// timer test relies on.
class GameMessagesTest : public testing::Test {
protected:
    void SetUp() override {
        gGame->resetMessages();
        gGame->resetMessages2();
        // A quarter second is exact in binary, so countdowns such as 0.75, 0.5, 0.25, 0 can be
        // compared with EXPECT_EQ.
        game.frameTime = 0.25f;
    }
    void TearDown() override {
        gGame->resetMessages();
        gGame->resetMessages2();
    }
    static SOnScreenMessage* show(const char* text, float duration, int slot, int x = -1, int y = -1,
                                  ETextAlignX align = eTextAlignLeft, float size = 0.8f) {
        return gGame->displayMessage(text, duration, slot, x, y, align, true, kWhite, nullptr, size);
    }
    CGameBase game;
};

TEST_F(GameMessagesTest, SlotsTakeTheirPositionsAndAlignments) {
    // Each row asks for position 320, 130 aligned right. The three custom slots keep that request,
    // while the others replace it with their own position and alignment, so a row's x, y and align
    // show which rule applied.
    struct Case {
        int slot;
        int stored; // the record that shows it
        float x, y;
        ETextAlignX align;
    } cases[] = {
        {eMessageSlotCenter, 0, -1, 265, eTextAlignCenter},
        {eMessageSlotTopLeft, 1, 0, 0, eTextAlignLeft},
        {eMessageSlotTopCenter, 2, -1, 0, eTextAlignCenter},
        {eMessageSlotTopRight, 3, 640, 0, eTextAlignRight},
        {eMessageSlotBottomLeft, 4, 0, -1, eTextAlignLeft},
        {eMessageSlotBottomCenter, 5, -1, -1, eTextAlignCenter},
        {eMessageSlotBottomRight, 6, 640, -1, eTextAlignRight},
        {eMessageSlotCustom, 7, 320, 130, eTextAlignRight},
        {eMessageSlotCustom2, 8, 320, 130, eTextAlignRight},
        {eMessageSlotCustom3, 9, 320, 130, eTextAlignRight},
        {eMessageSlotDebug, 0, -1, 265, eTextAlignCenter},
        {12, 0, -1, 265, eTextAlignCenter},
        {-1, 0, -1, 265, eTextAlignCenter}, // unsigned: a negative slot is slot 0
    };
    for (const Case& c : cases) {
        gGame->resetMessages();
        SOnScreenMessage* m = show("Hello", 2, c.slot, 320, 130, eTextAlignRight);
        ASSERT_EQ(m, &gGame->messages[c.stored]) << c.slot;
        EXPECT_EQ(m->x, c.x) << c.slot;
        EXPECT_EQ(m->y, c.y) << c.slot;
        EXPECT_EQ(m->alignment, c.align) << c.slot;
        EXPECT_EQ(m->timeLeft, 2.0f);
        EXPECT_EQ(m->font, gMediumFont);
        EXPECT_EQ(m->size, 0.8f);
    }
}

TEST_F(GameMessagesTest, DurationsTextsAndReplacement) {
    const std::string forty(40, 'x');
    SOnScreenMessage* m = show(forty.c_str(), -1, 0);
    EXPECT_EQ(m->timeLeft, 3.0f); // 40 characters / 20 + 1
    m = show("Second", 5, 0);     // a busy slot is replaced at once
    EXPECT_STREQ(m->text, "Second");
    EXPECT_EQ(m->timeLeft, 5.0f);
    EXPECT_EQ(show("", 5, 0), nullptr); // an empty text empties the slot
    EXPECT_EQ(gGame->messages[0].timeLeft, 0.0f);
    EXPECT_FALSE(gGame->messages[0].isShowing());
    EXPECT_EQ(show(nullptr, 5, 0), nullptr);

    // The record keeps 255 characters plus the terminator, so 300 are cut, not written past the
    // buffer.
    const std::string longText(300, 'y');
    m = show(longText.c_str(), 1, 2);
    EXPECT_EQ(std::string(m->text), std::string(255, 'y'));

    // Near 1e14 neighbouring floats lie more than eight million apart, so taking a frame time off
    // changes nothing and the message stays until it is replaced or reset. The second set also
    // stores size 1 here, although 0.5 was passed.
    m = gGame->displayMessage2("Connect", 1e14f, 0, -1, -1, eTextAlignCenter, true, kWhite, nullptr, 0.5f);
    EXPECT_EQ(m, &gGame->messages2[0]);
    EXPECT_EQ(m->size, 1.0f);
    EXPECT_FALSE(gGame->messages[0].isShowing()); // the main set is apart
}

TEST_F(GameMessagesTest, SettersChangeTheShownMessageOnly) {
    gGame->setMessageSize(0, 2.0f);
    // m points at the record inside gGame->messages, so it stays valid when show and resetMessages
    // below reuse that record.
    SOnScreenMessage* m = show("Hi", 4, 0);
    EXPECT_EQ(m->size, 0.8f); // the setter before the message has no effect
    gGame->setMessageSize(0, 2.0f);
    EXPECT_EQ(m->size, 2.0f);
    // Channels go from 0 to 1 and are cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F. The alpha
    // byte comes out as 0xFF.
    gGame->setMessageColor(0, 1.0f, 0.5f, 0.0f);
    EXPECT_EQ(m->color, 0xFFFF7F00u);
    // 2 counts as 1, while -1 and NAN count as 0. NAN needs its own care because it fails ordinary
    // less-than and greater-than tests, and converting it to an integer is undefined.
    gGame->setMessageColor(0, 2.0f, -1.0f, NAN); // outside 0 to 1: clamped
    EXPECT_EQ(m->color, 0xFFFF0000u);
    gGame->setMessagePosition(0, 10, 20, eTextAlignRight);
    EXPECT_EQ(m->x, 10.0f);
    EXPECT_EQ(m->y, 20.0f);
    EXPECT_EQ(m->alignment, eTextAlignRight);
    gGame->setMessageBoxed(0, false);
    EXPECT_FALSE(m->boxed);
    gGame->setMessageMaxWidth(0, 123.0f);
    show("Again", 4, 0);
    EXPECT_EQ(m->maxWidth, 123.0f); // survives later messages
    EXPECT_EQ(m->size, 0.8f);
    gGame->resetMessages();
    EXPECT_EQ(m->maxWidth, -1.0f);

    // A setter's slot outside 0 to 9 is ignored, never written elsewhere.
    const SOnScreenMessage before = gGame->messages[0];
    // Showing a message in slot 12 or -1 falls back to record 0, but a setter must do nothing
    // there. 10 is the first slot past the end, and the last value is the smallest int, written as
    // a subtraction because 2147483648 does not fit an int.
    for (int slot : {-1, 10, 12, -2147483647 - 1}) {
        gGame->setMessageSize(slot, 9.0f);
        gGame->setMessageMaxWidth(slot, 9.0f);
        gGame->setMessageBoxed(slot, true);
        gGame->setMessagePosition(slot, 9, 9, eTextAlignLeft);
        gGame->setMessageColor(slot, 0, 0, 0);
    }
    EXPECT_EQ(std::memcmp(&before, &gGame->messages[0], sizeof before), 0);
    EXPECT_EQ(gGame->messages2[0].size, 1.0f);
}

TEST_F(GameMessagesTest, TimersCountDownByTheFrameTime) {
    show("A", 0.75f, 0);
    show("B", 0.75f, 1);
    gGame->displayMessage2("C", 0.75f, 0, -1, -1, eTextAlignCenter, true, kWhite, nullptr, 0.5f);
    // One call takes one frame off the main set only: 0.75 - 0.25 = 0.5. The second set has its
    // own call, so its message still has the full 0.75.
    gGame->processMessages();
    EXPECT_EQ(gGame->messages[0].timeLeft, 0.5f);
    EXPECT_EQ(gGame->messages2[0].timeLeft, 0.75f);
    gGame->processMessages();
    gGame->processMessages();
    gGame->processMessages();
    EXPECT_EQ(gGame->messages[0].timeLeft, 0.0f); // never below 0
    EXPECT_FALSE(gGame->messages[1].isShowing());
    gGame->processMessages2();
    EXPECT_EQ(gGame->messages2[0].timeLeft, 0.5f);
}

// Half-second frames make a two-second fade take four steps. TearDown leaves both flags true and
// the fade reset, whatever the test did to them.
class ScreenFadeTest : public GameMessagesTest {
protected:
    void SetUp() override {
        GameMessagesTest::SetUp();
        gGame->resetScreenFade();
        gGame->screenFadeDone = false;
        // While noFadeYet is set, an instant fade does not count as finished, which would break
        // the first check of screenFadeDone.
        gGame->noFadeYet = false;
        game.frameTime = 0.5f;
    }
    void TearDown() override {
        gGame->resetScreenFade();
        gGame->screenFadeDone = true;
        gGame->noFadeYet = true;
    }
};

TEST_F(ScreenFadeTest, FadesToBlackAndBack) {
    fade(255, 0, 0, 0, 0);
    EXPECT_EQ(gGame->screenFadeTarget, 0xFF000000u);
    gGame->processScreenFade();
    EXPECT_EQ(gGame->screenFadeColour, 0xFF000000u); // black at the next frame
    EXPECT_TRUE(gGame->screenFadeDone);

    fade(0, 0, 0, 0, 2);
    EXPECT_FALSE(gGame->screenFadeDone);
    // Each step removes a quarter of 255, or 63.75: 191.25, 127.5 and 63.75 are cut to 0xBF, 0x7F
    // and 0x3F. The fourth step lands on 0.
    const uint32_t alphas[] = {0xBF, 0x7F, 0x3F};
    for (uint32_t alpha : alphas) {
        gGame->processScreenFade();
        EXPECT_EQ(gGame->screenFadeColour >> 24, alpha);
        EXPECT_FALSE(gGame->screenFadeDone);
    }
    gGame->processScreenFade();
    EXPECT_EQ(gGame->screenFadeColour, 0u);
    EXPECT_TRUE(gGame->screenFadeDone);
}

TEST_F(ScreenFadeTest, BadFadesAreIgnored) {
    struct Case {
        float opacity, red, green, blue, duration;
    } cases[] = {
        {300, 0, 0, 0, 1},   {255, 0, 0, 0, -1}, {NAN, 0, 0, 0, 1}, {255, NAN, 0, 0, 1},
        {255, 0, 0, 0, NAN}, {-1, 0, 0, 0, 1},   {0, 0, 256, 0, 1},
    };
    // A fade that starts clears this flag, so it is set beforehand to show that a refused one
    // leaves it alone.
    gGame->screenFadeDone = true;
    for (const Case& c : cases) {
        fade(c.opacity, c.red, c.green, c.blue, c.duration);
        EXPECT_EQ(gGame->screenFadeTarget, 0u);
        EXPECT_EQ(gGame->screenFadeTime, 0.0f);
        EXPECT_TRUE(gGame->screenFadeDone);
    }
}

// A fade that completes at once before any fade step has run in the level
// does not count as a finished fade.
TEST_F(ScreenFadeTest, TheFirstFrameOfALevelDoesNotFinishAFade) {
    gGame->noFadeYet = true;
    fade(0, 0, 0, 0, 0);
    gGame->processScreenFade();
    EXPECT_FALSE(gGame->screenFadeDone);
    fade(0, 0, 0, 0, 1); // a fade that runs clears the flag
    gGame->processScreenFade();
    EXPECT_FALSE(gGame->noFadeYet);
    gGame->processScreenFade();
    EXPECT_TRUE(gGame->screenFadeDone);
}

TEST(ARGBFloatTest, TakesAndPacksChannels) {
    const ARGBFloat c(0x80FF4000u);
    EXPECT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 64.0f / 255.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.toARGB(), 0x80FF4000u);
}

} // namespace

namespace {

class GameLightsTest : public testing::Test {
protected:
    void SetUp() override { gGame->resetLights(); }
    void TearDown() override { gGame->resetLights(); }
    // A slot is free when its light has no time left, so the count needs only timeLeft.
    static int inUse() {
        int n = 0;
        for (const CGame::SLight& l : gGame->lights) n += l.timeLeft > 0;
        return n;
    }
};

TEST_F(GameLightsTest, AScriptLightIsBuiltAndAdded) {
    // The 5.0 is half the light's extent, giving a size of 10, and colour channels run from 0 to
    // 255, packed with a zero top byte.
    addLight(CVector(1, 2, 3), 5.0f, CVector(255, 128, 0), 2.0f, 3.0f, 0, 0);
    ASSERT_EQ(inUse(), 1);
    const CGame::SLight& l = gGame->lights[0];
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.size.x, 10.0f);
    EXPECT_EQ(l.size.z, 10.0f);
    EXPECT_EQ(l.position.y, 2.0f);
    EXPECT_EQ(l.colour, 0x00FF8000u);
    EXPECT_EQ(l.timeLeft, 3.0f);
    EXPECT_EQ(l.flagA, 1);
    EXPECT_EQ(l.flagB, 1);
    for (int i = 0; i < 8; ++i) addLight(CVector(0, 0, 0), 1, CVector(0, 0, 0), 1, 1, 0, 0);
    EXPECT_EQ(inUse(), 8); // a ninth is dropped
    gGame->resetLights();
    EXPECT_EQ(inUse(), 0);
    // 0.6 + 0.6 = 1.2 exceeds the duration of 1.0, so nothing is added; the ramp test's 0.5 + 0.5
    // just fits.
    addLight(CVector(0, 0, 0), 1, CVector(0, 0, 0), 1, 1.0f, 0.6f, 0.6f); // ramps too long
    EXPECT_EQ(inUse(), 0);
}

TEST_F(GameLightsTest, RampsRiseAndFall) {
    addLight(CVector(1, 2, 3), 2.5f, CVector(255, 128, 0), 4.0f, 1.0f, 0.5f, 0.5f);
    CGame::SLight& l = gGame->lights[0];
    // Each step of 0.125 is a quarter of a 0.5 ramp, so the intensity moves by a quarter of 4: up
    // to 4 at time 0.5, then down to 0 at 1.0.
    const float expected[] = {1.0f, 2.0f, 3.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f};
    for (float intensity : expected) {
        gDynamicLightQueue->count = 0;
        EXPECT_FLOAT_EQ(l.process(0.125f), intensity);
        // A living light is queued for the next frame with this frame's intensity.
        ASSERT_EQ(gDynamicLightQueue->count, intensity > 0 ? 1 : 0);
        if (intensity == 0) continue;
        const CDynamicLightInfo& q = gDynamicLightQueue->lights[0];
        EXPECT_FLOAT_EQ(q.intensity, intensity);
        EXPECT_EQ(q.lightType, eLightOmni);
        EXPECT_EQ(q.position.z, 3.0f);
        EXPECT_EQ(q.size.x, 5.0f);
        EXPECT_EQ(q.color, 0x00FF8000u);
        EXPECT_FLOAT_EQ(q.fallOff, 0.5f * CVector(5, 5, 5).length()); // derived from the size
        EXPECT_NE(q.falloffTexture, nullptr);
    }
    gDynamicLightQueue->count = 0;
    EXPECT_EQ(inUse(), 0); // the slot is free again
    addLight(CVector(0, 0, 0), 1, CVector(0, 0, 0), 1, 1.0f, 0, 0);
    gGame->processLights(0.25f);
    EXPECT_EQ(gGame->lights[0].timeLeft, 0.75f);
}

} // namespace
} // namespace game_game_messages_test
