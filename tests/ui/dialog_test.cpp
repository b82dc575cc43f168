// The in-game dialog: its set-up, each kind with its focus and cancel rules,
// the answers and callbacks, pausing and resuming, relabelled buttons, the
// message texts, the return targets (a destroyed one included), the dialog
// without its widgets, and its drawing.

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "game/game.h"
#include "platform/controls.h"
#include "render/backend_table.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/ui/widget_rig.h"
#include "ui/CUIElement.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ui_dialog_test {
namespace {

// What the callbacks saw: the answer at each call.
std::vector<int> answers;
void recordAnswer() {
    answers.push_back(gInGameDialog->answer);
}

// A window of the caller's own tree, with a button to return to.
struct SCallerTree {
    SCallerTree() : root(nullptr) {
        window = new GenericTexturedUI::Window(&root);
        button = new GenericTexturedUI::Button(window, 102, -22, "back");
        other = new GenericTexturedUI::Button(window, 102, 38, "other");
        window->open = true;
        root.setfocus(other);
    }
    CUIContainer root;
    GenericTexturedUI::Window* window;
    GenericTexturedUI::Button* button;
    GenericTexturedUI::Button* other;
};

class DialogTest : public testsupport::WidgetRig {
protected:
    void SetUp() override {
        WidgetRig::SetUp();
        gInGameDialog->buildTree();
        answers.clear();
        gGame->simulationPaused = false;
        gOverlay->root.menuButtonHints.enabled = false;
    }
    void TearDown() override {
        gInGameDialog->reset();
        gInGameDialog->callback = nullptr;
        gGame->simulationPaused = false;
        gGame->gameLoopPaused = false;
        WidgetRig::TearDown();
    }
    InGameDialog& dialog = *gInGameDialog;

    // The four yes and no buttons of both questions.
    std::vector<const GenericTexturedUI::Button*> buttons() const {
        return {dialog.yesButton, dialog.noButton, dialog.messageYesButton, dialog.messageNoButton};
    }

