// The load-and-delete station.

#include "frontend/CMS_BLoadDeleteProfile.h"

#include "angler/Angler.h"
#include "core/box3d.h"
#include "core/dosio.h"
#include "core/run.h"
#include "entity/veska.h"
#include "frontend/CMS_BCreateProfile.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview_cams.h"
#include "game/player_profile.h"
#include "game/savegame.h"
#include "platform/gcrun.h"
#include "render/mini3d.h"
#include "ui/InGameMenu.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

using cams::actorAs;

// Runs the save-slot list, where a saved profile is picked to play or to delete. The mode is set
// through chooseMode before the player arrives, because onPress picks its action from it. Focusing
// an occupied slot switches the current profile, hides the borrowed angler and starts a countdown;
// Render counts it down and process then rebuilds the angler through stepReload, so both have to
// run before the character appears. onSelect moves the angler beside the panel and onUnselect puts
// it back. Slot names and vacancy flags are globals that the buttons read afresh, so a new listing
// shows without rebuilding the windows.
int32_t nDeleteSlot = 0;
CVector charPrevPos;
// Nine floats, the size both memcpy calls below use, so the matrices copied in and out must begin
// with nine contiguous floats.
float charPrevDirMat[9] = {};

int CMS_BLoadDeleteProfile::fileVersion = 1;
// There is no create function here; levels place the derived class below, which adds only its own
// registration.
CEntityClassType CMS_BLoadDeleteProfile::registryEntry("CMS_BLoadDeleteProfile", nullptr,
                                                       &CMS_BLoadDeleteProfile::fileVersion, 1,
                                                       &CMenuActor::registryEntry,
                                                       sizeof(CMS_BLoadDeleteProfile));
int CMenuStation_LoadDeleteProfile::fileVersion = 1;
CEntityClassType CMenuStation_LoadDeleteProfile::registryEntry("CMenuStation_LoadDeleteProfile",
                                                               &CMenuStation_LoadDeleteProfile::create,
                                                               &CMenuStation_LoadDeleteProfile::fileVersion,
                                                               1, &CMS_BLoadDeleteProfile::registryEntry,
                                                               sizeof(CMenuStation_LoadDeleteProfile));

namespace {

// Shared at file level rather than held by the station; setup caches both and the station's
// destructor releases them.
textureStruct tex_button;
textureStruct tex_statistics;

constexpr int kSlotX = 18;
constexpr float kSlotTextScale = 0.7f;
constexpr float kWindowSize = 8.0f;
constexpr unsigned kWhite = 0xFFFFFFFFu;
// Where the angler stands beside the panel: 5 feet to the side, at a height
// of 1.6, turned away by pi + 0.5.
constexpr float kAnglerHeight = 1.6f, kAnglerSide = 5.0f, kAnglerTurn = 3.6415927f;
constexpr float kLogoSize = 0.5f;
constexpr const char* kSaveExtension = ".sav";

// The one station of the level (the dialog's callback has no argument).
CMS_BLoadDeleteProfile* gLoadDeleteStation = nullptr;

void bottomMessage(const char* text, float seconds, float size) {
    if (gGame)
        gGame->displayMessage(text, seconds, eMessageSlotBottomCenter, -1, -1, eTextAlignCenter, true, kWhite,
                              nullptr, size);
}

void menuHintsOn() {
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 0, false, nullptr);
}

void readSlots() {
    if (gPlayerProfile) gPlayerProfile->EnumerateSaveFiles();
}

} // namespace

// The angler belongs to the profile-creation station, so callers must be ready for null when that
// station does not exist.
CAngler* findPlayerChar() {
    return gCreateProfileMenu ? gCreateProfileMenu->angler : nullptr;
}

// --- the slot buttons ---------------------------------------------------------------------

