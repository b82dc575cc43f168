// The load-and-delete station: the six save slots as a list. In load mode an
// occupied slot continues with its profile at the main menu; in delete mode
// it asks and deletes. Focusing an occupied slot loads its profile and shows
// the profile-creation station's angler in that profile's looks.
#pragma once

#include "core/dirmat.h"
#include "frontend/CMenuActor.h"
#include "platform/nand.h"
#include "ui/CUIElement.h"

#include <cstdint>

class CAngler;
class CMS_BLoadDeleteProfile;

// One save slot's button.
class ProfileButton2 : public GenericTexturedUI::Button {
public:
    static constexpr int32_t kReloadFrames = 15;

    ProfileButton2(CUIElement* parent, int slot);

    // The slot's name; the angler rebuilt once the reload countdown has run
    // out, and the brand logo over it for a profile of the brand's mode.
    void Render(float x, float y, float z, float scale) const override;
    void onFocus() override;
    void onBlur() override;
    void onPress() override;
    // The delete question's answer.
    static void ProfileDeleteCallback();

    CMS_BLoadDeleteProfile* station() const;
    bool vacant() const;
    // Runs the angler's rebuild once the countdown reaches 0 with the focus
    // on an occupied slot; called each frame from the station's step.
    void stepReload();

    int32_t slot;
    mutable int32_t reloadCountdown = -1; // frames; -1 idle
};

class CMS_BLoadDeleteProfile : public CMenuActor {
public:
    enum Mode : int32_t { eModeNone = 0, eModeLoad = 1, eModeDelete = 2 };
    static constexpr int kSlots = 6;
    static constexpr int kListedFiles = 11;

    // The slot list: its cancel rides the back path.
    class cwindow : public GenericTexturedUI::Window {
    public:
        explicit cwindow(CUIElement* parent);
        void onCancel() override;
    };

    CMS_BLoadDeleteProfile() = default;
    ~CMS_BLoadDeleteProfile() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void onSelect() override;
    void onUnselect() override;
    void ProcessControls(SControlInstance* controls) override;
    Array<menupath_t> listAllPaths() const override;

    // Chosen by the profiles station before the ride: true when a saved
    // profile exists, otherwise the "Warning" dialog and false.
    bool LoadMode();
    // The slot list with its six buttons, slot 0 focused.
    void buildWindows();
    // The slots from the storage device's listing, as set-up reads them after
    // marking every slot vacant: among the first six files listed, each save
    // file's name without its extension fills the next slot; the slots at or
    // beyond the number listed read "Vacant".
    void listSlots();
    bool DeleteMode();
    void ride(CMenuCameraPath* path);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Level actors like the station: only the level's unload deletes them.
    CMenuCameraPath* pathMainMenu = nullptr;
    CMenuCameraPath* pathBack = nullptr;
    CEntityHandle<CActor> hPath_mainmenu;
    CEntityHandle<CActor> hPath_back;
    int32_t mode = eModeNone;
    CUIElement* refocusElement = nullptr;
    cwindow* slotWindow = nullptr;
    ProfileButton2* slotButtons[kSlots] = {};
    bool firstFocus = true; // the next focus reloads even the current profile
    int32_t fileListCount = -1;
    SConsoleFileInfo listedFiles[kListedFiles] = {};

private:
    bool chooseMode(int32_t newMode, const char* title, bool dropDetails);
};

// The class levels place.
class CMenuStation_LoadDeleteProfile : public CMS_BLoadDeleteProfile {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_LoadDeleteProfile; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The slot whose deletion is being asked about.
extern int32_t nDeleteSlot;
// Where the angler stood before this station borrowed it.
extern CVector charPrevPos;
extern float charPrevDirMat[9];
// The profile-creation station's angler, or null.
CAngler* findPlayerChar();
