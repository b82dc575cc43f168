// The in-game pause menu and the in-game dialog.

#include "ui/InGameMenu.h"

#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "core/newmsg.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "entity/game_base.h"
#include "game/game_globals.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "platform/controls.h"
#include "platform/wiicont.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "sdk/os.h"
#include "sound/st_sound_engine.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
// The menu and the dialog are single static objects, reached through the pointers below. Their
// widget trees are built later by setup(), so the pointers are valid while root may still be null.
InGameMenu theInGameMenu;
InGameDialog theInGameDialog;
} // namespace

InGameMenu* gInGameMenu = &theInGameMenu;
InGameDialog* gInGameDialog = &theInGameDialog;
textureStruct tex_textOverlay = {0, 0, "ui\\orvanta_dialogBackground.tga"};

textureStruct tex_TextBackground = {0, 0, "ui\\textBackground.tga"};
textureStruct tex_TextBackgroundL = {0, 0, "ui\\textBackgroundL.tga"};
textureStruct tex_TextBackgroundR = {0, 0, "ui\\textBackgroundR.tga"};

// The index is the lure category: label c goes on the button that opens lureCarousels[c]. Changing
// the order here means changing it in buildTree() as well.
const char* const InGameMenu::kLureButtonLabels[kLureCategoryCount] = {
    "Crank Bait", "Jerk Bait", "Top Water", "Spinner Bait", "Soft Plastics",
    "Tube Bait",  "Swim Bait", "Jig",       "Spoon",
};

namespace {

// The panel stands this share of the main view's zoom distance in front of
// the camera.
constexpr float kMenuPanelDistance = 0.5357f;

// These numbers index g_itemTypeNames for the inventory's name and are also handed to the cards as
// their category.
constexpr int kCardCategoryLures = 0;
constexpr int kCardCategoryReels = 1;
constexpr int kCardCategoryRods = 2;
constexpr int kCardCategoryLines = 3;

// Whether text holds word, letters compared without case.
bool containsNoCase(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    // Tries the word at each position of the text. An empty word matches any text that has at
    // least one character.
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        // The test of p[i] stops the comparison at the end of the text. The casts to unsigned char
        // are needed because tolower is undefined for negative char values.
        while (i < n && p[i] &&
               std::tolower(static_cast<unsigned char>(p[i])) ==
                   std::tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == n) return true;
    }
    return false;
}

// Draws a tree as a panel facing the camera, a share of the main view's zoom
// distance before it, over a cleared depth buffer.
void drawPanel(const CUIContainer& tree, const CVector& cameraPosition,
               const CEulerAngles& cameraOrientation) {
    CMatrix orientation;
    orientation.genMatrix(cameraOrientation);
    // Without a main view the default field of view stands in. A value of 56 would put the panel
    // about 30 units before the camera.
    const float zoomDistance = gMainView ? gMainView->fieldOfView : CBaseView::kDefaultFieldOfView;
    const CVector at = cameraPosition + orientation.xformZB2I(kMenuPanelDistance * zoomDistance);
    // Everything drawn up to instanceRestore() is relative to the panel, which is why the tree is
    // rendered at the origin.
    CMini3D::instance(cameraOrientation, at);
    CMini3D::clear(2);
    tree.Render(0.0f, 0.0f, 0.0f, 1.0f);
    CMini3D::instanceRestore();
}

// Rows count from 0 at the top, so buttons can be laid out by row number alone.
int menuButtonY(int row) {
    return GenericTexturedUI::fy_most_top + row * GenericTexturedUI::fyoffset_unit;
}

// Opens a window and gives an element of it the focus; the event log says
// which page of the menu is shown.
void openAndFocus(CUIWindow* window, CUIElement* focus) {
    // Both arguments may be null, and the focus may be another element than the window, usually a
    // button in it. The casts serve only the log line; a window of none of these types opens
    // without one.
    if (window) {
        window->open = true;
        if (auto* w = dynamic_cast<GenericTexturedUI::Window*>(window))
            OSReport("Pause menu page: %s\n", w->title);
        else if (auto* b = dynamic_cast<GenericTexturedUI::BlankWindow*>(window))
            OSReport("Pause menu page: %s\n", b->title);
        else if (auto* c = dynamic_cast<MenuCarousel*>(window))
            OSReport("Pause menu page: carousel of %d cards\n", c->itemCount);
    }
    // The focus belongs to the tree's root, so an element outside a tree is passed over.
    if (focus && focus->root) focus->root->setfocus(focus);
}

void closeWindow(CUIWindow* window) {
    if (window) window->open = false;
}

// The owned quantity of an item in the tackle box, or in the garage when the
// tackle box has no inventory of that name; -2 when neither has the entry.
int ownedQuantity(const char* inventoryName, int itemIndex) {
    if (!gInvManager) return -2;
    // The first system that has an inventory of this name decides, even if the quantity there is
    // 0. The garage is asked only when the tackle box lacks the inventory.
    for (const char* system : {"Tackle Box", "Garage"}) {
        const int s = gInvManager->getSystemIndex(system);
        const int inv = gInvManager->getInventoryIndex(s, inventoryName);
        if (s >= 0 && inv >= 0) return gInvManager->getItemQuantity(s, inv, itemIndex);
    }
    return -2;
}

// The cards of one tackle-box inventory: every item of the kind held in at
// least `minimum` (a lure: any quantity but 0; -2 never counts).
void addCards(CommonInventoryCarousel* carousel, const char* inventoryName, int cardCategory, EItemKind kind,
              int lureCategory) {
    if (!gInvManager) return;
    const int s = gInvManager->getSystemIndex("Tackle Box");
    const int inv = gInvManager->getInventoryIndex(s, inventoryName);
    const int n = gInvManager->getItemCount(s, inv);
    for (int i = 0; i < n; ++i) {
        CItem* item = gInvManager->getItem(s, inv, i);
        // An empty slot or an item of another kind gets no card, but i still counts it, so a
        // card's index stays the item's index in the inventory.
        if (!item || item->getKind() != kind) continue;
        const int q = ownedQuantity(inventoryName, i);
        if (kind == eItemLure) {
            // The lure type is widened to 64 bits so that it compares with a signed category
            // without wrapping. Other kinds pass -1 as the category, which is not looked at for
            // them.
            if (static_cast<int64_t>(static_cast<CItemLure*>(item)->getLureType()) != lureCategory) continue;
            // A lure with quantity -1 still gets a card here, while a reel, rod or line needs at
            // least 1.
            if (q == 0 || q == -2) continue;
        } else if (q < 1) {
            continue;
        }
        // The new card is attached to the carousel given as its parent, so no pointer is kept
        // here. deleteLure() later finds it among the carousel's children.
        new CommonInvCarouselItem(carousel, cardCategory, i, item, EINVUI_MODE_INVENTORY);
    }
}