ProfileButton2::ProfileButton2(CUIElement* parent, int slotIndex)
    : GenericTexturedUI::Button(
          parent, kSlotX, GenericTexturedUI::fy_most_top + slotIndex * GenericTexturedUI::fyoffset_unit, ""),
      slot(slotIndex) {
    width = 8.0f;
    height = 1.0f;
    labelScale = kSlotTextScale;
    // Read at construction, which is why setup caches the texture before it calls buildWindows.
    buttonTexture = tex_button;
}

CMS_BLoadDeleteProfile* ProfileButton2::station() const {
    return static_cast<CMS_BLoadDeleteProfile*>(owner);
}

// An index outside the slots counts as vacant, so callers that test this first can index
// cProfileNames afterwards: slot -1 stops here.
bool ProfileButton2::vacant() const {
    return slot < 0 || slot >= kSaveSlotCount || bVacantSlots[slot] != 0;
}

// Makes the slot's profile the current one, unless it already is. With no storage device or on a
// vacant slot, only the focus mark is set and the profile stays as it was.
void ProfileButton2::onFocus() {
    focused = true;
    if (gStorageDeviceId < 0) return;
    if (gPlayerProfile && !gPlayerProfile->slots) readSlots();
    if (vacant()) return;
    CMS_BLoadDeleteProfile* s = station();
    CAngler* angler = findPlayerChar();
    const bool first = s ? s->firstFocus : true;
    // The name comparison avoids a reload when the focus returns to the current profile; the
    // angler is simply shown again. The first focus after arrival skips this shortcut, as the
    // angler may still wear other looks.
    if (gPlayerProfile &&
        std::strcmp(gPlayerProfile->name.c_str() ? gPlayerProfile->name.c_str() : "", cProfileNames[slot]) ==
            0 &&
        !first) {
        if (angler) angler->enable(true);
        return;
    }
    if (gPlayerProfile) gPlayerProfile->changeCharacter(cProfileNames[slot], true);
    gShouldNotHitTheDisk = 0;
    if (angler) {
        // Hidden until stepReload has applied the new looks, so the old character is not seen
        // under the new name.
        angler->enable(false);
        reloadCountdown = kReloadFrames;
    }
    if (s) s->firstFocus = false;
}

void ProfileButton2::onBlur() {
    focused = false;
    if (CAngler* angler = findPlayerChar()) angler->enable(false);
}

// Acts only at exactly 0, then parks the countdown at -1 so the rebuild runs once per reload. If
// the focus has moved away, the countdown stays at 0 and the rebuild waits.
void ProfileButton2::stepReload() {
    if (reloadCountdown != 0 || !isFocus() || vacant()) return;
    CAngler* angler = findPlayerChar();
    if (!angler) return;
    angler->setupUngracefully();
    // The customizations go on after the set-up and before the angler is shown again, so it
    // appears already dressed.
    if (gPlayerProfile) gPlayerProfile->customizations.applyTo(&angler->modelInstance);
    angler->enable(true);
    reloadCountdown = -1;
}

void ProfileButton2::Render(float x, float y, float z, float s) const {
    if (s < kMinScale) return;
    // The label is refreshed at each draw, so a slot deleted or listed again shows its new name
    // without the button being told.
    if (slot >= 0 && slot < kSaveSlotCount) setText(cProfileNames[slot], false);
    GenericTexturedUI::Button::Render(x, y, z, s);
    // The drawn frames count the reload down; the rebuild itself runs from
    // the station's step, before the next display list is built.
    if (reloadCountdown > 0) {
        // From 15, fifteen drawn frames bring this to 0, and the next stepReload does the work.
        // Frames in which the button is below kMinScale do not count.
        --reloadCountdown;
        return;
    }
    const CAngler* angler = findPlayerChar();
    const CMS_BLoadDeleteProfile* st = station();
    if (!isFocus() || vacant() || !angler || !st || !gPlayerProfile ||
        gPlayerProfile->difficulty != eDifficultyOrvanta)
        return;
    // The angler stands in world space while the panel draws in the station's own, so the offset
    // between them is turned by the station's matrix first.
    const CVector local = st->dirMat.xformI2B(angler->pos.get() - st->pos.get());
    const CBoundingBox3D& box = angler->boundingBox;
    const float w = box.max.x - box.min.x;
    CMini3D::texture(&GenericTexturedUI::tex_orvantalogo, 0);
    // Both the size and the sideways shift follow the angler's width: for a box 2 wide the logo is
    // 1 by 1, shifted by 0.5, at the height of the box's top.
    DrawQuad(local.x - 0.25f * w, local.y + box.max.y, local.z, kLogoSize * w, kLogoSize * w, kWhite, true);
}