    // A frame of the dialog with the control pressed (or nothing).
    void frame(int control = -1) {
        if (control >= 0) hold(control, true);
        dialog.Process(1.0f / 16);
        dialog.ProcessControls(&player);
        if (control >= 0) hold(control, false);
    }
    // Frames until every window has faded fully open, or fully shut.
    void openFully() {
        for (int i = 0; i < 12; ++i) frame();
    }
    void open(int kind, bool focusNo = false, bool allowCancel = true, CUIWindow* w = nullptr,
              CUIElement* e = nullptr) {
        dialog.enableDialog(kind, recordAnswer, "Title", "Some words", w, e, false, focusNo, allowCancel);
    }
};

TEST_F(DialogTest, SetUpBuildsTheWidgetsOnlyWhenTheMenuLookCaches) {
    dialog.reset();
    // In the editor nothing is built, and that is no failure.
    CEntity::editorMode = true;
    DynamicString error("before");
    CStrList warnings;
    EXPECT_TRUE(dialog.setup(error, warnings));
    CEntity::editorMode = false;
    EXPECT_EQ(dialog.root, nullptr);
    // Without the scroll cue the menu look fails and says why.
    EXPECT_FALSE(dialog.setup(error, warnings));
    EXPECT_EQ(dialog.root, nullptr);
    EXPECT_STREQ(error.c_str(), "Could not find sound definition 'menu_scroll'");

    testsupport::SoundBankRig bank;
    bank.load({{"menu_scroll", 0.1f, false}});
    ASSERT_TRUE(dialog.setup(error, warnings));
    ASSERT_NE(dialog.root, nullptr);
    // The four windows under the root in order, the yes/no window focused and
    // nothing shown.
    const CUIElement* order[] = {dialog.yesNoWindow, dialog.textDialog, dialog.messageDialog,
                                 dialog.messageYesNoDialog};
    const CUIElement* c = dialog.root->firstChild;
    for (const CUIElement* expected : order) {
        EXPECT_EQ(c, expected);
        c = c ? c->nextSibling : nullptr;
    }
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(dialog.root->focusedElement, dialog.yesNoWindow);
    EXPECT_EQ(dialog.shown, 0);
    // The buttons' rows: yes 0 and no 1 in the question, 5 and 6 with the message.
    struct Row {
        const GenericTexturedUI::Button* button;
        const char* label;
        float y;
    } rows[] = {{dialog.yesButton, "Yes", -22.0f / 64},
                {dialog.noButton, "No", 38.0f / 64},
                {dialog.messageYesButton, "Yes", 278.0f / 64},
                {dialog.messageNoButton, "No", 338.0f / 64}};
    for (const Row& r : rows) {
        EXPECT_STREQ(r.button->label, r.label);
        EXPECT_EQ(r.button->xOffset, 102.0f / 64) << r.label;
        EXPECT_EQ(r.button->yOffset, r.y) << r.label;
        EXPECT_EQ(r.button->width, 8.0f) << r.label;
    }
    EXPECT_EQ(dialog.yesButton->parent, dialog.yesNoWindow);
    EXPECT_EQ(dialog.messageNoButton->parent, dialog.messageYesNoDialog);
    EXPECT_TRUE(dialog.messageYesNoDialog->showTitleBar);
}

TEST_F(DialogTest, EachKindOpensItsWindowWithItsFocus) {
    for (int kind = 1; kind <= 4; ++kind) {
        for (bool focusNo : {false, true}) {
            open(kind, focusNo);
            EXPECT_EQ(dialog.shown, 1) << kind;
            EXPECT_EQ(dialog.kind, kind);
            CUIWindow* const windows[] = {dialog.yesNoWindow, dialog.textDialog, dialog.messageDialog,
                                          dialog.messageYesNoDialog};
            for (int i = 0; i < 4; ++i) EXPECT_EQ(windows[i]->open, i == kind - 1) << kind << " window " << i;
            const CUIElement* focus = dialog.root->focusedElement;
            switch (kind) {
            case 1:
                EXPECT_EQ(focus, focusNo ? static_cast<CUIElement*>(dialog.noButton) : dialog.yesButton);
                EXPECT_STREQ(dialog.yesNoWindow->title, "Title");
                break;
            case 2:
                EXPECT_EQ(focus, dialog.textDialog);
                EXPECT_STREQ(dialog.textDialog->title, "Title");
                EXPECT_GT(dialog.textDialog->lineCount, 0);
                break;
            case 3:
                EXPECT_EQ(focus, dialog.messageDialog);
                EXPECT_STREQ(dialog.messageDialog->message, "Some words");
                break;
            case 4:
                EXPECT_EQ(focus, focusNo ? static_cast<CUIElement*>(dialog.messageNoButton)
                                         : dialog.messageYesButton);
                EXPECT_STREQ(dialog.messageYesNoDialog->title, "Title");
                EXPECT_STREQ(dialog.messageYesNoDialog->message, "Some words");
                break;
            }
            EXPECT_EQ(gOverlay->root.menuButtonHints.enabled, kind == 3) << kind;
            EXPECT_FALSE(CPostProcessFx::enableDOF);
            dialog.disableDialog(eUserSelectionNo);
            EXPECT_EQ(dialog.shown, 0);
            EXPECT_TRUE(CPostProcessFx::enableDOF);
            EXPECT_FALSE(gOverlay->root.menuButtonHints.enabled) << "the hints go with the dialog";
            for (CUIWindow* window : windows) EXPECT_FALSE(window->open) << kind;
        }
    }
    // An unknown kind only shows the dialog.
    open(7);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.kind, 7);
    EXPECT_FALSE(dialog.yesNoWindow->open);
}

TEST_F(DialogTest, ButtonsAndCancelAnswerByTheirRules) {
    struct Case {
        const char* name;
        int kind;
        bool focusNo, allowCancel;
        int control;
        bool waitOpen; // press only once fully open
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"yes button", 1, false, true, eControlMenuOK, false, {1}},
        {"no button", 1, true, true, eControlMenuOK, false, {0}},
        {"cancel once open", 1, true, true, eControlMenuCancel, true, {-1}},
        {"cancel while fading in", 1, true, true, eControlMenuCancel, false, {}},
        {"cancel not allowed", 1, false, false, eControlMenuCancel, true, {}},
        {"message question, yes", 4, false, false, eControlMenuOK, false, {1}},
        {"message question, cancel", 4, false, true, eControlMenuCancel, true, {-1}},
        {"message question, cancel not allowed", 4, false, false, eControlMenuCancel, true, {}},
        {"notice, OK", 3, false, false, eControlMenuOK, false, {-1}},
        {"notice, cancel once open", 3, false, false, eControlMenuCancel, true, {-1}},
        {"text, cancel once open", 2, false, false, eControlMenuCancel, true, {-1}},
    };
    for (const Case& c : cases) {
        answers.clear();
        open(c.kind, c.focusNo, c.allowCancel);
        frame();
        if (c.waitOpen) openFully();
        frame(c.control);
        EXPECT_EQ(answers, c.answers) << c.name;
        EXPECT_EQ(dialog.shown, c.answers.empty() ? 1 : 0) << c.name;
        if (!c.answers.empty()) {
            EXPECT_EQ(dialog.answer, c.answers[0]) << c.name;
        }
        dialog.disableDialog(eUserSelectionNo);
        openFully(); // shut again
    }
    // Closing a closed dialog does nothing, the callback included.
    answers.clear();
    const int before = dialog.answer;
    dialog.disableDialog(eUserSelectionYes);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(dialog.answer, before);
}

