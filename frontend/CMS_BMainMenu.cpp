// The main-menu station.

#include "frontend/CMS_BMainMenu.h"

#include "core/qestring.h"
#include "entity/veska.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "frontend/CMenuStation_Garage.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "entity/game_base.h"
#include "game/gameview_cams.h"
#include "game/player_profile.h"
#include "game/tolvane.h"
#include "render/mini3d.h"
#include "fish/FishTables.h"
#include "ui/MenuFont.h"
#include "platform/controls.h"
#include "platform/wiicont.h"
#include "sound/st_sound_engine.h"
#include "ui/overlay.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

using cams::actorAs;

// Builds the main menu's windows and moves the player between them and out of the menu. The
// windows are created in setup under rootContainer; a press or cancel handler then finds its
// station through the owner pointer and either swaps windows with switchWindow and sets the focus,
// rides a camera path, or chains to another level. The mode flags here are globals, written by the
// press handlers before the ride to level select. Option changes take effect at once, but their
// save waits in process until the input lockout has run out.
bool g_orvanta_quick_hunt = false;
bool g_orvanta_season2 = false;
// When set before the level loads, setup opens the credits at once; leaveCredits reads it to
// choose the way out and then clears it.
bool g_go_straight_to_credits = false;

int CMS_BMainMenu::fileVersion = 1;
// Only the placeable class can be placed: no create function.
CEntityClassType CMS_BMainMenu::registryEntry("CMS_BMainMenu", nullptr, &CMS_BMainMenu::fileVersion, 1,
                                              &CMenuActor::registryEntry, sizeof(CMS_BMainMenu));

int CMenuStation_MainMenu::fileVersion = 1;
CEntityClassType CMenuStation_MainMenu::registryEntry("CMenuStation_MainMenu", &CMenuStation_MainMenu::create,
                                                      &CMenuStation_MainMenu::fileVersion, 1,
                                                      &CMS_BMainMenu::registryEntry,
                                                      sizeof(CMenuStation_MainMenu));

namespace {

textureStruct tex_mainmenu_blank;
textureStruct tex_wiimotecontrollerA;
textureStruct tex_wiimotecontrollerB;

constexpr unsigned kWhite = 0xFFFFFFFFu;

// Row k counted from the top row. The main window, the options and the challenges share this
// spacing, so rows line up across windows.
int buttonY(int k) {
    return GenericTexturedUI::fy_most_top + GenericTexturedUI::fyoffset_unit * k;
}

// The cast is unchecked, so this may be used only on elements whose owner is a main-menu station.
CMS_BMainMenu* mainMenuOf(const CUIElement* e) {
    return static_cast<CMS_BMainMenu*>(e->owner);
}

void setHints(int mode) {
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, mode, false, nullptr);
}

} // namespace

// One unlocked level is enough. The loop stops at the smaller of the level count and the profile's
// array size, and without a profile the answer is false.
bool isInvitationalUnlocked() {
    if (!gPlayerProfile) return false;
    for (int i = 0; i < g_tolvane_num_inv_levels && i < PlayerProfile::kInvitationalUnlocksSize; ++i)
        if (gPlayerProfile->invitationalUnlocks[i]) return true;
    return false;
}

// --- the main window ---------------------------------------------------------------------