void ProfileButton2::onPress() {
    CMS_BLoadDeleteProfile* s = station();
    const int32_t mode = s ? s->mode : CMS_BLoadDeleteProfile::eModeNone;
    if (vacant()) {
        bottomMessage(mode == CMS_BLoadDeleteProfile::eModeLoad ? "Can't open an empty slot"
                                                                : "Can't delete vacant slots",
                      2.0f, 0.5f);
        return;
    }
    // While a reload is pending the angler is disabled, so the press is ignored until the focused
    // profile is on show. With no angler at all the press goes through.
    if (CAngler* angler = findPlayerChar(); angler && !angler->isEnabled()) return;
    if (mode == CMS_BLoadDeleteProfile::eModeLoad) {
        if (gPlayerProfile && gPlayerProfile->profileLoaded) s->ride(s->pathMainMenu);
        s->slotWindow->disable();
    } else if (mode == CMS_BLoadDeleteProfile::eModeDelete) {
        // The dialog's callback takes no arguments, so the slot has to be left in a global before
        // the question opens.
        nDeleteSlot = slot;
        gLoadDeleteStation = s;
        if (gInGameDialog)
            gInGameDialog->enableDialog(InGameDialog::kYesNo, &ProfileButton2::ProfileDeleteCallback,
                                        "Delete", "Delete this character?", s->slotWindow, this, false, false,
                                        true);
    } else {
        // Reached when an occupied slot is pressed before LoadMode or DeleteMode has set a mode.
        GTFO("bad menuactor->mode");
    }
}

void ProfileButton2::ProfileDeleteCallback() {
    if (gInGameDialog && gInGameDialog->answer == eUserSelectionYes && gPlayerProfile) {
        if (gPlayerProfile->deleteSaveGame(nDeleteSlot)) {
            if (CAngler* angler = findPlayerChar()) angler->enable(false);
            bottomMessage("Game deleted", 3.0f, 0.75f);
        } else {
            bottomMessage("Game could not be deleted", 3.0f, 0.75f);
        }
    }
    // Runs for either answer, since the listing may have changed and the button hints have to come
    // back after the dialog.
    readSlots();
    menuHintsOn();
}

// --- the station --------------------------------------------------------------------------

CMS_BLoadDeleteProfile::cwindow::cwindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    width = height = kWindowSize;
}

void CMS_BLoadDeleteProfile::cwindow::onCancel() {
    auto* s = static_cast<CMS_BLoadDeleteProfile*>(owner);
    if (s) s->ride(s->pathBack);
}

CMS_BLoadDeleteProfile::~CMS_BLoadDeleteProfile() {
    // Cleared only if it still points here, so a newer station that has registered itself is left
    // alone.
    if (gLoadDeleteStation == this) gLoadDeleteStation = nullptr;
    CMini3D::releaseTexture(&tex_button);
    CMini3D::releaseTexture(&tex_statistics);
}

void CMS_BLoadDeleteProfile::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeHActor, "Main menu", "hPath_mainmenu",
          ENTITY_MEMBER_OFFSET(CMS_BLoadDeleteProfile, hPath_mainmenu), true, 4);
    t.add(P::eDataTypeHActor, "Back to profiles", "hPath_back",
          ENTITY_MEMBER_OFFSET(CMS_BLoadDeleteProfile, hPath_back), true, 4);
    VeskaVirtualMachine::exportClass("CMS_BLoadDeleteProfile", "CMenuActor", -1);
}

