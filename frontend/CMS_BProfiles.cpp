// The profiles station.

#include "frontend/CMS_BProfiles.h"

#include "core/box3d.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "frontend/CMS_BLoadDeleteProfile.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"
#include "game/gameview_cams.h"
#include "game/player_profile.h"
#include "render/mini3d.h"
#include "sound/st_sound_engine.h"
#include "ui/overlay.h"

#include <cstdio>

using cams::actorAs;

// Puts a three-button panel on the menu station base and turns each press into a ride of the menu
// hero along a camera path. Setup runs the base setup first, since the widgets hang under the root
// container it makes, then resolves the path handles, builds the widgets and sizes the bounding
// box. A press travels from the button through its owner pointer to the station's ride, which
// picks the path. Selecting the station also rewrites game-wide sound, brightness, subtitle and
// vibration settings.
int CMS_BProfiles::fileVersion = 1;
// The null argument stands where the derived entry below passes its create function, so this class
// only serves as that entry's parent.
CEntityClassType CMS_BProfiles::registryEntry("CMS_BProfiles", nullptr, &CMS_BProfiles::fileVersion, 1,
                                              &CMenuActor::registryEntry, sizeof(CMS_BProfiles));
int CMenuStation_Profiles::fileVersion = 1;
CEntityClassType CMenuStation_Profiles::registryEntry("CMenuStation_Profiles", &CMenuStation_Profiles::create,
                                                      &CMenuStation_Profiles::fileVersion, 1,
                                                      &CMS_BProfiles::registryEntry,
                                                      sizeof(CMenuStation_Profiles));

namespace {

// The sound engine's channels in the order the reset sets them: the fourth,
// effects, dialog and music.
constexpr int kResetChannels[] = {3, 0, 1, 2};
// Where the station stands before its camera point, along the point's axes.
constexpr float kUp = -2.0f, kForward = 12.0f;
// The logo: its width against the window's, and its height against its width.
constexpr float kLogoWidth = 1.4f, kLogoAspect = 0.25f;
constexpr float kMinOpen = 0.0001f;

// The cast is unchecked, so these widgets may only be built under the root container of a
// CMS_BProfiles. A null owner stays null, which the callers test.
CMS_BProfiles* profilesOf(const CUIElement* e) {
    return static_cast<CMS_BProfiles*>(e->owner);
}

} // namespace

namespace ProfileOptionsUI {

ProfileOptionsWindow::ProfileOptionsWindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    showTitleBar = false;
    // The same constant sizes the station's buttons array, so another button means changing it
    // together with buildWindows.
    SetNumButtons(CMS_BProfiles::kButtonCount);
}

ProfileOptionsWindow::~ProfileOptionsWindow() {
    CMini3D::releaseTexture(&logo);
}

void ProfileOptionsWindow::cache() {
    // Releasing before the struct is blanked lets cache run again without losing track of a
    // texture it already holds.
    CMini3D::releaseTexture(&logo);
    logo = textureStruct();
    char name[64];
    std::snprintf(name, sizeof name, "ui\\titlelogo.%s", "tga");
    logo.setName(name);
    CMini3D::cacheTextureUngracefully(&logo);
    GenericTexturedUI::Window::cache();
}

void ProfileOptionsWindow::Render(float x, float y, float z, float scale) const {
    const float o = scale * fade;
    if (o < kMinOpen) return;
    // The window applies its own open fraction.
    GenericTexturedUI::Window::Render(x, y, z, scale);
    // The logo is scaled by fade here because only the base Render does that for the window. With
    // width 10 and o = 1, s is 14 and h is 3.5, so the quad starts at (-7, 5.25); at o = 0.5 all
    // four numbers halve.
    const float s = kLogoWidth * width * o;
    const float h = kLogoAspect * s;
    CMini3D::texture(const_cast<textureStruct*>(&logo), 0);
    DrawQuad(-0.5f * s, 1.5f * h, z, s, h, 0xFFFFFFFFu, true);
}

void ProfileOptionsWindow::onCancel() {
    CMS_BProfiles* station = profilesOf(this);
    if (!station) return;
    // The main window is also the current one here, so switchWindow closes and reopens the same
    // window and the panel ends up open.
    station->switchWindow(station->mainWindow);
    station->rootContainer->setfocus(station->refocusElement);
}

// k is the row, counted from 0 at the top: row 2 lies two fyoffset_unit steps from fy_most_top.
ProfileOptionsButton::ProfileOptionsButton(CUIElement* parent, int k, const char* label,
                                           EProfileOptions buttonOption)
    : GenericTexturedUI::Button(parent, GenericTexturedUI::fxoffset,
                                GenericTexturedUI::fy_most_top + k * GenericTexturedUI::fyoffset_unit, label),
      option(buttonOption) {}