namespace MainMenuUI {

MainMenuButton::MainMenuButton(CUIElement* parent, int k, const char* text)
    : GenericTexturedUI::Button(parent, 110, buttonY(k), text) {
    logo = true;
}

CMS_BMainMenu* MainMenuButton::station() const {
    return mainMenuOf(this);
}

// Both flags are written each time, because either may still be set from an earlier visit to
// another mode.
void CareerButton::onPress() {
    g_orvanta_quick_hunt = false;
    g_orvanta_season2 = false;
    station()->ride(station()->pathLevelSelect);
}

// The lock is tested again on the press, as greying out alone does not stop it here. When locked,
// the mode flags and the station are left untouched.
void InvitationalButton::onPress() {
    if (!isInvitationalUnlocked()) {
        if (gGame)
            gGame->displayMessage("Invitational tournaments locked.@@nl@@Complete Career Mode first.", -1.0f,
                                  eMessageSlotCenter, -1, -1, eTextAlignCenter, true, kWhite, nullptr, 0.8f);
        return;
    }
    g_orvanta_quick_hunt = false;
    g_orvanta_season2 = true;
    station()->ride(station()->pathLevelSelect);
}

bool InvitationalButton::isGreyedOut() const {
    return !isInvitationalUnlocked();
}

// The flags are exclusive across these handlers: career clears both, invitational sets only
// season2 and quick fishing sets only quick_hunt.
void QuickFishButton::onPress() {
    g_orvanta_quick_hunt = true;
    g_orvanta_season2 = false;
    station()->ride(station()->pathLevelSelect);
}

void PartyPlayButton::onPress() {
    CMS_BMainMenu* s = station();
    s->switchWindow(s->challengesWindow);
    // The focus has to follow the window switch, or the controls would still go to the button in
    // the window just left.
    s->rootContainer->setfocus(s->onePlayerButton);
}

void AquariumButton::onPress() {
    if (gGame) gGame->chainToNextLevel("MAINMENU_AQUARIUM.lvl", 0.0f);
}

void BoatGarageButton::onPress() {
    // Cleared before the chain, so the garage level starts with it false when entered from this
    // menu.
    g_orvanta_garage_return_to_lodge = false;
    if (gGame) gGame->chainToNextLevel("MAINMENU_GARAGE.lvl", 0.0f);
}

void StatisticsButton::onPress() {
    CMS_BMainMenu* s = station();
    s->switchWindow(s->statisticsWindow);
    // The window itself takes the focus since it has no buttons; it reads up and down for
    // scrolling and cancel for leaving.
    s->rootContainer->setfocus(s->statisticsWindow);
}

void OptionsButton::onPress() {
    CMS_BMainMenu* s = station();
    // Called by hand because the focus goes to the music slider, not to the window. It loads the
    // current settings into the items before they are shown.
    s->optionsWindow->onFocus();
    s->switchWindow(s->optionsWindow);
    s->rootContainer->setfocus(s->optionsWindow->music);
}

ControllersButton::ControllersButton(CUIElement* parent, int y)
    : GenericTexturedUI::Button(parent, 38, y, "Controller Configuration") {
    // Widened from the standard button, as this label is longer than the others.
    width += 2.2f;
}

void ControllersButton::onPress() {
    CMS_BMainMenu* s = mainMenuOf(this);
    s->switchWindow(s->controllerWindow);
    // The order matters: onFocus moves the focus on to the first configuration button, and a later
    // setfocus on the window would take it back.
    s->rootContainer->setfocus(s->controllerWindow);
    s->controllerWindow->onFocus();
}

CreditsButton::CreditsButton(CUIElement* parent, int y)
    : GenericTexturedUI::Button(parent, 38, y, "Credits") {}

void CreditsButton::onPress() {
    mainMenuOf(this)->optionsShowCreditsCallback();
}

// The layout is switched by the press itself, and the picture window only shows it. Cancelling
// from there does not restore the former layout.
void ControllerA::onPress() {
    CMS_BMainMenu* s = mainMenuOf(this);
    if (gGame) gGame->changeWIIControls(true);
    s->switchWindow(s->controllerAWindow);
    s->rootContainer->setfocus(s->controllerAWindow);
    s->controllerAWindow->onFocus();
}

void ControllerB::onPress() {
    CMS_BMainMenu* s = mainMenuOf(this);
    if (gGame) gGame->changeWIIControls(false);
    s->switchWindow(s->controllerBWindow);
    s->rootContainer->setfocus(s->controllerBWindow);
    s->controllerBWindow->onFocus();
}

} // namespace MainMenuUI

UIMainMenu::UIMainMenu(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    // Must match the eight buttons setup creates in this window.
    SetNumButtons(8);
    SetTitle("Main Menu");
    titleOffset = GenericTexturedUI::fy_most_top - GenericTexturedUI::fyoffset_unit / 2;
}

// Cancel on the main window leaves the station altogether, by the path back to the profiles.
void UIMainMenu::onCancel() {
    CMS_BMainMenu* s = mainMenuOf(this);
    s->ride(s->pathCancel);
}

// --- the options ---------------------------------------------------------------------------

