// The profile stations: the profiles station's buttons and option reset,
// profile creation (the appearance, its buttons, the keyboard, the game-mode
// choice) and the load-and-delete station's slots.

#include "tests/frontend/frontend_rig.h"

#include "angler/Angler.h"
#include "core/scratch.h"
#include "frontend/CMS_BCreateProfile.h"
#include "frontend/CMS_BLoadDeleteProfile.h"
#include "frontend/CMS_BProfiles.h"
#include "frontend/CMS_BStart.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "platform/gcrun.h"
#include "sdk/host_nand.h"
#include "sound/st_sound_engine.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/menu_look.h"
#include "tests/support/nand_fixture.h"
#include "tools/formats/save_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "ui/InGameMenu.h"

#include <optional>
#include <string>
#include <vector>

namespace frontend_profiles_test {
namespace {

using testsupport::FrontEndRig;

// The six-slot front end of a fresh NAND: a profiles station, a
// profile-creation station and a load-and-delete station with their widgets,
// the paths between them and a main menu to ride to.
class ProfileStationsTest : public FrontEndRig {
protected:
    // The order matters: the base rig first, then the look, then clean globals, and only then the
    // stations. Each station needs its rootContainer before buildWindows, and the paths can be
    // made only once their target stations exist.
    void SetUp() override {
        FrontEndRig::SetUp();
        const auto [iconName, icon] = testsupport::saveIconFile();
        disc.write(iconName.c_str(), icon);
        // The stations' widgets copy the look's textures when they are made:
        // the look comes first, so that the slots can be drawn.
        look.emplace(disc, font);
        resetProfile();
        gInGameDialog->buildTree();
        // The game reads its save slots once at start-up.
        gPlayerProfile->EnumerateSaveFiles();
        // Forgets the listing just read, so that save files a test writes later are seen when the
        // slots are next enumerated.
        gPlayerProfile->dropSlots();

        hero = add(new CMenuHero, "MenuHero");
        profiles = add(new CMenuStation_Profiles, "Profiles");
        create = add(new CMenuStation_CreateProfile, "CreateProfile");
        loadDelete = add(new CMenuStation_LoadDeleteProfile, "LoadDelete");
        // Only its identity as a ride's target matters here, so a start station can take the main
        // menu's place.
        mainMenu = add(new CMenuStation_Start, "MainMenuStandIn");
        for (CMenuActor* s : {static_cast<CMenuActor*>(profiles), static_cast<CMenuActor*>(create),
                              static_cast<CMenuActor*>(loadDelete)}) {
            s->menuHero = hero;
            s->rootContainer = new CUIContainer(s);
        }
        profiles->buildWindows();
        create->buildWindows();
        loadDelete->buildWindows();
        profiles->pathCreateProfile = path("ToCreate", create, 1.0f);
        profiles->pathLoadDeleteProfile = path("ToLoadDelete", loadDelete, 1.0f);
        create->pathMainMenu = path("CreateToMain", mainMenu, 1.0f);
        create->pathCancel = path("CreateBack", profiles, 1.0f);
        loadDelete->pathMainMenu = path("LoadToMain", mainMenu, 1.0f);
        loadDelete->pathBack = path("LoadBack", profiles, 1.0f);
        hero->started = true;
        hero->currentStation = profiles;
        // The appearance is a singleton shared by all tests, so it is put back to its defaults
        // before each one.
        CProfileData::instance().init();
    }
    void TearDown() override {
        FrontEndRig::TearDown();
        resetProfile();
        gInGameDialog->reset();
        look.reset();
    }
    // Puts back the globals that outlive a test: the profile, the save flags, the messages, the
    // dialog and the NAND's faults. It runs on both sides of each test, so neither an earlier
    // suite nor an earlier test here can leak in.
    static void resetProfile() {
        processWiiThreads();
        PlayerProfile& p = *gPlayerProfile;
        p.dropSlots();
        p.unload();
        p.name = "";
        p.difficulty = eDifficultyArcade;
        p.profileLoaded = p.saveRequested = p.newGameSave = p.saveFilePresent = 0;
        p.saveDelayTimer = 0;
        // A test may point this at a CStatistics on its own stack, and that pointer would dangle
        // once the test returns.
        p.statistics = nullptr;
        bNeedSave = bSaveMsgDelay = gPlayWithoutSaving = gPlayWithoutProfile = 0;
        gGame->resetMessages();
        gInGameDialog->shown = 0;
        gInGameDialog->callback = nullptr;
        host::resetNandFaults();
    }
    // Returns an empty string for a slot that is not showing, so a test can compare with "" to
    // state that no message appeared.
    static std::string message(int slot) {
        const SOnScreenMessage& m = gGame->messages[slot];
        return m.isShowing() ? m.text : "";
    }
    // A save file of these players, read afresh at the next enumeration.
    template <typename Players>
    void putProfiles(const Players& players) {
        nandMemory.putProfiles(players);
        gPlayerProfile->dropSlots();
    }
    // A braced list cannot be deduced as the template's Players, so this overload turns it into a
    // vector first. A plain number goes to the template and asks for that many profiles.
    void putProfiles(std::initializer_list<std::string> names) {
        putProfiles(std::vector<std::string>(names));
    }
    // Presses and releases a control with the keyboard's handling between.
    void keyboardTap(int control) {
        // The window's own process is not run, so the fade is set by hand before each tap.
        KeyboardUI::KeyboardWindow* kb = create->keyboardWindow;
        kb->fade = 1.0f;
        tap(control, [&] {
            kb->controls = controls();
            kb->ProcessControls();
            // The element holds its controls only around the call, as it does when the station
            // routes them.
            kb->controls = nullptr;
        });
    }
    // Moves the highlight to a key along the grid and presses OK on it.
    void typeKey(int key) {
        // Keys are numbered along the rows, ten to a row. Key 1 types "1", and a letter's key is
        // 10 plus its distance from A: "X" is 10 + 23 = 33. Key 36 erases, 37 is the space and 38
        // is Done.
        create->keyboardWindow->highlight(key);
        keyboardTap(eControlMenuOK);
    }

