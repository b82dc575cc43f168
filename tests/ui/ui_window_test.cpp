// Windows: the fade on exact frame times and Cancel only when fully open,
// vertical stacking, the depth sort (with more children than the sort list),
// the title bars, the button window's single look, text paging with its
// arrows, bounded titles, and the menu look's caching order and failure.

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "game/game.h"
#include "render/mini3d.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/ui/widget_rig.h"
#include "tools/formats/texture_writers.h"
#include "ui/CUIElement.h"
#include "ui/MenuFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ui_ui_window_test {
namespace {

using testsupport::kGlyphWidth;
using testsupport::kLetterAdvance;
using testsupport::SRecordedQuad;

// Where a child was asked to draw.
struct SRenderCall {
    std::string name;
    // The arguments exactly as the parent passed them, so the checks test the parent's arithmetic
    // and not any drawing.
    float x, y, z, scale;
};
// Global because Render is const and cannot record into the spy. The order of the entries is the
// order of drawing.
std::vector<SRenderCall> gCalls;

class Spy : public CUIElement {
public:
    Spy(CUIElement* parentElement, std::string n, float h = 1.0f)
        : CUIElement(parentElement), name(std::move(n)) {
        // Set in the body because height is a member of the base class and cannot stand in this
        // constructor's initializer list.
        height = h;
    }
    void Render(float x, float y, float z, float scale) const override {
        gCalls.push_back({name, x, y, z, scale});
    }
    std::string name;
};

class CancelWindow : public CUIWindow {
public:
    using CUIWindow::CUIWindow;
    // Counts without calling the base, so the window stays as it is and a test can send Cancel
    // again.
    void onCancel() override { ++cancels; }
    int cancels = 0;
};

class UIWindow : public testsupport::WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        // The log outlives each test, so it starts empty here.
        gCalls.clear();
    }
};

TEST_F(UIWindow, FadesOnExactFrameTimesAndTakesCancelOnlyWhenOpen) {
    CUIContainer root(nullptr);
    auto* w = new CancelWindow(&root);
    EXPECT_EQ(w->fade, 0.0f) << "closed when built in play";
    EXPECT_EQ(w->width, 8.0f);
    w->open = true;
    root.setfocus(w);
    // The fade moves 5 per second, so 1/16 s adds 0.3125. Three steps reach 0.9375, and the fourth
    // would make 1.25 and is clamped to 1. These values are exact in binary, which is why they can
    // be compared with EXPECT_EQ.
    const float opening[] = {0.3125f, 0.625f, 0.9375f, 1.0f, 1.0f};
    for (float want : opening) {
        hold(eControlMenuCancel, true);
        // The fade moves before the controls are routed, so Cancel already works in the frame in
        // which the window becomes fully open.
        root.Process(1.0f / 16);
        EXPECT_EQ(w->fade, want);
        root.routeControls(&player);
        EXPECT_EQ(w->cancels, want == 1.0f ? 1 : 0) << "at fade " << want;
        // Let go on each pass, so the next one begins with a new press and not with one already
        // taken.
        hold(eControlMenuCancel, false);
        w->cancels = 0;
    }
    w->open = false;
    // The same step downwards: the fourth would reach -0.25 and is clamped to 0.
    const float closing[] = {0.6875f, 0.375f, 0.0625f, 0.0f, 0.0f};
    for (float want : closing) {
        root.Process(1.0f / 16);
        EXPECT_EQ(w->fade, want);
    }
    // Twelve steps of 5/60 leave the fade just short of full in float; the
    // window takes Cancel only once the clamp has made it 1.
    w->open = true;
    hold(eControlMenuCancel, true);
    for (int i = 0; i < 12; ++i) root.Process(1.0f / 60);
    EXPECT_LT(w->fade, 1.0f);
    // The refused press must not be used up. Cancel is held only once, before the loop, and that
    // same press gives the cancel at fade 1 below, so the window has to check its fade before it
    // reads the control.
    root.routeControls(&player);
    EXPECT_EQ(w->cancels, 0);
    root.Process(1.0f / 60);
    EXPECT_EQ(w->fade, 1.0f);
    root.routeControls(&player);
    EXPECT_EQ(w->cancels, 1);

    // The constructor reads this global, so it is on for just that one line and the rest of the
    // test runs as in play.
    CEntity::editorMode = true;
    auto* editorWindow = new CUIWindow(&root);
    CEntity::editorMode = false;
    EXPECT_EQ(editorWindow->fade, 1.0f) << "open at once in the editor";
    EXPECT_EQ(w->getActiveItem(), nullptr);
}