namespace OptionsUI {

namespace {

constexpr int kSliderX = 214, kSliderWidth = 388, kSliderHeight = 8;
constexpr float kSliderBarOffset = 5.0f;
constexpr float kBrightnessMax = 1.5f;
// The sound engine's channels: effects, dialog, music and the fourth.
constexpr int kEffects = 0, kDialog = 1, kMusic = 2, kFourth = 3;

// Without a sound engine the sliders read 0 and writing a volume does nothing, so the options
// still open.
float channelVolume(int channel) {
    return gSound ? gSound->getChannelVolume(channel) : 0.0f;
}

void setChannelVolume(int channel, float volume) {
    if (gSound) gSound->setChannelVolume(channel, volume);
}

char rumbleLabel[] = "Rumble";

} // namespace

UIMusicSlider::UIMusicSlider(CUIElement* parent, int y)
    : CUISlider(parent, kSliderX, y, kSliderWidth, kSliderHeight, kSliderBarOffset, "Music Volume") {}

void UIMusicSlider::ProcessControls() {
    CUISlider::ProcessControls();
    // Written on each pass rather than on a change, so the music follows the slider while it is
    // being moved.
    setChannelVolume(kMusic, GetValue());
}

UISoundSlider::UISoundSlider(CUIElement* parent, int y)
    : CUISlider(parent, kSliderX, y, kSliderWidth, kSliderHeight, kSliderBarOffset, "Sound Volume") {}

void UISoundSlider::ProcessControls() {
    CUISlider::ProcessControls();
    // One slider drives three channels, everything but music. They are kept equal, which lets the
    // window read back just the effects channel when it opens.
    const float v = GetValue();
    setChannelVolume(kEffects, v);
    setChannelVolume(kFourth, v);
    setChannelVolume(kDialog, v);
}

UIBrightnessSlider::UIBrightnessSlider(CUIElement* parent, int y)
    : CUISlider(parent, kSliderX, y, kSliderWidth, kSliderHeight, kSliderBarOffset, "Brightness") {}

void UIBrightnessSlider::ProcessControls() {
    CUISlider::ProcessControls();
    // Takes effect immediately; cancelling the window does not put the old brightness back.
    gameBrightness = GetValue();
}

UIVibration::UIVibration(CUIElement* parent, int y) : CUIOnOffOption(parent, kSliderX, y, rumbleLabel) {}

void UIVibration::ProcessControls() {
    // Looked at without taking the press: the option's own handling below
    // takes it and marks the change.
    if (controls && controls->justPressed(eControlMenuRight)) {
        // Remembered before the flag is overwritten, so the motor is started only on the change
        // from off to on and not on each further press to the right.
        const bool wasOff = !gPlayerVibrationEnabled;
        gPlayerVibrationEnabled = 1;
        value = 1;
        if (wasOff && gForceFeedback) {
            gForceFeedback->enable(0);
            gForceFeedback->toggle(0, 1.0f, 0.0f, 0.1f);
        }
    } else if (controls && controls->justPressed(eControlMenuLeft)) {
        gPlayerVibrationEnabled = 0;
        value = 0;
        if (gForceFeedback) {
            // The channels are zeroed before the device is disabled, so that no running rumble is
            // left behind.
            for (int c = 0; c < CForceFeedbackManager::kChannels; ++c)
                gForceFeedback->toggle(c, 0.0f, 0.0f, 0.0f);
            gForceFeedback->disable(0);
        }
    }
    CUIOnOffOption::ProcessControls();
}

OptionsWindow::OptionsWindow(CUIElement* parent) : GenericTexturedUI::BlankWindow(parent) {
    SetTitle("Options");
    // Rows 7 to 10; setup adds the controller and credits buttons at rows 11 and 12 of the same
    // window.
    music = new UIMusicSlider(this, buttonY(7));
    sound = new UISoundSlider(this, buttonY(8));
    brightness = new UIBrightnessSlider(this, buttonY(9));
    vibration = new UIVibration(this, buttonY(10));
}

// Loads the live settings into the items. It must run each time the window opens, since the values
// can have changed since the last visit.
void OptionsWindow::onFocus() {
    music->SetData(0.0f, 1.0f, channelVolume(kMusic));
    sound->SetData(0.0f, 1.0f, channelVolume(kEffects));
    brightness->SetData(0.0f, kBrightnessMax, gameBrightness);
    vibration->SetData(gPlayerVibrationEnabled != 0);
    // Hands each option item the window's one changed flag, so a change to any of them marks the
    // whole window. Children that are not option items are skipped.
    for (CUIElement* c = firstChild; c; c = c->nextSibling)
        if (auto* item = dynamic_cast<CUIOptionItem*>(c)) item->SetOptionData(&changed);
    // Cleared last, so that filling in the values above cannot count as a change by the player.
    changed = false;
    focused = true;
}

void OptionsWindow::onCancel() {
    CMS_BMainMenu* s = mainMenuOf(this);
    // The settings are already live here; what remains is saving them. The lockout delays that
    // save and blocks input meanwhile, and an unchanged window closes with neither.
    if (changed) {
        s->optionsChanged = true;
        s->inputLockout = CMS_BMainMenu::kOptionsLockout;
    }
    s->optionsClosedCallback();
}

} // namespace OptionsUI