void askQuestion(const char* title, void (*callback)(), CUIElement* pressed) {
    // The pressed button is passed as the return element, so the focus comes back to it after the
    // answer. The question pauses the game, starts on No and can be cancelled.
    gInGameDialog->enableDialog(InGameDialog::kYesNo, callback, title, nullptr, gInGameMenu->pauseWindow,
                                pressed, true, true, true);
}

} // namespace

// --- the pause page ------------------------------------------------------------------------------

namespace InGameUI {

void MainWindow::onCancel() {
    gInGameMenu->disable();
}

void ReturnToGameButton::onPress() {
    gInGameMenu->disable();
}

void RestartLevelButton::onPress() {
    askQuestion("Restart level?", CALLBACK_RestartLevelDialog, this);
}

void QuitToLodgeButton::onPress() {
    askQuestion("Quit to Store?", CALLBACK_QuitToLodgeDialog, this);
}

void QuitToMenuButton::onPress() {
    askQuestion("Quit to Menu?", CALLBACK_QuitToMenuDialog, this);
}

void FishingTipsButton::onPress() {
    // Pages replace one another: the pause window closes before the next one opens, and that
    // page's onCancel() opens it again.
    closeWindow(gInGameMenu->pauseWindow);
    openAndFocus(gInGameMenu->tipsCategoryWindow, gInGameMenu->firstTipsButton);
}

void OptionsButton::onPress() {
    closeWindow(gInGameMenu->pauseWindow);
    InGameOptions::OptionsWindow* options = gInGameMenu->optionsWindow;
    if (!options) return;
    // Loads the current volumes, brightness and rumble state into the widgets before the page is
    // shown, since the focus itself goes to the music slider.
    options->onFocus();
    openAndFocus(options, gInGameMenu->musicSlider);
}

void FishingTipsCategoryWindow::onCancel() {
    open = false;
    openAndFocus(gInGameMenu->pauseWindow, gInGameMenu->fishingTipsButton);
}

void FishingTipsTextWindow::onCancel() {
    open = false;
    // Returns to the button that opened the text, which the button stored in opener. It is cleared
    // afterwards because it holds for one visit.
    openAndFocus(gInGameMenu->tipsCategoryWindow, opener);
    opener = nullptr;
}

FishingTipsCategoryButton::FishingTipsCategoryButton(CUIElement* parentElement, int x, int y,
                                                     const char* text, int tipsCategory)
    : GenericTexturedUI::Button(parentElement, x, y, text), category(tipsCategory) {
    labelScale = 0.9f;
}

void FishingTipsCategoryButton::onPress() {
    FishingTipsTextWindow* text = gInGameMenu->tipsTextWindow;
    closeWindow(gInGameMenu->tipsCategoryWindow);
    if (!text) return;
    // A fallback title for a category without a table entry. Category 4, for instance, finds its
    // row below and replaces it with "Reels".
    text->SetTitle("Tips");
    const struct {
        int category;
        const char* tag;
        const char* title;
    } tips[] = {
        {3, "Fish Tips Equipment Rods", "Rods"},
        {4, "Fish Tips Equipment Reels", "Reels"},
        {5, "Fish Tips Equipment Baits", "Baits"},
    };
    for (const auto& t : tips) {
        if (t.category != category) continue;
        // The tag is looked up at each press, so the page takes the message text current at that
        // moment.
        text->SetText(messageLookup(t.tag));
        text->SetTitle(t.title);
    }
    // Must be set before the text is shown, as its onCancel() gives this element the focus.
    text->opener = this;
    openAndFocus(text, text);
}

} // namespace InGameUI

// --- the tackle box ----------------------------------------------------------------------------

namespace InGameInventoryUI {

bool WindowBase::cache(String& error, CStrList& warnings) {
    // Covers only the window's own children. Carousels hanging directly from the menu's root are
    // cached by InGameMenu::setup().
    for (CUIElement* child = firstChild; child; child = child->nextSibling) {
        auto* carousel = dynamic_cast<CommonInventoryCarousel*>(child);
        if (carousel && !carousel->cache(error, warnings)) return false;
    }
    return true;
}

void MainWindow::onCancel() {
    gInGameMenu->disable();
}

void LuresButton::onPress() {
    closeWindow(gInGameMenu->tackleBoxWindow);
    openAndFocus(gInGameMenu->lureCategoryWindow, gInGameMenu->lureButtons[0]);
}

namespace {
void openCarousel(CommonInventoryCarousel* carousel) {
    // A carousel can be reached from the tackle box or from the lure category page, so both are
    // closed; closing one that is not open changes nothing.
    closeWindow(gInGameMenu->tackleBoxWindow);
    closeWindow(gInGameMenu->lureCategoryWindow);
    openAndFocus(carousel, carousel);
}
} // namespace

void ReelsButton::onPress() {
    openCarousel(gInGameMenu->reelCarousel);
}

void RodsButton::onPress() {
    openCarousel(gInGameMenu->rodCarousel);
}

void LinesButton::onPress() {
    openCarousel(gInGameMenu->lineCarousel);
}

template <int Category>
void LuresButtonCategory<Category>::onPress() {
    // lureCarousel() may give null, which openCarousel() passes on to openAndFocus(), where a null
    // window and focus are ignored.
    openCarousel(gInGameMenu->lureCarousel(Category));
}

// The template's body is defined in this source file, so each category used elsewhere has to be
// instantiated here. A new lure category needs a line here and one for LureInvCarousel.
template class LuresButtonCategory<0>;
template class LuresButtonCategory<1>;
template class LuresButtonCategory<2>;
template class LuresButtonCategory<3>;
template class LuresButtonCategory<4>;
template class LuresButtonCategory<5>;
template class LuresButtonCategory<6>;
template class LuresButtonCategory<7>;
template class LuresButtonCategory<8>;

} // namespace InGameInventoryUI