TEST_F(UIWindow, StacksItsChildrenDownFromTheTop) {
    CUIContainer root(nullptr);
    auto* w = new CUIWindow(&root);
    w->fade = 0.5f;
    new Spy(w, "a", 2.0f);
    Spy* b = new Spy(w, "b", 1.0f);
    b->heightFactor = 3.0f;
    w->Render(1.0f, 10.0f, 0.25f, 2.0f);
    // s = 1; the window's half height 4 is added to each centre.
    ASSERT_EQ(gCalls.size(), 2u);
    // The top edge is 10 + 4 = 14. The first child is 2 high, so its centre is at 13. The second
    // is 1 x 3 = 3 high and starts at 12, so its centre is at 10.5.
    EXPECT_EQ(gCalls[0].y, 10.0f - 1.0f + 4.0f);
    EXPECT_EQ(gCalls[1].y, 10.0f - 2.0f - 1.5f + 4.0f);
    for (const SRenderCall& c : gCalls) {
        EXPECT_EQ(c.x, 1.0f);
        EXPECT_EQ(c.z, 0.25f);
        // The passed scale 2 times the fade 0.5: children get the faded scale.
        EXPECT_EQ(c.scale, 1.0f);
    }
}

TEST_F(UIWindow, TexturedWindowDrawsTheDeepestFirstWithEqualDepthsInListOrder) {
    // From a pair up to 50 children, so that short and long lists have to give the same order.
    for (int count : {2, 36, 37, 50}) {
        SCOPED_TRACE(count);
        gCalls.clear();
        CUIContainer root(nullptr);
        auto* w = new CUITexturedWindow(&root);
        w->fade = 1.0f;
        w->drawBackground = false;
        // Depths 0, -1, -0.5, 0, -1, -0.5, ...
        const float depths[] = {0.0f, -1.0f, -0.5f};
        for (int i = 0; i < count; ++i) {
            Spy* s = new Spy(w, std::to_string(i));
            s->depth = depths[i % 3];
        }
        w->Render(0, 0, 0, 1.0f);
        std::vector<std::string> want;
        // Depth 0 comes first, then -0.5, then -1, which are remainders 0, 2 and 1. Within a group
        // the index rises by 3, so equal depths must keep their list order: for 36 children 0, 3
        // ... 33, then 2 ... 35, then 1 ... 34.
        for (int d : {0, 2, 1})
            for (int i = d; i < count; i += 3) want.push_back(std::to_string(i));
        std::vector<std::string> got;
        for (const SRenderCall& c : gCalls) got.push_back(c.name);
        EXPECT_EQ(got, want);
        // Children draw from the window's top-left corner at its depth.
        EXPECT_EQ(gCalls[0].x, -4.0f);
        // Half of the window's default size of 8, upwards from the centre at 0.
        EXPECT_EQ(gCalls[0].y, 4.0f);
        // The flag bypasses the depth sort, so the first and last calls are simply the first and
        // last children built.
        w->drawChildrenInListOrder = true;
        gCalls.clear();
        w->Render(0, 0, 0, 1.0f);
        EXPECT_EQ(gCalls.front().name, "0");
        EXPECT_EQ(gCalls.back().name, std::to_string(count - 1));
    }
}