void CMenuStation_LoadDeleteProfile::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_LoadDeleteProfile", "CMS_BLoadDeleteProfile", -1);
}

bool CMS_BLoadDeleteProfile::setup(String& error, CStrList& warnings) {
    // Marked before anything can fail; listSlots only ever clears these flags, so it depends on
    // this starting state.
    for (int i = 0; i < kSaveSlotCount; ++i) bVacantSlots[i] = 1;
    if (!CMenuActor::setup(error, warnings)) return false;
    pathMainMenu = actorAs<CMenuCameraPath>(hPath_mainmenu.ptr());
    pathBack = actorAs<CMenuCameraPath>(hPath_back.ptr());
    mode = eModeNone;
    gLoadDeleteStation = this;

    if (!MenuFont_Cache(error, warnings)) return false;
    tex_button.setName("ui\\orvanta_menuButton.tga");
    tex_statistics.setName("menu\\statistics.tga");
    for (textureStruct* t : {&tex_button, &tex_statistics})
        if (!CMini3D::cacheTexture(t, error, warnings)) return false;
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    buildWindows();
    calculateBoundingBox();

    listSlots();
    return true;
}

void CMS_BLoadDeleteProfile::listSlots() {
    fileListCount = findStorageDeviceFiles(gStorageDeviceId, listedFiles, kListedFiles);
    // A negative count from the device is treated as no files, and a count above the array's size
    // is cut to it: -1 gives 0 and 20 gives 11.
    const int listed = fileListCount < 0 ? 0 : (fileListCount > kListedFiles ? kListedFiles : fileListCount);
    int k = 0;
    for (int i = 0; i < kSlots; ++i) {
        if (i >= listed) {
            std::snprintf(cProfileNames[i], kProfileNameSize, "%s", "Vacant");
            continue;
        }
        // One byte longer than the stored name, so that a name filling its whole field still ends
        // in a terminator.
        char file[sizeof listedFiles[i].fileName + 1];
        std::memcpy(file, listedFiles[i].fileName, sizeof listedFiles[i].fileName);
        file[sizeof listedFiles[i].fileName] = '\0';
        const size_t n = std::strlen(file), ext = std::strlen(kSaveExtension);
        // The comparison is case-sensitive, and a name shorter than the extension is rejected
        // before the pointer arithmetic could step in front of the buffer.
        if (n < ext || std::strcmp(file + n - ext, kSaveExtension) != 0) continue;
        bVacantSlots[k] = 0;
        // Here i walks the files and k the slots, so other files leave no gap: A.sav, notes.txt,
        // B.sav fill slots 0 and 1. For A.sav, n is 5 and ext 4, so one character is copied.
        std::snprintf(cProfileNames[k], kProfileNameSize, "%.*s", static_cast<int>(n - ext), file);
        ++k;
    }
}

void CMS_BLoadDeleteProfile::buildWindows() {
    slotWindow = new cwindow(rootContainer);
    for (int i = 0; i < kSlots; ++i) slotButtons[i] = new ProfileButton2(slotWindow, i);
    currentWindow = slotWindow;
    refocusElement = slotButtons[0];
    rootContainer->setfocus(slotButtons[0]);
}

// Lists the saves again and then looks for an occupied slot. Without one the mode and title stay
// as they were and false tells the caller not to ride here.
bool CMS_BLoadDeleteProfile::chooseMode(int32_t newMode, const char* title, bool dropDetails) {
    if (gGame && !gGame->isLoadThreadActive()) gGame->startLoadThread();
    if (gPlayerProfile) {
        // Load mode discards the slot details first so that the enumeration starts without them;
        // delete mode keeps them.
        if (dropDetails) gPlayerProfile->dropSlots();
        gPlayerProfile->EnumerateSaveFiles();
    }
    bool occupied = false;
    for (int i = 0; i < kSaveSlotCount; ++i) occupied = occupied || !bVacantSlots[i];
    if (!occupied && gInGameDialog)
        gInGameDialog->enableDialog(InGameDialog::kMessage, nullptr, "Warning",
                                    "No characters found.\nPress A button to continue.", nullptr, nullptr,
                                    false, false, true);
    if (occupied) {
        mode = newMode;
        if (slotWindow) slotWindow->SetTitle(title);
    }
    if (gGame && gGame->isLoadThreadActive()) gGame->killLoadThread();
    return occupied;
}