void c_LureCategoryWindow::onCancel() {
    open = false;
    // Cancel steps back one page and focuses the button that led here, so the player's place in
    // the list is kept. The carousels below do the same.
    openAndFocus(gInGameMenu->tackleBoxWindow, gInGameMenu->luresButton);
}

void ReelInvCarousel::onCancel() {
    open = false;
    openAndFocus(gInGameMenu->tackleBoxWindow, gInGameMenu->reelsButton);
}

void RodInvCarousel::onCancel() {
    open = false;
    openAndFocus(gInGameMenu->tackleBoxWindow, gInGameMenu->rodsButton);
}

void LineInvCarousel::onCancel() {
    open = false;
    openAndFocus(gInGameMenu->tackleBoxWindow, gInGameMenu->linesButton);
}

template <int Category>
void LureInvCarousel<Category>::onCancel() {
    open = false;
    // The template argument picks the button: the carousel of category 3 returns to
    // lureButtons[3].
    openAndFocus(gInGameMenu->lureCategoryWindow, gInGameMenu->lureButtons[Category]);
}

template class LureInvCarousel<0>;
template class LureInvCarousel<1>;
template class LureInvCarousel<2>;
template class LureInvCarousel<3>;
template class LureInvCarousel<4>;
template class LureInvCarousel<5>;
template class LureInvCarousel<6>;
template class LureInvCarousel<7>;
template class LureInvCarousel<8>;

// --- the options -------------------------------------------------------------------------------

namespace InGameOptions {

namespace {
// The sound slider drives these three channels together, leaving out channel 2, which belongs to
// the music slider.
constexpr int kSoundChannels[] = {0, 3, 1};
constexpr int kMusicChannel = 2;
} // namespace

void OptionsWindow::onFocus() {
    // Each child is matched by its type and loaded from the live setting, so the page shows
    // changes made elsewhere since it was last open. Without a sound engine the volumes read 0.
    for (CUIElement* child = firstChild; child; child = child->nextSibling) {
        if (auto* music = dynamic_cast<UIMusicSlider*>(child))
            music->SetData(0.0f, 1.0f, gSound ? gSound->getChannelVolume(kMusicChannel) : 0.0f);
        else if (auto* sound = dynamic_cast<UISoundSlider*>(child))
            sound->SetData(0.0f, 1.0f, gSound ? gSound->getChannelVolume(0) : 0.0f);
        else if (auto* brightness = dynamic_cast<UIBrightnessSlider*>(child))
            brightness->SetData(0.0f, 1.5f, gameBrightness);
        else if (auto* rumble = dynamic_cast<UIVibration*>(child))
            rumble->SetData(gPlayerVibrationEnabled != 0);
        // Gives each option item the window's shared changed flag. This test stands outside the
        // chain above because the items matched there can be option items too.
        if (auto* option = dynamic_cast<CUIOptionItem*>(child)) option->SetOptionData(&changed);
    }
    GenericTexturedUI::BlankWindow::onFocus();
}

void OptionsWindow::onCancel() {
    // Closing goes through the menu, which owns the pointers to both pages and returns the focus
    // to the Options button.
    gInGameMenu->optionsClosedCallback();
}

void UIMusicSlider::ProcessControls() {
    CUISlider::ProcessControls();
    // The value is applied at once, after the base has handled the input, so the player hears the
    // change while moving the slider.
    if (gSound) gSound->setChannelVolume(kMusicChannel, GetValue());
}

void UISoundSlider::ProcessControls() {
    CUISlider::ProcessControls();
    for (int channel : kSoundChannels)
        if (gSound) gSound->setChannelVolume(channel, GetValue());
}

void UIBrightnessSlider::ProcessControls() {
    CUISlider::ProcessControls();
    // The slider's value is written straight to the global, so brightness follows the slider
    // without a confirming step.
    gameBrightness = GetValue();
}

void UIVibration::ProcessControls() {
    if (debounceRight(controls)) {
        // The old state is read before it is overwritten, so the motor is toggled only on a change
        // from off to on. Pressing right again while on gives no further pulse.
        const bool wasOn = gPlayerVibrationEnabled != 0;
        gPlayerVibrationEnabled = 1;
        value = 1;
        markChanged();
        if (gForceFeedback) {
            gForceFeedback->enable(0);
            if (!wasOn) gForceFeedback->toggle(0, 1.0f, 0.0f, 0.1f);
        }
    }
    if (debounceLeft(controls)) {
        gPlayerVibrationEnabled = 0;
        value = 0;
        markChanged();
        if (gForceFeedback) {
            // Each of the eight channels is set to zero before the controller's feedback is
            // disabled, so that no effect is left running.
            for (int channel = 0; channel < 8; ++channel) gForceFeedback->toggle(channel, 0.0f, 0.0f, 0.0f);
            gForceFeedback->disable(0);
        }
    }
    // The base runs last, when value already holds the new state.
    CUIOnOffOption::ProcessControls();
}

} // namespace InGameOptions

// --- the questions' answers --------------------------------------------------------------------

void CALLBACK_RestartLevelDialog() {
    // Called by disableDialog() after it has stored the answer. Any answer but Yes, Cancel
    // included, brings the pause page back, because opening the question had closed the menu.
    if (gInGameDialog->answer != eUserSelectionYes) {
        gInGameMenu->enable(false);
        return;
    }
    // enable() may have set this flag during the tutorial, so it is cleared before the level
    // starts again.
    if (gGame->getSkipBindButtonEvent()) gGame->setSkipBindButtonEvent(false);
    char level[96];
    // The level name is completed with its extension: "lake" becomes "lake.lvl". snprintf keeps
    // the result within 95 characters and a terminator.
    std::snprintf(level, sizeof level, "%s.lvl", gGame->levelName);
    gGame->chainToNextLevel(level, 0.0f);
}

void CALLBACK_QuitToMenuDialog() {
    if (gInGameDialog->answer != eUserSelectionYes) {
        gInGameMenu->enable(false);
        return;
    }
    g_go_straight_to_mainmenu = true;
    // The save is started before the level change is requested. Without a profile the change goes
    // ahead with no save.
    if (gPlayerProfile) gPlayerProfile->BeginSave(false, false);
    gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0.0f);
}

