// List items, buttons and options: focus moves with their wrap and sound,
// the auto-repeat frame table, the depth animation, the button layouts (the
// logo split included), bounded labels, sliders and on/off options.

#include "game/game.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/ui/widget_rig.h"
#include "ui/CUIElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_ui_list_test {
namespace {

using testsupport::kGlyphWidth;
using testsupport::kLetterAdvance;
using testsupport::SRecordedQuad;

// Fixture for the list widgets. It loads the scroll sound into a rig-owned sound bank, so a test
// can tell that a focus move made a sound by comparing bank.device.starts before and after.
// Controls are faked with hold() and delivered by root.routeControls(&player), and drawing is read
// back with takeQuads().
class UIList : public testsupport::WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        bank.load({{"menu_scroll", 0.1f, false}});
        // The handle is a static of GenericTexturedUI and outlives the test object, so it has to
        // be cached after the bank holds the sound and released again in TearDown, while the bank
        // member still exists.
        GenericTexturedUI::m_menu_scroll_hsnd.cache("menu_scroll", false);
    }
    void TearDown() override {
        // Released before the base class tears its part down, the reverse of the order in SetUp.
        GenericTexturedUI::m_menu_scroll_hsnd.release();
        WidgetRig::TearDown();
    }
    testsupport::SoundBankRig bank;
};

// The siblings under the window are a, a plain window, b and c. The handlers are called directly
// instead of through routeControls, so the auto-repeat count plays no part and one call means one
// move.
TEST_F(UIList, FocusMovesAmongListItemsWithWrapAndSound) {
    CUIContainer root(nullptr);
    auto* w = new CUIWindow(&root);
    auto* a = new CUIListItem(w);
    new CUIWindow(w); // not a list item: skipped
    auto* b = new CUIListItem(w);
    auto* c = new CUIListItem(w);
    b->disable(); // disabled items are not skipped
    struct Case {
        CUIListItem* from;
        bool down;
        CUIListItem* to;
    } cases[] = {{c, true, a}, {a, false, c}, {a, true, b}, {b, false, a}, {b, true, c}};
    for (const Case& k : cases) {
        // Focus is set afresh for each row, so the rows do not depend on one another. The sound
        // count is read after this, which keeps the check to the sound of the move itself.
        root.setfocus(k.from);
        const int starts = bank.device.starts;
        k.down ? k.from->onDown() : k.from->onUp();
        EXPECT_EQ(root.focusedElement, k.to);
        EXPECT_EQ(bank.device.starts, starts + 1) << "the scroll sound";
        bank.process(0.2f);
    }

    // A lone item finds itself after the wrap: the focus stays, the sound plays.
    CUIContainer lone(nullptr);
    auto* only = new CUIListItem(new CUIWindow(&lone));
    lone.setfocus(only);
    const int starts = bank.device.starts;
    only->onDown();
    EXPECT_EQ(lone.focusedElement, only);
    EXPECT_EQ(bank.device.starts, starts + 1);
}