// --- the controller configuration -----------------------------------------------------------

ControllerWindow::ControllerWindow(CUIElement* parent) : CUITexturedWindow(parent) {
    width = height = 16.0f;
    background = GenericTexturedUI::tex_blank;
}

void ControllerWindow::Render(float x, float y, float z, float scale) const {
    CUITexturedWindow::Render(x, y, z, scale);
    const float o = scale * fade;
    if (o < kMinScale) return;
    MenuFont_DrawString(x * o - 4.0f, (y + 3.75f) * o, z + depth * o, 1.5f * o, kWhite,
                        "Controller Configuration", 0, 0, 0);
}

// Passes the focus on to the first configuration button, as the window has nothing to operate
// itself.
void ControllerWindow::onFocus() {
    CMS_BMainMenu* s = mainMenuOf(this);
    s->rootContainer->setfocus(s->controllerAButton);
    s->controllerAButton->onFocus();
    setHints(2);
}

void ControllerWindow::onCancel() {
    mainMenuOf(this)->backToOptionsFromControllers();
}

ControllerPictureWindow::ControllerPictureWindow(CUIElement* parent, const char* title,
                                                 const textureStruct* image)
    : CUITexturedWindow(parent), heading(title), picture(image) {
    width = height = 16.0f;
    background = GenericTexturedUI::tex_blank;
}

void ControllerPictureWindow::Render(float x, float y, float z, float scale) const {
    CUITexturedWindow::Render(x, y, z, scale);
    const float o = scale * fade;
    if (o < kMinScale) return;
    const float depthAt = z + depth * o;
    MenuFont_DrawString(x * o - 3.0f, (y + 3.75f) * o, depthAt, 1.5f * o, kWhite, heading, 0, 0, 0);
    CMini3D::texture(const_cast<textureStruct*>(picture), 0);
    // With o at 1 and the window at the origin, the picture is 16 wide and 8 high, drawn from (-8,
    // -4.8).
    DrawQuad(x * o - 8.0f, y * o - 4.8f, depthAt * o, width * o * o, 0.5f * height * o * o, kWhite, true);
}

// Goes straight back to the options, skipping the window with the two configuration buttons.
void ControllerPictureWindow::onCancel() {
    mainMenuOf(this)->backToOptionsFromControllers();
}

// --- the challenges' player count ------------------------------------------------------

namespace NumberOfPlayerSelectionUI {

NumberOfPlayerWindow::NumberOfPlayerWindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    // Matches the four buttons made by the loop in setup.
    SetNumButtons(4);
    SetTitle("Challenges");
}

void NumberOfPlayerWindow::onCancel() {
    CMS_BMainMenu* s = mainMenuOf(this);
    s->switchWindow(s->mainWindow);
    s->rootContainer->setfocus(s->careerButton);
}

NumberOfPlayerButton::NumberOfPlayerButton(CUIElement* parent, int k, const char* text, int count)
    : GenericTexturedUI::Button(parent, GenericTexturedUI::fxoffset, buttonY(k), text), players(count) {}

// The player count is 1 to 4, one more than the button's row, as set by the loop in setup.
void NumberOfPlayerButton::onPress() {
    CMS_BMainMenu* s = mainMenuOf(this);
    s->ride(s->pathMinigameSelect);
    if (gGame) gGame->setupPartyGame(static_cast<unsigned>(players));
}

} // namespace NumberOfPlayerSelectionUI

// --- the statistics -------------------------------------------------------------------

int32_t StatisticsPrinter::numlines = 0;

namespace {

constexpr unsigned kStatisticsHeadingColour = 0xFFF3E6BFu;
constexpr float kEquipmentScale = 0.75f;

} // namespace

StatisticsWindow::StatisticsWindow(CUIElement* parent) : CUITexturedWindow(parent) {
    width = height = 16.0f;
    background = GenericTexturedUI::tex_blank;
}