void CALLBACK_QuitToLodgeDialog() {
    if (gInGameDialog->answer != eUserSelectionYes) {
        gInGameMenu->enable(false);
        return;
    }
    if (gPlayerProfile) gPlayerProfile->BeginSave(false, false);
    gGame->chainToNextLevel("MAINMENU_ORVANTA.lvl", 0.0f);
}

// --- the menu ----------------------------------------------------------------------------------

void InGameMenu::optionsClosedCallback() {
    closeWindow(optionsWindow);
    openAndFocus(pauseWindow, optionsButton);
}

bool InGameMenu::setup(String& error, CStrList& warnings) {
    // In the editor no tree is built and root stays null. The other methods test root for that
    // reason.
    if (CEntity::editorMode) return true;
    reset();
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    // No result is checked for these textures, so they cannot make setup() fail as the shared ones
    // above can.
    for (textureStruct* t :
         {&tex_TextBackground, &tex_TextBackgroundL, &tex_TextBackgroundR, &tex_textOverlay})
        CMini3D::cacheTextureUngracefully(t);
    buildTree();
    // The cards must exist before this loop, so it follows buildTree(). The carousels are children
    // of root, so the tackle box window's own cache() below would not reach them.
    for (CommonInventoryCarousel* carousel : lureCarousels)
        if (!carousel->cache(error, warnings)) return false;
    for (CommonInventoryCarousel* carousel : {static_cast<CommonInventoryCarousel*>(reelCarousel),
                                              static_cast<CommonInventoryCarousel*>(rodCarousel),
                                              static_cast<CommonInventoryCarousel*>(lineCarousel)})
        if (!carousel->cache(error, warnings)) return false;
    return tackleBoxWindow->cache(error, warnings);
}

void InGameMenu::buildTree() {
    // A second build must drop the first tree, or its widgets would be left behind with nothing
    // pointing to them.
    reset();
    root = new CUIContainer(nullptr);

    lureCarousels[0] = new eCrankbaitLureInvCarousel(root);
    lureCarousels[1] = new eJerkbaitLureInvCarousel(root);
    lureCarousels[2] = new eTopWaterLureInvCarousel(root);
    lureCarousels[3] = new eSpinnerbaitLureInvCarousel(root);
    lureCarousels[4] = new ePlasticWormLizardGrubLureInvCarousel(root);
    lureCarousels[5] = new eTubeBaitLureInvCarousel(root);
    lureCarousels[6] = new eSwimBaitLureInvCarousel(root);
    lureCarousels[7] = new eJigLureInvCarousel(root);
    lureCarousels[8] = new eSpoonLureInvCarousel(root);
    // Each carousel receives the owned lures whose type equals its index, so the creation order
    // above has to follow the lure types.
    for (int c = 0; c < kLureCategoryCount; ++c)
        addCards(lureCarousels[c], g_itemTypeNames[kCardCategoryLures], kCardCategoryLures, eItemLure, c);

    reelCarousel = new ReelInvCarousel(root);
    addCards(reelCarousel, g_itemTypeNames[kCardCategoryReels], kCardCategoryReels, eItemReel, -1);
    rodCarousel = new RodInvCarousel(root);
    addCards(rodCarousel, g_itemTypeNames[kCardCategoryRods], kCardCategoryRods, eItemRod, -1);
    lineCarousel = new LineInvCarousel(root);
    addCards(lineCarousel, g_itemTypeNames[kCardCategoryLines], kCardCategoryLines, eItemLine, -1);

    lureCategoryWindow = new c_LureCategoryWindow(root);
    lureCategoryWindow->SetTitle("Lures");
    lureCategoryWindow->width = lureCategoryWindow->height = 8.0f;
    lureCategoryWindow->titleOffset = GenericTexturedUI::fy_most_top - GenericTexturedUI::fyoffset_unit / 2;
    // Every category has its own button class, as the category is a template argument and not a
    // value. The switch turns the loop's number into that class, with 8 taking the default branch.
    const auto lureButton = [this](int c) -> GenericTexturedUI::Button* {
        const int y = menuButtonY(c);
        const char* label = kLureButtonLabels[c];
        switch (c) {
        case 0:
            return new InGameInventoryUI::LuresButtoneCrankbait(lureCategoryWindow, 100, y, label);
        case 1:
            return new InGameInventoryUI::LuresButtoneJerkbait(lureCategoryWindow, 100, y, label);
        case 2:
            return new InGameInventoryUI::LuresButtoneTopWater(lureCategoryWindow, 100, y, label);
        case 3:
            return new InGameInventoryUI::LuresButtoneSpinnerbait(lureCategoryWindow, 100, y, label);
        case 4:
            return new InGameInventoryUI::LuresButtonePlasticWormLizardGrub(lureCategoryWindow, 100, y,
                                                                            label);
        case 5:
            return new InGameInventoryUI::LuresButtoneTubeBait(lureCategoryWindow, 100, y, label);
        case 6:
            return new InGameInventoryUI::LuresButtoneSwimBait(lureCategoryWindow, 100, y, label);
        case 7:
            return new InGameInventoryUI::LuresButtoneJig(lureCategoryWindow, 100, y, label);
        default:
            return new InGameInventoryUI::LuresButtoneSpoon(lureCategoryWindow, 100, y, label);
        }
    };
    for (int c = 0; c < kLureCategoryCount; ++c) lureButtons[c] = lureButton(c);

    const int x = GenericTexturedUI::fxoffset;
    tipsCategoryWindow = new InGameUI::FishingTipsCategoryWindow(root);
    tipsCategoryWindow->SetTitle("Fishing Tips");
    tipsCategoryWindow->SetNumButtons(3);
    firstTipsButton =
        new InGameUI::FishingTipsCategoryButton(tipsCategoryWindow, x, menuButtonY(0), "Equipment: Rods", 3);
    new InGameUI::FishingTipsCategoryButton(tipsCategoryWindow, x, menuButtonY(1), "Equipment: Reels", 4);
    new InGameUI::FishingTipsCategoryButton(tipsCategoryWindow, x, menuButtonY(2), "Equipment: Baits", 5);

    tipsTextWindow = new InGameUI::FishingTipsTextWindow(root);

    tackleBoxWindow = new InGameInventoryUI::MainWindow(root);
    tackleBoxWindow->SetTitle("inventory");
    tackleBoxWindow->SetNumButtons(4);
    luresButton = new InGameInventoryUI::LuresButton(tackleBoxWindow, x, menuButtonY(0), "Lures");
    reelsButton = new InGameInventoryUI::ReelsButton(tackleBoxWindow, x, menuButtonY(1), "Reels");
    rodsButton = new InGameInventoryUI::RodsButton(tackleBoxWindow, x, menuButtonY(2), "Rods");
    linesButton = new InGameInventoryUI::LinesButton(tackleBoxWindow, x, menuButtonY(3), "Lines");

    optionsWindow = new InGameOptions::OptionsWindow(root);
    optionsWindow->SetTitle("Options");
    const int ox = GenericTexturedUI::fxoffset + 112;
    musicSlider =
        new InGameOptions::UIMusicSlider(optionsWindow, ox, menuButtonY(7), 388, 8, 5.0f, "Music Volume");
    new InGameOptions::UISoundSlider(optionsWindow, ox, menuButtonY(8), 388, 8, 5.0f, "Sound Volume");
    new InGameOptions::UIBrightnessSlider(optionsWindow, ox, menuButtonY(9), 388, 8, 5.0f, "Brightness");
    char rumbleLabel[] = "Rumble";
    new InGameOptions::UIVibration(optionsWindow, ox, menuButtonY(10), rumbleLabel);

    // The store button exists only when a level index is set. quitToLodgeButton stays null
    // otherwise, so code that uses it must check.
    const bool throughStore = g_orvanta_selected_level_index != -1;
    pauseWindow = new InGameUI::MainWindow(root);
    pauseWindow->SetTitle("Pause Menu");
    pauseWindow->SetNumButtons(throughStore ? 6 : 5);
    // row moves on with each button made, so a left-out button leaves no gap: Quit to Menu is in
    // row 5 with the store button and in row 4 without it.
    int row = 0;
    returnToGameButton =
        new InGameUI::ReturnToGameButton(pauseWindow, x, menuButtonY(row++), "Return to game");
    restartLevelButton =
        new InGameUI::RestartLevelButton(pauseWindow, x, menuButtonY(row++), "Restart level");
    fishingTipsButton = new InGameUI::FishingTipsButton(pauseWindow, x, menuButtonY(row++), "Fishing Tips");
    optionsButton = new InGameUI::OptionsButton(pauseWindow, x, menuButtonY(row++), "Options");
    if (throughStore)
        quitToLodgeButton =
            new InGameUI::QuitToLodgeButton(pauseWindow, x, menuButtonY(row++), "Return to Store");
    quitToMenuButton = new InGameUI::QuitToMenuButton(pauseWindow, x, menuButtonY(row++), "Quit to Menu");

    // The focus is set while the menu is still closed. enable() therefore may find it already on
    // the button it wants.
    root->setfocus(returnToGameButton);
    enabled = 0;
}