TEST_F(UIList, HeldDirectionRepeatsOnTheFrameTable) {
    // Records the frame of each call instead of moving the focus, so the item stays focused for
    // the whole run and the lists show exactly when the repeat fired.
    struct Counting : CUIListItem {
        using CUIListItem::CUIListItem;
        void onDown() override { downs.push_back(frame); }
        void onUp() override { ups.push_back(frame); }
        std::vector<int> downs, ups;
        int frame = 0;
    };
    // The expected frames follow from a count that is 10 on the first held frame, so count = frame
    // + 9. Up to 50 it acts on multiples of five: frame 1 is count 10, frame 36 is count 45. Above
    // 50 it acts on multiples of three: frame 42 is count 51, frame 45 is count 54. Frame 41 is
    // count 50 and stays silent.
    CUIContainer root(nullptr);
    auto* item = new Counting(&root);
    root.setfocus(item);
    // One frame released, then held.
    root.routeControls(&player);
    // The released frame before this matters: it leaves the counter ready, so that the very first
    // held frame acts. Starting from a counter of 0 gives the slower start checked at the end of
    // this test.
    hold(eControlMenuDown, true);
    for (item->frame = 1; item->frame <= 500; ++item->frame) root.routeControls(&player);
    std::vector<int> head(item->downs.begin(), item->downs.begin() + 11);
    const std::vector<int> want = {1, 6, 11, 16, 21, 26, 31, 36, 42, 45, 48};
    EXPECT_EQ(head, want) << "every fifth frame, not at count 50, then every third";
    // The count runs to 500 and goes back to 50 without a call: frames 489
    // (count 498) and 492 (count 51) act, 490 and 491 do not.
    std::vector<int> tail;
    // Around the turn, frame 490 is count 499 and frame 491 reaches 500 and falls back to 50.
    // Frame 492 is then 51, a multiple of three, so the spacing of three frames carries on
    // unbroken.
    for (int f : item->downs)
        if (f >= 486) tail.push_back(f);
    EXPECT_EQ(tail, (std::vector<int>{486, 489, 492, 495, 498}));
    EXPECT_TRUE(item->ups.empty());

    // Right after start-up the counters are 0: the first press waits ten frames.
    CUIListItem::upRepeatCounter = 0;
    item->ups.clear();
    // No frame is routed between zeroing the counter and holding up, since a released frame would
    // make the counter ready again and the first press would act at once.
    hold(eControlMenuDown, false);
    hold(eControlMenuUp, true);
    for (item->frame = 1; item->frame <= 15; ++item->frame) root.routeControls(&player);
    // Count and frame are equal here. Count 5 does nothing although it is a multiple of five; the
    // calls begin at 10.
    EXPECT_EQ(item->ups, (std::vector<int>{10, 15}));
}

// Depth eases towards -1 with the focus and towards 0 without it, by 9 * (target - depth) * dt.
// From 0 a step of 0.05 gives -0.45, and the next adds 9 * -0.55 * 0.05 = -0.2475 for -0.6975. The
// last step of 0.5 would add about -1.36, so it is stopped at the target.
TEST_F(UIList, DepthFollowsTheFocus) {
    CUIContainer root(nullptr);
    auto* w = new CUIWindow(&root);
    auto* item = new CUIListItem(w);
    auto* other = new CUIListItem(w);
    root.setfocus(item);
    struct Step {
        float dt;
        float focused, unfocused;
    } steps[] = {
        {0.05f, -0.45f, 0.0f},
        {0.05f, -0.45f + 9 * -0.55f * 0.05f, 0.0f},
        {0.5f, -1.0f, 0.0f}, // would pass -1: stops there
    };
    // The unfocused item starts fully raised, so that its way back to 0 is tested as the mirror
    // image: -0.55, then -0.3025, then 0 where the long step would overshoot.
    other->depth = -1.0f;
    const float otherSteps[] = {-0.55f, -0.55f + 9 * 0.55f * 0.05f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        root.Process(steps[i].dt);
        EXPECT_FLOAT_EQ(item->depth, steps[i].focused) << i;
        EXPECT_FLOAT_EQ(other->depth, otherSteps[i]) << i;
    }
    item->disable();
    // Easing for 0.01 from -1 would only reach -0.91, so an exact 0 shows that a disabled item's
    // depth is set at once.
    root.Process(0.01f);
    EXPECT_EQ(item->depth, 0.0f) << "a disabled item lies flat";
}

