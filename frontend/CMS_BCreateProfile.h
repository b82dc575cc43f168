// The profile-creation station: the player dresses the angler standing
// beside the panel, types a name on the on-screen keyboard and chooses the
// game mode; the choice writes the profile, arms a save as a new game and
// rides the menu hero to the main menu.
#pragma once

#include "core/dirmat.h"
#include "frontend/CMenuActor.h"
#include "game/player_profile.h"
#include "ui/CUIElement.h"

#include <cstdint>

class CAngler;
class CMS_BCreateProfile;

// The appearance being edited.
class CProfileData {
public:
    static constexpr int kClothCombCount = 14;

    // The initial appearance.
    void init();
    static CProfileData& instance();
    // The first clothing row equal to shirt, shirt colour and pants; -1 when
    // none is.
    int getClothComb() const;
    // Takes clothing row i; an index outside the table changes nothing.
    void setClothComb(int i);

    int32_t gender = 0;
    int32_t face = 2;
    int32_t age = 0;
    int32_t facialHair = 0;
    int32_t hairColor = 2;
    int32_t hair = 1;
    int32_t eyeColor = 0;
    int32_t shirt = 0;
    int32_t shirtColor = 0;
    int32_t pants = 0;
    int32_t clothComb = 0;
};

// Shirt, shirt colour and pants of each clothing combination.
extern const int32_t clothCombShirtShirtColorPantsLookup[CProfileData::kClothCombCount][3];

// A row of the character window: a value moved with left and right (with
// auto-repeat while held) and shown on the angler at once.
class ProfileSelectionButton : public GenericTexturedUI::Button {
public:
    ProfileSelectionButton(CUIElement* parent, int row, const char* label);

    void Render(float x, float y, float z, float scale) const override;
    // The list item's handling, then the auto-repeat of held left and right.
    void ProcessControls() override;
    virtual void initValue() = 0;
    virtual void onLeft();
    virtual void onRight();
    // What every button does after writing its field: the facial-hair
    // button's state, the hair and clothing kept within the gender's bounds,
    // and the angler dressed again.
    virtual void onChange();
    virtual int getMinBound() const = 0;
    virtual int getMaxBound() const = 0;

    CMS_BCreateProfile* station() const;

    int32_t value = 0;
    int32_t rowIndex;
    int32_t leftHold = 0, rightHold = 0; // auto-repeat counters
};

class GenderSelectionButton : public ProfileSelectionButton {
public:
    explicit GenderSelectionButton(CUIElement* parent);
    void initValue() override;
    void onChange() override;
    int getMinBound() const override { return 0; }
    int getMaxBound() const override { return 1; }
};
class AgeSelectionButton : public ProfileSelectionButton {
public:
    explicit AgeSelectionButton(CUIElement* parent);
    void Render(float x, float y, float z, float scale) const override;
    void initValue() override;
    void onChange() override;
    int getMinBound() const override { return 0; }
    int getMaxBound() const override { return 2; }
};
class FaceSelectionButton : public ProfileSelectionButton {
public:
    explicit FaceSelectionButton(CUIElement* parent);
    void initValue() override;
    void onChange() override;
    int getMinBound() const override { return 0; }
    int getMaxBound() const override { return 3; }
};
class HairSelectionButton : public ProfileSelectionButton {
public:
    explicit HairSelectionButton(CUIElement* parent);
    void initValue() override;
    void onChange() override;
    int getMinBound() const override;
    int getMaxBound() const override;
};
class FaceHairSelectionButton : public ProfileSelectionButton {
public:
    explicit FaceHairSelectionButton(CUIElement* parent);
    void initValue() override;
    void onChange() override;
    // Only a male angler wears facial hair.
    void onLeft() override;
    void onRight() override;
    int getMinBound() const override { return 0; }
    int getMaxBound() const override { return 4; }
};
class HairColorSelectionButton : public ProfileSelectionButton {
public:
    explicit HairColorSelectionButton(CUIElement* parent);
    void initValue() override;
    void onChange() override;
    int getMinBound() const override { return 0; }
    int getMaxBound() const override { return 4; }
};
class ClothSelectionButton : public ProfileSelectionButton {
public:
    explicit ClothSelectionButton(CUIElement* parent);
    void initValue() override;
    void onChange() override;
    int getMinBound() const override;
    int getMaxBound() const override;
};