void InGameMenu::reset() {
    // The tree is kept in a local, since root must be null before the widgets are destroyed but is
    // still needed for the delete. With no tree the delete does nothing, so repeated calls are
    // harmless.
    CUIContainer* const tree = root;
    // The pointers go first: nothing reaches into a tree being taken apart.
    root = nullptr;
    pauseWindow = nullptr;
    returnToGameButton = nullptr;
    restartLevelButton = nullptr;
    optionsButton = nullptr;
    quitToLodgeButton = nullptr;
    quitToMenuButton = nullptr;
    fishingTipsButton = nullptr;
    tackleBoxWindow = nullptr;
    optionsWindow = nullptr;
    musicSlider = nullptr;
    luresButton = nullptr;
    reelsButton = nullptr;
    rodsButton = nullptr;
    linesButton = nullptr;
    reelCarousel = nullptr;
    rodCarousel = nullptr;
    lineCarousel = nullptr;
    lureCategoryWindow = nullptr;
    tipsCategoryWindow = nullptr;
    tipsTextWindow = nullptr;
    firstTipsButton = nullptr;
    lastRodOrReelCarousel = nullptr;
    for (CommonInventoryCarousel*& c : lureCarousels) c = nullptr;
    for (GenericTexturedUI::Button*& b : lureButtons) b = nullptr;
    // A menu without a tree is not open.
    enabled = 0;
    delete tree;
}

CommonInventoryCarousel* InGameMenu::lureCarousel(int category) const {
    // Null for a category out of range or without a tree, so callers can pass a lure type
    // unchecked and test the result.
    return root && category >= 0 && category < kLureCategoryCount ? lureCarousels[category] : nullptr;
}

void InGameMenu::closeAll() {
    // Touches the direct children of root, where every page and carousel of this menu hangs.
    // Without a tree the loop does not run.
    for (CUIElement* child = root ? root->firstChild : nullptr; child; child = child->nextSibling)
        if (auto* window = dynamic_cast<CUIWindow*>(child)) window->open = false;
}

void InGameMenu::enable(bool tackleBox) {
    if (!root) return;
    CPostProcessFx::enableDOF = false;
    enabled = 1;
    // Closes whatever page was left open, so that just one page shows after the line that opens
    // it.
    closeAll();
    // The casts give both arms of the conditional a common type, which it needs when the pointers
    // are of different classes.
    CUIWindow* page = tackleBox ? static_cast<CUIWindow*>(tackleBoxWindow) : pauseWindow;
    CUIElement* focus = tackleBox ? static_cast<CUIElement*>(luresButton) : returnToGameButton;
    page->open = true;
    OSReport("Pause menu opened: %s\n", tackleBox ? "tackle box" : "pause page");
    // disable() blurs the focused element but leaves it as the root's focus. On reopening with the
    // same button its onFocus() is therefore called directly.
    if (root->focusedElement == focus)
        focus->onFocus();
    else
        root->setfocus(focus);
    // Without a game the menu still opens; only the pausing and the tutorial flag are left out.
    if (!gGame) return;
    gGame->gameLoopPause(false, false);
    gGame->simulationPaused = true;
    // Applies in game mode 0 with an unfinished tutorial, on a level whose name contains "amistad"
    // in any letter case.
    if (gGame->gameMode == 0 && gPlayerProfile && !gPlayerProfile->tutorialFinished &&
        containsNoCase(gGame->levelName, "amistad"))
        gGame->setSkipBindButtonEvent(true);
}