TEST_F(UIList, FocusedItemDrawsItsHighlightCentred) {
    CUIContainer root(nullptr);
    auto* item = new CUIListItem(&root);
    item->heightFactor = 0.5f;
    item->Render(1, 2, 3, 2.0f);
    EXPECT_TRUE(takeQuads().empty()) << "no focus, no highlight";
    root.setfocus(item);
    item->Render(1, 2, 3, 2.0f);
    const std::vector<SRecordedQuad> q = takeQuads();
    ASSERT_EQ(q.size(), 1u);
    // The quad is 8 by 4 around the point (1, 2), hence the offsets of half its width and half its
    // height.
    EXPECT_EQ(q[0].left(), 1.0f - 4.0f);
    EXPECT_EQ(q[0].bottom(), 2.0f - 2.0f);
    EXPECT_EQ(q[0].width(), 8.0f);
    EXPECT_EQ(q[0].height(), 4.0f);
    EXPECT_EQ(q[0].colour[0], 0x80800810u);
    // The texture size is two dimensions packed into one number, 16 bits apart.
    EXPECT_EQ(q[0].textureSize, 4 | 4 << 16) << "the white texture";
    EXPECT_TRUE(q[0].depthWrite);
}

// OK stays held over two routed frames but gives a single press: unlike up and down, a button does
// not repeat.
TEST_F(UIList, ButtonPressesOnOKAndCutsItsLabel) {
    struct Pressing : CUIListButton {
        using CUIListButton::CUIListButton;
        void onPress() override { ++presses; }
        int presses = 0;
    };
    CUIContainer root(nullptr);
    auto* b = new Pressing(&root);
    root.setfocus(b);
    hold(eControlMenuOK, true);
    root.routeControls(&player);
    root.routeControls(&player);
    EXPECT_EQ(b->presses, 1);

    // The label keeps at most 1023 characters. The lengths are the longest that fits, the first
    // that is cut and one far beyond.
    for (size_t length : {1023u, 1024u, 5000u}) {
        const std::string text(length, 'a');
        b->setText(text.c_str(), false);
        EXPECT_EQ(std::string(b->label).size(), std::min<size_t>(length, 1023));
    }
    b->setText(nullptr, false);
    EXPECT_STREQ(b->label, "");
    // Drawn: the highlight while focused, then the label centred in black.
    b->setText("ab", false);
    b->Render(1.0f, 2.0f, 0.0f, 1.0f);
    std::vector<SRecordedQuad> q = takeQuads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].colour[0], 0x80800810u);
    // Two letters are two advances wide, so centring them on x = 1 starts the first one advance to
    // its left.
    EXPECT_FLOAT_EQ(q[1].left(), 1.0f - testsupport::kLetterAdvance);
    EXPECT_EQ(q[1].colour[0], 0xFF000000u);
    root.setfocus(nullptr);
    b->Render(1.0f, 2.0f, 0.0f, 1.0f);
    EXPECT_EQ(takeQuads().size(), 2u) << "no highlight without the focus";
    // Resized to twice the text in font 1 with spacing 4.
    b->setText("ab\nc", true);
    // The widest line, "ab", sets the width: two letters of 5 + 4 pixels are 18, doubled to 36,
    // and 36 / 64 is 0.5625 units.
    EXPECT_FLOAT_EQ(b->width, 2 * 2 * (4.0f + 5.0f) / 64);
    EXPECT_FLOAT_EQ(b->height, 2.0f);
}