void ProfileOptionsButton::onPress() {
    if (CMS_BProfiles* station = profilesOf(this)) station->ride(option);
}

} // namespace ProfileOptionsUI

void CMS_BProfiles::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeHActor, "Create profile", "hPath_createprofile",
          ENTITY_MEMBER_OFFSET(CMS_BProfiles, hPath_createprofile), true, 4);
    t.add(P::eDataTypeHActor, "Load/delete profile", "hPath_loaddeleteprofile",
          ENTITY_MEMBER_OFFSET(CMS_BProfiles, hPath_loaddeleteprofile), true, 4);
    VeskaVirtualMachine::exportClass("CMS_BProfiles", "CMenuActor", -1);
}

void CMenuStation_Profiles::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_Profiles", "CMS_BProfiles", -1);
}

bool CMS_BProfiles::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    // A handle that yields no camera path does not fail setup; the pointer is simply null.
    pathCreateProfile = actorAs<CMenuCameraPath>(hPath_createprofile.ptr());
    pathLoadDeleteProfile = actorAs<CMenuCameraPath>(hPath_loaddeleteprofile.ptr());
    buildWindows();
    optionsWindow->cache();
    // Must follow buildWindows, which sets currentWindow; without a current window the box would
    // be left alone.
    calculateBoundingBox();
    return true;
}

void CMS_BProfiles::buildWindows() {
    using ProfileOptionsUI::ProfileOptionsButton;
    optionsWindow = new ProfileOptionsUI::ProfileOptionsWindow(rootContainer);
    buttons[0] = new ProfileOptionsButton(optionsWindow, 0, "New Game", eProfileOptionNewGame);
    buttons[1] = new ProfileOptionsButton(optionsWindow, 1, "Load Game", eProfileOptionLoadGame);
    buttons[2] =
        new ProfileOptionsButton(optionsWindow, 2, "Delete Saved Game", eProfileOptionDeleteSavedGame);

    mainWindow = optionsWindow;
    currentWindow = optionsWindow;
    refocusElement = buttons[0];
    rootContainer->setfocus(buttons[0]);
}

// Without a sound engine the volumes are skipped, but the other settings are still written.
void CMS_BProfiles::resetOptions() {
    for (int channel : kResetChannels)
        if (gSound) gSound->setChannelVolume(channel, kDefaultVolume);
    gameBrightness = kDefaultBrightness;
    gShowSubtitles = 1;
    gPlayerVibrationEnabled = 1;
}

// Replaces the base version instead of calling it, so anything added to CMenuActor::onSelect has
// to be repeated here.
void CMS_BProfiles::onSelect() {
    OSReport("Menu station %s selected\n", getName());
    selected = true;
    if (currentWindow) currentWindow->open = true;
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 1, false, nullptr);
    if (cameraPoint) {
        const CMatrix& axes = cameraPoint->dirMat;
        CMatrix facing;
        facing.genMatrix(cameraPoint->orient.get());
        // Uses its own offsets in place of the base's 15 feet. For a point at the origin with
        // unrotated axes the station lands at (0, -2, 12), turned to the point's own orientation.
        warpTo(cameraPoint->pos.get() + axes.getBodyYAxisInInertialSpace() * kUp +
                   axes.getBodyZAxisInInertialSpace() * kForward,
               facing);
    }
    // Runs on every selection, so coming back to this station discards option changes made in
    // between.
    resetOptions();
}

void CMS_BProfiles::onUnselect() {
    CMenuActor::onUnselect();
}

void CMS_BProfiles::ride(EProfileOptions option) {
    if (!menuHero) return;
    if (option == eProfileOptionNewGame) {
        menuHero->select(pathCreateProfile);
        return;
    }
    // Without its path, or with a path to another kind of station, the
    // load-and-delete choices stay here.
    CMS_BLoadDeleteProfile* target =
        pathLoadDeleteProfile ? actorAs<CMS_BLoadDeleteProfile>(pathLoadDeleteProfile->target) : nullptr;
    if (!target) return;
    // The target is asked before the hero moves, and a false answer leaves the hero where it is.
    // Any option other than New Game or Load Game ends up in DeleteMode.
    const bool found = option == eProfileOptionLoadGame ? target->LoadMode() : target->DeleteMode();
    if (found) menuHero->select(pathLoadDeleteProfile);
}

// Both entries are listed even when their path pointer is null.
Array<CMenuActor::menupath_t> CMS_BProfiles::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({pathCreateProfile, "Create profile"});
    paths.add({pathLoadDeleteProfile, "Load/delete profile"});
    return paths;
}