namespace DifficultySelectionUI {

class DifficultyWindow : public GenericTexturedUI::Window {
public:
    explicit DifficultyWindow(CUIElement* parent);
    // Back to the character window.
    void onCancel() override;
};

class DifficultyButton : public GenericTexturedUI::Button {
public:
    DifficultyButton(CUIElement* parent, int y, const char* label, EDifficulty difficulty);
    // Writes the game mode into the profile, clears the statistics, arms a
    // save as a new game and rides to the main menu.
    void onPress() override;

    EDifficulty difficulty;
};

} // namespace DifficultySelectionUI

namespace KeyboardUI {

class KeyboardWindow : public GenericTexturedUI::Window {
public:
    static constexpr int kColumns = 10;
    static constexpr int kKeyCount = 39;
    static constexpr int kEraseKey = 36;
    static constexpr int kSpaceKey = 37;
    static constexpr int kDoneKey = 38;
    static constexpr int kMaxNameLength = 8;
    static constexpr int kNameSize = 256;
    static constexpr float kColumnStep = 46.4f;
    static constexpr float kRowStep = 45.6f;
    static constexpr float kTopY = 114.6f;
    static constexpr float kLeftX = -216.0f;
    static constexpr float kCaretStart = 0.5f;
    // The characters the keys type, by key index.
    static constexpr const char* charSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ  ";

    explicit KeyboardWindow(CUIElement* parent);

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    // Back to the character window, the name forgotten.
    void onCancel() override;

    // Empty name, the highlight on the top-left key, the caret at its start.
    void reset();
    // How far a character moves the caret, in panel units.
    static float caretWidth(char c);
    // The key in that direction, or -1 where the grid ends.
    static int keyLeft(int key);
    static int keyRight(int key);
    static int keyDown(int key);
    static int keyUp(int key);
    // Moves the highlight to a key.
    void highlight(int key);

    float highlightX = kLeftX, highlightY = kTopY; // panel units x 64
    int32_t keyIndex = 0;
    int32_t nameLength = 0;
    char name[kNameSize] = {};
    float topY = kTopY;
    float leftX = kLeftX;
    float caretHeightOffset = 0.6f;
    float caretOffset = kCaretStart;

private:
    // Key 38 pressed with a name: the name checked and, when good, the
    // game-mode window.
    void confirm();
};

} // namespace KeyboardUI

class CMS_BCreateProfile : public CMenuActor {
public:
    static constexpr int kSelectionButtons = 7;
    // The debug keyboard's key that confirms the character like OK.
    static constexpr int kConfirmKey = 28;

    // The character window: its cancel rides back to the profiles station.
    class cwindow : public GenericTexturedUI::Window {
    public:
        explicit cwindow(CUIElement* parent);
        void onCancel() override;
    };

    CMS_BCreateProfile();
    ~CMS_BCreateProfile() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void onSelect() override;
    void onUnselect() override;
    // OK in the character window opens the keyboard when a save slot is free.
    void ProcessControls(SControlInstance* controls) override;
    // The panel stays visible behind the in-game dialog.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    // 3 feet to the side of the camera point and 15 feet ahead of it.
    void reposition() override;
    Array<menupath_t> listAllPaths() const override;

    // The character window with its seven buttons (the gender button
    // focused), the game-mode window and the keyboard.
    void buildWindows();
    // Writes the profile's customization list from the appearance being
    // edited and dresses the angler in it.
    void applyChanges();
    // The character window with the focus on the gender button.
    void backToCharacter();
    void ride(CMenuCameraPath* path);

    static CEntityClassType registryEntry;
    static int fileVersion;

    CUIElement* focusElement = nullptr; // the gender button
    // The angler and the paths are level actors like the station: only the
    // level's unload deletes them, all at once.
    CAngler* angler = nullptr;
    CEntityHandle<CActor> hAngler;
    CMenuCameraPath* pathMainMenu = nullptr;
    CMenuCameraPath* pathCancel = nullptr;
    CEntityHandle<CActor> hPath_mainmenu;
    CEntityHandle<CActor> hPath_cancel;
    cwindow* characterWindow = nullptr;
    DifficultySelectionUI::DifficultyWindow* difficultyWindow = nullptr;
    KeyboardUI::KeyboardWindow* keyboardWindow = nullptr;
    DifficultySelectionUI::DifficultyButton* difficultyButtons[2] = {};
    ProfileSelectionButton* selectionButtons[kSelectionButtons] = {};
};

// The class levels place.
class CMenuStation_CreateProfile : public CMS_BCreateProfile {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_CreateProfile; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The level's profile-creation station, or null; the station clears it as it goes.
extern CMS_BCreateProfile* gCreateProfileMenu;
// Where the angler stands while the station is used.
extern CVector DefaultPosition;