// Offsets and sizes are scaled and then applied from the given corner, with y running down from
// it: left is 10 + 2 * 1 = 12 and bottom is 20 - 2 * (2 + 0.5) = 15. The 0x11 alpha from
// getButtonColor is replaced, by 0x88 when greyed out and 0xFF otherwise.
TEST_F(UIList, TexturedButtonDrawsItsQuadFromTheWindowsCorner) {
    struct Greyed : CUIListTexturedButton {
        using CUIListTexturedButton::CUIListTexturedButton;
        bool isGreyedOut() const override { return greyed; }
        unsigned int getButtonColor() const override { return 0x11223344u; }
        bool greyed = false;
    };
    CUIContainer root(nullptr);
    auto* b = new Greyed(&root);
    b->xOffset = 1.0f, b->yOffset = 2.0f, b->width = 3.0f, b->height = 0.5f;
    b->buttonTexture = GenericTexturedUI::tex_lodge_blank;
    b->setText("ab", false);
    for (bool greyed : {false, true}) {
        b->greyed = greyed;
        b->Render(10.0f, 20.0f, 0.5f, 2.0f);
        const std::vector<SRecordedQuad> q = takeQuads();
        ASSERT_EQ(q.size(), 1u) << "the label is not drawn";
        EXPECT_EQ(q[0].left(), 10.0f + 2.0f);
        EXPECT_EQ(q[0].bottom(), 20.0f - 2.0f * 2.5f);
        EXPECT_EQ(q[0].width(), 6.0f);
        EXPECT_EQ(q[0].height(), 1.0f);
        EXPECT_EQ(q[0].colour[0], greyed ? 0x88223344u : 0xFF223344u) << "alpha over the colour's low bytes";
        EXPECT_EQ(q[0].textureSize, testsupport::menuTextureSize(GenericTexturedUI::tex_lodge_blank));
    }
}

// Constructor positions are in pixels and stored in units of 64, so 38 pixels become 0.59375. The
// quad is 8 wide and centred on 0 whatever x is passed. Focus swaps the texture, while disabling
// keeps the texture and lowers the alpha of both quad and text to 0x88.
TEST_F(UIList, MenuButtonLaysOutQuadAndLabel) {
    CUIContainer root(nullptr);
    auto* b = new GenericTexturedUI::Button(&root, GenericTexturedUI::fxoffset,
                                            GenericTexturedUI::fy_most_top + GenericTexturedUI::fyoffset_unit,
                                            "ab");
    EXPECT_FLOAT_EQ(b->xOffset, 102.0f / 64);
    EXPECT_FLOAT_EQ(b->yOffset, 38.0f / 64);
    struct Case {
        bool focused, enabled;
        unsigned int colour, textColour;
        const textureStruct& texture;
    } cases[] = {
        {false, true, 0xFFFFFFFFu, 0xFF000000u, GenericTexturedUI::tex_lodge_blank},
        {true, true, 0xFFFFFFFFu, 0xFF000000u, GenericTexturedUI::tex_lodge_blank_HL},
        {false, false, 0x88FFFFFFu, 0x88000000u, GenericTexturedUI::tex_lodge_blank},
    };
    for (const Case& c : cases) {
        root.setfocus(c.focused ? b : nullptr);
        c.enabled ? b->enable() : b->disable();
        b->Render(5.0f, 2.0f, 0.5f, 1.0f); // x is not used
        const std::vector<SRecordedQuad> q = takeQuads();
        ASSERT_EQ(q.size(), 3u) << "the button and two glyphs";
        const float yo = 38.0f / 64;
        EXPECT_FLOAT_EQ(q[0].left(), -4.0f);
        EXPECT_FLOAT_EQ(q[0].bottom(), 2.0f - (yo + 1.0f));
        EXPECT_FLOAT_EQ(q[0].width(), 8.0f);
        EXPECT_FLOAT_EQ(q[0].height(), 1.0f);
        EXPECT_EQ(q[0].colour[0], c.colour);
        EXPECT_EQ(q[0].textureSize, testsupport::menuTextureSize(c.texture));
        const float w = 2 * kLetterAdvance;
        // The label is centred on 0 as well, so its second glyph starts exactly there.
        EXPECT_FLOAT_EQ(q[1].left(), -w / 2);
        EXPECT_FLOAT_EQ(q[1].bottom(), 2.0f - (yo + 0.75f) - 0.05f);
        EXPECT_FLOAT_EQ(q[2].left(), -w / 2 + kLetterAdvance);
        EXPECT_EQ(q[1].colour[0], c.textColour);
    }
    b->enable();
    root.setfocus(nullptr);

    // The label is drawn at the label scale, and so is its measure.
    b->labelScale = 2.0f;
    b->Render(0, 0, 0, 0.5f);
    std::vector<SRecordedQuad> q = takeQuads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(q[1].left(), -0.5f * (0.5f * 2 * 2 * kLetterAdvance) / 2);
    EXPECT_FLOAT_EQ(q[1].height(), 0.5f);
}