void StatisticsWindow::onFocus() {
    focused = true;
    setHints(2);
}

// Restores the standard hints that onFocus replaced, so leaving by any change of focus resets
// them.
void StatisticsWindow::onBlur() {
    focused = false;
    setHints(0);
}

void StatisticsWindow::onCancel() {
    CMS_BMainMenu* s = mainMenuOf(this);
    s->switchWindow(s->mainWindow);
    s->rootContainer->setfocus(s->statisticsButton);
}

void StatisticsWindow::ProcessControls() {
    CUITexturedWindow::ProcessControls();
    if (!controls) return;
    debounceOK(controls); // taken, and nothing happens
    if (debounceUp(controls) && firstRow > 0) --firstRow;
    // There is no upper limit here because the row count is known only once the rows are listed;
    // Render clamps the value before using it.
    if (debounceDown(controls)) ++firstRow;
}

// With three rows more than fit, a first row of 5 becomes 3. If all rows fit, the difference is
// zero or negative and the outer max gives 0.
int32_t StatisticsWindow::clampFirstRow(int32_t first, int32_t rows) {
    return std::max(0, std::min(first, rows - kVisibleRows));
}

// Refills the printer from scratch, so it must be cleared first or the rows would pile up with
// each draw. The caller has to make sure gStats exists.
void StatisticsWindow::listRows(StatsPrinter& p) {
    StatisticsPrinter::numlines = 0;
    p.clear();
    CStatistics& st = *gStats;
    // Done before any value is read, so the average rows agree with the totals beside them.
    st.CalculateAverages();
    // Integer and float statistics are numbered separately, so i(0) and f(0) are different values.
    const auto i = [&](int n) { return st.GetIntStat(n); };
    const auto f = [&](int n) { return st.GetFloatStat(n); };

    p.AddHeader("Casts", true);
    p.AddRow("Number of casts:", i(26));
    p.AddRow("Number of perfect casts:", i(27));
    p.AddRow("Furthest cast distance:", "%0.1f feet", static_cast<double>(f(2)));
    p.AddRow("Average cast distance:", "%0.1f feet", static_cast<double>(f(0)));
    p.AddRow("Total cast distance:", "%0.1f feet", static_cast<double>(f(5)));
    p.AddRow("Number of snags:", i(28));

    p.AddSpace();
    p.AddHeader("Catching", true);
    p.AddRow("Total fish caught:", i(30));
    p.AddRow("Total fish lost:", i(32));
    p.AddRow("Total fish released:", i(33));
    p.AddRow("Legendary fish caught:", "%d", i(31));
    p.AddRow("Largest fish weight: ", "%0.1f lbs", static_cast<double>(f(4)));
    p.AddRow("Average fish weight: ", "%0.1f lbs", static_cast<double>(f(1)));
    p.AddRow("Total reputation earned:", i(35));

    p.AddSpace();
    p.AddHeader("Fish Caught", true);
    constexpr int kSpecies = 12;
    // Ordinary catches use integer statistics 0 to 11, one per species; species with none are left
    // out, which makes the number of rows vary.
    for (int s = 0; s < kSpecies; ++s)
        if (i(s) > 0) p.AddRow(kFishNameEnum[s].name, i(s));
    for (int s = 0; s < kSpecies; ++s) {
        // Legendary catches follow the ordinary ones: species 3 has its count at 12 + 3 = 15. The
        // row names the fish without showing the count.
        if (i(kSpecies + s) <= 0) continue;
        char label[StatsPrinter::kTextSize];
        // Bounded by the printer's own text size, so a long species name is cut rather than
        // overrunning the label.
        std::snprintf(label, sizeof label, "Legendary %s", kFishNameEnum[s].name);
        p.AddRow(label, " ");
    }

    p.AddSpace();
    p.AddHeader("Lake Scores:", true);
    p.AddHeader2Columns("Lake name", "Total Weight");
    for (int lake = 0; lake < CStatistics::kLakesInUse; ++lake)
        p.AddRow(gpLakeFriendlyNames[lake], st.getLakeWeight(lake));
    p.AddRow("Exploration spots found:", st.GetExplorationsFound());

    p.AddSpace();
    // Earned money is a whole number with fixed zero cents, so 1200 reads $1200.00; money spent is
    // a float and shows its real cents.
    p.AddRow("Money Earned:", "$%d.00", i(36));
    p.AddRow("Money Spent:", "$%.02f", static_cast<double>(f(9)));

    p.AddSpace();
    p.AddHeader("Equipment", true);
    p.AddHeader("Favored Rod:", false);
    p.AddRowSpecialSize(st.GetFavoredRod(), kEquipmentScale);
    p.AddHeader("Favored Lure:", false);
    p.AddRowSpecialSize(st.GetFavoredLure(), kEquipmentScale);
    p.AddHeader("Successful Rod:", false);
    p.AddRowSpecialSize(st.GetSuccessfulRod(), kEquipmentScale);
    p.AddHeader("Successful Lure:", false);
    p.AddRowSpecialSize(st.GetSuccessfulLure(), kEquipmentScale);

    p.AddSpace();
    p.AddHeader("Tournaments", true);
    p.AddRow("Tournaments Entered:", "%d", i(38));
    p.AddRow("Tournaments Won: ", "%d", i(39));
    // The rate is a fraction and the cast drops the decimals, so 0.379 reads 37 %.
    p.AddRow("Success Rate:", "%d %%", static_cast<int>(f(6) * 100.0f));
}