TEST_F(UIWindow, BackgroundAndTitleBarsSitWhereTheLayoutPutsThem) {
    CUIContainer root(nullptr);
    auto* w = new GenericTexturedUI::Window(&root);
    w->fade = 1.0f;
    w->SetTitle("ab");
    w->Render(0.5f, 7.0f, 2.0f, 1.0f);
    std::vector<SRecordedQuad> quads = takeQuads();
    ASSERT_EQ(quads.size(), 3u) << "no background quad, the bar, two glyphs";
    // Offsets are given in 64ths of a unit: 4 - 53/64 = 3.171875.
    const float barBottom = 4.0f - 53.0f / 64;
    // With the width of 12 the bar runs from -5.5 to 6.5, centred on the x of 0.5 that was passed
    // in.
    EXPECT_FLOAT_EQ(quads[0].left(), -5.5f);
    EXPECT_FLOAT_EQ(quads[0].bottom(), barBottom);
    EXPECT_FLOAT_EQ(quads[0].width(), 12.0f);
    EXPECT_FLOAT_EQ(quads[0].height(), 3.0f);
    EXPECT_EQ(quads[0].z[0], 2.0f);
    EXPECT_EQ(quads[0].textureSize, testsupport::menuTextureSize(GenericTexturedUI::tex_title_bar));
    // The shift binds tighter than the or: 256 in the low half and 8 in the high half.
    EXPECT_EQ(quads[1].textureSize, 256 | 8 << 16) << "the font's sheet";
    // The title in the title font at 1.6 times the scale, at depth 0.
    EXPECT_FLOAT_EQ(quads[1].left(), -4.0f + 100.0f / 64);
    // A glyph is 0.5 x 1.6 = 0.8 high in a bar 3 high. The 2.2 left over, divided by 1.5, lifts
    // the text by about 1.467, and the 0.05 shift gives a bottom near 4.589.
    EXPECT_FLOAT_EQ(quads[1].bottom(), barBottom + (3.0f - 0.8f) / 1.5f - 0.05f);
    EXPECT_FLOAT_EQ(quads[1].height(), 0.8f);
    EXPECT_FLOAT_EQ(quads[2].left(), -4.0f + 100.0f / 64 + 1.6f * kLetterAdvance);
    EXPECT_EQ(quads[1].z[0], 0.0f);
    EXPECT_EQ(quads[1].colour[0], 0xFFF3E6BFu);

    // Hiding the bar takes the title with it. As this window has no background quad either,
    // nothing at all is drawn.
    w->showTitleBar = false;
    w->Render(0.5f, 7.0f, 2.0f, 1.0f);
    EXPECT_TRUE(takeQuads().empty());

    auto* blank = new GenericTexturedUI::BlankWindow(&root);
    blank->fade = 0.5f;
    blank->depth = -1.0f;
    blank->SetTitle("a");
    blank->Render(1.0f, 2.0f, 3.0f, 2.0f);
    quads = takeQuads();
    ASSERT_EQ(quads.size(), 2u) << "the background and one glyph";
    EXPECT_FLOAT_EQ(quads[0].left(), 1.0f - 8.0f);
    EXPECT_FLOAT_EQ(quads[0].bottom(), 2.0f - 8.0f);
    EXPECT_FLOAT_EQ(quads[0].width(), 16.0f);
    // The scale here is the faded one, 2 x 0.5 = 1, so the depth is 3 - 1 x 1 = 2.
    EXPECT_EQ(quads[0].z[0], 2.0f) << "the depth offset times the scale";
    EXPECT_EQ(quads[0].colour[0], 0xFFFFFFFFu);
    EXPECT_EQ(quads[0].textureSize, testsupport::menuTextureSize(GenericTexturedUI::tex_blank));
    EXPECT_FLOAT_EQ(quads[1].left(), -206.0f / 64);
    // The same centring rule as in the bar, in a strip 6 high with a glyph 1 high: 14/64 + 5/1.5 -
    // 0.05, about 3.502.
    EXPECT_FLOAT_EQ(quads[1].bottom(), 14.0f / 64 + (6.0f - 1.0f) / 1.5f - 0.05f);
    EXPECT_FLOAT_EQ(quads[1].height(), 1.0f) << "twice the scale";
}

TEST_F(UIWindow, EveryButtonCountGivesTheSameLook) {
    CUIContainer root(nullptr);
    auto* w = new GenericTexturedUI::Window(&root);
    for (int n : {5, 2, 0}) {
        // All three fields are set to other values on every pass, so SetNumButtons has to write
        // them each time and cannot pass on what the previous count left behind.
        w->drawBackground = true;
        w->titleOffset = 0;
        w->background = GenericTexturedUI::tex_blank;
        w->SetNumButtons(n);
        EXPECT_STREQ(w->background.name, "menu\\menu_2buttons.tga") << n;
        EXPECT_EQ(w->titleOffset, -52) << n;
        EXPECT_FALSE(w->drawBackground) << n;
    }
}