TEST_F(UIList, LogoReplacesTheFirstOrvantaOfTheLabel) {
    CUIContainer root(nullptr);
    auto* b = new GenericTexturedUI::Button(&root, 0, 0, "ab Orvanta c Orvanta");
    b->Render(0, 0, 0, 1.0f);
    // The 15 glyphs are "ab" (2), "rvanta" (6), "c" (1) and "rvanta" (6); spaces and capitals give
    // no quad.
    EXPECT_EQ(takeQuads().size(), 1u + 15u) << "without the flag every small letter is a glyph";
    b->logo = true;
    b->Render(0, 0, 0, 1.0f);
    const std::vector<SRecordedQuad> q = takeQuads();
    // The button, "ab " (two glyphs), the logo, " c Orvanta" (seven glyphs:
    // the letters font has no capitals).
    ASSERT_EQ(q.size(), 1u + 2u + 1u + 7u);
    const float space = 5.0f / 64;                            // the letters font's space is a letter wide
    // The label is still measured with the whole word in it, so switching the logo on does not
    // shift where the text starts.
    const float w = 20 * kLetterAdvance - 2 * kLetterAdvance; // the capitals are no glyph
    const float p = 2 * kLetterAdvance + space;               // "ab "
    const float logo = 6 * kLetterAdvance;                    // "Orvanta" without its O
    EXPECT_FLOAT_EQ(q[1].left(), -w / 2);
    EXPECT_FLOAT_EQ(q[3].left(), -w / 2 + p);
    EXPECT_FLOAT_EQ(q[3].width(), logo);
    EXPECT_EQ(q[3].textureSize, testsupport::menuTextureSize(GenericTexturedUI::tex_orvantalogo));
    // The logo is a square, as high as the replaced word is wide, hanging down from 0.
    EXPECT_FLOAT_EQ(q[3].height(), logo);
    EXPECT_FLOAT_EQ(q[3].bottom(), -(0.0f + logo));
    EXPECT_FLOAT_EQ(q[4].left(), -w / 2 + p + logo + space) << "' c' after the logo: the c";
    EXPECT_EQ(q[4].bottom(), q[1].bottom()) << "on the label's line";
}

TEST_F(UIList, SliderMovesByTwentiethsAndClamps) {
    CUIContainer root(nullptr);
    auto* s = new CUISlider(&root, 64, 128, 256, 32, 1.5f, "vol");
    EXPECT_EQ(s->xOffset, 1.0f);
    EXPECT_EQ(s->yOffset, 2.0f);
    EXPECT_EQ(s->width, 4.0f);
    EXPECT_EQ(s->height, 0.5f);
    EXPECT_EQ(s->GetValue(), 5.0f);
    bool changed = false;
    s->SetOptionData(&changed);
    root.setfocus(s);
    struct Press {
        float start;
        int control;
        float want;
    } presses[] = {
        {0.2f, eControlMenuLeft, 0.0f},   {0.2f, eControlMenuRight, 0.7f}, {10.0f, eControlMenuRight, 10.0f},
        {9.8f, eControlMenuRight, 10.0f}, {5.0f, eControlMenuLeft, 4.5f},
    };
    for (const Press& p : presses) {
        s->SetData(0, 10, p.start);
        changed = false;
        hold(p.control, true);
        root.routeControls(&player);
        // Let go before the next row, or a left press would still be held when the row for right
        // is routed.
        hold(p.control, false);
        EXPECT_FLOAT_EQ(s->GetValue(), p.want) << p.start;
        EXPECT_TRUE(changed);
    }
    // An option given no flag yet takes its controls all the same.
    auto* loose = new CUISlider(&root, 0, 0, 64, 64, 0, "x");
    root.setfocus(loose);
    hold(eControlMenuLeft, true);
    root.routeControls(&player);
    EXPECT_EQ(loose->GetValue(), 4.5f);
}