void StatisticsWindow::Render(float x, float y, float z, float scale) const {
    CUITexturedWindow::Render(x, y, z, scale);
    const float o = scale * fade;
    // The gStats test comes before listRows, which dereferences it; without statistics only the
    // background is drawn.
    if (o < kMinScale || !gStats) return;
    const float zd = z + depth * o;
    const float h = MenuFont_TextHeight("Statistics", 0);
    MenuFont_DrawString(-206.0f / 64.0f * o, 14.0f / 64.0f * o + o * (0.25f * width * o - 4.0f / 3.0f * h),
                        0.0f, 2.0f * o, kStatisticsHeadingColour, "Statistics", 0, 0, 0);

    StatsPrinter& printer = gStats->statsPrinter;
    // Listed again on each draw, so the rows follow the current statistics, and the scroll
    // position is then clamped to the new row count.
    listRows(printer);
    const int32_t rows = printer.numRows;
    firstRow = clampFirstRow(firstRow, rows);

    CMini3D::texture(&GenericTexturedUI::tex_scrollingArrow, 0);
    const float arrowX = 0.1f * width * o - 0.43f;
    // Shown only when rows are hidden above. Both arrows use one texture; the vertical coordinates
    // are swapped to point it the other way.
    if (firstRow > 0)
        DrawQuadUV(arrowX, y + 2.5f * o, zd, 0.86f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, kWhite, false);
    if (firstRow < rows - kVisibleRows)
        DrawQuadUV(arrowX, y - 5.15625f * o, zd, 0.86f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, kWhite, false);

    const float lineHeight = MenuFont_TextHeight("X", 0);
    const float left = (x - 3.8125f) * o;
    float rowY = (y + 2.125f) * o;
    for (int32_t r = firstRow; r < rows && r < firstRow + kVisibleRows; ++r) {
        const StatsPrinter::Row& row = printer.rows[r];
        // The column position runs from 0 to 1 across the panel. With x at 0 and full scale, 0
        // gives -3.8125, 0.5 gives the middle and 1 gives 3.8125.
        for (int c = 0; c < row.columns && c < StatsPrinter::kColumns; ++c)
            MenuFont_DrawString(left * (1.0f - 2.0f * row.position[c]), rowY, zd, row.scale * 0.75f * o,
                                c == 0 ? row.colour : row.secondColour, row.text[c], 0, 1, 0);
        if (row.flag) {
            CMini3D::texture(&GenericTexturedUI::tex_seperateLine, 0);
            DrawQuad(left, rowY - 0.1f, zd, 9.0f * o, 0.125f * o, kWhite, false);
        }
        // Each row moves down by three quarters of the line height plus its own spacing: at full
        // scale, 0.4 and 0.2 give a step of 0.45.
        rowY -= 0.75f * (lineHeight * o + row.spacing);
    }
}

// --- the credits ------------------------------------------------------------------------

CreditsWindow::CreditsWindow(CUIElement* parent) : CUITexturedWindow(parent) {
    width = height = 16.0f;
    background = GenericTexturedUI::tex_blank;
}

void CreditsWindow::onFocus() {
    CUITexturedWindow::onFocus();
    // Rewinds the credits, so each visit starts from the beginning.
    display.Reset();
    setHints(2);
}