TEST_F(UIWindow, TitlesAreCutTo255Characters) {
    CUIContainer root(nullptr);
    auto* w = new GenericTexturedUI::Window(&root);
    auto* blank = new GenericTexturedUI::BlankWindow(&root);
    // 255 is the longest title that fits, 256 the first to lose a character, and 1000 runs far
    // past the end.
    for (size_t length : {255u, 256u, 1000u}) {
        const std::string title(length, 'a');
        w->SetTitle(title.c_str());
        blank->SetTitle(title.c_str());
        // Reading the title as a C string also demands a terminator right after the 255th
        // character.
        EXPECT_EQ(std::string(w->title), std::string(std::min<size_t>(length, 255), 'a'));
        EXPECT_EQ(std::string(blank->title), std::string(std::min<size_t>(length, 255), 'a'));
    }
    // Null is accepted and empties the title, and the long title from the loop must not remain.
    w->SetTitle(nullptr);
    EXPECT_STREQ(w->title, "");
}

// The arrows of a text window's last render: up (flipped) and down.
struct SArrows {
    bool up = false, down = false;
};
// Quads carry no name, so an arrow is picked out by its size, 0.86 by 1. The texture check inside
// the loop then makes sure that nothing else of that size was taken for one.
SArrows arrowsOf(const std::vector<SRecordedQuad>& quads) {
    SArrows a;
    for (const SRecordedQuad& q : quads) {
        if (std::abs(q.width() - 0.86f) > 1e-5f || q.height() != 1.0f) continue;
        EXPECT_EQ(q.textureSize, testsupport::menuTextureSize(GenericTexturedUI::tex_scrollingArrow));
        // The flipped arrow has texture row 1 at its top (vertex 1 is top-left).
        if (q.v[1] == 1.0f)
            a.up = true;
        else
            a.down = true;
    }
    return a;
}

TEST_F(UIWindow, TextWindowPagesItsLinesWithArrows) {
    CUIContainer root(nullptr);
    auto* w = new GenericTexturedUI::TextWindow(&root, 0);
    w->fade = 1.0f;
    w->height = 7.0f; // 7 x 0.6 / 1 (a line break's height): 4 lines a page
    w->SetText("a\nb\nc\nd\ne\nf\ng\nh\ni\nj");
    EXPECT_EQ(w->lineCount, 10);
    EXPECT_EQ(w->linesPerPage, 4);
    w->Render(0, 0, 0, 1.0f);
    std::vector<SRecordedQuad> quads = takeQuads();
    SArrows a = arrowsOf(quads);
    EXPECT_FALSE(a.up) << "at the top";
    EXPECT_TRUE(a.down);
    // The page: four glyphs, one per line, three lines (0.75 units) apart.
    int glyphs = 0;
    // Glyphs of the page are 0.5 high and the arrows 1, so the height is enough to count the
    // visible letters.
    for (const SRecordedQuad& q : quads)
        if (q.height() == 0.5f) ++glyphs;
    EXPECT_EQ(glyphs, 4);

    // Down to the last page and one step beyond it, then back up past the top.
    struct Step {
        // Ten lines at four a page put the last position at 6. Lines remain after the page while
        // position + 4 is below 10: true at 5, false at 6. The second step down at 6 and the last
        // step up at 0 must change nothing.
        bool down;
        int times;
        int position;
        bool after;
    } steps[] = {{true, 1, 1, true},  {true, 4, 5, true},  {true, 1, 6, false}, {true, 1, 6, false},
                 {false, 1, 5, true}, {false, 5, 0, true}, {false, 1, 0, true}};
    for (const Step& s : steps) {
        for (int i = 0; i < s.times; ++i) s.down ? w->onDown() : w->onUp();
        EXPECT_EQ(w->scrollPosition, s.position);
        EXPECT_EQ(w->isLinesAfterCurrentPage(), s.after) << s.position;
    }
    // The steps above ended at 0, so six more reach the last page for the render below.
    for (int i = 0; i < 6; ++i) w->onDown();
    EXPECT_EQ(w->scrollPosition, 6);
    w->Render(0, 0, 0, 1.0f);
    a = arrowsOf(takeQuads());
    EXPECT_TRUE(a.up);
    EXPECT_FALSE(a.down) << "the last page";

    // A page shows only when the window is fully open.
    w->fade = 0.999f;
    w->Render(0, 0, 0, 1.0f);
    quads = takeQuads();
    for (const SRecordedQuad& q : quads) EXPECT_NE(q.height(), 0.5f) << "no glyph of the page";

    // One line: no arrow; the scroll position starts again.
    w->fade = 1.0f;
    // The scroll position is still 6 from above. If it were kept, the page would start beyond the
    // only line.
    w->SetText("abc");
    EXPECT_EQ(w->lineCount, 1);
    EXPECT_EQ(w->scrollPosition, 0);
    w->Render(0, 0, 0, 1.0f);
    a = arrowsOf(takeQuads());
    EXPECT_FALSE(a.up);
    EXPECT_FALSE(a.down);

    // The default height shows 9 lines, wrapped to 11.2 units.
    auto* plain = new GenericTexturedUI::TextWindow(&root, 0);
    plain->SetText("a");
    EXPECT_EQ(plain->linesPerPage, 9);
}

