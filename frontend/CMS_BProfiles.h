// The profiles station: the first menu a player meets. Its window shows the
// title logo over "New Game", "Load Game" and "Delete Saved Game", which ride
// the menu hero to profile creation or to the load-and-delete station.
// Arriving here puts the game's options back to their defaults.
#pragma once

#include "frontend/CMenuActor.h"
#include "ui/CUIElement.h"

#include <cstdint>

class CMS_BProfiles;

enum EProfileOptions : int32_t {
    eProfileOptionNewGame = 0,
    eProfileOptionLoadGame = 1,
    eProfileOptionDeleteSavedGame = 2,
};

namespace ProfileOptionsUI {

class ProfileOptionsWindow : public GenericTexturedUI::Window {
public:
    explicit ProfileOptionsWindow(CUIElement* parent);
    ~ProfileOptionsWindow() override;

    // Loads the title logo, "ui\titlelogo.tga".
    void cache() override;
    // The window, then the logo above it.
    void Render(float x, float y, float z, float scale) const override;
    // Back to the main window with the focus on "New Game".
    void onCancel() override;

    textureStruct logo;
};

class ProfileOptionsButton : public GenericTexturedUI::Button {
public:
    ProfileOptionsButton(CUIElement* parent, int k, const char* label, EProfileOptions option);
    void onPress() override;

    EProfileOptions option;
};

} // namespace ProfileOptionsUI

class CMS_BProfiles : public CMenuActor {
public:
    static constexpr int kButtonCount = 3;
    // The options a profile-less game starts from.
    static constexpr float kDefaultVolume = 1.0f;
    static constexpr float kDefaultBrightness = 0.8f;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    // Opens the window, places the station itself before its camera point
    // and resets the options.
    void onSelect() override;
    void onUnselect() override;
    Array<menupath_t> listAllPaths() const override;
    // The options window and its three buttons, "New Game" focused.
    void buildWindows();

    // The buttons' rides; "Load Game" and "Delete Saved Game" ride only when
    // the load-and-delete station finds a saved profile.
    void ride(EProfileOptions option);
    // The volumes, brightness, subtitles and vibration of a new game.
    static void resetOptions();

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Level actors like the station: only the level's unload deletes them.
    CMenuCameraPath* pathCreateProfile = nullptr;
    CEntityHandle<CActor> hPath_createprofile;
    CMenuCameraPath* pathLoadDeleteProfile = nullptr;
    CEntityHandle<CActor> hPath_loaddeleteprofile;
    CUIWindow* mainWindow = nullptr;
    CUIElement* refocusElement = nullptr; // "New Game"
    ProfileOptionsUI::ProfileOptionsWindow* optionsWindow = nullptr;
    ProfileOptionsUI::ProfileOptionsButton* buttons[kButtonCount] = {};
};

// The class levels place.
class CMenuStation_Profiles : public CMS_BProfiles {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_Profiles; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};