bool CMS_BLoadDeleteProfile::LoadMode() {
    return chooseMode(eModeLoad, "Load Game", true);
}

bool CMS_BLoadDeleteProfile::DeleteMode() {
    return chooseMode(eModeDelete, "Delete Game", false);
}

void CMS_BLoadDeleteProfile::onSelect() {
    CMenuActor::onSelect();
    if (currentWindow) currentWindow->fade = 1.0f;
    // Set before the focused button's onFocus is called at the end, so that call reloads the
    // profile even if its name is already current.
    firstFocus = true;
    if (CAngler* angler = findPlayerChar()) {
        {
            // The inner block confines this object to the slot read; it is gone before the angler
            // is moved.
            CSaveShouldNotHitDisk allowDisk;
            readSlots();
        }
        angler->enable(false);
        // Saved before the warp below, because onUnselect returns the angler to exactly this
        // place.
        charPrevPos = angler->pos.get();
        std::memcpy(charPrevDirMat, &angler->dirMat, sizeof charPrevDirMat);
        const CEulerAngles facing = orient.get();
        const CVector d = orient2Delta(facing);
        // The cross product with straight up is horizontal, so adding it keeps the height set
        // below: facing (0, 0, 1) gives (-1, 0, 0), which puts the angler 5 units toward negative
        // x.
        const CVector side = d.crossProduct(CVector{0.0f, 1.0f, 0.0f});
        CVector at = pos.get();
        at.y = kAnglerHeight;
        at = at + side * kAnglerSide;
        CEulerAngles turned = facing;
        turned.heading -= kAnglerTurn;
        angler->warpToEulerAngles(at, turned);
    }
    if (rootContainer && rootContainer->focusedElement) rootContainer->focusedElement->onFocus();
}

// Undoes onSelect: hides the angler and returns it to the stored position and matrix, so the
// profile-creation station finds it where it left it.
void CMS_BLoadDeleteProfile::onUnselect() {
    if (CAngler* angler = findPlayerChar()) {
        angler->enable(false);
        CMatrix previous;
        std::memcpy(&previous, charPrevDirMat, sizeof charPrevDirMat);
        angler->warpTo(charPrevPos, previous);
    }
    CMenuActor::onUnselect();
}

void CMS_BLoadDeleteProfile::process(float dt) {
    CMenuActor::process(dt);
    // Stepped even while the station is not selected; stepReload itself checks the focus and the
    // countdown.
    for (ProfileButton2* b : slotButtons)
        if (b) b->stepReload();
    if (!selected) return;
    CAngler* angler = findPlayerChar();
    if (!angler) return;
    const CUIElement* focus = rootContainer ? rootContainer->focusedElement : nullptr;
    bool onOccupied = false;
    for (const ProfileButton2* b : slotButtons) onOccupied = onOccupied || (b && b == focus && !b->vacant());
    // Catches what onBlur does not, such as the focused slot becoming vacant after a deletion
    // while keeping the focus.
    if (!onOccupied) angler->enable(false);
}

void CMS_BLoadDeleteProfile::ProcessControls(SControlInstance* controls) {
    CMenuActor::ProcessControls(controls);
}

Array<CMenuActor::menupath_t> CMS_BLoadDeleteProfile::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({pathMainMenu, "Main menu"});
    paths.add({pathBack, "Back to profiles"});
    return paths;
}

void CMS_BLoadDeleteProfile::ride(CMenuCameraPath* path) {
    if (menuHero) menuHero->select(path);
}