void CreditsWindow::onCancel() {
    mainMenuOf(this)->leaveCredits();
}

void CreditsWindow::Render(float x, float y, float z, float scale) const {
    CUITexturedWindow::Render(x, y, z, scale);
    const float o = scale * fade;
    if (o < kMinScale) return;
    MenuFont_DrawString(x * o, (y + 3.75f) * o, z + depth * o, 1.5f * o, kWhite, "Credits", 0, 0, 0);
    // The credits do not advance until the window has practically reached full size, so their
    // opening is not lost while it grows in.
    if (o < 0.99f) return;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    CMini3D::getWindow(&left, &top, &right, &bottom);
    // The display works in pixels, at 64 to a menu unit; its top is 28 percent of the way down the
    // screen height.
    display.SetDimenions(static_cast<int>(64.0f * x * o), static_cast<int>(0.28f * static_cast<float>(PIXY)),
                         static_cast<int>(right - left), 256);
    display.Initialize();
    display.Update();
    setHints(2);
    // Drawing goes on after the end is reached, so endHandled makes sure the window is left only
    // once.
    if (display.finished && !display.endHandled) {
        display.endHandled = true;
        mainMenuOf(this)->leaveCredits();
    }
}

// --- the station --------------------------------------------------------------------------

void CMS_BMainMenu::initProperties(CEntityClassType& t) {
    using P = CEntityProperty;
    t.add(P::eDataTypeHActor, "Back to profiles", "hPath_cancel",
          ENTITY_MEMBER_OFFSET(CMS_BMainMenu, hPath_cancel), true, 4);
    t.add(P::eDataTypeHActor, "To level select", "hPath_levelselect",
          ENTITY_MEMBER_OFFSET(CMS_BMainMenu, hPath_levelselect), true, 4);
    t.add(P::eDataTypeHActor, "To minigame select", "hPath_minigameselect",
          ENTITY_MEMBER_OFFSET(CMS_BMainMenu, hPath_minigameselect), true, 4);
}

void CMS_BMainMenu::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties(registryEntry);
    VeskaVirtualMachine::exportClass("CMS_BMainMenu", "CMenuActor", -1);
}

void CMenuStation_MainMenu::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_MainMenu", "CMS_BMainMenu", -1);
}

// Stops at the first failed step with false. Fonts, layout and textures come before the windows,
// because the window constructors already read them.
bool CMS_BMainMenu::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    // Input is held back for a while after loading; process counts this down.
    inputLockout = kLoadLockout;
    optionsChanged = false;
    pathCancel = actorAs<CMenuCameraPath>(hPath_cancel.ptr());
    pathLevelSelect = actorAs<CMenuCameraPath>(hPath_levelselect.ptr());
    pathMinigameSelect = actorAs<CMenuCameraPath>(hPath_minigameselect.ptr());

    if (!MenuFont_Cache(error, warnings)) return false;
    tex_mainmenu_blank.setName("ui\\orvanta_menuButton.tga");
    tex_wiimotecontrollerA.setName("ui\\LAYOUT_A.tga");
    tex_wiimotecontrollerB.setName("ui\\LAYOUT_B.tga");
    for (textureStruct* t : {&tex_mainmenu_blank, &tex_wiimotecontrollerA, &tex_wiimotecontrollerB})
        if (!CMini3D::cacheTexture(t, error, warnings)) return false;

    mainWindow = new UIMainMenu(rootContainer);
    // Pointers are kept for the buttons that later get the focus back; the others are reached only
    // through their parent window.
    careerButton = new MainMenuUI::CareerButton(mainWindow);
    new MainMenuUI::InvitationalButton(mainWindow);
    new MainMenuUI::QuickFishButton(mainWindow);
    new MainMenuUI::PartyPlayButton(mainWindow);
    new MainMenuUI::AquariumButton(mainWindow);
    new MainMenuUI::BoatGarageButton(mainWindow);
    statisticsButton = new MainMenuUI::StatisticsButton(mainWindow);
    optionsButton = new MainMenuUI::OptionsButton(mainWindow);
    statisticsWindow = new StatisticsWindow(rootContainer);

    controllerWindow = new ControllerWindow(rootContainer);
    controllerAButton = new MainMenuUI::ControllerA(controllerWindow);
    new MainMenuUI::ControllerB(controllerWindow);
    controllerAWindow =
        new ControllerPictureWindow(rootContainer, "Configuration A", &tex_wiimotecontrollerA);
    controllerBWindow =
        new ControllerPictureWindow(rootContainer, "Configuration B", &tex_wiimotecontrollerB);
    creditsWindow = new CreditsWindow(rootContainer);
    optionsWindow = new OptionsUI::OptionsWindow(rootContainer);
    controllersButton = new MainMenuUI::ControllersButton(optionsWindow, buttonY(11));
    creditsButton = new MainMenuUI::CreditsButton(optionsWindow, buttonY(12));

    challengesWindow = new NumberOfPlayerSelectionUI::NumberOfPlayerWindow(rootContainer);
    static constexpr const char* kPlayerLabels[] = {"1 Player", "2 Players", "3 Players", "4 Players"};
    for (int k = 0; k < 4; ++k) {
        auto* b =
            new NumberOfPlayerSelectionUI::NumberOfPlayerButton(challengesWindow, k, kPlayerLabels[k], k + 1);
        // Kept so that opening the challenges can focus the single-player button.
        if (k == 0) onePlayerButton = b;
    }

    currentWindow = mainWindow;
    rootContainer->setfocus(careerButton);
    calculateBoundingBox();
    // Left until the whole tree exists and the normal start is set up, since the callback switches
    // windows and moves the focus.
    if (g_go_straight_to_credits) optionsShowCreditsCallback();
    return true;
}