TEST_F(DialogTest, PausesWhenAskedAndAlwaysResumesOnClosing) {
    // Paused by the dialog.
    dialog.enableDialog(1, nullptr, "t", "", nullptr, nullptr, true, false, true);
    EXPECT_TRUE(gGame->simulationPaused);
    EXPECT_TRUE(gGame->gameLoopPaused);
    dialog.disableDialog(eUserSelectionYes);
    EXPECT_FALSE(gGame->simulationPaused);
    EXPECT_FALSE(gGame->gameLoopPaused);
    // Opened without pausing while a menu paused the game: play resumes.
    gGame->gameLoopPause(false, false);
    gGame->simulationPaused = true;
    dialog.enableDialog(1, nullptr, "t", "", nullptr, nullptr, false, false, true);
    EXPECT_FALSE(gGame->simulationPaused);
    EXPECT_FALSE(gGame->gameLoopPaused);
    // Opened without pausing on a running game: it keeps running.
    dialog.disableDialog(eUserSelectionNo);
    dialog.enableDialog(3, nullptr, "t", "m", nullptr, nullptr, false, false, true);
    EXPECT_FALSE(gGame->gameLoopPaused);
}

TEST_F(DialogTest, RelabelledAndWidenedButtonsRevertOnTheNextOpening) {
    dialog.enableDialog(4, nullptr, "Save Failed", "No room", nullptr, nullptr, true, false, false);
    dialog.setDialogButtonText(eUserSelectionYes, "Continue Without Saving", 0.7f, true);
    dialog.setDialogButtonText(eUserSelectionNo, "Return to W~ Menu Data Management Screen", 0.7f, true);
    EXPECT_STREQ(dialog.messageYesButton->label, "Continue Without Saving");
    EXPECT_STREQ(dialog.messageNoButton->label, "Return to W~ Menu Data Management Screen");
    EXPECT_EQ(dialog.messageYesButton->labelScale, 0.7f);
    for (const GenericTexturedUI::Button* b : buttons()) EXPECT_EQ(b->width, 12.0f) << "all four widen";
    EXPECT_STREQ(dialog.yesButton->label, "Yes") << "only the open question's buttons are relabelled";
    // A null label changes nothing; another kind changes only the widths.
    dialog.setDialogButtonText(eUserSelectionYes, nullptr, 0.5f, false);
    EXPECT_EQ(dialog.messageYesButton->width, 12.0f);
    dialog.disableDialog(eUserSelectionYes);

    dialog.enableDialog(1, nullptr, "q", "", nullptr, nullptr, false, false, true);
    dialog.setDialogButtonText(static_cast<EUserSelectionValue>(2), "x", 2.0f, true);
    EXPECT_STREQ(dialog.yesButton->label, "Yes");
    EXPECT_EQ(dialog.yesButton->width, 12.0f);
    dialog.disableDialog(eUserSelectionYes);

    dialog.enableDialog(4, nullptr, "q", "m", nullptr, nullptr, false, false, true);
    EXPECT_STREQ(dialog.messageYesButton->label, "Yes");
    EXPECT_STREQ(dialog.messageNoButton->label, "No");
    for (const GenericTexturedUI::Button* b : buttons()) {
        EXPECT_EQ(b->width, 8.0f);
    }
    EXPECT_EQ(dialog.messageYesButton->labelScale, 1.0f);
}