TEST_F(UIWindow, TextWindowScrollsWithItsOwnAutoRepeatThenTakesCancel) {
    CUIContainer root(nullptr);
    struct Closing : GenericTexturedUI::TextWindow {
        using TextWindow::TextWindow;
        void onCancel() override { ++cancels; }
        int cancels = 0;
    };
    auto* w = new Closing(&root, 0);
    w->fade = 1.0f;
    w->height = 7.0f;
    // Six lines at four a page leave two positions to scroll, so the page has room to move when
    // the repeat fires.
    w->SetText("a\nb\nc\nd\ne\nf");
    root.setfocus(w);
    hold(eControlMenuDown, true);
    root.routeControls(&player);
    EXPECT_EQ(w->scrollPosition, 0) << "the first press after start-up waits ten frames";
    // Nine more calls make ten, and the held control gives exactly one step over all of them.
    for (int frame = 2; frame <= 10; ++frame) root.routeControls(&player);
    EXPECT_EQ(w->scrollPosition, 1);
    // The window scrolled, yet the list items' counter is still 0, so holding Down here cannot
    // bring forward a repeat in a list.
    EXPECT_EQ(CUIListItem::downRepeatCounter, 0) << "the list items' counters are their own";
    // Down is let go first, so the last call has only Cancel to act on. The window is at fade 1
    // and takes it.
    hold(eControlMenuDown, false);
    hold(eControlMenuCancel, true);
    root.routeControls(&player);
    EXPECT_EQ(w->cancels, 1);
}

// --- the menu look's caching -------------------------------------------------------------

textureStruct* const kCacheOrder[] = {
    &tex_menufont,
    &tex_menufontTitle,
    &tex_menufontText,
    &GenericTexturedUI::tex_lodge_bg_3,
    &GenericTexturedUI::tex_lodge_bg_4,
    &GenericTexturedUI::tex_lodge_bg_5,
    &GenericTexturedUI::tex_lodge_bg_6,
    &GenericTexturedUI::tex_lodge_blank,
    &GenericTexturedUI::tex_lodge_blank_HL,
    &GenericTexturedUI::tex_title_bar,
    &GenericTexturedUI::tex_blank,
    &GenericTexturedUI::tex_leftrightArrow,
    &GenericTexturedUI::tex_scroll_arrow,
    &GenericTexturedUI::tex_orvantalogo,
    &GenericTexturedUI::tex_scrollingArrow,
    &GenericTexturedUI::tex_seperateLine,
    &GenericTexturedUI::tex_textBlackBackground,
    &GenericTexturedUI::texSliderBar,
    &GenericTexturedUI::texSlider,
};

class UICacheOrder : public testsupport::WidgetRig {};