TEST_F(UIList, SliderDataAndPercent) {
    CUIContainer root(nullptr);
    auto* s = new CUISlider(&root, 0, 0, 64, 64, 0, nullptr);
    struct Case {
        float min, max, value, oldValue;
        float wantMin, wantMax, wantValue;
    } cases[] = {
        {0, 0, 3, 5, 0, 1, 3},                      // a zero maximum becomes 1; unclamped
        {2, 12, 20, 5, 2, 12, 20},                  // a usable range takes the value as given
        {0, 0.0001f, 7, 5, 0, 0.0001f, 7},          // just wide enough
        {0, 0.00001f, 7, 5, 0, 0.00001f, 0.00001f}, // too narrow: the old value, clamped
        {3, 3, 9, 1, 3, 3, 3},                      // empty: clamped up
    };
    for (const Case& c : cases) {
        // The old value is written straight to the field, past any clamping, because the rows with
        // too narrow a range keep it instead of the value passed in.
        s->value = c.oldValue;
        s->SetData(c.min, c.max, c.value);
        EXPECT_EQ(s->minimum, c.wantMin);
        EXPECT_EQ(s->maximum, c.wantMax);
        EXPECT_FLOAT_EQ(s->GetValue(), c.wantValue) << c.min << ".." << c.max;
    }
    s->SetData(2, 12, 7);
    EXPECT_FLOAT_EQ(s->GetPercentValue(), 0.9f) << "(min + value) / range";
    s->SetData(3, 3, 3);
    EXPECT_EQ(s->GetPercentValue(), 0.0f) << "an empty range";
    s->SetData(0, 10, 0);
    // Update takes a share of the range, here 0.25 of 10, whereas SetValue below takes the value
    // itself and clamps it.
    s->Update(0.25f);
    EXPECT_EQ(s->GetValue(), 2.5f);
    s->SetValue(-1);
    EXPECT_EQ(s->GetValue(), 0.0f);
    s->SetValue(11);
    EXPECT_EQ(s->GetValue(), 10.0f);
}

TEST_F(UIList, SliderDrawsBarKnobAndLabel) {
    CUIContainer root(nullptr);
    auto* s = new CUISlider(&root, 64, 128, 256, 32, 1.5f, "v");
    s->SetData(0, 10, 2.5f);
    s->Render(0.25f, 3.0f, 1.0f, 2.0f);
    const std::vector<SRecordedQuad> q = takeQuads();
    ASSERT_EQ(q.size(), 3u);
    // With these arguments yb is -2 and left is 2 * (1 - 8 + 1.5) = -11, where 1.5 is the
    // constructor's argument. The x of 0.25 moves the label, to 0.25 + 2 * 1 = 2.25, but not the
    // bar.
    const float yb = 3.0f - 2.0f * (2.0f + 0.5f);
    const float left = 2.0f * (1.0f - 8.0f + 1.5f);
    EXPECT_FLOAT_EQ(q[0].left(), 0.1f + left);
    EXPECT_FLOAT_EQ(q[0].bottom(), yb);
    EXPECT_FLOAT_EQ(q[0].width(), 1.1f * 0.96f * 4.0f * 2.0f);
    EXPECT_FLOAT_EQ(q[0].height(), 1.0f);
    EXPECT_EQ(q[0].textureSize, testsupport::menuTextureSize(GenericTexturedUI::texSliderBar));
    EXPECT_EQ(q[1].textureSize, testsupport::menuTextureSize(GenericTexturedUI::texSlider));
    // A value of 2.5 on 0 to 10 is a quarter, which puts the knob 1 unit along from left.
    EXPECT_FLOAT_EQ(q[1].left(), left + 4.0f * 0.25f);
    EXPECT_FLOAT_EQ(q[1].bottom(), yb - 0.75f);
    EXPECT_FLOAT_EQ(q[1].width(), 1.5f);
    EXPECT_FLOAT_EQ(q[2].left(), 0.25f + 2.0f);
    EXPECT_FLOAT_EQ(q[2].bottom(), yb - 0.05f);
    EXPECT_EQ(q[2].colour[0], 0xFFDCB000u) << "unfocused";
}