void InGameMenu::disable() {
    // Returning early when closed matters: the dialog calls this each time it opens, and it must
    // not resume a game that this menu did not pause.
    if (!root || !enabled) return;
    CPostProcessFx::enableDOF = true;
    enabled = 0;
    OSReport("Pause menu closed\n");
    if (root->focusedElement) root->focusedElement->onBlur();
    closeAll();
    if (gGame) {
        // Undoes both halves of the pause made by enable(): the simulation flag and the game loop.
        gGame->simulationPaused = false;
        gGame->gameLoopGo(false, false);
    }
    debounceAllControls();
}

void InGameMenu::Process(float dt) {
    if (gGame) gGame->processSound();
    if (!root) return;
    root->Process(dt);
    // Remembers which of the two carousels was open last, for the choice made below. A non-null
    // root means buildTree() has run, so these pointers are set.
    if (rodCarousel->open)
        lastRodOrReelCarousel = rodCarousel;
    else if (reelCarousel->open)
        lastRodOrReelCarousel = reelCarousel;
    // The rod and reel are checked while the tackle box page is open, so a mismatch shows up when
    // the player comes back from a carousel.
    if (!tackleBoxWindow->open || !gInvManager) return;
    CAngler* angler = static_cast<CAngler*>(CEntity::cast(gHeroList[0], CAngler::registryEntry.hash));
    CFishingRod* rod = angler ? angler->GetFishingRod() : nullptr;
    if (!rod) return;
    CItem* reel = gInvManager->getActiveItem("Tackle Box", "Reels");
    // No active reel, or one that fits the rod, needs no action.
    if (!reel || reel->getKind() != eItemReel ||
        rod->reelCompatibility(static_cast<CItemReel*>(reel), nullptr))
        return;
    if (gGame)
        gGame->displayMessage("You need to choose a reel that is compatable with your current rod", -1.0f, 0,
                              -1, -1, eTextAlignCenter, false, 0xFFFFFFFFu, nullptr, 0.5f);
    tackleBoxWindow->open = false;
    // Opens the carousel the player did not visit last: after the reels come the rods, and after
    // the rods the reels. If neither was visited the pointer is null and the reels open.
    if (lastRodOrReelCarousel == reelCarousel) {
        reelCarousel->open = false;
        openAndFocus(rodCarousel, rodCarousel);
    } else {
        rodCarousel->open = false;
        openAndFocus(reelCarousel, reelCarousel);
    }
}

void InGameMenu::ProcessControls(SControlInstance* controls) {
    // A handler reached from here may call disable(), which clears the flag whose address is
    // passed.
    if (root && enabled) root->routeControls(controls, &enabled);
}

void InGameMenu::Render(const CVector& cameraPosition, const CEulerAngles& cameraOrientation) {
    // The count and the position are kept on every call, even when nothing is drawn.
    ++renderCount;
    lastRenderPosition = cameraPosition;
    // While a dialog is up it has the screen to itself, and this menu is not drawn behind it.
    if (!root || !enabled || (gInGameDialog && gInGameDialog->shown)) return;
    drawPanel(*root, cameraPosition, cameraOrientation);
}

void InGameMenu::unlockLure(CItemLure* lure, int itemIndex) {
    if (!lure) return;
    // Limiting the type to 99 keeps the cast to int in range. Any type past the last category ends
    // as an invalid one and gives no carousel.
    CommonInventoryCarousel* carousel =
        lureCarousel(static_cast<int>(std::min<uint32_t>(lure->getLureType(), 99)));
    if (!carousel) return;
    auto* card =
        new CommonInvCarouselItem(carousel, kCardCategoryLures, itemIndex, lure, EINVUI_MODE_INVENTORY);
    DynamicString error;
    CStrList warnings;
    // setup() cached the cards that existed then, so one added during play has to be cached by
    // itself. The error and warnings stay local and are not passed on.
    card->cache(error, warnings);
}

void InGameMenu::deleteLure(const CItem* lure, int) {
    if (!lure || lure->getKind() != eItemLure) return;
    const uint32_t category = static_cast<const CItemLure*>(lure)->getLureType();
    CommonInventoryCarousel* carousel = lureCarousel(static_cast<int>(std::min<uint32_t>(category, 99)));
    if (!carousel) return;
    for (CUIElement* child = carousel->firstChild; child; child = child->nextSibling) {
        auto* card = dynamic_cast<CommonInvCarouselItem*>(child);
        // Compares by pointer, so it removes the card of this very item and not of an equal one.
        // The index argument is not used.
        if (!card || card->item != lure) continue;
        // The focus moves to the carousel before the delete, or root would keep a pointer to a
        // destroyed card.
        if (root->focusedElement == card) root->setfocus(carousel);
        delete card;
        // The loop must end here, since its next step would read nextSibling from the deleted
        // card.
        return;
    }
}
// --- the dialog's widgets ------------------------------------------------------------------