TEST_F(DialogTest, MessagesKeepTheirFirst511CharactersAndTheirFontScaleResets) {
    struct Case {
        size_t length, kept;
    } cases[] = {{510, 510}, {511, 511}, {512, 511}, {600, 511}};
    for (int kind : {3, 4}) {
        for (const Case c : cases) {
            const std::string text(c.length, 'a');
            dialog.enableDialog(kind, nullptr, "t", text.c_str(), nullptr, nullptr, false, false, true);
            const char* message =
                kind == 3 ? dialog.messageDialog->message : dialog.messageYesNoDialog->message;
            EXPECT_EQ(std::strlen(message), c.kept) << kind << " " << c.length;
            dialog.setDialogTextFontScale(1.5f);
            EXPECT_EQ(dialog.textFontScale, 1.5f);
            dialog.disableDialog(eUserSelectionNo);
        }
        dialog.enableDialog(kind, nullptr, "t", "x", nullptr, nullptr, false, false, true);
        EXPECT_EQ(dialog.textFontScale, 1.0f) << kind;
        dialog.disableDialog(eUserSelectionNo);
    }
}

TEST_F(DialogTest, TheFocusGoesBackToTheCallersElement) {
    SCallerTree caller;
    // A question: the button of the caller's tree gets the focus after the callback.
    dialog.enableDialog(1, recordAnswer, "q", "", caller.window, caller.button, false, false, true);
    EXPECT_TRUE(caller.window->open) << "a question leaves the caller's window open";
    frame(eControlMenuOK);
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_EQ(caller.root.focusedElement, caller.button);
    EXPECT_TRUE(caller.button->focused);
    EXPECT_FALSE(caller.other->focused);

    // A notice closes the caller's window while it is up and opens it again when dismissed.
    caller.root.setfocus(caller.other);
    dialog.enableDialog(3, recordAnswer, "Attention!", "Not enough money", caller.window, caller.button,
                        false, false, true);
    EXPECT_FALSE(caller.window->open);
    EXPECT_TRUE(gOverlay->root.menuButtonHints.enabled);
    EXPECT_EQ(gOverlay->root.menuButtonHints.hintsMode, eHUDMenuButtonHintsUpper);
    frame(eControlMenuOK);
    EXPECT_TRUE(caller.window->open);
    EXPECT_EQ(caller.root.focusedElement, caller.button);
    EXPECT_FALSE(gOverlay->root.menuButtonHints.enabled);

    // Without a return window nothing is refocused.
    caller.root.setfocus(caller.other);
    dialog.enableDialog(1, nullptr, "q", "", nullptr, caller.button, false, false, true);
    dialog.disableDialog(eUserSelectionYes);
    EXPECT_EQ(caller.root.focusedElement, caller.other);
}

TEST_F(DialogTest, ADestroyedReturnTargetIsForgotten) {
    struct Case {
        const char* name;
        bool deleteWindow; // else the element
        bool inCallback;
    } cases[] = {
        {"element deleted while open", false, false},
        {"window deleted while open", true, false},
        {"element deleted by the callback", false, true},
        {"window deleted by the callback", true, true},
    };
    static SCallerTree* doomed;
    static bool doomWindow;
    for (const Case& c : cases) {
        auto* caller = new SCallerTree;
        doomed = caller;
        doomWindow = c.deleteWindow;
        void (*callback)() = nullptr;
        if (c.inCallback) {
            // The frame loop's quit: the pause menu's tree goes before the dialog closes.
            callback = [] {
                if (doomWindow)
                    delete doomed->window;
                else
                    delete doomed->button;
            };
        }
        dialog.enableDialog(1, callback, "q", "", caller->window, caller->button, false, false, true);
        if (!c.inCallback) {
            if (c.deleteWindow)
                delete caller->window; // its buttons go with it
            else
                delete caller->button;
        }
        dialog.disableDialog(eUserSelectionCancel);
        EXPECT_EQ(dialog.messageDialog->returnElement, nullptr) << c.name;
        if (!c.deleteWindow && !c.inCallback) {
            EXPECT_EQ(caller->root.focusedElement, caller->other) << c.name;
        }
        delete caller;
    }
}