    testsupport::TestDisc disc;
    CBitFont font;
    // Built from disc and font and declared after them, so it would also be destroyed before them.
    // It is optional because it can be made only after the base rig's SetUp.
    std::optional<testsupport::MenuLook> look;
    testsupport::TestNand nandMemory;
    CMenuHero* hero = nullptr;
    CMenuStation_Profiles* profiles = nullptr;
    CMenuStation_CreateProfile* create = nullptr;
    CMenuStation_LoadDeleteProfile* loadDelete = nullptr;
    CMenuStation_Start* mainMenu = nullptr;
};

// --- the appearance -----------------------------------------------------------------------

TEST(ProfileDataTest, ClothingCombinationsFollowTheTable) {
    // A local object, so these changes never reach the singleton the stations use.
    CProfileData d;
    d.init();
    EXPECT_EQ(d.gender, 0);
    EXPECT_EQ(d.face, 2);
    EXPECT_EQ(d.hairColor, 2);
    EXPECT_EQ(d.hair, 1);
    EXPECT_EQ(d.getClothComb(), 0);
    // The rows run in order on the same object, so an ignored index is expected to leave the
    // previous row's values. That is why 14 and -1 both repeat the 13, 4, 7 of the row before
    // them.
    struct Case {
        int index;
        int comb, shirt, colour; // after the call
    } cases[] = {
        {5, 5, 1, 5},   {6, 6, 2, 1},   {11, 11, 3, 6},
        {13, 13, 4, 7}, {14, 13, 4, 7}, // just outside the table: ignored
        {-1, 13, 4, 7},                 // a negative index is ignored as well
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        d.setClothComb(c.index);
        EXPECT_EQ(d.clothComb, c.comb) << c.index;
        EXPECT_EQ(d.shirt, c.shirt) << c.index;
        EXPECT_EQ(d.shirtColor, c.colour) << c.index;
        EXPECT_EQ(d.pants, 0) << c.index;
        // getClothComb looks the row up again from the shirt and its colour, so this checks that
        // it undoes setClothComb for each valid index.
        EXPECT_EQ(d.getClothComb(), c.comb) << c.index;
    }
    // Written directly, past setClothComb, to form a pair that the table lacks. clothComb itself
    // still holds the last valid index, so the -1 shows that the getter does not just return that
    // field.
    d.shirt = 3;
    d.shirtColor = 1;
    EXPECT_EQ(d.getClothComb(), -1) << "no row holds a tank top in mist";
}

// --- the profiles station -----------------------------------------------------------------

TEST_F(ProfileStationsTest, ProfilesListsItsPathsAndResetsTheOptionsOnArrival) {
    const Array<CMenuActor::menupath_t> paths = profiles->listAllPaths();
    ASSERT_EQ(paths.count, 2);
    EXPECT_STREQ(paths[0].label, "Create profile");
    EXPECT_EQ(paths[0].path, profiles->pathCreateProfile);
    EXPECT_STREQ(paths[1].label, "Load/delete profile");
    ASSERT_STREQ(profiles->buttons[0]->label, "New Game");
    EXPECT_STREQ(profiles->buttons[1]->label, "Load Game");
    EXPECT_STREQ(profiles->buttons[2]->label, "Delete Saved Game");
    // The buttons step down by 60 from -22, so the third lies at (-22 + 120) / 64 = 1.53125.
    EXPECT_EQ(profiles->buttons[2]->yOffset, (-22.0f + 120.0f) / 64.0f);

    // Each option is first moved away from the value expected below; a reset that did nothing
    // would otherwise pass.
    for (int c = 0; c < 4; ++c) gSound->setChannelVolume(c, 0.25f);
    gameBrightness = 1.3f;
    gShowSubtitles = 0;
    gPlayerVibrationEnabled = 0;
    profiles->onSelect();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(gSound->getChannelVolume(c), 1.0f) << c;
    EXPECT_EQ(gameBrightness, 0.8f);
    EXPECT_EQ(gShowSubtitles, 1);
    EXPECT_EQ(gPlayerVibrationEnabled, 1);
    EXPECT_TRUE(profiles->selected);
    EXPECT_TRUE(profiles->optionsWindow->open);

    // Cancel brings the focus back to the first button.
    profiles->rootContainer->setfocus(profiles->buttons[2]);
    // The focus stands on the third button beforehand, so finding it on the first proves that
    // cancelling moved it.
    profiles->optionsWindow->onCancel();
    EXPECT_EQ(profiles->rootContainer->focusedElement, profiles->buttons[0]);
    profiles->onUnselect();
    EXPECT_FALSE(profiles->selected);
}

TEST_F(ProfileStationsTest, NewGameRidesToCreationAndANullPathStays) {
    profiles->buttons[0]->onPress();
    EXPECT_EQ(hero->currentStation, create);
    hero->currentStation = profiles;
    // The first press left a ride running, and the hero refuses any path while riding. With the
    // timer at 0, only the null path can be what keeps him here.
    hero->rideTimer = 0.0f;
    profiles->pathCreateProfile = nullptr;
    profiles->buttons[0]->onPress();
    EXPECT_EQ(hero->currentStation, profiles);
}

TEST_F(ProfileStationsTest, LoadAndDeleteNeedASavedProfile) {
    // No save file at all: the warning, and the station stays.
    for (int b : {1, 2}) {
        // The first pass leaves the dialog shown, so it must be cleared for the second button to
        // prove that it raises the warning itself.
        gInGameDialog->shown = 0;
        profiles->buttons[b]->onPress();
        EXPECT_EQ(hero->currentStation, profiles) << b;
        EXPECT_EQ(gInGameDialog->shown, 1) << b;
        EXPECT_EQ(gInGameDialog->kind, InGameDialog::kMessage) << b;
        EXPECT_STREQ(gInGameDialog->messageDialog->title, "Warning") << b;
        EXPECT_STREQ(gInGameDialog->messageDialog->message,
                     "No characters found.\nPress A button to continue.");
        // A refused press must not leave a mode behind, because the mode decides what a later
        // press on a slot does.
        EXPECT_EQ(loadDelete->mode, CMS_BLoadDeleteProfile::eModeNone);
    }
    EXPECT_FALSE(gGame->isLoadThreadActive());
    // One saved profile: each choice sets its mode and title and rides.
    gInGameDialog->shown = 0;
    // The new file counts at once because putProfiles also drops the cached slots; the next press
    // enumerates them again.
    putProfiles(1);
    // Delete comes before Load, so the second press also shows that an already set mode and title
    // are replaced.
    profiles->buttons[2]->onPress();
    EXPECT_EQ(gInGameDialog->shown, 0);
    EXPECT_EQ(hero->currentStation, loadDelete);
    EXPECT_EQ(loadDelete->mode, CMS_BLoadDeleteProfile::eModeDelete);
    EXPECT_STREQ(loadDelete->slotWindow->title, "Delete Game");
    hero->currentStation = profiles;
    hero->rideTimer = 0.0f;
    profiles->buttons[1]->onPress();
    EXPECT_EQ(loadDelete->mode, CMS_BLoadDeleteProfile::eModeLoad);
    EXPECT_STREQ(loadDelete->slotWindow->title, "Load Game");
    EXPECT_EQ(hero->currentStation, loadDelete);
    // A path that leads elsewhere is ignored.
    hero->currentStation = profiles;
    hero->rideTimer = 0.0f;
    // The path is valid and the hero is at rest, so only its target can be the reason for the
    // refusal: the button checks where the path leads before riding.
    profiles->pathLoadDeleteProfile->target = create;
    profiles->buttons[1]->onPress();
    EXPECT_EQ(hero->currentStation, profiles);
}

// --- profile creation ---------------------------------------------------------------------

TEST_F(ProfileStationsTest, CreationListsItsPathsAndStandsBesideItsPoint) {
    const Array<CMenuActor::menupath_t> paths = create->listAllPaths();
    ASSERT_EQ(paths.count, 2);
    EXPECT_STREQ(paths[0].label, "Main menu");
    EXPECT_STREQ(paths[1].label, "Cancel");
    EXPECT_EQ(paths[1].path, create->pathCancel);
    EXPECT_EQ(gCreateProfileMenu, create);
    // This order is also the index into selectionButtons. The tests below use 0 for gender, 2 for
    // face, 3 for hair, 4 for facial hair and 6 for clothing.
    const char* labels[] = {"Gender", "Youth", "Face", "Hair", "Facial Hair", "Hair Color", "Clothing"};
    for (int k = 0; k < 7; ++k) {
        EXPECT_STREQ(create->selectionButtons[k]->label, labels[k]) << k;
        // The first button here sits one step below -22, at (-22 + 60) / 64 = 0.59375, and each
        // further one 60 / 64 lower.
        EXPECT_EQ(create->selectionButtons[k]->yOffset, (-22.0f + 60.0f * static_cast<float>(k + 1)) / 64.0f);
    }
    EXPECT_STREQ(create->difficultyButtons[0]->label, "Arcade");
    EXPECT_STREQ(create->difficultyButtons[1]->label, "Orvanta");
}

// The customization list the appearance writes, part and material names
// spelled out.
TEST_F(ProfileStationsTest, TheAppearanceBecomesTheCustomizationList) {
    // The numbers are the appearance's fields, the strings the names they must produce. In the
    // second row gender 1, face 0 and age 2 give "eyes_f_asn_mid", and hair colour 4 ends the hair
    // and skin names in "white". Parts and materials shorten the faces differently, "asn" against
    // "as" and "blk" against "bla", so one name cannot be derived from the other.
    struct Look {
        int gender, face, age, facialHair, hairColor, hair, comb;
        const char* model;
        const char* parts[6];
        const char* materials[8];
    } looks[] = {
        {0,
         2,
         0,
         0,
         2,
         1,
         0,
         "angler_cau_m.cit",
         {"eyes_m_cau_teen", "hair_m_short_cau_teen", "head_m_cau_teen", "torso_m_hoodie", "pants_m",
          "shoes"},
         {"chars\\eyes\\eyes_blue", "chars\\hair\\haircap_m_reg_brown",
          "chars\\skin\\skin_m_cau_t_shaved_brown", "chars\\shirt\\torso_m_hoodie_green",
          "chars\\pants\\pants_brown", "chars\\shoes\\shoes_brown", "chars\\skin\\hands_m_cau",
          "chars\\hair\\haircards_m_reg_brown"}},
        {1,
         0,
         2,
         3,
         4,
         6,
         13,
         "angler_asn_f.cit",
         {"eyes_f_asn_mid", "hair_f_pt_asn_mid", "head_f_asn_mid", "torso_f_hoodie2", "pants_f", "shoes"},
         {"chars\\eyes\\eyes_blue", "chars\\hair\\haircap_f_pt_white", "chars\\skin\\skin_f_as_mid_white",
          "chars\\shirt\\torso_f_hoodie2_pink", "chars\\pants\\pants_brown", "chars\\shoes\\shoes_brown",
          "chars\\skin\\hands_f_as", "chars\\hair\\haircards_f_pt_white"}},
        // A long-sleeved shirt drops the gender from its material.
        {0,
         1,
         1,
         4,
         0,
         3,
         3,
         "angler_blk_m.cit",
         {"eyes_m_blk_yng", "hair_m_lng_blk_yng", "head_m_blk_yng", "torso_m_ls", "pants_m", "shoes"},
         {"chars\\eyes\\eyes_blue", "chars\\hair\\haircap_m_reg_black", "chars\\skin\\skin_m_bla_y_mus_black",
          "chars\\shirt\\torso_ls_sage", "chars\\pants\\pants_brown", "chars\\shoes\\shoes_brown",
          "chars\\skin\\hands_m_bla", "chars\\hair\\haircards_m_reg_black"}},
    };
    for (const Look& l : looks) {
        CProfileData& d = CProfileData::instance();
        // Each row starts from the defaults, so nothing carries over from the look before it.
        d.init();
        d.gender = l.gender;
        d.face = l.face;
        d.age = l.age;
        d.facialHair = l.facialHair;
        d.hairColor = l.hairColor;
        d.hair = l.hair;
        // The clothing goes through the setter because shirt and shirtColor, from which the names
        // are made, must follow the combination.
        d.setClothComb(l.comb);
        gPlayerProfile->customizationValid = 0;
        // With no angler on the station, this only writes the profile's list; dressing a model is
        // a separate step, covered by the death test below.
        create->applyChanges();
        const CustomizationsList& list = gPlayerProfile->customizations;
        EXPECT_STREQ(list.getModel(), l.model);
        EXPECT_EQ(list.getCount(), 8);
        EXPECT_EQ(gPlayerProfile->customizationValid, 1);
        for (int i = 0; i < 8; ++i) {
            const BodypartConfiguration c = list.getConfiguration(i);
            // Slots 6 and 7, the hands and the hair cards, are checked by material only, which is
            // why a row lists six parts but eight materials.
            if (i < 6) {
                EXPECT_STREQ(c.partName, l.parts[i]) << l.model << " slot " << i;
            }
            EXPECT_STREQ(c.materialName, l.materials[i]) << l.model << " slot " << i;
            EXPECT_EQ(c.location, i);
        }
    }
}

// Follows one appearance from male to female and back. Hair is carried across by a fixed shift,
// while clothing is cut down only when the new gender's range is shorter.
TEST_F(ProfileStationsTest, GenderChangesKeepHairAndClothingInRange) {
    create->onSelect();
    ProfileSelectionButton* gender = create->selectionButtons[0];
    ProfileSelectionButton* hair = create->selectionButtons[3];
    ProfileSelectionButton* facialHair = create->selectionButtons[4];
    ProfileSelectionButton* cloth = create->selectionButtons[6];
    CProfileData& d = CProfileData::instance();
    // onRight steps the button's own value; onChange is called after it before the appearance is
    // read. A new test that steps a button needs both calls.
    hair->onRight(); // 1 -> 2
    hair->onChange();
    ASSERT_EQ(d.hair, 2);
    gender->onRight();
    gender->onChange();
    EXPECT_EQ(d.gender, 1);
    // The styles of the two genders lie four apart: 2 + 4 = 6 here, and 6 - 4 = 2 on the way back.
    EXPECT_EQ(d.hair, 6);
    EXPECT_FALSE(facialHair->isEnable());
    // The disabled button must also ignore a direct onRight, not just look disabled.
    facialHair->onRight();
    EXPECT_EQ(facialHair->value, 0) << "a female angler wears no facial hair";
    // The female range is one longer than the male one, 0 to 13 against 0 to 12, so 13 is the
    // value that has to be cut on the way back.
    EXPECT_EQ(cloth->getMaxBound(), 13);
    cloth->onLeft(); // 0 wraps to 13
    cloth->onChange();
    EXPECT_EQ(d.clothComb, 13);
    gender->onLeft();
    gender->onChange();
    EXPECT_EQ(d.gender, 0);
    EXPECT_EQ(d.hair, 2);
    EXPECT_EQ(d.clothComb, 12) << "the male range ends at 12";
    // The colour belongs to combination 12; 13 would have left 7. So the shirt fields were
    // rewritten along with the index.
    EXPECT_EQ(d.shirtColor, 6);
    EXPECT_TRUE(facialHair->isEnable());
    // Right wraps past the top, left past the bottom.
    for (int i = 0; i < 2; ++i) hair->onRight(); // 2 -> 3 -> 0
    EXPECT_EQ(hair->value, 0);
    hair->onLeft();
    // One step left of 0 gives 3, so the male hair styles run from 0 to 3.
    EXPECT_EQ(hair->value, 3);
}

// Plays 48 frames with Right held and notes on which of them the value steps. The press itself
// steps on frame 0, then a step comes every 10 frames up to frame 30, then one at 41, and from
// there every 3 frames.
TEST_F(ProfileStationsTest, HeldRightRepeatsOnItsSchedule) {
    create->onSelect();
    ProfileSelectionButton* face = create->selectionButtons[2];
    face->rightHold = 9; // released on an earlier frame
    // The value after each frame tells whether that frame stepped.
    std::vector<int> steps;
    hold(eControlMenuRight, true);
    for (int frame = 0; frame < 48; ++frame) {
        // The value wraps at its bound, so each frame is compared with the one before it; the
        // total change would not tell the number of steps.
        const int before = face->value;
        face->controls = controls();
        face->ProcessControls();
        if (face->value != before) steps.push_back(frame);
        hold(eControlMenuRight, true);
    }
    hold(eControlMenuRight, false);
    EXPECT_EQ(steps, (std::vector<int>{0, 10, 20, 30, 41, 44, 47}));
    // face->controls still points at the rig's controls, which now read as released. This one call
    // is what puts the hold counter back to 9.
    face->ProcessControls();
    face->controls = nullptr;
    EXPECT_EQ(face->rightHold, 9) << "released: the next press steps at once";
}

TEST_F(ProfileStationsTest, KeyboardMovesStopAtTheGridEdges) {
    // The last row is short: it ends at key 38. Down from 28 reaches 38, but from 29 it would need
    // a key 39 and stays put. Left and right do not cross rows either: right from 9 stays on 9 and
    // does not go to 10.
    struct Case {
        int from, control, to;
    } cases[] = {
        {0, eControlMenuLeft, 0},   {1, eControlMenuLeft, 0},      {9, eControlMenuRight, 9},
        {8, eControlMenuRight, 9},  {38, eControlMenuRight, 38},   {37, eControlMenuRight, 38},
        {29, eControlMenuDown, 29}, {28, eControlMenuDown, 38},    {30, eControlMenuDown, 30},
        {20, eControlMenuDown, 30}, {0, eControlMenuUp, 0},        {10, eControlMenuUp, 0},
        {30, eControlMenuLeft, 30}, {39 - 10, eControlMenuUp, 19},
    };
    KeyboardUI::KeyboardWindow* kb = create->keyboardWindow;
    for (const Case& c : cases) {
        // Each row places the highlight itself, so a wrong move in one case cannot disturb the
        // next.
        kb->highlight(c.from);
        keyboardTap(c.control);
        EXPECT_EQ(kb->keyIndex, c.to) << c.from << " " << c.control;
    }
    kb->highlight(38);
    EXPECT_FLOAT_EQ(kb->highlightX, 155.2f);
    // Key 38 is in the fourth row, and the top row lies at 114.6, so a row takes (251.4 - 114.6) /
    // 3 = 45.6.
    EXPECT_FLOAT_EQ(kb->highlightY, 251.4f);
    // Down three rows and up again: the top row still refuses up, wherever
    // float sums of the steps would have left the highlight.
    kb->reset();
    for (int i = 0; i < 3; ++i) keyboardTap(eControlMenuDown);
    EXPECT_EQ(kb->keyIndex, 30);
    // One press more than the three rows need: the fourth must be refused at the top.
    for (int i = 0; i < 4; ++i) keyboardTap(eControlMenuUp);
    EXPECT_EQ(kb->keyIndex, 0);
    // Compared exactly: coming back up must land on the very position of the top row, with no
    // rounding left over.
    EXPECT_EQ(kb->highlightY, 114.6f);
}

TEST_F(ProfileStationsTest, KeyboardTypesEightCharactersAndMovesTheCaret) {
    KeyboardUI::KeyboardWindow* kb = create->keyboardWindow;
    typeKey(1); // "1"
    // The caret starts at 0.5 and moves left by an amount that depends on the character: 0.07 for
    // "1", 0.18 for "X", 0.21 for "M".
    EXPECT_FLOAT_EQ(kb->caretOffset, 0.5f - 0.07f);
    typeKey(33); // "X"
    EXPECT_FLOAT_EQ(kb->caretOffset, 0.5f - 0.07f - 0.18f);
    // Erasing has to give back the width of the character removed, here 0.18, so the caret returns
    // to where it stood after the "1".
    typeKey(36); // erase "X"
    EXPECT_STREQ(kb->name, "1");
    EXPECT_FLOAT_EQ(kb->caretOffset, 0.5f - 0.07f);
    typeKey(36);
    // One erase more than there are characters: the name stays empty and the caret does not move
    // past its start at 0.5.
    typeKey(36); // erasing an empty name
    EXPECT_STREQ(kb->name, "");
    EXPECT_EQ(kb->caretOffset, 0.5f);
    // The ninth "M" is dropped: the length stays at 8 and the caret at 0.5 - 8 x 0.21 = -1.18.
    for (int i = 0; i < 9; ++i) typeKey(22); // "M"
    EXPECT_STREQ(kb->name, "MMMMMMMM");
    EXPECT_EQ(kb->nameLength, 8);
    EXPECT_FLOAT_EQ(kb->caretOffset, 0.5f - 8 * 0.21f);
    // Done on an empty name does nothing.
    kb->reset();
    // Makes the keyboard the current window, so that a Done which wrongly left it would show in
    // the check below.
    create->switchWindow(kb);
    typeKey(38);
    EXPECT_EQ(create->currentWindow, kb);
}

TEST_F(ProfileStationsTest, KeyboardConfirmsATrimmedNewName) {
    // The saved name that the second part types again; it must be on the NAND before Done compares
    // names.
    putProfiles({"ANN"});
    KeyboardUI::KeyboardWindow* kb = create->keyboardWindow;
    create->switchWindow(kb);
    // Only spaces: refused and reset.
    typeKey(37);
    // Spaces count as characters until Done trims them. A name of two spaces therefore gets a
    // message and a reset, unlike an empty one, for which Done does nothing.
    typeKey(37);
    typeKey(38);
    EXPECT_EQ(message(eMessageSlotCenter), "Please enter a name.");
    EXPECT_EQ(kb->nameLength, 0);
    EXPECT_EQ(create->currentWindow, kb);
    // A name already saved: refused, the keyboard keeps it.
    gGame->resetMessages();
    // Keys 10, 23 and 23 spell "ANN".
    for (int key : {10, 23, 23}) typeKey(key);
    typeKey(38);
    EXPECT_EQ(message(eMessageSlotCenter), "This name already exists. Please enter another.");
    EXPECT_STREQ(kb->name, "ANN");
    EXPECT_EQ(create->currentWindow, kb);
    // " BO " becomes "BO" and the game-mode window opens on the profile's mode.
    kb->reset();
    // The fixture leaves the profile on Arcade, whose button comes first. With Orvanta set, focus
    // on the second button shows that it follows the profile and is no fixed default.
    gPlayerProfile->difficulty = eDifficultyOrvanta;
    // Space, "B", "O", space: one blank at each end for the trimming to remove.
    for (int key : {37, 11, 24, 37}) typeKey(key);
    typeKey(38);
    EXPECT_STREQ(gPlayerProfile->name.c_str(), "BO");
    EXPECT_EQ(create->currentWindow, create->difficultyWindow);
    EXPECT_EQ(create->rootContainer->focusedElement, create->difficultyButtons[1]);
    // Accepting the name also empties the keyboard, so the next visit starts afresh.
    EXPECT_EQ(kb->nameLength, 0);
    // Cancel from the game-mode window goes back to the character window.
    create->difficultyWindow->onCancel();
    EXPECT_EQ(create->currentWindow, create->characterWindow);
    EXPECT_EQ(create->rootContainer->focusedElement, create->selectionButtons[0]);
}

TEST_F(ProfileStationsTest, OkOpensTheKeyboardOnlyWithAFreeSlot) {
    create->onSelect();
    // Six profiles take up all six slots, so there is no room for another.
    putProfiles(6);
    tap(eControlMenuOK, [&] { create->ProcessControls(controls()); });
    EXPECT_EQ(gInGameDialog->shown, 1);
    EXPECT_EQ(gInGameDialog->kind, InGameDialog::kMessage);
    EXPECT_STREQ(gInGameDialog->messageDialog->message,
                 "The maximum number of save\nslots has been reached.You \ncannot save any more files");
    EXPECT_EQ(create->currentWindow, create->characterWindow);

    gInGameDialog->shown = 0;
    // One profile fewer frees a slot, and the same tap now opens the keyboard.
    putProfiles(5);
    gPlayerProfile->dropSlots();
    tap(eControlMenuOK, [&] { create->ProcessControls(controls()); });
    EXPECT_EQ(gInGameDialog->shown, 0);
    EXPECT_EQ(create->currentWindow, create->keyboardWindow);
    EXPECT_EQ(create->rootContainer->focusedElement, create->keyboardWindow);
    // The fixture had emptied the name, so "Player" was put there when the keyboard opened.
    EXPECT_STREQ(gPlayerProfile->name.c_str(), "Player");
}

// The press does not write the save itself. It sets bNeedSave, newGameSave and a delay of 0.1 and
// starts the ride.
TEST_F(ProfileStationsTest, AGameModeArmsANewGameSaveAndRidesToTheMainMenu) {
    CStatistics stats;
    gPlayerProfile->statistics = &stats;
    stats.Reset();
    hero->currentStation = create;
    // These flags are set to the opposite of what a new game needs, so the zeros below come from
    // the press.
    gPlayerProfile->tutorialFinished = 1;
    gPlayWithoutSaving = gPlayWithoutProfile = 1;
    create->difficultyButtons[1]->onPress();
    EXPECT_EQ(gPlayerProfile->difficulty, eDifficultyOrvanta);
    EXPECT_EQ(gPlayerProfile->tutorialFinished, 0);
    EXPECT_EQ(gPlayWithoutSaving, 0);
    EXPECT_EQ(gPlayWithoutProfile, 0);
    EXPECT_EQ(bNeedSave, 1);
    EXPECT_EQ(gPlayerProfile->newGameSave, 1);
    EXPECT_FLOAT_EQ(fSaveDalayAmount, 0.1f);
    EXPECT_EQ(hero->currentStation, mainMenu);
    // stats is a local, so the profile must let go of it before the test returns.
    gPlayerProfile->statistics = nullptr;
}

// --- load and delete ----------------------------------------------------------------------

TEST_F(ProfileStationsTest, LoadDeleteListsItsPathsAndRefusesVacantSlots) {
    const Array<CMenuActor::menupath_t> paths = loadDelete->listAllPaths();
    ASSERT_EQ(paths.count, 2);
    EXPECT_STREQ(paths[0].label, "Main menu");
    EXPECT_STREQ(paths[1].label, "Back to profiles");
    // One profile fills slot 0 only, which leaves slot 3 vacant for both presses.
    putProfiles(1);
    // The mode has to be set before any press on a slot, since a press without one is fatal. The
    // test stops here if it cannot be set.
    ASSERT_TRUE(loadDelete->LoadMode());
    loadDelete->slotButtons[3]->onPress();
    EXPECT_EQ(message(eMessageSlotBottomCenter), "Can't open an empty slot");
    ASSERT_TRUE(loadDelete->DeleteMode());
    loadDelete->slotButtons[3]->onPress();
    EXPECT_EQ(message(eMessageSlotBottomCenter), "Can't delete vacant slots");
    // The vacancy is refused before the delete question is asked, so no dialog may have appeared.
    EXPECT_EQ(gInGameDialog->shown, 0);
}

// The focus does the loading and the press does not: by the time a slot is pressed its profile is
// already in gPlayerProfile, and the press only starts the ride.
TEST_F(ProfileStationsTest, FocusLoadsTheSlotAndLoadRidesToTheMainMenu) {
    putProfiles({"AMY", "BOB"});
    ASSERT_TRUE(loadDelete->LoadMode());
    hero->currentStation = loadDelete;
    loadDelete->onSelect();
    EXPECT_STREQ(gPlayerProfile->name.c_str(), "AMY") << "the focused slot 0 loads at once";
    loadDelete->rootContainer->setfocus(loadDelete->slotButtons[1]);
    EXPECT_STREQ(gPlayerProfile->name.c_str(), "BOB");
    loadDelete->slotButtons[1]->onPress();
    EXPECT_EQ(hero->currentStation, mainMenu);
    // The slots are disabled once the choice is made, while the ride is only beginning.
    EXPECT_FALSE(loadDelete->slotWindow->isEnable());
}

// The press only remembers the slot in nDeleteSlot and asks. The rest happens when the dialog
// closes, in disableDialog, according to the answer it is given.
TEST_F(ProfileStationsTest, DeleteAsksAndRefreshesTheSlotsEitherWay) {
    putProfiles({"AMY", "BOB"});
    ASSERT_TRUE(loadDelete->DeleteMode());
    loadDelete->slotButtons[1]->onPress();
    EXPECT_EQ(nDeleteSlot, 1);
    EXPECT_EQ(gInGameDialog->shown, 1);
    EXPECT_EQ(gInGameDialog->kind, InGameDialog::kYesNo);
    gInGameDialog->disableDialog(eUserSelectionNo);
    EXPECT_STREQ(cProfileNames[1], "BOB");
    // After a No the slot keeps its name and no message is shown; only a Yes reports a result.
    EXPECT_EQ(message(eMessageSlotBottomCenter), "");

    loadDelete->slotButtons[1]->onPress();
    gInGameDialog->disableDialog(eUserSelectionYes);
    EXPECT_EQ(message(eMessageSlotBottomCenter), "Game deleted");
    // The flag and the name are both refreshed at once, without leaving the station.
    EXPECT_EQ(bVacantSlots[1], 1);
    EXPECT_STREQ(cProfileNames[1], "Vacant");

    // A deletion that cannot write says so.
    loadDelete->slotButtons[0]->onPress();
    // The slots run from 0 to 5, so 6 names none and the deletion fails. It must be set after the
    // press, which stores its own slot there, and before the answer, which reads it.
    nDeleteSlot = 6;
    gInGameDialog->disableDialog(eUserSelectionYes);
    EXPECT_EQ(message(eMessageSlotBottomCenter), "Game could not be deleted");
    EXPECT_STREQ(cProfileNames[0], "AMY");
}

using ProfileStationsDeathTest = ProfileStationsTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which the alias makes
// use of while keeping the same fixture.
TEST_F(ProfileStationsDeathTest, APressWithoutAModeIsFatal) {
    // Slot 0 must be occupied here: on a vacant slot the press could end in a refusal before it
    // looked at the mode.
    putProfiles(1);
    gPlayerProfile->EnumerateSaveFiles();
    // The press runs in a child process, so the parent's state stays as it was and TearDown works
    // as usual.
    EXPECT_DEATH(loadDelete->slotButtons[0]->onPress(), "bad menuactor->mode");
}

} // namespace

namespace {

TEST_F(ProfileStationsDeathTest, DressingAnAnglerWithoutAModelIsFatal) {
    // A freshly constructed angler has no model, which is the condition under test.
    CAngler angler;
    create->angler = &angler;
    EXPECT_DEATH(create->applyChanges(), "Tried to customize a main character that is missing a model!");
    // angler is a local while the station lives on until TearDown, so the pointer must not outlast
    // this test.
    create->angler = nullptr;
}

} // namespace

namespace {

// The load-and-delete station borrows the profile-creation station's angler:
// it stands beside the panel while an occupied slot has the focus and goes
// back where it stood on leaving.
TEST_F(ProfileStationsTest, TheBorrowedAnglerIsReturnedOnLeaving) {
    CAngler angler;
    create->angler = &angler;
    CMatrix turned;
    turned.genMatrix(CEulerAngles{0.0f, 1.0f, 0.0f});
    // An easily recognised place far from the station, so that both the borrowing and the return
    // show in the position.
    angler.warpTo(CVector{-430.0f, 3.0f, 366.0f}, turned);
    loadDelete->warpToEulerAngles(CVector{10.0f, 5.0f, 20.0f}, CEulerAngles{0.0f, 0.0f, 0.0f});
    putProfiles({"AMY"});
    ASSERT_TRUE(loadDelete->LoadMode());
    loadDelete->onSelect();
    // charPrevPos holds where the angler stood before it was moved; leaving the station puts it
    // back from there.
    EXPECT_EQ(charPrevPos.x, -430.0f);
    EXPECT_EQ(charPrevPos.z, 366.0f);
    // Facing +z, the side is +z x +y = -x: 5 feet that way at a height of 1.6.
    EXPECT_FLOAT_EQ(angler.pos.get().x, 5.0f);
    // The height is fixed at 1.6 and does not follow the station's own y of 5.
    EXPECT_FLOAT_EQ(angler.pos.get().y, 1.6f);
    EXPECT_FLOAT_EQ(angler.pos.get().z, 20.0f);
    EXPECT_FALSE(angler.isEnabled()) << "hidden until the slot's reload has run";
    EXPECT_EQ(loadDelete->slotButtons[0]->reloadCountdown, 15);
    // A vacant slot's focus keeps it hidden.
    loadDelete->rootContainer->setfocus(loadDelete->slotButtons[2]);
    // A step of 0 s is enough: what is checked is that the station does not show the angler for a
    // vacant slot, however often it runs.
    loadDelete->process(0.0f);
    EXPECT_FALSE(angler.isEnabled());
    loadDelete->onUnselect();
    EXPECT_EQ(angler.pos.get().x, -430.0f);
    EXPECT_EQ(angler.pos.get().z, 366.0f);
    // Going back restores the place but does not show the angler again.
    EXPECT_FALSE(angler.isEnabled());
    create->angler = nullptr;
}

} // namespace

namespace {

// Set-up fills the slots from the storage device's listing (alphabetical):
// among the first six files, each ".sav" file's name takes the next slot;
// the slots at or beyond the number listed read "Vacant".
TEST_F(ProfileStationsTest, SetUpFillsTheSlotsFromTheListedSaveFiles) {
    // files is what the device holds, slots the names expected from slot 0 on. The two can differ
    // in length: with "CAT.txt" among four files only three slots fill, and "DAN" moves up into
    // slot 2 with no gap.
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> slots; // the occupied slots' names, in order
    };
    const Case cases[] = {
        {{}, {}},
        {{"AMY.sav"}, {"AMY"}},
        {{"AMY.sav", "BOB.sav", "CAT.txt", "DAN.sav"}, {"AMY", "BOB", "DAN"}},
        // Names that hold the extension but do not end in it, and one short of it.
        {{"EVE.sav.bak", "FAY.sa"}, {}},
        // Six saves fill every slot; a seventh lies beyond the six looked at.
        {{"A1.sav", "A2.sav", "A3.sav", "A4.sav", "A5.sav", "A6.sav"}, {"A1", "A2", "A3", "A4", "A5", "A6"}},
        {{"A1.sav", "A2.sav", "A3.sav", "A4.sav", "A5.sav", "A6.sav", "A7.sav"},
         {"A1", "A2", "A3", "A4", "A5", "A6"}},
    };
    for (const Case& c : cases) {
        // Each case gets a device of its own, so no file is carried over from the case before.
        testsupport::TestNand nand;
        // The contents are not a valid save, because filling the slots depends on the names alone.
        for (const std::string& f : c.files) nand.write(f.c_str(), "bytes");
        // Every slot starts vacant, so an occupied one must have been marked by listSlots.
        for (int i = 0; i < kSaveSlotCount; ++i) bVacantSlots[i] = 1;
        loadDelete->listSlots();
        const std::string files = ::testing::PrintToString(c.files);
        for (int i = 0; i < kSaveSlotCount; ++i) {
            const bool occupied = i < static_cast<int>(c.slots.size());
            EXPECT_EQ(bVacantSlots[i], occupied ? 0 : 1) << files << ", slot " << i;
            if (occupied) {
                EXPECT_STREQ(cProfileNames[i], c.slots[static_cast<size_t>(i)].c_str()) << files;
            }
            // The limit is the number of files listed, not the number of slots filled. In the case
            // with "CAT.txt", slot 3 is vacant but lies below the four files, so its name is left
            // unchecked; only slots 4 and 5 must read "Vacant".
            if (i >= static_cast<int>(c.files.size())) {
                EXPECT_STREQ(cProfileNames[i], "Vacant") << files;
            }
        }
    }
}

// The focused slot's angler is hidden while its profile loads and comes back
// on the sixteenth drawn frame: fifteen drawn frames count the reload down,
// and the station's step before the next one rebuilds and shows it.
TEST_F(ProfileStationsTest, TheFocusedSlotsAnglerComesBackOnTheSixteenthDrawnFrame) {
    // The angler's rig on the disc: the reload sets the angler up again.
    if (!gScratchMemory) initScratchMemory();
    // The rebuild at the end of the countdown needs these files; the other tests never get that
    // far.
    for (const auto& [name, bytes] : testsupport::anglerRigFiles()) disc.write(name.c_str(), bytes);
    disc.mount();
    CAngler angler;
    create->angler = &angler;
    putProfiles({"AMY"});
    ASSERT_TRUE(loadDelete->LoadMode());
    loadDelete->onSelect();
    ProfileButton2* slot = loadDelete->slotButtons[0];
    ASSERT_EQ(slot->reloadCountdown, 15);
    // Only Render counts down; process with 0 s merely looks at the counter. So 15 draws take it
    // from 15 to 0, and the angler must still be hidden before each of them.
    for (int drawn = 0; drawn < 15; ++drawn) {
        loadDelete->process(0.0f);
        EXPECT_FALSE(angler.isEnabled()) << "before drawn frame " << drawn + 1;
        slot->Render(0.0f, 0.0f, 0.0f, 1.0f);
    }
    EXPECT_EQ(slot->reloadCountdown, 0);
    // With the counter at 0 this step rebuilds the angler and shows it, before anything more is
    // drawn.
    loadDelete->process(0.0f);
    EXPECT_TRUE(angler.isEnabled()) << "shown before the sixteenth drawn frame";
    // 0 means that a reload is due and -1 that none is pending, so later steps do not rebuild the
    // angler again.
    EXPECT_EQ(slot->reloadCountdown, -1);
    // The station is left while the angler still exists, because leaving moves it back to its old
    // place.
    loadDelete->onUnselect();
    create->angler = nullptr;
}

} // namespace
} // namespace frontend_profiles_test