TEST_F(UICacheOrder, CachesInOrderStopsAtTheFirstFailureNamesItAndKeepsTheCallersWarnings) {
    // Each failing texture in turn: everything before it is cached, nothing
    // after it. The three font names share one file, so the first one's
    // failure stands for them.
    const int failing[] = {0, 3, 10, 18};
    // The first entry, the first after the fonts, one from the middle and the very last, so the
    // stop is checked at both ends of the order.
    for (int missing : failing) {
        SCOPED_TRACE(kCacheOrder[missing]->name);
        testsupport::TestDisc lacking("lacking");
        // The disc gets every startup texture but the one under test, so exactly one file can fail
        // to load.
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            if ("art/" + name != testsupport::textureFile(*kCacheOrder[missing]))
                lacking.write(("art/" + name).c_str(), tex);
        lacking.mount();
        // The cache and the slot indices are static. Left from an earlier pass, they would make a
        // texture look cached although this call never reached it.
        CMini3D::resetTextureCache();
        for (textureStruct* t : kCacheOrder) t->slotIndex = 0;
        // This texture is not in the order above, so it is cleared by hand. Otherwise the check at
        // the end of the pass could fail on an old slot.
        GenericTexturedUI::tex_lodge_bg_2.slotIndex = 0;
        DynamicString error("caller's error");
        CStrList warnings;
        // The list must come back with this one entry alone: neither emptied nor added to, even
        // though the call fails.
        warnings.add("caller's warning");
        EXPECT_FALSE(GenericTexturedUI::cache(error, warnings));
        EXPECT_NE(std::string(error.c_str()).find(kCacheOrder[missing]->name), std::string::npos)
            << "the caller learns which texture: " << error.c_str();
        ASSERT_EQ(warnings.count, 1);
        EXPECT_STREQ(warnings.get(0), "caller's warning");
        for (int i = 0; i < static_cast<int>(std::size(kCacheOrder)); ++i) {
            const bool sharesTheMissingFile =
                testsupport::textureFile(*kCacheOrder[i]) == testsupport::textureFile(*kCacheOrder[missing]);
            // With entry 0 missing, the two other fonts fail for the same reason, so their slots
            // say nothing about the order and are passed over.
            if (sharesTheMissingFile) continue;
            if (i < missing) {
                EXPECT_GT(kCacheOrder[i]->slotIndex, 0) << kCacheOrder[i]->name;
            } else {
                EXPECT_EQ(kCacheOrder[i]->slotIndex, 0) << kCacheOrder[i]->name;
            }
        }
        EXPECT_EQ(GenericTexturedUI::tex_lodge_bg_2.slotIndex, 0) << "not cached here";
    }
    // Each pass mounted its own disc, which is gone when the pass ends, so the fixture's disc is
    // put back.
    disc.mount();
}

TEST_F(UICacheOrder, WithEveryTextureTheAnswerIsTheScrollSounds) {
    CMini3D::resetTextureCache();
    for (textureStruct* t : kCacheOrder) t->slotIndex = 0;
    DynamicString error;
    CStrList warnings;
    // The textures are all found, so the failure comes from the sound, which is looked up after
    // them. The loop below confirms that every slot was filled before the call gave up.
    EXPECT_FALSE(GenericTexturedUI::cache(error, warnings)) << "no bank: the cue is missing";
    EXPECT_STREQ(error.c_str(), "Could not find sound definition 'menu_scroll'");
    for (textureStruct* t : kCacheOrder) EXPECT_GT(t->slotIndex, 0) << t->name;
    {
        // In its own scope, so the bank exists only for the second call and is gone before the
        // fixture is torn down.
        testsupport::SoundBankRig bank;
        bank.load({{"menu_scroll", 0.1f, false}});
        EXPECT_TRUE(GenericTexturedUI::cache(error, warnings));
        EXPECT_TRUE(static_cast<bool>(GenericTexturedUI::m_menu_scroll_hsnd));
        // The handle is static and would outlive the bank, so it is released while the bank still
        // exists.
        GenericTexturedUI::m_menu_scroll_hsnd.release();
    }
}

} // namespace
} // namespace ui_ui_window_test