TEST_F(DialogTest, WithoutItsWidgetsTheDialogDoesNothing) {
    dialog.reset();
    auto* const savedClear = pAPIDLLclear;
    static int clears;
    clears = 0;
    pAPIDLLclear = [](int, unsigned int) {
        ++clears;
        return 1;
    };
    dialog.enableDialog(1, recordAnswer, "q", "", nullptr, nullptr, true, false, true);
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(dialog.callback, nullptr);
    EXPECT_FALSE(gGame->simulationPaused);
    dialog.shown = 1; // as a caller might leave it
    dialog.callback = recordAnswer;
    dialog.disableDialog(eUserSelectionYes);
    dialog.setDialogButtonText(eUserSelectionYes, "x", 1.0f, true);
    dialog.Process(0.1f);
    dialog.ProcessControls(&player);
    dialog.Render(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(clears, 0);
    EXPECT_TRUE(takeQuads().empty());
    dialog.shown = 0;
    pAPIDLLclear = savedClear;
}

TEST_F(DialogTest, ItDrawsInFrontOfTheCameraOnlyWhileShown) {
    auto* const savedClear = pAPIDLLclear;
    static std::vector<int> clears;
    clears.clear();
    pAPIDLLclear = [](int flags, unsigned int) {
        clears.push_back(flags);
        return 1;
    };
    dialog.Render(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_TRUE(clears.empty());
    EXPECT_TRUE(takeQuads().empty());
    dialog.enableDialog(4, nullptr, "Keep fishing?", "a b c", nullptr, nullptr, false, false, true);
    openFully();
    CPostProcessFx::enableDOF = true;
    dialog.Render(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(clears, std::vector<int>{2}) << "the depth only";
    EXPECT_FALSE(CPostProcessFx::enableDOF) << "depth of field off every frame";
    const std::vector<testsupport::SRecordedQuad> quads = takeQuads();
    EXPECT_FALSE(quads.empty());
    // The message's backing quad: half the window high, one and a half wide,
    // in its colour.
    bool backing = false;
    for (const testsupport::SRecordedQuad& q : quads) backing = backing || q.colour[0] == 0xAAFFFFFFu;
    EXPECT_TRUE(backing);
    pAPIDLLclear = savedClear;
}

} // namespace

namespace {

// The message windows' own drawing, once fully open, at the root's place and
// scale 1: the notice's frame at 0.8 of its size and its text at 0.8 of the
// font scale; the question's backing quad and its text at 0.9.
TEST_F(DialogTest, TheMessageWindowsDrawTheirTextWhereTheirRulesPlaceIt) {
    constexpr unsigned int kText = 0xFFFFFAC8u;
    struct Case {
        int kind;
        float fontScale;
        float left, glyphHeight; // the first glyph's left edge and height
    } cases[] = {
        // The notice (16 units square): x + 0.1 * 16 * t, glyphs t half-units high.
        {3, 1.0f, 0.1f * 16 * 0.8f, 0.5f * 0.8f},
        {3, 1.5f, 0.1f * 16 * 1.2f, 0.5f * 1.2f},
        // The question (8 units square): at x, t = 0.9 times the font scale.
        {4, 1.0f, 0.0f, 0.5f * 0.9f},
        {4, 2.0f, 0.0f, 0.5f * 1.8f},
    };
    for (const Case& c : cases) {
        dialog.enableDialog(c.kind, nullptr, "t", "ab", nullptr, nullptr, false, false, true);
        dialog.setDialogTextFontScale(c.fontScale);
        openFully();
        takeQuads();
        dialog.root->Render(0.0f, 0.0f, 0.0f, 1.0f);
        const std::vector<testsupport::SRecordedQuad> quads = takeQuads();
        const testsupport::SRecordedQuad* first = nullptr;
        bool frame = false, backing = false;
        for (const testsupport::SRecordedQuad& q : quads) {
            if (!first && q.colour[0] == kText) first = &q;
            // The notice's frame: its 16 units at 0.8.
            frame = frame || (std::fabs(q.width() - 12.8f) < 1e-4f && std::fabs(q.height() - 12.8f) < 1e-4f);
            // The question's backing: from (x - 0.75 w, y), 1.5 w by 0.5 h.
            backing =
                backing || (q.colour[0] == 0xAAFFFFFFu && std::fabs(q.left() + 6.0f) < 1e-4f &&
                            std::fabs(q.width() - 12.0f) < 1e-4f && std::fabs(q.height() - 4.0f) < 1e-4f);
        }
        ASSERT_NE(first, nullptr) << c.kind;
        EXPECT_NEAR(first->left(), c.left, 1e-4f) << c.kind << " " << c.fontScale;
        EXPECT_NEAR(first->height(), c.glyphHeight, 1e-4f) << c.kind << " " << c.fontScale;
        EXPECT_EQ(frame, c.kind == 3) << c.kind;
        EXPECT_EQ(backing, c.kind == 4) << c.kind;
        dialog.disableDialog(eUserSelectionNo);
        openFully();
    }
}

} // namespace
} // namespace ui_dialog_test