namespace {

// The message texts' colour.
constexpr unsigned int kMessageColour = 0xFFFFFAC8u;

// Button widths in UI units.
constexpr float kButtonWidth = 8.0f, kWideButtonWidth = 12.0f;

// A button's place in its window: its row from the top.
int buttonRowY(int row) {
    return GenericTexturedUI::fy_most_top + row * GenericTexturedUI::fyoffset_unit;
}

// The question windows' own control handling: Cancel only once fully open
// and only when the question allows it; the window's base handling is not
// run.
void questionControls(CUIWindow& window) {
    // Process() clamps the fade, so the comparison with exactly 1 does come true. cancelAllowed is
    // read only here and so affects the two question windows, not the text and message dialogs.
    if (window.fade == 1.0f && gInGameDialog->cancelAllowed && CUIElement::debounceCancel(window.controls))
        window.onCancel();
}

void copyMessage(char (&out)[DialogUI::MessageDialog::kMessageSize], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

} // namespace

namespace DialogUI {

void YesButton::onPress() {
    gInGameDialog->disableDialog(eUserSelectionYes);
}

void NoButton::onPress() {
    gInGameDialog->disableDialog(eUserSelectionNo);
}

void YesNoWindow::ProcessControls() {
    questionControls(*this);
}

void YesNoWindow::onCancel() {
    gInGameDialog->disableDialog(eUserSelectionCancel);
}

void MessageYesNoDialog::ProcessControls() {
    questionControls(*this);
}

void MessageYesNoDialog::onCancel() {
    gInGameDialog->disableDialog(eUserSelectionCancel);
}

void MessageYesNoDialog::SetMessage(const char* text) {
    copyMessage(message, text);
}

void MessageYesNoDialog::Render(float x, float y, float z, float scale) const {
    const float s = scale * fade;
    if (s < 0.0001f) return;
    // Gets the plain scale, since the base applies the fade itself, while the text below uses s.
    GenericTexturedUI::Window::Render(x, y, z, scale);
    if (fade != 1.0f) return;
    CMini3D::texture(&GenericTexturedUI::tex_textBlackBackground, 0);
    // The band behind the message is centred on x: at width 8 it runs from x - 6 to x + 6.
    DrawQuad(x - 0.75f * width, y, z, 1.5f * width, 0.5f * height, 0xAAFFFFFFu, false);
    const float t = 0.9f * gInGameDialog->textFontScale;
    char wrapped[kMessageSize];
    // The message is wrapped anew on each draw, into a local buffer, because the font scale can
    // differ from one dialog to the next.
    MenuFont_WrapText(message, wrapped, sizeof wrapped, 10.0f, t * s, 1, 0);
    MenuFont_DrawString(x, y + s * 0.2f * height * t, z, t * s, kMessageColour, wrapped, 0, 1, 2);
}

void MessageDialog::ProcessControls() {
    // OK and Cancel both end the dialog through exitDialog(), as there is no choice to report.
    if (debounceOK(controls)) exitDialog();
    GenericTexturedUI::BlankWindow::ProcessControls();
}

void MessageDialog::onCancel() {
    exitDialog();
}

void MessageDialog::exitDialog() {
    // Taken first: the closing dialog's callback may open another one.
    CUIWindow* const window = returnWindow;
    gInGameDialog->disableDialog(eUserSelectionCancel);
    // enableDialog() closed this window when it put up the message, so it is opened again here.
    // The focus has by then been given back by disableDialog().
    if (window) window->open = true;
}

void MessageDialog::SetMessage(const char* text) {
    copyMessage(message, text);
}

void MessageDialog::Render(float x, float y, float z, float scale) const {
    const float s = scale * fade;
    if (s < 0.0001f) return;
    // The frame is drawn at 0.8 of the size while the text position uses s itself.
    GenericTexturedUI::BlankWindow::Render(x, y, z, 0.8f * s);
    if (fade != 1.0f) return;
    const float t = 0.8f * gInGameDialog->textFontScale;
    char wrapped[kMessageSize];
    MenuFont_WrapText(message, wrapped, sizeof wrapped, 8.0f, t * s, 1, 0);
    MenuFont_DrawString(x + s * 0.1f * width * t, y - s * 0.04f * height * t, z, t * s, kMessageColour,
                        wrapped, 0, 1, 2);
}

void TextDialog::onCancel() {
    gInGameDialog->disableDialog(eUserSelectionCancel);
}

} // namespace DialogUI

// --- the dialog --------------------------------------------------------------------------------

bool InGameDialog::setup(String& error, CStrList& warnings) {
    if (CEntity::editorMode) return true;
    // Clears an earlier tree before caching, so a failed cache leaves the dialog without one and
    // its methods do nothing.
    reset();
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    buildTree();
    return true;
}

void InGameDialog::buildTree() {
    reset();
    root = new CUIContainer(nullptr);
    yesNoWindow = new DialogUI::YesNoWindow(root);
    yesNoWindow->SetTitle("");
    yesNoWindow->SetNumButtons(3);
    yesButton = new DialogUI::YesButton(yesNoWindow, GenericTexturedUI::fxoffset, buttonRowY(0), "Yes");
    noButton = new DialogUI::NoButton(yesNoWindow, GenericTexturedUI::fxoffset, buttonRowY(1), "No");
    textDialog = new DialogUI::TextDialog(root);
    messageDialog = new DialogUI::MessageDialog(root);
    messageDialog->SetMessage("");
    messageYesNoDialog = new DialogUI::MessageYesNoDialog(root);
    messageYesNoDialog->SetTitle("");
    messageYesNoDialog->SetMessage("");
    messageYesNoDialog->SetNumButtons(6);
    messageYesNoDialog->showTitleBar = true;
    // The buttons sit in rows 5 and 6, low in the window, which leaves the rows above for the
    // message.
    messageYesButton =
        new DialogUI::YesButton(messageYesNoDialog, GenericTexturedUI::fxoffset, buttonRowY(5), "Yes");
    messageNoButton =
        new DialogUI::NoButton(messageYesNoDialog, GenericTexturedUI::fxoffset, buttonRowY(6), "No");
    root->setfocus(yesNoWindow);
    shown = 0;
}

void InGameDialog::reset() {
    // The pointers go first, so the widgets' destructors find no return
    // target to forget in a tree being taken apart.
    CUIContainer* const tree = root;
    root = nullptr;
    yesNoWindow = nullptr;
    yesButton = messageYesButton = nullptr;
    noButton = messageNoButton = nullptr;
    textDialog = nullptr;
    messageDialog = nullptr;
    messageYesNoDialog = nullptr;
    shown = 0;
    delete tree;
}

void InGameDialog::forgetReturnTarget(const CUIElement* element) {
    if (!element) return;
    // Covers both places a target can be held: the closing pair while a callback runs, and the
    // message dialog's fields the rest of the time. An element destroyed in between is thus not
    // focused later.
    if (closingWindow == element) closingWindow = nullptr;
    if (closingElement == element) closingElement = nullptr;
    if (!messageDialog) return;
    if (messageDialog->returnWindow == element) messageDialog->returnWindow = nullptr;
    if (messageDialog->returnElement == element) messageDialog->returnElement = nullptr;
}

void InGameDialog::enableDialog(int dialogKind, void (*onClose)(), const char* title, const char* text,
                                CUIWindow* returnWindow, CUIElement* returnElement, bool pauseGame,
                                bool focusNo, bool allowCancel) {
    // Without a tree nothing happens, and the callback is not called either.
    if (!root) return;
    CPostProcessFx::enableDOF = false;
    shown = 1;
    // Closing the menu also resumes the game, so it has to come before the pausing at the end of
    // this method.
    gInGameMenu->disable();
    callback = onClose;
    // Must be set before setDialogButtonText(), which uses it to find the buttons.
    kind = dialogKind;
    // Every kind keeps where the focus goes back to.
    if (dialogKind >= kYesNo && dialogKind <= kMessageYesNo) {
        // The message dialog's fields serve as the store for all kinds, and disableDialog() reads
        // them from there whichever window was shown.
        messageDialog->returnWindow = returnWindow;
        messageDialog->returnElement = returnElement;
    }
    switch (dialogKind) {
    case kYesNo:
        cancelAllowed = allowCancel;
        // Restores the plain labels, scale and width, which a caller may have changed for an
        // earlier dialog.
        setDialogButtonText(eUserSelectionYes, "Yes", 1.0f, false);
        setDialogButtonText(eUserSelectionNo, "No", 1.0f, false);
        yesNoWindow->SetTitle(title);
        yesNoWindow->open = true;
        root->setfocus(focusNo ? static_cast<CUIElement*>(noButton) : yesButton);
        break;
    case kText:
        textDialog->SetTitle(title);
        textDialog->SetText(text ? text : "");
        textDialog->open = true;
        root->setfocus(textDialog);
        break;
    case kMessage:
        textFontScale = 1.0f;
        messageDialog->SetTitle(title);
        messageDialog->SetMessage(text);
        // The calling window is hidden behind a message, and exitDialog() opens it again.
        if (returnWindow) returnWindow->open = false;
        messageDialog->open = true;
        root->setfocus(messageDialog);
        if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 2, false, nullptr);
        break;
    case kMessageYesNo:
        textFontScale = 1.0f;
        cancelAllowed = allowCancel;
        setDialogButtonText(eUserSelectionYes, "Yes", 1.0f, false);
        setDialogButtonText(eUserSelectionNo, "No", 1.0f, false);
        messageYesNoDialog->SetTitle(title);
        messageYesNoDialog->SetMessage(text);
        messageYesNoDialog->open = true;
        root->setfocus(focusNo ? static_cast<CUIElement*>(messageNoButton) : messageYesButton);
        break;
    default:
        break;
    }
    if (!gGame) return;
    if (pauseGame) {
        gGame->gameLoopPause(false, false);
        gGame->simulationPaused = true;
    } else if (gGame->simulationPaused) {
        // A dialog that should not pause also lifts a pause that is already in force.
        gGame->simulationPaused = false;
        gGame->gameLoopGo(false, false);
    }
}