void CMS_BMainMenu::process(float dt) {
    // Waits until the station is selected and the lockout is over. The test precedes the
    // countdown, so the save begins in the frame after the one that uses up the lockout. The flag
    // is then cleared to save only once.
    if (optionsChanged && selected && inputLockout <= 0.0f) {
        if (gPlayerProfile) gPlayerProfile->BeginSave(false, false);
        optionsChanged = false;
    }
    if (inputLockout > 0.0f) inputLockout -= dt;
    CMenuActor::process(dt);
}

void CMS_BMainMenu::ProcessControls(SControlInstance* controls) {
    // Dropped rather than queued: presses made during the lockout never reach the windows.
    if (inputLockout > 0.0f) return;
    CMenuActor::ProcessControls(controls);
}

Array<CMenuActor::menupath_t> CMS_BMainMenu::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({pathCancel, "Back to profiles"});
    paths.add({pathLevelSelect, "To level select"});
    paths.add({pathMinigameSelect, "To minigame select"});
    return paths;
}

// Silences the scroll and press sounds while the credits have the focus; before the window tree
// exists the answer is true.
bool CMS_BMainMenu::SrollingVSoundEnabled() {
    return !rootContainer || rootContainer->focusedElement != creditsWindow;
}

bool CMS_BMainMenu::ButtonPressSoundEnabled() {
    return SrollingVSoundEnabled();
}

void CMS_BMainMenu::optionsClosedCallback() {
    switchWindow(mainWindow);
    rootContainer->setfocus(optionsButton);
}

void CMS_BMainMenu::optionsShowCreditsCallback() {
    switchWindow(creditsWindow);
    rootContainer->setfocus(creditsWindow);
    // Called explicitly to restart the credits and set their hints. Both the options button and
    // the start of the level come through here.
    creditsWindow->onFocus();
}

void CMS_BMainMenu::ride(CMenuCameraPath* path) {
    if (menuHero) menuHero->select(path);
}

void CMS_BMainMenu::backToOptionsFromControllers() {
    switchWindow(optionsWindow);
    rootContainer->setfocus(controllersButton);
    setHints(0);
}

// Serves both ways into the credits: those opened at load lead on to the main window, those opened
// from the options lead back to their button.
void CMS_BMainMenu::leaveCredits() {
    if (g_go_straight_to_credits) {
        if (gPlayerProfile) {
            // Only the credits shown at load ask for a save, with the delay timer started at 1.0.
            gPlayerProfile->saveRequested = 1;
            gPlayerProfile->saveDelayTimer = 1.0f;
        }
        switchWindow(mainWindow);
        rootContainer->setfocus(careerButton);
        setHints(0);
        // Must be cleared, or the next credits opened from the options would also end at the main
        // window and request another save.
        g_go_straight_to_credits = false;
    } else {
        switchWindow(optionsWindow);
        rootContainer->setfocus(creditsButton);
        setHints(0);
    }
}