// Left is handled before right, so with both held the option goes to 0 and then to 1, and ends on.
TEST_F(UIList, OnOffOptionTakesLeftThenRight) {
    CUIContainer root(nullptr);
    char label[] = "music";
    auto* o = new CUIOnOffOption(&root, 0, 64, label);
    EXPECT_EQ(o->value, 1);
    bool changed = false;
    o->SetOptionData(&changed);
    root.setfocus(o);
    struct Case {
        bool left, right;
        int want;
        bool changes;
    } cases[] = {
        {true, false, 0, true}, {false, true, 1, true}, {true, true, 1, true}, {false, false, 1, false}};
    for (const Case& c : cases) {
        // Starting from the opposite of the wanted value makes a press visible. The row without a
        // press has to start from the wanted value instead, as nothing will change it.
        o->SetData(!c.want);
        if (!c.left && !c.right) o->SetData(true);
        // Cleared after SetData, so that what is seen in the flag comes from the controls alone.
        changed = false;
        hold(eControlMenuLeft, c.left);
        hold(eControlMenuRight, c.right);
        root.routeControls(&player);
        hold(eControlMenuLeft, false);
        hold(eControlMenuRight, false);
        EXPECT_EQ(o->value, c.want) << c.left << c.right;
        EXPECT_EQ(changed, c.changes);
    }
    // The highlight sits behind the chosen state; then label, "On", "Off".
    o->Render(1.0f, 3.0f, 0.0f, 1.0f);
    std::vector<SRecordedQuad> q = takeQuads();
    // The missing capitals fix the indices used below: 0 is the highlight, 1 to 5 are "music", 6
    // is the "n" of "On", and 7 and 8 are the "ff" of "Off".
    ASSERT_EQ(q.size(), 1u + 5u + 1u + 2u) << "highlight, \"music\", \"n\" and \"ff\" (no capitals)";
    EXPECT_FLOAT_EQ(q[0].left(), 1.0f + 9 - 0.46875f);
    EXPECT_FLOAT_EQ(q[0].bottom(), 3.0f - 1.0f - 0.15f);
    EXPECT_FLOAT_EQ(q[0].width(), 1.875f);
    EXPECT_EQ(q[0].textureSize, testsupport::menuTextureSize(GenericTexturedUI::tex_lodge_blank_HL));
    EXPECT_FLOAT_EQ(q[1].left(), 1.0f);
    EXPECT_EQ(q[1].colour[0], 0xFFFFFFFFu) << "focused";
    EXPECT_FLOAT_EQ(q[6].left(), 1.0f + 9) << "\"On\" (its O has no width)";
    EXPECT_FLOAT_EQ(q[7].left(), 1.0f + 7) << "\"Off\"";
    EXPECT_EQ(q[6].bottom(), 2.0f - 0.05f);
    EXPECT_EQ(q[7].colour[0], 0xFFF6EB73u);
    o->SetData(false);
    o->Render(1.0f, 3.0f, 0.0f, 1.0f);
    q = takeQuads();
    // With the option off the highlight moves to "Off", which stands left of "On", at 7 against 9
    // from x.
    EXPECT_FLOAT_EQ(q[0].left(), 1.0f + 7 - 0.375f);
}

} // namespace
} // namespace ui_ui_list_test