void InGameDialog::disableDialog(int selection) {
    // A second close does nothing, so the callback runs once per opened dialog.
    if (!root || !shown) return;
    CPostProcessFx::enableDOF = true;
    shown = 0;
    for (CUIWindow* window :
         {static_cast<CUIWindow*>(yesNoWindow), static_cast<CUIWindow*>(textDialog),
          static_cast<CUIWindow*>(messageDialog), static_cast<CUIWindow*>(messageYesNoDialog)})
        window->open = false;
    // Stored before the callback, which takes no argument and reads the answer from here.
    answer = selection;
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, false, 0, false, nullptr);
    if (gGame) {
        // Resuming comes before the callback, because the callback may reopen the pause menu and
        // its pause must last.
        gGame->simulationPaused = false;
        gGame->gameLoopGo(false, false);
    }
    // The return target is taken before the callback, which may open another
    // dialog with a target of its own; one the callback destroys is forgotten.
    closingWindow = messageDialog->returnWindow;
    closingElement = messageDialog->returnElement;
    if (callback) callback();
    // Read back from the members and not from locals kept earlier, since forgetReturnTarget() may
    // have cleared them during the callback.
    CUIWindow* const returnWindow = closingWindow;
    CUIElement* const returnElement = closingElement;
    closingWindow = nullptr;
    closingElement = nullptr;
    // Gives back only the focus; opening the window is up to others. After No to "Quit to Menu?"
    // the callback reopens the pause page on Return to game, and this moves the focus to the Quit
    // button.
    if (returnWindow && returnWindow->root && returnElement) {
        returnElement->onFocus();
        returnWindow->root->setfocus(returnElement);
    }
}

void InGameDialog::setDialogButtonText(EUserSelectionValue which, const char* label, float scale, bool wide) {
    if (!root || !label) return;
    // The width is set on all four buttons whatever the kind, but the label and scale below go to
    // one button of the current kind.
    for (GenericTexturedUI::Button* b : {static_cast<GenericTexturedUI::Button*>(yesButton),
                                         static_cast<GenericTexturedUI::Button*>(noButton),
                                         static_cast<GenericTexturedUI::Button*>(messageYesButton),
                                         static_cast<GenericTexturedUI::Button*>(messageNoButton)})
        b->width = wide ? kWideButtonWidth : kButtonWidth;
    GenericTexturedUI::Button* button = nullptr;
    if (kind == kYesNo)
        button = which == eUserSelectionYes  ? static_cast<GenericTexturedUI::Button*>(yesButton)
                 : which == eUserSelectionNo ? noButton
                                             : nullptr;
    else if (kind == kMessageYesNo)
        button = which == eUserSelectionYes  ? static_cast<GenericTexturedUI::Button*>(messageYesButton)
                 : which == eUserSelectionNo ? messageNoButton
                                             : nullptr;
    // The text and message kinds have no such buttons, and neither does a selection other than Yes
    // or No.
    if (!button) return;
    button->setText(label, false);
    button->labelScale = scale;
}

void InGameDialog::Process(float dt) {
    if (root) root->Process(dt);
}

void InGameDialog::ProcessControls(SControlInstance* controls) {
    // Input reaches the dialog only while it is shown. A button press in here may end in
    // disableDialog(), which clears the flag passed along.
    if (root && shown) root->routeControls(controls, &shown);
}

void InGameDialog::Render(const CVector& cameraPosition, const CEulerAngles& cameraOrientation) {
    if (!root || !shown) return;
    // Set again for each frame, because closing the pause menu from enableDialog() turns the
    // effect back on.
    CPostProcessFx::enableDOF = false;
    drawPanel(*root, cameraPosition, cameraOrientation);
}
